// The built program started as a process, with the app and the stand-in core beside it: each window
// kind comes up through the runner with its own global event stream, and bad launch arguments end
// the window cleanly.
#include "test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// The program's folder, as built.
QString program() { return qEnvironmentVariable("BRISEN_BIN_DIR") + QStringLiteral("/BrisenDesk"); }

// Runs the program in folders of its own and collects what it logs.
class ProgramRun {
public:
  // sameUserAs: a run whose folders this one shares, as a second start by the same user would.
  explicit ProgramRun(const QStringList& args, const ProgramRun* sameUserAs = nullptr,
                      const QMap<QString, QString>& extraEnv = {}) {
    const QDir home(sameUserAs ? sameUserAs->m_dir.path() : m_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brisen.*=true"));
    env.insert(QStringLiteral("BRISENDESK_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("BRISENDESK_SCM_DIR"), home.filePath(QStringLiteral("services")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path()); // private: the single-instance socket lives here
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it) env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program(), args);
  }
  ~ProgramRun() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }

  // The first logged line containing `marker`; empty when the program ended or the time ran out first.
  QString waitForLine(const QString& marker, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
      for (const QString& line : lines())
        if (line.contains(marker)) return line;
      if (m_process.state() == QProcess::NotRunning) break;
      m_process.waitForReadyRead(200);
    }
    for (const QString& line : lines())
      if (line.contains(marker)) return line;
    return {};
  }

  bool waitForExit(int timeoutMs = 30000) { return m_process.waitForFinished(timeoutMs); }
  QProcess& process() { return m_process; }
  QString output() {
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
  }

private:
  QStringList lines() {
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output).split(QLatin1Char('\n'));
  }

  QTemporaryDir m_dir;
  QProcess m_process;
  QByteArray m_output;
};

} // namespace

