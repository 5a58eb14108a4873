#pragma once
// The app's own popup menus: compact items (20 high), no minimum or maximum width, no opening
// animation, no margin to the window's edges. A menu is shown over its window as a route (a
// transparent layer that closes the menu when clicked) or placed in a page (PopupMenu). Submenus
// and the entry model that fills menus are in popup_menu.h.
//
// Menus are drawn inside their window, as the window's own layer, and placed in its coordinates.
// Texts are shown as given: callers translate them.

#include "widgets/popup_menu_route_layout.h"

#include <QLoggingCategory>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcPopupMenu)

class AppContext;
class QPainter;
class QScrollArea;
struct ThemeData;

inline constexpr int kMenuItemHeight = 20;

// One item of a menu. It reports its height, and tells the arrow keys whether they stop on it.
class PopupMenuEntry : public QWidget {
  Q_OBJECT
public:
  explicit PopupMenuEntry(AppContext& app, QWidget* parent = nullptr);
  ~PopupMenuEntry() override;

  AppContext& app() const { return m_app; }
  // The window's theme as it is now.
  const ThemeData& theme() const { return *m_theme; }

  virtual int itemHeight() const = 0;
  // Whether the arrow keys stop on it (enabled items; never a divider).
  virtual bool isSelectable() const { return false; }
  // Enter or Space on the item.
  virtual void activate() {}
  // Right on the item: a submenu item opens its submenu and answers true.
  virtual bool openSubmenuByKey() { return false; }

  bool keyboardFocused() const { return m_keyboardFocused; }
  void setKeyboardFocused(bool focused);
  // Run after the window switched themes, for what the item's builder made from the old one.
  void setThemeFollower(std::function<void()> follower) { m_themeFollower = std::move(follower); }

  QSize sizeHint() const override;

protected:
  void changeEvent(QEvent* event) override;
  // The window switched themes: restyle what is not painted from theme().
  virtual void themeChanged() {}

private:
  void refreshTheme();

  AppContext& m_app;
  std::unique_ptr<ThemeData> m_theme;
  bool m_keyboardFocused = false;
  std::function<void()> m_themeFollower;
};

// A plain item: the child aligned to the start between the paddings, drawn as a flat text button
// with square corners. A tap runs onTap and then closes the menu.
class PopupMenuItem : public PopupMenuEntry {
  Q_OBJECT
public:
  PopupMenuItem(AppContext& app, QWidget* child, std::function<void()> onTap = {}, bool enabled = true,
                int height = kMenuItemHeight, std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

  QWidget* child() const { return m_child; }
  int itemHeight() const override { return m_height; }
  bool isSelectable() const override { return m_enabled; }
  void activate() override;

protected:
  // Lets the child take the whole width instead of its own.
  void setChildFillsWidth(bool fills);
  // Runs onTap, then closes the menu when there is one to close.
  virtual void handleTap();
  // Where a press counts as a press of the item; subclasses may keep a part for their own button.
  virtual bool tapsItemAt(QPoint) const { return true; }
  void paintOverlay(QPainter& painter, const QRect& rect, bool hovered, bool pressed) const;

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void themeChanged() override;

private:
  static QMargins defaultPadding() { return {16, 0, 16, 0}; }

  QWidget* m_child;
  std::function<void()> m_onTap;
  bool m_enabled;
  int m_height;
  bool m_hovered = false;
  bool m_pressed = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QMargins defaultPadding() { return PopupMenuItem::defaultPadding(); }
  };
};

// A horizontal line in the middle of `height`.
class PopupMenuDivider : public PopupMenuEntry {
  Q_OBJECT
public:
  explicit PopupMenuDivider(AppContext& app, int height = 16, QWidget* parent = nullptr);
  int itemHeight() const override { return m_height; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int m_height;
};

// The card of a menu: the theme's popup-menu colour, border and radius around a vertically
// scrolling list of the items with 8 above and below, as wide as the widest item. It also moves
// the keyboard's item with the arrow keys.
class PopupMenuBody : public QWidget {
  Q_OBJECT
public:
  static constexpr int kVerticalPadding = 8;

  PopupMenuBody(AppContext& app, std::vector<PopupMenuEntry*> items, QWidget* parent = nullptr);
  ~PopupMenuBody() override;

  static PopupMenuBody* of(const QWidget* widget);

  QSize sizeHint() const override;
  // The size to take when at most `max` is free: shorter menus keep their height, taller ones scroll.
  QSize sizeWithin(const QSize& max) const;
  // The visible part of the list, in this widget's coordinates.
  QRect visibleListRect() const;

  void setKeyboardItem(PopupMenuEntry* item);
  // Puts the keyboard on the first selectable item; false when there is none.
  bool focusFirstItem();

signals:
  void itemResized(int index, QSize size);
  void preferredSizeChanged();

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  const std::vector<PopupMenuEntry*>& items() const { return m_items; }
  PopupMenuEntry* keyboardItem() const { return m_keyboardItem; }

