#pragma once
// The connection manager's demo: with BRISENDESK_CM_DEMO set, the manager's start (cm_init) plays
// clients: "1" plays the built-in ones, any other value is the path of a steps file (a JSON list of
// steps, see CoreCmPlayer).

#include "service/core_cm_player.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace core {

// The steps for that value of BRISENDESK_CM_DEMO; none, with a warning, for a file that cannot be
// read or holds no well-formed steps.
std::optional<nlohmann::ordered_json> cmDemoSteps(const QString& value);
// Plays the demo BRISENDESK_CM_DEMO asks for; nothing when it is unset or empty.
void playCmDemo(CoreCmPlayer& player);

} // namespace core
