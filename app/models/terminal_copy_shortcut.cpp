/*
 * Maps terminal keys and the secondary tap to copying and pasting. Ctrl+C and the tap both take
 * the selected text through terminalSelectionText and write it in a detached task, so neither
 * waits for the clipboard. Without a selection, Ctrl+C is left unhandled and the tap pastes.
 */
#include "models/terminal_copy_shortcut.h"

#include "generated_bridge/detached_task.h"
#include "models/tavrisol_terminal.h" // lcTerminal

#include <QKeyCombination>
#include <QKeyEvent>

TerminalShortcutMap defaultTerminalShortcuts() {
  return {{QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C).toCombined(), TerminalShortcutAction::copy},
          {QKeyCombination(Qt::ControlModifier, Qt::Key_V).toCombined(), TerminalShortcutAction::paste},
          {QKeyCombination(Qt::ControlModifier, Qt::Key_A).toCombined(), TerminalShortcutAction::selectAll}};
}

// Leaves paste and select-all; the key must be combined exactly as in the default map for the
// erase to find it.
TerminalShortcutMap platformTerminalShortcuts() {
  TerminalShortcutMap map = defaultTerminalShortcuts();
  map.erase(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C).toCombined());
  return map;
}

// Modifiers are tested one by one, so flags not listed, such as the keypad's, do not matter:
// Ctrl+C matches, Ctrl+Shift+C does not.
bool isSelectionCopyShortcut(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_C) return false;
  const Qt::KeyboardModifiers mods = event.modifiers();
  return (mods & Qt::ControlModifier) && !(mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Empty when nothing is selected or when either end no longer resolves in the terminal.
QString terminalSelectionText(const TerminalEmulator& terminal, const TerminalController& controller) {
  const auto& selection = controller.selection();
  if (!selection) return QString();
  const auto from = terminal.resolve(selection->first);
  const auto to = terminal.resolve(selection->second);
  if (!from || !to) return QString();
  return terminal.text(*from, *to);
}

namespace {

void writeTerminalSelectionDetached(const TerminalClipboardSetter& write, const QString& text) {
  // The lambda captures nothing: its closure is gone while the coroutine may still be suspended,
  // but parameters live on in the coroutine's frame.
  startDetached(
      [](TerminalClipboardSetter write, QString text) -> QCoro::Task<void> {
        co_await (write ? write(text) : writeTerminalClipboardPlatform(text));
      }(write, text),
      lcTerminal(), "[Terminal] copying the selection");
}

} // namespace

// The handler holds references, so the terminal and the controller must outlive it. A held key is
// still consumed, but only the first press copies.
TerminalKeyHandler terminalCopyHandler(TerminalEmulator& terminal, TerminalController& controller,
                                       TerminalClipboardSetter write) {
  return [&terminal, &controller, write = std::move(write)](QKeyEvent* event) {
    if (!event || !isSelectionCopyShortcut(*event)) return false;
    if (!controller.hasSelection() || controller.isCollapsed()) return false;
    if (!event->isAutoRepeat()) writeTerminalSelectionDetached(write, terminalSelectionText(terminal, controller));
    return true;
  };
}

void terminalSecondaryTap(TerminalEmulator& terminal, TerminalController& controller, const TerminalClipboardSetter& write,
                          const std::function<QString()>& clipboardText) {
  if (controller.hasSelection()) {
    // Read before clearing, since the text is derived from the selection.
    const QString text = terminalSelectionText(terminal, controller);
    controller.clearSelection();
    writeTerminalSelectionDetached(write, text);
    return;
  }
  const QString text = clipboardText ? clipboardText() : QString();
  if (!text.isEmpty()) terminal.paste(text);
}
