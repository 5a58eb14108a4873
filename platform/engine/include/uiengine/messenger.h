#pragma once
// Binary messenger and method channels. Each engine has two sides, the app's and the platform's
// (plugins, host); a message sent from one side reaches the handler the other side registered
// for the channel. Delivery and replies go through the engine's queue, so replies are always
// asynchronous and in order.

#include "uiengine/codec.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace uiengine {

class Engine;

// Null reply: nobody handles the channel, or the handler did not implement the method.
using BinaryReply = std::function<void(std::optional<QByteArray> reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

class BinaryMessenger {
public:
  BinaryMessenger(Engine& engine, bool appSide) : m_engine(engine), m_appSide(appSide) {}

  void send(const QString& channel, const QByteArray& message, BinaryReply reply = {});
  // An empty handler removes the channel's handler.
  void setMessageHandler(const QString& channel, BinaryMessageHandler handler);
  bool hasHandler(const QString& channel) const { return m_handlers.count(channel) > 0; }
  Engine& engine() const { return m_engine; }

private:
  friend class Engine;
  BinaryMessenger& other() const;
  void deliver(const QString& channel, const QByteArray& message, BinaryReply reply);

  Engine& m_engine;
  bool m_appSide;
  std::map<QString, std::shared_ptr<BinaryMessageHandler>> m_handlers;
};

// The answer of a method-call handler; answer once. Unanswered calls are answered not-implemented
// when the result object is destroyed.
class MethodResult {
public:
  explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const Value& value = {});
  void error(const QString& code, const QString& message = {}, const Value& details = {});
  void notImplemented();
  bool answered() const { return !m_reply; }

private:
  void send(const MethodResponse& response);
  BinaryReply m_reply;
};

// A call failed with an error reply.
class PlatformError : public std::runtime_error {
public:
  PlatformError(QString code, QString message, Value details);
  QString code, message;
  Value details;
};

// Nobody on the other side implements the method.
class MissingPluginError : public std::runtime_error {
public:
  MissingPluginError(const QString& channel, const QString& method);
};

class MethodChannel {
public:
  MethodChannel(BinaryMessenger& messenger, QString name) : m_messenger(messenger), m_name(std::move(name)) {}

  const QString& name() const { return m_name; }

  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
  void setMethodCallHandler(Handler handler);

  // Callback form.
  void invokeMethod(const QString& method, const Value& arguments, std::function<void(MethodResponse)> onResponse);
  // Coroutine form: the success value, or throws PlatformError / MissingPluginError /
  // DecodeError.
  QCoro::Task<Value> call(QString method, Value arguments = {});

private:
  BinaryMessenger& m_messenger;
  QString m_name;
};

} // namespace uiengine
