// Typed input and the keyboard over a session with a demo peer: the Wayland consent prompt (who
// is asked, OK, remember, cancel, a failing continuation, the reset) and the toolbar's keyboard
// menu (the modes offered, view mode, show my cursor, the Android buttons, the permission).
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/wayland_keyboard_prompt.h"
#include "desktop/widgets/remote_toolbar_keyboard_menu.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "widgets/kb_layout_type_chooser.h"
#include "context/state_global.h"

#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <qcoro/qcorotimer.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Connects a session to a demo peer described by a JSON string, then drives either the Wayland
// consent prompt or a KeyboardMenu built straight on that session. init makes the default
// connection; a test whose case depends on what the peer announces connects again with other JSON,
// while the others edit the live peer info before they build the menu. The prompt is reached
// through the test window's top dialog, and its outcome is read from the continuation's run count,
// the stored peer option and the session's suppression entry. Menus are checked without showing
// them, by searching the variant entries that menuChildren returns.
const char* kKeyboardPeer = "700600420";

// The extra text lands just before the closing brace, so it must bring its own leading comma, as
// in `, "keyboard_modes": ["map"]`. Left empty, the JSON stays valid. localKeyboardType swaps out
// the quoted Linux found here, so that spelling matters.
std::string keyboardPeerJson(const std::string& extra = std::string()) {
  return "{\"id\": \"" + std::string(kKeyboardPeer) + "\", \"version\": \"1.4.2\", \"platform\": \"Linux\", "
         "\"frame_interval_ms\": 100, \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}]" + extra + "}";
}

// Types for a while, as the clipboard step would; throws when told.
QCoro::Task<void> keyboardTypeSlowly(std::shared_ptr<int> runs, bool fail) {
  // Counted before the first suspension, so a second start shows even while the first is still
  // sleeping.
  ++*runs;
  // Leaves 100 ms in which the prompt is busy; okTwiceTypesOnce presses again inside that gap.
  co_await QCoro::sleepFor(std::chrono::milliseconds(100));
  if (fail) throw std::runtime_error("the clipboard is gone");
}

// Picks radio entries by value, not by text, so other radio groups in the menu are ignored. The
// menu's order is kept, so comparing the result with a list checks the order too.
QStringList keyboardModeLabels(const std::vector<remote_toolbar::MenuEntry>& entries) {
  QStringList out;
  for (const auto& e : entries)
    if (const auto* r = std::get_if<remote_toolbar::RdoMenuButton>(&e))
      if (r->value == QLatin1String("legacy") || r->value == QLatin1String("map") || r->value == QLatin1String("translate"))
        out << r->child.text;
  return out;
}

// The result points into the vector passed in, so the caller must keep that vector in a variable
// for as long as it uses the pointer. Null means there is no such entry, which some tests expect.
const remote_toolbar::CkbMenuButton* keyboardCheck(const std::vector<remote_toolbar::MenuEntry>& entries,
                                                   const QString& text) {
  for (const auto& e : entries)
    if (const auto* c = std::get_if<remote_toolbar::CkbMenuButton>(&e)) {
      QString label = c->child.text;
      if (c->child.widget) {
        // The entry's builder makes a new widget just to read its text. The unique_ptr deletes it
        // at the end of this block, after the label has been copied out.
        std::unique_ptr<QWidget> w(c->child.widget());
        // Applies only when the built widget is itself a QLabel; otherwise the child's plain text
        // is still compared.
        if (auto* l = qobject_cast<QLabel*>(w.get())) label = l->text();
      }
      if (label == text) return c;
    }
  return nullptr;
}

// Compares the child's plain text alone and builds no widget, so a label that exists only inside a
// built widget is not found here.
bool keyboardHasButton(const std::vector<remote_toolbar::MenuEntry>& entries, const QString& text) {
  for (const auto& e : entries)
    if (const auto* b = std::get_if<remote_toolbar::MenuButton>(&e))
      if (b->child.text == text) return true;
  return false;
}

} // namespace

