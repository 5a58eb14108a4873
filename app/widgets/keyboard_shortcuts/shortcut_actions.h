#pragma once
// The actions a user can bind to a key, grouped as the shortcut settings show them. The labels are
// translation keys or English phrases: whoever shows one passes it through translate.

#include "models/shortcut_action_table.h"
#include "models/shortcut_config.h"

#include <QString>

#include <span>
#include <variant>
#include <vector>

struct KeyboardShortcutActionEntry {
  QString id; // stored as a binding's "action"
  QString label;
  bool operator==(const KeyboardShortcutActionEntry&) const = default;
};

struct KeyboardShortcutActionSubgroup {
  QString title;
  std::vector<KeyboardShortcutActionEntry> entries;
  bool operator==(const KeyboardShortcutActionSubgroup&) const = default;
};

// A child of a group is exactly one of the two.
using KeyboardShortcutActionGroupChild = std::variant<KeyboardShortcutActionEntry, KeyboardShortcutActionSubgroup>;

struct KeyboardShortcutActionGroup {
  QString title;
  std::vector<KeyboardShortcutActionGroupChild> children;
  bool operator==(const KeyboardShortcutActionGroup&) const = default;
};

// The whole table, in display order.
std::vector<KeyboardShortcutActionGroup> keyboardShortcutActionGroups();
// Every entry of the groups, subgroups flattened at their place, in table order.
std::vector<KeyboardShortcutActionEntry> allActionEntries(const std::vector<KeyboardShortcutActionGroup>& groups);
// The table without the excluded ids and "reset_canvas"; emptied subgroups and groups dropped.
std::vector<KeyboardShortcutActionGroup>
filterKeyboardShortcutActionGroupsForPlatform(const ShortcutPlatformCapabilities& capabilities);
// The label of an action id over the whole table ("reset_canvas" included); empty when unknown.
QString keyboardShortcutActionLabel(const QString& actionId);
