/*
 * Turns the named events of a session into calls on the model each one concerns, and keeps the
 * session's own state such as permissions, connection type and view-only. A listener made by
 * startEventListener carries a session id and a peer id and hands events to handleEvent, which
 * looks the name up in one table and runs the matching step. Steps reach the sibling models
 * through owner(), checked for null because the session object may be gone. Pages learn of results
 * in two ways: the changed() signal, and shared states looked up by peer id, which exist only
 * while a page has made them. Longer work is started as a task of its own, and whatever runs after
 * a wait checks its weak pointers again.
 */
#include "models/ffi_model.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "models/deep_links.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "generated_bridge/core_call_error.h"
#include "context/app_context.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/file_model.h"
#include "models/shortcut_model.h"
#include "models/cm_file_model.h"
#include "models/input_model.h"
#include "models/server_model.h"
#include "models/chat_model.h"
#include "models/ab_model.h"
#include "models/model_call_recorder.h"
#include "models/image_model.h"
#include "context/platform_ffi.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/session_json.h"
#include "models/session_tasks.h"
#include "models/virtual_mouse_mode.h"
#include "utils/multi_window_manager.h"

#include <nlohmann/json.hpp>

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string_view>

using Json = nlohmann::ordered_json;

namespace {

// Only the exact lower-case text counts: "True", "1" or "Y" all give false.
bool isTrue(const Json& evt, const char* key) { return eventText(evt, key) == QLatin1String("true"); }

// The pages' shared states are set for them. A listener that throws is a fault of its own: it is
// logged, and the rest of the session's state is still set.
template <typename F> void ffiModelPublish(const char* what, F&& set) {
  // Only exceptions derived from std::exception stop here; anything else thrown still reaches the
  // caller.
  try {
    set();
  } catch (const std::exception& e) {
    qCWarning(lcSession).noquote() << "a listener of the" << what << "state failed:" << describeJsonError(e);
  }
}

} // namespace

// Elevation is offered for a Windows peer whose sasEnabled is off. New peer information also
// resets the running flag, so a later portable_service_running event has to set it again.
void ElevationModel::onPeerInfo(const PeerInfo& pi) {
  canElevate = pi.platform == QLatin1String("Windows") && !pi.sasEnabled;
  portableServiceRunning = false;
  emit changed();
}

// Emits on every call, even when the value stays the same.
void ElevationModel::setPortableServiceRunning(bool running) {
  portableServiceRunning = running;
  emit changed();
}

// All seven timers come from the session's clock, so a clock handed to the session drives them
// too. The parent must therefore have its clock before it makes this model, and the timers must
// exist before the body runs, because clear() stops them.
FfiModel::FfiModel(FFI& parent)
    : sessionId(parent.sessionId), m_parent(&parent), m_peerInfo(std::make_unique<PeerInfo>()),
      m_retryTimer(parent.clock().makeTimer()), m_restartTimer(parent.clock().makeTimer()),
      m_waitingTimer(parent.clock().makeTimer()), m_monitorRestoreTimer(parent.clock().makeTimer()),
      m_privacyTimer(parent.clock().makeTimer()), m_screenshotTimer(parent.clock().makeTimer()),
      m_auditTimer(parent.clock().makeTimer()) {
  clear();
  m_virtualMouseMode = std::make_unique<VirtualMouseMode>(this);
}

FfiModel::~FfiModel() {
  // Stopped while the model is whole: a sleeping audit query resumes with false and returns.
  m_auditTimer->stop();
}

// Puts the model back to its state before a connection: no peer, no chosen monitor, unknown
// connection type, no permissions. The audit timer is not among those stopped here, and changed()
// is not emitted, so a caller that needs the pages to redraw must see to that itself.
void FfiModel::clear() {
  // A new object replaces the old one, so a reference to the former peer information must not be
  // kept across this call.
  m_peerInfo = std::make_unique<PeerInfo>();
  selectedMonitor.reset();
  cancelPendingMonitorRestore();
  secure.reset();
  direct.reset();
  m_retryTimer->stop();
  m_restartTimer->stop();
  permissions().clear();
  m_waitingTimer->stop();
  m_screenshotTimer->stop();
  // The 3 s privacy-mode box belongs to the session that is going.
  m_privacyTimer->stop();
}

// The weak pointer and both ids travel with the handler, so it may outlive this model: an event
// that arrives afterwards gets a task that is already finished. The ids are fixed when the
// listener is made, so a change of peer needs a new listener.
SessionEventHandler FfiModel::startEventListener(QUuid sid, QString peerId) {
  return coroutineWith([](auto self, auto sid, auto peerId, const Json& evt) -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    // handleEvent takes the event by value, so its coroutine has a copy of its own and the
    // caller's event need not live through the waits.
    return self->handleEvent(evt, sid, peerId);
  }, QPointer<FfiModel>(this), sid, peerId);
}

