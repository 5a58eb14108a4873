// The session toolbar's kit over a real session with a demo peer: menu entries as the user chooses
// them (the one move re-sent to the peer at the last hover spot, in the session window's
// coordinates, before the action; nothing from disabled entries; radios that keep their menu open),
// menus rebuilt while open, and the icon buttons' faces, sizes, menu bars and popups.
#include "common/theme.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"

#include "tests/app/models/pointer_fixture.h"
#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <QApplication>
#include <algorithm>

#include <QAction>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;
using namespace remote_toolbar;

namespace {

const char* kKitPeer = "700800951";

std::string kitPeerJson() {
  return std::string("{\"id\": \"") + kKitPeer +
         "\", \"version\": \"1.4.5\", \"platform\": \"Windows\", \"frame_interval_ms\": 5000, "
         "\"displays\": [{\"width\": 1920, \"height\": 1080}]}";
}

QString kitMove(int x, int y) {
  return JS(QStringLiteral("{'buttons':'','type':'','x':'%1','y':'%2'}").arg(x).arg(y).toUtf8().constData());
}

// A session window: a tab bar of kPointerTabBar pixels, then a strip that holds the toolbar's
// buttons; away from the screen's origin, so that screen and window positions differ.
struct KitWindow {
  KitWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(int(kPointerTabBar));
    layout->addWidget(tabBar);
    bar = new QWidget;
    barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(40, 30, 0, 0);
    barLayout->addStretch(1);
    layout->addWidget(bar, 1);
    // Inside the offscreen screen (800 x 600), so that menus open where asked.
    window.resize(400, 300);
    window.move(200, 150);
  }
  void add(QWidget* button) { barLayout->insertWidget(barLayout->count() - 1, button); }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  QWidget window;
  QWidget* bar = nullptr;
  QHBoxLayout* barLayout = nullptr;
};

// The entry rows of a menu that are still in it, top to bottom.
QList<QWidget*> kitRows(QMenu* menu) {
  QList<QWidget*> rows;
  for (QWidget* w : menu->findChildren<QWidget*>(QStringLiteral("toolbarMenuEntry"), Qt::FindDirectChildrenOnly))
    if (!w->isHidden()) rows << w;
  std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return rows;
}

QString kitRowText(QWidget* row) {
  auto* label = row->findChild<QLabel*>();
  return label ? label->text() : QString();
}

// The pointer over the widget at `local`, as Qt reports a hover.
void kitHover(QWidget* widget, QPoint local) {
  QEnterEvent enter(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
  QApplication::sendEvent(widget, &enter);
  QTest::mouseMove(widget, local);
}

// The remote point of a spot on a widget: its place in the session window, less the tab bar.
QPoint kitRemotePoint(QWidget& window, QWidget* widget, QPoint local) {
  const QPoint inWindow = window.mapFromGlobal(widget->mapToGlobal(local));
  return inWindow - QPoint(0, int(kPointerTabBar));
}

int kitWhitePixels(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == QColor(Qt::white)) ++count;
  return count;
}

void kitShot(QWidget* widget, const QString& name) {
  if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
    widget->grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/%1.png").arg(name));
}

} // namespace

