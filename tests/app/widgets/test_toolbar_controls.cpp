// The control menu's records and the toolbar's shortcut registration over sessions with the stand-in
// core's demo peers: which entries a session shows, what they send, and that a bound key runs exactly
// what the entry would run at that moment.
#include "widgets/toolbar.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/peer_info.h"
#include "models/shortcut_model.h"

#include "message_log.h"
#include "test_main.h"
#include "tests/app/models/session_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QTest>

namespace {

// Sessions connect to a scripted core, a test changes the state the toolbar reads, and the result
// is checked as menu labels, registered shortcut handlers and counted core calls. Building the
// control menu has a side effect the tests rely on: toolbarControls() returns the records and also
// rebinds the handlers of its shortcut group. A changed session therefore shows in menu and keys
// only after a rebuild, which a test does itself or leaves to the refresher that runs when a key
// is triggered. Call counts belong to the core, so they add up over the sessions of one test.
const char* kControlsPeer = "700600200";

// What a record shows: its text, "-" for a divider, the text of a label widget.
QString controlsLabelOf(const TTextMenu& record) {
  if (record.divider) return QStringLiteral("-");
  if (!record.child.widget) return record.child.text;
  // The record carries a factory, not a widget, so each lookup builds a fresh one and the
  // unique_ptr deletes it once its text is read.
  std::unique_ptr<QWidget> widget(record.child.widget());
  auto* label = qobject_cast<QLabel*>(widget.get());
  // The label may be the widget itself or sit somewhere inside it. With neither, the fixed
  // "<widget>" text stands in, so the record still takes its place in a compared list.
  if (!label) label = widget->findChild<QLabel*>();
  return label ? label->text() : QStringLiteral("<widget>");
}

QStringList controlsLabels(const std::vector<TTextMenu>& records) {
  QStringList out;
  for (const auto& r : records) out << controlsLabelOf(r);
  return out;
}

// Returns the first match as a pointer into `records`, or null. It dangles once that vector is
// reassigned or destroyed, so a test that rebuilds the menu has to look its entry up again.
const TTextMenu* controlsFind(const std::vector<TTextMenu>& records, const QString& label) {
  for (const auto& r : records)
    if (controlsLabelOf(r) == label) return &r;
  return nullptr;
}

} // namespace

class TestToolbarControls : public QObject {
  Q_OBJECT
  StandInCore core;
  // Declared after `core`, which it is built on, so it is destroyed first.
  std::unique_ptr<SessionFixture> f;

  // A connected session to the demo Windows peer.
  std::unique_ptr<FFI> session() {
    // Waits for the first frame and the peer info, so the tests can overwrite platform and version
    // afterwards. The result may be null, and callers check it before use.
    auto ffi = f->connect(kControlsPeer, SessionFixture::Ready::frameAndPeerInfo);
    return ffi;
  }

private slots:
  // A fresh window and core state each time: the core counts the sessions a test left open.
  void init() {
    core.reset();
    f.reset();
    f = std::make_unique<SessionFixture>(core);
    // When this check fails, Qt Test does not run the test function, so the tests can count on a
    // started fixture.
    QVERIFY(f->startWith({remoteWindowPeerOnControls()}));
  }
  void cleanup() { f.reset(); }

