#include "session_fixture.h"

#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/session_ui.h"

#include <QList>
#include <QRectF>

#include <dlfcn.h>

#include <algorithm>

// qFatal ends the process, so callers cast and call the result without a null check.
void* DemoPeers::symbol(const char* name) {
  void* f = dlsym(m_core.handle(), name);
  if (!f) qFatal("the stand-in core lacks %s", name);
  return f;
}

// Shared by the exports that fill a buffer with JSON. No output gives a null value, and malformed
// or cut-off JSON gives a discarded one, so callers test the type before using the result.
nlohmann::json DemoPeers::read(const Reader& reader) {
  std::string buffer(64 * 1024, '\0');
  const size_t n = reader(buffer.data(), buffer.size());
  if (n == 0) return nlohmann::json();
  // At most 65535 characters are kept, which leaves out the terminator when the core reports more
  // than the buffer holds.
  buffer.resize(std::min(n, buffer.size() - 1));
  return nlohmann::json::parse(buffer, nullptr, false);
}

// The core's exports take the plain 36-character form, without the braces QUuid adds by default.
std::string DemoPeers::id(QUuid session) { return session.toString(QUuid::WithoutBraces).toStdString(); }

void DemoPeers::reset() { reinterpret_cast<void (*)()>(symbol("tavrisol_test_session_reset"))(); }

bool DemoPeers::putPeer(const std::string& json) {
  return reinterpret_cast<bool (*)(const char*)>(symbol("tavrisol_test_session_put_peer"))(json.c_str());
}

bool DemoPeers::sendEvent(QUuid session, const std::string& text) {
  return reinterpret_cast<bool (*)(const char*, const char*)>(symbol("tavrisol_test_session_send_event"))(
      id(session).c_str(), text.c_str());
}

bool DemoPeers::sendEmptyFrame(QUuid session, int display) {
  return reinterpret_cast<bool (*)(const char*, int32_t)>(symbol("tavrisol_test_session_send_empty_frame"))(
      id(session).c_str(), display);
}

