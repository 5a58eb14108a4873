/*
 * Builds the buttons and menus of a session's toolbar from Qt widgets, and records the pointer's
 * position while it is over tracked entries. A menu is described by a vector of MenuEntry values;
 * addMenuEntries turns them into actions, whose rows are made by buildEntryWidget from the spec
 * that kitRowSpec derives. IconSubmenuButton fetches a new vector from its getter when it opens,
 * and again when its state changes while it is open. Unless an entry keeps its menu open,
 * activating a row hides the enclosing menus, then refreshes the session's pointer, then runs the
 * callback. The trackers write to the session's input model, in coordinates of the window that
 * sessionWindowOf finds.
 */
#include "desktop/widgets/remote_toolbar_kit.h"

#include "common/options.h"
#include "common/theme.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/input_model.h"

#include <QAction>
#include <QEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>

#include <cmath>

Q_LOGGING_CATEGORY(lcToolbarKit, "brisen.session.toolbar.kit")

namespace remote_toolbar {

namespace {

// Trackers are QObject children found again by these names, so a second call can tell that an
// action or a menu already has one.
constexpr const char* kKitTrackName = "pointerTrack";
constexpr const char* kKitMenuTrackName = "pointerTrackMenu";
// This name and the next are set on the widgets and also used as the #name selectors in
// toolbarStyleSheet; sharing the constants keeps the two in step.
constexpr const char* kKitMenuBarName = "toolbarMenuBar";
constexpr const char* kKitEntryName = "toolbarMenuEntry";
constexpr int kKitIndicatorSize = 18;
constexpr int kKitIndicatorGap = 8;

// HexArgb keeps the alpha channel, so translucent theme colours stay translucent in a style sheet.
QString kitCss(const QColor& color) { return color.name(QColor::HexArgb); }

// Halves round away from zero: 2.5 gives 3. No value gives the fallback, so an unset width of a
// button becomes 32.
int kitRounded(std::optional<double> value, double fallback) { return int(std::lround(value.value_or(fallback))); }

// The session's last pointer position := the global point mapped into the session window of `entry`.
void kitStorePointer(QWidget* entry, FFI* ffi, QPointF global) {
  if (!entry || !ffi) return;
  QWidget* window = sessionWindowOf(entry);
  if (!window) {
    qCDebug(lcToolbarKit) << "pointer track: no session window above" << entry;
    return;
  }
  // With the window's top left at (100, 50) on the screen, a global point (130, 90) is stored as
  // (30, 40).
  ffi->inputModel().lastPointerPos = window->mapFromGlobal(global);
}

// The global position of an event that shows the pointer over a widget, none for other events. The
// cast holds because in Qt 6 the enter, mouse and hover events behind these four types all derive
// from QSinglePointEvent; a type added here must do so too.
std::optional<QPointF> kitHoverGlobal(QEvent* event) {
  switch (event->type()) {
  case QEvent::Enter:
  case QEvent::MouseMove:
  case QEvent::HoverEnter:
  case QEvent::HoverMove:
    return static_cast<QSinglePointEvent*>(event)->globalPosition();
  default:
    return std::nullopt;
  }
}

// Watches an entry and its children for the pointer over them.
class KitWidgetTracker final : public QObject {
public:
  // The entry is the parent, so the tracker goes away with it and callers need not keep a pointer
  // to it.
  KitWidgetTracker(QWidget& entry, FFI& ffi) : QObject(&entry), m_entry(&entry), m_ffi(&ffi) {
    setObjectName(QLatin1String(kKitTrackName));
    // Moves without buttons reach only widgets that track the mouse (or their tracking ancestors).
    entry.setMouseTracking(true);
    watch(entry);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      // The filter sits on the descendants too, so a widget added at any watched level is picked
      // up here, together with the children it already has.
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(*child);
    } else if (const auto global = kitHoverGlobal(event)) {
      kitStorePointer(m_entry, m_ffi, *global);
    }
    return QObject::eventFilter(watched, event);
  }

private:
  void watch(QWidget& widget) {
    widget.installEventFilter(this);
    for (QWidget* child : widget.findChildren<QWidget*>()) child->installEventFilter(this);
  }

