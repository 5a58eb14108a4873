#pragma once
// The object behind one connection session (remote desktop, camera view, file transfer, port
// forward and its remote-desktop tunnel, terminal): it owns every model of the session, adds and
// starts the session in the core, turns the session's records into calls on its models and closes
// the session again. Models and the steps in flight hold it weakly and re-check it after every
// wait: a session page may go away at any time.

#include "models/session_ui.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The session's models are only named here: a source includes the header of each model it uses.
class AbModel;
class AppContext;
class CanvasModel;
class ChatModel;
class CmFileModel;
class CoreSubscription;
class CursorModel;
class ElevationModel;
class EventToUI;
class FfiModel;
class FileModel;
class GroupModel;
class ImageModel;
class InputModel;
class OverlayDialogManager;
class PeerInfo;
class PeerTabModel;
class Peers;
class QualityMonitorModel;
class RecordingModel;
class ServerModel;
class SessionClock;
class SessionTextures;
class ShortcutModel;
class TerminalModel;
class UserModel;

// Switches the session in its tab to the display (-1: all of them).
void openMonitorInTheSameTab(int display, FFI& ffi, PeerInfo& pi, bool recordSelection = true,
                             bool updateCursorPos = true);
// Asks the main window to open the display (-1: all of them) in another tab or window, placed on
// the screen when one is given; not waited for.
void openMonitorInNewTabOrWindow(int display, FFI& ffi, std::optional<QRectF> screen = std::nullopt);
// Asks the core to refresh the video of the display(s) on show.
QCoro::Task<void> sessionRefreshVideo(AppContext& app, QUuid sessionId, const PeerInfo& pi);

enum class ConnType { defaultConn, fileTransfer, portForward, rdp, viewCamera, terminal };
QString toString(ConnType type); // "ConnType.defaultConn"

struct SessionStartOptions {
  QString id;
  bool forceRelay = false;
  bool isSharedPassword = false;
  QString loginMethod;
  QString password;
  std::optional<QString> connToken;
  std::optional<int> display;
  std::optional<std::vector<int>> displays;
  bool isFileTransfer = false;
  bool isPortForward = false;
  bool isRdp = false;
  bool isTerminal = false;
  bool isViewCamera = false;
  std::optional<QString> switchUuid;
  std::optional<int> tabWindowId;
};

class FFI : public QObject {
  Q_OBJECT
public:
  // The clock drives the session's timers; the window's Qt timers when none is given.
  explicit FFI(AppContext& app, std::optional<QUuid> sessionId = std::nullopt,
               std::shared_ptr<SessionClock> clock = nullptr);
  ~FFI() override;

  AppContext& app() const { return m_app; }
  SessionClock& clock() const { return *m_clock; }
  SessionUi& ui() { return m_ui; }

  QString id;
  ConnType connType = ConnType::defaultConn;
  bool closed = false;
  const QUuid sessionId;
  // Made on first use by the window's widgets (SessionUi's dialogManager.make); without them it
  // throws std::logic_error, which the session's handlers log.
  OverlayDialogManager& dialogManager();

  // The event model is made with the object. Every other model is made at first use, so that a
  // session holds only what its kind reads (a terminal no canvas, cursor or frames); the app-wide
  // object makes the account's, the server's and the peer lists' at once (makeAppWideModels).
  FfiModel& ffiModel() { return *m_ffiModel; }
  ImageModel& imageModel();
  CursorModel& cursorModel();
  CanvasModel& canvasModel();
  ServerModel& serverModel();
  ChatModel& chatModel();
  // Null while nothing has made it.
  ChatModel* chatModelIfMade() const { return m_chatModel.get(); }
  FileModel& fileModel();
  AbModel& abModel();
  GroupModel& groupModel();
  UserModel& userModel();
  // Made at first use, reading its options of the core then.
  PeerTabModel& peerTabModel();
  QualityMonitorModel& qualityMonitorModel();
  RecordingModel& recordingModel();
  InputModel& inputModel();
  // The input model of a remote-desktop or camera session (made at first use); none for a terminal,
  // file-transfer or port-forward session, which sends no pointer or keys of this kind.
  InputModel* inputModelOfKind();
  ElevationModel& elevationModel();
  CmFileModel& cmFileModel();
  SessionTextures& textureModel();
  // The texture model plugs in here.
  void setTextureModel(std::unique_ptr<SessionTextures> model);
  ShortcutModel& shortcutModel();
  // The input model goes: the cursor model, if made, no longer calls into the session's input.
  void forgetCursorHooks();
  Peers& recentPeersModel();
  Peers& favoritePeersModel();
  Peers& lanPeersModel();
  // The window's app-wide session object: its lists hear the core's events from the start and the
  // address book keeps its own time.
  void makeAppWideModels();
  const std::map<int, std::shared_ptr<TerminalModel>>& terminalModels() const { return m_terminalModels; }

