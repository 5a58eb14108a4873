#pragma once
// The encoding and running layer of the bridge: turns app values into the C arguments the core
// expects, and runs each call as async (a one-shot reply port and a QCoro task), sync (the result
// record converted, checked and released) or stream (a port per listened stream). One per window.

#include "generated_bridge/bridge_error.h"
#include "generated_bridge/bridge_types.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/core_stream.h"
#include "generated_bridge/core_task.h"
#include "generated_bridge/tavrisol_wire.h"
#include "generated_bridge/window_ended_signal.h"

#include <uiengine/engine.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The bridge types already built in a window; owned by the window's context.
using BridgeTypeSet = std::set<std::string>;

namespace bridge::detail {

// Where an async call's reply meets the coroutine that waits for it.
struct ReplySlot {
  int64_t port = 0;
  std::optional<uiengine::Value> message;
  std::exception_ptr failure; // WindowEndedSignal, when the window ends before the reply came
  std::coroutine_handle<> waiter;

  bool settled() const { return message.has_value() || failure != nullptr; }
  void deliver(const uiengine::Value& reply) {
    message = reply;
    resumeWaiter();
  }
  // The window ends first: the waiting coroutines are resumed with the error, so that they unwind
  // and are freed rather than left suspended.
  void fail(std::exception_ptr error) {
    failure = std::move(error);
    resumeWaiter();
  }

private:
  void resumeWaiter() {
    if (auto waiting = std::exchange(waiter, {})) waiting.resume();
  }
};

struct ReplyAwaiter {
  std::shared_ptr<ReplySlot> slot;

  bool await_ready() const noexcept { return slot->settled(); }
  void await_suspend(std::coroutine_handle<> handle) noexcept { slot->waiter = handle; }
  uiengine::Value await_resume() {
    if (slot->failure) std::rethrow_exception(slot->failure);
    return std::move(*slot->message);
  }
};

// The reply rule: [0, value] gives the value; [1, code, message, details] throws CoreCallError;
// [2] throws StreamClosedSignal; any other action throws BridgeError("Unsupported message, ...").
// A malformed message throws the value's own error.
const uiengine::Value& successPayload(const uiengine::Value& message);

template <class R> QCoro::Task<R> awaitReply(std::shared_ptr<ReplySlot> slot, CoreDecoder<R> decoder) {
  // A named awaiter: GCC 12 destroys a temporary awaiter in a co_await expression twice.
  ReplyAwaiter awaiter{std::move(slot)};
  const uiengine::Value message = co_await awaiter;
  if constexpr (std::is_void_v<R>) {
    decoder(successPayload(message));
  } else {
    co_return decoder(successPayload(message));
  }
}

} // namespace bridge::detail

class TavrisolPlatform final : public bridge::detail::StreamHost {
public:
  // Applies the one-instance rule with the window's set, then hands the engine's post function to
  // the core. Throws BridgeError for a second bridge in the window, SymbolLookupError when the core
  // lacks store_post_cobject (the window then has no bridge).
  TavrisolPlatform(TavrisolWire wire, uiengine::Engine& engine, BridgeTypeSet& builtTypes);
  ~TavrisolPlatform();
  TavrisolPlatform(const TavrisolPlatform&) = delete;
  TavrisolPlatform& operator=(const TavrisolPlatform&) = delete;

  TavrisolWire& wire() { return m_wire; }

  // Encoders: each copies the value once into a record that the core allocates and then owns.
  wire_uint_8_list* api2wire_String(const QString& raw);
  wire_uint_8_list* api2wire_uint_8_list(const QByteArray& raw);
  wire_uint_8_list* api2wire_Uuid(const QUuid& raw); // 16 bytes in the order of the text form
  wire_uint_8_list* api2wire_opt_String(const std::optional<QString>& raw); // none: null
  wire_StringList* api2wire_StringList(const QStringList& raw);
  wire_int_32_list* api2wire_int_32_list(const std::vector<int32_t>& raw);

  // The encoder of a tag; numbers and booleans pass as they are.
  template <class Tag> bridge::CType<Tag> encode(const bridge::Stored<Tag>& value);
  // Binds the allocators that encoding this value will call, without allocating.
  template <class Tag> void requireEncoder(const bridge::Stored<Tag>& value);

  // Opens the reply port and makes the C call now: a failure there (a missing symbol) throws from
  // here, before any task exists. The task completes on the window's queue with the reply; it never
  // times out, but throws WindowEndedSignal when the window ends first (and so does a call made
  // while the window ends).
  template <class R> QCoro::Task<R> runAsync(AsyncCoreTask<R> task) {
    if (m_callsClosed) throw WindowEndedSignal();
    auto slot = std::make_shared<bridge::detail::ReplySlot>();
    const int64_t port = openReplyPort(slot);
    try {
      task.call(port);
    } catch (...) {
      dropReplyPort(port);
      throw;
    }
    return bridge::detail::awaitReply<R>(std::move(slot), task.decoder);
  }

