// TextureModel and its textures against recording plugin platforms and a recording core: which
// textures are made and handed back per display, the hand-back order (pointer 0, wait, close), and
// answers that come after a texture's destruction started.

#include "models/desktop_render_texture.h"
#include "plugins/gpupane/gpupane.h"
#include "plugins/pixelpane/pixelpane.h"
#include "message_log.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The core, both plugins and the delay write to one shared list, so a test can compare the order
// of calls across all of them.
struct Log {
  QStringList lines;
  // Matches by prefix, so a shortened line counts a whole group: "core pixelbuffer" counts all
  // pointers handed over, hand-backs with pointer 0 included.
  int count(const QString& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.startsWith(prefix) ? 1 : 0;
    return n;
  }
  // Needs the whole line and gives -1 when it is absent, so callers must check for that before
  // comparing positions.
  int indexOf(const QString& line) const { return int(lines.indexOf(line)); }
};

// Holds its answers while `held`, until release().
class Gate : public QObject {
  Q_OBJECT
public:
  bool held = false;
  // The flag is read when a call arrives: calls made while it is set wait for the signal, others
  // pass without suspending.
  QCoro::Task<void> pass() {
    if (held) co_await qCoro(this, &Gate::released);
  }
  // The flag is cleared before the signal because the waiting coroutines resume from it, and a
  // further call they make to the gate must pass.
  void release() {
    held = false;
    emit released();
  }
signals:
  void released();
};

// Requests are logged before the gate, so a creation shows in the log even while its answer is
// held back. Pointers and closing are not gated.
class FakePixelpane : public PixelpanePlatform {
public:
  FakePixelpane(std::shared_ptr<Log> log, Gate& gate) : m_log(std::move(log)), m_gate(gate) {}
  std::optional<int64_t> nextAnswer; // none: answer 100 + key
  bool nullAnswer = false;
  bool noPointer = false;
  QCoro::Task<std::optional<int64_t>> createTexture(int64_t key) override {
    m_log->lines << QStringLiteral("pixelpane create %1").arg(key);
    co_await m_gate.pass();
    if (nullAnswer) co_return std::nullopt;
    // The id differs from the key, so a mix-up of the two shows: key 1 gives id 101.
    co_return 100 + key;
  }
  QCoro::Task<std::optional<uint64_t>> getTexturePtr(int64_t key) override {
    m_log->lines << QStringLiteral("pixelpane ptr %1").arg(key);
    if (noPointer) co_return std::nullopt;
    // Key 1 gives the pointer 0x1001, which the core then logs as "1001".
    co_return uint64_t(0x1000 + key);
  }
  QCoro::Task<bool> closeTexture(int64_t key) override {
    m_log->lines << QStringLiteral("pixelpane close %1").arg(key);
    co_return true;
  }

private:
  std::shared_ptr<Log> m_log;
  Gate& m_gate;
};

class FakeGpupane : public GpupanePlatform {
public:
  FakeGpupane(std::shared_ptr<Log> log, Gate& gate) : m_log(std::move(log)), m_gate(gate) {}
  QCoro::Task<std::optional<int64_t>> registerTexture() override {
    // The id is fixed before the gate, so ids follow the order of the calls whatever the order of
    // the answers: the first texture is 500, the next 501.
    const int64_t id = 500 + m_next++;
    m_log->lines << QStringLiteral("gpupane register");
    co_await m_gate.pass();
    co_return id;
  }
  QCoro::Task<std::optional<uint64_t>> output(int64_t id) override {
    m_log->lines << QStringLiteral("gpupane output %1").arg(id);
    co_return uint64_t(0x2000 + id);
  }
  QCoro::Task<std::optional<int64_t>> unregisterTexture(int64_t id) override {
    m_log->lines << QStringLiteral("gpupane unregister %1").arg(id);
    co_return id;
  }

private:
  std::shared_ptr<Log> m_log;
  Gate& m_gate;
  int m_next = 0;
};

