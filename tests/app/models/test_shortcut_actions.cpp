// The session shortcut actions over a scripted session: display and tab switching, keyboard modes
// under each input source, privacy modes and their refusal on a later display, view-only and the
// cursor, the wheel direction, closing a tab, and handlers that stop once the session is gone.

#include "models/desktop_tab_controller.h"
#include "models/shortcut_actions.h"
#include "models/shortcut_model.h"
#include "test_main.h"

#include <qcoro/qcorotask.h>

#include <QTest>

#include <map>

namespace {

// Stands in for a live session. The getters return the public fields, so a test sets the scene by
// assigning them, and the methods that would act on a peer append a text to calls instead. Some of
// those also change a field, as setFullscreen, setViewOnly and toggleOption do, so the next action
// in the same test meets the result of the last one.
class ScriptedSession : public ShortcutActionSession {
public:
  // State the handlers read.
  bool closed = false;
  // The tabs test adds a tab whose key equals this value; that equality is what ties the session
  // to a tab.
  QString peer = QStringLiteral("123456789");
  bool remoteDesktop = true;
  bool viewOnly = false;
  bool keyboard = true;
  // A name without an entry reads as nullopt, which is a different answer from false: not told,
  // rather than refused.
  std::map<QString, bool> permissions;
  // Key of the privacy mode implementation now running, such as "mag"; empty means privacy mode is
  // off.
  QString privacy;
  bool toolkitInput = true;
  int displays = 3;
  // Counted from 0, so 2 is the last of three displays; -1 means all displays are shown at once.
  int current = 0;
  bool multiUi = false;
  bool wayland = false;
  bool privacySupported = true;
  // Pairs of implementation key and label key. The first half is what comes back in
  // togglePrivacyMode. Left as nullopt, it plays a peer that sends no such list, which the
  // handlers treat differently.
  std::optional<std::vector<std::pair<QString, QString>>> privacyImpls;
  QStringList displaySwitchImpls; // implementations that allow switching displays
  bool virtualDisplayMenu = true;
  bool fullscreen = false;
  bool voiceCall = false;
  QStringList supportedModes{QStringLiteral("map"), QStringLiteral("translate"), QStringLiteral("legacy")};
  // Options by name. One that was never set reads as nullopt, yet its first toggle makes it true,
  // since operator[] inserts false before the flip.
  std::map<QString, bool> toggles;
  std::optional<QString> individualWindows;
  std::optional<QString> reverseWheel;
  QString reverseWheelDefault;
  bool auditCancelled = false;
  // The option is already recorded and flipped when this runs, but the handler awaiting the toggle
  // has not gone on yet. A test can therefore change the session exactly between two steps of a
  // handler.
  std::function<void()> duringToggle; // runs inside toggleOption's wait

  // One text per call, in call order, with the arguments after the name. A bool is written as 1 or
  // 0, so "sameTab 2 0" is display 2 with updateCursorPos false.
  QStringList calls;

