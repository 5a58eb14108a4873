#pragma once
// Marks a function of the core's C interface.

#define TAVRISOL_EXPORT extern "C" __attribute__((visibility("default")))
