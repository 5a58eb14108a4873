#pragma once
// Logging in to the API server and out of it: the login dialog (user name and password, with a
// button per OpenID Connect provider of the server below), the second step for a code sent by
// e-mail or shown by an authenticator app, and the logout question. All are shown on the dialog
// manager of the session object they are given (the window's app-wide one); its user model keeps
// the result.

#include "common/account_records.h"
#include "foundation/rx.h"
#include "models/completer.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppContext;
class FFI;
class OidcAuthStatus;
class QLabel;
class QTimer;

// True after a login, false when the user closed the dialog, none when it was dismissed otherwise.
// One dialog per window: a call while it is open gets the open one's result.
QCoro::Task<std::optional<bool>> loginDialog(AppContext& app, FFI& session);
// "OK" logs out (UserModel::logOut), even when the server cannot be reached.
void logOutConfirmDialog(AppContext& app, FFI& session);
// The second step of a login; true when it logged the user in, none when cancelled.
QCoro::Task<std::optional<bool>> verificationCodeDialog(AppContext& app, FFI& session, std::optional<UserPayload> user,
                                                        std::optional<QString> secret, bool isEmailCode);

// The result of the open login dialog, for every caller of loginDialog. AppContext's guard is its
// only owner, so a window that ends with the dialog open fails the callers with WindowEndedSignal.
class LoginDialogPending {
public:
  Completer<std::optional<bool>> result;
};

// Serialises one login dialog's calls of the core's provider login: a step queued before a newer
// start, cancel or close does nothing. The current op is "tavrisol" while the password login runs,
// a provider's name while its login runs, else empty.
class OidcAuthController : public QObject {
  Q_OBJECT
public:
  static constexpr const char* kPasswordOp = "tavrisol";

  explicit OidcAuthController(AppContext& app);

  Rx<QString> currentOp;
  Rx<bool> cancelling{false};

  bool canStart() const { return !m_closed && !cancelling(); }
  // True when the core's login for the provider started and it is still the current op.
  QCoro::Task<bool> start(QString name);
  // True when the cancel ran and the provider is still the current op; the op is the caller's.
  QCoro::Task<bool> cancelCurrent(QString name);
  // Once: cancels a provider login in the core before and after the queued steps ran.
  QCoro::Task<void> close();
  // Closes without a word to the core, for a dialog whose window ends.
  void closeNow();

private:
  bool isCurrent(int generation, const QString& name) const;
  QCoro::Task<void> waitTurn(int ticket);
  void finishTurn();
  QCoro::Task<void> cancelBackend();

  AppContext& m_app;
  int m_generation = 0;
  bool m_closed = false;
  int m_nextTicket = 0;
  int m_serving = 0;
  std::unique_ptr<DoneCompleter> m_turnAdvanced = std::make_unique<DoneCompleter>();
};

// A provider's button: its icon and "Continue with <label>" on the colour of its name.
class ButtonOP : public QPushButton {
  Q_OBJECT
public:
  ButtonOP(AppContext& app, const ConfigOP& op, QWidget* parent = nullptr);
};

// The provider's label and icon key ("azure" shows as Microsoft).
struct OidcProviderBranding {
  QString label;
  QString iconKey;
};
OidcProviderBranding oidcProviderBranding(const QString& name);
// The resource of a provider icon without an inline image.
QString oidcIconAsset(const QString& iconKey);

// One provider entry: its button and, below it, the progress of its login. What the dialog does
// with a login body: true when it took it, false to show "Failed" under the entry.
using OidcLoginBodyAction = std::function<bool(const nlohmann::ordered_json& body)>;

class WidgetOP : public QWidget {
  Q_OBJECT
public:
  WidgetOP(AppContext& app, ConfigOP op, std::shared_ptr<OidcAuthController> controller, OidcLoginBodyAction onBody,
           QWidget* parent = nullptr);

  void press();

private:
  ButtonOP* button() const { return m_button; }
  const QString& stateText() const { return m_stateText; }
  const QString& url() const { return m_url; }
  const QString& failureText() const { return m_failureText; }
  bool isPolling() const;

  friend struct WidgetOPSteps;
  bool isCurrentAttempt(int attempt) const;
  void invalidateAttempt();
  void beginQueryState(int attempt);
  void runQuery(int attempt);
  // Applies one progress text of the core; throws for text that is no JSON.
  void applyProgress(int attempt, const QString& text);
  void launchAuthUrl(const QString& url);
  void copyAuthUrl(int attempt, const QString& url);
  void rebuild();

  AppContext& m_app;
  ConfigOP m_op;
  std::shared_ptr<OidcAuthController> m_controller;
  OidcLoginBodyAction m_onBody;
  ButtonOP* m_button = nullptr;
  QWidget* m_status = nullptr;
  QPointer<OidcAuthStatus> m_statusView; // the status view in m_status, if that is what it shows
  QTimer* m_poll = nullptr;
  bool m_busy = false;
  int m_attempt = 0;
  QString m_stateText;
  QString m_failureText;
  QString m_url;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static ButtonOP* button(const WidgetOP& self) { return self.button(); }
    static const QString& stateText(const WidgetOP& self) { return self.stateText(); }
    static const QString& url(const WidgetOP& self) { return self.url(); }
    static const QString& failureText(const WidgetOP& self) { return self.failureText(); }
    static bool isPolling(const WidgetOP& self) { return self.isPolling(); }
  };
};
