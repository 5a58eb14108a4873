/*
 * Runs one session with the core and owns the models that serve it, most of them built at first
 * use. start() sets the connection type, registers or joins the session, prepares the event
 * dispatcher and then listens to the core's stream; onRecord sorts the records into events,
 * frames, cursors and textures and hands them to the models, mostly as separate session tasks.
 * Closing moves through the steps of m_closeStage, which close() and closeNow() share, so that
 * either can take over where the other stopped. Code that resumes after a wait must first check
 * that the object still exists.
 */
#include "models/ffi.h"

#include "common/launch_arguments.h"
#include "common/options.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/core_stream.h"
#include "generated_bridge/event_to_ui.h"
#include "context/app_context.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model_call_recorder.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "context/platform_ffi.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/server_model.h"
#include "models/session_clock.h"
#include "models/session_json.h"
#include "models/session_tasks.h"
#include "models/shortcut_model.h"
#include "models/terminal_model.h"
#include "models/user_model.h"

#include <nlohmann/json.hpp>

#include <QTimer>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// The model in the slot, made there first when it is empty.
template <class Model, class... Args> Model& madeOnce(std::unique_ptr<Model>& slot, Args&&... args) {
  // The arguments count only in the call that fills the slot. The slot stays empty until the
  // constructor returns, so a model must not ask for itself through its accessor while it is being
  // built.
  if (!slot) slot = std::make_unique<Model>(std::forward<Args>(args)...);
  return *slot;
}

} // namespace

QString toString(ConnType type) {
  switch (type) {
  case ConnType::defaultConn: return QString::fromUtf8("ConnType.defaultConn");
  case ConnType::fileTransfer: return QString::fromUtf8("ConnType.fileTransfer");
  case ConnType::portForward: return QString::fromUtf8("ConnType.portForward");
  case ConnType::rdp: return QString::fromUtf8("ConnType.rdp");
  case ConnType::viewCamera: return QString::fromUtf8("ConnType.viewCamera");
  case ConnType::terminal: return QString::fromUtf8("ConnType.terminal");
  }
  // Reached only with a value that matches no case above.
  return QString();
}

FFI::FFI(AppContext& app, std::optional<QUuid> sessionId_, std::shared_ptr<SessionClock> clock)
    : sessionId(sessionId_.value_or(QUuid::createUuid())), m_app(app),
      m_clock(clock ? std::move(clock) : std::make_shared<QtSessionClock>()), m_ui(SessionUi::forWindow(app)) {
  // FfiModel reads sessionId while it is built, so sessionId is set first.
  m_ffiModel = std::make_unique<FfiModel>(*this);
}

ImageModel& FFI::imageModel() {
  if (!m_imageModel) {
    m_imageModel = std::make_unique<ImageModel>(*this);
    // Made after the start: it reads what the start has the model read.
    if (m_started) m_imageModel->updateUserTextureRender();
  }
  return *m_imageModel;
}

CursorModel& FFI::cursorModel() {
  if (!m_cursorModel) {
    // Takes over the peer that start() kept, which is still empty if the model is made earlier;
    // start() then sets it on the existing model.
    m_cursorModel = std::make_unique<CursorModel>(*this);
    m_cursorModel->peerId = m_canvasPeerId;
    m_cursorModel->input = InputModel::cursorHooks(*this);
  }
  return *m_cursorModel;
}

void FFI::forgetCursorHooks() {
  // Puts a default-made set in place of the hooks from InputModel. A cursor model that was not
  // made yet is not created for this.
  if (m_cursorModel) m_cursorModel->input = SessionPointerHooks();
}

CanvasModel& FFI::canvasModel() {
  if (!m_canvasModel) {
    m_canvasModel = std::make_unique<CanvasModel>(*this);
    m_canvasModel->id = m_canvasPeerId;
  }
  return *m_canvasModel;
}

ChatModel& FFI::chatModel() { return madeOnce(m_chatModel, *this); }

FileModel& FFI::fileModel() { return madeOnce(m_fileModel, *this, *m_clock); }

CmFileModel& FFI::cmFileModel() { return madeOnce(m_cmFileModel, *this); }