class TestProgramWindows : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program())); }

  void eachKindStartsItsOwnWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("ready");
    QTest::newRow("main") << QStringList{} << "DesktopType.main | events main | title \"Brisen Viri\" |";
    QTest::newRow("connection manager") << QStringList{"--cm"}
                                        << "DesktopType.cm | events cm | title \"Brisen Viri - Connection Manager\" | 300x490 shown";
    QTest::newRow("install") << QStringList{"--install"}
                             << "no desktop type | events main | title \"Brisen Viri - Install\" | 800x600 shown";
    // Session windows started by hand keep the runner's title: whoever opens one names it.
    QTest::newRow("remote desktop") << QStringList{"multi_window", "3", R"({"type":1,"id":"123"})"}
                                    << "DesktopType.remote | events remote,3 | title \"Brisen Viri\" |";
    QTest::newRow("terminal") << QStringList{"multi_window", "4", R"({"type":5,"id":"123"})"}
                              << "DesktopType.terminal | events terminal | title \"Brisen Viri\" |";
  }
  void eachKindStartsItsOwnWindow() {
    QFETCH(QStringList, args);
    QFETCH(QString, ready);
    ProgramRun run(args);
    const QString line = run.waitForLine(QStringLiteral("window ready:"));
    QVERIFY2(!line.isEmpty(), qPrintable(run.output()));
    QVERIFY2(line.contains(ready), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral(" shown")), qPrintable(line));
    QVERIFY2(run.output().contains(QStringLiteral("initialize failed")) == false, qPrintable(run.output()));
    QCOMPARE(run.process().state(), QProcess::Running); // the window lives until it is closed
  }

  // The connection manager lives as long as it has clients: with none it hides at each poll and
  // closes itself about 6 s after it started; a listed client keeps it shown until the client goes.
  void connectionManagerWithoutClientsEndsByItself() {
    ProgramRun run({QStringLiteral("--cm")});
    QVERIFY2(!run.waitForLine(QStringLiteral("window ready")).isEmpty(), qPrintable(run.output()));
    QElapsedTimer sinceReady;
    sinceReady.start();
    QVERIFY2(!run.waitForLine(QStringLiteral("the connection manager's window hides"), 10000).isEmpty(),
             qPrintable(run.output()));
    QVERIFY2(run.waitForExit(30000), qPrintable(run.output()));
    // Thirteen empty polls, 500 ms apart; the bounds leave room for a loaded machine.
    QVERIFY2(sinceReady.elapsed() >= 4000, qPrintable(QString::number(sinceReady.elapsed())));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
  }
  void connectionManagerStaysWhileAClientIsListed() {
    QTemporaryDir dir;
    const QString steps = dir.filePath(QStringLiteral("steps.json"));
    QFile file(steps);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"after_ms": 0, "add": {"name": "Ann", "peer_id": "123456789"}},
                   {"after_ms": 9000, "remove": 1}])");
    file.close();
    QElapsedTimer sinceStart;
    sinceStart.start();
    ProgramRun run({QStringLiteral("--cm")}, nullptr, {{QStringLiteral("BRISENDESK_CM_DEMO"), steps}});
    QVERIFY2(!run.waitForLine(QStringLiteral("window ready")).isEmpty(), qPrintable(run.output()));
    // Past the time an empty manager closes, it is still there and was never hidden.
    QTest::qWait(int(std::max<qint64>(0, 8000 - sinceStart.elapsed())));
    QVERIFY2(run.process().state() == QProcess::Running, qPrintable(run.output()));
    QVERIFY2(!run.output().contains(QStringLiteral("the connection manager's window hides")), qPrintable(run.output()));
    // The client goes: the window hides, then the manager ends by itself.
    QVERIFY2(!run.waitForLine(QStringLiteral("the connection manager's window hides"), 20000).isEmpty(),
             qPrintable(run.output()));
    QVERIFY2(sinceStart.elapsed() >= 9000, qPrintable(QString::number(sinceStart.elapsed())));
    QVERIFY2(run.waitForExit(30000), qPrintable(run.output()));
  }

  void badLaunchArgumentsEndTheWindowCleanly_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no launch text") << QStringList{"multi_window", "3"};
    QTest::newRow("window id not a number") << QStringList{"multi_window", "three", "{}"};
    QTest::newRow("launch text not an object") << QStringList{"multi_window", "3", "[1]"};
  }
  void badLaunchArgumentsEndTheWindowCleanly() {
    QFETCH(QStringList, args);
    ProgramRun run(args);
    QVERIFY2(run.waitForExit(), qPrintable(run.output()));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(run.output().contains(QStringLiteral("bad launch arguments:")), qPrintable(run.output()));
    QVERIFY(!run.output().contains(QStringLiteral("window ready:")));
  }

  void aSecondStartHandsItsLinkToTheRunningWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("opened"); // in the running program's log
    QTest::newRow("a link") << QStringList{"tavrisol://connect/123456789?password=s3cret"}
                            << "window ready: DesktopType.remote | events remote,";
    QTest::newRow("switches") << QStringList{"--file-transfer", "123456789", "--password", "s3cret"}
                              << "window ready: DesktopType.fileTransfer | events file transfer";
  }
  void aSecondStartHandsItsLinkToTheRunningWindow() {
    QFETCH(QStringList, args);
    QFETCH(QString, opened);
    ProgramRun first({});
    QVERIFY2(!first.waitForLine(QStringLiteral("window ready: DesktopType.main")).isEmpty(), qPrintable(first.output()));
    ProgramRun second(args, &first);
    QVERIFY2(second.waitForExit(), qPrintable(second.output()));
    QCOMPARE(second.process().exitCode(), 1); // handed over, no window of its own
    QVERIFY2(!first.waitForLine(opened).isEmpty(), qPrintable(first.output()));
    QVERIFY2(!first.output().contains(QStringLiteral("s3cret")), qPrintable(first.output()));
    QCOMPARE(first.process().state(), QProcess::Running);
  }

  void aStartWithALinkOpensTheSessionAndKeepsTheMainWindowHidden() {
    ProgramRun run({QStringLiteral("tavrisol://view-camera/123456789")});
    QVERIFY2(!run.waitForLine(QStringLiteral("window ready: DesktopType.viewCamera")).isEmpty(), qPrintable(run.output()));
    const QString main = run.waitForLine(QStringLiteral("window ready: DesktopType.main"));
    QVERIFY2(main.endsWith(QStringLiteral(" hidden")), qPrintable(run.output()));
  }
};

BRISEN_TEST_MAIN(TestProgramWindows)
#include "test_program_windows.moc"
