/*
 * Saves the frames and states of windows in the options and puts windows back from them. Saving
 * reads the frame, keeps it in SavedFrameState and writes it after a quiet period, or at once when
 * flushing; remote desktop and camera windows also write one frame per peer. Restoring takes the
 * peer's frame or the kind's, moves it by a step, checks it against the screens and applies it.
 * That step is remembered by the window itself, because the next save has to subtract it again.
 */
#include "common/window_position.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/window_size_service.h"
#include "generated_bridge/stack_trace.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "plugins/casement/casement.h"
#include "foundation/json_text.h"
#include "foundation/session_clock.h"

#include <nlohmann/json.hpp>
#include <uiengine/value.h>

#include <QLoggingCategory>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

Q_LOGGING_CATEGORY(lcWindowPosition, "brisen.shell.position")

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr auto kSaveQuietPeriod = 1s;
// Maximising or going full screen right after the frame is set would be undone by the frame change.
constexpr auto kRestoreStateDelay = 300ms;
// Without any screen to check against, a frame must lie within this square.
constexpr double kFallbackDesktopExtent = 3840.0;

// How far a restore moved a window from the kind's frame and from its peer's own frame. A peer's
// frame is only moved by the display step; the kind's frame also by the window id's.
struct FrameStep {
  double kind = 0;
  double peer = 0;
};

// What saving keeps between calls in one window: the last frame it computed and the pending write,
// and how far this window's last restore moved it.
class SavedFrameState {
public:
  // m_clock is declared before m_debounce and so is initialised first; the timer is made from it.
  // Without a given clock a QtSessionClock is used.
  explicit SavedFrameState(std::shared_ptr<SessionClock> clock)
      : m_clock(clock ? std::move(clock) : std::make_shared<QtSessionClock>()), m_debounce(m_clock->makeTimer()) {}

  // Set when a frame is captured, not when it is written, so it can be ahead of the stored options
  // while a write is pending.
  std::optional<LastWindowPosition> last;
  FrameStep restoredStep;

  bool isWritePending() const { return m_debounce->isActive(); }
  // Replaces a write that is still waiting, so only the latest one runs.
  void scheduleWrite(std::function<void()> write) {
    m_pendingWrite = std::move(write);
    m_debounce->start(kSaveQuietPeriod, [this] {
      // Emptied before the call, so that a write which schedules another one does not have it
      // wiped afterwards.
      if (auto pending = std::exchange(m_pendingWrite, {})) pending();
    });
  }
  void cancelWrite() {
    m_debounce->stop();
    m_pendingWrite = {};
  }

private:
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<SessionTimer> m_debounce;
  std::function<void()> m_pendingWrite;
};

// One state per app container, made on first use; the app's frameSaveClock() is read only then.
SavedFrameState& savedFrameState(AppContext& app) {
  DependencyContainer& container = app.container();
  if (container.isRegistered<SavedFrameState>()) return container.find<SavedFrameState>();
  return container.put(std::make_shared<SavedFrameState>(app.frameSaveClock()));
}

// These kinds store a frame per peer beside the kind's own, and only their windows are moved by a
// step on restoring.
bool keepsPeerFrames(WindowType type) { return type == WindowType::RemoteDesktop || type == WindowType::ViewCamera; }

bool isOwnWindow(AppContext& app, int windowId) { return app.currentWindowId() == windowId; }

// Works on a copy and leaves a missing offset missing.
LastWindowPosition movedBack(LastWindowPosition frame, double step) {
  if (frame.offsetWidth) *frame.offsetWidth -= step;
  if (frame.offsetHeight) *frame.offsetHeight -= step;
  return frame;
}

// Lenient, because the map is another window's answer: no map, a missing key, another type or a
// number that is not finite all give 0, which stands for not moved.
double realOrZero(const uiengine::Value& map, const char* key) {
  const uiengine::Value* value = map.isMap() ? map.find(QLatin1String(key)) : nullptr;
  if (!value) return 0;
  if (value->isDouble() && std::isfinite(value->asDouble())) return value->asDouble();
  if (value->isInt()) return double(value->asInt());
  return 0;
}

