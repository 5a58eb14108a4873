// The keyboard shortcuts of the settings in a started main window against the stand-in core: the
// General tab's card, the page pushed over the settings, the recording dialog fed with key events as
// X11 delivers them, the changes of the stored option (in turn, one at a time), and the keyboard
// layout chooser's answer when the core keeps another type.
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/kb_layout_type_chooser.h"
#include "widgets/keyboard_shortcuts/page_body.h"
#include "widgets/keyboard_shortcuts/recording_dialog.h"
#include "widgets/setting_widgets.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "common/theme.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi_model.h"

#include "bridge_fixture.h"
#include "remote_window_fixture.h"
#include "stand_in_core.h"
#include "icon_ink.h"
#include "test_main.h"
#include "tests/app/widgets/account_window.h"
#include "wait_until.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <uiengine/view.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <tuple>

using Json = nlohmann::ordered_json;
using setting_page::OptionCheckBox;

Q_LOGGING_CATEGORY(lcShortcutsTest, "brisen.test.shortcuts")

namespace shortcuts_settings_test {

// X11's native scan codes (evdev + 8).
constexpr quint32 kScanControl = 37;
constexpr quint32 kScanShiftLeft = 50;
constexpr quint32 kScanAltLeft = 64;
constexpr quint32 kScanK = 45;
constexpr quint32 kScanQ = 24;
constexpr quint32 kScanMinus = 20;
constexpr quint32 kScanF5 = 71;
constexpr quint32 kScanEscape = 9;

const char* kShortcutsPeer = "700600200";

struct ShortcutsWindow : AccountWindow {
  // The fixture's view keeps a child's first size: it is made to fill the window, as the runner's does.
  bool start() {
    if (!AccountWindow::start()) return false;
    host.findChild<uiengine::EngineView*>()->setGeometry(host.rect());
    return true;
  }
  DesktopSettingPage* page() const { return host.findChild<DesktopSettingPage*>(); }
  QWidget* openGeneral() {
    DesktopSettingPage::switch2page(*app, global(), {}, SettingsTabKey::general);
    if (!waitUntil([&] { return page() && page()->isVisible() && DesktopSettingPage::TestAccess::currentTabPage(*page()); })) return nullptr;
    return DesktopSettingPage::TestAccess::currentTabPage(*page());
  }
  template <class T> T* findIn(QWidget* root, const QString& name) const { return root ? root->findChild<T*>(name) : nullptr; }
  void clickThrough(QWidget* w) {
    // A widget just built is laid out first: its place is known only then.
    waitUntil([w] { return w->isVisible(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(w);
    clickAt(w->mapTo(&host, w->rect().center()));
  }
  QString option() { return local("keyboard-shortcuts"); }
  void setOption(const QString& text) { await(bridge().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), text)); }
  Json stored() { return Json::parse(option().toStdString(), nullptr, false); }
  // A key event as X11 delivers it, to whatever holds the keyboard.
  void key(QEvent::Type type, int qtKey, quint32 scanCode, const QString& text = {}, quint32 nativeModifiers = 0) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing holds the keyboard");
    QKeyEvent event(type, qtKey, Qt::NoModifier, scanCode, 0, nativeModifiers, text);
    QApplication::sendEvent(target, &event);
  }
  void press(int qtKey, quint32 scanCode, const QString& text = {}, quint32 nativeModifiers = 0) {
    key(QEvent::KeyPress, qtKey, scanCode, text, nativeModifiers);
  }
  void release(int qtKey, quint32 scanCode) { key(QEvent::KeyRelease, qtKey, scanCode); }
  RecordingDialogContent* recording() const { return host.findChild<RecordingDialogContent*>(); }
};

// The bindings stored for an action.
Json recordsOf(const Json& option, const char* action) {
  Json out = Json::array();
  if (option.is_object() && option.contains("bindings") && option["bindings"].is_array())
    for (const Json& b : option["bindings"])
      if (b.is_object() && b.value("action", std::string()) == action) out.push_back(b);
  return out;
}

} // namespace shortcuts_settings_test

