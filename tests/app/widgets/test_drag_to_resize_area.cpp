// The frameless window's resize border: which edge a point of the border resizes (the rule alone),
// a press that reaches the border through the window asking the window system to resize from that
// edge with the edge's cursor over it, the content keeping every other press, and the main window's
// page wrapped in a border as wide as its state says.

#include "common/resize_border.h"
#include "widgets/drag_to_resize_area.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/tabbar_widget.h"
#include "dialog_window.h"
#include "context/state_global.h"
#include "native/window_manager.h"
#include "test_main.h"

#include <uiengine/view.h>

#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Runs the resize border at three levels. The pure rule is checked from a table of sizes, points
// and enabled edges, with the hit region held to the same answers. A small top-level window then
// receives real window events, and two logs, the edges asked for and the presses counted by the
// content, show where each press ended up. Last, the application's page is started and its resize
// starter swapped for a recorder, so a press can be observed there too. Widget tests must show
// their window before clicking, because events go through its native handle.
constexpr std::array<ResizeEdge, 8> kEveryResizeEdge{ResizeEdge::top,    ResizeEdge::topLeft,    ResizeEdge::topRight,
                                                     ResizeEdge::left,   ResizeEdge::right,      ResizeEdge::bottom,
                                                     ResizeEdge::bottomLeft, ResizeEdge::bottomRight};

// Edges by their names; "all" is every edge.
std::vector<ResizeEdge> resizeEdgesNamed(const QStringList& names) {
  std::vector<ResizeEdge> edges;
  // The result follows the order of kEveryResizeEdge, not that of the names: {"topLeft", "top",
  // "topRight"} comes back as top, topLeft, topRight. The word "all" counts when it stands alone;
  // a name that matches no edge is dropped silently.
  for (ResizeEdge edge : kEveryResizeEdge)
    if (names == QStringList{"all"} || names.contains(resizeEdgeName(edge))) edges.push_back(edge);
  return edges;
}

// A missing edge becomes "none", the word the data rows use, so hits and misses go through one
// string comparison.
QString resizeEdgeText(std::optional<ResizeEdge> edge) { return edge ? resizeEdgeName(*edge) : QStringLiteral("none"); }

// Content that notes the presses that reach it.
class PressedContent : public QWidget {
public:
  // Counts presses and not releases, so one click on the content adds exactly 1.
  int presses = 0;

protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    // Accepting ends the press here; an ignored mouse event would travel on to the parent widget.
    event->accept();
  }
};

