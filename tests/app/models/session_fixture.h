#pragma once
// Sessions against the stand-in core's demo peers: a started main window, a clock driven by hand
// for the session's timers, the core's session test interface, and a session object whose window
// services record what it shows.

#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/session_clock.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "stand_in_core.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// The stand-in core's session test interface (tavrisol_test_session.h, tavrisol_test_displays.h).
class DemoPeers {
public:
  explicit DemoPeers(StandInCore& core) : m_core(core) {}

  void reset() { fn<void (*)()>("tavrisol_test_session_reset")(); }
  bool putPeer(const std::string& json) { return fn<bool (*)(const char*)>("tavrisol_test_session_put_peer")(json.c_str()); }
  bool sendEvent(QUuid session, const std::string& text) {
    return fn<bool (*)(const char*, const char*)>("tavrisol_test_session_send_event")(id(session).c_str(), text.c_str());
  }
  bool sendEvent(QUuid session, const QString& text) { return sendEvent(session, text.toStdString()); }
  bool sendEvent(QUuid session, const char* text) { return sendEvent(session, std::string(text)); }
  bool sendEmptyFrame(QUuid session, int display) {
    return fn<bool (*)(const char*, int32_t)>("tavrisol_test_session_send_empty_frame")(id(session).c_str(), display);
  }
  // A cursor record on the stream, its shape kept by the core (bytes as given, checked by nobody).
  bool sendCursor(QUuid session, const std::string& cursorId, int hotx, int hoty, int width, int height,
                  const QByteArray& bytes) {
    return fn<bool (*)(const char*, const char*, int32_t, int32_t, int32_t, int32_t, const uint8_t*, size_t)>(
        "tavrisol_test_session_send_cursor")(id(session).c_str(), cursorId.c_str(), hotx, hoty, width, height,
                                             reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
  }
  bool forgetCursor(QUuid session, const std::string& cursorId) {
    return fn<bool (*)(const char*, const char*)>("tavrisol_test_session_forget_cursor")(id(session).c_str(),
                                                                                         cursorId.c_str());
  }
  bool unplugDisplay(QUuid session, int display) {
    return fn<bool (*)(const char*, int32_t)>("tavrisol_test_session_unplug_display")(id(session).c_str(), display);
  }
  // {"notices", "acks", "stray_acks", "texture_frames"}
  nlohmann::json frameCounts(QUuid session, int display) {
    return read([&](char* b, size_t c) {
      return fn<size_t (*)(const char*, int32_t, char*, size_t)>("tavrisol_test_session_frame_counts")(id(session).c_str(),
                                                                                                      display, b, c);
    });
  }
  nlohmann::json inputLog(QUuid session) {
    return read([&](char* b, size_t c) {
      return fn<size_t (*)(const char*, char*, size_t)>("tavrisol_test_session_input_log")(id(session).c_str(), b, c);
    });
  }
  // What the core answers for the local main display ("" for none).
  void setMainDisplay(const std::string& json) { fn<void (*)(const char*)>("tavrisol_test_set_main_display")(json.c_str()); }
  nlohmann::json shownDisplays(QUuid session) {
    return read([&](char* b, size_t c) {
      return fn<size_t (*)(const char*, char*, size_t)>("tavrisol_test_session_shown_displays")(id(session).c_str(), b, c);
    });
  }
  std::string state(QUuid session) {
    char buffer[64] = {};
    fn<size_t (*)(const char*, char*, size_t)>("tavrisol_test_session_state")(id(session).c_str(), buffer, sizeof buffer);
    return buffer;
  }
  // The calls of one operation in the session's input log, e.g. "session_set_size".
  std::vector<nlohmann::json> logged(QUuid session, const std::string& op) {
    std::vector<nlohmann::json> out;
    const auto log = inputLog(session);
    if (log.is_array())
      for (const auto& e : log)
        if (e.value("op", std::string()) == op) out.push_back(e);
    return out;
  }

  static std::string id(QUuid session) { return session.toString(QUuid::WithoutBraces).toStdString(); }

private:
  template <class F> F fn(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(m_core.handle(), name));
    if (!f) qFatal("the stand-in core lacks %s", name);
    return f;
  }
  template <class R> nlohmann::json read(R reader) {
    std::string buffer(64 * 1024, '\0');
    const size_t n = reader(buffer.data(), buffer.size());
    if (n == 0) return nlohmann::json();
    buffer.resize(std::min(n, buffer.size() - 1));
    return nlohmann::json::parse(buffer, nullptr, false);
  }
  StandInCore& m_core;
};

