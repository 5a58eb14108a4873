// Session windows as the program opens them, offscreen against the stand-in core's demo peers:
// the tab's page makes its session object and shows its frames (from the image model, or from the
// video texture when the texture plugin is there); the core's prompts open the real dialogs over
// the page; reconnecting brings the frames back; the chat window blocks the page beside it and
// reopens where it was left; the mobile-actions bar's placement.
#include "context/shared_state.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/draggable_mobile_actions.h"
#include "widgets/overlay.h"
#include "desktop/pages/image_paint.h"
#include "models/canvas_model.h"
#include "desktop/pages/remote_tab_page.h"
#include "context/app_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/session_texture_model.h"
#include "plugins/pixelpane/pixelpane_plugin.h"

#include "bridge_fixture.h"
#include "stand_in_core.h"
#include "tests/app/widgets/dialog_window.h"
#include "test_main.h"
#include "wait_until.h"

#include <uiengine/view.h>

#include <uiengine/registrar.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

const char* kOpenPeer = "700100200";
const char* kGuardedPeer = "700100300";

// The stand-in core's demo peers, scripted through its session test interface.
struct SessionWindowPeers {
  explicit SessionWindowPeers(StandInCore& core) : core(core) {}
  template <class F> F fn(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(core.handle(), name));
    if (!f) qFatal("the stand-in core lacks %s", name);
    return f;
  }
  void reset() { fn<void (*)()>("tavrisol_test_session_reset")(); }
  bool put(const std::string& json) { return fn<bool (*)(const char*)>("tavrisol_test_session_put_peer")(json.c_str()); }
  bool sendEvent(QUuid session, const std::string& text) {
    return fn<bool (*)(const char*, const char*)>("tavrisol_test_session_send_event")(
        session.toString(QUuid::WithoutBraces).toStdString().c_str(), text.c_str());
  }
  StandInCore& core;
};

std::string demoPeer(const char* id, const std::string& extra = std::string()) {
  return std::string("{\"id\": \"") + id + "\", \"frame_interval_ms\": 30, "
         "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}]" + extra + "}";
}

// A remote-desktop window started with one session, as the main window launches it.
struct RemoteWindow {
  RemoteWindow(const char* peer, QUuid session, bool withTexturePlugin = false)
      : sessionId(session),
        window(QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                           QStringLiteral("{\"type\":1,\"id\":\"%1\",\"password\":null,\"forceRelay\":false,\"session_id\":\"%2\"}")
                               .arg(QLatin1String(peer), session.toString(QUuid::WithoutBraces))}),
        peerId(QLatin1String(peer)), texturePlugin(withTexturePlugin) {
    if (withTexturePlugin)
      PixelpanePluginRegisterWithRegistrar(window.engine.registrarForPlugin(kPixelpaneRegistrarName));
    // The view fills its window, as the runner's window lays it out.
    auto* fill = new QVBoxLayout(&window.host);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(window.engine.view());
  }
  // Without the textures' plugin the page shows the frame image (the core then sends its frames).
  bool start() {
    if (!window.start()) return false;
    if (!texturePlugin && ffi()) ffi()->imageModel().setUseTextureRender(false);
    return true;
  }
  AppContext& app() { return *window.app; }
  ConnectionTabPageState& tabs() { return *ConnectionTabPageState::of(app()); }
  SessionPageBase* page() { return tabs().selectedPage(); }
  FFI* ffi() { return tabs().sessionOf(peerId); }
  QWidget* view() { return page() ? SessionPageBase::TestAccess::imagePaint(*page()) : nullptr; }
  bool framesShown(uint64_t atLeast = 2) {
    return waitUntil([&] { return page() && SessionPageBase::TestAccess::paintedFrames(*page()) >= atLeast; }, 10000);
  }

  // The dialog frames shown over the page, the newest last.
  QList<CustomAlertDialog*> dialogs() {
    QList<CustomAlertDialog*> out;
    for (auto* entry : window.host.findChildren<DialogOverlayEntry*>())
      if (entry->isVisible())
        if (auto* frame = entry->findChild<CustomAlertDialog*>()) out << frame;
    return out;
  }
  CustomAlertDialog* top() {
    const auto all = dialogs();
    return all.isEmpty() ? nullptr : all.last();
  }
  // Every text of the top dialog, joined.
  QString topText() {
    QStringList texts;
    if (CustomAlertDialog* frame = top())
      for (QLabel* label : frame->findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    return texts.join(QLatin1Char('|'));
  }
  bool topSays(const QString& part) {
    return waitUntil([&] { return topText().contains(part); }, 10000);
  }

  QUuid sessionId;
  DialogWindow window;
  QString peerId;
  bool texturePlugin = false;
};