// A top-level area over recording content, with a starter that notes the edges it is asked for.
struct ResizableWindow {
  // The starter captures this and writes to asked, so the struct has to stay where it was built.
  // The starter replaces a real request to the window system, which lets a press be checked
  // without a resize starting.
  explicit ResizableWindow(qreal border, const QStringList& edges = {"all"})
      : area(content, border, resizeEdgesNamed(edges), [this](ResizeEdge edge) { asked << resizeEdgeName(edge); }) {
    // The points in the tests depend on this size: with a border of 5 the right band is x 295 to
    // 299 and the bottom band is y 195 to 199.
    area.resize(300, 200);
  }
  bool show() {
    area.show();
    // Returns false if the window is not exposed before the timeout; callers wrap it in QVERIFY to
    // stop there.
    return QTest::qWaitForWindowExposed(&area);
  }
  // A press and release at the point, as the window system hands them to the window.
  void click(QPoint point) {
    // The event goes to the native window and not to a chosen widget, so Qt's own hit test decides
    // between border and content. The handle exists once the window has been shown, hence show()
    // first.
    QTest::mousePress(area.windowHandle(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(area.windowHandle(), Qt::LeftButton, {}, point);
  }

  // Members are initialised in declaration order: content and asked must stay above area, whose
  // constructor takes the content and a starter that writes to asked.
  PressedContent* content = new PressedContent;
  // Edges gather in the order they were asked for and are not cleared between clicks, so later
  // checks in a test list the earlier edges too.
  QStringList asked;
  DragToResizeArea area;
};

} // namespace

class TestDragToResizeArea : public QObject {
  Q_OBJECT

private slots:
  void edgeAtPoint_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<qreal>("border");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("edge");
    // Valid points run from 0 to 199 across and 0 to 99 down; x 200 or y 100 is already outside.
    const QSize w(200, 100);
    const QStringList all{"all"};
    const QStringList mainWindow{"topLeft", "top", "topRight"};
    QTest::newRow("top-left corner") << w << 5.0 << all << QPoint(0, 0) << "topLeft";
    QTest::newRow("top-left corner, inner point") << w << 5.0 << all << QPoint(4, 4) << "topLeft";
    // With a border of 5 the corner is the square 0 to 4 both ways. At (5, 4) x has left it while
    // y is still in the top band, so the answer is top.
    QTest::newRow("right of the corner: top") << w << 5.0 << all << QPoint(5, 4) << "top";
    QTest::newRow("below the corner: left") << w << 5.0 << all << QPoint(4, 5) << "left";
    QTest::newRow("top") << w << 5.0 << all << QPoint(100, 0) << "top";
    QTest::newRow("top-right corner") << w << 5.0 << all << QPoint(199, 0) << "topRight";
    QTest::newRow("top-right corner, inner point") << w << 5.0 << all << QPoint(195, 4) << "topRight";
    // The right band starts at 200 - 5 = 195, so x 194 belongs to the top band alone.
    QTest::newRow("left of the top-right corner") << w << 5.0 << all << QPoint(194, 4) << "top";
    QTest::newRow("left") << w << 5.0 << all << QPoint(0, 50) << "left";
    QTest::newRow("right") << w << 5.0 << all << QPoint(199, 50) << "right";
    QTest::newRow("right band's inner pixel") << w << 5.0 << all << QPoint(195, 50) << "right";
    QTest::newRow("just inside the right band") << w << 5.0 << all << QPoint(194, 50) << "none";
    QTest::newRow("bottom-left corner") << w << 5.0 << all << QPoint(0, 99) << "bottomLeft";
    QTest::newRow("bottom") << w << 5.0 << all << QPoint(100, 95) << "bottom";
    QTest::newRow("bottom-right corner") << w << 5.0 << all << QPoint(199, 99) << "bottomRight";
    QTest::newRow("content") << w << 5.0 << all << QPoint(100, 50) << "none";
    QTest::newRow("left of the window") << w << 5.0 << all << QPoint(-1, 0) << "none";
    QTest::newRow("right of the window") << w << 5.0 << all << QPoint(200, 50) << "none";
    QTest::newRow("below the window") << w << 5.0 << all << QPoint(0, 100) << "none";
    QTest::newRow("no border (maximised)") << w << 0.0 << all << QPoint(0, 0) << "none";
    QTest::newRow("negative border") << w << -5.0 << all << QPoint(0, 0) << "none";
    // Comparisons with NaN are false, so a rule written as a rejection test could let it through;
    // the expected answer is no edge.
    QTest::newRow("border not a number") << w << std::numeric_limits<qreal>::quiet_NaN() << all << QPoint(0, 0) << "none";
    // Pixel 2 is inside since 2 < 2.5, and pixel 3 is not.
    QTest::newRow("fractional border: whole pixels") << w << 2.5 << all << QPoint(2, 50) << "left";
    QTest::newRow("fractional border: no further") << w << 2.5 << all << QPoint(3, 50) << "none";
    QTest::newRow("main window: top-left") << w << 5.0 << mainWindow << QPoint(0, 0) << "topLeft";
    QTest::newRow("main window: top") << w << 5.0 << mainWindow << QPoint(100, 2) << "top";
    QTest::newRow("main window: top-right") << w << 5.0 << mainWindow << QPoint(199, 4) << "topRight";
    QTest::newRow("main window: no left band") << w << 5.0 << mainWindow << QPoint(0, 50) << "none";
    QTest::newRow("main window: no bottom-right") << w << 5.0 << mainWindow << QPoint(199, 99) << "none";
    // With the corner disabled, its square falls to an enabled band that covers it, instead of
    // going dead.
    QTest::newRow("no corner: the top band spans") << w << 5.0 << QStringList{"top"} << QPoint(0, 0) << "top";
    QTest::newRow("no top row: the side reaches the top") << w << 5.0 << QStringList{"left", "right"} << QPoint(199, 0)
                                                          << "right";
    QTest::newRow("a corner beside no band") << w << 5.0 << QStringList{"topRight"} << QPoint(100, 0) << "none";
    // On 6 pixels the far bands start at 6 - 5 = 1 and the near ones end at 4, so they overlap
    // from 1 to 4. Point 5 lies in the far bands alone.
    QTest::newRow("window narrower than two bands") << QSize(6, 6) << 5.0 << all << QPoint(5, 5) << "bottomRight";
    // Point 3 lies in all four corners, and the top-left one is expected to win. The list passed
    // in begins with top, so its order does not settle this.
    QTest::newRow("window narrower than two bands: first wins") << QSize(6, 6) << 5.0 << all << QPoint(3, 3) << "topLeft";
    // A border far beyond the integer range must still cover the window rather than overflow when
    // turned into pixels.
    QTest::newRow("huge border") << w << 1e300 << all << QPoint(100, 50) << "topLeft";
    QTest::newRow("empty window") << QSize(0, 0) << 5.0 << all << QPoint(0, 0) << "none";
  }
  void edgeAtPoint() {
    QFETCH(QSize, window);
    QFETCH(qreal, border);
    QFETCH(QStringList, enabled);
    QFETCH(QPoint, point);
    QFETCH(QString, edge);
    const std::vector<ResizeEdge> edges = resizeEdgesNamed(enabled);
    QCOMPARE(resizeEdgeText(windowResizeEdgeAt(window, point, border, edges)), edge);
    // The border's region is where the rule answers an edge.
    QCOMPARE(windowResizeBorderRegion(window, border, edges).contains(point), edge != QLatin1String("none"));
  }

