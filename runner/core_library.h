#pragma once
// The native core: loaded from the program's own folder, its runner exports bound by name.

#include <string>

inline constexpr const char* kCoreLibraryFileName = "libtavrisol.so";

using CoreMainArgsFn = char** (*)(int* count);
using FreeCArgsFn = void (*)(char** list, int count);
using IsDisableInstallationFn = int (*)();
using GetAppNameFn = int (*)(wchar_t* buffer, int length);

// Loads the core by its absolute path in the folder (never by a bare name the loader would search
// for elsewhere) and keeps it loaded for the life of the process. Null when it cannot be loaded.
void* LoadCoreLibrary(const std::string& programFolder);

void* BindCoreSymbol(void* library, const char* name);

template <typename Fn>
Fn BindCoreExport(void* library, const char* name) {
  return reinterpret_cast<Fn>(BindCoreSymbol(library, name));
}
