#pragma once
// Sits in front of libvterm 0.1.4 and does, on the byte stream, what that version cannot: it
// takes OSC 52 out whole (libvterm keeps 64 bytes of a string and drops a split one), sees erase
// saved lines (CSI 3 J, which libvterm swallows) and follows the mouse report encodings and
// bracketed paste (modes 1005, 1006, 1015, 2004, which libvterm keeps to itself), and repeats the
// last character itself for REP (CSI Ps b), which libvterm runs for ever when no character came
// before it and past the end of the row after a wide one; a CSI of more parameters than libvterm
// has room for (it writes past its array) is aborted and dropped. It follows
// libvterm's own rules for where a sequence starts, ends or is aborted, so that everything else
// reaches libvterm byte for byte as it came, however the stream is split.

#include <cstddef>
#include <cstdint>
#include <string>

class TerminalStreamFilter {
public:
  class Sink {
  public:
    virtual ~Sink() = default;
    virtual void passThrough(const char* bytes, size_t length) = 0;
    // The text of an OSC 52 ("52;<selection>;<data>"); truncated when more came than is kept.
    virtual void osc52(const std::string& text, bool truncated) = 0;
    virtual void eraseSavedLines() = 0;
    virtual void privateMode(int mode, bool on) = 0; // 1005, 1006, 1015 or 2004
    virtual void resetModes() = 0; // RIS or DECSTR
  };

  // Characters of an OSC 52 kept: a payload one longer than the Base64 form of 16 MiB still fits
  // behind its selection, so that it is seen as oversized; the rest is dropped as it comes.
  static constexpr size_t kOsc52Keep = 22369625 + 64;
  // Copies a REP makes at most: more than any row holds, and a peer's few bytes cannot turn into
  // unbounded output.
  static constexpr int kRepeatMax = 1024;
  // Parameters of a CSI libvterm has room for: a sequence with more is aborted and dropped.
  static constexpr int kCsiArgsMax = 16;

  void feed(const char* bytes, size_t length, Sink& sink);

private:
  enum class State : uint8_t { normal, esc, csiLeader, csiArgs, csiIntermed, csiDrop, string, escInString };
  enum class Osc : uint8_t { none, undecided, pass, capture };
  static constexpr int kCsiLeaderMax = 16;
  static constexpr int kIntermedMax = 16;

  // Returns true when the byte was taken out of the pass-through run.
  bool oscByte(unsigned char c, Sink& sink);
  // Keeps a captured OSC's bytes up to kOsc52Keep; what does not fit marks it truncated.
  void captureRun(const char* bytes, size_t length);
  void flush(const char* bytes, size_t from, size_t to, Sink& sink);
  void noteText(unsigned char c);
  void repeat(Sink& sink);

  State m_state = State::normal;
  Osc m_osc = Osc::none;
  bool m_stringIsOsc = false;
  int m_intermedLen = 0;
  char m_intermed0 = 0;
  int m_leaderLen = 0;
  char m_leader0 = 0;
  int m_argCount = 0;
  int m_separators = 0; // of the CSI's parameters, up to kCsiArgsMax
  int64_t m_args[kCsiArgsMax] = {};
  bool m_argMore[kCsiArgsMax] = {};
  std::string m_held; // an OSC's first bytes, until it shows whether it is OSC 52
  std::string m_captured;
  bool m_truncated = false;
  std::string m_lastChar; // the last character printed (UTF-8), what REP repeats
  std::string m_charBuild; // a character's bytes while they come
  int m_charNeed = 0;
};
