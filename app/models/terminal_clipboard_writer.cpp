/*
 * Puts terminal text on the system clipboard and confirms it by reading it back, and runs a
 * follow-up action only after a permitted write succeeded.
 */
#include "models/terminal_clipboard_writer.h"

#include "models/tavrisol_terminal.h" // lcTerminal

#include <QClipboard>
#include <QGuiApplication>

// Yields false instead of failing when the process has no GUI application, for example under a
// plain QCoreApplication, where the cast gives null.
QCoro::Task<bool> writeTerminalClipboardPlatform(QString text) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* clipboard = app ? QGuiApplication::clipboard() : nullptr;
  if (!clipboard) {
    qCDebug(lcTerminal) << "[Terminal] Failed to write clipboard: no clipboard in this process";
    co_return false;
  }
  clipboard->setText(text);
  // The platform may refuse silently (another owner took it at once): what reads back tells.
  if (clipboard->text() != text) {
    qCDebug(lcTerminal) << "[Terminal] Failed to write clipboard: the clipboard did not take the text";
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> writeTerminalClipboard(QString text) { co_return co_await writeTerminalClipboardPlatform(std::move(text)); }

QCoro::Task<bool> completeTerminalClipboardWrite(std::function<bool()> canWrite, QString text,
                                                 std::function<QCoro::Task<void>()> afterWrite,
                                                 TerminalClipboardSetter write) {
  // A missing check refuses the write, just as a check that answers false does.
  if (!canWrite || !canWrite()) co_return false;
  // An empty setter falls back to the platform's clipboard.
  const bool written = co_await (write ? write(text) : writeTerminalClipboardPlatform(text));
  if (!written) co_return false;
  if (afterWrite) co_await afterWrite();
  co_return true;
}

#include "moc_terminal_clipboard_writer.cpp"
