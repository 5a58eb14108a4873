// A widget's tooltip on a wait of its own: shown at once, or only once the pointer has rested for
// the wait; per cell of a view, each cell waiting again; gone when the pointer leaves before.
#include "widgets/hover_tooltip.h"

#include "test_main.h"
#include "tooltip_clock.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QCursor>
#include <QToolTip>
#include <QWindow>

namespace {

// Moves the pointer over the window. The cursor moves too: when a tooltip's window closes, Qt
// tells the widget under the cursor where it is, and a stale cursor would put the pointer back.
void movePointer(QWidget& window, QPoint p) {
  QCursor::setPos(window.mapToGlobal(p));
  QTest::mouseMove(window.windowHandle(), p);
}

// A window with a label at (50, 50), 100 × 30.
struct TipWindow {
  QWidget window;
  QLabel* label = new QLabel(QStringLiteral("x"), &window);
  TipWindow() {
    window.resize(300, 200);
    label->setGeometry(50, 50, 100, 30);
    label->setToolTip(QStringLiteral("Tip"));
  }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  void moveTo(QPoint p) { movePointer(window, p); }
};

} // namespace

class TestHoverTooltip : public QObject {
  Q_OBJECT
private slots:
  void cleanup() {
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  void waitsItsOwnTime_data() {
    QTest::addColumn<int>("delayMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("half a second") << 500;
    QTest::newRow("a second") << 1000;
  }
  void waitsItsOwnTime() {
    QFETCH(int, delayMs);
    TipWindow w;
    HoverTooltip* tip = HoverTooltip::install(w.label, delayMs);
    QCOMPARE(HoverTooltip::of(w.label), tip);
    QVERIFY(w.show());
    w.moveTo(QPoint(10, 10));
    QElapsedTimer since;
    since.start();
    TooltipShownClock shown(since);
    w.moveTo(QPoint(60, 60));
    if (delayMs == 0) {
      QVERIFY(QToolTip::isVisible());
    } else {
      // The style's own tooltip event shows nothing before the wait is over.
      QHelpEvent styleTip(QEvent::ToolTip, QPoint(10, 10), w.label->mapToGlobal(QPoint(10, 10)));
      QVERIFY(QCoreApplication::sendEvent(w.label, &styleTip));
      QVERIFY(HoverTooltip::TestAccess::isPending(*tip));
    }
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Tip"));
    QVERIFY(shown.shownAfter);
    QVERIFY2(*shown.shownAfter >= delayMs - 30, qPrintable(QString::number(*shown.shownAfter)));
    w.moveTo(QPoint(250, 150));
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // Leaving before the wait is over, or pressing, cancels the tip.
  void leavingOrPressingCancels() {
    TipWindow w;
    HoverTooltip* tip = HoverTooltip::install(w.label, 500);
    QVERIFY(w.show());
    w.moveTo(QPoint(60, 60));
    QVERIFY(HoverTooltip::TestAccess::isPending(*tip));
    w.moveTo(QPoint(250, 150));
    QVERIFY(!HoverTooltip::TestAccess::isPending(*tip));
    w.moveTo(QPoint(70, 60));
    QVERIFY(HoverTooltip::TestAccess::isPending(*tip));
    QTest::mousePress(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(70, 60));
    QVERIFY(!HoverTooltip::TestAccess::isPending(*tip));
    QTest::mouseRelease(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(70, 60));
  }

  // Over a view each row has its text; moving to another row waits again for that row's.
  void eachCellWaitsForItsOwnText() {
    QWidget window;
    window.resize(300, 300);
    auto* list = new QListWidget(&window);
    list->setGeometry(0, 0, 300, 300);
    for (const char* name : {"alpha", "beta"}) {
      auto* item = new QListWidgetItem(QString::fromLatin1(name), list);
      item->setToolTip(QStringLiteral("tip of ") + QString::fromLatin1(name));
    }
    new QListWidgetItem(QStringLiteral("no tip"), list);
    HoverTooltip* tip = HoverTooltip::install(list->viewport(), 300, [list](QPoint pos) {
      return list->indexAt(pos).data(Qt::ToolTipRole).toString();
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto rowCentre = [list](int row) {
      return list->viewport()->mapTo(list->window(), list->visualRect(list->model()->index(row, 0)).center());
    };
    movePointer(window, rowCentre(0));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("tip of alpha"));
    movePointer(window, rowCentre(1));
    QVERIFY(HoverTooltip::TestAccess::isPending(*tip));
    QTRY_COMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), QStringLiteral("tip of beta"));
    // A row without a text shows none.
    movePointer(window, rowCentre(2));
    QVERIFY(!HoverTooltip::TestAccess::isPending(*tip));
    QTRY_VERIFY(!QToolTip::isVisible());
  }
};

BRISEN_TEST_MAIN(TestHoverTooltip)
#include "test_hover_tooltip.moc"
