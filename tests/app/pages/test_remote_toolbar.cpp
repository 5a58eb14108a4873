// The session toolbar in real remote-desktop windows against the stand-in core's demo peers: where
// it shows, its handle's buttons, collapsing by hand and after five seconds over the image, hiding,
// dragging along the top and to another edge, and the docking a later session of the peer reopens.
#include "remote_window_fixture.h"
#include "desktop/pages/remote_page.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/peer_info.h"
#include "widgets/custom_alert_dialog.h"

#include "widgets/toolbar_state.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_monitors.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/state_global.h"
#include "common/theme.h"
#include "icon_ink.h"
#include "test_main.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

const char* kToolbarPeer = "700600100";

QString peerOption(AppContext& app, FFI& ffi, const char* key) {
  return await(app.platformFFI().ffiBind().sessionGetOption(ffi.sessionId, QString::fromLatin1(key))).value_or(QString());
}

bool storedToggle(AppContext& app, FFI& ffi, const char* key) {
  return app.platformFFI().ffiBind().sessionGetToggleOptionSync(ffi.sessionId, QString::fromLatin1(key));
}

// The toolbar of the peer's page once it shows.
RemoteToolbar* shownToolbar(RemoteWindow& w, const char* peer = kToolbarPeer) {
  if (!w.peerInfoLoaded(peer)) return nullptr;
  RemoteToolbar* toolbar = nullptr;
  const bool shown = waitUntil([&] {
    SessionPageBase* page = w.page(peer);
    toolbar = page ? SessionPageBase::TestAccess::toolbar(*page) : nullptr;
    return toolbar && RemoteToolbar::TestAccess::root(*toolbar) && RemoteToolbar::TestAccess::root(*toolbar)->isVisible();
  }, 10000);
  return shown ? toolbar : nullptr;
}

// A look at the window when BRISEN_SHOTS names a folder (run under Xvfb with QT_QPA_PLATFORM=xcb).
void saveToolbarShot(RemoteWindow& w, const char* name) {
  if (!qEnvironmentVariableIsSet("BRISEN_SHOTS")) return;
  QCoreApplication::sendPostedEvents(); // laid out before the look
  w.window.host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/toolbar_%1.png").arg(QLatin1String(name)));
}

// The colour a widget's glyph is painted in: the widget alone, without a background, on a clear
// image. Its edges are blended, so the colour read back may be a step off.
QColor glyphInk(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return inkOf(image);
}

bool sameInk(const QColor& shown, const QColor& wanted) {
  const bool same = shown.isValid() && qAbs(shown.red() - wanted.red()) <= 4 && qAbs(shown.green() - wanted.green()) <= 4 &&
                    qAbs(shown.blue() - wanted.blue()) <= 4;
  if (!same) qWarning().noquote() << "ink" << shown.name() << "wanted" << wanted.name();
  return same;
}

QRect rootRect(RemoteToolbar& toolbar) { return RemoteToolbar::TestAccess::root(toolbar)->geometry(); }

// A drag of the grip from its middle to `to` (the toolbar's coordinates).
void dragGrip(RemoteToolbar& toolbar, QPoint to) {
  QWidget* grip = DraggableShowHide::TestAccess::grip(*RemoteToolbar::TestAccess::handle(toolbar));
  const QPoint from = grip->rect().center();
  QTest::mousePress(grip, Qt::LeftButton, {}, from);
  // Past the start distance first, then to the target.
  QTest::mouseMove(grip, from + QPoint(12, 0));
  QTest::mouseMove(&toolbar, to);
  QTest::mouseRelease(&toolbar, Qt::LeftButton, {}, to);
}

} // namespace