  // Both are guarded pointers: once the entry or the session is gone they read as null, and
  // kitStorePointer then returns without storing.
  QPointer<QWidget> m_entry;
  QPointer<FFI> m_ffi;
};

// Marks an action of a menu as tracked, for the session it names.
class KitActionTrack final : public QObject {
public:
  // The shared track name lets buildPointerTrackWidget replace the marker and KitMenuTracker find
  // it; the action owns it.
  KitActionTrack(QAction& action, FFI& ffi) : QObject(&action), ffi(&ffi) { setObjectName(QLatin1String(kKitTrackName)); }
  QPointer<FFI> ffi;
};

// One per menu: the pointer over a tracked action of the menu.
class KitMenuTracker final : public QObject {
public:
  explicit KitMenuTracker(QMenu& menu) : QObject(&menu), m_menu(&menu) {
    setObjectName(QLatin1String(kKitMenuTrackName));
    menu.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_menu) {
      if (const auto global = kitHoverGlobal(event)) {
        // The position goes from global to menu coordinates since actionAt expects the latter.
        const QPoint local = m_menu->mapFromGlobal(*global).toPoint();
        if (QAction* action = m_menu->actionAt(local)) {
          // The class has no Q_OBJECT macro, so the type is checked with dynamic_cast rather than
          // qobject_cast. An action without a marker yields null and leaves the stored position
          // alone.
          auto* track = dynamic_cast<KitActionTrack*>(
              action->findChild<QObject*>(QLatin1String(kKitTrackName), Qt::FindDirectChildrenOnly));
          if (track) kitStorePointer(m_menu, track->ffi, *global);
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QPointer<QMenu> m_menu;
};

// A check box or radio mark, painted by the row.
enum class KitMark { none, check, radio };

// One entry of a toolbar menu: an optional mark, the label, an optional trailing icon; hover shows
// the theme's hover colour on a rounded shape. Activation by a click or Return, Enter, Space.
class KitEntryRow final : public QWidget {
public:
  struct Spec {
    KitMark mark = KitMark::none;
    std::optional<bool> checked; // none: a dash (check) or unselected (radio)
    EntryChild child;
    WidgetFactory trailing;
    bool enabled = true;
    bool closes = true; // closes its menus and re-sends the pointer first
    QPointer<FFI> ffi;
    std::function<void()> run;
  };

  // Lays out the row from left to right: room for the mark, the label taking the free width, then
  // the trailing icon. The mark itself is no widget; paintEvent draws it into the room kept free
  // here.
  KitEntryRow(AppContext& app, Spec spec, QWidget* parent) : QWidget(parent), m_spec(std::move(spec)) {
    setObjectName(QLatin1String(kKitEntryName));
    // Whether its mark is set, for whoever reads the rows (a radio's selection has no other face).
    setProperty("entryChecked", m_spec.checked.value_or(false));
    // Makes Qt repaint the row when the pointer enters or leaves, which the hover shape in
    // paintEvent relies on, as no enter or leave handler calls update().
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(ToolbarTheme::entryMinWidth, ToolbarTheme::entryMinHeight);
    const ThemeData theme = MyTheme::of(app);
    m_hoverColor = theme.hoverColor;
    m_checkbox = theme.checkbox;

    QFont f = font();
    f.setWeight(QFont::Weight(ToolbarTheme::entryFontWeight));
    setFont(f);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ToolbarTheme::entryHPadding, 0, ToolbarTheme::entryHPadding, 0);
    row->setSpacing(kKitIndicatorGap);
    // A layout puts no spacing beside a spacer: the gap to the label is part of the mark's room.
    if (m_spec.mark != KitMark::none) row->addSpacing(kKitIndicatorSize + kKitIndicatorGap);
    QWidget* label = nullptr;
    if (m_spec.child.widget) {
      label = m_spec.child.widget();
    } else {
      auto* text = new QLabel(m_spec.child.text);
      text->setFont(f);
      // Mouse events pass through the label to the row, so a press on the text counts as a press
      // on the row. The trailing icon gets the same attribute below.
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      label = text;
    }
    // The stretch of 1 pushes the trailing icon to the far end; when the label factory returns
    // null, an empty stretch does the same.
    if (label) row->addWidget(label, 1);
    else row->addStretch(1);
    if (m_spec.trailing) {
      if (QWidget* trailing = m_spec.trailing()) {
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
      }
    }
    setEnabled(m_spec.enabled);
    setAccessibleName(m_spec.child.text);
    // What the mark shows, for whoever inspects the row: true, false, or none for a dash.
    if (m_spec.mark != KitMark::none)
      setProperty("entryChecked", m_spec.checked ? QVariant(*m_spec.checked) : QVariant());
  }

  // Shared by click and keyboard. The order matters: menus are hidden first, then the pointer is
  // refreshed, and the callback runs last, when it may open a dialog or delete the row. An entry
  // with closes unset skips the first two steps and leaves its menu open.
  void activate() {
    if (!isEnabled() || !m_spec.run) return;
    // Copies: the action may take this row (and its menu) away.
    const bool closes = m_spec.closes;
    // A guarded copy, since the session could go away while the menus are being hidden; the
    // refresh is then skipped and the callback still runs.
    const QPointer<FFI> ffi = m_spec.ffi;
    const std::function<void()> run = m_spec.run;
    if (closes) {
      closeEnclosingMenus(this);
      if (ffi) menuDismissCallback(*ffi);
    }
    run();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus gets the same shape as hover, so the row that Return or Space would activate
    // is visible. Disabled rows show neither.
    if (isEnabled() && (underMouse() || hasFocus())) {
      p.setPen(Qt::NoPen);
      p.setBrush(m_hoverColor);
      p.drawRoundedRect(QRectF(rect()), ToolbarTheme::entryRadius, ToolbarTheme::entryRadius);
    }
    if (m_spec.mark == KitMark::none) return;
    // The theme's check box and radio, as every other one in the app. Drawn here, since a menu is a
    // pop-up window of its own, outside the window's style.
    const QRectF box(ToolbarTheme::entryHPadding, (height() - kKitIndicatorSize) / 2.0, kKitIndicatorSize,
                     kKitIndicatorSize);
    if (m_spec.mark == KitMark::check) {
      // Three states: true draws on, false draws off, and no value draws the partial dash.
      // Comparing the optional with true is false for both of the latter, hence the second test.
      const CheckMark mark = m_spec.checked == true ? CheckMark::on : m_spec.checked ? CheckMark::off : CheckMark::partial;
      MyTheme::paintCheckBox(p, box, m_checkbox, mark, isEnabled());
    } else {
      MyTheme::paintRadio(p, box, m_checkbox, m_spec.checked == true, isEnabled());
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    m_click.press(*event);
    // An accepted press does not travel on to the parent widget, the menu the row sits in.
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = m_click.release(*event, rect());
    event->accept();
    if (click) activate(); // last: the row may be gone afterwards
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      activate();
      return;
    default:
      QWidget::keyPressEvent(event);
    }
  }
  void focusInEvent(QFocusEvent* event) override {
    // The hover shape also depends on focus, so a focus change needs a repaint.
    update();
    QWidget::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    update();
    QWidget::focusOutEvent(event);
  }

private:
  Spec m_spec;
  QColor m_hoverColor;
  CheckboxStyle m_checkbox;
  ClickTracker m_click;
};

// A divider as a row, for entries laid out outside a menu.
class KitDividerLine final : public QWidget {
public:
  KitDividerLine(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
    setFixedHeight(ToolbarTheme::dividerSpaceToAction);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // One pixel in the middle of the fixed height: for a height of 9 the line starts at y = 4.
    p.fillRect(QRectF(0, (height() - 1) / 2.0, width(), 1), m_color);
  }

private:
  QColor m_color;
};

// The row of a menu entry, made by the menu when the action is added to it.
class KitEntryAction final : public QWidgetAction {
public:
  KitEntryAction(std::function<QWidget*(QWidget*)> make, QObject* parent) : QWidgetAction(parent), m_make(std::move(make)) {}

protected:
  QWidget* createWidget(QWidget* parent) override { return m_make ? m_make(parent) : nullptr; }

private:
  std::function<QWidget*(QWidget*)> m_make;
};

// The spec of a command, check or radio entry's row; none for dividers, submenus and widgets.
std::optional<KitEntryRow::Spec> kitRowSpec(const MenuEntry& entry) {
  if (const auto* b = std::get_if<MenuButton>(&entry)) {
    KitEntryRow::Spec s;
    s.child = b->child;
    s.trailing = b->trailingIcon;
    s.enabled = bool(b->onPressed);
    s.ffi = b->ffi;
    s.run = b->onPressed;
    return s;
  }
  if (const auto* c = std::get_if<CkbMenuButton>(&entry)) {
    KitEntryRow::Spec s;
    s.mark = KitMark::check;
    s.checked = c->value;
    s.child = c->child;
    s.enabled = bool(c->onChanged);
    s.ffi = c->ffi;
    // The callback receives the value after the toggle: true becomes false, while false and the
    // undefined dash both become true.
    if (c->onChanged) s.run = [onChanged = c->onChanged, next = !c->value.value_or(false)] { onChanged(next); };
    return s;
  }
  if (const auto* r = std::get_if<RdoMenuButton>(&entry)) {
    KitEntryRow::Spec s;
    s.mark = KitMark::radio;
    // Selected when the entry's own value equals the group's. Activating it passes that own value
    // on, even if it is already selected.
    s.checked = r->value == r->groupValue;
    s.child = r->child;
    s.enabled = bool(r->onChanged);
    // Only radio entries can ask to stay open; command and check rows keep the spec's default and
    // close their menus.
    s.closes = r->closeOnActivate;
    s.ffi = r->ffi;
    if (r->onChanged) s.run = [onChanged = r->onChanged, value = r->value] { onChanged(value); };
    return s;
  }
  return std::nullopt;
}

// A frame with the look of the toolbar's menu bars (the toolbar theme's style sheet paints it).
QWidget* kitMenuBarFrame(AppContext& app, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QLatin1String(kKitMenuBarName));
  // Lets a plain QWidget paint the background that the style sheet gives it.
  bar->setAttribute(Qt::WA_StyledBackground);
  // Outside a themed bar it still shows the menu-bar colour.
  MyTheme::followTheme(app, bar, [bar](const ThemeData& theme) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, theme.menuBarBackground);
    bar->setPalette(palette);
  });
  bar->setAutoFillBackground(true);
  return bar;
}

