#pragma once
// The controlled side's model: the incoming clients the core reports, with the tab strip that shows
// them, the service and connection status, and the settings that govern how incoming sessions are
// approved with the password text derived from them. In the connection manager's process it also
// shows, hides and finally closes the window as clients come and go.

#include "foundation/rx.h"
#include "models/desktop_tab_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class FFI;
class QWidget;
class SessionTimer;

// The kind of session a client asked for.
enum class ClientType { remote, file, camera, portForward, terminal };

// A client record that cannot be read: a required key is missing or a value has the wrong type.
class ClientRecordError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What the core tells of one incoming connection.
struct ClientRecord {
  int64_t id = 0;
  bool authorized = false;
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTerminal = false;
  QString portForward;
  QString name;
  QString avatar;
  QString peerId;
  bool keyboard = false;
  bool clipboard = false;
  bool audio = false;
  bool file = false;
  bool restart = false;
  bool recording = false;
  bool blockInput = false;
  bool privacyMode = false;
  bool disconnected = false;
  bool fromSwitch = false;
  bool inVoiceCall = false;
  bool incomingVoiceCall = false;
};

// One incoming connection as the connection manager sees it. Records are shared (views keep the
// pointer), so a record removed from the list stays valid for whoever still shows it.
struct Client : ClientRecord {
  // Chat messages and file-log rows the local user has not seen: the tab's badge.
  Rx<int> unreadChatMessageCount{0};

  // Throws ClientRecordError. The core takes the id as a 32-bit integer, so a larger one is refused
  // here rather than narrowed at every call.
  static std::shared_ptr<Client> fromJson(const nlohmann::ordered_json& json);
  // The 21 keys in the record's order; the unread count is not written.
  nlohmann::ordered_json toJson() const;
  ClientType type() const;
};

class ServerModel : public QObject {
  Q_OBJECT
public:
  static constexpr int kPollMs = 500;
  static constexpr int kMinimiseMs = 3000;
  // The poll that finds no client for the 13th time in a row closes the window.
  static constexpr int64_t kEmptyPollsBeforeClose = 12;

  explicit ServerModel(FFI& owner);
  ~ServerModel() override;

  // The 500 ms poll of the core's status, clients and password settings, with one run at once when
  // the options are synced. Only the window's app-wide session object serves screens, so only its
  // start calls this; a second call does nothing.
  void startPolling();

  // The connection-manager window lives with the window's start, on a floor above: the start sets
  // these for the app-wide session object of the connection-manager process. An unset hook is
  // logged and skipped.
  struct CmWindowHooks {
    std::function<QCoro::Task<void>()> show;
    std::function<QCoro::Task<void>()> hide;
    std::function<QCoro::Task<void>()> close;
    std::function<QCoro::Task<void>()> toFront;
    std::function<QCoro::Task<void>()> minimise;
  };
  CmWindowHooks cmWindow;

  bool serviceStarted = false;
  bool showElevation = false;
  // The connection-manager window stays hidden (the core's "hide_cm").
  bool hideCm = false;
  int64_t connectStatus = 0;
  bool allowNumericOneTimePassword = false;
  QString approveMode;
  int64_t emptyPollCount = 0;
  QString idPlaceholder;
  // The own id as the home page shows it: digits in groups of three.
  Rx<QString> serverId;
  // The password text the home page shows.
  Rx<QString> passwordField;
  DesktopTabController tabController{DesktopTabType::cm};
  std::vector<std::shared_ptr<Client>> clients;

  // The stored value when it is one the model knows, else the default.
  QString verificationMethod() const;
  QString temporaryPasswordLength() const;

  QCoro::Task<void> setVerificationMethod(QString method);
  QCoro::Task<void> setTemporaryPasswordLength(QString length);
  QCoro::Task<void> setApproveMode(QString mode);
  QCoro::Task<void> switchAllowNumericOneTimePassword();
  QCoro::Task<void> updatePasswordModel();
  QCoro::Task<void> fetchID();

  QCoro::Task<void> startService();
  QCoro::Task<void> updateClientState();
  void addConnection(const nlohmann::ordered_json& evt);
  void onClientRemove(const nlohmann::ordered_json& evt);
  void updateVoiceCallState(const nlohmann::ordered_json& evt);
  void setShowElevation(bool show);
  void sendLoginResponse(const std::shared_ptr<Client>& client);
  // Selects the tab of the client with that connection id; an unknown id selects nothing.
  void jumpTo(int64_t id);
  QCoro::Task<void> closeAll();

  // The pending minimise of the window after an acceptance; pointer activity over the tab view
  // cancels it.
  void cancelMinimise();
  bool minimisePending() const;

  // The page of a client's tab: the connection-manager window builds it (its card). Without a
  // builder the tab has no page.
  std::function<QWidget*(const std::shared_ptr<Client>&)> buildClientPage;

  // The client with that connection id, or null.
  std::shared_ptr<Client> clientById(int64_t id) const;

signals:
  // Every change that a screen shows.
  void changed();

private:
  bool isPolling() const { return m_pollTimer != nullptr; }
  QCoro::Task<void> pollStep();
  void pollTick();
  // `listedAuthorized`: a refresh found the client listed and authorised already, so its
  // acceptance is old news and starts no minimise.
  void addTab(const std::shared_ptr<Client>& client, bool listedAuthorized = false);
  void scheduleMinimise();
  void removeClientAt(size_t index);
  void runWindowHook(const std::function<QCoro::Task<void>()>& hook, const char* what);
  bool inCmProcess() const;

  QPointer<FFI> m_owner;
  QString m_verificationMethod;
  QString m_temporaryPasswordLength;
  // Timers of the owner's clock: they die with the model.
  std::unique_ptr<SessionTimer> m_firstPollTimer;
  std::unique_ptr<SessionTimer> m_pollTimer;
  std::unique_ptr<SessionTimer> m_minimiseTimer;
  bool m_pollRunning = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isPolling(const ServerModel& self) { return self.isPolling(); }
  };
};