// This window's own step is kept here; another window (the main window saving the windows it
// closes) is asked for its own. A window that answers nothing was not moved.
QCoro::Task<FrameStep> restoredStepOf(AppContext& app, int windowId) {
  if (isOwnWindow(app, windowId)) co_return savedFrameState(app).restoredStep;
  const uiengine::Value answer =
      co_await Casement::forEngine(app.engine()).invokeMethod(windowId, QString(kFrameStepMethod));
  // The same two keys that restoredFrameStep() writes.
  co_return FrameStep{realOrZero(answer, "kind"), realOrZero(answer, "peer")};
}

// Null and absent both mean missing, but a whole number is refused: 800.0 is read, 800 throws.
// loadFromString() catches the exception and drops the frame.
std::optional<double> realField(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_float()) throw std::invalid_argument(std::string("\"") + key + "\" is not a real number: " + it->dump());
  return it->get<double>();
}

// As strict as realField(): a 1 or a quoted "true" throws.
std::optional<bool> boolField(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" is not a boolean: " + it->dump());
  return it->get<bool>();
}


QString describe(std::optional<double> value) { return value ? QString::number(*value) : QStringLiteral("null"); }
QString describe(std::optional<int> value) { return value ? QString::number(*value) : QStringLiteral("null"); }
QString describe(std::optional<bool> value) {
  return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// The stored frame of the kind, for the parts of a maximised or full-screen window's frame that
// only its normal frame knows.
struct PreFrame {
  std::optional<QPointF> position;
  std::optional<QSizeF> size;
};

// Reads the kind's frame, not a peer's. Position and size each count only when complete: a width
// without a height leaves the size empty.
PreFrame preFrameOf(AppContext& app, const QString& key) {
  PreFrame pre;
  const auto stored = LastWindowPosition::loadFromString(core(app).getLocalUiOption(key));
  if (!stored) return pre;
  if (stored->offsetWidth && stored->offsetHeight) pre.position = QPointF(*stored->offsetWidth, *stored->offsetHeight);
  if (stored->width && stored->height) pre.size = QSizeF(*stored->width, *stored->height);
  return pre;
}

// Once this returns, windowId may be dereferenced for each type but Main; saveWindowPosition()
// relies on that.
void requireWindowId(WindowType type, std::optional<int> windowId) {
  if (type == WindowType::Main || windowId) return;
  qCDebug(lcWindowPosition) << "Error: windowId cannot be null when saving positions for sub window";
  throw std::invalid_argument("windowId cannot be null when saving positions for sub window");
}

// The peer's own stored fields, each missing one taken from the window's frame, with the window's state.
LastWindowPosition keptPeerFrame(const std::optional<LastWindowPosition>& stored, const LastWindowPosition& position,
                                 bool isMaximized, bool isFullscreen) {
  // With nothing stored all fields are missing, so each one below comes from the window's frame.
  const LastWindowPosition own = stored.value_or(LastWindowPosition());
  LastWindowPosition kept;
  // A stored width of 900 stays 900 even when the window's frame says 1200; fields are chosen one
  // by one.
  kept.width = own.width ? own.width : position.width;
  kept.height = own.height ? own.height : position.height;
  kept.offsetWidth = own.offsetWidth ? own.offsetWidth : position.offsetWidth;
  kept.offsetHeight = own.offsetHeight ? own.offsetHeight : position.offsetHeight;
  kept.isMaximized = isMaximized;
  kept.isFullscreen = isFullscreen;
  return kept;
}

// Writes the peers' frames of one session window. A maximised or full-screen window keeps each
// peer's own normal frame and only records its state.
QCoro::Task<void> saveSessionWindowPosition(AppContext& app, WindowType type, int windowId, bool isMaximized,
                                            bool isFullscreen, LastWindowPosition position) {
  // The window is asked for its peers; a null answer means there is nothing to write, while any
  // other answer that is not text is an error.
  const uiengine::Value reply =
      co_await Casement::forEngine(app.engine()).invokeMethod(windowId, QStringLiteral("get_remote_list"));
  if (reply.isNull()) co_return;
  if (!reply.isString()) throw std::runtime_error("get_remote_list answered no text: " + reply.toString().toStdString());
  const QString key = windowFrameKey(app, type);
  // Peer ids separated by commas. Empty parts are skipped, so an empty answer writes nothing and
  // "a,,b" gives two peers.
  for (const QString& peerId : reply.asString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (!isMaximized && !isFullscreen) {
      // In its normal state the window has one frame for all its peers, and it replaces what each
      // of them had.
      core(app).mainSetPeerUiOptionSync(peerId, key, position.toString());
      continue;
    }
    const auto stored = LastWindowPosition::loadFromString(core(app).mainGetPeerUiOptionSync(peerId, key));
    core(app).mainSetPeerUiOptionSync(peerId, key, keptPeerFrame(stored, position, isMaximized, isFullscreen).toString());
  }
}

// Log lines are made outside the coroutines: GCC 12 may evaluate both arms of a conditional there.
void logSaving(std::optional<int> windowId, const LastWindowPosition& p) {
  qCDebug(lcWindowPosition).noquote() << QStringLiteral("Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, isFullscreen:%7")
                                             .arg(describe(windowId), describe(p.width), describe(p.height),
                                                  describe(p.offsetWidth), describe(p.offsetHeight),
                                                  describe(p.isMaximized), describe(p.isFullscreen));
}

void logRestoring(QSizeF size, std::optional<QPointF> position, const LastWindowPosition& p) {
  const std::optional<double> x = position ? std::optional<double>(position->x()) : std::nullopt;
  const std::optional<double> y = position ? std::optional<double>(position->y()) : std::nullopt;
  qCDebug(lcWindowPosition).noquote() << QStringLiteral("restore lpos: %1/%2, offset:%3/%4, isMaximized: %5, isFullscreen: %6")
                                             .arg(QString::number(size.width()), QString::number(size.height()),
                                                  describe(x), describe(y), describe(p.isMaximized),
                                                  describe(p.isFullscreen));
}

// Writes what `last` holds when it runs, not what it held when the write was scheduled, so a
// delayed write stores the newest frame.
QCoro::Task<void> saveWindowPositionActual(AppContext& app, WindowType type, std::optional<int> windowId) {
  // A copy, since other saves may replace the shared one during the awaits below.
  const std::optional<LastWindowPosition> last = savedFrameState(app).last;
  if (!last) co_return;
  logSaving(windowId, *last);
  // The stored frames are where windows step down from when restored: the step the last restore
  // took goes back out here, exactly that one. Stored as they stand, the steps would add up and a
  // reused window would open one step further each time; a step taken back that was never taken
  // would move the frames up and off the screen. A maximised or full-screen window's frame is the
  // stored one already.
  LastWindowPosition kindFrame = *last;
  LastWindowPosition peerFrame = *last;
  const bool ownFrame = !last->isMaximized.value_or(false) && !last->isFullscreen.value_or(false);
  if (keepsPeerFrames(type) && windowId && ownFrame) {
    // If a frame stored at 100 was restored with a step of, say, 40, the unmoved window reads 140
    // and goes back out as 100.
    const FrameStep step = co_await restoredStepOf(app, *windowId);
    kindFrame = movedBack(*last, step.kind);
    // When the window was placed from the kind's frame, the two steps differ by the window id's
    // share. The peer's frame keeps that share, as the place where this peer was really shown.
    peerFrame = movedBack(*last, step.peer);
  }
  co_await core(app).setLocalUiOption(windowFrameKey(app, type), kindFrame.toString());
  if (keepsPeerFrames(type) && windowId) {
    co_await saveSessionWindowPosition(app, type, *windowId, last->isMaximized.value_or(false),
                                       last->isFullscreen.value_or(false), peerFrame);
  }
}

// Runs `step` after the frame has settled, unless the window has ended by then.
void afterFrameSettles(AppContext& app, std::function<void()> step) {
  QTimer::singleShot(kRestoreStateDelay, &app, std::move(step));
}

// Expects a size and position that are already adjusted and reads only the state from lpos. That
// reference belongs to the caller's coroutine, so the delayed steps capture just the app and the
// id.
QCoro::Task<void> restoreSessionWindow(AppContext& app, int windowId, const LastWindowPosition& lpos,
                                       std::optional<QPointF> position, QSizeF size) {
  Casement& casement = Casement::forEngine(app.engine());
  WindowControllerMainImpl controller = casement.controller(windowId);
  // Without a position the window is centred and `size` is not used.
  if (position) co_await controller.setFrame(QRectF(*position, size));
  else co_await controller.center();

  // Full screen is tested first and wins if both flags are stored.
  if (lpos.isFullscreen.value_or(false)) {
    afterFrameSettles(app, [&app, windowId] {
      // The app whose own window this is switches its state directly; another window is sent a
      // message to do it itself.
      if (app.stateGlobal().windowId == windowId) {
        app.stateGlobal().setFullscreen(true);
        return;
      }
      startDetached(Casement::forEngine(app.engine())
                        .invokeMethod(windowId, QStringLiteral("set_fullscreen"), uiengine::Value(QStringLiteral("true"))),
                    lcWindowPosition(), "restoring full screen");
    });
  } else if (lpos.isMaximized.value_or(false)) {
    afterFrameSettles(app, [&app, windowId] {
      startDetached(Casement::forEngine(app.engine()).controller(windowId).maximize(), lcWindowPosition(),
                    "restoring the maximised state");
    });
  }
}

// Changes the place only: setBounds() takes a whole rectangle, so the current size is read first
// and passed back. Coordinates are rounded, so 100.6 becomes 101.
QCoro::Task<void> moveMainWindow(WindowManager& windowManager, std::optional<QPointF> position) {
  if (!position) {
    co_await windowManager.center();
    co_return;
  }
  const QRect bounds = co_await windowManager.getBounds();
  co_await windowManager.setBounds(
      QRect(QPoint(int(std::lround(position->x())), int(std::lround(position->y()))), bounds.size()));
}

QSize roundedSize(QSizeF size) { return {int(std::lround(size.width())), int(std::lround(size.height()))}; }

QCoro::Task<void> restoreMainWindow(AppContext& app, const LastWindowPosition& lpos, std::optional<QPointF> position,
                                    QSizeF size) {
  WindowManager& windowManager = app.windowManager();
  const bool incomingOnly = core(app).isIncomingOnly();
  if (lpos.isMaximized.value_or(false)) {
    // Moved first, because a window is maximised on the screen where it stands. Incoming-only and
    // outgoing-only builds are moved but not maximised.
    co_await moveMainWindow(windowManager, position);
    if (!incomingOnly && !core(app).isOutgoingOnly()) co_await windowManager.maximize();
    co_return;
  }
  // The home window of an incoming-only build has a size of its own.
  if (incomingOnly) {
    co_await moveMainWindow(windowManager, position);
    co_return;
  }
  // Sized before and after the move: a move onto a screen of another scale changes the size.
  co_await windowManager.setSize(roundedSize(size));
  co_await moveMainWindow(windowManager, position);
  co_await windowManager.setSize(roundedSize(size));
}

} // namespace

