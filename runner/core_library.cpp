/*
 * Loads the core library and looks up its exports, reporting failure as a null pointer.
 */
#include "runner/core_library.h"

#include "runner/runner_log.h"

#include <QDebug>

#include <dlfcn.h>

void* LoadCoreLibrary(const std::string& programFolder) {
  if (programFolder.empty()) return nullptr;
  const std::string path = programFolder + "/" + kCoreLibraryFileName;
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) qCDebug(lcRunner) << "runner: cannot load the core:" << dlerror();
  return library;
}

// The null test matters: on Linux, dlsym with a null handle searches the libraries already loaded.
void* BindCoreSymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }
