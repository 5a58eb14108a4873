/*
 * Drives the service manager through its public calls against a database in a temporary folder,
 * with real processes as services. A test opens a manager, creates or opens a service through it
 * and then works on the handle it got. Nearly every step opens a new manager on the same folder,
 * so what it sees must come from the stored records and not from memory. init supplies a new
 * folder for each test, and cleanup kills the tracked processes. Starting, stopping and exiting
 * take time, so states that depend on a process are polled with a time limit.
 */
#include "os/command_line.h"
#include "os/process_identity.h"
#include "os/service_manager.h"
#include "test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace os;

namespace {

// The full set of rights used here, so that a test about something else does not fail on access.
constexpr uint32_t kAllServiceAccess = service_access::kQueryConfig | service_access::kQueryStatus |
                                       service_access::kStart | service_access::kStop | service_access::kDelete;

// Building the line from separate arguments delivers the script to sh as one argument, whatever
// blanks and quotes it contains.
QString shellCommand(const QString& script) {
  return QString::fromStdU16String(BuildCommandLine({u"/bin/sh", u"-c", script.toStdU16String()}));
}

// The shell takes everything between single quotes as it stands.
QString shellQuoted(QString text) {
  // A quote inside the text closes the string, adds an escaped quote and opens the string again:
  // it's becomes 'it'\''s'. The text is taken by value because replace changes it in place.
  return QLatin1Char('\'') + text.replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
}

ServiceConfig config(const QString& name, const QString& commandLine) {
  ServiceConfig c;
  c.name = name;
  c.displayName = name + QStringLiteral(" Service");
  c.commandLine = commandLine;
  return c;
}

// A failed query is turned into a state that no test expects, so the caller's comparison fails
// instead of reading a status that was not filled in.
ServiceState stateOf(ServiceHandle& service) {
  ServiceStatus status;
  if (service.queryStatus(status) != kErrorSuccess) return ServiceState::StartPending; // never expected
  return status.state;
}

} // namespace

class TestServiceManager : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  // Processes started by the current test. A failed check returns from the test early, so ending
  // them is left to cleanup.
  std::vector<int64_t> m_pids;

  std::unique_ptr<ServiceControlManager> manager(uint32_t access = scm_access::kConnect | scm_access::kCreateService) {
    // The error starts as a failure value, so the check below also catches a call that succeeds
    // without setting it.
    WinError error = 1;
    auto scm = ServiceControlManager::open(m_dir->path() + "/services", access, error);
    // QVERIFY cannot be used here, because it returns without a value and this method must return
    // one. A broken setup therefore ends the whole run.
    if (!scm || error != kErrorSuccess) qFatal("cannot open the service database");
    return scm;
  }

  std::unique_ptr<ServiceHandle> create(const QString& name, const QString& commandLine) {
    WinError error = 1;
    // The manager is a temporary that is gone at the end of this statement, so the handle must
    // keep working without the manager that made it.
    auto service = manager()->createService(config(name, commandLine), kAllServiceAccess, error);
    if (!service || error != kErrorSuccess) qFatal("cannot create a service");
    return service;
  }

  int64_t startAndTrack(ServiceHandle& service) {
    if (service.start() != kErrorSuccess) return 0;
    ServiceStatus status;
    service.queryStatus(status);
    // A process id of 0 must not get into the list: kill with 0 signals the caller's whole process
    // group, which includes the test itself.
    if (status.processId) m_pids.push_back(status.processId);
    return status.processId;
  }

