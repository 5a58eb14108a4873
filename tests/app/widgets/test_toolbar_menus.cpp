// The toolbar's small menus over a session with the stand-in core's demo peer: what each shows for
// the session's state, and that it follows that state as it changes.
#include "widgets/audio_input.h"
#include "widgets/dialog_manager.h"
#include "widgets/toolbar.h"
#include "widgets/toolbar_state.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_menus.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/chat_model.h"
#include "models/peer_info.h"
#include "models/recording_model.h"

#include "test_main.h"
#include "wait_until.h"
#include "tests/app/models/session_fixture.h"

#include <algorithm>

#include <QLabel>
#include <QMenu>
#include <QTest>

using namespace remote_toolbar;

namespace {

// The id that initTestCase puts in the core's peer record. Tests that call connect() must use the
// same id, and the text chat test also expects it as the thread's key.
const char* kMenusPeer = "700600300";

// Null both when the slot is empty and when it holds another kind of widget, so verifying the
// result checks presence and type at once. Fetch it again after a state change, because the slot
// may hold a different widget or none by then.
IconMenuButton* menusIcon(RebuildingSlot& slot) { return qobject_cast<IconMenuButton*>(RebuildingSlot::TestAccess::current(slot)); }

// Looks at direct children only, so rows nested inside another widget of the menu are left out;
// menusInputRows() digs those out. isHidden() drops only rows hidden explicitly, so the result
// does not depend on the menu being on screen.
QList<QWidget*> menusRows(QMenu* menu) {
  QList<QWidget*> rows;
  for (QWidget* w : menu->findChildren<QWidget*>(QStringLiteral("toolbarMenuEntry"), Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) rows << w;
  // findChildren() follows the object tree and not the layout, so the rows are put in order from
  // top to bottom by position.
  std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return rows;
}

// The voice-call menu's input rows by their device name.
QMap<QString, QWidget*> menusInputRows(QMenu* menu) {
  // Each label's text becomes a key, so the map's size equals the number of rows only while every
  // row has one label with a distinct text. Iteration goes by sorted name, not by place in the
  // menu.
  QMap<QString, QWidget*> rows;
  for (auto* chooser : menu->findChildren<AudioInput*>())
    for (QWidget* row : chooser->findChildren<QWidget*>(QStringLiteral("toolbarMenuEntry")))
      for (QLabel* label : row->findChildren<QLabel*>()) rows.insert(label->text(), row);
  return rows;
}

} // namespace

class TestToolbarMenus : public QObject {
  Q_OBJECT
  StandInCore core;
  // Built on the core above, and declared after it so that it is destroyed first.
  std::unique_ptr<SessionFixture> f;

  // Waits for the bridge to finish storing, so a menu built on the next line already finds the new
  // value.
  void setLocal(const char* key, const QString& value) {
    await(f->bridge().mainSetLocalOption(QString::fromLatin1(key), value));
  }

  // A connected call's menu on the host, open with its two input rows; null when it does not get there.
  IconSubmenuButton* openCallMenu(FFI& ffi, QWidget& host, QMap<QString, QWidget*>& rows) {
    // The host owns the slot through the parent argument, so callers must keep the host alive for
    // as long as they use the button or the rows.
    auto* slot = new VoiceCallMenu(f->app(), ffi, &host);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) return nullptr;
    // The slot has to react within set() itself, as the button is fetched right after it without
    // waiting.
    ffi.chatModel().voiceCallStatus.set(VoiceCallStatus::connected);
    auto* button = qobject_cast<IconSubmenuButton*>(RebuildingSlot::TestAccess::current(*slot));
    if (!button) return nullptr;
    button->openMenu();
    if (!QTest::qWaitForWindowExposed(button->menu())) return nullptr;
    // The rows arrive some time after the menu opens, so the map is rebuilt on each poll until it
    // holds both. The count is fixed at two: a caller must first set exactly two sound inputs in
    // the core, or this times out and returns null.
    if (!waitUntil([&] { return (rows = menusInputRows(button->menu())).size() == 2; })) return nullptr;
    return button;
  }

private slots:
  void initTestCase() {
    f = std::make_unique<SessionFixture>(core);
    // Starting from a std::string makes the + signs join text; two bare literals and a char
    // pointer could not be added.
    QVERIFY(f->startWith({std::string("{\"id\": \"") + kMenusPeer + "\", \"frame_interval_ms\": 30, \"platform\": \"Windows\", "
                          "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 320, \"height\": 200}]}"}));
  }
  // Qt Test runs this before every test function and every data row, so a fact such as
  // "sound_inputs" has to be set inside the test. The peer is set up once in initTestCase, before
  // the first reset, and later tests still connect to it.
  void init() { core.reset(); }

