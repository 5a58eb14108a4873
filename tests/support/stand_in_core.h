#pragma once
// The stand-in core as tests see it: bin/libtavrisol.so opened with dlopen (the library the app
// binds) and its test-only C interface (platform/core/include/tavrisol_test.h).

#include <QString>

#include <cstdint>
#include <string>

class StandInCore {
public:
  // Opens $BRISEN_BIN_DIR/libtavrisol.so; fails the test process when it cannot.
  StandInCore();

  void* handle() const { return m_handle; }
  // Whether the library exports the symbol.
  bool exports(const char* symbol) const;

  // Forgets scripted answers, counters and recorded calls (see tavrisol_test_reset).
  void reset();
  // The next call of `op` posts these messages (a JSON array of whole messages).
  void scriptPosts(const char* op, const std::string& messagesJson);
  // The next call of sync `op` returns this record (JSON).
  void scriptSync(const char* op, const std::string& recordJson);
  // The next call of `op` gets its result type's default, whatever handler the core has.
  void scriptDefault(const char* op);
  // Posts one message (JSON) to a port from the core's worker; what the post function answered.
  bool post(int64_t port, const std::string& messageJson);
  void waitIdle();
  // The barrier for a check that something did not happen: every answer the core owes has reached
  // the app and what the app did with it has run, until the app's events make the core post no more.
  void drain();

  int64_t calls(const char* op);
  int64_t lastPort(const char* op);
  // The last call's arguments as compact JSON, e.g. ["k",null,{"u8":[1,2]}]; empty if none. A
  // secret text (password, PIN, one-time code, token) shows as its length in bytes.
  std::string lastArgs(const char* op);
  int64_t counter(const char* name);
  void putFrame(const char* sessionId, int32_t display, const std::string& bytes);
  // The connection manager's clients (tavrisol_test_cm.h): plays steps (false for malformed ones),
  // and the manager's calls on clients as a JSON list.
  bool cmPlay(const std::string& stepsJson);
  std::string cmLog();
  // Sets a fact the core answers from (tavrisol_test_set_fact); false for an unknown name or bad JSON.
  bool setFact(const char* name, const std::string& json);
  // The answers of main_account_auth_result while a provider login runs, the last one repeating
  // (tavrisol_test_script_account_auth); false for malformed JSON.
  bool scriptAccountAuth(const std::string& answersJson);

private:
  template <class F> F symbol(const char* name);
  void* m_handle = nullptr;
};
