#pragma once
// The files of a file-transfer session: listings of this computer's folders, and of the demo
// peer's disk, which is a folder of this computer that stands for it. Remote paths are rooted at
// "/" inside that folder and never lead out of it. Transfer jobs are not offered yet: each one
// ends at once with a job error the file window shows.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace tavrisol {

class Session;

// A directory listing: {"id", "path", "entries": [{"entry_type", "name", "size", "modified_time"}]}.
// Throws std::runtime_error with a readable text when the folder cannot be read.
nlohmann::ordered_json listFolder(const std::filesystem::path& folder, const std::string& shownPath, int id,
                                  bool showHidden, bool recursive);

class SessionFiles {
public:
  explicit SessionFiles(Session& session);

  // Local side: answered at once. Throw std::runtime_error on failure.
  std::string readLocalDir(const std::string& path, bool showHidden) const;
  std::string readLocalEmptyDirsRecursive(const std::string& path, bool includeHidden) const;

  // Remote side and folder listings for deletion: answered as session events.
  void readRemoteDir(const std::string& path, bool includeHidden);
  void readRemoteEmptyDirsRecursive(const std::string& path, bool includeHidden);
  void readDirToRemoveRecursive(int actId, const std::string& path, bool isRemote, bool showHidden);

  // A transfer or file action under a job id: refused with "job_error" for now.
  void refuseJob(int actId, int fileNum = 0);

  // The local folder behind a remote path, none when it would leave the peer's folder.
  std::optional<std::filesystem::path> remoteFolder(const std::string& remotePath) const;

private:
  void jobError(int actId, const std::string& error, int fileNum = 0);

  Session& session_;
};

} // namespace tavrisol
