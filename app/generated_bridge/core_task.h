#pragma once
// One call of an operation: its constant description, the C call (given the reply port for async
// and stream calls, or answering the WireSyncReturn for sync calls) and the decoder of its result.

#include "generated_bridge/core_task_description.h"
#include "generated_bridge/wire_types.h"

#include <uiengine/value.h>

#include <cstdint>
#include <functional>

template <class R> using CoreDecoder = R (*)(const uiengine::Value&);

template <class R, class CallSignature> struct CoreTask {
  const CoreTaskDescription* description = nullptr;
  std::function<CallSignature> call;
  CoreDecoder<R> decoder = nullptr;
};

template <class R> using AsyncCoreTask = CoreTask<R, void(int64_t port)>;
template <class R> using StreamCoreTask = CoreTask<R, void(int64_t port)>;
template <class R> using SyncCoreTask = CoreTask<R, WireSyncReturn()>;