  void controlTable_data() {
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("keyboard"); // -1 missing from the map, 0 withdrawn, 1 granted
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<bool>("sas");
    QTest::addColumn<bool>("canElevate");
    QTest::addColumn<QStringList>("expected");
    // The block shared by the rows without a camera; its closing "-" is the divider. The lists are
    // compared whole, so the order of entries matters as well as their presence.
    const QStringList connects{QStringLiteral("Transfer file"), QStringLiteral("View camera"), QStringLiteral("Terminal (beta)"),
                               QStringLiteral("TCP tunneling"), QStringLiteral("Note"), QStringLiteral("-")};
    // This Windows peer reports no SAS, so Ctrl + Alt + Del is missing although the keyboard is
    // granted. The next row turns SAS on and the entry appears.
    QTest::newRow("windows, keyboard granted, elevation possible")
        << false << "Windows" << "1.4.0" << 1 << false << false << true
        << (QStringList{"Request Elevation", "OS Password", "Send clipboard keystrokes"} + connects +
            QStringList{"Restart remote device", "Insert Lock", "Block user input", "Switch Sides", "Refresh", "Take screenshot"});
    QTest::newRow("keyboard missing from the map counts as granted")
        << false << "Windows" << "1.4.0" << -1 << false << true << false
        << (QStringList{"OS Password", "Send clipboard keystrokes"} + connects +
            QStringList{"Insert Ctrl + Alt + Del", "Restart remote device", "Insert Lock", "Block user input", "Switch Sides",
                        "Refresh", "Take screenshot"});
    // SAS and elevation are both possible here, so the missing Ctrl + Alt + Del and Request
    // Elevation entries come from the keyboard permission alone.
    QTest::newRow("keyboard withdrawn drops 1-3, 11, 13-15")
        << false << "Windows" << "1.4.0" << 0 << false << true << true
        << (connects + QStringList{"Restart remote device", "Refresh", "Take screenshot"});
    // Differs from the next row only in view-only. The comparison shows what that mode takes away:
    // Ctrl + Alt + Del and Insert Lock go, while OS Password and the clipboard keystrokes stay.
    QTest::newRow("view-only linux keeps the non-input entries")
        << false << "Linux" << "1.4.0" << 1 << true << false << false
        << (QStringList{"OS Password", "Send clipboard keystrokes"} + connects +
            QStringList{"Restart remote device", "Switch Sides", "Refresh", "Take screenshot"});
    QTest::newRow("linux: ctrl+alt+del without SAS")
        << false << "Linux" << "1.4.0" << 1 << false << false << false
        << (QStringList{"OS Password", "Send clipboard keystrokes"} + connects +
            QStringList{"Insert Ctrl + Alt + Del", "Restart remote device", "Insert Lock", "Switch Sides", "Refresh",
                        "Take screenshot"});
    QTest::newRow("android: no clipboard keys, restart or switch")
        << false << "Android" << "1.4.0" << 1 << false << false << false
        << (QStringList{"OS Password"} + connects + QStringList{"Insert Lock", "Refresh", "Take screenshot"});
    QTest::newRow("peer older than 1.2.0: no switch")
        << false << "Mac OS" << "1.1.9" << 1 << false << false << false
        << (QStringList{"OS Password", "Send clipboard keystrokes"} + connects +
            QStringList{"Restart remote device", "Insert Lock", "Refresh", "Take screenshot"});
    // An empty version also costs the session Switch Sides, just as a version below 1.2.0 does.
    QTest::newRow("no peer version yet: no refresh")
        << false << "Windows" << "" << 1 << false << false << false
        << (QStringList{"OS Password", "Send clipboard keystrokes"} + connects +
            QStringList{"Restart remote device", "Insert Lock", "Block user input", "Take screenshot"});
    // Keyboard, SAS and elevation are all granted, so only the connection type can be what
    // shortens the list.
    QTest::newRow("camera: refresh and screenshot at most")
        << true << "Windows" << "1.4.0" << 1 << false << true << true << QStringList{"Refresh", "Take screenshot"};
  }
  void controlTable() {
    QFETCH(bool, camera);
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(int, keyboard);
    QFETCH(bool, viewOnly);
    QFETCH(bool, sas);
    QFETCH(bool, canElevate);
    QFETCH(QStringList, expected);
    auto ffi = session();
    QVERIFY(ffi);
    if (camera) ffi->connType = ConnType::viewCamera;
    PeerInfo& pi = ffi->ffiModel().peerInfo();
    pi.platform = platform;
    pi.version = version;
    pi.sasEnabled = sas;
    ffi->elevationModel().canElevate = canElevate;
    ffi->elevationModel().portableServiceRunning = false;
    // The connected peer may have filled the map already. Clearing it first makes -1 mean a truly
    // absent key, which counts as granted, unlike a stored false.
    FfiModel::TestAccess::clearPermissions(ffi->ffiModel());
    if (keyboard >= 0) ffi->ffiModel().permissions()[QStringLiteral("keyboard")] = keyboard == 1;
    ffi->ffiModel().viewOnly = viewOnly;
    QCOMPARE(controlsLabels(toolbarControls(nullptr, QString::fromLatin1(kControlsPeer), *ffi)), expected);
  }