QualityMonitorModel& FFI::qualityMonitorModel() { return madeOnce(m_qualityMonitorModel, *this); }

RecordingModel& FFI::recordingModel() { return madeOnce(m_recordingModel, *this); }

InputModel& FFI::inputModel() { return madeOnce(m_inputModel, *this); }

InputModel* FFI::inputModelOfKind() {
  // Other kinds of connection get null, and asking makes no input model for them.
  return connType == ConnType::defaultConn || connType == ConnType::viewCamera ? &inputModel() : nullptr;
}

ElevationModel& FFI::elevationModel() { return madeOnce(m_elevationModel); }

SessionTextures& FFI::textureModel() { return madeOnce(m_textureModel); }

ShortcutModel& FFI::shortcutModel() {
  // The model asks this function whether the session is still open. The QPointer lets it answer
  // false after the FFI is destroyed, as it does once closed is set.
  return madeOnce(m_shortcutModel, [self = QPointer<FFI>(this)] { return self && !self->closed; });
}

// The accessors are called for their side effect of building the model. The three peer lists also
// register for their load events on the way, if the platform is there.
void FFI::makeAppWideModels() {
  userModel();
  serverModel();
  abModel();
  groupModel();
  recentPeersModel();
  favoritePeersModel();
  lanPeersModel();
}

ServerModel& FFI::serverModel() { return madeOnce(m_serverModel, *this); }

UserModel& FFI::userModel() { return madeOnce(m_userModel, *this); }

AbModel& FFI::abModel() { return madeOnce(m_abModel, *this); }

GroupModel& FFI::groupModel() { return madeOnce(m_groupModel, *this); }

// The name and the load event matter only in the call that makes the list. A list made without a
// platform gets no handlers, and later calls return it as it is.
Peers& FFI::peerList(std::unique_ptr<Peers>& list, const char* name, const char* loadEvent) {
  if (list) return *list;
  list = std::make_unique<Peers>(QString::fromLatin1(name), QString::fromLatin1(loadEvent));
  // Only the first list of a name gets the events: the window's app-wide one, made at its start.
  if (m_app.hasPlatformFFI()) list->registerHandlers(m_app.platformFFI());
  return *list;
}

Peers& FFI::recentPeersModel() { return peerList(m_recentPeersModel, "recent peer", "load_recent_peers"); }
Peers& FFI::favoritePeersModel() { return peerList(m_favoritePeersModel, "fav peer", "load_fav_peers"); }
Peers& FFI::lanPeersModel() { return peerList(m_lanPeersModel, "discovered peer", "load_lan_peers"); }

// Destroys the model held before, so a reference taken earlier from textureModel() is no longer
// valid.
void FFI::setTextureModel(std::unique_ptr<SessionTextures> model) { m_textureModel = std::move(model); }

PeerTabModel& FFI::peerTabModel() {
  if (m_peerTabModel) return *m_peerTabModel;
  PeerTabStore store;
  if (m_app.hasPlatformFFI()) {
    // The functions below keep this pointer, and translate keeps one to the app, so both must
    // outlive the tab model. Without a platform the option functions are left as the store made
    // them.
    PlatformFFI* platform = &m_app.platformFFI();
    store.getLocalUiOption = [platform](const QString& key) { return platform->ffiBind().getLocalUiOption(key); };
    store.setLocalUiOption = [platform](const QString& key, const QString& value) {
      startDetached(platform->ffiBind().setLocalUiOption(key, value), lcSession(), "setLocalUiOption");
    };
    store.getLocalOption = [platform](const QString& key) { return platform->ffiBind().mainGetLocalOption(key); };
    // Read once, when the model is made; a later change of these settings does not reach it.
    store.addressBookDisabled = platform->ffiBind().isDisableAb() || platform->ffiBind().isDisableAccount();
  }
  store.translate = [app = &m_app](const QString& text) { return translate(*app, text); };
  m_peerTabModel = std::make_unique<PeerTabModel>(std::move(store));
  return *m_peerTabModel;
}

