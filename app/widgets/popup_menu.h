#pragma once
// Menus described as lists of entries, apart from how they are drawn: commands, on/off switches
// whose value lives elsewhere, dividers and submenus that open when the pointer rests on them.
// Each entry builds its items of the app's popup menu (material_mod_popup_menu.h) when the menu
// is shown; callers put the items of all their entries into one menu:
//
//   auto items = buildMenuItems(app, entries, MenuConfig{});
//   showMenu(app, std::move(items), RelativeRect::fromRect(anchor, window->rect()));
//
// Texts are shown as given: callers translate them.

#include "foundation/rx.h"
#include "common/theme.h"
#include "widgets/material_mod_popup_menu.h"
#include "widgets/submenu_hover_controller.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class MenuEntryBase;
class PopupMenuOverlay;

// Rendering settings handed to every entry's build.
struct MenuConfig {
  QColor commonColor = QColor::fromRgba(theme_colors::accent);
  int height = kMenuItemHeight; // of an entry
  int dividerHeight = 3;
  std::optional<int> boxWidth; // of button and switch rows; absent: as wide as the menu
};

struct MenuTextStyle {
  QColor color;
  int pixelSize = 14;
  int weight = 400;

  QFont font(QFont base = {}) const;
  bool operator==(const MenuTextStyle&) const = default;
};

// Entries' text: the theme's title-large colour, or grey when disabled; size 14, weight 400.
MenuTextStyle menuEnabledStyle(const ThemeData& theme);
MenuTextStyle menuDisabledStyle();

// A line of text in a menu style; what child builders usually return.
class MenuText : public QWidget {
  Q_OBJECT
public:
  MenuText(QString text, MenuTextStyle style, QWidget* parent = nullptr);
  void setTextStyle(const MenuTextStyle& style);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text() const { return m_text; }
  const MenuTextStyle& textStyle() const { return m_style; }

  QString m_text;
  MenuTextStyle m_style;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString text(const MenuText& self) { return self.text(); }
    static const MenuTextStyle& textStyle(const MenuText& self) { return self.textStyle(); }
  };
};

// The check box of a switch row: a box of the theme's drawn at 0.8 in the middle of the check
// box's tap width. It shows the value it is given and reports the value a click asks for, without
// flipping itself, so that it follows the stored value only.
class MenuCheckBox : public QAbstractButton {
  Q_OBJECT
public:
  explicit MenuCheckBox(QWidget* parent = nullptr);
  std::function<void(bool)> onToggle;

protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* event) override;
};

// The right-pointing arrow of a submenu row: an icon of 24 scaled by the entry's arrow scale.
class MenuArrow : public QWidget {
  Q_OBJECT
public:
  static constexpr int kIconSize = 24;
  MenuArrow(double scale, QColor color, QWidget* parent = nullptr);
  void setColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double scale() const { return m_scale; }
  QColor color() const { return m_color; }

  double m_scale;
  QColor m_color;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static double scale(const MenuArrow& self) { return self.scale(); }
    static QColor color(const MenuArrow& self) { return self.color(); }
  };
};

enum class SwitchType { scheckbox };

// The items of the entries, in order, for one menu.
std::vector<PopupMenuEntry*> buildMenuItems(AppContext& app, const std::vector<std::shared_ptr<MenuEntryBase>>& entries,
                                            const MenuConfig& config);

// Shows `leading` (items made by hand) and then the entries' items as a menu at a point of the
// screen, over the context's window, without waiting for it; the entries live as long as the menu.
void showEntriesMenuAt(AppContext& app, QWidget* context, QPoint globalPos, std::vector<std::shared_ptr<MenuEntryBase>> entries,
                       const MenuConfig& config, std::optional<double> elevation, std::vector<PopupMenuEntry*> leading = {});

// Closes the submenu the context sits in, and its whole menu, when that menu is the current one;
// false (and nothing closed) outside a submenu.
class SubmenuScope {
public:
  static bool dismiss(QWidget* context);
};

struct MenuEntryOptions {
  bool dismissOnClicked = false;
  std::function<void()> dismissCallback = {};
  std::shared_ptr<Rx<bool>> enabled = {}; // absent: enabled
};

class MenuEntryBase : public std::enable_shared_from_this<MenuEntryBase> {
public:
  explicit MenuEntryBase(MenuEntryOptions options = {});
  virtual ~MenuEntryBase();
  MenuEntryBase(const MenuEntryBase&) = delete;
  MenuEntryBase& operator=(const MenuEntryBase&) = delete;

