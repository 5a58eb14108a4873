#pragma once
// The file transfer of a session: listings and their orders, the directory reads of both sides,
// one controller per side (browsing, sending, removing), the jobs the core runs and reports, and
// the overwrite questions asked one at a time. Everything runs on the window's event loop; steps
// that wait re-check that their model still exists (a page may close at any time) and unwind with
// WindowEndedSignal when it does not.

#include "foundation/path_util.h"
#include "foundation/rx.h"
#include "models/completer.h"
#include "models/event_loop.h"
#include "models/job_state.h"

#include <QDateTime>
#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcFileModel)

class AppContext;
class FFI;
class FileModel;
class OverlayDialogManager;
class SessionClock;
class SessionTimer;

// ---- Listings

struct Entry {
  int64_t entryType = 4; // below 3 a kind of folder, 3 a drive, above 3 a kind of file
  int64_t modifiedTime = 0; // seconds since the epoch
  QString name;
  QString path; // filled by FileDirectory::format
  int64_t size = 0;

  bool isDirectory() const { return entryType < 3; }
  bool isDrive() const { return entryType == 3; }
  bool isFile() const { return entryType > 3; }
  QDateTime lastModified() const;
};
// Entries are the same only when they are the same object (the selection relies on it).
using EntryPtr = std::shared_ptr<Entry>;
using EntryList = std::vector<EntryPtr>;

enum class SortBy { name, type, modified, size };
QString toString(SortBy sort); // "Name", "Type", "Modified", "Size"

// A listing that does not decode: a missing key, or a value of another kind.
class FileListingError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct FileDirectory {
  EntryList entries;
  int64_t id = 0; // the job a listing answers; 0 or below: a plain read
  QString path;

  // Throws FileListingError (or the JSON library's parse error for a text).
  static FileDirectory fromJson(const nlohmann::ordered_json& json);
  static FileDirectory fromJsonText(const QString& text);
  // Each entry's path from the listing's path and its name; then sorted ascending by the column.
  void format(bool isWindows, std::optional<SortBy> sort = std::nullopt);
  void changeSortStyle(SortBy sort, bool ascending = true);
  void clear();
};

// A new list in the column's order; folders and drives first except by `modified`, which also
// reorders `entries` in place and answers newest first when ascending.
EntryList sortList(EntryList& entries, SortBy sort, bool ascending);

struct DirectoryOptions {
  QString home;
  bool showHidden = false;
  bool isWindows = false;
  void clear() { *this = DirectoryOptions(); }
};

// One side's current options and listing, as the other side sees them (not copies).
struct DirectoryData {
  const DirectoryOptions& options;
  const FileDirectory& directory;
};

class SelectedItems {
public:
  explicit SelectedItems(bool isLocal) : isLocal(isLocal) {}
  const bool isLocal;
  Rx<EntryList> items;

  void add(const EntryPtr& entry); // never a drive, never twice
  void remove(const EntryPtr& entry);
  void clear();
  void selectAll(const EntryList& entries); // drives included
  bool valid() const; // something that is not a drive
  // Keeps the selected entries that the new listing still has, with the same kind, as its objects.
  void reconcile(const EntryList& entries);
};

// ---- Directory reads

// A read that ended because the session started over (a reconnection).
class FileSessionChangedError : public std::logic_error {
public:
  FileSessionChangedError() : std::logic_error("Remote directory read cancelled because the session changed") {}
};

// The core calls of the reads; the bridge's by default (FileModel), a test's own otherwise.
struct FileFetcherCalls {
  std::function<QCoro::Task<QString>(QUuid, QString path, bool showHidden)> readLocalDir;
  std::function<QCoro::Task<void>(QUuid, QString path, bool includeHidden)> readRemoteDir;
  std::function<QCoro::Task<QString>(QUuid, QString path, bool includeHidden)> readLocalEmptyDirs;
  std::function<QCoro::Task<void>(QUuid, QString path, bool includeHidden)> readRemoteEmptyDirs;
  std::function<QCoro::Task<void>(QUuid, int actId, QString path, bool isRemote)> readDirToRemoveRecursive;
};

class FileFetcher {
public:
  static constexpr std::chrono::milliseconds kRemoteReadTimeout{30000};
  static constexpr std::chrono::milliseconds kShortReadTimeout{2000};

  FileFetcher(std::function<QUuid()> getSessionID, SessionClock& clock, FileFetcherCalls calls);
  ~FileFetcher();
  FileFetcher(const FileFetcher&) = delete;
  FileFetcher& operator=(const FileFetcher&) = delete;

  QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
  // One listing per empty folder at or below the path.
  QCoro::Task<std::vector<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool includeHidden);
  // Everything below a folder, for the remove confirmation.
  QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(int jobId, QString path, bool isLocal);

  // Remote reads of an earlier connection fail now.
  void beginRemoteSession();

  // The core's answers ("file_dir", "empty_dirs") and errors ("job_error").
  void tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
  void tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
  bool tryCompleteRemoteTaskWithError(const QString& error);
  void tryCompleteRecursiveTaskWithError(int64_t id, const QString& error);
  // Whether a listing of this path answers the pending read of the empty path (the peer's home).
  bool isLikelyRemoteHomeResponse(const QString& path) const;

private:
  struct RemoteReadTask;
  struct PendingList;
  struct PendingListing;

  bool hasPendingRemoteRead(const QString& path) const { return m_remoteReads.count(path) > 0; }
  std::shared_ptr<RemoteReadTask> registerRemoteReadTask(const QString& path, bool showHidden);
  bool removeRemoteReadTask(const QString& path, const std::shared_ptr<RemoteReadTask>& task);
  bool completeRemoteReadTask(const QString& path, const FileDirectory& listing);
  std::shared_ptr<PendingList> registerReadEmptyDirsTask(const QString& path);
  std::shared_ptr<PendingListing> registerReadRecursiveTask(int64_t jobId, const QString& path);
  // Timers are reused rather than destroyed, since a timer may be dropped inside its own callback.
  std::unique_ptr<SessionTimer> takeTimer();
  void giveTimer(std::unique_ptr<SessionTimer> timer);

  std::function<QUuid()> m_getSessionID;
  SessionClock& m_clock;
  FileFetcherCalls m_calls;
  std::map<QString, std::shared_ptr<RemoteReadTask>> m_remoteReads;
  std::map<QString, std::shared_ptr<PendingList>> m_emptyDirReads;
  std::map<int64_t, std::shared_ptr<PendingListing>> m_recursiveReads;
  std::vector<std::unique_ptr<SessionTimer>> m_idleTimers;
  int64_t m_generation = 0;
  std::shared_ptr<char> m_life = std::make_shared<char>();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool hasPendingRemoteRead(const FileFetcher& self, const QString& path) {
      return self.hasPendingRemoteRead(path);
    }
  };
};

// ---- Jobs

enum class JobType { transfer, deleteFile, deleteDir };

struct JobProgress {
  JobType type = JobType::transfer;
  JobState state = JobState::none;
  bool reported = false; // the core reported on it, or its status was set here
  int id = 0;
  int fileNum = 0; // the file the core is at, from 0
  double speed = 0; // bytes per second
  int64_t finishedSize = 0;
  int64_t totalSize = 0;
  int entryCount = 0;
  bool isRemote = false; // the peer is the source: a download, or a removal there
  QString path;
  QString errorText; // "cancel" and "skipped" mean something

  // "3/5 files, 4.00 MB / 10.00 MB"; a done job counts as finished (its finished size becomes its total).
  QString getStatus(AppContext& app);
  QString display(AppContext& app) const;
  QString percentText() const; // "40%"
};
using JobList = std::vector<std::shared_ptr<JobProgress>>;

// The window's counter of job ids, for when the core hands out none; kept in the window's container.
struct JobIdCounter {
  int value = 0;
};

// Waits for one core result at a time, failing with "Time out" after 5 s.
class JobResultListener {
public:
  static constexpr std::chrono::milliseconds kTimeout{5000};
  explicit JobResultListener(SessionClock& clock);
  ~JobResultListener();
  bool isWaiting() const { return m_completer != nullptr; }
  // Fails at once with "Already start listen" while waiting.
  QCoro::Task<nlohmann::ordered_json> start();
  void complete(const nlohmann::ordered_json& result);

private:
  SessionClock& m_clock;
  std::unique_ptr<Completer<std::shared_ptr<const nlohmann::ordered_json>>> m_completer;
  std::unique_ptr<SessionTimer> m_timer;
};

class JobController {
public:
  static constexpr std::chrono::milliseconds kTipInterval{3000};

  JobController(AppContext& app, QPointer<FFI> session, SessionClock& clock);
  ~JobController();

  Rx<JobList> jobs;
  JobResultListener resultListener;

  QUuid sessionId() const;
  OverlayDialogManager* dialogManager() const;

