#pragma once
// Behaviour of the stand-in core per operation. Every wire_ export decodes its C arguments into a
// CoreRequest and hands it to the handler registered under the operation's debug name; an
// operation without a handler gives the default of its result type.
//
// Register from a source file of your own:
//   static const tavrisol::HandlerRegistration reg("main_get_option", [](const tavrisol::CoreRequest& r) {
//     return std::optional<tavrisol::CoreValue>(lookUp(r.text(0)));
//   });
//
// Async and stream handlers run on the core's worker thread, sync handlers on the caller's thread.
// The answer: a value is the result (async: posted as [0, value]; sync: returned with the success
// flag; stream: posted as one item); none means the default for sync, and for async and stream that
// the handler answers later itself with postItem/postError/postClose (a stream stays open). Throwing
// CoreFailure answers with an error: [1, code, message, details] for async and stream, the message
// with a false success flag for sync.

#include "wire/core_value.h"

#include "call_kind.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrisol {

struct CoreRequest {
  std::string op; // the debug name, e.g. "main_get_option"
  bridge::CallKind kind = bridge::CallKind::async;
  int64_t port = 0; // reply or stream port; 0 for sync calls
  std::vector<CoreValue> args; // in C order; texts as UTF-8, uuids as 16 bytes, a null pointer as null

  const CoreValue& arg(size_t index) const;
  std::string text(size_t index) const { return arg(index).text(); }
  int64_t integer(size_t index) const { return arg(index).integer(); }
  bool flag(size_t index) const { return arg(index).flag(); }
  // A uuid argument in its 36-character lower-case form; empty when it is not 16 bytes.
  std::string uuidText(size_t index) const;
};

class CoreFailure : public std::runtime_error {
public:
  CoreFailure(std::string code, const std::string& message, CoreValue details = {})
      : std::runtime_error(message), m_code(std::move(code)), m_details(std::move(details)) {}
  const std::string& code() const { return m_code; }
  const CoreValue& details() const { return m_details; }

private:
  std::string m_code;
  CoreValue m_details;
};

using CoreHandler = std::function<std::optional<CoreValue>(const CoreRequest&)>;

// Replaces any handler registered before under that name.
void registerHandler(const std::string& op, CoreHandler handler);
std::optional<CoreHandler> findHandler(const std::string& op);

struct HandlerRegistration {
  HandlerRegistration(const std::string& op, CoreHandler handler) { registerHandler(op, std::move(handler)); }
};

// Posting from handlers, in order with every other post of the core (through the worker).
void postItem(int64_t port, CoreValue item); // [0, item]
void postError(int64_t port, const std::string& code, const std::string& message, CoreValue details = {});
void postClose(int64_t port); // [2]

} // namespace tavrisol
