// The connection manager's split of its width between the client panel and the side page.
#include "desktop/pages/server_page_layout.h"

#include "test_main.h"

#include <QTest>

// The rows pin cmPageWidths on both sides of its limits; wherever there is a side page, the two
// widths add up to the whole.
class TestServerPageLayout : public QObject {
  Q_OBJECT
private slots:
  void widthIsShared_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("side"); // -1: no side page
    QTest::newRow("with the side page") << 700 << 300 << 400;
    QTest::newRow("a little short: the panel gives") << 690 << 290 << 400;
    QTest::newRow("wider: the side page takes it") << 760 << 300 << 460;
    QTest::newRow("the panel alone") << 300 << 300 << -1;
    QTest::newRow("the panel alone, a little short") << 280 << 280 << -1;
    // 60 short is too much to give: the panel stays at 300, wider than the 240 available.
    QTest::newRow("the panel alone, more than 50 short") << 240 << 300 << -1;
    QTest::newRow("with the side page, 50 short") << 650 << 250 << 400;
    // One pixel past what the panel gives up. At 650 it shrinks to 250 so that the side page keeps
    // 400; at 649 it is back at 300 and the side page gets 649 - 300 = 349.
    QTest::newRow("with the side page, 51 short") << 649 << 300 << 349;
    QTest::newRow("one more than the panel") << 301 << 300 << 1;
  }
  void widthIsShared() {
    QFETCH(int, width);
    QFETCH(int, panel);
    QFETCH(int, side);
    const CmPageWidths widths = cmPageWidths(width);
    QCOMPARE(widths.clientPanel, panel);
    QCOMPARE(widths.sidePage.value_or(-1), side);
  }
};

BRISEN_TEST_APPLESS_MAIN(TestServerPageLayout)
#include "test_server_page_layout.moc"
