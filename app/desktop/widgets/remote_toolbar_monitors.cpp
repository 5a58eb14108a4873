/*
 * Builds the toolbar's display switching: the monitor menu with its layout thumbnail and number
 * buttons, and two buttons that step to the next display. Widgets read the peer's displays afresh
 * whenever they are built or refreshed, and monitorsFollowSession tells them when to do so.
 * MonitorMenu replaces its content through scheduleRebuild(), which waits for the running press to
 * return and for an open submenu to close. A chosen display goes through openMonitor, which picks
 * the same tab or a separate one. Index -1 stands for all displays, and on a side edge drawings
 * are turned by quarter turns.
 */
#include "desktop/widgets/remote_toolbar_monitors.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "common/theme.h"
#include "desktop/widgets/remote_toolbar_docking.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/privacy_mode_rules.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <climits>
#include <cmath>

Q_LOGGING_CATEGORY(lcToolbarMonitors, "brisen.toolbar.monitors")

namespace remote_toolbar {

namespace {

// The peer's current display as the pages share it; the session's own value before a page has
// registered the shared state.
int monitorsCurrentDisplay(FFI& ffi, const QString& id) {
  DependencyContainer& container = ffi.app().container();
  if (container.isRegistered<CurrentDisplayState::Value>(CurrentDisplayState::tag(id)))
    return CurrentDisplayState::find(container, id)();
  return ffi.ffiModel().peerInfo().currentDisplay;
}

// Calls back when the peer's displays, its current display or (when asked) its privacy mode change.
// The shared states are the page's; before a page registered them only the displays are followed.
void monitorsFollowSession(QObject* context, FFI& ffi, const QString& id, const std::function<void()>& onChange,
                           bool privacy) {
  // One update of the peer can change both the list and the count and so call back twice. Callers
  // have to bear that: MonitorMenu merges the calls, and the switch buttons' refresh can be
  // repeated freely.
  PeerInfo& pi = ffi.ffiModel().peerInfo();
  pi.displays.subscribe(context, [onChange](const std::vector<PeerDisplay>&) { onChange(); });
  pi.displayCount.subscribe(context, [onChange](const int&) { onChange(); });
  DependencyContainer& container = ffi.app().container();
  if (container.isRegistered<CurrentDisplayState::Value>(CurrentDisplayState::tag(id)))
    CurrentDisplayState::find(container, id).subscribe(context, [onChange](const int&) { onChange(); });
  // Asked for by the widgets whose content or visibility depends on the privacy mode; the others
  // are spared needless refreshes.
  if (privacy && container.isRegistered<PrivacyModeState::Value>(PrivacyModeState::tag(id)))
    PrivacyModeState::find(container, id).subscribe(context, [onChange](const QString&) { onChange(); });
}

// Counted clockwise: the left edge turns by 90 degrees, the right edge by 270, top and bottom not
// at all. An odd result therefore always means that width and height swap.
int monitorsQuarterTurns(ToolbarEdge edge) {
  switch (edge) {
  case ToolbarEdge::right: return 3;
  case ToolbarEdge::left: return 1;
  case ToolbarEdge::top:
  case ToolbarEdge::bottom: break;
  }
  return 0;
}

// A one-colour SVG with a number over it, turned with the bar. The number's box is as high as its
// font and placed by `alignY` from -1 (top) to 1 (bottom).
class MonitorsNumberIcon final : public QWidget {
public:
  struct Look {
    QString svg;
    QColor svgColor;
    int size = 32; // the square box and the SVG in it
    QColor textColor;
    int textPixels = 12;
    double alignY = 0;
    int quarterTurns = 0;
  };
  MonitorsNumberIcon(Look look, QString text, QWidget* parent = nullptr)
      : QWidget(parent), m_look(std::move(look)), m_text(std::move(text)) {
    setObjectName(QStringLiteral("monitorNumberIcon"));
    // Hover and clicks pass through to the button underneath, which handles both.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(m_look.size, m_look.size);
  }
  void setText(const QString& text) {
    // The refreshes call this on every session change, mostly with the same number; only a new one
    // costs a repaint.
    if (text == m_text) return;
    m_text = text;
    update();
  }
  const QString& text() const { return m_text; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double size = m_look.size;
    // Moves the origin to the centre, turns, and moves it back, so the square turns in place. With
    // size 24 and one turn, the top left corner (0, 0) lands on (24, 0), the top right.
    p.translate(size / 2, size / 2);
    p.rotate(90.0 * m_look.quarterTurns);
    p.translate(-size / 2, -size / 2);
    const qreal dpr = devicePixelRatioF();
    // The rendered icon is kept between paints and made again when the pixel ratio changes, as
    // when the window moves to another screen, or when no image came out last time.
    if (m_pixmap.isNull() || !qFuzzyCompare(m_pixmap.devicePixelRatio(), dpr))
      m_pixmap = tabbarIcon(m_look.svg, m_look.svgColor, m_look.size, dpr);
    if (!m_pixmap.isNull()) p.drawPixmap(QPointF(0, 0), m_pixmap);
    QFont font = p.font();
    font.setPixelSize(m_look.textPixels);
    font.setBold(true);
    p.setFont(font);
    p.setPen(m_look.textColor);
    // Splits the free height by alignY. For size 24, text 12 and alignY -0.25 the top is 12 * 0.75
    // / 2 = 4.5, where 0 would give the centred 6.
    const double top = (size - m_look.textPixels) * (1 + m_look.alignY) / 2;
    // The box is no higher than the font's pixel size, so clipping is switched off to keep taller
    // glyphs whole.
    p.drawText(QRectF(0, top, size, m_look.textPixels), Qt::AlignCenter | Qt::TextDontClip, m_text);
  }

private:
  Look m_look;
  QString m_text;
  QPixmap m_pixmap;
};

// A face (and the button around it) of a fixed size, turned a quarter: width and height swap, the
// button keeps its margins around the face.
void monitorsTransposeFace(QWidget& button, QWidget& face) {
  // Both widgets must already have a fixed size, as the minimum size is read for it. A face of 80
  // x 32 in a button of 84 x 44 has 4 x 12 around it; the face becomes 32 x 80 and the button 36 x
  // 92.
  const QSize f = face.minimumSize();
  const QSize extra = button.minimumSize() - f;
  face.setFixedSize(f.transposed());
  button.setFixedSize(f.height() + extra.width(), f.width() + extra.height());
}

// Marks a button as a display button and holds its index, -1 for all displays. displayButtons()
// tells these buttons from others by it.
constexpr const char* kMonitorIndexProperty = "monitorIndex";

// The handle's switch: flat, no inner space, the toolbar blue at 15 % behind it while hovered.
class MonitorsSwitchFace final : public QWidget {
public:
  MonitorsSwitchFace(std::function<void()> onPressed, QWidget* parent) : QWidget(parent), m_onPressed(std::move(onPressed)) {
    setObjectName(QStringLiteral("minimizedMonitorSwitchFace"));
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  bool hovered() const { return m_hover; }
  void press() {
    // Runs a copy, because the step may rebuild what holds this face and destroy the member while
    // it is still running.
    const auto onPressed = m_onPressed;
    if (onPressed) onPressed();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!m_hover) return;
    QPainter p(this);
    p.fillRect(rect(), withOpacity(QColor::fromRgba(ToolbarTheme::blue), 0.15));
  }
  void enterEvent(QEnterEvent* event) override {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepting the event keeps the press on this face instead of letting it go on to the widgets
    // that hold it.
    m_click.press(*event);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool click = m_click.release(*event, rect());
    event->accept();
    if (click) press(); // last: the step may rebuild what holds this face
  }

private:
  std::function<void()> m_onPressed;
  bool m_hover = false;
  ClickTracker m_click;
};

} // namespace

bool toolbarAllowsDisplaySwitch(FFI& ffi) {
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  // With fewer than two displays there is nothing to switch to, so the privacy mode is not even
  // asked.
  if (pi.displayCount() < 2) return false;
  return privacyModeAllowsDisplaySwitch(ffi.app(), pi, peerPrivacyMode(ffi.app().container(), ffi.id));
}

// ---- MonitorCycle

MonitorCycle::MonitorCycle(QString id, FFI& ffi) : m_id(std::move(id)), m_ffi(&ffi) {}

// Zero once the session is gone, which also makes inRange() false and next() do nothing.
int MonitorCycle::total() const { return m_ffi ? int(m_ffi->ffiModel().peerInfo().displays().size()) : 0; }

int MonitorCycle::current() const { return m_ffi ? monitorsCurrentDisplay(*m_ffi, m_id) : -1; }

// The current index can lie outside the list: -1 when all displays are shown or the session is
// gone, or an index the list no longer reaches.
bool MonitorCycle::inRange() const {
  const int c = current();
  return c >= 0 && c < total();
}

// Counts from one for the user, so index 0 shows "1"; an index outside the list shows a star.
QString MonitorCycle::label() const { return inRange() ? QString::number(current() + 1) : QStringLiteral("*"); }

QString MonitorCycle::tooltip() const {
  const QString prefix = m_ffi ? translate(m_ffi->app(), QStringLiteral("Switch display")) : QStringLiteral("Switch display");
  // The second of three displays gives "Switch display (2/3)". The three values go in with one
  // call, so a percent sign in the translation is not taken for a placeholder.
  return QStringLiteral("%1 (%2/%3)").arg(prefix, label(), QString::number(total()));
}

// Steps to the following display and wraps at the end. With three displays, index 2 gives (3 % 3 +
// 3) % 3 = 0; an index out of range counts as -1 and so starts at display 0.
void MonitorCycle::next() {
  if (!m_ffi) return;
  const int n = total();
  if (n <= 1) return;
  const int from = inRange() ? current() : -1;
  openMonitor(((from + 1) % n + n) % n, *m_ffi, false);
}

// ---- opening a display

bool displaysAsIndividualWindows(FFI& ffi) {
  try {
    // Only a stored "Y" counts: no value, another value or a failed read all mean that displays
    // open in the same tab.
    return ffi.app().platformFFI().ffiBind().sessionGetDisplaysAsIndividualWindows(ffi.sessionId) ==
           std::optional<QString>(QStringLiteral("Y"));
  } catch (const std::exception& e) {
    qCDebug(lcToolbarMonitors).noquote() << "reading displays as individual windows failed:" << e.what();
    return false;
  }
}

void openMonitor(int display, FFI& ffi, bool updateCursorPos) {
  PeerInfo& pi = ffi.ffiModel().peerInfo();
  // The peer's ability is tested first, so the stored choice is read only for peers that can have
  // several sessions.
  if (pi.supportsMultiUiSession && displaysAsIndividualWindows(ffi)) {
    openMonitorInNewTabOrWindow(display, ffi);
    return;
  }
  openMonitorInTheSameTab(display, ffi, pi, true, updateCursorPos);
}

// ---- the layout thumbnail

MonitorsLayout getMonitors(const std::vector<PeerDisplay>& displays, std::optional<QRectF> globalRect, int current) {
  // Scales the peer's desktop into a thumbnail: one box per display, placed relative to the global
  // rectangle, with equal margins all round. An unusable rectangle returns the empty layout, which
  // the painting code skips.
  MonitorsLayout out;
  // A rectangle without height (or an unusable one) would scale by infinity, and one without width
  // would show its margins alone: show nothing.
  if (!globalRect || !std::isfinite(globalRect->height()) || !std::isfinite(globalRect->width()) ||
      globalRect->height() <= 0 || globalRect->width() <= 0)
    return out;
  const QRectF r = *globalRect;
  const double h = kMonitorsThumbnailHeight;
  // The desktop takes three quarters of the thumbnail's height, which leaves a margin of an eighth
  // of it above and below.
  out.s = h / r.height() * 0.75;
  // A strip of displays far wider than high (a peer reporting a height of a few pixels) would make a
  // button wider than any window: such a layout is scaled down to the widest thumbnail instead.
  if (r.width() * out.s + 2 * (h - r.height() * out.s) * 0.5 > kMonitorsThumbnailMaxWidth)
    out.s = (kMonitorsThumbnailMaxWidth - h) / (r.width() - r.height());
  // Taken after the scale is final, so the total height is h in both cases.
  out.m = (h - r.height() * out.s) * 0.5;
  for (size_t i = 0; i < displays.size(); ++i) {
    const PeerDisplay& d = displays[i];
    // The size is divided by the display's scale when that is above 1; zero, negative and smaller
    // values count as 1. A width of 3840 at scale 2 counts as 1920, and 1366 at 1.5 as 910, the
    // fraction cut off.
    const double f = d.scale > 1 ? d.scale : 1;
    const double w = std::trunc(d.width / f);
    const double dh = std::trunc(d.height / f);
    MonitorBox box;
    // Subtracting the rectangle's corner brings displays left of or above the primary one into
    // view: with left at -1920, a display at x = -1920 starts exactly at the margin.
    box.rect = QRectF((d.x - r.left()) * out.s + out.m, (d.y - r.top()) * out.s + out.m, w * out.s, dh * out.s);
    box.number = int(i) + 1;
    // 65 % of the shorter side, so that the number fits into upright and wide displays alike. It
    // never falls below zero.
    box.fontSize = std::max(0.0, 0.65 * std::min(w * out.s, dh * out.s));
    if (!std::isfinite(box.fontSize)) box.fontSize = 0;
    // When all displays are shown the current index is -1, which matches no box, so none is
    // highlighted.
    box.selected = int(i) == current;
    out.boxes.push_back(box);
  }
  out.width = r.width() * out.s + 2 * out.m;
  out.height = r.height() * out.s + 2 * out.m;
  return out;
}

void paintMonitors(QPainter& painter, const MonitorsLayout& layout, const MonitorsColors& colors) {
  if (layout.empty()) return;
  // The pen, brush and font changed below are put back at the end, so the caller's painter returns
  // as it came.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const MonitorBox& box : layout.boxes) {
    // Written as a negated test so that a size that is not a number is skipped as well.
    if (!(box.rect.width() > 0 && box.rect.height() > 0)) continue;
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(box.selected ? colors.selected : colors.other);
    painter.drawRect(box.rect);
    // A number smaller than one pixel is left out, as Qt needs a positive pixel size; the box
    // itself is already drawn.
    if (box.fontSize < 1) continue;
    QFont font = painter.font();
    font.setPixelSize(int(std::lround(box.fontSize)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(box.selected ? colors.selectedNumber : colors.otherNumber);
    painter.drawText(box.rect, Qt::AlignCenter, QString::number(box.number));
  }
  painter.restore();
}

// Holds a finished layout and does not follow the session; a change needs a new widget. The turns
// are brought into 0 to 3, so -1 becomes 3 and 5 becomes 1.
GlobalMonitorsWidget::GlobalMonitorsWidget(MonitorsLayout layout, MonitorsColors colors, int quarterTurns,
                                           QWidget* parent)
    : QWidget(parent), m_layout(std::move(layout)), m_colors(colors), m_quarterTurns(((quarterTurns % 4) + 4) % 4) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Rounded up so that the last partly covered pixel row and column are not cut off.
  const int w = int(std::ceil(m_layout.width));
  const int h = m_layout.empty() ? 0 : int(std::ceil(m_layout.height));
  if (m_quarterTurns % 2) setFixedSize(h, w);
  else setFixedSize(w, h);
}

void GlobalMonitorsWidget::paintEvent(QPaintEvent*) {
  if (m_layout.empty()) return;
  QPainter painter(this);
  // Turned clockwise about the centre, as the toolbar on a side edge turns its menu.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(90.0 * m_quarterTurns);
  // Uses the layout's unturned size and not the widget's, whose width and height are already
  // swapped after an odd number of turns.
  painter.translate(-m_layout.width / 2.0, -m_layout.height / 2.0);
  paintMonitors(painter, m_layout, m_colors);
}

// Takes a snapshot of the peer's displays at the moment of the call; the icon factories call it
// afresh for each new button.
GlobalMonitorsWidget* globalMonitorsWidget(FFI& ffi, int current, QColor selected, int quarterTurns, QWidget* parent) {
  FfiModel& model = ffi.ffiModel();
  MonitorsColors colors{selected, QColor(theme_colors::white), QColor(theme_colors::grey), QColor(theme_colors::white),
                        QColor::fromRgba(ToolbarTheme::inactiveColor)};
  return new GlobalMonitorsWidget(getMonitors(model.peerInfo().displays(), model.globalDisplaysRect(), current), colors,
                                  quarterTurns, parent);
}

// ---- MonitorMenu

MonitorMenu::MonitorMenu(AppContext& app, QString id, FFI& ffi, ToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_app(app), m_id(std::move(id)), m_ffi(&ffi), m_edge(edge) {
  setObjectName(QStringLiteral("monitorMenu"));
  // The outer box runs along the bar: from left to right on horizontal edges, downwards on the
  // side edges.
  const bool vertical = !toolbar_docking::isHorizontal(edge);
  m_layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  followSession();
  rebuild();
}

int MonitorMenu::quarterTurns() const { return monitorsQuarterTurns(m_edge); }

void MonitorMenu::followSession() {
  if (!m_ffi) return;
  QPointer<MonitorMenu> self(this);
  monitorsFollowSession(this, *m_ffi, m_id, [self] { if (self) self->scheduleRebuild(); }, true);
}

// Changes often come from a press of one of the buttons being replaced: build after it returns.
void MonitorMenu::scheduleRebuild() {
  // Several changes in one turn of the event loop lead to a single rebuild.
  if (m_rebuildPending) return;
  // An open submenu keeps its button; its entries follow at once, the rest once it closes.
  if (m_submenu && m_submenu->isMenuOpen()) {
    // There is no change to run, only the entries to make again. Replacing the button here would
    // destroy the menu under the user's pointer.
    m_submenu->setState({});
    m_changedWhileOpen = true;
    return;
  }
  m_rebuildPending = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a change that arrives while it runs can schedule the next
    // one.
    m_rebuildPending = false;
    rebuild();
  });
}

