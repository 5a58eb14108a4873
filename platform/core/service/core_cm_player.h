#pragma once
// Plays scripted steps of the connection manager's clients on a thread of its own, each step after
// its delay: clients arrive, are let in, chat, call, report file actions, leave; a step may also set
// a fact. Tests script the manager this way, and BRISENDESK_CM_DEMO plays a demo.
//
// A step: {"after_ms": delay after the previous step (0 when absent), one of
//   "add": a client record (missing keys as CmClient's defaults; id 0: the next free one),
//   "authorize": id, "disconnect": id (kept, marked), "remove": id (dropped),
//   "chat": [id, text] (from the client), "voice_call": id (the client calls),
//   "file_log": {kind: log} ("cm_file_transfer_log" with the log as JSON text),
//   "event": an event posted as it is,
// and or only "fact": {name: value} (see CoreFacts)}.

#include "general/core_facts.h"
#include "service/core_cm_clients.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrisol {
class SessionWorker;
}

namespace core {

class CoreCmPlayer {
public:
  CoreCmPlayer(CoreCmClients& clients, CoreFacts& facts);
  ~CoreCmPlayer();
  CoreCmPlayer(const CoreCmPlayer&) = delete;
  CoreCmPlayer& operator=(const CoreCmPlayer&) = delete;

  // None when every step is well formed; else what is wrong with the first that is not.
  static std::optional<std::string> checkSteps(const nlohmann::ordered_json& steps);
  // Plays the steps, the first one after_ms from now, alongside any still pending from an earlier
  // play; plays nothing and answers false when a step is malformed (checkSteps).
  bool play(const nlohmann::ordered_json& steps);
  // Drops the steps not played yet; waits for one that is running.
  void stop();

private:
  void runStep(const nlohmann::ordered_json& step);

  CoreCmClients& clients_;
  CoreFacts& facts_;
  std::mutex mutex_;
  std::unique_ptr<tavrisol::SessionWorker> worker_; // made by the first play after a stop
};

} // namespace core
