#pragma once
// The entries of the session toolbar's menus as plain values, made into a menu's rows each time the
// menu is built (by the toolbar's kit). The menu records of the shared toolbar helpers convert to them.

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class FFI;
class QWidget;

namespace remote_toolbar {

using WidgetFactory = std::function<QWidget*()>;

// An entry's label: a text as shown (callers translate it) or a widget made when the row is built.
struct EntryChild {
  EntryChild() = default;
  EntryChild(QString text) : text(std::move(text)) {}
  EntryChild(const char* text) : text(QString::fromUtf8(text)) {}
  EntryChild(WidgetFactory factory) : widget(std::move(factory)) {}
  QString text = {};
  WidgetFactory widget = {}; // wins over the text
};

// A command; disabled without onPressed.
struct MenuButton {
  std::function<void()> onPressed = {};
  WidgetFactory trailingIcon = {}; // at the row's right end
  EntryChild child = {};
  QPointer<FFI> ffi = {};
};

// A check box; disabled without onChanged, which gets the new value. No value shows a dash and
// turns on when chosen.
struct CkbMenuButton {
  std::optional<bool> value = {};
  std::function<void(bool)> onChanged = {};
  EntryChild child = {};
  QPointer<FFI> ffi = {};
};

// A radio choice, selected when value equals groupValue; disabled without onChanged. With
// closeOnActivate false the menu stays open and the peer gets no move.
struct RdoMenuButton {
  QString value = {};
  QString groupValue = {};
  std::function<void(const QString&)> onChanged = {};
  EntryChild child = {};
  QPointer<FFI> ffi = {};
  bool closeOnActivate = true;
};

struct SubmenuButton;

// A divider line across the menu.
struct MenuDivider {};

// Any widget as a row of the menu (a row of buttons, a slider); it does not close the menu itself.
struct MenuWidget {
  WidgetFactory widget = {};
};

using MenuEntry = std::variant<MenuButton, CkbMenuButton, RdoMenuButton, SubmenuButton, MenuDivider, MenuWidget>;

// An entry that opens the nested menu of menuChildren, in the default menu style.
struct SubmenuButton {
  std::vector<MenuEntry> menuChildren = {};
  EntryChild child = {};
  QPointer<FFI> ffi = {};
};

} // namespace remote_toolbar