class TestRemoteToolbar : public RemotePageTestBase {
  Q_OBJECT

private slots:
  void initTestCase() { startCore(); }
  void init() {
    QVERIFY(resetWithPeers({remoteWindowPeer(kToolbarPeer)}));
    BridgeWindow setup(core);
    // Options a test turns on are put back here too: one that failed half-way leaves them set.
    for (const char* key : {"allow-multi-edge-toolbar-dock", "allow-monitor-switch-main-toolbar", "remote-menubar-drag-left",
                            "remote-menubar-drag-right"})
      await(setup.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
    await(setup.bridge().setLocalUiOption(QStringLiteral("remoteMenubarState"), QString()));
  }
  void cleanup() { peers->reset(); }

  // Docked at the middle of the top edge with its handle below the bar; it takes the pointer only
  // where it shows.
  void showsAtTheTopOnceReady() {
    RemoteWindow w(1, QLatin1String(kToolbarPeer));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = shownToolbar(w);
    QVERIFY(toolbar);
    QCOMPARE(toolbar->size(), w.page(kToolbarPeer)->size());
    const QRect root = rootRect(*toolbar);
    QCOMPARE(root.top(), 0);
    QVERIFY(qAbs(root.center().x() - toolbar->width() / 2) <= 1);
    QVERIFY(RemoteToolbar::TestAccess::bar(*toolbar));
    QVERIFY(RemoteToolbar::TestAccess::handle(*toolbar)->mapTo(toolbar, QPoint(0, 0)).y() >= RemoteToolbar::TestAccess::bar(*toolbar)->geometry().bottom());
    QCOMPARE(RemoteToolbar::TestAccess::handle(*toolbar)->height(), 20);
    QVERIFY(toolbar->mask().contains(root.center()));
    QVERIFY(!toolbar->mask().contains(QPoint(toolbar->width() / 2, toolbar->height() / 2)));
    QCOMPARE(DraggableShowHide::TestAccess::collapseButton(*RemoteToolbar::TestAccess::handle(*toolbar))->toolTip(), QStringLiteral("Hide Toolbar"));
    QCOMPARE(DraggableShowHide::TestAccess::fullscreenButton(*RemoteToolbar::TestAccess::handle(*toolbar))->toolTip(), QStringLiteral("Fullscreen"));
    QVERIFY(!DraggableShowHide::TestAccess::minimizeButton(*RemoteToolbar::TestAccess::handle(*toolbar))->isVisible());
    QVERIFY(toolbar->toolbarState().initialized());
    // One display: no display buttons.
    QVERIFY(toolbar->slotWidget(ToolbarSlot::monitors));
    QVERIFY(!toolbar->slotWidget(ToolbarSlot::monitors)->isVisible());
    QVERIFY(!toolbar->slotWidget(ToolbarSlot::mainMonitorSwitch));
    saveToolbarShot(w, "top");
  }

  // A button that comes later (the voice call's) lengthens the bar: the buttons after it stay in
  // view and no scroll bar shows.
  void aLateButtonLengthensTheBar() {
    RemoteWindow w(1, QLatin1String(kToolbarPeer));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = shownToolbar(w);
    QVERIFY(toolbar);
    auto* scroll = RemoteToolbar::TestAccess::bar(*toolbar)->findChild<QScrollArea*>(QStringLiteral("toolbarScroll"));
    QVERIFY(scroll && scroll->widget());
    const int before = scroll->width();
    QCOMPARE(before, scroll->widget()->sizeHint().width());
    FFI* ffi = w.ffi(QLatin1String(kToolbarPeer));
    QVERIFY(ffi);
    ffi->chatModel().voiceCallStatus.set(VoiceCallStatus::connected);
    QTRY_VERIFY(scroll->widget()->sizeHint().width() > before);
    QTRY_COMPARE(scroll->width(), scroll->widget()->sizeHint().width());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    QCoreApplication::sendPostedEvents(); // laid out
    QWidget* close = toolbar->slotWidget(ToolbarSlot::close);
    QVERIFY(close);
    const QRect closeInView(close->mapTo(scroll->viewport(), QPoint(0, 0)), close->size());
    QVERIFY2(scroll->viewport()->rect().contains(closeInView), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(closeInView.x()).arg(closeInView.y()).arg(closeInView.width()).arg(closeInView.height())));
    saveToolbarShot(w, "voice_call");
    ffi->chatModel().voiceCallStatus.set(VoiceCallStatus::notStarted);
    QTRY_COMPARE(scroll->width(), before);
  }