// Hands the platform layer a listener bound to these ids. Nothing happens once the session object
// is gone.
void FfiModel::updateEventListener(QUuid sid, QString peerId) {
  FFI* o = owner();
  if (!o) return;
  o->app().platformFFI().setEventCallback(startEventListener(sid, peerId));
}

// A missing entry means allowed; only a stored false forbids. With no permissions received yet the
// answer is true, and after "keyboard" arrives as "false" it is false.
bool FfiModel::keyboard() const {
  auto it = cachedPeerData.permissions->find(QString::fromUtf8("keyboard"));
  return it == cachedPeerData.permissions->end() || it->second;
}

// Replaces the whole set, unlike updatePermission, which merges: an entry absent from the new map
// is gone afterwards. No signal is emitted here.
void FfiModel::setPermissions(const std::map<QString, bool>& map) {
  const auto copy = map; // the map may be this one's
  permissions().clear();
  for (const auto& [k, v] : copy) permissions()[k] = v;
}

// The number is the position in ConnType: 0 for defaultConn, 1 for fileTransfer, up to 5 for
// terminal. Reordering that enum changes what callers receive. A session object that is gone also
// gives 0, the same as defaultConn.
int FfiModel::sessionKindIndex() const {
  FFI* o = owner();
  return o ? int(o->connType) : 0;
}

void FfiModel::setCurrentDisplayState(const QString& peerId, int display) {
  FFI* o = owner();
  if (!o) return;
  // The state is the page's; a session without one has nothing to mirror.
  if (auto* state = CurrentDisplayState::tryFind(o->app().container(), peerId))
    ffiModelPublish("current display", [&] { state->set(display); });
}

// An event's handler: a plain step, or one the dispatcher awaits. An event with neither is known and
// needs nothing.
struct FfiModel::EventRoute {
  // Compared whole and case-sensitively with the event's "name", so the spelling has to stay
  // exactly as the core sends it.
  std::string_view name;
  // The references point into handleEvent's own frame, which may end soon after the step returns.
  // A task started from such a step must take copies of what it needs after its first wait.
  void (FfiModel::*handle)(const Json& evt, QUuid sid, const QString& peerId) = nullptr;
  // Taken by value because the step may be suspended, and its parameters then have to live in its
  // own frame.
  QCoro::Task<void> (FfiModel::*handleAsync)(Json evt, QUuid sid, QString peerId) = nullptr;
};

