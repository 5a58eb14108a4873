// The wake lock holds the desktop's screen saver off over D-Bus. A private bus of the test's own
// (dbus-daemon, killed at the end) stands in for the session bus, with a recording ScreenSaver
// service on it: one Inhibit however many windows hold the lock, UnInhibit with its cookie when the
// last lets go, and without a service or a bus the lock is only counted, with one debug line.

#include "plugins/wakelock/screen_saver_inhibitor.h"
#include "plugins/wakelock/wakelock_plugin.h"
#include "message_log.h"
#include "test_main.h"
#include "wakelock_window.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kServiceConnection = QStringLiteral("screen-saver-service");
const QString kLogLine = QStringLiteral("no screen saver to hold off");

// What a desktop's screen saver would be asked, in order; "Mark" is the test's own call, which
// shows where the plugin's calls stand among the test's.
class ScreenSaverRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
  QStringList calls;
  uint lastCookie = 40;

public slots:
  uint Inhibit(const QString& applicationName, const QString& reason) {
    calls << QStringLiteral("Inhibit %1").arg(applicationName);
    lastReason = reason;
    return ++lastCookie;
  }
  void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
  void Mark() { calls << QStringLiteral("Mark"); }

public:
  QString lastReason;
};

} // namespace

class TestScreenSaverInhibitor : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  QProcess m_daemon;
  QString m_address;
  ScreenSaverRecorder m_recorder;

  QDBusConnection serviceBus() const { return QDBusConnection(kServiceConnection); }

  // The test's "Mark" over the plugin's connection, behind whatever the plugin has sent so far.
  bool markAfterThePlugin() {
    QDBusMessage mark = QDBusMessage::createMethodCall(serviceBus().baseService(), QString::fromLatin1(kScreenSaverPath),
                                                       QString::fromLatin1(kScreenSaverInterface), QStringLiteral("Mark"));
    QDBusConnection::sessionBus().asyncCall(mark);
    return QTest::qWaitFor([this] { return m_recorder.calls.contains(QStringLiteral("Mark")); }, 5000);
  }

  static QString inhibitCall() { return QStringLiteral("Inhibit ") + QCoreApplication::applicationName(); }

private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    // No service files: a name nobody owns is not started on demand.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_DIRS"), m_dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
    m_daemon.setProcessEnvironment(env);
    m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--print-address", "--nofork"});
    QVERIFY2(m_daemon.waitForStarted(5000), qPrintable(m_daemon.errorString()));
    QVERIFY(QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 5000));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // The process's session bus, for the plugin, before anything has connected to one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    QDBusConnection service = QDBusConnection::connectToBus(m_address, kServiceConnection);
    QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
    QVERIFY(service.registerObject(QString::fromLatin1(kScreenSaverPath), &m_recorder, QDBusConnection::ExportAllSlots));
  }

  void init() {
    QVERIFY(serviceBus().registerService(QString::fromLatin1(kScreenSaverService)));
    m_recorder.calls.clear();
    m_recorder.lastCookie = 40;
  }

  void cleanup() { QCOMPARE(WakelockHolderCount(), 0); }

  void cleanupTestCase() {
    QDBusConnection::disconnectFromBus(kServiceConnection);
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
  }

  void holdersShareOneInhibition() {
    WakelockWindow a, b;
    QVERIFY(a.toggle(true));
    QVERIFY(b.toggle(true));
    QVERIFY(markAfterThePlugin());
    QCOMPARE(m_recorder.calls, QStringList({inhibitCall(), "Mark"})); // the second holder asked nothing
    QVERIFY(!m_recorder.lastReason.isEmpty());

    QVERIFY(b.toggle(false));
    m_recorder.calls.clear();
    QVERIFY(markAfterThePlugin());
    QCOMPARE(m_recorder.calls, QStringList({"Mark"})); // a still holds it
    QVERIFY(a.toggle(false));
    QTRY_COMPARE(m_recorder.calls, QStringList({"Mark", "UnInhibit 41"}));
  }

  void missingServiceOnlyCounts() {
    MessageLog log;
    QVERIFY(serviceBus().unregisterService(QString::fromLatin1(kScreenSaverService)));
    WakelockWindow a;
    QVERIFY(a.toggle(true)); // answered at once: nothing waits for the bus
    QCOMPARE(WakelockHolderCount(), 1);
    QCOMPARE(a.isEnabled(), QStringLiteral("on"));
    QTRY_COMPARE(log.count(kLogLine), 1);
    QVERIFY(a.toggle(false));
    QCOMPARE(a.isEnabled(), QStringLiteral("off"));
    QVERIFY(m_recorder.calls.isEmpty());
  }

  void inhibitorHoldsWhileWanted() {
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("held"));
    {
      ScreenSaverInhibitor inhibitor(bus, QStringLiteral("Held"), QStringLiteral("testing"));
      inhibitor.setInhibited(true);
      inhibitor.setInhibited(true);
      QTRY_COMPARE(inhibitor.cookie(), std::optional<quint32>(41));
      QCOMPARE(m_recorder.calls, QStringList({"Inhibit Held"}));
      inhibitor.setInhibited(false);
      QCOMPARE(inhibitor.cookie(), std::nullopt);
      QTRY_COMPARE(m_recorder.calls, QStringList({"Inhibit Held", "UnInhibit 41"}));
      // A new hold is a new inhibition.
      inhibitor.setInhibited(true);
      QTRY_COMPARE(inhibitor.cookie(), std::optional<quint32>(42));
      inhibitor.setInhibited(false);
      QTRY_COMPARE(m_recorder.calls.size(), 4);
      QCOMPARE(m_recorder.calls.at(3), QStringLiteral("UnInhibit 42"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("held"));
  }

  void cookieThatCameTooLateIsHandedBack() {
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("late"));
    {
      ScreenSaverInhibitor inhibitor(bus, QStringLiteral("Late"), QStringLiteral("testing"));
      inhibitor.setInhibited(true);
      QVERIFY(inhibitor.isWaiting());
      inhibitor.setInhibited(false); // before the answer
      QTRY_COMPARE(m_recorder.calls, QStringList({"Inhibit Late", "UnInhibit 41"}));
      QVERIFY(!inhibitor.isWaiting());
      QCOMPARE(inhibitor.cookie(), std::nullopt);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("late"));
  }

  void nothingAnswers_data() {
    QTest::addColumn<bool>("onTheBus"); // else a bus address nobody listens on
    QTest::newRow("no one owns the name") << true;
    QTest::newRow("no bus") << false;
  }
  void nothingAnswers() {
    QFETCH(bool, onTheBus);
    QVERIFY(serviceBus().unregisterService(QString::fromLatin1(kScreenSaverService)));
    const QString name = QStringLiteral("nothing");
    const QString address = onTheBus ? m_address : QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("none"));
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    QCOMPARE(bus.isConnected(), onTheBus);
    {
      MessageLog log;
      ScreenSaverInhibitor inhibitor(bus, QStringLiteral("Nothing"), QStringLiteral("testing"));
      for (int hold = 0; hold < 2; ++hold) {
        inhibitor.setInhibited(true);
        QTRY_VERIFY(!inhibitor.isWaiting());
        QCOMPARE(inhibitor.cookie(), std::nullopt);
        inhibitor.setInhibited(false);
      }
      QCOMPARE(log.count(kLogLine), 1); // said once, however often it is held
    }
    QDBusConnection::disconnectFromBus(name);
    QVERIFY(m_recorder.calls.isEmpty());
  }
};

BRISEN_TEST_MAIN(TestScreenSaverInhibitor)
#include "test_screen_saver_inhibitor.moc"