  // The full-screen button follows the window's state; minimise shows in full screen only and
  // minimises this window.
  void fullScreenAndMinimise() {
    RemoteWindow w(1, QLatin1String(kToolbarPeer));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = shownToolbar(w);
    QVERIFY(toolbar);
    QTest::mouseClick(DraggableShowHide::TestAccess::fullscreenButton(*RemoteToolbar::TestAccess::handle(*toolbar)), Qt::LeftButton);
    QTRY_VERIFY(w.app().stateGlobal().fullscreen());
    QCOMPARE(DraggableShowHide::TestAccess::fullscreenButton(*RemoteToolbar::TestAccess::handle(*toolbar))->toolTip(), QStringLiteral("Exit Fullscreen"));
    QVERIFY(DraggableShowHide::TestAccess::minimizeButton(*RemoteToolbar::TestAccess::handle(*toolbar))->isVisible());
    QTest::mouseClick(DraggableShowHide::TestAccess::minimizeButton(*RemoteToolbar::TestAccess::handle(*toolbar)), Qt::LeftButton);
    QTRY_COMPARE(w.plugin.count(QStringLiteral("control:minimize")), 1);
    QTest::mouseClick(DraggableShowHide::TestAccess::fullscreenButton(*RemoteToolbar::TestAccess::handle(*toolbar)), Qt::LeftButton);
    QTRY_VERIFY(!w.app().stateGlobal().fullscreen());
    QVERIFY(!DraggableShowHide::TestAccess::minimizeButton(*RemoteToolbar::TestAccess::handle(*toolbar))->isVisible());
    QCOMPARE(DraggableShowHide::TestAccess::fullscreenButton(*RemoteToolbar::TestAccess::handle(*toolbar))->toolTip(), QStringLiteral("Fullscreen"));
  }