  void secondSessionDropsSwitchSides() {
    auto first = session();
    QVERIFY(first);
    // Switch Sides depends on the peer version as well, so a recent one is set to leave the
    // session count as the only reason for the entry to go.
    first->ffiModel().peerInfo().version = QStringLiteral("1.4.0");
    const QString id = QString::fromLatin1(kControlsPeer);
    QVERIFY(controlsFind(toolbarControls(nullptr, id, *first), QStringLiteral("Switch Sides")));
    QVERIFY(ShortcutModel::TestAccess::hasHandler(first->shortcutModel(), QStringLiteral("switch_sides")));
    auto second = session();
    QVERIFY(second);
    // The first session's menu is built again because opening the second one does not by itself
    // change records already returned. The rebuild also has to unbind the key, which the next
    // check covers.
    QVERIFY(!controlsFind(toolbarControls(nullptr, id, *first), QStringLiteral("Switch Sides")));
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(first->shortcutModel(), QStringLiteral("switch_sides")));
  }

  // Two presses within the 30 seconds take one screenshot; the entry then shows the wait and its
  // key has no handler; afterwards another one may be taken.
  void screenshotGuard() {
    auto ffi = session();
    QVERIFY(ffi);
    const QString id = QString::fromLatin1(kControlsPeer);
    auto records = toolbarControls(nullptr, id, *ffi);
    const TTextMenu* take = controlsFind(records, QStringLiteral("Take screenshot"));
    QVERIFY(take && take->onPressed);
    // No "screenshot" event comes back this time: the wait lasts its 30 seconds.
    core.scriptDefault("session_take_screenshot");
    // Both presses go through the same record, built before any screenshot was taken. The guard
    // must therefore act inside the callback; disabling the entry at the next rebuild would come
    // too late for the second press.
    take->onPressed();
    take->onPressed();
    QVERIFY(f->waitCalls("session_take_screenshot", 1));
    settleFor(50); // the second press takes none
    QCOMPARE(core.calls("session_take_screenshot"), 1);
    // Replaces the vector that `take` points into, so `take` must not be used again until it is
    // looked up anew.
    records = toolbarControls(nullptr, id, *ffi);
    const TTextMenu* waiting = controlsFind(records, QStringLiteral("Taking screenshot ..."));
    QVERIFY(waiting && !waiting->onPressed);
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("screenshot")));
    f->clock->advance(std::chrono::seconds(30));
    records = toolbarControls(nullptr, id, *ffi);
    take = controlsFind(records, QStringLiteral("Take screenshot"));
    QVERIFY(take && take->onPressed);
    // The key is tried instead of the entry to show that its handler came back with the rebuild.
    // The expected count is 2 because the first screenshot is still included.
    await(ffi->shortcutModel().triggered(QStringLiteral("screenshot")));
    QVERIFY(f->waitCalls("session_take_screenshot", 2));
  }

  void screenshotOfAllDisplaysIsRefused() {
    auto ffi = session();
    QVERIFY(ffi);
    // A display index of -1 stands for all displays. The entry stays pressable and the refusal
    // happens in its callback.
    ffi->ffiModel().peerInfo().currentDisplay = -1;
    auto records = toolbarControls(nullptr, QString::fromLatin1(kControlsPeer), *ffi);
    const TTextMenu* take = controlsFind(records, QStringLiteral("Take screenshot"));
    QVERIFY(take && take->onPressed);
    take->onPressed();
    settleFor(50); // none is taken
    QCOMPARE(core.calls("session_take_screenshot"), 0);
    // A refused request must not start the 30 second wait, or the next valid one would be blocked
    // for nothing.
    QVERIFY(!ffi->ffiModel().screenshotTimer().isActive());
  }

  // The builder run twice leaves exactly the handlers of its second run.
  void builderReplacesHandlers() {
    auto ffi = session();
    QVERIFY(ffi);
    const QString id = QString::fromLatin1(kControlsPeer);
    toolbarControls(nullptr, id, *ffi);
    QVERIFY(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("insert_lock")));
    QVERIFY(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("refresh")));
    // Each change removes one handler: view-only takes insert_lock, the emptied version takes
    // refresh. The clipboard handler survives both and shows that the second run did not simply
    // clear the group.
    ffi->ffiModel().viewOnly = true;
    ffi->ffiModel().peerInfo().version.clear();
    toolbarControls(nullptr, id, *ffi);
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("insert_lock")));
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("refresh")));
    QVERIFY(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("send_clipboard_keystrokes")));
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("reset_canvas")));
  }

  // Keys run the entry as it is at the moment of the press: the refresher rebuilds the group first.
  void keysFollowTheSessionNow_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("viewOnlyAtPress");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("calls");
    QTest::newRow("insert_lock") << "insert_lock" << false << "session_lock_screen" << 1;
    QTest::newRow("insert_lock in view-only does nothing") << "insert_lock" << true << "session_lock_screen" << 0;
    QTest::newRow("reset_canvas does nothing") << "reset_canvas" << false << "session_lock_screen" << 0;
    QTest::newRow("refresh") << "refresh" << false << "session_refresh" << 1;
    QTest::newRow("a view-option group: image quality") << "image_quality_low" << false << "session_set_image_quality" << 1;
  }
  void keysFollowTheSessionNow() {
    QFETCH(QString, action);
    QFETCH(bool, viewOnlyAtPress);
    QFETCH(QString, op);
    QFETCH(int, calls);
    auto ffi = session();
    QVERIFY(ffi);
    QWidget page;
    const QString id = QString::fromLatin1(kControlsPeer);
    // The menu is built while input is still allowed, so insert_lock has a handler before
    // view-only is switched on. The view-only row can then reach 0 calls only if the group is
    // rebuilt before the key is dispatched.
    toolbarControls(&page, id, *ffi);
    registerToolbarShortcuts(&page, id, *ffi);
    ffi->ffiModel().viewOnly = viewOnlyAtPress;
    // Calls made before the key press are subtracted, so only those caused by the key are
    // compared.
    const int64_t before = core.calls(op.toLatin1().constData());
    await(ffi->shortcutModel().triggered(action));
    settleFor(100); // no call beyond the expected ones
    QCOMPARE(core.calls(op.toLatin1().constData()) - before, int64_t(calls));
  }

  // Once the page is gone, a key clears the session's registry instead of running anything.
  void refresherAfterThePageClears() {
    auto ffi = session();
    QVERIFY(ffi);
    const QString id = QString::fromLatin1(kControlsPeer);
    auto page = std::make_unique<QWidget>();
    toolbarControls(page.get(), id, *ffi);
    registerToolbarShortcuts(page.get(), id, *ffi);
    QVERIFY(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("insert_lock")));
    // Deletes the page while its refresher is still registered. The key press below makes that
    // refresher run and find the page gone.
    page.reset();
    await(ffi->shortcutModel().triggered(QStringLiteral("insert_lock")));
    settleFor(50); // the screen is not locked
    QCOMPARE(core.calls("session_lock_screen"), 0);
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("insert_lock")));
  }

  // A toggle's key asks for the opposite of the state its builder reads at the press.
  void toggleKeyFlipsTheCurrentState() {
    auto ffi = session();
    QVERIFY(ffi);
    bool state = false;
    std::vector<std::optional<bool>> asked;
    const QStringList group{QStringLiteral("toggle_test")};
    // The record copies `state` into its value at build time, so a built toggle goes stale when
    // `state` changes. Handler and refresher refer to this test's locals, which limits their use
    // to the test's own run.
    const auto build = [&] {
      TToggleMenu r;
      r.child = QStringLiteral("Test toggle");
      r.value = state;
      r.onChanged = [&](std::optional<bool> v) { asked.push_back(v); };
      r.actionId = group.first();
      rebindShortcutGroup(*ffi, group, std::vector<TToggleMenu>{r});
    };
    ffi->shortcutModel().registerRefresher(group, [&]() -> QCoro::Task<void> {
      build();
      co_return;
    });
    build();
    // The record bound so far still holds false, and its key would ask for true. The refresher
    // rebuilds it with true, so the key asks for false, which is what the last comparison expects.
    state = true; // changed elsewhere after the menu was last built
    await(ffi->shortcutModel().triggered(group.first()));
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked.front(), std::optional<bool>(false));
  }

  // The edit icon's skip flag belongs to its session: another session's "OS Password" still sends.
  void osPasswordSkipIsPerSession() {
    auto a = session();
    auto b = session();
    QVERIFY(a && b);
    for (FFI* s : {a.get(), b.get()})
      await(f->bridge().sessionPeerOption(s->sessionId, QStringLiteral("os-password"), QStringLiteral("Secret-pw-1")));
    // The flag is set on `a` before `b` acts. If the two sessions shared it, the action on `b`
    // would use it up and send nothing, and the wait for the first call would fail.
    handleOsPasswordEditIcon(*a);
    QVERIFY(a->ffiModel().osPasswordEditSkip);
    handleOsPasswordAction(*b);
    QVERIFY(f->waitCalls("session_input_os_password", 1));
    handleOsPasswordAction(*a); // only consumes the flag
    settleFor(100); // nothing is typed
    // The count covers both sessions: 1 from `b`, still 1 after `a` spends its flag, then 2 once
    // `a` acts again with the flag cleared.
    QCOMPARE(core.calls("session_input_os_password"), 1);
    QVERIFY(!a->ffiModel().osPasswordEditSkip);
    handleOsPasswordAction(*a);
    QVERIFY(f->waitCalls("session_input_os_password", 2));
  }

  // A failed send of the password or of typed text logs the failure, never what was sent.
  void secretsStayOutOfLogs() {
    auto ffi = session();
    QVERIFY(ffi);
    // Debug output of these categories is switched on so that the check covers the most talkative
    // logging, not just warnings.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.*.debug=true"));
    MessageLog log;
    await(f->bridge().sessionPeerOption(ffi->sessionId, QStringLiteral("os-password"), QStringLiteral("Secret-pw-2")));
    // The scripted failure repeats the password in its message and again in the field after it, so
    // logging either one would be caught. The typed text below gets the same treatment.
    core.scriptPosts("session_input_os_password", R"([[1, "E_INPUT", "refused Secret-pw-2", "Secret-pw-2"]])");
    handleOsPasswordAction(*ffi);
    QVERIFY(f->waitCalls("session_input_os_password", 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("Typed-secret-3"));
    core.scriptPosts("session_input_string", R"([[1, "E_INPUT", "refused Typed-secret-3", "Typed-secret-3"]])");
    auto records = toolbarControls(nullptr, QString::fromLatin1(kControlsPeer), *ffi);
    const TTextMenu* type = controlsFind(records, QStringLiteral("Send clipboard keystrokes"));
    QVERIFY(type && type->onPressed);
    type->onPressed();
    QVERIFY(f->waitCalls("session_input_string", 1));
    // Both failure lines have to arrive before the secrets are searched for; an earlier search
    // could pass merely because nothing had been logged yet.
    QVERIFY(waitUntil([&] { return log.count(QStringLiteral("sessionInputString failed")) == 1; }, 3000));
    QVERIFY(waitUntil([&] { return log.count(QStringLiteral("sessionInputOsPassword failed")) == 1; }, 3000));
    // Filter rules apply to the whole process, so they are put back before the next test.
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(log.count(QStringLiteral("Secret-pw-2")), 0);
    QCOMPARE(log.count(QStringLiteral("Typed-secret-3")), 0);
  }

  // An empty clipboard types nothing.
  void emptyClipboardTypesNothing() {
    auto ffi = session();
    QVERIFY(ffi);
    QGuiApplication::clipboard()->clear();
    auto records = toolbarControls(nullptr, QString::fromLatin1(kControlsPeer), *ffi);
    // The entry is offered and pressable even with nothing to type; the clipboard is checked when
    // it is pressed, not when the menu is built.
    const TTextMenu* type = controlsFind(records, QStringLiteral("Send clipboard keystrokes"));
    QVERIFY(type && type->onPressed);
    type->onPressed();
    settleFor(100); // nothing is typed
    QCOMPARE(core.calls("session_input_string"), 0);
  }

private:
  // Describes the demo peer as JSON with one 320 x 200 display. The id has to be the one session()
  // connects to, hence the shared constant.
  static std::string remoteWindowPeerOnControls() {
    return std::string("{\"id\": \"") + kControlsPeer + "\", \"frame_interval_ms\": 30, \"platform\": \"Windows\", "
           "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}]}";
  }
};

BRISEN_TEST_MAIN(TestToolbarControls)
#include "test_toolbar_controls.moc"