// Makes the whole content anew, either the inline row of buttons or the one submenu button,
// depending on a user option that is read each time.
void MonitorMenu::rebuild() {
  if (m_content) {
    m_content->hide();
    // Deleted at once, which is only possible because scheduleRebuild() gets here from the event
    // loop. A handler of one of these buttons must go through scheduleRebuild() and not call this
    // directly.
    delete m_content;
  }
  // Belonged to the content just deleted, and stays null in the inline case; scheduleRebuild()
  // relies on that when it looks for an open menu.
  m_submenu = nullptr;
  if (!m_ffi) return;
  FFI& ffi = *m_ffi;
  try {
    m_inline = core(m_app).mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == QLatin1String("Y");
  } catch (const std::exception& e) {
    qCDebug(lcToolbarMonitors).noquote() << "reading show_monitors_toolbar failed:" << e.what();
    // A failed read falls back to the submenu button.
    m_inline = false;
  }
  if (m_inline) {
    m_content = buildMonitorList(true, this);
  } else {
    const int turns = quarterTurns();
    // Needed here for its width only; the icon factory below lays the thumbnail out itself.
    const MonitorsLayout layout = getMonitors(ffi.ffiModel().peerInfo().displays(), ffi.ffiModel().globalDisplaysRect(),
                                              monitorsCurrentDisplay(ffi, m_id));
    QPointer<MonitorMenu> self(this);
    IconSubmenuButton::Options options;
    options.icon = [self, turns]() -> QWidget* {
      if (!self || !self->m_ffi) return nullptr;
      FFI& f = *self->m_ffi;
      return globalMonitorsWidget(f, monitorsCurrentDisplay(f, self->m_id), withOpacity(QColor(theme_colors::black), 0.38), turns);
    };
    options.width = layout.width;
    MenuStyle style;
    style.padding = QMargins(6, 0, 6, 0);
    options.menuStyle = style;
    // Runs at each opening and again while the menu is open, so the checkbox and the number
    // buttons show the present state. Without a session the menu is empty.
    auto getter = [self](IconSubmenuButton&) {
      std::vector<MenuEntry> entries;
      if (!self || !self->m_ffi) return entries;
      FFI& f = *self->m_ffi;
      entries.push_back(MenuWidget{[self]() -> QWidget* { return self ? self->buildMonitorList(false, nullptr) : nullptr; }});
      // One session per display needs a peer that can have several.
      if (f.ffiModel().peerInfo().supportsMultiUiSession) {
        entries.push_back(MenuDivider{});
        QPointer<FFI> weak(&f);
        entries.push_back(CkbMenuButton{displaysAsIndividualWindows(f),
                                        [weak](bool on) {
                                          if (!weak) return;
                                          startDetached(weak->app().platformFFI().ffiBind().sessionSetDisplaysAsIndividualWindows(
                                                            weak->sessionId, on ? QStringLiteral("Y") : QStringLiteral("N")),
                                                        lcToolbarMonitors(), "storing displays as individual windows");
                                        },
                                        translate(self->m_app, QStringLiteral("Show displays as individual windows")), weak});
      }
      return entries;
    };
    auto* button = new IconSubmenuButton(m_app, ffi, getter, QStringLiteral("Select Monitor"), options, this);
    // The menu always opens away from the edge the bar is docked to, towards the middle of the
    // window.
    switch (m_edge) {
    case ToolbarEdge::top: button->setPopupSide(IconSubmenuButton::PopupSide::below); break;
    case ToolbarEdge::bottom: button->setPopupSide(IconSubmenuButton::PopupSide::above); break;
    case ToolbarEdge::left: button->setPopupSide(IconSubmenuButton::PopupSide::right); break;
    case ToolbarEdge::right: button->setPopupSide(IconSubmenuButton::PopupSide::left); break;
    }
    // The button was made for a bar that lies flat, with the thumbnail's width. On a side edge the
    // thumbnail is turned, so face and button swap their sides to match.
    if (turns % 2) monitorsTransposeFace(*button, *button->face());
    // What changed while the menu was open shows once it closes.
    m_changedWhileOpen = false;
    connect(button->menu(), &QMenu::aboutToHide, this, [self] {
      if (!self || !self->m_changedWhileOpen) return;
      // The menu still counts as open while it hides.
      QTimer::singleShot(0, self, [self] { if (self) self->scheduleRebuild(); });
    });
    m_submenu = button;
    m_content = button;
  }
  // Both branches end with exactly one content widget, so the layout never holds more than that.
  m_layout->addWidget(m_content);
}