private slots:
  void init() {
    // Replacing the pointer also deletes the folder of the previous test, and its service records
    // with it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
  }
  void cleanup() {
    // SIGKILL is used because one of the services ignores the normal stop. For a process that has
    // already exited the call just fails, and that result is not needed.
    for (int64_t pid : m_pids) ::kill(pid_t(pid), SIGKILL);
    m_pids.clear();
  }

  void createdServiceKeepsItsConfiguration() {
    WinError error = 1;
    auto scm = manager();
    auto service = scm->createService(config("BrisenDesk", "\"/opt/b d/BrisenDesk\" --service"), kAllServiceAccess, error);
    QVERIFY(service);
    QCOMPARE(error, kErrorSuccess);
    ServiceConfig stored;
    QCOMPARE(service->queryConfig(stored), kErrorSuccess);
    QCOMPARE(stored.name, QStringLiteral("BrisenDesk"));
    QCOMPARE(stored.displayName, QStringLiteral("BrisenDesk Service"));
    QCOMPARE(stored.commandLine, QStringLiteral("\"/opt/b d/BrisenDesk\" --service"));
    // The helper sets neither start type nor account, so this line and the next pin down the
    // defaults.
    QCOMPARE(stored.startType, QStringLiteral("auto"));
    QCOMPARE(stored.account, QStringLiteral("LocalSystem"));
    QCOMPARE(stateOf(*service), ServiceState::Stopped);

    // Names compare without case; a second manager sees the same database.
    QVERIFY(!manager()->createService(config("brisendesk", "x"), kAllServiceAccess, error));
    QCOMPARE(error, kErrorServiceExists);
    auto opened = manager()->openService("BRISENDESK", service_access::kQueryConfig, error);
    QVERIFY(opened);
    // The handle reports the name as it was stored, not in the spelling used to open it.
    QCOMPARE(opened->name(), QStringLiteral("BrisenDesk"));
    QVERIFY(!manager()->openService("other", kAllServiceAccess, error));
    QCOMPARE(error, kErrorServiceDoesNotExist);
  }

  void invalidNamesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("slash") << QStringLiteral("../escape");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("too long") << QString(257, QLatin1Char('x'));
  }
  void invalidNamesAreRefused() {
    QFETCH(QString, name);
    WinError error = 0;
    QVERIFY(!manager()->createService(config(name, "x"), kAllServiceAccess, error));
    QCOMPARE(error, kErrorInvalidName);
    QVERIFY(!manager()->openService(name, kAllServiceAccess, error));
    QCOMPARE(error, kErrorInvalidName);
    // A refused name must leave no record behind. The filter on .json lets other files in the
    // folder pass.
    QCOMPARE(QDir(m_dir->path() + "/services").entryList(QDir::Files | QDir::NoDotAndDotDot).filter(".json").size(), 0);
  }

  void accessRightsAreChecked() {
    WinError error = 0;
    QVERIFY(!manager(scm_access::kConnect)->createService(config("svc", "x"), kAllServiceAccess, error));
    QCOMPARE(error, kErrorAccessDenied);
    // Creating the same name now works, which shows that the refused attempt above did not store
    // anything.
    create("svc", shellCommand("exit 0"));
    // Opening with few rights succeeds; the missing rights count only when an operation on the
    // handle needs them.
    auto startOnly = manager()->openService("svc", service_access::kStart, error);
    QVERIFY(startOnly);
    ServiceStatus status;
    QCOMPARE(startOnly->queryStatus(status), kErrorAccessDenied);
    QCOMPARE(startOnly->stop(status), kErrorAccessDenied);
    QCOMPARE(startOnly->deleteService(), kErrorAccessDenied);
  }

  void startRunsTheCommandLineAndStopEndsIt() {
    // With exec the shell is replaced by sleep under the same process id, so the stop reaches the
    // sleeping process itself and no child is left behind.
    auto service = create("svc", shellCommand("exec sleep 30"));
    const int64_t pid = startAndTrack(*service);
    QVERIFY(pid > 0);
    QVERIFY(IdentifyProcess(pid));
    QCOMPARE(stateOf(*service), ServiceState::Running);
    QCOMPARE(service->start(), kErrorServiceAlreadyRunning);

    ServiceStatus status;
    QCOMPARE(service->stop(status), kErrorSuccess);
    // Both states are correct here, because the process may already have exited when the status is
    // taken. The line below then waits for the final one.
    QVERIFY(status.state == ServiceState::StopPending || status.state == ServiceState::Stopped);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*service), ServiceState::Stopped, 5000);
    QCOMPARE(service->stop(status), kErrorServiceNotActive);

    QCOMPARE(service->deleteService(), kErrorSuccess);
    WinError error = 0;
    QVERIFY(!manager()->openService("svc", kAllServiceAccess, error));
    QCOMPARE(error, kErrorServiceDoesNotExist);
  }

  void serviceThatIgnoresStopStaysPendingAndIsDeletedWhenItExits() {
    // The marker says the trap is in place: a stop sent before it would end the shell.
    // The shell notes the stop it got and goes on.
    const QString trapped = m_dir->filePath("trapped");
    const QString stopSeen = m_dir->filePath("stop-seen");
    // The handler writes its file and returns, so the loop goes on after a stop. The sleeps are
    // short because the shell runs a trap only between commands; one long sleep could outlast the
    // wait for the file.
    auto service = create("stubborn", shellCommand("seen() { : > " + shellQuoted(stopSeen) + "; }; trap seen TERM; : > " +
                                                   shellQuoted(trapped) + "; while :; do sleep 0.1; done"));
    const int64_t pid = startAndTrack(*service);
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trapped), 5000);

    ServiceStatus status;
    QCOMPARE(service->stop(status), kErrorSuccess);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stopSeen), 5000); // after the stop it still runs
    QCOMPARE(stateOf(*service), ServiceState::StopPending);
    // A second stop while the first is pending has its own error, distinct from the one for a
    // service that is not running.
    QCOMPARE(service->stop(status), kErrorServiceCannotAcceptControl);

    // Deleting a running service marks it; it is gone once its process has exited.
    QCOMPARE(service->deleteService(), kErrorSuccess);
    WinError error = 0;
    // The name stays taken while the marked process lives, and the error says marked for deletion
    // rather than already existing.
    QVERIFY(!manager()->createService(config("stubborn", "x"), kAllServiceAccess, error));
    QCOMPARE(error, kErrorServiceMarkedForDelete);
    // A marked service can still be opened; it is the second deletion that is refused.
    auto again = manager()->openService("stubborn", service_access::kDelete, error);
    QVERIFY(again);
    QCOMPARE(again->deleteService(), kErrorServiceMarkedForDelete);

    ::kill(pid_t(pid), SIGKILL);
    // Each round asks a new manager, since the exit after SIGKILL is not immediate and the record
    // goes away only once it has been noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!manager()->openService("stubborn", kAllServiceAccess, error), 5000);
    QCOMPARE(error, kErrorServiceDoesNotExist);
    QVERIFY(manager()->createService(config("stubborn", "x"), kAllServiceAccess, error));
  }

  void startFailsForAMissingProgram() {
    auto service = create("missing", "\"/nonexistent/BrisenDesk\" --service");
    // The missing program is reported by start itself, and the service is left stopped rather than
    // stuck in a pending state.
    QCOMPARE(service->start(), kErrorFileNotFound);
    QCOMPARE(stateOf(*service), ServiceState::Stopped);
  }

  void corruptRecordIsAnErrorNotACrash() {
    create("svc", "x");
    // The record is found by listing the folder, so the test does not depend on how a service name
    // is turned into a file name.
    const QStringList files = QDir(m_dir->path() + "/services").entryList({"*.json"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile file(m_dir->path() + "/services/" + files.first());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off before its closing brace, as after an interrupted write, and the name is
    // a number instead of a string.
    file.write("{\"name\": 5");
    file.close();
    WinError error = 0;
    QVERIFY(!manager()->openService("svc", kAllServiceAccess, error));
    QCOMPARE(error, kErrorFileCorrupt);
    // Creating must not take the unreadable record for a free name and overwrite it.
    QVERIFY(!manager()->createService(config("svc", "x"), kAllServiceAccess, error));
    QCOMPARE(error, kErrorFileCorrupt);
  }

  void exitedButUnreapedProcessCountsAsGone() {
    // Where nobody reaps orphans, an exited service lingers as a zombie; it is still stopped.
    const pid_t child = fork();
    // The child leaves with _exit, so it runs none of the exit handlers it inherited from the test
    // and does not flush copied output buffers a second time.
    if (child == 0) _exit(0);
    QVERIFY(child > 0);
    // The child has not been waited for, so its process id still exists as a zombie. The waitpid
    // must stay last: after it the id would be gone and this check would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!IdentifyProcess(child), 5000);
    QVERIFY(IdentifyProcess(getpid()));
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestServiceManager)
#include "test_service_manager.moc"
