// A remote session moved out of its window into a window of its own, with the real multi-window
// plugin and the stand-in core's demo peer: the new window's page takes the session over with the
// state the old window hands it ("get_cached_session_data") and shows the frames; the old tab goes
// without closing the core's session, and nothing reconnects.
#include "app_windows_fixture.h"

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "common/launch_arguments.h"
#include "desktop/pages/remote_tab_page.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"
#include "wait_until.h"
#include "test_main.h"

#include <QTest>

#include <dlfcn.h>

using uiengine::Value;

namespace {

const char* kHandoverPeer = "700200300";

bool putHandoverPeer(StandInCore& core) {
  auto put = reinterpret_cast<bool (*)(const char*)>(dlsym(core.handle(), "tavrisol_test_session_put_peer"));
  auto reset = reinterpret_cast<void (*)()>(dlsym(core.handle(), "tavrisol_test_session_reset"));
  if (!put || !reset) return false;
  reset();
  return put(R"({"id": "700200300", "frame_interval_ms": 30, "displays": [{"x": 0, "y": 0, "width": 320, "height": 200}]})");
}

// The session of the peer in the window, once its page has shown frames.
FFI* showingFrames(AppWindows& w, int windowId) {
  FFI* ffi = nullptr;
  waitUntil([&] {
    AppContext* app = w.session(windowId);
    if (!app || !AppContext::TestAccess::started(*app)) return false;
    ffi = app->container().find<SessionWindowTabs>().sessionOf(QString::fromLatin1(kHandoverPeer));
    return ffi && ffi->imageModel().image() != nullptr;
  }, 10000);
  return ffi && ffi->imageModel().image() ? ffi : nullptr;
}

} // namespace

class TestSessionHandover : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void initTestCase() {
    // These windows have no display textures' plugin: the frames come as images.
    BridgeWindow setup(core);
    await(setup.bridge().mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("N")));
  }
  void init() {
    core.reset();
    QVERIFY(putHandoverPeer(core));
  }
  void cleanup() { core.reset(); }

  void aMovedTabKeepsTheCoreSession() {
    AppWindows w(core);
    w.setTabsOption(true);
    await(w.manager().newRemoteDesktop({.peerId = QString::fromLatin1(kHandoverPeer), .forceRelay = false}));
    const int from = w.sortedSubWindowIds().back();
    FFI* old = showingFrames(w, from);
    QVERIFY(old);
    const QUuid session = old->sessionId;
    QVERIFY(waitUntil([&] { return old->ffiModel().peerInfo().loaded(); }));

    const QString text = QStringLiteral("%1,%2,%3,RemoteDesktop").arg(from).arg(QLatin1String(kHandoverPeer))
                             .arg(session.toString(QUuid::WithoutBraces));
    await(w.session(from)->tavriSolWinManager().call(WindowType::Main, "move_tab_to_new_window", Value(text)));
    QCOMPARE(w.sortedSubWindowIds().size(), size_t(2));
    const int to = w.sortedSubWindowIds().back();

    FFI* taken = showingFrames(w, to);
    QVERIFY(taken);
    QCOMPARE(taken->sessionId, session);
    // The old window handed its state over once and let its tab go.
    QVERIFY(waitUntil([&] { return w.count(from, "get_cached_session_data") == 1; }));
    QVERIFY(waitUntil([&] { return !w.sessionsOf(from).contains(QString::fromLatin1(kHandoverPeer)); }));
    QVERIFY(waitUntil([&] { return w.sessionsOf(from).sessionOf(QString::fromLatin1(kHandoverPeer)) == nullptr; }));
    QCOMPARE(taken->ffiModel().peerInfo().displays().size(), size_t(1));
    // One session in the core all along: not added again, not closed, not reconnected.
    // Frames go on into the model's own images, reused: none is made per frame.
    const int before = ImageModel::TestAccess::imagesAllocated(taken->imageModel());
    auto frames = std::make_shared<int>(0); // the window outlives this function's locals
    QObject::connect(&taken->imageModel(), &ImageModel::changed, &taken->imageModel(), [frames] { ++*frames; });
    QVERIFY(waitUntil([&] {
      auto* page = ConnectionTabPageState::of(*w.session(to))->selectedPage();
      return page && SessionPageBase::TestAccess::paintedFrames(*page) >= 2 && *frames >= 6;
    }, 10000));
    QVERIFY2(ImageModel::TestAccess::imagesAllocated(taken->imageModel()) - before <= 2,
             qPrintable(QStringLiteral("%1 images for %2 frames").arg(ImageModel::TestAccess::imagesAllocated(taken->imageModel()) - before).arg(*frames)));
    QCOMPARE(core.calls("session_add_sync"), int64_t(1));
    QCOMPARE(core.calls("session_add_existed_sync"), int64_t(0));
    QCOMPARE(core.calls("session_close"), int64_t(0));
    QCOMPARE(core.calls("session_reconnect"), int64_t(0));
  }

  // A window asked for a session it does not hold answers nothing and keeps its tabs.
  void cachedDataOfAnUnknownPeerIsNothing() {
    AppWindows w(core);
    await(w.manager().newRemoteDesktop({.peerId = QString::fromLatin1(kHandoverPeer), .forceRelay = false}));
    const int from = w.sortedSubWindowIds().back();
    QVERIFY(showingFrames(w, from));
    const Value answer = await(Casement::forEngine(w.main().engine())
                                   .invokeMethod(from, "get_cached_session_data", Value(QStringLiteral(R"({"id":"123","close":true})"))));
    QVERIFY(answer.isNull());
    // Asked without "close", it answers the record and keeps the tab.
    const Value kept = await(Casement::forEngine(w.main().engine())
                                 .invokeMethod(from, "get_cached_session_data",
                                               Value(QStringLiteral(R"({"id":"%1","close":false})").arg(QLatin1String(kHandoverPeer)))));
    QVERIFY(kept.isString());
    QVERIFY(kept.asString().startsWith(QStringLiteral("{\"updatePrivacyMode\":{},\"peerInfo\":{")));
    QVERIFY(w.sessionsOf(from).contains(QString::fromLatin1(kHandoverPeer)));
    QCOMPARE(core.calls("session_close"), int64_t(0));
  }
};

BRISEN_TEST_MAIN(TestSessionHandover)
#include "test_session_handover.moc"