// The rounded face of an icon button: its colour (the hover colour while hovered), the icon widget
// or the SVG in white.
class KitIconFace final : public QWidget {
public:
  // The face reports to the button that owns it and decides nothing itself: enter and leave go to
  // the owner's setHover, which calls back setHovered to change the colour.
  struct Hooks {
    std::function<void(bool)> hover;
    std::function<void()> press;
  };

  KitIconFace(QColor color, QColor hoverColor, QString svg, QWidget* icon, QSize size, Hooks hooks, QWidget* parent)
      : QWidget(parent), m_color(color), m_hoverColor(hoverColor), m_svg(std::move(svg)), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("toolbarIconFace"));
    setFixedSize(size);
    // The button can be reached with the Tab key, but a mouse click does not move the keyboard
    // focus to it.
    setFocusPolicy(Qt::TabFocus);
    if (icon) {
      auto* layout = new QHBoxLayout(this);
      layout->setContentsMargins(0, 0, 0, 0);
      icon->setAttribute(Qt::WA_TransparentForMouseEvents);
      layout->addWidget(icon, 0, Qt::AlignCenter);
    }
    // Set when a widget supplies the picture; paintEvent then draws only the coloured shape and
    // leaves the SVG out.
    m_hasIcon = icon != nullptr;
  }

  void setHovered(bool hover) {
    m_hover = hover;
    update();
  }
  QColor currentColor() const { return m_hover ? m_hoverColor : m_color; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(currentColor());
    p.drawRoundedRect(QRectF(rect()), IconMenuButton::kFaceRadius, IconMenuButton::kFaceRadius);
    if (m_hasIcon || m_svg.isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    // The SVG is rendered once and kept. It is rendered again only when the device pixel ratio
    // changes, for example when the window moves from a screen at 1.0 to one at 2.0, where the old
    // pixmap would look blurred.
    if (m_pixmap.isNull() || !qFuzzyCompare(m_pixmap.devicePixelRatio(), dpr))
      m_pixmap = tabbarIcon(m_svg, Qt::white, IconMenuButton::kIconSize, dpr);
    if (m_pixmap.isNull()) return;
    // The pixmap's size in logical pixels, the unit of width() and height(); raw pixels would put
    // the icon off centre on a scaled screen.
    const QSizeF size = m_pixmap.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_pixmap);
  }
  void enterEvent(QEnterEvent* event) override {
    if (m_hooks.hover) m_hooks.hover(true);
    QWidget::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    if (m_hooks.hover) m_hooks.hover(false);
    QWidget::leaveEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    m_click.press(*event);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = m_click.release(*event, rect());
    event->accept();
    if (click && m_hooks.press) {
      // Runs a copy, because the press may delete this face and m_hooks with it while the function
      // is still executing.
      const auto press = m_hooks.press;
      press(); // last: the press may take the button away
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
      event->accept();
      if (m_hooks.press) {
        const auto press = m_hooks.press;
        press();
      }
      return;
    }
    QWidget::keyPressEvent(event);
  }