  bool dismissOnClicked; // close the menu after the entry was used
  std::function<void()> dismissCallback; // run after such a close
  std::shared_ptr<Rx<bool>> enabled;

  virtual std::vector<PopupMenuEntry*> build(AppContext& app, const MenuConfig& config) = 0;

  // After a click: closes the menu when dismissOnClicked and there is a menu to close (through
  // the submenu the context sits in, if any), then runs the dismiss callback.
  void tryPop(QWidget* context);
};

class MenuEntryDivider : public MenuEntryBase {
public:
  explicit MenuEntryDivider(MenuEntryOptions options = {}) : MenuEntryBase(std::move(options)) {}
  std::vector<PopupMenuEntry*> build(AppContext& app, const MenuConfig& config) override;
};

class MenuEntryButton : public MenuEntryBase {
public:
  using ChildBuilder = std::function<QWidget*(const MenuTextStyle& style)>;

  MenuEntryButton(ChildBuilder childBuilder, std::function<void()> proc, std::optional<QMargins> padding = std::nullopt,
                  MenuEntryOptions options = {});

  ChildBuilder childBuilder;
  std::function<void()> proc;
  std::optional<QMargins> padding;

  std::vector<PopupMenuEntry*> build(AppContext& app, const MenuConfig& config) override;
};

class MenuEntrySubMenu : public MenuEntryBase {
public:
  MenuEntrySubMenu(QString text, std::vector<std::shared_ptr<MenuEntryBase>> entries,
                   std::optional<QMargins> padding = std::nullopt, double iconScale = 1.0,
                   MenuEntryOptions options = {});

  QString text;
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  std::optional<QMargins> padding;
  double iconScale; // of the arrow
  // The timer of the item's opening and closing; a QTimer unless tests give a clock of their own.
  std::function<std::unique_ptr<OneShotTimer>()> timerFactory;

  std::vector<PopupMenuEntry*> build(AppContext& app, const MenuConfig& config) override;
};

class MenuEntrySwitchBase : public MenuEntryBase {
public:
  MenuEntrySwitchBase(SwitchType switchType, QString text, std::optional<QMargins> padding = std::nullopt,
                      MenuEntryOptions options = {});

  SwitchType switchType;
  QString text;
  std::optional<QMargins> padding;
  std::shared_ptr<Rx<MenuTextStyle>> textStyle; // made from the enabled style on the first build

  // The value the check box shows.
  virtual Rx<bool>& curOption() = 0;
  // Applies a new value; an absent one changes nothing. A failing setter or getter fails the task
  // and leaves the value as it was.
  virtual QCoro::Task<void> setOption(std::optional<bool> value) = 0;

  bool isEnabled() const { return !enabled || enabled->value(); }
  std::vector<PopupMenuEntry*> build(AppContext& app, const MenuConfig& config) override;
};

// A switch whose value is read and written through asynchronous calls.
class MenuEntrySwitch : public MenuEntrySwitchBase {
public:
  using Getter = std::function<QCoro::Task<bool>()>;
  using Setter = std::function<QCoro::Task<void>(bool)>;

  // Starts reading the value; it shows false until the getter answers.
  MenuEntrySwitch(SwitchType switchType, QString text, Getter getter, Setter setter,
                  std::optional<QMargins> padding = std::nullopt, MenuEntryOptions options = {});

  Getter getter;
  Setter setter;

  Rx<bool>& curOption() override { return *m_curOption; }
  // Sets the value, then reads it back and shows what the getter answers.
  QCoro::Task<void> setOption(std::optional<bool> value) override;

private:
  std::shared_ptr<Rx<bool>> m_curOption; // shared with the reads in flight
};

// A switch over a value the caller owns.
class MenuEntrySwitchSync : public MenuEntrySwitchBase {
public:
  using Setter = std::function<QCoro::Task<void>(bool)>;

  MenuEntrySwitchSync(SwitchType switchType, QString text, std::shared_ptr<Rx<bool>> curOption, Setter setter,
                      std::optional<QMargins> padding = std::nullopt, MenuEntryOptions options = {});

  Setter setter;

  Rx<bool>& curOption() override { return *m_curOption; }
  // Sets the value, then shows it; the setter is not asked to read it back.
  QCoro::Task<void> setOption(std::optional<bool> value) override;

private:
  std::shared_ptr<Rx<bool>> m_curOption;
};