// Cancels the subscription before the members go. If no close has begun, the stage is still open
// and nothing more is sent to the core; if one is done, closeNow returns at once.
FFI::~FFI() {
  // No record reaches a half-destroyed object.
  if (m_subscription) m_subscription->cancel();
  // A close that was waiting for the core when its owner let go is finished here.
  if (m_closeStage != CloseStage::open) closeNow(m_closeSession);
}

// Throws when the window offers no maker or the maker returns nothing. Nothing is stored in that
// case, so the next call tries again.
OverlayDialogManager& FFI::dialogManager() {
  if (!m_dialogManager && m_ui.dialogManager.make) m_dialogManager = m_ui.dialogManager.make();
  if (!m_dialogManager) {
    qCDebug(lcSession) << "the window made no dialog manager for the session";
    throw std::logic_error("no dialog manager for the session");
  }
  return *m_dialogManager;
}

// Looks at the member and not through imageModel(), so that the question does not create the
// model.
bool FFI::hasImage() const { return m_imageModel && m_imageModel->image(); }

bool FFI::hasStream() const { return m_subscription && m_subscription->isActive(); }

void FFI::start(const SessionStartOptions& o) {
  // onRecord drops records while this is set, so it has to be cleared before listening.
  closed = false;
  // The first flag that is set wins: with both isFileTransfer and isTerminal the type is
  // fileTransfer. isRdp has no part in the choice and is only passed on to the core.
  if (o.isFileTransfer) {
    connType = ConnType::fileTransfer;
  } else if (o.isViewCamera) {
    connType = ConnType::viewCamera;
  } else if (o.isPortForward) {
    connType = ConnType::portForward;
  } else if (o.isTerminal) {
    connType = ConnType::terminal;
  } else {
    chatModel().resetClientMode();
    connType = ConnType::defaultConn;
    // Kept for the canvas and cursor models, made already or at their first use.
    m_canvasPeerId = o.id;
    if (m_canvasModel) m_canvasModel->id = o.id;
    if (m_cursorModel) m_cursorModel->peerId = o.id;
  }
  TavrisolImpl& core = m_app.platformFFI().ffiBind();
  m_tabWindowId = o.tabWindowId;
  m_startDisplay = o.display;
  std::vector<int32_t> displays;
  if (o.displays) displays.assign(o.displays->begin(), o.displays->end());
  // There are three ways in. Without a tab window the session is added to the core as a new one;
  // with a tab window and a display it joins an existing session; with a tab window but no display
  // neither call is made and the code goes straight on to the start.
  if (!o.tabWindowId) {
    core.sessionAddSync(sessionId, o.id, o.isFileTransfer, o.isViewCamera, o.isPortForward, o.isRdp, o.isTerminal,
                        o.switchUuid.value_or(QString()), o.forceRelay, o.password, o.isSharedPassword, o.connToken,
                        o.loginMethod);
  } else if (o.display) {
    // Both early returns of this branch leave before the stream is opened, so no dispatcher or
    // subscription is set up and id is not assigned.
    if (!o.displays) {
      qCWarning(lcSession).noquote() << QString::fromUtf8(
                                            "Unreachable, failed to add existed session to %1, the displays is null "
                                            "while display is %2")
                                            .arg(loggablePeerId(o.id))
                                            .arg(*o.display);
      return;
    }
    const QString result = core.sessionAddExistedSync(o.id, sessionId, displays, o.isViewCamera);
    // An empty answer means success; anything else is the error text.
    if (!result.isEmpty()) {
      qCWarning(lcSession).noquote()
          << QString::fromUtf8("Unreachable, failed to add existed session to %1, %2").arg(loggablePeerId(o.id), result);
      return;
    }
    m_ffiModel->peerInfo().currentDisplay = *o.display;
  }
  if (connType == ConnType::defaultConn || connType == ConnType::viewCamera)
    textureModel().updateCurrentDisplay(o.display.value_or(0));
  if (InputModel* input = inputModelOfKind())
    startSessionTask(input->updateTrackpadSpeed(), QString::fromUtf8("updateTrackpadSpeed"));
  // All three are needed for a start with a display list; otherwise the session starts by its id
  // alone.
  const bool withDisplays = o.tabWindowId && o.display && o.displays;
  CoreStream<EventToUI> stream =
      withDisplays ? core.sessionStartWithDisplays(sessionId, o.id, displays) : core.sessionStart(sessionId, o.id);
  // Must be in place before listen(), because handleEventText calls it for the events that arrive.
  m_dispatcher = m_ffiModel->startEventListener(sessionId, o.id);
  m_started = true;
  if (m_imageModel) m_imageModel->updateUserTextureRender(); // else when it is made
  m_gpuTextureRender = core.mainHasGpuTextureRender();
  // Lets the first record of this start ask for the cached data again.
  m_cachedDataRequested = false;
  // The callback holds a QPointer, so a record that arrives after the object is gone is dropped.
  m_subscription = std::make_unique<CoreSubscription>(stream.listen([self = QPointer<FFI>(this)](EventToUI record) {
    if (self) self->onRecord(record);
  }));
  id = o.id;
}