private:
  QColor m_color;
  QColor m_hoverColor;
  QString m_svg;
  Hooks m_hooks;
  bool m_hasIcon = false;
  bool m_hover = false;
  ClickTracker m_click;
  QPixmap m_pixmap;
};

// margins around the face; inside a menu bar of its own when `bar` is set.
QWidget* kitPlaceFace(QWidget& owner, QWidget* bar, QWidget* face, QMargins margins) {
  auto* outer = new QHBoxLayout(&owner);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  QWidget* holder = &owner;
  if (bar) {
    outer->addWidget(bar);
    holder = bar;
    outer = new QHBoxLayout(bar);
    outer->setSpacing(0);
  }
  outer->setContentsMargins(margins);
  face->setParent(holder);
  outer->addWidget(face);
  // The button is as large as face plus margins: a face 32 wide with margins of 2 left and right
  // makes it 36 wide, and margins of 6 above and below add 12 to the height.
  owner.setFixedSize(face->width() + margins.left() + margins.right(), face->height() + margins.top() + margins.bottom());
  return face;
}

} // namespace

// ---- theme

QColor ToolbarTheme::borderColor(AppContext& app) { return MyTheme::color(app).border; }

QColor ToolbarTheme::dividerColor(AppContext& app) { return MyTheme::color(app).divider; }