  // A new job id: the core's, else the window's counter.
  int nextJobId();
  int addTransferJob(const Entry& entry, bool isRemote);
  int addDeleteFileJob(const Entry& entry, bool isRemote);
  int addDeleteDirJob(const Entry& entry, bool isRemote, int entryCount);
  int getJob(int id) const; // index, or -1
  std::shared_ptr<JobProgress> findJob(int id) const;
  void notifyJobs();
  // A status set here (a declined removal): marks the job "cancel", in error unless a state is given.
  void updateJobStatus(int id, std::optional<int> fileNum = std::nullopt, std::optional<JobState> state = std::nullopt);
  QCoro::Task<void> cancelJob(int id);
  void resumeJob(int id);

  // The core's reports.
  void tryUpdateJobProgress(const nlohmann::ordered_json& evt);
  // Whether both listings should be read again.
  QCoro::Task<bool> jobDone(nlohmann::ordered_json evt);
  void jobError(const nlohmann::ordered_json& evt);
  void updateFolderFiles(const nlohmann::ordered_json& evt);
  QCoro::Task<void> loadLastJob(nlohmann::ordered_json evt);

  // Transfer-conflict batches: the jobs of one send share the overwrite answers.
  void registerTransferConflictBatch(const std::vector<int>& ids);
  void unregisterTransferConflictJob(int id);
  bool hasTransferConflictJob(int id) const { return transferConflictBatchId(id).has_value(); }
  std::optional<int> transferConflictBatchId(int id) const;
  void rememberTransferConflictBatch(int id, std::optional<bool> answer);
  std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batch) const;
  QCoro::Task<void> cancelTransferConflictBatch(int id);
  std::optional<int> rememberedBatchId() const { return m_rememberedBatchId; }

private:
  AppContext& m_app;
  QPointer<FFI> m_session;
  SessionClock& m_clock;
  int m_nextConflictBatchId = 1;
  std::vector<std::pair<int, int>> m_conflictBatchOfJob; // job id -> batch, in insertion order
  std::optional<int> m_rememberedBatchId;
  std::optional<bool> m_rememberedOverride;
  std::chrono::steady_clock::time_point m_tipShownAt;
  std::shared_ptr<char> m_life = std::make_shared<char>();
};

// ---- The dialogs of a file transfer, which the window's widgets register in its container.

struct FileTransferDialogs {
  // The overwrite question: OK true, Skip none, Cancel false; none too when dismissed. The box
  // "Do this for all conflicts" starts off and reports each change at once.
  std::function<QCoro::Task<std::optional<bool>>(OverlayDialogManager&, QString title, QString content,
                                                 bool showCheckbox, bool identical, std::function<void(bool)> remember)>
      fileConfirm;
  // The remove confirmation: OK true, Cancel false, none when dismissed.
  std::function<QCoro::Task<std::optional<bool>>(OverlayDialogManager&, QString title, QString content,
                                                 bool showCheckbox, bool remembered, std::function<void(bool)> remember)>
      removeConfirm;
  // The rename dialog: submit answers an error text to show (the dialog stays) or none (it closes).
  std::function<QCoro::Task<void>(OverlayDialogManager&, QString label, QString name,
                                  std::function<QCoro::Task<std::optional<QString>>(QString text)> submit)>
      rename;
};

// ---- One side

class FileController {
public:
  FileController(AppContext& app, FileFetcher& fetcher, std::function<DirectoryData()> otherSideData, bool isLocal,
                 JobController& jobController, QPointer<FFI> session, SessionClock& clock);
  ~FileController();

  const bool isLocal;
  DirectoryOptions options;
  Rx<FileDirectory> directory;
  Rx<QStringList> history;
  Rx<SortBy> sortBy{SortBy::name};
  bool sortAscending = true;
  int64_t openRequestCount = 0;
  bool removeRemember = false;

  SelectedItems& selectedItems();
  FileFetcher& fileFetcher() const { return m_fetcher; }
  // The other side's options and current listing: where this side's sends go.
  DirectoryData otherSideData() const { return m_otherSideData(); }
  DirectoryData directoryData() const { return {options, directory.value()}; }
  OverlayDialogManager* dialogManager() const;
  QUuid sessionId() const;

  QCoro::Task<void> onReady();
  QCoro::Task<bool> tryOpenReadyDirs(QString saved);
  QCoro::Task<bool> openDirectory(QString path, bool isBack = false);
  QCoro::Task<void> goBack();
  QCoro::Task<void> goToParentDirectory();
  QCoro::Task<void> goToHomeDirectory();
  QCoro::Task<bool> refresh();
  QCoro::Task<void> toggleShowHidden();
  void changeSortStyle(SortBy sort, bool ascending);
  void pushHistory();
  void initDirAndHome(const nlohmann::ordered_json& evt);
  void createDir(const QString& path);
  void createDirWithRemote(const QString& path, bool isRemote);
  QCoro::Task<void> renameAction(EntryPtr entry, bool isLocal);
  QCoro::Task<void> close();

