// The "stop-service" flag of an installed copy against the service manager stand-in, through the
// core's C interface: stopping ends the service's process and marks its record, starting runs it
// again; without an installation the service is left alone.

#include "bridge_fixture.h"
#include "generated_bridge/tavrisol_impl.h"
#include "test_main.h"

#include "os/command_line.h"
#include "os/process_identity.h"
#include "os/service_manager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <signal.h>

namespace {

constexpr uint32_t kServiceAccess = os::service_access::kQueryStatus | os::service_access::kStart |
                                    os::service_access::kStop | os::service_access::kDelete;

nlohmann::json record(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

} // namespace

class TestCoreServiceStop : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  bool configured_ = qputenv("BRISENDESK_SCM_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("services"))));
  StandInCore core;
  std::vector<int64_t> pids_;

  QString folder() const { return dir_.filePath(QStringLiteral("services")); }

  // The program's service, as the installation registers it, running a process that waits to be
  // stopped.
  std::unique_ptr<os::ServiceHandle> registerService(const QString& name) {
    os::WinError error = 0;
    auto manager = os::ServiceControlManager::open(folder(), os::scm_access::kConnect | os::scm_access::kCreateService, error);
    if (!manager) return nullptr;
    os::ServiceConfig config;
    config.name = name;
    config.displayName = name + QStringLiteral(" Service");
    config.commandLine = QString::fromStdU16String(os::BuildCommandLine({u"/bin/sh", u"-c", u"exec sleep 60"}));
    auto service = manager->createService(config, kServiceAccess, error);
    if (!service || service->start() != os::kErrorSuccess) return nullptr;
    track(*service);
    return service;
  }
  os::ServiceStatus status(os::ServiceHandle& service) {
    os::ServiceStatus out;
    service.queryStatus(out);
    return out;
  }
  void track(os::ServiceHandle& service) {
    if (const int64_t pid = status(service).processId) pids_.push_back(pid);
  }

private slots:
  void initTestCase() { QVERIFY(configured_ && dir_.isValid()); }
  void init() { core.reset(); }
  void cleanup() {
    for (int64_t pid : pids_) ::kill(pid_t(pid), SIGKILL);
    pids_.clear();
    QDir(folder()).removeRecursively();
    core.reset();
    BridgeWindow window(core);
    await(window.bridge().mainSetOption(QStringLiteral("stop-service"), QString()));
    core.waitIdle();
  }

  void stopEndsTheServiceAndStartRunsIt() {
    BridgeWindow window(core);
    const QString name = window.bridge().mainGetAppNameSync();
    auto service = registerService(name);
    QVERIFY(service);
    const int64_t first = status(*service).processId;
    QVERIFY(first > 0);
    QVERIFY(core.setFact("installed", "true"));

    await(window.bridge().mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
    core.waitIdle();
    // Read as it was written, before any query brings it up to date with the process.
    QCOMPARE(record(os::ServiceStore(folder()).pathFor(name)).value("stop_requested", false), true);
    QTRY_COMPARE_WITH_TIMEOUT(status(*service).state, os::ServiceState::Stopped, 10000);
    QVERIFY(!os::IdentifyProcess(first));

    await(window.bridge().mainSetOption(QStringLiteral("stop-service"), QString()));
    core.waitIdle();
    QCOMPARE(status(*service).state, os::ServiceState::Running);
    track(*service);
    QVERIFY(status(*service).processId != first);
  }

  // A stop or start the service manager refuses (here: a damaged service record) leaves the flag as
  // it was, so that what the home page shows is what the service does.
  void aRefusedStopOrStartPutsTheFlagBack_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("written");
    QTest::newRow("stop") << QString() << QStringLiteral("Y");
    QTest::newRow("start") << QStringLiteral("Y") << QString();
  }
  void aRefusedStopOrStartPutsTheFlagBack() {
    QFETCH(QString, before);
    QFETCH(QString, written);
    BridgeWindow window(core);
    const QString name = window.bridge().mainGetAppNameSync();
    auto service = registerService(name);
    QVERIFY(service);
    // Set while the copy is not the installation: nothing is asked of the service yet.
    await(window.bridge().mainSetOption(QStringLiteral("stop-service"), before));
    core.waitIdle();
    QFile record(os::ServiceStore(folder()).pathFor(name));
    QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write("{ damaged");
    record.close();
    QVERIFY(core.setFact("installed", "true"));

    await(window.bridge().mainSetOption(QStringLiteral("stop-service"), written));
    core.waitIdle();
    QCOMPARE(window.bridge().mainGetOptionSync(QStringLiteral("stop-service")), before);
  }

  // A copy that is not the installation has no service of its own to stop.
  void aCopyNotInstalledLeavesTheServiceAlone() {
    BridgeWindow window(core);
    auto service = registerService(window.bridge().mainGetAppNameSync());
    QVERIFY(service);
    await(window.bridge().mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
    core.waitIdle();
    QCOMPARE(status(*service).state, os::ServiceState::Running);
  }
};

BRISEN_TEST_MAIN(TestCoreServiceStop)
#include "test_core_service_stop.moc"