// Writes the keys that loadFromString() reads; both sides have to change together, or stored
// frames lose fields.
Json LastWindowPosition::toJson() const {
  Json json = Json::object();
  json["width"] = json_text::realOrNull(width);
  json["height"] = json_text::realOrNull(height);
  json["offsetWidth"] = json_text::realOrNull(offsetWidth);
  json["offsetHeight"] = json_text::realOrNull(offsetHeight);
  json["isMaximized"] = json_text::boolOrNull(isMaximized);
  json["isFullscreen"] = json_text::boolOrNull(isFullscreen);
  return json;
}

QString LastWindowPosition::toString() const { return json_text::dump(toJson()); }

// All or nothing: one field of a wrong type discards the whole frame, and the caller goes on as if
// none were stored. Empty text means nothing was saved and is not logged; absent fields are
// accepted and stay missing.
std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  try {
    const Json json = json_text::parse(text);
    if (!json.is_object()) throw std::invalid_argument("not an object: " + json.dump());
    LastWindowPosition position;
    position.width = realField(json, "width");
    position.height = realField(json, "height");
    position.offsetWidth = realField(json, "offsetWidth");
    position.offsetHeight = realField(json, "offsetHeight");
    position.isMaximized = boolField(json, "isMaximized");
    position.isFullscreen = boolField(json, "isFullscreen");
    return position;
  } catch (const std::exception& e) {
    qCDebug(lcWindowPosition).noquote() << QStringLiteral("Failed to load LastWindowPosition \"%1\" %2\n%3")
                                               .arg(text, QString::fromUtf8(e.what()), currentStackTrace());
    return std::nullopt;
  }
}