// Stands for the core's side: it hands out texture keys and logs the pointers it is given in
// hexadecimal. A pointer of 0 is the hand-back, after which the core holds no texture for that
// display.
class FakeCore : public TextureCore {
public:
  FakeCore(std::shared_ptr<Log> log, bool gpu) : m_log(std::move(log)), m_gpu(gpu) {}
  // Keys start at 1, so when displays 0, 1 and 2 get their textures in that order, display n has
  // key n + 1.
  int32_t nextTextureKey() override { return ++m_key; }
  bool hasGpuTextureRender() override { return m_gpu; }
  void registerPixelbufferTexture(const QUuid&, int display, uint64_t pointer) override {
    m_log->lines << QStringLiteral("core pixelbuffer %1 %2").arg(display).arg(pointer, 0, 16);
  }
  void registerGpuTexture(const QUuid&, int display, uint64_t pointer) override {
    m_log->lines << QStringLiteral("core gpu %1 %2").arg(display).arg(pointer, 0, 16);
  }

private:
  std::shared_ptr<Log> m_log;
  bool m_gpu;
  int32_t m_key = 0;
};

// The tests change the public fields between calls to the model, and the next call sees the new
// values. A current display of -1 means all displays.
class FakeSession : public QObject, public TextureSession {
public:
  int displays = 3;
  int current = 0;
  bool multiUi = true;
  std::optional<int> shared;
  QString peerId = QStringLiteral("123456789");
  QString texturePeerId() const override { return peerId; }
  QUuid textureSessionId() const override { return QUuid(QStringLiteral("{6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f}")); }
  int peerDisplayCount() const override { return displays; }
  int peerCurrentDisplay() const override { return current; }
  bool peerSupportsMultiUiSession() const override { return multiUi; }
  std::optional<int> sharedCurrentDisplay() const override { return shared; }
};

// One session's textures over the fakes. The delay logs and answers at once unless real timers
// are asked for.
struct Fixture {
  explicit Fixture(bool gpu = false, bool realDelay = false) : log(std::make_shared<Log>()) {
    auto pixel = std::make_unique<FakePixelpane>(log, pixelGate);
    // The engine takes ownership in the next step, so the plain pointer is kept first, for tests
    // that change the plugin's answers.
    pixelpane = pixel.get();
    PixelpanePlatform::setInstanceFor(engine, std::move(pixel));
    GpupanePlatform::setInstanceFor(engine, std::make_unique<FakeGpupane>(log, gpuGate));
    TextureDeps deps;
    deps.core = std::make_shared<FakeCore>(log, gpu);
    deps.engine = &engine;
    if (!realDelay) {
      auto l = log;
      // Finishes without suspending, so a whole hand-back runs inside the call that starts it and
      // its log can be checked straight afterwards. Tests that need a hand-back still under way
      // ask for the real delay instead.
      deps.delay = [l](std::chrono::milliseconds ms) -> QCoro::Task<void> {
        l->lines << QStringLiteral("wait %1").arg(ms.count());
        co_return;
      };
    }
    model = std::make_unique<TextureModel>(&session, session, deps);
  }
  // The model works with the session, the engine and the plugins, so it goes before them.
  ~Fixture() { model.reset(); }

  uiengine::Engine engine;
  Gate pixelGate;
  Gate gpuGate;
  std::shared_ptr<Log> log;
  FakePixelpane* pixelpane = nullptr;
  FakeSession session;
  std::unique_ptr<TextureModel> model;
};

// Runs a task to its end and reports whether it got there within 5 seconds, with the event loop
// running meanwhile. The lambda captures nothing and takes the task as a parameter: parameters
// live in the coroutine's frame, whereas captures would vanish with the temporary lambda while the
// coroutine was still suspended.
template <class T> bool finish(QCoro::Task<T>&& task) {
  bool done = false;
  [](QCoro::Task<T> t, bool& d) -> QCoro::Task<void> {
    co_await t;
    d = true;
  }(std::move(task), done);
  return QTest::qWaitFor([&] { return done; }, 5000);
}

} // namespace