  void pinFollowsTheState() {
    auto state = std::make_shared<ToolbarState>(f->app());
    PinMenu pin(f->app(), state);
    QVERIFY(!pin.isVisible()); // not on a bar yet: no window of its own
    // The stored pin state is read and not assumed, so the test works from either side. If it
    // starts unpinned, the tooltip is "Pin Toolbar", and after the press it is "Unpin Toolbar"
    // with the pinned icon.
    const bool before = state->pin();
    QVERIFY(menusIcon(pin));
    QCOMPARE(IconMenuButton::TestAccess::params(*menusIcon(pin)).tooltip,
             before ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar"));
    menusIcon(pin)->press();
    // The state flips during the press, but the button may catch up later, hence the plain
    // comparison here and the retrying one below.
    QCOMPARE(state->pin(), !before);
    QTRY_COMPARE(IconMenuButton::TestAccess::params(*menusIcon(pin)).tooltip,
                 !before ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar"));
    QCOMPARE(IconMenuButton::TestAccess::params(*menusIcon(pin)).svg,
             !before ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg"));
    state->switchPin(); // back as it was stored
  }

  void mobileActionsOnlyForAndroid() {
    auto ffi = f->makeSession();
    // The platform is set before each menu is built, and a second menu is built for Android, so
    // this covers the choice made at construction and not a platform changing under a live menu.
    ffi->ffiModel().peerInfo().platform = QStringLiteral("Linux");
    MobileActionMenu linuxMenu(f->app(), *ffi);
    QVERIFY(!RebuildingSlot::TestAccess::current(linuxMenu));
    ffi->ffiModel().peerInfo().platform = QStringLiteral("Android");
    MobileActionMenu menu(f->app(), *ffi);
    QVERIFY(menusIcon(menu));
    OverlayDialogManager& dm = ffi->dialogManager();
    // Starts from a hidden overlay, so that the press has to turn it on and the colour has to go
    // from inactive to blue.
    dm.setMobileActionsOverlayVisible(false, false);
    QTRY_COMPARE(IconMenuButton::TestAccess::params(*menusIcon(menu)).color, QColor::fromRgba(ToolbarTheme::inactiveColor));
    menusIcon(menu)->press();
    QVERIFY(dm.mobileActionsVisible()());
    QTRY_COMPARE(IconMenuButton::TestAccess::params(*menusIcon(menu)).color, QColor::fromRgba(ToolbarTheme::blue));
  }

  void voiceCallByStatus_data() {
    // The status travels as an int, which Qt Test can store without the enum being registered as a
    // meta type; the test casts it back.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown"); // "", "waiting", "menu"
    QTest::newRow("not started") << int(VoiceCallStatus::notStarted) << "";
    QTest::newRow("incoming") << int(VoiceCallStatus::incoming) << "";
    QTest::newRow("waiting") << int(VoiceCallStatus::waitingForResponse) << "waiting";
    QTest::newRow("connected") << int(VoiceCallStatus::connected) << "menu";
  }
  void voiceCallByStatus() {
    QFETCH(int, status);
    QFETCH(QString, shown);
    auto ffi = f->connect(kMenusPeer);
    QVERIFY(ffi);
    VoiceCallMenu menu(f->app(), *ffi);
    // The menu is built before the status is set, so each row tests a live slot changing from
    // empty and not just its first build.
    QVERIFY(!RebuildingSlot::TestAccess::current(menu));
    ffi->chatModel().voiceCallStatus.set(VoiceCallStatus(status));
    if (shown.isEmpty()) {
      QVERIFY(!RebuildingSlot::TestAccess::current(menu));
    } else if (shown == QLatin1String("waiting")) {
      IconMenuButton* button = menusIcon(menu);
      QVERIFY(button);
      QCOMPARE(IconMenuButton::TestAccess::params(*button).tooltip, QStringLiteral("Waiting"));
      // Pressing the button while waiting ends the call: the core must receive the close request.
      button->press();
      QVERIFY(f->waitCalls("session_close_voice_call", 1));
    } else {
      QVERIFY(qobject_cast<IconSubmenuButton*>(RebuildingSlot::TestAccess::current(menu)));
    }
  }

  // The call's menu offers the inputs with the current one selected; a choice is the session
  // window's voice-call device (not the connection manager's), and "audio-input" stays.
  void voiceCallMenuChoosesTheInput() {
    QVERIFY(core.setFact("sound_inputs", R"(["Mic A", "Mic B"])"));
    await(f->bridge().setVoiceCallInputDevice(false, QStringLiteral("Mic A")));
    // A marker value: if choosing a device wrote to this general option as well, the check near
    // the end would no longer read "kept".
    await(f->bridge().mainSetOption(QStringLiteral("audio-input"), QStringLiteral("kept")));
    auto ffi = f->connect(kMenusPeer);
    QVERIFY(ffi);
    // Declared after the session, so the host and the menu it owns are destroyed before the
    // session they refer to.
    QWidget host;
    QMap<QString, QWidget*> rows;
    IconSubmenuButton* button = openCallMenu(*ffi, host, rows);
    QVERIFY(button);
    // The rows come after the menu opened: it grows to show them.
    auto* chooser = button->menu()->findChild<AudioInput*>();
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->height() >= 2 * ToolbarTheme::entryMinHeight);
    for (QWidget* row : std::as_const(rows)) QVERIFY(row->isVisible());
    QCOMPARE(rows.value("Mic A")->property("entryChecked").toBool(), true);
    QCOMPARE(rows.value("Mic B")->property("entryChecked").toBool(), false);
    QWidget* b = rows.value("Mic B");
    // Storing "Mic A" above goes through the same bridge method, so the wait is for one call more
    // than the count taken just before the click.
    const int64_t before = core.calls("set_voice_call_input_device");
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    QVERIFY(f->waitCalls("set_voice_call_input_device", before + 1));
    // The first argument, false, selects the session window's device; the second is the text of
    // the clicked row.
    QCOMPARE(QString::fromStdString(core.lastArgs("set_voice_call_input_device")), QStringLiteral(R"([false,"Mic B"])"));
    QCOMPARE(await(f->bridge().getVoiceCallInputDevice(false)), QStringLiteral("Mic B"));
    QCOMPARE(await(f->bridge().mainGetOption(QStringLiteral("audio-input"))), QStringLiteral("kept"));
    await(f->bridge().mainSetOption(QStringLiteral("audio-input"), QString()));
    await(f->bridge().setVoiceCallInputDevice(false, QString()));
  }

  // The row checked is the current input's. The default device (stored empty) and a device no
  // longer there are no row of the list, so none is checked.
  void voiceCallMenuMarksTheCurrentInput_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("checked");
    QTest::newRow("a device") << "Mic B" << QStringList{"Mic B"};
    QTest::newRow("the default") << "" << QStringList{};
    // "Mic C" is missing from the two inputs the test sets, so it stands for a device that was
    // unplugged after being chosen.
    QTest::newRow("a device gone") << "Mic C" << QStringList{};
  }
  void voiceCallMenuMarksTheCurrentInput() {
    QFETCH(QString, stored);
    QFETCH(QStringList, checked);
    QVERIFY(core.setFact("sound_inputs", R"(["Mic A", "Mic B"])"));
    await(f->bridge().setVoiceCallInputDevice(false, stored));
    auto ffi = f->connect(kMenusPeer);
    QVERIFY(ffi);
    QWidget host;
    QMap<QString, QWidget*> rows;
    IconSubmenuButton* button = openCallMenu(*ffi, host, rows);
    QVERIFY(button);
    // Every checked row is collected, so a second wrong mark fails as surely as a missing one.
    // With "Mic B" stored, the list must be exactly "Mic B".
    QStringList checkedRows;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
      if (it.value()->property("entryChecked").toBool()) checkedRows << it.key();
    QCOMPARE(checkedRows, checked);
    button->menu()->close();
    await(f->bridge().setVoiceCallInputDevice(false, QString()));
  }

  // "Text chat" shows the session's own thread, whichever was current.
  void textChatMakesTheSessionsThreadCurrent() {
    auto ffi = f->makeSession();
    ffi->id = QString::fromLatin1(kMenusPeer);
    ChatModel& chat = ffi->chatModel();
    // Another peer's thread is made current first, so the check on the peer id can pass only if
    // textChat() really switches.
    chat.changeCurrentKey(MessageKey{QStringLiteral("another"), 3});
    ChatMenu menu(f->app(), ffi->id, *ffi);
    menu.textChat();
    QCOMPARE(chat.currentKey().peerId, QString::fromLatin1(kMenusPeer));
    QCOMPARE(chat.currentKey().connId, int64_t(ChatModel::clientModeID));
  }

  void recordingButton_data() {
    QTest::addColumn<QString>("hide");
    QTest::addColumn<int>("permission"); // -1 missing, 0 withdrawn, 1 granted
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("tooltip"); // empty: no button
    // No permission entry at all counts as granted, and only a capital "Y" hides the button. In
    // the rows below, "Y" wins over everything, while a running recording wins over a withdrawn
    // permission.
    QTest::newRow("lower-case y keeps the button") << "y" << -1 << false << "Start session recording";
    QTest::newRow("Y hides it") << "Y" << 1 << false << "";
    QTest::newRow("Y hides even a stop button") << "Y" << 1 << true << "";
    QTest::newRow("withdrawn permission, not recording") << "" << 0 << false << "";
    QTest::newRow("withdrawn permission keeps a running recording's stop") << "" << 0 << true << "Stop session recording";
    QTest::newRow("granted") << "N" << 1 << false << "Start session recording";
  }
  void recordingButton() {
    QFETCH(QString, hide);
    QFETCH(int, permission);
    QFETCH(bool, recording);
    QFETCH(QString, tooltip);
    setLocal("hide-recording-button", hide);
    auto ffi = f->makeSession();
    // Removes whatever the new session starts with, so that -1 really means there is no entry.
    FfiModel::TestAccess::clearPermissions(ffi->ffiModel());
    if (permission >= 0) ffi->ffiModel().permissions()[QStringLiteral("recording")] = permission == 1;
    ffi->recordingModel().recording = recording;
    RecordMenu menu(f->app(), *ffi);
    IconMenuButton* button = menusIcon(menu);
    // A missing button is turned into an empty string, so one comparison covers both whether the
    // button is there and which text it has.
    QCOMPARE(button ? IconMenuButton::TestAccess::params(*button).tooltip : QString(), tooltip);
    setLocal("hide-recording-button", QString());
  }

  // Stopping a recording without the permission takes the button away.
  void recordingStopWithoutPermission() {
    auto ffi = f->makeSession();
    ffi->ffiModel().permissions()[QStringLiteral("recording")] = false;
    // Recording is already on when the menu is built, which is why the button shows at first in
    // spite of the withdrawn permission.
    ffi->recordingModel().recording = true;
    RecordMenu menu(f->app(), *ffi);
    QVERIFY(menusIcon(menu));
    ffi->recordingModel().updateStatus(false);
    QTRY_VERIFY(!RebuildingSlot::TestAccess::current(menu));
  }

  // The control menu: a divider record is only a line; a bound key shows beside its label.
  void controlMenuRows() {
    // The binding lists alt before primary, yet the hint expected below is "Ctrl+Alt+Del": primary
    // reads as Ctrl and comes first, and delete is shortened.
    setLocal("keyboard-shortcuts",
             QStringLiteral(R"({"enabled":true,"pass_through":false,"bindings":[{"action":"insert_lock","key":"delete","mods":["alt","primary"]}]})"));
    auto ffi = f->connect(kMenusPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    QWidget host;
    auto* control = new ControlMenu(f->app(), QString::fromLatin1(kMenusPeer), *ffi, &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    ControlMenu::TestAccess::button(*control)->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(ControlMenu::TestAccess::button(*control)->menu()));
    const QList<QWidget*> rows = menusRows(ControlMenu::TestAccess::button(*control)->menu());
    QWidget* lock = nullptr;
    QWidget* refresh = nullptr;
    // Rows are found by their label and not by index, so adding or moving entries does not disturb
    // the test.
    for (QWidget* row : rows) {
      for (QLabel* label : row->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Insert Lock")) lock = row;
        if (label->text() == QLatin1String("Refresh")) refresh = row;
      }
    }
    QVERIFY(lock && refresh);
    auto* hint = lock->findChild<QLabel*>(QStringLiteral("shortcutHint"));
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("Ctrl+Alt+Del"));
    // "Refresh" has no binding in this configuration, so it must carry no hint label at all.
    QVERIFY(!refresh->findChild<QLabel*>(QStringLiteral("shortcutHint")));
    ControlMenu::TestAccess::button(*control)->menu()->hide();
    setLocal("keyboard-shortcuts", QString());

    // The record also has a text and a handler, which shows that the divider flag takes precedence
    // over both.
    TTextMenu divider;
    divider.divider = true;
    divider.child = QStringLiteral("not shown");
    divider.onPressed = [] {};
    QVERIFY(std::holds_alternative<MenuDivider>(toMenuEntry(divider, *ffi)));
  }

  void shortcutHints_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("hint");
    QTest::newRow("f5 alone") << R"({"enabled":true,"bindings":[{"action":"refresh","key":"f5","mods":[]}]})" << "F5";
    // The modifiers are given as shift, alt but shown as Alt+Shift, so the hint follows a fixed
    // order and not that of the configuration.
    QTest::newRow("shift, alt in order") << R"({"enabled":true,"bindings":[{"action":"refresh","key":"r","mods":["shift","alt"]}]})"
                                         << "Alt+Shift+R";
    QTest::newRow("shortcuts off") << R"({"enabled":false,"bindings":[{"action":"refresh","key":"f5","mods":[]}]})" << "";
    QTest::newRow("pass-through") << R"({"enabled":true,"pass_through":true,"bindings":[{"action":"refresh","key":"f5","mods":[]}]})"
                                  << "";
    QTest::newRow("another action") << R"({"enabled":true,"bindings":[{"action":"insert_lock","key":"f5","mods":[]}]})" << "";
    // Text that cannot be parsed gives an empty hint, just like shortcuts that are off, in
    // pass-through mode or bound to another action.
    QTest::newRow("not JSON") << "{oops" << "";
  }
  void shortcutHints() {
    QFETCH(QString, config);
    QFETCH(QString, hint);
    setLocal("keyboard-shortcuts", config);
    QCOMPARE(shortcutHintFor(f->app(), QStringLiteral("refresh")), hint);
    setLocal("keyboard-shortcuts", QString());
  }
};

// Supplies the program's main(). The include after it brings in the meta-object code, which is
// needed here because the Q_OBJECT class is declared in a source file and not in a header.
BRISEN_TEST_MAIN(TestToolbarMenus)
#include "test_toolbar_menus.moc"