// Called again on each theme change by IconSubmenuButton, so the window flags are only set where
// they are missing: changing a flag hides a visible widget, which would close an open menu.
void ToolbarTheme::applyMenuStyle(AppContext& app, QMenu& menu, const MenuStyle& style) {
  const ThemeData theme = MyTheme::of(app);
  // A theme without a valid popup colour falls back to its card colour.
  const QColor background = theme.popupMenu.background.isValid() ? theme.popupMenu.background : theme.cardColor;
  // The rounded outline needs a frameless window that shows through around it.
  if (!(menu.windowFlags() & Qt::FramelessWindowHint)) menu.setWindowFlag(Qt::FramelessWindowHint, true);
  if (!(menu.windowFlags() & Qt::NoDropShadowWindowHint)) menu.setWindowFlag(Qt::NoDropShadowWindowHint, true);
  menu.setAttribute(Qt::WA_TranslucentBackground, true);
  const QMargins pad = style.padding;
  // The divider's height includes its own line of 1 pixel; the rest is split over the margins
  // above and below. An odd rest gives the extra pixel to the lower one: 7 becomes 3 and 4.
  const int space = dividerSpaceToAction - 1;
  menu.setStyleSheet(
      QStringLiteral("QMenu { background-color: %1; border: %2; border-radius: %3px; padding: %4px %5px %6px %7px; }"
                     "QMenu::separator { height: 1px; background: %8; margin: %9px 0px %10px 0px; }")
          .arg(kitCss(background),
               style.outline ? QStringLiteral("1px solid %1").arg(kitCss(borderColor(app))) : QStringLiteral("none"))
          .arg(style.radius)
          .arg(pad.top())
          .arg(pad.right())
          .arg(pad.bottom())
          .arg(pad.left())
          .arg(kitCss(dividerColor(app)))
          .arg(space / 2)
          .arg(space - space / 2));
}

QString ToolbarTheme::toolbarStyleSheet(AppContext& app) {
  const ThemeData theme = MyTheme::of(app);
  const int space = dividerSpaceToAction - 1;
  return QStringLiteral("QWidget#%1 { background-color: %2; border: none; border-radius: 0px; padding: 0px; }"
                        "QWidget#%3 { font-weight: %4; min-width: %5px; min-height: %6px; }"
                        "QMenu::separator { height: 1px; background: %7; margin: %8px 0px %9px 0px; }")
      .arg(QLatin1String(kKitMenuBarName), kitCss(theme.menuBarBackground), QLatin1String(kKitEntryName))
      .arg(entryFontWeight)
      .arg(entryMinWidth)
      .arg(entryMinHeight)
      .arg(kitCss(dividerColor(app)))
      .arg(space / 2)
      .arg(space - space / 2);
}

