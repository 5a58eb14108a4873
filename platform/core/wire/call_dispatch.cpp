/*
 * Answers port calls from the worker thread and sync calls on the calling thread. Both paths
 * record the call, take a scripted answer if there is one, look for a handler only if there is
 * none, and otherwise use the default. The choice is made at the time of the call, so a script
 * pushed later does not change a job that is still queued.
 */
#include "wire/call_dispatch.h"

#include "wire/core_posting.h"
#include "wire/core_worker.h"
#include "wire/native_message.h"
#include "test_interface/test_state.h"

namespace tavrisol {

void dispatchPortCall(CoreRequest request, std::optional<CoreValue> defaultAnswer) {
  auto& state = TestState::instance();
  state.recordCall(request);
  auto scripted = state.takeAnswer(request.op);
  // This must come before the reset below, or a scripted default would find the handler after all.
  auto handler = scripted ? std::nullopt : findHandler(request.op);
  if (scripted && scripted->useDefault) scripted.reset(); // the default, and no handler
  CoreWorker::instance().enqueue([request = std::move(request), defaultAnswer = std::move(defaultAnswer),
                                  scripted = std::move(scripted), handler = std::move(handler)] {
    if (scripted) {
      // Scripted messages go out as written, without the [0, value] wrapping, so a test can also
      // send malformed ones.
      for (const auto& message : scripted->posts) postNow(request.port, message);
      return;
    }
    std::optional<CoreValue> answer = defaultAnswer;
    if (handler) {
      try {
        // An empty result replaces the default too, so nothing is posted and the handler has to
        // answer later.
        answer = (*handler)(request);
      } catch (const CoreFailure& failure) {
        postNow(request.port, errorMessage(failure.code(), failure.what(), failure.details()));
        return;
      } catch (const std::exception& e) {
        postNow(request.port, errorMessage("INTERNAL", e.what(), {}));
        return;
      }
    }
    if (answer) postNow(request.port, CoreValue(CoreValue::List{CoreValue(0), std::move(*answer)}));
  });
}

namespace {

WireSyncReturn syncRecord(const CoreValue& value) {
  WireSyncReturn record = buildNativeObject(value);
  TestState::instance().noteSyncRecord(record);
  return record;
}

} // namespace

WireSyncReturn dispatchSyncCall(CoreRequest request, const CoreValue& defaultAnswer) {
  auto& state = TestState::instance();
  state.recordCall(request);
  auto scripted = state.takeAnswer(request.op);
  // A script that carries no record falls through to the default without asking the handler.
  if (scripted && scripted->syncRecord) return syncRecord(*scripted->syncRecord);
  CoreValue answer = defaultAnswer;
  if (auto handler = scripted ? std::nullopt : findHandler(request.op)) {
    try {
      // Here an empty result keeps the default, because a sync call has to return something.
      if (auto given = (*handler)(request)) answer = std::move(*given);
    } catch (const std::exception& e) {
      return syncRecord(CoreValue(CoreValue::List{CoreValue(e.what()), CoreValue(false)}));
    }
  }
  return syncRecord(CoreValue(CoreValue::List{std::move(answer), CoreValue(true)}));
}

} // namespace tavrisol
