#pragma once
// The menu definitions a session's toolbar shares with the session's keyboard shortcuts. A builder
// reads the session when called and answers plain records; the toolbar's menus turn them into
// entries each time they open, and the shortcut registration runs the same builders, so that a key
// and a menu entry always do the same thing under the same conditions. A record without its
// callback is a disabled entry (and its action has no handler).

#include "common/menu_entries.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class AppContext;
class FFI;
class QWidget;

// An on/off entry. onChanged gets the state asked for; every builder's callback ignores nullopt.
struct TToggleMenu {
  remote_toolbar::EntryChild child = {}; // the label, already translated
  bool value = false;
  std::function<void(std::optional<bool>)> onChanged = {};
  QString actionId = {}; // empty: no shortcut action
};

// A command entry, or a divider line when `divider` is set (child and callback are then not shown).
struct TTextMenu {
  remote_toolbar::EntryChild child = {};
  std::function<void()> onPressed = {};
  remote_toolbar::WidgetFactory trailingIcon = {};
  bool divider = false;
  QString actionId = {}; // empty: no shortcut action; otherwise menus show its bound key
};

// One choice of a group; selected when value == groupValue.
template <class T>
struct TRadioMenu {
  remote_toolbar::EntryChild child = {};
  T value = {};
  T groupValue = {};
  std::function<void(std::optional<T>)> onChanged = {};
  QString actionId = {};
};

// Records as the toolbar kit's entries, for the session `ffi` (pointer tracking, the move sent before
// an action). A toggle's check box asks for the new state; a radio choice for its value.
remote_toolbar::MenuEntry toMenuEntry(const TToggleMenu& record, FFI& ffi);
remote_toolbar::MenuEntry toMenuEntry(const TRadioMenu<QString>& record, FFI& ffi);
// Without key text; the control menu adds the bound key beside the label itself.
remote_toolbar::MenuEntry toMenuEntry(const TTextMenu& record, FFI& ffi);

// Replaces the handlers of a builder's action group in the session's shortcut registry: all of
// `groupIds` are removed, then each record with an action id and an enabled callback is registered.
void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TTextMenu>& records);
void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TToggleMenu>& records);
void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TRadioMenu<QString>>& records);

// ---- the control menu

// The control actions' shortcut group, in order.
QStringList controlActionIds();

// The control menu's records for the session `ffi` with the peer `id`; also rebinds the control
// actions' shortcut handlers. `context` is a widget of the session's page (new connections start
// from it; may be null).
std::vector<TTextMenu> toolbarControls(QWidget* context, const QString& id, FFI& ffi);

// "OS Password" and its edit icon. The skip flag that keeps the entry from running right after a
// press on the icon is the session's own.
void handleOsPasswordAction(FFI& ffi);
void handleOsPasswordEditIcon(FFI& ffi);

// ---- shortcut registration

// Registers, for every toolbar action group, a refresher that rebuilds the group's records (and so
// its handlers) before a key runs its action, then builds the groups once. `context` is the page:
// once it is gone a refresher clears the session's registry instead.
void registerToolbarShortcuts(QWidget* context, const QString& id, FFI& ffi);
