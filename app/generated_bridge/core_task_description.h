#pragma once
// The constant description of one operation: its debug name (the C symbol without "wire_") and the
// names of its C parameters after the port, in order. Shared with the stand-in core.

#include <span>
#include <string_view>

struct CoreTaskDescription {
  std::string_view debugName;
  std::span<const std::string_view> argNames;
};
