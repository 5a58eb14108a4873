#pragma once
// What tests can see and script of the stand-in core: the next answers per operation, counters of
// allocations, releases and posts, and each operation's call count, last port and last arguments.

#include "wire/core_value.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrisol {

struct CoreRequest;

// A scripted answer: the messages to post to the call's port (async and stream), the record a
// sync call returns, or the default of the result type (whatever handler is registered).
struct ScriptedAnswer {
  std::vector<CoreValue> posts;
  std::optional<CoreValue> syncRecord;
  bool useDefault = false;
};

class TestState {
public:
  static TestState& instance();

  void recordCall(const CoreRequest& request);
  void pushAnswer(const std::string& op, ScriptedAnswer answer);
  std::optional<ScriptedAnswer> takeAnswer(const std::string& op);

  void count(const std::string& counter, int64_t by = 1);
  int64_t counter(const std::string& counter);
  int64_t callCount(const std::string& op);
  int64_t lastPort(const std::string& op); // -1 when never called
  std::optional<std::vector<CoreValue>> lastArgs(const std::string& op);

  // Sync result records handed out and not yet released by the app.
  void noteSyncRecord(const void* record);
  void forgetSyncRecord(const void* record);
  int64_t outstandingSyncRecords();
  // Takes the records the app never released, so a reset can free them.
  std::vector<void*> takeOutstandingSyncRecords();

  void reset();

private:
  std::mutex m_mutex;
  std::map<std::string, std::deque<ScriptedAnswer>> m_answers;
  std::map<std::string, int64_t> m_counters;
  std::map<std::string, int64_t> m_calls;
  std::map<std::string, int64_t> m_lastPorts;
  std::map<std::string, std::vector<CoreValue>> m_lastArgs;
  std::set<void*> m_syncRecords;
};

} // namespace tavrisol