// Returns a pointer into a static table, valid for the whole run, or null for an unknown name. The
// first match wins, so a second row with the same name would never be reached.
const FfiModel::EventRoute* FfiModel::findEventRoute(const QString& name) {
  // An awaited step goes in the third place, after a nullptr. A row with only a name counts as
  // known: handleEvent finds it, runs nothing and logs nothing.
  static constexpr EventRoute routes[] = {
      {"msgbox", &FfiModel::eventMsgbox},
      {"toast", &FfiModel::eventToast},
      {"set_multiple_windows_session", &FfiModel::eventSetMultipleWindowsSession},
      {"peer_info", &FfiModel::eventPeerInfo},
      {"sync_peer_info", &FfiModel::eventSyncPeerInfo},
      {"sync_platform_additions", &FfiModel::eventSyncPlatformAdditions},
      {"connection_ready", &FfiModel::eventConnectionReady},
      {"switch_display", &FfiModel::eventSwitchDisplay},
      {"cursor_id", &FfiModel::eventCursorId},
      {"cursor_position", &FfiModel::eventCursorPosition},
      {"clipboard", &FfiModel::eventClipboard},
      {"permission", &FfiModel::eventPermission},
      {"chat_client_mode", nullptr, &FfiModel::eventChatClientMode},
      {"chat_server_mode", nullptr, &FfiModel::eventChatServerMode},
      {"terminal_response", &FfiModel::eventTerminalResponse},
      {"file_dir", &FfiModel::eventFileDir},
      {"empty_dirs", &FfiModel::eventEmptyDirs},
      {"job_progress", &FfiModel::eventJobProgress},
      {"job_done", nullptr, &FfiModel::eventJobDone},
      {"job_error", &FfiModel::eventJobError},
      {"override_file_confirm", &FfiModel::eventOverrideFileConfirm},
      {"load_last_job", &FfiModel::eventLoadLastJob},
      {"update_folder_files", &FfiModel::eventUpdateFolderFiles},
      {"add_connection", &FfiModel::eventAddConnection},
      {"on_client_remove", &FfiModel::eventOnClientRemove},
      {"update_quality_status", &FfiModel::eventUpdateQualityStatus},
      {"update_block_input_state", &FfiModel::eventUpdateBlockInputState},
      {"update_privacy_mode", &FfiModel::eventUpdatePrivacyMode},
      {"show_elevation", &FfiModel::eventShowElevation},
      {"cancel_msgbox", &FfiModel::eventCancelMsgbox},
      {"switch_back", nullptr, &FfiModel::eventSwitchBack},
      {"portable_service_running", &FfiModel::eventPortableServiceRunning},
      {"on_url_scheme_received", &FfiModel::eventOnUrlSchemeReceived},
      {"on_voice_call_waiting", &FfiModel::eventOnVoiceCallWaiting},
      {"on_voice_call_started", &FfiModel::eventOnVoiceCallStarted},
      {"on_voice_call_closed", &FfiModel::eventOnVoiceCallClosed},
      {"on_voice_call_incoming", &FfiModel::eventOnVoiceCallIncoming},
      {"update_voice_call_state", &FfiModel::eventUpdateVoiceCallState},
      {"fingerprint", &FfiModel::eventFingerprint},
      {"sync_peer_hash_password_to_personal_ab", &FfiModel::eventSyncPeerHashPasswordToPersonalAb},
      {"cm_file_transfer_log", &FfiModel::eventCmFileTransferLog},
      {"sync_peer_option", &FfiModel::eventSyncPeerOption},
      {"follow_current_display", &FfiModel::eventFollowCurrentDisplay},
      {"use_texture_render", &FfiModel::eventUseTextureRender},
      // Nothing to do, and nothing to log.
      {"selected_files"},
      {"send_emptry_dirs"},
      {"record_status", &FfiModel::eventRecordStatus},
      {"printer_request", &FfiModel::eventPrinterRequest},
      {"screenshot", &FfiModel::eventScreenshot},
      {"exit_relative_mouse_mode", &FfiModel::eventExitRelativeMouseMode},
      {"shortcut_triggered", &FfiModel::eventShortcutTriggered},
  };
  for (const EventRoute& route : routes)
    if (name == QLatin1String(route.name.data(), qsizetype(route.name.size()))) return &route;
  return nullptr;
}

// Unknown names are logged at debug level and dropped. An exception thrown by a step is not caught
// here; it passes through the returned task to whoever awaits it.
QCoro::Task<void> FfiModel::handleEvent(Json evt, QUuid sid, QString peerId) {
  const QString name = eventText(evt, "name");
  const EventRoute* route = findEventRoute(name);
  if (!route) {
    qCDebug(lcSession).noquote() << QString::fromUtf8("Event is not handled in the fixed branch: %1").arg(name);
    co_return;
  }
  // Runs before the awaited call below, which moves the event and the peer id away.
  if (route->handle) (this->*route->handle)(evt, sid, peerId);
  // Nothing after this wait touches the model, so it may be destroyed while the step is suspended.
  // Keep it that way, or add a weak pointer check.
  if (route->handleAsync) co_await (this->*route->handleAsync)(std::move(evt), sid, std::move(peerId));
}

QCoro::Task<void> FfiModel::TestAccess::handleEvent(FfiModel& self, Json evt, QUuid sid, QString peerId) {
  return self.handleEvent(std::move(evt), sid, std::move(peerId));
}

// ---- the handlers, in the table's order

void FfiModel::eventMsgbox(const Json& evt, QUuid sid, const QString&) { handleMsgBox(evt, sid); }

void FfiModel::eventToast(const Json& evt, QUuid, const QString&) { handleToast(evt); }

void FfiModel::eventSetMultipleWindowsSession(const Json& evt, QUuid sid, const QString&) {
  handleMultipleWindowsSession(evt, sid);
}

// Started and not awaited, so the dispatcher is free for further events while handlePeerInfo
// waits.
void FfiModel::eventPeerInfo(const Json& evt, QUuid, const QString& peerId) {
  startSessionTask(handlePeerInfo(evt, peerId, false), QString::fromUtf8("event \"peer_info\""));
}

void FfiModel::eventSyncPeerInfo(const Json& evt, QUuid sid, const QString& peerId) { handleSyncPeerInfo(evt, sid, peerId); }

void FfiModel::eventSyncPlatformAdditions(const Json& evt, QUuid, const QString&) { handlePlatformAdditions(evt); }

