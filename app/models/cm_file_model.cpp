#include "models/cm_file_model.h"

#include "models/ffi.h"
#include "models/chat_model.h"
#include "models/server_model.h"
#include "models/session_clock.h"
#include "common/options.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCmFileLog, "brisen.cm.files")

namespace cm_file_model_detail {

using Json = nlohmann::ordered_json;

// A record whose keys have the wrong types. The messages name keys, never values: the values are
// the user's file paths.
class CmFileRecordError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

const Json* cmFileValue(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

int64_t cmFileInt(const Json& record, const char* key) {
  const Json* v = cmFileValue(record, key);
  if (!v) return 0;
  if (v->is_number_unsigned()) {
    if (v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      throw CmFileRecordError(std::string("\"") + key + "\" is out of range");
    return int64_t(v->get<uint64_t>());
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  throw CmFileRecordError(std::string("\"") + key + "\" is not an integer");
}

bool cmFileBool(const Json& record, const char* key) {
  const Json* v = cmFileValue(record, key);
  if (!v) return false;
  if (!v->is_boolean()) throw CmFileRecordError(std::string("\"") + key + "\" is not a boolean");
  return v->get<bool>();
}

QString cmFileText(const Json& record, const char* key) {
  const Json* v = cmFileValue(record, key);
  if (!v) return QString();
  if (!v->is_string()) throw CmFileRecordError(std::string("\"") + key + "\" is not a string");
  return QString::fromStdString(v->get<std::string>());
}

// A job id comes as a number or as its decimal text; anything else is 0.
int64_t cmFileLooseId(const Json& record) {
  const auto it = record.find("id");
  if (it == record.end()) return 0;
  std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  if (first + 1 < text.size() && text[first] == '+' && text[first + 1] != '-') ++first;
  int64_t id = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + first, end, id, 10);
  return ec == std::errc() && ptr == end && ptr != text.data() + first ? id : 0;
}

Json cmFileParse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's own message quotes the text it read.
    throw CmFileRecordError("not JSON at byte " + std::to_string(e.byte));
  }
}

const Json& cmFileObject(const Json& value) {
  if (!value.is_object()) throw CmFileRecordError("the record is not a map");
  return value;
}

bool cmFileIsSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// A name lies inside a folder when it goes on past the folder's path with a separator. Either
// separator counts, also within the path: a peer may write a Windows path either way.
bool cmFileLiesInside(const QString& name, const QString& dir) {
  if (name.size() <= dir.size() || !cmFileIsSeparator(name.at(dir.size()))) return false;
  for (qsizetype i = 0; i < dir.size(); ++i) {
    const QChar a = name.at(i), b = dir.at(i);
    if (a != b && !(cmFileIsSeparator(a) && cmFileIsSeparator(b))) return false;
  }
  return true;
}

QString cmFileFailure(const std::exception& e, const std::string& text) {
  return QString::fromUtf8(e.what()) + QStringLiteral(" (a text of %1 bytes)").arg(text.size());
}

// A removal, new folder or rename: the fields its kind carries, or nothing (logged) when the text is
// not such a record. A new folder's "dir" is read for its type only.
struct CmFileChange {
  int64_t connId = 0;
  int64_t id = 0;
  QString path;
  QString newName;
  bool dir = false;
};

std::optional<CmFileChange> cmFileReadChange(const std::string& text, CmFileAction action) {
  try {
    const Json parsed = cmFileParse(text);
    const Json& record = cmFileObject(parsed);
    CmFileChange change;
    change.connId = cmFileInt(record, "connId");
    if (action != CmFileAction::rename) change.id = cmFileInt(record, "id");
    change.path = cmFileText(record, "path");
    if (action == CmFileAction::rename)
      change.newName = cmFileText(record, "newName");
    else
      change.dir = cmFileBool(record, "dir");
    return change;
  } catch (const std::exception& e) {
    qCDebug(lcCmFileLog).noquote() << cmFileFailure(e, text);
    return std::nullopt;
  }
}

CmFileLog cmFileDoneRow(int64_t id, QString fileName, CmFileAction action) {
  CmFileLog row;
  row.id = id;
  row.fileName = std::move(fileName);
  row.action = action;
  row.state = JobState::done;
  return row;
}

} // namespace cm_file_model_detail

QString CmFileLog::display(AppContext& app) const {
  if (state == JobState::done && err == QLatin1String("skipped")) return translate(app, QStringLiteral("Skipped"));
  return JobStateDisplay::display(app, state);
}

