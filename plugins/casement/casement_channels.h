#pragma once
// The multi-window plugin's two channels, named as its native side names them.

inline constexpr const char* kCasementWindowControlChannelName = "org.tavrisol.casement/window_control";
inline constexpr const char* kCasementInterWindowChannelName = "org.tavrisol.casement/inter_window";
