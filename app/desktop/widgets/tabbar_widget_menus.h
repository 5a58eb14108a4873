#pragma once
// What opens over the window from the strip: the attached pop-up of right-click menus and of the
// drop-down of hidden tabs, the drop-down button itself, and the close confirmation.

#include "desktop/widgets/tabbar_widget_rules.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class ActionIcon;
class AppContext;
class MenuEntryBase;
class DesktopTab;

// The menu of the drop-down button and the right-click menus: a card over the window that lets
// clicks outside reach what lies there (and closes on them), one at a time per window.
class AttachedPopup : public QWidget {
  Q_OBJECT
public:
  // Placed with its bottom-left corner at the point (opening right and upwards), kept inside the
  // window; closes itself after `lifetimeMs`.
  AttachedPopup(AppContext& app, QWidget* window, QWidget* content, QPoint global, int lifetimeMs);
  ~AttachedPopup() override;
  static AttachedPopup* openIn(QWidget* window);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  AppContext& m_app;
  QTimer m_lifetime;
};

// An attached pop-up at the position, built by the builder; answers the function that closes it.
std::function<void()> showRightMenu(AppContext& app, QWidget* anchor, const std::function<QWidget*()>& builder,
                                    QPoint global);

// The drop-down of hidden tabs.
class TabDropDownButton : public QWidget {
  Q_OBJECT
public:
  explicit TabDropDownButton(DesktopTab& strip, QWidget* parent = nullptr);
  std::vector<tabbar::DropDownEntry> entries() const;
  // Opens the menu at the point (the release of a press on the button).
  void openMenu(QPoint global);

private:
  DesktopTab& m_strip;
  ActionIcon* m_button;
  QPoint m_tapPosition;
  QPointer<AttachedPopup> m_menu;

  AttachedPopup* menu() const { return m_menu; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static AttachedPopup* menu(const TabDropDownButton& self) { return self.menu(); }
  };
};

// Asks whether to disconnect all devices, with a check box that keeps asking; true only for OK.
QCoro::Task<bool> closeConfirmDialog(AppContext& app);

// Whether closing a window of several tabs asks first: the "enable-confirm-closing-tabs" option, on
// when it cannot be read, off without a core (nothing could keep the dialog's answer).
bool closingTabsAsksFirst(AppContext& app);

// A tab's right-click menu for the strip's attached pop-up, its entries of the given heights;
// `entries` gets the function that closes the menu, and the pop-up holding it, once an entry is done.
QWidget* buildTabRightClickMenu(
    AppContext& app, int entryHeight, int dividerHeight,
    const std::function<std::vector<std::shared_ptr<MenuEntryBase>>(std::function<void()> closeMenu)>& entries);
