// The window tab strip as the user drives it, offscreen, in windows started against the stand-in
// core: the main window's Home and Settings tabs, the double click that maximises, dragging tabs,
// the drop-down of hidden tabs, the keyboard, the window buttons and the close confirmation.
#include "models/connect.h"
#include "common/options.h"
#include "common/theme.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "dialog_window.h"
#include "generated_bridge/tavrisol_impl.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"

#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// The window behind the strip: what its buttons asked, in order.
class RecordingWindow : public tabbar::TabWindowOps {
public:
  // The question isMaximized is recorded along with the commands, so a test can also show that the
  // window was asked before it was changed.
  QStringList calls;
  bool maximized = false;
  // A QCoro task starts running at the call, and nothing is awaited in these methods, so the call
  // is recorded before control returns to the caller.
  QCoro::Task<bool> isMaximized() override {
    calls << QStringLiteral("isMaximized");
    co_return maximized;
  }
  QCoro::Task<void> maximize() override {
    calls << QStringLiteral("maximize");
    // Keeps the answer of isMaximized in step with the commands, so that a second toggle would
    // restore the window.
    maximized = true;
    co_return;
  }
  QCoro::Task<void> unmaximize() override {
    calls << QStringLiteral("unmaximize");
    maximized = false;
    co_return;
  }
  QCoro::Task<void> minimize() override {
    calls << QStringLiteral("minimize");
    co_return;
  }
  QCoro::Task<void> close() override {
    calls << QStringLiteral("close");
    co_return;
  }
  QCoro::Task<void> startDragging() override {
    calls << QStringLiteral("startDragging");
    co_return;
  }
};

// An empty label falls back to the key. The page is a label showing the key, by which a test can
// tell whose page is in front. It is created without a parent; Strip::add hands it to the frame.
TabInfo sessionTab(const QString& key, const QString& label = {}) {
  TabInfo tab;
  tab.key = key;
  tab.label = label.isEmpty() ? key : label;
  tab.page = new QLabel(key);
  return tab;
}

// A strip of the given kind over its own controller and frame, in a window of its own.
struct Strip {
  Strip(AppContext& app, DesktopTabType type, int width = 700, DesktopTabOptions options = {})
      : controller(std::make_shared<DesktopTabController>(type)), window(std::make_shared<RecordingWindow>()),
        frame(app, controller, {.window = window, .listen = false, .maximizedCheckDelayMs = -1}) {
    // The width decides how many tabs fit: 700 or 900 leaves free space beside a few short labels,
    // while the drop-down test takes 420 to push long ones out of view.
    host.resize(width, 200);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The strip belongs to `host` through the parent pointer and is deleted with it; `tab` is a
    // plain pointer and must not be deleted separately.
    tab = new DesktopTab(app, frame, std::move(options), &host);
    layout->addWidget(tab);
  }
  // The frame gets the page before the controller learns of the tab, and `info.page` has to be
  // read before `info` is moved away.
  void add(TabInfo info) {
    frame.keepPage(info.page);
    controller->add(std::move(info));
  }
  // Waits until the window is exposed, since clicks, positions and tab visibility need a finished
  // layout. A false result means that the window never appeared, so tests check it.
  bool show() {
    host.show();
    return QTest::qWaitForWindowExposed(&host);
  }
  QString keys() const {
    QString out;
    for (const TabInfo& t : controller->state().value().tabs) out += t.key;
    return out;
  }
  int selected() const { return controller->state().value().selected; }
  TabWidget* tabWidget(int index) const { return tab->tabList()->tabAt(index); }

  // The order of these members matters. `frame` is built from the controller and the window, so
  // both come first; `host` comes after `frame`, so on destruction the strip inside it goes before
  // the frame it was given.
  std::shared_ptr<DesktopTabController> controller;
  std::shared_ptr<RecordingWindow> window;
  DesktopTabFrame frame;
  QWidget host;
  DesktopTab* tab = nullptr;
};

