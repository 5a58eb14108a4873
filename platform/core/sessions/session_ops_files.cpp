// Session operations of the wire: listings of both sides and file jobs, which run on the session's
// worker and answer with job events.

#include "sessions/session_core.h"
#include "sessions/session_files.h"
#include "sessions/session_wire.h"

#include <stdexcept>

namespace tavrisol {
namespace {

using Answer = std::optional<CoreValue>;

// Serves both local listings, with emptyDirs choosing between them. The listing is made during the
// call and returned as text, unlike the remote ones, which answer later with session events.
Answer localListing(const CoreRequest& r, bool emptyDirs) {
  return withSession(r, 0, CoreValue(std::string()), [&](Session& s) {
    try {
      return CoreValue(emptyDirs ? s.files().readLocalEmptyDirsRecursive(r.text(1), r.flag(2))
                                 : s.files().readLocalDir(r.text(1), r.flag(2)));
    } catch (const std::runtime_error& e) {
      // The caller gets the readable text of the error under the code READ_DIR.
      // std::filesystem::filesystem_error derives from std::runtime_error, so it is turned into
      // this failure too; exceptions of other kinds pass through unchanged.
      throw CoreFailure("READ_DIR", e.what());
    }
  });
}

// Just the two local listings return their result. The remote listing of empty folders is an
// acting entry whose callback returns nothing, although its name ends in "sync".
const HandlerRegistration kFileHandlers[] = {
    {"session_read_local_dir_sync", [](const CoreRequest& r) { return localListing(r, false); }},
    {"session_read_local_empty_dirs_recursive_sync", [](const CoreRequest& r) { return localListing(r, true); }},
    acting("session_read_remote_dir",
           [](Session& s, const CoreRequest& r) { s.files().readRemoteDir(r.text(1), r.flag(2)); }),
    acting("session_read_remote_empty_dirs_recursive_sync",
           [](Session& s, const CoreRequest& r) { s.files().readRemoteEmptyDirsRecursive(r.text(1), r.flag(2)); }),
    acting("session_read_dir_to_remove_recursive",
           [](Session& s, const CoreRequest& r) {
             // The remote flag comes before the hidden flag here; session_send_files and
             // session_add_job have them the other way round.
             s.files().readDirToRemoveRecursive(int(r.integer(1)), r.text(2), r.flag(3), r.flag(4));
           }),
    // session id, act id, path, to, file number (always 0), include hidden, is remote, is folder
    acting("session_send_files",
           [](Session& s, const CoreRequest& r) {
             // Argument 4 is not passed on, so the flags start at 5.
             s.files().sendFiles(int(r.integer(1)), r.text(2), r.text(3), r.flag(5), r.flag(6), r.flag(7));
           }),
    acting("session_add_job",
           [](Session& s, const CoreRequest& r) {
             // Here argument 4 does count: the job is held and starts from that file number once
             // session_resume_job names the same act id.
             s.files().addJob(int(r.integer(1)), r.text(2), r.text(3), int(r.integer(4)), r.flag(5), r.flag(6));
           }),
    acting("session_resume_job", [](Session& s, const CoreRequest& r) { s.files().resumeJob(int(r.integer(1))); }),
    acting("session_cancel_job", [](Session& s, const CoreRequest& r) { s.files().cancelJob(int(r.integer(1))); }),
    acting("session_set_confirm_override_file",
           [](Session& s, const CoreRequest& r) {
             // This is the answer a transfer waits for before it overwrites a file, so the act id
             // and file number must be those of the question.
             s.files().setConfirmOverrideFile(int(r.integer(1)), int(r.integer(2)), r.flag(3), r.flag(4));
           }),
    acting("session_create_dir",
           [](Session& s, const CoreRequest& r) { s.files().createDir(int(r.integer(1)), r.text(2), r.flag(3)); }),
    acting("session_rename_file",
           [](Session& s, const CoreRequest& r) {
             // Argument 3 is the new name, while argument 2 is the whole path of the existing
             // file.
             s.files().renameFile(int(r.integer(1)), r.text(2), r.text(3), r.flag(4));
           }),
    acting("session_remove_all_empty_dirs",
           [](Session& s, const CoreRequest& r) {
             s.files().removeAllEmptyDirs(int(r.integer(1)), r.text(2), r.flag(3));
           }),
    acting("session_remove_file",
           [](Session& s, const CoreRequest& r) {
             // The file number sits before the remote flag and moves it to argument 4; removing
             // empty folders has no file number and reads the flag from 3.
             s.files().removeFile(int(r.integer(1)), r.text(2), int(r.integer(3)), r.flag(4));
           }),
};

} // namespace
} // namespace tavrisol
