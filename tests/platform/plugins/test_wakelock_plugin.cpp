// The wake-lock plugin's native side on real engines: each engine holds the process's lock at most
// once, the lock stays on while any engine holds it, an engine that ends lets go, and bad calls are
// answered with errors.

#include "plugins/wakelock/wakelock_plugin.h"
#include "engine_values.h"
#include "test_main.h"
#include "wakelock_window.h"

#include <uiengine/registrar.h>

#include <QTest>

using namespace uiengine;

class TestWakelockPlugin : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { QCOMPARE(WakelockHolderCount(), 0); } // every engine let go when it ended

  void eachEngineHoldsOnce() {
    WakelockWindow a, b;
    QCOMPARE(a.isEnabled(), QStringLiteral("off"));
    QVERIFY(a.toggle(true));
    QVERIFY(a.toggle(true)); // again: still one holder
    QCOMPARE(WakelockHolderCount(), 1);
    QCOMPARE(b.isEnabled(), QStringLiteral("on")); // the process's lock, whoever asks
    QVERIFY(b.toggle(true));
    QCOMPARE(WakelockHolderCount(), 2);
    QVERIFY(a.toggle(false));
    QCOMPARE(WakelockHolderCount(), 1);
    QCOMPARE(a.isEnabled(), QStringLiteral("on"));
    QVERIFY(a.toggle(false)); // a holds nothing: b's hold stays
    QCOMPARE(WakelockHolderCount(), 1);
    QVERIFY(b.toggle(false));
    QCOMPARE(WakelockHolderCount(), 0);
    QCOMPARE(b.isEnabled(), QStringLiteral("off"));
  }

  void endedEngineLetsGo() {
    WakelockWindow a;
    QVERIFY(a.toggle(true));
    {
      WakelockWindow b;
      QVERIFY(b.toggle(true));
      QCOMPARE(WakelockHolderCount(), 2);
    }
    QCOMPARE(WakelockHolderCount(), 1);
    QCOMPARE(a.isEnabled(), QStringLiteral("on"));
    {
      WakelockWindow c;
      QVERIFY(c.toggle(false)); // letting go of what it never held
    }
    QCOMPARE(WakelockHolderCount(), 1);
    QVERIFY(a.toggle(false));
  }

  void registersOncePerEngine() {
    WakelockWindow a;
    PluginRegistrar* registrar = a.engine.registrarForPlugin(kWakelockRegistrarName);
    WakelockPluginRegisterWithRegistrar(registrar);
    WakelockPluginRegisterWithRegistrar(nullptr);
    QCOMPARE(registrar->pluginCount(), size_t(1));
    QVERIFY(a.engine.platformMessenger().hasHandler(kWakelockChannelName));
  }

  void badCallsAreRefused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("arguments");
    QTest::addColumn<QString>("error"); // empty: not implemented
    QTest::newRow("no arguments") << "toggle" << Value() << "bad_arguments";
    QTest::newRow("no enable") << "toggle" << Value(makeMap({{"on", true}})) << "bad_arguments";
    QTest::newRow("enable as text") << "toggle" << Value(makeMap({{"enable", "true"}})) << "bad_arguments";
    QTest::newRow("enable as number") << "toggle" << Value(makeMap({{"enable", int32_t(1)}})) << "bad_arguments";
    QTest::newRow("unknown method") << "enable" << Value() << "";
  }
  void badCallsAreRefused() {
    QFETCH(QString, method);
    QFETCH(Value, arguments);
    QFETCH(QString, error);
    WakelockWindow a;
    const MethodResponse r = a.call(method, arguments);
    if (error.isEmpty()) {
      QCOMPARE(r.kind, MethodResponse::Kind::NotImplemented);
    } else {
      QCOMPARE(r.kind, MethodResponse::Kind::Error);
      QCOMPARE(r.errorCode, error);
    }
    QCOMPARE(WakelockHolderCount(), 0);
  }
};

BRISEN_TEST_MAIN(TestWakelockPlugin)
#include "test_wakelock_plugin.moc"
