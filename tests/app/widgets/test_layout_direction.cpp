// Texts and margins that follow the layout direction: a label's English text stands at the start
// of a right-to-left window, not on its left, and a layout's margins turn with the direction,
// whether the direction is set before or after.
#include "widgets/layout_direction.h"

#include "test_main.h"
#include "text_ink.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QWidget>

class TestLayoutDirection : public QObject {
  Q_OBJECT
private slots:
  void labelTextStandsAtTheStart_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("directionFirst"); // the window's direction set before the label is built
    QTest::newRow("left to right") << Qt::LeftToRight << false;
    QTest::newRow("right to left, set after") << Qt::RightToLeft << false;
    QTest::newRow("right to left, set before") << Qt::RightToLeft << true;
  }
  void labelTextStandsAtTheStart() {
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, directionFirst);
    QWidget window;
    if (directionFirst) window.setLayoutDirection(direction);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Settings"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    row->addWidget(label);
    alignToLayoutStart(label);
    if (!directionFirst) window.setLayoutDirection(direction);
    window.resize(300, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(label->layoutDirection(), direction);
    QCOMPARE(label->alignment() & Qt::AlignVertical_Mask, Qt::AlignBottom);
    const auto [first, last] = inkColumns(*label);
    QVERIFY2(first >= 0 && last - first < 150, qPrintable(QStringLiteral("ink %1..%2").arg(first).arg(last)));
    QVERIFY2(inkFromStart(*label) <= 3, qPrintable(QStringLiteral("ink %1..%2 of %3").arg(first).arg(last).arg(label->width())));
    // Turned back, it follows again.
    const Qt::LayoutDirection other = direction == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
    window.setLayoutDirection(other);
    QVERIFY(inkFromStart(*label) <= 3);
  }

  void marginsTurnWithTheDirection() {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    mirrorMarginsWithLayoutDirection(row, &window, QMargins(20, 5, 2, 7));
    QCOMPARE(row->contentsMargins(), QMargins(20, 5, 2, 7));
    window.setLayoutDirection(Qt::RightToLeft);
    QCOMPARE(row->contentsMargins(), QMargins(2, 5, 20, 7));
    window.setLayoutDirection(Qt::LeftToRight);
    QCOMPARE(row->contentsMargins(), QMargins(20, 5, 2, 7));
    // A nested layout follows the widget it lies in.
    QWidget parent;
    parent.setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(&parent);
    auto* nested = new QHBoxLayout;
    column->addLayout(nested);
    mirrorMarginsWithLayoutDirection(nested, &parent, QMargins(6, 0, 0, 0));
    QCOMPARE(nested->contentsMargins(), QMargins(0, 0, 6, 0));
    mirrorMarginsWithLayoutDirection(nullptr, &parent, QMargins()); // nothing to turn
  }
};

BRISEN_TEST_MAIN(TestLayoutDirection)
#include "test_layout_direction.moc"
