/*
 * Shows a strip's tabs and turns pointer, wheel and keyboard input into calls on the strip and its
 * controller, whose state holds the tab list and the selection. rebuild() matches widgets to that
 * list by key, lays them out in a row inside a scroll area and refreshes them. Each tab compares
 * its index with the controller's selection whenever it refreshes or paints, so no widget keeps a
 * selected flag that could go stale. Scrolling, resizing and rebuilding end in reportVisibility(),
 * which tells the strip how much of each tab can be seen.
 */
#include "desktop/widgets/tabbar_widget_tabs.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "context/app_context.h"
#include "desktop/widgets/tabbar_widget_icons.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTabLeftPadding = 10;
constexpr int kTabRightPadding = 5;
constexpr int kIconGap = 5;
constexpr int kDividerIndent = 10;
constexpr int kSelectedBorderWidth = 2;

// The ease curve of the strip's scrolling: cubic-bezier(0.25, 0.1, 0.25, 1).
QEasingCurve easeCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1.0, 1.0));
  return curve;
}

// The target is clamped to the bar's range, so with a range of 0 to 300 a request for 350 ends at
// 300. An interrupted scroll continues from where the bar stands, since the start value is read
// from the bar. Wheel and scrollToIndex() share one running animation, so two of them never pull
// the bar at once.
void animateScroll(QScrollBar* bar, int target, int durationMs, QPointer<QPropertyAnimation>& running, QObject* owner) {
  target = std::clamp(target, bar->minimum(), bar->maximum());
  // Stopped before the equality test: otherwise an older animation could carry the bar away from a
  // target it happens to be passing.
  if (running) running->stop();
  if (bar->value() == target) return;
  auto* animation = new QPropertyAnimation(bar, "value", owner);
  animation->setDuration(durationMs);
  animation->setEasingCurve(easeCurve());
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  running = animation;
  // The animation deletes itself when it ends; the QPointer in running then turns null, so a later
  // call does not touch a dead object.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// ---- TabWidget

TabWidget::TabWidget(DesktopTab& strip, int index, const TabInfo& tab, QWidget* parent)
    : QWidget(parent), m_strip(strip), m_index(index), m_key(tab.key), m_label(tab.label), m_closable(tab.closable),
      m_hasIcon(tab.showsIcon()) {
  setObjectName(QStringLiteral("tab"));
  setAttribute(Qt::WA_Hover);
  // The icons are dereferenced without a check of their own, so showsIcon() has to imply that both
  // are set.
  if (m_hasIcon) {
    m_selectedIcon = *tab.selectedIcon;
    m_unselectedIcon = *tab.unselectedIcon;
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kTabLeftPadding, 0, kTabRightPadding, 0);
  layout->setSpacing(0);
  m_icon = new QLabel;
  m_icon->setObjectName(QStringLiteral("tabIcon"));
  // The gap is on the label's side in either direction: the pixmap stands at the start of the
  // label's layout direction, whereas a fixed right margin would turn to the far side right to left.
  m_icon->setFixedSize(tabbar::kTabIconSize + kIconGap, tabbar::kTabIconSize);
  m_icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Not shown while it has no parent: that would open it as a window of its own (and take the
  // window's activation). It shows with the row it goes into.
  if (!m_hasIcon) m_icon->hide();
  m_text = new QLabel;
  m_text->setObjectName(QStringLiteral("tabLabel"));
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setTextFormat(Qt::PlainText);
  QWidget* content = nullptr;
  // A custom builder receives the icon and text labels and returns the widget that holds them.
  // refresh() keeps writing to these two labels, so they must live as long as the tab.
  if (const auto& builder = strip.options().tabBuilder) {
    content = builder(m_key, m_icon, m_text, TabThemeConf{});
  } else {
    content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
  }
  // Presses on the icon or label go to the tab itself, in the tab's coordinates. The close button
  // lies outside this widget and keeps its own clicks.
  content->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(content, 0, Qt::AlignVCenter);
  // m_index is read at the click, not captured by value, so the button closes the right tab after
  // setIndex() has moved it.
  m_close = new TabCloseButton(strip.app(), [this] { m_strip.closeTab(m_index); });
  layout->addWidget(m_close, 0, Qt::AlignVCenter);
  setFixedHeight(tabbar::tabHeight(strip.tabType()));
  // The getter may return null for a label that has nothing to observe; the tab then keeps its
  // fixed text.
  if (strip.options().labelGetter) {
    if (Rx<QString>* label = strip.options().labelGetter(m_label)) label->subscribe(this, [this](const QString&) { refresh(); });
  }
  // Comes last because refresh() writes to the icon, the text and the close button, which must all
  // exist by now.
  refresh();
}

bool TabWidget::isSelected() const { return m_index == m_strip.controller().state().value().selected; }

// An observed label takes precedence over the stored one, and translation is applied to whichever
// was chosen.
QString TabWidget::shownLabel() const {
  QString label = m_label;
  if (m_strip.options().labelGetter) {
    if (Rx<QString>* observed = m_strip.options().labelGetter(m_label)) label = observed->value();
  }
  // The main window's tabs are the app's own words; session tabs are peers' names.
  if (m_strip.tabType() == DesktopTabType::main) return translate(m_strip.app(), label);
  return label;
}

// Session tabs get the full label as their tooltip, because the visible text may be cut; main tabs
// get none.
QString TabWidget::labelTooltip() const { return m_strip.tabType() == DesktopTabType::main ? QString() : shownLabel(); }

// The close button needs both the hover and a closable tab, so a fixed tab never shows it.
void TabWidget::setHover(bool hover) {
  m_hover = hover;
  m_close->setShown(m_hover && m_closable);
}

// Recomputes everything that depends on the selection, theme or label, and can be called at any
// time after construction.
void TabWidget::refresh() {
  const bool selected = isSelected();
  const TabbarTheme theme = MyTheme::tabbar(m_strip.app());
  const int maxWidth = m_strip.options().maxLabelWidth.value_or(tabbar::kDefaultMaxLabelWidth);
  const QString label = shownLabel();
  // Elided from the full label each time, never from the text already shown, so a wider limit or a
  // new font brings the cut part back.
  m_text->setText(m_text->fontMetrics().elidedText(label, Qt::ElideRight, maxWidth));
  m_text->setMaximumWidth(maxWidth);
  m_text->setToolTip(plainToolTip(labelTooltip()));
  QPalette palette = m_text->palette();
  palette.setColor(QPalette::WindowText, selected ? theme.selectedTextColor : theme.unSelectedTextColor);
  m_text->setPalette(palette);
  if (m_hasIcon) {
    const QColor color = selected ? theme.selectedTabIconColor : theme.unSelectedTabIconColor;
    m_icon->setPixmap(tintedIcon(selected ? m_selectedIcon : m_unselectedIcon, color, tabbar::kTabIconSize,
                                    devicePixelRatioF()));
  }
  m_close->setSelected(selected);
  // Applies the unchanged hover state again so that the close button's visibility is settled along
  // with the rest.
  setHover(m_hover);
  // A new label may change the width the row must give this tab; update() then repaints the
  // background and divider, which paintEvent() draws from the current selection.
  updateGeometry();
  update();
}

QSize TabWidget::sizeHint() const { return {layout()->sizeHint().width(), tabbar::tabHeight(m_strip.tabType())}; }

// Background first, then the border and focus frame over it, and the divider last at the right
// edge. In a tab 40 pixels high the divider runs from y 10 for 20 pixels.
void TabWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TabbarTheme theme = MyTheme::tabbar(m_strip.app());
  const DesktopTabState& state = m_strip.controller().state().value();
  if (isSelected()) {
    painter.fillRect(rect(), theme.selectedTabBackgroundColor);
    if (const auto border = m_strip.options().selectedBorderColor)
      painter.fillRect(QRect(0, height() - kSelectedBorderWidth, width(), kSelectedBorderWidth), *border);
    if (m_strip.tabList() && m_strip.tabList()->hasFocus()) {
      QPen pen(theme.selectedTextColor, 1, Qt::DotLine);
      painter.setPen(pen);
      // A one-pixel pen draws its right and bottom edges one pixel past the rectangle's size. For
      // a tab 100 wide the frame covers columns 1 to 98, leaving one pixel free on either side.
      painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
  }
  if (tabbar::dividerAfter(m_index, state.selected, int(state.tabs.size())))
    painter.fillRect(QRect(width() - 1, kDividerIndent, 1, height() - 2 * kDividerIndent), theme.dividerColor);
}

// The key is kept in the list as well as the flag in the tab, so that rebuild() can give the hover
// to a new widget for the same tab.
void TabWidget::enterEvent(QEnterEvent*) {
  setHover(true);
  if (TabListView* list = m_strip.tabList()) list->setHoveredKey(m_key);
}

void TabWidget::leaveEvent(QEvent*) {
  setHover(false);
  // Cleared only while it is still this tab's key, so that a hover already recorded for another
  // tab is not lost.
  if (TabListView* list = m_strip.tabList(); list && list->hoveredKey() == m_key) list->setHoveredKey({});
}

void TabWidget::setIndex(int index) {
  m_index = index;
  refresh();
}

// Only a left press arms a tap or a drag. The base handler is not called, so the event stays
// accepted and does not travel on to the parent widgets.
void TabWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (m_strip.options().tabMenuBuilder) m_strip.openTabMenu(m_key, event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  m_pressAt = event->position().toPoint();
  m_dragging = false;
}

void TabWidget::mouseMoveEvent(QMouseEvent* event) {
  // A pan that starts on a tab never drags the window; along the strip it moves the tab.
  if (!m_pressAt) return;
  const QPoint at = event->position().toPoint();
  // Until the pointer has moved by the platform's drag distance the press can still become a tap.
  // After that even the smallest move counts, since m_dragging stays set until the release.
  if (!m_dragging && (at - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
  m_dragging = true;
  if (TabListView* list = m_strip.tabList()) list->dragTab(m_index, mapTo(list, at).x());
}

void TabWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Worked out before the two resets below, which erase what it depends on. A release after a drag
  // is not a tap, so moving a tab does not also select it.
  const bool tap = m_pressAt && !m_dragging && event->button() == Qt::LeftButton;
  m_pressAt.reset();
  m_dragging = false;
  if (tap) m_strip.tapTab(m_index);
}

// ---- TabListView

TabListView::TabListView(DesktopTab& strip, QWidget* parent)
    : QWidget(parent), m_strip(strip), m_scroll(new QScrollArea(this)), m_row(new QWidget),
      m_rowLayout(new QHBoxLayout(m_row)) {
  setObjectName(QStringLiteral("tabList"));
  setFocusPolicy(Qt::TabFocus); // a click on a tab leaves the keyboard with the page
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_scroll);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // The bars are hidden but still hold the scroll offset and range that the rest of the class
  // works with.
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row keeps its own width instead of following the viewport. With a row of 800 and a
  // viewport of 500, the bar's maximum is 300.
  m_scroll->setWidgetResizable(false);
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  m_row->setObjectName(QStringLiteral("tabRow"));
  m_rowLayout->setContentsMargins(0, 0, 0, 0);
  m_rowLayout->setSpacing(0);
  m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
  m_scroll->setWidget(m_row);
  // Wheel events are caught at the viewport, before the scroll area can apply its own scrolling.
  m_scroll->viewport()->installEventFilter(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumWidth(0);
  // Each wheel event restarts this timer and replaces m_pendingWheel, so the scroll starts once
  // the wheel has paused and uses the last delta, not a sum.
  m_wheelDebounce.setSingleShot(true);
  m_wheelDebounce.setInterval(tabbar::kWheelDebounceMs);
  connect(&m_wheelDebounce, &QTimer::timeout, this, [this] {
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    animateScroll(bar, bar->value() + int(std::lround(m_pendingWheel * tabbar::kWheelFactor)), tabbar::kWheelAnimationMs,
                  m_animation, this);
  });
  connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportVisibility(); });
  connect(m_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { reportVisibility(); });
}

TabListView::~TabListView() {
  // The animation drives the scroll bar, so it is stopped while the bar and this object's members
  // are still whole.
  if (m_animation) m_animation->stop();
}

// Null for an index out of range, which includes every index while the list is not shown and
// m_tabs is empty.
TabWidget* TabListView::tabAt(int index) const {
  return index >= 0 && index < int(m_tabs.size()) ? m_tabs[size_t(index)] : nullptr;
}

int TabListView::scrollOffset() const { return m_scroll->horizontalScrollBar()->value(); }

// Brings m_tabs in line with the controller, so that m_tabs[i] is the widget of tab i. If the list
// is not to be shown, all widgets are dropped.
void TabListView::rebuild() {
  const std::vector<TabInfo>& tabs = m_strip.controller().state().value().tabs;
  const bool shown = tabbar::tabListShown(m_strip.tabType(), int(tabs.size()));
  // Tabs are kept by key, so a tab being dragged keeps its widget (and the pointer's grab).
  std::vector<TabWidget*> old = m_tabs;
  m_tabs.clear();
  if (shown) {
    for (size_t i = 0; i < tabs.size(); ++i) {
      // A reused widget's slot in old is set to null, so it cannot be claimed twice, and what
      // remains afterwards are the tabs to remove.
      auto it = std::find_if(old.begin(), old.end(), [&](TabWidget* w) { return w && w->key() == tabs[i].key; });
      TabWidget* widget = nullptr;
      if (it != old.end()) {
        widget = *it;
        *it = nullptr;
        widget->setIndex(int(i));
      } else {
        widget = new TabWidget(m_strip, int(i), tabs[i], m_row);
        if (widget->key() == m_hoveredKey) widget->setHover(true); // the hover outlives rebuilds
      }
      m_tabs.push_back(widget);
    }
  }
  for (TabWidget* w : old) {
    if (w == nullptr) continue;
    w->hide();
    // Deleted later because the removed tab may be the one whose event handler led to this
    // rebuild.
    w->deleteLater();
  }
  while (m_rowLayout->count() > 0) delete m_rowLayout->takeAt(0);
  // The loop above deletes only the layout items, not the widgets, which are now added again in
  // the controller's order. show() is needed for new widgets, which start hidden under a visible
  // parent.
  for (TabWidget* widget : m_tabs) {
    m_rowLayout->addWidget(widget);
    widget->show();
  }
  for (TabWidget* widget : m_tabs) widget->refresh();
  m_row->adjustSize();
  m_row->resize(m_row->sizeHint().width(), tabbar::barHeight(m_strip.tabType()));
  setFixedHeight(tabbar::barHeight(m_strip.tabType()));
  updateGeometry();
  // Put off to the next turn of the event loop, when the tabs have their final positions and
  // widths.
  QTimer::singleShot(0, this, [this] { reportVisibility(); });
}

// Scrolls no further than needed to bring the tab into view. With offset 0 and a viewport of 300,
// a tab at x 280 and 100 wide gives a target of 80; a tab already in full view gives no movement.
void TabListView::scrollToIndex(int index) {
  TabWidget* tab = tabAt(index);
  if (!tab) return;
  QScrollBar* bar = m_scroll->horizontalScrollBar();
  const int viewport = m_scroll->viewport()->width();
  int target = bar->value();
  if (tab->x() < target) target = tab->x();
  else if (tab->x() + tab->width() > target + viewport) target = tab->x() + tab->width() - viewport;
  animateScroll(bar, target, TabScrollController::kAnimationMs, m_animation, this);
}

// The fraction is the overlap of tab and viewport divided by the tab's width. A tab from 100 to
// 200 with offset 150 and a viewport of 300 overlaps from 150 to 200, giving 0.5. An empty value
// means it cannot be told yet, as with a hidden list, while 0 means scrolled out.
void TabListView::reportVisibility() {
  const int offset = scrollOffset();
  const int viewport = m_scroll->viewport()->width();
  for (TabWidget* tab : m_tabs) {
    std::optional<double> fraction;
    if (tab->width() > 0 && isVisible()) {
      const int left = std::max(tab->x(), offset);
      const int right = std::min(tab->x() + tab->width(), offset + viewport);
      fraction = std::max(0, right - left) / double(tab->width());
    }
    m_strip.setTabVisibility(tab->key(), fraction);
  }
}

void TabListView::dragTab(int index, int x) {
  std::vector<tabbar::TabSpan> spans;
  for (TabWidget* tab : m_tabs) spans.push_back({double(tab->x()), double(tab->width())});
  // The spans are in row coordinates, so the scroll offset is added to x: 50 in the view with an
  // offset of 200 is 250 in the row.
  const int target = tabbar::dropIndexFor(x + scrollOffset(), index, spans);
  if (target != index) m_strip.controller().moveTab(index, target);
}

bool TabListView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    if (bar->maximum() > 0) {
      // A wheel notch (120) reads as 60 logical pixels down the list.
      const QPoint pixels = wheel->pixelDelta();
      // Pixel deltas are preferred where the device gives them. The sign is turned because
      // scrolling down has a negative delta but should move towards later tabs.
      m_pendingWheel = pixels.isNull() ? -wheel->angleDelta().y() / 2.0 : -double(pixels.y());
      m_wheelDebounce.start();
    }
    return true; // the strip never scrolls anything else
  }
  return QWidget::eventFilter(watched, event);
}

