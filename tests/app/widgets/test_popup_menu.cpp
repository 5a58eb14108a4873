// Popup menus: where they go, the entries and their items, submenus under the pointer (on a
// hand-driven clock) and the keyboard, how menus close, and the toolbar's menu button; in a
// window started against the stand-in core, driven through the window as a user would.
#include "foundation/rx.h"
#include "common/theme.h"
#include "widgets/material_mod_popup_menu.h"
#include "desktop/widgets/menu_button.h"
#include "widgets/popup_menu.h"
#include "widgets/popup_menu_route_layout.h"
#include "widgets/submenu_hover_controller.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "window_host.h"
#include "test_main.h"
#include "tooltip_clock.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace std::chrono_literals;

// Lets a RelativeRect travel through the placement table as a column of its own type. The macro
// specialises a Qt template, so it has to stand at global scope, before the anonymous namespace
// opens.
Q_DECLARE_METATYPE(RelativeRect)

namespace {

// A clock moved by hand: the timers it gives fire, in order, when it passes their deadlines.
class TestClock {
public:
  // A timer enters itself in its clock's list when made and takes itself out when destroyed. It
  // keeps a plain reference to the clock, so the clock has to outlive it.
  class Timer final : public OneShotTimer {
  public:
    explicit Timer(TestClock& clock) : m_clock(clock) { m_clock.m_timers.push_back(this); }
    ~Timer() override { std::erase(m_clock.m_timers, this); }
    // The delay becomes an absolute deadline: started at 150 with a delay of 200, it is due at
    // 350. Starting a running timer replaces both the deadline and the callback, so the earlier
    // one is forgotten.
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override {
      m_deadline = m_clock.m_now + delay.count();
      m_onTimeout = std::move(onTimeout);
      m_active = true;
    }
    // Dropping the callback as well releases whatever it captured; the cleared flag is what makes
    // advance() pass the timer by.
    void stop() override {
      m_active = false;
      m_onTimeout = nullptr;
    }
    bool isActive() const override { return m_active; }

  private:
    friend class TestClock;
    TestClock& m_clock;
    qint64 m_deadline = 0;
    bool m_active = false;
    std::function<void()> m_onTimeout;
  };

  // The clock keeps a bare pointer and the caller owns the timer. Its destructor is what keeps
  // m_timers free of dangling entries.
  std::unique_ptr<OneShotTimer> timer() { return std::make_unique<Timer>(*this); }
  // The returned function holds the clock by pointer, so it may not be called once the clock is
  // gone.
  std::function<std::unique_ptr<OneShotTimer>()> factory() {
    return [this] { return timer(); };
  }

  // Fires due timers one at a time, earliest first, and searches the list afresh after each,
  // because a callback may start, stop, create or destroy timers. A timer due exactly at the end
  // still fires. On equal deadlines the one registered first wins, as the comparison is strict.
  void advance(qint64 ms) {
    const qint64 until = m_now + ms;
    for (;;) {
      Timer* next = nullptr;
      for (Timer* t : m_timers)
        if (t->m_active && t->m_deadline <= until && (!next || t->m_deadline < next->m_deadline)) next = t;
      if (!next) break;
      // The time moves to the deadline before the callback runs, so a timer started inside it
      // counts from there. In advance(1000) from 0, a callback at 200 that starts a 400 ms timer
      // sees that one fire at 600, in the same call.
      m_now = next->m_deadline;
      // The timer is switched off and its callback moved out before the call, so the callback can
      // start the same timer again without being overwritten, or destroy it: next is not touched
      // afterwards.
      next->m_active = false;
      auto onTimeout = std::move(next->m_onTimeout);
      next->m_onTimeout = nullptr;
      if (onTimeout) onTimeout();
    }
    // The clock ends at the full distance asked for, even when the last timer fired earlier or
    // none did, so successive advances add up: 199 and then 1 make 200.
    m_now = until;
  }

private:
  qint64 m_now = 0;
  std::vector<Timer*> m_timers;
};

// A main window as the runner hosts it, started against the stand-in core.
struct MenuWindow {
  explicit MenuWindow(QSize size = QSize(640, 420)) : m_size(size) {
    // The view fills the window, as in the runner's window.
    auto* fill = new QVBoxLayout(&host);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(new uiengine::EngineView(engine, &host));
    registerWindowManagerPlugin(engine);
    AppContext::Options options;
    // BRISEN_BIN_DIR has to name the directory that holds the core library. When it is unset the
    // variable reads as empty and the path becomes /libtavrisol.so.
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    app = makeWindowContext(engine, {}, options).release(); // owned by the engine
    host.resize(size);
  }

  // Reports failure by its return value because a QVERIFY in a helper would leave only the helper;
  // the tests wrap the call in QVERIFY instead. The theme is set once the context has started and
  // before the window shows, so the first picture is already in the wanted mode.
  bool start(ThemeMode mode = ThemeMode::light) {
    WindowStart::of(*app).start();
    if (!QTest::qWaitFor([&] { return AppContext::TestAccess::started(*app); })) return false;
    app->themeMode().set(mode);
    host.resize(m_size);
    host.show();
    host.activateWindow();
    // The exact size is waited for, since the tests work with fixed window coordinates. Without an
    // active window, keys would have no focused widget to reach.
    if (!QTest::qWaitForWindowActive(&host) || !QTest::qWaitFor([&] { return host.size() == m_size; })) return false;
    // The pointer's first move into a window only makes the window know where it is; the
    // widgets under it hear of it from the next move on.
    moveTo(QPoint(m_size.width() - 1, m_size.height() - 1));
    return true;
  }

  // The native window exists only after the host has been shown, so the pointer and key helpers
  // work after start(). They send events to this window rather than to a widget, which leaves Qt
  // to choose the receiver: an overlay lying over an item gets the click, as it would for a user.
  QWindow* window() const { return host.windowHandle(); }
  QPoint at(const QWidget* w, QPoint local) const { return w->mapTo(&host, local); }
  QPoint centreOf(const QWidget* w) const { return at(w, w->rect().center()); }
  // QRect's right() and bottom() are the last pixel inside, one less than the edge. That is why
  // the tests add 1 when they compare edges: left 0 and width 640 give a right() of 639.
  QRect rectOf(const QWidget* w) const { return {at(w, QPoint(0, 0)), w->size()}; }
  void moveTo(QPoint p) const { QTest::mouseMove(window(), p); }
  void hover(const QWidget* w) const { moveTo(centreOf(w)); }
  void click(QPoint p) const { QTest::mouseClick(window(), Qt::LeftButton, {}, p); }
  void click(const QWidget* w) const { click(centreOf(w)); }
  void key(Qt::Key k) const { QTest::keyClick(window(), k); }
  // Renders the whole window with its children and reads one pixel. The point is in widget
  // coordinates and the image in device pixels, so the two agree at a device pixel ratio of 1.
  QColor pixel(QPoint p) { return host.grab().toImage().pixelColor(p); }
  ThemeData theme() const { return MyTheme::of(*app); }

  // Finds a menu that can still be closed. A popped route may remain a child of the host until the
  // event loop deletes it, and the canPop() test passes over it, so null means no open menu even
  // then.
  PopupMenuRoute* route() const {
    for (auto* route : host.findChildren<PopupMenuRoute*>(Qt::FindDirectChildrenOnly))
      if (route->canPop()) return route;
    return nullptr;
  }
  // Submenus are looked for among the host's direct children, not below the menu that opened them.
  // Hidden overlays count as closed, whether or not they have been deleted yet.
  QList<PopupMenuOverlay*> overlays() const {
    QList<PopupMenuOverlay*> shown;
    for (auto* overlay : host.findChildren<PopupMenuOverlay*>(Qt::FindDirectChildrenOnly))
      if (overlay->isVisible()) shown << overlay;
    return shown;
  }

  QSize m_size;
  TestClock clock; // before the window: the items' timers end first
  uiengine::Engine engine;
  // Built from the engine and declared after it, so the host and its widgets are destroyed while
  // the engine still exists. The app pointer below is valid for as long as the engine is.
  HostWindow host{engine};
  AppContext* app = nullptr;
};

std::shared_ptr<MenuEntryButton> textButton(const QString& text, std::function<void()> proc,
                                            MenuEntryOptions options = {}) {
  // The text is captured by value because the builder runs later, when the entry is turned into a
  // widget, and is handed the style to use at that moment.
  return std::make_shared<MenuEntryButton>([text](const MenuTextStyle& style) { return new MenuText(text, style); },
                                           std::move(proc), std::nullopt, std::move(options));
}

// A translucent colour over an opaque one.
QColor over(const QColor& top, const QColor& bottom) {
  const double a = top.alphaF();
  // Each channel is weighted by the top colour's alpha and rounded: 0 at alpha 0.2 over 255 gives
  // 204. The result is opaque, which is right only when the bottom colour is opaque too.
  const auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}
// Allows a difference of 2 in each channel, to absorb rounding between the formula above and the
// painter's own blending. Alpha is not compared.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The item showing the text, in a menu body.
PopupMenuEntry* itemWithText(const PopupMenuBody* body, const QString& text) {
  // The text must match exactly, and the first item that has it wins. An open submenu's items are
  // in another body, so they have to be looked up there.
  for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*body))
    for (const MenuText* label : item->findChildren<MenuText*>())
      if (MenuText::TestAccess::text(*label) == text) return item;
  // The click and hover helpers use the result without a check, so the texts passed in have to be
  // in the menu.
  return nullptr;
}
// Gives null for an item that contains no MenuText.
MenuText* labelOf(const PopupMenuEntry* item) { return item->findChild<MenuText*>(); }

