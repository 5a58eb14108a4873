// Session operations of the wire: listings of both sides and file jobs. Transfers and file
// actions are refused with a job error for now.

#include "sessions/session_core.h"
#include "sessions/session_files.h"
#include "sessions/session_wire.h"

#include <stdexcept>

namespace tavrisol {
namespace {

using Answer = std::optional<CoreValue>;

// A job under the id at argument 1: refused at once with "job_error".
HandlerRegistration refusedJob(const char* op) {
  return acting(op, [](Session& s, const CoreRequest& r) { s.files().refuseJob(int(r.integer(1))); });
}

Answer localListing(const CoreRequest& r, bool emptyDirs) {
  return withSession(r, 0, CoreValue(std::string()), [&](Session& s) {
    try {
      return CoreValue(emptyDirs ? s.files().readLocalEmptyDirsRecursive(r.text(1), r.flag(2))
                                 : s.files().readLocalDir(r.text(1), r.flag(2)));
    } catch (const std::runtime_error& e) {
      throw CoreFailure("READ_DIR", e.what());
    }
  });
}

const HandlerRegistration kFileHandlers[] = {
    {"session_read_local_dir_sync", [](const CoreRequest& r) { return localListing(r, false); }},
    {"session_read_local_empty_dirs_recursive_sync", [](const CoreRequest& r) { return localListing(r, true); }},
    acting("session_read_remote_dir",
           [](Session& s, const CoreRequest& r) { s.files().readRemoteDir(r.text(1), r.flag(2)); }),
    acting("session_read_remote_empty_dirs_recursive_sync",
           [](Session& s, const CoreRequest& r) { s.files().readRemoteEmptyDirsRecursive(r.text(1), r.flag(2)); }),
    acting("session_read_dir_to_remove_recursive",
           [](Session& s, const CoreRequest& r) {
             s.files().readDirToRemoveRecursive(int(r.integer(1)), r.text(2), r.flag(3), r.flag(4));
           }),
    refusedJob("session_send_files"),
    refusedJob("session_add_job"),
    refusedJob("session_resume_job"),
    refusedJob("session_create_dir"),
    refusedJob("session_rename_file"),
    refusedJob("session_remove_all_empty_dirs"),
    acting("session_remove_file",
           [](Session& s, const CoreRequest& r) { s.files().refuseJob(int(r.integer(1)), int(r.integer(3))); }),
    // Nothing runs, so there is nothing to cancel or to overwrite.
    acting("session_cancel_job", [](Session&, const CoreRequest&) {}),
    acting("session_set_confirm_override_file", [](Session&, const CoreRequest&) {}),
};

} // namespace
} // namespace tavrisol
