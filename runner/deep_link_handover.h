#pragma once
// The hand-over of a second process's command line to the running main window, and its receiving
// side on the main engine: the arguments reach the app as a "handover" call on the deep-link
// channel, where the app may also ask for the link the program was started with.

#include "os/window_search.h"

#include <QString>

#include <string_view>

namespace uiengine {
class PluginRegistrar;
}

inline constexpr const char* kDeepLinkChannelName = "org.tavrisol.tavrisol/deep_links";
inline constexpr const char* kDeepLinkHandoverMethod = "handover";
inline constexpr const char* kDeepLinkRegistrarName = "DeepLinksPlugin";

inline constexpr const char* kDeepLinkInitialLinkMethod = "getInitialLink";

// The link the program was started with: its first argument (after the program's name) when that
// is a link of some scheme ("scheme://..."); empty otherwise.
QString InitialLinkOf(std::u16string_view commandLine);

// Sends this process's command line to the window's process; true once it has taken it.
bool DeepLinkHandOver(const os::WindowHandle& window, std::u16string_view commandLine);

// Registers the receiver with the main window's engine.
void DeepLinksPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar);