// The point is in the widget's own coordinates, as the QTest mouse functions expect.
QPoint centreOf(QWidget* widget) { return widget->rect().center(); }

} // namespace

// Most tests start a DialogWindow and then build a Strip on its app. The window is declared first,
// so the strip is destroyed while the app it uses still exists.
class TestTabbarWidget : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Qt Test calls init() before each test function and also before each data row, so one row does
  // not start with the core as another left it.
  void init() { core.reset(); }

  // Follows one Settings tab through three ways of opening it: the gear, a direct call and the
  // button on the ID board. Each must lead back to the same widget and leave the page chosen
  // inside it alone.
  void mainWindowShowsHomeAloneThenSettings() {
    DialogWindow w;
    QVERIFY(w.start());
    auto* page = w.app->engine().view()->findChild<DesktopTabPage*>();
    QVERIFY(page);
    DesktopTab* tab = DesktopTabPage::TestAccess::tab(*page);
    QVERIFY(DesktopTab::TestAccess::strip(*tab)->isVisible());
    QCOMPARE(DesktopTab::TestAccess::strip(*tab)->height(), 28);
    QVERIFY(!tab->tabList()->isVisible()); // the home tab alone is not listed
    QCOMPARE(tab->controller().tabType(), DesktopTabType::main);
    QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*tab)->objectName(), QStringLiteral("DesktopHomePage"));

    auto* settings = tab->findChild<ActionIcon*>(QStringLiteral("settingsButton"));
    QVERIFY(settings);
    QCOMPARE(ActionIcon::TestAccess::shownTooltip(*settings), QStringLiteral("Settings"));
    QTest::mouseClick(settings, Qt::LeftButton, {}, centreOf(settings));
    QCOMPARE(tab->controller().length(), 2);
    QVERIFY(tab->tabList()->isVisible());
    // The selection changes within the click, so it is compared directly. The page may follow
    // later, so QTRY_COMPARE runs the event loop until it is there.
    QCOMPARE(tab->controller().state().value().selected, 1);
    QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*tab)->objectName(), QStringLiteral("DesktopSettingPage"));
    QWidget* settingsPage = DesktopTab::TestAccess::currentPage(*tab);
    QCOMPARE(settingsPage->property("initialPage").toString(), QStringLiteral("general"));
    // The main window's labels are the app's words, translated, with no tooltip.
    QCOMPARE(tab->tabList()->tabAt(0)->shownLabel(), QStringLiteral("Home"));
    QCOMPARE(tab->tabList()->tabAt(1)->shownLabel(), QStringLiteral("Settings"));
    QCOMPARE(tab->tabList()->tabAt(0)->labelTooltip(), QString());
    QCOMPARE(tab->tabList()->tabAt(1)->labelTooltip(), QString());
    // The home tab offers no close button.
    QVERIFY(!TabCloseButton::TestAccess::isShown(*TabWidget::TestAccess::closeButton(*tab->tabList()->tabAt(0))));

    // The user moves on to Network, goes Home, then back to Settings by the gear or by a caller
    // that names another page: the open settings keep their page each time.
    auto* settingPage = qobject_cast<DesktopSettingPage*>(settingsPage);
    QVERIFY(settingPage);
    // Moves the settings away from "general", the page they were opened with. A page that was
    // built anew or reset would otherwise look the same as one that was kept.
    settingPage->selectTab(SettingsTabKey::network);
    TabWidget* home = tab->tabList()->tabAt(0);
    // A failing check inside a lambda leaves the lambda only. The failure is recorded, but the
    // steps after the call still run.
    const auto goHome = [&] {
      QTest::mouseClick(home, Qt::LeftButton, {}, centreOf(home));
      QCOMPARE(tab->controller().state().value().selected, 0);
      QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*tab)->objectName(), QStringLiteral("DesktopHomePage"));
    };
    goHome();
    QTest::mouseClick(settings, Qt::LeftButton, {}, centreOf(settings));
    QCOMPARE(tab->controller().length(), 2);
    // Compares pointers: the very widget from before must be back, not another settings page with
    // the same name.
    QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*tab), settingsPage);
    QVERIFY(DesktopSettingPage::TestAccess::selectedTab(*settingPage) == SettingsTabKey::network);
    goHome();
    // The wish for "about" has no effect while a settings tab exists: there are still two tabs,
    // Network stays selected and `initialPage` still says "general".
    DesktopTabPage::onAddSetting(*w.app, w.app->globalFFI(), {}, QStringLiteral("about"));
    QCOMPARE(tab->controller().length(), 2);
    QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*tab), settingsPage);
    QVERIFY(DesktopSettingPage::TestAccess::selectedTab(*settingPage) == SettingsTabKey::network);
    QCOMPARE(settingsPage->property("initialPage").toString(), QStringLiteral("general"));
    QVERIFY(isInHomePage(*w.app) == false);
    // The ID board's settings button does the same.
    goHome();
    // The button is searched for inside the current page, so Home must be in front before this
    // line.
    auto* board = DesktopTab::TestAccess::currentPage(*tab)->findChild<QWidget*>(QStringLiteral("idBoardSettings"));
    QVERIFY(board);
    QTest::mouseClick(board, Qt::LeftButton, {}, centreOf(board));
    QCOMPARE(tab->controller().length(), 2);
    QTRY_COMPARE(DesktopTab::TestAccess::currentPage(*tab), settingsPage);
    QVERIFY(DesktopSettingPage::TestAccess::selectedTab(*settingPage) == SettingsTabKey::network);
  }

  void sessionLabelsRepeatInTheirTooltip() {
    DialogWindow w;
    QVERIFY(w.start());
    Strip strip(*w.app, DesktopTabType::remoteScreen);
    // The label is deliberately the word that the main window uses for its own tab. There the
    // tooltip is empty; a session tab repeats the same word in its tooltip.
    strip.add(sessionTab(QStringLiteral("123456789"), QStringLiteral("Home")));
    QVERIFY(strip.show());
    QCOMPARE(strip.tabWidget(0)->shownLabel(), QStringLiteral("Home")); // a peer's name is never translated
    QCOMPARE(strip.tabWidget(0)->labelTooltip(), QStringLiteral("Home"));
    QVERIFY(strip.tab->tabList()->isVisible()); // one session tab is still listed
  }

  // A tab's icon keeps its gap to the label in either direction: right to left it stands on the
  // label's right, the gap between them.
  void tabIconKeepsItsGapToTheLabel_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
  }
  // Measures the gap from the pixels drawn instead of the widget's bounds, because the icon's
  // widget may be wider than the picture in it.
  void tabIconKeepsItsGapToTheLabel() {
    QFETCH(Qt::LayoutDirection, direction);
    DialogWindow w;
    QVERIFY(w.start());
    Strip strip(*w.app, DesktopTabType::remoteScreen);
    // Child widgets inherit the direction, so setting it on the host turns the whole strip. It is
    // set before the tab is added and shown.
    strip.host.setLayoutDirection(direction);
    // A square filled to its edges has no transparent border, so its outermost coloured columns
    // are the icon's real edges.
    QPixmap square(32, 32);
    square.fill(Qt::black);
    TabInfo info = sessionTab(QStringLiteral("123456789"), QStringLiteral("Home"));
    info.selectedIcon = QIcon(square);
    info.unselectedIcon = QIcon(square);
    strip.add(std::move(info));
    QVERIFY(strip.show());
    TabWidget* tab = strip.tabWidget(0);
    auto* icon = tab->findChild<QLabel*>(QStringLiteral("tabIcon"));
    auto* text = tab->findChild<QLabel*>(QStringLiteral("tabLabel"));
    QVERIFY(icon && text);
    QTRY_VERIFY(icon->isVisible() && text->isVisible());
    // Where the icon is drawn (in its tint; the label's own background is painted too), in the
    // tab's coordinates.
    QVERIFY(tab->isSelected());
    const QColor tint = MyTheme::tabbar(*w.app).selectedTabIconColor;
    const QImage drawn = icon->grab().toImage();
    // The limits start crossed over. If no pixel has the tint they stay that way, and the check
    // after the loop fails instead of measuring nonsense.
    int inkLeft = INT_MAX;
    int inkRight = INT_MIN;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor at = drawn.pixelColor(x, y);
        // Allows a small deviation in colour, summed over the three channels: 9 off in each gives
        // 27 and counts as ink, 10 off in each gives 30 and does not.
        if (std::abs(at.red() - tint.red()) + std::abs(at.green() - tint.green()) + std::abs(at.blue() - tint.blue()) < 30) {
          inkLeft = std::min(inkLeft, x);
          inkRight = std::max(inkRight, x);
        }
      }
    QVERIFY(inkLeft <= inkRight);
    // The grabbed image is in device pixels, the widget positions in logical ones. At a ratio of
    // 2, ink in column 10 lies 5 logical pixels from the icon's left edge.
    const qreal dpr = drawn.devicePixelRatio();
    const int iconX = icon->mapTo(tab, QPoint(0, 0)).x();
    const int left = iconX + int(inkLeft / dpr);
    const int right = iconX + int(inkRight / dpr);
    const QRect label(text->mapTo(tab, QPoint(0, 0)), text->size());
    // Both edges are inclusive, as QRect::right() is, hence the minus 1. An icon ending at 24 and
    // a label starting at 30 leave the five columns 25 to 29. Right to left the two swap roles.
    const int gap = direction == Qt::LeftToRight ? label.left() - right - 1 : left - label.right() - 1;
    QCOMPARE(gap, 5);
  }

  // Clicks on the strip's empty area, `gap` ms apart, on the injected clock (the stand-in core's
  // double-click time is 500 ms; Qt's own would be 400).
  void doubleClickOnTheStrip_data() {
    QTest::addColumn<bool>("showMaximize");
    QTest::addColumn<bool>("maximizedBefore");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("maximizedAfter");
    // 450 ms lies between the two limits, so this row passes only when the core's time is the one
    // in use.
    QTest::newRow("within the core's time: maximise") << true << false << 450 << QStringList{"isMaximized", "maximize"} << true;
    QTest::newRow("a maximised window is restored") << true << true << 100 << QStringList{"isMaximized", "unmaximize"} << false;
    QTest::newRow("farther apart: nothing") << true << false << 600 << QStringList{} << false;
    // Without the button the window is not even asked whether it is maximised, so the list of
    // calls stays empty.
    QTest::newRow("without the maximise button: nothing") << false << false << 100 << QStringList{} << false;
  }
  void doubleClickOnTheStrip() {
    QFETCH(bool, showMaximize);
    QFETCH(bool, maximizedBefore);
    QFETCH(int, gap);
    QFETCH(QStringList, calls);
    QFETCH(bool, maximizedAfter);
    DialogWindow w;
    QVERIFY(w.start());
    // The window's own frame reads the real window (not maximised) a while after the start; on a loaded
    // machine that read would land among the clicks below.
    QVERIFY(w.maximizedRead());
    // The state is set in two places that must agree: the app's global state, which is compared at
    // the end, and the recording window, which answers when the double click asks.
    w.app->stateGlobal().setMaximized(maximizedBefore);
    DesktopTabOptions options;
    options.showMaximize = showMaximize;
    Strip strip(*w.app, DesktopTabType::remoteScreen, 700, std::move(options));
    strip.window->maximized = maximizedBefore;
    strip.add(sessionTab(QStringLiteral("A")));
    QVERIFY(strip.show());
    int64_t now = 10000;
    // The clock reads `now` by reference, so raising the variable between the clicks sets their
    // distance exactly, whatever the machine's speed.
    DesktopTab::TestAccess::setClock(*strip.tab, [&now] { return now; });
    QWidget* area = DesktopTab::TestAccess::dragArea(*strip.tab);
    // Five pixels from the right end: one short tab in a 700 wide window does not reach that far.
    const QPoint empty(area->width() - 5, area->height() / 2);
    QTest::mouseClick(area, Qt::LeftButton, {}, empty);
    now += gap;
    QTest::mouseClick(area, Qt::LeftButton, {}, empty);
    QTRY_COMPARE(strip.window->calls, calls);
    QTRY_COMPARE(w.app->stateGlobal().isMaximized(), maximizedAfter);
    QVERIFY(!strip.window->calls.contains("startDragging")); // clicks are not drags
  }

  void dragsMoveTabsAlongTheStripAndTheWindowFromElsewhere() {
    DialogWindow w;
    QVERIFY(w.start());
    Strip strip(*w.app, DesktopTabType::remoteScreen, 900);
    for (const char* key : {"A", "B", "C"}) strip.add(sessionTab(QString::fromLatin1(key)));
    // Adding a tab selects it, so C would be selected at this point. The test needs A selected to
    // see the selection travel with the drag.
    strip.controller->jumpTo(0);
    QVERIFY(strip.show());
    TabWidget* a = strip.tabWidget(0);
    TabWidget* c = strip.tabWidget(2);
    // The tab that took the press also receives the move and the release, so the target has to be
    // given in A's coordinates; the way there goes through the host. The point is two pixels short
    // of C's right edge and so past C's middle, which makes A the last tab.
    const QPoint beyondC = a->mapFrom(&strip.host, c->mapTo(&strip.host, QPoint(c->width() - 2, c->height() / 2)));
    QTest::mousePress(a, Qt::LeftButton, {}, centreOf(a));
    QTest::mouseMove(a, beyondC);
    QTest::mouseRelease(a, Qt::LeftButton, {}, beyondC);
    QCOMPARE(strip.keys(), QStringLiteral("BCA"));
    QCOMPARE(strip.selected(), 2); // the dragged tab stays selected
    QVERIFY(!strip.window->calls.contains("startDragging")); // a pan on a tab never moves the window
    QTRY_COMPARE(qobject_cast<QLabel*>(DesktopTab::TestAccess::currentPage(*strip.tab))->text(), QStringLiteral("A"));

    // A pan on the strip's empty area moves the window.
    QWidget* area = DesktopTab::TestAccess::dragArea(*strip.tab);
    const QPoint empty(area->width() - 5, area->height() / 2);
    QTest::mousePress(area, Qt::LeftButton, {}, empty);
    // Forty pixels with the button held make this a drag; the clicks of the double-click test stay
    // in one place and do not start one.
    QTest::mouseMove(area, empty - QPoint(40, 0));
    QTest::mouseRelease(area, Qt::LeftButton, {}, empty - QPoint(40, 0));
    // The whole list is compared, so the tab drag above must have left no call behind either.
    QTRY_COMPARE(strip.window->calls, QStringList{"startDragging"});
  }

  void hiddenTabsAreListedInTheDropDown() {
    DialogWindow w;
    QVERIFY(w.start());
    // At 420 pixels the three long labels do not fit side by side. With A selected, C at the far
    // end is out of view.
    Strip strip(*w.app, DesktopTabType::remoteScreen, 420);
    for (const char* key : {"A", "B", "C"})
      strip.add(sessionTab(QString::fromLatin1(key), QStringLiteral("a rather long peer name %1").arg(key)));
    strip.controller->jumpTo(0);
    QVERIFY(strip.show());
    TabDropDownButton* dropDown = WindowActionPanel::TestAccess::dropDown(*DesktopTab::TestAccess::actionPanel(*strip.tab));
    // Visibility is reported once the layout has settled, so the first check waits. The one for A
    // can then be made at once.
    QTRY_VERIFY(strip.tab->invisibleTabKeys().contains("C"));
    QVERIFY(!strip.tab->invisibleTabKeys().contains("A"));
    QTRY_VERIFY(dropDown->isVisible());
    // Entries follow tab order, so the last is C whether or not B is hidden too, and its number 3
    // is its place in the strip.
    const auto entries = dropDown->entries();
    QVERIFY(!entries.empty());
    QCOMPARE(entries.back().text, QStringLiteral("3. a rather long peer name C"));

    dropDown->openMenu(dropDown->mapToGlobal(QPoint(0, dropDown->height())));
    // A QPointer turns null when the popup is deleted, which is how the test sees below that
    // choosing an entry closes the menu.
    QPointer<AttachedPopup> menu = TabDropDownButton::TestAccess::menu(*dropDown);
    QVERIFY(menu);
    QWidget* last = menu->findChildren<QWidget*>(QStringLiteral("dropDownEntry")).last();
    QCOMPARE(last->height(), 32);
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(20, 16));
    QCOMPARE(strip.selected(), 2);
    QTRY_VERIFY(!menu);
    // Selected, the last tab is scrolled into view and leaves the drop-down.
    QTRY_VERIFY(!strip.tab->invisibleTabKeys().contains("C"));
  }

  void theKeyboardMovesRoundTheTabs() {
    DialogWindow w;
    QVERIFY(w.start());
    Strip strip(*w.app, DesktopTabType::fileTransfer);
    for (const char* key : {"A", "B", "C"}) strip.add(sessionTab(QString::fromLatin1(key)));
    QVERIFY(strip.show());
    // Each added tab becomes the selected one, so the keyboard starts from C.
    QCOMPARE(strip.selected(), 2);
    QStringList selections;
    // Attached after the tabs are in place, so the list holds the keyboard's selections alone:
    // Right goes round from C to A, End leads back to C, and Left to B.
    strip.controller->onSelected = [&selections](const QString& key) { selections << key; };
    TabListView* list = strip.tab->tabList();
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(strip.selected(), 0);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(strip.selected(), 2);
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(strip.selected(), 1);
    QCOMPARE(selections, (QStringList{"A", "C", "B"}));
    // Delete closes the selected tab, here B. The recorded selections are compared before this,
    // since a removal may select another tab.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(strip.keys(), QStringLiteral("AC"));
  }

  // The close of a tab: its own action when it has one, else its removal; shown only on hover.
  void tabCloseButtons_data() {
    QTest::addColumn<bool>("closable");
    QTest::addColumn<bool>("ownClose");
    QTest::addColumn<QString>("keysAfter");
    QTest::addColumn<int>("ownCloses");
    QTest::newRow("default: removed") << true << false << "A" << 0;
    // The tab's own action replaces the removal: it runs once and B stays in the strip. Such an
    // action has to remove the tab itself if it should go.
    QTest::newRow("its own close instead") << true << true << "AB" << 1;
    QTest::newRow("not closable: no button") << false << false << "AB" << 0;
  }
  void tabCloseButtons() {
    QFETCH(bool, closable);
    QFETCH(bool, ownClose);
    QFETCH(QString, keysAfter);
    QFETCH(int, ownCloses);
    DialogWindow w;
    QVERIFY(w.start());
    Strip strip(*w.app, DesktopTabType::remoteScreen);
    strip.add(sessionTab(QStringLiteral("A")));
    TabInfo b = sessionTab(QStringLiteral("B"));
    b.closable = closable;
    int closes = 0;
    if (ownClose) b.onClose = [&closes] { ++closes; };
    strip.add(std::move(b));
    QVERIFY(strip.show());
    TabWidget* tab = strip.tabWidget(1);
    QVERIFY(!TabCloseButton::TestAccess::isShown(*TabWidget::TestAccess::closeButton(*tab)));
    // Hover is set directly, so the test does not depend on where the pointer is.
    tab->setHover(true);
    QCOMPARE(TabCloseButton::TestAccess::isShown(*TabWidget::TestAccess::closeButton(*tab)), closable);
    // The click is sent in every row, also to a button that is not shown. For the tab that is not
    // closable this proves that nothing is removed by it.
    QTest::mouseClick(TabWidget::TestAccess::closeButton(*tab), Qt::LeftButton, {}, QPoint(19, 9));
    QCOMPARE(strip.keys(), keysAfter);
    QCOMPARE(closes, ownCloses);
  }

  // The window's close button asks the window's question first; the window closes a turn later.
  void theCloseButtonAsksFirst_data() {
    QTest::addColumn<int>("answer"); // -1: no question, 0: no, 1: yes, 2: the question fails
    QTest::addColumn<bool>("closed");
    QTest::newRow("no question") << -1 << true;
    QTest::newRow("yes") << 1 << true;
    QTest::newRow("no keeps the window") << 0 << false;
    QTest::newRow("a failing question keeps the window") << 2 << false;
  }
  void theCloseButtonAsksFirst() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    DialogWindow w;
    QVERIFY(w.start());
    Strip strip(*w.app, DesktopTabType::remoteScreen);
    strip.add(sessionTab(QStringLiteral("A")));
    int asked = 0;
    // For -1 the callback stays unset, which means that the window closes without a question.
    if (answer >= 0) {
      // The captures live in the lambda object, not in the coroutine. It is stored in the frame,
      // which outlives the click, so they remain valid while the question runs.
      strip.frame.onWindowCloseButton = [answer, &asked]() -> QCoro::Task<bool> {
        ++asked;
        // An exception in a coroutine is kept in its task and comes out where the task is awaited,
        // so the code behind the button has to handle it there.
        if (answer == 2) throw std::runtime_error("dialog gone");
        co_return answer == 1;
      };
    }
    QVERIFY(strip.show());
    // Must be set up before the click. It also makes the warning a requirement: Qt Test fails the
    // test if the message does not arrive.
    if (answer == 2) QTest::ignoreMessage(QtWarningMsg, "onWindowCloseButton failed: dialog gone");
    ActionIcon* close = WindowActionPanel::TestAccess::closeButton(*DesktopTab::TestAccess::actionPanel(*strip.tab));
    QCOMPARE(ActionIcon::TestAccess::shownTooltip(*close), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton, {}, centreOf(close));
    QCOMPARE(asked, answer >= 0 ? 1 : 0);
    QVERIFY(!strip.window->calls.contains("close")); // never in the same turn as the answer
    if (closed) QTRY_COMPARE(strip.window->calls, QStringList{"close"});
    else {
      // A wait of fixed length is needed here, as a polling comparison with an empty list would
      // pass at once and miss a late close.
      QTest::qWait(50); // the window is not closed later
      QCOMPARE(strip.window->calls, QStringList{});
    }
    // Whatever the answer, the button acts on the window and does not take tabs out of the strip.
    QCOMPARE(strip.keys(), QStringLiteral("A"));
  }

  void minimiseAndMaximiseButtons() {
    DialogWindow w;
    QVERIFY(w.start());
    QVERIFY(w.maximizedRead()); // the window's own frame, reading the real window, is out of the way
    Strip strip(*w.app, DesktopTabType::viewCamera);
    strip.add(sessionTab(QStringLiteral("A")));
    QVERIFY(strip.show());
    WindowActionPanel* panel = DesktopTab::TestAccess::actionPanel(*strip.tab);
    // The only tab is in view, so there is nothing to list and the drop-down button stays away.
    QVERIFY(!WindowActionPanel::TestAccess::dropDown(*panel)->isVisible());
    QTest::mouseClick(WindowActionPanel::TestAccess::minimizeButton(*panel), Qt::LeftButton, {}, centreOf(WindowActionPanel::TestAccess::minimizeButton(*panel)));
    QTRY_COMPARE(strip.window->calls, QStringList{"minimize"});
    QCOMPARE(ActionIcon::TestAccess::asset(*WindowActionPanel::TestAccess::maximizeButton(*panel)), QStringLiteral("assets/tabbar_maximize.svg"));
    QCOMPARE(ActionIcon::TestAccess::shownTooltip(*WindowActionPanel::TestAccess::maximizeButton(*panel)), QStringLiteral("Maximize"));
    QTest::mouseClick(WindowActionPanel::TestAccess::maximizeButton(*panel), Qt::LeftButton, {}, centreOf(WindowActionPanel::TestAccess::maximizeButton(*panel)));
    // The global state changes once the window has been asked and told to maximise. The button's
    // icon and tooltip must have followed it by then.
    QTRY_VERIFY(w.app->stateGlobal().isMaximized());
    QCOMPARE(ActionIcon::TestAccess::asset(*WindowActionPanel::TestAccess::maximizeButton(*panel)), QStringLiteral("assets/tabbar_restore.svg"));
    QCOMPARE(ActionIcon::TestAccess::shownTooltip(*WindowActionPanel::TestAccess::maximizeButton(*panel)), QStringLiteral("Restore"));
    // Minimising sends its command without a question, while maximising first asks for the present
    // state, because the same button also restores.
    QCOMPARE(strip.window->calls, (QStringList{"minimize", "isMaximized", "maximize"}));
  }

  void closeConfirmDialogAsksAndRemembers() {
    DialogWindow w;
    QVERIFY(w.start());
    // Reads the stored option anew at each call. An empty string means that nothing has been
    // stored.
    const auto option = [&w] { return ::core(*w.app).mainGetLocalOption(QStringLiteral("enable-confirm-closing-tabs")); };
    // Cancel has to come first. It must leave the option unset, so that the second dialog opens
    // with its box ticked again; after accepting, the option is "N" and the checks for Cancel
    // would fail.
    for (const bool accept : {false, true}) {
      std::optional<bool> result;
      // The lambda is a temporary that is gone after this statement while its coroutine still
      // waits for the dialog. App and result are therefore passed as arguments, which the
      // coroutine keeps, and not captured.
      [](AppContext& app, std::optional<bool>* out) -> QCoro::Task<void> { *out = co_await closeConfirmDialog(app); }(
          *w.app, &result);
      // The keys sent below go to the dialog only if it has the focus.
      QVERIFY(w.topHasFocus());
      CustomAlertDialog* dialog = w.top();
      QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Warning"));
      QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("closeConfirmText"))->text(),
               QStringLiteral("Disconnect all devices?"));
      auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("confirmClosingTabs"));
      QCOMPARE(box->text(), QStringLiteral("Confirm before closing multiple tabs"));
      QVERIFY(box->isChecked());
      QCOMPARE(dialog->findChild<QWidget*>(QStringLiteral("dialogContentBox"))->maximumWidth(), 500);
      if (accept) {
        // Unticking the box alone is not enough; the choice is stored with the accepting answer.
        // The loop's first round shows that Escape stores nothing.
        box->setChecked(false);
        w.key(Qt::Key_Return);
      } else {
        w.key(Qt::Key_Escape);
      }
      // An optional tells "not answered yet" from the answer false, so the wait also works for
      // Cancel.
      QTRY_VERIFY(result.has_value());
      QCOMPARE(*result, accept);
      // The dialog must be gone before the next round, or top() could still return the old one.
      QTRY_VERIFY(w.dialogs().isEmpty());
      if (!accept) QCOMPARE(option(), QString()); // Cancel stores nothing
    }
    QTRY_COMPARE(option(), QStringLiteral("N"));
    // The stored text "N" has to read as false through the boolean getter too.
    QVERIFY(!mainGetLocalBoolOptionSync(*w.app, QStringLiteral("enable-confirm-closing-tabs")));
  }
};

BRISEN_TEST_MAIN(TestTabbarWidget)
#include "test_tabbar_widget.moc"