// With the logging delay and open gates the model's work is done when a call returns, so plain
// comparisons suffice. Tests with a held gate or the real timer need the waiting QTRY checks.
class TestTextureModel : public QObject {
  Q_OBJECT
private slots:
  void showingOneDisplayHandsBackTheOthers() {
    Fixture f;
    f.model->updateCurrentDisplay(-1);
    f.session.current = -1;
    f.model->updateCurrentDisplay(-1); // all three on show now; the first call made display 0's
    QCOMPARE(TextureModel::TestAccess::textureDisplays(*f.model), (std::vector<int>{0, 1, 2}));
    QCOMPARE(TextureModel::TestAccess::controlDisplays(*f.model), (std::vector<int>{0, 1, 2}));
    // Three in all, not four: the texture made for display 0 by the first call is kept by the
    // second.
    QCOMPARE(f.log->count("core pixelbuffer"), 3);

    // Cleared so that the lines counted below come from the change to one display alone.
    f.log->lines.clear();
    f.model->updateCurrentDisplay(1);
    QCOMPARE(TextureModel::TestAccess::textureDisplays(*f.model), std::vector<int>{1});
    QCOMPARE(TextureModel::TestAccess::controlDisplays(*f.model), std::vector<int>{1});
    // Displays 0 and 2: pointer 0 to the core, the wait, then the plugin closes their keys (1, 3).
    for (int display : {0, 2}) {
      const int key = display + 1;
      const int handBack = f.log->indexOf(QStringLiteral("core pixelbuffer %1 0").arg(display));
      const int close = f.log->indexOf(QStringLiteral("pixelpane close %1").arg(key));
      QVERIFY2(handBack >= 0 && close > handBack, qPrintable(f.log->lines.join('\n')));
    }
    QCOMPARE(f.log->count("pixelpane close"), 2);
    QCOMPARE(f.log->count("wait 100"), 2);
    // Display 1 has key 2 and so id 102; finding it unchanged shows that its texture was kept and
    // not made again.
    QCOMPARE(TextureModel::TestAccess::control(*f.model, 1)->textureId.value(), int64_t(102));
  }

  void allDisplaysMakesTexturesForEachAndRemovesNone() {
    Fixture f(true);
    f.session.displays = 2;
    f.session.current = -1;
    f.model->updateCurrentDisplay(-1);
    QCOMPARE(TextureModel::TestAccess::textureDisplays(*f.model), (std::vector<int>{0, 1}));
    QVERIFY(TextureModel::TestAccess::gpuTexture(*f.model, 0) && TextureModel::TestAccess::gpuTexture(*f.model, 1));
    QCOMPARE(f.log->count("pixelpane close"), 0);
    // Each display gets a texture of both kinds when the core can render on the GPU: two GPU
    // pointers and two pixel buffers.
    QCOMPARE(f.log->count("core gpu"), 2);
    QCOMPARE(f.log->count("core pixelbuffer"), 2);
  }

  // A GPU texture object exists for the display even so, but it stays unsupported, and neither
  // making nor destroying it may reach the plugin or the core.
  void withoutGpuRenderingNoGpuTextureIsRegistered() {
    Fixture f(false);
    f.model->updateCurrentDisplay(0);
    auto gpu = TextureModel::TestAccess::gpuTexture(*f.model, 0);
    QVERIFY(gpu);
    QVERIFY(!GpuTexture::TestAccess::supported(*gpu));
    QCOMPARE(f.log->count("gpupane"), 0);
    QVERIFY(finish(gpu->destroy(true)));
    QCOMPARE(f.log->count("gpupane"), 0);
    QCOMPARE(f.log->count("core gpu"), 0);
  }