// Besides storing the connection type, this stops the restart timer: once the connection is ready,
// its pending step must not fire any more.
void FfiModel::eventConnectionReady(const Json& evt, QUuid, const QString& peerId) {
  setConnectionType(peerId, isTrue(evt, "secure"), isTrue(evt, "direct"), eventText(evt, "stream_type"));
  resetRestartReconnectState();
}

void FfiModel::eventSwitchDisplay(const Json& evt, QUuid sid, const QString& peerId) { handleSwitchDisplay(evt, sid, peerId); }

// The order matters: updateCursorId takes no argument and works from what is already stored, so
// the new id has to be set in the cursor model first.
void FfiModel::eventCursorId(const Json& evt, QUuid, const QString&) {
  updateLastCursorId(evt);
  handleCursorId(evt);
}

void FfiModel::eventCursorPosition(const Json& evt, QUuid, const QString& peerId) {
  if (FFI* o = owner()) o->cursorModel().updateCursorPosition(evt, peerId);
}

// The clipboard hook is optional; in a window that did not set one the text is dropped.
void FfiModel::eventClipboard(const Json& evt, QUuid, const QString&) {
  FFI* o = owner();
  if (o && o->ui().setClipboardText) o->ui().setClipboardText(eventText(evt, "content"));
}

void FfiModel::eventPermission(const Json& evt, QUuid, const QString& peerId) { updatePermission(evt, peerId); }

QCoro::Task<void> FfiModel::eventChatClientMode(Json evt, QUuid, QString) {
  if (FFI* o = owner()) co_await o->chatModel().receive(ChatModel::clientModeID, eventText(evt, "text"));
}

// The id picks the conversation and must be a decimal number that fits an int: "12" gives 12,
// while an empty text or "a1" throws before any model is touched.
QCoro::Task<void> FfiModel::eventChatServerMode(Json evt, QUuid, QString) {
  bool ok = false;
  const int id = eventText(evt, "id").toInt(&ok);
  if (!ok) throw std::invalid_argument("chat_server_mode: the id is not a decimal text");
  if (FFI* o = owner()) co_await o->chatModel().receive(id, eventText(evt, "text"));
}

void FfiModel::eventTerminalResponse(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->routeTerminalResponse(evt);
}

void FfiModel::eventFileDir(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->fileModel().receiveFileDir(evt);
}

void FfiModel::eventEmptyDirs(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->fileModel().receiveEmptyDirs(evt);
}

void FfiModel::eventJobProgress(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->fileModel().jobController().tryUpdateJobProgress(evt);
}

// Finishing the job is awaited, because its answer tells whether the file lists need a refresh.
// The session is then reached through the weak pointer only, as the plain pointer may be stale by
// that time. The refresh runs as its own task.
QCoro::Task<void> FfiModel::eventJobDone(Json evt, QUuid, QString) {
  FFI* o = owner();
  if (!o) co_return;
  QPointer<FFI> session(o);
  const bool refresh = co_await o->fileModel().jobController().jobDone(std::move(evt));
  if (refresh && session) startSessionTask(session->fileModel().refreshAll(), QString::fromUtf8("refreshAll"));
}

void FfiModel::eventJobError(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->fileModel().handleJobError(evt);
}

void FfiModel::eventOverrideFileConfirm(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->fileModel().postOverrideFileConfirm(evt);
}

void FfiModel::eventLoadLastJob(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) startSessionTask(o->fileModel().jobController().loadLastJob(evt), QString::fromUtf8("loadLastJob"));
}

void FfiModel::eventUpdateFolderFiles(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->fileModel().jobController().updateFolderFiles(evt);
}

void FfiModel::eventAddConnection(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->serverModel().addConnection(evt);
}

void FfiModel::eventOnClientRemove(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->serverModel().onClientRemove(evt);
}

void FfiModel::eventUpdateQualityStatus(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->qualityMonitorModel().updateQualityStatus(evt);
}

void FfiModel::eventUpdateBlockInputState(const Json& evt, QUuid, const QString& peerId) { updateBlockInputState(evt, peerId); }

void FfiModel::eventUpdatePrivacyMode(const Json&, QUuid sid, const QString& peerId) { updatePrivacyMode(sid, peerId); }

void FfiModel::eventShowElevation(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->serverModel().setShowElevation(eventText(evt, "show") == QLatin1String("true"));
}

void FfiModel::eventCancelMsgbox(const Json& evt, QUuid sid, const QString&) { cancelMsgBox(evt, sid); }