void ToolbarTheme::applyToolbarTheme(AppContext& app, QWidget& bar) {
  bar.setProperty("toolbarTheme", true);
  // The sheet holds colours as text, so it is built anew each time the theme is reported.
  MyTheme::followTheme(app, &bar, [&app, &bar](const ThemeData&) { bar.setStyleSheet(toolbarStyleSheet(app)); });
}

// ---- pointer steps

void buildPointerTrackWidget(QWidget& entry, FFI& ffi) { new KitWidgetTracker(entry, ffi); }

void buildPointerTrackWidget(QAction& entry, FFI& ffi) {
  // An action carries at most one marker; tracking it again, perhaps for another session, replaces
  // the former one.
  if (auto* old = entry.findChild<QObject*>(QLatin1String(kKitTrackName), Qt::FindDirectChildrenOnly)) delete old;
  new KitActionTrack(entry, ffi);
  // Only menus that already contain the action get a tracker, so this has to be called after the
  // action was added. addMenuEntries keeps that order for its submenus.
  for (QObject* holder : entry.associatedObjects()) {
    auto* menu = qobject_cast<QMenu*>(holder);
    if (!menu) continue;
    if (!menu->findChild<QObject*>(QLatin1String(kKitMenuTrackName), Qt::FindDirectChildrenOnly))
      new KitMenuTracker(*menu);
  }
}

void menuDismissCallback(FFI& ffi) { ffi.inputModel().refreshMousePos(); }

// Climbs out of pop-ups: if the top-level window is a menu or tooltip, the search goes on from
// that window's parent. For a row in a nested menu it passes both menus and ends at the window
// holding the toolbar button. Null means no such window was found above.
QWidget* sessionWindowOf(QWidget* widget) {
  while (widget) {
    QWidget* top = widget->window();
    const Qt::WindowType type = top->windowType();
    if (type != Qt::Popup && type != Qt::ToolTip) return top;
    widget = top->parentWidget();
  }
  return nullptr;
}

bool closeEnclosingMenus(QWidget* widget) {
  // The menus are collected first, with guarded pointers, as hiding one may run code that deletes
  // another or the widget the walk started from.
  QList<QPointer<QMenu>> menus;
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* menu = qobject_cast<QMenu*>(w)) menus << menu;
  // Goes from the innermost menu outwards. The result tells whether the widget was inside a menu
  // at all, even if that menu was already hidden.
  for (const QPointer<QMenu>& menu : menus)
    if (menu && menu->isVisible()) menu->hide();
  return !menus.isEmpty();
}

// ---- menu entries

QWidget* buildEntryWidget(AppContext& app, const MenuEntry& entry, QWidget* parent) {
  if (auto spec = kitRowSpec(entry)) return new KitEntryRow(app, std::move(*spec), parent);
  if (const auto* w = std::get_if<MenuWidget>(&entry)) {
    QWidget* made = w->widget ? w->widget() : nullptr;
    if (made && parent) made->setParent(parent);
    return made;
  }
  if (std::holds_alternative<MenuDivider>(entry))
    return new KitDividerLine(ToolbarTheme::dividerColor(app), parent);
  return nullptr;
}

