// The display menu's privacy-mode entries and virtual displays over a session with a demo Windows
// peer of two displays: which entries show and act, the display check before turning privacy mode
// on, the window's toggle time, and the virtual-display controls of both drivers.
#include "context/shared_state.h"
#include "widgets/toolbar.h"
#include "desktop/widgets/toolbar_privacy.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"

#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The same id goes into the peer's JSON, the connection and the shared-state lookup, so the three
// must stay equal for privacyState() to find the state made in init().
const char* kPrivacyPeer = "700600410";

// The displays lie side by side: the second starts at x = 64, where the first one ends. Windows
// with version 1.4.7 is the pair that refuses privacy mode on the second display, so
// displayCheck() depends on it as its base case.
std::string privacyPeerJson() {
  return "{\"id\": \"" + std::string(kPrivacyPeer) + "\", \"version\": \"1.4.7\", \"platform\": \"Windows\", "
         "\"frame_interval_ms\": 100, \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}, "
         "{\"x\": 64, \"y\": 0, \"width\": 64, \"height\": 48}]}";
}

// Keeps the entries' order, so comparing the result checks the order of the menu as well as its
// texts.
QStringList privacyLabels(const std::vector<TToggleMenu>& entries) {
  QStringList out;
  for (const TToggleMenu& e : entries) out << e.child.text;
  return out;
}

} // namespace

// Each test edits the connected session's peer info, permissions or privacy state in place, builds
// the menu entries from them and calls their handlers directly. What reached the core is judged by
// its call counts. The core is declared first and so is destroyed after the fixture and the
// session that use it; init() resets it for each test.
class TestToolbarPrivacy : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  QString peerId() const { return QString::fromLatin1(kPrivacyPeer); }
  // A reference into the live model: what a test writes here is what the next menu built from ffi
  // sees, with no message from the peer.
  PeerInfo& pi() { return ffi->ffiModel().peerInfo(); }
  // The state is looked up in the app's container, so initSharedStates() must have run for this
  // peer first.
  Rx<QString>& privacyState() { return PrivacyModeState::find(f->app().container(), peerId()); }
  int64_t privacyCalls() { return core.calls("session_toggle_privacy_mode"); }
  int64_t optionToggles() { return core.calls("session_toggle_option"); }
  // A null pointer removes the key, as with a peer that sends no list, while "[]" stores a list
  // without entries. The two differ: the first still gives one generic entry, the second gives
  // none.
  void setImpls(const char* json) {
    if (json) pi().platformAdditions()["supported_privacy_mode_impl"] = nlohmann::ordered_json::parse(json);
    else pi().platformAdditions().erase("supported_privacy_mode_impl");
  }
  // The virtual-display column as the display menu would build it.
  std::unique_ptr<QWidget> virtualDisplays(std::function<void()> onClick = {}) {
    auto entries = getVirtualDisplayMenuChildren(*ffi, peerId(), std::move(onClick));
    // The builder gives no children when virtual displays are not offered, so callers must check
    // the result for null before using it.
    if (entries.size() != 1) return nullptr;
    const auto* column = std::get_if<remote_toolbar::MenuWidget>(&entries.front());
    // The unique_ptr takes the widget over, so it lives on after the local entries are gone.
    return column ? std::unique_ptr<QWidget>(column->widget()) : nullptr;
  }
  // Searches the whole widget tree and returns the first label whose text matches exactly.
  static QLabel* label(QWidget& root, const QString& text) {
    for (QLabel* l : root.findChildren<QLabel*>())
      if (l->text() == text) return l;
    return nullptr;
  }

