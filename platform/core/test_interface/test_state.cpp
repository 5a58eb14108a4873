/*
 * Holds what tests script and observe in one process-wide object, which the dispatching threads,
 * the worker and the test functions share under a single mutex. A dispatched call is recorded
 * first and then takes the oldest scripted answer of its operation, while posts add to the
 * counters. Reads hand out copies, so nothing points into the maps once the lock is gone. Sync
 * records are tracked by address, apart from the rest.
 */
#include "test_interface/test_state.h"

#include "wire/handler_registry.h"
#include "wire/secret_arguments.h"

namespace tavrisol {

TestState& TestState::instance() {
  // Never destroyed: the core's worker thread counts posts until it is joined at exit, and a static
  // made after the worker would be destroyed before it.
  static TestState* const state = new TestState;
  return *state;
}

void TestState::recordCall(const CoreRequest& request) {
  // Anyone holding the library can read the last arguments: a secret is kept as its length only.
  std::vector<CoreValue> args = withSecretsAsLengths(request.op, request.args);
  std::lock_guard lock(m_mutex);
  ++m_calls[request.op];
  m_lastArgs[request.op] = std::move(args);
  // A sync call leaves the port of an earlier call in place.
  if (request.kind != bridge::CallKind::sync) m_lastPorts[request.op] = request.port;
}

void TestState::pushAnswer(const std::string& op, ScriptedAnswer answer) {
  std::lock_guard lock(m_mutex);
  m_answers[op].push_back(std::move(answer));
}

std::optional<ScriptedAnswer> TestState::takeAnswer(const std::string& op) {
  std::lock_guard lock(m_mutex);
  auto it = m_answers.find(op);
  // The queue stays in the map after its last answer is taken, so a known name can still have
  // nothing to give.
  if (it == m_answers.end() || it->second.empty()) return std::nullopt;
  // Answers are used up in the order they were pushed: two of them serve the next two calls, and
  // the third call goes to the handler.
  ScriptedAnswer answer = std::move(it->second.front());
  it->second.pop_front();
  return answer;
}

void TestState::count(const std::string& counter, int64_t by) {
  std::lock_guard lock(m_mutex);
  m_counters[counter] += by;
}

int64_t TestState::counter(const std::string& counter) {
  std::lock_guard lock(m_mutex);
  auto it = m_counters.find(counter);
  return it == m_counters.end() ? 0 : it->second;
}

int64_t TestState::callCount(const std::string& op) {
  std::lock_guard lock(m_mutex);
  auto it = m_calls.find(op);
  return it == m_calls.end() ? 0 : it->second;
}

int64_t TestState::lastPort(const std::string& op) {
  std::lock_guard lock(m_mutex);
  auto it = m_lastPorts.find(op);
  return it == m_lastPorts.end() ? -1 : it->second;
}

std::optional<std::vector<CoreValue>> TestState::lastArgs(const std::string& op) {
  std::lock_guard lock(m_mutex);
  auto it = m_lastArgs.find(op);
  if (it == m_lastArgs.end()) return std::nullopt;
  return it->second;
}

void TestState::noteSyncRecord(const void* record) {
  std::lock_guard lock(m_mutex);
  // The address serves only as a key here. The const is dropped because the records are later
  // handed on to be freed.
  m_syncRecords.insert(const_cast<void*>(record));
}

void TestState::forgetSyncRecord(const void* record) {
  std::lock_guard lock(m_mutex);
  m_syncRecords.erase(const_cast<void*>(record));
}

int64_t TestState::outstandingSyncRecords() {
  std::lock_guard lock(m_mutex);
  return static_cast<int64_t>(m_syncRecords.size());
}

std::vector<void*> TestState::takeOutstandingSyncRecords() {
  std::lock_guard lock(m_mutex);
  // Copying and clearing under one lock means a record noted meanwhile is either in this result or
  // still in the set, never lost.
  std::vector<void*> records(m_syncRecords.begin(), m_syncRecords.end());
  m_syncRecords.clear();
  return records;
}

// Leaves the sync records alone: clearing them here would lose the addresses of objects that still
// have to be freed.
void TestState::reset() {
  std::lock_guard lock(m_mutex);
  m_answers.clear();
  m_counters.clear();
  m_calls.clear();
  m_lastPorts.clear();
  m_lastArgs.clear();
}

} // namespace tavrisol
