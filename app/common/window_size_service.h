#pragma once
// The window's screens service, found in its dependency container.

#include "native/window_size.h"

class AppContext;

// The window's service, made on first use and kept in its dependency container.
WindowSizeService& windowSizeService(AppContext& app);
