// The client panel of a connection-manager tab against the stand-in core: which buttons each state
// of the client offers, and where the presses go (remote changes allowed, so presses act at once).
#include "desktop/pages/server_page_control_panel.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "cm_parts_fixture.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QImage>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

// Asks for visibility relative to the panel, so the answer does not depend on whether the panel's
// window is on screen yet. The names are sorted, so expected lists must be in alphabetical order.
QStringList shownButtons(const CmControlPanel& panel) {
  QStringList names;
  for (const QPushButton* b : panel.findChildren<QPushButton*>())
    if (b->isVisibleTo(&panel)) names << b->objectName();
  names.sort();
  return names;
}

} // namespace

class TestCmControlPanel : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<CmPartsWindow> w;

  // Searches the whole log, not just its last entry. The records are ordered JSON, whose
  // comparison respects key order, so an expected call must list its keys as the core logs them
  // ("op" first). A log that does not parse matches nothing instead of throwing.
  bool logged(const Json& call) {
    for (const Json& c : Json::parse(core.cmLog(), nullptr, false))
      if (c == call) return true;
    return false;
  }
  // Set the client's fields and the server model's flags before calling this: the tests read the
  // buttons from the panel as it was built. To see the effect of a later change they build another
  // one.
  std::unique_ptr<CmControlPanel> makePanel(const std::shared_ptr<Client>& client) {
    auto panel = std::make_unique<CmControlPanel>(w->app(), *w->ffi, client);
    panel->resize(300, 240);
    panel->show();
    return panel;
  }