// What a session object showed through its window services.
struct ShownUi {
  struct Box {
    QString type, title, text;
    bool hasReconnect = false;
    std::optional<int> reconnectTimeout;
  };
  std::vector<Box> boxes;
  struct Toast {
    QString type, text;
    std::chrono::milliseconds duration{0};
    QPointF alignment = kToastDefaultAlignment; // the plain toasts'
  };
  std::vector<Toast> toasts;
  int closedTabs = 0;
  std::vector<std::pair<int, QString>> windowCalls; // window, argument
  std::function<std::optional<QString>(int, QString, QString)> answerWindowCall;

  void attach(FFI& ffi) {
    SessionUi& ui = ffi.ui();
    ui.msgBox = [this](QUuid, QString type, QString title, QString text, QString, OverlayDialogManager&,
                       MsgBoxOptions options) {
      boxes.push_back({type, title, text, bool(options.reconnect), options.reconnectTimeout});
    };
    ui.coreToast = [this](QString type, QString text, std::chrono::milliseconds d) { toasts.push_back({type, text, d}); };
    ui.toast = [this](QString text, QPointF alignment) {
      toasts.push_back({QStringLiteral("plain"), text, std::chrono::milliseconds(3000), alignment});
    };
    ui.closeSelectedTab = [this] { ++closedTabs; };
    ui.invokeWindow = [this](int window, QString method, QString argument) -> QCoro::Task<std::optional<QString>> {
      windowCalls.push_back({window, argument});
      std::optional<QString> answer;
      if (answerWindowCall) answer = answerWindowCall(window, method, argument);
      co_return answer;
    };
    ui.screenRects = [] { return QList<QRectF>{QRectF(0, 0, 1920, 1080)}; };
  }
  bool hasBox(const QString& text) const {
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.text == text; });
  }
};

// A main window against the stand-in core with sessions made on it.
struct SessionFixture {
  SessionFixture(StandInCore& core) : core(core), peers(core) {}
  bool start() { return window.start(); }
  AppContext& app() { return *window.app; }
  TavrisolImpl& bridge() { return app().platformFFI().ffiBind(); }

  std::unique_ptr<FFI> makeSession(std::optional<QUuid> id = std::nullopt, bool manualClock = true) {
    auto ffi = std::make_unique<FFI>(app(), id, manualClock ? std::shared_ptr<SessionClock>(clock) : nullptr);
    ui.attach(*ffi);
    return ffi;
  }
  // Starts the window with these demo peers (JSON texts) and no others.
  bool startWith(std::initializer_list<std::string> peerJsons) {
    if (!start()) return false;
    peers.reset();
    for (const std::string& peer : peerJsons)
      if (!peers.putPeer(peer)) return false;
    return true;
  }
  enum class Ready { frame, frameAndPeerInfo };
  // A session started to the peer, given once it shows a frame (and has the peer's information, and
  // `also` holds), or null when that does not come.
  std::unique_ptr<FFI> connect(const char* peer, Ready ready = Ready::frame, std::function<bool(FFI&)> also = {}) {
    auto ffi = makeSession();
    SessionStartOptions o;
    o.id = QString::fromLatin1(peer);
    ffi->start(o);
    const bool done = waitUntil([&] {
      return ffi->imageModel().image() != nullptr &&
             (ready == Ready::frame || ffi->ffiModel().peerInfo().loaded()) && (!also || also(*ffi));
    });
    return done ? std::move(ffi) : nullptr;
  }
  // Runs events until the core has seen the calls of the operation rise to `count`.
  bool waitCalls(const char* op, int64_t count, int ms = 5000) {
    return waitUntil([&] { return core.calls(op) >= count; }, ms);
  }

  StandInCore& core;
  DemoPeers peers;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  DialogWindow window;
  ShownUi ui;
};

// Events as the core sends them, in JSON text.
inline QString eventText(const nlohmann::ordered_json& e) { return QString::fromStdString(e.dump()); }
// JSON written with single quotes (moc misreads raw strings).
inline QString JS(const char* text) { return QString::fromStdString(js(text)); }
