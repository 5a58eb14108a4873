#pragma once
// Behaviour of the stand-in core per operation. Every wire_ export decodes its C arguments into a
// CoreRequest and hands it to the handler registered under the operation's debug name; an
// operation without a handler gives the default of its result type. Every row of the table needs a
// handler or a declared default, and every name must be a row: the core checks both on first use
// and logs the drift (tavrisol_test_table_drift shows it to tests).
//
// Register in the handler table of the operation's family:
//   const tavrisol::HandlerRegistration kHandlers[] = {
//     {"main_get_option", [](const tavrisol::CoreRequest& r) { return std::optional(lookUp(r.text(0))); }},
//     tavrisol::DefaultAnswer{"main_wol"}, // no network card to wake anything from: the default on purpose
//   };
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
#include <map>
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

// Replaces any handler registered before under that name; the table check reports such a name.
void registerHandler(const std::string& op, CoreHandler handler);
// The operation answers its result type's default on purpose. Declared next to the handlers of its
// family, so that the table check (wire/table_drift.h) tells it from a row nobody handled.
void declareDefaultAnswer(const std::string& op);
std::optional<CoreHandler> findHandler(const std::string& op);
// Every name given a handler or a declared default, with how often it was registered.
std::map<std::string, int> registeredOperations();

struct DefaultAnswer {
  const char* op;
};

struct HandlerRegistration {
  HandlerRegistration(const std::string& op, CoreHandler handler) { registerHandler(op, std::move(handler)); }
  // Lets a handler table list `DefaultAnswer{"op"}` among its handlers.
  HandlerRegistration(DefaultAnswer declared) { declareDefaultAnswer(declared.op); }
};

// For the test interface: registering a handler that answers null under any name (as a handler
// file would), and forgetting an operation's handler or declared default. Both last until
// restoreRegisteredHandlers().
void registerTestHandler(const std::string& op);
void forgetHandler(const std::string& op);
void restoreRegisteredHandlers();

// Posting from handlers, in order with every other post of the core (through the worker).
void postItem(int64_t port, CoreValue item); // [0, item]
void postError(int64_t port, const std::string& code, const std::string& message, CoreValue details = {});
void postClose(int64_t port); // [2]

} // namespace tavrisol
