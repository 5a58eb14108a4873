/*
 * Decides whether a remote program's OSC 52 sequence may set the local clipboard, and carries out
 * the write. The constructor hooks handlePrivateOsc into the emulator, which passes it each
 * private OSC code with its parameters. A request has to pass the shape, query, permission and
 * selection checks before its payload is decoded. The text then goes either to the blocked
 * callback, when consent is pending, or to the clipboard writer in a detached coroutine, which
 * reports back only while the terminal exists.
 */
#include "models/tavrisol_terminal.h"

#include "generated_bridge/detached_task.h"

#include <QRegularExpression>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcTerminal, "brisen.terminal")

TerminalClipboardWritePermission terminalClipboardWritePermission(const QString& option, bool consentPossible,
                                                                  bool clipboardGranted) {
  // The grant outranks the option: without it even "Y" is denied. With it, "Y" allows, an empty
  // option gives unconfigured if consent is possible, and any other value, such as "N", is denied.
  if (!clipboardGranted) return TerminalClipboardWritePermission::denied;
  if (option == QLatin1String("Y")) return TerminalClipboardWritePermission::allowed;
  if (option.isEmpty() && consentPossible) return TerminalClipboardWritePermission::unconfigured;
  return TerminalClipboardWritePermission::denied;
}

// The peer's grant plays no part here; it is checked for each write.
bool canHandleTerminalClipboardWriteRequest(bool mayConfigure, const QString& option) {
  return mayConfigure || option == QLatin1String("Y");
}

namespace {

// Parameters are taken by value because the coroutine can outlive the terminal. The weak pointer
// expires with the terminal, and neither callback runs after that.
QCoro::Task<void> finishTerminalClipboardWrite(std::weak_ptr<bool> alive, TavrisolTerminal::ClipboardWriter writer,
                                               QString text, TavrisolTerminal::TextCallback onSucceeded,
                                               TavrisolTerminal::TextCallback onBlocked) {
  const bool ok = co_await writer(text);
  if (alive.expired()) co_return;
  if (ok) {
    if (onSucceeded) onSucceeded(text);
    co_return;
  }
  qCDebug(lcTerminal) << "[TavrisolTerminal] OSC 52 clipboard write requires interaction";
  if (onBlocked) onBlocked(text);
}

} // namespace

TavrisolTerminal::TavrisolTerminal(PermissionQuery clipboardWritePermission, TextCallback onClipboardWriteBlocked,
                                   TextCallback onClipboardWriteSucceeded)
    : m_permission(std::move(clipboardWritePermission)), m_onBlocked(std::move(onClipboardWriteBlocked)),
      m_onSucceeded(std::move(onClipboardWriteSucceeded)) {
  onPrivateOsc = [this](const QString& code, const QStringList& params, bool truncated) {
    handlePrivateOsc(code, params, truncated);
  };
}

TavrisolTerminal::~TavrisolTerminal() = default;

void TavrisolTerminal::handlePrivateOsc(const QString& code, const QStringList& params, bool truncated) {
  if (code != QLatin1String("52")) return;
  static const QRegularExpression selectionPattern(QStringLiteral("^[cpqs0-7]*$"));
  if (params.size() != 2 || !selectionPattern.match(params[0]).hasMatch()) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected malformed OSC 52 command";
    return;
  }
  const QString& selection = params[0];
  const QString& data = params[1];
  if (data == QLatin1String("?")) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected OSC 52 clipboard query";
    return;
  }
  // Without a permission query the write is denied. Asking before decoding spares the work on a
  // payload that would be refused anyway.
  const TerminalClipboardWritePermission permission =
      m_permission ? m_permission() : TerminalClipboardWritePermission::denied;
  if (permission == TerminalClipboardWritePermission::denied) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected unauthorized OSC 52 write";
    return;
  }
  // An empty selection counts as the clipboard. "p" alone is ignored, while "pc" goes on: the
  // check below logs the leftover "p" and the text is still written.
  if (!selection.isEmpty() && !selection.contains(QLatin1Char('c'))) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Ignored unsupported OSC 52 selection";
    return;
  }
  if (!QString(selection).remove(QLatin1Char('c')).isEmpty())
    qCDebug(lcTerminal) << "[TavrisolTerminal] Ignored unsupported OSC 52 selections";
  const std::optional<QString> text = decodeClipboardPayload(data, truncated);
  if (!text) return;
  if (permission == TerminalClipboardWritePermission::unconfigured) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Blocked OSC 52 write pending consent";
    if (m_onBlocked) m_onBlocked(*text);
    return;
  }
  startDetached(finishTerminalClipboardWrite(m_alive, clipboardWriter, *text, m_onSucceeded, m_onBlocked), lcTerminal(),
                "[TavrisolTerminal] OSC 52 clipboard write");
}

std::optional<QString> TavrisolTerminal::decodeClipboardPayload(const QString& data, bool truncated) {
  if (truncated || data.size() >= kMaxPayloadChars) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected oversized OSC 52 payload";
    return std::nullopt;
  }
  // Non-ASCII data is marked illegal here, before toLatin1, which cannot represent characters
  // outside Latin-1.
  bool ascii = true;
  for (QChar c : data) ascii = ascii && c.unicode() < 0x80;
  // The abort option matters: by default the decoder skips invalid characters and would return
  // altered bytes as a success.
  const auto decoded =
      ascii ? QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
            : QByteArray::FromBase64Result{{}, QByteArray::Base64DecodingStatus::IllegalCharacter};
  if (!decoded) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected malformed OSC 52 payload";
    return std::nullopt;
  }
  // Still needed after the length check: 22369624 characters without padding decode to 16777218
  // bytes, two more than the limit of 16777216.
  if (decoded.decoded.size() > kMaxPayloadBytes) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected oversized OSC 52 payload";
    return std::nullopt;
  }
  // Stateless makes a sequence cut off at the end an error instead of keeping it for a next call.
  // hasError is meaningful only after the conversion to QString, which does the decoding.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(decoded.decoded);
  if (utf8.hasError()) {
    qCDebug(lcTerminal) << "[TavrisolTerminal] Rejected malformed OSC 52 payload";
    return std::nullopt;
  }
  return text;
}