// Appends to the menu without clearing it; rebuildMenu calls clearMenuEntries first. With a null
// trackFfi nothing is tracked at this level, though a submenu entry that names a session of its
// own still tracks its nested entries.
void addMenuEntries(AppContext& app, QMenu& menu, const std::vector<MenuEntry>& entries, FFI* trackFfi) {
  const QPointer<FFI> track = trackFfi;
  AppContext* appPtr = &app;
  for (const MenuEntry& entry : entries) {
    if (std::holds_alternative<MenuDivider>(entry)) {
      menu.addSeparator();
      continue;
    }
    if (const auto* sub = std::get_if<SubmenuButton>(&entry)) {
      // Being a child of the outer menu lets closeEnclosingMenus and sessionWindowOf climb from a
      // nested row, and lets clearMenuEntries recognise the menu as its own to delete.
      auto* nested = new QMenu(&menu);
      ToolbarTheme::applyDefaultMenuStyle(app, *nested);
      if (sub->child.widget) qCDebug(lcToolbarKit) << "a submenu entry shows text only; its widget label is left out";
      nested->setTitle(sub->child.text);
      addMenuEntries(app, *nested, sub->menuChildren, sub->ffi ? sub->ffi.data() : trackFfi);
      QAction* action = menu.addMenu(nested);
      if (track) buildPointerTrackWidget(*action, *track);
      continue;
    }
    // Entries without a row spec, such as custom widgets, take the default spec here and count as
    // enabled.
    const bool enabled = kitRowSpec(entry).value_or(KitEntryRow::Spec{}).enabled;
    auto* action = new KitEntryAction(
        [appPtr, entry, track](QWidget* parent) -> QWidget* {
          QWidget* row = buildEntryWidget(*appPtr, entry, parent);
          if (row && track) buildPointerTrackWidget(*row, *track);
          return row;
        },
        &menu);
    action->setEnabled(enabled);
    menu.addAction(action);
  }
}

// Empties the menu but deletes only what it owns; an action with another parent is merely taken
// out. Deletion is deferred because a rebuild can be started from a row's own callback, and that
// row must survive until its handler returns.
void clearMenuEntries(QMenu& menu) {
  const QList<QAction*> actions = menu.actions();
  for (QAction* action : actions) {
    menu.removeAction(action);
    if (auto* nested = action->menu<QMenu*>(); nested && nested->parent() == &menu) {
      nested->hide();
      nested->deleteLater(); // its action with it
    } else if (action->parent() == &menu) {
      action->deleteLater();
    }
  }
}

// ---- IconMenuButton

IconMenuButton::IconMenuButton(AppContext& app, Params params, QWidget* parent)
    : QWidget(parent), m_app(app), m_params(std::move(params)) {
  setObjectName(QStringLiteral("iconMenuButton"));
  // The factory runs once, here. If one is given, the face gets no SVG, even when the factory
  // returns null; the submenu button differs and falls back to its SVG in that case.
  m_icon = m_params.icon ? m_params.icon() : nullptr;
  const int width = kitRounded(m_params.width, 32);
  const QMargins margins(kitRounded(m_params.hMargin, 2), kitRounded(m_params.vMargin, 6), kitRounded(m_params.hMargin, 2),
                         kitRounded(m_params.vMargin, 6));
  // Only a button placed directly on the toolbar gets a bar frame; one inside a menu has its face
  // placed straight in this widget.
  if (m_params.topLevel) m_menuBar = kitMenuBarFrame(app, this);
  auto* face = new KitIconFace(m_params.color, m_params.hoverColor, m_params.icon ? QString() : m_params.svg, m_icon,
                               QSize(width, kHeight), {[this](bool h) { setHover(h); }, [this] { press(); }}, nullptr);
  m_face = kitPlaceFace(*this, m_menuBar, face, margins);
  const QString tip = m_params.tooltip.isEmpty() ? QString() : translate(app, m_params.tooltip);
  setToolTip(tip);
  m_face->setToolTip(tip);
  // A button without an action is disabled from the start.
  setEnabled(bool(m_params.onPressed));
}

// The constructor puts nothing but a KitIconFace into m_face, which makes the static_cast here and
// in setHover valid.
QColor IconMenuButton::currentColor() const { return static_cast<KitIconFace*>(m_face)->currentColor(); }

void IconMenuButton::press() {
  if (!isEnabled() || !m_params.onPressed) return;
  // Copied before the menus close, as closing them or the action itself may destroy this button.
  const auto onPressed = m_params.onPressed;
  // Inside a menu it is a menu item: the menu closes before the action.
  if (!m_params.topLevel) closeEnclosingMenus(this);
  onPressed();
}

void IconMenuButton::setHover(bool hover) {
  if (m_hover == hover) return;
  m_hover = hover;
  static_cast<KitIconFace*>(m_face)->setHovered(hover);
}

// ---- IconSubmenuButton

