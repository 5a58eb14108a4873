#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/view.h>
#include <uiengine/view_controller.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <memory>
#include <optional>

using namespace uiengine;

namespace {

Project testProject(const QString& library) {
  Project project = Project::forDataFolder("data");
  project.baseDir = qEnvironmentVariable("ENGINE_TEST_APPS");
  project.appLibraryPath = library;
  project.entrypointArguments = {"--cm", "grüße", ""};
  return project;
}

// Calls the test app's channel in the engine's window; the answer, or "no answer" when none came.
QString callTestApp(Engine& engine, const QString& method, const Value& arguments = {}) {
  MethodChannel channel(engine.platformMessenger(), QStringLiteral("engine_test_app"));
  auto response = std::make_shared<std::optional<MethodResponse>>(); // an answer may come after we gave up
  channel.invokeMethod(method, arguments, [response](MethodResponse r) { *response = std::move(r); });
  if (!QTest::qWaitFor([&] { return response->has_value(); })) return QStringLiteral("no answer");
  return (*response)->kind == MethodResponse::Kind::Success ? (*response)->result.toString() : QStringLiteral("failed");
}

// Counts the events of one type a widget gets (its paints by default).
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget* widget, QEvent::Type type = QEvent::Paint) : m_type(type) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == m_type) ++count;
    return false;
  }
  int count = 0;

private:
  QEvent::Type m_type;
};

// A page with a button that rebuilds the page: its slot goes on with the page after the view took
// the new one.
class RebuildingPage : public QWidget {
public:
  RebuildingPage(EngineView& view, int generation) : m_view(view), m_generation(generation) {
    button = new QPushButton(QStringLiteral("Rebuild"), this);
    button->setGeometry(0, 0, 80, 30);
    QObject::connect(button, &QPushButton::clicked, this, [this] {
      m_view.setContent(new RebuildingPage(m_view, m_generation + 1));
      button->setText(QStringLiteral("Rebuilt")); // still this page's
      ++m_handled;
    });
  }
  int generation() const { return m_generation; }
  int handled() const { return m_handled; }
  QPushButton* button;

private:
  EngineView& m_view;
  int m_generation;
  int m_handled = 0;
};

} // namespace

class TestViewController : public QObject {
  Q_OBJECT
private slots:
  void projectResolvesAgainstTheProgramFolder() {
    Project project = Project::forDataFolder("data");
    QCOMPARE(project.appLibraryPath, QStringLiteral("data/libapp.so"));
    QCOMPARE(project.assetsPath, QStringLiteral("data/engine_assets"));
    QCOMPARE(project.icuDataPath, QStringLiteral("data/icudtl.dat"));
    QCOMPARE(project.resolve(project.appLibraryPath), QCoreApplication::applicationDirPath() + "/data/libapp.so");
    project.baseDir = "/opt/x";
    QCOMPARE(project.resolve("data/libapp.so"), QStringLiteral("/opt/x/data/libapp.so"));
  }

  void entryRunsOnTheEnginesQueueWithTheArguments() {
    ViewController controller(800, 600, testProject("libengine_test_app.so"));
    QVERIFY2(controller.engine(), qPrintable(controller.error()));
    QVERIFY(controller.view());
    QCOMPARE(controller.view()->size(), QSize(800, 600));
    QVERIFY(!controller.engine()->property("entryRuns").isValid()); // queued, not run in the constructor
    QTRY_COMPARE(controller.engine()->property("entryRuns").toInt(), 1);
    QCOMPARE(controller.engine()->property("entryArguments").toStringList(), (QStringList{"--cm", "grüße", ""}));
  }

