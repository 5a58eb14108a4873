// The session object against the stand-in core's demo peers: how start adds and opens the session,
// the kinds, the frames path (acknowledged once on every path, the first-image steps, an image that
// is the model's own), the record that is dropped after "close", dispatch of toasts and
// permissions, the per-peer states it sets for the pages, the calls its stand-in models keep, and
// the hand-over record.
#include "models/cached_peer_data.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/server_model.h"
#include "models/input_model.h"
#include "models/model_call_recorder.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/virtual_mouse_mode.h"
#include "generated_bridge/tavrisol_impl.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include "bridge_fixture.h"
#include "session_fixture.h"
#include "message_log.h"
#include "test_main.h"

#include <dlfcn.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <mutex>

#include <qcoro/qcorotimer.h>

// Which of the account's, the server's and the peer lists' models a session object made, and which
// of those that show or drive a remote desktop.
struct FfiTestAccess {
  // The member pointers are tested directly, because an accessor such as inputModel() gives a
  // usable model even on a session that has made none yet. Going through the accessors here would
  // spoil the very thing that is measured. The seven app-wide lists come first and "peer tabs"
  // last, so a caller can compare the first seven entries and leave the tabs out.
  static QStringList made(const FFI& ffi) {
    return named({{bool(ffi.m_userModel), "user"},
                  {bool(ffi.m_serverModel), "server"},
                  {bool(ffi.m_abModel), "address book"},
                  {bool(ffi.m_groupModel), "group"},
                  {bool(ffi.m_recentPeersModel), "recent peers"},
                  {bool(ffi.m_favoritePeersModel), "favourite peers"},
                  {bool(ffi.m_lanPeersModel), "discovered peers"},
                  {bool(ffi.m_peerTabModel), "peer tabs"}});
  }
  // Works like made(), for the models that belong to one connection. The names are the words the
  // "made" column of the test data uses, so renaming one here means changing the rows too.
  static QStringList madeForAKind(const FFI& ffi) {
    return named({{bool(ffi.m_imageModel), "image"},
                  {bool(ffi.m_cursorModel), "cursor"},
                  {bool(ffi.m_canvasModel), "canvas"},
                  {bool(ffi.m_chatModel), "chat"},
                  {bool(ffi.m_qualityMonitorModel), "quality monitor"},
                  {bool(ffi.m_recordingModel), "recording"},
                  {bool(ffi.m_elevationModel), "elevation"},
                  {bool(ffi.m_cmFileModel), "cm file"},
                  {bool(ffi.m_textureModel), "textures"},
                  {bool(ffi.m_shortcutModel), "shortcuts"},
                  {bool(ffi.m_inputModel), "input"},
                  {bool(ffi.m_fileModel), "file"}});
  }

private:
  // Keeps the names whose flag is true, in the order they were written. That fixed order lets a
  // test compare the result with a plain list: {true "image"}, {false "cursor"}, {true "chat"}
  // gives "image", "chat".
  static QStringList named(std::initializer_list<std::pair<bool, const char*>> models) {
    QStringList out;
    for (const auto& [made, name] : models)
      if (made) out << QString::fromLatin1(name);
    return out;
  }
};

namespace {

// Expected log lines, chat keys and the hand-over request further down spell this id out as text,
// so they have to change with it.
const char* kPeer = "900100200";

// Describes a demo peer with one display of 320x200. `extra` is pasted in before the closing
// brace, so it must start with a comma. start() passes a second "displays" key this way; the text
// then holds the key twice, with the two-display list last.
std::string peerJson(const std::string& id, const std::string& extra = std::string()) {
  return "{\"id\": \"" + id + "\", \"version\": \"1.4.2\", \"frame_interval_ms\": 30, "
         "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}]" +
         extra + "}";
}

// Sets the id and leaves the rest at the struct's defaults, which no test row has to repeat: no
// window to take over from, no display chosen, and no kind flag set by this helper.
SessionStartOptions options(const QString& id) {
  SessionStartOptions o;
  o.id = id;
  return o;
}

// The per-peer states the pages share for kPeer, as "name=value", in a fixed order; absent ones are
// left out.
QStringList sharedPeerStates(const DependencyContainer& c) {
  // Looks up with tryFind, so a state that no page registered is left out of the list instead of
  // being an error. The connection type adds three entries at once. With everything registered the
  // list has eight entries, and peerStates_data() changes them by index, so the order here is part
  // of that test.
  const QString peer = QString::fromLatin1(kPeer);
  // Booleans are written out as words so that a failed comparison prints readable "name=value"
  // pairs.
  const auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
  QStringList out;
  if (auto* s = BlockInputState::tryFind(c, peer)) out << "block_input=" + flag(s->value());
  if (auto* s = FingerprintState::tryFind(c, peer)) out << "fingerprint=" + s->value();
  if (auto* s = KeyboardEnabledState::tryFind(c, peer)) out << "keyboard=" + flag(s->value());
  if (auto* s = ShowRemoteCursorState::tryFind(c, peer)) out << "show_remote_cursor=" + flag(s->value());
  if (auto* s = PrivacyModeState::tryFind(c, peer)) out << "privacy_mode=" + s->value();
  if (auto* s = ConnectionTypeState::tryFind(c, peer))
    out << "secure=" + s->secure() << "direct=" + s->direct() << "stream_type=" + s->streamType();
  return out;
}

// Makes the named state's listener throw, as a faulty page's would.
void makeListenerThrow(DependencyContainer& c, const QString& state) {
  // Uses find and not tryFind, so the named state must have been registered before this is called.
  // A name that matches none of the five branches does nothing.
  const QString peer = QString::fromLatin1(kPeer);
  // The parameter is generic because the states hold different value types, booleans in some and
  // text in others.
  const auto fault = [](const auto&) { throw std::runtime_error("listener fault"); };
  if (state == QLatin1String("block_input")) BlockInputState::find(c, peer).subscribe(nullptr, fault);
  if (state == QLatin1String("fingerprint")) FingerprintState::find(c, peer).subscribe(nullptr, fault);
  if (state == QLatin1String("keyboard")) KeyboardEnabledState::find(c, peer).subscribe(nullptr, fault);
  if (state == QLatin1String("show_remote_cursor")) ShowRemoteCursorState::find(c, peer).subscribe(nullptr, fault);
  // Of the three connection values only `secure` gets the faulty listener, so a test can see
  // whether `direct` and `stream_type` are still set after it throws.
  if (state == QLatin1String("secure")) ConnectionTypeState::find(c, peer).secure.subscribe(nullptr, fault);
}

} // namespace

// Qt Test runs init() before and cleanup() after every row, and feeds a test from the slot of the
// same name ending in _data. Rows therefore share no session, no recorded call and no toast, and
// several tests rely on this by comparing absolute call counts.
class TestSessionObject : public QObject {
  Q_OBJECT

  StandInCore core;
  // Built on top of `core` and declared after it, so that it is also destroyed before it.
  std::unique_ptr<SessionFixture> f;