  // A switch of the theme with the toolbar up, open or collapsed: what it paints in colours of its
  // own follows without its being built again: the handle's grip and glyphs, the bar's face, the
  // shadows, the buttons' sheet and their menus.
  void followsTheTheme_data() {
    QTest::addColumn<bool>("collapsed");
    QTest::newRow("open") << false;
    QTest::newRow("collapsed") << true;
  }
  void followsTheTheme() {
    QFETCH(bool, collapsed);
    RemoteWindow w(1, QLatin1String(kToolbarPeer));
    QVERIFY(w.start());
    AppContext& app = w.app();
    const auto switchTo = [&app](Brightness brightness) {
      await(MyTheme::changeDarkMode(app, brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
    };
    switchTo(Brightness::light);
    RemoteToolbar* toolbar = shownToolbar(w);
    QVERIFY(toolbar);
    toolbar->toolbarState().pinValue().set(true); // no collapse of its own meanwhile
    if (collapsed) {
      toolbar->toolbarState().collapse.set(true);
      QTRY_VERIFY(RemoteToolbar::TestAccess::root(*toolbar) && !RemoteToolbar::TestAccess::bar(*toolbar));
    }
    QPointer<DraggableShowHide> handle = RemoteToolbar::TestAccess::handle(*toolbar);
    QPointer<QWidget> bar = RemoteToolbar::TestAccess::bar(*toolbar);
    QVERIFY(handle && bar.isNull() == collapsed);
    const auto shadowOf = [](QWidget* widget) {
      auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
      return effect ? effect->color() : QColor();
    };
    for (Brightness next : {Brightness::dark, Brightness::light}) {
      switchTo(next);
      const ThemeData theme = MyTheme::theme(next);
      QVERIFY(handle && handle == RemoteToolbar::TestAccess::handle(*toolbar)); // the same handle
      QVERIFY(sameInk(glyphInk(DraggableShowHide::TestAccess::grip(*handle)), theme.colors.drag_indicator));
      QVERIFY(sameInk(glyphInk(DraggableShowHide::TestAccess::fullscreenButton(*handle)), theme.colorScheme.onSurface));
      QVERIFY(sameInk(glyphInk(DraggableShowHide::TestAccess::collapseButton(*handle)), theme.colorScheme.onSurface));
      QCOMPARE(shadowOf(handle), theme.colors.shadow);
      if (collapsed) continue;
      QVERIFY(bar && bar == RemoteToolbar::TestAccess::bar(*toolbar));
      QCOMPARE(shadowOf(bar), theme.colors.shadow);
      // Inside the border, left of the first button.
      QCOMPARE(bar->grab().toImage().pixelColor(2, bar->height() / 2), theme.menuBarBackground);
      auto* buttons = bar->findChild<QWidget*>(QStringLiteral("toolbarButtons"));
      QVERIFY(buttons);
      QCOMPARE(buttons->styleSheet(), remote_toolbar::ToolbarTheme::toolbarStyleSheet(app));
      const QColor menuFace = theme.popupMenu.background.isValid() ? theme.popupMenu.background : theme.cardColor;
      const auto menus = bar->findChildren<QMenu*>(QStringLiteral("toolbarSubmenu"));
      QVERIFY(!menus.isEmpty());
      for (QMenu* menu : menus)
        QVERIFY2(menu->styleSheet().contains(QStringLiteral("background-color: ") + menuFace.name(QColor::HexArgb)),
                 qPrintable(menu->styleSheet()));
    }
  }

  // Collapsing leaves the handle alone and flips the session's stored toggle, which the next
  // session of the peer starts with; hiding shows nothing, not even the handle.
  void collapseAndHide() {
    {
      RemoteWindow w(1, QLatin1String(kToolbarPeer));
      QVERIFY(w.start());
      RemoteToolbar* toolbar = shownToolbar(w);
      QVERIFY(toolbar);
      FFI& ffi = *w.ffi(kToolbarPeer);
      QVERIFY(!storedToggle(w.app(), ffi, "collapse_toolbar"));
      QTest::mouseClick(DraggableShowHide::TestAccess::collapseButton(*RemoteToolbar::TestAccess::handle(*toolbar)), Qt::LeftButton);
      QTRY_VERIFY(RemoteToolbar::TestAccess::root(*toolbar) && RemoteToolbar::TestAccess::root(*toolbar)->isVisible());
      QVERIFY(!RemoteToolbar::TestAccess::bar(*toolbar));
      QCOMPARE(DraggableShowHide::TestAccess::collapseButton(*RemoteToolbar::TestAccess::handle(*toolbar))->toolTip(), QStringLiteral("Show Toolbar"));
      saveToolbarShot(w, "collapsed");
      QTRY_VERIFY(storedToggle(w.app(), ffi, "collapse_toolbar"));

      toolbar->toolbarState().switchHide(ffi.sessionId);
      QVERIFY(!RemoteToolbar::TestAccess::root(*toolbar));
      QVERIFY(!toolbar->mask().contains(QPoint(toolbar->width() / 2, 5)));
      toolbar->toolbarState().switchHide(ffi.sessionId);
      QVERIFY(RemoteToolbar::TestAccess::root(*toolbar) && RemoteToolbar::TestAccess::root(*toolbar)->isVisible());
      QVERIFY(!RemoteToolbar::TestAccess::bar(*toolbar)); // still collapsed
      QTRY_VERIFY(!storedToggle(w.app(), ffi, "hide-toolbar"));
    }
    RemoteWindow again(1, QLatin1String(kToolbarPeer));
    QVERIFY(again.start());
    RemoteToolbar* toolbar = shownToolbar(again);
    QVERIFY(toolbar);
    QVERIFY(toolbar->toolbarState().collapse());
    QVERIFY(!RemoteToolbar::TestAccess::bar(*toolbar));
    // The state is read once: a later change of the stored toggle does not reach it.
    FFI& ffi = *again.ffi(kToolbarPeer);
    await(again.app().platformFFI().ffiBind().sessionToggleOption(ffi.sessionId, QStringLiteral("collapse_toolbar")));
    await(toolbar->toolbarState().init(ffi.sessionId));
    QVERIFY(toolbar->toolbarState().collapse());
  }

  // The demo Windows peer has two displays: the bar shows its display buttons, and with
  // "allow-monitor-switch-main-toolbar" on, its switch button steps to the second display.
  void theSwitchButtonStepsToTheNextDisplay() {
    {
      BridgeWindow setup(core);
      await(setup.bridge().mainSetLocalOption(QStringLiteral("allow-monitor-switch-main-toolbar"), QStringLiteral("Y")));
    }
    const char* demo = "100200300";
    RemoteWindow w(1, QLatin1String(demo), QSize(1000, 700));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = shownToolbar(w, demo);
    QVERIFY(toolbar);
    FFI& ffi = *w.ffi(demo);
    QTRY_COMPARE(ffi.ffiModel().peerInfo().displayCount(), 2);
    QWidget* monitors = toolbar->slotWidget(ToolbarSlot::monitors);
    QWidget* box = toolbar->slotWidget(ToolbarSlot::mainMonitorSwitch);
    QVERIFY(monitors && box);
    QTRY_VERIFY(monitors->isVisible() && box->isVisible());
    // In the bar's order: the switch button before the display buttons.
    QVERIFY(box->x() < monitors->x());
    auto* button = box->findChild<remote_toolbar::MainMonitorSwitchButton*>();
    QVERIFY(button);
    QCOMPARE(remote_toolbar::MainMonitorSwitchButton::TestAccess::label(*button), QStringLiteral("1"));
    saveToolbarShot(w, "two_displays");
    remote_toolbar::MainMonitorSwitchButton::TestAccess::button(*button)->press();
    QVERIFY(waitUntil([&] {
      const auto all = peers->logged(ffi.sessionId, "session_switch_display");
      return !all.empty() && all.back() == nlohmann::json::parse(R"({"op":"session_switch_display","is_desktop":true,"value":[1]})");
    }));
    QTRY_COMPARE(remote_toolbar::MainMonitorSwitchButton::TestAccess::label(*button), QStringLiteral("2"));
    await(w.app().platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("allow-monitor-switch-main-toolbar"), QString()));
  }

  // A failed read leaves the toolbar open and shown (initialized) and reaches the caller; later
  // calls do nothing.
  void stateInitFailsOpen() {
    RemoteWindow w(1, QString());
    QVERIFY(w.start());
    ToolbarState state(w.app());
    core.scriptPosts("session_get_toggle_option", R"([[1, "E_SESSION", "no such session", null]])");
    auto first = settle(state.init(QUuid::createUuid()));
    QTRY_VERIFY(first->done);
    QVERIFY(first->error);
    QVERIFY(state.initialized());
    QVERIFY(!state.collapse());
    QVERIFY(!state.hide());
    auto second = settle(state.init(QUuid::createUuid()));
    QVERIFY(second->done);
    QVERIFY(!second->error);
  }

  // Five seconds after the pointer went onto the image the open bar folds to its handle, in
  // memory only; not when pinned, nor when the pointer left the image meanwhile.
  void autoCollapse_data() {
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("leave");
    QTest::addColumn<bool>("collapses");
    QTest::newRow("over the image") << false << false << true;
    QTest::newRow("pinned") << true << false << false;
    QTest::newRow("pointer left the image") << false << true << false;
  }
  void autoCollapse() {
    QFETCH(bool, pinned);
    QFETCH(bool, leave);
    QFETCH(bool, collapses);
    RemoteWindow w(1, QLatin1String(kToolbarPeer));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = shownToolbar(w);
    QVERIFY(toolbar);
    FFI& ffi = *w.ffi(kToolbarPeer);
    SessionPageBase* page = w.page(kToolbarPeer);
    if (pinned) toolbar->toolbarState().switchPin();
    QCOMPARE(RemoteToolbar::TestAccess::debouncerHide(*toolbar).interval(), 5000);
    page->enterView();
    QVERIFY(RemoteToolbar::TestAccess::isCursorOverImage(*toolbar));
    QVERIFY(RemoteToolbar::TestAccess::debouncerHide(*toolbar).isActive());
    if (leave) page->leaveView(QPointF(450, 300));
    // The same timer, run short. Its slot has run once it stops: on a loaded machine that can be later
    // than any fixed wait.
    RemoteToolbar::TestAccess::debouncerHide(*toolbar).start(30);
    QTRY_VERIFY(!RemoteToolbar::TestAccess::debouncerHide(*toolbar).isActive());
    QCOMPARE(toolbar->toolbarState().collapse(), collapses);
    QCOMPARE(RemoteToolbar::TestAccess::bar(*toolbar) == nullptr, collapses);
    QVERIFY(!storedToggle(w.app(), ffi, "collapse_toolbar"));
    if (pinned) toolbar->toolbarState().switchPin();
  }

  // Without multi-edge docking the grip moves the toolbar along the top only; the drag shows a
  // preview and a copy of the handle, and its end stores the place for the peer.
  void dragAlongTheTop() {
    RemoteWindow w(1, QLatin1String(kToolbarPeer));
    QVERIFY(w.start());
    RemoteToolbar* toolbar = shownToolbar(w);
    QVERIFY(toolbar);
    FFI& ffi = *w.ffi(kToolbarPeer);
    QTRY_VERIFY(RemoteToolbar::TestAccess::docking(*toolbar).toolbarSize().has_value());
    QWidget* grip = DraggableShowHide::TestAccess::grip(*RemoteToolbar::TestAccess::handle(*toolbar));
    const QPoint from = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, from);
    QTest::mouseMove(grip, from + QPoint(12, 0));
    QVERIFY(RemoteToolbar::TestAccess::docking(*toolbar).dragging());
    QVERIFY(RemoteToolbar::TestAccess::preview(*toolbar)->isVisible());
    QVERIFY(RemoteToolbar::TestAccess::dragCopy(*toolbar)->isVisible());
    QVERIFY(!RemoteToolbar::TestAccess::handle(*toolbar)->isVisible());
    const QPoint to(toolbar->width() - 40, toolbar->height() / 2);
    QTest::mouseMove(toolbar, to);
    QCOMPARE(RemoteToolbar::TestAccess::docking(*toolbar).previewEdge(), std::optional<ToolbarEdge>(ToolbarEdge::top));
    QTest::mouseRelease(toolbar, Qt::LeftButton, {}, to);
    QVERIFY(!RemoteToolbar::TestAccess::docking(*toolbar).dragging());
    QVERIFY(!RemoteToolbar::TestAccess::preview(*toolbar)->isVisible());
    QCOMPARE(RemoteToolbar::TestAccess::docking(*toolbar).edge(), ToolbarEdge::top);
    const double fraction = RemoteToolbar::TestAccess::docking(*toolbar).fraction();
    QVERIFY(fraction > 0.5);
    QTRY_VERIFY(RemoteToolbar::TestAccess::root(*toolbar) && rootRect(*toolbar).center().x() > toolbar->width() / 2);
    QCOMPARE(rootRect(*toolbar).top(), 0);
    const QString text = toolbar_docking::fractionText(fraction);
    QTRY_COMPARE(peerOption(w.app(), ffi, "remote-menubar-frac"), text);
    QCOMPARE(peerOption(w.app(), ffi, "remote-menubar-drag-x"), text);
    QCOMPARE(peerOption(w.app(), ffi, "remote-menubar-edge"), QStringLiteral("top"));
  }