using namespace shortcuts_settings_test;

class TestKeyboardShortcutsSettings : public RemotePageTestBase {
  Q_OBJECT

  void clearStores() {
    BridgeWindow bare(core);
    await(bare.bridge().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), QString()));
    await(bare.bridge().mainSetLocalOption(QStringLiteral("kb-layout-type"), QString()));
  }

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({remoteWindowPeer(kShortcutsPeer)}));
    clearStores();
  }
  void cleanup() {
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    peers->reset();
    core.reset();
    clearStores();
  }

  // ---- the card and the page

  // Off, the card has only its switch; switching on seeds the core's defaults and shows the
  // pass-through row with its tip and the way to the page.
  void theCardFollowsTheSwitch() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    QWidget* general = w.openGeneral();
    QVERIFY(general);
    QWidget* card = w.findIn<QWidget>(general, QStringLiteral("keyboardShortcutsCard"));
    QVERIFY(card);
    QVERIFY(!w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    QVERIFY(!w.findIn<QWidget>(card, QStringLiteral("option:keyboard-shortcuts:pass_through")));
    auto* enable = w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts"));
    QVERIFY(enable && !setting_page::OptionCheckBox::TestAccess::box(*enable)->isChecked());
    const auto reloads = core.calls("main_reload_keyboard_shortcuts");
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*enable));
    QTRY_VERIFY(w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    const Json option = w.stored();
    QCOMPARE(option.value("enabled", false), true);
    QCOMPARE(recordsOf(option, "toggle_fullscreen").size(), size_t(1));
    QCOMPARE(recordsOf(option, "reset_canvas").size(), size_t(0));
    QVERIFY(core.calls("main_reload_keyboard_shortcuts") > reloads);
    auto* tip = w.findIn<InfoTooltipIcon>(card, QStringLiteral("infoTooltipIcon"));
    QVERIFY(tip);
    QCOMPARE(InfoTooltipIcon::TestAccess::tip(*tip), QStringLiteral("Send the shortcuts to the remote computer instead of using them here."));
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS")) {
      qobject_cast<QScrollArea*>(general)->ensureWidgetVisible(card);
      QCoreApplication::sendPostedEvents(); // laid out before the look
      w.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/keyboard_shortcuts_card.png"));
    }
    auto* pass = w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts:pass_through"));
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*pass));
    QTRY_COMPARE(w.stored().value("pass_through", false), true);
    // Switching off keeps the bindings and hides the rows again.
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts"))));
    QTRY_VERIFY(!w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    QCOMPARE(w.stored().value("enabled", true), false);
    QCOMPARE(recordsOf(w.stored(), "toggle_fullscreen").size(), size_t(1));
  }

  // The card rebuilt by one switch while the other's write is still on its way (held here, as the
  // box holds it over its write) is built again once that write lands: it shows the store then.
  void aCardRebuiltDuringAWriteShowsItOnceItLands() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(R"({"enabled":true,"pass_through":false,"bindings":[]})"));
    QWidget* card = w.findIn<QWidget>(w.openGeneral(), QStringLiteral("keyboardShortcutsCard"));
    QVERIFY(card && w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    const QPointer<OptionCheckBox> enable = w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts"));
    QVERIFY(enable);
    std::shared_ptr<void> enableWrite = setting_page::RebuildingContent::holdFor(enable);
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts:pass_through"))));
    QTRY_VERIFY(!enable || !card->isAncestorOf(enable)); // rebuilt by the pass-through's write
    QCOMPARE(w.stored().value("pass_through", false), true);
    w.setOption(QStringLiteral(R"({"enabled":false,"pass_through":true,"bindings":[]})"));
    enableWrite.reset();
    QTRY_VERIFY(!w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    auto* shown = w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts"));
    QVERIFY(shown && !setting_page::OptionCheckBox::TestAccess::box(*shown)->isChecked());
  }

  // The body lists the platform's actions only while shortcuts are on; a row shows its hint even
  // while passed through, "—" and no clear button when unbound.
  void theListShowsBindings() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    {
      KeyboardShortcutsPageBody body(*w.app, {});
      QVERIFY(body.findChild<QLabel*>(QStringLiteral("shortcutDescription")));
      QVERIFY(body.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^shortcutRow:"))).isEmpty());
    }
    w.setOption(QStringLiteral(
        R"({"enabled":true,"pass_through":true,"bindings":[{"action":"refresh","mods":["primary","shift"],"key":"f5"}]})"));
    KeyboardShortcutsPageBody body(*w.app, {});
    QCOMPARE(body.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^shortcutRow:"))).size(), 54);
    QVERIFY(!body.findChild<QWidget*>(QStringLiteral("shortcutRow:reset_canvas")));
    auto* refresh = body.findChild<QWidget*>(QStringLiteral("shortcutRow:refresh"));
    QCOMPARE(refresh->findChild<QLabel*>(QStringLiteral("shortcutKeys"))->text(), QStringLiteral("Ctrl+Shift+F5"));
    QVERIFY(refresh->findChild<QToolButton*>(QStringLiteral("shortcutClear")));
    auto* chat = body.findChild<QWidget*>(QStringLiteral("shortcutRow:toggle_chat"));
    QCOMPARE(chat->findChild<QLabel*>(QStringLiteral("shortcutKeys"))->text(), QStringLiteral("\u2014"));
    QVERIFY(!chat->findChild<QToolButton*>(QStringLiteral("shortcutClear")));
    QCOMPARE(chat->findChild<QToolButton*>(QStringLiteral("shortcutEdit"))->toolTip(), QStringLiteral("Edit"));
    QCOMPARE(body.labelFor(QStringLiteral("toggle_view_only")), QStringLiteral("View Mode"));
    QCOMPARE(body.labelFor(QStringLiteral("reset_canvas")), QStringLiteral("Reset canvas"));
    QCOMPARE(body.labelFor(QStringLiteral("no_such_action")), QStringLiteral("no_such_action"));
  }

  // The arrows and the clear marks are in the window text's colour of the theme of the moment, the
  // tip's mark in its hint colour, also after a switch while they show: the card's way to the page
  // and its tip, the page's back, a row's clear.
  void iconsFollowTheTheme_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("hint"); // the hint colour, else the window text's
    QTest::newRow("card arrow") << "card" << false;
    QTest::newRow("card tip") << "tip" << true;
    QTest::newRow("page back") << "page" << false;
    QTest::newRow("row clear") << "row" << false;
  }
  void iconsFollowTheTheme() {
    QFETCH(QString, where);
    QFETCH(bool, hint);
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(
        R"({"enabled":true,"pass_through":false,"bindings":[{"action":"refresh","mods":["primary","shift"],"key":"f5"}]})"));
    await(MyTheme::changeDarkMode(*w.app, ThemeMode::light));
    std::unique_ptr<QWidget> built;
    std::function<QColor()> shown;
    if (where == u"card" || where == u"tip") {
      QPointer<QWidget> general = w.openGeneral();
      QVERIFY(general);
      QTRY_VERIFY(w.findIn<QLabel>(general, QStringLiteral("shortcutsConfigureArrow")));
      shown = [&w, general, where] {
        if (where == u"tip") {
          auto* tip = w.findIn<InfoTooltipIcon>(w.findIn<QWidget>(general, QStringLiteral("keyboardShortcutsCard")),
                                                QStringLiteral("infoTooltipIcon"));
          return tip ? QColor(InfoTooltipIcon::TestAccess::color(*tip).rgb()) : QColor();
        }
        auto* arrow = w.findIn<QLabel>(general, QStringLiteral("shortcutsConfigureArrow"));
        return arrow ? inkOf(arrow->pixmap()) : QColor();
      };
    } else if (where == u"page") {
      built = std::make_unique<DesktopKeyboardShortcutsPage>(*w.app, [] {});
      auto* back = built->findChild<QPushButton*>(QStringLiteral("shortcutsBack"));
      QVERIFY(back);
      shown = [back] { return inkOf(back->icon().pixmap(24, 24)); };
    } else {
      built = std::make_unique<KeyboardShortcutsPageBody>(*w.app, KeyboardShortcutsPageBody::Settings{});
      auto* row = built->findChild<QWidget*>(QStringLiteral("shortcutRow:refresh"));
      QVERIFY(row);
      auto* clear = row->findChild<QToolButton*>(QStringLiteral("shortcutClear"));
      QVERIFY(clear);
      shown = [clear] { return inkOf(clear->icon().pixmap(16, 16)); };
    }
    const auto ink = [hint](Brightness brightness) {
      const ThemeData theme = MyTheme::theme(brightness);
      return QColor((hint ? theme.hintColor : theme.palette().color(QPalette::WindowText)).rgb());
    };
    QVERIFY(ink(Brightness::light) != ink(Brightness::dark));
    QCOMPARE(shown(), ink(Brightness::light));
    for (Brightness next : {Brightness::dark, Brightness::light}) {
      await(MyTheme::changeDarkMode(*w.app, next == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
      QTRY_COMPARE(shown(), ink(next));
    }
  }

  // Clearing removes every record of the action; records of actions the table does not know stay.
  void clearingRemovesEveryRecord() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(R"({"enabled":true,"extra":7,"bindings":[)"
                               R"({"action":"toggle_fullscreen","mods":["primary"],"key":"f"},)"
                               R"({"action":"future_action","mods":["alt"],"key":"x"},)"
                               R"({"action":"toggle_fullscreen","mods":["alt"],"key":"g"},)"
                               R"({"action":"refresh","mods":["primary"],"key":"f5"}]})"));
    KeyboardShortcutsPageBody body(*w.app, {});
    const auto reloads = core.calls("main_reload_keyboard_shortcuts");
    QTest::mouseClick(body.findChild<QWidget*>(QStringLiteral("shortcutRow:toggle_fullscreen"))
                          ->findChild<QToolButton*>(QStringLiteral("shortcutClear")),
                      Qt::LeftButton);
    QTRY_COMPARE(recordsOf(w.stored(), "toggle_fullscreen").size(), size_t(0));
    QCOMPARE(w.stored(), Json::parse(R"({"enabled":true,"extra":7,"bindings":[)"
                                          R"({"action":"future_action","mods":["alt"],"key":"x"},)"
                                          R"({"action":"refresh","mods":["primary"],"key":"f5"}]})"));
    QTRY_COMPARE(core.calls("main_reload_keyboard_shortcuts"), reloads + 1);
  }

  // Replacing removes the other action's record and the edited action's older one, and appends the
  // new record once; malformed records go at the same time.
  void replacingRemovesTheOtherRecord() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(R"({"enabled":true,"bindings":[)"
                               R"({"action":"toggle_fullscreen","mods":["primary","alt","shift"],"key":"f"},)"
                               R"({"action":"refresh","mods":["primary"],"key":"k"},)"
                               R"({"action":"screenshot","mods":["meta"],"key":"s"},)"
                               R"({"action":"toggle_chat","mods":["primary"],"key":"c"}]})"));
    KeyboardShortcutsPageBody body(*w.app, {});
    await(body.setBinding(QStringLiteral("toggle_fullscreen"), Json::parse(R"({"action":"toggle_fullscreen","mods":["primary"],"key":"k"})"),
                          QStringLiteral("refresh")));
    QCOMPARE(w.stored()["bindings"], Json::parse(R"([{"action":"toggle_chat","mods":["primary"],"key":"c"},)"
                                                      R"({"action":"toggle_fullscreen","mods":["primary"],"key":"k"}])"));
  }

  // Reset asks first; OK puts the core's defaults in (never "reset_canvas") and keeps the switches
  // and other members; Cancel and defaults that are no list change nothing.
  void resetKeepsTheSwitches() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    const QString before = QStringLiteral(
        R"({"enabled":true,"pass_through":true,"extra":"kept","bindings":[{"action":"future_action","mods":[],"key":"x"}]})");
    w.setOption(before);
    KeyboardShortcutsPageBody body(*w.app, {});
    for (const char* answer : {"Cancel", "OK"}) {
      startDetached(body.resetToDefaultsWithConfirm(), lcShortcutsTest(), "reset");
      QTRY_VERIFY(w.top());
      QCOMPARE(buttonTexts(w.top()), (QStringList{"Cancel", "OK"}));
      QTest::mouseClick(buttonNamed(w.top(), QString::fromLatin1(answer)), Qt::LeftButton);
      QTRY_VERIFY(!w.top());
      if (QByteArray(answer) == "Cancel") {
        core.drain();
        QCOMPARE(w.option(), before);
      }
    }
    QTRY_VERIFY(w.option() != before);
    const Json option = w.stored();
    QCOMPARE(option.value("enabled", false), true);
    QCOMPARE(option.value("pass_through", false), true);
    QCOMPARE(option.value("extra", std::string()), std::string("kept"));
    QCOMPARE(option["bindings"].size(), size_t(11));
    QCOMPARE(recordsOf(option, "reset_canvas").size(), size_t(0));
    QCOMPARE(recordsOf(option, "future_action").size(), size_t(0));
    const QString reset = w.option();
    core.scriptSync("main_get_default_keyboard_shortcuts", R"(["7", true])"); // a number, not a list
    await(body.resetToDefaults());
    QCOMPARE(w.option(), reset);
  }

  // A clear started while an edit's write is pending waits for it: both changes stay.
  void overlappingChangesRunInTurn() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":["primary"],"key":"f5"}]})"));
    KeyboardShortcutsPageBody body(*w.app, {});
    const auto writes = core.calls("main_set_local_option");
    core.scriptPosts("main_set_local_option", "[]"); // the edit's write does not land yet
    startDetached(body.setBinding(QStringLiteral("toggle_chat"), Json::parse(R"({"action":"toggle_chat","mods":["alt"],"key":"c"})")),
                  lcShortcutsTest(), "edit");
    startDetached(body.clear(QStringLiteral("refresh")), lcShortcutsTest(), "clear");
    QTRY_COMPARE(core.calls("main_set_local_option"), writes + 1); // the edit's write
    core.waitIdle();
    QCOMPARE(core.calls("main_set_local_option"), writes + 1); // the clear waits
    // The edit's write lands.
    const Json args = Json::parse(core.lastArgs("main_set_local_option"));
    const int64_t port = core.lastPort("main_set_local_option");
    w.setOption(QString::fromStdString(args[1].get<std::string>()));
    QVERIFY(core.post(port, "[0, null]"));
    QTRY_COMPARE(core.calls("main_set_local_option"), writes + 3); // the fixture's write, then the clear's
    QTRY_COMPARE(recordsOf(w.stored(), "refresh").size(), size_t(0));
    QCOMPARE(w.stored()["bindings"], Json::parse(R"([{"action":"toggle_chat","mods":["alt"],"key":"c"}])"));
  }

  // Two quick clears, then Back while the first one's write runs: the list is gone, and the second
  // clear, the user's change, still lands once the first write has.
  void aChangeQueuedByAClosedListStillLands() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":["primary"],"key":"f5"},)"
                               R"({"action":"toggle_chat","mods":["alt"],"key":"c"}]})"));
    auto body = std::make_unique<KeyboardShortcutsPageBody>(*w.app, KeyboardShortcutsPageBody::Settings{});
    const auto writes = core.calls("main_set_local_option");
    core.scriptPosts("main_set_local_option", "[]"); // the first clear's write does not land yet
    startDetached(body->clear(QStringLiteral("refresh")), lcShortcutsTest(), "clear");
    startDetached(body->clear(QStringLiteral("toggle_chat")), lcShortcutsTest(), "clear");
    QTRY_COMPARE(core.calls("main_set_local_option"), writes + 1);
    const Json args = Json::parse(core.lastArgs("main_set_local_option"));
    const int64_t port = core.lastPort("main_set_local_option");
    body.reset();
    w.setOption(QString::fromStdString(args[1].get<std::string>()));
    QVERIFY(core.post(port, "[0, null]"));
    QTRY_COMPARE(w.stored()["bindings"], Json::array());
  }

  // ---- the recording dialog, with key events as X11 delivers them

  void recordingFromKeyEvents() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    w.setOption(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":["alt","shift"],"key":"f5"}]})"));
    KeyboardShortcutsPageBody* body = new KeyboardShortcutsPageBody(*w.app, {}, &w.host);
    body->setGeometry(0, 0, 600, 400);
    body->show();
    QPointer<KeyboardShortcutsPageBody> guard(body);
    QTest::mouseClick(body->findChild<QWidget*>(QStringLiteral("shortcutRow:toggle_fullscreen"))
                          ->findChild<QToolButton*>(QStringLiteral("shortcutEdit")),
                      Qt::LeftButton);
    QTRY_VERIFY(w.recording());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.recording()));
    RecordingDialogContent* dialog = w.recording();
    const auto status = [&] { return RecordingDialogContent::TestAccess::statusLabel(*dialog)->text(); };
    QCOMPARE(status(), QStringLiteral("Press the keys of the new shortcut"));
    QVERIFY(!dialog->saveButton()->isEnabled());
    // The prompt in the box is whole, not cut at its edges.
    QLabel* combo = RecordingDialogContent::TestAccess::comboLabel(*dialog);
    const auto settled = [&] {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(); // the frame places itself after its layout's request
      return w.top()->height();
    };
    const int frameHeight = settled();
    const QRect room = combo->contentsRect();
    const int wrap = combo->wordWrap() ? int(Qt::TextWordWrap) : 0;
    QVERIFY(room.contains(combo->fontMetrics().boundingRect(room, int(Qt::AlignCenter) | wrap, combo->text())));
    // K alone
    w.press(Qt::Key_K, kScanK, QStringLiteral("k"));
    w.release(Qt::Key_K, kScanK);
    QCOMPARE(RecordingDialogContent::TestAccess::comboLabel(*dialog)->text(), QStringLiteral("K"));
    QCOMPARE(settled(), frameHeight); // the first key does not move the dialog
    QCOMPARE(status(), QStringLiteral("A shortcut must include Ctrl / Alt / Shift."));
    QVERIFY(!dialog->saveButton()->isEnabled());
    // Minus: no key name
    w.press(Qt::Key_Minus, kScanMinus, QStringLiteral("-"));
    w.release(Qt::Key_Minus, kScanMinus);
    QCOMPARE(status(), QStringLiteral("- cannot be used in a shortcut."));
    QVERIFY(!dialog->saveButton()->isEnabled());