  void destroyingTwiceClosesOnceAfterHandingBack() {
    Fixture f;
    f.model->updateCurrentDisplay(0);
    auto texture = TextureModel::TestAccess::pixelbufferTexture(*f.model, 0);
    QVERIFY(PixelbufferTexture::TestAccess::handedToCore(*texture));
    f.log->lines.clear();
    QVERIFY(finish(texture->destroy(true)));
    QVERIFY(finish(texture->destroy(true)));
    // The order is the rule here: closing the texture before the core has received pointer 0 would
    // leave the core with the address of a closed texture. The second destruction adds no line,
    // because the key is already -1.
    QCOMPARE(f.log->lines, (QStringList{"core pixelbuffer 0 0", "wait 100", "pixelpane close 1"}));
    QCOMPARE(PixelbufferTexture::TestAccess::textureKey(*texture), int64_t(-1));
  }

  void overlappingDestructionsCloseOnce() {
    Fixture f(false, true); // the real 100 ms timer keeps the first one running
    f.model->updateCurrentDisplay(0);
    auto texture = TextureModel::TestAccess::pixelbufferTexture(*f.model, 0);
    bool first = false;
    // The coroutine runs at once up to the 100 ms wait and then returns here, leaving the
    // destruction half done. Its parameters hold the texture and the flag until it resumes.
    [](std::shared_ptr<PixelbufferTexture> t, bool& d) -> QCoro::Task<void> {
      co_await t->destroy(true);
      d = true;
    }(texture, first);
    QVERIFY(PixelbufferTexture::TestAccess::destroying(*texture));
    QVERIFY(finish(texture->destroy(true))); // completes at once: one is running
    // The second call must return without waiting for the first, which is still in its 100 ms
    // here.
    QVERIFY(!first);
    QTRY_VERIFY(first);
    QCOMPARE(f.log->count("pixelpane close"), 1);
    QCOMPARE(f.log->count("core pixelbuffer 0 0"), 1);
  }

  void destroyedBeforeThePluginAnsweredIsClosedAndNeverHandedToTheCore_data() {
    QTest::addColumn<bool>("gpu");
    QTest::newRow("pixel buffer") << false;
    QTest::newRow("gpu") << true;
  }
  void destroyedBeforeThePluginAnsweredIsClosedAndNeverHandedToTheCore() {
    QFETCH(bool, gpu);
    Fixture f(gpu);
    (gpu ? f.gpuGate : f.pixelGate).held = true;
    // The gate of the kind under test is shut, so this texture stops half made; the other kind
    // passes through its own open gate.
    f.model->updateCurrentDisplay(0);
    f.model->updateCurrentDisplay(1); // display 0 goes while its texture is still being made
    (gpu ? f.gpuGate : f.pixelGate).release();
    // Display 1, made meanwhile, goes on to the core as usual.
    if (gpu) QTRY_VERIFY(GpuTexture::TestAccess::handedToCore(*TextureModel::TestAccess::gpuTexture(*f.model, 1)));
    else QTRY_VERIFY(PixelbufferTexture::TestAccess::handedToCore(*TextureModel::TestAccess::pixelbufferTexture(*f.model, 1)));
    if (gpu) {
      QTRY_COMPARE(f.log->count("gpupane unregister"), 1);
      // The count goes by prefix: the pointer for id 500 would be 0x2000 + 500, logged as "21f4",
      // so any such line for display 0 begins this way. A hand-back with pointer 0 would not
      // match.
      QCOMPARE(f.log->count("core gpu 0 2"), 0); // no pointer of display 0 reached the core
      QCOMPARE(f.log->count("gpupane output 500"), 0);
    } else {
      // The late answer must still lead to a close: by then the plugin has made the texture, and
      // the model no longer keeps it.
      QTRY_COMPARE(f.log->count("pixelpane close 1"), 1);
      // The pointer for key 1 would be logged as "1001", which this prefix covers.
      QCOMPARE(f.log->count("core pixelbuffer 0 1"), 0);
      QCOMPARE(f.log->count("pixelpane ptr 1"), 0);
    }
    // The display no longer shown gets no control back from the late answer.
    QCOMPARE(TextureModel::TestAccess::controlDisplays(*f.model), std::vector<int>{1});
  }

