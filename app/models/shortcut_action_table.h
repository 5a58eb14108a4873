#pragma once
// The table of the actions a user can bind to a key, as plain rows in display order: the stored
// configuration checks ids against it, the shortcut settings group its rows.

#include <span>

// One row per action: its group, its subgroup (none for a direct child), id and label. A
// subgroup's rows stand together at the subgroup's place among the group's children.
struct ShortcutTableRow {
  const char* group;
  const char* subgroup;
  const char* id;
  const char* label;
};

std::span<const ShortcutTableRow> shortcutTableRows();
// The table's action ids in table order, without building it.
std::span<const char* const> keyboardShortcutActionIds();
