// The toolbar's display choice: the layout thumbnail's geometry, the display cycle, the privacy-mode
// rule for switching displays, and the monitor menu and the two switch buttons over a session with
// a demo Windows peer of three displays, against the stand-in core.
#include "context/shared_state.h"
#include "desktop/widgets/remote_toolbar_docking.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_monitors.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/privacy_mode_rules.h"

#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <algorithm>

#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <memory>

using remote_toolbar::GlobalMonitorsWidget;
using remote_toolbar::globalMonitorsWidget;
using remote_toolbar::IconMenuButton;
using remote_toolbar::IconSubmenuButton;
using remote_toolbar::kMonitorsThumbnailHeight;
using remote_toolbar::MainMonitorSwitchButton;
using remote_toolbar::MinimizedMonitorSwitchButton;
using remote_toolbar::MonitorBox;
using remote_toolbar::MonitorCycle;
using remote_toolbar::MonitorMenu;
using remote_toolbar::MonitorsLayout;
using remote_toolbar::ToolbarTheme;

namespace {

// The id the demo peer reports, also used as the key for its shared states. The connection,
// CurrentDisplayState and PrivacyModeState must all use this same id, or a widget would watch a
// different state from the one the test sets.
const char* kMonitorsPeer = "700800950";

// Three 64x48 displays in a row span 192x48, so the thumbnail scale is 32 / 48 * 0.75 = 0.5 and
// its width 192 * 0.5 + 2 * 4 = 104. Version 1.4.2 is below the 1.4.8 that the privacy rule asks
// of a Windows peer, so tests that need switching under privacy mode raise the version themselves.
std::string monitorsPeerJson() {
  return "{\"id\": \"" + std::string(kMonitorsPeer) + "\", \"version\": \"1.4.2\", \"platform\": \"Windows\", "
         "\"frame_interval_ms\": 100, \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}, "
         "{\"x\": 64, \"y\": 0, \"width\": 64, \"height\": 48}, {\"x\": 128, \"y\": 0, \"width\": 64, \"height\": 48}]}";
}

// "x,y wxh" or "x,y wxh @scale", displays separated by ";".
std::vector<PeerDisplay> monitorsDisplays(const QString& spec) {
  // An empty spec gives an empty list, because empty parts are skipped; the "no rectangle" row
  // relies on that.
  std::vector<PeerDisplay> out;
  // Signed positions, unsigned sizes and an optional scale. The surrounding \s* takes up the blank
  // left after a ";", and a size of 0 matches on purpose, for the rows about flat displays.
  static const QRegularExpression re(QStringLiteral(R"(^\s*(-?\d+),(-?\d+) (\d+)x(\d+)(?: @([\d.]+))?\s*$)"));
  for (const QString& part : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const auto m = re.match(part);
    // A typo in a data row ends the run here, so it can't pass as a shorter display list.
    if (!m.hasMatch()) qFatal("bad display %s", qPrintable(part));
    PeerDisplay d;
    d.x = m.captured(1).toDouble();
    d.y = m.captured(2).toDouble();
    d.width = m.captured(3).toInt();
    d.height = m.captured(4).toInt();
    // Group 5 is empty when the spec has no "@scale", and such a display gets scale 1.
    d.scale = m.captured(5).isEmpty() ? 1 : m.captured(5).toDouble();
    out.push_back(d);
  }
  return out;
}

// The tolerance is absolute, so an expected value written with two decimals, such as 93.33,
// matches a computed 93.3333.
bool monitorsNear(double a, double b) { return std::abs(a - b) < 0.01; }

// Fixing two decimals lets rectangles be compared as strings: a width of 42.6667 reads "42.67",
// and a failing comparison shows the numbers themselves.
QString monitorsRectText(const QRectF& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x(), 0, 'f', 2).arg(r.y(), 0, 'f', 2).arg(r.width(), 0, 'f', 2).arg(r.height(), 0, 'f', 2);
}

ToolbarEdge monitorsEdge(const QString& name) { return toolbar_docking::parseToolbarEdge(name); }

} // namespace

// Each test except getMonitors gets its own connected session from init(). A test then shapes the
// session's state (display list, current display, privacy key, options), builds the widget or
// cycle under test, and checks three outlets: the core's count of session_switch_display calls,
// selectedMonitor, and the calls recorded in newTabCalls. Some options and flags are read while a
// widget is built, so tests set them before constructing it.
class TestToolbarMonitors : public QObject {
  Q_OBJECT

  StandInCore core;
  // The fixture is built over core and the session comes from the fixture, so the three are
  // declared in that order: members are destroyed in reverse, and cleanup() also drops the session
  // before the fixture.
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;
  std::vector<std::pair<int, QString>> newTabCalls; // display, peer

  QString peerId() const { return QString::fromLatin1(kMonitorsPeer); }
  // Reaches through ffi, so it can be used only after init() has connected; getMonitors must not
  // call it.
  PeerInfo& pi() { return ffi->ffiModel().peerInfo(); }
  Rx<int>& currentState() { return CurrentDisplayState::find(f->app().container(), peerId()); }
  Rx<QString>& privacyState() { return PrivacyModeState::find(f->app().container(), peerId()); }