  bool isClosed() const override { return closed; }
  QString peerId() const override { return peer; }
  bool isRemoteDesktop() const override { return remoteDesktop; }
  bool isViewOnly() const override { return viewOnly; }
  bool keyboardPermission() const override { return keyboard; }
  std::optional<bool> permission(const QString& name) const override {
    auto it = permissions.find(name);
    return it == permissions.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  QString privacyMode() const override { return privacy; }
  bool isInputSourceToolkit() override { return toolkitInput; }
  int displayCount() const override { return displays; }
  int currentDisplay() const override { return current; }
  bool supportsMultiUiSession() const override { return multiUi; }
  bool isWayland() const override { return wayland; }
  bool peerSupportsPrivacyMode() const override { return privacySupported; }
  std::optional<std::vector<std::pair<QString, QString>>> supportedPrivacyModeImpl() const override {
    return privacyImpls;
  }
  bool allowDisplaySwitchInPrivacyMode(const QString& implKey) const override {
    return displaySwitchImpls.contains(implKey);
  }
  bool showVirtualDisplayMenu() const override { return virtualDisplayMenu; }
  bool isAmyuniIdd() const override { return false; }
  int amyuniVirtualDisplayCount() const override { return 0; }
  bool isFullscreen() const override { return fullscreen; }
  void setFullscreen(bool on) override {
    fullscreen = on;
    calls << QStringLiteral("setFullscreen %1").arg(on);
  }
  void toggleRecording() override { calls << QStringLiteral("toggleRecording"); }
  void openMonitorInNewTabOrWindow(int display) override { calls << QStringLiteral("newTabOrWindow %1").arg(display); }
  void openMonitorInTheSameTab(int display, bool updateCursorPos) override {
    calls << QStringLiteral("sameTab %1 %2").arg(display).arg(updateCursorPos);
  }
  // Leaves a trace even when nothing is cancelled, so a test can tell that the question was asked
  // before the tab closed. True means the user backed out.
  QCoro::Task<bool> tabAuditDialogCancelled(DesktopTabController&) override {
    calls << QStringLiteral("audit");
    co_return auditCancelled;
  }
  void toggleChat() override { calls << QStringLiteral("toggleChat"); }
  bool voiceCallActive() const override { return voiceCall; }
  void toggleRelativeMouseMode() override { calls << QStringLiteral("toggleRelativeMouseMode"); }
  QCoro::Task<void> updateKeyboardMode() override {
    calls << QStringLiteral("updateKeyboardMode");
    co_return;
  }
  // Stores the flag as well as recording it, because showing the cursor depends on whether the
  // session is already view-only.
  void setViewOnly(bool on) override {
    viewOnly = on;
    calls << QStringLiteral("setViewOnly %1").arg(on);
  }
  // Records the call and keeps no state; whether the cursor is shown is held in toggles under
  // "show-my-cursor".
  void setShowMyCursor(bool on) override { calls << QStringLiteral("setShowMyCursor %1").arg(on); }
  // The fourth argument is not recorded, so a test here cannot notice a change in it.
  void showMsgBox(const QString& type, const QString& title, const QString& text, const QString&) override {
    calls << QStringLiteral("msgBox %1 %2 %3").arg(type, title, text);
  }
  bool isKeyboardModeSupported(const QString& mode) override { return supportedModes.contains(mode); }
  QCoro::Task<void> setKeyboardMode(QString mode) override {
    calls << QStringLiteral("setKeyboardMode ") + mode;
    co_return;
  }
  // Finishes without suspending, so the awaiting handler continues directly after duringToggle
  // returns. The flip comes before that callback, which therefore sees the new value.
  QCoro::Task<void> toggleOption(QString option) override {
    calls << QStringLiteral("toggleOption ") + option;
    toggles[option] = !toggles[option];
    if (duringToggle) duringToggle();
    co_return;
  }
  QCoro::Task<std::optional<bool>> getToggleOption(QString option) override {
    auto it = toggles.find(option);
    co_return it == toggles.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  void togglePrivacyMode(const QString& implKey, bool on) override {
    calls << QStringLiteral("togglePrivacyMode %1 %2").arg(implKey).arg(on);
  }
  void toggleVirtualDisplay(int index, bool on) override {
    calls << QStringLiteral("toggleVirtualDisplay %1 %2").arg(index).arg(on);
  }
  std::optional<QString> displaysAsIndividualWindows() override { return individualWindows; }
  bool isMultiUiSession() override { return false; }
  std::optional<QString> reverseMouseWheel() override { return reverseWheel; }
  // Answers for the wheel option alone; another key gets an empty string, the same as having no
  // default.
  QString userDefaultOption(const QString& key) override {
    return key == QLatin1String("reverse_mouse_wheel") ? reverseWheelDefault : QString();
  }
  QCoro::Task<void> setReverseMouseWheel(QString value) override {
    calls << QStringLiteral("setReverseMouseWheel ") + value;
    co_return;
  }
  void requestVoiceCall() override { calls << QStringLiteral("requestVoiceCall"); }
  void closeVoiceCall() override { calls << QStringLiteral("closeVoiceCall"); }
};

// Keeps its own list, which run() neither clears nor returns. Calls from several actions pile up
// here until the test compares them.
class Toolbar : public ShortcutActionToolbar {
public:
  QStringList calls;
  void switchHide(const QUuid&) override { calls << QStringLiteral("switchHide"); }
  void switchPin() override { calls << QStringLiteral("switchPin"); }
};

// A session, model, tab controller and toolbar wired together, one set per test. The model's
// predicate captures this and the registration receives the addresses of tabs and toolbar, so an
// instance must stay where it was built: copying or moving it would leave those pointing at the
// old object.
struct Actions {
  std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
  // Reads the field at each call, so setting closed after registration takes effect at once.
  ShortcutModel model{[this] { return !session->closed; }};
  DesktopTabController tabs{DesktopTabType::remoteScreen};
  Toolbar toolbar;

  // Registers in the body, when all members exist, since the handlers are given pointers to the
  // last two.
  Actions() { registerSessionShortcutActions(model, session, QUuid::createUuid(), &tabs, &toolbar); }
  // Clears the record first, so the result holds the calls of this one action and setup or earlier
  // runs do not show up. waitFor blocks until the handler's coroutine has finished; without it the
  // list could be read half filled.
  QStringList run(const QString& id) {
    session->calls.clear();
    QCoro::waitFor(model.triggered(id));
    return session->calls;
  }
};

} // namespace

class TestShortcutActions : public QObject {
  Q_OBJECT
private slots:
  void registration() {
    Actions a;
    int registered = 0;
    // hasHandler gives a bool, which adds 1 for each id that has a handler.
    for (const char* id : shortcutActionIds()) registered += ShortcutModel::TestAccess::hasHandler(a.model, QString::fromLatin1(id));
    // Counts handlers, not ids: an id without one adds nothing. Giving another listed id a
    // handler, or taking one away, means changing this number.
    QCOMPARE(registered, 22);
    // Without a tab controller or a toolbar their actions are absent.
    auto session = std::make_shared<ScriptedSession>();
    ShortcutModel bare([] { return true; });
    // The tab controller and toolbar are left to their default arguments.
    registerSessionShortcutActions(bare, session, QUuid());
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(bare, QStringLiteral("close_tab")));
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(bare, QStringLiteral("pin_toolbar")));
    QVERIFY(ShortcutModel::TestAccess::hasHandler(bare, QStringLiteral("toggle_relative_mouse_mode")));
  }