#ifdef Q_OS_LINUX
    // A key typed with AltGr (X11's Mod5)
    w.press(Qt::Key_Q, kScanQ, QStringLiteral("@"), 0x80);
    w.release(Qt::Key_Q, kScanQ);
    QCOMPARE(status(), QStringLiteral("AltGr cannot be used in a shortcut."));
#endif
    // Shift, Alt, F5: another action's combination
    w.press(Qt::Key_Shift, kScanShiftLeft);
    w.press(Qt::Key_Alt, kScanAltLeft);
    w.press(Qt::Key_F5, kScanF5);
    QCOMPARE(RecordingDialogContent::TestAccess::comboLabel(*dialog)->text(), QStringLiteral("Alt+Shift+F5"));
    QCOMPARE(status(), QStringLiteral("Already bound to \"Refresh\""));
    QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Replace"));
    for (auto [key, scan] : {std::pair{Qt::Key_F5, kScanF5}, std::pair{Qt::Key_Alt, kScanAltLeft}, std::pair{Qt::Key_Shift, kScanShiftLeft}})
      w.release(key, scan);
    // Ctrl+K, released: the combination stays
    w.press(Qt::Key_Control, kScanControl);
    QCOMPARE(RecordingDialogContent::TestAccess::comboLabel(*dialog)->text(), QStringLiteral("Ctrl"));
    w.press(Qt::Key_K, kScanK, QStringLiteral("\x0b"));
    w.release(Qt::Key_K, kScanK);
    w.release(Qt::Key_Control, kScanControl);
    QCOMPARE(RecordingDialogContent::TestAccess::comboLabel(*dialog)->text(), QStringLiteral("Ctrl+K"));
    QCOMPARE(status(), QStringLiteral("Valid"));
    QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save"));
    QVERIFY(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(recordsOf(w.stored(), "toggle_fullscreen"), Json::parse(R"([{"action":"toggle_fullscreen","mods":["primary"],"key":"k"}])"));
    QCOMPARE(recordsOf(w.stored(), "refresh").size(), size_t(1));
    // Escape closes without a change.
    QTRY_VERIFY(!w.recording());
    const QString before = w.option();
    QTest::mouseClick(guard->findChild<QWidget*>(QStringLiteral("shortcutRow:toggle_chat"))->findChild<QToolButton*>(QStringLiteral("shortcutEdit")),
                      Qt::LeftButton);
    QTRY_VERIFY(w.recording());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.recording()));
    w.press(Qt::Key_Escape, kScanEscape);
    QTRY_VERIFY(!w.recording());
    core.drain();
    QCOMPARE(w.option(), before);
    delete guard.data();
  }

  // ---- the whole road

  // General → switch on → Configure → edit "Toggle fullscreen" → Ctrl, K → Save: one record, the core
  // reloads, the row reads Ctrl+K; the back button returns to the settings; and Ctrl+K in a session
  // with a demo peer makes its window full screen.
  void recordAShortcutFromTheGeneralTab() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    QWidget* general = w.openGeneral();
    QWidget* card = w.findIn<QWidget>(general, QStringLiteral("keyboardShortcutsCard"));
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.findIn<OptionCheckBox>(card, QStringLiteral("option:keyboard-shortcuts"))));
    QTRY_VERIFY(w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    w.clickThrough(w.findIn<QWidget>(card, QStringLiteral("shortcutsConfigure")));
    QTRY_VERIFY(w.page()->pushedPage());
    auto* shortcutsPage = qobject_cast<DesktopKeyboardShortcutsPage*>(w.page()->pushedPage());
    QVERIFY(shortcutsPage && shortcutsPage->isVisible());
    QVERIFY(!general->isVisible());
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      w.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/keyboard_shortcuts_page.png"));
    auto* row = DesktopKeyboardShortcutsPage::TestAccess::body(*shortcutsPage)->findChild<QWidget*>(QStringLiteral("shortcutRow:toggle_fullscreen"));
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("shortcutKeys"))->text(), QStringLiteral("Ctrl+Alt+Shift+F"));
    w.clickThrough(row->findChild<QToolButton*>(QStringLiteral("shortcutEdit")));
    QTRY_VERIFY(w.recording());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.recording()));
    QVERIFY(buttonTexts(w.top()).contains(QStringLiteral("Cancel")));
    w.press(Qt::Key_Control, kScanControl);
    w.press(Qt::Key_K, kScanK, QStringLiteral("\x0b"));
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      w.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/shortcut_recording.png"));
    w.release(Qt::Key_K, kScanK);
    w.release(Qt::Key_Control, kScanControl);
    const auto reloads = core.calls("main_reload_keyboard_shortcuts");
    w.clickThrough(w.recording()->saveButton());
    QTRY_COMPARE(recordsOf(w.stored(), "toggle_fullscreen"),
                 Json::parse(R"([{"action":"toggle_fullscreen","mods":["primary"],"key":"k"}])"));
    QTRY_COMPARE(core.calls("main_reload_keyboard_shortcuts"), reloads + 1);
    QTRY_COMPARE(DesktopKeyboardShortcutsPage::TestAccess::body(*shortcutsPage)
                     ->findChild<QWidget*>(QStringLiteral("shortcutRow:toggle_fullscreen"))
                     ->findChild<QLabel*>(QStringLiteral("shortcutKeys"))
                     ->text(),
                 QStringLiteral("Ctrl+K"));
    w.clickThrough(DesktopKeyboardShortcutsPage::TestAccess::backButton(*shortcutsPage));
    QTRY_VERIFY(!w.page()->pushedPage());
    QTRY_VERIFY(general->isVisible());

    // In a session with a demo peer, Ctrl+K now toggles full screen.
    RemoteWindow remote(1, QLatin1String(kShortcutsPeer));
    QVERIFY(remote.start());
    QVERIFY(remote.peerInfoLoaded(kShortcutsPeer));
    auto* session = qobject_cast<RemotePage*>(remote.page(kShortcutsPeer));
    QVERIFY(session);
    // Keys count once the peer's permissions are in and the first image is up.
    QTRY_VERIFY_WITH_TIMEOUT(SessionPageBase::TestAccess::firstImageStepsDone(*session) && SessionPageBase::TestAccess::keyFocusScope(*session), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(remote.ffi(QLatin1String(kShortcutsPeer))->ffiModel().keyboard(), 10000);
    QVERIFY(!remote.app().stateGlobal().fullscreen());
    QWidget* keys = SessionPageBase::TestAccess::keyFocusScope(*session);
    for (auto [type, key, scan] : {std::tuple{QEvent::KeyPress, Qt::Key_Control, kScanControl}, std::tuple{QEvent::KeyPress, Qt::Key_K, kScanK},
                                   std::tuple{QEvent::KeyRelease, Qt::Key_K, kScanK},
                                   std::tuple{QEvent::KeyRelease, Qt::Key_Control, kScanControl}}) {
      QKeyEvent event(type, key, Qt::NoModifier, scan, 0, 0);
      QApplication::sendEvent(keys, &event);
    }
    QTRY_VERIFY_WITH_TIMEOUT(remote.app().stateGlobal().fullscreen(), 10000);
  }

  // ---- the keyboard layout chooser

  // A core that keeps "ISO" when "Not ISO" is chosen: the choice is not shown as made.
  void aLayoutTheCoreDidNotKeepIsNotShownChosen() {
    ShortcutsWindow w;
    QVERIFY(w.start());
    await(w.bridge().mainSetLocalOption(QStringLiteral("kb-layout-type"), QStringLiteral("ISO")));
    KBLayoutType(*w.app).set(QStringLiteral("ISO"));
    showKBLayoutTypeChooser(*w.app, QStringLiteral("Windows"), w.manager());
    QTRY_VERIFY(w.host.findChild<KBLayoutTypeChooser*>());
    auto* chooser = w.host.findChild<KBLayoutTypeChooser*>();
    core.scriptPosts("set_local_kb_layout_type", "[[0, null]]"); // answered, but nothing is kept
    chooser->select(QStringLiteral("Not ISO"));
    QTRY_COMPARE(KBLayoutTypeChooser::TestAccess::pending(*chooser), 0);
    QCOMPARE(KBLayoutType(*w.app)(), QStringLiteral("ISO"));
    for (auto* radio : chooser->findChildren<QRadioButton*>(QStringLiteral("kbLayoutRadio")))
      QCOMPARE(radio->isChecked(), radio->property("kbLayoutType").toString() == QLatin1String("ISO"));
  }
};

BRISEN_TEST_MAIN(TestKeyboardShortcutsSettings)
#include "test_keyboard_shortcuts_settings.moc"