void FFI::onRecord(const EventToUI& record) {
  if (closed) return;
  // The first record triggers the request, and the flag keeps later ones from repeating it.
  // closeOld is true when the start named no display and false when it named one, display 0
  // included.
  if (m_tabWindowId && !m_cachedDataRequested) {
    m_cachedDataRequested = true;
    // After this record's synchronous part.
    const bool closeOld = !m_startDisplay.has_value();
    QTimer::singleShot(0, this, [this, closeOld] {
      startSessionTask(requestCachedSessionData(closeOld), QString::fromUtf8("get_cached_session_data"));
    });
  }
  if (auto* e = record.as<EventToUI_Event>()) {
    // This is the bare word and not JSON, so it is tested before decoding. It stops further
    // records but leaves m_closeStage alone, so close() still has its whole work to do.
    if (e->field0 == QLatin1String("close")) {
      closed = true;
      qCDebug(lcSession) << "Exit session event loop";
      return;
    }
    // The handler's name is known once decoded; until then the record is "event".
    startSessionTask(handleEventText(e->field0), QString::fromUtf8("session event"));
  } else if (auto* f = record.as<EventToUI_Rgba>()) {
    startSessionTask(handleFrameReady(int(f->field0)), QString::fromUtf8("frame of display %1").arg(f->field0));
  } else if (auto* c = record.as<EventToUI_Cursor>()) {
    startSessionTask(handleCursorRecord(c->id, c->hotx, c->hoty, c->width, c->height, c->colors),
                     QString::fromUtf8("cursor %1").arg(c->id));
  } else if (auto* t = record.as<EventToUI_Texture>()) {
    handleTextureRecord(int(t->field0), t->field1);
  }
}

QCoro::Task<void> FFI::handleEventText(QString text) {
  QString why;
  auto evt = decodeJsonObject(text, &why);
  if (!evt) {
    // Events carry clipboard text and password hashes: the error and the length, never the text.
    qCWarning(lcSession).noquote() << QString::fromUtf8("json.decode fail1(): %1, %2 chars").arg(why).arg(text.size());
    co_return;
  }
  auto dispatcher = m_dispatcher;
  // An event without a name gets an empty one here and is still dispatched.
  QString name = QString::fromStdString(evt->value("name", std::string()));
  // Awaited here so that a failure is logged under the event's own name.
  startSessionTask(dispatcher(*evt), QString::fromUtf8("event \"%1\"").arg(name));
}

// Fetches the frame's bytes for the display and hands them to the image model. With no size or no
// bytes there is nothing to paint, and nextRgba is called here in place of onRgba.
QCoro::Task<void> FFI::handleFrameReady(int display) {
  PlatformFFI& platform = m_app.platformFFI();
  const int64_t size = platform.getRgbaSize(sessionId, display);
  if (size <= 0) {
    platform.nextRgba(sessionId, display);
    co_return;
  }
  auto bytes = platform.getRgba(sessionId, display, size_t(size));
  if (!bytes) {
    platform.nextRgba(sessionId, display);
    co_return;
  }
  // Started, not awaited: the view steps for a first image may have to wait, and this frame is
  // handed over without waiting for them.
  startSessionTask(onEvent2UIRgba(), QString::fromUtf8("first image"));
  // onRgba acknowledges the frame on every path; the model may be gone by then, the platform not.
  co_await imageModel().onRgba(display, *bytes);
}

