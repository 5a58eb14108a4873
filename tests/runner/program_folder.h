#pragma once
// A copy of the built program in a temporary folder of its own, with a chosen core and the test
// app, and the means to run it as a process with its own config, service and runtime folders.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <vector>

// Which libtavrisol.so the program folder gets.
enum class TestCore { None, Real, Full, RequiredOnly, NoMainArgs, NoFree };

class ProgramCopy {
public:
  // Without the app, the engine cannot start and no window can be made.
  explicit ProgramCopy(TestCore core, bool withApp = true);
  bool isValid() const { return m_valid; }
  QString path() const { return m_dir.path(); }
  QString program() const { return m_dir.filePath(QStringLiteral("BrisenDesk")); }

private:
  QTemporaryDir m_dir;
  bool m_valid = false;
};

struct RunResult {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

// The folders and files one run (or a set of runs that must see each other) works in.
class RunSandbox {
public:
  RunSandbox();
  QString configDir() const { return m_dir.filePath(QStringLiteral("config")); }
  QString serviceDir() const { return m_dir.filePath(QStringLiteral("services")); }
  QString runtimeDir() const { return m_dir.filePath(QStringLiteral("runtime")); }
  QString file(const QString& name) const { return m_dir.filePath(name); }

  // The environment for a run: offscreen, the folders above, and the test app and core set up
  // to report into files named by the tag.
  QProcessEnvironment environment(const QString& tag, const QString& appMode = QStringLiteral("quit")) const;
  void writeCoreScript(const QString& tag, const nlohmann::json& script) const;
  // Writes the build settings file the stand-in core reads and names it in the environment.
  bool addBuildConfig(QProcessEnvironment& env, const QByteArray& settings) const;

  // The app's report lines and the core's calls for the tag.
  std::vector<nlohmann::ordered_json> appReport(const QString& tag) const;
  QStringList coreLog(const QString& tag) const;

private:
  QTemporaryDir m_dir;
};

RunResult runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                     int timeoutMs = 60000);

// Starts the program and leaves it running.
std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env);
