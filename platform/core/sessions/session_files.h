#pragma once
// The files of a file-transfer session: listings of this computer's folders and of the demo peer's
// disk, which is a folder of this computer under the config folder. The peer's paths are reached
// from that folder one name at a time, never through a link, so that none leads out of it. Jobs
// (transfers both ways, removals, new folders, renames) run on the session's worker and report as
// the core's job events; a transfer asks before it overwrites a file and waits for the answer.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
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
  static constexpr int kProgressIntervalMs = 100;

  explicit SessionFiles(Session& session);
  ~SessionFiles();

  // Local side: answered at once. Throw std::runtime_error on failure.
  std::string readLocalDir(const std::string& path, bool showHidden) const;
  std::string readLocalEmptyDirsRecursive(const std::string& path, bool includeHidden) const;

  // Remote side and folder listings for deletion: answered as session events.
  void readRemoteDir(const std::string& path, bool includeHidden);
  void readRemoteEmptyDirsRecursive(const std::string& path, bool includeHidden);
  void readDirToRemoveRecursive(int actId, const std::string& path, bool isRemote, bool showHidden);

  // Jobs, each run on the worker and answered with job events. isRemote: the peer is the source.
  void sendFiles(int actId, const std::string& path, const std::string& to, bool includeHidden, bool isRemote,
                 bool isDir);
  // An earlier transfer, held until it is resumed from its file number.
  void addJob(int actId, const std::string& path, const std::string& to, int fileNum, bool includeHidden,
              bool isRemote);
  void resumeJob(int actId);
  // Stops the job; the file it was writing is dropped.
  void cancelJob(int actId);
  void setConfirmOverrideFile(int actId, int fileNum, bool needOverride, bool remember);
  void createDir(int actId, const std::string& path, bool isRemote);
  void renameFile(int actId, const std::string& path, const std::string& newName, bool isRemote);
  void removeFile(int actId, const std::string& path, int fileNum, bool isRemote);
  void removeAllEmptyDirs(int actId, const std::string& path, bool isRemote);

  struct Job;

private:
  void jobError(int actId, const std::string& error, int fileNum = 0);
  void jobDone(int actId, int fileNum, double speed = 0);
  void startJob(Job& job);
  void step(int actId);
  void finishFile(Job& job);
  void failJob(int actId, const std::string& error);

  Session& session_;
  // Touched on the worker only.
  std::map<int, std::unique_ptr<Job>> jobs_;
};

} // namespace tavrisol
