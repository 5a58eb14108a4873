#pragma once
// The stand-in core's settings that the runner asks about, kept in core_settings.json in the
// core's config folder: {"app-name": "...", "disable-installation": true}.

#include <QString>

#include <string>

namespace core_runner {

struct RunnerSettings {
  std::string appName = "BrisenDesk";
  bool disableInstallation = false;
};

// BRISENDESK_CONFIG_DIR when set, else the user's config folder + "/BrisenDesk".
QString runnerConfigDir();
QString runnerSettingsPath();

// A missing file gives the defaults; a bad file or a bad value is logged and gives its default.
RunnerSettings readRunnerSettings();

} // namespace core_runner
