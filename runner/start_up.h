#pragma once
// The rules of start-up that depend only on the arguments and on what the core answers.

#include "runner/core_library.h"
#include "runner/work_area.h"

#include <QString>

#include <string>
#include <vector>

enum class WindowKind { Main, ConnectionManager, Install };

inline constexpr const char* kDefaultAppName = "Tavrisol";
inline constexpr int kAppNameBufferLength = 512;

// Copies the core's list of texts; a negative count is no list and a null text an empty one.
std::vector<std::string> CopyCoreArguments(char** list, int count);

// With installation disabled, every argument that is exactly "--install" goes.
void RemoveInstallArguments(std::vector<std::string>& args);

// The core's name when it gives one (a missing export leaves the default); "BrisenDesk" becomes
// "Brisen Viri".
QString AppNameFromCore(GetAppNameFn getAppName);

// Whether an argument asks for a new instance even if a main window exists.
bool ForcesNewInstance(const std::vector<std::string>& args);

// The kind of window, from the first argument by prefix.
WindowKind WindowKindOf(const std::vector<std::string>& args);

QString WindowTitle(const QString& appName, WindowKind kind);

// Where the window opens: 10 pixels in from the corner of the first monitor's work area, 800 x 600,
// kept inside that work area.
void InitialWindowFrame(Point& origin, Size& size, const os::MonitorSource& monitors = os::SystemMonitors());