// Makes the row of display buttons, either for the bar itself or for the submenu. The submenu
// passes no parent, as its menu takes the widget over.
QWidget* MonitorMenu::buildMonitorList(bool inlineRow, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("monitorList"));
  // Only the inline row turns with the bar; the submenu's menu is not turned.
  const int turns = inlineRow ? quarterTurns() : 0;
  QBoxLayout::Direction direction = QBoxLayout::LeftToRight;
  // The order follows the turn: 90 degrees clockwise takes the first display of a row to the top,
  // 270 degrees takes it to the bottom.
  if (turns == 1) direction = QBoxLayout::TopToBottom;
  if (turns == 3) direction = QBoxLayout::BottomToTop;
  auto* layout = new QBoxLayout(direction, row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // An empty row and not null, so that the caller can add the result to its layout in any case.
  if (!m_ffi) return row;
  FFI& ffi = *m_ffi;
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  const int total = int(pi.displays().size());
  const int current = monitorsCurrentDisplay(ffi, m_id);
  for (int i = 0; i < total; ++i) layout->addWidget(buildDisplayButton(i, inlineRow, current, row));
  // The button for all displays needs a peer that can have several sessions and at least two
  // displays; with one display it would only repeat it.
  if (pi.supportsMultiUiSession && total > 1) layout->addWidget(buildDisplayButton(-1, inlineRow, current, row));
  return row;
}

