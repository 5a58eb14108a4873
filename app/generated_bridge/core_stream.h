#pragma once
// A stream of decoded items from the core. It has at most one listener and calls the core only when
// that listener subscribes; the listener can cancel. Items, an error and the end arrive on the
// window's queue, in the order the core posted them.

#include "generated_bridge/bridge_error.h"
#include "generated_bridge/core_task.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace bridge::detail {

class StreamStateBase {
public:
  virtual ~StreamStateBase() = default;

  // Decodes a success item and keeps it for deliverItem(); throws what the decoder throws.
  virtual void decodeItem(const uiengine::Value& value) = 0;
  virtual void deliverItem() = 0;
  // Ends the stream: the error (if any), then the end, unless the listener cancelled.
  void finish(const std::exception_ptr& error);
  void cancel();

  const CoreTaskDescription* description = nullptr;
  std::function<void(int64_t port)> call;
  int64_t port = 0;
  QString portName;
  bool listened = false;
  bool cancelled = false;
  bool ended = false;

protected:
  virtual void dropListener() = 0;
  virtual void invokeError(const std::exception& error) = 0;
  virtual void invokeDone() = 0;

  // A callback may cancel its own subscription: the listener's function objects are dropped only
  // once no callback is running.
  class DeliveryGuard {
  public:
    explicit DeliveryGuard(StreamStateBase& state) : m_state(state) { ++m_state.m_delivering; }
    ~DeliveryGuard() {
      if (--m_state.m_delivering == 0 && (m_state.cancelled || m_state.ended)) m_state.dropListener();
    }

  private:
    StreamStateBase& m_state;
  };
  int m_delivering = 0;
};

template <class T> class StreamState final : public StreamStateBase {
public:
  CoreDecoder<T> decoder = nullptr;
  std::function<void(T)> onData;
  std::function<void(const std::exception&)> onError;
  std::function<void()> onDone;

  void decodeItem(const uiengine::Value& value) override { m_pending.emplace(decoder(value)); }
  void deliverItem() override {
    std::optional<T> item = std::move(m_pending);
    m_pending.reset();
    if (cancelled || !item || !onData) return;
    DeliveryGuard guard(*this);
    onData(std::move(*item));
  }

private:
  void dropListener() override {
    onData = nullptr;
    onError = nullptr;
    onDone = nullptr;
  }
  void invokeError(const std::exception& error) override {
    if (onError) onError(error);
  }
  void invokeDone() override {
    if (onDone) onDone();
  }
  std::optional<T> m_pending;
};

// Starts a stream once it has its listener; the bridge's platform layer.
class StreamHost {
public:
  virtual void startStream(const std::shared_ptr<StreamStateBase>& state) = 0;

protected:
  ~StreamHost() = default;
};

} // namespace bridge::detail

class CoreSubscription {
public:
  CoreSubscription() = default;
  explicit CoreSubscription(std::weak_ptr<bridge::detail::StreamStateBase> state) : m_state(std::move(state)) {}

  // No callback runs after this. The core is not told; the port closes when its next message
  // arrives, and that message is dropped.
  void cancel();
  // Listening, not cancelled and not ended.
  bool isActive() const;

private:
  // The stream port's diagnostic name: the operation's debug name and the window's count of its
  // streams, e.g. "start_global_event_stream_0".
  QString portName() const;

  std::weak_ptr<bridge::detail::StreamStateBase> m_state;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString portName(const CoreSubscription& self) { return self.portName(); }
  };
};

template <class T> class CoreStream {
public:
  using DataFn = std::function<void(T)>;
  using ErrorFn = std::function<void(const std::exception&)>;
  using DoneFn = std::function<void()>;

  CoreStream() = default;
  CoreStream(StreamCoreTask<T> task, std::weak_ptr<bridge::detail::StreamHost*> host)
      : m_state(std::make_shared<bridge::detail::StreamState<T>>()), m_host(std::move(host)) {
    m_state->description = task.description;
    m_state->call = std::move(task.call);
    m_state->decoder = task.decoder;
  }

  // Subscribes the one listener and makes the C call. An error ends the stream: onError, then
  // onDone. A second listen throws BridgeError.
  CoreSubscription listen(DataFn onData, ErrorFn onError = {}, DoneFn onDone = {}) {
    if (!m_state) throw BridgeError(std::string("this stream has no source"));
    if (m_state->listened) throw BridgeError(std::string("Stream has already been listened to."));
    auto host = m_host.lock();
    if (!host || !*host) throw BridgeError(std::string("the bridge of this stream is gone"));
    m_state->listened = true;
    m_state->onData = std::move(onData);
    m_state->onError = std::move(onError);
    m_state->onDone = std::move(onDone);
    (*host)->startStream(m_state);
    return CoreSubscription(m_state);
  }

private:
  bool isListened() const { return m_state && m_state->listened; }

  std::shared_ptr<bridge::detail::StreamState<T>> m_state;
  std::weak_ptr<bridge::detail::StreamHost*> m_host;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isListened(const CoreStream& self) { return self.isListened(); }
  };
};
