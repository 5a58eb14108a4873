#include "runner/runner_main.h"

#include "os/command_line.h"
#include "os/window_search.h"
#include "runner/command_line.h"
#include "runner/core_library.h"
#include "runner/deep_link_handover.h"
#include "runner/engine_window.h"
#include "runner/runner_log.h"
#include "runner/service_control.h"
#include "runner/start_up.h"

#include <uiengine/project.h>

#include "program_version.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>

namespace {

void printLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

} // namespace

int RunnerMain(int argc, char** argv) {
  const std::u16string commandLine = os::GetProcessCommandLine();

  // The service-control command is answered before anything else, without the core.
  const ServiceControlResult control =
      RunServiceControlCommand(os::SkipProgramName(commandLine), commandLine, ServiceControlEnvironment::system());
  if (control.handled) return int(control.code);

  void* core = LoadCoreLibrary(os::ProgramFolder());
  if (!core) {
    printLine(std::string("Failed to load ") + kCoreLibraryFileName + ".");
    return 1;
  }
  const auto coreMainArgs = BindCoreExport<CoreMainArgsFn>(core, "tavrisol_core_main_args");
  if (!coreMainArgs) {
    printLine("Failed to get tavrisol_core_main.");
    return 1;
  }
  const auto freeCArgs = BindCoreExport<FreeCArgsFn>(core, "free_c_args");
  if (!freeCArgs) {
    printLine("Failed to get free_c_args.");
    return 1;
  }

  std::vector<std::string> args = CommandLineToUtf8List(commandLine);

  // The core reads the command line itself; no list means it has done all there is to do.
  int count = 0;
  char** coreList = coreMainArgs(&count);
  if (!coreList) return 0;
  const std::vector<std::string> coreArgs = CopyCoreArguments(coreList, count);
  freeCArgs(coreList, count);

  const auto isDisableInstallation = BindCoreExport<IsDisableInstallationFn>(core, "tavrisol_is_disable_installation");
  if (isDisableInstallation && isDisableInstallation() != 0) RemoveInstallArguments(args);

  const QString appName = AppNameFromCore(BindCoreExport<GetAppNameFn>(core, "get_tavrisol_app_name"));

  // One main window per user: a second start hands over to it, unless it asks for a new instance.
  if (const auto running = os::FindWindow(QString::fromLatin1(kWindowClassName), appName);
      running && !ForcesNewInstance(args)) {
    if (args.empty()) {
      os::ShowWindowNormal(*running);
      os::SetForegroundWindow(*running);
    } else {
      if (const int64_t pid = os::GetWindowProcessId(*running)) os::AllowSetForegroundWindow(pid);
      if (!DeepLinkHandOver(*running, commandLine))
        qCDebug(lcRunner) << "runner: the running window did not take the hand-over";
    }
    return 1;
  }

  // A process here keeps the terminal it was started from, and there is no apartment to enter:
  // what remains is the window, which needs the GUI application.
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false); // the window's destruction ends the loop
  QApplication::setApplicationVersion(QStringLiteral(BRISEN_PROGRAM_VERSION)); // what the app reports

  uiengine::Project project = uiengine::Project::forDataFolder(QStringLiteral("data"));

  // The kind comes from the command line alone, before the core's arguments join it.
  const WindowKind kind = WindowKindOf(args);
  args.insert(args.end(), coreArgs.begin(), coreArgs.end());
  project.entrypointArguments = args;

  EngineWindow window(project);

  Point origin;
  Size size;
  InitialWindowFrame(origin, size);

  if (!window.Create(WindowTitle(appName, kind), origin, size, kind != WindowKind::ConnectionManager)) return 1;
  window.SetQuitWhenClosed(true);
  QApplication::exec();
  return 0;
}
