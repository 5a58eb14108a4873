// The band that gives a frameless window the resizing a window system's frame would: which edges a
// point resizes, and on a real frameless window, the cursor over the band and the presses it keeps
// from the content under it while the window system resizes.

#include "plugins/frameless_resize_border.h"
#include "test_main.h"

#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

Q_DECLARE_METATYPE(Qt::Edges)

namespace {

// Content that fills its window and counts the presses that reach it.
class Content : public QWidget {
public:
  using QWidget::QWidget;
  int presses = 0;

protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

struct FramelessWindow {
  FramelessWindow() {
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(400, 300);
    content->setGeometry(0, 0, 400, 300);
    content->setCursor(Qt::PointingHandCursor);
    keepFramelessResizeBorder(&window);
  }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  QWindow* handle() const { return window.windowHandle(); }
  Qt::CursorShape cursorAfterMoveTo(QPoint point) {
    QTest::mouseMove(handle(), point);
    return handle()->cursor().shape();
  }
  // Whether a press at the point reached the content.
  bool pressReaches(QPoint point) {
    const int before = content->presses;
    QTest::mousePress(handle(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, point);
    return content->presses > before;
  }

  QWidget window;
  Content* content = new Content(&window);
};

} // namespace

class TestFramelessResizeBorder : public QObject {
  Q_OBJECT
private slots:
  void edgesAtAPoint_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("border");
    QTest::addColumn<Qt::Edges>("edges");
    const Qt::Edges none;
    QTest::newRow("left") << QPoint(0, 150) << 5 << Qt::Edges(Qt::LeftEdge);
    QTest::newRow("left, border's inner pixel") << QPoint(4, 150) << 5 << Qt::Edges(Qt::LeftEdge);
    QTest::newRow("inside the left border") << QPoint(5, 150) << 5 << none;
    QTest::newRow("right") << QPoint(399, 150) << 5 << Qt::Edges(Qt::RightEdge);
    QTest::newRow("right, border's inner pixel") << QPoint(395, 150) << 5 << Qt::Edges(Qt::RightEdge);
    QTest::newRow("inside the right border") << QPoint(394, 150) << 5 << none;
    QTest::newRow("bottom") << QPoint(200, 299) << 5 << Qt::Edges(Qt::BottomEdge);
    QTest::newRow("above the bottom border") << QPoint(200, 294) << 5 << none;
    QTest::newRow("bottom left") << QPoint(2, 297) << 5 << (Qt::BottomEdge | Qt::LeftEdge);
    QTest::newRow("bottom right") << QPoint(397, 297) << 5 << (Qt::BottomEdge | Qt::RightEdge);
    QTest::newRow("left just below the top border") << QPoint(0, 5) << 5 << Qt::Edges(Qt::LeftEdge);
    // The top and its corners are the window's own strip's.
    QTest::newRow("top") << QPoint(200, 0) << 5 << none;
    QTest::newRow("top left") << QPoint(0, 4) << 5 << none;
    QTest::newRow("top right") << QPoint(399, 0) << 5 << none;
    QTest::newRow("middle") << QPoint(200, 150) << 5 << none;
    QTest::newRow("left of the window") << QPoint(-1, 150) << 5 << none;
    QTest::newRow("right of the window") << QPoint(400, 150) << 5 << none;
    QTest::newRow("below the window") << QPoint(200, 300) << 5 << none;
    QTest::newRow("no border") << QPoint(0, 150) << 0 << none;
    QTest::newRow("a wider border") << QPoint(9, 150) << 10 << Qt::Edges(Qt::LeftEdge);
  }
  void edgesAtAPoint() {
    QFETCH(QPoint, point);
    QFETCH(int, border);
    QFETCH(Qt::Edges, edges);
    QCOMPARE(framelessResizeEdgesAt(QSize(400, 300), point, border), edges);
  }

  void cursorFollowsTheBand_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("shape");
    QTest::newRow("left") << QPoint(1, 150) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(398, 150) << int(Qt::SizeHorCursor);
    QTest::newRow("bottom") << QPoint(200, 298) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom left") << QPoint(1, 298) << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom right") << QPoint(398, 298) << int(Qt::SizeFDiagCursor);
  }
  void cursorFollowsTheBand() {
    QFETCH(QPoint, point);
    QFETCH(int, shape);
    FramelessWindow w;
    QVERIFY(w.show());
    QCOMPARE(w.cursorAfterMoveTo(QPoint(200, 150)), Qt::PointingHandCursor);
    QCOMPARE(int(w.cursorAfterMoveTo(point)), shape);
    // Off the band the content's own cursor comes back.
    QCOMPARE(w.cursorAfterMoveTo(QPoint(200, 150)), Qt::PointingHandCursor);
  }

  // A press on the band is the window system's when it takes the resize over; where it cannot
  // (offscreen cannot), the press is the content's, as if there were no band.
  void pressOnTheBand_data() {
    QTest::addColumn<bool>("resizes");
    QTest::newRow("the window system resizes") << true;
    QTest::newRow("the window system cannot resize") << false;
  }
  void pressOnTheBand() {
    QFETCH(bool, resizes);
    FramelessWindow w;
    QList<Qt::Edges> asked;
    if (resizes) {
      FramelessResizeBorderTestAccess::setSystemResize(w.window, [&asked](QWindow&, Qt::Edges edges) {
        asked << edges;
        return true;
      });
    }
    QVERIFY(w.show());
    QVERIFY(w.pressReaches(QPoint(200, 150)));
    QCOMPARE(w.pressReaches(QPoint(1, 150)), !resizes);
    QCOMPARE(w.pressReaches(QPoint(200, 298)), !resizes);
    QCOMPARE(w.pressReaches(QPoint(398, 298)), !resizes);
    QVERIFY(w.pressReaches(QPoint(200, 1))); // the top is the window's own
    if (resizes) QCOMPARE(asked, (QList<Qt::Edges>{Qt::LeftEdge, Qt::BottomEdge, Qt::BottomEdge | Qt::RightEdge}));
  }

  void noBandWhereTheWindowDoesNotResize_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("framed") << "framed";
    QTest::newRow("maximised") << "maximised";
    QTest::newRow("full screen") << "full screen";
    QTest::newRow("fixed size") << "fixed size";
  }
  void noBandWhereTheWindowDoesNotResize() {
    QFETCH(QString, state);
    FramelessWindow w;
    if (state == QLatin1String("framed")) w.window.setWindowFlag(Qt::FramelessWindowHint, false);
    if (state == QLatin1String("fixed size")) w.window.setFixedSize(400, 300);
    QVERIFY(w.show());
    Qt::WindowStates states = Qt::WindowNoState;
    if (state == QLatin1String("maximised")) states = Qt::WindowMaximized;
    if (state == QLatin1String("full screen")) states = Qt::WindowFullScreen;
    w.window.setWindowState(states);
    QTRY_COMPARE(w.handle()->windowStates(), states);
    w.content->setGeometry(w.window.rect());
    const QPoint left(1, w.window.height() / 2);
    QVERIFY(w.pressReaches(left));
    QCOMPARE(w.cursorAfterMoveTo(left), Qt::PointingHandCursor);
  }

  void oncePerWindow() {
    QWidget window;
    keepFramelessResizeBorder(&window);
    keepFramelessResizeBorder(&window);
    QCOMPARE(window.findChildren<QObject*>(QStringLiteral("framelessResizeBorder")).size(), 1);
    keepFramelessResizeBorder(nullptr); // nothing to give it to
  }
};

BRISEN_TEST_MAIN(TestFramelessResizeBorder)
#include "test_frameless_resize_border.moc"