// Takes its values by copy, since the task may still be waiting when the record they came from is
// gone.
QCoro::Task<void> FFI::handleCursorRecord(QString cursorId, int64_t hotx, int64_t hoty, int64_t width,
                                          int64_t height, QByteArray colors) {
  co_await m_ffiModel->handleCursorData(cursorId, hotx, hoty, width, height, colors);
}

void FFI::handleTextureRecord(int display, bool gpu) {
  qCDebug(lcSession).noquote() << QString::fromUtf8("EventToUI_Texture display:%1, gpuTexture:%2")
                                      .arg(display)
                                      .arg(gpu ? QString::fromUtf8("true") : QString::fromUtf8("false"));
  // A texture that is not a GPU one is accepted as it is; a GPU one only if the core reported
  // support when the session started.
  if (!gpu || m_gpuTextureRender) {
    textureModel().setTextureType(display, gpu);
    startSessionTask(onEvent2UIRgba(), QString::fromUtf8("first image"));
  } else {
    qCDebug(lcSession) << "the gpuTexture is not supported.";
  }
}

// Runs for frames and for accepted textures, so it must be cheap once the picture is there: it
// takes down the waiting dialog if that is shown and leaves unless a first image is pending. For a
// first image it dismisses the dialogs, brings the canvas into shape, runs the callbacks and
// finally applies a pending monitor choice.
QCoro::Task<void> FFI::onEvent2UIRgba() {
  QPointer<FFI> self(this);
  FfiModel& model = *m_ffiModel;
  if (model.waitingDialogShown()) {
    model.waitingDialogShown.set(false);
    model.waitingTimer().stop();
    dismissDialogByTag(*this, dialogManager(),
                       QString::fromUtf8("%1-waiting-for-image").arg(sessionId.toString(QUuid::WithoutBraces)));
  }
  if (!model.firstImagePending()) co_return;
  // One run at a time: a flag set again while the steps run is left for the next frame.
  if (m_firstImageRunning) co_return;
  m_firstImageRunning = true;
  // Cleared before the waits and not after them, or a first image requested while the steps run
  // would be wiped out with the old one.
  model.firstImagePending.set(false);
  // The pending monitor index stays: it is applied after the view updates.
  model.monitorRestoreTimer().stop();
  model.restartTimer().stop();
  dismissAllDialogs(*this, dialogManager());
  std::exception_ptr failure;
  try {
    co_await canvasModel().updateViewStyle();
    if (!self) co_return;
    co_await canvasModel().updateScrollStyle();
    if (!self) co_return;
    co_await canvasModel().initializeEdgeScrollEdgeThickness();
    if (!self) co_return;
    // A copy, because a callback may change the list while the loop runs over it.
    const auto callbacks = imageModel().callbacksOnFirstImage;
    for (const auto& callback : callbacks) callback(id);
  } catch (...) {
    // Kept until the running flag is reset and the monitor choice applied; rethrowing at once
    // would leave the flag set and block later first images.
    failure = std::current_exception();
  }
  if (!self) co_return;
  m_firstImageRunning = false;
  applyPendingMonitorRestore();
  if (failure) std::rethrow_exception(failure);
}

void FFI::closeBegin(bool closeSession) {
  // Remembered for closeNow, which may have to finish this close from the destructor.
  m_closeSession = closeSession;
  closed = true;
  if (m_chatModel) m_chatModel->close(); // takes its window off the page
  // The map is emptied before the models are disposed, so a dispose() that unregisters its
  // terminal cannot disturb the loop. The clear() after the move makes sure that the member is
  // empty.
  auto terminals = std::move(m_terminalModels);
  m_terminalModels.clear();
  for (auto& [terminalId, model] : terminals) model->dispose();
}

// Not a coroutine itself: the positions are read at the call, so clearing the models afterwards
// does not alter what is saved. The cursor is stored relative to its display: x 2000 with an
// origin of 1920 is saved as 80.
QCoro::Task<void> FFI::saveCanvasConfig() {
  const CursorModel& cursor = cursorModel();
  const CanvasModel& canvas = canvasModel();
  return setCanvasConfig(m_app, sessionId, m_ffiModel->peerInfo().currentDisplay, cursor.x - cursor.displayOriginX,
                         cursor.y - cursor.displayOriginY, canvas.x, canvas.y, canvas.scale);
}

