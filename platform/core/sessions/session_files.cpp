/*
 * Lists folders, copies files and folders between this machine and the demo peer's folder, and
 * creates, renames and removes entries on either side. Transfers and file actions are posted to
 * the session, while the listing calls run in the caller. A transfer lives in jobs_ under its
 * action id: startJob opens both ends and lists the files, then step copies one share and posts
 * itself again until the files are done, the job is gone or a question waits for
 * setConfirmOverrideFile. Disk failures travel as DiskError and become job_error events, except
 * that the local listings throw runtime_error and readRemoteEmptyDirsRecursive sends an empty
 * list.
 */
#include "sessions/session_files.h"
#include "stores/core_json_text.h"

#include "sessions/file_disk.h"
#include "sessions/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tavrisol {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// The share of one step follows from this interval: a transferRate of 1,000,000 bytes a second
// gives 1,000,000 * 20 / 1000 = 20,000 bytes per step, and a tiny rate still moves at least one
// byte.
constexpr auto kStep = std::chrono::milliseconds(20); // a rate-limited transfer moves this often
// Without a rate a step still stops after 1,048,576 bytes and posts the next one, so a cancel or
// an answer can run between two steps of a large file.
constexpr int64_t kUnlimitedChunk = 1 << 20;
// Data is written under the target's name plus this suffix and renamed when complete, so an
// unfinished copy never bears the target's name.
constexpr const char* kPartSuffix = ".brisen-part";

// A variable that is set but empty counts as unset; the current folder is the last resort.
fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
  return fs::current_path();
}

// With no peer known the answer is false, so paths are then read and shown with '/'.
bool windowsPeer(const Session& s) {
  auto p = s.peer();
  return p && p->platform == "Windows";
}

// A path named by a side: the folder that holds it (open) and its last name; no name for the
// peer's root.
struct HeldPath {
  UniqueFd parent;
  std::string name;
};

// An empty root means the peer has no disk to show, which is refused here before anything is
// opened.
UniqueFd peerRoot(Session& s) {
  const fs::path root = s.context().peerFilesRoot(s.peerId());
  if (root.empty()) throw DiskError("The peer shows no files");
  return openFolderPath(root);
}

// For names {Documents, readme.txt} it opens Documents below the root and keeps "readme.txt" as
// the name. The drive list and the root have no last name to act on, so both are refused. Missing
// parents are not created.
HeldPath remoteHeld(Session& s, const std::string& path) {
  const RemotePath rp = remotePath(path, windowsPeer(s));
  if (rp.drives || rp.names.empty()) throw DiskError("Not a file of the peer: " + path);
  UniqueFd root = peerRoot(s);
  std::vector<std::string> parents(rp.names.begin(), rp.names.end() - 1);
  return {walkFolders(root.get(), parents, false), rp.names.back()};
}

// A trailing slash is dropped first: "/home/u/docs/" becomes the folder "/home/u" and the name
// "docs". Relative paths are refused, and so is "/", which has no last name.
HeldPath localHeld(const std::string& path) {
  fs::path p(path);
  if (!p.has_filename()) p = p.parent_path();
  if (!p.is_absolute() || !p.has_filename()) throw DiskError("Not a file path: " + path);
  const std::string name = p.filename().string();
  checkDiskName(name);
  return {openFolderPath(p.parent_path()), name};
}

HeldPath heldPath(Session& s, const std::string& path, bool onPeer) {
  return onPeer ? remoteHeld(s, path) : localHeld(path);
}

// Adds no second separator, so "/" and "a" give "/a". A trailing '/' counts even when the
// separator is a backslash.
std::string joinShown(const std::string& folder, const std::string& name, char separator) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == separator)) return folder + name;
  return folder + separator + name;
}

