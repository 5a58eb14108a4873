#pragma once
// The hand-over of a second process's command line to the running main window, and its receiving
// side on the main engine: the arguments reach the app as a "handover" call on the deep-link
// channel.

#include "os/window_search.h"

#include <string_view>

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kDeepLinkChannelName = "org.tavrisol.tavrisol/deep_links";
inline constexpr const char* kDeepLinkHandoverMethod = "handover";
inline constexpr const char* kDeepLinkRegistrarName = "DeepLinksPlugin";

// Sends this process's command line to the window's process; true once it has taken it.
bool DeepLinkHandOver(const os::WindowHandle& window, std::u16string_view commandLine);

// Registers the receiver with the main window's engine.
void DeepLinksPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);
