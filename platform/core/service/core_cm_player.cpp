/*
 * Checks a whole list of scripted steps first, then queues each one on a worker thread, where it
 * sets facts and acts on the connection manager's clients. One table pairs a step's key with its
 * check and its action, and the actions read their values without testing them again, so a step
 * must pass the check before it is queued. The mutex guards only the worker pointer, which play
 * fills when it is empty and stop takes away.
 */
#include "service/core_cm_player.h"

#include "sessions/session_worker.h"
#include "stores/core_json_text.h"

#include <chrono>
#include <limits>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// An unsigned number too big for int64_t turns negative in the conversion, so the first comparison
// refuses it too.
bool isConnId(const json& value) {
  return value.is_number_integer() && value.get<int64_t>() >= 0 &&
         value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
}

// Narrows without loss only for a value that isConnId has accepted.
int32_t connIdOf(const json& value) { return static_cast<int32_t>(value.get<int64_t>()); }

std::string checkConnId(const json& value) { return isConnId(value) ? "" : "is not a connection id"; }

std::string checkObject(const json& value) { return value.is_object() ? "" : "is not a JSON object"; }

// Tries the real conversion and throws the client away, so the check accepts what the "add" action
// can convert; the exception's message becomes the complaint.
std::string checkClientRecord(const json& value) {
  try {
    (void)CmClient::fromJson(value);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string checkChat(const json& value) {
  if (value.is_array() && value.size() == 2 && isConnId(value[0]) && value[1].is_string()) return "";
  return "is not [id, text]";
}

// Each log goes in as JSON text under its own kind, next to the event's name, not as a nested
// object.
json fileLogEvent(const json& logs) {
  json event{{"name", "cm_file_transfer_log"}};
  for (const auto& [kind, log] : logs.items()) event[kind] = embeddedJsonText(log);
  return event;
}

struct CmStepKind {
  const char* key;
  std::string (*check)(const json& value); // empty when the value fits
  void (*run)(CoreCmClients& clients, const json& value);
};

const CmStepKind kCmStepKinds[] = {
    {"add", checkClientRecord, [](CoreCmClients& c, const json& v) { c.addClient(CmClient::fromJson(v)); }},
    {"authorize", checkConnId, [](CoreCmClients& c, const json& v) { c.authorize(connIdOf(v)); }},
    {"disconnect", checkConnId, [](CoreCmClients& c, const json& v) { c.markDisconnected(connIdOf(v)); }},
    {"remove", checkConnId, [](CoreCmClients& c, const json& v) { c.closeConnection(connIdOf(v)); }},
    {"chat", checkChat, [](CoreCmClients& c, const json& v) { c.receiveChat(connIdOf(v[0]), v[1].get<std::string>()); }},
    {"voice_call", checkConnId, [](CoreCmClients& c, const json& v) { c.requestVoiceCall(connIdOf(v)); }},
    {"file_log", checkObject, [](CoreCmClients& c, const json& v) { c.postEvent(fileLogEvent(v)); }},
    {"event", checkObject, [](CoreCmClients& c, const json& v) { c.postEvent(v); }},
};

// Null for a key outside the table. That includes "after_ms" and "fact", which runStep counts on
// to pass over them.
const CmStepKind* findCmStepKind(const std::string& key) {
  for (const CmStepKind& kind : kCmStepKinds)
    if (key == kind.key) return &kind;
  return nullptr;
}

// None when the step is well formed. {"after_ms": 50, "chat": [3, "hi"]} counts one kind and
// passes; with "remove" added it counts two and is refused.
std::optional<std::string> checkCmStep(const json& step) {
  if (!step.is_object()) return "is not a JSON object";
  int kinds = 0;
  for (const auto& [key, value] : step.items()) {
    if (key == "after_ms") {
      if (!value.is_number_integer() || value.get<int64_t>() < 0) return "\"after_ms\" is not a count of milliseconds";
      continue;
    }
    if (key == "fact") {
      if (!value.is_object()) return "\"fact\" is not a JSON object";
      for (const auto& [name, fact] : value.items())
        if (!CoreFacts::isFact(name)) return "\"" + name + "\" is no fact";
      continue;
    }
    const CmStepKind* kind = findCmStepKind(key);
    if (!kind) return "\"" + key + "\" is no kind of step";
    if (const std::string wrong = kind->check(value); !wrong.empty()) return "\"" + key + "\" " + wrong;
    ++kinds;
  }
  if (kinds > 1) return "has more than one kind";
  // A fact may stand alone, but a step with nothing except a delay is refused.
  if (kinds == 0 && !step.contains("fact")) return "has no kind";
  return std::nullopt;
}

} // namespace

CoreCmPlayer::CoreCmPlayer(CoreCmClients& clients, CoreFacts& facts) : clients_(clients), facts_(facts) {}

CoreCmPlayer::~CoreCmPlayer() { stop(); }

std::optional<std::string> CoreCmPlayer::checkSteps(const json& steps) {
  if (!steps.is_array()) return "the steps are not a JSON list";
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (auto wrong = checkCmStep(steps[i])) return "step " + std::to_string(i) + " " + *wrong;
  return std::nullopt;
}

bool CoreCmPlayer::play(const json& steps) {
  // Checked before anything is queued, so a bad step late in the list does not leave the earlier
  // ones playing.
  if (checkSteps(steps)) return false;
  std::lock_guard lock(mutex_);
  if (!worker_) worker_ = std::make_unique<tavrisol::SessionWorker>();
  std::chrono::milliseconds due{0};
  for (const json& step : steps) {
    // All steps are posted at once, so each delay adds to the ones before it: 100, 0 and 250 ms
    // fall due at 100, 100 and 350 ms.
    due += std::chrono::milliseconds(step.value("after_ms", int64_t(0)));
    // The step is copied into the task, because the caller's list may be gone by the time it runs.
    worker_->postAfter(due, [this, step] { runStep(step); });
  }
  return true;
}

void CoreCmPlayer::stop() {
  std::unique_ptr<tavrisol::SessionWorker> worker;
  {
    std::lock_guard lock(mutex_);
    // Leaves worker_ null, so a later play makes a new worker and a second stop finds nothing to
    // do.
    worker = std::move(worker_);
  }
  // Destroyed outside the lock: a running step may take a while, and must not wait for a play.
  worker.reset();
}

void CoreCmPlayer::runStep(const json& step) {
  // The fact first, so that a step may set one for its own client (elevation offered to it).
  if (const auto it = step.find("fact"); it != step.end())
    for (const auto& [name, value] : it->items()) facts_.set(name, value);
  for (const auto& [key, value] : step.items())
    if (const CmStepKind* kind = findCmStepKind(key)) kind->run(clients_, value);
}

} // namespace core