// The core's answer is awaited before the connection is closed; if the call throws, the connection
// stays open. The model and the app are both checked again after the wait, and the event is held
// by value so that peer_id can still be read.
QCoro::Task<void> FfiModel::eventSwitchBack(Json evt, QUuid sid, QString) {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<AppContext> app(&o->app());
  co_await app->platformFFI().ffiBind().sessionSwitchSides(sid);
  if (!self || !app) co_return;
  closeConnection(*app, eventText(evt, "peer_id"));
}

void FfiModel::eventPortableServiceRunning(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->elevationModel().setPortableServiceRunning(isTrue(evt, "running"));
}

void FfiModel::eventOnUrlSchemeReceived(const Json& evt, QUuid, const QString&) { onUrlSchemeReceived(evt); }

void FfiModel::eventOnVoiceCallWaiting(const Json&, QUuid, const QString&) {
  if (FFI* o = owner()) o->chatModel().onVoiceCallWaiting();
}

void FfiModel::eventOnVoiceCallStarted(const Json&, QUuid, const QString&) {
  if (FFI* o = owner()) o->chatModel().onVoiceCallStarted();
}

void FfiModel::eventOnVoiceCallClosed(const Json&, QUuid, const QString&) {
  if (FFI* o = owner()) o->chatModel().onVoiceCallClosed();
}

// The chat model is told whether this window is the connection manager's, the one fact here it
// cannot take from the event.
void FfiModel::eventOnVoiceCallIncoming(const Json&, QUuid, const QString&) {
  if (FFI* o = owner()) o->chatModel().onVoiceCallIncoming(o->app().currentDesktopType() == DesktopType::cm);
}

void FfiModel::eventUpdateVoiceCallState(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->serverModel().updateVoiceCallState(evt);
}

void FfiModel::eventFingerprint(const Json& evt, QUuid, const QString& peerId) {
  FFI* o = owner();
  if (auto* state = o ? FingerprintState::tryFind(o->app().container(), peerId) : nullptr)
    ffiModelPublish("fingerprint", [&] { state->set(eventText(evt, "fingerprint")); });
}

namespace {

// The books on screen are those of the window's app-wide session object.
AbModel& appWideAbModel(FFI& session) {
  // globalFFI() may throw; the session's own address book, made on demand, then stands in. An
  // exception while making the app-wide book takes the same way out.
  try {
    return session.app().globalFFI().abModel();
  } catch (const std::exception&) {
    return session.abModel();
  }
}

} // namespace

// Acts only in the main window and only when the event has both "id" and "hash". The texts are
// passed as parameters, so they live in the task's frame after the event is gone.
void FfiModel::eventSyncPeerHashPasswordToPersonalAb(const Json& evt, QUuid, const QString&) {
  FFI* o = owner();
  if (o && o->app().currentDesktopType() == DesktopType::main && evt.contains("id") && evt.contains("hash"))
    startSessionTask(
        [](AbModel& ab, QString id, QString hash) -> QCoro::Task<void> { co_await ab.changePersonalHashPassword(id, hash); }(
            appWideAbModel(*o), eventText(evt, "id"), eventText(evt, "hash")),
        QString::fromUtf8("changePersonalHashPassword"));
}

void FfiModel::eventCmFileTransferLog(const Json& evt, QUuid, const QString&) {
  if (FFI* o = owner()) o->cmFileModel().onFileTransferLog(evt);
}

// For "view-only" the event carries the value itself. For the other two keys it is just a notice:
// the input model or the global state is asked to update itself, and "v" is not read. Other keys
// are ignored.
void FfiModel::eventSyncPeerOption(const Json& evt, QUuid, const QString& peerId) {
  FFI* o = owner();
  const QString k = eventText(evt, "k");
  if (k == QLatin1String("view-only")) {
    auto it = evt.find("v");
    // A real JSON boolean is required here: the text "true", which several other events use, is
    // refused with an exception.
    if (it == evt.end() || !it->is_boolean()) throw std::invalid_argument("sync_peer_option: view-only is not a boolean");
    setViewOnly(peerId, it->get<bool>());
  } else if (k == QLatin1String("keyboard_mode")) {
    if (InputModel* input = o ? o->inputModelOfKind() : nullptr)
      startSessionTask(input->updateKeyboardMode(), QString::fromUtf8("updateKeyboardMode"));
  } else if (k == QLatin1String("input_source")) {
    if (o) o->app().stateGlobal().getInputSource(true);
  }
}

void FfiModel::eventFollowCurrentDisplay(const Json& evt, QUuid sid, const QString& peerId) {
  handleFollowCurrentDisplay(evt, sid, peerId);
}