IconSubmenuButton::IconSubmenuButton(AppContext& app, FFI& ffi, ChildrenGetter menuChildrenGetter, QString tooltip,
                                     Options options, QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(&ffi), m_getter(std::move(menuChildrenGetter)), m_options(std::move(options)) {
  setObjectName(QStringLiteral("iconSubmenuButton"));
  QWidget* icon = m_options.icon ? m_options.icon() : nullptr;
  const int width = kitRounded(m_options.width, 32);
  m_menuBar = kitMenuBarFrame(app, this);
  auto* face = new KitIconFace(QColor::fromRgba(ToolbarTheme::blue), QColor::fromRgba(ToolbarTheme::blueHover),
                               icon ? QString() : m_options.svg, icon, QSize(width, IconMenuButton::kHeight),
                               {[this](bool h) { setHover(h); }, [this] { openMenu(); }}, nullptr);
  m_face = kitPlaceFace(*this, m_menuBar, face, QMargins(2, 6, 2, 6));
  const QString tip = tooltip.isEmpty() ? QString() : translate(app, tooltip);
  setToolTip(tip);
  m_face->setToolTip(tip);

  m_menu = new QMenu(this);
  m_menu->setObjectName(QStringLiteral("toolbarSubmenu"));
  // The style is applied through followTheme, so the menu's colours follow a later theme change.
  MyTheme::followTheme(app, m_menu, [this](const ThemeData&) {
    ToolbarTheme::applyMenuStyle(m_app, *m_menu, m_options.menuStyle.value_or(ToolbarTheme::defaultMenuStyle()));
  });
}

IconSubmenuButton::~IconSubmenuButton() {
  // Closed while whole: a menu closed by its own destruction reaches its filters half torn down.
  if (m_menu) m_menu->hide();
}

// Applies the change, then rebuilds the entries if the menu is showing. A closed menu needs
// nothing, since openMenu rebuilds it anyway.
void IconSubmenuButton::setState(const std::function<void()>& change) {
  if (change) change();
  if (isMenuOpen()) rebuildMenu();
}

bool IconSubmenuButton::isMenuOpen() const { return m_menu && m_menu->isVisible(); }

// Clears before adding, or the old entries would stay above the new ones. The getter receives this
// button, so entries can call setState on it to refresh the open menu.
void IconSubmenuButton::rebuildMenu() {
  clearMenuEntries(*m_menu);
  std::vector<MenuEntry> entries = m_getter ? m_getter(*this) : std::vector<MenuEntry>{};
  addMenuEntries(m_app, *m_menu, entries, m_ffi);
}

void IconSubmenuButton::openMenu() {
  rebuildMenu();
  // A getter that returns no entries means no menu: nothing pops up.
  if (m_menu->actions().isEmpty()) return;
  // Applies the style before measuring, so that sizeHint counts its padding and border.
  m_menu->ensurePolished();
  const QSize size = m_menu->sizeHint();
  QPoint at;
  switch (m_side) {
  case PopupSide::below: at = m_face->mapToGlobal(QPoint(0, m_face->height())); break;
  // Above and left need the menu's size: a menu 200 high starts 200 pixels above the face's top
  // edge, so its bottom meets the face.
  case PopupSide::above: at = m_face->mapToGlobal(QPoint(0, -size.height())); break;
  case PopupSide::right: at = m_face->mapToGlobal(QPoint(m_face->width(), 0)); break;
  case PopupSide::left: at = m_face->mapToGlobal(QPoint(-size.width(), 0)); break;
  }
  m_menu->popup(at);
}

void IconSubmenuButton::setHover(bool hover) {
  if (m_hover == hover) return;
  m_hover = hover;
  static_cast<KitIconFace*>(m_face)->setHovered(hover);
}

// A press with another button clears the state, so pressing left and then right before a release
// does not count as a click.
void ClickTracker::press(const QMouseEvent& event) { m_pressed = event.button() == Qt::LeftButton; }

// A click needs the left button pressed before and released inside the area; pressing, dragging
// out and letting go there does nothing. The state is cleared on each release, whatever the
// result, so a stray second release cannot click again.
bool ClickTracker::release(const QMouseEvent& event, const QRect& area) {
  const bool click = m_pressed && event.button() == Qt::LeftButton && area.contains(event.position().toPoint());
  m_pressed = false;
  return click;
}

} // namespace remote_toolbar

#include "moc_remote_toolbar_kit.cpp"
