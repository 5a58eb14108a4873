#pragma once
// The connection manager's log of what each file-transfer client does to this computer's files:
// transfers with their progress, removals, new folders and renames, one table of rows per client
// (by connection id). A new row raises the client's unread count unless the user is looking at
// that client's log; the selected client's table is kept at hand for the side page.

#include "foundation/rx.h"
#include "models/job_state.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class AppContext;
class FFI;
class SessionTimer;
struct Client;

enum class CmFileAction { none, remoteToLocal, localToRemote, remove, createDir, rename };

// One row of a client's log.
struct CmFileLog {
  JobState state = JobState::none;
  int64_t id = 0;        // the job's id; the reported id of a removal or new folder; 0 for a rename
  double speed = 0;      // bytes moved between the row's two latest speed samples
  int64_t finishedSize = 0;
  int64_t totalSize = 0; // 0: unknown
  CmFileAction action = CmFileAction::none;
  QString fileName;      // a rename: the old path, " -> " and the new name
  QString err;           // "skipped" for a skipped or cancelled transfer
  int64_t lastTransferred = 0; // the "transferred" count at the latest speed sample

  // The status text: "Skipped" for a skipped transfer, else the state's.
  QString display(AppContext& app) const;
  bool operator==(const CmFileLog&) const = default;
};

// One client's rows, oldest first; only the model changes them. Observers run after each change.
class CmFileTable {
public:
  const std::vector<CmFileLog>& rows() const { return m_rows; }
  int size() const { return int(m_rows.size()); }
  // The first row with that id, or -1.
  int indexOfId(int64_t id) const;
  // The listener lives as long as the context (null: as long as the table).
  void subscribe(QObject* context, std::function<void()> listener);

private:
  friend class CmFileModel;
  CmFileLog& row(int index) { return m_rows[size_t(index)]; }
  int append(CmFileLog row);
  // Takes out the rows that match; answers how many went.
  int removeIf(const std::function<bool(const CmFileLog&)>& match);
  void refresh() { m_revision.set(m_revision() + 1); }

  std::vector<CmFileLog> m_rows;
  // Rows are found by id for every progress record; a table grows to thousands of rows.
  std::unordered_map<int64_t, int> m_firstById;
  Rx<uint64_t> m_revision{0};
};

class CmFileModel {
public:
  explicit CmFileModel(FFI& owner);
  ~CmFileModel();
  CmFileModel(const CmFileModel&) = delete;
  CmFileModel& operator=(const CmFileModel&) = delete;

  // The rows of the client whose tab is selected (an empty table before any): it switches one
  // turn after updateCurrentClientId and notifies whenever those rows change.
  Rx<std::shared_ptr<CmFileTable>> currentJobTable;

  // The core's "cm_file_transfer_log" event.
  void onFileTransferLog(const nlohmann::ordered_json& evt);
  // A client's tab is selected.
  void updateCurrentClientId(int64_t connId);
  // The client's table, or null while it has none.
  std::shared_ptr<CmFileTable> jobTable(int64_t connId) const;

private:
  void onFileTransfer(const std::string& text);
  void dealOneJob(const nlohmann::ordered_json& job, bool sampleDue);
  void onFileRemove(const std::string& text);
  void onDirCreate(const std::string& text);
  void onRename(const std::string& text);
  // The table a record of the client goes to, or null (logged).
  std::shared_ptr<CmFileTable> tableForRecord(int64_t connId);
  void refreshTable(CmFileTable& table);
  bool userSeesClient(int64_t connId) const;
  void addUnread(int64_t connId);
  int64_t stopwatchMs();

  FFI& m_owner;
  std::map<int64_t, std::shared_ptr<CmFileTable>> m_jobTables;
  std::optional<std::chrono::steady_clock::time_point> m_stopwatchStart; // runs from the first transfer record
  int64_t m_lastElapsed = 0; // stopwatch milliseconds at the latest speed sample
  std::unique_ptr<SessionTimer> m_switchTimer;
};
