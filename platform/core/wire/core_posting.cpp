/*
 * Builds a native object from a value and hands it to the stored post function, either at once or
 * as a worker job. The function pointer is atomic because one thread may store it while another
 * posts.
 */
#include "wire/core_posting.h"

#include "wire/core_worker.h"
#include "wire/native_message.h"
#include "test_interface/test_state.h"

#include <atomic>

namespace tavrisol {
namespace {

std::atomic<UiPostFn> g_post{nullptr};

} // namespace

void storePostFunction(UiPostFn post) { g_post.store(post); }

bool postNow(int64_t port, const CoreValue& message) {
  UiPostFn post = g_post.load();
  // Without a function nothing is built, and neither counter moves.
  if (!post) return false;
  UiNativeObject* object = buildNativeObject(message);
  const bool delivered = post(port, object);
  // The object is freed here either way, but its external data passes to the receiver on delivery.
  // It is released only after a refusal, and before the object that refers to it is gone.
  if (!delivered) releaseExternalData(object); // the receiver took nothing
  freeNativeObject(object);
  TestState::instance().count(delivered ? "posted" : "post_failed");
  return delivered;
}

void postLater(int64_t port, CoreValue message) {
  CoreWorker::instance().enqueue([port, message = std::move(message)] { postNow(port, message); });
}

CoreValue errorMessage(const std::string& code, const std::string& message, CoreValue details) {
  return CoreValue(CoreValue::List{CoreValue(1), CoreValue(code), CoreValue(message), std::move(details)});
}

} // namespace tavrisol
