// "--service-control": the commands with a service database of the test's own and a clock it
// drives, then the program itself, which answers them without loading its core.

#include "os/command_line.h"
#include "os/process_identity.h"
#include "os/service_manager.h"
#include "program_folder.h"
#include "runner/service_control.h"
#include "test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

using namespace os;

namespace {

// Tests the service commands on two levels: in process through RunServiceControlCommand, then by
// running the whole program as a child. In process, m_env supplies the service folder, collects
// the error text and replaces the clock. After a command, open(), stateOf() and commandLineOf()
// look into the service database to see what it left behind. The services are real processes,
// mostly small shell scripts, so open() notes their ids and cleanup() kills whatever still runs.
std::u16string u16(const QString& s) { return s.toStdU16String(); }

// The shell takes everything between single quotes as it stands.
QString shellQuoted(QString text) {
  // A single quote cannot stand inside single quotes, so each one closes the text, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  return QLatin1Char('\'') + text.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// A command line as the process would have it: the program, then the arguments.
std::u16string commandLine(const QStringList& args) {
  // The program name has to come first because run() strips it again with SkipProgramName().
  std::vector<std::u16string> all{u"BrisenDesk"};
  for (const QString& arg : args) all.push_back(u16(arg));
  return BuildCommandLine(all);
}

} // namespace

// The members below are shared by the helpers and set afresh by init() before each test and each
// data row, so no row sees the services or error text of another.
class TestServiceControl : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  // Its callbacks capture this and work on the members below, so a command run with it changes
  // them directly.
  ServiceControlEnvironment m_env;
  std::string m_stdErr;
  // Milliseconds of the test's clock. It moves only when the code under test sleeps.
  uint64_t m_now = 0;
  int m_sleeps = 0;
  // Processes seen running by open(), kept for cleanup() even if the test fails halfway.
  std::vector<int64_t> m_pids;

  // A program that serves until stopped, and one that will not stop.
  QString script(const QString& name, const QString& body) {
    // The file is closed before it is made executable and run: its text has to be on disk, and
    // Linux refuses to execute a file still open for writing.
    const QString path = m_dir->filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // With exec the shell becomes the sleep, so the service's process id is that of the sleep itself
  // and a stop reaches it directly. Should everything else fail, it ends after 60 seconds.
  QString serving() { return script("serving", "exec sleep 60"); }
  // It leaves the marker once its trap is in place: a stop sent before that would end it.
  QString trapped() const { return m_dir->filePath("trapped"); }
  // An empty trap makes the shell ignore SIGTERM, and the commands it starts inherit that, so only
  // SIGKILL ends the loop.
  QString stubborn() {
    return script("stubborn", "trap '' TERM\n: > " + shellQuoted(trapped()) + "\nwhile :; do sleep 0.1; done");
  }

  // Hands over the text after the program name along with the full command line, both built from
  // the same arguments.
  ServiceControlResult run(const QStringList& args) {
    const std::u16string line = commandLine(args);
    return RunServiceControlCommand(SkipProgramName(line), line, m_env);
  }

  // Opens a service with query rights only, or returns null with the reason in errorOut. It also
  // records the process id, so cleanup() knows of a process only if its service was opened here
  // while it ran.
  std::unique_ptr<ServiceHandle> open(const QString& name, WinError* errorOut = nullptr) {
    WinError error = 0;
    auto scm = ServiceControlManager::open(m_env.serviceFolder, scm_access::kConnect, error);
    // The manager handle is local and closes on return, while callers go on using the service
    // handle, so the latter must work without it.
    auto service = scm ? scm->openService(name, service_access::kQueryConfig | service_access::kQueryStatus, error) : nullptr;
    if (errorOut) *errorOut = error;
    if (service) {
      ServiceStatus status;
      // An id of 0 means no process and must not be recorded: kill() with 0 signals the caller's
      // whole process group, which would end the test itself.
      if (service->queryStatus(status) == kErrorSuccess && status.processId) m_pids.push_back(status.processId);
    }
    return service;
  }

  // A service that cannot be read is reported as StartPending. No test expects that state, so the
  // failure shows up in the comparison.
  ServiceState stateOf(const QString& name) {
    auto service = open(name);
    ServiceStatus status;
    if (!service || service->queryStatus(status) != kErrorSuccess) return ServiceState::StartPending;
    return status.state;
  }

  // Returns an empty string when the service or its configuration cannot be read, which no
  // expected command line equals.
  QString commandLineOf(const QString& name) {
    auto service = open(name);
    ServiceConfig config;
    if (!service || service->queryConfig(config) != kErrorSuccess) return {};
    return config.commandLine;
  }

private slots:
  void init() {
    // Replacing the pointer destroys the previous QTemporaryDir, and with it the folder of the
    // test before.
    m_dir = std::make_unique<QTemporaryDir>();
    m_stdErr.clear();
    // The clock starts above zero, so code that takes the tick count for the time elapsed would
    // give itself away.
    m_now = 1000;
    m_sleeps = 0;
    m_env.serviceFolder = m_dir->filePath("services");
    m_env.writeError = [this](const std::string& text) { m_stdErr += text; };
    m_env.clock.tickCount = [this] { return m_now; };
    // Sleeping moves the clock on and returns at once. That lets a 30 second wait pass quickly,
    // and without the step a loop that waits for a deadline would never reach it.
    m_env.clock.sleep = [this](uint32_t ms) {
      m_now += ms;
      ++m_sleeps;
    };
  }
  void cleanup() {
    // SIGKILL, since the stubborn script ignores anything gentler. An id whose process has already
    // gone just makes kill() fail.
    for (int64_t pid : m_pids) ::kill(pid_t(pid), SIGKILL);
    m_pids.clear();
  }

  void onlyTheSwitchStandingAloneIsACommand_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("handled");
    QTest::newRow("alone") << "--service-control" << true;
    QTest::newRow("then a blank") << "--service-control remove" << true;
    QTest::newRow("then a tab") << "--service-control\tremove" << true;
    // A matching beginning is not enough: the switch must be followed by a blank, a tab or the
    // end.
    QTest::newRow("longer word") << "--service-controlx remove" << false;
    QTest::newRow("shorter") << "--service-contro" << false;
    // The raw text is compared before any quotes are taken off, so a quoted switch does not count.
    QTest::newRow("quoted") << "\"--service-control\" remove" << false;
    QTest::newRow("not first") << "x --service-control" << false;
    QTest::newRow("empty") << "" << false;
  }
  void onlyTheSwitchStandingAloneIsACommand() {
    QFETCH(QString, raw);
    QFETCH(bool, handled);
    const std::u16string line = u"BrisenDesk " + u16(raw);
    // The raw text goes in directly and not through run(), which would build its own quoting and
    // lose the tabs and quotes under test.
    const ServiceControlResult result = RunServiceControlCommand(u16(raw), line, m_env);
    QCOMPARE(result.handled, handled);
    // When the switch is not recognised, the program goes on to start normally, so nothing may be
    // printed.
    if (!handled) QVERIFY(m_stdErr.empty());
  }