// The members are destroyed in reverse order: the session first, then the fixture it was connected
// through, then the core that the fixture uses.
class TestToolbarKeyboard : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  QString peerId() const { return QString::fromLatin1(kKeyboardPeer); }
  // Suppression is kept per session under this text, whereas the remembered consent is kept per
  // peer id.
  QString sessionText() const { return waylandSessionText(ffi->sessionId); }
  // Refers to the current session's own data, so a reference kept across connectTo would dangle.
  PeerInfo& pi() { return ffi->ffiModel().peerInfo(); }
  // Returns false when the fixture does not start or the session does not connect; ffi may then be
  // null, so callers check the result before anything else.
  bool connectTo(const std::string& json) {
    // The old session must go while its fixture still exists, because the assignment below
    // destroys that fixture.
    ffi.reset();
    f = std::make_unique<SessionFixture>(core);
    if (!f->startWith({json})) return false;
    // Tests change the peer info right after connecting, so it has to have arrived by then.
    ffi = f->connect(kKeyboardPeer, SessionFixture::Ready::frameAndPeerInfo);
    if (!ffi) return false;
    // The session's dialogs go over the test window.
    auto overlay = std::make_shared<OverlayKeyState>(f->app());
    // Ties the session's dialogs to the host whose top dialog the tests look up through f->window.
    overlay->attach(&f->window.host);
    ffi->dialogManager().setOverlayState(overlay);
    return true;
  }
  // Call it after connectTo, as keyboardModes does: a new connection brings new peer info without
  // this flag.
  void makeWayland() {
    pi().platform = QStringLiteral("Linux");
    pi().platformAdditions()["is_wayland"] = true;
  }
  // Reads the option back through the bridge, so it shows what was really stored; an empty string
  // means no consent.
  QString storedConsent() {
    return await(f->bridge().mainGetPeerOption(peerId(), QStringLiteral("allow-wayland-keyboard")));
  }
  // Null when no dialog is open or it has no such child, which lets the tests poll it until the
  // prompt appears.
  template <class W> W* inPrompt(const char* name) {
    CustomAlertDialog* top = f->window.top();
    return top ? top->findChild<W*>(QString::fromLatin1(name)) : nullptr;
  }
  // Opens the prompt with a continuation that counts its runs.
  std::shared_ptr<int> openPrompt(bool fail = false) {
    // Shared with the continuation, so a run that starts late still has a valid counter to raise.
    auto runs = std::make_shared<int>(0);
    showWaylandKeyboardInputWarningDialog(sessionText(), *ffi, peerId(),
                                          [runs, fail] { return keyboardTypeSlowly(runs, fail); });
    return runs;
  }

