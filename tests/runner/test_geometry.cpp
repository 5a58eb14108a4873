// Where the window opens: the work area of the monitor, and the window kept inside it.

#include "runner/start_up.h"
#include "runner/work_area.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

// Checks where a window is put, against made-up monitor layouts. Every test is a pair: a _data
// method fills a table, and Qt Test runs the slot of the same name once per row. Rows are plain
// integer lists that layout() turns into monitors, handed to the function under test through
// os::FixedMonitorSource. The functions write their answer into origin and size, which are then
// compared as four unsigned numbers.
Q_DECLARE_METATYPE(os::Rect)

namespace {

os::Monitor monitor(os::Rect bounds, os::Rect workArea, bool primary) {
  os::Monitor m;
  m.bounds = bounds;
  m.workArea = workArea;
  m.primary = primary;
  return m;
}

// Reads a layout from rows of "left top right bottom / work left top right bottom / primary".
std::vector<os::Monitor> layout(const QList<QList<int>>& rows) {
  // Each row needs nine numbers: r is indexed up to 8 without a check, so a shorter row reads past
  // its end.
  std::vector<os::Monitor> monitors;
  for (const auto& r : rows)
    monitors.push_back(monitor({r[0], r[1], r[2], r[3]}, {r[4], r[5], r[6], r[7]}, r[8] != 0));
  return monitors;
}

using Layout = QList<QList<int>>;

} // namespace

class TestGeometry : public QObject {
  Q_OBJECT
private slots:
  void initialWindowFrame_data() {
    QTest::addColumn<Layout>("monitors");
    QTest::addColumn<QList<uint>>("frame"); // x, y, width, height
    QTest::newRow("no monitor information") << Layout{} << QList<uint>{10, 10, 800, 600};
    // The frame starts 10 below the top, so 600 - 10 leaves a height of 590.
    QTest::newRow("work area 600 high") << Layout{{0, 0, 1920, 600, 0, 0, 1920, 600, 1}} << QList<uint>{10, 10, 800, 590};
    // The offset counts from the work area, not from the monitor: 32 + 10 gives y 42.
    QTest::newRow("large screen, panel at the top") << Layout{{0, 0, 1920, 1080, 0, 32, 1920, 1080, 1}}
                                                    << QList<uint>{10, 42, 800, 600};
    // 640 - 10 leaves 630 and 480 - 10 leaves 470.
    QTest::newRow("small screen: cut at both edges") << Layout{{0, 0, 640, 480, 0, 0, 640, 480, 1}}
                                                     << QList<uint>{10, 10, 630, 470};
    // Had the primary been chosen, x would be -1270; the second monitor holds the origin and wins.
    QTest::newRow("the monitor at the origin, not the primary elsewhere")
        << Layout{{-1280, 0, 0, 1024, -1280, 0, 0, 984, 1}, {0, 0, 1024, 700, 0, 0, 1024, 700, 0}}
        << QList<uint>{10, 10, 800, 600};
    // -1280 + 10 is -1270, which wraps to 4294966026 as an unsigned number. The right edge, -1270
    // + 800 = -470, is still left of 0, so the size must not be cut.
    QTest::newRow("work area left of the origin: unsigned placement stays inside")
        << Layout{{-1280, -200, 0, 824, -1280, -200, 0, 784, 1}} << QList<uint>{uint(-1270), uint(-190), 800, 600};
  }
  void initialWindowFrame() {
    QFETCH(Layout, monitors);
    QFETCH(QList<uint>, frame);
    const os::FixedMonitorSource source(layout(monitors));
    // These start values match no expected row, so a function that leaves them alone fails.
    Point origin{123, 456};
    Size size{7, 8};
    InitialWindowFrame(origin, size, source);
    QCOMPARE((QList<uint>{origin.x, origin.y, size.width, size.height}), frame);
  }

  void workAreaOfMonitor_data() {
    QTest::addColumn<Layout>("monitors");
    QTest::addColumn<QList<uint>>("rect"); // origin and size in
    QTest::addColumn<QList<uint>>("area"); // origin and size out
    const Layout two{{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1}, {1920, 0, 3200, 1024, 1920, 24, 3200, 1024, 0}};
    // With no monitors the answer is a fixed area, which the clamp tests below build on.
    QTest::newRow("none") << Layout{} << QList<uint>{500, 500, 10, 10} << QList<uint>{0, 0, 1280, 984};
    QTest::newRow("on the primary") << two << QList<uint>{10, 10, 100, 100} << QList<uint>{0, 0, 1920, 1040};
    // The rectangle spans x 1900 to 2200: 20 columns lie on the first monitor, 280 on the second.
    // The size out is the work area's: 3200 - 1920 and 1024 - 24.
    QTest::newRow("mostly on the second") << two << QList<uint>{1900, 0, 300, 100} << QList<uint>{1920, 24, 1280, 1000};
    QTest::newRow("off every monitor: the nearest") << two << QList<uint>{5000, 100, 10, 10}
                                                    << QList<uint>{1920, 24, 1280, 1000};
  }
  void workAreaOfMonitor() {
    QFETCH(Layout, monitors);
    QFETCH(QList<uint>, rect);
    QFETCH(QList<uint>, area);
    const os::FixedMonitorSource source(layout(monitors));
    Point origin{rect[0], rect[1]};
    Size size{rect[2], rect[3]};
    WorkAreaOfMonitor(origin, size, source);
    QCOMPARE((QList<uint>{origin.x, origin.y, size.width, size.height}), area);
  }

  void clampToWorkArea_data() {
    QTest::addColumn<QList<uint>>("frame");
    QTest::addColumn<QList<uint>>("clamped");
    // Work area 0, 0, 1280, 984 (no monitors).
    QTest::newRow("inside: unchanged") << QList<uint>{10, 10, 800, 600} << QList<uint>{10, 10, 800, 600};
    // Only the size gives way: 1280 - 100 is 1180 and 984 - 200 is 784.
    QTest::newRow("too wide and tall") << QList<uint>{100, 200, 2000, 2000} << QList<uint>{100, 200, 1180, 784};
    // Compared unsigned, a negative origin is a huge number that no left edge exceeds.
    QTest::newRow("negative origin is left as it is") << QList<uint>{uint(-50), uint(-20), 300, 300}
                                                      << QList<uint>{uint(-50), uint(-20), 300, 300};
    // The width left would be 1280 - 1500, below zero, so no cut is made.
    QTest::newRow("origin past the right edge keeps its width") << QList<uint>{1500, 10, 300, 300}
                                                                << QList<uint>{1500, 10, 300, 300};
  }
  void clampToWorkArea() {
    QFETCH(QList<uint>, frame);
    QFETCH(QList<uint>, clamped);
    const os::FixedMonitorSource none({});
    Point origin{frame[0], frame[1]};
    Size size{frame[2], frame[3]};
    ClampToWorkArea(origin, size, none);
    QCOMPARE((QList<uint>{origin.x, origin.y, size.width, size.height}), clamped);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestGeometry)
#include "test_geometry.moc"
