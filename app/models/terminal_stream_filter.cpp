#include "models/terminal_stream_filter.h"

// The states and the order of the checks below are libvterm 0.1.4's parser (src/parser.c): NUL and
// DEL are skipped everywhere, CAN and SUB abort anything, ESC inside a string waits for "\" (ST)
// and otherwise abandons the string and starts an escape, BEL ends a string, other C0 controls
// run without changing the state, and ESC "]" starts an OSC even after intermediates. 0x9C is no
// terminator in UTF-8 mode, the only mode used here.

#include <algorithm>

namespace {

constexpr unsigned char kFilterEsc = 0x1b;
constexpr unsigned char kFilterBel = 0x07;
constexpr char kFilterCan = 0x18;
constexpr int64_t kFilterArgMissing = -1;
constexpr int64_t kFilterArgCap = int64_t(1) << 30;

bool isFilterIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
// What a captured OSC keeps as it is, whatever the state around it.
bool isFilterOscPlain(unsigned char c) { return c >= 0x20 && c != 0x7f; }

} // namespace

void TerminalStreamFilter::flush(const char* bytes, size_t from, size_t to, Sink& sink) {
  if (to > from) sink.passThrough(bytes + from, to - from);
}

bool TerminalStreamFilter::oscByte(unsigned char c, Sink& sink) {
  const auto end = [this] {
    m_state = State::normal;
    m_osc = Osc::none;
    m_held.clear();
    m_captured.clear();
    m_captured.shrink_to_fit();
    m_truncated = false;
  };
  // libvterm either sits in its escape state (the ESC before "]" reached it, "]" is held) or, once
  // the OSC is known to be ours, in its ground state (a CAN put it there): in both, a C0 control
  // runs without changing the state, CAN returns to the ground and ESC starts an escape.
  const auto pass = [&sink](const char* text, size_t length) { sink.passThrough(text, length); };
  if (c == 0x00 || c == 0x7f) return false;
  if (c == 0x18 || c == 0x1a) {
    const char abort = char(c);
    pass(&abort, 1);
    end();
    return false;
  }
  if (c == kFilterEsc) {
    if (m_state == State::string) {
      m_state = State::escInString;
      return false;
    }
    // ESC ESC: the string is abandoned, the second ESC starts an escape.
    const char esc = char(kFilterEsc);
    pass(&esc, 1);
    end();
    m_state = State::esc;
    m_intermedLen = 0;
    return false;
  }
  const auto complete = [&](bool st) {
    if (m_osc == Osc::undecided) {
      if (m_held == "]52") {
        pass(&kFilterCan, 1);
        sink.osc52("52", false);
      } else {
        m_held += st ? std::string("\x1b\\") : std::string(1, char(kFilterBel));
        pass(m_held.data(), m_held.size());
      }
    } else {
      sink.osc52(m_captured, m_truncated);
    }
    end();
  };
  if (m_state == State::escInString) {
    if (c == '\\') {
      complete(true);
      return false;
    }
    if (c < 0x20) { // BEL included: after an ESC it is a plain control
      const char control = char(c);
      pass(&control, 1);
      return false;
    }
    // The string is abandoned: ESC and this byte start an escape.
    const char esc = char(kFilterEsc);
    pass(&esc, 1);
    end();
    m_state = State::esc;
    m_intermedLen = 0;
    return true;
  }
  if (c == kFilterBel) {
    complete(false);
    return false;
  }
  if (c < 0x20) {
    const char control = char(c);
    pass(&control, 1);
    return false;
  }
  if (m_osc == Osc::undecided) {
    m_held.push_back(char(c));
    static constexpr char kPrefix[] = "]52;";
    const size_t n = m_held.size();
    if (m_held.compare(0, n, kPrefix, n) == 0) {
      if (n == 4) {
        pass(&kFilterCan, 1);
        m_osc = Osc::capture;
        m_captured = "52;";
        m_truncated = false;
        m_held.clear();
      }
      return false;
    }
    pass(m_held.data(), m_held.size());
    m_held.clear();
    m_osc = Osc::pass;
    return false;
  }
  const char kept = char(c);
  captureRun(&kept, 1);
  return false;
}