private slots:
  void init() {
    core.reset();
    QVERIFY(connectTo(keyboardPeerJson()));
    // Blanks the option, so a "Y" stored by another test cannot answer the prompt in this one.
    await(f->bridge().mainSetPeerOption(peerId(), QStringLiteral("allow-wayland-keyboard"), QString()));
  }
  void cleanup() {
    // Same order as in connectTo: the session before its fixture.
    ffi.reset();
    f.reset();
  }

  // The first row is the one case that shows the prompt; each of the others changes a single
  // input, proving that this input alone is enough to hide it.
  void shouldShow_data() {
    QTest::addColumn<bool>("consent");
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("shown");
    QTest::newRow("Wayland, nothing remembered") << false << false << true << true;
    QTest::newRow("not Wayland") << false << false << false << false;
    QTest::newRow("consent stored") << true << false << true << false;
    QTest::newRow("suppressed for the session") << false << true << true << false;
  }
  void shouldShow() {
    QFETCH(bool, consent);
    QFETCH(bool, suppressed);
    QFETCH(bool, wayland);
    QFETCH(bool, shown);
    if (suppressed) setWaylandKeyboardPromptSuppressedForConnection(f->app(), sessionText());
    QCOMPARE(shouldShowWaylandKeyboardPrompt(f->app(), consent, sessionText(), wayland), shown);
    // Another session of the window is not touched.
    QVERIFY(shouldShowWaylandKeyboardPrompt(f->app(), false, QStringLiteral("other"), true));
  }

  // OK pressed twice while the continuation runs types once; then the prompt goes and the session
  // is not asked again, nothing stored.
  void okTwiceTypesOnce() {
    makeWayland();
    auto runs = openPrompt();
    QVERIFY(waitUntil([&] { return inPrompt<QPushButton>("waylandOk") != nullptr; }));
    // Input stays blocked while the prompt waits for an answer.
    QVERIFY(!ffi->inputModel().keyboardInputAllowed);
    QPushButton* ok = inPrompt<QPushButton>("waylandOk");
    ok->click();
    QVERIFY(!ok->isEnabled()); // busy
    // Sent to the dialog because the OK button is already disabled; this is the keyboard's way to
    // confirm a second time.
    QTest::keyClick(f->window.top(), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return f->window.top() == nullptr; }));
    QCOMPARE(*runs, 1);
    QVERIFY(ffi->inputModel().keyboardInputAllowed);
    QVERIFY(isWaylandKeyboardPromptSuppressedForConnection(f->app(), sessionText()));
    QCOMPARE(storedConsent(), QString());
    // Nothing is stored here, so the session's suppression alone is enough for the reset to be
    // offered.
    QVERIFY(offerWaylandKeyboardChoiceReset(*ffi, peerId()));
  }

  // Remember stores the consent for the peer.
  void rememberStoresConsent() {
    makeWayland();
    auto runs = openPrompt();
    QVERIFY(waitUntil([&] { return inPrompt<QCheckBox>("waylandRemember") != nullptr; }));
    // The box must be ticked before OK.
    inPrompt<QCheckBox>("waylandRemember")->click();
    inPrompt<QPushButton>("waylandOk")->click();
    QVERIFY(waitUntil([&] { return f->window.top() == nullptr; }));
    QCOMPARE(*runs, 1);
    QCOMPARE(storedConsent(), QStringLiteral("Y"));
    QVERIFY(f->ui.toasts.empty());
  }

  // Cancel runs nothing and remembers nothing; Escape too.
  void cancelDoesNothing() {
    makeWayland();
    auto runs = openPrompt();
    QVERIFY(waitUntil([&] { return inPrompt<QPushButton>("waylandCancel") != nullptr; }));
    inPrompt<QPushButton>("waylandCancel")->click();
    QVERIFY(waitUntil([&] { return f->window.top() == nullptr; }));
    // Has a counter of its own, so the sum below catches a run from either prompt.
    auto again = openPrompt();
    QVERIFY(waitUntil([&] { return f->window.top() != nullptr; }));
    QTest::keyClick(f->window.top(), Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return f->window.top() == nullptr; }));
    settleFor(150); // neither prompt runs its continuation later
    QCOMPARE(*runs + *again, 0);
    QVERIFY(!isWaylandKeyboardPromptSuppressedForConnection(f->app(), sessionText()));
  }

  // A continuation that fails keeps the prompt open and usable; nothing is remembered.
  void failingContinuationKeepsThePrompt() {
    makeWayland();
    auto runs = openPrompt(true);
    QVERIFY(waitUntil([&] { return inPrompt<QPushButton>("waylandOk") != nullptr; }));
    inPrompt<QPushButton>("waylandOk")->click();
    // The count alone would be too early: it rises before the 100 ms sleep, while OK is still
    // disabled. OK enabled again after one run means the failure has been handled.
    QVERIFY(waitUntil([&] { return *runs == 1 && inPrompt<QPushButton>("waylandOk")->isEnabled(); }));
    QVERIFY(f->window.top() != nullptr);
    QVERIFY(inPrompt<QCheckBox>("waylandRemember")->isEnabled());
    QVERIFY(!isWaylandKeyboardPromptSuppressedForConnection(f->app(), sessionText()));
    QVERIFY(!ffi->inputModel().keyboardInputAllowed);
  }

  // The reset clears the stored consent and the session's entry, and says so.
  void resetForgetsTheChoice() {
    makeWayland();
    // Both traces of a consent are set by hand, the peer's option here and the session's entry
    // next, so the reset has to clear the two of them.
    await(f->bridge().mainSetPeerOption(peerId(), QStringLiteral("allow-wayland-keyboard"), QStringLiteral("Y")));
    setWaylandKeyboardPromptSuppressedForConnection(f->app(), sessionText());
    QVERIFY(offerWaylandKeyboardChoiceReset(*ffi, peerId()));
    await(resetWaylandKeyboardChoice(*ffi, peerId()));
    // Checked first because back() on an empty list is undefined; a failed QVERIFY leaves the
    // test.
    QVERIFY(!f->ui.toasts.empty());
    QCOMPARE(f->ui.toasts.back().text, QStringLiteral("Successful"));
    QVERIFY(storedConsent() != QLatin1String("Y"));
    QVERIFY(!isWaylandKeyboardPromptSuppressedForConnection(f->app(), sessionText()));
    QVERIFY(!ffi->inputModel().keyboardInputAllowed);
    QVERIFY(!offerWaylandKeyboardChoiceReset(*ffi, peerId()));
  }

  // The keyboard modes offered by the input source, the peer's modes and Wayland.
  void keyboardModes_data() {
    // With Input source 2 a single mode remains: map if the peer has it, else legacy, else
    // translate. Wayland allows map alone, so a peer with only legacy gets an empty list.
    QTest::addColumn<QString>("modes"); // the peer's, JSON
    QTest::addColumn<QString>("inputSource");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("all") << "[\"legacy\",\"map\",\"translate\"]" << "Input source 1" << false
                         << QStringList{"Legacy mode", "Map mode", "Translate mode beta"};
    QTest::newRow("Input source 2") << "[\"legacy\",\"map\",\"translate\"]" << "Input source 2" << false
                                    << QStringList{"Map mode"};
    QTest::newRow("Input source 2 without map") << "[\"legacy\",\"translate\"]" << "Input source 2" << false
                                                << QStringList{"Legacy mode"};
    QTest::newRow("Input source 2, neither") << "[\"translate\"]" << "Input source 2" << false
                                             << QStringList{"Translate mode beta"};
    QTest::newRow("Wayland") << "[\"legacy\",\"map\",\"translate\"]" << "Input source 1" << true
                             << QStringList{"Map mode"};
    QTest::newRow("Wayland without map") << "[\"legacy\"]" << "Input source 1" << true << QStringList{};
  }
  void keyboardModes() {
    QFETCH(QString, modes);
    QFETCH(QString, inputSource);
    QFETCH(bool, wayland);
    QFETCH(QStringList, labels);
    // The modes come from the peer's JSON, so the session made by init is replaced.
    QVERIFY(connectTo(keyboardPeerJson(", \"keyboard_modes\": " + modes.toStdString())));
    if (wayland) makeWayland();
    f->app().stateGlobal().inputSource = inputSource;
    remote_toolbar::KeyboardMenu menu(f->app(), peerId(), *ffi);
    // The menu learns the current mode some time after it is built, so the entries are requested
    // only once it is known.
    QVERIFY(waitUntil([&] { return remote_toolbar::KeyboardMenu::TestAccess::keyboardMode(menu).has_value(); }));
    QCOMPARE(keyboardModeLabels(menu.menuChildren()), labels);
  }

  // A macOS peer's menu shows the local keyboard's layout type, which opens its chooser; disabled
  // while view-only; other peers have no such entry.
  void localKeyboardType_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<bool>("shown");
    QTest::newRow("mac") << "Mac OS" << false << true;
    QTest::newRow("mac, view-only") << "Mac OS" << true << true;
    QTest::newRow("linux") << "Linux" << false << false;
  }
  void localKeyboardType() {
    QFETCH(QString, platform);
    QFETCH(bool, viewOnly);
    QFETCH(bool, shown);
    std::string json = keyboardPeerJson();
    // 7 is the length of Linux with its two quotes. If keyboardPeerJson stopped containing it,
    // find would return npos and replace would throw.
    json.replace(json.find("\"Linux\""), 7, "\"" + platform.toStdString() + "\"");
    QVERIFY(connectTo(json));
    // Set before the menu is built, since the label searched for below ends in ISO.
    KBLayoutType(f->app()).set(QStringLiteral("ISO"));
    ffi->ffiModel().viewOnly = viewOnly;
    remote_toolbar::KeyboardMenu menu(f->app(), peerId(), *ffi);
    const remote_toolbar::MenuButton* entry = nullptr;
    std::unique_ptr<QWidget> row;
    // Kept in a variable because `entry` points into it until the end of the test.
    const std::vector<remote_toolbar::MenuEntry> children = menu.menuChildren();
    for (const auto& child : children) {
      const auto* button = std::get_if<remote_toolbar::MenuButton>(&child);
      if (!button || !button->child.widget) continue;
      std::unique_ptr<QWidget> built(button->child.widget());
      for (QLabel* label : built->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Local keyboard type: ISO")) {
          entry = button;
          // Takes over the widget that `built` would otherwise delete at the end of this pass; the
          // icon check below still needs it.
          row = std::move(built);
          break;
        }
      // The break above leaves only the loop over labels; this one ends the search.
      if (entry) break;
    }
    QCOMPARE(entry != nullptr, shown);
    if (!entry) return;
    QVERIFY(row->findChild<QLabel*>(QStringLiteral("localKeyboardTypeIcon")));
    // An entry is disabled by having no onPressed, so it can be shown and still do nothing.
    QCOMPARE(bool(entry->onPressed), !viewOnly);
    if (viewOnly) return;
    const qsizetype before = ffi->dialogManager().tags().size();
    entry->onPressed();
    // The chooser opens within the press itself, so one more dialog tag is there without waiting.
    QCOMPARE(ffi->dialogManager().tags().size(), before + 1);
    ffi->dialogManager().dismissAll();
  }

  // No keyboard permission: no icon and no entries.
  void noKeyboardPermission() {
    QWidget bar;
    auto* menu = new remote_toolbar::KeyboardMenu(f->app(), peerId(), *ffi, &bar);
    // isHidden is used because the bar is never shown: isVisible would be false here whatever the
    // menu did.
    QVERIFY(!menu->isHidden());
    QVERIFY(!menu->isWindow());
    ffi->ffiModel().permissions()[QStringLiteral("keyboard")] = false;
    // Writing to the permissions map tells nobody, so the listeners are notified by hand for the
    // menu to update.
    FfiModel::TestAccess::notifyListeners(ffi->ffiModel());
    QVERIFY(menu->isHidden());
    QVERIFY(menu->menuChildren().empty());
    ffi->ffiModel().permissions()[QStringLiteral("keyboard")] = true;
    FfiModel::TestAccess::notifyListeners(ffi->ffiModel());
    QVERIFY(!menu->isHidden());
    // Built outside a bar it never shows as a window of its own.
    remote_toolbar::KeyboardMenu loose(f->app(), peerId(), *ffi);
    // Triggers the same update that shows a menu on a bar; a widget without a parent would open as
    // a window if shown.
    FfiModel::TestAccess::notifyListeners(ffi->ffiModel());
    QVERIFY(!loose.isVisible());
  }

  // "View Mode" needs a peer from 1.2.0; view-only disables the mode entries.
  void viewMode_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<bool>("viewModeEnabled");
    QTest::addColumn<bool>("modesEnabled");
    // On an older peer the "View Mode" entry is still present but disabled, which is why the test
    // looks it up in all rows.
    QTest::newRow("1.1.9") << "1.1.9" << false << false << true;
    QTest::newRow("1.2.0") << "1.2.0" << false << true << true;
    QTest::newRow("1.2.0, view-only") << "1.2.0" << true << true << false;
  }
  void viewMode() {
    QFETCH(QString, version);
    QFETCH(bool, viewOnly);
    QFETCH(bool, viewModeEnabled);
    QFETCH(bool, modesEnabled);
    pi().version = version;
    ffi->ffiModel().viewOnly = viewOnly;
    remote_toolbar::KeyboardMenu menu(f->app(), peerId(), *ffi);
    QVERIFY(waitUntil([&] { return remote_toolbar::KeyboardMenu::TestAccess::keyboardMode(menu).has_value(); }));
    const auto entries = menu.menuChildren();
    const auto* view = keyboardCheck(entries, QStringLiteral("View Mode"));
    QVERIFY(view);
    QCOMPARE(bool(view->onChanged), viewModeEnabled);
    // The value is optional, and the fallback is the opposite of what is expected, so a missing
    // value fails in either case.
    QCOMPARE(view->value.value_or(!viewOnly), viewOnly);
    const auto* cursor = keyboardCheck(entries, QStringLiteral("Show my cursor"));
    QVERIFY(cursor && cursor->onChanged);
    int modes = 0;
    for (const auto& e : entries)
      if (const auto* r = std::get_if<remote_toolbar::RdoMenuButton>(&e)) {
        QCOMPARE(bool(r->onChanged), modesEnabled);
        ++modes;
      }
    // Without a count, a menu with no radio entries would pass the loop above unchecked.
    QVERIFY(modes > 0);
  }

  // Turning "Show my cursor" on in a controlling session turns view-only on as well.
  void showMyCursorTurnsViewOnlyOn() {
    pi().version = QStringLiteral("1.2.0");
    remote_toolbar::KeyboardMenu menu(f->app(), peerId(), *ffi);
    const auto entries = menu.menuChildren();
    const auto* cursor = keyboardCheck(entries, QStringLiteral("Show my cursor"));
    QVERIFY(cursor && cursor->onChanged);
    QVERIFY(!ffi->ffiModel().viewOnly);
    cursor->onChanged(true);
    // Both flags change some time after the handler returns, so they are awaited together.
    QVERIFY(waitUntil([&] { return ffi->ffiModel().showMyCursor && ffi->ffiModel().viewOnly; }));
    // Confirms that the session's own option was switched, not just the model's flag.
    QVERIFY(f->bridge().sessionGetToggleOptionSync(ffi->sessionId, QStringLiteral("view-only")));
  }

  // The session's keyboard toggles sit in the menu; the swap of control and command only for a Mac.
  void keyboardToggles_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("swap");
    QTest::newRow("Linux") << "Linux" << false;
    QTest::newRow("Mac OS") << "Mac OS" << true;
  }
  void keyboardToggles() {
    QFETCH(QString, platform);
    QFETCH(bool, swap);
    pi().platform = platform;
    remote_toolbar::KeyboardMenu menu(f->app(), peerId(), *ffi);
    const auto entries = menu.menuChildren();
    QVERIFY(keyboardCheck(entries, QStringLiteral("Reverse mouse wheel")));
    QCOMPARE(keyboardCheck(entries, QStringLiteral("Swap control-command key")) != nullptr, swap);
  }

  // The Android buttons from 1.2.7.
  void androidButtons_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("shown");
    // The two rows sit on either side of the version limit.
    QTest::newRow("1.2.6") << "1.2.6" << false;
    QTest::newRow("1.2.7") << "1.2.7" << true;
  }
  void androidButtons() {
    QFETCH(QString, version);
    QFETCH(bool, shown);
    pi().platform = QStringLiteral("Android");
    pi().version = version;
    remote_toolbar::KeyboardMenu menu(f->app(), peerId(), *ffi);
    const auto entries = menu.menuChildren();
    // The six buttons come as a group: all present or all absent.
    for (const char* label : {"Back", "Home", "Apps", "Volume up", "Volume down", "Power"})
      QCOMPARE(keyboardHasButton(entries, QString::fromLatin1(label)), shown);
    // No local cursor for an Android peer.
    QVERIFY(!keyboardCheck(entries, QStringLiteral("Show my cursor")));
  }
};

BRISEN_TEST_MAIN(TestToolbarKeyboard)
#include "test_toolbar_keyboard.moc"