// Makes one display's button, or with index -1 the one for all displays, which carries the layout
// thumbnail in place of a number. The session is used without a check, so the caller has to test
// it first.
IconMenuButton* MonitorMenu::buildDisplayButton(int index, bool inlineRow, int current, QWidget* parent) {
  FFI& ffi = *m_ffi;
  const int turns = inlineRow ? quarterTurns() : 0;
  // Also true for -1 when all displays are shown at present.
  const bool selected = index == current;
  IconMenuButton::Params params;
  params.topLevel = false;
  params.color = QColor::fromRgba(selected ? ToolbarTheme::blue : ToolbarTheme::inactiveColor);
  params.hoverColor = QColor::fromRgba(selected ? ToolbarTheme::blueHover : ToolbarTheme::hoverInactiveColor);
  double hMargin = inlineRow ? 2 : 6;
  double vMargin = inlineRow ? 6 : 12;
  // The margins are given for a flat row; along a side edge the gap between neighbours is the
  // vertical one.
  if (turns % 2) std::swap(hMargin, vMargin);
  params.hMargin = hMargin;
  params.vMargin = vMargin;
  // Only the submenu's buttons have a tooltip; index 0 reads "#{1} monitor".
  if (!inlineRow)
    params.tooltip = index < 0 ? QStringLiteral("All monitors") : QStringLiteral("#{%1} monitor").arg(index + 1);
  std::optional<double> thumbnailWidth;
  if (index < 0) {
    const MonitorsLayout layout =
        getMonitors(ffi.ffiModel().peerInfo().displays(), ffi.ffiModel().globalDisplaysRect(), current);
    thumbnailWidth = layout.width;
    params.width = layout.width;
    QPointer<FFI> weak(&ffi);
    // The current display is fixed at build time. That suffices, as a change of it makes the list
    // anew.
    params.icon = [weak, current, turns]() -> QWidget* {
      return weak ? globalMonitorsWidget(*weak, current, QColor::fromRgba(ToolbarTheme::blue), turns) : nullptr;
    };
  } else {
    MonitorsNumberIcon::Look look;
    look.svg = QStringLiteral("assets/screen.svg");
    look.svgColor = QColor(theme_colors::white);
    look.size = 24;
    // The same colour as the button's face at rest, so the number looks cut out of the white
    // screen.
    look.textColor = QColor::fromRgba(selected ? ToolbarTheme::blue : ToolbarTheme::inactiveColor);
    look.textPixels = 12;
    look.alignY = -0.25; // the middle of the screen, above its stand
    look.quarterTurns = turns;
    const QString number = QString::number(index + 1);
    params.icon = [look, number]() -> QWidget* { return new MonitorsNumberIcon(look, number); };
  }
  QPointer<MonitorMenu> self(this);
  params.onPressed = [self, index, inlineRow] {
    if (self) self->onPressed(index, inlineRow);
  };
  auto* button = new IconMenuButton(m_app, params, parent);
  // Set right after construction, before anyone can search for the button by this property.
  button->setProperty(kMonitorIndexProperty, index);
  // Only the thumbnail button is wider than high; the number buttons keep the square default face
  // and need no swap.
  if (thumbnailWidth && turns % 2) monitorsTransposeFace(*button, *button->face());
  return button;
}