  // A null answer to the creation is the id -2, handed on like any id: the display's control holds
  // it and the plugin is asked for the pointer, which it has none of for that key.
  void aNullTextureIdIsHandedOnAsMinusTwo() {
    Fixture f;
    f.pixelpane->nullAnswer = true;
    // Without a pointer there is nothing to give the core, so the texture counts as not handed
    // over although it has an id.
    f.pixelpane->noPointer = true;
    f.model->updateCurrentDisplay(0);
    auto texture = TextureModel::TestAccess::pixelbufferTexture(*f.model, 0);
    QCOMPARE(PixelbufferTexture::TestAccess::textureId(*texture), int64_t(-2));
    QCOMPARE(f.log->count("pixelpane ptr 1"), 1);
    QVERIFY(!PixelbufferTexture::TestAccess::handedToCore(*texture));
    QCOMPARE(f.log->count("core pixelbuffer"), 0);
    const TextureModel::Control* control = TextureModel::TestAccess::control(*f.model, 0);
    QVERIFY(control);
    QCOMPARE(TextureModel::Control::TestAccess::rgbaTextureId(*control), int64_t(-2));
    QCOMPARE(control->textureId.value(), int64_t(-2));
    // Its key was set: destruction still closes whatever the plugin made.
    QVERIFY(finish(texture->destroy(true)));
    QCOMPARE(f.log->count("pixelpane close 1"), 1);
  }

  // A control keeps both ids and shows the one that fits its type, pixel buffer at first. Setting
  // the id of the other kind is remembered without changing what shows: after the switch to GPU, a
  // new pixel buffer id 8 leaves 9 on show.
  void controlsFollowTheTextureType() {
    Fixture f;
    f.model->setRgbaTextureId(0, 7);
    f.model->setGpuTextureId(0, 9);
    QCOMPARE(TextureModel::TestAccess::control(*f.model, 0)->textureId.value(), int64_t(7));
    f.model->setTextureType(0, true);
    QCOMPARE(TextureModel::TestAccess::control(*f.model, 0)->textureId.value(), int64_t(9));
    f.model->setRgbaTextureId(0, 8);
    QCOMPARE(TextureModel::Control::TestAccess::rgbaTextureId(*TextureModel::TestAccess::control(*f.model, 0)),
             int64_t(8));
    QCOMPARE(TextureModel::TestAccess::control(*f.model, 0)->textureId.value(), int64_t(9));
  }

  // Setting the type for display 1 must also mark the shared current display 0, although no id was
  // ever set for either of them.
  void withoutMultiUiSessionsTheSharedDisplayFollowsTheType() {
    Fixture f;
    f.session.multiUi = false;
    f.session.shared = 0;
    f.model->setTextureType(1, true);
    QVERIFY(TextureModel::TestAccess::control(*f.model, 0) &&
            TextureModel::Control::TestAccess::isGpuTexture(*TextureModel::TestAccess::control(*f.model, 0)));
    QVERIFY(TextureModel::Control::TestAccess::isGpuTexture(*TextureModel::TestAccess::control(*f.model, 1)));
  }

  void pageDisposeOfAMovedTabDoesNotTellTheCore_data() {
    QTest::addColumn<bool>("closeSession");
    QTest::newRow("session closes") << true;
    QTest::newRow("tab moved to another window") << false;
  }
  // When the session closes, each kind goes through the full hand-back, pixel buffer before GPU
  // texture. For a moved tab the plugins still close their textures, but the core gets no pointer
  // 0 and there is no wait.
  void pageDisposeOfAMovedTabDoesNotTellTheCore() {
    QFETCH(bool, closeSession);
    Fixture f(true);
    f.model->updateCurrentDisplay(0);
    f.log->lines.clear();
    QVERIFY(finish(f.model->onRemotePageDispose(closeSession)));
    const QStringList told{"core pixelbuffer 0 0", "wait 100", "pixelpane close 1", "core gpu 0 0", "wait 100",
                           "gpupane unregister 500"};
    const QStringList untold{"pixelpane close 1", "gpupane unregister 500"};
    QCOMPARE(f.log->lines, closeSession ? told : untold);
  }