  // The window's thread waits for the C function. Failures are CoreCallError: "EXECUTE_SYNC" when
  // the core reports one, "EXECUTE_SYNC_ABORT" for everything else. The result record is released
  // exactly once whenever the C function returned one.
  template <class R> R runSync(const SyncCoreTask<R>& task) {
    WireSyncReturn record = nullptr;
    try {
      record = task.call();
    } catch (const std::exception& e) {
      throw abortError(e); // nothing to release: no result exists
    }
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::exception_ptr failure;
    try {
      const uiengine::Value payload = syncPayload(record);
      if constexpr (std::is_void_v<R>) {
        task.decoder(payload);
      } else {
        result.emplace(task.decoder(payload));
      }
    } catch (const CoreCallError&) {
      failure = std::current_exception();
    } catch (const std::exception& e) {
      failure = std::make_exception_ptr(abortError(e));
    }
    releaseSyncReturn(record); // a missing release function replaces the outcome
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>) return std::move(*result);
  }

  // Returns the stream at once; nothing reaches the core until it is listened to.
  template <class R> CoreStream<R> runStream(StreamCoreTask<R> task) {
    return CoreStream<R>(std::move(task), m_self);
  }


private:
  void startStream(const std::shared_ptr<bridge::detail::StreamStateBase>& state) override;
  void onStreamMessage(const std::shared_ptr<bridge::detail::StreamStateBase>& state,
                       const uiengine::Value& message);
  void endStream(bridge::detail::StreamStateBase& state);

  int64_t openReplyPort(const std::shared_ptr<bridge::detail::ReplySlot>& slot);
  void dropReplyPort(int64_t port);
  void onReply(const std::shared_ptr<bridge::detail::ReplySlot>& slot, const uiengine::Value& message);

  // Converts the record and checks [payload, flag]; throws "EXECUTE_SYNC" for a false flag.
  uiengine::Value syncPayload(WireSyncReturn record);
  void releaseSyncReturn(WireSyncReturn record);
  static CoreCallError abortError(const std::exception& error);

  struct ReplyEntry {
    std::unique_ptr<uiengine::ReceivePort> port;
    std::shared_ptr<bridge::detail::ReplySlot> slot;
  };
  struct StreamEntry {
    std::unique_ptr<uiengine::ReceivePort> port;
    std::shared_ptr<bridge::detail::StreamStateBase> state;
  };

  TavrisolWire m_wire;
  uiengine::Engine& m_engine;
  std::shared_ptr<bridge::detail::StreamHost*> m_self;
  std::unordered_map<int64_t, ReplyEntry> m_replies;
  std::unordered_map<int64_t, StreamEntry> m_streams;
  std::map<std::string, int, std::less<>> m_streamCounters;
  bool m_callsClosed = false;

  // How many streams of this operation the window has started (the next port's number).
  int streamCount(std::string_view debugName) const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int streamCount(const TavrisolPlatform& self, std::string_view debugName) {
      return self.streamCount(debugName);
    }
  };
};

template <class Tag> bridge::CType<Tag> TavrisolPlatform::encode(const bridge::Stored<Tag>& value) {
  using namespace bridge;
  if constexpr (std::is_same_v<Tag, tag::String>) return api2wire_String(value);
  else if constexpr (std::is_same_v<Tag, tag::OptString>) return api2wire_opt_String(value);
  else if constexpr (std::is_same_v<Tag, tag::Uuid>) return api2wire_Uuid(value);
  else if constexpr (std::is_same_v<Tag, tag::StringList>) return api2wire_StringList(value);
  else if constexpr (std::is_same_v<Tag, tag::I32List>) return api2wire_int_32_list(value);
  else return value;
}

template <class Tag> void TavrisolPlatform::requireEncoder(const bridge::Stored<Tag>& value) {
  using namespace bridge;
  using A = TavrisolWire::Allocator;
  if constexpr (std::is_same_v<Tag, tag::String> || std::is_same_v<Tag, tag::Uuid>) {
    m_wire.requireAllocator(A::Uint8List);
  } else if constexpr (std::is_same_v<Tag, tag::OptString>) {
    if (value) m_wire.requireAllocator(A::Uint8List);
  } else if constexpr (std::is_same_v<Tag, tag::StringList>) {
    m_wire.requireAllocator(A::StringList);
    if (!value.isEmpty()) m_wire.requireAllocator(A::Uint8List);
  } else if constexpr (std::is_same_v<Tag, tag::I32List>) {
    m_wire.requireAllocator(A::Int32List);
  }
}