int CmFileTable::indexOfId(int64_t id) const {
  const auto it = m_firstById.find(id);
  return it == m_firstById.end() ? -1 : it->second;
}

void CmFileTable::subscribe(QObject* context, std::function<void()> listener) {
  m_revision.subscribe(context, [listener = std::move(listener)](const uint64_t&) { listener(); });
}

int CmFileTable::append(CmFileLog row) {
  const int index = size();
  m_firstById.try_emplace(row.id, index);
  m_rows.push_back(std::move(row));
  return index;
}

int CmFileTable::removeIf(const std::function<bool(const CmFileLog&)>& match) {
  const int removed = int(std::erase_if(m_rows, match));
  if (removed == 0) return 0;
  m_firstById.clear();
  for (int i = 0; i < size(); ++i) m_firstById.try_emplace(m_rows[size_t(i)].id, i);
  return removed;
}

CmFileModel::CmFileModel(FFI& owner) : currentJobTable(std::make_shared<CmFileTable>()), m_owner(owner) {}

CmFileModel::~CmFileModel() = default;

std::shared_ptr<CmFileTable> CmFileModel::jobTable(int64_t connId) const {
  const auto it = m_jobTables.find(connId);
  return it == m_jobTables.end() ? nullptr : it->second;
}

void CmFileModel::onFileTransferLog(const nlohmann::ordered_json& evt) {
  if (!evt.is_object()) return;
  using Handler = void (CmFileModel::*)(const std::string&);
  const std::pair<const char*, Handler> kinds[] = {{"transfer", &CmFileModel::onFileTransfer},
                                                   {"remove", &CmFileModel::onFileRemove},
                                                   {"create_dir", &CmFileModel::onDirCreate},
                                                   {"rename", &CmFileModel::onRename}};
  for (const auto& [key, handler] : kinds) {
    const auto it = evt.find(key);
    if (it == evt.end() || it->is_null()) continue;
    if (!it->is_string()) {
      qCDebug(lcCmFileLog).noquote() << "onFileTransferLog:" << key << "is not a text";
      return;
    }
    (this->*handler)(it->get<std::string>());
    return;
  }
}

int64_t CmFileModel::stopwatchMs() {
  const auto now = m_owner.clock().now();
  if (!m_stopwatchStart) m_stopwatchStart = now;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_stopwatchStart).count();
}

void CmFileModel::onFileTransfer(const std::string& text) {
  using namespace cm_file_model_detail;
  try {
    const Json value = cmFileParse(text);
    const int64_t elapsed = stopwatchMs();
    // One sample for the whole event, whatever number of jobs it carries.
    const bool sampleDue = elapsed - m_lastElapsed >= 1000;
    if (sampleDue) m_lastElapsed = elapsed;
    if (value.is_array()) {
      for (const Json& job : value) dealOneJob(job, sampleDue);
    } else {
      dealOneJob(value, sampleDue);
    }
    currentJobTable.update([](auto&) {});
  } catch (const std::exception& e) {
    // Jobs before the failing one stay applied. The text holds the user's paths: only its length
    // is logged.
    qCDebug(lcCmFileLog).noquote() << "onFileTransferLog:" << cmFileFailure(e, text);
  }
}

void CmFileModel::dealOneJob(const nlohmann::ordered_json& value, bool sampleDue) {
  using namespace cm_file_model_detail;
  const Json& job = cmFileObject(value);
  const int64_t connId = cmFileInt(job, "connId");
  const int64_t id = cmFileLooseId(job);
  const QString dataSource = cmFileText(job, "dataSource");
  const bool isRemote = cmFileBool(job, "isRemote");
  const int64_t totalSize = cmFileInt(job, "totalSize");
  const int64_t finishedSize = cmFileInt(job, "finishedSize");
  const int64_t transferred = cmFileInt(job, "transferred");
  const bool done = cmFileBool(job, "done");
  const bool cancel = cmFileBool(job, "cancel");
  const QString error = cmFileText(job, "error");

  const auto table = tableForRecord(connId);
  if (!table) return;
  int index = table->indexOfId(id);
  if (index < 0) {
    CmFileLog fresh;
    fresh.id = id;
    index = table->append(std::move(fresh));
    addUnread(connId);
  }
  CmFileLog& row = table->row(index);
  row.action = isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
  row.fileName = dataSource;
  row.totalSize = totalSize;
  row.finishedSize = std::min(finishedSize, totalSize);
  if (row.finishedSize > 0) row.state = row.finishedSize < row.totalSize ? JobState::inProgress : JobState::done;
  if (done) {
    row.state = JobState::done;
  } else if (cancel || error == QLatin1String("skipped")) {
    row.state = JobState::done;
    row.err = QStringLiteral("skipped");
  } else if (!error.isEmpty()) {
    row.state = JobState::error;
    row.err = error;
  }
  if (sampleDue) {
    // A job the core restarts counts from 0 again: its falling count is no negative speed. In
    // doubles, so that no count the core sends can overflow.
    row.speed = std::max(0.0, double(transferred) - double(row.lastTransferred));
    row.lastTransferred = transferred;
  }
  refreshTable(*table);
}

