#pragma once
// The key name a key press would be stored under in a shortcut binding.

#include <QString>

#include <optional>

class QKeyEvent;

// The binding key name of the event's physical key (its native scan code), or none: Escape, the
// punctuation keys, the keypad but Enter, the modifiers and every key without a name.
std::optional<QString> shortcutKeyNameForEvent(const QKeyEvent& event);