  // Adds and starts the session; returns once the stream is subscribed (or the add failed).
  void start(const SessionStartOptions& options);
  // Once: a second call, or one after closeNow, does nothing.
  QCoro::Task<void> close(bool closeSession = true);
  // Ends the session at once, for a window that ends: the steps close has not reached yet, each
  // core call made without waiting for its answer (the call reaches the core as it is made). A
  // close in progress keeps the closeSession it was given. The native cursors stay to the
  // window's engine, which frees them.
  void closeNow(bool closeSession = true);

  // The answers to the core's requests for credentials of the session sessionId (any session object
  // of the window may carry them); not waited for.
  void login(const QString& osUsername, const QString& osPassword, QUuid sessionId, const QString& password,
             bool remember);
  void send2FA(QUuid sessionId, const QString& code, bool trustThisDevice);
  // The platform's native method: false on the desktop.
  QCoro::Task<bool> invokeMethod();

  void registerTerminalModel(int terminalId, std::shared_ptr<TerminalModel> model);
  void unregisterTerminalModel(int terminalId);
  void routeTerminalResponse(const nlohmann::ordered_json& evt);

  // The hand-over record as the giving window answers "get_cached_session_data".
  QString cachedSessionData() const;
  // Applies the monitor restore that peer information left pending, once.
  void applyPendingMonitorRestore();

  // One record of the session stream, as the subscription hands it over.
  void onRecord(const EventToUI& record);

private:
  // How far close has come; closeNow goes on from there.
  enum class CloseStage { open, canvasSent, modelsCleared, sessionCloseSent, done };
  void closeBegin(bool closeSession);
  QCoro::Task<void> saveCanvasConfig();
  void closeModels(bool windowEnds);
  friend struct FfiTestAccess; // reads which models were made
  Peers& peerList(std::unique_ptr<Peers>& list, const char* name, const char* loadEvent);
  void closeEnd();
  // First frame of a session, or the first after a reconnect.
  QCoro::Task<void> onEvent2UIRgba();

  QCoro::Task<void> handleEventText(QString text);
  QCoro::Task<void> handleFrameReady(int display);
  QCoro::Task<void> handleCursorRecord(QString id, int64_t hotx, int64_t hoty, int64_t width, int64_t height,
                                       QByteArray colors);
  void handleTextureRecord(int display, bool gpu);
  QCoro::Task<void> requestCachedSessionData(bool closeOld);

  AppContext& m_app;
  std::shared_ptr<SessionClock> m_clock;
  SessionUi m_ui;
  std::shared_ptr<OverlayDialogManager> m_dialogManager;
  std::unique_ptr<ImageModel> m_imageModel;
  std::unique_ptr<FfiModel> m_ffiModel;
  std::unique_ptr<CursorModel> m_cursorModel;
  std::unique_ptr<CanvasModel> m_canvasModel;
  std::unique_ptr<ServerModel> m_serverModel;
  std::unique_ptr<ChatModel> m_chatModel;
  std::unique_ptr<FileModel> m_fileModel;
  std::unique_ptr<UserModel> m_userModel;
  std::unique_ptr<PeerTabModel> m_peerTabModel;
  std::unique_ptr<AbModel> m_abModel;
  std::unique_ptr<GroupModel> m_groupModel;
  std::unique_ptr<QualityMonitorModel> m_qualityMonitorModel;
  std::unique_ptr<RecordingModel> m_recordingModel;
  std::unique_ptr<InputModel> m_inputModel;
  std::unique_ptr<ElevationModel> m_elevationModel;
  std::unique_ptr<CmFileModel> m_cmFileModel;
  std::unique_ptr<SessionTextures> m_textureModel;
  std::unique_ptr<ShortcutModel> m_shortcutModel;
  std::unique_ptr<Peers> m_recentPeersModel;
  std::unique_ptr<Peers> m_favoritePeersModel;
  std::unique_ptr<Peers> m_lanPeersModel;
  std::map<int, std::shared_ptr<TerminalModel>> m_terminalModels;

  std::optional<int> m_tabWindowId;
  bool m_started = false;
  QString m_canvasPeerId; // a remote desktop's peer, for its canvas and cursor models
  std::optional<int> m_startDisplay;
  bool m_gpuTextureRender = false;
  bool m_cachedDataRequested = false;
  bool m_firstImageRunning = false; // the first-image steps are running
  CloseStage m_closeStage = CloseStage::open;
  bool m_closeSession = true;
  std::function<QCoro::Task<void>(const nlohmann::ordered_json&)> m_dispatcher;
  std::unique_ptr<CoreSubscription> m_subscription;

  bool hasStream() const;
  bool hasImage() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool hasStream(const FFI& self) { return self.hasStream(); }
    static QCoro::Task<void> onEvent2UIRgba(FFI& self) { return self.onEvent2UIRgba(); }
  };
};