private slots:
  // The order matters: the shared states need the fixture's app, and the tests need a session
  // whose peer info has arrived before they overwrite parts of it.
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({privacyPeerJson()}));
    initSharedStates(f->app().container(), peerId());
    ffi = f->connect(kPrivacyPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    // Display indexes count from 0, so this is the one the messages call "Display 1".
    pi().currentDisplay = 0;
    // An empty string means privacy mode is off; otherwise the state holds the key of the active
    // implementation.
    privacyState().set(QString());
  }
  // The session goes before the fixture that connected it.
  void cleanup() {
    ffi.reset();
    f.reset();
  }

  // Which entries show, what they show and whether they can be used.
  void entries_data() {
    QTest::addColumn<QString>("impls"); // "-": the peer sends no list
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("permission");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<bool>>("values");
    QTest::addColumn<QList<bool>>("enabled");
    // Each pair is the implementation's key, which is compared with the state, followed by the
    // label shown.
    const QString two = QStringLiteral("[[\"privacy_mode_impl_mag\",\"Magnifier\"],[\"privacy_mode_impl_virtual_display\",\"Virtual\"]]");
    QTest::newRow("no list") << "-" << "" << true << false << QStringList{"Privacy mode"} << QList<bool>{false}
                             << QList<bool>{true};
    // An empty list offers nothing, unlike a missing one, which falls back to the single generic
    // entry above.
    QTest::newRow("empty list") << "[]" << "" << true << false << QStringList{} << QList<bool>{} << QList<bool>{};
    // With only one implementation to choose from, the entry reads "Privacy mode" and not
    // "Magnifier".
    QTest::newRow("one pair, on") << "[[\"privacy_mode_impl_mag\",\"Magnifier\"]]" << "privacy_mode_impl_mag" << true
                                  << false << QStringList{"Privacy mode"} << QList<bool>{true} << QList<bool>{true};
    // The state names the second key, so the values come out as false, true: an entry is ticked
    // when its key equals the state.
    QTest::newRow("two pairs") << two << "privacy_mode_impl_virtual_display" << true << false
                               << QStringList{"Magnifier", "Virtual"} << QList<bool>{false, true}
                               << QList<bool>{true, true};
    QTest::newRow("withdrawn, off") << two << "" << false << false << QStringList{} << QList<bool>{} << QList<bool>{};
    // The active implementation stays listed so that it can still be turned off.
    QTest::newRow("withdrawn, on: the active one only") << two << "privacy_mode_impl_mag" << false << false
                                                        << QStringList{"Magnifier"} << QList<bool>{true}
                                                        << QList<bool>{true};
    // View-only keeps the entries visible but takes their handlers away, which is how an entry
    // shows as disabled.
    QTest::newRow("view-only") << two << "" << true << true << QStringList{"Magnifier", "Virtual"}
                               << QList<bool>{false, false} << QList<bool>{false, false};
    QTest::newRow("view-only, no list") << "-" << "" << true << true << QStringList{"Privacy mode"}
                                        << QList<bool>{false} << QList<bool>{false};
  }
  void entries() {
    QFETCH(QString, impls);
    QFETCH(QString, state);
    QFETCH(bool, permission);
    QFETCH(bool, viewOnly);
    QFETCH(QStringList, labels);
    QFETCH(QList<bool>, values);
    QFETCH(QList<bool>, enabled);
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // throughout the call.
    setImpls(impls == QLatin1String("-") ? nullptr : impls.toUtf8().constData());
    ffi->ffiModel().permissions()[QStringLiteral("privacy_mode")] = permission;
    ffi->ffiModel().viewOnly = viewOnly;
    const auto entries = toolbarPrivacyMode(state, *ffi);
    QCOMPARE(privacyLabels(entries), labels);
    // The label comparison above returns on a mismatch, so the indexes stay within the values and
    // enabled lists, which each row gives in the same length as its labels.
    for (int i = 0; i < int(entries.size()); ++i) {
      QCOMPARE(entries[size_t(i)].value, values[i]);
      // An entry counts as enabled when its onChanged function is set.
      QCOMPARE(bool(entries[size_t(i)].onChanged), enabled[i]);
      QVERIFY(entries[size_t(i)].actionId.isEmpty());
    }
  }

  // On display 2 of a peer that cannot switch displays in privacy mode, turning it on is refused
  // with a message and sends nothing; turning it off always goes through.
  void displayCheck_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("display");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("sent");
    // The display column is the zero-based index, so 1 here is display 2.
    QTest::newRow("Windows 1.4.7, display 2, on") << "Windows" << "1.4.7" << 1 << true << false;
    QTest::newRow("Windows 1.4.7, display 2, off") << "Windows" << "1.4.7" << 1 << false << true;
    QTest::newRow("Windows 1.4.7, display 1, on") << "Windows" << "1.4.7" << 0 << true << true;
    // One patch version later the same request goes through.
    QTest::newRow("Windows 1.4.8, display 2, on") << "Windows" << "1.4.8" << 1 << true << true;
    // The version limit does not hold back a Mac OS peer, even at 1.2.0.
    QTest::newRow("Mac OS, display 2, on") << "Mac OS" << "1.2.0" << 1 << true << true;
  }
  // Calls the first entry's handler with the wanted value and then checks four traces of it: the
  // core's call count, the message box, the recent-toggle flag and the stored toggle time.
  void displayCheck() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(int, display);
    QFETCH(bool, on);
    QFETCH(bool, sent);
    setImpls("[[\"privacy_mode_impl_mag\",\"Magnifier\"],[\"privacy_mode_impl_virtual_display\",\"Virtual\"]]");
    pi().platform = platform;
    pi().version = version;
    pi().currentDisplay = display;
    // The starting state is the opposite of the request, so that each request is a real change.
    const QString state = on ? QString() : QStringLiteral("privacy_mode_impl_mag");
    // Taken before the request, so that a refused one can be shown to leave the time exactly as it
    // was.
    const QDateTime before = togglePrivacyModeTime(f->app());
    const int64_t calls = privacyCalls();
    auto entries = toolbarPrivacyMode(state, *ffi);
    QCOMPARE(int(entries.size()), 2);
    entries.front().onChanged(on);
    // For a refused request the target is the count already reached, so the message box awaited
    // next is what shows that the handler has finished.
    QVERIFY(f->waitCalls("session_toggle_privacy_mode", calls + (sent ? 1 : 0), 3000));
    if (!sent) QTRY_VERIFY(f->ui.hasBox(QStringLiteral("Please switch to Display 1 first")));
    settleFor(50); // no (further) toggle follows
    // Compared again after the pause, because the wait above would not notice a second call
    // arriving later.
    QCOMPARE(privacyCalls(), calls + (sent ? 1 : 0));
    QCOMPARE(f->ui.hasBox(QStringLiteral("Please switch to Display 1 first")), !sent);
    // Only a toggle sent counts as one.
    QCOMPARE(privacyModeToggledRecently(f->app()), sent);
    if (!sent) QCOMPARE(togglePrivacyModeTime(f->app()), before);
  }

  // Without a list the entry flips the session option; a null request does nothing.
  void olderPeerFlipsTheOption() {
    // Removing the list selects the older way, in which the entry drives a session option instead
    // of naming an implementation.
    setImpls(nullptr);
    const int64_t toggles = optionToggles();
    auto entries = toolbarPrivacyMode(QString(), *ffi);
    QCOMPARE(int(entries.size()), 1);
    entries.front().onChanged(std::nullopt);
    settleFor(50); // a null request flips nothing
    QCOMPARE(optionToggles(), toggles);
    entries.front().onChanged(true);
    QVERIFY(f->waitCalls("session_toggle_option", toggles + 1));
    QCOMPARE(privacyCalls(), 0);
    // The older way marks the window as just toggled too.
    QVERIFY(privacyModeToggledRecently(f->app()));
  }

  // Without the permission an inactive implementation cannot be turned on, even by a direct call.
  void withdrawnPermissionOnlyTurnsOff() {
    setImpls("[[\"privacy_mode_impl_mag\",\"Magnifier\"],[\"privacy_mode_impl_virtual_display\",\"Virtual\"]]");
    ffi->ffiModel().permissions()[QStringLiteral("privacy_mode")] = false;
    // The state names the magnifier, so its entry survives the missing permission and still has a
    // handler to call.
    auto entries = toolbarPrivacyMode(QStringLiteral("privacy_mode_impl_mag"), *ffi);
    QCOMPARE(int(entries.size()), 1);
    entries.front().onChanged(true);
    settleFor(50); // without the permission nothing is turned on
    QCOMPARE(privacyCalls(), 0);
    // Turning off needs no permission; the count reaches 1 from the zero checked just above.
    entries.front().onChanged(false);
    QVERIFY(f->waitCalls("session_toggle_privacy_mode", 1));
  }

  // The window's toggle time starts an hour back: a page rebuilt at once dismisses its dialogs.
  void toggleTimeStartsLongPast() {
    const QDateTime first = togglePrivacyModeTime(f->app());
    // 3600 seconds back, with 2 seconds of slack for the time the test itself takes.
    QVERIFY(qAbs(first.secsTo(QDateTime::currentDateTime()) - 3600) <= 2);
    // The second read gives the identical value: the start time is stored once and not worked out
    // anew from the current time.
    QCOMPARE(togglePrivacyModeTime(f->app()), first);
    QVERIFY(!privacyModeToggledRecently(f->app()));
    // The two settings bracket the limit: 4 seconds ago is no longer recent, 1 second ago still
    // is.
    setTogglePrivacyModeTime(f->app(), QDateTime::currentDateTime().addSecs(-4));
    QVERIFY(!privacyModeToggledRecently(f->app()));
    setTogglePrivacyModeTime(f->app(), QDateTime::currentDateTime().addSecs(-1));
    QVERIFY(privacyModeToggledRecently(f->app()));
  }

  // Only installed Windows peers with one of the two drivers get virtual displays.
  void virtualDisplaysOffered_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("offered");
    // Three conditions must hold together: a Windows peer, an installed one and a known driver.
    // Each refused row below breaks just one of them.
    QTest::newRow("own driver") << "Windows" << true << "tavrisol_idd" << true;
    QTest::newRow("Amyuni") << "Windows" << true << "amyuni_idd" << true;
    QTest::newRow("not installed") << "Windows" << false << "amyuni_idd" << false;
    QTest::newRow("no driver") << "Windows" << true << "" << false;
    QTest::newRow("Linux") << "Linux" << true << "tavrisol_idd" << false;
  }
  void virtualDisplaysOffered() {
    QFETCH(QString, platform);
    QFETCH(bool, installed);
    QFETCH(QString, driver);
    QFETCH(bool, offered);
    pi().platform = platform;
    pi().platformAdditions()["is_installed"] = installed;
    pi().platformAdditions()["idd_impl"] = driver.toStdString();
    // The yes-or-no answer and the list of children must agree, since the menu can be built from
    // either.
    QCOMPARE(showVirtualDisplayMenu(*ffi), offered);
    QCOMPARE(getVirtualDisplayMenuChildren(*ffi, peerId()).empty(), !offered);
  }

  // The Amyuni driver's row: 4 displays disable plus, none disable minus and "Plug out all".
  void amyuniCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("minus");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<bool>("plugOut");
    // Minus needs at least one display and plus needs fewer than four, so only the middle row has
    // everything enabled.
    QTest::newRow("0") << 0 << false << true << false;
    QTest::newRow("2") << 2 << true << true << true;
    QTest::newRow("4") << 4 << true << false << true;
  }
  void amyuniCount() {
    QFETCH(int, count);
    QFETCH(bool, minus);
    QFETCH(bool, plus);
    QFETCH(bool, plugOut);
    // The platform is already Windows from the peer's JSON, so only the installation and driver
    // entries need setting.
    pi().platformAdditions()["is_installed"] = true;
    pi().platformAdditions()["idd_impl"] = "amyuni_idd";
    pi().platformAdditions()["amyuni_virtual_displays"] = count;
    auto column = virtualDisplays();
    QVERIFY(column);
    // The buttons are found by object name, so renaming them in the toolbar breaks these lookups.
    auto* minusButton = column->findChild<QToolButton*>(QStringLiteral("virtualDisplayMinus"));
    auto* plusButton = column->findChild<QToolButton*>(QStringLiteral("virtualDisplayPlus"));
    QVERIFY(minusButton && plusButton);
    QCOMPARE(minusButton->isEnabled(), minus);
    QCOMPARE(plusButton->isEnabled(), plus);
    QCOMPARE(column->findChild<QLabel*>(QStringLiteral("virtualDisplayCount"))->text(), QString::number(count));
    QLabel* plugOutLabel = label(*column, QStringLiteral("Plug out all"));
    QVERIFY(plugOutLabel);
    // In Qt a widget also reports itself disabled when a parent is, so the label can stand for the
    // control around it.
    QCOMPARE(plugOutLabel->isEnabled(), plugOut);
  }

  // Plus asks for one more display and runs the click callback; privacy mode turned on disables
  // every control at once.
  void amyuniRequestsAndPrivacy() {
    pi().platformAdditions()["is_installed"] = true;
    pi().platformAdditions()["idd_impl"] = "amyuni_idd";
    // With one display plugged in, plus, minus and "Plug out all" all start enabled, so finding
    // them disabled later is the work of privacy mode alone.
    pi().platformAdditions()["amyuni_virtual_displays"] = 1;
    // Declared before the column, whose callback holds a reference to it.
    int clicks = 0;
    auto column = virtualDisplays([&clicks] { ++clicks; });
    QVERIFY(column);
    column->findChild<QToolButton*>(QStringLiteral("virtualDisplayPlus"))->click();
    QVERIFY(f->waitCalls("session_toggle_virtual_display", 1));
    QCOMPARE(clicks, 1);
    // Only the shared state changes; the column already built has to follow it without being
    // rebuilt.
    privacyState().set(QStringLiteral("privacy_mode_impl_virtual_display"));
    QTRY_VERIFY(!column->findChild<QToolButton*>(QStringLiteral("virtualDisplayPlus"))->isEnabled());
    QVERIFY(!column->findChild<QToolButton*>(QStringLiteral("virtualDisplayMinus"))->isEnabled());
    QVERIFY(!label(*column, QStringLiteral("Plug out all"))->isEnabled());
  }

  // The own driver: a box per display, ticked for the plugged ones.
  void ownDriverBoxes() {
    pi().platformAdditions()["is_installed"] = true;
    pi().platformAdditions()["idd_impl"] = "tavrisol_idd";
    // This driver reports the numbers of the plugged displays, here 2 and 4, and not a count.
    pi().platformAdditions()["tavrisol_virtual_displays"] = nlohmann::ordered_json::array({2, 4});
    auto column = virtualDisplays();
    QVERIFY(column);
    // All four numbers have a box, whether plugged or not.
    for (int n = 1; n <= 4; ++n) {
      QLabel* box = label(*column, QStringLiteral("Virtual display %1").arg(n));
      QVERIFY2(box, qPrintable(QString::number(n)));
      QVERIFY(box->isEnabled());
    }
    // Enabled because two displays are plugged in.
    QVERIFY(label(*column, QStringLiteral("Plug out all"))->isEnabled());
  }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included below it.
BRISEN_TEST_MAIN(TestToolbarPrivacy)
#include "test_toolbar_privacy.moc"