  // With multi-edge docking on, a drag to the right edge docks there, and the peer's next session
  // in a new window opens its toolbar on that edge.
  void dragToTheRightEdgeAndReopen() {
    {
      BridgeWindow setup(core);
      await(setup.bridge().mainSetLocalOption(QStringLiteral("allow-multi-edge-toolbar-dock"), QStringLiteral("Y")));
    }
    {
      RemoteWindow w(1, QLatin1String(kToolbarPeer));
      QVERIFY(w.start());
      RemoteToolbar* toolbar = shownToolbar(w);
      QVERIFY(toolbar);
      QTRY_VERIFY(RemoteToolbar::TestAccess::docking(*toolbar).allowMultiEdge());
      QTRY_VERIFY(RemoteToolbar::TestAccess::docking(*toolbar).toolbarSize().has_value());
      dragGrip(*toolbar, QPoint(toolbar->width() - 5, toolbar->height() / 2));
      QCOMPARE(RemoteToolbar::TestAccess::docking(*toolbar).edge(), ToolbarEdge::right);
      QTRY_VERIFY(RemoteToolbar::TestAccess::root(*toolbar) && RemoteToolbar::TestAccess::root(*toolbar)->isVisible());
      QCOMPARE(rootRect(*toolbar).right(), toolbar->width() - 1);
      QVERIFY(rootRect(*toolbar).height() > rootRect(*toolbar).width());
      QTRY_COMPARE(peerOption(w.app(), *w.ffi(kToolbarPeer), "remote-menubar-edge"), QStringLiteral("right"));
    }
    RemoteWindow again(1, QLatin1String(kToolbarPeer));
    QVERIFY(again.start());
    RemoteToolbar* toolbar = shownToolbar(again);
    QVERIFY(toolbar);
    QCOMPARE(RemoteToolbar::TestAccess::docking(*toolbar).edge(), ToolbarEdge::right);
    QCOMPARE(rootRect(*toolbar).right(), toolbar->width() - 1);
    saveToolbarShot(again, "right");
    await(again.app().platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("allow-multi-edge-toolbar-dock"),
                                                                 QString()));
  }
};

BRISEN_TEST_MAIN(TestRemoteToolbar)
#include "test_remote_toolbar.moc"
