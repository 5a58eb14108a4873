#pragma once
// Tasks that nobody awaits sit low (the core's interface), where the platform plugins reach them too.

#include "generated_bridge/detached_task.h"
