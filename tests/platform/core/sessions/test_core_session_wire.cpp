// Sessions with demo peers as the app meets them through the real C interface: a session from add
// to close (login, peer information, frames read in place and handed back, a cursor), frames of
// size 0, scripted peers, input reaching the peer, options, textures, hand-over to another
// window, and the demo peers listed on a first start.

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "tavrisol_test_session.h"
#include "tavrisol_texture.h"
#include "test_json.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>

using json = nlohmann::ordered_json;

namespace {

// What one window's session stream brought, handled as the session model does: every frame
// notice is read in place and handed back exactly once (unless a test holds frames back).
struct SessionView {
  std::vector<EventToUI> items;
  QStringList errors;
  int done = 0;
  bool holdFrames = false;
  std::vector<int64_t> held; // notices not yet handed back
  std::vector<std::pair<int64_t, size_t>> sizes; // display and size of every frame read, in order
  int acks = 0;
  int nullFrames = 0;

  std::vector<json> events() const {
    std::vector<json> out;
    for (const auto& item : items)
      if (auto* e = item.as<EventToUI_Event>()) {
        auto parsed = test_json::parseOrDiscarded(e->field0.toStdString());
        out.push_back(parsed.is_discarded() ? json(e->field0.toStdString()) : parsed);
      }
    return out;
  }
  std::vector<json> named(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : events())
      if (e.is_object() && e.value("name", "") == name) out.push_back(e);
    return out;
  }
  size_t notices(int64_t display) const {
    size_t n = 0;
    for (const auto& item : items)
      if (auto* r = item.as<EventToUI_Rgba>(); r && r->field0 == display) ++n;
    return n;
  }
};

struct TextureProbe {
  std::atomic<int> draws{0};
  std::atomic<int> width{0};
  TavrisolTextureTarget target{this, &TextureProbe::draw};
  static void draw(void* user, const uint8_t*, int32_t w, int32_t, int32_t) {
    auto* self = static_cast<TextureProbe*>(user);
    self->width = w;
    self->draws++;
  }
};

// A small peer with two displays (the second scaled) and a quick frame rate.
json testPeerJson(const std::string& id, const std::string& password = "") {
  return json{
      {"id", id},
      {"password", password},
      {"platform", "Windows"},
      {"displays",
       json::array({json{{"width", 64}, {"height", 48}, {"resolutions", {{64, 48}, {32, 24}}}},
                    json{{"x", 64}, {"width", 80}, {"height", 60}, {"scaled_width", 40}, {"scaled_height", 30}}})},
      {"keyboard_modes", {"legacy", "map"}},
      {"frame_interval_ms", 5}};
}

} // namespace

class TestCoreSessionWire : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  // A config folder that does not exist yet: this process is the core's first start.
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path() + "/first-start"));
  StandInCore core;
  const std::string sid_ = kSessionId.toString(QUuid::WithoutBraces).toStdString();

  template <class F> F fn(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(core.handle(), name));
    if (!f) qFatal("the stand-in core lacks %s", name);
    return f;
  }
  void putPeer(const json& peer) {
    QVERIFY(fn<bool (*)(const char*)>("tavrisol_test_session_put_peer")(test_json::dump(peer).c_str()));
  }
  json readJson(const char* name, int32_t display = 0) {
    char buffer[16384];
    size_t n = 0;
    if (std::string_view(name) == "tavrisol_test_session_frame_counts")
      n = fn<size_t (*)(const char*, int32_t, char*, size_t)>(name)(sid_.c_str(), display, buffer, sizeof buffer);
    else
      n = fn<size_t (*)(const char*, char*, size_t)>(name)(sid_.c_str(), buffer, sizeof buffer);
    return n == 0 ? json() : test_json::parse(std::string(buffer, std::min(n, sizeof buffer - 1)));
  }
  QString sessionState() {
    char buffer[64];
    size_t n =
        fn<size_t (*)(const char*, char*, size_t)>("tavrisol_test_session_state")(sid_.c_str(), buffer, sizeof buffer);
    return n ? QString::fromUtf8(buffer) : QString();
  }

  QString addSession(TavrisolImpl& bridge, const QString& peer, const QString& password = {}) {
    return bridge.sessionAddSync(kSessionId, peer, false, false, false, false, false, {}, false, password, false,
                                 std::nullopt, {});
  }

  // Listens as the session model does: frames are read and handed back on arrival.
  CoreSubscription listen(BridgeWindow& window, CoreStream<EventToUI>& stream, std::shared_ptr<SessionView> view) {
    auto getRgba = fn<wire_session_get_rgba_fn>("session_get_rgba");
    TavrisolImpl* bridge = &window.bridge();
    std::string sid = sid_;
    return stream.listen(
        [view, bridge, getRgba, sid](EventToUI item) {
          view->items.push_back(item);
          auto* rgba = item.as<EventToUI_Rgba>();
          if (!rgba) return;
          if (view->holdFrames) {
            view->held.push_back(rgba->field0);
            return;
          }
          size_t size = size_t(bridge->sessionGetRgbaSize(kSessionId, uintptr_t(rgba->field0)));
          view->sizes.emplace_back(rgba->field0, size);
          if (size > 0 && !getRgba(sid.c_str(), int32_t(rgba->field0))) view->nullFrames++;
          bridge->sessionNextRgba(kSessionId, uintptr_t(rgba->field0));
          view->acks++;
        },
        [view](const std::exception& e) { view->errors << errorName(e); }, [view] { view->done++; });
  }