  void badArgumentsFailWithTheirCode_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<uint>("code");
    // In this table a wrong number of arguments or an unknown action gives 160, an argument that
    // is empty or holds a quote gives 87, and a name the service manager turns down gives 123.
    QTest::newRow("switch alone") << QStringList{"--service-control"} << 160u;
    QTest::newRow("action without a name") << QStringList{"--service-control", "remove"} << 160u;
    QTest::newRow("remove with one argument too many") << QStringList{"--service-control", "remove", "svc", "x"} << 160u;
    QTest::newRow("create without a path") << QStringList{"--service-control", "create-service", "svc"} << 160u;
    QTest::newRow("unknown action") << QStringList{"--service-control", "restart", "svc"} << 160u;
    // The empty name is still counted as an argument. Were it lost on the way, the count would be
    // wrong and the code 160 instead of 87.
    QTest::newRow("empty quoted name") << QStringList{"--service-control", "create-service", "", "/bin/true"} << 87u;
    QTest::newRow("empty name on remove") << QStringList{"--service-control", "remove", ""} << 87u;
    QTest::newRow("empty path") << QStringList{"--service-control", "create-service", "svc", ""} << 87u;
    // The path is stored between quotes in the service's command line, so a quote within it would
    // end it early and turn the rest into arguments.
    QTest::newRow("path with a quote") << QStringList{"--service-control", "create-service-with-rollback", "svc", "/bin/x\" --evil"}
                                       << 87u;
    QTest::newRow("name the service manager refuses") << QStringList{"--service-control", "create-service", "a/b", "/bin/true"}
                                                      << 123u;
  }
  void badArgumentsFailWithTheirCode() {
    QFETCH(QStringList, args);
    QFETCH(uint, code);
    const ServiceControlResult result = run(args);
    QVERIFY(result.handled);
    QCOMPARE(result.code, WinError(code));
    QCOMPARE(QString::fromStdString(m_stdErr),
             QStringLiteral("Tavrisol service control failed with Windows error %1\n").arg(code));
    // A failed command must leave no service record. The folder may be missing altogether, which
    // is just as good.
    QVERIFY(!QDir(m_env.serviceFolder).exists() || QDir(m_env.serviceFolder).entryList({"*.json"}).isEmpty());
  }

  void createStartsTheServiceWithItsCommandLine() {
    const QString program = serving();
    const ServiceControlResult result = run({"--service-control", "create-service", "BrisenDesk", program});
    QCOMPARE(result.code, kErrorSuccess);
    QVERIFY(m_stdErr.empty());
    // The quotes keep a program path with blanks together as one argument, apart from --service.
    QCOMPARE(commandLineOf("BrisenDesk"), "\"" + program + "\" --service");
    ServiceConfig config;
    open("BrisenDesk")->queryConfig(config);
    QCOMPARE(config.displayName, QStringLiteral("BrisenDesk Service"));
    QCOMPARE(stateOf("BrisenDesk"), ServiceState::Running);
  }

  void createOnARunningServiceChangesNothing() {
    const QString program = serving();
    QCOMPARE(run({"--service-control", "create-service", "svc", program}).code, kErrorSuccess);
    // The second path does not exist, yet the command succeeds: the service already runs, so the
    // path is neither stored nor started.
    QCOMPARE(run({"--service-control", "create-service-with-rollback", "svc", "/other/BrisenDesk"}).code, kErrorSuccess);
    QVERIFY(m_stdErr.empty());
    QCOMPARE(commandLineOf("svc"), "\"" + program + "\" --service");
    QCOMPARE(stateOf("svc"), ServiceState::Running);
  }

  void aServiceThatCannotStart_data() {
    QTest::addColumn<bool>("existedBefore");
    QTest::addColumn<bool>("rollback");
    QTest::addColumn<bool>("remains");
    QTest::newRow("new, with rollback: deleted again") << false << true << false;
    QTest::newRow("new, without rollback: kept") << false << false << true;
    // Rollback undoes only what the command itself created, so a service that was there before
    // survives the failed start.
    QTest::newRow("existing, with rollback: kept") << true << true << true;
  }
  void aServiceThatCannotStart() {
    QFETCH(bool, existedBefore);
    QFETCH(bool, rollback);
    QFETCH(bool, remains);
    const QString missing = m_dir->filePath("missing/BrisenDesk");
    if (existedBefore) {
      // Creating without rollback leaves the service in place although its start fails, which is
      // how this row gets one that existed before.
      QCOMPARE(run({"--service-control", "create-service", "svc", missing}).code, kErrorFileNotFound);
      // The failed preparation has printed its own error. Left in, it would double the text
      // compared below.
      m_stdErr.clear();
    }
    const QString action = rollback ? "create-service-with-rollback" : "create-service";
    const ServiceControlResult result = run({"--service-control", action, "svc", missing});
    QCOMPARE(result.code, kErrorFileNotFound); // the start error is the result
    QCOMPARE(QString::fromStdString(m_stdErr), QStringLiteral("Tavrisol service control failed with Windows error 2\n"));
    WinError error = 0;
    QCOMPARE(bool(open("svc", &error)), remains);
    // The error code tells a deleted service from one that merely could not be opened.
    if (!remains) QCOMPARE(error, kErrorServiceDoesNotExist);
  }

  void removeStopsAndDeletes() {
    QCOMPARE(run({"--service-control", "create-service", "svc", serving()}).code, kErrorSuccess);
    const ServiceControlResult result = run({"--service-control", "remove", "svc"});
    QCOMPARE(result.code, kErrorSuccess);
    // The text would be there if the stop had timed out, so this also shows that the service ended
    // in time.
    QVERIFY2(m_stdErr.empty(), m_stdErr.c_str());
    WinError error = 0;
    QVERIFY(!open("svc", &error));
    QCOMPARE(error, kErrorServiceDoesNotExist);
  }

  void removingAMissingServiceIsNoError() {
    // The service folder is still untouched here, so removal has to cope with a database that
    // holds nothing.
    const ServiceControlResult result = run({"--service-control", "remove", "nothing-here"});
    QCOMPARE(result.code, kErrorSuccess);
    QVERIFY(m_stdErr.empty());
  }

  void aServiceThatStaysStopPendingIsRemovedAfter30Seconds() {
    QCOMPARE(run({"--service-control", "create-service", "svc", stubborn()}).code, kErrorSuccess);
    ServiceStatus status;
    // The process id is read now because the test needs it after the removal, both to look for the
    // process and to kill it.
    open("svc")->queryStatus(status);
    QVERIFY(status.processId > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trapped()), 5000);

    const ServiceControlResult result = run({"--service-control", "remove", "svc"});
    QCOMPARE(result.code, kErrorSuccess); // the deletion's code
    // The failed stop is only reported. The deletion is still carried out, and its code is the one
    // returned.
    QCOMPARE(QString::fromStdString(m_stdErr), QStringLiteral("Service did not stop cleanly: Windows error 1460\n"));
    // Waited the full 30 s in 100 ms steps, then gave up.
    QVERIFY(m_now - 1000 >= 30000);
    // 300 sleeps of 100 ms make exactly the 30000 ms allowed.
    QCOMPARE(m_sleeps, 300);
    // Marked for deletion while its process lives; gone once it has exited.
    QVERIFY(IdentifyProcess(status.processId));
    // A service marked for deletion can still be opened and queried while its process lives.
    QCOMPARE(stateOf("svc"), ServiceState::StopPending);
    ::kill(pid_t(status.processId), SIGKILL);
    WinError error = 0;
    // The database may notice the exit a little after the kill, so the opening is repeated until
    // it fails.
    QTRY_VERIFY_WITH_TIMEOUT(!open("svc", &error), 5000);
    QCOMPARE(error, kErrorServiceDoesNotExist);
  }

  // The program itself, as the core would start it.
  void programAnswersWithoutItsCore_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdOut");
    QTest::addColumn<QByteArray>("stdErr");
    QTest::newRow("switch alone") << QStringList{"--service-control"} << 160 << QByteArray()
                                  << QByteArray("Tavrisol service control failed with Windows error 160\n");
    QTest::newRow("removing a missing service") << QStringList{"--service-control", "remove", "svc"} << 0 << QByteArray()
                                                << QByteArray();
    // Not the command: the core is needed, and this folder has none.
    QTest::newRow("longer word is no command") << QStringList{"--service-controlx", "remove", "svc"} << 1
                                               << QByteArray("Failed to load libtavrisol.so.\n") << QByteArray();
  }
  void programAnswersWithoutItsCore() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdOut);
    QFETCH(QByteArray, stdErr);
    // This folder has no core library, so a command that tried to load one would end with the
    // message of the last row.
    const ProgramCopy folder(TestCore::None);
    QVERIFY(folder.isValid());
    RunSandbox sandbox;
    QProcessEnvironment env = sandbox.environment("run");
    env.insert("QT_QPA_PLATFORM", "no-display"); // a command needs no display
    const RunResult result = runProgram(folder.program(), args, env);
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, stdOut);
    // Libraries may write notes of their own to standard error, so the text is searched and not
    // compared whole.
    if (stdErr.isEmpty()) QVERIFY2(!result.err.contains("Windows error"), result.err.constData());
    else QVERIFY2(result.err.contains(stdErr), result.err.constData());
  }

  void programInstallsRunsAndRemovesItsOwnService() {
    // The service runs the program again with "--service", which the real core serves until stopped.
    const ProgramCopy folder(TestCore::Real);
    QVERIFY(folder.isValid());
    RunSandbox sandbox;
    const QProcessEnvironment env = sandbox.environment("run");
    // The child program writes to the sandbox's service folder, and open() and commandLineOf()
    // must look in the same place.
    m_env.serviceFolder = sandbox.serviceDir();

    RunResult result = runProgram(folder.program(), {"--service-control", "create-service-with-rollback", "BrisenDesk", folder.program()}, env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(commandLineOf("BrisenDesk"), "\"" + folder.program() + "\" --service");
    // Kept until the end of the test: its process id is checked again after the service is gone.
    ServiceStatus status;
    open("BrisenDesk")->queryStatus(status);
    QCOMPARE(status.state, ServiceState::Running);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(status.processId));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    // In /proc each argument ends with a zero byte. The length 11 is one zero, the nine characters
    // of --service and one more zero; without it the literal would end at its first byte.
    QCOMPARE(cmdline.readAll(), QFile::encodeName(folder.program()) + QByteArray("\0--service\0", 11));
    QTest::qWait(500); // the service still runs: the core serves until it is stopped
    QVERIFY(IdentifyProcess(status.processId));

    result = runProgram(folder.program(), {"--service-control", "remove", "BrisenDesk"}, env);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.err.contains("did not stop"), result.err.constData());
    // Removal has to end the process as well as delete the record.
    QVERIFY(!IdentifyProcess(status.processId));
    QVERIFY(!open("BrisenDesk"));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestServiceControl)
#include "test_service_control.moc"