  void pressOnTheBorderStartsResizing_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("edge");
    QTest::addColumn<int>("cursor");
    QTest::newRow("top-left") << QPoint(1, 1) << "topLeft" << int(Qt::SizeFDiagCursor);
    QTest::newRow("top") << QPoint(150, 0) << "top" << int(Qt::SizeVerCursor);
    QTest::newRow("top-right") << QPoint(298, 3) << "topRight" << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << QPoint(4, 100) << "left" << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(299, 100) << "right" << int(Qt::SizeHorCursor);
    QTest::newRow("bottom-left") << QPoint(0, 199) << "bottomLeft" << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom") << QPoint(150, 196) << "bottom" << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-right") << QPoint(299, 199) << "bottomRight" << int(Qt::SizeFDiagCursor);
    // x 5 is the first pixel past the left band of 0 to 4. The cursor value 0 is a filler, as the
    // "none" branch does not compare it.
    QTest::newRow("just inside: the content's") << QPoint(5, 100) << "none" << 0;
    QTest::newRow("middle: the content's") << QPoint(150, 100) << "none" << 0;
  }
  void pressOnTheBorderStartsResizing() {
    QFETCH(QPoint, point);
    QFETCH(QString, edge);
    QFETCH(int, cursor);
    ResizableWindow w(5.0);
    QVERIFY(w.show());
    // The pointer is moved to the point before the press, as a real mouse would arrive; the cursor
    // is read after both.
    QTest::mouseMove(w.area.windowHandle(), point);
    w.click(point);
    if (edge == QLatin1String("none")) {
      QCOMPARE(w.asked, QStringList());
      QCOMPARE(w.content->presses, 1);
    } else {
      QCOMPARE(w.asked, QStringList{edge});
      QCOMPARE(w.content->presses, 0);
      QCOMPARE(int(DragToResizeArea::TestAccess::border(w.area)->cursor().shape()), cursor);
    }
  }

  void otherButtonsDoNotResize() {
    ResizableWindow w(5.0);
    QVERIFY(w.show());
    QTest::mousePress(w.area.windowHandle(), Qt::RightButton, {}, QPoint(0, 0));
    QTest::mouseRelease(w.area.windowHandle(), Qt::RightButton, {}, QPoint(0, 0));
    QCOMPARE(w.asked, QStringList());
  }

  void borderFollowsTheWindowState() {
    Rx<double> width{5.0};
    // Starts at 1.0 so that the 5.0 checked below can have come only from the followed value,
    // which has to apply at once and not wait for its next change.
    ResizableWindow w(1.0, {"topLeft", "top", "topRight"});
    w.area.followBorderWidth(width);
    QCOMPARE(DragToResizeArea::TestAccess::borderWidth(w.area), 5.0);
    QVERIFY(w.show());
    w.click(QPoint(2, 2));
    QCOMPARE(w.asked, QStringList{"topLeft"});

    width.set(0.0); // maximised or full screen: the content reaches the window's edge
    // isVisible() is also false for a child of an unshown window, so this check means something
    // only after show().
    QVERIFY(!DragToResizeArea::TestAccess::border(w.area)->isVisible());
    w.click(QPoint(2, 2));
    // The list still holds the one earlier edge: this second click at the same point went to the
    // content, as the count below confirms.
    QCOMPARE(w.asked, QStringList{"topLeft"});
    QCOMPARE(w.content->presses, 1);

    width.set(5.0);
    QVERIFY(DragToResizeArea::TestAccess::border(w.area)->isVisible());
    // y 4 is the last row of the restored band.
    w.click(QPoint(150, 4));
    QCOMPARE(w.asked, QStringList({"topLeft", "top"}));
    w.click(QPoint(2, 100)); // the main window's edges: no left band
    QCOMPARE(w.content->presses, 2);
  }

  void mainWindowPageHasItsBorder() {
    DialogWindow w;
    QVERIFY(w.start());
    auto* page = w.app->engine().view()->findChild<DesktopTabPage*>();
    QVERIFY(page);
    auto* area = page->findChild<DragToResizeArea*>();
    QVERIFY(area);
    QCOMPARE(DragToResizeArea::TestAccess::child(*area), DesktopTabPage::TestAccess::tab(*page));
    QStringList enabled;
    // The comparison below is between ordered lists, so reordering the page's edges fails it as
    // well as adding or removing one.
    for (ResizeEdge edge : DragToResizeArea::TestAccess::enabledEdges(*area)) enabled << resizeEdgeName(edge);
    QCOMPARE(enabled, QStringList({"topLeft", "top", "topRight"}));
    QCOMPARE(DragToResizeArea::TestAccess::borderWidth(*area), 5.0);
    QCOMPARE(area->size(), page->size()); // the content keeps the whole page
    QStringList asked;
    // Replaced before the press, so the click is recorded instead of reaching the page's own
    // starter.
    DragToResizeArea::TestAccess::setResizeStarter(*area, [&asked](ResizeEdge edge) { asked << resizeEdgeName(edge); });
    // The press is sent to the host's native window, so the point in the area must first be
    // translated into the host's coordinates.
    const QPoint corner = area->mapTo(&w.host, QPoint(1, 1));
    QCOMPARE(area->childAt(QPoint(1, 1)), DragToResizeArea::TestAccess::border(*area));
    QTest::mousePress(w.host.windowHandle(), Qt::LeftButton, {}, corner);
    QTest::mouseRelease(w.host.windowHandle(), Qt::LeftButton, {}, corner);
    QCOMPARE(asked, QStringList{"topLeft"});
    // Under the top band lies the tab strip, which keeps the rest of its height.
    QVERIFY(DesktopTabPage::TestAccess::tab(*page)->isAncestorOf(area->childAt(QPoint(area->width() / 2, 6))));

    // The change goes through the application's state and not the area, which tests the link
    // between them; turning it off again must bring the border back.
    w.app->stateGlobal().setMaximized(true);
    QCOMPARE(DragToResizeArea::TestAccess::borderWidth(*area), 0.0);
    QWidget* under = area->childAt(QPoint(1, 1));
    QVERIFY(under && DesktopTabPage::TestAccess::tab(*page)->isAncestorOf(under)); // the strip reaches the window's corner
    w.app->stateGlobal().setMaximized(false);
    QCOMPARE(DragToResizeArea::TestAccess::borderWidth(*area), 5.0);
    QCOMPARE(area->childAt(QPoint(1, 1)), DragToResizeArea::TestAccess::border(*area));
  }
};

BRISEN_TEST_MAIN(TestDragToResizeArea)
#include "test_drag_to_resize_area.moc"
