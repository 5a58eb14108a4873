#pragma once
// Folders reached one name at a time from an open folder, never through a link: a demo peer's disk
// is a folder of this computer, and no path of the peer may lead out of it, whatever links or
// renames happen meanwhile. Names are single components: "", ".", "..", "/" and NUL are refused.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrisol {

// A refused name, or a failed file-system call, with a readable text.
class DiskError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

private:
  int fd_ = -1;
};

// Entry kinds as listings carry them: below 3 folders, 3 a drive, above 3 files.
inline constexpr int kEntryDir = 0;
inline constexpr int kEntryDirLink = 2;
inline constexpr int kEntryDrive = 3;
inline constexpr int kEntryFile = 4;
inline constexpr int kEntryFileLink = 5;

struct DiskEntry {
  std::string name;
  int type = kEntryFile;
  int64_t size = 0;
  int64_t modified = 0; // seconds since the epoch
};

// Throws DiskError unless the name is one component.
void checkDiskName(const std::string& name);

// A remote path as names below the peer's root: "/a/b" for most peers, "C:\a\b" (or "/C:/a") for a
// Windows peer, whose "/" is its list of drives. Throws DiskError for a name that is no component.
struct RemotePath {
  bool drives = false;
  std::vector<std::string> names;
};
RemotePath remotePath(const std::string& text, bool windows);
// The path as the peer writes it: "/a/b", or "C:\a\b" for a Windows peer.
std::string shownRemotePath(bool windows, const std::vector<std::string>& names);

// A folder opened by its path (this computer's own, chosen by its user).
UniqueFd openFolderPath(const std::filesystem::path& folder);
// A folder below `dir`, not through a link.
UniqueFd openFolderAt(int dir, const std::string& name);
// Each name in turn below `dir`; made when missing and `create` is set.
UniqueFd walkFolders(int dir, const std::vector<std::string>& names, bool create);

// The entries of a folder; links are listed (a folder link as 2, any other as 5), never followed.
std::vector<DiskEntry> listFolderAt(int dir, bool showHidden);
// Everything below a folder, folders entered but not listed, names relative with `separator`.
void listFilesBelow(int dir, const std::string& prefix, char separator, bool showHidden, std::vector<DiskEntry>& out);
// The empty folders below a folder (not itself), as paths relative to it with '/'.
void emptyFoldersBelow(int dir, const std::string& prefix, bool includeHidden, std::vector<std::string>& out);
// Removes the folder's empty folders from the bottom up, then the folder when it is empty.
void removeEmptyFolders(int parent, const std::string& name);

// {"id", "path", "entries": [{"entry_type", "name", "size", "modified_time"}]}.
nlohmann::ordered_json listingJson(int id, const std::string& shownPath, const std::vector<DiskEntry>& entries);

} // namespace tavrisol
