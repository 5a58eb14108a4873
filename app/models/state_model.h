#pragma once
// The window's UI state lives with the window context; this name stays for the models that read it.

#include "context/state_global.h"
