// How a session recovers, on a clock driven by hand: message boxes that retry after 1, 2, 4 s, the
// offline retries within 30 s, one pending restart at a time, the waiting-for-image box and its
// empty OS password, timers that die with their model, the audit GUID query, the monitor the
// user picked coming back after a restart, and a session whose window gave it none of these boxes.
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"
#include "common/theme.h"

#include "loopback_api_server.h"
#include "message_log.h"
#include "session_fixture.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"

#include <QAbstractButton>
#include <dlfcn.h>

#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const char* kRecoveryPeer = "900100300";

Json box(const std::string& type, const std::string& title, const std::string& text, bool hasRetry) {
  return Json{{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""},
              {"hasRetry", hasRetry ? "true" : ""}};
}

} // namespace

class TestSessionRecovery : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;

  void handle(FFI& ffi, const Json& event) {
    await(FfiModel::TestAccess::handleEvent(ffi.ffiModel(), event, ffi.sessionId, QString::fromLatin1(kRecoveryPeer)));
  }
  int64_t reconnects() {
    core.waitIdle();
    QCoreApplication::processEvents();
    return core.calls("session_reconnect");
  }
  // Reconnects seen once the clock moved on.
  int64_t reconnectsAfter(std::chrono::milliseconds by) {
    f->clock->advance(by);
    core.drain();
    return reconnects();
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({js("{'id': '900100300', 'frame_interval_ms': 30, "
                             "'displays': [{'width': 320, 'height': 200}, {'x': 320, 'width': 320, 'height': 200}]}")}));
  }
  void cleanup() {
    f.reset();
    core.reset();
  }

  void retriesDoubleThenReset() {
    auto ffi = f->makeSession();
    const int64_t base = reconnects();
    const auto error = box("error", "Connection Error", "Connection reset", true);
    const std::chrono::seconds expected[] = {1s, 2s, 4s};
    int64_t seen = base;
    for (auto delay : expected) {
      handle(*ffi, error);
      QCOMPARE(f->ui.boxes.back().reconnectTimeout, std::optional<int>(int(delay.count())));
      QCOMPARE(reconnectsAfter(delay - 1ms), seen);
      QCOMPARE(reconnectsAfter(1ms), ++seen);
    }
    // A box without retry: the next delay is 1 s again.
    handle(*ffi, box("error", "Connection Error", "Connection reset", false));
    QCOMPARE(ffi->ffiModel().retryDelaySeconds, 1);
    handle(*ffi, error);
    QCOMPARE(reconnectsAfter(1s), seen + 1);
  }

  // The delay stops doubling at the most the timer can hold.
  void retryDelaySaturates() {
    auto ffi = f->makeSession();
    ffi->ffiModel().retryDelaySeconds = FfiModel::kMaxRetryDelaySeconds / 2 + 1;
    handle(*ffi, box("error", "Connection Error", "Connection reset", true));
    QCOMPARE(ffi->ffiModel().retryDelaySeconds, FfiModel::kMaxRetryDelaySeconds);
    handle(*ffi, box("error", "Connection Error", "Connection reset", true));
    QCOMPARE(ffi->ffiModel().retryDelaySeconds, FfiModel::kMaxRetryDelaySeconds);
    QVERIFY(FfiModel::TestAccess::retryTimer(ffi->ffiModel()).isActive());
  }

  void offlineRetriesOnlyAfterPeerInfoWithin30s() {
    auto ffi = f->makeSession();
    const auto offline = box("error", "Connection Error", "Remote desktop is offline", false);
    handle(*ffi, offline);
    QCOMPARE(f->ui.boxes.back().hasReconnect, false); // never connected: no retry
    QVERIFY(!FfiModel::TestAccess::retryTimer(ffi->ffiModel()).isActive());

    ffi->ffiModel().peerInfo().loaded.set(true);
    handle(*ffi, offline); // the first retry: the 30 s start here
    QVERIFY(f->ui.boxes.back().hasReconnect);
    const int64_t base = reconnects();
    QCOMPARE(reconnectsAfter(1s), base + 1);
    f->clock->advance(28s);
    handle(*ffi, offline); // 29 s after the first
    QVERIFY(f->ui.boxes.back().hasReconnect);
    f->clock->advance(1s);
    handle(*ffi, offline); // 30 s: no more
    QCOMPARE(f->ui.boxes.back().hasReconnect, false);
    QVERIFY(!FfiModel::TestAccess::retryTimer(ffi->ffiModel()).isActive());
    QCOMPARE(ffi->ffiModel().retryDelaySeconds, 1);
  }

  void secondRestartWithin5sDropped() {
    auto ffi = f->makeSession();
    const auto restarting = box("restarting", "Restarting remote device", "remote_restarting_tip", false);
    const int64_t base = reconnects();
    handle(*ffi, restarting);
    QCOMPARE(reconnects(), base + 1);
    f->clock->advance(2s);
    handle(*ffi, restarting);
    QCOMPARE(reconnects(), base + 1);
    QCOMPARE(reconnectsAfter(3s), base + 2); // the timer's own reconnect
    handle(*ffi, restarting); // the timer is done: a new restart counts
    QCOMPARE(reconnects(), base + 3);
  }

  // Timers belong to their model: closing or destroying the session object leaves nothing to fire.
  void timersDieWithTheirModel_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("end");
    QTest::newRow("restart, closed") << "restarting" << "close";
    QTest::newRow("restart, destroyed") << "restarting" << "destroy";
    QTest::newRow("privacy box, closed") << "privacy" << "close";
    QTest::newRow("privacy box, destroyed") << "privacy" << "destroy";
    QTest::newRow("retry box, destroyed") << "retry" << "destroy";
  }
  void timersDieWithTheirModel() {
    QFETCH(QString, event);
    QFETCH(QString, end);
    auto ffi = f->makeSession();
    if (event == QLatin1String("restarting"))
      handle(*ffi, box("restarting", "Restarting remote device", "remote_restarting_tip", false));
    else if (event == QLatin1String("privacy"))
      handle(*ffi, box("error", "Privacy mode", "Failed to turn on privacy mode", false));
    else
      handle(*ffi, box("error", "Connection Error", "Connection reset", true));
    QVERIFY(f->clock->activeTimers() > 0);
    const size_t boxes = f->ui.boxes.size();
    const int64_t base = reconnects();
    if (end == QLatin1String("close")) await(ffi->close());
    else ffi.reset();
    QCOMPARE(f->clock->activeTimers(), 0);
    QCOMPARE(reconnectsAfter(10s), base);
    QCOMPARE(f->ui.boxes.size(), boxes);
  }

  void waitingBoxSendsEmptyOsPassword_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("passwords");
    QTest::newRow("no frame") << "" << 1;
    QTest::newRow("a frame came") << "frame" << 0;
    QTest::newRow("render path changing") << "refreshing" << 0;
  }
  void waitingBoxSendsEmptyOsPassword() {
    QFETCH(QString, meanwhile);
    QFETCH(int, passwords);
    auto ffi = f->makeSession();
    const int64_t base = core.calls("session_input_os_password");
    handle(*ffi, box("success", "Successful", "Connected, waiting for image...", false));
    const QString tag = ffi->sessionId.toString(QUuid::WithoutBraces) + QStringLiteral("-waiting-for-image");
    QVERIFY(waitUntil([&] { return ffi->dialogManager().existing(tag); }));
    if (meanwhile == QLatin1String("frame")) await(FFI::TestAccess::onEvent2UIRgba(*ffi));
    if (meanwhile == QLatin1String("refreshing")) ffi->ffiModel().refreshing = true;
    f->clock->advance(1499ms);
    core.drain();
    QCOMPARE(core.calls("session_input_os_password"), base);
    f->clock->advance(1ms);
    QVERIFY(f->waitCalls("session_input_os_password", base + passwords));
    core.drain();
    QCOMPARE(core.calls("session_input_os_password"), base + passwords);
    if (passwords) QVERIFY(core.lastArgs("session_input_os_password").find(",0]") != std::string::npos);
    // The first frame takes the box away.
    if (meanwhile == QLatin1String("frame")) QVERIFY(!ffi->dialogManager().existing(tag));
  }

  // The query of the audit GUID stops at a status other than 200 and tries again on no GUID.
  void auditGuid_data() {
    QTest::addColumn<QStringList>("replies"); // "<status> <body>"
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("guid");
    QTest::newRow("500") << QStringList{QStringLiteral("500 {}")} << 1 << "";
    QTest::newRow("null, empty, g-1") << QStringList{QStringLiteral("200 null"), JS("200 ''"), JS("200 'g-1'")} << 3
                                      << "g-1";
  }
  void auditGuid() {
    QFETCH(QStringList, replies);
    QFETCH(int, requests);
    QFETCH(QString, guid);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    const QString path = QStringLiteral("/api/audit/conn/active");
    auto route = [&](const QString& reply) {
      const int space = reply.indexOf(u' ');
      server.setRoute("GET", path, {reply.left(space).toInt(), {}, reply.mid(space + 1).toUtf8()});
    };
    QVERIFY(f->peers.putPeer("{\"id\": \"900100300\", \"frame_interval_ms\": 30, \"audit\": {\"conn\": \"" +
                             server.url(QStringLiteral("/api/audit/conn")).toStdString() + "\"}}"));
    await(f->bridge().mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
    route(replies[0]);
    auto ffi = f->makeSession();
    SessionStartOptions o;
    o.id = QString::fromLatin1(kRecoveryPeer);
    ffi->start(o);
    const std::chrono::seconds waits[] = {1s, 1s, 2s, 2s, 3s};
    for (int i = 1; i < replies.size(); ++i) {
      // The first request may wait on the system's proxy settings: allow it time.
      QVERIFY(waitUntil([&] { return server.requests().size() == i; }, 30000));
      // The answer read, the query waits before trying again.
      QVERIFY(waitUntil([&] { return FfiModel::TestAccess::auditTimer(ffi->ffiModel()).isActive(); }));
      route(replies[i]);
      f->clock->advance(waits[i - 1]);
    }
    QVERIFY(waitUntil([&] { return server.requests().size() == requests; }, 30000));
    f->clock->advance(10s);
    // A request too many would reach the loopback server over the network, which no barrier covers.
    settleFor(100);
    QCOMPARE(server.requests().size(), requests);
    QCOMPARE(server.requests()[0].path, path);
    const QString stored = f->bridge().sessionGetAuditGuid(ffi->sessionId);
    if (guid.isEmpty()) QCOMPARE(core.calls("session_set_audit_guid"), 0);
    else QVERIFY(waitUntil([&] { return f->bridge().sessionGetAuditGuid(ffi->sessionId) == guid; }));
    Q_UNUSED(stored);
  }

  void auditQueryKeepsThePeerIdOneValue() {
    const QString url = auditGuidQueryUrl(QStringLiteral("http://h/api/audit/conn/active"), QStringLiteral("123@srv?key=k"),
                                          QStringLiteral("77&x=1"), 2);
    const QUrlQuery query(QUrl(url).query(QUrl::FullyEncoded));
    QCOMPARE(query.queryItems().size(), 3);
    QCOMPARE(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("123@srv?key=k"));
    QCOMPARE(query.queryItemValue(QStringLiteral("session_id"), QUrl::FullyDecoded), QStringLiteral("77&x=1"));
    QCOMPARE(query.queryItemValue(QStringLiteral("conn_type")), QStringLiteral("2"));
  }

  // The relay hint's own alert: its buttons in order, and what each does.
  void relayHint_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("press"); // a button's text, or "Esc"
    QTest::addColumn<int>("closedTabs");
    QTest::addColumn<QString>("reconnect"); // the forceRelay sent with it, "" for none
    const QStringList hint{"Close", "Connect via relay", "Retry"};
    const QStringList hint2{"Close", "Retry", "Connect via relay"};
    for (const auto& [type, order] : {std::pair{QStringLiteral("relay-hint"), hint}, std::pair{QStringLiteral("relay-hint2"), hint2}}) {
      const QByteArray t = type.toUtf8();
      QTest::newRow(t + ", Close") << type << order << "Close" << 1 << "";
      QTest::newRow(t + ", Esc") << type << order << "Esc" << 1 << "";
      QTest::newRow(t + ", Retry") << type << order << "Retry" << 0 << "false";
      QTest::newRow(t + ", Connect via relay") << type << order << "Connect via relay" << 0 << "true";
    }
  }
  void relayHint() {
    QFETCH(QString, type);
    QFETCH(QStringList, buttons);
    QFETCH(QString, press);
    QFETCH(int, closedTabs);
    QFETCH(QString, reconnect);
    auto ffi = f->makeSession();
    const int64_t base = reconnects();
    handle(*ffi, box(type.toStdString(), "Connection Error", "Failed to connect via relay server", false));
    const QString tag = ffi->sessionId.toString(QUuid::WithoutBraces) + u'-' + type;
    QVERIFY(waitUntil([&] { return ffi->dialogManager().existing(tag) && f->window.top(); }));
    CustomAlertDialog* dialog = f->window.top();
    QCOMPARE(buttonTexts(dialog), buttons);
    QVERIFY(f->ui.boxes.empty()); // not the general message box
    // "Connect via relay" is green: outlined for the first kind, filled for the second.
    QAbstractButton* relay = buttonNamed(dialog, QStringLiteral("Connect via relay"));
    QVERIFY(relay);
    QCOMPARE(relay->property(MyTheme::kButtonKindProperty).toString(),
             type == QLatin1String("relay-hint") ? QStringLiteral("outlined") : QStringLiteral("filled"));
    QVERIFY(relay->styleSheet().contains(QColor(theme_colors::green).name(QColor::HexArgb), Qt::CaseInsensitive));
    QCOMPARE(buttonNamed(dialog, QStringLiteral("Close"))->property(MyTheme::kButtonKindProperty).toString(),
             QStringLiteral("outlined"));

    if (press == QLatin1String("Esc")) {
      QVERIFY(f->window.topHasFocus());
      f->window.key(Qt::Key_Escape);
    } else {
      buttonNamed(dialog, press)->click();
    }
    QVERIFY(waitUntil([&] { return !ffi->dialogManager().existing(tag); }));
    QCOMPARE(f->ui.closedTabs, closedTabs);
    if (reconnect.isEmpty()) {
      QCOMPARE(reconnects(), base);
    } else {
      QCOMPARE(reconnects(), base + 1);
      const std::string args = core.lastArgs("session_reconnect");
      QVERIFY2(QString::fromStdString(args).endsWith(reconnect + u']'), args.c_str());
    }
  }

  // Without the window's boxes and dialog-manager calls the session logs what it could not show
  // and still takes its own steps.
  void withoutTheWindowsBoxes_data() {
    QTest::addColumn<QString>("event"); // JSON with single quotes
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("stillCalled"); // a core call the model still makes, "" for none
    QTest::newRow("relay hint")
        << "{'name': 'msgbox', 'type': 'relay-hint', 'title': 'Connection Error', "
           "'text': 'Failed to connect via relay server', 'link': '', 'hasRetry': ''}"
        << "no dialog for the relay hint" << "";
    QTest::newRow("waiting for the first image")
        << "{'name': 'msgbox', 'type': 'success', 'title': 'Successful', "
           "'text': 'Connected, waiting for image...', 'link': '', 'hasRetry': ''}"
        << "no dialog for the wait for the first image" << "session_input_os_password";
    QTest::newRow("reconnect's loading box")
        << "{'name': 'msgbox', 'type': 'restarting-show', 'title': 'Restarting remote device', "
           "'text': 'remote_restarting_tip', 'link': '', 'hasRetry': ''}"
        << "no loading box for the session" << "session_reconnect";
    QTest::newRow("print job") << "{'name': 'printer_request', 'id': 7, 'path': '/tmp/job.pdf'}"
                               << "no dialog for the print job" << "";
    QTest::newRow("screenshot") << "{'name': 'screenshot', 'msg': ''}" << "no dialog for the screenshot" << "";
    QTest::newRow("cancelled box") << "{'name': 'cancel_msgbox', 'tag': 'input-password'}"
                                   << "no way to dismiss the session's dialog" << "";
  }
  void withoutTheWindowsBoxes() {
    QFETCH(QString, event);
    QFETCH(QString, logged);
    QFETCH(QString, stillCalled);
    auto ffi = f->makeSession();
    SessionUi& ui = ffi->ui();
    ui.dialogs.showRelayHintDialog = {};
    ui.dialogs.showConnectedWaitingForImage = {};
    ui.dialogs.printerRequest = {};
    ui.dialogs.screenshot = {};
    ui.dialogManager.dismissAll = {};
    ui.dialogManager.dismissByTag = {};
    ui.dialogManager.showLoading = {};
    const QByteArray call = stillCalled.toUtf8();
    const int64_t before = call.isEmpty() ? 0 : core.calls(call.constData());
    MessageLog log;
    handle(*ffi, Json::parse(js(event.toUtf8().constData())));
    f->clock->advance(1500ms); // the empty OS password's wait
    core.drain();
    waitUntil([&] { return log.count(logged) >= 1; });
    QVERIFY2(log.count(logged) >= 1, qPrintable(log.lines().join(u'\n')));
    QVERIFY(ffi->dialogManager().tags().isEmpty());
    QVERIFY(f->ui.boxes.empty());
    QCOMPARE(f->ui.closedTabs, 0);
    if (!call.isEmpty()) QVERIFY(f->waitCalls(call.constData(), before + 1));
  }

  // The window makes the session's dialog manager; without it asking for one fails with a debug line.
  void noDialogManagerWithoutTheWindow() {
    auto ffi = f->makeSession();
    ffi->ui().dialogManager.make = {};
    MessageLog log;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ffi->dialogManager());
    QCOMPARE(log.count(QStringLiteral("the window made no dialog manager")), 1);
  }

  // A wrong password: the dialog asks again, the right one connects and frames come.
  void recoversFromWrongPassword() {
    QVERIFY(f->peers.putPeer(js("{'id': '900100300', 'password': 'right-one', 'frame_interval_ms': 30}")));
    auto ffi = f->makeSession();
    int asked = 0;
    FFI* session = ffi.get();
    ffi->ui().dialogs.wrongPasswordDialog = [&asked, session](QUuid id, OverlayDialogManager&, QString, QString, QString) {
      ++asked;
      session->login(QString(), QString(), id, QStringLiteral("right-one"), false);
    };
    SessionStartOptions o;
    o.id = QString::fromLatin1(kRecoveryPeer);
    o.password = QStringLiteral("wrong-one");
    ffi->start(o);
    QVERIFY(waitUntil([&] { return ffi->imageModel().image() != nullptr; }));
    QCOMPARE(asked, 1);
    QCOMPARE(f->peers.state(ffi->sessionId), std::string("connected"));
  }

  // The peer goes offline after it was connected: the session retries by itself and comes back.
  void recoversFromAnOfflineSpell() {
    auto setOnline = reinterpret_cast<bool (*)(const char*, bool)>(dlsym(core.handle(), "tavrisol_test_session_set_peer_online"));
    QVERIFY(setOnline);
    auto ffi = f->connect(kRecoveryPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    QVERIFY(setOnline(kRecoveryPeer, false));
    QVERIFY(waitUntil([&] { return f->ui.hasBox(QStringLiteral("Remote desktop is offline")); }));
    QVERIFY(f->ui.boxes.back().hasReconnect);
    QVERIFY(setOnline(kRecoveryPeer, true));
    ffi->imageModel().disposeImage();
    const int64_t base = reconnects();
    QCOMPARE(reconnectsAfter(1s), base + 1);
    QVERIFY(waitUntil([&] { return ffi->imageModel().image() != nullptr; }));
    QCOMPARE(f->peers.state(ffi->sessionId), std::string("connected"));
    QCOMPARE(ffi->ffiModel().retryDelaySeconds, 1); // peer information with displays resets it
  }

  // The user picked monitor 1; the peer restarts and comes back on display 0: monitor 1 is opened
  // again, once.
  void pickedMonitorComesBackAfterRestart() {
    QVERIFY(f->peers.putPeer(js("{'id': '900100300', 'frame_interval_ms': 30, 'reconnect_on_primary': true, "
                                "'displays': [{'width': 320, 'height': 200}, {'x': 320, 'width': 320, 'height': 200}]}")));
    auto ffi = f->connect(kRecoveryPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    openMonitorInTheSameTab(1, *ffi, ffi->ffiModel().peerInfo());
    QVERIFY(waitUntil([&] { return f->peers.shownDisplays(ffi->sessionId) == nlohmann::json::array({1}); }));
    QCOMPARE(ffi->ffiModel().selectedMonitor, std::optional<int>(1));

    const int64_t switches = core.calls("session_switch_display");
    const int64_t infos = ffi->ffiModel().peerInfo().displayCount(); // stays 2
    QVERIFY(f->peers.sendEvent(ffi->sessionId,
                               js("{'name': 'msgbox', 'type': 'restarting', 'title': 'Restarting remote device', "
                                  "'text': 'remote_restarting_tip', 'link': '', 'hasRetry': ''}")));
    // The core reconnects on display 0, the first frame restores monitor 1.
    QVERIFY(waitUntil([&] { return core.calls("session_switch_display") == switches + 1; }));
    QVERIFY(core.lastArgs("session_switch_display").find("[1]") != std::string::npos);
    QVERIFY(waitUntil([&] { return f->peers.shownDisplays(ffi->sessionId) == nlohmann::json::array({1}); }));
    QCOMPARE(ffi->ffiModel().peerInfo().currentDisplay, 1);
    // Neither the fallback timer nor the restart timer adds anything.
    f->clock->advance(6s);
    core.drain();
    QCOMPARE(core.calls("session_switch_display"), switches + 1);
    QCOMPARE(ffi->ffiModel().peerInfo().displayCount(), infos);
  }
};

BRISEN_TEST_MAIN(TestSessionRecovery)
#include "test_session_recovery.moc"
