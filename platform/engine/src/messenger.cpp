#include "uiengine/messenger.h"

#include "uiengine/engine.h"

#include <QPointer>

#include <coroutine>

namespace uiengine {

BinaryMessenger& BinaryMessenger::other() const {
  return m_appSide ? m_engine.platformMessenger() : m_engine.appMessenger();
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, BinaryReply reply) {
  QPointer<Engine> engine(&m_engine);
  BinaryMessenger* target = &other();
  m_engine.postTask([engine, target, channel, message, reply = std::move(reply)]() mutable {
    if (engine) target->deliver(channel, message, std::move(reply));
  });
}

void BinaryMessenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler) {
  if (handler) m_handlers[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
  else m_handlers.erase(channel);
}

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, BinaryReply reply) {
  auto it = m_handlers.find(channel);
  if (it == m_handlers.end()) {
    if (reply) reply(std::nullopt); // nobody listens on this channel
    return;
  }
  auto handler = it->second; // the handler may replace itself while it runs
  QPointer<Engine> engine(&m_engine);
  // Replies travel back through the queue, so they are never delivered inside the handler's call.
  auto queuedReply = [engine, reply = std::move(reply)](std::optional<QByteArray> answer) mutable {
    if (!engine || !reply) return;
    engine->postTask([reply = std::move(reply), answer = std::move(answer)]() mutable { reply(std::move(answer)); });
    reply = nullptr;
  };
  (*handler)(message, std::move(queuedReply));
}

MethodResult::~MethodResult() {
  if (m_reply) notImplemented();
}

void MethodResult::success(const Value& value) { send(MethodResponse::success(value)); }

void MethodResult::error(const QString& code, const QString& message, const Value& details) {
  send(MethodResponse::error(code, message, details));
}

void MethodResult::notImplemented() { send(MethodResponse::notImplemented()); }

void MethodResult::send(const MethodResponse& response) {
  if (!m_reply) return; // answered already
  auto reply = std::move(m_reply);
  m_reply = nullptr;
  if (response.kind == MethodResponse::Kind::NotImplemented) reply(std::nullopt);
  else reply(StandardMethodCodec::encodeResponse(response));
}

PlatformError::PlatformError(QString c, QString m, Value d)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2, %3)").arg(c, m, d.toString()).toStdString()),
      code(std::move(c)), message(std::move(m)), details(std::move(d)) {}

MissingPluginError::MissingPluginError(const QString& channel, const QString& method)
    : std::runtime_error(
          QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
              .arg(method, channel)
              .toStdString()) {}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    m_messenger.setMessageHandler(m_name, {});
    return;
  }
  m_messenger.setMessageHandler(m_name, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
    MethodCall call;
    try {
      call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const DecodeError& e) {
      // A call we cannot read is answered as an error rather than dropped.
      reply(StandardMethodCodec::encodeResponse(MethodResponse::error(QStringLiteral("decode_error"),
                                                                      QString::fromUtf8(e.what()))));
      return;
    }
    handler(call, std::make_unique<MethodResult>(std::move(reply)));
  });
}

void MethodChannel::invokeMethod(const QString& method, const Value& arguments,
                                 std::function<void(MethodResponse)> onResponse) {
  const QByteArray message = StandardMethodCodec::encodeMethodCall({method, arguments});
  m_messenger.send(m_name, message, [onResponse = std::move(onResponse)](std::optional<QByteArray> reply) {
    if (!onResponse) return;
    if (!reply) {
      onResponse(MethodResponse::notImplemented());
      return;
    }
    try {
      onResponse(StandardMethodCodec::decodeResponse(*reply));
    } catch (const DecodeError& e) {
      onResponse(MethodResponse::error(QStringLiteral("decode_error"), QString::fromUtf8(e.what())));
    }
  });
}

namespace {

// Shared between the reply callback and the coroutine waiting for it.
struct PendingResponse {
  std::optional<MethodResponse> response;
  std::coroutine_handle<> waiter;
};

struct ResponseAwaiter {
  std::shared_ptr<PendingResponse> pending;
  bool await_ready() const noexcept { return pending->response.has_value(); }
  void await_suspend(std::coroutine_handle<> h) noexcept { pending->waiter = h; }
  MethodResponse await_resume() { return std::move(*pending->response); }
};

// A reply dropped unanswered (the window ended with the call still queued) ends the waiting call
// with an error, so the caller's frame finishes instead of waiting for ever. Once the window's app
// objects are gone nothing resumes: the code after the wait would touch them.
struct DroppedReplyGuard {
  DroppedReplyGuard(std::shared_ptr<PendingResponse> p, Engine* e) : pending(std::move(p)), engine(e) {}
  DroppedReplyGuard(const DroppedReplyGuard&) = delete; // one guard per call, shared
  DroppedReplyGuard& operator=(const DroppedReplyGuard&) = delete;
  std::shared_ptr<PendingResponse> pending;
  QPointer<Engine> engine;
  ~DroppedReplyGuard() {
    if (pending->response || !engine || engine->appObjectsGone()) return;
    pending->response = MethodResponse::error(QStringLiteral("engine_ended"),
                                              QStringLiteral("the window ended before the call was answered"));
    if (auto waiter = std::exchange(pending->waiter, {})) waiter.resume();
  }
};

} // namespace

QCoro::Task<Value> MethodChannel::call(QString method, Value arguments) {
  auto pending = std::make_shared<PendingResponse>();
  auto guard = std::make_shared<DroppedReplyGuard>(pending, &m_messenger.engine());
  invokeMethod(method, arguments, [pending, guard](MethodResponse response) {
    pending->response = std::move(response);
    if (auto waiter = std::exchange(pending->waiter, {})) waiter.resume();
  });
  guard.reset(); // the reply holds it now
  const QString channel = m_name; // the channel object may be gone when we resume
  // A named awaiter: GCC 12 destroys a temporary awaiter in a co_await expression twice.
  ResponseAwaiter awaiter{pending};
  MethodResponse response = co_await awaiter;
  switch (response.kind) {
  case MethodResponse::Kind::Success: co_return std::move(response.result);
  case MethodResponse::Kind::Error:
    throw PlatformError(response.errorCode, response.errorMessage, response.errorDetails);
  case MethodResponse::Kind::NotImplemented: throw MissingPluginError(channel, method);
  }
  co_return Value();
}

} // namespace uiengine