// Clears the models but does not destroy them, so references to them stay valid. windowEnds
// matters only to the cursor model, which receives it inverted.
void FFI::closeModels(bool windowEnds) {
  // Only the models made have anything to clear.
  if (m_imageModel) {
    m_imageModel->callbacksOnFirstImage.clear();
    m_imageModel->disposeImage(); // what update with no image does, without notifying
  }
  if (m_shortcutModel) m_shortcutModel->clear();
  if (m_cursorModel) m_cursorModel->clear(!windowEnds);
  m_ffiModel->clear();
  if (m_canvasModel) m_canvasModel->clear();
  if (m_inputModel) {
    m_inputModel->resetModifiers();
    m_inputModel->disposeRelativeMouseMode();
    m_inputModel->disposeSideButtonTracking();
  }
  if (m_abModel) m_abModel->stopTimers();
}

// The id is emptied last because the log line still needs it. From here on close() and closeNow()
// return at once.
void FFI::closeEnd() {
  m_closeStage = CloseStage::done;
  qCDebug(lcSession).noquote() << QString::fromUtf8("model %1 closed").arg(loggablePeerId(id));
  id = QString();
}

// Closes step by step and waits for the core in between. A second call returns at once without
// waiting for the first. If a wait throws, the stage stays where it is and closeNow, at the latest
// from the destructor, goes on from there.
QCoro::Task<void> FFI::close(bool closeSession) {
  QPointer<FFI> self(this);
  if (m_closeStage != CloseStage::open) co_return;
  closeBegin(closeSession);
  // Each call is made before the stage moves on, so that closeNow never makes it again; after each
  // wait, a stage that moved on means closeNow finished the work.
  if (hasImage()) {
    auto saving = saveCanvasConfig();
    m_closeStage = CloseStage::canvasSent;
    co_await saving;
    // If closeNow ran during the wait, it found canvasSent, cleared the models, sent the session's
    // close if asked for and set the stage to done; going on here would do all that twice.
    if (!self || m_closeStage != CloseStage::canvasSent) co_return;
  }
  // Also reached without an image, so that both ways enter the clearing at the same stage.
  m_closeStage = CloseStage::canvasSent;
  closeModels(false);
  m_closeStage = CloseStage::modelsCleared;
  if (closeSession) {
    auto closing = m_app.platformFFI().ffiBind().sessionClose(sessionId);
    m_closeStage = CloseStage::sessionCloseSent;
    co_await closing;
    if (!self || m_closeStage != CloseStage::sessionCloseSent) co_return;
  }
  closeEnd();
}

void FFI::closeNow(bool closeSession) {
  if (m_closeStage == CloseStage::done) return;
  // Called from destructors: nothing may throw out of here.
  try {
    // The tests are separate and not chained with else: each step leaves the stage that the next
    // one looks for. A call at open runs through all three, a call at sessionCloseSent goes
    // straight to closeEnd.
    if (m_closeStage == CloseStage::open) {
      closeBegin(closeSession);
      m_closeStage = CloseStage::canvasSent;
      if (hasImage()) startSessionTask(saveCanvasConfig(), QString::fromUtf8("saving the canvas"));
    }
    if (m_closeStage == CloseStage::canvasSent) {
      // Set before the step, unlike in close(), so a nested call made during the clearing does not
      // start it again.
      m_closeStage = CloseStage::modelsCleared;
      closeModels(true);
    }
    if (m_closeStage == CloseStage::modelsCleared) {
      m_closeStage = CloseStage::sessionCloseSent;
      // Uses the remembered choice and not the argument, which counts only if this call began the
      // close.
      if (m_closeSession)
        startSessionTask(m_app.platformFFI().ffiBind().sessionClose(sessionId), QString::fromUtf8("sessionClose"));
    }
  } catch (const std::exception& e) {
    qCWarning(lcSession).noquote() << "closing the session at once failed:" << e.what();
  }
  // Reached after a logged failure too, so the stage ends at done.
  closeEnd();
}

