// The test-only C interface (include/tavrisol_test.h).

#include "wire/core_export.h"
#include "stores/core_json_text.h"
#include "wire/core_posting.h"
#include "wire/core_worker.h"
#include "wire/handler_registry.h"
#include "wire/table_drift.h"
#include "frames/frame_store.h"
#include "wire/native_message.h"
#include "test_interface/test_state.h"
#include "ops/core_pointer.h"
#include "ops/core_state.h"
#include "sessions/session_core.h"
#include "sessions/session_registry.h"

#include "tavrisol_test.h"

#include <cstring>
#include <future>

using tavrisol::CoreValue;
using tavrisol::TestState;

namespace {

// Writes text as the test interface's JSON answers are written: at most `capacity` bytes with the
// terminator; answers the full length.
size_t writeText(const std::string& text, char* buffer, size_t capacity) {
  // With no buffer or a capacity of 0, nothing is written and the call only measures the text.
  if (buffer && capacity > 0) {
    // One byte stays reserved for the terminator. A text of 10 bytes with a capacity of 4 is
    // written as 3 bytes and a zero, while the answer is still 10, so the caller sees the cut and
    // can ask again with a capacity of 11.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

// Gives nullopt for a null pointer and for text that does not parse or convert, so these
// exceptions end here and do not reach the C caller. The JSON text null is not a failure: it gives
// a value that holds null.
std::optional<CoreValue> parse(const char* json) {
  if (!json) return std::nullopt;
  try {
    return CoreValue::fromJson(core::parseJson(json));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

} // namespace

TAVRISOL_EXPORT void tavrisol_test_reset(void) {
  // Steps still to play would post after the reset.
  core::CoreState::instance().cmPlayer.stop();
  // Both queues must be empty before anything is cleared. A job still running would count its
  // post, or use handlers and stores, after they were reset.
  tavrisol::CoreWorker::waitAllIdle();
  // Records a test's app never released (a hidden free_WireSyncReturn) are freed here.
  for (void* record : TestState::instance().takeOutstandingSyncRecords()) {
    // Taking the records has already emptied the set, so a second reset does not free them again.
    // A record pointer that a test still holds is dead after this.
    tavrisol::freeNativeObject(static_cast<UiNativeObject*>(record));
  }
  TestState::instance().reset();
  // Undoes what tests registered or forgot, so the next test finds the handlers the library loaded
  // with.
  tavrisol::restoreRegisteredHandlers();
  // Frames are keyed by session; tests use fresh session ids, so a reset of the store is enough.
  tavrisol::FrameStore::instance().clearAll();
  core::CorePointer::instance().reset();
  core::CoreState::instance().setMainDisplay("");
  core::CoreState::instance().cmClients.clear();
  core::CoreState::instance().facts.reset();
  core::CoreState::instance().service.setPrinterDriverInstalled(false);
  core::CoreState::instance().service.stopService();
  core::CoreState::instance().accountAuth.reset();
  // A process that tests the core never starts the installed program nor ends itself.
  core::CoreState::instance().installer.holdPrograms(true);
}

TAVRISOL_EXPORT bool tavrisol_test_script_posts(const char* op, const char* messages_json) {
  auto messages = parse(messages_json);
  // The outer array lists the messages, one post for each element: [[0, 5]] posts the single
  // message [0, 5], while [0, 5] would post two bare numbers. An empty array scripts a call that
  // posts nothing, and a tagged object such as {"i32": [1]} is refused because it is not a plain
  // list.
  if (!op || !messages || !messages->list()) return false;
  TestState::instance().pushAnswer(op, tavrisol::ScriptedAnswer{*messages->list(), std::nullopt});
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_script_sync(const char* op, const char* record_json) {
  auto record = parse(record_json);
  // The record is returned as it is written here, so it needs the whole form with the success
  // flag, such as [5, true]. A JSON null is accepted as a record.
  if (!op || !record) return false;
  TestState::instance().pushAnswer(op, tavrisol::ScriptedAnswer{{}, std::move(*record)});
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_script_default(const char* op) {
  if (!op) return false;
  // Takes its turn in the operation's queue like the other answers, and so bypasses the handler
  // for one call only.
  TestState::instance().pushAnswer(op, tavrisol::ScriptedAnswer{{}, std::nullopt, true});
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_post(int64_t port, const char* message_json) {
  auto message = parse(message_json);
  if (!message) return false;
  std::promise<bool> posted;
  auto result = posted.get_future();
  // Running as a worker job puts this post behind the jobs already queued. The wait on the result
  // keeps this frame, and the promise captured by reference, alive until the job has set it. It
  // must not be called from the worker itself, which would then wait for its own next job.
  tavrisol::CoreWorker::instance().enqueue(
      [&posted, port, message = std::move(*message)] { posted.set_value(tavrisol::postNow(port, message)); });
  return result.get();
}

TAVRISOL_EXPORT void tavrisol_test_wait_idle(void) {
  tavrisol::CoreWorker::waitAllIdle();
  // What those jobs had the sessions send (events, answers to input) leaves from the session worker.
  tavrisol::coreSessions().context().worker.waitDue();
}

TAVRISOL_EXPORT int64_t tavrisol_test_call_count(const char* op) {
  return op ? TestState::instance().callCount(op) : 0;
}

TAVRISOL_EXPORT int64_t tavrisol_test_last_port(const char* op) {
  // An operation called only synchronously also gives -1, since no port is recorded for such
  // calls.
  return op ? TestState::instance().lastPort(op) : -1;
}

TAVRISOL_EXPORT size_t tavrisol_test_last_args(const char* op, char* buffer, size_t capacity) {
  if (!op) return 0;
  auto args = TestState::instance().lastArgs(op);
  // An answer of 0 means that no call was recorded, and the buffer is left untouched. A recorded
  // call without arguments gives an empty JSON array instead.
  if (!args) return 0;
  auto json = nlohmann::ordered_json::array();
  for (const auto& a : *args) json.push_back(a.toJson());
  return writeText(core::dumpJson(json), buffer, capacity);
}

TAVRISOL_EXPORT int64_t tavrisol_test_counter(const char* name) {
  if (!name) return 0;
  // This name is read from the set of live records, so it falls again as they are released. Other
  // names come from the counter map and read 0 until first counted.
  if (std::string_view(name) == "sync_records_outstanding") return TestState::instance().outstandingSyncRecords();
  return TestState::instance().counter(name);
}

TAVRISOL_EXPORT void tavrisol_test_put_frame(const char* session_id, int32_t display, const uint8_t* rgba,
                                             size_t len) {
  if (!session_id) return;
  // A null pointer gives an empty range whatever the length says, so it is never offset or read.
  std::vector<uint8_t> bytes(rgba, rgba + (rgba ? len : 0));
  tavrisol::FrameStore::instance().put(session_id, display, std::move(bytes));
}

TAVRISOL_EXPORT size_t tavrisol_test_table_drift(char* buffer, size_t capacity) {
  const tavrisol::TableDrift drift = tavrisol::tableDrift();
  const nlohmann::ordered_json json{{"unknown_handlers", drift.unknownHandlers},
                                    {"unhandled_rows", drift.unhandledRows},
                                    {"registered_twice", drift.registeredTwice}};
  return writeText(core::dumpJson(json), buffer, capacity);
}

TAVRISOL_EXPORT bool tavrisol_test_register_handler(const char* op) {
  if (!op) return false;
  // Calls to this operation now answer null, even where its default is something else.
  tavrisol::registerTestHandler(op);
  return true;
}

TAVRISOL_EXPORT bool tavrisol_test_forget_handler(const char* op) {
  if (!op) return false;
  // Later calls get the default of the result type. The answer is true even if the name had no
  // entry.
  tavrisol::forgetHandler(op);
  return true;
}