// Only "Y" turns texture rendering on. Since the way frames are drawn changes, the session goes
// back to waiting for a first image, and the waiting box is shown until one comes.
void FfiModel::eventUseTextureRender(const Json& evt, QUuid sid, const QString&) {
  FFI* o = owner();
  if (!o) return;
  o->imageModel().setUseTextureRender(eventText(evt, "v") == QLatin1String("Y"));
  firstImagePending.set(true);
  refreshing = true;
  showConnectedWaitingForImage(o->dialogManager(), sid, QString::fromUtf8("success"), QString::fromUtf8("Successful"),
                               QString::fromUtf8("Connected, waiting for image..."));
}

// Checked by window type first: asking for the recording model makes it, and other windows should
// not get one from a stray event.
void FfiModel::eventRecordStatus(const Json& evt, QUuid, const QString&) {
  FFI* o = owner();
  if (!o) return;
  const auto type = o->app().currentDesktopType();
  if (type == DesktopType::remote || type == DesktopType::viewCamera)
    o->recordingModel().updateStatus(eventText(evt, "start") == QLatin1String("true"));
}

void FfiModel::eventPrinterRequest(const Json& evt, QUuid sid, const QString&) {
  if (FFI* o = owner()) showPrinterRequest(*o, evt, sid);
}

void FfiModel::eventScreenshot(const Json& evt, QUuid sid, const QString&) {
  // A new screenshot may be asked for again.
  m_screenshotTimer->stop();
  if (FFI* o = owner()) showScreenshotChoices(*o, evt, sid);
}

void FfiModel::eventExitRelativeMouseMode(const Json&, QUuid, const QString&) {
  if (InputModel* input = owner() ? owner()->inputModelOfKind() : nullptr) input->exitRelativeMouseModeWithKeyRelease();
}

// An action that is missing or not a JSON string is ignored rather than thrown on.
void FfiModel::eventShortcutTriggered(const Json& evt, QUuid, const QString&) {
  FFI* o = owner();
  auto it = evt.find("action");
  if (o && it != evt.end() && it->is_string())
    o->shortcutModel().onTriggered(QString::fromStdString(it->get<std::string>()));
}

// Without a toast hook the event is dropped. A missing type is shown as "info".
void FfiModel::handleToast(const Json& evt) {
  FFI* o = owner();
  if (!o || !o->ui().coreToast) return;
  const QString type = eventText(evt, "type", QString::fromUtf8("info"));
  const QString body = eventText(evt, "text");
  // Two seconds hold when dur_msec is missing or not a number. Otherwise 1500.6 becomes 1501, -5
  // becomes 0 and 90000 becomes 60000.
  std::chrono::milliseconds duration{2000};
  auto it = evt.find("dur_msec");
  // Within 0 to 60 s: a negative time would keep the toast for good, a huge one overflows the timer.
  if (it != evt.end() && it->is_number())
    duration = std::chrono::milliseconds(std::llround(std::clamp(it->get<double>(), 0.0, 60000.0)));
  else if (it != evt.end())
    qCDebug(lcSession) << "toast: dur_msec is not a number; the default time is used";
  o->ui().coreToast(type, body, duration);
}

// Merges the event into the stored permissions: entries it does not name keep their value. The
// keyboard entry gets extra care, because losing it must also end relative mouse mode.
void FfiModel::updatePermission(const Json& evt, const QString& peerId) {
  FFI* o = owner();
  auto it = permissions().find(QString::fromUtf8("keyboard"));
  // Copied before the loop, since the loop may overwrite the entry the iterator points to. An
  // absent entry is kept apart from a stored false.
  const std::optional<bool> before = it == permissions().end() ? std::nullopt : std::optional<bool>(it->second);
  for (const auto& [key, value] : evt.items()) {
    // "name" is the event's own name, not a permission.
    if (key == "name" || key.empty()) continue;
    // Only the text "true" grants. Any other text, and even a JSON boolean true, is stored as
    // false.
    permissions()[QString::fromStdString(key)] = value.is_string() && value.get<std::string>() == "true";
  }
  // Only a remote-desktop session mirrors this to its page. What is published is keyboard(), so a
  // missing entry shows as allowed.
  if (auto* state = o && o->connType == ConnType::defaultConn ? KeyboardEnabledState::tryFind(o->app().container(), peerId)
                                                                : nullptr)
    ffiModelPublish("keyboard", [&] { state->set(keyboard()); });
  auto now = permissions().find(QString::fromUtf8("keyboard"));
  const bool nowFalse = now != permissions().end() && !now->second;
  InputModel* input = o ? o->inputModelOfKind() : nullptr;
  // Acts on the change to false only: from absent or true to false it leaves relative mode and
  // shows the tip, while a repeated false does nothing, so the tip is not shown twice.
  if (before != std::optional<bool>(false) && nowFalse && input && input->relativeMouseMode()) {
    input->setRelativeMouseMode(false);
    if (o->ui().toast) o->ui().toast(translate(o->app(), QString::fromUtf8("rel-mouse-permission-lost-tip")), kToastDefaultAlignment);
  }
  QStringList entries;
  for (const auto& [k, v] : permissions()) entries << QString::fromUtf8("%1: %2").arg(k, v ? "true" : "false");
  qCDebug(lcSession).noquote() << QString::fromUtf8("updatePermission: {%1}").arg(entries.join(QString::fromUtf8(", ")));
  emit changed();
}

