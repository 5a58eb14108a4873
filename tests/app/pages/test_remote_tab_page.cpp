// The tab pages of remote-desktop and camera windows, in real windows against the stand-in core's
// demo peers: the calls other windows make, the hand-over of a session, the order of a page's
// disposal, the closing of an emptied window, the tab menu and the tab's tooltip.
#include "remote_window_fixture.h"
#include "widgets/dialog_manager.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/remote_page.h"
#include "models/peer_info.h"

#include <algorithm>

#include "context/shared_state.h"
#include "widgets/toolbar_state.h"
#include "widgets/material_mod_popup_menu.h"
#include "generated_bridge/tavrisol_impl.h"
#include "widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_tabs.h"
#include "message_log.h"
#include "models/canvas_coords.h"
#include "plugins/casement/drag_to_resize_edge.h"
#include "plugins/casement/sub_window_drag_to_resize_area.h"
#include "test_main.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QTest>

using uiengine::Value;

namespace {

const char* kPeerA = "700400100";
const char* kPeerB = "700400200";

// The labels of the menu's entries, in order ("-" for a divider).
QStringList entryLabels(const std::vector<std::shared_ptr<MenuEntryBase>>& entries) {
  QStringList out;
  for (const auto& entry : entries) {
    if (std::dynamic_pointer_cast<MenuEntryDivider>(entry)) {
      out << QStringLiteral("-");
      continue;
    }
    auto button = std::dynamic_pointer_cast<MenuEntryButton>(entry);
    if (!button) continue;
    QWidget* child = button->childBuilder(menuEnabledStyle(MyTheme::lightTheme()));
    auto* text = qobject_cast<MenuText*>(child);
    out << (text ? MenuText::TestAccess::text(*text) : QStringLiteral("?"));
    delete child;
  }
  return out;
}

QString answerText(const Value& v) {
  if (v.isNull()) return QStringLiteral("null");
  if (v.isBool()) return v.asBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.isString()) return QStringLiteral("\"%1\"").arg(v.asString());
  return v.toString();
}

} // namespace

class TestRemoteTabPage : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<DemoPeers> peers;