// The names become part of the option keys in windowFrameKey(), so changing one cuts windows off
// from the frames stored under the old name.
QString windowTypeName(WindowType type) {
  switch (type) {
  case WindowType::Main: return QStringLiteral("Main");
  case WindowType::RemoteDesktop: return QStringLiteral("RemoteDesktop");
  case WindowType::FileTransfer: return QStringLiteral("FileTransfer");
  case WindowType::ViewCamera: return QStringLiteral("ViewCamera");
  case WindowType::PortForward: return QStringLiteral("PortForward");
  case WindowType::Terminal: return QStringLiteral("Terminal");
  // Named instead of a default label, so that a compiler can warn about a new type that has no
  // case.
  case WindowType::Unknown: break;
  }
  return QStringLiteral("Unknown");
}

// Incoming is tested first and wins if both are set. Each kind of build has its own prefix and so
// its own set of frames.
QString windowFramePrefixFor(bool incomingOnly, bool outgoingOnly) {
  if (incomingOnly) return QStringLiteral("wm_incoming_");
  if (outgoingOnly) return QStringLiteral("wm_outgoing_");
  return QStringLiteral("wm_");
}

QString windowFramePrefix(AppContext& app) {
  TavrisolImpl& bind = core(app);
  const bool incomingOnly = bind.isIncomingOnly();
  return windowFramePrefixFor(incomingOnly, !incomingOnly && bind.isOutgoingOnly());
}