  void texturesLogTheirPeerWithoutItsKey() {
    // The texture messages are debug output, so the rule has to be on before the fixture makes
    // anything. Rules hold for the whole process, hence the second call once the fixture is gone.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.models.texture.debug=true"));
    MessageLog messages;
    {
      Fixture f(true);
      // The key sits inside the peer id itself, so the id must be masked before it is logged. The
      // four messages expected below are two kinds of texture, each made once and destroyed once.
      f.session.peerId = QStringLiteral("123@srv?key=s3cret");
      f.model->updateCurrentDisplay(0);
      QVERIFY(finish(f.model->onRemotePageDispose(true)));
    }
    QLoggingCategory::setFilterRules(QString());
    // Made and destroyed, pixel buffer and GPU texture alike.
    QCOMPARE(messages.count(QStringLiteral("peerId: 123@srv?key=***")), 4);
    QCOMPARE(messages.count(QStringLiteral("s3cret")), 0);
  }

  // A hand-back still waiting when the window ends (its engine goes) ends with it: nothing of the
  // texture outlives the window, and nothing more is asked of the core or the plugins.
  void aHandBackWaitingAsTheWindowEndsEndsWithIt_data() {
    QTest::addColumn<bool>("gpu");
    QTest::newRow("pixel buffer") << false;
    QTest::newRow("gpu") << true;
  }
  void aHandBackWaitingAsTheWindowEndsEndsWithIt() {
    QFETCH(bool, gpu);
    // The real timer is needed: with the logging delay the hand-back would be finished before the
    // fixture could be taken away.
    auto f = std::make_unique<Fixture>(gpu, true);
    f->model->updateCurrentDisplay(0);
    // A weak pointer, so that the test does not keep alive the very texture whose end it checks.
    std::weak_ptr<QObject> texture;
    if (gpu) texture = TextureModel::TestAccess::gpuTexture(*f->model, 0);
    else texture = TextureModel::TestAccess::pixelbufferTexture(*f->model, 0);
    QVERIFY(!texture.expired());
    // The log has to outlive the fixture for the comparison at the end.
    const std::shared_ptr<Log> log = f->log;
    f->model->updateCurrentDisplay(1); // display 0's textures are handed back: the 100 ms wait runs
    QCOMPARE(log->count(gpu ? "core gpu 0 0" : "core pixelbuffer 0 0"), 1);
    // The model has dropped display 0 by now, yet the texture is still alive while its hand-back
    // waits.
    QVERIFY(!texture.expired());
    const int lines = int(log->lines.size());
    f.reset();
    QVERIFY(texture.expired());
    // No new line means that the plugin was not asked to close the texture after the fixture's
    // end.
    QCOMPARE(int(log->lines.size()), lines);
  }

  void aGoneSessionMakesNothing() {
    Fixture f;
    // Made on the heap so that it can be deleted while the model still exists.
    auto* session = new FakeSession;
    TextureDeps deps;
    deps.core = std::make_shared<FakeCore>(f.log, false);
    deps.engine = &f.engine;
    // The model gets the session twice, as an object whose end it can notice and as the interface
    // it asks. After the deletion it must check the first before it touches the second.
    TextureModel model(session, *session, deps);
    delete session;
    model.updateCurrentDisplay(0);
    QVERIFY(TextureModel::TestAccess::textureDisplays(model).empty());
  }
};

// Gate and the test class both use Q_OBJECT in this .cpp file, so the .moc include below has to
// come after both.
BRISEN_TEST_MAIN(TestTextureModel)
#include "test_texture_model.moc"
