#pragma once
// The standard message codec and the standard method codec of the engine's channels.

#include "uiengine/value.h"

#include <QByteArray>

#include <optional>
#include <stdexcept>

namespace uiengine {

// A message that does not decode: truncated, an unknown type byte, a size past the end, too deep.
class DecodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class StandardMessageCodec {
public:
  static constexpr int kMaxDepth = 64;
  static QByteArray encode(const Value& value);
  static Value decode(const QByteArray& message); // a whole message: trailing bytes are an error
};

struct MethodCall {
  QString method;
  Value arguments;
};

// The reply envelope of a method call.
struct MethodResponse {
  enum class Kind { Success, Error, NotImplemented };
  Kind kind = Kind::NotImplemented;
  Value result; // success
  QString errorCode;
  QString errorMessage; // may be absent on the wire: empty here
  Value errorDetails;

  static MethodResponse success(Value v) { return {Kind::Success, std::move(v), {}, {}, {}}; }
  static MethodResponse error(QString code, QString message = {}, Value details = {}) {
    return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodResponse notImplemented() { return {}; }
};

class StandardMethodCodec {
public:
  static QByteArray encodeMethodCall(const MethodCall& call);
  static MethodCall decodeMethodCall(const QByteArray& message);
  // Not-implemented is the empty envelope.
  static QByteArray encodeResponse(const MethodResponse& response);
  static MethodResponse decodeResponse(const QByteArray& envelope);
};

} // namespace uiengine