void TerminalStreamFilter::captureRun(const char* bytes, size_t length) {
  const size_t room = kOsc52Keep - std::min(kOsc52Keep, m_captured.size());
  m_captured.append(bytes, std::min(length, room));
  if (length > room) m_truncated = true;
}

void TerminalStreamFilter::noteText(unsigned char c) {
  if (c < 0x80) {
    m_lastChar.assign(1, char(c));
    m_charNeed = 0;
  } else if (c >= 0xC0) {
    m_charBuild.assign(1, char(c));
    m_charNeed = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  } else if (m_charNeed > 0) {
    m_charBuild.push_back(char(c));
    if (--m_charNeed == 0) m_lastChar = m_charBuild;
  }
}

void TerminalStreamFilter::repeat(Sink& sink) {
  // libvterm has the CSI's start already: CAN ends it unperformed, then the copies come as text
  // (and wrap as text does). Without a character before, nothing is repeated.
  sink.passThrough(&kFilterCan, 1);
  if (m_lastChar.empty()) return;
  const int64_t asked = m_args[0] == kFilterArgMissing || m_args[0] == 0 ? 1 : m_args[0];
  const int64_t count = std::min<int64_t>(asked, kRepeatMax);
  std::string copies;
  copies.reserve(m_lastChar.size() * size_t(count));
  for (int64_t k = 0; k < count; ++k) copies += m_lastChar;
  sink.passThrough(copies.data(), copies.size());
}

