#pragma once
// The session toolbar's kit: its colours and menu looks, the icon buttons that stand on the bar, and
// the menu entries of its menus. While a menu is open the pointer is over the menu and not over the
// remote image, so no moves reach the peer: every entry remembers where the pointer hovered (in the
// session window's coordinates, as the input model keeps them) and an entry that closes its menu
// first sends the peer one move there, then runs its action.

#include "common/menu_entries.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class AppContext;
class FFI;
class QAction;
class QMenu;
class QMouseEvent;

namespace remote_toolbar {

// How a toolbar menu looks: inner spacing, outline, corner radius.
struct MenuStyle {
  QMargins padding{4, 12, 4, 12};
  int radius = 5;
  bool outline = true; // a 1-pixel line of the theme's border colour
};

// The colours and sizes the toolbar and its menus share; no instances.
struct ToolbarTheme {
  ToolbarTheme() = delete;

  static constexpr QRgb blue = 0xFF2C8CFF; // an active element
  static constexpr QRgb blueHover = 0xFF0071FF;
  static constexpr QRgb inactiveColor = 0xFF424242; // grey 800
  static constexpr QRgb hoverInactiveColor = 0xFF303030; // grey 850
  static constexpr QRgb redAccent = 0xFFFF5252; // close, stop recording, waiting call
  static constexpr QRgb red = 0xFFF44336; // the same on hover
  static constexpr int dividerSpaceToAction = 8;
  static constexpr int menuBorderRadius = 5;

  // Menu entries on the toolbar's theme.
  static constexpr int entryFontWeight = 400;
  static constexpr int entryMinWidth = 64;
  static constexpr int entryMinHeight = 32;
  static constexpr int entryRadius = 3;
  static constexpr int entryHPadding = 12;

  static QColor borderColor(AppContext& app);
  static QColor dividerColor(AppContext& app);

  static MenuStyle defaultMenuStyle() { return {}; }
  // Frameless, translucent around its rounded shape, the style's spacing and outline, the toolbar's
  // dividers. Applied again whenever wanted (a theme switch).
  static void applyMenuStyle(AppContext& app, QMenu& menu, const MenuStyle& style);
  static void applyDefaultMenuStyle(AppContext& app, QMenu& menu) { applyMenuStyle(app, menu, defaultMenuStyle()); }

  // The toolbar's theme on the bar and everything under it (menus included, as they are children of
  // their buttons): the entries' weight, size and shape, the dividers, the menu-bar look; again
  // after each switch of the theme.
  static void applyToolbarTheme(AppContext& app, QWidget& bar);
  // The style sheet applyToolbarTheme gives, for a bar that keeps a sheet of its own.
  static QString toolbarStyleSheet(AppContext& app);
};

// ---- pointer steps

// Hovers over the entry (and its children) store the pointer's position, mapped into the session
// window (the first window above the entry that is not a pop-up), as the session's last pointer
// position. The session is held weakly.
void buildPointerTrackWidget(QWidget& entry, FFI& ffi);
// The same for an action of a QMenu (a submenu entry): hovers over it in the menus that hold it now.
void buildPointerTrackWidget(QAction& entry, FFI& ffi);
// The peer gets a move without buttons at the last pointer position.
void menuDismissCallback(FFI& ffi);

// The first window above `widget` that is not a pop-up (menus, tooltips): the session window of a
// toolbar entry. Null when there is none.
QWidget* sessionWindowOf(QWidget* widget);
// Hides every menu that `widget` sits in, innermost first. False when it is in none.
bool closeEnclosingMenus(QWidget* widget);

// Adds the entries to the menu in order, each tracked for `trackFfi` when given. Rows are made
// afresh; clearMenuEntries removes what an earlier call added.
void addMenuEntries(AppContext& app, QMenu& menu, const std::vector<MenuEntry>& entries, FFI* trackFfi = nullptr);
// Removes every action of the menu; rows and submenus go once control returns to the event loop, so
// that an entry may rebuild the menu it sits in from its own handler.
void clearMenuEntries(QMenu& menu);
// The row of one entry outside a menu (inside a column of a MenuWidget): activating it closes the
// menus it sits in as in a menu. Null for a divider or a submenu.
QWidget* buildEntryWidget(AppContext& app, const MenuEntry& entry, QWidget* parent = nullptr);

// A left press, then its release inside the widget: one click.
class ClickTracker {
public:
  void press(const QMouseEvent& event);
  // True when this release ends a click inside `area`.
  bool release(const QMouseEvent& event, const QRect& area);

private:
  bool m_pressed = false;
};

// ---- the buttons that stand on the bar

// An icon that runs an action: a rounded face (radius 8) in color, hoverColor while hovered, the
// icon widget or else the SVG in white at 32 x 32. Disabled without onPressed.
class IconMenuButton : public QWidget {
  Q_OBJECT
public:
  static constexpr int kFaceRadius = 8;
  static constexpr int kHeight = 32;
  static constexpr int kIconSize = 32;