  void failureLeavesNoEngineAndNoView_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("entry");
    QTest::newRow("library missing") << "libdoes_not_exist.so" << "";
    QTest::newRow("entry missing") << "libengine_test_app_no_entry.so" << "";
    QTest::newRow("named entry missing") << "libengine_test_app.so" << "other_entry";
  }
  void failureLeavesNoEngineAndNoView() {
    QFETCH(QString, library);
    QFETCH(QString, entry);
    Project project = testProject(library);
    project.entrypoint = entry;
    ViewController controller(100, 100, project);
    QVERIFY(!controller.engine());
    QVERIFY(!controller.view());
    QVERIFY(!controller.error().isEmpty());
  }

  void nextFrameCallbackRunsAfterTheFirstPaint() {
    ViewController controller(200, 100, testProject("libengine_test_app.so"));
    QVERIFY(controller.engine());
    // A frame is the window's handling of an update request.
    PaintCounter requests(controller.view()->window(), QEvent::UpdateRequest);
    int frames = 0;
    int requestsAtFirst = -1;
    int requestsAtNext = -1;
    QStringList order;
    controller.engine()->setNextFrameCallback([&] {
      ++frames;
      requestsAtFirst = requests.count;
      order << QStringLiteral("first");
      // Asked from within a frame's callback: waits for the frame after.
      controller.engine()->setNextFrameCallback([&] {
        requestsAtNext = requests.count;
        order << QStringLiteral("next frame");
      });
    });
    // A second waiter for the same frame does not replace the first.
    controller.engine()->setNextFrameCallback([&] { order << QStringLiteral("second"); });
    QCOMPARE(frames, 0);
    controller.view()->show();
    // The frame after may come before the poll looks, so the update requests tell the frames apart.
    QTRY_COMPARE(order, QStringList({"first", "second", "next frame"}));
    QVERIFY(requestsAtFirst >= 1);
    QVERIFY2(requestsAtNext > requestsAtFirst, "the waiter asked within a frame ran in that same frame");
    controller.engine()->forceRedraw();
    QCOMPARE(frames, 1); // once only
    QCOMPARE(order.size(), 3);
  }

  // Content that covers the whole view is drawn instead of the view: a frame still ends.
  void nextFrameCallbackRunsUnderOpaqueContent() {
    ViewController controller(200, 100, testProject("libengine_test_app.so"));
    QVERIFY(controller.engine());
    auto* cover = new QWidget;
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->setAutoFillBackground(true);
    controller.view()->setContent(cover);
    controller.view()->show();
    PaintCounter painted(cover);
    QVERIFY(QTest::qWaitForWindowExposed(controller.view()));
    QTRY_VERIFY(painted.count >= 1); // the first frame is drawn
    int frames = 0;
    controller.engine()->setNextFrameCallback([&] { ++frames; });
    QTRY_COMPARE(frames, 1);
    const int before = painted.count;
    cover->update(); // a frame nobody waits for
    QTRY_VERIFY(painted.count > before);
    QCoreApplication::processEvents(); // what the frame's end would have queued
    QCOMPARE(frames, 1);
  }

  // A page replaced from its own button's slot lives until the slot is done (under AddressSanitizer a
  // page freed at once is caught), is hidden at once, and is gone on the next turn of the loop.
  void contentReplacedFromItsOwnSlot() {
    Engine engine;
    EngineView view(engine);
    view.resize(200, 100);
    auto* first = new RebuildingPage(view, 1);
    view.setContent(first);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QPointer<RebuildingPage> old(first);
    QTest::mouseClick(first->button, Qt::LeftButton);
    QVERIFY(old);
    QCOMPARE(old->handled(), 1);
    QCOMPARE(old->button->text(), QStringLiteral("Rebuilt"));
    QVERIFY(old->isHidden());
    auto* second = static_cast<RebuildingPage*>(view.content());
    QVERIFY(second && second != old);
    QCOMPARE(second->generation(), 2);
    QVERIFY(second->isVisible());
    QCOMPARE(second->geometry(), view.rect());
    QTRY_VERIFY(!old);
    QCOMPARE(view.content(), second);
  }

  // A click on what takes no keys (a label, a page's empty part) leaves them where they are, so
  // typing goes on there; only a text field lets them go, as the engine's text input does.
  void aClickOnWhatTakesNoKeys_data() {
    QTest::addColumn<QString>("holder"); // what has the keys before the click
    QTest::addColumn<bool>("keeps");
    QTest::newRow("a view that takes keys keeps them") << "view" << true;
    QTest::newRow("a text field lets them go") << "field" << false;
    QTest::newRow("a read-only text keeps them") << "read-only" << true;
  }
  void aClickOnWhatTakesNoKeys() {
    QFETCH(QString, holder);
    QFETCH(bool, keeps);
    Engine engine;
    EngineView view(engine);
    view.resize(300, 100);
    auto* content = new QWidget;
    QWidget* keys = nullptr;
    if (holder == QLatin1String("view")) {
      keys = new QWidget(content);
      keys->setFocusPolicy(Qt::StrongFocus);
    } else {
      auto* field = new QLineEdit(content);
      field->setReadOnly(holder == QLatin1String("read-only"));
      keys = field;
    }
    keys->setGeometry(10, 10, 120, 30);
    auto* label = new QLabel(QStringLiteral("a title"), content);
    label->setGeometry(10, 50, 120, 30);
    view.setContent(content);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    keys->setFocus();
    QTRY_VERIFY(keys->hasFocus());
    QTest::mouseClick(label, Qt::LeftButton);
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(200, 80)); // the page's empty part
    QCOMPARE(QApplication::focusWidget() == keys, keeps);
    if (!keeps) QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&view));
    // A press on the holder itself gives it the keys, whatever it is.
    QTest::mouseClick(keys, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), keys);
  }

  // What the app sets in one window stays in that window: each engine runs the entry for itself
  // and routes its channel calls to its own app.
  void twoWindowsRunIndependently() {
    ViewController first(300, 200, testProject("libengine_test_app.so"));
    ViewController second(300, 200, testProject("libengine_test_app.so"));
    QVERIFY2(first.engine() && second.engine(), qPrintable(first.error() + second.error()));
    QTRY_VERIFY(first.engine()->property("entryRuns").toInt() == 1 &&
                second.engine()->property("entryRuns").toInt() == 1);
    QCOMPARE(callTestApp(*first.engine(), "set", Value("first window")), QStringLiteral("null"));
    QCOMPARE(callTestApp(*first.engine(), "get"), QStringLiteral("first window"));
    QCOMPARE(callTestApp(*second.engine(), "get"), QStringLiteral("null")); // unchanged
    QCOMPARE(callTestApp(*second.engine(), "set", Value("second window")), QStringLiteral("null"));
    QCOMPARE(callTestApp(*first.engine(), "get"), QStringLiteral("first window"));
  }

  void twoWindowsRunTheRealApp() {
    Project project = Project::forDataFolder("data");
    project.baseDir = qEnvironmentVariable("BRISEN_BIN_DIR");
    ViewController first(300, 200, project);
    ViewController second(300, 200, project);
    QVERIFY2(first.engine() && second.engine(), qPrintable(first.error() + second.error()));
    QTRY_VERIFY(first.view()->content() && second.view()->content());
    QVERIFY(first.view()->content() != second.view()->content());
    // Each engine owns its own app context.
    auto contexts = [](Engine* e) { return e->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(); };
    QCOMPARE(contexts(first.engine()), contexts(second.engine()));
    QVERIFY(contexts(first.engine()) >= 1);
  }
};

BRISEN_TEST_MAIN(TestViewController)
#include "test_view_controller.moc"