// The state holds a text: empty for off, otherwise the key of the implementation in use. changed()
// comes first, so listeners hear of the event even when there is no state or the core cannot be
// read.
void FfiModel::updatePrivacyMode(QUuid sid, const QString& peerId) {
  emit changed();
  FFI* o = owner();
  if (!o) return;
  // Per-peer states are the pages'; without one there is nothing to ask the core for.
  auto* state = PrivacyModeState::tryFind(o->app().container(), peerId);
  if (!state) return;
  bool on = false;
  try {
    on = o->app().platformFFI().ffiBind().sessionGetToggleOptionSync(sid, QString::fromUtf8("privacy-mode"));
  } catch (const CoreCallError& e) {
    qCWarning(lcSession).noquote() << "updatePrivacyMode: reading privacy-mode failed:" << e.code() << e.message();
    // A failed read leaves the state as it was, since off would be a claim nobody has confirmed.
    return;
  }
  if (!on) {
    ffiModelPublish("privacy mode", [&] { state->set(QString()); });
    return;
  }
  QPointer<FfiModel> self(this);
  AppContext* app = &o->app();
  // Everything is passed as a parameter and nothing captured: the lambda object dies with this
  // statement, while parameters stay in the coroutine's frame across the wait.
  startSessionTask(
      [](QPointer<FfiModel> self, AppContext* app, QUuid sid, QString peerId) -> QCoro::Task<void> {
        auto impl = co_await app->platformFFI().ffiBind().sessionGetOption(sid, QString::fromUtf8("privacy-mode-impl-key"));
        if (!self) co_return;
        // Looked up again after the wait, because the page and its state may have gone meanwhile.
        // When the core names no implementation, the default key is shown, so the text still reads
        // as on.
        if (auto* state = PrivacyModeState::tryFind(app->container(), peerId))
          ffiModelPublish("privacy mode", [&] { state->set(impl.value_or(QString::fromUtf8("privacy_mode_impl_mag"))); });
      }(self, app, sid, peerId),
      QString::fromUtf8("updatePrivacyMode"));
}

// The event says "on", not "true"; any other text means input is not blocked.
void FfiModel::updateBlockInputState(const Json& evt, const QString& peerId) {
  emit changed();
  FFI* o = owner();
  if (!o) return;
  if (auto* state = BlockInputState::tryFind(o->app().container(), peerId))
    ffiModelPublish("block input", [&] { state->set(eventText(evt, "input_state") == QLatin1String("on")); });
}

// Does nothing for a peer older than 1.2.0, so viewOnly keeps its value there. The cursor state is
// set again on every call, but changed() is emitted only when viewOnly really changes.
void FfiModel::setViewOnly(const QString& peerId, bool value) {
  FFI* o = owner();
  if (!o) return;
  if (versionCmp(o->app(), m_peerInfo->version, QString::fromUtf8("1.2.0")) < 0) return;
  if (auto* state = ShowRemoteCursorState::tryFind(o->app().container(), peerId)) {
    // View-only shows the remote cursor; else the session's own choice.
    std::optional<bool> show = value ? std::optional(true) : std::nullopt;
    // Leaving view-only brings back the session's stored choice: with show-remote-cursor on in the
    // core, the state becomes true. If the read fails, the state is left alone, yet viewOnly is
    // still updated below.
    if (!show) {
      try {
        show = o->app().platformFFI().ffiBind().sessionGetToggleOptionSync(sessionId, QString::fromUtf8("show-remote-cursor"));
      } catch (const CoreCallError& e) {
        qCWarning(lcSession).noquote() << "setViewOnly: reading show-remote-cursor failed:" << e.code() << e.message();
      }
    }
    if (show) ffiModelPublish("show remote cursor", [&] { state->set(*show); });
  }
  if (value != viewOnly) {
    viewOnly = value;
    emit changed();
  }
}

void FfiModel::setShowMyCursor(bool value) {
  if (value == showMyCursor) return;
  showMyCursor = value;
  emit changed();
}