// The menu most tests open: a command, a disabled command, a divider, a switch and a submenu.
struct SampleMenu {
  // The callbacks capture this, so the sample has to stay in place and alive while its entries can
  // be triggered; entries in a copy would still count in the original.
  explicit SampleMenu(TestClock& clock) {
    auto sync = std::make_shared<MenuEntrySwitchSync>(
        SwitchType::scheckbox, QStringLiteral("Show remote cursor"), cursor,
        [this](bool value) -> QCoro::Task<void> {
          // Only notes the value and leaves cursor alone. When a test then finds cursor changed,
          // it was the entry that wrote the model.
          cursorSet << value;
          co_return;
        });
    auto lock = std::make_shared<MenuEntrySwitchSync>(SwitchType::scheckbox, QStringLiteral("Lock aspect"),
                                                      std::make_shared<Rx<bool>>(true),
                                                      [](bool) -> QCoro::Task<void> { co_return; });
    view = std::make_shared<MenuEntrySubMenu>(
        QStringLiteral("View"),
        std::vector<std::shared_ptr<MenuEntryBase>>{
            textButton(QStringLiteral("Original"), [this] { ++originals; }),
            textButton(QStringLiteral("Shrink"), [this] { ++shrinks; },
                       {.dismissOnClicked = true, .dismissCallback = [this] { ++dismissed; }}),
            std::make_shared<MenuEntryDivider>(), lock},
        std::nullopt, 0.8);
    // Puts the submenu's waits on the hand-driven clock, so that time passes for them only in
    // advance().
    view->timerFactory = clock.factory();
    // The tests address these by position: 0 Copy, 1 Paste, 2 the divider, 3 the switch, 4 View. A
    // new entry at the front or in the middle shifts the indices and the expected heights.
    entries = {textButton(QStringLiteral("Copy"), [this] { ++copies; }),
               textButton(QStringLiteral("Paste"), [this] { ++pastes; }, {.enabled = pasteEnabled}),
               std::make_shared<MenuEntryDivider>(), sync, view};
  }

  // Widgets are built on the call, not in the constructor, so a test can still add entries or
  // change an entry's settings before it opens the menu.
  std::vector<PopupMenuEntry*> items(AppContext& app) { return buildMenuItems(app, entries, MenuConfig{}); }

  int copies = 0, pastes = 0, originals = 0, shrinks = 0, dismissed = 0;
  std::shared_ptr<Rx<bool>> cursor = std::make_shared<Rx<bool>>(false);
  QList<bool> cursorSet;
  // Shared with the Paste entry. Setting it while the menu is open is how tests check that the
  // item reacts without being rebuilt.
  std::shared_ptr<Rx<bool>> pasteEnabled = std::make_shared<Rx<bool>>(false);
  std::shared_ptr<MenuEntrySubMenu> view;
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
};

// Menus opened at a point of the window, as a context menu is.
RelativeRect at(const QWidget& window, QPoint point) {
  // The anchor is a rectangle without size, so the menu's corner goes to the point itself. It is
  // measured against the window's own rectangle, which starts at 0, 0, so the point is in window
  // coordinates.
  return RelativeRect::fromRect(QRectF(point, QSizeF(0, 0)), QRectF(window.rect()));
}

