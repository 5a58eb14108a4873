#pragma once
// The window's platform object lives with the window context; this name stays for its older includers.

#include "context/platform_ffi.h"