// Whether the view shows about a whole frame: pixels that are neither the window's background nor
// the image area's black, against the frame's size at the canvas scale.
bool showsAFrame(QWidget* view, double scale, QSize frame = QSize(320, 200)) {
  const QImage shot = view->grab().toImage();
  const QRgb background = view->palette().color(QPalette::Window).rgb();
  int other = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4)
      if (shot.pixel(x, y) != background && qGray(shot.pixel(x, y)) != 0) ++other;
  return other * 16.0 > 0.5 * frame.width() * frame.height() * scale * scale;
}

} // namespace

class TestSessionWindow : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<SessionWindowPeers> peers;

private slots:
  void init() {
    core.reset();
    peers = std::make_unique<SessionWindowPeers>(core);
    peers->reset();
    QVERIFY(peers->put(demoPeer(kOpenPeer)));
    QVERIFY(peers->put(demoPeer(kGuardedPeer, ", \"password\": \"pw\"")));
  }
  void cleanup() {
    peers->reset();
    core.reset();
  }

  // The tab's page makes the session object under the peer id, starts it once the window's core
  // is open, and paints its frames: from the image model, or from the texture when the texture
  // plugin is there (the core then draws into it and sends no frame notices).
  void aSessionConnectsAndShowsFrames_data() {
    QTest::addColumn<bool>("texturePlugin");
    QTest::newRow("image") << false;
    QTest::newRow("texture") << true;
  }
  void aSessionConnectsAndShowsFrames() {
    QFETCH(bool, texturePlugin);
    const QUuid session = QUuid::createUuid();
    RemoteWindow w(kOpenPeer, session, texturePlugin);
    QVERIFY(w.start());
    QVERIFY(w.ffi());
    QCOMPARE(w.ffi()->sessionId, session);
    QCOMPARE(&w.app().container().find<FFI>(w.peerId), w.ffi());
    QVERIFY(w.app().container().isRegistered<CurrentDisplayState::Value>(CurrentDisplayState::tag(w.peerId)));
    // The window's app-wide session object is there and never started.
    QVERIFY(&w.app().globalFFI() != w.ffi());
    QVERIFY(w.app().globalFFI().id.isEmpty());
    QVERIFY(!FFI::TestAccess::hasStream(w.app().globalFFI()));

    QVERIFY(w.framesShown(3));
    QCOMPARE(w.ffi()->id, w.peerId);
    QCOMPARE(core.calls("session_add_sync"), int64_t(1));
    QVERIFY(showsAFrame(w.view(), w.ffi()->canvasModel().scale));
    auto* textures = dynamic_cast<SessionTextureModel*>(&w.ffi()->textureModel());
    QVERIFY(textures);
    if (texturePlugin) {
      // The display on show got its texture, and the frames now come through it.
      QVERIFY(waitUntil([&] { return TextureModel::TestAccess::pixelbufferTexture(textures->model(), 0) &&
                                     PixelbufferTexture::TestAccess::handedToCore(*TextureModel::TestAccess::pixelbufferTexture(textures->model(), 0)); }));
      const uint64_t before = SessionPageBase::TestAccess::paintedFrames(*w.page());
      QVERIFY(waitUntil([&] { return SessionPageBase::TestAccess::paintedFrames(*w.page()) >= before + 3; }, 10000));
      QVERIFY(showsAFrame(w.view(), w.ffi()->canvasModel().scale));
    } else {
      QVERIFY(w.ffi()->imageModel().image());
      QVERIFY(!TextureModel::TestAccess::pixelbufferTexture(textures->model(), 0) || !PixelbufferTexture::TestAccess::handedToCore(*TextureModel::TestAccess::pixelbufferTexture(textures->model(), 0)));
    }
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      w.window.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/session_frames_%1.png")
                                    .arg(QLatin1String(QTest::currentDataTag())));

    // Closing the tab closes the session object and the core's session, and forgets both.
    QPointer<FFI> ffi = w.ffi();
    w.tabs().controller().closeBy(w.peerId);
    QVERIFY(waitUntil([&] { return core.calls("session_close") == 1 && !ffi; }));
    QVERIFY(!w.app().container().isRegistered<FFI>(w.peerId));
    QVERIFY(!w.app().container().isRegistered<CurrentDisplayState::Value>(CurrentDisplayState::tag(w.peerId)));
  }

  // A peer that asks for a password: the real password dialog opens over the page; a wrong one
  // brings the real wrong-password box, whose Retry asks again; the right one shows the frames.
  void aPasswordPromptOpensTheRealDialog() {
    RemoteWindow w(kGuardedPeer, QUuid::createUuid());
    QVERIFY(w.start());
    QVERIFY(waitUntil([&] { return w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("password")); }, 10000));
    CustomAlertDialog* prompt = w.top();
    QLineEdit* field = prompt->findChild<QLineEdit*>(QStringLiteral("password"));
    QVERIFY(field);
    // It lies over the session's own page.
    QVERIFY(w.page()->isAncestorOf(prompt));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("wrong"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(w.topSays(QStringLiteral("Wrong Password")));
    QCOMPARE(core.calls("session_login"), int64_t(1));
    QCOMPARE(SessionPageBase::TestAccess::paintedFrames(*w.page()), uint64_t(0));

    QAbstractButton* retry = buttonNamed(w.top(), QStringLiteral("Retry"));
    QVERIFY(retry);
    retry->click();
    QVERIFY(waitUntil([&] { return w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("password")); }));
    field = w.top()->findChild<QLineEdit*>(QStringLiteral("password"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("pw"));
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      w.window.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/session_password.png"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(w.framesShown());
    QCOMPARE(core.calls("session_login"), int64_t(2));
    // The first frame took every box of the session away.
    QVERIFY(waitUntil([&] { return w.dialogs().isEmpty(); }));
  }

  // Reconnecting shows the "Connecting..." box until the peer's frames come back, which take
  // the box away: at once after a restart notice, or by the box's own retry after its delay.
  void aReconnectBringsTheFramesBack_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("restart shown") << R"({"name":"msgbox","type":"restarting-show","title":"Restarting remote device","text":"x","link":"","hasRetry":""})";
    QTest::newRow("error with retry") << R"({"name":"msgbox","type":"error","title":"Connection Error","text":"Connection reset","link":"","hasRetry":"true"})";
  }
  void aReconnectBringsTheFramesBack() {
    QFETCH(QString, event);
    RemoteWindow w(kOpenPeer, QUuid::createUuid());
    QVERIFY(w.start());
    QVERIFY(w.framesShown());
    QVERIFY(peers->sendEvent(w.sessionId, event.toStdString()));
    QVERIFY(waitUntil([&] { return core.calls("session_reconnect") == 1; }, 10000));
    // The frames after the reconnect are a new first image: the boxes go.
    QVERIFY(waitUntil([&] { return w.dialogs().isEmpty() && !w.ffi()->ffiModel().firstImagePending(); }, 10000));
    const uint64_t before = SessionPageBase::TestAccess::paintedFrames(*w.page());
    QVERIFY(w.framesShown(before + 2));
    QCOMPARE(core.calls("session_add_sync"), int64_t(1));
    QCOMPARE(core.calls("session_close"), int64_t(0));
  }

  // The chat window over the page blocks the page beside it: a click there only takes the focus
  // from the chat (and dims its title); a click on the chat takes it back.
  void theChatWindowBlocksThePageBesideIt() {
    RemoteWindow w(kOpenPeer, QUuid::createUuid());
    QVERIFY(w.start());
    QVERIFY(w.framesShown());
    ChatModel& chat = w.ffi()->chatModel();
    auto* overlay = w.page()->findChild<BlockableOverlay*>();
    QVERIFY(overlay);
    BlockableOverlayState& state = *SessionPageBase::TestAccess::overlayState(*w.page());
    QVERIFY(!state.middleBlocked().value());

    chat.showChatWindowOverlay(QPointF(20, 80));
    QVERIFY(chat.isChatWindowShown());
    QVERIFY(ChatModel::TestAccess::chatWindowFocused(chat).value());
    QVERIFY(state.middleBlocked().value());
    QVERIFY(overlay->isAncestorOf(ChatModel::TestAccess::chatWindow(chat)));
    QVERIFY(BlockableOverlay::TestAccess::middleLayer(*overlay)->isVisible());
    // A second show keeps the one window.
    QWidget* first = ChatModel::TestAccess::chatWindow(chat);
    chat.showChatWindowOverlay();
    QCOMPARE(ChatModel::TestAccess::chatWindow(chat), first);

    // Beside the chat window: the middle layer takes the click, the page gets none.
    const QPoint beside(overlay->width() - 20, overlay->height() - 20);
    QCOMPARE(overlay->childAt(beside), BlockableOverlay::TestAccess::middleLayer(*overlay));
    QTest::mouseClick(BlockableOverlay::TestAccess::middleLayer(*overlay), Qt::LeftButton, {}, beside);
    QVERIFY(!state.middleBlocked().value());
    QVERIFY(!ChatModel::TestAccess::chatWindowFocused(chat).value());
    QVERIFY(overlay->childAt(beside) !=
            BlockableOverlay::TestAccess::middleLayer(*overlay)); // the next click reaches the page

    // On the chat window: it is active again and blocks the page again.
    QWidget* title = ChatModel::TestAccess::chatWindow(chat)->findChild<QWidget*>(QStringLiteral("chatTitle"));
    QVERIFY(title);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(ChatModel::TestAccess::chatWindowFocused(chat).value());
    QVERIFY(state.middleBlocked().value());

    // Closing it unblocks the page; the session's close takes a shown window along too.
    auto* close = ChatModel::TestAccess::chatWindow(chat)->findChild<QToolButton*>(QStringLiteral("chatClose"));
    QVERIFY(close);
    close->click();
    QVERIFY(!chat.isChatWindowShown());
    QVERIFY(!state.middleBlocked().value());
    chat.toggleChatOverlay();
    QVERIFY(chat.isChatWindowShown());
    QPointer<QWidget> shown = ChatModel::TestAccess::chatWindow(chat);
    await(w.ffi()->close(false));
    QVERIFY(!chat.isChatWindowShown());
    QVERIFY(shown && shown->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!shown);
    QVERIFY(!state.middleBlocked().value());
  }

  // A chat window dragged in one session window opens there in the next one: the window's start
  // loads the stored positions.
  void aDraggedChatWindowReopensWhereItWasLeft() {
    QPointF left;
    {
      RemoteWindow w(kOpenPeer, QUuid::createUuid());
      QVERIFY(w.start());
      ChatModel& chat = w.ffi()->chatModel();
      chat.showChatWindowOverlay(QPointF(20, 80));
      auto* draggable = qobject_cast<Draggable*>(ChatModel::TestAccess::chatWindow(chat));
      QVERIFY(draggable);
      for (int i = 0; i < 5; ++i) draggable->onPanUpdate(QPointF(30, 12));
      left = Draggable::TestAccess::position(*draggable).position();
      QCOMPARE(left, QPointF(170, 140));
      QCOMPARE(ChatModel::TestAccess::chatWindowPosition(chat), left);
    } // the window ends: its pending write is flushed
    RemoteWindow later(kOpenPeer, QUuid::createUuid());
    QVERIFY(later.start());
    QCOMPARE(draggablePositions(later.app()).chat.position(), left);
    later.ffi()->chatModel().showChatWindowOverlay(QPointF(20, 80));
    QCOMPARE(ChatModel::TestAccess::chatWindow(later.ffi()->chatModel())->pos(), left.toPoint());
  }

  // The mobile-actions bar: its scale, its place before it shows, the whole bar as drag handle,
  // and its buttons.
  void mobileActionsScale_data() {
    QTest::addColumn<double>("canvasScale");
    QTest::addColumn<double>("scale");
    QTest::newRow("small canvas: the floor") << 0.2 << 0.85;
    QTest::newRow("at the floor") << 0.425 << 0.85;
    QTest::newRow("twice the canvas") << 0.75 << 1.5;
  }
  void mobileActionsScale() {
    QFETCH(double, canvasScale);
    QFETCH(double, scale);
    QCOMPARE(DraggableMobileActions::scaleFor(canvasScale), scale);
  }
  void mobileActionsPlace_data() {
    QTest::addColumn<QString>("stored"); // empty: invalid
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("placed");
    QTest::newRow("invalid: bottom centre") << "" << 1.0 << QPointF(400, 675);
    QTest::newRow("invalid, scaled") << "" << 2.0 << QPointF(300, 550);
    QTest::newRow("inside stays") << "10.0,20.0" << 1.0 << QPointF(10, 20);
    QTest::newRow("past the right and bottom") << "950.0,790.0" << 1.0 << QPointF(800, 727);
  }
  void mobileActionsPlace() {
    QFETCH(QString, stored);
    QFETCH(double, scale);
    QFETCH(QPointF, placed);
    DraggableKeyPosition position(QStringLiteral("draggablePositionMobile"));
    QObject owner;
    position.load({[&](const QString&) { return stored; }, [](const QString&, const QString&) {}}, &owner);
    DraggableMobileActions::place(position, scale, QSizeF(1000, 800));
    QCOMPARE(position.position(), placed);
  }
  void mobileActionsBar() {
    QWidget overlay;
    overlay.resize(1000, 800);
    DraggableKeyPosition position(QStringLiteral("draggablePositionMobile"));
    QObject owner;
    int writes = 0;
    QString written;
    position.load({[](const QString&) { return QString(); },
                   [&](const QString&, const QString& value) {
                     ++writes;
                     written = value;
                   }},
                  &owner);
    DraggableMobileActions::place(position, 1.0, overlay.size());
    QStringList pressed;
    MobileActionsCallbacks callbacks{[&] { pressed << "back"; }, [&] { pressed << "home"; }, [&] { pressed << "recent"; },
                                     [&] { pressed << "hide"; }};
    auto* bar = new DraggableMobileActions(1.0, position, callbacks, &overlay);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    QCOMPARE(bar->size(), QSize(200, 45));
    QCOMPARE(bar->pos(), QPoint(400, 675));
    const auto buttons = DraggableMobileActions::TestAccess::buttons(*bar);
    QCOMPARE(buttons.size(), 4);
    for (QToolButton* b : buttons) b->click();
    QCOMPARE(pressed, (QStringList{"back", "home", "recent", "hide"}));
    QVERIFY(bar->findChild<QWidget*>(QStringLiteral("mobileDivider")));

    // A drag that starts on the bar (not on a button) moves it; it is stored once, when it rests.
    QWidget* handle = bar->findChild<QWidget*>(QStringLiteral("mobileActionsBar"));
    QVERIFY(handle);
    const QPoint grip(handle->width() - 3, handle->height() / 2);
    QVERIFY(handle->childAt(grip) == nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    const QPointF origin = handle->mapToGlobal(QPointF(grip)); // the pointer's path on the screen
    for (int i = 1; i <= 10; ++i) {
      QMouseEvent move(QEvent::MouseMove, QPointF(grip), origin + QPointF(-10.0 * i, 0), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(handle, &move);
    }
    QCOMPARE(bar->pos(), QPoint(300, 675));
    QCOMPARE(writes, 0);
    QTRY_COMPARE_WITH_TIMEOUT(writes, 1, 3000);
    QCOMPARE(written, QStringLiteral("300.0,675.0"));
  }
};

BRISEN_TEST_MAIN(TestSessionWindow)
#include "test_session_window.moc"
