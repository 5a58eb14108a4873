#pragma once
// What a terminal sends for a typed text or a paste: the one-shot Ctrl and Alt modifiers of the
// terminal's own key bar applied to a single typed character, and the bracketed-paste wrapping.

#include <QString>

enum class TerminalInputSource { keyboard, paste };

QString prepareTerminalInputPayload(const QString& text, bool alt, bool bracketedPaste, bool ctrl,
                                    TerminalInputSource source);
// Ctrl first (as _applyTerminalCtrlModifier), then ESC before it with Alt.
QString applyTerminalInputModifiers(const QString& text, bool alt, bool ctrl);
// The control character of one code point (a-z, A-Z, space, [ \ ] ^ _ /), else the text unchanged.
QString applyTerminalCtrlModifier(const QString& text);
// One grapheme cluster whose first code unit is a printable one (not below 0x20, not DEL).
bool shouldApplyTerminalInputModifiers(const QString& text);
// A paste as sent: its ESCs dropped, wrapped in ESC[200~ ... ESC[201~ when the remote program asked.
QString terminalPastePayload(const QString& text, bool bracketedPaste);
// The key id of V (its lower-case character) among the logical keys a paste shortcut is tested on.
constexpr int kTerminalPasteKeyId = 0x76;
// Whether a page that pastes itself takes this key event as its paste: Ctrl+V alone, down or
// repeated, while the shortcut is enabled.
bool shouldHandleTerminalPasteShortcut(bool alt, bool ctrl, bool keyDown, bool keyRepeat, int logicalKey, bool meta,
                                       bool shortcutEnabled, bool shift);