private slots:
  void init() {
    core.reset();
    w = std::make_unique<CmPartsWindow>();
    QVERIFY(w->init());
    // Without this a press would first go through the click check, which waits on the window's
    // test clock, and nothing here advances that clock.
    w->setLocalOption("allow-remote-cm-modification", "Y");
  }
  void cleanup() {
    // Cleared while the FFI is still there, so the setting does not carry over into later tests.
    // Then the window goes before the core is reset.
    if (w && w->ffi) w->setLocalOption("allow-remote-cm-modification", "");
    w.reset();
    core.reset();
  }

  void buttonsFollowTheClient_data() {
    QTest::addColumn<bool>("authorized");
    QTest::addColumn<bool>("disconnected");
    QTest::addColumn<bool>("calls"); // in a call, a call incoming, switched sides
    QTest::addColumn<QString>("approveMode");
    QTest::addColumn<bool>("elevation"); // the core can elevate and the server model offers it
    QTest::addColumn<QStringList>("buttons");
    // Password-only approval leaves nothing to accept by hand, so even an available elevation adds
    // no button.
    QTest::newRow("waiting, password only, elevation") << false << false << false << "password" << true
                                                        << QStringList{"refuseButton"};
    QTest::newRow("waiting, click, elevation")
        << false << false << false << "click" << true << QStringList{"acceptAndElevateButton", "acceptButton", "refuseButton"};
    // An empty mode permits both ways of approval, so the plain accept button is offered as in
    // click mode.
    QTest::newRow("waiting, either") << false << false << false << "" << false << QStringList{"acceptButton", "refuseButton"};
    QTest::newRow("connected") << true << false << false << "" << false << QStringList{"disconnectButton"};
    QTest::newRow("connected, calls, elevation")
        << true << false << true << "" << true
        << QStringList{"acceptCallButton", "audioInputButton", "disconnectButton", "dismissCallButton",
                       "elevateButton", "stopVoiceCallButton", "switchSidesButton"};
    // Disconnection wins over everything else: with authorization, calls and elevation all
    // switched on, only "Close" is left.
    QTest::newRow("disconnected") << true << true << true << "" << true << QStringList{"closeButton"};
  }
  void buttonsFollowTheClient() {
    QFETCH(bool, authorized);
    QFETCH(bool, disconnected);
    QFETCH(bool, calls);
    QFETCH(QString, approveMode);
    QFETCH(bool, elevation);
    QFETCH(QStringList, buttons);
    // Elevation has two halves, the core's ability and the server model's offer. Each row turns
    // both on or off together, before the panel exists.
    QVERIFY(core.setFact("can_elevate", elevation ? "true" : "false"));
    w->ffi->serverModel().showElevation = elevation;
    w->ffi->serverModel().approveMode = approveMode;
    auto client = w->putClient(1);
    client->authorized = authorized;
    client->disconnected = disconnected;
    // One column drives all three flags, so the call row expects the buttons of an ongoing call,
    // an incoming call and switched sides side by side.
    client->inVoiceCall = client->incomingVoiceCall = client->fromSwitch = calls;
    auto panel = makePanel(client);
    QCOMPARE(shownButtons(*panel), buttons);
  }

  // Each button of the waiting and connected views carries its white icon before the label;
  // "Close" has none.
  void buttonsCarryTheirIcons() {
    QVERIFY(core.setFact("can_elevate", "true"));
    w->ffi->serverModel().showElevation = true;
    w->ffi->serverModel().approveMode = QStringLiteral("click");
    const std::map<QString, QString> icons{
        {"acceptAndElevateButton", "assets/cm_elevate.svg"}, {"audioInputButton", "assets/cm_call.svg"},
        {"stopVoiceCallButton", "assets/cm_call_end.svg"},   {"acceptCallButton", "assets/cm_call.svg"},
        {"dismissCallButton", "assets/cm_call_dismiss.svg"}, {"switchSidesButton", "assets/cm_switch_sides.svg"},
        {"elevateButton", "assets/cm_elevate.svg"},          {"disconnectButton", "assets/cm_disconnect.svg"},
        {"closeButton", ""}};
    // Collects the names met over the three states, so that a button which never appears cannot
    // pass unnoticed.
    std::set<QString> seen;
    // The pairs are a waiting, a connected and a disconnected client. Together they bring up all
    // nine buttons of the table.
    for (const auto& [authorized, disconnected] : {std::pair{false, false}, {true, false}, {true, true}}) {
      auto client = w->putClient(1);
      client->authorized = authorized;
      client->disconnected = disconnected;
      client->inVoiceCall = client->incomingVoiceCall = client->fromSwitch = true;
      auto panel = makePanel(client);
      // Takes in hidden children too, as only names and icons matter here.
      for (const QPushButton* b : panel->findChildren<QPushButton*>()) {
        const auto expected = icons.find(b->objectName());
        if (expected == icons.end()) continue; // the request card's own buttons
        seen.insert(b->objectName());
        QCOMPARE(b->property("iconAsset").toString(), expected->second);
        QCOMPARE(b->icon().isNull(), expected->second.isEmpty());
        if (b->icon().isNull()) continue;
        const QImage image = b->icon().pixmap(b->iconSize()).toImage();
        // A non-null icon could still draw nothing or in the wrong colour, so the image is
        // searched for one fully opaque white pixel. Smoothed edges are partly transparent and do
        // not count; the search stops at the first hit.
        bool white = false;
        for (int y = 0; y < image.height() && !white; ++y)
          for (int x = 0; x < image.width() && !white; ++x) white = image.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY2(white, qPrintable(b->objectName()));
      }
    }
    // Both hold unique names and only names from the table enter `seen`, so equal sizes mean that
    // each listed button was found.
    QCOMPARE(seen.size(), icons.size());
  }

  void acceptLetsTheClientIn() {
    auto client = w->putClient(1);
    client->authorized = false;
    auto panel = makePanel(client);
    QTest::mouseClick(panel->findChild<QPushButton*>("acceptButton"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return logged(Json::parse(R"({"op":"cm_login_res","id":1,"res":true})")); }));
    // The test shares the client object with the panel, so this checks that accepting also updates
    // the local record, beyond the answer sent to the core.
    QVERIFY(client->authorized);
  }

  void refuseClosesTheConnection() {
    auto client = w->putClient(1);
    client->authorized = false;
    auto panel = makePanel(client);
    QTest::mouseClick(panel->findChild<QPushButton*>("refuseButton"), Qt::LeftButton);
    // Refusing a waiting client sends the same call as disconnecting a connected one (see the
    // "disconnect" row further down).
    QVERIFY(waitUntil([&] { return logged(Json::parse(R"({"op":"cm_close_connection","id":1})")); }));
  }

  // "Elevate" withdraws both elevation buttons until the core offers elevation again.
  void elevateWithdrawsTheOffer() {
    QVERIFY(core.setFact("can_elevate", "true"));
    w->ffi->serverModel().showElevation = true;
    auto client = w->putClient(1);
    auto panel = makePanel(client);
    QTest::mouseClick(panel->findChild<QPushButton*>("elevateButton"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return logged(Json::parse(R"({"op":"cm_elevate_portable","id":1})")); }));
    QVERIFY(!w->ffi->serverModel().showElevation);
    // A new panel is built for each look, so the buttons reflect the flag as it is now rather than
    // as it was when the first panel was made.
    QVERIFY(!shownButtons(*makePanel(client)).contains("elevateButton"));
    // Stands for the core's renewed offer. The can_elevate fact has stayed true throughout, so
    // this flag alone brings the button back.
    w->ffi->serverModel().setShowElevation(true);
    QVERIFY(shownButtons(*makePanel(client)).contains("elevateButton"));
  }

  void callButtonsReachTheCore_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("call");
    QTest::newRow("stop") << "stopVoiceCallButton" << R"({"op":"cm_close_voice_call","id":1})";
    // Accept and dismiss share one operation and differ only in the "accept" value, which is why
    // whole records are compared and not just the names of the calls.
    QTest::newRow("accept") << "acceptCallButton" << R"({"op":"cm_handle_incoming_voice_call","id":1,"accept":true})";
    QTest::newRow("dismiss") << "dismissCallButton" << R"({"op":"cm_handle_incoming_voice_call","id":1,"accept":false})";
    QTest::newRow("switch sides") << "switchSidesButton" << R"({"op":"cm_switch_back","id":1})";
    QTest::newRow("disconnect") << "disconnectButton" << R"({"op":"cm_close_connection","id":1})";
  }
  void callButtonsReachTheCore() {
    QFETCH(QString, button);
    QFETCH(QString, call);
    auto client = w->putClient(1);
    // With all three flags on, one panel holds each button the rows name, so the rows need no
    // setup of their own.
    client->inVoiceCall = client->incomingVoiceCall = client->fromSwitch = true;
    auto panel = makePanel(client);
    QTest::mouseClick(panel->findChild<QPushButton*>(button), Qt::LeftButton);
    QVERIFY2(waitUntil([&] { return logged(Json::parse(call.toStdString())); }), core.cmLog().c_str());
  }

  void closeRemovesTheDisconnectedEntry() {
    auto client = w->putClient(1);
    // "Close" is offered only for a disconnected client. Pressing it removes the entry, a
    // different call from the one that closes a live connection.
    client->disconnected = true;
    auto panel = makePanel(client);
    QTest::mouseClick(panel->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return logged(Json::parse(R"({"op":"cm_remove_disconnected_connection","id":1})")); }));
  }
};

BRISEN_TEST_MAIN(TestCmControlPanel)
#include "test_cm_control_panel.moc"
