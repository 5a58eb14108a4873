#pragma once
// The keys of a terminal view: its shortcut map (copy, paste, select all) and the key handler that
// runs before it, which takes Ctrl+C while text is selected, so that Ctrl+C reaches the remote
// program as the interrupt it is whenever nothing is selected.

#include "models/terminal_clipboard_writer.h"
#include "models/terminal_emulator.h"

#include <QString>

#include <functional>
#include <map>

class QKeyEvent;

enum class TerminalShortcutAction { copy, paste, selectAll };
// By QKeyCombination::toCombined() of the exact modifiers and the key.
using TerminalShortcutMap = std::map<int, TerminalShortcutAction>;
// Runs before the shortcut map; true ends the key event.
using TerminalKeyHandler = std::function<bool(QKeyEvent*)>;

// The emulator view's own map: Ctrl+Shift+C copies, Ctrl+V pastes, Ctrl+A selects all.
TerminalShortcutMap defaultTerminalShortcuts();
// The map of the terminal page: the default without Ctrl+Shift+C, which goes to the remote side.
TerminalShortcutMap platformTerminalShortcuts();

// A key-down or repeat of C with Ctrl, and neither Shift, Alt nor Meta.
bool isSelectionCopyShortcut(const QKeyEvent& event);
// The text of the controller's selection in the terminal's buffer; empty without one.
QString terminalSelectionText(const TerminalEmulator& terminal, const TerminalController& controller);
// Takes Ctrl+C while the selection holds text: the first press writes it (not waited for), its
// repeats are only swallowed. Every other key is left to the view.
TerminalKeyHandler terminalCopyHandler(TerminalEmulator& terminal, TerminalController& controller,
                                       TerminalClipboardSetter write = writeTerminalClipboardPlatform);

// The right button that the view did not report to the remote program: with a selection, its text
// is written (not waited for) and the selection cleared; else the clipboard's text, if any, is
// pasted through the terminal (bracketed when the program asked for it).
void terminalSecondaryTap(TerminalEmulator& terminal, TerminalController& controller, const TerminalClipboardSetter& write,
                          const std::function<QString()>& clipboardText);