void MonitorMenu::onPressed(int index, bool inlineRow) {
  if (!m_ffi) return;
  FFI& ffi = *m_ffi;
  // Comes before the test below, so the peer gets its pointer move even when the chosen display is
  // already shown. A press on the inline row closes no menu and needs none.
  if (!inlineRow) menuDismissCallback(ffi);
  if (index == monitorsCurrentDisplay(ffi, m_id)) return;
  // The cursor position is updated only for a choice from the submenu.
  openMonitor(index, ffi, !inlineRow);
}

std::vector<IconMenuButton*> MonitorMenu::displayButtons() const {
  std::vector<IconMenuButton*> out;
  // Searches all levels below this widget, so inline rows and the rows of an open submenu are both
  // found; buttons that were hidden are left out.
  for (IconMenuButton* b : findChildren<IconMenuButton*>())
    if (b->property(kMonitorIndexProperty).isValid() && !b->isHidden()) out.push_back(b);
  // In the order of the displays, all displays last.
  std::stable_sort(out.begin(), out.end(), [](IconMenuButton* a, IconMenuButton* b) {
    // All displays have index -1 and are sorted as the largest number: -1, 1, 0 comes out as 0, 1,
    // -1.
    const int ia = displayIndexOf(*a), ib = displayIndexOf(*b);
    return (ia < 0 ? INT_MAX : ia) < (ib < 0 ? INT_MAX : ib);
  });
  return out;
}