void TabListView::keyPressEvent(QKeyEvent* event) {
  const DesktopTabState& state = m_strip.controller().state().value();
  std::optional<tabbar::TabKeyMove> move;
  switch (event->key()) {
  case Qt::Key_Left: move = tabbar::TabKeyMove::previous; break;
  case Qt::Key_Right: move = tabbar::TabKeyMove::next; break;
  case Qt::Key_Home: move = tabbar::TabKeyMove::first; break;
  case Qt::Key_End: move = tabbar::TabKeyMove::last; break;
  case Qt::Key_Delete:
    // The bounds test also covers an empty strip, where no index is valid. Delete on a tab that
    // cannot be closed is swallowed.
    if (state.selected < int(state.tabs.size()) && state.tabs[size_t(state.selected)].closable)
      m_strip.closeTab(state.selected);
    return;
  // Other keys go to the base class, which lets the parent widgets have them.
  default: QWidget::keyPressEvent(event); return;
  }
  // No index means the key leads nowhere, and the selection stays.
  if (const auto index = tabbar::indexAfterKey(*move, state.selected, int(state.tabs.size()))) m_strip.tapTab(*index);
}

void TabListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width changes what is in view even if the offset stays, so the report is sent once the
  // scroll area has been laid out.
  QTimer::singleShot(0, this, [this] { reportVisibility(); });
}


#include "moc_tabbar_widget_tabs.cpp"