  struct Params {
    QString svg = {}; // an asset path, "assets/pinned.svg"
    std::function<QWidget*()> icon = {}; // wins over svg
    QString tooltip = {}; // translated when shown
    QColor color = {};
    QColor hoverColor = {};
    std::function<void()> onPressed = {};
    std::optional<double> hMargin = {}; // 2
    std::optional<double> vMargin = {}; // 6
    // Stands directly on the bar, in a menu bar of its own; false: a row inside a menu, which closes
    // the menus around it when pressed.
    bool topLevel = true;
    std::optional<double> width = {}; // 32
  };

  IconMenuButton(AppContext& app, Params params, QWidget* parent = nullptr);

  // The rounded face, inside the margins.
  QWidget* face() const { return m_face; }
  // Runs the press as a click on the face would.
  void press();

private:
  void setHover(bool hover);

  AppContext& m_app;
  Params m_params;
  QWidget* m_menuBar = nullptr;
  QWidget* m_face = nullptr;
  QWidget* m_icon = nullptr;
  bool m_hover = false;

  bool isHovered() const { return m_hover; }
  // The menu bar the button stands in; null when not topLevel.
  QWidget* menuBar() const { return m_menuBar; }
  // The icon widget when one was given, else null (the SVG is painted by the face).
  QWidget* iconWidget() const { return m_icon; }
  const Params& params() const { return m_params; }
  QColor currentColor() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isHovered(const IconMenuButton& self) { return self.isHovered(); }
    static QWidget* menuBar(const IconMenuButton& self) { return self.menuBar(); }
    static QWidget* iconWidget(const IconMenuButton& self) { return self.iconWidget(); }
    static const Params& params(const IconMenuButton& self) { return self.params(); }
    static QColor currentColor(const IconMenuButton& self) { return self.currentColor(); }
  };
};

// How an IconSubmenuButton looks (outside the class, so that it can be a defaulted argument).
struct IconSubmenuOptions {
  QString svg = {};
  std::function<QWidget*()> icon = {}; // wins over svg
  std::optional<double> width = {}; // 32
  std::optional<MenuStyle> menuStyle = {}; // the default menu style
};

// An icon that opens a menu, in the toolbar blue (its hover shade while hovered). The menu's entries
// come from the getter each time the menu opens, and again on setState while it is open.
class IconSubmenuButton : public QWidget {
  Q_OBJECT
public:
  using ChildrenGetter = std::function<std::vector<MenuEntry>(IconSubmenuButton&)>;
  // Where the menu opens beside the face: below on horizontal bars, beside on vertical ones.
  enum class PopupSide { below, above, right, left };

  using Options = IconSubmenuOptions;

  IconSubmenuButton(AppContext& app, FFI& ffi, ChildrenGetter menuChildrenGetter, QString tooltip, Options options = {},
                    QWidget* parent = nullptr);
  ~IconSubmenuButton() override;

  // Runs the change, then rebuilds the open menu's entries.
  void setState(const std::function<void()>& change);

  void setPopupSide(PopupSide side) { m_side = side; }
  // Builds the entries and opens the menu beside the face.
  void openMenu();
  QMenu* menu() const { return m_menu; }
  bool isMenuOpen() const;
  QWidget* face() const { return m_face; }

private:
  void setHover(bool hover);
  void rebuildMenu();

  AppContext& m_app;
  QPointer<FFI> m_ffi;
  ChildrenGetter m_getter;
  Options m_options;
  PopupSide m_side = PopupSide::below;
  QWidget* m_menuBar = nullptr;
  QWidget* m_face = nullptr;
  QMenu* m_menu = nullptr;
  bool m_hover = false;

  PopupSide popupSide() const { return m_side; }
  bool isHovered() const { return m_hover; }
  QWidget* menuBar() const { return m_menuBar; }
  AppContext& app() const { return m_app; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static PopupSide popupSide(const IconSubmenuButton& self) { return self.popupSide(); }
    static bool isHovered(const IconSubmenuButton& self) { return self.isHovered(); }
    static QWidget* menuBar(const IconSubmenuButton& self) { return self.menuBar(); }
    static AppContext& app(const IconSubmenuButton& self) { return self.app(); }
  };
};

} // namespace remote_toolbar