// The two optionals keep apart three outcomes: outer empty, the menu is still unanswered; inner
// empty, it closed without a value; both filled, it closed with one. The result is shared because
// the coroutine may finish after the caller's scope has ended. Callers drop the returned task, and
// a QCoro task runs on regardless.
QCoro::Task<void> keepResult(QCoro::Task<std::optional<QVariant>> menu,
                             std::shared_ptr<std::optional<std::optional<QVariant>>> out) {
  *out = co_await menu;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after. The window tests each build their own MenuWindow, so no menu,
// theme or clock time carries over from one to the next.
class TestPopupMenu : public QObject {
  Q_OBJECT

private slots:
  // ---- placement, without a window ----

  void placement_data() {
    QTest::addColumn<QSizeF>("overlay");
    QTest::addColumn<QSizeF>("menu");
    QTest::addColumn<RelativeRect>("position");
    QTest::addColumn<QRectF>("parentRect"); // null: a menu, not a submenu
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QMarginsF>("padding");
    QTest::addColumn<QList<QRectF>>("avoid");
    QTest::addColumn<QPointF>("expected");
    const QSizeF screen(1000, 800);
    // An anchor without size, given as distances from the four edges of the 1000 by 800 screen:
    // (900, 50) becomes left 900, top 50, right 100, bottom 750.
    const auto point = [](double x, double y) { return RelativeRect::TestAccess::fromLTRB(x, y, 1000 - x, 800 - y); };
    QTest::newRow("at its anchor") << screen << QSizeF(200, 100) << point(100, 50) << QRectF() << false
                                   << QMarginsF() << QList<QRectF>{} << QPointF(100, 50);
    // 900 + 300 would reach 1200, so the menu moves back to 1000 - 300 = 700 and keeps its top.
    QTest::newRow("near the right edge ends at the edge")
        << screen << QSizeF(300, 100) << point(900, 50) << QRectF() << false << QMarginsF() << QList<QRectF>{}
        << QPointF(700, 50);
    // The padding takes 20 from the usable width: 1000 - 20 - 300 = 680.
    QTest::newRow("near the right edge with padding ends at the padding")
        << screen << QSizeF(300, 100) << point(900, 50) << QRectF() << false << QMarginsF(0, 0, 20, 0)
        << QList<QRectF>{} << QPointF(680, 50);
    // The item spans 600 to 800. From 800 the submenu would reach 1100, so it flips to end at the
    // item's left edge: 600 - 300 = 300. Merely pushing it back to 700 would cover the item.
    QTest::newRow("submenu past the right edge opens left of its item")
        << screen << QSizeF(300, 100) << RelativeRect::TestAccess::fromLTRB(800, 100, 0, 680)
        << QRectF(600, 100, 200, 20) << false << QMarginsF() << QList<QRectF>{} << QPointF(300, 100);
    // The item ends at 100 + 200 = 300 and the submenu at 600, which fits, so nothing is flipped.
    // The expected 300 is the same as in the row above but is reached from the other side.
    QTest::newRow("submenu with room starts at its item's right edge")
        << screen << QSizeF(300, 100) << RelativeRect::TestAccess::fromLTRB(300, 100, 500, 680)
        << QRectF(100, 100, 200, 20) << false << QMarginsF() << QList<QRectF>{} << QPointF(300, 100);
    // Starting at 250 the submenu would reach 550 on a screen 400 wide. Flipped, it would start at
    // 100 - 300 = -200, so it is held at 0 and may overlap its item.
    QTest::newRow("submenu flipped left is kept on the screen")
        << QSizeF(400, 800) << QSizeF(300, 100) << RelativeRect::TestAccess::fromLTRB(250, 100, 0, 680)
        << QRectF(100, 100, 150, 20) << false << QMarginsF() << QList<QRectF>{} << QPointF(0, 100);
    QTest::newRow("left of the screen moves to the left padding")
        << screen << QSizeF(200, 100) << point(-30, 50) << QRectF() << false << QMarginsF(5, 0, 0, 0)
        << QList<QRectF>{} << QPointF(5, 50);
    QTest::newRow("above the top goes to the top padding")
        << screen << QSizeF(200, 100) << point(100, -50) << QRectF() << false << QMarginsF(0, 10, 0, 0)
        << QList<QRectF>{} << QPointF(100, 10);
    // 700 + 200 = 900 passes the limit of 800 - 20, so the top becomes 780 - 200 = 580.
    QTest::newRow("past the bottom ends at the bottom padding")
        << screen << QSizeF(200, 200) << point(100, 700) << QRectF() << false << QMarginsF(0, 0, 0, 20)
        << QList<QRectF>{} << QPointF(100, 580);
    // The anchor's height cannot be kept: the only top that lets 800 fit into 800 is 0.
    QTest::newRow("as tall as the screen starts at its top")
        << screen << QSizeF(200, 800) << point(100, 100) << QRectF() << false << QMarginsF() << QList<QRectF>{}
        << QPointF(100, 0);
    // The menu's right edge stands 100 from the right of the screen, so its left is 1000 - 100 -
    // 200 = 700.
    QTest::newRow("right to left starts from the right distance")
        << screen << QSizeF(200, 100) << RelativeRect::TestAccess::fromLTRB(0, 50, 100, 700) << QRectF() << true
        << QMarginsF() << QList<QRectF>{} << QPointF(700, 50);
    // The same as the row above but for a left distance of 50; the result must not change.
    QTest::newRow("right to left ignores the left distance")
        << screen << QSizeF(200, 100) << RelativeRect::TestAccess::fromLTRB(50, 50, 100, 700) << QRectF() << true
        << QMarginsF() << QList<QRectF>{} << QPointF(700, 50);
    // A hinge from top to bottom: two sub-screens, and a menu stays on the anchor's.
    QTest::newRow("kept on the anchor's side of a hinge")
        << screen << QSizeF(100, 100) << point(450, 50) << QRectF() << false << QMarginsF()
        << QList<QRectF>{QRectF(490, 0, 20, 800)} << QPointF(390, 50);
    // The anchor spans 495 to 505, which is 5 from the sub-screen ending at 490 and 5 from the one
    // starting at 510. With the left one chosen, the menu has to end at 490: 490 - 100 = 390.
    QTest::newRow("equally near sub-screens: the first wins")
        << screen << QSizeF(100, 100) << RelativeRect::TestAccess::fromLTRB(495, 50, 495, 740) << QRectF() << false
        << QMarginsF() << QList<QRectF>{QRectF(490, 0, 20, 800)} << QPointF(390, 50);
    // A band across: the lower sub-screen is nearer, yet a menu above its top goes to the top
    // padding alone, not to the sub-screen's top.
    QTest::newRow("above a lower sub-screen goes to the padding, not its top")
        << screen << QSizeF(100, 100) << RelativeRect::TestAccess::fromLTRB(100, 400, 800, 395) << QRectF() << false
        << QMarginsF() << QList<QRectF>{QRectF(0, 390, 1000, 20)} << QPointF(100, 0);
  }
  // The layout is plain arithmetic on sizes and distances, so the test fills its fields by hand
  // and needs no widgets.
  void placement() {
    QFETCH(QSizeF, overlay);
    QFETCH(QSizeF, menu);
    QFETCH(RelativeRect, position);
    QFETCH(QRectF, parentRect);
    QFETCH(bool, rightToLeft);
    QFETCH(QMarginsF, padding);
    QFETCH(QList<QRectF>, avoid);
    QFETCH(QPointF, expected);
    PopupMenuRouteLayout layout;
    layout.position = position;
    // The table has no empty optional, so a null rectangle stands for one. Leaving parentRect
    // unset is what makes the layout treat the child as a menu rather than a submenu.
    if (!parentRect.isNull()) layout.parentRect = parentRect;
    layout.rightToLeft = rightToLeft;
    layout.padding = padding;
    layout.avoidBounds.assign(avoid.begin(), avoid.end());
    QCOMPARE(layout.getPositionForChild(overlay, menu), expected);
  }

  void subScreens_data() {
    QTest::addColumn<QList<QRectF>>("avoid");
    QTest::addColumn<QList<QRectF>>("expected");
    QTest::newRow("none: the whole screen") << QList<QRectF>{} << QList<QRectF>{QRectF(0, 0, 1000, 800)};
    // The hinge covers 490 to 510 over the full height, so what remains is two parts of 490, the
    // second starting at 510.
    QTest::newRow("a hinge from top to bottom")
        << QList<QRectF>{QRectF(490, 0, 20, 800)} << QList<QRectF>{QRectF(0, 0, 490, 800), QRectF(510, 0, 490, 800)};
    // The same cut turned sideways: 0 to 390 and 410 to 800, each 390 high.
    QTest::newRow("a band across") << QList<QRectF>{QRectF(0, 390, 1000, 20)}
                                   << QList<QRectF>{QRectF(0, 0, 1000, 390), QRectF(0, 410, 1000, 390)};
    // The notch is 30 high on a screen of 800. An area that does not reach from one side to the
    // opposite one leaves the screen in one piece, and the notch is not subtracted from it either.
    QTest::newRow("a notch that cuts nothing") << QList<QRectF>{QRectF(400, 0, 200, 30)}
                                               << QList<QRectF>{QRectF(0, 0, 1000, 800)};
  }
  void subScreens() {
    QFETCH(QList<QRectF>, avoid);
    QFETCH(QList<QRectF>, expected);
    const std::vector<QRectF> screens = subScreensInBounds(QRectF(0, 0, 1000, 800), {avoid.begin(), avoid.end()});
    // Compared as lists, so the order counts as well: left before right, upper before lower.
    QCOMPARE(QList<QRectF>(screens.begin(), screens.end()), expected);
  }

  void layoutLimitsAndRelayout() {
    PopupMenuRouteLayout layout;
    layout.padding = QMarginsF(10, 20, 30, 40);
    // The margins are left, top, right, bottom: 1000 - 10 - 30 = 960 wide and 800 - 20 - 40 = 740
    // high.
    QCOMPARE(layout.maxMenuSize(QSizeF(1000, 800)), QSizeF(960, 740));
    // Two items whose sizes are not known yet. Each copy below then differs from the original in a
    // single field, so every check shows that this field alone calls for a new layout.
    layout.itemSizes.resize(2);
    PopupMenuRouteLayout same = layout;
    QVERIFY(!same.shouldRelayout(layout));
    PopupMenuRouteLayout sized = layout;
    sized.itemSizes[1] = QSizeF(120, 20);
    QVERIFY(sized.shouldRelayout(layout));
    PopupMenuRouteLayout moved = layout;
    moved.position.left = 5;
    QVERIFY(moved.shouldRelayout(layout));
    PopupMenuRouteLayout flipped = layout;
    flipped.rightToLeft = true;
    QVERIFY(flipped.shouldRelayout(layout));
  }

  void arrowLinesUpWithCheckBoxes_data() {
    QTest::addColumn<bool>("padded");
    QTest::addColumn<double>("density");
    QTest::addColumn<double>("iconSize"); // 0: the icon theme has none
    QTest::addColumn<double>("extra");
    QTest::newRow("desktop: shrink-wrapped, compact") << false << -8.0 << 0.0 << 4.0;
    QTest::newRow("padded tap targets, standard density") << true << 0.0 << 0.0 << 12.0;
    QTest::newRow("a smaller icon theme") << false << 0.0 << 20.0 << 10.0;
  }
  void arrowLinesUpWithCheckBoxes() {
    QFETCH(bool, padded);
    QFETCH(double, density);
    QFETCH(double, iconSize);
    QFETCH(double, extra);
    // A table value of 0 is passed on as an empty optional, meaning that the icon theme sets no
    // size. It must not reach the function as an icon of size 0.
    QCOMPARE(submenuArrowPaddingExtra(padded, density, iconSize > 0 ? std::optional(iconSize) : std::nullopt), extra);
  }

  // ---- submenu timing, on a hand-driven clock ----

  void submenuTiming_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("shows");
    QTest::addColumn<int>("hides");
    // enter / enter-disabled / leave: the item; move:X and press:X with X = item, parent (another
    // part of the parent menu) or outside (the submenu, say); left-window; block (the menu is no
    // longer the current one); +N: the clock moves N ms.
    QTest::newRow("resting less than 200 ms does not open") << "enter +199" << false << 0 << 0;
    // With the row above this fixes the wait at 200 ms: 199 is too short, and the clock fires a
    // timer that is due exactly at its new time.
    QTest::newRow("resting 200 ms opens") << "enter +200" << true << 1 << 0;
    QTest::newRow("leaving before 200 ms stops the opening") << "enter +150 leave +500" << false << 0 << 0;
    // 150 + 199 = 349 ms have passed since the first entry, but the leave in between threw the
    // first 150 away.
    QTest::newRow("coming back starts the wait again") << "enter +150 leave enter +199" << false << 0 << 0;
    QTest::newRow("coming back and resting opens") << "enter +150 leave enter +200" << true << 1 << 0;
    QTest::newRow("a disabled item never opens") << "enter-disabled +1000" << false << 0 << 0;
    // The block comes before the entry and stays, so the row leaves open whether the condition is
    // asked on entering or when the wait ends.
    QTest::newRow("a menu that is no longer current does not open") << "block enter +200" << false << 0 << 0;
    // The count of shows is the point here: a second entry with a full wait must not show the open
    // submenu again.
    QTest::newRow("entering an open item does nothing") << "enter +200 leave enter +200" << true << 1 << 0;
    QTest::newRow("another item of the parent: still open before 400 ms")
        << "enter +200 leave move:parent +399" << true << 1 << 0;
    // Together with the row above this fixes the closing wait at 400 ms, counted from the move
    // onto the other item.
    QTest::newRow("another item of the parent: closed after 400 ms")
        << "enter +200 leave move:parent +400" << false << 1 << 1;
    // Here the leave arrives after the move that started the closing wait, and it must not stop
    // that wait.
    QTest::newRow("the window reports the move before the leave") << "enter +200 move:parent leave +400" << false
                                                                    << 1 << 1;
    QTest::newRow("moving back before 400 ms keeps it open")
        << "enter +200 leave move:parent +300 move:item enter +1000" << true << 1 << 0;
    // With 300 of the 400 ms gone, a position outside the parent menu stops the closing. This is
    // what lets the pointer cross other items on its way into the submenu.
    QTest::newRow("moving into the submenu keeps it open")
        << "enter +200 leave move:parent +300 move:outside +1000" << true << 1 << 0;
    // 300 + 100 = 400 ms after the first move onto the parent. If the second move started the wait
    // again, the submenu would still be open here and would close only at 700.
    QTest::newRow("moving on inside the parent does not restart the wait")
        << "enter +200 leave move:parent +300 move:parent +100" << false << 1 << 1;
    QTest::newRow("leaving the window keeps it open") << "enter +200 leave move:parent +300 left-window +1000"
                                                      << true << 1 << 0;
    // No time step follows the press, so the closing has to happen within the call.
    QTest::newRow("a press elsewhere in the parent closes at once") << "enter +200 leave press:parent" << false << 1
                                                                    << 1;
    QTest::newRow("a press on the item keeps it open") << "enter +200 press:item +1000" << true << 1 << 0;
    QTest::newRow("a press in the submenu keeps it open") << "enter +200 press:outside +1000" << true << 1 << 0;
    // With nothing open, moves and presses must not start a closing wait, or a hide would be
    // counted later.
    QTest::newRow("moves while closed do nothing") << "move:parent press:parent +1000" << false << 0 << 0;
    QTest::newRow("a click opens at once") << "open" << true << 1 << 0;
    // Closing before anything was shown stops the opening wait and counts no hide.
    QTest::newRow("closing cancels a pending opening") << "enter +100 close +500" << false << 0 << 0;
  }
  void submenuTiming() {
    QFETCH(QString, script);
    QFETCH(bool, open);
    QFETCH(int, shows);
    QFETCH(int, hides);
    TestClock clock;
    bool blocked = false;
    int shown = 0, hidden = 0;
    // The three callbacks are, in order, whether opening is allowed, show and hide. The controller
    // takes over the timer; it is declared after the clock, so the timer signs off while the clock
    // still exists.
    SubmenuHoverController controller(clock.timer(), {[&] { return !blocked; }, [&] { ++shown; }, [&] { ++hidden; }});
    // The parent menu 0..200 wide, the item its second row, the submenu to its right.
    const QRectF parentMenu(0, 0, 200, 100);
    // Rows from 28 to 48, so (100, 38) lies in the item as well as in the parent menu, (100, 10)
    // only in the parent, and (300, 40) beyond the parent's right edge at 200.
    const QRectF item(0, 28, 200, 20);
    const std::map<QString, QPointF> where{
        {"item", QPointF(100, 38)}, {"parent", QPointF(100, 10)}, {"outside", QPointF(300, 40)}};
    // Steps run strictly from left to right, and time passes only in the +N ones. An unknown step
    // fails the row, and an unknown place name makes at() throw, so a misspelt script cannot pass
    // unnoticed.
    for (const QString& step : script.split(' ')) {
      if (step.startsWith('+')) clock.advance(step.mid(1).toInt());
      else if (step == "enter") controller.pointerEnteredItem(true);
      else if (step == "enter-disabled") controller.pointerEnteredItem(false);
      else if (step == "leave") controller.pointerLeftItem();
      else if (step == "left-window") controller.pointerLeftWindow();
      else if (step == "block") blocked = true;
      else if (step == "open") controller.open();
      else if (step == "close") controller.close();
      else if (step.startsWith("move:")) controller.pointerMoved(where.at(step.mid(5)), item, parentMenu);
      else if (step.startsWith("press:")) controller.pointerPressed(where.at(step.mid(6)), item, parentMenu);
      else QFAIL(qPrintable("unknown step " + step));
    }
    QCOMPARE(controller.isOpen(), open);
    QCOMPARE(shown, shows);
    QCOMPARE(hidden, hides);
  }

  // ---- the menu in a window ----

  void menuShowsItemsAtTheirSizes() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    // Pushes the route directly and gets it back, without waiting for an answer. Tests that care
    // about the menu's result use showMenu() with keepResult() instead.
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    QVERIFY(route);
    QCOMPARE(w.route(), route);
    QVERIFY(route->isCurrent());
    QCOMPARE(route->geometry(), w.host.rect()); // the barrier covers the window
    QCOMPARE(PopupMenuRoute::TestAccess::elevation(*route), 8.0);
    QCOMPARE(PopupMenuRoute::TestAccess::semanticLabel(*route), QStringLiteral("Popup menu"));
    QCOMPARE(PopupMenuRoute::TestAccess::barrierLabel(*route), QStringLiteral("Dismiss"));
    PopupMenuBody* body = route->body();
    QCOMPARE(PopupMenuBody::TestAccess::items(*body).size(), size_t(5));
    // Entries 20 high, the divider 3, and 8 above and below.
    QCOMPARE(body->height(), 8 + 20 + 20 + 3 + 20 + 20 + 8);
    // The tops come out as 8, 28, 48, 51 and 71: each row begins where the one before it ends,
    // without gaps.
    int y = 8;
    for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*body)) {
      QCOMPARE(item->y(), y);
      QCOMPARE(item->width(), body->width());
      y += item->height();
    }
    QCOMPARE(PopupMenuBody::TestAccess::items(*body)[2]->height(), 3);
    QCOMPARE(w.rectOf(body).topLeft(), QPoint(40, 30));
    // As wide as the widest row; the switch's row is its text, the check box's 32 and 8 each side.
    QCOMPARE(PopupMenuBody::TestAccess::items(*body)[3]->sizeHint().width(), 8 + labelOf(PopupMenuBody::TestAccess::items(*body)[3])->sizeHint().width() + 32 + 8);
    // Taken from the size hints, since the items' actual widths have already been stretched to the
    // body's width and would prove nothing.
    int widest = 0;
    for (PopupMenuEntry* item : PopupMenuBody::TestAccess::items(*body)) widest = std::max(widest, item->sizeHint().width());
    QCOMPARE(body->width(), widest);
    // Every item reported its size to the route.
    QTRY_VERIFY(std::ranges::all_of(PopupMenuRoute::TestAccess::routeLayout(*route).itemSizes,
                                    [](const auto& s) { return s.has_value(); }));
    QCOMPARE(PopupMenuRoute::TestAccess::routeLayout(*route).itemSizes[2]->height(), 3.0);
    // Texts: size 14 in the title-large colour, grey when disabled.
    const MenuText* copy = labelOf(itemWithText(body, "Copy"));
    QCOMPARE(MenuText::TestAccess::textStyle(*copy), menuEnabledStyle(w.theme()));
    QCOMPARE(copy->font().pixelSize(), 14);
    QCOMPARE(MenuText::TestAccess::textStyle(*labelOf(itemWithText(body, "Paste"))), menuDisabledStyle());
    // The arrow of the submenu sits over the check box of the switch, in the unselected colour.
    auto* arrow = body->findChild<MenuArrow*>();
    // The switch and the submenu are different rows. Equal centres mean that the arrow's extra
    // padding matches the check box's size, so the right-hand column lines up.
    auto* box = body->findChild<MenuCheckBox*>();
    QVERIFY(arrow && box);
    QCOMPARE(w.centreOf(arrow).x(), w.centreOf(box).x());
    QCOMPARE(MenuArrow::TestAccess::color(*arrow), w.theme().checkbox.border);
    QCOMPARE(MenuArrow::TestAccess::scale(*arrow), 0.8);
    QVERIFY(sample.view->enabled && sample.view->enabled->value()); // no flag: enabled
  }

  void menuNearTheWindowsEdgesStaysInside() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    // The anchor leaves 10 to the right and 20 below, less than the menu needs either way, so it
    // has to move back on both axes.
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(630, 400)));
    QVERIFY(route);
    const QRect body = w.rectOf(route->body());
    QCOMPARE(body.right() + 1, 640);
    QCOMPARE(body.bottom() + 1, 420);
    // It follows the window.
    w.host.resize(600, 400);
    // The new layout may come after the resize, so the first comparison waits. The next two follow
    // from the same layout and are compared at once.
    QTRY_COMPARE(w.rectOf(route->body()).right() + 1, 600);
    QCOMPARE(w.rectOf(route->body()).bottom() + 1, 400);
    QCOMPARE(route->geometry(), w.host.rect());
  }

  void tallMenuScrollsFromTheTop() {
    MenuWindow w(QSize(600, 400));
    QVERIFY(w.start());
    std::vector<std::shared_ptr<MenuEntryBase>> entries;
    // 40 rows of 20 and twice 8 make 816, more than double the window's 400. The card is therefore
    // cut to the window's height and starts at 0 instead of the anchor's 50, while its left side
    // stays at 10.
    for (int i = 0; i < 40; ++i) entries.push_back(textButton(QStringLiteral("Item %1").arg(i), [] {}));
    PopupMenuRoute* route = pushMenuRoute(*w.app, buildMenuItems(*w.app, entries, {}), at(w.host, QPoint(10, 50)));
    QVERIFY(route);
    PopupMenuBody* body = route->body();
    QCOMPARE(w.rectOf(body), QRect(10, 0, body->width(), 400));
    auto* bar = body->findChild<QScrollArea*>()->verticalScrollBar();
    // Waited for before the widths are compared, because the bar's width belongs in the sum that
    // follows.
    QTRY_VERIFY(bar->isVisible());
    // The scroll bar does not squeeze the rows.
    QCOMPARE(PopupMenuBody::TestAccess::items(*body).front()->width() + bar->width(), body->width());
    // The key has two effects: the keyboard's place jumps to the last row at once, and the list
    // scrolls to it, which is waited for below.
    w.key(Qt::Key_End);
    QCOMPARE(PopupMenuBody::TestAccess::keyboardItem(*body), PopupMenuBody::TestAccess::items(*body).back());
    // Scrolled so that the last row shows whole.
    QWidget* viewport = body->findChild<QScrollArea*>()->viewport();
    QTRY_VERIFY(viewport->rect().contains(QRect(PopupMenuBody::TestAccess::items(*body).back()->mapTo(viewport, QPoint(0, 0)),
                                                PopupMenuBody::TestAccess::items(*body).back()->size())));
    QVERIFY(bar->value() > 0);
  }

  void switchTogglesTheModelAndCallsBack_data() {
    QTest::addColumn<bool>("async");
    QTest::addColumn<bool>("dismiss");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("staleGetter");
    QTest::addColumn<bool>("expected");
    QTest::newRow("sync, row: stays open, shows the value at once") << false << false << "row" << false << true;
    QTest::newRow("sync, box") << false << false << "box" << false << true;
    QTest::newRow("sync, closing on click") << false << true << "row" << false << true;
    QTest::newRow("async, row: the getter's answer after the setter") << true << false << "row" << false << true;
    QTest::newRow("async, box, closing on click") << true << true << "box" << false << true;
    // The setter receives true, but the getter goes on answering false. The value shown has to be
    // the getter's, so false is expected although the click was accepted.
    QTest::newRow("async, getter still answers the old value") << true << false << "row" << true << false;
  }
  void switchTogglesTheModelAndCallsBack() {
    QFETCH(bool, async);
    QFETCH(bool, dismiss);
    QFETCH(QString, target);
    QFETCH(bool, staleGetter);
    QFETCH(bool, expected);
    MenuWindow w;
    QVERIFY(w.start());
    // Stands for the state behind the asynchronous entry. The getter reads it and the setter
    // writes it, unless the row asks for a stale getter.
    bool stored = false;
    QList<bool> set;
    int reads = 0, dismissed = 0;
    const MenuEntryOptions options{.dismissOnClicked = dismiss, .dismissCallback = [&] { ++dismissed; }};
    std::shared_ptr<MenuEntrySwitchBase> entry;
    if (async) {
      entry = std::make_shared<MenuEntrySwitch>(
          SwitchType::scheckbox, QStringLiteral("Mute"),
          [&]() -> QCoro::Task<bool> {
            ++reads;
            co_await QCoro::sleepFor(10ms);
            co_return stored;
          },
          [&](bool value) -> QCoro::Task<void> {
            set << value;
            co_await QCoro::sleepFor(10ms);
            if (!staleGetter) stored = value;
          },
          std::nullopt, options);
      QTRY_COMPARE(reads, 1); // read once when made
    } else {
      // The synchronous entry has no getter: this shared value is itself the model, and the setter
      // only records the call.
      auto value = std::make_shared<Rx<bool>>(false);
      entry = std::make_shared<MenuEntrySwitchSync>(
          SwitchType::scheckbox, QStringLiteral("Mute"), value,
          [&](bool v) -> QCoro::Task<void> {
            set << v;
            co_return;
          },
          std::nullopt, options);
    }
    PopupMenuRoute* route = pushMenuRoute(*w.app, buildMenuItems(*w.app, {entry}, {}), at(w.host, QPoint(20, 20)));
    QVERIFY(route);
    auto* item = qobject_cast<MenuEntryButtonItem*>(PopupMenuBody::TestAccess::items(*route->body()).front());
    QVERIFY(item);
    auto* box = item->findChild<MenuCheckBox*>();
    QVERIFY(!box->isChecked());
    // Turns null when the route is deleted. A closed route is deleted later by the event loop, so
    // the plain pointer could not be used to check for it.
    QPointer<PopupMenuRoute> watched(route);
    // The row is clicked near the start of its text, well away from the box, so that the two ways
    // of toggling are tried separately.
    w.click(target == "row" ? w.at(labelOf(item), QPoint(2, 6)) : w.centreOf(box));
    // Exactly one call with the new value. This also shows that a click on the box does not reach
    // the row as well, which would toggle twice. No wait is needed, since both setters note the
    // value before their first suspension.
    QCOMPARE(set, QList<bool>{true});
    if (!async) QCOMPARE(entry->curOption().value(), true); // at once
    QTRY_COMPARE(entry->curOption().value(), expected);
    if (async) QTRY_COMPARE(reads, 2); // read back after the setter
    // The dismiss callback runs once for an entry that closes the menu and not at all for one that
    // leaves it open.
    QCOMPARE(dismissed, dismiss ? 1 : 0);
    if (dismiss) {
      QTRY_VERIFY(!watched);
    } else {
      QVERIFY(watched && watched->canPop());
      QTRY_COMPARE(box->isChecked(), expected); // the box follows the stored value
      if (staleGetter) {
        QTest::qWait(50); // the stale read does not tick the box later
        QVERIFY(!box->isChecked());
      }
    }
  }

  void switchFailingSetterKeepsTheValue() {
    MenuWindow w;
    QVERIFY(w.start());
    auto value = std::make_shared<Rx<bool>>(false);
    auto entry = std::make_shared<MenuEntrySwitchSync>(
        SwitchType::scheckbox, QStringLiteral("Mute"), value,
        [](bool) -> QCoro::Task<void> {
          // The co_return below is not reached, but it makes the lambda a coroutine. The exception
          // therefore ends up in the returned task and surfaces when the task is awaited; without
          // it the throw would come straight out of the call.
          throw std::runtime_error("refused");
          co_return;
        });
    PopupMenuRoute* route = pushMenuRoute(*w.app, buildMenuItems(*w.app, {entry}, {}), at(w.host, QPoint(20, 20)));
    w.click(PopupMenuBody::TestAccess::items(*route->body()).front());
    QTest::qWait(20); // the refused value is not taken later
    QCOMPARE(value->value(), false);
    QVERIFY(!route->body()->findChild<MenuCheckBox*>()->isChecked());
  }

  void disabledSwitchShowsItsValueAndIgnoresClicks() {
    MenuWindow w;
    QVERIFY(w.start());
    auto value = std::make_shared<Rx<bool>>(true);
    int calls = 0;
    // The entry is set to close the menu on a click, so a route that is still open at the end
    // shows that neither click was accepted.
    auto entry = std::make_shared<MenuEntrySwitchSync>(
        SwitchType::scheckbox, QStringLiteral("Mute"), value,
        [&](bool) -> QCoro::Task<void> {
          ++calls;
          co_return;
        },
        std::nullopt, MenuEntryOptions{.dismissOnClicked = true, .enabled = std::make_shared<Rx<bool>>(false)});
    PopupMenuRoute* route = pushMenuRoute(*w.app, buildMenuItems(*w.app, {entry}, {}), at(w.host, QPoint(20, 20)));
    PopupMenuEntry* item = PopupMenuBody::TestAccess::items(*route->body()).front();
    auto* box = item->findChild<MenuCheckBox*>();
    QVERIFY(box->isChecked());
    QVERIFY(!box->isEnabled());
    QVERIFY(!item->isSelectable());
    // Once on the text and once on the box, as the two take clicks separately and both have to be
    // off.
    w.click(w.at(labelOf(item), QPoint(2, 6)));
    w.click(w.centreOf(box));
    QCOMPARE(calls, 0);
    QVERIFY(route->canPop());
    QCOMPARE(value->value(), true);
  }

  void dividersAndDisabledEntriesAreSkippedByTheKeyboard() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    PopupMenuBody* body = route->body();
    // A reference to the body's own items, so the positions found below are menu positions. With
    // no current item the search would end at the list's size, 5, and fail the comparison.
    const auto& items = PopupMenuBody::TestAccess::items(*body);
    QVERIFY(!items[2]->isSelectable()); // the divider
    QVERIFY(!items[1]->isSelectable()); // Paste, disabled
    QList<int> visited;
    for (int i = 0; i < 4; ++i) {
      w.key(Qt::Key_Down);
      visited << int(std::find(items.begin(), items.end(), PopupMenuBody::TestAccess::keyboardItem(*body)) -
                     items.begin());
    }
    // The first Down lands on 0 and the next skips 1 and 2, Paste and the divider. From the last
    // item it goes on to the first.
    QCOMPARE(visited, (QList<int>{0, 3, 4, 0})); // and round to the top
    w.key(Qt::Key_Up);
    QCOMPARE(PopupMenuBody::TestAccess::keyboardItem(*body), items[4]);
    // Tab moves like the arrows and stays in the menu.
    w.key(Qt::Key_Tab);
    QCOMPARE(PopupMenuBody::TestAccess::keyboardItem(*body), items[0]);
    QCOMPARE(QApplication::focusWidget(), body);
    // Enabled while open: the arrows stop on it at once.
    sample.pasteEnabled->set(true);
    // Home goes back to Copy at 0, so the following Down goes to 1, which the earlier round had
    // skipped.
    w.key(Qt::Key_Home);
    w.key(Qt::Key_Down);
    QCOMPARE(PopupMenuBody::TestAccess::keyboardItem(*body), items[1]);
  }

  void keyboardWorksWhereTheMouseDoes() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    PopupMenuBody* body = route->body();
    QCOMPARE(QApplication::focusWidget(), body);
    // Enter runs a command; the menu stays (the entry does not close it).
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Return);
    QCOMPARE(sample.copies, 1);
    QVERIFY(route->canPop());
    // Space flips the switch.
    w.key(Qt::Key_Down);
    w.key(Qt::Key_Space);
    // One call to the setter, and below it the model changed too. The sample's setter does not
    // write the model, so the entry has done so.
    QCOMPARE(sample.cursorSet, QList<bool>{true});
    QCOMPARE(sample.cursor->value(), true);
    // Right goes into the submenu, on its first item.
    w.key(Qt::Key_Down);
    // The keyboard's item is the submenu's own item, which the later checks use to follow opening
    // and closing.
    auto* view = qobject_cast<PopupSubMenuItem*>(PopupMenuBody::TestAccess::keyboardItem(*body));
    QVERIFY(view);
    w.key(Qt::Key_Right);
    QVERIFY(view->isOpen());
    QCOMPARE(w.overlays().size(), 1);
    PopupMenuBody* sub = w.overlays().front()->body();
    // The focus moves with the keyboard into the submenu's body, so the next keys act there and
    // not in the parent menu.
    QCOMPARE(QApplication::focusWidget(), sub);
    QCOMPARE(MenuText::TestAccess::text(*labelOf(PopupMenuBody::TestAccess::keyboardItem(*sub))), QStringLiteral("Original"));
    w.key(Qt::Key_Return);
    QCOMPARE(sample.originals, 1);
    // Left comes back out to the submenu's item.
    w.key(Qt::Key_Left);
    // Left closes only the submenu. The focus returns to the parent, and the keyboard's place
    // there is still the item it came from.
    QVERIFY(!view->isOpen());
    QVERIFY(w.overlays().isEmpty());
    QCOMPARE(QApplication::focusWidget(), body);
    QCOMPARE(PopupMenuBody::TestAccess::keyboardItem(*body), view);
    // Enter opens it too; Esc there closes the submenu and the whole menu.
    w.key(Qt::Key_Enter);
    QVERIFY(view->isOpen());
    QPointer<PopupMenuRoute> watched(route);
    w.key(Qt::Key_Escape);
    // The route may still exist right after the key, because deletion comes later. Closed
    // therefore means either deleted or no longer able to pop, and the wait below covers the
    // deletion.
    QVERIFY(!watched || !watched->canPop());
    QVERIFY(w.overlays().isEmpty());
    QTRY_VERIFY(!watched);
  }

  void disabledEntries() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    auto closedView = std::make_shared<MenuEntrySubMenu>(
        QStringLiteral("Displays"), std::vector<std::shared_ptr<MenuEntryBase>>{textButton("One", [] {})},
        std::nullopt, 1.0, MenuEntryOptions{.enabled = std::make_shared<Rx<bool>>(false)});
    closedView->timerFactory = w.clock.factory();
    // Added after the sample was built but before items() makes the widgets, so it shows as the
    // sixth item.
    sample.entries.push_back(closedView);
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    PopupMenuBody* body = route->body();
    PopupMenuEntry* paste = itemWithText(body, "Paste");
    // A disabled command ignores clicks and keeps the menu open.
    w.click(paste);
    QCOMPARE(sample.pastes, 0);
    QVERIFY(route->canPop());
    // Enabled while open: it reacts at once, in the enabled style.
    sample.pasteEnabled->set(true);
    // Read straight after the flag was set, with no event loop in between: the label is restyled
    // within the call to set().
    QCOMPARE(MenuText::TestAccess::textStyle(*labelOf(paste)), menuEnabledStyle(w.theme()));
    w.click(paste);
    QCOMPARE(sample.pastes, 1);
    // And off again: grey, and deaf.
    sample.pasteEnabled->set(false);
    QCOMPARE(MenuText::TestAccess::textStyle(*labelOf(paste)), menuDisabledStyle());
    w.click(paste);
    QCOMPARE(sample.pastes, 1);

    // A disabled submenu never opens, by hover or click, and shows no background.
    auto* displays = qobject_cast<PopupSubMenuItem*>(itemWithText(body, "Displays"));
    QVERIFY(displays);
    QCOMPARE(MenuArrow::TestAccess::color(*displays->findChild<MenuArrow*>()), menuDisabledStyle().color);
    w.hover(displays);
    w.clock.advance(1000);
    // The hover has had five times the opening wait. The click is the other way to open and skips
    // that wait, so it has to be refused separately.
    w.click(displays);
    QVERIFY(!displays->isOpen());
    QVERIFY(w.overlays().isEmpty());
    const QPoint insideDisplays = w.at(displays, QPoint(2, 10)); // in the padding, off the text
    QCOMPARE(w.pixel(insideDisplays), w.theme().popupMenu.background);
    // An enabled one under the pointer shows the hover layer.
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(body, "View"));
    w.hover(view);
    // The hover flag is waited for first, so that the pixel is read when the highlight is due. The
    // point is again 2 into the item, in its padding and off the text.
    QTRY_VERIFY(PopupSubMenuItem::TestAccess::hovered(*view));
    QVERIFY(w.pixel(w.at(view, QPoint(2, 10))) != w.theme().popupMenu.background);
  }

  void submenuOpensOnHoverAndClosesWhenThePointerMovesOn() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    PopupMenuBody* body = route->body();
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(body, "View"));
    PopupMenuEntry* copy = itemWithText(body, "Copy");

    w.hover(view);
    QVERIFY(PopupSubMenuItem::TestAccess::hovered(*view));
    // One millisecond short of the wait, then the last one, so the opening is caught at exactly
    // 200 ms.
    w.clock.advance(199);
    QVERIFY(!view->isOpen());
    w.clock.advance(1);
    QVERIFY(view->isOpen());
    QCOMPARE(w.overlays().size(), 1);
    PopupMenuOverlay* overlay = w.overlays().front();
    // It starts at the item's right edge, level with its top, and has the keyboard.
    const QRect item = w.rectOf(view);
    // One past right() is the first pixel outside the item, so the submenu touches the item
    // without covering it.
    QCOMPARE(overlay->geometry().topLeft(), QPoint(item.right() + 1, item.top()));
    QCOMPARE(PopupMenuOverlay::TestAccess::routeLayout(*overlay).parentRect, std::optional<QRectF>(QRectF(item)));
    QCOMPARE(QApplication::focusWidget(), overlay->body());
    QCOMPARE(PopupMenuBody::TestAccess::items(*overlay->body()).size(), size_t(4));
    // Two commands, the divider and the Lock aspect switch between the paddings: 8 + 20 + 20 + 3 +
    // 20 + 8 = 79.
    QCOMPARE(overlay->height(), 8 + 20 + 20 + 3 + 20 + 8);

    // On to another item of the parent menu: closed 400 ms later, unless the pointer comes back.
    w.hover(copy);
    w.clock.advance(399);
    QVERIFY(view->isOpen());
    // The pointer returns 1 ms before the submenu would close. The next advance goes far past that
    // moment, so a closing wait left running would show.
    w.hover(view);
    w.clock.advance(1000);
    QVERIFY(view->isOpen());
    // Into the submenu: it stays.
    w.hover(itemWithText(overlay->body(), "Original"));
    w.clock.advance(1000);
    QVERIFY(view->isOpen());
    // Coming out of the submenu onto a parent item starts a new closing wait, and this time it
    // runs out.
    w.hover(copy);
    w.clock.advance(400);
    QVERIFY(!view->isOpen());
    QVERIFY(w.overlays().isEmpty());
    QCOMPARE(QApplication::focusWidget(), body); // the keyboard is back in the parent menu
    QVERIFY(route->canPop());

    // A click opens it at once; a press elsewhere in the parent closes it at once, and counts there.
    w.click(view);
    QVERIFY(view->isOpen());
    // A single click does two things: its press closes the submenu, and the click still counts for
    // Copy instead of being used up.
    w.click(copy);
    QVERIFY(!view->isOpen());
    QCOMPARE(sample.copies, 1);
  }

  void submenuOpensOnTheAppsOwnTimer() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    // Cleared before the items are built, so the submenu's item waits in real time and advance()
    // has no say in it.
    sample.view->timerFactory = nullptr; // a QTimer, as in the app
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(route->body(), "View"));
    // Started before the pointer moves, so the measured time includes delivering the hover and
    // cannot come out shorter than the wait itself.
    QElapsedTimer resting;
    resting.start();
    w.hover(view);
    // Not open before its time; a loaded machine may take that long to deliver the hover itself.
    QVERIFY(!view->isOpen() || resting.elapsed() >= 180);
    QTRY_VERIFY_WITH_TIMEOUT(view->isOpen(), 5000);
    QVERIFY2(resting.elapsed() >= 180, qPrintable(QString::number(resting.elapsed()))); // a coarse timer's margin
    QCOMPARE(w.overlays().size(), 1);
  }

  void submenuNearTheRightEdgeOpensOnTheLeft() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    // An anchor 80 from the right edge. The menu needs more than that and ends at the window's
    // edge, which leaves no room to the right of its items.
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(560, 30)));
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(route->body(), "View"));
    w.click(view);
    QCOMPARE(w.overlays().size(), 1);
    const QRect overlay = w.overlays().front()->geometry();
    // The submenu's right edge meets the item's left edge, the mirror image of how it sits when
    // there is room.
    QCOMPARE(overlay.right() + 1, w.rectOf(view).left());
    QCOMPARE(overlay.top(), w.rectOf(view).top());
  }

  void commandInASubmenuClosesTheWholeMenu() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    auto result = std::make_shared<std::optional<std::optional<QVariant>>>();
    // showMenu() gives back only a task for the answer, so the route is then looked up in the
    // window.
    keepResult(showMenu(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30))), result);
    PopupMenuRoute* route = w.route();
    QVERIFY(route);
    w.click(itemWithText(route->body(), "View"));
    QCOMPARE(w.overlays().size(), 1);
    w.click(itemWithText(w.overlays().front()->body(), "Shrink"));
    QCOMPARE(sample.shrinks, 1);
    QCOMPARE(sample.dismissed, 1);
    // Submenu and menu are both gone when the click returns. The answer is waited for separately,
    // as the coroutine behind it may resume later.
    QVERIFY(w.overlays().isEmpty());
    QVERIFY(!w.route());
    QTRY_VERIFY(result->has_value());
    QVERIFY(!result->value().has_value()); // closed without a value
  }

  void closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("taps");
    QTest::newRow("Esc") << "esc" << true << 0;
    QTest::newRow("a click outside the menu") << "outside" << true << 0;
    QTest::newRow("a right click outside the menu") << "outside-right" << true << 0;
    QTest::newRow("a click on the card's padding") << "padding" << false << 0;
    QTest::newRow("a click on a divider") << "divider" << false << 0;
    QTest::newRow("a plain item runs its tap, then closes") << "item" << true << 1;
    QTest::newRow("a disabled plain item does neither") << "disabled-item" << false << 0;
  }
  void closing() {
    QFETCH(QString, how);
    QFETCH(bool, closes);
    QFETCH(int, taps);
    MenuWindow w;
    QVERIFY(w.start());
    int tapped = 0;
    // Made without a parent and handed over through showMenu(). The bare pointers stay usable
    // below as long as the menu is open.
    auto* item = new PopupMenuItem(*w.app, new QLabel(QStringLiteral("Close")), [&] { ++tapped; });
    auto* off = new PopupMenuItem(*w.app, new QLabel(QStringLiteral("Off")), [&] { ++tapped; }, false);
    // 16 high instead of the usual 3, which gives the click on a divider a comfortable target.
    auto* divider = new PopupMenuDivider(*w.app, 16);
    auto result = std::make_shared<std::optional<std::optional<QVariant>>>();
    keepResult(showMenu(*w.app, {item, divider, off}, at(w.host, QPoint(100, 100))), result);
    PopupMenuRoute* route = w.route();
    QVERIFY(route);
    QCOMPARE(item->height(), 20);
    QCOMPARE(item->layout()->contentsMargins(), PopupMenuItem::TestAccess::defaultPadding());
    const QRect body = w.rectOf(route->body());
    QPointer<PopupMenuRoute> watched(route);
    // Each way is a real key or click through the window. The padding click lands 3 below the
    // card's top, inside its 8 of padding and above the first item.
    if (how == "esc") w.key(Qt::Key_Escape);
    else if (how == "outside") w.click(QPoint(10, 10));
    else if (how == "outside-right") QTest::mouseClick(w.window(), Qt::RightButton, {}, QPoint(10, 10));
    else if (how == "padding") w.click(QPoint(body.center().x(), body.top() + 3));
    else if (how == "divider") w.click(divider);
    else if (how == "item") w.click(item);
    else if (how == "disabled-item") w.click(off);
    QCOMPARE(tapped, taps);
    // Compared with the table's flag in both directions, so a menu that closes when it should stay
    // fails here too.
    QCOMPARE(!watched || !watched->canPop(), closes);
    if (closes) {
      QTRY_VERIFY(result->has_value());
      // None of these ways gives a value, not even the item's tap: the answer has come, but it is
      // empty.
      QVERIFY(!result->value().has_value());
      QVERIFY(!w.route());
    } else {
      QTest::qWait(20); // the menu stays unanswered
      QVERIFY(!result->has_value());
    }
  }

  void closingWithAValue() {
    MenuWindow w;
    QVERIFY(w.start());
    auto result = std::make_shared<std::optional<std::optional<QVariant>>>();
    keepResult(showMenu(*w.app, {new PopupMenuDivider(*w.app, 3)}, at(w.host, QPoint(10, 10))), result);
    // The route's own pop() carries the value; the outer optional below then shows that the menu
    // answered, the inner one what it answered.
    w.route()->pop(QVariant(42));
    QTRY_VERIFY(result->has_value());
    QCOMPARE(result->value(), std::optional<QVariant>(QVariant(42)));
  }

  void closingTheWindowDismissesTheMenu() {
    // Made outside the block so that it outlives the window, which is destroyed with the menu
    // still open at the closing brace. Whoever awaits the menu must still get an answer then, an
    // empty one, rather than wait on forever.
    auto result = std::make_shared<std::optional<std::optional<QVariant>>>();
    {
      MenuWindow w;
      QVERIFY(w.start());
      keepResult(showMenu(*w.app, {new PopupMenuDivider(*w.app, 3)}, at(w.host, QPoint(10, 10))), result);
      QVERIFY(w.route());
    }
    QTRY_VERIFY(result->has_value());
    QVERIFY(!result->value().has_value());
  }

  void aNewerMenuIsTheCurrentOne() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu first(w.clock);
    PopupMenuRoute* lower = pushMenuRoute(*w.app, first.items(*w.app), at(w.host, QPoint(40, 30)));
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(lower->body(), "View"));
    // Opened without closing the first, so two routes are alive at once and the later one is
    // current.
    PopupMenuRoute* upper = pushMenuRoute(*w.app, {new PopupMenuDivider(*w.app, 3)}, at(w.host, QPoint(300, 30)));
    QVERIFY(upper->isCurrent());
    QVERIFY(!lower->isCurrent());
    // A submenu of a menu that is not the current one does not open.
    PopupSubMenuItem::TestAccess::controller(*view).open();
    // open() is the click's path and skips the wait, so it is the controller's condition that
    // refuses here, not a timer.
    QVERIFY(!view->isOpen());
    upper->pop();
    // Closing the upper menu makes the lower one current again, and the same call then succeeds.
    QVERIFY(lower->isCurrent());
    PopupSubMenuItem::TestAccess::controller(*view).open();
    QVERIFY(view->isOpen());
  }

  void menuInAPage() {
    MenuWindow w;
    QVERIFY(w.start());
    SampleMenu sample(w.clock);
    auto shrinkOnly = std::make_shared<MenuEntryButton>(
        [](const MenuTextStyle& style) { return new MenuText(QStringLiteral("Close me"), style); },
        [&] { ++sample.shrinks; }, std::nullopt,
        MenuEntryOptions{.dismissOnClicked = true, .dismissCallback = [&] { ++sample.dismissed; }});
    // Put at the front, so everything in the sample moves down by one and the divider is now at 3.
    sample.entries.insert(sample.entries.begin(), shrinkOnly);
    // A plain child widget of the window: there is no route, no barrier and no answer, so the test
    // places and sizes it by hand.
    auto* menu = new PopupMenu(*w.app, sample.items(*w.app), &w.host);
    menu->move(20, 20);
    menu->resize(menu->sizeHint());
    menu->show();
    QTRY_VERIFY(std::ranges::all_of(PopupMenu::TestAccess::itemSizes(*menu), [](const auto& s) { return s.has_value(); }));
    QCOMPARE(PopupMenu::TestAccess::itemSizes(*menu)[3]->height(), 3);
    // Six entries, five of them 20 high and the divider 3, between the paddings: 8 + 100 + 3 + 8 =
    // 119.
    QCOMPARE(menu->height(), 8 + 5 * 20 + 3 + 8);
    // With no route to close, a closing command only runs.
    w.click(itemWithText(PopupMenu::TestAccess::body(*menu), "Close me"));
    QCOMPARE(sample.shrinks, 1);
    // The entry is set to close the menu, but its dismiss callback belongs to an actual closing,
    // and none takes place here.
    QCOMPARE(sample.dismissed, 0);
    QVERIFY(menu->isVisible());
    // Its submenu opens over the window, next to the item.
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(PopupMenu::TestAccess::body(*menu), "View"));
    w.click(view);
    QCOMPARE(w.overlays().size(), 1);
    QCOMPARE(w.overlays().front()->geometry().left(), w.rectOf(view).right() + 1);
    // In a menu route, Esc in a submenu closes everything. Here only the submenu's overlay goes,
    // and the page's menu remains.
    w.key(Qt::Key_Escape);
    QVERIFY(w.overlays().isEmpty());
    QVERIFY(menu->isVisible());
  }

  void menuFollowsTheWindowsTheme_data() {
    QTest::addColumn<ThemeMode>("from");
    QTest::addColumn<ThemeMode>("to");
    QTest::newRow("light to dark") << ThemeMode::light << ThemeMode::dark;
    QTest::newRow("dark to light") << ThemeMode::dark << ThemeMode::light;
  }
  void menuFollowsTheWindowsTheme() {
    QFETCH(ThemeMode, from);
    QFETCH(ThemeMode, to);
    MenuWindow w;
    QVERIFY(w.start(from));
    SampleMenu sample(w.clock);
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    PopupMenuBody* body = route->body();
    // Halfway across and 4 down: inside the card's top padding of 8, below the outline and clear
    // of any text, so the pixel is the bare card colour.
    const QPoint inCard = w.at(body, QPoint(body->width() / 2, 4));
    QTRY_COMPARE(w.pixel(inCard), w.theme().popupMenu.background);
    // The outline in the theme's border colour, over the card.
    const QColor edge = w.pixel(w.at(body, QPoint(body->width() / 2, 0)));
    QVERIFY2(edge != w.theme().popupMenu.background, qPrintable(edge.name()));
    w.app->themeMode().set(to);
    // The same open menu is read again, so it has to repaint by itself. The label and the arrow
    // below must have taken the new theme's colours as well.
    QTRY_COMPARE(w.pixel(inCard), w.theme().popupMenu.background);
    QCOMPARE(MenuText::TestAccess::textStyle(*labelOf(itemWithText(body, "Copy"))), menuEnabledStyle(w.theme()));
    QCOMPARE(MenuArrow::TestAccess::color(*body->findChild<MenuArrow*>()), w.theme().checkbox.border);
  }

  // The look in a real window: a submenu open, a switch and a divider, in both themes. Set
  // BRISEN_SCREENSHOT_DIR to keep the pictures.
  void screenshots_data() {
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("light") << ThemeMode::light << "menu_light.png";
    QTest::newRow("dark") << ThemeMode::dark << "menu_dark.png";
  }
  void screenshots() {
    QFETCH(ThemeMode, mode);
    QFETCH(QString, name);
    MenuWindow w(QSize(560, 260));
    QVERIFY(w.start(mode));
    SampleMenu sample(w.clock);
    // Set before the items are built, so the check box is on from the start.
    sample.cursor->set(true);
    PopupMenuRoute* route = pushMenuRoute(*w.app, sample.items(*w.app), at(w.host, QPoint(40, 30)));
    auto* view = qobject_cast<PopupSubMenuItem*>(itemWithText(route->body(), "View"));
    w.hover(view);
    // Exactly the opening wait. Moving into the submenu afterwards starts no closing, since the
    // clock is not advanced again.
    w.clock.advance(200);
    QCOMPARE(w.overlays().size(), 1);
    w.hover(itemWithText(w.overlays().front()->body(), "Shrink"));
    const ThemeData theme = w.theme();
    // The switch's box is filled with the theme's colour when on.
    auto* box = route->body()->findChild<MenuCheckBox*>();
    QTRY_COMPARE(w.pixel(w.centreOf(box) + QPoint(-4, -4)), theme.checkbox.fill);
    // The divider's line in the middle of its 3, the card above and below it.
    PopupMenuEntry* divider = PopupMenuBody::TestAccess::items(*route->body())[2];
    const QColor card = theme.popupMenu.background;
    // The divider's three pixel rows are read one by one: card, line, card. The line's colour is
    // blended over the card, hence the tolerance for the middle row.
    QCOMPARE(w.pixel(w.at(divider, QPoint(divider->width() / 2, 0))), card);
    QVERIFY(near(w.pixel(w.at(divider, QPoint(divider->width() / 2, 1))), over(theme.colors.border3, card)));
    QCOMPARE(w.pixel(w.at(divider, QPoint(divider->width() / 2, 2))), card);
    // The submenu's item stays highlighted while its submenu is open.
    QVERIFY(w.pixel(w.at(view, QPoint(2, 10))) != card);
    const QString dir = qEnvironmentVariable("BRISEN_SCREENSHOT_DIR");
    // The directory has to exist already; a picture that cannot be saved fails the test. With the
    // variable unset, only the checks above run.
    if (!dir.isEmpty()) QVERIFY(w.host.grab().save(QDir(dir).filePath(name)));
  }

  // ---- the toolbar's menu button ----

  void menuButton() {
    MenuWindow w;
    QVERIFY(w.start());
    int pressed = 0;
    const ThemeData theme = w.theme();
    auto* icon = new QLabel(QStringLiteral("≡"));
    // The label is the button's face and the text its tooltip. The margins of 4 leave a 32 by 32
    // button inside the 40 by 40 widget, and only that inner part reacts.
    auto* button = new MenuButton([&] { ++pressed; }, theme.cardColor, theme.hoverColor, icon,
                                  QStringLiteral("Display"), QMargins(4, 4, 4, 4), &w.host);
    button->setGeometry(100, 100, 40, 40);
    button->show();
    QCOMPARE(button->buttonRect(), QRect(4, 4, 32, 32));
    // 6 down is 2 inside the button's top edge and above the icon's text, so the fill itself is
    // read. The hover check reads the same point.
    QCOMPARE(w.pixel(w.at(button, QPoint(20, 6))), theme.cardColor);
    // Hovering the padding is not hovering the button.
    w.moveTo(w.at(button, QPoint(1, 1)));
    QVERIFY(!MenuButton::TestAccess::isHovered(*button));
    QVERIFY(!QToolTip::isVisible());
    QElapsedTimer sinceHover;
    sinceHover.start();
    // Started together with sinceHover and before the pointer moves in, so it notes when the
    // tooltip appeared, not when the waiting loop next looked.
    TooltipShownClock tooltip(sinceHover);
    w.moveTo(w.at(button, QPoint(20, 20)));
    QVERIFY(MenuButton::TestAccess::isHovered(*button));
    QCOMPARE(w.pixel(w.at(button, QPoint(20, 6))), theme.hoverColor);
    // The tooltip waits 300 ms (a timer may fire a little early).
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(tooltip.shownAfter);
    QVERIFY2(*tooltip.shownAfter >= 270, qPrintable(QString::number(*tooltip.shownAfter)));
    QCOMPARE(QToolTip::text(), QStringLiteral("Display"));
    w.click(w.at(button, QPoint(20, 20)));
    QCOMPARE(pressed, 1);
    w.click(w.at(button, QPoint(1, 1))); // the padding
    QCOMPARE(pressed, 1);
    // Leaving the button ends the hover at once, while the tooltip may take a moment to hide and
    // is waited for.
    w.moveTo(QPoint(300, 300));
    QVERIFY(!MenuButton::TestAccess::isHovered(*button));
    QTRY_VERIFY(!QToolTip::isVisible());
    // Keys go to the focused widget, so the button needs the focus before Space can press it.
    button->setFocus();
    w.key(Qt::Key_Space);
    QCOMPARE(pressed, 2);
  }
};

// The test class has Q_OBJECT inside a .cpp, so moc's output is included below, after the class it
// refers to.
BRISEN_TEST_MAIN(TestPopupMenu)
#include "test_popup_menu.moc"
