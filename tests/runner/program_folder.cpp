/*
 * Sets up an isolated place to run the desktop program in tests, launches it and gathers what it
 * left behind. A temporary program folder gets a real copy of the executable, with links to its
 * libraries and to whichever core and app the test chose. A separate sandbox supplies the config
 * and runtime folders, and an environment that points the child process at files named after a
 * tag. A test writes the core script before launching, runs the program with that environment,
 * then reads the report and log back under the same tag.
 */
#include "program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString standIn(const QString& name) { return qEnvironmentVariable("RUNNER_STAND_INS") + QLatin1Char('/') + name; }

QString coreLibrary(TestCore core) {
  switch (core) {
  case TestCore::None: return {};
  case TestCore::Real: return qEnvironmentVariable("BRISEN_BIN_DIR") + QStringLiteral("/libtavrisol.so");
  case TestCore::Full: return standIn(QStringLiteral("librunner_test_core_full.so"));
  case TestCore::RequiredOnly: return standIn(QStringLiteral("librunner_test_core_required_only.so"));
  case TestCore::NoMainArgs: return standIn(QStringLiteral("librunner_test_core_no_main_args.so"));
  case TestCore::NoFree: return standIn(QStringLiteral("librunner_test_core_no_free.so"));
  }
  return {};
}

} // namespace

ProgramCopy::ProgramCopy(TestCore core, bool withApp) {
  if (!m_dir.isValid()) return;
  const QDir bin(qEnvironmentVariable("BRISEN_BIN_DIR"));
  // The program finds its core and app beside its own real path, so it is copied, not linked.
  if (!QFile::copy(bin.filePath(QStringLiteral("BrisenDesk")), program())) return;
  // The pattern also matches versioned names such as libfoo.so.1. The real core is skipped so that
  // its name stays free for the chosen one, and stays absent for TestCore::None.
  for (const QString& library : bin.entryList({QStringLiteral("*.so*")}, QDir::Files)) {
    if (library == QLatin1String("libtavrisol.so")) continue;
    QFile::link(bin.filePath(library), m_dir.filePath(library));
  }
  if (core != TestCore::None && !QFile::link(coreLibrary(core), m_dir.filePath(QStringLiteral("libtavrisol.so")))) return;
  if (!QDir(m_dir.path()).mkdir(QStringLiteral("data"))) return;
  if (withApp &&
      !QFile::link(standIn(QStringLiteral("librunner_test_app.so")), m_dir.filePath(QStringLiteral("data/libapp.so"))))
    return;
  // A symbolic link can be created even when its target does not exist, so the core file itself is
  // checked here. None has an empty path, which is never a file, and needs its own exemption.
  m_valid = QFileInfo(coreLibrary(core)).isFile() || core == TestCore::None;
}

RunSandbox::RunSandbox() {
  QDir(m_dir.path()).mkpath(QStringLiteral("config"));
  QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
  // The XDG convention requires the runtime directory to be accessible to its owner alone.
  QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The tag keeps runs in one sandbox apart: "first" gives first.app, first.script and first.core.
// Reusing a tag reuses those files.
QProcessEnvironment RunSandbox::environment(const QString& tag, const QString& appMode) const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("BRISENDESK_CONFIG_DIR"), configDir());
  env.insert(QStringLiteral("BRISENDESK_SCM_DIR"), serviceDir());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
  env.insert(QStringLiteral("RUNNER_TEST_APP_REPORT"), file(tag + QStringLiteral(".app")));
  env.insert(QStringLiteral("RUNNER_TEST_APP_MODE"), appMode);
  env.insert(QStringLiteral("RUNNER_TEST_CORE_SCRIPT"), file(tag + QStringLiteral(".script")));
  env.insert(QStringLiteral("RUNNER_TEST_CORE_LOG"), file(tag + QStringLiteral(".core")));
  // These could be inherited from the shell that started the tests, so they are cleared to keep
  // runs repeatable.
  env.remove(QStringLiteral("SET_FOREGROUND_WINDOW"));
  env.remove(QStringLiteral("BRISENDESK_BUILD_CONFIG"));
  return env;
}

void RunSandbox::writeCoreScript(const QString& tag, const nlohmann::json& script) const {
  QFile out(file(tag + QStringLiteral(".script")));
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(QByteArray::fromStdString(script.dump()));
}

// The file name has no tag, so a second call replaces the settings for environments prepared
// earlier in the same sandbox. The variable is set only once the full write is accepted.
bool RunSandbox::addBuildConfig(QProcessEnvironment& env, const QByteArray& settings) const {
  QFile out(file(QStringLiteral("build_config.json")));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(settings) != settings.size()) return false;
  env.insert(QStringLiteral("BRISENDESK_BUILD_CONFIG"), out.fileName());
  return true;
}

std::vector<nlohmann::ordered_json> RunSandbox::appReport(const QString& tag) const {
  std::vector<nlohmann::ordered_json> lines;
  QFile in(file(tag + QStringLiteral(".app")));
  if (!in.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : in.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    // With exceptions turned off, a malformed line, such as one cut short when the program was
    // killed, is discarded and the others are kept.
    auto json = nlohmann::ordered_json::parse(line.toStdString(), nullptr, false);
    if (!json.is_discarded()) lines.push_back(std::move(json));
  }
  return lines;
}

QStringList RunSandbox::coreLog(const QString& tag) const {
  QFile in(file(tag + QStringLiteral(".core")));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The timeout applies to starting and finishing separately, so a call with 5000 can wait about ten
// seconds. A run that overstays is killed and reported as crashed.
RunResult runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, args);
  RunResult result;
  if (!process.waitForStarted(timeoutMs)) return result;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    // Waits for the killed process to end before its exit status and remaining output are read.
    process.waitForFinished();
    result.crashed = true;
  }
  result.crashed = result.crashed || process.exitStatus() != QProcess::NormalExit;
  result.exitCode = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

// The caller owns the running process, and destroying the QProcess kills it. Standard error goes
// straight to the test's own, leaving only standard output to read from the object.
std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(program, args);
  process->waitForStarted();
  return process;
}
