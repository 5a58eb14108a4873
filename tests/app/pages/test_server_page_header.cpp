// The header of a connection-manager tab: the session line, the connected time on a clock driven by
// hand, the side-page button by client kind and state, and names shown as typed.
#include "desktop/pages/server_page_header.h"

#include "cm_client_fixture.h"
#include "context/app_context.h"
#include "manual_clock.h"
#include "models/server_model.h"
#include "shown_text.h"
#include "test_main.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <memory>

namespace {

// Takes the fixture's client of that type and sets only its authorization; the default is a client
// already let in, so waiting cases pass false.
std::shared_ptr<Client> client(ClientType type, bool authorized = true) {
  auto c = cmClient(type);
  c->authorized = authorized;
  return c;
}

} // namespace

// Each test builds its own CmHeader over a client and a ManualClock, shows it, and finds the child
// widgets by object name, so renaming one in the header breaks the lookups here. The clock is
// declared before the header and so destroyed after it; time is moved with advance, not by
// waiting.
class TestServerPageHeader : public CmPartTestBase {
  Q_OBJECT
private slots:
  void init() { makeWindow(); }
  void cleanup() { dropWindow(); }

  void kindAndSidePage_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("authorized");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("sideButton");
    QTest::newRow("remote") << int(ClientType::remote) << true << "" << true;
    // Same kind as the row above with authorization as the one difference, so the missing button
    // is down to the waiting state; the terminal and port forward rows are authorized and lack it
    // by kind.
    QTest::newRow("remote, waiting") << int(ClientType::remote) << false << "" << false;
    QTest::newRow("file") << int(ClientType::file) << true << "Transfer file" << true;
    QTest::newRow("camera") << int(ClientType::camera) << true << "View camera" << true;
    QTest::newRow("terminal") << int(ClientType::terminal) << true << "Terminal" << false;
    QTest::newRow("port forward") << int(ClientType::portForward) << true << "Port Forward: 10.0.0.5:3389" << false;
  }
  void kindAndSidePage() {
    QFETCH(int, type);
    QFETCH(bool, authorized);
    QFETCH(QString, session);
    QFETCH(bool, sideButton);
    ManualClock clock;
    CmHeader header(app(), client(ClientType(type), authorized), clock);
    int presses = 0;
    header.onSidePage = [&] { ++presses; };
    header.resize(300, 130);
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    QCOMPARE(header.findChild<QLabel*>("clientSession")->text(), session);
    // isVisible needs every ancestor shown too, which is why the test waits for exposure first.
    // The remote rows have no session text, and the label must then be hidden, not just blank.
    QCOMPARE(header.findChild<QLabel*>("clientSession")->isVisible(), !session.isEmpty());
    QCOMPARE(header.findChild<QLabel*>("clientPeerId")->text(), QStringLiteral("(100200300)"));
    auto* button = header.findChild<QToolButton*>("sidePageButton");
    QCOMPARE(button->isVisible(), sideButton);
    if (sideButton) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(presses, 1);
    }
  }

  void connectedTime() {
    ManualClock clock;
    auto c = client(ClientType::remote);
    CmHeader header(app(), c, clock);
    int firstShown = 0;
    header.afterFirstShown = [&] { ++firstShown; };
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    auto* time = header.findChild<QLabel*>("connectedTime");
    // Both pointers are read again after refresh(), so refresh() has to update these labels in
    // place; replacing them would leave the pointers dangling.
    auto* state = header.findChild<QLabel*>("clientState");
    QCOMPARE(state->text(), QStringLiteral("Connected"));
    for (int i = 0; i < 3; ++i) clock.advance(std::chrono::seconds(1));
    QCOMPARE(time->text(), QStringLiteral("00:00:03"));
    // Disconnected: the time holds.
    c->disconnected = true;
    // The flag was set straight on the shared client, so the header is told to read it again.
    // Still counting, it would show 00:00:08 after the next five seconds.
    header.refresh();
    clock.advance(std::chrono::seconds(5));
    QCOMPARE(time->text(), QStringLiteral("00:00:03"));
    QCOMPARE(state->text(), QStringLiteral("Disconnected"));
    QTRY_COMPARE(firstShown, 1);
    // Showing the same header a second time must leave the count at 1: the callback belongs to the
    // first show alone.
    header.hide();
    header.show();
    // A first-shown step of this show would be queued at it: a later queued step runs after it.
    bool after = false;
    QTimer::singleShot(0, &header, [&after] { after = true; });
    QTRY_VERIFY(after);
    QCOMPARE(firstShown, 1);
  }

  void waitingClientCountsNothing() {
    ManualClock clock;
    CmHeader header(app(), client(ClientType::remote, false), clock);
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    clock.advance(std::chrono::seconds(3));
    QCOMPARE(header.connectedSeconds(), 0);
    QVERIFY(!header.findChild<QLabel*>("connectedTime")->isVisible());
    QCOMPARE(header.findChild<QLabel*>("clientState")->text(), QStringLiteral("Request access to your device..."));
  }

  // A name too long for its line is drawn smaller until it fits, down to half the size; one too
  // long even then is cut with an ellipsis. A short one keeps the full size.
  void longNamesShrinkBeforeTheyAreCut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fit"); // "full", "smaller", "cut"
    QTest::newRow("short") << "Ann" << "full";
    QTest::newRow("a little long") << "Annabel Montgomery-Smith" << "smaller";
    QTest::newRow("far too long") << "Annabel Montgomery-Smith of the Very Long Family Name Society" << "cut";
  }
  void longNamesShrinkBeforeTheyAreCut() {
    QFETCH(QString, name);
    QFETCH(QString, fit);
    ManualClock clock;
    auto c = client(ClientType::remote);
    c->name = name;
    CmHeader header(app(), c, clock);
    header.resize(330, 130);
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    auto* label = header.findChild<QLabel*>("clientName");
    // The name is fitted to the label's width, so nothing is measured before the layout has given
    // it one.
    QTRY_VERIFY(label->width() > 50);
    const int pixels = label->font().pixelSize();
    // Comparing two booleans checks both ways: 20 pixels for the short name, anything but 20 for
    // the other two. The floor is 10, half of 20, and a cut name must have reached it, since
    // shrinking comes before cutting.
    QCOMPARE(pixels == 20, fit == QLatin1String("full"));
    QVERIFY(pixels >= 10);
    QCOMPARE(label->text() == name, fit != QLatin1String("cut"));
    if (fit == QLatin1String("cut")) {
      QCOMPARE(pixels, 10);
      QVERIFY(label->text().endsWith(QChar(0x2026)));
    }
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
  }

  void namesAreShownAsTyped() {
    ManualClock clock;
    auto c = client(ClientType::remote);
    c->name = QStringLiteral("<b>x</b>");
    CmHeader header(app(), c, clock);
    header.resize(300, 130);
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    auto* name = header.findChild<QLabel*>("clientName");
    // QLabel's default AutoText would take this name for markup and show a bold x. A tooltip has
    // no such format property, hence the comparison through shownToolTip.
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(name->text(), QStringLiteral("<b>x</b>"));
    QCOMPARE(shownToolTip(name->toolTip()), QStringLiteral("<b>x</b>"));
  }
};

BRISEN_TEST_MAIN(TestServerPageHeader)
#include "test_server_page_header.moc"