// The item of a button or switch entry: a row the size of the entry's box that does the entry's
// action like a text button. A tap beside the row (when the box is narrower than the menu)
// closes the menu, through the submenu when the item sits in one.
class MenuEntryButtonItem : public PopupMenuItem {
  Q_OBJECT
public:
  MenuEntryButtonItem(AppContext& app, const MenuConfig& config, QMargins rowPadding, QWidget* parent = nullptr);

  QWidget* row() const { return child(); }
  // The row's action; none makes the row inert (a disabled button).
  void setRowAction(std::function<void()> action);
  bool rowEnabled() const { return static_cast<bool>(m_rowAction); }

  bool isSelectable() const override { return rowEnabled(); }
  void activate() override;

protected:
  void handleTap() override;
  bool tapsItemAt(QPoint point) const override { return !row()->geometry().contains(point); }
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::function<void()> m_rowAction;
  bool m_rowHovered = false;
  bool m_rowPressed = false;
};

// The item of a submenu entry: the row (text and arrow) as a flat button. The submenu opens
// 200 ms after the pointer came to rest on it, at once on a click, Enter or Right; it closes
// 400 ms after the pointer moved on to another part of the parent menu, at once on a press there.
class PopupSubMenuItem : public PopupMenuEntry {
  Q_OBJECT
public:
  PopupSubMenuItem(AppContext& app, QWidget* row, QMargins padding, std::shared_ptr<Rx<bool>> enabled,
                   std::vector<std::shared_ptr<MenuEntryBase>> entries, MenuConfig config,
                   std::unique_ptr<OneShotTimer> timer = {}, QWidget* parent = nullptr);
  ~PopupSubMenuItem() override;

  int itemHeight() const override { return kMenuItemHeight; }
  bool isSelectable() const override { return itemEnabled(); }
  void activate() override;
  bool openSubmenuByKey() override;

  bool itemEnabled() const { return !m_enabled || m_enabled->value(); }
  bool isOpen() const { return m_controller.isOpen(); }

  // Opens the submenu (when it can) and puts the keyboard on its first item.
  void openWithKeyboard();
  void close();
  // Closes the submenu, then the menu route when it is the current one.
  void dismiss();
  // Closes the submenu and gives the keyboard back to the parent menu (Left).
  void closeWithKeyboard();

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool hovered() const { return m_hovered; }
  PopupMenuOverlay* overlay() const { return m_overlay; }
  SubmenuHoverController& controller() { return m_controller; }

  bool canOpen() const;
  void showOverlay();
  void hideOverlay();
  QRectF rectInWindow() const;
  QRectF parentMenuInWindow() const;

  std::shared_ptr<Rx<bool>> m_enabled;
  std::vector<std::shared_ptr<MenuEntryBase>> m_entries;
  MenuConfig m_config;
  SubmenuHoverController m_controller;
  QPointer<PopupMenuOverlay> m_overlay;
  QPointer<QObject> m_watchedWindow; // the QWindow whose pointer is watched while open
  bool m_hovered = false;
  bool m_pressed = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool hovered(const PopupSubMenuItem& self) { return self.hovered(); }
    static PopupMenuOverlay* overlay(const PopupSubMenuItem& self) { return self.overlay(); }
    static SubmenuHoverController& controller(PopupSubMenuItem& self) { return self.controller(); }
  };
};

// A submenu over the window, next to its item: it starts at the item's right edge, level with
// its top, or opens to the item's left when there is no room on the right. It has the keyboard;
// Esc closes it and the whole menu, Left closes it alone.
class PopupMenuOverlay : public PopupMenuLayer {
  Q_OBJECT
public:
  PopupMenuOverlay(AppContext& app, PopupSubMenuItem& owner, QWidget& window, std::vector<PopupMenuEntry*> items);

  PopupMenuBody* body() const override { return m_body; }
  QWidget* ownerItem() const override { return m_owner; }
  PopupSubMenuItem* owner() const { return m_owner; }
  void relayout();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const PopupMenuRouteLayout& routeLayout() const { return m_layout; }

  AppContext& m_app;
  QPointer<PopupSubMenuItem> m_owner;
  QPointer<QWidget> m_window;
  PopupMenuBody* m_body;
  PopupMenuRouteLayout m_layout;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const PopupMenuRouteLayout& routeLayout(const PopupMenuOverlay& self) { return self.routeLayout(); }
  };
};

// What the row of a submenu entry adds to its right padding so that its arrow lines up with the
// check boxes of switch rows: half of the check box's tap size less the icon size.
double submenuArrowPaddingExtra(bool paddedTapTargets, double densityAdjustment, std::optional<double> iconSize);