  void moveKeyboard(int step);
  void refreshTheme();

  AppContext& m_app;
  std::unique_ptr<ThemeData> m_theme;
  std::vector<PopupMenuEntry*> m_items; // children of the list
  QScrollArea* m_scroll;
  QWidget* m_list;
  QWidget* m_border; // drawn over the items
  QPointer<PopupMenuEntry> m_keyboardItem;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const std::vector<PopupMenuEntry*>& items(const PopupMenuBody& self) { return self.items(); }
    static PopupMenuEntry* keyboardItem(const PopupMenuBody& self) { return self.keyboardItem(); }
  };
};

// A layer of the window that holds a menu: a route, or a submenu's overlay.
class PopupMenuLayer : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  virtual PopupMenuBody* body() const = 0;
  // The item a submenu hangs from; none for a route.
  virtual QWidget* ownerItem() const { return nullptr; }
};

// A menu shown over its window. It closes (and goes) when an item closes it, on a click outside
// the menu or on Esc; it follows the window's size.
class PopupMenuRoute : public PopupMenuLayer {
  Q_OBJECT
public:
  static constexpr double kDefaultElevation = 8;

  // The route takes the items; `position` is relative to the window.
  PopupMenuRoute(AppContext& app, QWidget& window, std::vector<PopupMenuEntry*> items, RelativeRect position,
                 std::optional<double> elevation = std::nullopt);
  ~PopupMenuRoute() override;

  // The route an item belongs to, through the submenus it sits in; none for a menu in a page.
  static PopupMenuRoute* of(const QWidget* context);
  // Whether the context's menu is the window's current one: its route is open and topmost, or,
  // for a menu in a page, no menu route is open over it.
  static bool isCurrentFor(const QWidget* context);

  PopupMenuBody* body() const override { return m_body; }

  bool isCurrent() const;
  bool canPop() const { return !m_popped; }
  // Closes the menu with the value (absent: dismissed); the route goes on the next turn.
  void pop(std::optional<QVariant> value = std::nullopt);
  // Completes with the value the menu closed with.
  QCoro::Task<std::optional<QVariant>> result();

signals:
  void closed(std::optional<QVariant> value);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QString barrierLabel() const { return accessibleDescription(); }
  double elevation() const { return m_elevation; }
  const PopupMenuRouteLayout& routeLayout() const { return m_layout; }
  QString semanticLabel() const { return accessibleName(); }

  struct Result;
  struct ResultAwaiter;
  void relayout();
  void finish(std::optional<QVariant> value);

  QPointer<QWidget> m_window;
  PopupMenuBody* m_body;
  PopupMenuRouteLayout m_layout;
  double m_elevation;
  bool m_popped = false;
  QPointer<QWidget> m_focusBefore;
  std::shared_ptr<Result> m_result;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString barrierLabel(const PopupMenuRoute& self) { return self.barrierLabel(); }
    static double elevation(const PopupMenuRoute& self) { return self.elevation(); }
    static const PopupMenuRouteLayout& routeLayout(const PopupMenuRoute& self) { return self.routeLayout(); }
    static QString semanticLabel(const PopupMenuRoute& self) { return self.semanticLabel(); }
  };
};

// Pushes a menu route over the window that shows the app; none (and the items are dropped) when
// the window shows nothing.
PopupMenuRoute* pushMenuRoute(AppContext& app, std::vector<PopupMenuEntry*> items, RelativeRect position,
                              std::optional<double> elevation = std::nullopt);
// Shows the items as a menu and completes with the value it closed with: absent when dismissed.
QCoro::Task<std::optional<QVariant>> showMenu(AppContext& app, std::vector<PopupMenuEntry*> items,
                                              RelativeRect position, std::optional<double> elevation = std::nullopt);

// The same menu body placed in a page, without a route.
class PopupMenu : public QWidget {
  Q_OBJECT
public:
  PopupMenu(AppContext& app, std::vector<PopupMenuEntry*> items, QWidget* parent = nullptr);

  QSize sizeHint() const override;

protected:
  void changeEvent(QEvent* event) override;

private:
  PopupMenuBody* body() const { return m_body; }
  const std::vector<std::optional<QSize>>& itemSizes() const { return m_itemSizes; }

  AppContext& m_app;
  PopupMenuBody* m_body;
  std::vector<std::optional<QSize>> m_itemSizes;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static PopupMenuBody* body(const PopupMenu& self) { return self.body(); }
    static const std::vector<std::optional<QSize>>& itemSizes(const PopupMenu& self) { return self.itemSizes(); }
  };
};

// Gives a menu's card the shadow of its elevation, in the theme's shadow colour (again: after a
// switch of the theme).
void applyMenuShadow(QWidget& card, const ThemeData& theme, double elevation);