// For example "wm_Main", or "wm_incoming_Main" in an incoming-only build. The same key serves the
// local option and the peers' options.
QString windowFrameKey(AppContext& app, WindowType type) { return windowFramePrefix(app) + windowTypeName(type); }

// The delayed form: the frame is captured now and written after the quiet period.
QCoro::Task<void> saveWindowPosition(AppContext& app, WindowType type, std::optional<int> windowId) {
  return saveWindowPosition(app, type, windowId, false);
}

// With flush the task ends after the write has been done; without it the task ends while the write
// may still be waiting. Throws if a window other than the main one comes without an id.
QCoro::Task<void> saveWindowPosition(AppContext& app, WindowType type, std::optional<int> windowId, bool flush) {
  requireWindowId(type, windowId);
  const bool isFullscreen = app.stateGlobal().fullscreen();
  bool isMaximized = false;
  std::optional<QPointF> position;
  std::optional<QSizeF> size;
  // Reads back the stored normal frame, so that saving a maximised or full-screen window changes
  // its flags and not its place or size. With nothing stored, both stay empty and are saved as
  // missing.
  const auto usePreFrame = [&] {
    const PreFrame pre = preFrameOf(app, windowFrameKey(app, type));
    position = pre.position;
    size = pre.size;
  };

  if (type != WindowType::Main) {
    WindowControllerMainImpl controller = Casement::forEngine(app.engine()).controller(*windowId);
    isMaximized = co_await controller.isMaximized();
    if (isFullscreen || isMaximized) {
      usePreFrame();
    } else {
      std::optional<QRectF> frame;
      try {
        frame = co_await controller.getFrame();
      } catch (const std::exception& e) {
        qCDebug(lcWindowPosition).noquote()
            << QStringLiteral("Failed to get frame of window %1, it may be hidden: %2").arg(*windowId).arg(QString::fromUtf8(e.what()));
        // Nothing is captured, and a write that is already waiting stays scheduled.
        co_return;
      }
      position = frame->topLeft();
      size = frame->size();
    }
  } else {
    WindowManager& windowManager = app.windowManager();
    // The home window of an incoming-only build cannot be maximised.
    if (!core(app).isIncomingOnly()) isMaximized = co_await windowManager.isMaximized();
    if (isFullscreen || isMaximized) {
      usePreFrame();
    } else {
      const QRect bounds = co_await windowManager.getBounds();
      position = QPointF(bounds.topLeft());
      size = QSizeF(bounds.size());
    }
  }

  // An offset too far out in either direction rejects the whole capture, size included, so the
  // last frame and any waiting write are kept.
  if (position && (std::abs(position->x()) > kMaxSavedCoordinate || std::abs(position->y()) > kMaxSavedCoordinate)) {
    qCDebug(lcWindowPosition).noquote() << QStringLiteral("Invalid position: Offset(%1, %2), ignore saving position")
                                               .arg(position->x())
                                               .arg(position->y());
    co_return;
  }

  LastWindowPosition next;
  if (size) {
    next.width = size->width();
    next.height = size->height();
  }
  if (position) {
    next.offsetWidth = position->x();
    next.offsetHeight = position->y();
  }
  next.isMaximized = isMaximized;
  next.isFullscreen = isFullscreen;

  SavedFrameState& state = savedFrameState(app);
  // Compared with the last captured frame, which may not have been written yet.
  const bool changed = !state.last || !state.last->equals(next);
  if (!changed && !state.isWritePending()) co_return; // nothing new and nothing waiting, even when flushing
  state.last = next;
  if (flush) {
    // Otherwise the waiting write would follow this one and store the same frame again.
    state.cancelWrite();
    co_await saveWindowPositionActual(app, type, windowId);
  } else if (changed) {
    // Reached only with a changed frame: repeated calls with the same frame do not restart the
    // wait and so cannot put the write off.
    state.scheduleWrite([&app, type, windowId] {
      startDetached(saveWindowPositionActual(app, type, windowId), lcWindowPosition(), "saving the window's frame");
    });
  }
}

