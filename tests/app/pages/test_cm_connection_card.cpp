// The page of a connection-manager tab against the stand-in core: which parts each client gets, the
// client made current once its page is shown, and the header's button opening the side page.
#include "desktop/pages/server_page_board.h"
#include "desktop/pages/server_page_card.h"
#include "desktop/pages/server_page_control_panel.h"
#include "desktop/pages/server_page_header.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "cm_parts_fixture.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// Each test gets its own core state and window from init. The cards are locals of the tests, so
// they are gone before cleanup destroys the window they were built on.
class TestCmConnectionCard : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<CmPartsWindow> w;

private slots:
  void init() {
    core.reset();
    // Made after the core's reset, so the window starts without anything an earlier test left
    // there.
    w = std::make_unique<CmPartsWindow>();
    QVERIFY(w->init());
    w->setLocalOption("allow-remote-cm-modification", "Y");
  }
  void cleanup() {
    // The option is cleared while the window's FFI still exists. The check covers an init that
    // failed before there was one.
    if (w && w->ffi) w->setLocalOption("allow-remote-cm-modification", "");
    w.reset();
    core.reset();
  }

  void partsFollowTheClient_data() {
    // The client type travels as an int and is cast back in the test, which spares registering the
    // enum as a meta type.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("disconnected");
    QTest::addColumn<bool>("board");
    QTest::addColumn<bool>("sideButton");
    QTest::newRow("remote") << int(ClientType::remote) << false << true << true;
    QTest::newRow("camera") << int(ClientType::camera) << false << true << true;
    // Disconnecting takes away the permission board but leaves the side button.
    QTest::newRow("remote, disconnected") << int(ClientType::remote) << true << false << true;
    QTest::newRow("file") << int(ClientType::file) << false << false << true;
    QTest::newRow("terminal") << int(ClientType::terminal) << false << false << false;
    QTest::newRow("port forward") << int(ClientType::portForward) << false << false << false;
  }
  void partsFollowTheClient() {
    QFETCH(int, type);
    QFETCH(bool, disconnected);
    QFETCH(bool, board);
    QFETCH(bool, sideButton);
    auto client = w->putClient(1, ClientType(type));
    // The terminal flag and the forwarded port are fields beside the type, so the test fills them
    // in to match it.
    client->isTerminal = ClientType(type) == ClientType::terminal;
    if (ClientType(type) == ClientType::portForward) client->portForward = QStringLiteral("10.0.0.5:22");
    client->disconnected = disconnected;
    std::unique_ptr<QWidget> card(buildConnectionCard(w->app(), *w->ffi, client));
    card->resize(300, 490);
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    QVERIFY(card->findChild<CmHeader*>());
    QVERIFY(card->findChild<CmControlPanel*>());
    // The two parts are checked differently: a board that does not apply is never built, while the
    // side button must exist in each of these cards and is only hidden. isVisible() also needs the
    // card itself to be shown first.
    QCOMPARE(card->findChild<PrivilegeBoard*>() != nullptr, board);
    QCOMPARE(card->findChild<QToolButton*>("sidePageButton")->isVisible(), sideButton);
  }

  void shownClientBecomesCurrent_data() {
    QTest::addColumn<QStringList>("tabs"); // the last one is selected
    QTest::addColumn<bool>("becomesCurrent");
    // Without tabs the controller must still report "7", although it has no tab with that key.
    QTest::newRow("no tabs") << QStringList{} << true;
    QTest::newRow("its tab selected") << QStringList{"3", "7"} << true;
    // Shown for a moment while the page view follows another selection.
    QTest::newRow("another tab selected") << QStringList{"7", "3"} << false;
  }
  void shownClientBecomesCurrent() {
    QFETCH(QStringList, tabs);
    QFETCH(bool, becomesCurrent);
    DesktopTabController& controller = w->ffi->serverModel().tabController;
    for (const QString& key : tabs) controller.add(TabInfo{.key = key});
    QStringList selected;
    // Hooked up after the tabs are added, so the selections made by adding them are not recorded
    // and the list holds only what the card causes.
    controller.onSelected = [&](const QString& key) { selected << key; };
    // Client 7 matches the tab key "7" in the rows above.
    std::unique_ptr<QWidget> card(buildConnectionCard(w->app(), *w->ffi, w->putClient(7)));
    card->show();
    if (becomesCurrent) {
      // Polled, because the card makes its client current in a step queued at its show, not inside
      // show() itself.
      QTRY_COMPARE(selected, QStringList{"7"});
    } else {
      QVERIFY(QTest::qWaitForWindowExposed(card.get()));
      // The header's first-shown step is queued at its show: a later queued step runs after it.
      bool after = false;
      QTimer::singleShot(0, card.get(), [&after] { after = true; });
      QTRY_VERIFY(after);
      // Meaningful only once `after` is set: before that, an empty list could just mean that the
      // header's step had not run yet.
      QCOMPARE(selected, QStringList{});
    }
  }

  void sideButtonOpensTheChat() {
    auto client = w->putClient(1);
    // Set before the card is built, since this id is what the chat's current key is compared with
    // at the end.
    client->peerId = QStringLiteral("100200300");
    std::unique_ptr<QWidget> card(buildConnectionCard(w->app(), *w->ffi, client));
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    QTest::mouseClick(card->findChild<QToolButton*>("sidePageButton"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return w->ffi->chatModel().isShowCMSidePage(); }));
    QCOMPARE(w->ffi->chatModel().currentKey().peerId, QStringLiteral("100200300"));
  }
};

BRISEN_TEST_MAIN(TestCmConnectionCard)
#include "test_cm_connection_card.moc"