void TerminalStreamFilter::feed(const char* bytes, size_t length, Sink& sink) {
  size_t run = 0; // start of the bytes passed through as they are
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if ((m_state == State::string || m_state == State::escInString) && m_stringIsOsc &&
        (m_osc == Osc::undecided || m_osc == Osc::capture)) {
      flush(bytes, run, i, sink);
      if (m_state == State::string && m_osc == Osc::capture) {
        // A captured payload's printable bytes are taken in one piece: only controls and DEL need a
        // look each (a clipboard payload is megabytes of Base64).
        size_t plain = i;
        while (plain < length && isFilterOscPlain(static_cast<unsigned char>(bytes[plain]))) ++plain;
        if (plain > i) {
          captureRun(bytes + i, plain - i);
          run = plain;
          i = plain - 1;
          continue;
        }
      }
      run = i + 1;
      if (!oscByte(c, sink)) continue;
      run = i; // abandoned: this byte is an escape's, passed on below
    }
    if (m_state == State::csiDrop && c >= 0x20 && c != 0x7f) {
      // The dropped sequence's bytes; its final byte (or any byte libvterm would end it with) ends it.
      // Controls take their usual course below, as they do inside a CSI.
      flush(bytes, run, i, sink);
      run = i + 1;
      if (c >= 0x40) m_state = State::normal;
      continue;
    }
    if (c == 0x00 || c == 0x7f) continue;
    if (c == 0x18 || c == 0x1a) {
      m_state = State::normal;
      m_osc = Osc::none;
      continue;
    }
    if (c == kFilterEsc) {
      m_intermedLen = 0;
      m_state = m_state == State::string ? State::escInString : State::esc;
      continue;
    }
    if (c == kFilterBel && m_state == State::string) {
      m_state = State::normal;
      m_osc = Osc::none;
      continue;
    }
    if (c < 0x20) continue;
    switch (m_state) {
    case State::escInString:
      if (c == '\\') {
        m_state = State::normal;
        m_osc = Osc::none;
        break;
      }
      m_state = State::esc;
      m_osc = Osc::none;
      [[fallthrough]];
    case State::esc:
      if (c == 'P') {
        m_state = State::string;
        m_stringIsOsc = false;
        m_osc = Osc::none;
      } else if (c == '[') {
        m_leaderLen = 0;
        m_state = State::csiLeader;
      } else if (c == ']') {
        flush(bytes, run, i, sink);
        run = i + 1;
        m_held.assign(1, ']');
        m_state = State::string;
        m_stringIsOsc = true;
        m_osc = Osc::undecided;
      } else if (isFilterIntermediate(c)) {
        if (m_intermedLen < kIntermedMax - 1) {
          if (m_intermedLen == 0) m_intermed0 = char(c);
          ++m_intermedLen;
        }
      } else if (!m_intermedLen && c >= 0x40 && c < 0x60) {
        m_state = State::normal;
      } else if (c >= 0x30 && c < 0x7f) {
        if (!m_intermedLen && c == 'c') { // RIS
          flush(bytes, run, i + 1, sink);
          run = i + 1;
          m_lastChar.clear();
          sink.resetModes();
        }
        m_state = State::normal;
      }
      break;
    case State::csiLeader:
      if (c >= 0x3c && c <= 0x3f) {
        if (m_leaderLen < kCsiLeaderMax - 1) {
          if (m_leaderLen == 0) m_leader0 = char(c);
          ++m_leaderLen;
        }
        break;
      }
      m_argCount = 0;
      m_separators = 0;
      m_args[0] = kFilterArgMissing;
      m_argMore[0] = false;
      m_state = State::csiArgs;
      [[fallthrough]];
    case State::csiArgs:
      if (c >= '0' && c <= '9') {
        int64_t& arg = m_args[m_argCount];
        if (arg == kFilterArgMissing) arg = 0;
        if (arg < kFilterArgCap) arg = arg * 10 + (c - '0');
        break;
      }
      if (c == ':') {
        m_argMore[m_argCount] = true;
        c = ';';
      }
      if (c == ';' && ++m_separators == kCsiArgsMax) {
        // One parameter more than libvterm has room for: it never sees this sequence's rest.
        flush(bytes, run, i, sink);
        run = i + 1;
        sink.passThrough(&kFilterCan, 1);
        m_state = State::csiDrop;
        break;
      }
      if (c == ';') {
        if (m_argCount < kCsiArgsMax - 1) ++m_argCount;
        m_args[m_argCount] = kFilterArgMissing;
        m_argMore[m_argCount] = false;
        break;
      }
      ++m_argCount;
      m_intermedLen = 0;
      m_state = State::csiIntermed;
      [[fallthrough]];
    case State::csiIntermed:
      if (isFilterIntermediate(c)) {
        if (m_intermedLen < kIntermedMax - 1) {
          if (m_intermedLen == 0) m_intermed0 = char(c);
          ++m_intermedLen;
        }
        break;
      }
      if (c >= 0x40 && c <= 0x7e) {
        const bool plain = m_leaderLen == 0 && m_intermedLen == 0;
        const bool dec = m_leaderLen == 1 && m_leader0 == '?' && m_intermedLen == 0;
        if (c == 'J' && plain && m_argCount == 1 && m_args[0] == 3 && !m_argMore[0]) {
          flush(bytes, run, i + 1, sink);
          run = i + 1;
          sink.eraseSavedLines();
        } else if ((c == 'h' || c == 'l') && dec) {
          bool flushed = false;
          for (int k = 0; k < m_argCount; ++k) {
            const int64_t mode = m_args[k];
            if (mode != 1005 && mode != 1006 && mode != 1015 && mode != 2004) continue;
            if (!flushed) {
              flush(bytes, run, i + 1, sink);
              run = i + 1;
              flushed = true;
            }
            sink.privateMode(int(mode), c == 'h');
          }
        } else if (c == 'p' && m_leaderLen == 0 && m_intermedLen == 1 && m_intermed0 == '!') { // DECSTR
          flush(bytes, run, i + 1, sink);
          run = i + 1;
          m_lastChar.clear();
          sink.resetModes();
        } else if (c == 'b' && plain) { // REP
          flush(bytes, run, i, sink);
          run = i + 1;
          repeat(sink);
        }
      }
      m_state = State::normal;
      break;
    case State::normal: noteText(c); break;
    case State::csiDrop:
    case State::string: break;
    }
  }
  flush(bytes, run, length, sink);
}