// display and peerId count only for the kinds that keep frames per peer; for the others the kind's
// frame is used unmoved.
QCoro::Task<void> restoreWindowPosition(AppContext& app, WindowType type, std::optional<int> windowId,
                                        std::optional<int> display, std::optional<QString> peerId) {
  if (!core(app).mainGetEnv().isEmpty()) co_return; // restoring is switched off
  if (type != WindowType::Main && !windowId) {
    qCDebug(lcWindowPosition) << "Error: windowId cannot be null when saving positions for sub window";
    co_return;
  }

  const QString key = windowFrameKey(app, type);
  QString stored;
  bool isPeerFrame = false;
  if (keepsPeerFrames(type) && windowId && peerId) {
    stored = core(app).mainGetPeerUiOptionSync(*peerId, key);
    // An empty option means this peer has no frame of its own yet, so the kind's frame is read
    // below.
    isPeerFrame = !stored.isEmpty();
  }
  if (!isPeerFrame) stored = core(app).getLocalUiOption(key);
  std::optional<LastWindowPosition> lpos = LastWindowPosition::loadFromString(stored);
  // Only a window placed from a stored frame was moved from it.
  const auto recordStep = [&app, windowId](FrameStep step) {
    // Only the window that restores itself records the step, since the state belongs to its own
    // app; restoredStepOf() later asks that window for it.
    if (windowId && isOwnWindow(app, *windowId)) savedFrameState(app).restoredStep = step;
  };
  // Cleared before the early return below, so a reused window does not keep the step of an earlier
  // restore.
  recordStep({});
  if (!lpos) {
    qCDebug(lcWindowPosition) << "No window position saved, trying to center the window.";
    // Without a stored frame only the main window is centred; other windows are left where they
    // are.
    if (type == WindowType::Main) co_await app.windowManager().center();
    co_return;
  }

  FrameStep step;
  if (keepsPeerFrames(type)) {
    // A peer's own frame is where that peer was; the kind's frame is shared by all its windows.
    const double displayStep = display ? kNewWindowOffset * *display : 0.0;
    step.peer = displayStep;
    // With display 1 and window id 2, the kind's frame moves by three times kNewWindowOffset and a
    // peer's own frame by one. Both values are recorded, because saving writes both frames.
    step.kind = displayStep + (!isPeerFrame && windowId ? kNewWindowOffset * *windowId : 0.0);
    const double by = isPeerFrame ? step.peer : step.kind;
    if (lpos->offsetWidth) *lpos->offsetWidth += by;
    if (lpos->offsetHeight) *lpos->offsetHeight += by;
  }

  // Settled before the position, because the check against the screens needs the right and bottom
  // edges.
  const QSizeF size = adjustRestoreMainWindowSize(lpos->width, lpos->height);
  const std::optional<QPointF> position =
      adjustRestoreMainWindowOffset(lpos->offsetWidth, lpos->offsetHeight, size, windowSizeService(app).screenList());
  logRestoring(size, position, *lpos);
  // A centred window is where no stored frame put it: nothing of its place goes back out.
  if (position) recordStep(step);

  if (type == WindowType::Main) co_await restoreMainWindow(app, *lpos, position, size);
  else co_await restoreSessionWindow(app, *windowId, *lpos, position, size);
}

