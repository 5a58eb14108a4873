#pragma once
// SessionClock is declared in foundation/, below every floor that runs on it (common/ too); its Qt
// timers are defined in models/session_clock.cpp.
#include "foundation/session_clock.h"
