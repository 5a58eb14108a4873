// Session windows asking for each other's geometry ("remote_window_coords") through the main
// window, with the real multi-window plugin and the stand-in core's demo peers: each window gets the
// records of the others, not its own, and a window whose session shows no displays gives none.
#include "app_windows_fixture.h"

#include "bridge_fixture.h"
#include "desktop/pages/remote_tab_page.h"
#include "models/canvas_coords.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"
#include "wait_until.h"
#include "test_main.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <dlfcn.h>

namespace {

const char* kCoordsPeerA = "700300100";
const char* kCoordsPeerB = "700300200";
const char* kCoordsPeerGone = "700300999"; // not a demo peer: its session never shows a display

bool putCoordsPeers(StandInCore& core) {
  auto put = reinterpret_cast<bool (*)(const char*)>(dlsym(core.handle(), "tavrisol_test_session_put_peer"));
  auto reset = reinterpret_cast<void (*)()>(dlsym(core.handle(), "tavrisol_test_session_reset"));
  if (!put || !reset) return false;
  reset();
  // Displays of different sizes and places, so that a record tells whose it is.
  return put(R"({"id": "700300100", "frame_interval_ms": 30, "displays": [{"x": 0, "y": 0, "width": 320, "height": 200}]})") &&
         put(R"({"id": "700300200", "frame_interval_ms": 30, "displays": [{"x": 1920, "y": 0, "width": 640, "height": 400}]})");
}

// The window newly opened for the peer, once its session knows the peer's displays.
int openShowing(AppWindows& w, const char* peer) {
  const size_t before = w.sortedSubWindowIds().size();
  await(w.manager().newRemoteDesktop({.peerId = QString::fromLatin1(peer), .forceRelay = false}));
  if (w.sortedSubWindowIds().size() != before + 1) return -1;
  const int id = w.sortedSubWindowIds().back();
  const bool ready = waitUntil([&] {
    AppContext* app = w.session(id);
    if (!app || !AppContext::TestAccess::started(*app) || !w.manager().activeWindowIds.contains(id)) return false;
    FFI* ffi = app->container().find<SessionWindowTabs>().sessionOf(QString::fromLatin1(peer));
    return ffi && ffi->imageModel().image() && ffi->ffiModel().displaysRect().has_value();
  }, 10000);
  return ready ? id : -1;
}

std::vector<RemoteWindowCoords> othersOf(AppWindows& w, int windowId) {
  const QStringList texts = await(w.session(windowId)->tavriSolWinManager().getOtherRemoteWindowCoordsFromMain());
  std::vector<RemoteWindowCoords> out;
  for (const QString& text : texts) out.push_back(RemoteWindowCoords::fromJson(nlohmann::ordered_json::parse(text.toStdString())));
  return out;
}

} // namespace

class TestRemoteWindowCoords : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void initTestCase() {
    BridgeWindow setup(core);
    await(setup.bridge().mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("N")));
  }
  void init() {
    core.reset();
    QVERIFY(putCoordsPeers(core));
  }
  void cleanup() { core.reset(); }

  void twoWindowsGetEachOthersRecord() {
    AppWindows w(core);
    w.setTabsOption(false); // a window for each peer
    const int a = openShowing(w, kCoordsPeerA);
    QVERIFY(a > 0);
    const int b = openShowing(w, kCoordsPeerB);
    QVERIFY(b > 0);
    // A third window whose session never showed a display has no record to give.
    await(w.manager().newRemoteDesktop({.peerId = QString::fromLatin1(kCoordsPeerGone), .forceRelay = false}));
    const int gone = w.sortedSubWindowIds().back();
    QVERIFY(gone != b);
    QVERIFY(waitUntil([&] {
      AppContext* app = w.session(gone);
      return app && AppContext::TestAccess::started(*app) && w.manager().activeWindowIds.contains(gone);
    }, 10000));

    const auto ofA = othersOf(w, a);
    QCOMPARE(ofA.size(), size_t(1));
    QCOMPARE(ofA[0].remoteRect, QRectF(1920, 0, 640, 400)); // B's display
    const auto ofB = othersOf(w, b);
    QCOMPARE(ofB.size(), size_t(1));
    QCOMPARE(ofB[0].remoteRect, QRectF(0, 0, 320, 200)); // A's display
    // The window without displays still hears of the two others.
    const auto ofGone = othersOf(w, gone);
    QCOMPARE(ofGone.size(), size_t(2));
    QCOMPARE(w.count(gone, QStringLiteral("remote_window_coords")), 2); // asked by a and by b too

    // Each record is its window's canvas as it is now.
    FFI* sessionB = w.sessionsOf(b).sessionOf(QString::fromLatin1(kCoordsPeerB));
    QVERIFY(sessionB);
    QCOMPARE(ofA[0].canvas, CanvasCoords::fromCanvasModel(sessionB->canvasModel()));
    QVERIFY(ofA[0].windowRect.width() > 0 && ofA[0].windowRect.height() > 0);
  }
};

BRISEN_TEST_MAIN(TestRemoteWindowCoords)
#include "test_remote_window_coords.moc"
