#pragma once
// What an engine runs: the app library and its entry, with paths relative to the program's folder.

#include <QString>

#include <string>
#include <vector>

namespace uiengine {

// The app library's entry; the default name is kDefaultEntrypoint.
class Engine;
extern "C" {
typedef void (*UiAppEntryFn)(Engine* engine, int argc, const char* const* argv);
}
inline constexpr const char* kDefaultEntrypoint = "uiengine_app_main";

struct Project {
  QString assetsPath;
  QString icuDataPath;
  QString appLibraryPath;
  QString entrypoint; // empty: the default entry
  std::vector<std::string> entrypointArguments; // UTF-8
  QString baseDir; // empty: the program's folder

  // The project of an installed program: everything under the given data folder.
  static Project forDataFolder(const QString& dataFolder);
  QString resolve(const QString& relative) const;
};

} // namespace uiengine