void CmFileModel::onFileRemove(const std::string& text) {
  using namespace cm_file_model_detail;
  const auto change = cmFileReadChange(text, CmFileAction::remove);
  if (!change) return;
  const auto client = m_owner.serverModel().clientById(change->connId);
  const auto table = tableForRecord(change->connId);
  if (!table) return;
  int removed = 0;
  if (change->dir)
    removed = table->removeIf([&path = change->path](const CmFileLog& row) {
      return row.action == CmFileAction::remove && cmFileLiesInside(row.fileName, path);
    });
  table->append(cmFileDoneRow(change->id, change->path, CmFileAction::remove));
  if (!userSeesClient(change->connId) && client) {
    // The rows taken out no longer wait to be seen; the new one does.
    int unread = client->unreadChatMessageCount();
    if (unread >= removed) unread -= removed;
    client->unreadChatMessageCount.set(unread + 1);
  }
  refreshTable(*table);
}

void CmFileModel::onDirCreate(const std::string& text) {
  using namespace cm_file_model_detail;
  const auto change = cmFileReadChange(text, CmFileAction::createDir);
  if (!change) return;
  const auto table = tableForRecord(change->connId);
  if (!table) return;
  table->append(cmFileDoneRow(change->id, change->path, CmFileAction::createDir));
  addUnread(change->connId);
  refreshTable(*table);
}

void CmFileModel::onRename(const std::string& text) {
  using namespace cm_file_model_detail;
  const auto change = cmFileReadChange(text, CmFileAction::rename);
  if (!change) return;
  const auto table = tableForRecord(change->connId);
  if (!table) return;
  table->append(cmFileDoneRow(0, change->path + QStringLiteral(" -> ") + change->newName, CmFileAction::rename));
  addUnread(change->connId);
  refreshTable(*table);
}

std::shared_ptr<CmFileTable> CmFileModel::tableForRecord(int64_t connId) {
  if (auto table = jobTable(connId)) return table;
  // A table used to come only with the selection of the client's tab, so the log of a client
  // whose tab had not been opened yet was lost: a listed client gets its table with its first
  // record.
  if (m_owner.serverModel().clientById(connId)) return m_jobTables[connId] = std::make_shared<CmFileTable>();
  qCDebug(lcCmFileLog) << "jobTable should not be null";
  return nullptr;
}

void CmFileModel::refreshTable(CmFileTable& table) {
  table.refresh();
  if (currentJobTable().get() == &table) currentJobTable.update([](auto&) {});
}

bool CmFileModel::userSeesClient(int64_t connId) const {
  // The side page shows the chat or this log; the chat model knows whether it is shown.
  if (!m_owner.chatModel().isShowCMSidePage()) return false;
  const DesktopTabState& tabs = m_owner.serverModel().tabController.state().value();
  if (tabs.selected < 0 || size_t(tabs.selected) >= tabs.tabs.size()) return false;
  return tabs.tabs[size_t(tabs.selected)].key == QString::number(connId);
}

void CmFileModel::addUnread(int64_t connId) {
  if (userSeesClient(connId)) return;
  if (const auto client = m_owner.serverModel().clientById(connId))
    client->unreadChatMessageCount.set(client->unreadChatMessageCount() + 1);
}

void CmFileModel::updateCurrentClientId(int64_t connId) {
  auto& table = m_jobTables[connId];
  if (!table) table = std::make_shared<CmFileTable>();
  // Switched on the next turn; records handled meanwhile reach their own tables by conn id.
  if (!m_switchTimer) m_switchTimer = m_owner.clock().makeTimer();
  m_switchTimer->start(std::chrono::milliseconds(0), [this, table] { currentJobTable.set(table); });
}
