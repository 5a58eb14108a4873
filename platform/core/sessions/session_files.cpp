#include "sessions/session_files.h"
#include "stores/core_json_text.h"

#include "sessions/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace tavrisol {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Entry kinds as listings carry them; values below 3 are kinds of folder.
constexpr int kDir = 0;
constexpr int kDirLink = 1;
constexpr int kFile = 3;
constexpr int kFileLink = 4;

int64_t modifiedSeconds(const fs::directory_entry& e) {
  std::error_code ec;
  auto t = e.last_write_time(ec);
  if (ec) return 0;
  auto system = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

bool isHidden(const fs::path& p) {
  auto name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

void collect(const fs::path& folder, const fs::path& base, bool showHidden, bool recursive, ordered_json& entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) throw std::runtime_error("Cannot read " + folder.string() + ": " + ec.message());
  for (const auto& e : it) {
    if (!showHidden && isHidden(e.path())) continue;
    std::error_code typeError;
    bool link = e.is_symlink(typeError);
    bool dir = e.is_directory(typeError);
    auto name = fs::relative(e.path(), base, typeError).generic_string();
    if (recursive && dir && !link) {
      collect(e.path(), base, showHidden, recursive, entries);
      continue;
    }
    std::error_code sizeError;
    auto size = dir ? 0 : e.file_size(sizeError);
    ordered_json entry;
    entry["entry_type"] = dir ? (link ? kDirLink : kDir) : (link ? kFileLink : kFile);
    entry["name"] = name;
    entry["size"] = sizeError ? 0 : size;
    entry["modified_time"] = modifiedSeconds(e);
    entries.push_back(std::move(entry));
  }
}

bool isEmptyFolder(const fs::path& folder, bool includeHidden) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, ec)) {
    if (includeHidden || !isHidden(e.path())) return false;
  }
  return !ec;
}

void collectEmpty(const fs::path& folder, const std::function<std::string(const fs::path&)>& shown, bool includeHidden,
                  ordered_json& out) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, ec)) {
    std::error_code typeError;
    if (!e.is_directory(typeError) || e.is_symlink(typeError)) continue;
    if (!includeHidden && isHidden(e.path())) continue;
    if (isEmptyFolder(e.path(), includeHidden))
      out.push_back(ordered_json{{"id", 0}, {"path", shown(e.path())}, {"entries", ordered_json::array()}});
    else
      collectEmpty(e.path(), shown, includeHidden, out);
  }
}

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
  return fs::current_path();
}

} // namespace

ordered_json listFolder(const fs::path& folder, const std::string& shownPath, int id, bool showHidden, bool recursive) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw std::runtime_error("Not a folder: " + shownPath);
  ordered_json entries = ordered_json::array();
  collect(folder, folder, showHidden, recursive, entries);
  return ordered_json{{"id", id}, {"path", shownPath}, {"entries", entries}};
}

SessionFiles::SessionFiles(Session& session) : session_(session) {}

std::string SessionFiles::readLocalDir(const std::string& path, bool showHidden) const {
  fs::path folder = path.empty() ? homeFolder() : fs::path(path);
  return core::dumpJson(listFolder(folder, folder.string(), 0, showHidden, false));
}

std::string SessionFiles::readLocalEmptyDirsRecursive(const std::string& path, bool includeHidden) const {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) throw std::runtime_error("Not a folder: " + path);
  ordered_json out = ordered_json::array();
  collectEmpty(
      path, [](const fs::path& p) { return p.string(); }, includeHidden, out);
  return core::dumpJson(out);
}

namespace {

bool windowsPeer(const Session& s) {
  auto p = s.peer();
  return p && p->platform == "Windows";
}

// "/a/b" for most peers, "C:\a\b" for a Windows peer.
std::string shownRemotePath(bool windows, const fs::path& relative) {
  std::string rel = relative.generic_string();
  if (rel == ".") rel.clear();
  if (!windows) return "/" + rel;
  for (auto& c : rel)
    if (c == '/') c = '\\';
  return "C:\\" + rel;
}

} // namespace

std::optional<fs::path> SessionFiles::remoteFolder(const std::string& remotePath) const {
  fs::path root = session_.context().peerFilesRoot(session_.peerId());
  if (root.empty()) return std::nullopt;
  std::string p = remotePath;
  for (auto& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':') p = p.substr(2); // a drive letter: the only drive is the root
  fs::path relative = fs::path(p).relative_path().lexically_normal();
  if (relative.empty() || relative == ".") return root;
  // A path that climbs out of the peer's folder names nothing there, nor does a link leading out.
  if (*relative.begin() == "..") return std::nullopt;
  std::error_code ec;
  auto realRoot = fs::weakly_canonical(root, ec);
  auto real = fs::weakly_canonical(root / relative, ec);
  if (ec) return std::nullopt;
  auto [rootEnd, at] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
  if (rootEnd != realRoot.end()) return std::nullopt;
  return root / relative;
}

void SessionFiles::readRemoteDir(const std::string& path, bool includeHidden) {
  auto folder = remoteFolder(path);
  if (!folder) {
    jobError(0, "Failed to read " + path + ": no such folder on the peer");
    return;
  }
  bool windows = windowsPeer(session_);
  fs::path root = session_.context().peerFilesRoot(session_.peerId());
  try {
    auto listing = listFolder(*folder, shownRemotePath(windows, fs::relative(*folder, root)), 0, includeHidden, false);
    session_.sendEvent({{"name", "file_dir"}, {"value", core::dumpJson(listing)}, {"is_local", "false"}});
  } catch (const std::exception&) {
    jobError(0, "Failed to read " + path);
  }
}

void SessionFiles::readRemoteEmptyDirsRecursive(const std::string& path, bool includeHidden) {
  auto folder = remoteFolder(path);
  ordered_json emptyDirs = ordered_json::array();
  if (folder) {
    bool windows = windowsPeer(session_);
    fs::path root = session_.context().peerFilesRoot(session_.peerId());
    collectEmpty(
        *folder, [&](const fs::path& p) { return shownRemotePath(windows, fs::relative(p, root)); }, includeHidden,
        emptyDirs);
  }
  ordered_json value{{"path", path}, {"empty_dirs", emptyDirs}};
  session_.sendEvent({{"name", "empty_dirs"}, {"value", core::dumpJson(value)}, {"is_local", "false"}});
}

void SessionFiles::readDirToRemoveRecursive(int actId, const std::string& path, bool isRemote, bool showHidden) {
  std::optional<fs::path> folder = isRemote ? remoteFolder(path) : std::optional<fs::path>(fs::path(path));
  if (!folder) {
    jobError(actId, "Failed to read " + path + ": no such folder on the peer");
    return;
  }
  try {
    auto listing = listFolder(*folder, path, actId, showHidden, true);
    session_.sendEvent({{"name", "file_dir"}, {"value", core::dumpJson(listing)}, {"is_local", isRemote ? "false" : "true"}});
  } catch (const std::exception& e) {
    jobError(actId, e.what());
  }
}

void SessionFiles::refuseJob(int actId, int fileNum) {
  jobError(actId, "File transfer with a demo peer is not available yet", fileNum);
}

void SessionFiles::jobError(int actId, const std::string& error, int fileNum) {
  session_.sendEvent(
      {{"name", "job_error"}, {"id", std::to_string(actId)}, {"err", error}, {"file_num", std::to_string(fileNum)}});
}

} // namespace tavrisol
