/*
 * Works out the start-up decisions: the argument list, the program's name, the kind of window with
 * its title, and the opening frame. RunnerMain calls these in turn, feeding the name and kind into
 * the title. Apart from debug lines they act only on what they are given.
 */
#include "runner/start_up.h"

#include "runner/command_line.h"
#include "runner/runner_log.h"

#include <QDebug>

#include <algorithm>
#include <cwchar>

// The texts are copied, so the caller can give the list back to the core straight afterwards.
std::vector<std::string> CopyCoreArguments(char** list, int count) {
  std::vector<std::string> args;
  if (!list) return args;
  if (count < 0) {
    qCDebug(lcRunner) << "runner: the core answered a negative argument count" << count;
    return args;
  }
  for (int i = 0; i < count; ++i) {
    if (!list[i]) qCDebug(lcRunner) << "runner: the core's argument" << i << "is null";
    // A null text keeps its place as an empty one, so later arguments do not shift.
    args.emplace_back(list[i] ? list[i] : "");
  }
  return args;
}

void RemoveInstallArguments(std::vector<std::string>& args) {
  std::erase(args, std::string("--install"));
}

QString AppNameFromCore(GetAppNameFn getAppName) {
  QString name = QString::fromLatin1(kDefaultAppName);
  if (getAppName) {
    wchar_t buffer[kAppNameBufferLength] = {};
    // Only 0 counts as an answer. The bounded length keeps the read inside the buffer even if the
    // core fills all 512 characters without a terminator.
    if (getAppName(buffer, kAppNameBufferLength) == 0)
      name = QString::fromWCharArray(buffer, qsizetype(wcsnlen(buffer, kAppNameBufferLength)));
  }
  if (name == QLatin1String("BrisenDesk")) name = QStringLiteral("Brisen Viri");
  return name;
}

bool ForcesNewInstance(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return std::find(NewInstanceArguments.begin(), NewInstanceArguments.end(), arg) != NewInstanceArguments.end();
  });
}

WindowKind WindowKindOf(const std::vector<std::string>& args) {
  if (args.empty()) return WindowKind::Main;
  // Only the first argument decides: "--install" in second place still gives a main window.
  if (args.front().starts_with("--cm")) return WindowKind::ConnectionManager;
  if (args.front().starts_with("--install")) return WindowKind::Install;
  return WindowKind::Main;
}

QString WindowTitle(const QString& appName, WindowKind kind) {
  switch (kind) {
  case WindowKind::ConnectionManager: return appName + QStringLiteral(" - Connection Manager");
  case WindowKind::Install: return appName + QStringLiteral(" - Install");
  // RunnerMain searches for a running window by this bare name, so the main title must stay equal
  // to it.
  case WindowKind::Main: break;
  }
  return appName;
}

void InitialWindowFrame(Point& origin, Size& size, const os::MonitorSource& monitors) {
  origin = {};
  size = {};
  WorkAreaOfMonitor(origin, size, monitors);
  // Only the corner found above is used: a work area starting at (0, 25) gives (10, 35), and its
  // size is replaced by 800 x 600 before clamping.
  origin = {origin.x + 10, origin.y + 10};
  size = {800, 600};
  ClampToWorkArea(origin, size, monitors);
}
