#pragma once
// The dialogs of a connecting and of a running session: log-in prompts, the two-factor code, the
// wrong-password and wait boxes, the UAC and elevation boxes, the choice of a Windows session, the
// session's close, restart, switch-sides, note and OS-password dialogs, and the end-of-connection
// note sent to the API server. Each shows a CustomAlertDialog through the session's
// OverlayDialogManager; the ID rules of the change-ID dialog live here too.
//
// The functions take what they use of a session as arguments (its id and manager), or a
// SessionDialogTarget that the session object fills in, so that they stand apart from it.

#include "widgets/custom_password.h"
#include "models/session_dialog_target.h"

#include <QList>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AppContext;
class DesktopTabController;
class OverlayDialogManager;
class QLabel;
class QObject;

Q_DECLARE_LOGGING_CATEGORY(lcSessionDialogs)

// --- Connection dialogs ------------------------------------------------------------------------------
// Each task completes once its dialog is shown, not when it closes.

struct ConnectDialogFields {
  bool osUsername = false;
  bool osPassword = false;
  bool password = false;
  std::optional<QString> osAccountDescTip = std::nullopt; // translated when shown
  bool waitForAccept = false;
};

QCoro::Task<void> enterPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager);
QCoro::Task<void> enterUserLoginDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager,
                                       bool waitForAccept);
QCoro::Task<void> enterUserLoginAndPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager);
QCoro::Task<void> connectDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager,
                                ConnectDialogFields fields);
QCoro::Task<void> enter2FaDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager);

void wrongPasswordDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text);
void showWaitAcceptDialog(AppContext& app, const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager);
void showOnBlockDialog(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                       const QString& text, OverlayDialogManager& dialogManager);
void showWaitUacDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager, const QString& type);
void showRequestElevationDialog(AppContext& app, QUuid sessionId, OverlayDialogManager& dialogManager);
void showElevationError(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                        const QString& text, OverlayDialogManager& dialogManager);
// `sessions`: a JSON list of {"sid", "name"} texts.
void showWindowsSessionsDialog(AppContext& app, const QString& title, const QString& text,
                               OverlayDialogManager& dialogManager, QUuid sessionId, const QString& sessions);

// "<session id>-<suffix>", the id without braces, as the tags of the elevation dialogs read.
QString sessionDialogTag(QUuid sessionId, const QString& suffix);

// --- Session dialogs and the end-of-connection note ---------------------------------------------

inline constexpr int kNoteMaxLength = 256;
inline constexpr std::chrono::milliseconds kAuditNoteWait = std::chrono::seconds(6);

// The note's text field: at most 256 characters with a counter, at least 5 lines high. Enter (the
// main key) puts a line break in place of the selection and never submits; the keypad's Enter
// reaches the dialog. Escape runs the escape action.
class NoteTextField : public QWidget {
  Q_OBJECT
public:
  NoteTextField(AppContext& app, std::function<void()> escapeAction, QWidget* parent = nullptr);
  ~NoteTextField() override;

  QString text() const { return m_edit->toPlainText(); }
  void setText(const QString& text);
  QLabel* counter() const { return m_counter; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPlainTextEdit* edit() const { return m_edit; }

  void insertLineBreak();
  void enforceMaxLength();

  QPlainTextEdit* m_edit = nullptr;
  QLabel* m_counter = nullptr;
  std::function<void()> m_escape;
  QString m_lastText;
  bool m_limiting = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QPlainTextEdit* edit(const NoteTextField& self) { return self.edit(); }
  };
};

NoteTextField* buildNoteTextField(AppContext& app, std::function<void()> escapeAction, QWidget* parent = nullptr);

QCoro::Task<void> clientClose(AppContext& app, SessionDialogTarget session);
// The names the restart question shows: the peer information's user and host names.
struct PeerNames {
  QString username;
  QString hostname;
};
QCoro::Task<void> showRestartRemoteDevice(AppContext& app, PeerNames peerInfo, QString peerId, QUuid sessionId,
                                          OverlayDialogManager& dialogManager);
QCoro::Task<void> showConfirmSwitchSidesDialog(AppContext& app, QUuid sessionId, QString peerId,
                                               OverlayDialogManager& dialogManager);
QCoro::Task<void> showAuditDialog(AppContext& app, SessionDialogTarget session);
QCoro::Task<void> showSetOSPassword(AppContext& app, QUuid sessionId, bool loginNow, OverlayDialogManager& dialogManager,
                                    std::optional<QString> osPassword, std::function<void()> callback);

bool allowAskForNoteAtEndOfConnection(AppContext& app, const SessionDialogTarget* session, bool closing);
// True when the user cancelled the closing.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(AppContext& app, SessionDialogTarget session,
                                                      std::optional<QString> type = std::nullopt,
                                                      std::optional<QString> title = std::nullopt,
                                                      std::optional<QString> text = std::nullopt);
// The dialog itself: none when it was dismissed without an answer.
QCoro::Task<std::optional<bool>> showConnEndAuditDialogImpl(AppContext& app, SessionDialogTarget session,
                                                            std::optional<QString> text,
                                                            std::optional<QString> title,
                                                            std::optional<QString> type);
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(AppContext& app, QString peerId,
                                                             DesktopTabController& tabController,
                                                             SessionOfPage sessionOfPage);
// Sends the note to the API server; every failure is only logged.
QCoro::Task<void> updateAuditNoteByGuid(AppContext& app, QString guid, QString note);

// --- ID rules of the change-ID dialog ----------------------------------------------------------------

namespace dialog {

// The same rule contract as the password rules': the caller passes the trimmed text.
using ValidationRule = custom_password::ValidationRule;

class LengthRangeValidationRule : public ValidationRule {
public:
  LengthRangeValidationRule(AppContext& app, int minLength, int maxLength);
  bool validate(const QString& text) const override;

private:
  int m_min;
  int m_max;
};

// Not empty, and holds a match of the pattern; "\w" means ASCII word characters only.
class RegexValidationRule : public ValidationRule {
public:
  RegexValidationRule(AppContext& app, const QString& label, QString pattern);
  bool validate(const QString& text) const override;

private:
  QString m_pattern;
};

} // namespace dialog