int MonitorMenu::displayIndexOf(const IconMenuButton& button) {
  const QVariant v = button.property(kMonitorIndexProperty);
  // A value of its own for "not a display button", since -1 already means all displays.
  return v.isValid() ? v.toInt() : INT_MIN;
}

// ---- MainMonitorSwitchButton

MainMonitorSwitchButton::MainMonitorSwitchButton(AppContext& app, QString id, FFI& ffi, QWidget* parent)
    : QWidget(parent), m_cycle(id, ffi) {
  setObjectName(QStringLiteral("mainMonitorSwitchButton"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  IconMenuButton::Params params;
  params.topLevel = true;
  params.color = QColor::fromRgba(ToolbarTheme::blue);
  params.hoverColor = QColor::fromRgba(ToolbarTheme::blueHover);
  params.tooltip = m_cycle.tooltip();
  QPointer<MainMonitorSwitchButton> self(this);
  // Run by the button when it wants its icon. It keeps the icon in m_icon, so that refresh() can
  // later change the number without building a new button.
  params.icon = [self]() -> QWidget* {
    MonitorsNumberIcon::Look look;
    look.svg = QStringLiteral("assets/display_switcher.svg");
    look.svgColor = QColor(theme_colors::white);
    look.size = 32;
    look.textColor = QColor(theme_colors::black);
    look.textPixels = 11;
    look.alignY = -0.125;
    auto* icon = new MonitorsNumberIcon(look, self ? self->m_cycle.label() : QString());
    if (self) self->m_icon = icon;
    return icon;
  };
  params.onPressed = [self] {
    if (self) self->m_cycle.next();
  };
  m_button = new IconMenuButton(app, params, this);
  layout->addWidget(m_button);
  // The privacy mode is not followed, because refresh() here looks only at the number of displays
  // and the current one.
  monitorsFollowSession(this, ffi, id, [self] { if (self) self->refresh(); }, false);
  refresh();
}

QString MainMonitorSwitchButton::label() const {
  auto* icon = static_cast<MonitorsNumberIcon*>(m_icon);
  return icon ? icon->text() : QString();
}

void MainMonitorSwitchButton::refresh() {
  // Hidden with fewer than two displays; it comes back by itself when a second one appears.
  setVisible(m_cycle.total() >= 2);
  if (m_icon) static_cast<MonitorsNumberIcon*>(m_icon)->setText(m_cycle.label());
  const QString tip = m_cycle.tooltip();
  // Set on the button and on its face, as the face covers the button and is what the pointer
  // usually rests on.
  m_button->setToolTip(tip);
  if (QWidget* face = m_button->face()) face->setToolTip(tip);
}

// ---- MinimizedMonitorSwitchButton

MinimizedMonitorSwitchButton::MinimizedMonitorSwitchButton(AppContext& app, QString id, FFI& ffi, QWidget* parent)
    : QWidget(parent), m_app(app), m_id(id), m_ffi(&ffi), m_cycle(id, ffi) {
  setObjectName(QStringLiteral("minimizedMonitorSwitchButton"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QPointer<MinimizedMonitorSwitchButton> self(this);
  // The cycle is reached through the guarded pointer, so a press that arrives after this widget
  // has gone does nothing.
  auto* face = new MonitorsSwitchFace([self] { if (self) self->m_cycle.next(); }, this);
  MonitorsNumberIcon::Look look;
  look.svg = QStringLiteral("assets/display_switcher.svg");
  look.svgColor = QColor::fromRgba(ToolbarTheme::blue);
  look.size = 20;
  look.textColor = QColor(theme_colors::white);
  look.textPixels = 9;
  look.alignY = -0.125;
  face->layout()->addWidget(new MonitorsNumberIcon(look, m_cycle.label(), face));
  layout->addWidget(face);
  m_face = face;
  // Followed with the privacy mode, because refresh() hides the button while that mode forbids
  // switching.
  monitorsFollowSession(this, ffi, id, [self] { if (self) self->refresh(); }, true);
  refresh();
}

QString MinimizedMonitorSwitchButton::label() const {
  // The icon is the only widget inside the face, which is why the search needs no name.
  auto* icon = m_face->findChild<MonitorsNumberIcon*>();
  return icon ? icon->text() : QString();
}

// The cast holds because the constructor stores nothing but a MonitorsSwitchFace in m_face; the
// same goes for press().
bool MinimizedMonitorSwitchButton::isHovered() const { return static_cast<MonitorsSwitchFace*>(m_face)->hovered(); }

void MinimizedMonitorSwitchButton::press() { static_cast<MonitorsSwitchFace*>(m_face)->press(); }

void MinimizedMonitorSwitchButton::refresh() {
  // Starts as hidden and stays so when the session is gone or an option cannot be read.
  bool shown = false;
  if (m_ffi) {
    try {
      // Both options have to be on, the one for the main toolbar as well as the one for the
      // minimized one. The privacy mode is asked last, once there is more than one display.
      shown = mainGetLocalBoolOptionSync(m_app, QStringLiteral("allow-monitor-switch-main-toolbar")) &&
              mainGetLocalBoolOptionSync(m_app, QStringLiteral("allow-monitor-switch-min-toolbar")) && m_cycle.total() > 1 &&
              privacyModeAllowsDisplaySwitch(m_app, m_ffi->ffiModel().peerInfo(), peerPrivacyMode(m_app.container(), m_id));
    } catch (const std::exception& e) {
      qCDebug(lcToolbarMonitors).noquote() << "reading the minimized switch's options failed:" << e.what();
    }
  }
  setVisible(shown);
  // Number and tooltip are kept current while hidden too, so the button is right the moment it
  // shows again.
  if (auto* icon = m_face->findChild<MonitorsNumberIcon*>()) icon->setText(m_cycle.label());
  m_face->setToolTip(m_cycle.tooltip());
}

} // namespace remote_toolbar

#include "moc_remote_toolbar_monitors.cpp"
