/*
 * Turns the flat rows of shortcutTableRows() into the two-level tree of groups and subgroups, and
 * derives from that tree a flat list and a copy cut down to what a platform allows. The tree is
 * built by comparing each row with the one before it, so rows of one group or subgroup have to
 * stand next to each other in the table; a row standing apart would open a second group with the
 * same title.
 */
#include "widgets/keyboard_shortcuts/shortcut_actions.h"

#include <cstring>

namespace {

// Compares the text and not only the address, since equal literals need not share one. Two nulls
// are the same; a null and a text are not.
bool shortcutTableSame(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

bool shortcutIdAllowed(const QString& id, const ShortcutPlatformCapabilities& capabilities) {
  return id != QLatin1String("reset_canvas") && !capabilities.excludedActionIds().count(id);
}

} // namespace

std::vector<KeyboardShortcutActionGroup> keyboardShortcutActionGroups() {
  std::vector<KeyboardShortcutActionGroup> groups;
  const ShortcutTableRow* previous = nullptr;
  for (const ShortcutTableRow& row : shortcutTableRows()) {
    if (!previous || !shortcutTableSame(previous->group, row.group))
      groups.push_back({QString::fromLatin1(row.group), {}});
    auto& children = groups.back().children;
    KeyboardShortcutActionEntry entry{QString::fromLatin1(row.id), QString::fromLatin1(row.label)};
    if (!row.subgroup) {
      children.emplace_back(std::move(entry));
    } else {
      // The group is compared too: rows (A, S), (A, S), (B, S) give A one subgroup S with two
      // entries, and B an S of its own.
      const bool sameSubgroup = previous && shortcutTableSame(previous->group, row.group) &&
                                shortcutTableSame(previous->subgroup, row.subgroup);
      if (!sameSubgroup) children.emplace_back(KeyboardShortcutActionSubgroup{QString::fromLatin1(row.subgroup), {}});
      // The last child is a subgroup here: either it was just added, or the previous row had this
      // same non-null subgroup.
      std::get<KeyboardShortcutActionSubgroup>(children.back()).entries.push_back(std::move(entry));
    }
    previous = &row;
  }
  return groups;
}

std::vector<KeyboardShortcutActionEntry> allActionEntries(const std::vector<KeyboardShortcutActionGroup>& groups) {
  std::vector<KeyboardShortcutActionEntry> entries;
  for (const auto& group : groups)
    for (const auto& child : group.children) {
      if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) entries.push_back(*entry);
      else
        for (const auto& e : std::get<KeyboardShortcutActionSubgroup>(child).entries) entries.push_back(e);
    }
  return entries;
}

std::vector<KeyboardShortcutActionGroup>
filterKeyboardShortcutActionGroupsForPlatform(const ShortcutPlatformCapabilities& capabilities) {
  std::vector<KeyboardShortcutActionGroup> out;
  for (const auto& group : keyboardShortcutActionGroups()) {
    KeyboardShortcutActionGroup kept{group.title, {}};
    for (const auto& child : group.children) {
      if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) {
        if (shortcutIdAllowed(entry->id, capabilities)) kept.children.emplace_back(*entry);
        continue;
      }
      const auto& subgroup = std::get<KeyboardShortcutActionSubgroup>(child);
      KeyboardShortcutActionSubgroup keptSubgroup{subgroup.title, {}};
      for (const auto& e : subgroup.entries)
        if (shortcutIdAllowed(e.id, capabilities)) keptSubgroup.entries.push_back(e);
      if (!keptSubgroup.entries.empty()) kept.children.emplace_back(std::move(keptSubgroup));
    }
    if (!kept.children.empty()) out.push_back(std::move(kept));
  }
  return out;
}

QString keyboardShortcutActionLabel(const QString& actionId) {
  for (const ShortcutTableRow& row : shortcutTableRows())
    if (actionId == QLatin1String(row.id)) return QString::fromLatin1(row.label);
  return QString();
}
