/*
 * Turns a peer's path text into plain names and works on folders through open descriptors, one
 * name at a time. remotePath splits the text, walkFolders steps down the names, and the listing
 * and removal functions recurse from the descriptor they are given, opening subfolders with
 * openFolderAt, which refuses links. Descriptors passed in as int stay the caller's; those
 * returned are owned by a UniqueFd. Failures of an open, a creation or a removal are thrown as
 * DiskError.
 */
#include "sessions/file_disk.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrisol {

namespace {

std::string diskFailure(const std::string& what, const std::string& name) {
  return what + " " + name + ": " + std::strerror(errno);
}

bool hiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The names of a folder, without "." and "..".
std::vector<std::string> folderNames(int dir) {
  // fdopendir takes the descriptor it is given: it reads a copy.
  int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) throw DiskError(diskFailure("Cannot read", "folder"));
  // The copy comes from opening "." rather than from dup, so it has its own read position and a
  // second listing of the same folder starts at its beginning again.
  DIR* stream = fdopendir(copy);
  if (!stream) {
    close(copy);
    throw DiskError(diskFailure("Cannot read", "folder"));
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(stream)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // Closes the copied descriptor too; the caller's stays open.
  closedir(stream);
  return names;
}

} // namespace

void UniqueFd::reset() {
  if (fd_ >= 0) close(fd_);
  // Marks it as closed, so that a later reset or the destructor does not close a number that may
  // by then belong to another file.
  fd_ = -1;
}

// ".." would step out of the folder, a leading "/" would make openat ignore the folder altogether,
// and a NUL would cut the name short in the system call.
void checkDiskName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw DiskError("Invalid name: " + name);
}

// For a Windows peer "C:\a\b" becomes "C:/a/b", loses its drive and gives the names a and b;
// "/C:/a" first loses its leading slash and gives a. Empty text gives no names, which means the
// root.
RemotePath remotePath(const std::string& text, bool windows) {
  RemotePath out;
  std::string p = text;
  if (windows) {
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p == "/") {
      out.drives = true;
      return out;
    }
    if (!p.empty() && p[0] == '/') p.erase(0, 1);
    if (p.size() >= 2 && p[1] == ':') {
      if (p[0] != 'C' && p[0] != 'c') throw DiskError("No such drive: " + p.substr(0, 2));
      p.erase(0, 2);
    }
  }
  size_t start = 0;
  // Empty pieces are skipped, so "/a//b/" gives a and b. The step past the separator ends the
  // loop, as at the end of the text it sets start to size + 1.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (end > start) {
      std::string name = p.substr(start, end - start);
      checkDiskName(name);
      out.names.push_back(std::move(name));
    }
    start = end + 1;
  }
  return out;
}

std::string shownRemotePath(bool windows, const std::vector<std::string>& names) {
  std::string out = windows ? "C:\\" : "/";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += windows ? '\\' : '/';
    out += names[i];
  }
  return out;
}

UniqueFd openFolderPath(const std::filesystem::path& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw DiskError(diskFailure("Cannot open", folder.string()));
  return fd;
}

UniqueFd openFolderAt(int dir, const std::string& name) {
  checkDiskName(name);
  UniqueFd fd(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw DiskError(diskFailure("Cannot open", name));
  return fd;
}

// Starts from a descriptor of its own, so the caller's is left open and an empty list of names
// gives `dir` itself. When a later name fails, folders already made stay.
UniqueFd walkFolders(int dir, const std::vector<std::string>& names, bool create) {
  UniqueFd current(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) throw DiskError(diskFailure("Cannot open", "folder"));
  for (const auto& name : names) {
    checkDiskName(name);
    // An existing entry is fine here; if it is a file or a link, openFolderAt refuses it next.
    if (create && mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      throw DiskError(diskFailure("Cannot make", name));
    current = openFolderAt(current.get(), name);
  }
  return current;
}

std::vector<DiskEntry> listFolderAt(int dir, bool showHidden) {
  std::vector<DiskEntry> out;
  for (const auto& name : folderNames(dir)) {
    if (!showHidden && hiddenName(name)) continue;
    struct stat st {};
    // An entry that vanished since the names were read is left out instead of failing the listing.
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DiskEntry e;
    e.name = name;
    e.modified = int64_t(st.st_mtime);
    if (S_ISLNK(st.st_mode)) {
      // Only the kind of what it points at is read, to show it as a folder link or a file link.
      struct stat target {};
      // A link whose target is missing fails this call and is shown as a file link.
      const bool toFolder = fstatat(dir, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
      e.type = toFolder ? kEntryDirLink : kEntryFileLink;
    } else if (S_ISDIR(st.st_mode)) {
      e.type = kEntryDir;
    } else {
      e.type = kEntryFile;
      e.size = int64_t(st.st_size);
    }
    out.push_back(std::move(e));
  }
  return out;
}

void listFilesBelow(int dir, const std::string& prefix, char separator, bool showHidden, std::vector<DiskEntry>& out) {
  for (auto& e : listFolderAt(dir, showHidden)) {
    const std::string name = prefix.empty() ? e.name : prefix + separator + e.name;
    if (e.type == kEntryDir) {
      UniqueFd sub = openFolderAt(dir, e.name);
      listFilesBelow(sub.get(), name, separator, showHidden, out);
      continue;
    }
    e.name = name;
    out.push_back(std::move(e));
  }
}

// A folder with something in it is entered instead of reported: when a holds just an empty b, the
// result is "a/b" without "a". Without includeHidden, hidden folders are passed over and a folder
// with nothing but hidden entries counts as empty.
void emptyFoldersBelow(int dir, const std::string& prefix, bool includeHidden, std::vector<std::string>& out) {
  for (const auto& e : listFolderAt(dir, true)) {
    if (e.type != kEntryDir || (!includeHidden && hiddenName(e.name))) continue;
    const std::string name = prefix.empty() ? e.name : prefix + '/' + e.name;
    UniqueFd sub = openFolderAt(dir, e.name);
    const auto inside = listFolderAt(sub.get(), includeHidden);
    if (inside.empty()) out.push_back(name);
    else emptyFoldersBelow(sub.get(), name, includeHidden, out);
  }
}

void removeEmptyFolders(int parent, const std::string& name) {
  UniqueFd folder = openFolderAt(parent, name);
  for (const auto& e : listFolderAt(folder.get(), true))
    if (e.type == kEntryDir) removeEmptyFolders(folder.get(), e.name);
  folder.reset();
  // Either error code can mean that the folder still holds something, and it is then kept. With an
  // empty b and a file in c, removing their parent a takes b away and leaves c and a.
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST)
    throw DiskError(diskFailure("Cannot remove", name));
}

nlohmann::ordered_json listingJson(int id, const std::string& shownPath, const std::vector<DiskEntry>& entries) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& e : entries)
    list.push_back({{"entry_type", e.type}, {"name", e.name}, {"size", e.size}, {"modified_time", e.modified}});
  return {{"id", id}, {"path", shownPath}, {"entries", std::move(list)}};
}

} // namespace tavrisol
