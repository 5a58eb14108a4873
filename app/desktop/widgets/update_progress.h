#pragma once
// The update of an installed copy from an update URL: the core verifies the URL, downloads the new
// version while a dialog shows the progress (polled every 300 ms), and once the download is whole
// a message box counts down 5 s before the core is asked to update the program. Every dialog is
// shown through the dialog manager of the window's app-wide session object; failures end in a
// message box or an error dialog, each with a way to try again or to download by hand.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppContext;
class FFI;
class SessionClock;
class SessionTimer;

// The time the flow runs on and where its links go. Empty: Qt's timers and the window's URL launcher.
struct UpdateFlowOptions {
  std::shared_ptr<SessionClock> clock;
  std::function<void(const QUrl&)> openUrl;
};

inline constexpr const char* kVerifyingUpdateTag = "verifying-update";
inline constexpr const char* kDownloadErrorTag = "custom-nocancel-nook-hasclose-Error-Error";

// The whole flow, on the dialog manager of the session (the window's app-wide one); returns once the
// download dialog is up, an error is shown, or the user closed the verification dialog.
QCoro::Task<void> handleUpdate(AppContext& app, FFI& session, QString updateUrl, UpdateFlowOptions options = {});

// The verification's value when it comes first, none when the dialog closed first, the
// verification's error when it fails first.
QCoro::Task<std::optional<QString>> waitForUpdateVerification(QCoro::Task<QString> verification,
                                                               QCoro::Task<void> dialogClosed);

// The URL as it may be logged: without its query and fragment, which may carry tokens.
QString updateUrlForLog(const QString& url);

// The download dialog's body: the progress of the core's downloader, polled every 300 ms.
class UpdateProgress : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPollInterval{300};
  static constexpr int kMaxBadAnswers = 3;

  struct Shared; // the downloader id and the cancel hook, shared with the dialog's Cancel
  UpdateProgress(AppContext& app, FFI& session, QString updateUrl, QString verifiedUrl, std::shared_ptr<Shared> shared,
                 UpdateFlowOptions options = {}, QWidget* parent = nullptr);
  ~UpdateProgress() override;

  // The bar's value, 0 to 1.
  double progress() const;

  // The dialog went away, whatever closed it: the poll stops and the handlers go.
  void end();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void handleDownloadNewVersion(const QString& id, const QString& error);
  void schedulePoll();
  void updateDownloadData();
  void onError(const QString& error);
  void cancelQueryTimer();
  void updateMsgBox();

  AppContext& m_app;
  FFI& m_session;
  QString m_updateUrl;
  QString m_verifiedUrl;
  std::shared_ptr<Shared> m_shared;
  UpdateFlowOptions m_options;
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<SessionTimer> m_pollTimer;
  std::unique_ptr<SessionTimer> m_cancelTimer; // the wait after Cancel, which ends with this body
  bool m_pollOn = false;
  std::optional<qint64> m_totalSize;
  qint64 m_downloaded = 0;
  bool m_finished = false;
  int m_badAnswers = 0;
  bool m_ended = false;

  bool polling() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool polling(const UpdateProgress& self) { return self.polling(); }
  };
};