private slots:
  void initTestCase() { peers = std::make_unique<DemoPeers>(core); }
  void init() {
    core.reset();
    peers->reset();
    QVERIFY(peers->putPeer(remoteWindowPeer(kPeerA)));
    QVERIFY(peers->putPeer(remoteWindowPeer(kPeerB)));
  }
  void cleanup() { peers->reset(); }

  // What the window answers, by kind of window and by what it holds.
  void calls_data() {
    QTest::addColumn<int>("type"); // 1 remote desktop, 3 camera
    QTest::addColumn<QStringList>("tabs"); // the launch's peer, then the ones added
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("answer"); // "<session A>" stands for the tab's session id
    QTest::addColumn<QStringList>("tabsAfter");
    QTest::addColumn<bool>("raised"); // the window was brought to the front
    const QString a = QLatin1String(kPeerA);
    const QString b = QLatin1String(kPeerB);
    QTest::newRow("remote list without a tab") << 1 << QStringList{} << "get_remote_list" << "" << "\"\"" << QStringList{} << false;
    QTest::newRow("remote list in tab order") << 1 << QStringList{a, b} << "get_remote_list" << "" << QStringLiteral("\"%1,%2\"").arg(a, b)
                                              << QStringList{a, b} << false;
    QTest::newRow("session ids without a tab") << 3 << QStringList{} << "get_session_id_list" << "" << "\"\""
                                               << QStringList{} << false;
    QTest::newRow("session ids: peer and session, by tab")
        << 1 << QStringList{a, b} << "get_session_id_list" << ""
        << QStringLiteral("\"%1,<session %1>;%2,<session %2>\"").arg(a, b) << QStringList{a, b} << false;
    QTest::newRow("an unknown peer is not active and the window stays")
        << 1 << QStringList{a} << "active_session" << "123" << "false" << QStringList{a} << false;
    QTest::newRow("a known peer is selected and raised") << 1 << QStringList{a, b} << "active_session" << a << "true"
                                                         << QStringList{a, b} << true;
    QTest::newRow("a display the tab does not show") << 1 << QStringList{a} << "active_display_session"
                                                     << QStringLiteral("{\"id\":\"%1\",\"display\":1}").arg(a) << "false"
                                                     << QStringList{a} << false;
    QTest::newRow("a camera window ignores a remote desktop")
        << 3 << QStringList{a} << "new_remote_desktop" << QStringLiteral("{\"id\":\"%1\"}").arg(b) << "null"
        << QStringList{a} << false;
    QTest::newRow("a remote window ignores a camera") << 1 << QStringList{a} << "new_view_camera"
                                                      << QStringLiteral("{\"id\":\"%1\"}").arg(b) << "null"
                                                      << QStringList{a} << false;
    QTest::newRow("onDestroy takes every tab") << 1 << QStringList{a, b} << "onDestroy" << "" << "null" << QStringList{}
                                               << false;
  }
  void calls() {
    QFETCH(int, type);
    QFETCH(QStringList, tabs);
    QFETCH(QString, method);
    QFETCH(QString, argument);
    QFETCH(QString, answer);
    QFETCH(QStringList, tabsAfter);
    QFETCH(bool, raised);
    RemoteWindow w(type, tabs.value(0));
    QVERIFY(w.start());
    for (const QString& peer : tabs.mid(1)) w.open(peer);
    QCOMPARE(w.tabs().keys(), tabs);
    if (!tabs.isEmpty()) QVERIFY(w.tabs().controller().jumpToByKey(tabs.first()));
    // The added tabs' placement and bring-to-front are over before the call: one "show" each.
    QTRY_COMPARE(w.plugin.count(QStringLiteral("call:show")), std::max(0, int(tabs.size()) - 1));
    w.plugin.log.clear();
    QString expected = answer;
    for (const QString& peer : tabs)
      expected.replace(QStringLiteral("<session %1>").arg(peer), w.page(peer)->sessionId().toString(QUuid::WithoutBraces));
    const Value got = w.call(method, argument);
    QCOMPARE(answerText(got), expected);
    QCOMPARE(w.tabs().keys(), tabsAfter);
    if (raised) {
      QTRY_VERIFY(w.plugin.count(QStringLiteral("call:show")) > 0);
    } else {
      // Past the bring-to-front's delay after a placement: the page's own Qt timer, no clock to
      // drive by hand.
      QTest::qWait(150);
      QCOMPARE(w.plugin.count(QStringLiteral("call:show")), 0);
    }
    // The count follows the tabs after a call, but for the four that answer at once.
    const QStringList atOnce{"active_session", "active_display_session", "get_remote_list", "get_session_id_list"};
    if (!atOnce.contains(method)) QCOMPARE(RemoteCountState::find(w.app().container()).value(), int(tabsAfter.size()));
  }

  // The main window asked again for a peer whose tab is open: no second session, the same tab.
  void aSecondOpenOfAPeerAddsNoSession() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    const QUuid session = w.ffi(kPeerA)->sessionId;
    QCOMPARE(core.calls("session_add_sync"), int64_t(1));
    w.open(kPeerB);
    QCOMPARE(w.tabs().controller().state().value().selected, 1);
    w.open(kPeerA);
    QCOMPARE(w.tabs().keys(), (QStringList{kPeerA, kPeerB}));
    QCOMPARE(w.tabs().controller().state().value().selected, 0);
    QCOMPARE(w.ffi(kPeerA)->sessionId, session);
    core.drain();
    QCOMPARE(core.calls("session_add_sync"), int64_t(2)); // A's and B's, nothing more
    // Only the window's first tab put it back where it was: both placements are over once each has
    // brought the window to the front.
    QTRY_COMPARE(w.plugin.count(QStringLiteral("call:show")), 2);
    QCOMPARE(w.restored.count(QLatin1String(kPeerB)), 0);
    QCOMPARE(w.restored.count(QLatin1String(kPeerA)), 0);
  }

  // A launch for a session id that is no UUID fails the call and leaves the window as it was: no
  // tab, no placement, no bring-to-front.
  void aBadSessionIdFailsTheCallAndPlacesNothing() {
    RemoteWindow w(1, QString());
    QVERIFY(w.start()); // the start, its own placement included, is over
    w.restored.clear();
    w.plugin.log.clear();
    QString error;
    try {
      w.call(QStringLiteral("new_remote_desktop"), QStringLiteral("{\"id\":\"%1\",\"session_id\":\"not-a-uuid\"}").arg(kPeerA));
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.contains(QStringLiteral("session_id")), qPrintable(error));
    // A placement would have run here and put the window back; without one no bring-to-front follows.
    core.drain();
    QVERIFY(w.tabs().keys().isEmpty());
    QCOMPARE(w.restored, QStringList{});
    QCOMPARE(w.plugin.count(QStringLiteral("call:show")), 0);
    QCOMPARE(core.calls("session_add_sync"), int64_t(0));
  }

  // A window without tabs that gets one restores its place for that peer and comes to the front;
  // one that has tabs keeps its place.
  void aNewTabInAnEmptyWindowRestoresItsPlace() {
    RemoteWindow w(1, QString());
    QVERIFY(w.start()); // the start, its own placement included, is over
    w.restored.clear();
    w.plugin.log.clear();
    w.open(kPeerA);
    QTRY_COMPARE(w.restored, QStringList{kPeerA});
    QTRY_COMPARE(w.plugin.count(QStringLiteral("call:show")), 1);
    w.open(kPeerB);
    QTRY_COMPARE(w.plugin.count(QStringLiteral("call:show")), 2);
    QCOMPARE(w.restored, QStringList{kPeerA});
  }

  // Another window takes the session over: with "close" the tab goes and the core's session stays
  // connected; without, the tab stays.
  void handOver_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("close");
    QTest::newRow("remote, taken over") << 1 << true;
    QTest::newRow("remote, one more display") << 1 << false;
    QTest::newRow("camera, taken over") << 3 << true;
  }
  void handOver() {
    QFETCH(int, type);
    QFETCH(bool, close);
    RemoteWindow w(type, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    const QUuid session = w.ffi(kPeerA)->sessionId;
    QTRY_COMPARE(peers->state(session), std::string("connected"));
    const Value data = w.call(QStringLiteral("get_cached_session_data"),
                              QStringLiteral("{\"id\":\"%1\",\"close\":%2}").arg(kPeerA, close ? "true" : "false"));
    QVERIFY(data.isString());
    QVERIFY(data.asString().startsWith(QStringLiteral("{\"updatePrivacyMode\":{},\"peerInfo\":{")));
    QCOMPARE(w.tabs().contains(kPeerA), !close);
    // The disposal has run its course (or nothing was disposed).
    QTRY_COMPARE(SessionPageStore::TestAccess::closing(sessionPageStore(w.app(), type == 3 ? SessionPageKind::camera : SessionPageKind::remote)),
                 size_t(0));
    core.drain();
    QCOMPARE(peers->state(session), std::string("connected"));
    QCOMPARE(core.calls("session_close"), int64_t(0));
    QCOMPARE(w.app().container().isRegistered<FFI>(QLatin1String(kPeerA)), !close);
    // The entry was used up: the map holds nothing for the peer afterwards.
    QVERIFY(sessionPageStore(w.app(), SessionPageKind::remote).closeSessionOnDispose.empty());
    QVERIFY(sessionPageStore(w.app(), SessionPageKind::camera).closeSessionOnDispose.empty());
  }

  // The frameless window resizes by its top edges only; a press on the top band asks the
  // window's plugin to start resizing there, and no band takes room while in full screen.
  void theWindowFrameResizesByItsTopEdges() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    auto* area = w.window.host.findChild<SubWindowDragToResizeArea*>();
    QVERIFY(area);
    QCOMPARE(area->windowId(), w.app().stateGlobal().windowId);
    QCOMPARE(area->enabledEdges(), (std::vector<SubWindowResizeEdge>{SubWindowResizeEdge::topLeft, SubWindowResizeEdge::top,
                                                                     SubWindowResizeEdge::topRight}));
    QVERIFY(!area->band(SubWindowResizeEdge::bottom));
    QCOMPARE(area->resizeEdgeSize(), w.app().stateGlobal().resizeEdgeSize());
    QVERIFY(area->resizeEdgeSize() > 0);
    DragToResizeEdge* top = area->band(SubWindowResizeEdge::top);
    QVERIFY(top && top->isVisible());
    QTest::mousePress(top, Qt::LeftButton, {}, top->rect().center());
    QTRY_COMPARE(w.plugin.count(QStringLiteral("control:startResizing")), 1);
    QTest::mouseRelease(top, Qt::LeftButton, {}, top->rect().center());
    w.app().stateGlobal().setFullscreen(true);
    QTRY_COMPARE(area->resizeEdgeSize(), 0.0);
    w.app().stateGlobal().setFullscreen(false);
  }

  void cachedDataOfAnUnknownPeerIsNull() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    MessageLog log;
    QVERIFY(w.call(QStringLiteral("get_cached_session_data"), QStringLiteral("{\"id\":\"123\",\"close\":true}")).isNull());
    QCOMPARE(log.count(QStringLiteral("Failed to get cached session data")), 1);
    QCOMPARE(w.tabs().keys(), QStringList{kPeerA});
  }

  // A camera window's hand-over map is its own: an entry in the remote pages' map closes nothing
  // less.
  void aCameraPageIgnoresTheRemotePagesMap() {
    RemoteWindow w(3, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    const QUuid session = w.ffi(kPeerA)->sessionId;
    sessionPageStore(w.app(), SessionPageKind::remote).closeSessionOnDispose[kPeerA] = false;
    w.tabs().controller().closeBy(QLatin1String(kPeerA));
    QTRY_COMPARE(core.calls("session_close"), int64_t(1));
    QTRY_COMPARE(peers->state(session), std::string());
  }

  // The order of a page's disposal, as the peer sees it: a handed-over session stays open and is
  // not told that input left; any other is closed.
  void disposal_data() {
    QTest::addColumn<QString>("entry"); // the page's entry in closeSessionOnDispose
    QTest::addColumn<std::string>("stateAfter");
    QTest::addColumn<int>("inputLeft"); // session_enter_or_leave with enter false
    QTest::newRow("no entry: closed") << "none" << std::string() << 1;
    QTest::newRow("true: closed") << "true" << std::string() << 1;
    QTest::newRow("false: kept, input not left") << "false" << std::string("connected") << 0;
  }
  void disposal() {
    QFETCH(QString, entry);
    QFETCH(std::string, stateAfter);
    QFETCH(int, inputLeft);
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    const QUuid session = w.ffi(kPeerA)->sessionId;
    QTRY_COMPARE(peers->state(session), std::string("connected"));
    const auto leftBefore = [&] {
      int n = 0;
      for (const auto& e : peers->logged(session, "session_enter_or_leave")) n += e.value("enter", true) ? 0 : 1;
      return n;
    };
    const int before = leftBefore();
    if (entry != QLatin1String("none"))
      sessionPageStore(w.app(), SessionPageKind::remote).closeSessionOnDispose[kPeerA] = entry == QLatin1String("true");
    QPointer<SessionPageBase> page = w.page(kPeerA);
    w.tabs().controller().closeBy(QLatin1String(kPeerA));
    QVERIFY(page && SessionPageBase::TestAccess::disposed(*page));
    QTRY_COMPARE(SessionPageStore::TestAccess::closing(sessionPageStore(w.app(), SessionPageKind::remote)), size_t(0));
    QTRY_VERIFY(!page); // the window's frame deleted it
    QCOMPARE(peers->state(session), stateAfter);
    // A closed session's log goes with it; a kept one shows whether input was said to leave.
    if (!stateAfter.empty()) QCOMPARE(leftBefore() - before, inputLeft);
    else QCOMPARE(core.calls("session_close"), int64_t(1));
    // The page's session and its shared states went with it.
    QVERIFY(!w.app().container().isRegistered<FFI>(QLatin1String(kPeerA)));
    QVERIFY(!w.app().container().isRegistered<Rx<QString>>(FingerprintState::tag(kPeerA)));
  }

  // The window ends while its tab is open, or while its tab's session is still closing: the core
  // gets the session's close once, with the canvas saved, unless the tab was handed over.
  void windowEndsWithTheTabOpen_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("closes");
    QTest::addColumn<int>("canvasSaves"); // -1: at most once (a closing tab may have let its image go)
    QTest::newRow("tab open") << "open" << 1 << 1;
    QTest::newRow("tab closing") << "closing" << 1 << -1;
    QTest::newRow("tab handed over, closing") << "handed over" << 0 << -1;
  }
  void windowEndsWithTheTabOpen() {
    QFETCH(QString, how);
    QFETCH(int, closes);
    QFETCH(int, canvasSaves);
    auto w = std::make_unique<RemoteWindow>(1, QLatin1String(kPeerA));
    QVERIFY(w->start());
    QVERIFY(w->peerInfoLoaded(kPeerA));
    FFI* ffi = w->ffi(kPeerA);
    const QUuid session = ffi->sessionId;
    QTRY_VERIFY(ffi->imageModel().image());
    QTRY_COMPARE(peers->state(session), std::string("connected"));
    const int64_t uiOptions = core.calls("session_set_ui_option");
    if (how != QLatin1String("open")) {
      // The window ends before the tab's session has closed.
      if (how == QLatin1String("handed over"))
        sessionPageStore(w->app(), SessionPageKind::remote).closeSessionOnDispose[kPeerA] = false;
      w->tabs().controller().closeBy(QLatin1String(kPeerA));
      QCOMPARE(SessionPageStore::TestAccess::closing(sessionPageStore(w->app(), SessionPageKind::remote)), size_t(1));
    }
    QCOMPARE(core.calls("session_close"), int64_t(0));
    w.reset();
    core.drain();
    QCOMPARE(core.calls("session_close"), int64_t(closes));
    QCOMPARE(peers->state(session), closes ? std::string() : std::string("connected"));
    if (canvasSaves >= 0) QCOMPARE(core.calls("session_set_ui_option"), uiOptions + canvasSaves);
    else QVERIFY(core.calls("session_set_ui_option") <= uiOptions + 1);
    if (canvasSaves > 0) QVERIFY(QString::fromStdString(core.lastArgs("session_set_ui_option")).contains(QLatin1String("canvas")));
  }

  // The last tab gone, the window closes (hides) itself: one request every 100 ms, at most 20,
  // stopping once the window is hidden or holds a tab again. Each request hides the window and
  // tells the main window, which may reuse it.
  void closingAnEmptiedWindow_data() {
    QTest::addColumn<bool>("hides");
    QTest::addColumn<bool>("tabComesBack");
    QTest::addColumn<int>("requests");
    QTest::newRow("the first request hides the window") << true << false << 1;
    QTest::newRow("the window never hides") << false << false << 20;
    QTest::newRow("a new tab stops it") << false << true << -1;
  }
  void closingAnEmptiedWindow() {
    QFETCH(bool, hides);
    QFETCH(bool, tabComesBack);
    QFETCH(int, requests);
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    w.plugin.hideOnHide = hides;
    w.plugin.log.clear();
    w.plugin.times.clear();
    w.tabs().controller().closeBy(QLatin1String(kPeerA));
    if (tabComesBack) {
      QTRY_VERIFY(w.plugin.count(QStringLiteral("control:hide")) >= 3);
      w.open(kPeerB);
      const int atOpen = w.plugin.count(QStringLiteral("control:hide"));
      // The close loop sleeps on a Qt timer between its requests: it must not go on for a while.
      QTest::qWait(400);
      QVERIFY(w.plugin.count(QStringLiteral("control:hide")) <= atOpen + 1);
      QVERIFY(w.plugin.count(QStringLiteral("control:hide")) < 20);
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.plugin.count(QStringLiteral("control:hide")), requests, 5000);
    // No request after the last one for a while: the loop's sleeps are Qt timers, no clock to drive.
    QTest::qWait(400);
    QCOMPARE(w.plugin.count(QStringLiteral("control:hide")), requests);
    QCOMPARE(ConnectionTabPageState::TestAccess::closeRequests(w.tabs()), requests);
    QCOMPARE(w.plugin.count(QStringLiteral("call:hide")), requests); // the main window heard each
    const std::vector<qint64> at = w.plugin.timesOf(QStringLiteral("control:hide"));
    // Qt's coarse timers may fire 5 % early, and each time is whole milliseconds cut down.
    for (size_t i = 1; i < at.size(); ++i) QVERIFY2(at[i] - at[i - 1] >= 94, qPrintable(QString::number(at[i] - at[i - 1])));
  }

  // The tab's right-click menu, by what the session is and how many tabs there are.
  void tabMenu_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("twoTabs");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<QStringList>("labels");
    const QStringList tail{"-", "Copy Fingerprint", "Close"};
    // The demo Windows peer reports the secure attention sequence: Ctrl+Alt+Del is offered.
    const QStringList keys{"Insert Lock", "Insert Ctrl + Alt + Del"};
    QTest::newRow("one Windows tab") << 1 << "Windows" << false << false
                                     << (QStringList{"Hide Toolbar", "Restart remote device"} + keys + tail);
    QTest::newRow("two tabs: move comes second")
        << 1 << "Windows" << true << false
        << (QStringList{"Hide Toolbar", "Move tab to new window", "Restart remote device"} + keys + tail);
    QTest::newRow("view only: no key entries") << 1 << "Windows" << false << true
                                               << (QStringList{"Hide Toolbar", "Restart remote device"} + tail);
    QTest::newRow("Linux: Ctrl+Alt+Del too")
        << 1 << "Linux" << false << false
        << (QStringList{"Hide Toolbar", "Restart remote device", "Insert Lock", "Insert Ctrl + Alt + Del"} + tail);
    QTest::newRow("Android: no restart, no Ctrl+Alt+Del")
        << 1 << "Android" << false << false << (QStringList{"Hide Toolbar", "Insert Lock"} + tail);
    QTest::newRow("camera") << 3 << "Windows" << true << false
                            << (QStringList{"Hide Toolbar", "Move tab to new window"} + tail);
  }
  void tabMenu() {
    QFETCH(int, type);
    QFETCH(QString, platform);
    QFETCH(bool, twoTabs);
    QFETCH(bool, viewOnly);
    QFETCH(QStringList, labels);
    QVERIFY(peers->putPeer(remoteWindowPeerOn(kPeerA, platform.toStdString())));
    RemoteWindow w(type, QLatin1String(kPeerA));
    QVERIFY(w.start());
    if (twoTabs) w.open(kPeerB);
    QVERIFY(w.peerInfoLoaded(kPeerA));
    w.ffi(kPeerA)->ffiModel().viewOnly = viewOnly;
    QCOMPARE(entryLabels(w.tabs().tabMenuEntries(kPeerA, [] {})), labels);
  }

  // The menu opens with the secondary button, and only once the peer has told who it is.
  void theMenuWaitsForThePeerInformation() {
    QVERIFY(peers->putPeer(remoteWindowPeer(kPeerA, ", \"connect_delay_ms\": 400")));
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QWidget* content = w.app().engine().view()->content();
    QTRY_VERIFY(content->findChild<TabWidget*>(QStringLiteral("tab")));
    auto* tab = content->findChild<TabWidget*>(QStringLiteral("tab"));
    QVERIFY(!w.ffi(kPeerA)->ffiModel().peerInfo().loaded());
    QTest::mouseClick(tab, Qt::RightButton, {}, QPoint(10, 10));
    core.drain();
    QVERIFY(!w.window.host.findChild<PopupMenu*>(QStringLiteral("tabMenu")));
    QVERIFY(w.peerInfoLoaded(kPeerA));
    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(10, 10));
    core.drain();
    QVERIFY(!w.window.host.findChild<PopupMenu*>(QStringLiteral("tabMenu")));
    QTest::mouseClick(tab, Qt::RightButton, {}, QPoint(10, 10));
    QTRY_VERIFY(w.window.host.findChild<PopupMenu*>(QStringLiteral("tabMenu")));
  }

  // "Hide Toolbar" hides the tab's toolbar and says "Show Toolbar" afterwards; it closes the menu.
  void hideToolbarFlipsAndClosesTheMenu() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    int closed = 0;
    auto entries = w.tabs().tabMenuEntries(kPeerA, [&closed] { ++closed; });
    std::dynamic_pointer_cast<MenuEntryButton>(entries.front())->proc();
    QCOMPARE(closed, 1);
    QVERIFY(w.page(kPeerA)->toolbarState()->hide());
    QCOMPARE(entryLabels(w.tabs().tabMenuEntries(kPeerA, [] {})).first(), QStringLiteral("Show Toolbar"));
    QTRY_COMPARE(core.calls("session_toggle_option"), int64_t(1));
  }

  // The restart question of a tab names that tab's device, not the one the window opened with.
  void theRestartQuestionNamesTheTabsDevice() {
    QVERIFY(peers->putPeer(remoteWindowPeer(kPeerB, ", \"username\": \"bob\", \"hostname\": \"bobs-pc\"")));
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    w.open(kPeerB);
    QVERIFY(w.peerInfoLoaded(kPeerB));
    QTRY_VERIFY(SessionPageBase::TestAccess::firstImageStepsDone(*w.page(kPeerB))); // the dialogs they bring are up
    core.drain();
    w.ffi(kPeerB)->dialogManager().dismissAll();
    auto entries = w.tabs().tabMenuEntries(kPeerB, [] {});
    const QStringList labels = entryLabels(entries);
    const qsizetype restart = labels.indexOf(QStringLiteral("Restart remote device"));
    QVERIFY(restart >= 0);
    std::dynamic_pointer_cast<MenuEntryButton>(entries[size_t(restart)])->proc();
    QString text;
    QTRY_VERIFY(waitUntil([&] {
      text.clear();
      for (auto* entry : w.window.host.findChildren<DialogOverlayEntry*>())
        if (entry->isVisible())
          for (QLabel* label : entry->findChildren<QLabel*>()) text += label->text() + QLatin1Char('|');
      return text.contains(QStringLiteral("bobs-pc"));
    }));
    QVERIFY2(text.contains(QLatin1String(kPeerB)), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String(kPeerA)), qPrintable(text));
  }

  // Another window asks where this one shows its peer: the selected tab's geometry, or nothing
  // while the window's frame cannot be read.
  void remoteWindowCoords_data() {
    QTest::addColumn<bool>("frameFails");
    QTest::newRow("frame read") << false;
    QTest::newRow("hidden window") << true;
  }
  void remoteWindowCoords() {
    QFETCH(bool, frameFails);
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    QTRY_VERIFY(w.ffi(kPeerA)->ffiModel().displaysRect().has_value());
    w.plugin.frameFails = frameFails;
    MessageLog log;
    const Value answer = w.call(QStringLiteral("remote_window_coords"));
    if (frameFails) {
      QVERIFY(answer.isNull());
      QCOMPARE(log.count(QStringLiteral("Failed to get frame of window 5, it may be hidden")), 1);
      return;
    }
    QVERIFY(answer.isString());
    const RemoteWindowCoords coords = RemoteWindowCoords::fromJson(nlohmann::ordered_json::parse(answer.asString().toStdString()));
    QCOMPARE(coords.windowRect, QRectF(10, 20, 960, 728));
    QCOMPARE(coords.remoteRect, QRectF(0, 0, 320, 200));
  }

  // The fingerprint in the tab's tooltip keeps every character, 40 to a line.
  void fingerprintLines_data() {
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<QString>("shown");
    const QString forty = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD");
    QTest::newRow("none") << "" << "N/A";
    QTest::newRow("40: one line") << forty << forty;
    QTest::newRow("41: the 41st on the next line") << forty + "E" << forty + "\nE";
    QTest::newRow("81: three lines") << forty + forty + "F" << forty + "\n" + forty + "\nF";
  }
  void fingerprintLines() {
    QFETCH(QString, fingerprint);
    QFETCH(QString, shown);
    QCOMPARE(fingerprintTooltipText(fingerprint), shown);
  }
  void theTabTooltipShowsTheConnectionAndTheFingerprint() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    QVERIFY(w.peerInfoLoaded(kPeerA));
    const QString fingerprint = QStringLiteral("0123456789012345678901234567890123456789X");
    FingerprintState::find(w.app().container(), kPeerA).set(fingerprint);
    ConnectionType& type = ConnectionTypeState::find(w.app().container(), kPeerA);
    type.setSecure(true);
    type.setDirect(false);
    type.setStreamType(QStringLiteral("Relay"));
    QWidget* content = w.app().engine().view()->content();
    QLabel* picture = nullptr;
    QTRY_VERIFY((picture = content->findChild<QLabel*>(QStringLiteral("connectionSecurity"))));
    QCOMPARE(picture->property("asset").toString(), QStringLiteral("assets/secure_relay.svg"));
    QCOMPARE(picture->toolTip(), QStringLiteral("Relayed and encrypted connection (TCP)\nFingerprint:\n"
                                                "0123456789012345678901234567890123456789\nX"));
  }

  // A call is logged with its secrets masked.
  void theCallLineMasksSecrets() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    MessageLog log;
    w.call(QStringLiteral("new_remote_desktop"),
           QStringLiteral("{\"id\":\"%1\",\"password\":\"s3cret-pw\",\"connToken\":\"t0ken-x\"}").arg(kPeerB), 0);
    const QStringList lines = log.lines().filter(QStringLiteral("[Remote Page] call new_remote_desktop"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(!lines.first().contains(QStringLiteral("s3cret-pw")), qPrintable(lines.first()));
    QVERIFY2(!lines.first().contains(QStringLiteral("t0ken-x")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("\"password\":\"***\"")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("from window 0")), qPrintable(lines.first()));
  }

  // A peer id may carry its key ("id?key=..."): the window's lines show the id, never the key, from
  // the session's start through "active_session" to the tab's and the window's end.
  void aPeerKeyNeverReachesTheLog() {
    const QString peer = QStringLiteral("%1?key=s3cret").arg(kPeerA);
    const QString shown = QStringLiteral("%1?key=***").arg(kPeerA);
    MessageLog log;
    {
      RemoteWindow w(1, peer);
      QVERIFY(w.start());
      QVERIFY(w.page(peer));
      w.open(kPeerB);
      QTRY_COMPARE(w.tabs().keys(), (QStringList{peer, kPeerB}));
      QVERIFY(w.call(QStringLiteral("active_session"), peer).asBool());
      w.tabs().controller().closeBy(peer); // the tab's page is disposed, its session closed
      QTRY_COMPARE(log.count(QStringLiteral("model %1 closed").arg(shown)), 1);
    }
    QCOMPARE(log.lines().filter(QStringLiteral("call active_session with args ") + shown).size(), 1);
    QCOMPARE(log.lines().filter(QStringLiteral("REMOTE PAGE dispose session")).filter(shown).size(), 1);
    const QStringList leaks = log.lines().filter(QStringLiteral("s3cret"));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(QLatin1Char('\n'))));
  }

  // The toolbar's pin is read once from the stored state; what does not read leaves it unpinned
  // with one debug line, an empty option without one.
  void toolbarPin_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<int>("logged");
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("pinned") << R"({"pin":true})" << true << 0;
    QTest::newRow("no pin member") << R"({"other":1})" << false << 0;
    QTest::newRow("pin not a bool") << R"({"pin":"yes"})" << false << 1;
    QTest::newRow("not JSON") << "pin" << false << 1;
  }
  void toolbarPin() {
    QFETCH(QString, stored);
    QFETCH(bool, pinned);
    QFETCH(int, logged);
    RemoteWindow w(1, QString());
    QVERIFY(w.start());
    TavrisolImpl& core = w.app().platformFFI().ffiBind();
    await(core.setLocalUiOption(QStringLiteral("remoteMenubarState"), stored));
    MessageLog log;
    ToolbarState state(w.app());
    QCOMPARE(state.pin(), pinned);
    QCOMPARE(log.count(QStringLiteral("Failed to decode toolbar state")), logged);
    // A switch stores the flipped pin for the tabs opened later, as compact JSON.
    state.switchPin();
    QTRY_COMPARE(core.getLocalUiOption(QStringLiteral("remoteMenubarState")),
                 pinned ? QStringLiteral(R"({"pin":false})") : QStringLiteral(R"({"pin":true})"));
    await(core.setLocalUiOption(QStringLiteral("remoteMenubarState"), QString()));
  }

  // Closing the window with several tabs asks first while the option says so.
  void theWindowCloseButton_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("asked");
    QTest::newRow("option unset: asked") << "" << true;
    QTest::newRow("option N: not asked") << "N" << false;
  }
  void theWindowCloseButton() {
    QFETCH(QString, option);
    QFETCH(bool, asked);
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    await(w.app().platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), option));
    w.open(kPeerB);
    // The new tab's strip leaves the window active: the question gets the keys.
    core.drain();
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w.window.host));
    auto answer = settle(ConnectionTabPageState::TestAccess::handleWindowCloseButton(w.tabs()));
    if (asked) {
      QVERIFY(w.window.topHasFocus());
      w.window.key(Qt::Key_Escape);
      QTRY_VERIFY(answer->done);
      QCOMPARE(*answer->value, false);
      QCOMPARE(w.tabs().keys().size(), 2);
    } else {
      QTRY_VERIFY(answer->done);
      QCOMPARE(*answer->value, true);
      QVERIFY(w.tabs().keys().isEmpty());
      QTRY_COMPARE(SessionPageStore::TestAccess::closing(sessionPageStore(w.app(), SessionPageKind::remote)), size_t(0));
    }
    await(w.app().platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), QString()));
  }

  // The close question answered No: the selected session has the keys again.
  void keysGoBackToTheSessionAfterTheCloseQuestion() {
    RemoteWindow w(1, QLatin1String(kPeerA));
    QVERIFY(w.start());
    await(w.app().platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), QString()));
    w.open(kPeerB);
    QVERIFY(w.peerInfoLoaded(kPeerB));
    core.drain();
    SessionPageBase* page = w.page(kPeerB);
    QVERIFY(page);
    auto* keyNode = page->findChild<QWidget*>(QStringLiteral("rawkeyFocusNode"));
    QVERIFY(keyNode);
    QTest::mouseClick(keyNode, Qt::LeftButton); // a click on the remote screen gives it the keys
    QTRY_COMPARE(QApplication::focusWidget(), keyNode);
    QVERIFY(w.window.askToClose());
    w.window.key(Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return w.window.top() == nullptr; }));
    QCOMPARE(w.tabs().keys().size(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), keyNode); // what is typed now goes to the session
  }
};

BRISEN_TEST_MAIN(TestRemoteTabPage)
#include "test_remote_tab_page.moc"
