// Toasts over a window's content, and copying a fingerprint, which tells the user through one.
#include "common/formatters.h"
#include "common/theme.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "manual_clock.h"
#include "shown_text.h"
#include "models/session_ui.h"
#include "window_host.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A main window as the runner hosts it, started against the stand-in core.
struct Window {
  Window() {
    new uiengine::EngineView(engine, &host);
    host.resize(600, 400);
    registerWindowManagerPlugin(engine);
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    app = makeWindowContext(engine, {}, options).release(); // owned by the engine
  }
  bool start() {
    WindowStart::of(*app).start();
    return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*app); }, 30000);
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
    auto clock = std::make_shared<ManualClock>();
    ToastOptions options; // what showToast(app, text) shows
    options.clock = clock;
    showToast(*window.app, QStringLiteral("Saved"), options);
    QCOMPARE(window.toasts().size(), 1);
    QPointer<QLabel> toast = window.toasts().first();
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
    clock->advance(2999ms);
    QVERIFY(toast && toast->isVisible());
    clock->advance(1ms);
    QVERIFY(!toast || !toast->isVisible());
    QTRY_VERIFY(window.toasts().isEmpty());
  }

  // Toasts carry the session's "toast" event, API-server and core errors: text, never markup.
  void toastShowsOutsideTextAsText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("an image") << QStringLiteral("<img src=\"file:///etc/hosts\">");
    QTest::newRow("markup around an error") << QStringLiteral("<b>Login failed</b><br><a href=\"http://x\">retry</a>");
    QTest::newRow("an entity") << QStringLiteral("<p>a &amp; b</p>");
  }
  void toastShowsOutsideTextAsText() {
    QFETCH(QString, text);
    Window window;
    QVERIFY(window.start());
    window.host.show();
    auto clock = std::make_shared<ManualClock>();
    ToastOptions options;
    options.clock = clock;
    showToast(*window.app, text, options);
    QCOMPARE(window.toasts().size(), 1);
    QCOMPARE(shownText(*window.toasts().first()), text);
  }

  void severalToastsGoEachAfterItsOwnTime() {
    Window window;
    QVERIFY(window.start());
    window.host.show();
    auto clock = std::make_shared<ManualClock>();
    ToastOptions topLeft;
    topLeft.alignment = QPointF(-1, -1);
    topLeft.clock = clock;
    showToast(*window.app, QStringLiteral("first"), topLeft);
    QPointer<QLabel> first = window.toasts().value(0);
    QVERIFY(first);
    QCOMPARE(first->pos(), QPoint(0, 0)); // top left
    clock->advance(1500ms);
    ToastOptions usual;
    usual.clock = clock;
    showToast(*window.app, QStringLiteral("second"), usual);
    QCOMPARE(window.toasts().size(), 2);
    QPointer<QLabel> second = window.toasts().value(1);
    QVERIFY(second && second != first);
    QCOMPARE(second->text(), QStringLiteral("second"));
    clock->advance(1500ms); // the first's three seconds
    QVERIFY(!first || !first->isVisible());
    QVERIFY(second->isVisible());
    QTRY_COMPARE(window.toasts().size(), 1);
    QCOMPARE(window.toasts().first()->text(), QStringLiteral("second"));
    clock->advance(1499ms);
    QVERIFY(second->isVisible());
    clock->advance(1ms); // the second's
    QVERIFY(!second || !second->isVisible());
    QTRY_VERIFY(window.toasts().isEmpty());
  }

  // Without a clock of its own a toast goes on Qt's timers, after its three seconds (a coarse timer
  // may fire up to 5 % early, and Qt rounds its times to whole milliseconds: 2849 ms was seen).
  void toastGoesOnQtsTimers() {
    Window window;
    QVERIFY(window.start());
    window.host.show();
    QElapsedTimer shown;
    shown.start();
    showToast(*window.app, QStringLiteral("Saved"));
    QPointer<QLabel> toast = window.toasts().value(0);
    QVERIFY(toast);
    QTRY_VERIFY_WITH_TIMEOUT(!toast || !toast->isVisible(), 10000);
    QVERIFY2(shown.elapsed() >= 2849, qPrintable(QString::number(shown.elapsed())));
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

  // A session's tip toast is light blue with white text, at the usual place.
  void sessionTipToastIsLightBlue() {
    Window window;
    QVERIFY(window.start());
    window.host.show();
    SessionUi::forWindow(*window.app).tipToast(QStringLiteral("added back"));
    QCOMPARE(window.toasts().size(), 1);
    QLabel* toast = window.toasts().first();
    QCOMPARE(toast->property("toastKind").toInt(), int(ToastKind::tip));
    QVERIFY(toast->styleSheet().contains(QColor::fromRgba(theme_colors::lightBlue).name(QColor::HexArgb)));
    QVERIFY(toast->styleSheet().contains(QColor::fromRgba(theme_colors::white).name(QColor::HexArgb)));
    const QSize room = toast->parentWidget()->size();
    QCOMPARE(toast->y(), int(0.9 * (room.height() - toast->height())));
  }

  void windowWithoutAViewShowsNothing() {
    uiengine::Engine engine;
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    auto* app = makeWindowContext(engine, {}, options).release();
    WindowStart::of(*app).start();
    QVERIFY(QTest::qWaitFor([&] { return AppContext::TestAccess::started(*app); }, 30000));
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
