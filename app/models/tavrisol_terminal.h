#pragma once
// The emulator of every remote terminal, with three additions: a program on the remote side may
// write the local clipboard with OSC 52 (never read it), under a permission that combines the
// peer's grant, a local option and, while the option is unset, the user's consent; and CSI 3 J
// drops the scroll-back only.

#include "models/terminal_clipboard_writer.h"
#include "models/terminal_emulator.h"

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcTerminal)

enum class TerminalClipboardWritePermission { allowed, denied, unconfigured };

// The answer for one clipboard write: the peer's grant first, then the local option "Y", then
// consent when the option was never set and the user can be asked.
TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool consentPossible,
                                                                  bool clipboardGranted);
// Whether a new terminal asks the user at all.
bool canHandleTerminalClipboardWriteRequest(bool mayConfigure, const QString& option);

class TavrisolTerminal : public TerminalEmulator {
public:
  using PermissionQuery = std::function<TerminalClipboardWritePermission()>;
  using TextCallback = std::function<void(const QString&)>;
  using ClipboardWriter = std::function<QCoro::Task<bool>(QString)>;

  // Base64 of 16 MiB is 22369624 characters; one more is refused before decoding.
  static constexpr qsizetype kMaxPayloadChars = 22369625;
  static constexpr qsizetype kMaxPayloadBytes = 16 * 1024 * 1024;

  TavrisolTerminal(PermissionQuery clipboardWritePermission, TextCallback onClipboardWriteBlocked,
                   TextCallback onClipboardWriteSucceeded);
  ~TavrisolTerminal() override;

  ClipboardWriter clipboardWriter = writeTerminalClipboard;

  void eraseSavedLines() override { dropScrollback(); }

  // The clipboard text of an OSC 52 payload; none (logged) when oversized or malformed. A payload
  // the stream filter cut short counts as oversized.
  static std::optional<QString> decodeClipboardPayload(const QString& data, bool truncated = false);

private:
  void handlePrivateOsc(const QString& code, const QStringList& params, bool truncated);

  PermissionQuery m_permission;
  TextCallback m_onBlocked;
  TextCallback m_onSucceeded;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for writes that finish later
};
