/*
 * Turns toolbar records into menu entries and into shortcut actions. The toMenuEntry overloads
 * copy a record's fields and callback. The rebindShortcutGroup overloads first unregister every id
 * of the group and then register the records that have a callback, so an action whose record is
 * gone does not keep an old one. Toggles and radios share one template and differ only in the
 * function they bind.
 */
#include "common/widgets/toolbar.h"

#include "models/ffi.h"
#include "models/shortcut_model.h"

using remote_toolbar::MenuEntry;

MenuEntry toMenuEntry(const TToggleMenu& record, FFI& ffi) {
  remote_toolbar::CkbMenuButton entry;
  entry.value = record.value;
  // Wrapped only when set: a lambda around an empty callback would make the entry look as if it
  // could be changed.
  if (record.onChanged) entry.onChanged = [cb = record.onChanged](bool v) { cb(v); };
  entry.child = record.child;
  // Only the address is kept, so ffi has to outlive the entry.
  entry.ffi = &ffi;
  return entry;
}

MenuEntry toMenuEntry(const TRadioMenu<QString>& record, FFI& ffi) {
  remote_toolbar::RdoMenuButton entry;
  entry.value = record.value;
  entry.groupValue = record.groupValue;
  if (record.onChanged) entry.onChanged = [cb = record.onChanged](const QString& v) { cb(v); };
  entry.child = record.child;
  entry.ffi = &ffi;
  return entry;
}

MenuEntry toMenuEntry(const TTextMenu& record, FFI& ffi) {
  // The other fields of a divider record are ignored.
  if (record.divider) return remote_toolbar::MenuDivider{};
  remote_toolbar::MenuButton entry;
  entry.onPressed = record.onPressed;
  entry.trailingIcon = record.trailingIcon;
  entry.child = record.child;
  entry.ffi = &ffi;
  return entry;
}

namespace {

// `bind` makes the function a shortcut calls; it is asked only for records whose onChanged is set.
template <class Record, class Bind>
void toolbarRebindGroup(FFI& ffi, const QStringList& groupIds, const std::vector<Record>& records, Bind bind) {
  auto& shortcuts = ffi.shortcutModel();
  for (const auto& id : groupIds) shortcuts.unregisterAction(id);
  for (const auto& record : records) {
    if (record.actionId.isEmpty()) continue;
    if (!record.onChanged) {
      // Matters for an id that is not listed in groupIds and so was not cleared above.
      shortcuts.unregisterAction(record.actionId);
      continue;
    }
    shortcuts.registerAction(record.actionId, bind(record));
  }
}

} // namespace

void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TTextMenu>& records) {
  auto& shortcuts = ffi.shortcutModel();
  for (const auto& id : groupIds) shortcuts.unregisterAction(id);
  for (const auto& record : records) {
    if (record.actionId.isEmpty() || record.divider) continue;
    if (!record.onPressed)
      shortcuts.unregisterAction(record.actionId);
    else
      shortcuts.registerAction(record.actionId, std::function<void()>(record.onPressed));
  }
}

void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TToggleMenu>& records) {
  // The key flips the state the builder read at this moment (the refresher rebuilt the group first).
  toolbarRebindGroup(ffi, groupIds, records, [](const TToggleMenu& r) {
    return std::function<void()>([cb = r.onChanged, value = r.value] { cb(!value); });
  });
}

void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TRadioMenu<QString>>& records) {
  toolbarRebindGroup(ffi, groupIds, records, [](const TRadioMenu<QString>& r) {
    // The key always picks this record's own value, whatever the group's current value is.
    return std::function<void()>([cb = r.onChanged, value = r.value] { cb(value); });
  });
}