// The byte count travels with the pointer because pixel data may contain zero bytes.
bool DemoPeers::sendCursor(QUuid session, const std::string& cursorId, int hotx, int hoty, int width, int height,
                           const QByteArray& bytes) {
  using Send = bool (*)(const char*, const char*, int32_t, int32_t, int32_t, int32_t, const uint8_t*, size_t);
  return reinterpret_cast<Send>(symbol("tavrisol_test_session_send_cursor"))(
      id(session).c_str(), cursorId.c_str(), hotx, hoty, width, height,
      reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

bool DemoPeers::forgetCursor(QUuid session, const std::string& cursorId) {
  return reinterpret_cast<bool (*)(const char*, const char*)>(symbol("tavrisol_test_session_forget_cursor"))(
      id(session).c_str(), cursorId.c_str());
}

bool DemoPeers::unplugDisplay(QUuid session, int display) {
  return reinterpret_cast<bool (*)(const char*, int32_t)>(symbol("tavrisol_test_session_unplug_display"))(
      id(session).c_str(), display);
}

nlohmann::json DemoPeers::frameCounts(QUuid session, int display) {
  auto counts = reinterpret_cast<size_t (*)(const char*, int32_t, char*, size_t)>(
      symbol("tavrisol_test_session_frame_counts"));
  // Kept in a named variable so that the text behind c_str() is alive when the lambda runs inside
  // read.
  const std::string sid = id(session);
  return read([&](char* b, size_t c) { return counts(sid.c_str(), display, b, c); });
}

nlohmann::json DemoPeers::inputLog(QUuid session) {
  auto log = reinterpret_cast<size_t (*)(const char*, char*, size_t)>(symbol("tavrisol_test_session_input_log"));
  const std::string sid = id(session);
  return read([&](char* b, size_t c) { return log(sid.c_str(), b, c); });
}

void DemoPeers::setMainDisplay(const std::string& json) {
  reinterpret_cast<void (*)(const char*)>(symbol("tavrisol_test_set_main_display"))(json.c_str());
}

nlohmann::json DemoPeers::shownDisplays(QUuid session) {
  auto shown =
      reinterpret_cast<size_t (*)(const char*, char*, size_t)>(symbol("tavrisol_test_session_shown_displays"));
  const std::string sid = id(session);
  return read([&](char* b, size_t c) { return shown(sid.c_str(), b, c); });
}

std::string DemoPeers::state(QUuid session) {
  // Zeroed first, so the state reads as an empty text if the core writes nothing.
  char buffer[64] = {};
  reinterpret_cast<size_t (*)(const char*, char*, size_t)>(symbol("tavrisol_test_session_state"))(
      id(session).c_str(), buffer, sizeof buffer);
  return buffer;
}

QString DemoPeers::peerFolder(const std::string& peerId) {
  auto folder = reinterpret_cast<size_t (*)(const char*, char*, size_t)>(symbol("tavrisol_test_session_peer_folder"));
  char buffer[4096] = {};
  folder(peerId.c_str(), buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

// Keeps the core's order. An entry without an "op" compares as an empty name and is passed over,
// and a log that is no array gives an empty list.
std::vector<nlohmann::json> DemoPeers::logged(QUuid session, const std::string& op) {
  std::vector<nlohmann::json> out;
  const auto log = inputLog(session);
  if (log.is_array())
    for (const auto& e : log)
      if (e.value("op", std::string()) == op) out.push_back(e);
  return out;
}

// The callbacks hold a pointer to this object, so it must outlive the session and stay at its
// address. Assigning a fresh ShownUi over it is fine, as resetPeers does: the address stays the
// same.
void ShownUi::attach(FFI& ffi) {
  SessionUi& ui = ffi.ui();
  ui.msgBox = [this](QUuid, QString type, QString title, QString text, QString, OverlayDialogManager&,
                     MsgBoxOptions options) {
    boxes.push_back({type, title, text, bool(options.reconnect), options.reconnectTimeout});
  };
  ui.coreToast = [this](QString type, QString text, std::chrono::milliseconds d) { toasts.push_back({type, text, d}); };
  ui.toast = [this](QString text, QPointF alignment) {
    // Plain toasts share the list with the core's and are told apart by the type "plain". Their
    // callback carries no duration, so 3000 ms is filled in.
    toasts.push_back({QStringLiteral("plain"), text, std::chrono::milliseconds(3000), alignment});
  };
  ui.closeSelectedTab = [this] { ++closedTabs; };
  ui.invokeWindow = [this](int window, QString method, QString argument) -> QCoro::Task<std::optional<QString>> {
    // The call is recorded before it is answered, with the window and argument but not the method.
    // Without answerWindowCall the answer is std::nullopt.
    windowCalls.push_back({window, argument});
    std::optional<QString> answer;
    if (answerWindowCall) answer = answerWindowCall(window, method, argument);
    co_return answer;
  };
  // One fixed screen keeps window placement independent of the machine that runs the test.
  ui.screenRects = [] { return QList<QRectF>{QRectF(0, 0, 1920, 1080)}; };
}

bool ShownUi::hasBox(const QString& text) const {
  return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.text == text; });
}

SessionFixture::SessionFixture(StandInCore& core) : core(core), peers(core) {}
SessionFixture::~SessionFixture() = default;

bool SessionFixture::start() { return window.start(); }

TavrisolImpl& SessionFixture::bridge() { return app().platformFFI().ffiBind(); }

// With manualClock the session shares the fixture's clock, so the test decides when time passes;
// otherwise it is given none.
std::unique_ptr<FFI> SessionFixture::makeSession(std::optional<QUuid> id, bool manualClock) {
  auto ffi = std::make_unique<FFI>(app(), id, manualClock ? std::shared_ptr<SessionClock>(clock) : nullptr);
  // Attached before the caller can start the session, so that boxes and toasts from the start
  // itself are caught.
  ui.attach(*ffi);
  return ffi;
}

bool SessionFixture::startWith(std::initializer_list<std::string> peerJsons) {
  // The order counts: the window starts first, and if that fails no peers are put.
  return start() && resetPeers(peerJsons);
}

bool SessionFixture::resetPeers(std::initializer_list<std::string> peerJsons) {
  // Drops the recorded boxes, toasts and calls, and answerWindowCall with them, so a test must set
  // that after this call.
  ui = ShownUi{};
  peers.reset();
  // Stops at the first peer the core refuses; those put before it stay in the core.
  for (const std::string& peer : peerJsons)
    if (!peers.putPeer(peer)) return false;
  return true;
}

// Returns null if the session is not ready in time, so callers must check. An image is needed in
// each case; any value but Ready::frame also waits for the peer's details, and also can add a
// condition of the test's own.
std::unique_ptr<FFI> SessionFixture::connect(const char* peer, Ready ready, std::function<bool(FFI&)> also) {
  auto ffi = makeSession();
  SessionStartOptions o;
  o.id = QString::fromLatin1(peer);
  ffi->start(o);
  // 10 s at most, as for a window's start: a first frame comes slowly on a loaded machine.
  const bool done = waitUntil(
      [&] {
        return ffi->imageModel().image() != nullptr &&
               (ready == Ready::frame || ffi->ffiModel().peerInfo().loaded()) && (!also || also(*ffi));
      },
      10000);
  // On a timeout the session is destroyed on return, so nothing of it runs on into the next test.
  return done ? std::move(ffi) : nullptr;
}

// True once the count is reached or passed; it does not show that no further call follows.
bool SessionFixture::waitCalls(const char* op, int64_t count, int ms) {
  return waitUntil([&] { return core.calls(op) >= count; }, ms);
}

// An ordered_json keeps its keys in the order they were added, so the text is the same on each
// run.
QString eventText(const nlohmann::ordered_json& e) { return QString::fromStdString(e.dump()); }
QString JS(const char* text) { return QString::fromStdString(js(text)); }
