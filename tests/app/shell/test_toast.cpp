// Toasts over a window's content, and copying a fingerprint, which tells the user through one.
#include "common/formatters.h"
#include "common/theme.h"
#include "common/widgets/toast.h"
#include "main/app_context.h"
#include "models/session_ui.h"
#include "window_host.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A main window as the runner hosts it, started against the stand-in core.
struct Window {
  Window() {
    new uiengine::EngineView(engine, &host);
    host.resize(600, 400);
    registerWindowManagerPlugin(engine);
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    app = new AppContext(engine, {}, options); // owned by the engine
  }
  bool start() {
    app->start();
    return QTest::qWaitFor([&] { return app->started(); });
  }
  QList<QLabel*> toasts() const { return host.findChildren<QLabel*>(QStringLiteral("toast")); }

  uiengine::Engine engine;
  HostWindow host{engine};
  AppContext* app = nullptr;
};

} // namespace

class TestToast : public QObject {
  Q_OBJECT
  QTemporaryDir m_config;

private slots:
  // A fresh store per run: the main window would otherwise come back in the size a run left.
  void initTestCase() {
    QVERIFY(m_config.isValid());
    qputenv("BRISENDESK_CONFIG_DIR", m_config.path().toUtf8());
  }

  void toastSitsAtItsAlignmentAndGoesAfterThreeSeconds() {
    Window window;
    QVERIFY(window.start());
    window.host.show();
    showToast(*window.app, QStringLiteral("Saved"));
    QCOMPARE(window.toasts().size(), 1);
    QLabel* toast = window.toasts().first();
    QCOMPARE(toast->text(), QStringLiteral("Saved"));
    QVERIFY(toast->isVisible());
    QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents)); // clicks reach the page below
    // Centred, 90 % of the way down what is left below it.
    QCOMPARE(toast->x(), (600 - toast->width()) / 2);
    QCOMPARE(toast->y(), int(0.9 * (400 - toast->height())));
    QVERIFY(toast->styleSheet().contains(MyTheme::color(*window.app).toastBg.name(QColor::HexArgb)));
    // It follows the window's size.
    window.host.resize(800, 400);
    QTRY_COMPARE(toast->x(), (800 - toast->width()) / 2);
    QTest::qWait(2500);
    QCOMPARE(window.toasts().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window.toasts().isEmpty(), 2000);
  }

  void severalToastsGoEachAfterItsOwnTime() {
    Window window;
    QVERIFY(window.start());
    window.host.show();
    showToast(*window.app, QStringLiteral("first"), QPointF(-1, -1));
    QTest::qWait(1500);
    showToast(*window.app, QStringLiteral("second"));
    QCOMPARE(window.toasts().size(), 2);
    QCOMPARE(window.toasts().first()->pos(), QPoint(0, 0)); // top left
    QTRY_COMPARE_WITH_TIMEOUT(window.toasts().size(), 1, 2500);
    QCOMPARE(window.toasts().first()->text(), QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(window.toasts().isEmpty(), 2500);
  }

  // A session's toasts keep the alignment they are given: the exit hint of relative mouse mode sits
  // in the window's centre, the others at the usual place.
  void sessionToastKeepsItsAlignment_data() {
    QTest::addColumn<QPointF>("alignment");
    QTest::addColumn<double>("down"); // of the room below the toast
    QTest::newRow("centred") << kToastCentreAlignment << 0.5;
    QTest::newRow("the usual place") << kToastDefaultAlignment << 0.9;
  }
  void sessionToastKeepsItsAlignment() {
    QFETCH(QPointF, alignment);
    QFETCH(double, down);
    Window window;
    QVERIFY(window.start());
    window.host.show();
    SessionUi::forWindow(*window.app).toast(QStringLiteral("hint"), alignment);
    QCOMPARE(window.toasts().size(), 1);
    QLabel* toast = window.toasts().first();
    // The window may come back in the size an earlier test left it.
    const QSize room = toast->parentWidget()->size();
    QCOMPARE(toast->x(), (room.width() - toast->width()) / 2);
    QCOMPARE(toast->y(), int(down * (room.height() - toast->height())));
  }

  void windowWithoutAViewShowsNothing() {
    uiengine::Engine engine;
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    auto* app = new AppContext(engine, {}, options);
    app->start();
    QVERIFY(QTest::qWaitFor([&] { return app->started(); }));
    showToast(*app, QStringLiteral("nobody sees this")); // must not crash
  }

  void copyFingerprint_data() {
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a fingerprint is copied") << QStringLiteral("ab:cd:ef") << QStringLiteral("ab:cd:ef")
                                             << QStringLiteral("ab:cd:ef\nCopied");
    QTest::newRow("none leaves the clipboard") << QString() << QStringLiteral("before")
                                               << QStringLiteral("no fingerprints");
  }
  void copyFingerprint() {
    QFETCH(QString, fingerprint);
    QFETCH(QString, clipboard);
    QFETCH(QString, shown);
    Window window;
    QVERIFY(window.start());
    window.host.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    onCopyFingerprint(*window.app, fingerprint);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(window.toasts().size(), 1);
    QCOMPARE(window.toasts().first()->text(), shown);
  }
};

BRISEN_TEST_MAIN(TestToast)
#include "test_toast.moc"
