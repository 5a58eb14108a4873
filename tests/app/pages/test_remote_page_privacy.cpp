// What a remote page does with this window's privacy-mode toggles and Wayland consents: within
// three seconds of a toggle the page keeps its dialogs when the session shows again, later it
// dismisses them; a closed session forgets its consent, a handed-over one keeps it.
#include "remote_window_fixture.h"
#include "desktop/pages/remote_tab_page.h"

#include "generated_bridge/detached_task.h"
#include "widgets/dialog_manager.h"
#include "desktop/widgets/toolbar_privacy.h"
#include "widgets/wayland_keyboard_prompt.h"
#include "models/session_tasks.h"
#include "test_main.h"

#include <QLabel>
#include <QTest>

namespace {

const char* kPrivacyPagePeer = "700600430";

} // namespace

class TestRemotePagePrivacy : public RemotePageTestBase {
  Q_OBJECT

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({remoteWindowPeer(kPrivacyPagePeer)}));
  }
  void cleanup() { peers->reset(); }

  // The session shows again (after a reconnect's first image) with a dialog up.
  void dialogsAfterAToggle_data() {
    QTest::addColumn<int>("secondsSinceToggle"); // -1: never toggled
    QTest::addColumn<bool>("kept");
    QTest::newRow("never toggled") << -1 << false;
    QTest::newRow("1 s ago") << 1 << true;
    QTest::newRow("4 s ago") << 4 << false;
  }
  void dialogsAfterAToggle() {
    QFETCH(int, secondsSinceToggle);
    QFETCH(bool, kept);
    RemoteWindow w(1, QLatin1String(kPrivacyPagePeer));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPrivacyPagePeer));
    FFI& ffi = *w.ffi(kPrivacyPagePeer);
    QTRY_VERIFY(!ffi.ffiModel().firstImagePending());
    ffi.ffiModel().firstImagePending.set(true);
    startDetached(ffi.dialogManager().show<bool>([](DialogSetState, DialogClose<bool>, QWidget*) -> QWidget* {
      return new QLabel(QStringLiteral("privacy mode is being turned on"));
    }, {.tag = QStringLiteral("privacy-toggle-box")}), lcSession(), "a test dialog");
    QTRY_VERIFY(ffi.dialogManager().existing(QStringLiteral("privacy-toggle-box")));
    if (secondsSinceToggle >= 0)
      setTogglePrivacyModeTime(w.app(), QDateTime::currentDateTime().addSecs(-secondsSinceToggle));
    ffi.ffiModel().firstImagePending.set(false);
    core.drain();
    QCOMPARE(ffi.dialogManager().existing(QStringLiteral("privacy-toggle-box")), kept);
  }

  // Closing the tab forgets the session's Wayland consent, unless the session was handed over.
  void waylandConsentOnDisposal_data() {
    QTest::addColumn<QString>("entry"); // the page's entry in closeSessionOnDispose
    QTest::addColumn<bool>("kept");
    QTest::newRow("no entry: closed") << "none" << false;
    QTest::newRow("false: handed over") << "false" << true;
  }
  void waylandConsentOnDisposal() {
    QFETCH(QString, entry);
    QFETCH(bool, kept);
    RemoteWindow w(1, QLatin1String(kPrivacyPagePeer));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPrivacyPagePeer));
    const QString session = waylandSessionText(w.ffi(kPrivacyPagePeer)->sessionId);
    setWaylandKeyboardPromptSuppressedForConnection(w.app(), session);
    setWaylandKeyboardPromptSuppressedForConnection(w.app(), QStringLiteral("another session"));
    if (entry != QLatin1String("none"))
      sessionPageStore(w.app(), SessionPageKind::remote).closeSessionOnDispose[kPrivacyPagePeer] = entry == QLatin1String("true");
    w.plugin.hideOnHide = true; // the emptied window's close loop ends once it is hidden
    w.tabs().controller().closeBy(QLatin1String(kPrivacyPagePeer));
    QTRY_VERIFY(!w.ffi(kPrivacyPagePeer));
    if (!kept) QTRY_VERIFY(!isWaylandKeyboardPromptSuppressedForConnection(w.app(), session));
    core.drain();
    QCOMPARE(isWaylandKeyboardPromptSuppressedForConnection(w.app(), session), kept);
    QVERIFY(isWaylandKeyboardPromptSuppressedForConnection(w.app(), QStringLiteral("another session")));
    QTRY_VERIFY(w.plugin.hidden);
    core.drain();
  }
};

BRISEN_TEST_MAIN(TestRemotePagePrivacy)
#include "test_remote_page_privacy.moc"
