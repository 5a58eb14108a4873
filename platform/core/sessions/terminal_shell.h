#pragma once
// A shell of this machine on a pseudo-terminal: what a demo peer runs for each remote terminal.
// One thread per shell reads its output and writes its input, so input leaves in the order it was
// given. Output goes to the attached sink in chunks; the last 64 KiB are also kept, to be replayed
// to a session that takes the shell over later. The shell's end is reported once, with its code.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrisol {

struct TerminalShellSpec {
  std::string command; // run by /bin/sh -c; empty: $SHELL (else /bin/sh), interactive
  std::string workingDir; // empty or missing: $HOME
  uint32_t rows = 24;
  uint32_t cols = 80;
};

class TerminalShell {
public:
  // Raw output bytes, at most kChunkBytes at a time; from the shell's thread.
  using OutputSink = std::function<void(const std::string& bytes)>;
  // The shell ended: its exit code (128 + signal when a signal ended it); from the shell's thread.
  using ExitSink = std::function<void(int code)>;

  // 12288 bytes are 16384 characters of Base64.
  static constexpr size_t kChunkBytes = 12288;
  static constexpr size_t kKeptBytes = 64 * 1024;

  // Throws std::runtime_error when no pseudo-terminal or process could be made.
  static std::shared_ptr<TerminalShell> spawn(const TerminalShellSpec& spec);
  ~TerminalShell();
  TerminalShell(const TerminalShell&) = delete;
  TerminalShell& operator=(const TerminalShell&) = delete;

  // Sinks are called without the shell's state locked, one at a time. Attaching first hands the
  // kept output to `replay` (before any later output reaches the new sink); detaching leaves
  // output to the kept bytes only.
  void attach(OutputSink output, ExitSink exit, const std::function<void(const std::string& kept)>& replay);
  void detach();
  std::string keptOutput() const;

  void write(std::string data); // queued; written by the shell's thread in call order
  void resize(uint32_t rows, uint32_t cols);
  // SIGHUP to the shell's process group; the end is reported as usual once it is reaped. False,
  // and no signal, once the process is reaped.
  bool hangUp();
  bool ended() const;
  pid_t pid() const { return pid_; }

private:
  TerminalShell(pid_t pid, int master, int wake);
  void run();
  void wake();
  bool reap(bool wait, int* code);
  bool tryReap(int* code); // waitpid without waiting, under the lock hangUp takes
  void killNow();          // SIGKILL, unless reaped

  const pid_t pid_;
  const int master_;
  const int wake_; // eventfd: new input or stop
  mutable std::mutex mutex_;
  std::mutex deliver_; // held while output reaches a sink, so a replay and new output keep their order
  OutputSink output_;
  ExitSink exit_;
  std::string kept_;
  std::deque<std::string> input_;
  size_t inputOffset_ = 0; // written bytes of input_.front()
  bool ended_ = false;
  bool reaped_ = false; // the pid is no longer this shell's: no signal may go to it
  bool stop_ = false;
  int exitCode_ = 0;
  std::thread thread_;
};

// Shells that outlive their session ("terminal-persistent"): per peer, by terminal id, at most
// kPerPeer of them; the next session of that peer can take them over.
class TerminalParking {
public:
  static constexpr size_t kPerPeer = 8;
  ~TerminalParking();

  // False when the peer already parks kPerPeer shells (the caller then ends the shell).
  bool park(const std::string& peerId, int terminalId, std::shared_ptr<TerminalShell> shell);
  std::shared_ptr<TerminalShell> take(const std::string& peerId, int terminalId);
  // Forgets the peer's shells that ended, then lists the ids of those left, ascending.
  std::vector<int> dropEndedAndListIds(const std::string& peerId);

private:
  using Shells = std::map<int, std::shared_ptr<TerminalShell>>;
  static void dropEnded(Shells& shells);

  std::mutex mutex_;
  std::map<std::string, Shells> parked_;
};

} // namespace tavrisol
