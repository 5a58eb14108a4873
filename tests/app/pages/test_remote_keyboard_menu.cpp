// The toolbar's keyboard menu in real session windows with a demo Windows peer: only remote-desktop
// sessions have it, and a mode chosen in it reaches the core and the session's input model.
#include "remote_window_fixture.h"
#include "desktop/pages/remote_page.h"

#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_keyboard_menu.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/input_model.h"
#include "test_main.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

// Each case opens its own RemoteWindow and hands it to keyboardMenuToolbar, which waits for the
// peer's information and then for the toolbar to show. The session type given to the window
// decides whether the keyboard slot exists, so two cases only look for that widget. The third
// picks a mode with the mouse and follows it from the core's log to the input model and back to
// the menu's own state.
const char* kKeyboardMenuPeer = "700600440";

RemoteToolbar* keyboardMenuToolbar(RemoteWindow& w) {
  if (!w.peerInfoLoaded(kKeyboardMenuPeer)) return nullptr;
  RemoteToolbar* toolbar = nullptr;
  // The page, its toolbar and the toolbar's root may appear one after another, so each poll starts
  // again from the window.
  waitUntil([&] {
    SessionPageBase* page = w.page(kKeyboardMenuPeer);
    toolbar = page ? SessionPageBase::TestAccess::toolbar(*page) : nullptr;
    return toolbar && RemoteToolbar::TestAccess::root(*toolbar) && RemoteToolbar::TestAccess::root(*toolbar)->isVisible();
  }, 10000);
  return toolbar;
}

} // namespace

class TestRemoteKeyboardMenu : public RemotePageTestBase {
  Q_OBJECT

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({remoteWindowPeer(kKeyboardMenuPeer)}));
  }
  // The windows are locals of the cases, so they are already gone when the peers are reset.
  void cleanup() { peers->reset(); }

  void onlyRemoteDesktopSessions() {
    RemoteWindow remote(1, QLatin1String(kKeyboardMenuPeer));
    QVERIFY(remote.start());
    RemoteToolbar* toolbar = keyboardMenuToolbar(remote);
    QVERIFY(toolbar);
    QVERIFY(toolbar->slotWidget(ToolbarSlot::keyboard));
    QVERIFY(toolbar->slotWidget(ToolbarSlot::keyboard)->findChild<remote_toolbar::KeyboardMenu*>());
  }
  void notInCameraSessions() {
    RemoteWindow camera(3, QLatin1String(kKeyboardMenuPeer));
    QVERIFY(camera.start());
    RemoteToolbar* toolbar = keyboardMenuToolbar(camera);
    QVERIFY(toolbar);
    QVERIFY(toolbar->slotWidget(ToolbarSlot::monitors)); // the bar is built
    QVERIFY(!toolbar->slotWidget(ToolbarSlot::keyboard));
  }

  // "Map mode" chosen in the open menu: the core stores it and the input model reads it back.
  void choosingAMode() {
    RemoteWindow w(1, QLatin1String(kKeyboardMenuPeer));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = keyboardMenuToolbar(w);
    QVERIFY(toolbar && toolbar->slotWidget(ToolbarSlot::keyboard));
    auto* menu = toolbar->slotWidget(ToolbarSlot::keyboard)->findChild<remote_toolbar::KeyboardMenu*>();
    QVERIFY(menu);
    FFI& ffi = *w.ffi(kKeyboardMenuPeer);
    remote_toolbar::KeyboardMenu::TestAccess::submenuButton(*menu)->openMenu();
    // The menu is a window of its own, and its labels can be found visible and clicked only once
    // it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(remote_toolbar::KeyboardMenu::TestAccess::submenuButton(*menu)->menu()));
    QLabel* map = nullptr;
    QVERIFY(waitUntil([&] {
      for (QLabel* label : remote_toolbar::KeyboardMenu::TestAccess::submenuButton(*menu)->menu()->findChildren<QLabel*>())
        if (label->text() == QLatin1String("Map mode") && label->isVisible()) map = label;
      return map != nullptr;
    }));
    // The label is just the text; the mouse events go to the row that holds it.
    QWidget* row = map->parentWidget();
    QTest::mouseMove(row, QPoint(10, 8));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 8));
    // The mode is sent some time after the click, and back() below needs a log that is not empty.
    QVERIFY(waitUntil([&] { return !peers->logged(ffi.sessionId, "session_set_keyboard_mode").empty(); }));
    QCOMPARE(peers->logged(ffi.sessionId, "session_set_keyboard_mode").back().value("value", std::string()),
             std::string("map"));
    QTRY_COMPARE(ffi.inputModel().keyboardMode, QStringLiteral("map"));
    QTRY_COMPARE(remote_toolbar::KeyboardMenu::TestAccess::keyboardMode(*menu).value_or(QString()), QStringLiteral("map"));
  }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
BRISEN_TEST_MAIN(TestRemoteKeyboardMenu)
#include "test_remote_keyboard_menu.moc"
