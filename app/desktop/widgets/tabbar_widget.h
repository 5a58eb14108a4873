#pragma once
// The window's tab strip and page view: `DesktopTab` draws the window's DesktopTabController as a
// strip of tabs (icon, label, close button), the logo, a drop-down of the tabs scrolled out of
// view, the tail and the window buttons, and shows the selected tab's page below. The strip moves
// the window when dragged, maximises it on a double click and reorders tabs dragged along it. The
// rules live in tabbar_widget_rules.h; these widgets route events there and paint the state.

#include "foundation/rx.h"
#include "models/desktop_tab_controller.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "desktop/widgets/tabbar_widget_tabs.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class DesktopTabFrame;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

struct TabThemeConf {
  double iconSize = tabbar::kTabIconSize;
};

struct DesktopTabOptions {
  bool showMaximize = true;
  // Wraps the page view (session windows lay their overlays over it); gets the view, answers the
  // widget to show.
  std::function<QWidget*(QWidget* pageView)> pageViewBuilder = {};
  // The right-click menu of a tab, by key.
  std::function<QWidget*(const QString& key)> tabMenuBuilder = {};
  QWidget* tail = nullptr; // right of the tabs, before the window buttons
  // A custom content of a tab: (key, icon, label, theme) to the widget.
  std::function<QWidget*(const QString& key, QWidget* icon, QWidget* label, TabThemeConf conf)> tabBuilder = {};
  // A tab's shown label, observable (session windows follow the peer's name).
  std::function<Rx<QString>*(const QString& label)> labelGetter = {};
  std::optional<int> maxLabelWidth = std::nullopt; // 200
  std::optional<QColor> selectedBorderColor = std::nullopt;
};

// The right end of the strip: the drop-down, the tail and the window buttons.
class WindowActionPanel : public QWidget {
  Q_OBJECT
public:
  explicit WindowActionPanel(DesktopTab& strip, QWidget* parent = nullptr);
  void refresh();

private:
  DesktopTab& m_strip;
  TabDropDownButton* m_dropDown;
  ActionIcon* m_minimize = nullptr;
  ActionIcon* m_maximize = nullptr;
  ActionIcon* m_close = nullptr;

  ActionIcon* minimizeButton() const { return m_minimize; }
  ActionIcon* maximizeButton() const { return m_maximize; }

  TabDropDownButton* dropDown() const { return m_dropDown; }
  ActionIcon* closeButton() const { return m_close; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static ActionIcon* minimizeButton(const WindowActionPanel& self) { return self.minimizeButton(); }
    static ActionIcon* maximizeButton(const WindowActionPanel& self) { return self.maximizeButton(); }
    static TabDropDownButton* dropDown(const WindowActionPanel& self) { return self.dropDown(); }
    static ActionIcon* closeButton(const WindowActionPanel& self) { return self.closeButton(); }
  };
};

class DesktopTab : public QWidget {
  Q_OBJECT
public:
  DesktopTab(AppContext& app, DesktopTabFrame& frame, DesktopTabOptions options = {}, QWidget* parent = nullptr);
  ~DesktopTab() override;

  AppContext& app() const { return m_app; }
  DesktopTabController& controller() const;
  DesktopTabType tabType() const;
  const DesktopTabOptions& options() const { return m_options; }
  QStringList invisibleTabKeys() const { return m_invisibleTabKeys(); }
  void setTabVisibility(const QString& key, std::optional<double> fraction);

  TabListView* tabList() const { return m_tabList; }

  // The shown label of a tab (through the label getter when there is one).
  QString labelOf(const TabInfo& tab) const;
  // The click on a tab: select it, then its own tap.
  void tapTab(int index);
  // The close of a tab: its own close, else the removal.
  void closeTab(int index);
  void openTabMenu(const QString& key, QPoint global);
  // Clicks on the strip's empty area and the logo: two close together maximise or restore.
  void clickOnStrip();
  void toggleMaximize();
  void minimize();
  void closeByButton();
  void startDragging();

signals:
  void rebuilt();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void rebuild();
  void refreshStrip();
  void syncPages();
  void showPage(int index);
  bool inertOnHome() const;
  int doubleClickTime() const;

  AppContext& m_app;
  // The window's: a page may be torn down after its window's context at the end.
  QPointer<DesktopTabFrame> m_frame;
  std::shared_ptr<DesktopTabController> m_controller;
  DesktopTabOptions m_options;
  Rx<QStringList> m_invisibleTabKeys;
  tabbar::DoubleClickDetector m_doubleClick;
  QVBoxLayout* m_layout = nullptr;
  QWidget* m_strip = nullptr;
  QWidget* m_divider = nullptr;
  QWidget* m_dragArea = nullptr;
  QLabel* m_logo = nullptr;
  TabListView* m_tabList = nullptr;
  WindowActionPanel* m_actions = nullptr;
  QStackedWidget* m_pages = nullptr;
  std::vector<QPointer<QObject>> m_shownPages; // the pages in the stack, in tab order
  std::optional<QPoint> m_dragPress;

  QWidget* currentPage() const;

  QWidget* dragArea() const { return m_dragArea; }
  WindowActionPanel* actionPanel() const { return m_actions; }
  // The clock of the double click (tests give theirs).
  void setClock(tabbar::DoubleClickDetector::Clock clock) { m_doubleClick = tabbar::DoubleClickDetector(std::move(clock)); }

  QWidget* strip() const { return m_strip; }
  QStackedWidget* pageView() const { return m_pages; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* currentPage(const DesktopTab& self) { return self.currentPage(); }
    static QWidget* dragArea(const DesktopTab& self) { return self.dragArea(); }
    static WindowActionPanel* actionPanel(const DesktopTab& self) { return self.actionPanel(); }
    static void setClock(DesktopTab& self, tabbar::DoubleClickDetector::Clock clock) { self.setClock(clock); }
    static QWidget* strip(const DesktopTab& self) { return self.strip(); }
    static QStackedWidget* pageView(const DesktopTab& self) { return self.pageView(); }
  };
};