// The values are stored twice, in the cached peer data and in the model, before any early return,
// so they are kept even when no page has a state for the peer.
void FfiModel::setConnectionType(const QString& peerId, bool secure_, bool direct_, const QString& streamType) {
  cachedPeerData.secure = secure_;
  cachedPeerData.direct = direct_;
  cachedPeerData.streamType = streamType;
  secure = secure_;
  direct = direct_;
  FFI* o = owner();
  if (!o) return;
  auto* state = ConnectionTypeState::tryFind(o->app().container(), peerId);
  if (!state) return;
  // Published one by one, so that a listener failing on one value does not keep the other two from
  // being set.
  ffiModelPublish("connection secure", [&] { state->setSecure(secure_); });
  ffiModelPublish("connection direct", [&] { state->setDirect(direct_); });
  ffiModelPublish("connection stream type", [&] { state->setStreamType(streamType); });
}

void FfiModel::resetRestartReconnectState() { m_restartTimer->stop(); }

namespace {

// Every session window first, then the main window itself.
QCoro::Task<void> ffiModelCloseAllWindows(QPointer<AppContext> app) {
  // The app is held weakly and checked before each step, because every wait lets the event loop
  // run and the app may end in between.
  if (!app) co_return;
  co_await app->tavriSolWinManager().closeAllSubWindows();
  if (!app) co_return;
  // Must come before close(): while closing is prevented, the main window would hold the request
  // back and stay open.
  co_await app->windowManager().setPreventClose(false);
  if (!app) co_return;
  co_await app->windowManager().close();
}

} // namespace

// There are three outcomes: a link with the app's prefix is opened, the bare word "close" ends all
// windows, and anything else, including a link that handleUriLink turns down, brings the window to
// the front. If the prefix cannot be read, links are not opened but "close" still works.
void FfiModel::onUrlSchemeReceived(const Json& evt) {
  FFI* o = owner();
  if (!o) return;
  AppContext& app = o->app();
  const QString url = eventText(evt, "url").trimmed();
  QString prefix;
  try {
    prefix = app.platformFFI().ffiBind().mainUriPrefixSync();
  } catch (const std::exception& e) {
    qCDebug(lcSession) << "mainUriPrefixSync failed:" << e.what();
  }
  // An empty prefix would take every text for a link.
  if (!prefix.isEmpty() && url.startsWith(prefix) && handleUriLink(app, {.uriString = url})) return;
  if (url == QLatin1String("close")) {
    qCDebug(lcSession) << "closing all instances";
    QPointer<AppContext> appAlive(&app);
    // Put off to the next turn of the event loop, so this handler has returned before the windows
    // it serves start to close. With the app as context object, the call is dropped if the app is
    // destroyed first.
    QTimer::singleShot(0, &app, [appAlive] {
      if (!appAlive) return;
      startSessionTask(ffiModelCloseAllWindows(appAlive), QString::fromUtf8("closing all windows"));
    });
    return;
  }
  startSessionTask(windowOnTop(app, std::nullopt), QString::fromUtf8("windowOnTop"));
}

void FfiModel::updateLastCursorId(const Json& evt) {
  if (FFI* o = owner()) o->cursorModel().setId(eventText(evt, "id"));
}

void FfiModel::handleCursorId(const Json& evt) {
  // The whole event is kept, replacing the previous one, even when the session object is already
  // gone.
  cachedPeerData.lastCursorId() = evt;
  if (FFI* o = owner()) o->cursorModel().updateCursorId();
}

QCoro::Task<void> FfiModel::handleCursorData(QString id, int64_t hotx, int64_t hoty, int64_t width, int64_t height,
                                             QByteArray colors) {
  // Only the id is cached, in the same form as a cursor_id event, for example {"id": "5"}; the
  // pixels are not kept here.
  cachedPeerData.lastCursorId() = Json{{"id", id.toStdString()}};
  FFI* o = owner();
  if (!o) co_return;
  // Set before the wait below, so the cursor model already knows the current id while the image is
  // being prepared.
  o->cursorModel().setId(id);
  // Sides beyond int are refused like any other bad size.
  auto side = [](int64_t v) { return v > 0 && v <= std::numeric_limits<int>::max() ? int(v) : 0; };
  // Sides from 1 to 2147483647 pass unchanged; 0, -1 and 2147483648 all arrive as 0. The arguments
  // live in this coroutine's frame until the wait ends, and the model itself is not touched
  // afterwards.
  co_await o->cursorModel().updateCursorData(id, double(hotx), double(hoty), side(width), side(height), colors);
}

#include "moc_ffi_model.cpp"
