#pragma once
// Sessions against the stand-in core's demo peers: a started main window, a clock driven by hand
// for the session's timers, the core's session test interface, and a session object whose window
// services record what it shows. Compiled once (brisen_app_fixtures).

#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/toast_alignment.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "stand_in_core.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <nlohmann/json.hpp>

#include <QPointF>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The stand-in core's session test interface (tavrisol_test_session.h, tavrisol_test_displays.h).
class DemoPeers {
public:
  explicit DemoPeers(StandInCore& core) : m_core(core) {}

  void reset();
  bool putPeer(const std::string& json);
  bool sendEvent(QUuid session, const std::string& text);
  bool sendEvent(QUuid session, const QString& text) { return sendEvent(session, text.toStdString()); }
  bool sendEvent(QUuid session, const char* text) { return sendEvent(session, std::string(text)); }
  bool sendEmptyFrame(QUuid session, int display);
  // A cursor record on the stream, its shape kept by the core (bytes as given, checked by nobody).
  bool sendCursor(QUuid session, const std::string& cursorId, int hotx, int hoty, int width, int height,
                  const QByteArray& bytes);
  bool forgetCursor(QUuid session, const std::string& cursorId);
  bool unplugDisplay(QUuid session, int display);
  // {"notices", "acks", "stray_acks", "texture_frames"}
  nlohmann::json frameCounts(QUuid session, int display);
  nlohmann::json inputLog(QUuid session);
  // What the core answers for the local main display ("" for none).
  void setMainDisplay(const std::string& json);
  nlohmann::json shownDisplays(QUuid session);
  std::string state(QUuid session);
  // The folder that stands for the peer's disk.
  QString peerFolder(const std::string& peerId);
  // The calls of one operation in the session's input log, e.g. "session_set_size".
  std::vector<nlohmann::json> logged(QUuid session, const std::string& op);

  static std::string id(QUuid session);

private:
  void* symbol(const char* name);
  // Runs the core's reader (it fills the buffer, answers the length of its text) and parses the text.
  using Reader = std::function<size_t(char* buffer, size_t capacity)>;
  static nlohmann::json read(const Reader& reader);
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

  void attach(FFI& ffi);
  bool hasBox(const QString& text) const;
};

// A main window against the stand-in core with sessions made on it.
struct SessionFixture {
  SessionFixture(StandInCore& core);
  ~SessionFixture();
  bool start();
  AppContext& app() { return *window.app; }
  TavrisolImpl& bridge();

  std::unique_ptr<FFI> makeSession(std::optional<QUuid> id = std::nullopt, bool manualClock = true);
  // Starts the window with these demo peers (JSON texts) and no others.
  bool startWith(std::initializer_list<std::string> peerJsons);
  // For a window that a file's tests share (started once, in initTestCase): forgets what the last
  // test's sessions showed and puts these demo peers in place of the others. Reset the core first.
  bool resetPeers(std::initializer_list<std::string> peerJsons);
  enum class Ready { frame, frameAndPeerInfo };
  // A session started to the peer, given once it shows a frame (and has the peer's information, and
  // `also` holds), or null when that does not come.
  std::unique_ptr<FFI> connect(const char* peer, Ready ready = Ready::frame, std::function<bool(FFI&)> also = {});
  // Runs events until the core has seen the calls of the operation rise to `count`.
  bool waitCalls(const char* op, int64_t count, int ms = 5000);

  StandInCore& core;
  DemoPeers peers;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  DialogWindow window;
  ShownUi ui;
};

// Events as the core sends them, in JSON text.
QString eventText(const nlohmann::ordered_json& e);
// JSON written with single quotes (moc misreads raw strings).
QString JS(const char* text);
