#pragma once
// The page of one file-transfer tab: the file transfer with one peer. It makes and owns the
// session object (registered as "ft_<peer id>"), starts it as a file transfer, and shows side by
// side the local pane, the remote pane (file_manager_view.h) and the session's jobs as cards with
// their progress and their Resume and Delete buttons. Files dropped from the desktop onto the
// remote pane are uploaded into the remote pane's folder. The session's dialogs show over this
// page alone; the display stays awake while the page is open (as the user's option says).
//
// Its tab going away disposes it: the file model stores both sides' folders, then the session
// closes; a window that ends first closes the session at once.

#include "models/desktop_tab_controller.h"
#include "models/file_model.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class AppContext;
class FFI;
class FileManagerView;
class QLabel;
class QVBoxLayout;
class SessionClock;
class SessionPageStore;
namespace file_page_detail {
class JobProgressBar;
class StartElidedLabel;
} // namespace file_page_detail

struct FileManagerPageParams {
  QString id;
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  QString loginMethod;
  std::optional<QString> connToken;
  std::optional<bool> forceRelay;
  std::weak_ptr<DesktopTabController> tabController;
  std::shared_ptr<SessionClock> clock; // the session's time; none: Qt's timers
};

// One job of the list: its kind, path, status line, progress bar and buttons, updated in place.
class JobCard : public QWidget {
  Q_OBJECT
public:
  JobCard(AppContext& app, JobController& jobs, int jobId, QWidget* parent = nullptr);
  void refresh(JobProgress& job);

private:
  void drawKindIcon(const QColor& color, qreal ratio);

  AppContext& m_app;
  JobController& m_jobs;
  int m_jobId;
  QLabel* m_icon = nullptr;
  file_page_detail::StartElidedLabel* m_path = nullptr;
  QLabel* m_status = nullptr;
  file_page_detail::JobProgressBar* m_bar = nullptr;
  QWidget* m_resume = nullptr;
  QLabel* m_resumeIcon = nullptr;
  QLabel* m_deleteIcon = nullptr;
  QString m_fullPath;
  QString m_kind;
  QColor m_iconColor;
  qreal m_ratio = 0;
  QString m_percentLine;

  // Shown texts, for the tests.
  QString pathText() const;
  bool showsProgress() const;
  bool showsResume() const;

  QString percentLine() const { return m_percentLine; }
  QString statusText() const;
  // The kind's icon: "delete", "upload" or "download".
  QString kind() const { return m_kind; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString pathText(const JobCard& self) { return self.pathText(); }
    static bool showsProgress(const JobCard& self) { return self.showsProgress(); }
    static bool showsResume(const JobCard& self) { return self.showsResume(); }
    static QString percentLine(const JobCard& self) { return self.percentLine(); }
    static QString statusText(const JobCard& self) { return self.statusText(); }
    static QString kind(const JobCard& self) { return self.kind(); }
  };
};

// Wraps a pane: files dropped from the desktop (file URLs) are reported in the order of the drop.
class FileDropArea : public QWidget {
  Q_OBJECT
public:
  FileDropArea(QWidget* pane, std::function<void(QStringList paths)> onDrop, QWidget* parent = nullptr);

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  std::function<void(QStringList)> m_onDrop;
};

class FileManagerPage : public QWidget {
  Q_OBJECT
public:
  // Starts the session at once: the window's core must be up.
  FileManagerPage(AppContext& app, FileManagerPageParams params, QWidget* parent = nullptr);
  ~FileManagerPage() override;

  const QString& peerId() const { return m_params.id; }
  // Null once the page has let go of it.
  FFI* ffi() const { return m_ffi.get(); }
  JobController* jobController() const;

  // Files from the desktop dropped on a pane: uploaded into the remote pane's folder when dropped
  // on the remote pane, ignored on the local one. A file whose length cannot be read cancels the
  // whole drop. Answers how many uploads started.
  int handleDragDone(const QStringList& paths, bool isLocal);

  // Its tab is gone: the file model stores the folders, then the session closes (once).
  void dispose();

  // The window's store of sessions still closing.
  static SessionPageStore& store(AppContext& app);

private:
  void startSession();
  void rebuildJobs();
  static QCoro::Task<void> disposeSession(QPointer<AppContext> app, std::shared_ptr<FFI> ffi, QString peerId,
                                          QString wakelockKey);
  void disposeNow();

  AppContext& m_app;
  FileManagerPageParams m_params;
  std::shared_ptr<FFI> m_ffi;
  QString m_wakelockKey;
  FileManagerView* m_local = nullptr;
  FileManagerView* m_remote = nullptr;
  QWidget* m_jobArea = nullptr;
  QWidget* m_emptyJobs = nullptr;
  QWidget* m_jobScroll = nullptr;
  QVBoxLayout* m_jobColumn = nullptr;
  std::map<int, QPointer<JobCard>> m_cards;
  bool m_disposed = false;

  std::vector<JobCard*> jobCards() const;

  FileManagerView* localPane() const { return m_local; }
  FileManagerView* remotePane() const { return m_remote; }
  QWidget* jobList() const { return m_jobArea; }
  FileModel* model() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static std::vector<JobCard*> jobCards(const FileManagerPage& self) { return self.jobCards(); }
    static FileManagerView* localPane(const FileManagerPage& self) { return self.localPane(); }
    static FileManagerView* remotePane(const FileManagerPage& self) { return self.remotePane(); }
    static QWidget* jobList(const FileManagerPage& self) { return self.jobList(); }
    static FileModel* model(const FileManagerPage& self) { return self.model(); }
  };
};

// The session of a file-transfer tab's page, for the end-of-connection note.
struct SessionDialogTarget;
std::optional<SessionDialogTarget> sessionOfFileManagerPage(QObject* page);