// Logs in the session given by sid, which need not be this object's sessionId. The call does not
// wait for the core's answer.
void FFI::login(const QString& osUsername, const QString& osPassword, QUuid sid, const QString& password,
                bool remember) {
  startSessionTask(m_app.platformFFI().ffiBind().sessionLogin(sid, osUsername, osPassword, password, remember),
                   QString::fromUtf8("sessionLogin"));
}

void FFI::send2FA(QUuid sid, const QString& code, bool trustThisDevice) {
  startSessionTask(m_app.platformFFI().ffiBind().sessionSend2Fa(sid, code, trustThisDevice),
                   QString::fromUtf8("sessionSend2Fa"));
}

QCoro::Task<bool> FFI::invokeMethod() { return m_app.platformFFI().invokeMethod(); }

void FFI::registerTerminalModel(int terminalId, std::shared_ptr<TerminalModel> model) {
  qCDebug(lcSession).noquote() << QString::fromUtf8("[FFI] Registering terminal model for terminal %1").arg(terminalId);
  // A model already registered under this number is replaced without being disposed here.
  m_terminalModels[terminalId] = std::move(model);
}

void FFI::unregisterTerminalModel(int terminalId) {
  qCDebug(lcSession).noquote() << QString::fromUtf8("[FFI] Unregistering terminal model for terminal %1").arg(terminalId);
  m_terminalModels.erase(terminalId);
}

// A response for a terminal that is not registered is dropped.
void FFI::routeTerminalResponse(const Json& evt) {
  auto model = m_terminalModels.find(TerminalModel::getTerminalIdFromEvt(evt));
  if (model == m_terminalModels.end()) return;
  std::shared_ptr<TerminalModel> keep = model->second; // its handling may unregister it
  keep->handleTerminalResponse(evt);
}

QString FFI::cachedSessionData() const { return m_ffiModel->cachedPeerData.toString(); }

void FFI::applyPendingMonitorRestore() {
  FfiModel& model = *m_ffiModel;
  const auto p = model.pendingMonitorRestore;
  // Taken off before the checks, so the choice is used at most once, even when the session is
  // closed or the monitor is no longer valid.
  model.cancelPendingMonitorRestore();
  if (!p || closed || !model.isValidMonitor(*p)) return;
  openMonitorInTheSameTab(*p, *this, model.peerInfo(), false, false);
}

// Asks the window in m_tabWindowId for the peer data it has cached, applies permissions and data
// to this session, and then has the core refresh the video and send the current display's first
// messages.
QCoro::Task<void> FFI::requestCachedSessionData(bool closeOld) {
  QPointer<FFI> self(this);
  const Json arg{{"id", id.toStdString()}, {"close", closeOld}};
  // Holds a value here, because onRecord schedules this request only with a tab window set.
  const int window = *m_tabWindowId;
  // Copied into the coroutine, so the function outlives the wait even if this object does not.
  auto invoke = m_ui.invokeWindow;
  std::optional<QString> answer;
  if (invoke) answer = co_await invoke(window, QString::fromUtf8("get_cached_session_data"), QString::fromStdString(arg.dump()));
  if (!self) co_return;
  if (!answer) {
    qCWarning(lcSession) << "Unreachable, the cached data is empty.";
    co_return;
  }
  auto data = CachedPeerData::fromString(*answer);
  if (!data) {
    qCWarning(lcSession) << "Unreachable, the cached data cannot be decoded.";
    co_return;
  }
  m_ffiModel->setPermissions(*data->permissions);
  co_await m_ffiModel->handleCachedPeerData(*data, id);
  if (!self) co_return;
  co_await sessionRefreshVideo(m_app, sessionId, m_ffiModel->peerInfo());
  if (!self) co_return;
  // The display number is signed: -1 arrives as the largest uintptr_t value.
  co_await m_app.platformFFI().ffiBind().sessionRequestNewDisplayInitMsgs(
      sessionId, uintptr_t(intptr_t(m_ffiModel->peerInfo().currentDisplay)));
}

#include "moc_ffi.cpp"