// Compares whole contents for the is_identical field of the override question. A file that cannot
// be opened or read counts as different, and a link as the last name is not followed.
bool sameBytes(int dir1, const std::string& name1, int dir2, const std::string& name2) {
  UniqueFd a(openat(dir1, name1.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd b(openat(dir2, name2.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!a || !b) return false;
  char x[65536];
  char y[65536];
  for (;;) {
    const ssize_t n = read(a.get(), x, sizeof x);
    if (n < 0) return false;
    ssize_t got = 0;
    // A read may return less than asked, so the second file is read until it matches the first
    // one's n bytes, for example 40,000 and then 25,536 for a block of 65,536. Its ending early
    // means the files differ.
    while (got < n) {
      const ssize_t m = read(b.get(), y + got, size_t(n - got));
      if (m <= 0) return false;
      got += m;
    }
    // The first file has ended; they are equal only if the second has no byte left either.
    if (n == 0) return read(b.get(), y, 1) == 0;
    if (std::memcmp(x, y, size_t(n)) != 0) return false;
  }
}

// A call that a signal may interrupt before it did anything is simply made again.
template <class Call> auto retryingEintr(Call&& call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// A local folder and the missing ones above it. What exists already is the user's own (the chosen
// download folder may well be a link); each folder made here is made and entered one name at a
// time, never through a link, so a link put in its place after the app checked the path leads
// nowhere.
void makeLocalFolders(const std::string& path) {
  // Normalizing resolves ".." by text alone and keeps a trailing slash as an empty last name,
  // which is cut off next: "/a/b/" becomes "/a/b".
  fs::path target = fs::path(path).lexically_normal();
  if (!target.is_absolute()) throw DiskError("Cannot make " + path + ": not an absolute path");
  if (target.filename().empty() && target.has_relative_path()) target = target.parent_path();
  std::vector<std::string> missing;
  fs::path existing = target;
  // Climbs until something exists. For "/home/u/x/y" with only "/home/u" there, missing collects
  // y, then x, and is reversed to x, y before the walk makes them. If the whole path exists, the
  // list stays empty and nothing is made.
  for (;;) {
    struct stat st {};
    if (::stat(existing.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw DiskError("Cannot make " + path + ": " + existing.string() + " is not a folder");
      break;
    }
    // errno must be tested before lstat can overwrite it. If stat finds nothing but lstat does,
    // the name is a link that leads nowhere, and it is reported rather than treated as a missing
    // folder.
    if (errno != ENOENT || ::lstat(existing.c_str(), &st) == 0 || !existing.has_relative_path())
      throw DiskError("Cannot make " + path + ": " + existing.string() + " is in the way");
    missing.push_back(existing.filename().string());
    existing = existing.parent_path();
  }
  std::reverse(missing.begin(), missing.end());
  UniqueFd from = openFolderPath(existing);
  walkFolders(from.get(), missing, true);
}

} // namespace

// One transfer: its source and destination held open, the files it moves, and where it is.
struct SessionFiles::Job {
  int id = 0;
  bool download = false; // the peer is the source
  std::string from, to;
  bool isDir = false;
  bool includeHidden = false;
  // Set by startJob; resumeJob ignores a job that has it.
  bool started = false;
  size_t firstFile = 0; // a resumed job starts here

  HeldPath source, destination;
  UniqueFd sourceRoot, destinationRoot; // folder jobs
  std::vector<std::vector<std::string>> files; // names below the source folder; one empty entry: the file itself
  std::vector<int64_t> sizes;
  int64_t total = 0;
  // Bytes dealt with so far: copied ones plus the full sizes of skipped files and of those before
  // firstFile, so that it can be set against total.
  int64_t finished = 0;
  // Index into files and sizes. It is also the file_num of the events, and an override answer must
  // name it to be accepted.
  size_t fileNum = 0;
  size_t skipped = 0;

  // The file being written.
  bool fileOpen = false;
  UniqueFd in, outFolder, out;
  std::string target, part;
  bool waitingAnswer = false;
  std::optional<bool> answer; // for the file asked about
  std::optional<bool> remembered; // for the job's later files

  Clock::time_point startedAt{};
  Clock::time_point lastProgress{};

  // Erasing a job from jobs_ is therefore enough to remove its unfinished part; cancelJob and
  // failJob rely on this.
  ~Job() { dropPart(); }
  void dropPart() {
    // fileOpen is set only after this job created the part and is cleared after the rename, so
    // neither another file's part nor a finished file is unlinked here.
    if (fileOpen && outFolder) unlinkat(outFolder.get(), part.c_str(), 0);
    fileOpen = false;
    out.reset();
    in.reset();
  }
};

// Disk errors become a runtime_error carrying the shown path, since this answers a direct call and
// has no job to report to. The recursive form lists the files below the folder, with names joined
// by '/'.
ordered_json listFolder(const fs::path& folder, const std::string& shownPath, int id, bool showHidden, bool recursive) {
  try {
    UniqueFd fd = openFolderPath(folder);
    std::vector<DiskEntry> entries;
    if (recursive) listFilesBelow(fd.get(), "", '/', showHidden, entries);
    else entries = listFolderAt(fd.get(), showHidden);
    return listingJson(id, shownPath, entries);
  } catch (const DiskError&) {
    throw std::runtime_error("Not a folder: " + shownPath);
  }
}

SessionFiles::SessionFiles(Session& session) : session_(session) {}
// Defaulted here because jobs_ owns its jobs through unique_ptr, and Job is a complete type only
// in this source file.
SessionFiles::~SessionFiles() = default;

std::string SessionFiles::readLocalDir(const std::string& path, bool showHidden) const {
  fs::path folder = path.empty() ? homeFolder() : fs::path(path);
  return core::dumpJson(listFolder(folder, folder.string(), 0, showHidden, false));
}

std::string SessionFiles::readLocalEmptyDirsRecursive(const std::string& path, bool includeHidden) const {
  std::vector<std::string> empties;
  try {
    UniqueFd fd = openFolderPath(path);
    emptyFoldersBelow(fd.get(), "", includeHidden, empties);
  } catch (const DiskError&) {
    throw std::runtime_error("Not a folder: " + path);
  }
  ordered_json out = ordered_json::array();
  for (const auto& rel : empties)
    out.push_back(ordered_json{{"id", 0}, {"path", joinShown(path, rel, '/')}, {"entries", ordered_json::array()}});
  return core::dumpJson(out);
}

// The listing arrives as a file_dir event, not as a return value. A failure is reported as a
// job_error with id 0, as no action id belongs to this call.
void SessionFiles::readRemoteDir(const std::string& path, bool includeHidden) {
  const bool windows = windowsPeer(session_);
  try {
    const RemotePath rp = remotePath(path, windows);
    ordered_json listing;
    if (rp.drives) {
      // The drive list is made up: a single "C:" entry, with no folder opened.
      listing = listingJson(0, "/", {DiskEntry{"C:", kEntryDrive, 0, 0}});
    } else {
      UniqueFd root = peerRoot(session_);
      UniqueFd folder = walkFolders(root.get(), rp.names, false);
      listing = listingJson(0, shownRemotePath(windows, rp.names), listFolderAt(folder.get(), includeHidden));
    }
    session_.sendEvent({{"name", "file_dir"}, {"value", core::dumpJson(listing)}, {"is_local", "false"}});
  } catch (const DiskError& e) {
    jobError(0, "Failed to read " + path + ": " + e.what());
  }
}

void SessionFiles::readRemoteEmptyDirsRecursive(const std::string& path, bool includeHidden) {
  const bool windows = windowsPeer(session_);
  ordered_json emptyDirs = ordered_json::array();
  try {
    const RemotePath rp = remotePath(path, windows);
    if (!rp.drives) {
      UniqueFd root = peerRoot(session_);
      UniqueFd folder = walkFolders(root.get(), rp.names, false);
      std::vector<std::string> empties;
      emptyFoldersBelow(folder.get(), "", includeHidden, empties);
      for (const auto& rel : empties) {
        std::vector<std::string> names = rp.names;
        // Splits a relative path into names: "a/b" gives "a" (0 to 1) and "b" (2 to 3), then start
        // is 4, past the size of 3, and the loop ends. The names are needed because
        // shownRemotePath builds the path in the peer's own style.
        for (size_t start = 0; start <= rel.size();) {
          size_t end = rel.find('/', start);
          if (end == std::string::npos) end = rel.size();
          names.push_back(rel.substr(start, end - start));
          start = end + 1;
        }
        emptyDirs.push_back(
            ordered_json{{"id", 0}, {"path", shownRemotePath(windows, names)}, {"entries", ordered_json::array()}});
      }
    }
  } catch (const DiskError&) {
    // a folder that cannot be read has no empty folders to show
  }
  // Sent after a failure too, with an empty list, so the request still gets its answer.
  ordered_json value{{"path", path}, {"empty_dirs", emptyDirs}};
  session_.sendEvent({{"name", "empty_dirs"}, {"value", core::dumpJson(value)}, {"is_local", "false"}});
}

// Sends the files below the folder under the caller's actId, so the listing can be matched to that
// action. The names in it use the separator of the side the folder is on.
void SessionFiles::readDirToRemoveRecursive(int actId, const std::string& path, bool isRemote, bool showHidden) {
  try {
    UniqueFd folder;
    char separator = '/';
    if (isRemote) {
      const RemotePath rp = remotePath(path, windowsPeer(session_));
      if (rp.drives) throw DiskError("Not a folder of the peer: " + path);
      UniqueFd root = peerRoot(session_);
      folder = walkFolders(root.get(), rp.names, false);
      if (windowsPeer(session_)) separator = '\\';
    } else {
      folder = openFolderPath(path);
    }
    std::vector<DiskEntry> entries;
    listFilesBelow(folder.get(), "", separator, showHidden, entries);
    session_.sendEvent({{"name", "file_dir"},
                        {"value", core::dumpJson(listingJson(actId, path, entries))},
                        {"is_local", isRemote ? "false" : "true"}});
  } catch (const DiskError& e) {
    jobError(actId, std::string("Failed to read ") + path + ": " + e.what());
  }
}

// ---- Jobs

void SessionFiles::sendFiles(int actId, const std::string& path, const std::string& to, bool includeHidden,
                             bool isRemote, bool isDir) {
  session_.post([actId, path, to, includeHidden, isRemote, isDir](Session& s) {
    auto& self = s.files();
    auto job = std::make_unique<Job>();
    job->id = actId;
    job->download = isRemote;
    job->from = path;
    job->to = to;
    job->includeHidden = includeHidden;
    job->isDir = isDir;
    // Taken before the move: moving the unique_ptr into the map leaves the Job where it is, so the
    // reference stays valid. An older job under the same id is destroyed by the assignment, which
    // also drops its part.
    Job& held = *job;
    self.jobs_[actId] = std::move(job);
    self.startJob(held);
  });
}

void SessionFiles::addJob(int actId, const std::string& path, const std::string& to, int fileNum, bool includeHidden,
                          bool isRemote) {
  // Only stores the job; nothing is opened until resumeJob. A negative file number counts as 0.
  session_.post([actId, path, to, fileNum, includeHidden, isRemote](Session& s) {
    auto job = std::make_unique<Job>();
    job->id = actId;
    job->download = isRemote;
    job->from = path;
    job->to = to;
    job->includeHidden = includeHidden;
    job->firstFile = size_t(std::max(0, fileNum));
    s.files().jobs_[actId] = std::move(job);
  });
}

void SessionFiles::resumeJob(int actId) {
  session_.post([actId](Session& s) {
    auto& self = s.files();
    auto it = self.jobs_.find(actId);
    // A second start would append the source's files to the list again, so a started job is left
    // alone.
    if (it == self.jobs_.end() || it->second->started) return;
    Job& job = *it->second;
    // An offered job does not say whether it is a folder: the source tells.
    try {
      HeldPath source = heldPath(s, job.from, job.download);
      struct stat st {};
      // A link is not followed, so it does not count as a folder; startJob then refuses it as not
      // being a regular file. A missing source takes the same way.
      job.isDir = fstatat(source.parent.get(), source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    } catch (const DiskError& e) {
      self.failJob(actId, e.what());
      return;
    }
    self.startJob(job);
  });
}

void SessionFiles::cancelJob(int actId) {
  // A step already posted for this id finds no job and returns.
  session_.post([actId](Session& s) { s.files().jobs_.erase(actId); });
}

void SessionFiles::setConfirmOverrideFile(int actId, int fileNum, bool needOverride, bool remember) {
  session_.post([actId, fileNum, needOverride, remember](Session& s) {
    auto& self = s.files();
    auto it = self.jobs_.find(actId);
    if (it == self.jobs_.end()) return;
    Job& job = *it->second;
    // Drops an answer that comes twice, comes late or names another file, so it cannot decide
    // about a file the user was not asked about.
    if (!job.waitingAnswer || size_t(fileNum) != job.fileNum) return;
    job.waitingAnswer = false;
    job.answer = needOverride;
    if (remember) job.remembered = needOverride;
    self.step(actId);
  });
}

// Prepares a job and runs its first step. Failures while opening or listing end the job through
// failJob before any file is written.
void SessionFiles::startJob(Job& job) {
  job.started = true;
  job.startedAt = Clock::now();
  try {
    // The two ends lie on opposite sides: for a download the source is the peer's and the
    // destination is local, for an upload the other way round.
    job.source = heldPath(session_, job.from, job.download);
    job.destination = heldPath(session_, job.to, !job.download);
    const char separator = '/';
    if (job.isDir) {
      job.sourceRoot = openFolderAt(job.source.parent.get(), job.source.name);
      std::vector<DiskEntry> entries;
      listFilesBelow(job.sourceRoot.get(), "", separator, job.includeHidden, entries);
      for (const auto& e : entries) {
        if (e.type != kEntryFile) continue; // links are not followed, so not sent
        std::vector<std::string> names;
        for (size_t start = 0; start <= e.name.size();) {
          size_t end = e.name.find(separator, start);
          if (end == std::string::npos) end = e.name.size();
          names.push_back(e.name.substr(start, end - start));
          start = end + 1;
        }
        job.files.push_back(std::move(names));
        job.sizes.push_back(e.size);
      }
      // The destination folder itself is made when missing, but its parent must exist, since
      // heldPath creates nothing.
      job.destinationRoot = walkFolders(job.destination.parent.get(), {job.destination.name}, true);
    } else {
      struct stat st {};
      if (fstatat(job.source.parent.get(), job.source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        throw DiskError("Not a file: " + job.from);
      // The empty name list stands for the source itself, so a single file runs through the same
      // loop as a folder with one file.
      job.files.push_back({});
      job.sizes.push_back(int64_t(st.st_size));
    }
  } catch (const DiskError& e) {
    failJob(job.id, e.what());
    return;
  }
  for (int64_t size : job.sizes) job.total += size;
  // With sizes 100, 200, 300 and firstFile 2, the job starts at the third file with 300 of 600
  // bytes counted as finished. A firstFile past the end is cut to the file count, and step then
  // reports the job done at once.
  job.fileNum = std::min(job.firstFile, job.files.size());
  for (size_t i = 0; i < job.fileNum; ++i) job.finished += job.sizes[i];
  const ordered_json info{{"id", job.id}, {"num_entries", job.files.size()}, {"total_size", double(job.total)}};
  session_.sendEvent({{"name", "update_folder_files"}, {"info", core::dumpJson(info)}});
  // This step may end and erase the job, so the reference must not be used after it.
  step(job.id);
}

// One turn of a job: opens the next file if none is open, copies a share and posts the next turn.
// The job is looked up by id each time because it may have been cancelled or replaced since the
// last turn.
void SessionFiles::step(int actId) {
  auto it = jobs_.find(actId);
  if (it == jobs_.end()) return;
  Job& job = *it->second;
  if (job.waitingAnswer) return;
  // Read anew in each step, so a changed rate applies from the next one. Zero, or no peer, means
  // no limit.
  const auto rate = [&] {
    auto peer = session_.peer();
    return peer ? peer->transferRate : int64_t(0);
  }();
  try {
    if (!job.fileOpen) {
      if (job.fileNum >= job.files.size()) {
        const double seconds = std::chrono::duration<double>(Clock::now() - job.startedAt).count();
        const double speed = seconds > 0 ? double(job.finished) / seconds : 0;
        const int last = job.files.empty() ? 0 : int(job.files.size()) - 1;
        const bool allSkipped = !job.files.empty() && job.skipped == job.files.size();
        // Destroys the job that the reference points to, so the values for the report are worked
        // out above.
        jobs_.erase(it);
        // If every file was kept as it was, the end is reported as the error "skipped"; a single
        // copied file is enough for job_done.
        if (allSkipped) jobError(actId, "skipped", last);
        else jobDone(actId, last, speed);
        return;
      }
      const auto& names = job.files[job.fileNum];
      int inFolder = job.source.parent.get();
      std::string inName = job.source.name;
      UniqueFd sourceFolder;
      // For names {a, b, c.txt} the folders a/b are opened below the source and made where missing
      // below the destination; "c.txt" is the name on both sides.
      if (job.isDir) {
        sourceFolder = walkFolders(job.sourceRoot.get(), {names.begin(), names.end() - 1}, false);
        inFolder = sourceFolder.get();
        inName = names.back();
        job.outFolder = walkFolders(job.destinationRoot.get(), {names.begin(), names.end() - 1}, true);
        job.target = names.back();
      } else {
        job.outFolder = walkFolders(job.destination.parent.get(), {}, false);
        job.target = job.destination.name;
      }
      checkDiskName(job.target);
      struct stat existing {};
      if (fstatat(job.outFolder.get(), job.target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // The answer is taken out as it is used, so it covers this file alone; the remembered one
        // serves when there is none.
        std::optional<bool> answer = std::exchange(job.answer, std::nullopt);
        if (!answer) answer = job.remembered;
        if (!answer) {
          // Returns without posting another step, so the job rests until setConfirmOverrideFile
          // runs step again. Nothing has been opened for writing yet.
          job.waitingAnswer = true;
          const char separator = job.download ? '/' : (windowsPeer(session_) ? '\\' : '/');
          std::string shown = job.to;
          if (job.isDir)
            for (const auto& n : names) shown = joinShown(shown, n, separator);
          const bool identical = sameBytes(inFolder, inName, job.outFolder.get(), job.target);
          session_.sendEvent({{"name", "override_file_confirm"},
                              {"id", std::to_string(job.id)},
                              {"file_num", std::to_string(job.fileNum)},
                              {"read_path", shown},
                              {"is_upload", job.download ? "false" : "true"},
                              {"is_identical", identical ? "true" : "false"}});
          return;
        }
        if (!*answer) {
          // A skipped file counts with its full size, so progress can still reach the total. The
          // next step is posted, not called, so a long run of skipped files does not nest calls.
          job.finished += job.sizes[job.fileNum];
          ++job.skipped;
          ++job.fileNum;
          session_.post([actId](Session& s) { s.files().step(actId); });
          return;
        }
      }
      // The source is opened without following a link, in case the name became one after the
      // listing.
      job.in = UniqueFd(openat(inFolder, inName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!job.in) throw DiskError("Cannot read " + inName + ": " + std::strerror(errno));
      job.part = job.target + kPartSuffix;
      // O_EXCL refuses a part that is already there. The first attempt then removes it and the
      // second creates a fresh one; if that fails too, the job fails.
      for (int attempt = 0; attempt < 2 && !job.out; ++attempt) {
        job.out = UniqueFd(openat(job.outFolder.get(), job.part.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!job.out && errno == EEXIST) unlinkat(job.outFolder.get(), job.part.c_str(), 0); // a stale part
      }
      if (!job.out) throw DiskError("Cannot write " + job.target + ": " + std::strerror(errno));
      // Set last, so that a failure above leaves dropPart nothing to unlink.
      job.fileOpen = true;
    }
    // Copy this step's share.
    int64_t budget = rate > 0 ? std::max<int64_t>(1, rate * kStep.count() / 1000) : kUnlimitedChunk;
    char buffer[65536];
    bool ended = false;
    // The end of a file is seen only by a read that returns 0. An unlimited copy of exactly
    // 1,048,576 bytes uses up its budget in one step, and the next step reads 0 and finishes the
    // file.
    while (budget > 0) {
      const ssize_t n = retryingEintr([&] { return read(job.in.get(), buffer, size_t(std::min<int64_t>(budget, sizeof buffer))); });
      if (n < 0) throw DiskError(std::string("Cannot read: ") + std::strerror(errno));
      if (n == 0) {
        ended = true;
        break;
      }
      // A write may take less than asked: after 40,000 of 65,536 bytes the next one continues at
      // offset 40,000 with the remaining 25,536.
      for (ssize_t written = 0; written < n;) {
        const ssize_t m = retryingEintr([&] { return write(job.out.get(), buffer + written, size_t(n - written)); });
        if (m < 0) throw DiskError(std::string("Cannot write: ") + std::strerror(errno));
        written += m;
      }
      budget -= n;
      job.finished += n;
    }
    if (ended) finishFile(job);
  } catch (const DiskError& e) {
    // Erases the job, hence the return: the progress code below would use a dead reference.
    failJob(actId, e.what());
    return;
  }
  const auto now = Clock::now();
  // Limits progress events to one per interval, however many steps run in between.
  if (now - job.lastProgress >= std::chrono::milliseconds(kProgressIntervalMs)) {
    job.lastProgress = now;
    const double seconds = std::chrono::duration<double>(now - job.startedAt).count();
    const double speed = seconds > 0 ? double(job.finished) / seconds : 0;
    session_.sendEvent({{"name", "job_progress"},
                        {"id", std::to_string(job.id)},
                        {"file_num", std::to_string(job.fileNum)},
                        {"speed", std::to_string(speed)},
                        {"finished_size", std::to_string(job.finished)}});
  }
  session_.post([actId](Session& s) { s.files().step(actId); }, rate > 0 ? kStep : std::chrono::milliseconds(0));
}

// Turns the part into the target and moves on to the next file. A throw before the rename succeeds
// leaves fileOpen set, so step's failJob still removes the part.
void SessionFiles::finishFile(Job& job) {
  // On the disk before it takes the name: a crash must not leave an empty file under that name.
  if (retryingEintr([&] { return ::fsync(job.out.get()); }) != 0)
    throw DiskError("Cannot write " + job.target + ": " + std::strerror(errno));
  job.out.reset();
  job.in.reset();
  // Replaces an existing target in one move: until here the old file is untouched, even after the
  // user agreed to override it.
  if (renameat(job.outFolder.get(), job.part.c_str(), job.outFolder.get(), job.target.c_str()) != 0)
    throw DiskError("Cannot write " + job.target + ": " + std::strerror(errno));
  // The new name on the disk too; a file system that cannot sync a folder still has the file.
  ::fsync(job.outFolder.get());
  job.fileOpen = false;
  ++job.fileNum;
}

// The file number is copied out before the erase destroys the job. For an id that is no longer
// held, the error is reported with file 0.
void SessionFiles::failJob(int actId, const std::string& error) {
  int fileNum = 0;
  if (auto it = jobs_.find(actId); it != jobs_.end()) {
    fileNum = int(it->second->fileNum);
    jobs_.erase(it); // drops the part written so far
  }
  jobError(actId, error, fileNum);
}

// ---- File actions

void SessionFiles::createDir(int actId, const std::string& path, bool isRemote) {
  session_.post([actId, path, isRemote](Session& s) {
    try {
      if (isRemote) {
        const RemotePath rp = remotePath(path, windowsPeer(s));
        if (rp.drives) throw DiskError("Not a folder of the peer: " + path);
        UniqueFd root = peerRoot(s);
        // Starts at the peer's root and makes each missing folder on the way down.
        walkFolders(root.get(), rp.names, true);
      } else {
        makeLocalFolders(path);
      }
      s.files().jobDone(actId, 0);
    } catch (const DiskError& e) {
      s.files().jobError(actId, e.what());
    }
  });
}

void SessionFiles::renameFile(int actId, const std::string& path, const std::string& newName, bool isRemote) {
  session_.post([actId, path, newName, isRemote](Session& s) {
    try {
      checkDiskName(newName);
      HeldPath held = heldPath(s, path, isRemote);
      struct stat st {};
      // renameat would silently replace an existing file, so a taken name is refused first.
      // Renaming an entry to its own name fails here as well.
      if (fstatat(held.parent.get(), newName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        throw DiskError("Already exists: " + newName);
      if (renameat(held.parent.get(), held.name.c_str(), held.parent.get(), newName.c_str()) != 0)
        throw DiskError("Cannot rename " + held.name + ": " + std::strerror(errno));
      s.files().jobDone(actId, 0);
    } catch (const DiskError& e) {
      s.files().jobError(actId, e.what());
    }
  });
}

void SessionFiles::removeFile(int actId, const std::string& path, int fileNum, bool isRemote) {
  session_.post([actId, path, fileNum, isRemote](Session& s) {
    try {
      HeldPath held = heldPath(s, path, isRemote);
      // Without AT_REMOVEDIR this removes files and links but not folders, and for a link it
      // removes the link, not what it points to.
      if (unlinkat(held.parent.get(), held.name.c_str(), 0) != 0)
        throw DiskError("Cannot remove " + held.name + ": " + std::strerror(errno));
      s.files().jobDone(actId, fileNum);
    } catch (const DiskError& e) {
      s.files().jobError(actId, e.what(), fileNum);
    }
  });
}

void SessionFiles::removeAllEmptyDirs(int actId, const std::string& path, bool isRemote) {
  session_.post([actId, path, isRemote](Session& s) {
    try {
      // The peer's root has no name within a parent, so heldPath refuses it and it never reaches
      // removeEmptyFolders.
      HeldPath held = heldPath(s, path, isRemote);
      removeEmptyFolders(held.parent.get(), held.name);
      s.files().jobDone(actId, 0);
    } catch (const DiskError& e) {
      s.files().jobError(actId, e.what());
    }
  });
}

// Numbers travel as text in this event and in job_done. For a transfer, both are sent after the
// job has left jobs_.
void SessionFiles::jobError(int actId, const std::string& error, int fileNum) {
  session_.sendEvent(
      {{"name", "job_error"}, {"id", std::to_string(actId)}, {"err", error}, {"file_num", std::to_string(fileNum)}});
}

void SessionFiles::jobDone(int actId, int fileNum, double speed) {
  session_.sendEvent({{"name", "job_done"},
                      {"id", std::to_string(actId)},
                      {"file_num", std::to_string(fileNum)},
                      {"speed", std::to_string(speed)}});
}

} // namespace tavrisol