// Judges each extent alone: a missing one, one below 1 or one above kMaxRestoredExtent becomes its
// default, while the other is kept. The limits themselves pass.
QSizeF adjustRestoreMainWindowSize(std::optional<double> width, std::optional<double> height) {
  const auto sane = [](std::optional<double> extent, double fallback) {
    const double value = extent.value_or(fallback);
    return value < 1 || value > kMaxRestoredExtent ? fallback : value;
  };
  return {sane(width, kDefaultRestoredWidth), sane(height, kDefaultRestoredHeight)};
}

// Accepts or refuses a position but does not correct it: the result is the given point, or
// nullopt, on which the caller centres the window.
std::optional<QPointF> adjustRestoreMainWindowOffset(std::optional<double> left, std::optional<double> top,
                                                     QSizeF size, const std::vector<ScreenInfo>& screens) {
  if (!left || !top) return std::nullopt;
  const double right = *left + size.width();
  const double bottom = *top + size.height();
  if (screens.empty()) {
    // The left edge may be negative as long as kMinVisibleOverlap of the window's width still
    // reaches past 0; the top may not be negative at all.
    if (*left + kMinVisibleOverlap > kFallbackDesktopExtent || *top + kMinVisibleOverlap > kFallbackDesktopExtent ||
        right - kMinVisibleOverlap < 0 || *top < 0)
      return std::nullopt;
    return QPointF(*left, *top);
  }
  bool seen = false;
  bool topOnAScreen = false;
  for (const ScreenInfo& screen : screens) {
    const QRectF& visible = screen.visibleFrame;
    // Negative when window and screen do not meet, so the comparisons below need no separate test.
    // A window from 1800 to 2600 on a screen from 0 to 1920 overlaps by 1920 - 1800 = 120.
    const double overlapWidth = std::min(right, visible.right()) - std::max(*left, visible.left());
    const double overlapHeight = std::min(bottom, visible.bottom()) - std::max(*top, visible.top());
    // Both extents must be reached on the same screen; narrow strips on two screens are not added
    // up.
    seen = seen || (overlapWidth >= kMinVisibleOverlap && overlapHeight >= kMinVisibleOverlap);
    // The window is dragged and closed from its top strip: above every screen it could be neither.
    topOnAScreen = topOnAScreen || (overlapWidth >= kMinVisibleOverlap && *top >= visible.top() &&
                                    *top + kMinVisibleOverlap <= visible.bottom());
  }
  if (seen && topOnAScreen) return QPointF(*left, *top);
  return std::nullopt;
}

// This window's answer for restoredStepOf() in another window, which reads the same two keys. Both
// are 0 if the last restore did not move it.
uiengine::Value restoredFrameStep(AppContext& app) {
  const FrameStep step = savedFrameState(app).restoredStep;
  return uiengine::Value(uiengine::makeMap({{QStringLiteral("kind"), step.kind}, {QStringLiteral("peer"), step.peer}}));
}

// From here on saves store the frame as it stands, until another restore records a step.
void forgetRestoredFrameStep(AppContext& app) { savedFrameState(app).restoredStep = {}; }
