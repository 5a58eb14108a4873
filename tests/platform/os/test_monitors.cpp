/*
 * Checks which monitor is chosen for a rectangle and how the real screens are read through Qt. The
 * choice is tested on a fixed layout of two monitors, so the expected results do not depend on the
 * machine. The last test builds its own QGuiApplication and compares the primary monitor with Qt's
 * primary screen.
 */
#include "os/monitors.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(os::Rect)
Q_DECLARE_METATYPE(os::MonitorFallback)

namespace {

// The work area is the bounds less a strip of 40 at the bottom, as a task bar would take: bounds
// that end at 1080 give a work area that ends at 1040.
os::Monitor monitor(os::Rect bounds, bool primary = false) {
  os::Monitor m;
  m.bounds = bounds;
  m.workArea = {bounds.left, bounds.top, bounds.right, bounds.bottom - 40};
  m.primary = primary;
  return m;
}

// Left: 1920 x 1080 at the origin (primary); right: 1280 x 1024 beside it.
const os::FixedMonitorSource kTwoMonitors({monitor({0, 0, 1920, 1080}, true), monitor({1920, 0, 3200, 1024})});

} // namespace

class TestMonitors : public QObject {
  Q_OBJECT
private slots:
  void monitorFromRect_data() {
    QTest::addColumn<os::Rect>("rect");
    QTest::addColumn<os::MonitorFallback>("fallback");
    QTest::addColumn<int>("expectedLeft"); // -1: none
    QTest::newRow("inside the left") << os::Rect{10, 10, 810, 610} << os::MonitorFallback::None << 0;
    // The rectangle spans 1800 to 2400, so 120 of its width lies on the left monitor and 480 on
    // the right one; the larger share wins.
    QTest::newRow("mostly on the right") << os::Rect{1800, 0, 2400, 100} << os::MonitorFallback::None << 1920;
    // An empty rectangle overlaps nothing by area, so it has to be placed by its position: 2000
    // lies between 1920 and 3200.
    QTest::newRow("empty rect at a point of the right") << os::Rect{2000, 5, 2000, 5} << os::MonitorFallback::None << 1920;
    QTest::newRow("outside: none") << os::Rect{5000, 5000, 5100, 5100} << os::MonitorFallback::None << -1;
    QTest::newRow("outside: primary") << os::Rect{5000, 5000, 5100, 5100} << os::MonitorFallback::Primary << 0;
    QTest::newRow("outside: nearest") << os::Rect{5000, 100, 5100, 200} << os::MonitorFallback::Nearest << 1920;
    // The gap down to the rectangle is 1920 from the left monitor. From the right one it is 1976
    // down and another 1720 across.
    QTest::newRow("below the left: nearest") << os::Rect{100, 3000, 200, 3100} << os::MonitorFallback::Nearest << 0;
  }
  void monitorFromRect() {
    QFETCH(os::Rect, rect);
    QFETCH(os::MonitorFallback, fallback);
    QFETCH(int, expectedLeft);
    const auto m = os::MonitorFromRect(kTwoMonitors, rect, fallback);
    // The column doubles as a flag: a negative value means that no monitor is expected, so this
    // table cannot describe a monitor left of the origin.
    QCOMPARE(m.has_value(), expectedLeft >= 0);
    if (m) QCOMPARE(m->bounds.left, expectedLeft);
  }

  void noMonitorsGiveNothing() {
    const os::FixedMonitorSource none({});
    QVERIFY(!os::MonitorFromRect(none, {0, 0, 10, 10}, os::MonitorFallback::Nearest));
    QVERIFY(!os::PrimaryMonitor(none));
  }

  void qtScreensAreReadWithWorkAreaAndDpi() {
    // QGuiApplication keeps using argc and argv for as long as it lives, so both are declared
    // before it and outlive it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QVERIFY(os::SystemMonitors().monitors().empty()); // no GUI application yet
    QGuiApplication app(argc, argv);
    const auto monitors = os::SystemMonitors().monitors();
    QCOMPARE(monitors.size(), size_t(QGuiApplication::screens().size()));
    QVERIFY(!monitors.empty());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const auto primary = os::PrimaryMonitor(os::SystemMonitors());
    QVERIFY(primary);
    QCOMPARE(primary->bounds.right - primary->bounds.left, screen->geometry().width());
    QCOMPARE(primary->workArea.bottom - primary->workArea.top, screen->availableGeometry().height());
    // The value 96 stands for a ratio of 1; a ratio of 1.5 gives 144.
    QCOMPARE(primary->dpi, uint32_t(qRound(96 * screen->devicePixelRatio())));
  }
};

// The entry point must not create an application, because the last test first checks that no
// monitors are reported without one.
BRISEN_TEST_APPLESS_MAIN(TestMonitors)
#include "test_monitors.moc"
