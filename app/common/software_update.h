#pragma once
// The main window's software-update check at start-up.

#include <memory>

class AppContext;

// Except in custom-client builds: listens for the core's "check_software_update_finish" event,
// whose "url" (a text) becomes the window's update URL, and a second later asks the core to check.
// Failures are only logged; the URL then stays as it was.
void checkUpdate(AppContext& app);