  // A session connected to the peer with a first frame shown.
  std::unique_ptr<FFI> connected(const std::string& peer = kPeer, std::optional<QUuid> id = std::nullopt) {
    // Returns null when no image comes in time. QVERIFY can't be used here, since it returns
    // without a value from the function it stands in, so callers check the result with
    // QVERIFY(ffi) before they touch it. Passing an id lets a second session object be made later
    // for the same core session.
    auto ffi = f->makeSession(id);
    ffi->start(options(QString::fromStdString(peer)));
    if (!waitUntil([&] { return ffi->imageModel().image() != nullptr; })) return nullptr;
    return ffi;
  }
  // The core's own tally for display 0, read from the peer side: "notices" sent, "acks" received
  // and "stray_acks". Tests use it to see acknowledgements, which leave no trace in the session
  // object.
  nlohmann::json counts(FFI& ffi) { return f->peers.frameCounts(ffi.sessionId, 0); }

private slots:
  void init() {
    // The core is reset before the fixture is built, so the fixture starts on an empty call record
    // and finds just the one peer that startWith puts there.
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({peerJson(kPeer)}));
  }
  void cleanup() {
    // Reverse order of init(): the fixture and what it holds go while the core is still as they
    // left it, and the core is cleared after that.
    f.reset();
    core.reset();
  }

  // How start adds the session to the core and opens its stream.
  void start_data() {
    // The empty `add` and `stream` cells mean that the call must not be made at all, which start()
    // checks as strictly as the calls that are expected.
    QTest::addColumn<int>("tabWindowId"); // -1: none
    QTest::addColumn<int>("display"); // -1: none
    QTest::addColumn<bool>("withDisplays"); // [display]
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("log");
    // Without a window to take over from, the session is added as new even though a display and a
    // display list are given.
    QTest::newRow("new session") << -1 << 1 << true << "session_add_sync" << "session_start" << "";
    // The core already runs a session that moves as a whole, so nothing is added and the new
    // object opens its stream on the existing id.
    QTest::newRow("whole session moved") << 2 << -1 << false << "" << "session_start" << "";
    // A single display can be taken over only with the list of displays. Without it start gives
    // up: no add, no stream, one warning, and the object's id stays empty.
    QTest::newRow("display moved without displays")
        << 2 << 1 << false << "" << ""
        << "Unreachable, failed to add existed session to 900100200, the displays is null while display is 1";
    // With the list present, the display joins the running session, and the stream is opened for
    // the given displays instead of the whole session.
    QTest::newRow("display moved") << 2 << 1 << true << "session_add_existed_sync" << "session_start_with_displays"
                                   << "";
  }
  void start() {
    QFETCH(int, tabWindowId);
    QFETCH(int, display);
    QFETCH(bool, withDisplays);
    QFETCH(QString, add);
    QFETCH(QString, stream);
    QFETCH(QString, log);
    // The peer gets two displays side by side, the second at x 320, so that display 1 of the rows
    // exists. It has to be in place before a session connects.
    QVERIFY(f->peers.putPeer(peerJson(kPeer, ", \"displays\": [{\"width\": 320, \"height\": 200}, "
                                             "{\"x\": 320, \"width\": 320, \"height\": 200}]")));
    const QUuid sessionId = QUuid::createUuid();
    std::unique_ptr<FFI> holder;
    // Must live to the end of the test: it stands for the window that gives the session away, and
    // it uses the same session id as the object under test.
    if (tabWindowId != -1) {
      // The window that held the session: the core runs it.
      holder = connected(kPeer, sessionId);
      QVERIFY(holder);
    }
    const char* ops[] = {"session_add_sync", "session_add_existed_sync", "session_start", "session_start_with_displays"};
    // Counted after the holder has connected, so its own session_add_sync and session_start are
    // not taken for those of the object under test.
    std::map<std::string, int64_t> before;
    for (const char* op : ops) before[op] = core.calls(op);

    auto ffi = f->makeSession(sessionId);
    SessionStartOptions o = options(QString::fromLatin1(kPeer));
    if (tabWindowId != -1) o.tabWindowId = tabWindowId;
    if (display != -1) o.display = display;
    if (withDisplays) o.displays = std::vector<int>{display};
    // The expected warning is announced before start runs. Qt Test then fails the row when the
    // warning does not come, so this line is a check as well as a filter.
    if (!log.isEmpty()) QTest::ignoreMessage(QtWarningMsg, log.toUtf8().constData());
    ffi->start(o);
    // The calls are given time to arrive, and posted events are run, before anything is counted.
    // Counting earlier could miss a call that should not have been made.
    core.waitIdle();
    QCoreApplication::processEvents();

    QStringList adds, streams;
    for (const char* op : ops) {
      // A difference of 1 lists the call, 0 leaves it out, and 2 or more fails at once with the
      // name of the call. For "display moved" the differences are 0, 1, 0, 1, which gives
      // session_add_existed_sync as the add and session_start_with_displays as the stream.
      const int64_t n = core.calls(op) - before[op];
      QVERIFY2(n <= 1, op);
      if (n == 0) continue;
      (QString::fromLatin1(op).contains(QLatin1String("add")) ? adds : streams) << QString::fromLatin1(op);
    }
    QCOMPARE(adds.join(','), add);
    QCOMPARE(streams.join(','), stream);
    QCOMPARE(FFI::TestAccess::hasStream(*ffi), !stream.isEmpty());
    // The id doubles as the sign that start went through: a refused start leaves it empty.
    QCOMPARE(ffi->id, stream.isEmpty() ? QString() : QString::fromLatin1(kPeer));
    // An object that took over one display must show that one, here 1, and not the peer's first.
    if (add == QLatin1String("session_add_existed_sync")) QCOMPARE(ffi->ffiModel().peerInfo().currentDisplay, display);
  }

  void kind_data() {
    QTest::addColumn<bool>("portForward");
    QTest::addColumn<bool>("rdp");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("kind");
    // Port forwarding decides the kind even when the RDP flag is set too.
    QTest::newRow("port forward with rdp") << true << true << false << "ConnType.portForward";
    // The RDP flag by itself changes nothing about the kind, so this stays a default connection.
    QTest::newRow("rdp alone") << false << true << false << "ConnType.defaultConn";
    QTest::newRow("camera") << false << false << true << "ConnType.viewCamera";
  }
  void kind() {
    QFETCH(bool, portForward);
    QFETCH(bool, rdp);
    QFETCH(bool, camera);
    QFETCH(QString, kind);
    auto ffi = f->makeSession();
    SessionStartOptions o = options(QString::fromLatin1(kPeer));
    o.isPortForward = portForward;
    o.isRdp = rdp;
    o.isViewCamera = camera;
    // Taken as a difference, so the check holds whatever calls came before start.
    const int64_t adds = core.calls("session_add_sync");
    ffi->start(o);
    QCOMPARE(toString(ffi->connType), kind);
    // The flags travel to the core as given; isRdp only travels there.
    QCOMPARE(core.calls("session_add_sync"), adds + 1);
    // The arguments are recorded as one JSON array. Parsing without exceptions gives a value that
    // is no array when the text is broken, and the size check keeps args[6] in range; in both
    // cases the failure shows the recorded text.
    const std::string text = core.lastArgs("session_add_sync");
    const auto args = nlohmann::json::parse(text, nullptr, false);
    QVERIFY2(args.is_array() && args.size() >= 7, text.c_str());
    QCOMPARE(args[2], nlohmann::json(false)); // isFileTransfer
    QCOMPARE(args[3], nlohmann::json(camera));
    QCOMPARE(args[4], nlohmann::json(portForward));
    QCOMPARE(args[5], nlohmann::json(rdp));
    QCOMPARE(args[6], nlohmann::json(false)); // isTerminal
    // Of the kinds tested here only the default connection gives the canvas its peer id. The
    // port-forward and camera rows must leave it empty.
    QCOMPARE(ffi->canvasModel().id, kind == QLatin1String("ConnType.defaultConn") ? QString::fromLatin1(kPeer) : QString());
  }

  // A terminal, file-transfer or port-forward session reads none of the window's account or peer
  // lists, shows no remote desktop and sends no pointer or keys: it makes none of their models,
  // through its whole life, also when the core's events that touch them come; the window's
  // app-wide object has the lists from its start.
  void sessionMakesOnlyTheModelsItsKindReads_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("terminal") << "terminal" << QStringList();
    // The file model is the one model a file-transfer session makes for its kind; the other two
    // kinds end with an empty list.
    QTest::newRow("file transfer") << "file transfer" << QStringList{"file"};
    QTest::newRow("port forward") << "port forward" << QStringList();
  }
  void sessionMakesOnlyTheModelsItsKindReads() {
    QFETCH(QString, kind);
    QFETCH(QStringList, made);
    const QStringList appWide{QStringLiteral("user"), QStringLiteral("server"), QStringLiteral("address book"),
                              QStringLiteral("group"), QStringLiteral("recent peers"), QStringLiteral("favourite peers"),
                              QStringLiteral("discovered peers")};
    // Compared up to the length of the expected list, which drops a trailing "peer tabs" entry:
    // whether the app-wide object has made its tabs is not tested here.
    QCOMPARE(FfiTestAccess::made(f->app().globalFFI()).mid(0, appWide.size()), appWide);
    auto ffi = f->makeSession();
    // Checked before start as well, so that a model made by the constructor is told apart from one
    // made by the connection.
    QCOMPARE(FfiTestAccess::made(*ffi), QStringList());
    QCOMPARE(FfiTestAccess::madeForAKind(*ffi), QStringList());
    SessionStartOptions o = options(QString::fromLatin1(kPeer));
    o.isTerminal = kind == QLatin1String("terminal");
    o.isFileTransfer = kind == QLatin1String("file transfer");
    o.isPortForward = kind == QLatin1String("port forward");
    ffi->start(o);
    // Peer information has to be in before the events are sent, so that they meet a connected
    // session as they would in the program.
    QVERIFY(waitUntil([&] { return ffi->ffiModel().peerInfo().loaded(); }));
    // These events concern the keyboard, the pointer or the dialogs, and their handlers could
    // easily reach for the input, canvas or cursor model through an accessor that makes it. The
    // texts are written with single quotes, which JS() turns into JSON.
    for (const char* event : {"{'name': 'permission', 'keyboard': 'true'}", "{'name': 'permission', 'keyboard': 'false'}",
                              "{'name': 'sync_peer_option', 'k': 'keyboard_mode', 'v': 'map'}",
                              "{'name': 'exit_relative_mouse_mode'}",
                              "{'name': 'msgbox', 'type': 'error', 'title': 'Connection Error', 'text': 'reset', "
                              "'link': '', 'hasRetry': ''}"})
      QVERIFY(f->peers.sendEvent(ffi->sessionId, JS(event)));
    core.drain();
    // Closing is part of the test: tearing down a session must not make a model merely to reset
    // it. The lists are read after the close for that reason.
    await(ffi->close(true));
    QCOMPARE(FfiTestAccess::made(*ffi), QStringList());
    QCOMPARE(FfiTestAccess::madeForAKind(*ffi), made);
  }

  // Credentials for any session of the window go to the core through the app-wide object, with the
  // session id given; the platform's native method answers false on the desktop.
  void answersForASessionAndTheNativeMethod() {
    FFI& global = f->app().globalFFI();
    const QUuid asking = kSessionId;
    global.login(QStringLiteral("ann"), QStringLiteral("os-pw"), asking, QStringLiteral("pw"), true);
    global.send2FA(asking, QStringLiteral("123456"), true);
    // Absolute counts, which hold because init() resets the core and nothing else in this test
    // logs in.
    QVERIFY(waitUntil([&] { return core.calls("session_login") == 1 && core.calls("session_send2fa") == 1; }));
    // The session id is replaced by S so that the expected text stays short. It also proves that
    // the id passed on is the one given and not one of the app-wide object's own.
    const auto args = [&](const char* op) {
      return QString::fromStdString(core.lastArgs(op)).replace(QString::fromStdString(sessionIdJson()), QStringLiteral("S"));
    };
    // The recorded arguments show the lengths of the secrets and not their text: "os-pw" appears
    // as 5, "pw" as 2, and the code "123456" below as 6. The session id comes first here although
    // login takes it third.
    QCOMPARE(args("session_login"), QStringLiteral(R"([S,"ann",5,2,true])"));
    QCOMPARE(args("session_send2fa"), QStringLiteral("[S,6,true]"));

    QCOMPARE(await(f->app().platformFFI().invokeMethod()), false);
    auto ffi = f->makeSession();
    // Asked of a session object too, since both offer the method and must give the same answer.
    QCOMPARE(await(ffi->invokeMethod()), false);
  }

  void virtualMouseModeComesWithTheEventModel() {
    auto ffi = f->makeSession();
    // Reached through the event model, which owns it; the owner pointer checked next must lead
    // back to that same model.
    VirtualMouseMode& mode = FfiModel::TestAccess::virtualMouseMode(ffi->ffiModel());
    QCOMPARE(VirtualMouseMode::TestAccess::owner(mode), &ffi->ffiModel());
    QCOMPARE(VirtualMouseMode::TestAccess::showVirtualMouse(mode), false);
    QCOMPARE(VirtualMouseMode::TestAccess::showVirtualJoystick(mode), false);
    QCOMPARE(VirtualMouseMode::TestAccess::virtualMouseScale(mode), 1.0);
    // Attached after the defaults are read, so the one signal it counts belongs to the scale set
    // on the next line.
    QSignalSpy changed(&mode, &VirtualMouseMode::changed);
    VirtualMouseMode::TestAccess::setVirtualMouseScale(mode, 1.5);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(VirtualMouseMode::TestAccess::virtualMouseScale(mode), 1.5);
  }

  void framesReachTheModelsOwnImage() {
    auto ffi = connected();
    QVERIFY(ffi);
    // Points into the model and is read before more frames are waited for. The later comparison
    // asks the model again instead of reusing this pointer.
    const QImage* image = ffi->imageModel().image();
    QCOMPARE(image->size(), QSize(320, 200));
    QCOMPARE(image->format(), ImageModel::kFormat);
    // Kept across frames: the copy of a frame is the model's own, never a view of the core's buffer.
    const QImage kept = *image;
    // `kept` shares its pixels with the model's image, while copy() makes separate ones. Were the
    // image a view of the core's buffer, the next frame would change `kept` under the test's hands
    // and the two would differ.
    const QImage pixels = kept.copy();
    int changes = 0;
    QObject::connect(&ffi->imageModel(), &ImageModel::changed, [&] { ++changes; });
    // Two further changes make sure that new frames were stored after the copies were taken.
    QVERIFY(waitUntil([&] { return changes >= 2; }));
    QCOMPARE(kept, pixels);
    QVERIFY(*ffi->imageModel().image() != pixels); // the demo peer's pattern moves
    // Two images serve every frame of the same size.
    QVERIFY(waitUntil([&] { return changes >= 6; }));
    // The limit is one more than the two images that take turns, because `kept` still shares the
    // pixels of an earlier frame here, and a buffer in use elsewhere can't be written again.
    QVERIFY2(ImageModel::TestAccess::imagesAllocated(ffi->imageModel()) <= 3, qPrintable(QString::number(ImageModel::TestAccess::imagesAllocated(ffi->imageModel()))));
  }

  void noticeAfterCloseRecordIsNotAcknowledged() {
    auto ffi = connected();
    QVERIFY(ffi);
    // The record is the bare word and not a JSON object like the other events. After it the
    // session counts as closed and drops what the stream still brings.
    QVERIFY(f->peers.sendEvent(ffi->sessionId, "close"));
    QVERIFY(waitUntil([&] { return ffi->closed; }));
    // The next notice comes and stays unacknowledged: the core sends no more while it is in flight.
    QVERIFY(waitUntil([&] {
      // Equal counts would mean that the last notice had been acknowledged. One notice more than
      // acknowledgements is the state wanted: the notice came after the record and nobody answered
      // it.
      auto c = counts(*ffi);
      return c["notices"].get<int>() == c["acks"].get<int>() + 1;
    }));
    // Read again after the queues have run empty, to catch an acknowledgement that is merely late.
    const int acks = counts(*ffi)["acks"].get<int>();
    core.drain();
    QCOMPARE(counts(*ffi)["acks"].get<int>(), acks);
  }

  // Every notice is acknowledged exactly once, whatever happens to its frame.
  void acknowledgedOnce_data() {
    // `what` picks how the frame goes wrong, and `logged` is a piece of the message expected for
    // it. The empty frame has none, so an empty cell means that the log is not looked at.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("logged");
    QTest::newRow("size 0") << "empty" << "";
    QTest::newRow("short frame") << "short" << "not decodable";
    QTest::newRow("first-image step throws") << "throw" << "onRgba error: the view style failed";
  }
  void acknowledgedOnce() {
    QFETCH(QString, what);
    QFETCH(QString, logged);
    MessageLog log;
    auto ffi = f->makeSession();
    // Put in place before start, because the steps run with the first frame and read the window's
    // size in their view-style part.
    if (what == QLatin1String("throw"))
      ffi->canvasModel().windowSize = []() -> QSizeF { throw std::runtime_error("the view style failed"); };
    ffi->start(options(QString::fromLatin1(kPeer)));
    // Read with a default of 0, so a tally that has no "acks" entry yet just keeps the wait going.
    // Two acknowledgements show that the stream runs before the faulty frame is brought in.
    QVERIFY(waitUntil([&] { return counts(*ffi).value("acks", 0) >= 2; }));
    if (what == QLatin1String("empty")) {
      QVERIFY(f->peers.sendEmptyFrame(ffi->sessionId, 0));
    } else if (what == QLatin1String("short")) {
      // The app now expects frames of 640x480; the peer's 320x200 frames are short of that.
      QVERIFY(f->peers.sendEvent(ffi->sessionId,
                                 "{\"name\": \"switch_display\", \"display\": \"0\", \"x\": \"0\", \"y\": \"0\", "
                                 "\"width\": \"640\", \"height\": \"480\", \"cursor_embedded\": \"0\", "
                                 "\"resolutions\": \"[]\"}"));
      // The next steps count acknowledgements, so the new size must be known by then; frames that
      // came before it would still be full ones.
      QVERIFY(waitUntil([&] { return ffi->ffiModel().peerInfo().displays().at(0).width == 640; }));
    }
    // The core holds back the next notice while one is in flight. Three more acknowledgements
    // therefore show that the faulty frame did not stall the stream.
    const int acksBefore = counts(*ffi)["acks"].get<int>();
    QVERIFY(waitUntil([&] { return counts(*ffi)["acks"].get<int>() >= acksBefore + 3; }));
    const auto c = counts(*ffi);
    // The two checks bound the tally from both sides: no acknowledgement too many, and at most one
    // missing, for the notice that may be in flight while the numbers are read.
    QCOMPARE(c["stray_acks"].get<int>(), 0);
    QVERIFY2(c["notices"].get<int>() - c["acks"].get<int>() <= 1, c.dump().c_str());
    if (!logged.isEmpty()) QVERIFY2(log.count(logged) >= 1, qPrintable(log.lines().join('\n')));
    // In the throwing case nothing was ever stored. In the short case the image of the old size
    // must be gone too, and no short frame may have replaced it. After an empty frame the good
    // frames go on, so an image is there.
    if (what != QLatin1String("empty")) QCOMPARE(ffi->imageModel().image(), nullptr);
    else QVERIFY(ffi->imageModel().image());
  }

  // The query for the edge thickness is the last core call of the steps, so its count serves as
  // the number of complete runs throughout this test.
  void firstImageStepsInOrderOnceAndAgainAfterDispose() {
    auto ffi = connected();
    QVERIFY(ffi);
    int changes = 0;
    QObject::connect(&ffi->imageModel(), &ImageModel::changed, [&] { ++changes; });
    QVERIFY(waitUntil([&] { return changes >= 3; }));
    // The steps ran: the view style was applied and the cursor related to the displays' corner.
    QCOMPARE(ffi->canvasModel().viewStyle.style, QStringLiteral("original"));
    QCOMPARE(ffi->cursorModel().displayOriginX, 0.0);
    // At least one run has happened, since an image is shown. The exact number is left open and
    // later counts are compared with this one.
    const int64_t thickness = core.calls("session_get_edge_scroll_edge_thickness");
    QVERIFY(thickness >= 1);
    // Once only while the image stays.
    QVERIFY(waitUntil([&] { return changes >= 6; }));
    QCOMPARE(core.calls("session_get_edge_scroll_edge_thickness"), thickness);

    // Again after disposeImage, in order: each step is seen with the core calls made by then
    // (view style, scroll style, edge thickness).
    const int64_t views0 = core.calls("session_get_view_style");
    const int64_t scrolls0 = core.calls("session_get_scroll_style");
    auto seenList = std::make_shared<QStringList>(); // shared: the session may outlive this scope's locals
    QStringList& seen = *seenList;
    // Writes who was seen, followed by the view-style, scroll-style and thickness calls made since
    // the zero point. "canvas 1,1,0" means that the canvas changed when the view and scroll styles
    // had been asked for and the thickness had not.
    auto note = [this, seenList, views0, scrolls0, thickness](const char* what) {
      *seenList << QStringLiteral("%1 %2,%3,%4")
                  .arg(QLatin1String(what))
                  .arg(core.calls("session_get_view_style") - views0)
                  .arg(core.calls("session_get_scroll_style") - scrolls0)
                  .arg(core.calls("session_get_edge_scroll_edge_thickness") - thickness);
    };
    // The fixture's own function is kept and called from the wrapper, so the view style is
    // computed as before and the steps take their normal course.
    auto windowSize = ffi->canvasModel().windowSize;
    ffi->canvasModel().windowSize = [note, windowSize]() -> QSizeF {
      note("view");
      return windowSize();
    };
    // Each connection has the sending model as its context and holds `note` by value, so it stays
    // valid after this function's locals are gone.
    QObject::connect(&ffi->canvasModel(), &CanvasModel::changed, &ffi->canvasModel(), [note] { note("canvas"); });
    QObject::connect(&ffi->cursorModel(), &CursorModel::changed, &ffi->cursorModel(), [note] { note("cursor"); });
    QObject::connect(&ffi->imageModel(), &ImageModel::changed, &ffi->imageModel(), [note] { note("image"); });
    // Moved away from 0 on purpose. Without this the check for 0.0 below would pass even if the
    // steps never related the cursor to the displays again.
    ffi->cursorModel().displayOriginX = 500;
    // With no image left, the next frame counts as a first one and starts the steps again.
    ffi->imageModel().disposeImage();
    QVERIFY(waitUntil([&] { return ffi->imageModel().image() != nullptr; }));
    QCOMPARE(ffi->cursorModel().displayOriginX, 0.0);
    const QString dump = seen.join(QStringLiteral(" | "));
    // indexOf gives the first match or -1. Demanding view >= 0 and each later index greater than
    // the one before also rules out -1 for the others. The expected order is the view style, the
    // canvas after the scroll style, the cursor after the thickness, and the image last.
    const qsizetype view = seen.indexOf(QStringLiteral("view 1,0,0"));
    const qsizetype scroll = seen.indexOf(QStringLiteral("canvas 1,1,0"));
    const qsizetype cursor = seen.indexOf(QStringLiteral("cursor 1,1,1"));
    const qsizetype image = seen.indexOf(QStringLiteral("image 1,1,1"));
    QVERIFY2(view >= 0 && scroll > view && cursor > scroll && image > cursor, qPrintable(dump));
    // Nothing was stored before the steps were through.
    QVERIFY2(!seen.mid(0, image).join(u'|').contains(QLatin1String("image")), qPrintable(dump));
    // And once: later frames add no step.
    QVERIFY(waitUntil([&] { return seen.count(QStringLiteral("image 1,1,1")) >= 3; }));
    // At least three images were stored by now for one more thickness query, so the later frames
    // skipped the steps.
    QCOMPARE(core.calls("session_get_edge_scroll_edge_thickness"), thickness + 1);
  }

  // Two first-image runs never overlap: the session's own (its flag set again while the steps
  // wait) and the frame model's (two first frames, as two displays send them).
  void firstImageStepsNeverOverlap_data() {
    // Two separate guards are tested: the row picks whether the runs are started through the
    // session's own rgba event or through the image model's update.
    QTest::addColumn<bool>("sessionObject");
    QTest::newRow("session object") << true;
    QTest::newRow("frame model") << false;
  }
  void firstImageStepsNeverOverlap() {
    QFETCH(bool, sessionObject);
    auto ffi = connected();
    QVERIFY(ffi);
    // The first run from connecting must be over and its flag cleared, otherwise it would be
    // counted among the test's own.
    QVERIFY(waitUntil([&] { return ffi->ffiModel().peerInfo().loaded() && !ffi->ffiModel().firstImagePending(); }));
    // The peer drops off: no frame starts the steps but the test.
    auto setOnline = reinterpret_cast<bool (*)(const char*, bool)>(dlsym(core.handle(), "tavrisol_test_session_set_peer_online"));
    // The pointer is checked before it is called, as the lookup gives null when the core has no
    // such function.
    QVERIFY(setOnline && setOnline(kPeer, false));
    // The box is the sign that the session has noticed the loss. The drain after it lets frames
    // already under way finish before the count is taken.
    QVERIFY(waitUntil([&] { return f->ui.hasBox(QStringLiteral("Remote desktop is offline")); }));
    core.drain();
    const int64_t thickness = core.calls("session_get_edge_scroll_edge_thickness");
    if (sessionObject) {
      // The flag is what makes a frame start the steps; with the peer gone it has to be set by
      // hand.
      ffi->ffiModel().firstImagePending.set(true);
      auto first = FFI::TestAccess::onEvent2UIRgba(*ffi); // waits for the view style
      ffi->ffiModel().firstImagePending.set(true); // as "use_texture_render" does meanwhile
      auto second = FFI::TestAccess::onEvent2UIRgba(*ffi);
      // The second call is awaited first, to show that it can finish while the first is still
      // held. Awaiting both before the count makes sure that neither adds a late query.
      await(std::move(second));
      await(std::move(first));
      QCOMPARE(core.calls("session_get_edge_scroll_edge_thickness"), thickness + 1);
      // The flag set meanwhile is kept for the next frame, which runs the steps once more.
      QVERIFY(ffi->ffiModel().firstImagePending());
      // This call stands for the next frame. It finds the flag that was set during the first run,
      // which raises the count from +1 to +2 and clears the flag.
      await(FFI::TestAccess::onEvent2UIRgba(*ffi));
      QCOMPARE(core.calls("session_get_edge_scroll_edge_thickness"), thickness + 2);
      QVERIFY(!ffi->ffiModel().firstImagePending());
    } else {
      // Makes the model treat the next update as a first frame. Two colours are used so that the
      // stored pixel tells which of the two calls won.
      ffi->imageModel().disposeImage();
      QImage red(320, 200, ImageModel::kFormat);
      red.fill(Qt::red);
      QImage blue(320, 200, ImageModel::kFormat);
      blue.fill(Qt::blue);
      auto first = ffi->imageModel().update(red); // waits in the steps
      // Comes while the first is still waiting in the steps. It must neither start steps of its
      // own nor store its image ahead of the first.
      auto second = ffi->imageModel().update(blue);
      await(std::move(second));
      await(std::move(first));
      QCOMPARE(core.calls("session_get_edge_scroll_edge_thickness"), thickness + 1);
      QVERIFY(ffi->imageModel().image());
      // Red is the first frame: the blue one that arrived during the steps was dropped and not
      // stored after it.
      QCOMPARE(ffi->imageModel().image()->pixel(0, 0), QColor(Qt::red).rgb());
      // The image is in: the next one is stored without the steps.
      await(ffi->imageModel().update(blue));
      QCOMPARE(ffi->imageModel().image()->pixel(0, 0), QColor(Qt::blue).rgb());
      QCOMPARE(core.calls("session_get_edge_scroll_edge_thickness"), thickness + 1);
    }
  }

  void toast_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("duration");
    // 2000 ms is the time used when none is given, and also when the value is not a number, as the
    // last rows show.
    QTest::newRow("no dur_msec") << JS("{'name': 'toast', 'type': 'info', 'text': 'Hi'}") << "info" << 2000;
    QTest::newRow("dur_msec") << JS("{'name': 'toast', 'type': 'error', 'text': 'Hi', 'dur_msec': 500}") << "error" << 500;
    QTest::newRow("no type") << JS("{'name': 'toast', 'text': 'Hi'}") << "info" << 2000;
    // A negative time would keep the toast for good, and one beyond int is cut by the timer.
    QTest::newRow("negative") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': -1}") << "info" << 0;
    // The largest time that is kept as given; one millisecond more is already cut back to 60000.
    QTest::newRow("a minute") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': 60000}") << "info" << 60000;
    QTest::newRow("over a minute") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': 60001}") << "info" << 60000;
    // 4294967297 is 2^32 + 1, which a plain cut to 32 bits would turn into 1 ms. The limit has to
    // be applied before the number is narrowed.
    QTest::newRow("beyond int") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': 4294967297}") << "info" << 60000;
    // The largest unsigned 64-bit number, which read as signed would be -1 and end up as 0 instead
    // of a minute.
    QTest::newRow("beyond int64") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': 18446744073709551615}") << "info"
                                  << 60000;
    // Far beyond any integer type, so it has to be limited while it is still a double: converting
    // it first would be undefined in C++.
    QTest::newRow("huge double") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': 1e300}") << "info" << 60000;
    // Fractions are rounded and not cut off: 1500.6 gives 1501.
    QTest::newRow("fraction") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': 1500.6}") << "info" << 1501;
    // A number written as text is not converted, though other events do carry their values as
    // text. It counts as no time given.
    QTest::newRow("text") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': '500'}") << "info" << 2000;
    QTest::newRow("boolean") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': true}") << "info" << 2000;
    QTest::newRow("null") << JS("{'name': 'toast', 'text': 'Hi', 'dur_msec': null}") << "info" << 2000;
  }
  void toast() {
    QFETCH(QString, event);
    QFETCH(QString, type);
    QFETCH(int, duration);
    auto ffi = f->makeSession();
    // The event goes straight to the handler and is awaited, so the toast is there when the call
    // returns and no waiting is needed. The session is never started.
    await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), nlohmann::ordered_json::parse(event.toStdString()),
                                            ffi->sessionId, QString::fromLatin1(kPeer)));
    QCOMPARE(f->ui.toasts.size(), size_t(1));
    QCOMPARE(f->ui.toasts[0].type, type);
    QCOMPARE(f->ui.toasts[0].duration.count(), duration);
  }

  void permission_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<bool>("relativeMouse");
    QTest::addColumn<bool>("toast");
    // Losing the keyboard also ends relative mouse mode, and the toast tells the user why the
    // pointer came back.
    QTest::newRow("keyboard withdrawn") << JS("{'name': 'permission', 'keyboard': 'false'}") << false << false << true;
    // An event about another permission must leave the keyboard as it is. A missing key does not
    // mean false.
    QTest::newRow("no keyboard key") << JS("{'name': 'permission', 'clipboard': 'false'}") << true << true << false;
    QTest::newRow("keyboard granted") << JS("{'name': 'permission', 'keyboard': 'true'}") << true << true << false;
  }
  void permission() {
    QFETCH(QString, event);
    QFETCH(bool, keyboard);
    QFETCH(bool, relativeMouse);
    QFETCH(bool, toast);
    auto ffi = f->makeSession();
    // Switched on beforehand, because the toast is about losing the mode; the rows that keep the
    // keyboard must leave it on.
    ffi->inputModel().relativeMouseMode.set(true);
    await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), nlohmann::ordered_json::parse(event.toStdString()),
                                            ffi->sessionId, QString::fromLatin1(kPeer)));
    QCOMPARE(ffi->ffiModel().keyboard(), keyboard);
    QCOMPARE(ffi->inputModel().relativeMouseMode(), relativeMouse);
    QCOMPARE(f->ui.toasts.size(), size_t(toast ? 1 : 0));
    if (toast) QCOMPARE(f->ui.toasts[0].text, translate(f->app(), QStringLiteral("rel-mouse-permission-lost-tip")));
  }

  // The states the session sets for its pages: skipped while the pages have none; a page's listener
  // that throws is logged, and the session's other states (its own, and the rest of the page's)
  // are still set.
  void peerStates_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("thrower"); // the state whose listener throws, if any
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("model");
    // The order is that of sharedPeerStates(): 0 block input, 1 fingerprint, 2 keyboard, 3 remote
    // cursor, 4 privacy mode, and 5 to 7 the connection's three values. These are the values right
    // after registration.
    const QStringList initial{"block_input=false", "fingerprint=", "keyboard=true", "show_remote_cursor=false",
                              "privacy_mode=", "secure=InvalidValueStr", "direct=InvalidValueStr",
                              "stream_type=InvalidValueStr"};
    // Copies the initial list and replaces entries by index, so a row names just what its event
    // changes. with({{2, "keyboard=false"}}) leaves the other seven as they were, and a stray
    // change to one of them fails the row.
    const auto with = [&](std::initializer_list<std::pair<int, QString>> changes) {
      QStringList out = initial;
      for (const auto& [i, v] : changes) out[i] = v;
      return out;
    };
    const QString blockInput = JS("{'name': 'update_block_input_state', 'input_state': 'on'}");
    const QString connected = JS("{'name': 'connection_ready', 'secure': 'true', 'direct': 'false', 'stream_type': 'vp9'}");
    const QString viewOnly = JS("{'name': 'sync_peer_option', 'k': 'view-only', 'v': true}");
    // With nothing registered the list stays empty: the event must not create the states. The
    // model's own fields are still expected to follow it, as the connection and view-only rows
    // without states show.
    QTest::newRow("block input, no states") << blockInput << false << "" << QStringList() << "viewOnly=false secure=-";
    QTest::newRow("block input") << blockInput << true << "" << with({{0, "block_input=true"}}) << "viewOnly=false secure=-";
    QTest::newRow("block input, its listener throws")
        << blockInput << true << "block_input" << with({{0, "block_input=true"}}) << "viewOnly=false secure=-";
    QTest::newRow("connection ready, no states") << connected << false << "" << QStringList() << "viewOnly=false secure=true";
    // The faulty listener belongs to the first of the three values, yet `direct` and `stream_type`
    // must still arrive. The event's 'true' and 'false' become the words "secure" and "_relay" in
    // the shared state.
    QTest::newRow("connection ready, secure's listener throws")
        << connected << true << "secure"
        << with({{5, "secure=secure"}, {6, "direct=_relay"}, {7, "stream_type=vp9"}}) << "viewOnly=false secure=true";
    QTest::newRow("fingerprint, its listener throws")
        << JS("{'name': 'fingerprint', 'fingerprint': 'ab:cd'}") << true << "fingerprint"
        << with({{1, "fingerprint=ab:cd"}}) << "viewOnly=false secure=-";
    QTest::newRow("keyboard withdrawn, its listener throws")
        << JS("{'name': 'permission', 'keyboard': 'false'}") << true << "keyboard" << with({{2, "keyboard=false"}})
        << "viewOnly=false secure=-";
    QTest::newRow("view-only, no states") << viewOnly << false << "" << QStringList() << "viewOnly=true secure=-";
    // Turning view-only on also shows the remote cursor. The state keeps its new value even though
    // its listener throws, and the model's flag is set as well.
    QTest::newRow("view-only, the cursor's listener throws")
        << viewOnly << true << "show_remote_cursor" << with({{3, "show_remote_cursor=true"}}) << "viewOnly=true secure=-";
  }
  void peerStates() {
    QFETCH(QString, event);
    QFETCH(bool, registered);
    QFETCH(QString, thrower);
    QFETCH(QStringList, states);
    QFETCH(QString, model);
    auto ffi = f->makeSession();
    // This session is never started, so no peer information arrives and the version is filled in
    // by hand.
    ffi->ffiModel().peerInfo().version = QStringLiteral("1.4.2");
    DependencyContainer& c = f->app().container();
    // Registration comes before makeListenerThrow, which needs the state to exist. In the rows
    // without states this is skipped and `thrower` is empty.
    if (registered) {
      initSharedStates(c, QString::fromLatin1(kPeer));
      ConnectionTypeState::init(c, QString::fromLatin1(kPeer));
    }
    if (!thrower.isEmpty()) makeListenerThrow(c, thrower);
    MessageLog log;
    await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), nlohmann::ordered_json::parse(event.toStdString()),
                                            ffi->sessionId, QString::fromLatin1(kPeer)));
    QCOMPARE(sharedPeerStates(c), states);
    const FfiModel& m = ffi->ffiModel();
    // `secure` is optional in the model and has three readings here: "-" before any connection
    // event, then "true" or "false".
    const QString secure = m.secure ? QString::fromLatin1(*m.secure ? "true" : "false") : QStringLiteral("-");
    QCOMPARE(QStringLiteral("viewOnly=%1 secure=%2").arg(m.viewOnly ? "true" : "false", secure), model);
    // Exactly one line for a throwing listener: none would mean the fault was swallowed, and more
    // than one that it was reported again further up.
    const int faults = log.count(QStringLiteral("listener fault"));
    QVERIFY2(faults == (thrower.isEmpty() ? 0 : 1), qPrintable(log.lines().join('\n')));
    if (!thrower.isEmpty()) QCOMPARE(log.count(QStringLiteral("brisen.session: a listener of the")), 1);
  }

  // A core call that fails is logged; what does not depend on it is still set.
  void failingCoreCallIsLogged_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("viewOnly");
    // Reading the privacy mode fails, so that state can't be updated, while the view-only flag set
    // beforehand has nothing to do with it and stays on.
    QTest::newRow("privacy mode") << JS("{'name': 'update_privacy_mode'}") << "privacy-mode"
                                  << "updatePrivacyMode: reading privacy-mode failed: EXECUTE_SYNC core down" << true;
    // The flag goes off although the cursor option can't be read; the shown cursor then keeps its
    // old value.
    QTest::newRow("view-only off") << JS("{'name': 'sync_peer_option', 'k': 'view-only', 'v': false}")
                                   << "show-remote-cursor"
                                   << "setViewOnly: reading show-remote-cursor failed: EXECUTE_SYNC core down" << false;
  }
  void failingCoreCallIsLogged() {
    QFETCH(QString, event);
    QFETCH(QString, option);
    QFETCH(QString, logged);
    QFETCH(bool, viewOnly);
    auto ffi = f->makeSession();
    FfiModel& m = ffi->ffiModel();
    m.peerInfo().version = QStringLiteral("1.4.2");
    DependencyContainer& c = f->app().container();
    initSharedStates(c, QString::fromLatin1(kPeer));
    // Gives both rows a state that differs from the initial one, so that "unchanged" can be told
    // from "reset". The first row expects the flag to survive, the second starts from on in order
    // to switch it off.
    m.setViewOnly(QString::fromLatin1(kPeer), true); // shows the remote cursor, asking the core nothing
    const QStringList before = sharedPeerStates(c);
    QSignalSpy changed(&m, &FfiModel::changed);
    MessageLog log;
    // Scripted after the setup above, so the failure meets the event's own call. The text 'core
    // down' comes back at the end of the logged message.
    core.scriptSync("session_get_toggle_option_sync", js("['core down', false]"));
    await(FfiModel::TestAccess::handleEvent(m, nlohmann::ordered_json::parse(event.toStdString()), ffi->sessionId,
                                            QString::fromLatin1(kPeer)));
    // The absolute count covers the setup too: setViewOnly(true) asked nothing, and the event
    // asked once without trying again.
    QCOMPARE(core.calls("session_get_toggle_option_sync"), 1);
    QVERIFY(QString::fromStdString(core.lastArgs("session_get_toggle_option_sync")).contains(option));
    QVERIFY2(log.count("brisen.session: " + logged) == 1, qPrintable(log.lines().join('\n')));
    QCOMPARE(sharedPeerStates(c), before); // what the core did not say stays
    QCOMPARE(m.viewOnly, viewOnly);
    // The pages are told of a change even when the core call failed, so they show the part that
    // could be set.
    QVERIFY(!changed.isEmpty());
  }

  // The stand-in models keep the session's calls only for a test that asks: a session makes them
  // for as long as it lives, with every frame's texture.
  void modelCallsAreKeptOnlyWhileRecording_data() {
    QTest::addColumn<bool>("recording");
    QTest::newRow("off, as in the program") << false;
    QTest::newRow("switched on") << true;
  }
  void modelCallsAreKeptOnlyWhileRecording() {
    QFETCH(bool, recording);
    auto ffi = f->makeSession();
    SessionTextures& textures = ffi->textureModel();
    QVERIFY(!ModelCallRecorder::TestAccess::isRecording(textures));
    ModelCallRecorder::TestAccess::setRecording(textures, recording);
    int displayBehaviour = 0;
    // A test can hang its own action on a method's name. The action must run whether or not the
    // calls are recorded, so that tests which rely on it need not switch recording on.
    textures.behaviour[QStringLiteral("updateCurrentDisplay")] = [&] { ++displayBehaviour; };
    for (int i = 0; i < 3; ++i) textures.updateCurrentDisplay(i);
    QCOMPARE(displayBehaviour, 3); // behaviour runs either way
    if (recording) QCOMPARE(ModelCallRecorder::TestAccess::count(textures, QStringLiteral("updateCurrentDisplay")), 3);
    // With recording off the list stays empty after three calls, so it can't grow with the length
    // of a session.
    QCOMPARE(ModelCallRecorder::TestAccess::calls(textures).size(), recording ? 3 : 0);
  }

  // Each event name reaches its own handler: the stand-in models it calls, the file log's rows, the
  // chat's messages (as "chat <peer>/<conn id>: <text>") and the elevation flag show which one ran; a
  // known event that needs nothing, and an unknown one, call none, and only the unknown one is logged.
  void eventsReachTheirHandlers_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("unhandled");
    // Builds one row; `unhandled` is off unless given, since the last event is the only one that
    // should be logged as unknown.
    const auto row = [](const char* name, const char* event, QStringList calls, bool unhandled = false) {
      QTest::newRow(name) << JS(event) << calls << unhandled;
    };
    row("sync_peer_hash_password_to_personal_ab", "{'name': 'sync_peer_hash_password_to_personal_ab', 'id': 'p1', 'hash': 'h'}",
        {"main_save_ab"});
    // The transfer is itself JSON carried as text, hence the escaped quotes inside. Its connection
    // id 1 matches the client selected in the test, which makes the row land in a table that
    // exists.
    row("cm_file_transfer_log",
        "{'name': 'cm_file_transfer_log', 'transfer': '{\\'connId\\': 1, \\'id\\': 5, \\'dataSource\\': \\'a.txt\\'}'}",
        {"CmFileModel.row(a.txt)"});
    // The message carries no id, so it is filed under the session's peer with connection id -1.
    row("chat_client_mode", "{'name': 'chat_client_mode', 'text': 'hi'}", {"chat 900100200/-1: hi"});
    // The id 7 is looked up among the server model's clients, and the peer p7 comes from the
    // client the test puts there.
    row("chat_server_mode", "{'name': 'chat_server_mode', 'id': '7', 'text': 'hi'}", {"chat p7/7: hi"});
    row("portable_service_running", "{'name': 'portable_service_running', 'running': 'true'}", {"portableServiceRunning"});
    row("selected_files", "{'name': 'selected_files'}", {});
    row("send_emptry_dirs", "{'name': 'send_emptry_dirs'}", {});
    row("unknown", "{'name': 'no_such_event'}", {}, true);
  }
  void eventsReachTheirHandlers() {
    QFETCH(QString, event);
    QFETCH(QStringList, calls);
    QFETCH(bool, unhandled);
    auto ffi = f->makeSession();
    // Set by hand because the session is not started; the client-mode chat is filed under this id.
    ffi->id = QString::fromLatin1(kPeer);
    auto client = std::make_shared<Client>();
    client->id = 7;
    client->peerId = QStringLiteral("p7");
    ffi->serverModel().clients.push_back(client);
    // The address book's cache, written after its edits of a signed-in account.
    await(::core(ffi->app()).mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok")));
    // Counted after the token is stored, so a save caused by signing in is not taken for the
    // event's.
    const int64_t abSaves = core.calls("main_save_ab");
    ffi->cmFileModel().updateCurrentClientId(1); // client 1's tab selected: its file log has a table
    // Debug output of the category is switched on because the message about an unhandled event
    // would otherwise be filtered out. The rules are put back right after the event, so later
    // tests are not affected.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.session.debug=true"));
    MessageLog log;
    await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), nlohmann::ordered_json::parse(event.toStdString()),
                                            ffi->sessionId, QString::fromLatin1(kPeer)));
    QLoggingCategory::setFilterRules(QString());
    QStringList seen;
    // Saving the address book may go on after the handler has returned, so the core is left to
    // finish before its calls are counted.
    core.waitIdle();
    if (core.calls("main_save_ab") > abSaves) seen << QStringLiteral("main_save_ab");
    await(::core(ffi->app()).mainSetLocalOption(QStringLiteral("access_token"), QString()));
    // The effects are gathered in one fixed order into a single list. An event that reached a
    // second handler as well would add an entry and fail the comparison.
    for (const auto& [key, thread] : ChatModel::TestAccess::messages(ffi->chatModel()))
      for (const ChatMessage& message : thread.chatMessages)
        seen << QStringLiteral("chat %1/%2: %3").arg(key.peerId).arg(key.connId).arg(message.text);
    for (const CmFileLog& row : ffi->cmFileModel().jobTable(1)->rows()) seen << "CmFileModel.row(" + row.fileName + ')';
    if (ffi->elevationModel().portableServiceRunning) seen << QStringLiteral("portableServiceRunning");
    QCOMPARE(seen, calls);
    QCOMPARE(log.count(QStringLiteral("Event is not handled")), unhandled ? 1 : 0);
  }

  // The connection events reach the session object's server model.
  void connectionEventsReachTheServerModel() {
    auto ffi = f->makeSession();
    ServerModel& server = ffi->serverModel();
    // Runs one event to its end, so the checks that follow each call need no waiting.
    const auto handle = [&](const char* event) {
      await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), nlohmann::ordered_json::parse(js(event)), ffi->sessionId,
                                              QString::fromLatin1(kPeer)));
    };
    // One client record with its fields filled in. It is kept in a variable because the voice-call
    // event below sends the same client again with one field changed.
    nlohmann::ordered_json client{{"id", 3}, {"authorized", false}, {"is_file_transfer", false}, {"is_view_camera", false},
                                  {"port_forward", ""}, {"name", "n"}, {"peer_id", "p"}, {"keyboard", true},
                                  {"clipboard", true}, {"audio", true}, {"file", true}, {"restart", true},
                                  {"recording", true}, {"block_input", true}, {"disconnected", false},
                                  {"from_switch", false}, {"in_voice_call", false}, {"incoming_voice_call", false}};
    // The client travels as JSON text inside the event and not as a nested object, hence the dump
    // within the dump.
    const auto withClient = [&](const char* name) {
      return nlohmann::ordered_json{{"name", name}, {"client", client.dump()}}.dump();
    };
    handle(withClient("add_connection").c_str());
    QCOMPARE(server.clients.size(), size_t(1));
    client["in_voice_call"] = true;
    handle(withClient("update_voice_call_state").c_str());
    // The event carries the whole client again, and it must update the entry with id 3 and not add
    // a second one.
    QVERIFY(server.clientById(3)->inVoiceCall);
    handle("{'name': 'show_elevation', 'show': 'true'}");
    QVERIFY(server.showElevation);
    // The id comes as text here, '3', while the client record holds it as a number; both must lead
    // to the same client.
    handle("{'name': 'on_client_remove', 'id': '3', 'close': 'true'}");
    QVERIFY(server.clients.empty());
  }

  // "on_url_scheme_received": a link of the app is opened as a link; "close" closes every window
  // and then the main one; anything else brings the window to the front.
  void urlScheme_data() {
    QTest::addColumn<QString>("url"); // "<prefix>" stands for the core's link prefix
    QTest::addColumn<bool>("linkOpened");
    QTest::addColumn<bool>("windowClosed");
    QTest::addColumn<bool>("broughtToFront");
    // The blanks around the link belong to the test: the url is trimmed before it is compared with
    // the prefix, and the same goes for "close" in the next row.
    QTest::newRow("a link of the app") << " <prefix>connect/123456 " << true << false << false;
    QTest::newRow("close, with blanks") << "  close \n" << false << true << false;
    QTest::newRow("anything else") << "https://example.com/x" << false << false << true;
  }
  void urlScheme() {
    QFETCH(QString, url);
    QFETCH(bool, linkOpened);
    QFETCH(bool, windowClosed);
    QFETCH(bool, broughtToFront);
    QGuiApplication::setQuitOnLastWindowClosed(false); // the test goes on after the window closed
    // The prefix is asked from the core and put into the row at run time, since the data slot
    // can't know it.
    const QString prefix = f->bridge().mainUriPrefixSync();
    QVERIFY(!prefix.isEmpty());
    url.replace(QStringLiteral("<prefix>"), prefix);
    MessageLog log;
    auto ffi = f->makeSession();
    // Built as an object and not as quoted text, so that the line break in the "close" row is
    // escaped properly.
    nlohmann::ordered_json evt{{"name", "on_url_scheme_received"}, {"url", url.toStdString()}};
    await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), evt, ffi->sessionId, QString::fromLatin1(kPeer)));
    // Each row first waits for the effect it expects. The drain and the checks below then make
    // sure that the other two did not happen, which can only be judged once everything has
    // settled.
    if (windowClosed) QVERIFY(waitUntil([&] { return !f->window.host.isVisible(); }));
    if (broughtToFront) QVERIFY(waitUntil([&] { return log.count(QStringLiteral("Bring window 'null' on top")) == 1; }));
    if (linkOpened) QVERIFY(waitUntil([&] { return log.count(QStringLiteral("opening UriLinkType.remoteDesktop")) >= 1; }));
    core.drain();
    QCOMPARE(f->window.host.isVisible(), !windowClosed);
    QCOMPARE(log.count(QStringLiteral("Bring window 'null' on top")), broughtToFront ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("closing all instances")), windowClosed ? 1 : 0);
    // Compared as "at least once", because the log line for a link may appear more than once,
    // whereas the other two must appear exactly once.
    QCOMPARE(log.count(QStringLiteral("opening UriLinkType.remoteDesktop")) >= 1, linkOpened);
  }

  // A failing handler that nobody awaits is logged with its event's name; later events still run.
  void failingHandlerIsLoggedAndTheStreamGoesOn() {
    MessageLog log;
    auto ffi = connected();
    QVERIFY(ffi);
    // "x7" is no number, so the handler throws when it reads the id. The event is sent through the
    // core, because awaiting the handler in the test would hand the exception to the test instead
    // of the log.
    QVERIFY(f->peers.sendEvent(ffi->sessionId, JS("{'name': 'chat_server_mode', 'id': 'x7', 'text': 'hi'}")));
    // A harmless event behind the failing one. Its toast shows that the stream was still being
    // read after the fault.
    QVERIFY(f->peers.sendEvent(ffi->sessionId, JS("{'name': 'toast', 'text': 'after'}")));
    QVERIFY(waitUntil([&] { return !f->ui.toasts.empty(); }));
    QVERIFY2(log.count(QStringLiteral("event \"chat_server_mode\" failed")) == 1, qPrintable(log.lines().join('\n')));
  }

  // Event texts carry clipboard contents: a text that is no JSON object is dropped and logged
  // without it.
  void eventThatIsNoObjectIsDroppedUnquoted_data() {
    // The first two rows are valid JSON of the wrong kind, a list and a text; the third lacks its
    // closing brace. All take the same way out.
    QTest::addColumn<QString>("text");
    QTest::newRow("list") << JS("['secret-clip']");
    QTest::newRow("text") << JS("'secret-clip'");
    QTest::newRow("broken") << JS("{'name': 'clipboard', 'content': 'secret-clip'");
  }
  void eventThatIsNoObjectIsDroppedUnquoted() {
    QFETCH(QString, text);
    MessageLog log;
    auto ffi = connected();
    QVERIFY(ffi);
    QVERIFY(f->peers.sendEvent(ffi->sessionId, text.toStdString()));
    QVERIFY(f->peers.sendEvent(ffi->sessionId, JS("{'name': 'toast', 'text': 'after'}")));
    QVERIFY(waitUntil([&] { return !f->ui.toasts.empty(); }));
    // The log must have the failure once, nothing of the contents, and the length as the only
    // hint. The list row [\"secret-clip\"] is 15 characters long, so it is logged as "15 chars".
    QCOMPARE(log.count(QStringLiteral("json.decode fail1()")), 1);
    QCOMPARE(log.count(QStringLiteral("secret-clip")), 0);
    QCOMPARE(log.count(QStringLiteral("%1 chars").arg(text.size())), 1);
  }

  void cachedPeerDataText() {
    CachedPeerData fresh;
    // The expected text pins the names, the order and the empty defaults of the record, as another
    // window has to read it. Reading it back must give an equal record.
    const QString text = fresh.toString();
    QCOMPARE(text, JS("{'updatePrivacyMode':{},'peerInfo':{},'lastCursorId':{},'permissions':{},"
                      "'secure':false,'direct':false,'streamType':''}"));
    auto back = CachedPeerData::fromString(text);
    QVERIFY(back);
    QVERIFY(*back == fresh);
  }

  void cachedPeerDataRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("not JSON") << "{";
    // A missing field is refused and not filled with a default, so an incomplete record can't pass
    // for a session without permissions.
    QTest::newRow("no permissions")
        << JS("{'updatePrivacyMode':{},'peerInfo':{},'lastCursorId':{},'secure':false,'direct':false,'streamType':''}");
    // 'true' as text is refused here, although events do carry their booleans that way.
    QTest::newRow("permission not a boolean")
        << JS("{'updatePrivacyMode':{},'peerInfo':{},'lastCursorId':{},'permissions':{'keyboard':'true'},'secure':false,'direct':false,'streamType':''}");
    QTest::newRow("secure a text")
        << JS("{'updatePrivacyMode':{},'peerInfo':{},'lastCursorId':{},'permissions':{},'secure':'no','direct':false,'streamType':''}");
  }
  void cachedPeerDataRefused() {
    QFETCH(QString, text);
    MessageLog log;
    // Refusal means an empty result and one log line; no exception reaches the caller.
    QVERIFY(!CachedPeerData::fromString(text));
    QCOMPARE(log.count(QStringLiteral("Failed to parse CachedPeerData")), 1);
  }

  // A tab moved to another window: the core keeps the session, the new window replays the old
  // one's record and goes on with the same frames.
  void movedTabKeepsTheCoreSession() {
    const QUuid sessionId = QUuid::createUuid();
    // Connected with a fixed id, so that the second object can be made for the same core session.
    auto old = connected(kPeer, sessionId);
    QVERIFY(old);
    QVERIFY(waitUntil([&] { return old->ffiModel().peerInfo().loaded(); }));
    // Both counts are taken while the old window still holds the session. The move must add
    // nothing to either of them.
    const int64_t closes = core.calls("session_close");
    const int64_t adds = core.calls("session_add_sync") + core.calls("session_add_existed_sync");

    auto moved = f->makeSession(sessionId);
    // A guarded pointer, because the answering function stays installed after `old` is gone. It
    // turns null with the object, and a late question then gets no answer.
    QPointer<FFI> giver(old.get());
    f->ui.answerWindowCall = [giver](int, QString method, QString) -> std::optional<QString> {
      if (method != QLatin1String("get_cached_session_data") || !giver) return std::nullopt;
      return giver->cachedSessionData();
    };
    SessionStartOptions o = options(QString::fromLatin1(kPeer));
    // Names the window to ask and gives no display, so the whole session moves, as in the "whole
    // session moved" row of start().
    o.tabWindowId = 1;
    moved->start(o);
    // The old window answers, then closes its tab without closing the core's session.
    QVERIFY(waitUntil([&] { return !f->ui.windowCalls.empty(); }));
    // Passing false leaves the core's session running. With true the new window would be left with
    // a session that the core has ended. The old object goes after it has answered, since its
    // record is what the new one replays.
    await(old->close(false));
    old.reset();

    QVERIFY(waitUntil([&] { return moved->imageModel().image() != nullptr; }));
    // The peer information comes from the replayed record, and the new object never added the
    // session itself.
    QVERIFY(waitUntil([&] { return moved->ffiModel().peerInfo().loaded(); }));
    QCOMPARE(moved->ffiModel().peerInfo().displays().size(), size_t(1));
    // One question to window 1, with the peer's id and 'close' set, which asks the old window to
    // give its tab up.
    QCOMPARE(f->ui.windowCalls.size(), size_t(1));
    QCOMPARE(f->ui.windowCalls[0].first, 1);
    QCOMPARE(f->ui.windowCalls[0].second, (JS("{'id':'900100200','close':true}")));
    QCOMPARE(core.calls("session_close"), closes);
    QCOMPARE(core.calls("session_add_sync") + core.calls("session_add_existed_sync"), adds);
    QCOMPARE(f->peers.state(sessionId), std::string("connected"));
  }

  // A handler waiting when its session object goes resumes without touching it: the connection
  // note's box is answered after the object was destroyed, and the tab is not closed.
  void destroyedWithHandlersInFlight_data() {
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("kept") << false;
    QTest::newRow("destroyed") << true;
  }
  void destroyedWithHandlersInFlight() {
    QFETCH(bool, destroyed);
    auto ffi = connected();
    QVERIFY(ffi);
    // Lets the test decide when the box is answered. Ten minutes is longer than any wait in the
    // test, so the timer does not fire by itself; start(0) further down lets the waiting coroutine
    // go on.
    QTimer gate; // the box's answer
    gate.setSingleShot(true);
    gate.start(std::chrono::minutes(10));
    int waiting = 0;
    int answered = 0;
    // The note must be allowed, otherwise the error box would not lead to this dialog and nothing
    // would be waiting.
    ffi->ui().dialogs.allowAskForNoteAtEndOfConnection = [](FFI&, bool) { return true; };
    // Counts when it begins to wait and when it goes on again. Returning false means that closing
    // was not cancelled, so a living session closes its tab next.
    ffi->ui().dialogs.showConnEndAuditDialogCloseCanceled = [&](FFI&, QString, QString, QString) -> QCoro::Task<bool> {
      ++waiting;
      co_await gate;
      ++answered;
      co_return false;
    };
    // Sent through the core so that the handler runs unawaited, as in the program. A handler
    // awaited by the test could not be left hanging while the object is destroyed.
    QVERIFY(f->peers.sendEvent(ffi->sessionId, JS("{'name': 'msgbox', 'type': 'error', 'title': 'Connection Error', "
                                                  "'text': 'Connection reset', 'link': '', 'hasRetry': ''}")));
    QVERIFY(waitUntil([&] { return waiting == 1; }));
    if (destroyed) ffi.reset();
    // The answer comes after the object may be gone. The wait for `answered` also keeps this
    // function's locals alive until the coroutine has used them.
    gate.start(0);
    QVERIFY(waitUntil([&] { return answered == 1; }));
    // What the answer resumed runs out; under AddressSanitizer nothing freed is touched.
    core.drain();
    // drain() does not promise to run deferred deletions, so they are forced here, and objects set
    // aside with deleteLater are really freed within the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The "kept" row closes the tab once, which proves that the path after the answer does run;
    // without it the 0 of the other row would show nothing.
    QCOMPARE(f->ui.closedTabs, destroyed ? 0 : 1);
  }

  // The voice call's status follows the connection's events; peer information starts it afresh.
  void voiceCallStatus_data() {
    // The events are applied in order and only the final status is compared, given as an int
    // because that is how the column is declared.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("status");
    QTest::newRow("waiting") << QStringList{"on_voice_call_waiting"} << int(VoiceCallStatus::waitingForResponse);
    QTest::newRow("started") << QStringList{"on_voice_call_waiting", "on_voice_call_started"}
                             << int(VoiceCallStatus::connected);
    QTest::newRow("closed") << QStringList{"on_voice_call_started", "on_voice_call_closed"}
                            << int(VoiceCallStatus::notStarted);
    // Only the connection manager takes an incoming call.
    QTest::newRow("incoming in a session window") << QStringList{"on_voice_call_started", "on_voice_call_incoming"}
                                                  << int(VoiceCallStatus::connected);
    QTest::newRow("peer information") << QStringList{"on_voice_call_started", "peer_info"}
                                      << int(VoiceCallStatus::notStarted);
  }
  void voiceCallStatus() {
    QFETCH(QStringList, events);
    QFETCH(int, status);
    auto ffi = connected();
    QVERIFY(ffi);
    QVERIFY(waitUntil([&] { return ffi->ffiModel().peerInfo().loaded(); }));
    // Known starting point: the rows that end in notStarted get there by way of a running or
    // waiting call, not by nothing having happened.
    QCOMPARE(ffi->chatModel().voiceCallStatus(), VoiceCallStatus::notStarted);
    // Held by a shared pointer because the subscription lives as long as the session, which is
    // destroyed after this function's later locals.
    auto notified = std::make_shared<int>(0);
    ffi->chatModel().voiceCallStatus.subscribe(ffi.get(), [notified](const VoiceCallStatus&) { ++*notified; });
    for (const QString& name : events) {
      if (name == QLatin1String("peer_info")) {
        // A full peer information event, with displays and resolutions as JSON text inside it. It
        // goes through the core like a real one, so the test waits for its effect, while the voice
        // events are handled directly and awaited.
        const nlohmann::ordered_json info{{"name", "peer_info"},      {"version", "1.4.2"},
                                          {"username", "u"},          {"hostname", "h"},
                                          {"platform", "Linux"},      {"sas_enabled", "false"},
                                          {"current_display", "0"},   {"displays", "[{\"width\": 320, \"height\": 200}]"},
                                          {"features", "{}"},         {"resolutions", "[]"}};
        QVERIFY(f->peers.sendEvent(ffi->sessionId, info.dump()));
        QVERIFY(waitUntil([&] { return ffi->chatModel().voiceCallStatus() == VoiceCallStatus::notStarted; }));
      } else {
        await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), nlohmann::ordered_json{{"name", name.toStdString()}},
                                                ffi->sessionId, QString::fromLatin1(kPeer)));
      }
    }
    QCOMPARE(int(ffi->chatModel().voiceCallStatus()), status);
    // Guards against a status that is changed without telling its subscribers, which the pages
    // depend on.
    QVERIFY(*notified >= 1);
  }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so its generated code
// has to be included at the end of this same file.
BRISEN_TEST_MAIN(TestSessionObject)
#include "test_session_object.moc"