  // The expected column holds the recorded calls joined by semicolons; an empty text means the
  // action did nothing.
  void displays_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("displays");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("privacy");
    QTest::addColumn<bool>("multiUi");
    QTest::addColumn<QString>("expected");
    QTest::newRow("prev on 0 of 3") << "switch_display_prev" << 3 << 0 << "" << false << "sameTab 2 0";
    QTest::newRow("next on 2 of 3") << "switch_display_next" << 3 << 2 << "" << false << "sameTab 0 0";
    QTest::newRow("next with all shown") << "switch_display_next" << 3 << -1 << "" << false << "sameTab 0 0";
    // Starting from -1 needs its own case. Plain wrapping, (-1 - 1 + 3) % 3, would give display 1,
    // while the action must land on the last one, 2.
    QTest::newRow("prev with all shown") << "switch_display_prev" << 3 << -1 << "" << false << "sameTab 2 0";
    QTest::newRow("one display") << "switch_display_next" << 1 << 0 << "" << false << "";
    // The test body allows switching for impl_b and not for impl_a, so these two rows differ in
    // that permission alone.
    QTest::newRow("privacy mode forbids") << "switch_display_next" << 3 << 0 << "impl_a" << false << "";
    QTest::newRow("privacy mode allows") << "switch_display_next" << 3 << 0 << "impl_b" << false << "sameTab 1 0";
    QTest::newRow("own windows") << "switch_display_next" << 3 << 0 << "" << true << "newTabOrWindow 1";
    QTest::newRow("all without multi-UI") << "switch_display_all" << 3 << 0 << "" << false << "";
    QTest::newRow("all, one display") << "switch_display_all" << 1 << 0 << "" << true << "";
    QTest::newRow("all, already all") << "switch_display_all" << 3 << -1 << "" << true << "";
  }
  void displays() {
    QFETCH(QString, action);
    QFETCH(int, displays);
    QFETCH(int, current);
    QFETCH(QString, privacy);
    QFETCH(bool, multiUi);
    QFETCH(QString, expected);
    Actions a;
    a.session->displays = displays;
    a.session->current = current;
    a.session->privacy = privacy;
    a.session->displaySwitchImpls = {QStringLiteral("impl_b")};
    a.session->multiUi = multiUi;
    // Set for every row, yet the rows without multi-UI still expect sameTab. The setting counts
    // only together with multi-UI support, as in "own windows".
    a.session->individualWindows = QStringLiteral("Y");
    QCOMPARE(a.run(action).join(QLatin1Char(';')), expected);
  }

  // Leaves individualWindows unset, so the displays stay in this tab. The -1 asks for all of them,
  // and the 1 asks for the cursor position to be updated, which switching to a single display does
  // not do.
  void allDisplaysInOneTab() {
    Actions a;
    a.session->multiUi = true;
    QCOMPARE(a.run(QStringLiteral("switch_display_all")), QStringList{QStringLiteral("sameTab -1 1")});
  }

  // Input source 2 is toolkitInput true. There, translate is refused even when the peer supports
  // it, and legacy is accepted only if map is missing from the supported modes. The set column
  // says whether the mode should go through.
  void keyboardModes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("toolkitInput");
    QTest::addColumn<QStringList>("supported");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<bool>("set");
    const QStringList all{"map", "translate", "legacy"};
    QTest::newRow("translate under Input source 2") << "translate" << true << all << false << false << false;
    QTest::newRow("translate under Input source 1") << "translate" << false << all << false << false << true;
    QTest::newRow("legacy under Input source 2 with map") << "legacy" << true << all << false << false << false;
    QTest::newRow("legacy under Input source 2 without map")
        << "legacy" << true << QStringList{"legacy", "translate"} << false << false << true;
    QTest::newRow("map under Input source 2") << "map" << true << all << false << false << true;
    QTest::newRow("unsupported") << "translate" << false << QStringList{"map"} << false << false << false;
    QTest::newRow("Wayland peer, translate") << "translate" << false << all << true << false << false;
    QTest::newRow("view-only") << "map" << true << all << false << true << false;
  }
  void keyboardModes() {
    QFETCH(QString, mode);
    QFETCH(bool, toolkitInput);
    QFETCH(QStringList, supported);
    QFETCH(bool, wayland);
    QFETCH(bool, viewOnly);
    QFETCH(bool, set);
    Actions a;
    a.session->toolkitInput = toolkitInput;
    a.session->supportedModes = supported;
    a.session->wayland = wayland;
    a.session->viewOnly = viewOnly;
    // Order matters in the comparison: the mode is stored first and the session's keyboard mode
    // refreshed after it.
    const QStringList expected =
        set ? QStringList{QStringLiteral("setKeyboardMode ") + mode, QStringLiteral("updateKeyboardMode")} : QStringList{};
    QCOMPARE(a.run(QStringLiteral("keyboard_mode_") + mode), expected);
  }

  // Display 1 in the message is index 0 here. The refusal concerns turning the mode on: with "mag"
  // running, the same index 2 may still turn it off. Without an implementation list the first
  // action falls back to toggling the plain privacy-mode option, and the second does nothing.
  void privacyModes_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("privacy");
    QTest::addColumn<bool>("withImpls");
    QTest::addColumn<bool>("permitted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("on display 2") << "privacy_mode_1" << 2 << "" << true << true
                                  << "msgBox custom-nook-nocancel-hasclose info Please switch to Display 1 first";
    QTest::newRow("on display 1") << "privacy_mode_1" << 0 << "" << true << true << "togglePrivacyMode mag 1";
    QTest::newRow("turning it off") << "privacy_mode_1" << 2 << "mag" << true << true << "togglePrivacyMode mag 0";
    QTest::newRow("permission withdrawn") << "privacy_mode_1" << 0 << "" << true << false << "";
    QTest::newRow("older peer") << "privacy_mode_1" << 0 << "" << false << true << "toggleOption privacy-mode";
    QTest::newRow("virtual display") << "privacy_mode_2" << 0 << "" << true << true << "togglePrivacyMode vd 1";
    QTest::newRow("virtual display, older peer") << "privacy_mode_2" << 0 << "" << false << true << "";
  }
  void privacyModes() {
    QFETCH(QString, action);
    QFETCH(int, current);
    QFETCH(QString, privacy);
    QFETCH(bool, withImpls);
    QFETCH(bool, permitted);
    QFETCH(QString, expected);
    Actions a;
    a.session->current = current;
    a.session->privacy = privacy;
    if (withImpls)
      a.session->privacyImpls = std::vector<std::pair<QString, QString>>{
          {QStringLiteral("mag"), QStringLiteral("privacy_mode_impl_mag_tip")},
          {QStringLiteral("vd"), QStringLiteral("privacy_mode_impl_virtual_display_tip")}};
    // Only a refusal is entered. The permitted rows leave the name out, which shows that an
    // unknown permission does not block the action.
    if (!permitted) a.session->permissions[QStringLiteral("privacy_mode")] = false;
    QCOMPARE(a.run(action).join(QLatin1Char(';')), expected);
  }

  void viewOnlyAndCursor() {
    Actions a;
    a.session->toggles[QStringLiteral("show-my-cursor")] = true;
    // The cursor option was on beforehand, so entering view-only applies it again through
    // setShowMyCursor without toggling the option itself.
    QCOMPARE(a.run(QStringLiteral("toggle_view_only")),
             (QStringList{"toggleOption view-only", "setViewOnly 1", "setShowMyCursor 1"}));
    // Showing the cursor from a controlling session makes it view-only.
    Actions b;
    QCOMPARE(b.run(QStringLiteral("toggle_show_my_cursor")),
             (QStringList{"toggleOption show-my-cursor", "setShowMyCursor 1", "toggleOption view-only",
                          "setViewOnly 1"}));
    // Hiding it leaves view-only as it is.
    QCOMPARE(b.run(QStringLiteral("toggle_show_my_cursor")),
             (QStringList{"toggleOption show-my-cursor", "setShowMyCursor 0"}));
    QVERIFY(b.session->viewOnly);
  }

  // The session closes inside the first await, so the handler must stop before setViewOnly even
  // though the option has already flipped.
  void sessionClosedDuringAWait() {
    Actions a;
    a.session->duringToggle = [&] { a.session->closed = true; };
    QCOMPARE(a.run(QStringLiteral("toggle_view_only")), QStringList{QStringLiteral("toggleOption view-only")});
    // A closed session runs nothing at all.
    QCOMPARE(a.run(QStringLiteral("toggle_fullscreen")), QStringList{});
  }

  // The stored value is the opposite of the one in force. A session value that is missing or empty
  // gives way to the user default, so default Y stores N; a session N wins over default Y and
  // stores Y. With neither, the wheel counts as not reversed and Y is stored.
  void reverseWheelFallsBackToTheUserDefault_data() {
    QTest::addColumn<std::optional<QString>>("sessionValue");
    QTest::addColumn<QString>("userDefault");
    QTest::addColumn<QString>("stored");
    QTest::newRow("default Y") << std::optional<QString>() << "Y" << "N";
    QTest::newRow("empty, default Y") << std::optional<QString>(QString()) << "Y" << "N";
    QTest::newRow("session N") << std::optional<QString>(QStringLiteral("N")) << "Y" << "Y";
    QTest::newRow("nothing") << std::optional<QString>() << "" << "Y";
  }
  void reverseWheelFallsBackToTheUserDefault() {
    QFETCH(std::optional<QString>, sessionValue);
    QFETCH(QString, userDefault);
    QFETCH(QString, stored);
    Actions a;
    a.session->reverseWheel = sessionValue;
    a.session->reverseWheelDefault = userDefault;
    QCOMPARE(a.run(QStringLiteral("toggle_reverse_mouse_wheel")),
             QStringList{QStringLiteral("setReverseMouseWheel ") + stored});
  }

  // Before each switch the peer id and the selected tab are set to name the same tab, at index 1
  // and then at index 2.
  void tabs() {
    Actions a;
    for (const char* key : {"111", "123456789", "222"}) a.tabs.add(TabInfo{.key = QString::fromLatin1(key)});
    a.tabs.jumpTo(1);
    a.run(QStringLiteral("switch_tab_prev"));
    QCOMPARE(a.tabs.state().value().selected, 0);
    a.session->peer = QStringLiteral("222");
    a.tabs.jumpTo(2);
    a.run(QStringLiteral("switch_tab_next")); // the last tab's next is the first
    QCOMPARE(a.tabs.state().value().selected, 0);
    // The end-of-connection note cancelled keeps the tab; otherwise it closes.
    a.session->auditCancelled = true;
    QCOMPARE(a.run(QStringLiteral("close_tab")), QStringList{QStringLiteral("audit")});
    QCOMPARE(a.tabs.length(), 3);
    a.session->auditCancelled = false;
    a.run(QStringLiteral("close_tab"));
    QCOMPARE(a.tabs.length(), 2);
    // Tab "111" was selected when the action ran, but "222" is the one gone: close_tab closes the
    // tab of its own session's peer, not the selected one.
    QCOMPARE(a.tabs.state().value().tabs.back().key, QStringLiteral("123456789"));
  }

  void singleTabStays() {
    Actions a;
    a.tabs.add(TabInfo{.key = QStringLiteral("123456789")});
    a.run(QStringLiteral("switch_tab_next"));
    QCOMPARE(a.tabs.state().value().selected, 0);
  }

  // The second fullscreen run gives 0 because the first one changed the session's state. For the
  // virtual displays, index -1 with off means all of them, and a running privacy mode blocks the
  // action.
  void theRest() {
    Actions a;
    QCOMPARE(a.run(QStringLiteral("toggle_fullscreen")), QStringList{QStringLiteral("setFullscreen 1")});
    QCOMPARE(a.run(QStringLiteral("toggle_fullscreen")), QStringList{QStringLiteral("setFullscreen 0")});
    QCOMPARE(a.run(QStringLiteral("toggle_voice_call")), QStringList{QStringLiteral("requestVoiceCall")});
    a.session->voiceCall = true;
    QCOMPARE(a.run(QStringLiteral("toggle_voice_call")), QStringList{QStringLiteral("closeVoiceCall")});
    QCOMPARE(a.run(QStringLiteral("plug_out_all_virtual_displays")),
             QStringList{QStringLiteral("toggleVirtualDisplay -1 0")});
    a.session->privacy = QStringLiteral("mag");
    QCOMPARE(a.run(QStringLiteral("plug_out_all_virtual_displays")), QStringList{});
    a.run(QStringLiteral("toggle_toolbar"));
    a.run(QStringLiteral("pin_toolbar"));
    QCOMPARE(a.toolbar.calls, (QStringList{"switchHide", "switchPin"}));
  }
};

BRISEN_TEST_MAIN(TestShortcutActions)
#include "test_shortcut_actions.moc"