  // The display shown, as the page and the session keep it.
  void setCurrent(int display) {
    // The current display is kept in two places, the peer info and the shared state, and both are
    // set so that code reading either sees the same display. The value -1 stands for all displays
    // shown at once.
    pi().currentDisplay = display;
    currentState().set(display);
  }
  // Cuts the list from its end, so the displays that remain keep their indexes. The list and the
  // count are separate observables, and both must change or they would disagree about how many
  // displays there are.
  void keepDisplays(int count) {
    auto list = pi().displays();
    list.resize(size_t(count));
    pi().displays.set(list);
    pi().displayCount.set(count);
  }
  // A running total, not a count per test step. Tests read it before acting and then compare with
  // that value, or wait for it to reach one more.
  int64_t switches() { return core.calls("session_switch_display"); }
  void setLocal(const char* key, const char* value) {
    await(f->bridge().mainSetLocalOption(QString::fromLatin1(key), QString::fromLatin1(value)));
  }
  void setIndividualWindows(const char* value) {
    await(f->bridge().sessionSetDisplaysAsIndividualWindows(ffi->sessionId, QString::fromLatin1(value)));
  }
  // The open submenu's rows: the display buttons' row, separators, entries.
  static QList<QAction*> menuActions(MonitorMenu& menu) { return remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->menu()->actions(); }
  // Finds an entry by the exact text of its label and returns the widget holding that label, which
  // is what takes the click. Null means there is no such entry, and monitorSubmenu uses that to
  // check an entry's absence.
  static QWidget* entryRow(MonitorMenu& menu, const QString& text) {
    for (QLabel* label : remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->menu()->findChildren<QLabel*>())
      if (label->text() == text) return label->parentWidget();
    return nullptr;
  }

private slots:
  // Runs before each data row, not just before each test function, so changes to the peer info or
  // the shared states don't carry over to the next row.
  void init() {
    // The layout's arithmetic starts no session.
    if (QTest::currentTestFunction() == QLatin1String("getMonitors")) return;
    // Starts the core's state and call counts afresh before the fixture attaches to it.
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({monitorsPeerJson()}));
    // The page registers the peer's shared states before the session starts.
    initSharedStates(f->app().container(), peerId());
    ffi = f->connect(kMonitorsPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    // The tests below count on this starting point: three displays, and a peer that supports a
    // session per display. Tests about older peers clear the flag themselves.
    QCOMPARE(int(pi().displays().size()), 3);
    QVERIFY(pi().supportsMultiUiSession);
    newTabCalls.clear();
    // Stands in for the main window: it records the request and opens nothing. A test can then
    // tell a display sent to a new tab from one switched in this tab. The lambda captures this, so
    // it writes to the same list that the tests read.
    ffi->ui().openMonitorInNewTabOrWindow = [this](int d, QString peer, int, std::optional<QRectF>) {
      newTabCalls.push_back({d, peer});
    };
    // Cleared so that a nullopt at the end of a test proves that nothing was selected during it.
    ffi->ffiModel().selectedMonitor.reset();
    // The core keeps options for the whole run: each test starts from none.
    await(f->bridge().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"), QString()));
    setLocal("allow-monitor-switch-main-toolbar", "");
    setLocal("allow-monitor-switch-min-toolbar", "");
    // With individual windows off, a chosen display is switched to in this tab. Tests of the other
    // behaviour turn it on after init().
    setIndividualWindows("N");
  }
  void cleanup() {
    // No fixture exists for getMonitors, where init() returned early, so there is nothing to take
    // down.
    if (!f) return;
    // The session goes first, while the shared states it uses are still registered; those go next,
    // while the fixture's container still exists.
    ffi.reset();
    removeSharedStates(f->app().container(), peerId());
    f.reset();
    core.reset();
  }

  // ---- the layout thumbnail, widget-free

  void getMonitors_data() {
    QTest::addColumn<QString>("displays");
    QTest::addColumn<bool>("hasRect");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("current");
    QTest::addColumn<double>("s");
    QTest::addColumn<double>("m");
    QTest::addColumn<double>("width");
    QTest::addColumn<QStringList>("boxes"); // "x,y wxh", the selected one marked with "*"
    // The displays get three quarters of the 32 pixel height, which leaves a margin of 4 above and
    // below: 1080 * s = 24, and 24 + 2 * 4 = 32. The width follows as 3840 * s + 8 = 93.33.
    const double fullHd = 32.0 / 1080 * 0.75;
    QTest::newRow("two 1920 x 1080 side by side")
        << "0,0 1920x1080; 1920,0 1920x1080" << true << QRectF(0, 0, 3840, 1080) << 0 << fullHd << 4.0 << 93.33
        << QStringList{"4.00,4.00 42.67x24.00*", "46.67,4.00 42.67x24.00"};
    // The same geometry as the row before, with only the selection mark gone: an index of -1
    // matches no display.
    QTest::newRow("all displays shown: none selected")
        << "0,0 1920x1080; 1920,0 1920x1080" << true << QRectF(0, 0, 3840, 1080) << -1 << fullHd << 4.0 << 93.33
        << QStringList{"4.00,4.00 42.67x24.00", "46.67,4.00 42.67x24.00"};
    // A display at scale 2 counts in its logical size; one above the other.
    QTest::newRow("scaled and stacked") << "0,0 3840x2160 @2; 0,1080 1920x1080" << true << QRectF(0, 0, 1920, 2160) << 1
                                        << 32.0 / 2160 * 0.75 << 4.0 << 29.33
                                        << QStringList{"4.00,4.00 21.33x12.00", "4.00,16.00 21.33x12.00*"};
    // The display starts at x = -100 and its box still starts at 4, since boxes are placed
    // relative to the rectangle's corner. Scale 0.5 is ignored: s = 0.48 gives 100 * 0.48 = 48,
    // where doubling the logical size would give 96.
    QTest::newRow("a scale below 1 counts as 1") << "-100,0 100x50 @0.5" << true << QRectF(-100, 0, 100, 50) << 0
                                                 << 32.0 / 50 * 0.75 << 4.0 << 56.0 << QStringList{"4.00,4.00 48.00x24.00*"};
    // Displays reported a pixel high make the widest thumbnail, not one wider than the window.
    QTest::newRow("a strip far wider than high")
        << "0,0 1920x1; 1920,0 1920x1" << true << QRectF(0, 0, 3840, 1) << 0 << (400.0 - 32) / 3839 << (32 - 368.0 / 3839) / 2
        << 400.0 << QStringList{"15.95,15.95 184.05x0.10*", "200.00,15.95 184.05x0.10"};
    QTest::newRow("no rectangle") << "" << false << QRectF() << 0 << 0.0 << 0.0 << 0.0 << QStringList{};
    // Displays of no height would scale by infinity.
    QTest::newRow("a rectangle of zero height") << "0,0 1920x0" << true << QRectF(0, 0, 1920, 0) << 0 << 0.0 << 0.0 << 0.0
                                                << QStringList{};
    // Nor does one of no width: a thumbnail of margins alone would show.
    QTest::newRow("a rectangle of zero width") << "0,0 0x1080" << true << QRectF(0, 0, 0, 1080) << 0 << 0.0 << 0.0 << 0.0
                                               << QStringList{};
  }
  void getMonitors() {
    QFETCH(QString, displays);
    // The flag keeps an absent rectangle apart from one that is present but empty; both have to
    // give an empty layout.
    QFETCH(bool, hasRect);
    QFETCH(QRectF, rect);
    QFETCH(int, current);
    QFETCH(double, s);
    QFETCH(double, m);
    QFETCH(double, width);
    QFETCH(QStringList, boxes);
    const MonitorsLayout layout = remote_toolbar::getMonitors(monitorsDisplays(displays),
                                                              hasRect ? std::optional<QRectF>(rect) : std::nullopt, current);
    QVERIFY2(monitorsNear(layout.s, s), qPrintable(QString::number(layout.s)));
    QVERIFY2(monitorsNear(layout.m, m), qPrintable(QString::number(layout.m)));
    QVERIFY2(monitorsNear(layout.width, width), qPrintable(QString::number(layout.width)));
    QCOMPARE(layout.empty(), width == 0);
    // The height is either the full thumbnail height or 0, never something between, even for the
    // strip whose boxes are a tenth of a pixel high.
    QCOMPARE(layout.height, width == 0 ? 0.0 : kMonitorsThumbnailHeight);
    QStringList got;
    for (const MonitorBox& b : layout.boxes) {
      got << monitorsRectText(b.rect) + (b.selected ? QStringLiteral("*") : QString());
      // The box was just added to got, so its size is the position counted from 1: the first box
      // must carry number 1, not index 0.
      QCOMPARE(b.number, int(got.size()));
      // The number is sized by the box's shorter side, so it fits narrow and low boxes alike: a
      // 42.67x24 box gives 0.65 * 24 = 15.6.
      QVERIFY(monitorsNear(b.fontSize, 0.65 * std::min(b.rect.width(), b.rect.height())));
    }
    QCOMPARE(got, boxes);
  }

  // The thumbnail widget takes the layout's width from the session's displays, and no room at all
  // when they have no height; painting it then draws nothing and does not fail.
  void thumbnailWidget() {
    // Replaces the peer's three small displays with the pair from getMonitors_data, so the
    // expected width of 93.33 is already known.
    pi().displays.set(monitorsDisplays(QStringLiteral("0,0 1920x1080; 1920,0 1920x1080")));
    std::unique_ptr<GlobalMonitorsWidget> w(globalMonitorsWidget(*ffi, 0, QColor(Qt::blue)));
    // The width of 93.33 is rounded up to 94 whole pixels; rounding to the nearest would give 93.
    QCOMPARE(w->size(), QSize(94, 32));
    // Turned a quarter, it stands upright.
    std::unique_ptr<GlobalMonitorsWidget> turned(globalMonitorsWidget(*ffi, 0, QColor(Qt::blue), 1));
    QCOMPARE(turned->size(), QSize(32, 94));
    QImage image(94, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image);
    QCOMPARE(image.pixelColor(20, 16), QColor(Qt::blue)); // the selected box, clear of its number
    // This point lies in the second box, which starts at x = 46.67. It isn't the current display,
    // so it is filled white and not with the given colour.
    QCOMPARE(image.pixelColor(50, 8), QColor(Qt::white));

    pi().displays.set(monitorsDisplays(QStringLiteral("0,0 1920x0; 1920,0 1920x0")));
    // The session may report such displays as no rectangle or as one of zero height. Both count as
    // flat, and the checks below must hold either way.
    QVERIFY(!ffi->ffiModel().globalDisplaysRect() || ffi->ffiModel().globalDisplaysRect()->height() == 0);
    std::unique_ptr<GlobalMonitorsWidget> flat(globalMonitorsWidget(*ffi, 0, QColor(Qt::blue)));
    QVERIFY(GlobalMonitorsWidget::TestAccess::layout(*flat).empty());
    QCOMPARE(flat->size(), QSize(0, 0));
    // The image is larger than the widget, which has no size, so a stray stroke would show on the
    // transparent ground.
    QImage none(4, 4, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    flat->render(&none);
    QCOMPARE(none.pixelColor(1, 1), QColor(Qt::transparent));
  }

  // ---- the display cycle

  void monitorCycle_data() {
    QTest::addColumn<int>("displays");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    // The marker is -2 because -1 already means all displays.
    QTest::addColumn<int>("next"); // -2: nothing opened
    // From a valid index the next one is (current + 1) % total: 1 goes to 2, and 2 goes to 3 % 3 =
    // 0. An index outside the list, such as -1 or 5 of 3, is labelled "*" and starts again at 0. A
    // single display has nowhere to go.
    QTest::newRow("all of 3 shown") << 3 << -1 << "*" << "Switch display (*/3)" << 0;
    QTest::newRow("second of 3") << 3 << 1 << "2" << "Switch display (2/3)" << 2;
    QTest::newRow("last of 3 wraps") << 3 << 2 << "3" << "Switch display (3/3)" << 0;
    QTest::newRow("out of range") << 3 << 5 << "*" << "Switch display (*/3)" << 0;
    QTest::newRow("one display") << 1 << 0 << "1" << "Switch display (1/1)" << -2;
  }
  void monitorCycle() {
    QFETCH(int, displays);
    QFETCH(int, current);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);
    QFETCH(int, next);
    keepDisplays(displays);
    setCurrent(current);
    MonitorCycle cycle(peerId(), *ffi);
    QCOMPARE(cycle.total(), displays);
    QCOMPARE(cycle.inRange(), label != QLatin1String("*"));
    QCOMPARE(cycle.label(), label);
    QCOMPARE(cycle.tooltip(), tooltip);
    const int64_t before = switches();
    cycle.next();
    if (next == -2) {
      // Proving that no call comes needs a pause: a count read straight after next() could miss a
      // call still on its way to the core.
      settleFor(30); // no display is switched to
      QCOMPARE(switches(), before);
      QCOMPARE(ffi->ffiModel().selectedMonitor, std::nullopt);
      return;
    }
    // The selection is already set when next() returns, while the call reaches the core later and
    // has to be waited for.
    QCOMPARE(ffi->ffiModel().selectedMonitor, std::optional<int>(next));
    QVERIFY(f->waitCalls("session_switch_display", before + 1));
    QCOMPARE(currentState()(), next);
  }

  // With each display in its own window the cycle asks the main window and leaves the tab alone;
  // a peer that cannot have a session per display switches in the tab whatever was chosen.
  void monitorCycleIndividualWindows_data() {
    QTest::addColumn<bool>("multiUi");
    QTest::addColumn<bool>("newTab");
    QTest::newRow("peer with a session per display") << true << true;
    QTest::newRow("older peer") << false << false;
  }
  void monitorCycleIndividualWindows() {
    QFETCH(bool, multiUi);
    QFETCH(bool, newTab);
    pi().supportsMultiUiSession = multiUi;
    setIndividualWindows("Y");
    setCurrent(0);
    const int64_t before = switches();
    // From display 0 the next is 1, in both rows; only the way it is opened differs.
    MonitorCycle(peerId(), *ffi).next();
    if (newTab) {
      QCOMPARE(newTabCalls.size(), size_t(1));
      QCOMPARE(newTabCalls[0].first, 1);
      QCOMPARE(newTabCalls[0].second, peerId());
      settleFor(30); // the display opens in a new tab: this one switches nothing
      QCOMPARE(switches(), before);
      QCOMPARE(currentState()(), 0);
    } else {
      QVERIFY(newTabCalls.empty());
      QCOMPARE(ffi->ffiModel().selectedMonitor, std::optional<int>(1));
    }
  }

  // ---- the privacy-mode rule

  void privacyRule_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("mode1");
    QTest::addColumn<bool>("allowed");
    // The answer depends on platform, version and key together. A Mac OS peer passes with a key
    // that Windows refuses even at 1.5.0. A Windows peer passes from 1.4.8 on, and only with one
    // of the two mode 1 keys. An unreadable version counts as too old.
    QTest::newRow("Mac OS, any key") << "Mac OS" << "1.0.0" << "privacy_mode_impl_virtual_display" << false << true;
    QTest::newRow("Windows 1.4.7, magnifier") << "Windows" << "1.4.7" << "privacy_mode_impl_mag" << true << false;
    QTest::newRow("Windows 1.4.8, magnifier") << "Windows" << "1.4.8" << "privacy_mode_impl_mag" << true << true;
    QTest::newRow("Windows 1.4.8, excluded from capture")
        << "Windows" << "1.4.8" << "privacy_mode_impl_exclude_from_capture" << true << true;
    QTest::newRow("Windows 1.5.0, other key") << "Windows" << "1.5.0" << "privacy_mode_impl_virtual_display" << false
                                              << false;
    QTest::newRow("Windows, a version that is no version") << "Windows" << "new" << "privacy_mode_impl_mag" << true << false;
    QTest::newRow("Linux") << "Linux" << "1.5.0" << "privacy_mode_impl_mag" << true << false;
  }
  void privacyRule() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(QString, key);
    QFETCH(bool, mode1);
    QFETCH(bool, allowed);
    pi().platform = platform;
    pi().version = version;
    // This check looks at the key alone, so it holds for the Linux row too, although switching is
    // refused there.
    QCOMPARE(privacy_mode_rules::isWindowsMode1PrivacyImpl(key), mode1);
    QCOMPARE(allowDisplaySwitchInPrivacyMode(f->app(), pi(), key), allowed);
    // Off, privacy mode never stands in the way.
    QVERIFY(privacyModeAllowsDisplaySwitch(f->app(), pi(), QString()));
    QCOMPARE(privacyModeAllowsDisplaySwitch(f->app(), pi(), key), allowed);
  }

  void toolbarAllowsDisplaySwitch_data() {
    QTest::addColumn<int>("displays");
    QTest::addColumn<QString>("privacy");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("one display") << 1 << "" << false;
    QTest::newRow("two displays") << 2 << "" << true;
    QTest::newRow("privacy mode without switching") << 3 << "privacy_mode_impl_virtual_display" << false;
    QTest::newRow("privacy mode with switching") << 3 << "privacy_mode_impl_mag" << true;
  }
  void toolbarAllowsDisplaySwitch() {
    QFETCH(int, displays);
    QFETCH(QString, privacy);
    QFETCH(bool, allowed);
    // The peer connects as 1.4.2, with which the Windows rule would refuse both privacy rows; at
    // 1.4.8 the key alone decides between them.
    pi().version = QStringLiteral("1.4.8");
    keepDisplays(displays);
    privacyState().set(privacy);
    QCOMPARE(remote_toolbar::toolbarAllowsDisplaySwitch(*ffi), allowed);
  }

  // ---- the monitor menu

  // The submenu: a button per display, the all-displays button and the individual-windows choice
  // only for peers that can have a session per display.
  void monitorSubmenu_data() {
    QTest::addColumn<bool>("multiUi");
    QTest::addColumn<int>("current");
    QTest::newRow("three displays, older peer") << false << 1;
    QTest::newRow("three displays, session per display") << true << 1;
    QTest::newRow("all displays shown") << true << -1;
  }
  void monitorSubmenu() {
    QFETCH(bool, multiUi);
    QFETCH(int, current);
    pi().supportsMultiUiSession = multiUi;
    setCurrent(current);
    MonitorMenu menu(f->app(), peerId(), *ffi, ToolbarEdge::top);
    // The submenu form is what init() leaves: the option that puts the buttons in the bar was
    // cleared there.
    QVERIFY(!remote_toolbar::MonitorMenu::TestAccess::isInline(menu));
    QVERIFY(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu));
    QCOMPARE(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->toolTip(), QStringLiteral("Select Monitor"));
    // The thumbnail of three displays in a row sets the button's width.
    QCOMPARE(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->face()->width(),
             int(std::lround(remote_toolbar::getMonitors(pi().displays(), ffi->ffiModel().globalDisplaysRect(), current).width)));
    // The display buttons are looked at with the menu open, and the same goes for the entry rows
    // further down.
    remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->openMenu();
    QVERIFY(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->isMenuOpen());
    const auto buttons = MonitorMenu::TestAccess::displayButtons(menu);
    QCOMPARE(int(buttons.size()), multiUi ? 4 : 3);
    QStringList tips;
    for (IconMenuButton* b : buttons) {
      tips << b->toolTip();
      QVERIFY(!IconMenuButton::TestAccess::params(*b).topLevel);
      QVERIFY(IconMenuButton::TestAccess::params(*b).hMargin == std::optional<double>(6));
      QVERIFY(IconMenuButton::TestAccess::params(*b).vMargin == std::optional<double>(12));
      // The all-displays button has index -1, so with current at -1 it is the one in blue and the
      // three numbered buttons are inactive.
      const bool selected = MonitorMenu::displayIndexOf(*b) == current;
      QCOMPARE(IconMenuButton::TestAccess::params(*b).color,
               QColor::fromRgba(selected ? ToolbarTheme::blue : ToolbarTheme::inactiveColor));
      QCOMPARE(IconMenuButton::TestAccess::params(*b).hoverColor,
               QColor::fromRgba(selected ? ToolbarTheme::blueHover : ToolbarTheme::hoverInactiveColor));
    }
    QStringList expected{"#{1} monitor", "#{2} monitor", "#{3} monitor"};
    if (multiUi) expected << "All monitors";
    QCOMPARE(tips, expected);
    const QList<QAction*> actions = menuActions(menu);
    QCOMPARE(int(std::count_if(actions.begin(), actions.end(), [](QAction* a) { return a->isSeparator(); })), multiUi ? 1 : 0);
    // Three actions are the row of display buttons, the separator and the individual-windows
    // entry; an older peer has the row alone.
    QCOMPARE(actions.size(), multiUi ? 3 : 1);
    QCOMPARE(entryRow(menu, QStringLiteral("Show displays as individual windows")) != nullptr, multiUi);
    remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->menu()->hide();
  }

  // Pressing the shown display's button switches nothing; another one switches in the tab and
  // closes the menu.
  void pressDisplayButton_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("switched");
    QTest::newRow("the display shown") << 1 << false;
    QTest::newRow("another display") << 2 << true;
    QTest::newRow("all displays") << -1 << true;
  }
  void pressDisplayButton() {
    QFETCH(int, press);
    QFETCH(bool, switched);
    setCurrent(1);
    MonitorMenu menu(f->app(), peerId(), *ffi, ToolbarEdge::top);
    remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->openMenu();
    IconMenuButton* target = nullptr;
    for (IconMenuButton* b : MonitorMenu::TestAccess::displayButtons(menu))
      if (MonitorMenu::displayIndexOf(*b) == press) target = b;
    // Checked before the press, because a missing button would leave target null. The row for all
    // displays finds its button only because the peer supports a session per display.
    QVERIFY(target);
    const int64_t before = switches();
    target->press();
    // The menu closes on the press itself, even when the pressed display is already shown and
    // nothing is switched.
    QVERIFY(!remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->isMenuOpen());
    if (!switched) {
      settleFor(30); // no display is switched to
      QCOMPARE(switches(), before);
      QCOMPARE(ffi->ffiModel().selectedMonitor, std::nullopt);
      QCOMPARE(currentState()(), 1);
      return;
    }
    QVERIFY(f->waitCalls("session_switch_display", before + 1));
    QCOMPARE(ffi->ffiModel().selectedMonitor, std::optional<int>(press));
    QCOMPARE(currentState()(), press);
    QVERIFY(newTabCalls.empty());
  }

  // With "Show displays as individual windows" on, a display opens through the main window and the
  // tab keeps what it shows.
  void individualWindows() {
    setCurrent(0);
    MonitorMenu menu(f->app(), peerId(), *ffi, ToolbarEdge::top);
    remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->openMenu();
    QWidget* row = entryRow(menu, QStringLiteral("Show displays as individual windows"));
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton);
    // The click stores the option through the bridge, so the test waits until it reads back as
    // "Y". A press before that could still switch in this tab.
    QVERIFY(waitUntil([&] {
      return f->bridge().sessionGetDisplaysAsIndividualWindows(ffi->sessionId) == std::optional<QString>(QStringLiteral("Y"));
    }));
    // The submenu button is looked up again at each try and tested for null, since closing the
    // menu causes the button to be built anew and a kept pointer could be stale.
    QTRY_VERIFY(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu) && !remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->isMenuOpen());
    remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu)->openMenu();
    IconMenuButton* second = nullptr;
    for (IconMenuButton* b : MonitorMenu::TestAccess::displayButtons(menu))
      if (MonitorMenu::displayIndexOf(*b) == 2) second = b;
    QVERIFY(second);
    const int64_t before = switches();
    second->press();
    QCOMPARE(newTabCalls.size(), size_t(1));
    QCOMPARE(newTabCalls[0].first, 2);
    QCOMPARE(newTabCalls[0].second, peerId());
    settleFor(30); // the display opens in a new tab: this one switches nothing
    QCOMPARE(switches(), before);
    // The shared state and the peer info are both checked, because a switch wrongly made in this
    // tab could show up in either.
    QCOMPARE(currentState()(), 0);
    QCOMPARE(pi().currentDisplay, 0);
    QCOMPARE(ffi->ffiModel().selectedMonitor, std::nullopt);
  }

  // On a side edge the menu turns with the bar: the submenu's button stands upright, and the inline
  // row runs down on the left edge and up on the right one.
  void turnedOnSideEdges_data() {
    QTest::addColumn<QString>("edge");
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("inlineRow");
    // Turns are clockwise quarter turns: 1 on the left edge, 3 on the right, 0 on top and bottom.
    // An odd number means the menu stands upright.
    QTest::newRow("top, submenu") << "top" << 0 << false;
    QTest::newRow("left, submenu") << "left" << 1 << false;
    QTest::newRow("right, submenu") << "right" << 3 << false;
    QTest::newRow("bottom, inline") << "bottom" << 0 << true;
    QTest::newRow("left, inline") << "left" << 1 << true;
    QTest::newRow("right, inline") << "right" << 3 << true;
  }
  void turnedOnSideEdges() {
    QFETCH(QString, edge);
    QFETCH(int, turns);
    QFETCH(bool, inlineRow);
    if (inlineRow) await(f->bridge().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"), QStringLiteral("Y")));
    QWidget host;
    // The host owns the menu as its child and deletes it when it goes out of scope, early return
    // included.
    auto* menu = new MonitorMenu(f->app(), peerId(), *ffi, monitorsEdge(edge), &host);
    host.show();
    // Sizes and positions are compared below, and they are settled only once the window has been
    // laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(menu->quarterTurns(), turns);
    QCOMPARE(remote_toolbar::MonitorMenu::TestAccess::isInline(*menu), inlineRow);
    const bool upright = turns % 2 == 1;
    if (!inlineRow) {
      QWidget* face = remote_toolbar::MonitorMenu::TestAccess::submenuButton(*menu)->face();
      // For the three demo displays this is 104, so the face is 104x32 on the top edge and 32x104
      // on a side edge.
      const int thumbnail = int(std::lround(
          remote_toolbar::getMonitors(pi().displays(), ffi->ffiModel().globalDisplaysRect(), 0).width));
      QCOMPARE(face->size(), upright ? QSize(32, thumbnail) : QSize(thumbnail, 32));
      QCOMPARE(menu->height() > menu->width(), upright);
      return;
    }
    const auto buttons = MonitorMenu::TestAccess::displayButtons(*menu);
    QCOMPARE(int(buttons.size()), 4);
    QCOMPARE(buttons.back()->face()->height() > buttons.back()->face()->width(), upright);
    for (size_t i = 1; i < buttons.size(); ++i) {
      // Neighbours must advance along one axis and stay level on the other. With three turns the
      // order runs upwards, so y gets smaller from one button to the next.
      const QPoint a = buttons[i - 1]->pos(), b = buttons[i]->pos();
      if (turns == 0) QVERIFY(b.x() > a.x() && b.y() == a.y());
      if (turns == 1) QVERIFY(b.y() > a.y() && b.x() == a.x());
      if (turns == 3) QVERIFY(b.y() < a.y() && b.x() == a.x());
    }
  }

  // The inline row follows the current display, the display list and the user default option at
  // each build; its buttons carry no tooltip.
  void inlineRowFollowsSession() {
    await(f->bridge().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"), QStringLiteral("Y")));
    setCurrent(0);
    MonitorMenu menu(f->app(), peerId(), *ffi, ToolbarEdge::top);
    QVERIFY(remote_toolbar::MonitorMenu::TestAccess::isInline(menu));
    QVERIFY(!remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu));
    // Fetches the buttons at each call, so it sees the row as last rebuilt. Without a matching
    // button it returns an invalid colour, which equals no theme colour, so a waiting comparison
    // goes on trying.
    auto colourOf = [&](int index) {
      for (IconMenuButton* b : MonitorMenu::TestAccess::displayButtons(menu))
        if (MonitorMenu::displayIndexOf(*b) == index) return IconMenuButton::TestAccess::params(*b).color;
      return QColor();
    };
    QCOMPARE(colourOf(0), QColor::fromRgba(ToolbarTheme::blue));
    for (IconMenuButton* b : MonitorMenu::TestAccess::displayButtons(menu)) QVERIFY(b->toolTip().isEmpty());
    setCurrent(2);
    QTRY_COMPARE(colourOf(2), QColor::fromRgba(ToolbarTheme::blue));
    QCOMPARE(colourOf(0), QColor::fromRgba(ToolbarTheme::inactiveColor));
    // An inline press switches in the tab, and the row follows the switch it made.
    const int64_t before = switches();
    for (IconMenuButton* b : MonitorMenu::TestAccess::displayButtons(menu))
      if (MonitorMenu::displayIndexOf(*b) == 1) b->press();
    QVERIFY(f->waitCalls("session_switch_display", before + 1));
    QTRY_COMPARE(colourOf(1), QColor::fromRgba(ToolbarTheme::blue));
    keepDisplays(2);
    // Two displays and the all-displays button.
    QTRY_COMPARE(int(MonitorMenu::TestAccess::displayButtons(menu).size()), 3);
  }

  // A change while the submenu is open refreshes its entries and keeps it open.
  void openSubmenuFollowsSession() {
    setCurrent(0);
    MonitorMenu menu(f->app(), peerId(), *ffi, ToolbarEdge::top);
    // Kept to recognise the button later: the same pointer while the menu is open, a different one
    // after it closes. The last check only compares the pointer, since the old button may be gone
    // by then.
    IconSubmenuButton* button = remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu);
    button->openMenu();
    setCurrent(2);
    settleFor(30); // the submenu is neither replaced nor closed
    QCOMPARE(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu), button);
    QVERIFY(button->isMenuOpen());
    // The lambda searches the buttons anew at each try, because refreshing the open menu's entries
    // may replace them.
    QTRY_VERIFY([&] {
      for (IconMenuButton* b : MonitorMenu::TestAccess::displayButtons(menu))
        if (MonitorMenu::displayIndexOf(*b) == 2) return IconMenuButton::TestAccess::params(*b).color == QColor::fromRgba(ToolbarTheme::blue);
      return false;
    }());
    button->menu()->hide();
    // The button itself is built anew once the menu is closed.
    QTRY_VERIFY(remote_toolbar::MonitorMenu::TestAccess::submenuButton(menu) != button);
  }

  // ---- the switch buttons

  void mainSwitchButton() {
    // With all displays shown the label is "*", and the first press goes to display 0, which is
    // labelled "1".
    setCurrent(-1);
    MainMonitorSwitchButton button(f->app(), peerId(), *ffi);
    QVERIFY(!button.isHidden());
    QCOMPARE(MainMonitorSwitchButton::TestAccess::label(button), QStringLiteral("*"));
    QCOMPARE(MainMonitorSwitchButton::TestAccess::button(button)->toolTip(), QStringLiteral("Switch display (*/3)"));
    QVERIFY(IconMenuButton::TestAccess::params(*MainMonitorSwitchButton::TestAccess::button(button)).topLevel);
    QCOMPARE(IconMenuButton::TestAccess::params(*MainMonitorSwitchButton::TestAccess::button(button)).color,
             QColor::fromRgba(ToolbarTheme::blue));
    const int64_t before = switches();
    MainMonitorSwitchButton::TestAccess::button(button)->press();
    QVERIFY(f->waitCalls("session_switch_display", before + 1));
    QCOMPARE(ffi->ffiModel().selectedMonitor, std::optional<int>(0));
    QTRY_COMPARE(MainMonitorSwitchButton::TestAccess::label(button), QStringLiteral("1"));
    QCOMPARE(MainMonitorSwitchButton::TestAccess::button(button)->toolTip(), QStringLiteral("Switch display (1/3)"));
    // With one display left it takes no room.
    keepDisplays(1);
    // Read without waiting: the button must already be hidden when keepDisplays() returns. An
    // empty list hides it just as a single display does.
    QVERIFY(button.isHidden());
    keepDisplays(0);
    QVERIFY(button.isHidden());
  }

  void minimizedSwitchButton_data() {
    QTest::addColumn<QString>("mainOption");
    QTest::addColumn<QString>("minOption");
    QTest::addColumn<int>("displays");
    QTest::addColumn<QString>("privacy");
    QTest::addColumn<bool>("shown");
    // The button shows only when both options are "Y", there are at least two displays and privacy
    // mode permits switching. Each false row breaks just one of these conditions. An unset option
    // counts as off.
    QTest::newRow("both options, three displays") << "Y" << "Y" << 3 << "" << true;
    QTest::newRow("main option off") << "N" << "Y" << 3 << "" << false;
    QTest::newRow("min option off") << "Y" << "" << 3 << "" << false;
    QTest::newRow("one display") << "Y" << "Y" << 1 << "" << false;
    QTest::newRow("privacy mode without switching") << "Y" << "Y" << 3 << "privacy_mode_impl_virtual_display" << false;
    QTest::newRow("privacy mode with switching") << "Y" << "Y" << 3 << "privacy_mode_impl_mag" << true;
  }
  void minimizedSwitchButton() {
    QFETCH(QString, mainOption);
    QFETCH(QString, minOption);
    QFETCH(int, displays);
    QFETCH(QString, privacy);
    QFETCH(bool, shown);
    // Needed for the last row: at the peer's own version, 1.4.2, the magnifier key would refuse
    // switching as well.
    pi().version = QStringLiteral("1.4.8");
    setLocal("allow-monitor-switch-main-toolbar", mainOption.toLatin1().constData());
    setLocal("allow-monitor-switch-min-toolbar", minOption.toLatin1().constData());
    keepDisplays(displays);
    privacyState().set(privacy);
    setCurrent(0);
    MinimizedMonitorSwitchButton button(f->app(), peerId(), *ffi);
    QCOMPARE(!button.isHidden(), shown);
    // Label and tooltip are checked in the hidden rows too: they are kept up to date whether or
    // not the button shows.
    QCOMPARE(MinimizedMonitorSwitchButton::TestAccess::label(button), QStringLiteral("1"));
    QWidget* face = button.findChild<QWidget*>(QStringLiteral("minimizedMonitorSwitchFace"));
    QVERIFY(face);
    QCOMPARE(face->toolTip(), QStringLiteral("Switch display (1/%1)").arg(displays));
  }

  // The handle's button follows privacy mode and the switches it makes.
  void minimizedSwitchButtonFollows() {
    setLocal("allow-monitor-switch-main-toolbar", "Y");
    setLocal("allow-monitor-switch-min-toolbar", "Y");
    setCurrent(2);
    MinimizedMonitorSwitchButton button(f->app(), peerId(), *ffi);
    QVERIFY(!button.isHidden());
    QCOMPARE(MinimizedMonitorSwitchButton::TestAccess::label(button), QStringLiteral("3"));
    // This key is refused on Windows at any version, so the peer's version can stay as it is. The
    // button must hide and come back within the set() calls themselves, without waiting.
    privacyState().set(QStringLiteral("privacy_mode_impl_virtual_display"));
    QVERIFY(button.isHidden());
    privacyState().set(QString());
    QVERIFY(!button.isHidden());
    const int64_t before = switches();
    MinimizedMonitorSwitchButton::TestAccess::press(button);
    QVERIFY(f->waitCalls("session_switch_display", before + 1));
    // The press goes on from the last of three displays, so it wraps to index 0 and the label
    // turns from "3" to "1".
    QTRY_COMPARE(MinimizedMonitorSwitchButton::TestAccess::label(button), QStringLiteral("1"));
  }
};

// The generated .moc source is included after the class because Q_OBJECT is used in a .cpp file:
// the meta-object code needs the full class definition in front of it.
BRISEN_TEST_MAIN(TestToolbarMonitors)
#include "test_toolbar_monitors.moc"