private slots:
  void initTestCase() { QVERIFY(configured_ && config_.isValid()); }
  void init() {
    core.reset();
    fn<void (*)()>("tavrisol_test_session_reset")();
  }

  void aSessionFromAddToClose() {
    putPeer(testPeerJson("700800900", "pw"));
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    QCOMPARE(addSession(bridge, QStringLiteral("700800900")), QString());
    auto view = std::make_shared<SessionView>();
    view->holdFrames = true;
    auto stream = bridge.sessionStart(kSessionId, QStringLiteral("700800900"));
    auto subscription = listen(window, stream, view);

    // The peer asks for its password; a wrong one is asked for again.
    QVERIFY(waitUntil([&] { return !view->named("msgbox").empty(); }));
    QCOMPARE(view->named("msgbox").back()["type"], json("input-password"));
    QCOMPARE(sessionState(), QStringLiteral("awaiting_password"));
    QCOMPARE(await(bridge.sessionGetRemember(kSessionId)), std::optional<bool>(false));
    await(bridge.sessionLogin(kSessionId, {}, {}, QStringLiteral("nope"), false));
    QVERIFY(waitUntil([&] { return view->named("msgbox").size() == 2; }));
    QCOMPARE(view->named("msgbox").back()["type"], json("re-input-password"));
    await(bridge.sessionLogin(kSessionId, {}, {}, QStringLiteral("pw"), false));
    QVERIFY(waitUntil([&] { return !view->named("peer_info").empty(); }));

    const json info = view->named("peer_info").back();
    const json displays = test_json::parse(info["displays"].get<std::string>());
    QCOMPARE(displays.size(), size_t(2));
    QCOMPARE(displays[1]["scaled_width"], json(40));
    QCOMPARE(view->named("connection_ready").size(), size_t(1));
    QCOMPARE(sessionState(), QStringLiteral("connected"));
    QVERIFY(!bridge.sessionGetConnSessionId(kSessionId).isEmpty());

    // The first frame is held: its bytes stay as they are and no second notice comes.
    QVERIFY(waitUntil([&] { return view->held.size() == 1; }));
    const size_t size = size_t(bridge.sessionGetRgbaSize(kSessionId, 0));
    QCOMPARE(size, size_t(64 * 48 * 4));
    const uint8_t* bytes = fn<wire_session_get_rgba_fn>("session_get_rgba")(sid_.c_str(), 0);
    QVERIFY(bytes);
    const QByteArray first(reinterpret_cast<const char*>(bytes), qsizetype(size));
    // The peer's frames fall due every 5 ms: for 60 ms a dozen would have come if the held one let them.
    settleFor(60);
    QCOMPARE(view->notices(0), size_t(1));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)), first);
    bridge.sessionNextRgba(kSessionId, 0);

    // From here on every notice is read and handed back on arrival, as the session model does.
    view->holdFrames = false;
    QVERIFY(waitUntil([&] { return view->acks >= 3; }));
    QCOMPARE(view->nullFrames, 0);
    for (const auto& [display, size] : view->sizes) QCOMPARE(size, size_t(64 * 48 * 4));

    // The cursor image came on the stream and can be fetched again by its id.
    std::optional<EventToUI_Cursor> cursor;
    for (const auto& item : view->items)
      if (auto* c = item.as<EventToUI_Cursor>()) cursor = *c;
    QVERIFY(cursor);
    QCOMPARE(cursor->colors.size(), qsizetype(cursor->width * cursor->height * 4));
    auto shape = await(bridge.sessionGetCursorShape(kSessionId, cursor->id));
    QVERIFY(shape);
    QCOMPARE(shape->width, cursor->width);
    QCOMPARE(shape->colors, cursor->colors);
    QVERIFY(!await(bridge.sessionGetCursorShape(kSessionId, QStringLiteral("unknown"))));

    const json counts = readJson("tavrisol_test_session_frame_counts");
    QCOMPARE(counts["stray_acks"], json(0));
    QVERIFY(counts["notices"].get<int>() - counts["acks"].get<int>() <= 1);

    // Closing: "close" is the last event, then the stream ends; nothing follows.
    await(bridge.sessionClose(kSessionId));
    QVERIFY(waitUntil([&] { return view->done == 1; }));
    auto* last = view->items.back().as<EventToUI_Event>();
    QVERIFY(last);
    QCOMPARE(last->field0, QStringLiteral("close"));
    QVERIFY(view->errors.isEmpty());
    const size_t itemsAtClose = view->items.size();
    QCOMPARE(size_t(view->acks) + 1, view->notices(0)); // one hand-back per notice, the held first one included
    // The core lets go of the session and its frame.
    QVERIFY(waitUntil([&] { return sessionState().isEmpty() && bridge.sessionGetRgbaSize(kSessionId, 0) == 0; }));
    core.drain();
    // A frame loop the close left running would send again within a few of its 5 ms intervals.
    settleFor(60);
    QCOMPARE(view->items.size(), itemsAtClose);
    bridge.sessionNextRgba(kSessionId, 0); // late, and harmless
  }

  void aFrameOfSizeZeroIsHandedBackToo() {
    putPeer(testPeerJson("700800901"));
    BridgeWindow window(core);
    QCOMPARE(addSession(window.bridge(), QStringLiteral("700800901")), QString());
    auto view = std::make_shared<SessionView>();
    auto stream = window.bridge().sessionStart(kSessionId, QStringLiteral("700800901"));
    auto subscription = listen(window, stream, view);
    QVERIFY(waitUntil([&] { return view->acks >= 1; }));
    QVERIFY(fn<bool (*)(const char*, int32_t)>("tavrisol_test_session_send_empty_frame")(sid_.c_str(), 0));
    auto sizeZeroSeen = [&] {
      for (const auto& [display, size] : view->sizes)
        if (size == 0) return true;
      return false;
    };
    QVERIFY(waitUntil([&] { return sizeZeroSeen() && view->sizes.back().second != 0; }));
    // After the empty one, frames go on; every notice was handed back once.
    QCOMPARE(size_t(view->acks), view->notices(0));
    QCOMPARE(readJson("tavrisol_test_session_frame_counts")["stray_acks"], json(0));
  }

  void scriptedPeerSendsItsEventsThenGoesOffline() {
    json peer = testPeerJson("700800902");
    peer["events_after_connect"] =
        json::array({json{{"name", "toast"}, {"text", "one"}}, "{\"name\":\"toast\",\"text\":\"two\"}"});
    putPeer(peer);
    BridgeWindow window(core);
    QCOMPARE(addSession(window.bridge(), QStringLiteral("700800902")), QString());
    auto view = std::make_shared<SessionView>();
    auto stream = window.bridge().sessionStart(kSessionId, QStringLiteral("700800902"));
    auto subscription = listen(window, stream, view);
    QVERIFY(waitUntil([&] { return view->named("toast").size() == 2; }));
    QVERIFY(fn<bool (*)(const char*, const char*)>("tavrisol_test_session_send_event")(
        sid_.c_str(), "{\"name\":\"toast\",\"text\":\"three\"}"));
    QVERIFY(waitUntil([&] { return view->named("toast").size() == 3; }));
    QStringList texts;
    for (const auto& t : view->named("toast")) texts << QString::fromStdString(t["text"].get<std::string>());
    QCOMPARE(texts, (QStringList{"one", "two", "three"}));

    // A delayed frame leaves a gap.
    QVERIFY(waitUntil([&] { return view->acks >= 1; }));
    view->holdFrames = true;
    QVERIFY(waitUntil([&] { return !view->held.empty(); }));
    QVERIFY(
        fn<bool (*)(const char*, int32_t, int32_t)>("tavrisol_test_session_delay_next_frame")(sid_.c_str(), 0, 150));
    const size_t before = view->notices(0);
    QElapsedTimer gap;
    gap.start();
    window.bridge().sessionNextRgba(kSessionId, 0);
    view->holdFrames = false;
    QVERIFY(waitUntil([&] { return view->notices(0) > before; }));
    QVERIFY(gap.elapsed() >= 140);

    // Going offline drops the connection with the peer's offline box; the frames stop.
    QVERIFY(fn<bool (*)(const char*, bool)>("tavrisol_test_session_set_peer_online")("700800902", false));
    QVERIFY(waitUntil([&] {
      auto boxes = view->named("msgbox");
      return !boxes.empty() && boxes.back()["text"] == json("Remote desktop is offline");
    }));
    QCOMPARE(sessionState(), QStringLiteral("disconnected"));
    // What the core queued before the drop is delivered first; after that, nothing more comes.
    core.drain();
    const size_t stopped = view->notices(0);
    // Frames fall due every 5 ms while the peer is online: a dozen would have come.
    settleFor(60);
    QCOMPARE(view->notices(0), stopped);
    QVERIFY(!fn<bool (*)(const char*, bool)>("tavrisol_test_session_set_peer_online")("no-such-peer", false));
  }

  void inputReachesThePeerAsSent() {
    putPeer(testPeerJson("700800903"));
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    QCOMPARE(addSession(bridge, QStringLiteral("700800903")), QString());
    await(bridge.sessionSendMouse(kSessionId, QStringLiteral("{\"x\":\"5\",\"type\":\"down\"}")));
    await(bridge.sessionInputKey(kSessionId, QStringLiteral("VK_A"), true, false, false, true, false, false));
    await(bridge.sessionHandleToolkitKeyEvent(kSessionId, QStringLiteral("a"), 4, 10, true));
    bridge.sessionEnterOrLeave(kSessionId, true);
    await(bridge.sessionInputOsPassword(kSessionId, QStringLiteral("secret")));
    await(bridge.sessionCtrlAltDel(kSessionId));
    const json log = readJson("tavrisol_test_session_input_log");
    const json expected = json::array({
        json{{"op", "session_send_mouse"}, {"msg", "{\"x\":\"5\",\"type\":\"down\"}"}},
        json{{"op", "session_input_key"},
             {"name", "VK_A"},
             {"down", true},
             {"press", false},
             {"alt", false},
             {"ctrl", true},
             {"shift", false},
             {"command", false}},
        json{{"op", "session_handle_toolkit_key_event"},
             {"character", "a"},
             {"usb_hid", 4},
             {"lock_modes", 10},
             {"down_or_up", true}},
        json{{"op", "session_enter_or_leave"}, {"enter", true}},
        json{{"op", "session_input_os_password"}, {"length", 6}}, // the password itself stays with the peer
        json{{"op", "session_ctrl_alt_del"}},
    });
    QCOMPARE(log, expected);

    // Keyboard modes: only supported ones are taken.
    QVERIFY(bridge.sessionIsKeyboardModeSupported(kSessionId, QStringLiteral("map")));
    QVERIFY(!bridge.sessionIsKeyboardModeSupported(kSessionId, QStringLiteral("translate")));
    QCOMPARE(await(bridge.sessionGetKeyboardMode(kSessionId)), std::optional<QString>());
    await(bridge.sessionSetKeyboardMode(kSessionId, QStringLiteral("translate")));
    QCOMPARE(await(bridge.sessionGetKeyboardMode(kSessionId)), std::optional<QString>());
    await(bridge.sessionSetKeyboardMode(kSessionId, QStringLiteral("map")));
    QCOMPARE(await(bridge.sessionGetKeyboardMode(kSessionId)), std::optional<QString>(QStringLiteral("map")));
  }

  void optionsTogglesAndPortForwardsAreKeptWithThePeer() {
    putPeer(testPeerJson("700800904"));
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    QCOMPARE(addSession(bridge, QStringLiteral("700800904")), QString());
    QCOMPARE(await(bridge.sessionGetToggleOption(kSessionId, QStringLiteral("show-remote-cursor"))),
             std::optional<bool>(false));
    await(bridge.sessionToggleOption(kSessionId, QStringLiteral("show-remote-cursor")));
    QCOMPARE(await(bridge.sessionGetToggleOption(kSessionId, QStringLiteral("show-remote-cursor"))),
             std::optional<bool>(true));
    QVERIFY(bridge.sessionGetToggleOptionSync(kSessionId, QStringLiteral("show-remote-cursor")));

    // Unset options read as the empty text, which keeps "touch-mode" off.
    QCOMPARE(await(bridge.sessionGetOption(kSessionId, QStringLiteral("touch-mode"))),
             std::optional<QString>(QString()));
    // A setting the session starts with reads as that value while neither the peer nor the user's
    // defaults have one, and as the user's default once there is one.
    QCOMPARE(await(bridge.sessionGetOption(kSessionId, QStringLiteral("codec-preference"))),
             std::optional<QString>(QStringLiteral("auto")));
    await(bridge.mainSetUserDefaultOption(QStringLiteral("codec-preference"), QStringLiteral("av1")));
    QCOMPARE(await(bridge.sessionGetOption(kSessionId, QStringLiteral("codec-preference"))),
             std::optional<QString>(QStringLiteral("av1")));
    await(bridge.sessionPeerOption(kSessionId, QStringLiteral("codec-preference"), QStringLiteral("vp9")));
    QCOMPARE(await(bridge.sessionGetOption(kSessionId, QStringLiteral("codec-preference"))),
             std::optional<QString>(QStringLiteral("vp9")));
    QCOMPARE(await(bridge.sessionGetPeerOption(kSessionId, QStringLiteral("codec-preference"))), QStringLiteral("vp9"));
    await(bridge.sessionSetCustomFps(kSessionId, 24));
    QCOMPARE(await(bridge.sessionGetOption(kSessionId, QStringLiteral("custom-fps"))),
             std::optional<QString>(QStringLiteral("24")));
    await(bridge.sessionSetUiOption(kSessionId, QStringLiteral("custom_scale_percent"), QStringLiteral("150")));
    QCOMPARE(await(bridge.sessionGetUiOption(kSessionId)), std::optional<QString>(QStringLiteral("150")));
    QCOMPARE(await(bridge.sessionGetImageQuality(kSessionId)), std::optional<QString>(QStringLiteral("balanced")));
    await(bridge.sessionSetImageQuality(kSessionId, QStringLiteral("best")));
    QCOMPARE(await(bridge.sessionGetImageQuality(kSessionId)), std::optional<QString>(QStringLiteral("best")));
    QCOMPARE(await(bridge.sessionGetCustomImageQuality(kSessionId)),
             std::optional<std::vector<int32_t>>(std::vector<int32_t>{50}));
    QCOMPARE(bridge.sessionGetCommonSync(kSessionId, QStringLiteral("is_screenshot_supported")),
             std::optional<QString>(QStringLiteral("true")));

    // Port forwards land in the peer's stored record, where the port-forward window reads them.
    await(bridge.sessionAddPortForward(kSessionId, 8080, QStringLiteral("localhost"), 80));
    const json config = test_json::parse(bridge.mainGetPeerSync(QStringLiteral("700800904")).toStdString());
    QCOMPARE(config["port_forwards"], test_json::parse("[[8080, \"localhost\", 80]]"));
    await(bridge.sessionRemovePortForward(kSessionId, 8080));
    QCOMPARE(test_json::parse(bridge.mainGetPeerSync(QStringLiteral("700800904")).toStdString())["port_forwards"],
             json::array());
  }

  void texturesAreDrawnUntilZeroIsRegistered() {
    putPeer(testPeerJson("700800905"));
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    await(bridge.mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("Y")));
    QCOMPARE(addSession(bridge, QStringLiteral("700800905")), QString());
    auto view = std::make_shared<SessionView>();
    auto stream = bridge.sessionStart(kSessionId, QStringLiteral("700800905"));
    auto subscription = listen(window, stream, view);
    QVERIFY(waitUntil([&] { return !view->named("peer_info").empty(); }));
    TextureProbe probe;
    bridge.sessionRegisterPixelbufferTexture(kSessionId, 0, reinterpret_cast<uintptr_t>(&probe.target));
    QVERIFY(waitUntil([&] { return probe.draws >= 3; }));
    QCOMPARE(probe.width.load(), 64);
    QVERIFY(waitUntil([&] {
      for (const auto& item : view->items)
        if (auto* t = item.as<EventToUI_Texture>(); t && t->field0 == 0 && !t->field1) return true;
      return false;
    }));
    bridge.sessionRegisterPixelbufferTexture(kSessionId, 0, 0);
    const int after = probe.draws;
    // Frames fall due every 5 ms: ten would have been drawn.
    settleFor(50);
    QCOMPARE(probe.draws.load(), after);
    await(bridge.sessionClose(kSessionId));
    QVERIFY(waitUntil([&] { return view->done == 1; }));
  }

  void anotherWindowTakesTheSessionOver() {
    putPeer(testPeerJson("700800906"));
    BridgeWindow first(core);
    BridgeWindow second(core);
    QCOMPARE(addSession(first.bridge(), QStringLiteral("700800906")), QString());
    auto firstView = std::make_shared<SessionView>();
    auto firstStream = first.bridge().sessionStart(kSessionId, QStringLiteral("700800906"));
    auto firstSub = listen(first, firstStream, firstView);
    QVERIFY(waitUntil([&] { return firstView->acks >= 1; }));

    QCOMPARE(second.bridge().sessionAddExistedSync(QStringLiteral("700800906"), kSessionId, {1}, false), QString());
    QVERIFY(!second.bridge().sessionAddExistedSync(QStringLiteral("other"), kSessionId, {1}, false).isEmpty());
    auto secondView = std::make_shared<SessionView>();
    auto secondStream = second.bridge().sessionStartWithDisplays(kSessionId, QStringLiteral("700800906"), {1});
    auto secondSub = listen(second, secondStream, secondView);
    QVERIFY(waitUntil([&] { return firstView->done == 1 && secondView->notices(1) >= 2; }));
    // Display 1 comes in its own size; a notice of display 0 still under way may arrive too, and is
    // handed back like any other.
    for (const auto& [display, size] : secondView->sizes)
      QCOMPARE(size, size_t(display == 1 ? 80 * 60 * 4 : 64 * 48 * 4));
    QCOMPARE(size_t(secondView->acks), secondView->notices(0) + secondView->notices(1));
    for (const auto& e : firstView->events()) QVERIFY(e != json("close")); // it ended without closing the session
  }

  void aStreamForASessionNeverAddedFails() {
    BridgeWindow window(core);
    auto view = std::make_shared<SessionView>();
    auto stream = window.bridge().sessionStart(kSessionId, QStringLiteral("100200300"));
    auto subscription = listen(window, stream, view);
    QVERIFY(waitUntil([&] { return view->done == 1; }));
    QCOMPARE(view->errors.size(), 1);
    QVERIFY(view->errors[0].contains(QStringLiteral("NO_SESSION")));
    QCOMPARE(window.bridge().sessionGetRgbaSize(kSessionId, 0), uint64_t(0));
    QCOMPARE(window.bridge().sessionGetToggleOptionSync(kSessionId, QStringLiteral("view-only")), false);
  }

  void demoPeersAreListedOnAFirstStartAndAnswerOnlineQueries() {
    BridgeWindow window(core);
    auto events = std::make_shared<std::vector<json>>();
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto subscription =
        stream.listen([events](QString text) { events->push_back(test_json::parseOrDiscarded(text.toStdString())); });
    await(window.bridge().mainLoadRecentPeers());
    auto named = [&](const std::string& name) {
      std::vector<json> out;
      for (const auto& e : *events)
        if (e.value("name", "") == name) out.push_back(e);
      return out;
    };
    QVERIFY(waitUntil([&] { return !named("load_recent_peers").empty(); }));
    const json peers = test_json::parse(named("load_recent_peers").back()["peers"].get<std::string>());
    // Listed when the core started, so behind the peers this process connected to since.
    std::vector<std::string> ids;
    for (const auto& p : peers) ids.push_back(p["id"]);
    QVERIFY(ids.size() >= 3);
    QCOMPARE(std::vector<std::string>(ids.end() - 3, ids.end()),
             (std::vector<std::string>{"100200300", "200300400", "300400500"}));
    QCOMPARE(peers[json::size_type(ids.size() - 3)]["alias"], json("Demo Windows"));

    await(window.bridge().queryOnlines({QStringLiteral("100200300"), QStringLiteral("300400500")}));
    QVERIFY(waitUntil([&] { return !named("callback_query_onlines").empty(); }));
    QCOMPARE(named("callback_query_onlines").back()["onlines"], json("100200300"));
    QCOMPARE(named("callback_query_onlines").back()["offlines"], json("300400500"));
  }

  // Generated peers through the C entry: the ids, aliases, host names and platforms the header
  // promises, the even ones online, the same peers for the same seed, and 10,000 in one go.
  void generatedPeersComeThroughTheCEntry() {
    auto addPeers = fn<bool (*)(const char*, int32_t, uint32_t)>("tavrisol_test_add_peers");
    QVERIFY(!addPeers("ab", 3, 1));
    QVERIFY(!addPeers("lan", -1, 1));
    QVERIFY(addPeers("lan", 6, 142));
    BridgeWindow window(core);
    auto events = std::make_shared<std::vector<json>>();
    auto stream = window.bridge().startGlobalEventStream(QStringLiteral("main"));
    auto subscription =
        stream.listen([events](QString text) { events->push_back(test_json::parseOrDiscarded(text.toStdString())); });
    const auto last = [&](const std::string& name) {
      json found;
      for (const auto& e : *events)
        if (e.value("name", "") == name) found = e;
      return found;
    };
    // The list's load event after the call: the events before it are dropped first. Ten thousand
    // records through the core's JSON take seconds under the sanitizers, several times that on a loaded
    // machine: the wait is for that much work.
    const auto loaded = [&](const std::string& name, auto load) {
      constexpr int kListLoadMs = 60000;
      events->clear();
      await(load(), kListLoadMs);
      return waitUntil([&] { return !last(name).is_null(); }, kListLoadMs)
                 ? test_json::parse(last(name)["peers"].get<std::string>())
                 : json();
    };
    const json lan = loaded("load_lan_peers", [&] { return window.bridge().mainLoadLanPeers(); });
    QCOMPARE(lan.size(), size_t(6));
    QStringList ids;
    for (size_t i = 0; i < lan.size(); ++i) {
      ids << QString::fromStdString(lan[i]["id"].get<std::string>());
      QCOMPARE(lan[i]["id"], json(std::to_string(100000042 + 100 * i)));
      static const char* const kTurns[] = {"Windows", "Linux", "Mac OS", "Android"};
      QCOMPARE(lan[i]["platform"], json(kTurns[i % 4]));
    }
    await(window.bridge().queryOnlines(ids));
    QVERIFY(waitUntil([&] { return !last("callback_query_onlines").is_null(); }));
    QCOMPARE(last("callback_query_onlines")["onlines"], json("100000042,100000242,100000442"));
    QCOMPARE(last("callback_query_onlines")["offlines"], json("100000142,100000342,100000542"));

    // Ten thousand recent peers, newest first, in one write; the same seed gives the same records.
    QElapsedTimer adding;
    adding.start();
    QVERIFY(addPeers("recent", 10000, 0));
    qInfo() << "10,000 generated peers added in" << adding.elapsed() << "ms";
    const json recent = loaded("load_recent_peers", [&] { return window.bridge().mainLoadRecentPeers(); });
    QVERIFY(recent.size() >= 10000);
    QCOMPARE(recent[0]["id"], json("100000000"));
    QCOMPARE(recent[9999]["id"], json("100999900"));
    bool someAlias = false, someEmptyHost = false, someUpperHost = false;
    for (size_t i = 0; i < 10000; ++i) {
      const std::string alias = recent[i]["alias"], host = recent[i]["hostname"];
      someAlias |= !alias.empty();
      someEmptyHost |= host.empty();
      someUpperHost |= !host.empty() && std::isupper(static_cast<unsigned char>(host[0]));
    }
    QVERIFY(someAlias && someEmptyHost && someUpperHost);
    // The first three again, from the same seed: the same records, most recent first again.
    QVERIFY(addPeers("recent", 3, 0));
    const json again = loaded("load_recent_peers", [&] { return window.bridge().mainLoadRecentPeers(); });
    QCOMPARE(again.size(), recent.size());
    for (size_t i = 0; i < 3; ++i) QCOMPARE(again[i], recent[i]);
  }
};

BRISEN_TEST_MAIN(TestCoreSessionWire)
#include "test_core_session_wire.moc"