class TestToolbarKit : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;
  std::unique_ptr<PointerLogs> m_logs;

  PointerLogs& logs() { return *m_logs; }
  AppContext& app() { return f->app(); }
  QStringList mouse() { return logs().mouse(ffi->sessionId); }

  // A submenu button on the window's bar whose entries come from the getter.
  IconSubmenuButton* submenuOn(KitWindow& w, IconSubmenuButton::ChildrenGetter getter) {
    auto* button = new IconSubmenuButton(app(), *ffi, std::move(getter), QStringLiteral("Control Actions"),
                                         {.svg = QStringLiteral("assets/close.svg")});
    w.add(button);
    return button;
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({kitPeerJson()}));
    ffi = f->connect(kKitPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    // Past the peer's first pointer report and the second of protection that follows it.
    f->clock->advance(3000ms);
    placeCanvas(*ffi, QSizeF(1920, 1080));
    m_logs = std::make_unique<PointerLogs>(PointerLogs{*f});
    logs().skipStartMessages(ffi->sessionId);
  }
  void cleanup() {
    m_logs.reset();
    if (ffi) await(ffi->close());
    ffi.reset();
    f.reset();
    core.reset();
  }

  // One entry chosen after a hover over it: what ran, whether its menu closed, what the peer got.
  void entryActivation_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withCallback");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("expectedCall");
    QTest::addColumn<bool>("menuOpenAfter");
    QTest::addColumn<int>("moves");
    QTest::newRow("command") << "button" << true << false << "pressed" << false << 1;
    QTest::newRow("command by Return") << "button" << true << true << "pressed" << false << 1;
    QTest::newRow("command without callback") << "button" << false << false << "" << true << 0;
    QTest::newRow("check box off turns on") << "check off" << true << false << "checked true" << false << 1;
    QTest::newRow("check box on turns off") << "check on" << true << false << "checked false" << false << 1;
    QTest::newRow("check box without a value turns on") << "check none" << true << false << "checked true" << false << 1;
    QTest::newRow("check box without callback") << "check on" << false << false << "" << true << 0;
    QTest::newRow("radio that closes") << "radio close" << true << false << "radio b" << false << 1;
    QTest::newRow("radio that stays open") << "radio stay" << true << false << "radio b" << true << 0;
    QTest::newRow("radio that stays open, by Space") << "radio stay" << true << true << "radio b" << true << 0;
    QTest::newRow("radio without callback") << "radio close" << false << false << "" << true << 0;
  }
  void entryActivation() {
    QFETCH(QString, kind);
    QFETCH(bool, withCallback);
    QFETCH(bool, byKey);
    QFETCH(QString, expectedCall);
    QFETCH(bool, menuOpenAfter);
    QFETCH(int, moves);
    QStringList calls;
    FFI* session = ffi.get();
    auto entry = [&]() -> MenuEntry {
      if (kind == QLatin1String("button")) {
        MenuButton b{.child = QStringLiteral("Entry"), .ffi = session};
        if (withCallback) b.onPressed = [&] { calls << QStringLiteral("pressed"); };
        return b;
      }
      if (kind.startsWith(QLatin1String("check"))) {
        CkbMenuButton c{.child = QStringLiteral("Entry"), .ffi = session};
        if (kind.endsWith(QLatin1String("on"))) c.value = true;
        if (kind.endsWith(QLatin1String("off"))) c.value = false;
        if (withCallback) c.onChanged = [&](bool v) { calls << QStringLiteral("checked %1").arg(v ? "true" : "false"); };
        return c;
      }
      RdoMenuButton r{.value = QStringLiteral("b"), .groupValue = QStringLiteral("a"), .child = QStringLiteral("Entry"),
                      .ffi = session, .closeOnActivate = kind.endsWith(QLatin1String("close"))};
      if (withCallback) r.onChanged = [&](const QString& v) { calls << QStringLiteral("radio ") + v; };
      return r;
    }();
    KitWindow w;
    IconSubmenuButton* button = submenuOn(w, [&](IconSubmenuButton&) { return std::vector<MenuEntry>{entry}; });
    QVERIFY(w.show());
    button->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(button->menu()));
    const QList<QWidget*> rows = kitRows(button->menu());
    QCOMPARE(rows.size(), 1);
    QWidget* row = rows.first();
    QCOMPARE(row->isEnabled(), withCallback);
    const QPoint spot(20, 9);
    kitHover(row, spot);
    if (byKey) {
      row->setFocus();
      QTest::keyClick(row, kind.startsWith(QLatin1String("radio")) ? Qt::Key_Space : Qt::Key_Return);
    } else {
      QTest::mouseClick(row, Qt::LeftButton, {}, spot);
    }
    QCOMPARE(calls, expectedCall.isEmpty() ? QStringList{} : QStringList{expectedCall});
    QCOMPARE(button->isMenuOpen(), menuOpenAfter);
    const QPoint remote = kitRemotePoint(w.window, row, spot);
    const QStringList got = logs().mouseOnceAtLeast(ffi->sessionId, moves);
    QCOMPARE(got, moves ? QStringList{kitMove(remote.x(), remote.y())} : QStringList{});
  }

  // Hovers over several entries, then a choice: one move, at the last spot, in the window's
  // coordinates (not the screen's), reaching the peer before what the action itself sends.
  void oneMoveAtLastHoverBeforeTheAction() {
    FFI* session = ffi.get();
    QPointF storedWhenRun;
    auto getter = [&](IconSubmenuButton&) {
      return std::vector<MenuEntry>{
          MenuButton{.onPressed = [] {}, .child = QStringLiteral("First"), .ffi = session},
          MenuDivider{},
          MenuButton{.onPressed =
                         [&] {
                           storedWhenRun = session->inputModel().lastPointerPos;
                           session->inputModel().moveMouse(5, 6);
                         },
                     .child = QStringLiteral("Second"),
                     .ffi = session},
      };
    };
    KitWindow w;
    IconSubmenuButton* button = submenuOn(w, getter);
    QVERIFY(w.show());
    QVERIFY(w.window.mapToGlobal(QPoint(0, 0)) != QPoint(0, 0));
    button->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(button->menu()));
    const QList<QWidget*> rows = kitRows(button->menu());
    QCOMPARE(rows.size(), 2);
    kitShot(button->menu(), QStringLiteral("toolbar_kit_menu"));
    kitHover(rows[0], QPoint(12, 8));
    kitHover(rows[1], QPoint(30, 5));
    kitHover(rows[1], QPoint(31, 14));
    QVERIFY(mouse().isEmpty()); // hovering alone sends nothing
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(31, 14));
    const QPoint remote = kitRemotePoint(w.window, rows[1], QPoint(31, 14));
    QCOMPARE(storedWhenRun, QPointF(remote + QPoint(0, int(kPointerTabBar))));
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 2), (QStringList{kitMove(remote.x(), remote.y()), JS("{'x':'5','y':'6'}")}));
    QVERIFY(!button->isMenuOpen());
  }

  // A nested menu's entries are tracked too; choosing one closes every menu of the chain. The
  // submenu's own entry stores the hover over it in the parent menu.
  void submenuEntries() {
    FFI* session = ffi.get();
    int pressed = 0;
    auto getter = [&](IconSubmenuButton&) {
      return std::vector<MenuEntry>{SubmenuButton{
          .menuChildren = {MenuButton{.onPressed = [&] { ++pressed; }, .child = QStringLiteral("Inner"), .ffi = session}},
          .child = QStringLiteral("Nested"),
          .ffi = session}};
    };
    KitWindow w;
    IconSubmenuButton* button = submenuOn(w, getter);
    QVERIFY(w.show());
    button->openMenu();
    QMenu* menu = button->menu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QCOMPARE(menu->actions().size(), 1);
    QAction* nestedAction = menu->actions().first();
    QMenu* nested = nestedAction->menu<QMenu*>();
    QVERIFY(nested);
    QCOMPARE(nestedAction->text(), QStringLiteral("Nested"));
    const QPoint overNested = menu->actionGeometry(nestedAction).center();
    QTest::mouseMove(menu, overNested);
    QCOMPARE(session->inputModel().lastPointerPos, QPointF(w.window.mapFromGlobal(menu->mapToGlobal(overNested))));

    nested->popup(menu->mapToGlobal(menu->actionGeometry(nestedAction).topRight()));
    QVERIFY(QTest::qWaitForWindowExposed(nested));
    const QList<QWidget*> rows = kitRows(nested);
    QCOMPARE(rows.size(), 1);
    kitHover(rows[0], QPoint(15, 10));
    QTest::mouseClick(rows[0], Qt::LeftButton, {}, QPoint(15, 10));
    QCOMPARE(pressed, 1);
    QVERIFY(!nested->isVisible());
    QVERIFY(!menu->isVisible());
    const QPoint remote = kitRemotePoint(w.window, rows[0], QPoint(15, 10));
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 1), QStringList{kitMove(remote.x(), remote.y())});
  }

  // Entries come from the getter each time the menu opens; setState rebuilds an open menu, also
  // from the handler of one of its own entries (a radio that keeps the menu open).
  void rebuildOnOpenAndSetState() {
    FFI* session = ffi.get();
    QString group = QStringLiteral("a");
    int builds = 0;
    IconSubmenuButton* button = nullptr;
    auto getter = [&](IconSubmenuButton& b) {
      ++builds;
      std::vector<MenuEntry> entries;
      for (const QString& v : {QStringLiteral("a"), QStringLiteral("b")})
        entries.push_back(RdoMenuButton{.value = v,
                                        .groupValue = group,
                                        .onChanged = [&b, &group](const QString& value) { b.setState([&] { group = value; }); },
                                        .child = v.toUpper(),
                                        .ffi = session,
                                        .closeOnActivate = false});
      return entries;
    };
    KitWindow w;
    button = submenuOn(w, getter);
    QVERIFY(w.show());
    QCOMPARE(builds, 0);
    button->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(button->menu()));
    QCOMPARE(builds, 1);
    QList<QWidget*> rows = kitRows(button->menu());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0]->property("entryChecked"), QVariant(true));
    QCOMPARE(rows[1]->property("entryChecked"), QVariant(false));

    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(group, QStringLiteral("b"));
    QCOMPARE(builds, 2);
    QVERIFY(button->isMenuOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rows = kitRows(button->menu());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0]->property("entryChecked"), QVariant(false));
    QCOMPARE(rows[1]->property("entryChecked"), QVariant(true));
    QCOMPARE(kitRowText(rows[1]), QStringLiteral("B"));

    // Closed: setState runs the change and leaves the building to the next opening.
    button->menu()->hide();
    button->setState([&] { group = QStringLiteral("a"); });
    QCOMPARE(builds, 2);
    button->openMenu();
    QCOMPARE(builds, 3);
    QCOMPARE(kitRows(button->menu()).value(0)->property("entryChecked"), QVariant(true));
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 0), QStringList{});
  }

  // The menu opens beside the face on the side asked for.
  void popupSide_data() {
    QTest::addColumn<int>("side");
    QTest::newRow("below") << int(IconSubmenuButton::PopupSide::below);
    QTest::newRow("right") << int(IconSubmenuButton::PopupSide::right);
  }
  void popupSide() {
    QFETCH(int, side);
    KitWindow w;
    IconSubmenuButton* button = submenuOn(w, [&](IconSubmenuButton&) {
      return std::vector<MenuEntry>{MenuButton{.onPressed = [] {}, .child = QStringLiteral("Entry")}};
    });
    button->setPopupSide(IconSubmenuButton::PopupSide(side));
    QVERIFY(w.show());
    QTest::mouseClick(button->face(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(button->isMenuOpen());
    QVERIFY(QTest::qWaitForWindowExposed(button->menu()));
    const QRect face(button->face()->mapToGlobal(QPoint(0, 0)), button->face()->size());
    const QRect menu = button->menu()->geometry();
    if (IconSubmenuButton::PopupSide(side) == IconSubmenuButton::PopupSide::below)
      QCOMPARE(menu.topLeft(), face.bottomLeft() + QPoint(0, 1));
    else
      QCOMPARE(menu.topLeft(), face.topRight() + QPoint(1, 0));
  }

  // An icon given with an SVG is what the face shows; the SVG alone is drawn in white.
  void iconWinsOverSvg() {
    KitWindow w;
    auto* svgOnly = new IconMenuButton(app(), {.svg = QStringLiteral("assets/close.svg"),
                                               .color = QColor::fromRgba(ToolbarTheme::redAccent),
                                               .hoverColor = QColor::fromRgba(ToolbarTheme::red),
                                               .onPressed = [] {}});
    QWidget* icon = nullptr;
    auto* both = new IconMenuButton(app(), {.svg = QStringLiteral("assets/close.svg"),
                                            .icon = [&] { return icon = new QWidget; },
                                            .color = QColor::fromRgba(ToolbarTheme::redAccent),
                                            .hoverColor = QColor::fromRgba(ToolbarTheme::red),
                                            .onPressed = [] {}});
    w.add(svgOnly);
    w.add(both);
    QVERIFY(w.show());
    QVERIFY(icon);
    QCOMPARE(remote_toolbar::IconMenuButton::TestAccess::iconWidget(*both), icon);
    QVERIFY(both->face()->isAncestorOf(icon));
    QVERIFY(icon->isVisible());
    QVERIFY(kitWhitePixels(svgOnly->face()) > 20);
    QCOMPARE(kitWhitePixels(both->face()), 0);
    kitShot(&w.window, QStringLiteral("toolbar_kit_buttons"));
  }

  // Sizes and the menu bar of an icon button: width by 32 within its margins; a menu bar of its own
  // only on the bar. Inside a menu it is an entry: pressing it closes the menu, then runs.
  void iconButtonPlacement_data() {
    QTest::addColumn<bool>("topLevel");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("hMargin");
    QTest::addColumn<double>("vMargin");
    QTest::addColumn<QSize>("outer");
    QTest::newRow("on the bar, defaults") << true << -1.0 << -1.0 << -1.0 << QSize(36, 44);
    QTest::newRow("in a menu, wider, larger margins") << false << 48.0 << 6.0 << 12.0 << QSize(60, 56);
  }
  void iconButtonPlacement() {
    QFETCH(bool, topLevel);
    QFETCH(double, width);
    QFETCH(double, hMargin);
    QFETCH(double, vMargin);
    QFETCH(QSize, outer);
    auto opt = [](double v) { return v < 0 ? std::nullopt : std::optional<double>(v); };
    QStringList steps;
    IconMenuButton* inner = nullptr;
    IconMenuButton::Params params{.svg = QStringLiteral("assets/close.svg"),
                                  .color = QColor::fromRgba(ToolbarTheme::inactiveColor),
                                  .hoverColor = QColor::fromRgba(ToolbarTheme::hoverInactiveColor),
                                  .hMargin = opt(hMargin),
                                  .vMargin = opt(vMargin),
                                  .topLevel = topLevel,
                                  .width = opt(width)};
    KitWindow w;
    IconSubmenuButton* holder = submenuOn(w, [&](IconSubmenuButton&) {
      return std::vector<MenuEntry>{MenuWidget{[&] {
        IconMenuButton::Params p = params;
        p.onPressed = [&] { steps << QStringLiteral("pressed, menu %1").arg(holder->isMenuOpen() ? "open" : "closed"); };
        return inner = new IconMenuButton(app(), p);
      }}};
    });
    QVERIFY(w.show());
    holder->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(holder->menu()));
    QVERIFY(inner);
    QCOMPARE(inner->size(), outer);
    QCOMPARE(inner->face()->size(), QSize(outer.width() - 2 * int(opt(hMargin).value_or(2)), 32));
    QCOMPARE(remote_toolbar::IconMenuButton::TestAccess::menuBar(*inner) != nullptr, topLevel);
    if (topLevel) QVERIFY(remote_toolbar::IconMenuButton::TestAccess::menuBar(*inner)->isAncestorOf(inner->face()));
    QCOMPARE(inner->face()->mapTo(inner, QPoint(0, 0)),
             QPoint(int(opt(hMargin).value_or(2)), int(opt(vMargin).value_or(6))));
    QTest::mouseClick(inner->face(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(steps, QStringList{topLevel ? "pressed, menu open" : "pressed, menu closed"});
  }

  // The face takes the hover colour while the pointer is on it; without onPressed the button is
  // disabled and a click runs nothing.
  void iconButtonHoverAndDisabled() {
    KitWindow w;
    int pressed = 0;
    auto* active = new IconMenuButton(app(), {.svg = QStringLiteral("assets/close.svg"),
                                              .color = QColor::fromRgba(ToolbarTheme::blue),
                                              .hoverColor = QColor::fromRgba(ToolbarTheme::blueHover),
                                              .onPressed = [&] { ++pressed; }});
    auto* inactive = new IconMenuButton(app(), {.svg = QStringLiteral("assets/close.svg"),
                                                .color = QColor::fromRgba(ToolbarTheme::blue),
                                                .hoverColor = QColor::fromRgba(ToolbarTheme::blueHover)});
    w.add(active);
    w.add(inactive);
    QVERIFY(w.show());
    QVERIFY(!remote_toolbar::IconMenuButton::TestAccess::isHovered(*active));
    QCOMPARE(IconMenuButton::TestAccess::currentColor(*active), QColor::fromRgba(ToolbarTheme::blue));
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), active->face()->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(active->face(), &enter);
    QVERIFY(remote_toolbar::IconMenuButton::TestAccess::isHovered(*active));
    QCOMPARE(IconMenuButton::TestAccess::currentColor(*active), QColor::fromRgba(ToolbarTheme::blueHover));
    QCOMPARE(active->face()->grab().toImage().pixelColor(2, 16), QColor::fromRgba(ToolbarTheme::blueHover));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(active->face(), &leave);
    QVERIFY(!remote_toolbar::IconMenuButton::TestAccess::isHovered(*active));
    QTest::mouseClick(active->face(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(pressed, 1);

    QVERIFY(!inactive->isEnabled());
    QTest::mouseClick(inactive->face(), Qt::LeftButton, {}, QPoint(5, 5));
    inactive->press();
    QCOMPARE(pressed, 1);
  }

  // Menus take the toolbar's look: frameless and rounded, the theme's outline, the dividers'
  // colour; a menu style of the caller's replaces the default spacing.
  void menuStyle() {
    KitWindow w;
    auto* button = new IconSubmenuButton(
        app(), *ffi,
        [&](IconSubmenuButton&) {
          return std::vector<MenuEntry>{MenuButton{.onPressed = [] {}, .child = QStringLiteral("One")}, MenuDivider{},
                                        MenuButton{.onPressed = [] {}, .child = QStringLiteral("Two")}};
        },
        QStringLiteral("Select Monitor"), {.menuStyle = MenuStyle{.padding = QMargins(6, 0, 6, 0)}});
    w.add(button);
    QVERIFY(w.show());
    QMenu* menu = button->menu();
    QVERIFY(menu->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(menu->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(menu->styleSheet().contains(ToolbarTheme::borderColor(app()).name(QColor::HexArgb)));
    QVERIFY(menu->styleSheet().contains(ToolbarTheme::dividerColor(app()).name(QColor::HexArgb)));
    QVERIFY(menu->styleSheet().contains(QStringLiteral("padding: 0px 6px 0px 6px")));
    button->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QList<QWidget*> rows = kitRows(menu);
    QCOMPARE(rows.size(), 2);
    for (QWidget* row : rows) {
      QVERIFY(row->height() >= ToolbarTheme::entryMinHeight);
      QVERIFY(row->width() >= ToolbarTheme::entryMinWidth);
    }
    // The divider's space lies between the two rows.
    QCOMPARE(rows[1]->y() - (rows[0]->y() + rows[0]->height()), ToolbarTheme::dividerSpaceToAction);
  }

  // An entry laid out by a caller inside a widget row of the menu (a column of buttons with a check
  // box under them) still closes the menu and re-sends the pointer before its action.
  void entryInsideAWidgetRow() {
    FFI* session = ffi.get();
    QStringList calls;
    QWidget* check = nullptr;
    KitWindow w;
    IconSubmenuButton* button = submenuOn(w, [&](IconSubmenuButton& b) {
      return std::vector<MenuEntry>{MenuWidget{[&] {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->addWidget(new QLabel(QStringLiteral("Displays")));
        check = buildEntryWidget(IconSubmenuButton::TestAccess::app(b), CkbMenuButton{.value = false,
                                                        .onChanged = [&](bool v) {
                                                          calls << QStringLiteral("checked %1, menu %2")
                                                                       .arg(v ? "true" : "false",
                                                                            button->isMenuOpen() ? "open" : "closed");
                                                        },
                                                        .child = QStringLiteral("Show displays as individual windows"),
                                                        .ffi = session});
        layout->addWidget(check);
        return column;
      }}};
    });
    QVERIFY(w.show());
    button->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(button->menu()));
    QVERIFY(check);
    kitHover(check, QPoint(30, 12));
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(30, 12));
    QCOMPARE(calls, QStringList{"checked true, menu closed"});
    const QPoint remote = kitRemotePoint(w.window, check, QPoint(30, 12));
    QCOMPARE(logs().mouseOnceAtLeast(ffi->sessionId, 1), QStringList{kitMove(remote.x(), remote.y())});
  }

  // A check entry shows the theme's check box (square, its corners only rounded), a radio entry a
  // circle; either mark stands a gap apart from its label.
  void marksOfCheckAndRadioEntries() {
    KitWindow w;
    MyTheme::applyTheme(w.window, MyTheme::lightTheme());
    QWidget* check = buildEntryWidget(app(), CkbMenuButton{.value = false, .onChanged = [](bool) {},
                                                            .child = QStringLiteral("Mute"), .ffi = ffi.get()},
                                      nullptr);
    QWidget* radio = buildEntryWidget(app(), RdoMenuButton{.value = QStringLiteral("a"), .groupValue = QStringLiteral("b"),
                                                            .onChanged = [](const QString&) {},
                                                            .child = QStringLiteral("Mute"), .ffi = ffi.get()},
                                      nullptr);
    w.add(check);
    w.add(radio);
    QVERIFY(w.show());
    constexpr int kMark = 18;
    constexpr int kGap = 8;
    for (QWidget* row : {check, radio}) {
      auto* label = row->findChild<QLabel*>();
      QVERIFY(label);
      QVERIFY2(label->x() >= ToolbarTheme::entryHPadding + kMark + kGap, qPrintable(QString::number(label->x())));
    }
    const auto cornerInk = [](QWidget* row) {
      const QImage image = row->grab().toImage();
      const QPoint corner(ToolbarTheme::entryHPadding + 1, (row->height() - kMark) / 2 + 1);
      const QPoint inside(ToolbarTheme::entryHPadding + kMark / 2, row->height() / 2);
      const QColor a = image.pixelColor(corner), b = image.pixelColor(inside);
      return std::abs(a.lightness() - b.lightness());
    };
    QVERIFY2(cornerInk(check) > 40, "the check box's outline reaches near its corner");
    QVERIFY2(cornerInk(radio) < 10, "a radio's circle leaves the corner empty");
  }

  // The toolbar's theme on a bar reaches what the bar makes itself: a frame named as the kit's menu
  // bars takes the theme's menu-bar colour.
  void toolbarTheme() {
    KitWindow w;
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("toolbarMenuBar"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setFixedSize(30, 20);
    w.add(frame);
    ToolbarTheme::applyToolbarTheme(app(), *w.bar);
    QVERIFY(w.show());
    const QColor menuBar = MyTheme::of(app()).menuBarBackground;
    QCOMPARE(frame->grab().toImage().pixelColor(15, 10), menuBar);
    QVERIFY(w.bar->grab().toImage().pixelColor(5, 5) != menuBar);
  }

  // The session window of an entry is the first window above it that is not a pop-up.
  void sessionWindowOfEntries() {
    KitWindow w;
    IconSubmenuButton* button = submenuOn(w, [&](IconSubmenuButton&) {
      return std::vector<MenuEntry>{MenuButton{.onPressed = [] {}, .child = QStringLiteral("Entry")}};
    });
    QVERIFY(w.show());
    button->openMenu();
    QVERIFY(QTest::qWaitForWindowExposed(button->menu()));
    QCOMPARE(sessionWindowOf(button), &w.window);
    QCOMPARE(sessionWindowOf(kitRows(button->menu()).value(0)), &w.window);
    QCOMPARE(sessionWindowOf(nullptr), nullptr);
    QVERIFY(!closeEnclosingMenus(button));
    QVERIFY(closeEnclosingMenus(kitRows(button->menu()).value(0)));
    QVERIFY(!button->isMenuOpen());
  }
};

BRISEN_TEST_MAIN(TestToolbarKit)
#include "test_toolbar_kit.moc"