  // Sending and removing.
  QCoro::Task<void> sendFiles(const SelectedItems& items, DirectoryData to);
  QCoro::Task<void> removeAction(const SelectedItems& items);
  QCoro::Task<std::optional<bool>> showRemoveDialog(QString title, QString content, bool showCheckbox);
  void sendRemoveFile(const QString& path, int fileNum, int actId);
  QCoro::Task<void> sendRemoveEmptyDir(QString path, int actId);

private:
  struct SendTarget;
  QCoro::Task<bool> openDirectoryPath(QString path, bool isBack);
  QCoro::Task<bool> goToParent();
  QCoro::Task<void> downloadEmptyDirectories(Entry entry, int jobId, SendTarget to);
  QCoro::Task<void> removeOne(EntryPtr entry, bool isWindows, bool selectionIsLocal);
  QString peerOptionKey(const char* local, const char* remote) const;
  QString homePath() const { return options.home; }

  AppContext& m_app;
  FileFetcher& m_fetcher;
  std::function<DirectoryData()> m_otherSideData;
  JobController& m_jobs;
  QPointer<FFI> m_session;
  std::unique_ptr<SessionTimer> m_sleep;
  std::unique_ptr<SelectedItems> m_selectedItems;
  std::shared_ptr<char> m_life = std::make_shared<char>();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString homePath(const FileController& self) { return self.homePath(); }
  };
};

// ---- Overwrite questions

enum class FileDialogType { overwrite };
QDebug operator<<(QDebug debug, FileDialogType type);

class FileDialogEvent : public BaseEvent<FileDialogType, std::shared_ptr<const nlohmann::ordered_json>> {
public:
  FileDialogEvent(std::shared_ptr<const nlohmann::ordered_json> data, FileModel& model, std::weak_ptr<char> modelLife);
  std::function<QCoro::Task<void>(const std::shared_ptr<const nlohmann::ordered_json>&)>
  findCallback(const FileDialogType& type) override;

  std::weak_ptr<char> modelLife;
  FileModel* model;
  std::optional<bool> overrideConfirm;
  bool skip = false;
};

class FileDialogEventLoop : public BaseEventLoop<FileDialogEvent> {
public:
  std::optional<int> batchId;
  std::optional<bool> overrideConfirm;
  bool skip = false;

protected:
  QCoro::Task<void> onPreConsume(FileDialogEvent& event) override;
  QCoro::Task<void> onEventsClear() override;
};

// ---- The session's file transfer

class FileModel {
public:
  // The clock drives the reads' time-outs, the job results' and the controllers' waits.
  FileModel(FFI& session, SessionClock& clock, std::optional<FileFetcherCalls> calls = std::nullopt);
  ~FileModel();
  FileModel(const FileModel&) = delete;
  FileModel& operator=(const FileModel&) = delete;

  JobController& jobController() { return *m_jobController; }
  FileController& localController() { return *m_local; }
  FileController& remoteController() { return *m_remote; }
  QUuid sessionId() const;
  OverlayDialogManager* dialogManager() const;

  bool rememberChoice = false;

  QCoro::Task<void> onReady();
  QCoro::Task<void> refreshAll();
  void receiveFileDir(const nlohmann::ordered_json& evt);
  void receiveEmptyDirs(const nlohmann::ordered_json& evt);
  void handleJobError(const nlohmann::ordered_json& evt);
  void postOverrideFileConfirm(const nlohmann::ordered_json& evt);
  QCoro::Task<void> overrideFileConfirm(std::shared_ptr<const nlohmann::ordered_json> evt,
                                        std::optional<bool> answer, bool skip);
  QCoro::Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content, bool showCheckbox,
                                                         bool identical);
  QCoro::Task<void> close();

private:
  FileFetcher& fileFetcher() { return *m_fetcher; }
  FileDialogEventLoop& evtLoop() { return m_evtLoop; }

  AppContext& m_app;
  QPointer<FFI> m_session;
  std::unique_ptr<FileFetcher> m_fetcher;
  std::unique_ptr<JobController> m_jobController;
  std::unique_ptr<FileController> m_local;
  std::unique_ptr<FileController> m_remote;
  FileDialogEventLoop m_evtLoop;
  std::shared_ptr<char> m_life = std::make_shared<char>();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static FileFetcher& fileFetcher(FileModel& self) { return self.fileFetcher(); }
    static FileDialogEventLoop& evtLoop(FileModel& self) { return self.evtLoop(); }
  };
};

// A decimal integer of an event's value: a text, or (as some events carry it) a number.
std::optional<int64_t> fileEventInteger(const nlohmann::ordered_json& evt, const char* key);
