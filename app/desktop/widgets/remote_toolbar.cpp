/*
 * Floats a docked toolbar over a remote session: a bar of menu buttons and a small handle strip
 * that can be collapsed, hidden and dragged along the window's edges. The widget is as large as
 * the area it docks in, and a mask cuts it down to its visible parts so that other input passes
 * by. Observable values in the docking and toolbar states drive it: changes of structure call
 * rebuild(), which replaces the widget tree, and changes of position call place(). The strip's
 * event filter reports the grip's pointer events; once a drag begins, the toolbar grabs the mouse
 * and finishes it.
 */
#include "desktop/widgets/remote_toolbar.h"

#include "desktop/widgets/remote_toolbar_display_menu.h"
#include "desktop/widgets/remote_toolbar_keyboard_menu.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_menus.h"
#include "desktop/widgets/remote_toolbar_monitors.h"

#include "generated_bridge/detached_task.h"
#include "common/theme.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "widgets/toolbar_state.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "context/state_global.h"
#include "plugins/casement/casement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcRemoteToolbar, "brisen.session.toolbar")

namespace {

using namespace toolbar_docking;

constexpr int kToolbarStripThickness = 20;
constexpr int kToolbarStripIcon = 20;
constexpr int kToolbarBarRadius = 4;
constexpr int kToolbarHandleRadius = 5;
constexpr int kToolbarBarEndSpace = 4;
constexpr auto kToolbarAutoHideDelay = std::chrono::seconds(5);

enum class StripGlyph { gripDots, gripBars, fullscreen, exitFullscreen, minus, chevronUp, chevronDown, chevronLeft, chevronRight };

// The strip's glyphs on a 20 x 20 box, as outlines to fill or lines to stroke.
void paintToolbarGlyph(QPainter& p, StripGlyph glyph, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  // The pen is scaled along with the shapes: in a 40-px box the 1.6 line comes out 3.2 wide. The
  // save and restore around the drawing keep this from leaking into the caller's painter.
  p.scale(box.width() / 20.0, box.height() / 20.0);
  QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
  case StripGlyph::gripDots:
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Three columns at x = 6, 10 and 14 and two rows at y = 8 and 12, which centres the six dots
    // in the box.
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 3; ++col) p.drawEllipse(QPointF(6.0 + col * 4.0, 8.0 + row * 4.0), 1.2, 1.2);
    break;
  case StripGlyph::gripBars:
    p.drawLine(QPointF(8, 5), QPointF(8, 15));
    p.drawLine(QPointF(12, 5), QPointF(12, 15));
    break;
  case StripGlyph::fullscreen:
    p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(4, 4), QPointF(8, 4)}));
    p.drawPolyline(QPolygonF({QPointF(12, 4), QPointF(16, 4), QPointF(16, 8)}));
    p.drawPolyline(QPolygonF({QPointF(16, 12), QPointF(16, 16), QPointF(12, 16)}));
    p.drawPolyline(QPolygonF({QPointF(8, 16), QPointF(4, 16), QPointF(4, 12)}));
    break;
  case StripGlyph::exitFullscreen:
    // The same four brackets as for fullscreen but turned inwards, with their corners at 8 and 12
    // instead of 4 and 16.
    p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(8, 8), QPointF(8, 4)}));
    p.drawPolyline(QPolygonF({QPointF(12, 4), QPointF(12, 8), QPointF(16, 8)}));
    p.drawPolyline(QPolygonF({QPointF(16, 12), QPointF(12, 12), QPointF(12, 16)}));
    p.drawPolyline(QPolygonF({QPointF(8, 16), QPointF(8, 12), QPointF(4, 12)}));
    break;
  case StripGlyph::minus: p.drawLine(QPointF(5, 10), QPointF(15, 10)); break;
  case StripGlyph::chevronUp: p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 7.5), QPointF(15, 12.5)})); break;
  case StripGlyph::chevronDown: p.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(10, 12.5), QPointF(15, 7.5)})); break;
  case StripGlyph::chevronLeft: p.drawPolyline(QPolygonF({QPointF(12.5, 5), QPointF(7.5, 10), QPointF(12.5, 15)})); break;
  case StripGlyph::chevronRight: p.drawPolyline(QPolygonF({QPointF(7.5, 5), QPointF(12.5, 10), QPointF(7.5, 15)})); break;
  }
  p.restore();
}

// A button of the handle strip: a 20-px glyph, no spacing, the toolbar blue at 15 % while hovered.
// It never takes the keys: they belong to the remote session.
class ToolbarStripButton : public QAbstractButton {
public:
  ToolbarStripButton(StripGlyph glyph, QColor color, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph), m_color(color) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kToolbarStripIcon, kToolbarStripIcon);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
  }
  void setGlyph(StripGlyph glyph) {
    m_glyph = glyph;
    update();
  }
  StripGlyph glyph() const { return m_glyph; }
  void setColor(const QColor& color) {
    m_color = color;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Hovering is read at paint time, so enterEvent and leaveEvent have to ask for a repaint.
    if (underMouse()) {
      QColor hover = QColor::fromRgba(remote_toolbar::ToolbarTheme::blue);
      hover.setAlphaF(0.15f);
      p.fillRect(rect(), hover);
    }
    paintToolbarGlyph(p, m_glyph, QRectF(rect()), m_color);
  }
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }

private:
  StripGlyph m_glyph;
  QColor m_color;
};

// The grip: a glyph the drag starts from.
class ToolbarGrip : public QWidget {
public:
  // The grip handles no mouse events itself: DraggableShowHide installs an event filter on it and
  // sees them first.
  ToolbarGrip(StripGlyph glyph, QColor color, QWidget* parent) : QWidget(parent), m_glyph(glyph), m_color(color) {
    setFixedSize(kToolbarStripIcon, kToolbarStripIcon);
    setCursor(Qt::SizeAllCursor);
  }
  void setColor(const QColor& color) {
    m_color = color;
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintToolbarGlyph(p, m_glyph, QRectF(rect()), m_color);
  }

private:
  StripGlyph m_glyph;
  QColor m_color;
};

// The chevron of the collapse button points toward the edge while the bar is open.
StripGlyph collapseGlyph(ToolbarEdge edge, bool collapsed) {
  switch (edge) {
  case ToolbarEdge::top: return collapsed ? StripGlyph::chevronDown : StripGlyph::chevronUp;
  case ToolbarEdge::right: return collapsed ? StripGlyph::chevronLeft : StripGlyph::chevronRight;
  case ToolbarEdge::bottom: return collapsed ? StripGlyph::chevronUp : StripGlyph::chevronDown;
  case ToolbarEdge::left: return collapsed ? StripGlyph::chevronRight : StripGlyph::chevronLeft;
  }
  // Reached only by a value outside the four cases above, each of which returns.
  return StripGlyph::chevronUp;
}

// The handle's rounded corners face the middle of the window.
QPainterPath handleOutline(const QRectF& r, ToolbarEdge edge) {
  const double k = kToolbarHandleRadius;
  // A radius left at 0 gives a square corner. On the top edge only bl and br become 5, so the path
  // runs straight through both upper corners and curves at the lower ones.
  double tl = 0, tr = 0, br = 0, bl = 0;
  switch (edge) {
  case ToolbarEdge::top: bl = br = k; break;
  case ToolbarEdge::right: tl = bl = k; break;
  case ToolbarEdge::bottom: tl = tr = k; break;
  case ToolbarEdge::left: tr = br = k; break;
  }
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.quadTo(r.topRight(), QPointF(r.right(), r.top() + tr));
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.quadTo(r.topLeft(), QPointF(r.left() + tl, r.top()));
  path.closeSubpath();
  return path;
}

void raiseToolbarElevation(AppContext& app, QWidget* widget) {
  auto* effect = new QGraphicsDropShadowEffect(widget);
  effect->setBlurRadius(6);
  effect->setOffset(0, 1);
  MyTheme::followTheme(app, effect, [effect](const ThemeData& theme) { effect->setColor(theme.colors.shadow); });
  // The widget takes ownership of the effect here, so the effect is deleted with it.
  widget->setGraphicsEffect(effect);
}

// The bar's frame: the menu-bar colour inside a 1-px border, radius 4.
class ToolbarBarFrame : public QFrame {
public:
  ToolbarBarFrame(AppContext& app, QWidget* parent) : QFrame(parent) {
    MyTheme::followTheme(app, this, [this](const ThemeData& theme) {
      m_background = theme.menuBarBackground;
      m_border = theme.colors.border;
      update();
    });
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_border, 1));
    p.setBrush(m_background);
    // The pen is centred on the outline, so half its width is taken off each side: in a frame 100
    // wide the line runs from 0.5 to 99.5 and its pixel stays inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kToolbarBarRadius, kToolbarBarRadius);
  }

private:
  QColor m_background;
  QColor m_border;
};

// Where the drag will land: the primary colour at 10 %, its border at 55 %, radius 6.
class ToolbarDragPreview : public QWidget {
public:
  ToolbarDragPreview(QColor primary, QWidget* parent) : QWidget(parent), m_primary(primary) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_primary;
    fill.setAlphaF(0.10f);
    QColor border = m_primary;
    border.setAlphaF(0.55f);
    p.setPen(QPen(border, 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
  }

private:
  QColor m_primary;
};

} // namespace

// ---- the handle strip

DraggableShowHide::DraggableShowHide(RemoteToolbar& toolbar, ToolbarEdge edge, bool collapsed, QWidget* parent)
    : QWidget(parent), m_toolbar(toolbar), m_edge(edge) {
  setObjectName(QStringLiteral("toolbarHandle"));
  AppContext& app = toolbar.app();
  const bool horizontal = isHorizontal(edge);
  auto* row = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Only the thickness is fixed; the length follows from the buttons that are visible.
  if (horizontal) setFixedHeight(kToolbarStripThickness);
  else setFixedWidth(kToolbarStripThickness);

  auto* grip = new ToolbarGrip(horizontal ? StripGlyph::gripDots : StripGlyph::gripBars, QColor(), this);
  m_grip = grip;
  m_grip->setObjectName(QStringLiteral("toolbarGrip"));
  // The grip's presses, moves and releases are handled in eventFilter() below.
  m_grip->installEventFilter(this);
  row->addWidget(m_grip);

  // The collapsed bar keeps a step to the next display on its handle (it decides itself whether it
  // shows).
  if (collapsed && toolbar.ffi()) {
    m_monitorSwitch = new remote_toolbar::MinimizedMonitorSwitchButton(app, toolbar.peerId(), *toolbar.ffi(), this);
    row->addWidget(m_monitorSwitch);
  }

  m_fullscreen = new ToolbarStripButton(StripGlyph::fullscreen, QColor(), this);
  m_fullscreen->setObjectName(QStringLiteral("toolbarFullscreen"));
  // The click only asks for the other fullscreen state. The glyph follows when the toolbar's
  // subscription to that state calls updateFullscreen().
  connect(m_fullscreen, &QAbstractButton::clicked, this,
          [this] { m_toolbar.setFullscreen(!m_toolbar.app().stateGlobal().fullscreen()); });
  row->addWidget(m_fullscreen);

  m_minimize = new ToolbarStripButton(StripGlyph::minus, QColor(), this);
  m_minimize->setObjectName(QStringLiteral("toolbarMinimize"));
  m_minimize->setToolTip(translate(app, QStringLiteral("Minimize")));
  connect(m_minimize, &QAbstractButton::clicked, this,
          [this] { startDetached(m_toolbar.minimize(), lcRemoteToolbar(), "minimising the window"); });
  row->addWidget(m_minimize);

  m_collapse = new ToolbarStripButton(collapseGlyph(edge, collapsed), QColor(), this);
  m_collapse->setObjectName(QStringLiteral("toolbarCollapse"));
  m_collapse->setToolTip(translate(app, collapsed ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar")));
  connect(m_collapse, &QAbstractButton::clicked, this, [this] {
    // The strip does not change its own chevron: when the collapse value changes, the toolbar
    // rebuilds and makes a new strip.
    if (FFI* ffi = m_toolbar.ffi()) m_toolbar.toolbarState().switchCollapse(ffi->sessionId);
  });
  row->addWidget(m_collapse);
  // The glyphs are painted in colours of their own, which the window's palette does not carry.
  MyTheme::followTheme(app, this, [this, grip](const ThemeData& theme) {
    grip->setColor(theme.colors.drag_indicator);
    // The cast holds because all three buttons were made above as ToolbarStripButton; a button of
    // another class must not be added to this list.
    for (QAbstractButton* button : {m_fullscreen, m_minimize, m_collapse})
      static_cast<ToolbarStripButton*>(button)->setColor(theme.colorScheme.onSurface);
  });
  // A strip built while the window is already fullscreen has to start with the exit glyph and a
  // visible minimise button.
  updateFullscreen(app.stateGlobal().fullscreen());
}

// Called by the constructor and by the toolbar's fullscreen subscription. The minimise button is
// shown in fullscreen only, so the strip's length changes and the toolbar has to be placed again
// after a later call.
void DraggableShowHide::updateFullscreen(bool fullscreen) {
  auto* button = static_cast<ToolbarStripButton*>(m_fullscreen);
  button->setGlyph(fullscreen ? StripGlyph::exitFullscreen : StripGlyph::fullscreen);
  button->setToolTip(translate(m_toolbar.app(), fullscreen ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen")));
  m_minimize->setVisible(fullscreen);
}

void DraggableShowHide::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ThemeData theme = MyTheme::of(m_toolbar.app());
  p.setPen(QPen(remote_toolbar::ToolbarTheme::borderColor(m_toolbar.app()), 1));
  p.setBrush(theme.menuBarBackground);
  p.drawPath(handleOutline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_edge));
}

bool DraggableShowHide::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_grip) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::MouseButtonPress: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) break;
    // Positions are handed over in the toolbar's coordinates, since the toolbar carries on with
    // the drag in its own mouse events.
    m_pressAt = m_grip->mapTo(&m_toolbar, mouse->position());
    // The second argument is the pointer's place within the grip: a grip at (100, 0) pressed at
    // (106, 8) gives (6, 8). As the grip is the first item of a strip without margins, dragTo()
    // can use it for the whole copy.
    m_toolbar.gripPressed(*m_pressAt, *m_pressAt - QPointF(m_grip->mapTo(&m_toolbar, QPoint(0, 0))));
    return true;
  }
  case QEvent::MouseMove: {
    if (!m_pressAt) break;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Once the drag starts the toolbar takes the pointer and these end.
    if (m_toolbar.gripMoved(m_grip->mapTo(&m_toolbar, mouse->position()))) m_pressAt.reset();
    return true;
  }
  case QEvent::MouseButtonRelease: {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a press that did not turn into a drag ends here. Once a drag has begun m_pressAt is
    // empty, and the toolbar's mouseReleaseEvent() ends it.
    if (mouse->button() != Qt::LeftButton || !m_pressAt) break;
    m_pressAt.reset();
    m_toolbar.gripReleased();
    return true;
  }
  default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- the toolbar

RemoteToolbar::RemoteToolbar(AppContext& app, QString id, FFI& ffi, std::shared_ptr<ToolbarState> toolbarState,
                             EnterOrLeaveImageSetter onEnterOrLeaveImageSetter,
                             EnterOrLeaveImageCleaner onEnterOrLeaveImageCleaner, std::function<void()> setRemoteState,
                             QWidget* parent)
    : QWidget(parent), m_app(app), m_id(std::move(id)), m_ffi(&ffi), m_sessionId(ffi.sessionId),
      m_toolbarState(std::move(toolbarState)), m_setter(std::move(onEnterOrLeaveImageSetter)),
      m_cleaner(std::move(onEnterOrLeaveImageCleaner)), m_setRemoteState(std::move(setRemoteState)) {
  setObjectName(QStringLiteral("remoteToolbar"));
  if (!m_toolbarState) m_toolbarState = std::make_shared<ToolbarState>(app);
  m_preview = new ToolbarDragPreview(MyTheme::of(app).colorScheme.primary, this);
  m_preview->setObjectName(QStringLiteral("toolbarDragPreview"));
  m_preview->hide();
  m_dragCopy = new QLabel(this);
  m_dragCopy->setObjectName(QStringLiteral("toolbarDragCopy"));
  m_dragCopy->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_dragCopy->hide();
  initState();
}

// The flag goes down first: after-frame callbacks hold it weakly and return when it is false or
// gone. The cleaner gets the key under which initState() handed out a handler that captures this
// toolbar.
RemoteToolbar::~RemoteToolbar() {
  *m_alive = false;
  if (m_cleaner) m_cleaner(m_key);
}

void RemoteToolbar::initState() {
  // The object's address in hex serves as the key, which is distinct among toolbars alive at the
  // same time.
  m_key = QString::number(reinterpret_cast<quintptr>(this), 16);
  const QPointer<FFI> ffi = m_ffi;
  m_docking = std::make_unique<ToolbarDocking>(
      ToolbarDockingCache::of(m_app), makeSessionDockingStore(m_app, m_sessionId, [ffi] {
        // Gives false both before the peer's information is loaded and after the session object is
        // gone.
        return ffi && ffi->ffiModel().peerInfo().loaded();
      }),
      m_sessionId.toString(QUuid::WithoutBraces));
  // What the cache lookup returns is kept until the first sync, which takes it as its force
  // argument.
  const bool force = m_docking->initFromCache();

  // These values decide which widgets exist or which way they run, so a change of any of them
  // makes the tree anew.
  const auto rebuildOn = [this](auto& rx) {
    using T = std::decay_t<decltype(rx.value())>;
    rx.subscribe(this, [this](const T&) { rebuild(); });
  };
  rebuildOn(m_docking->edge);
  rebuildOn(m_docking->allowMultiEdge);
  rebuildOn(m_docking->dockingReady);
  rebuildOn(m_toolbarState->collapse);
  rebuildOn(m_toolbarState->hide);
  rebuildOn(m_toolbarState->initialized);
  const auto placeOn = [this](auto& rx) {
    using T = std::decay_t<decltype(rx.value())>;
    rx.subscribe(this, [this](const T&) { place(); });
  };
  // These values only move or size what is already there, so the widgets are kept, which matters
  // during a drag that changes them with the pointer.
  placeOn(m_docking->fraction);
  placeOn(m_docking->previewEdge);
  placeOn(m_docking->previewFraction);
  placeOn(m_docking->toolbarSize);
  m_docking->dragging.subscribe(this, [this](const bool& dragging) {
    // The strip in place is kept but not shown while its copy follows the pointer.
    if (m_handle) m_handle->setVisible(!dragging);
    // The hide timer may have run out during the drag, when _debouncerHideProc() does nothing, so
    // an open bar gets a fresh delay.
    if (!dragging) {
      m_dragCopy->hide();
      if (!m_toolbarState->collapse()) triggerAutoHide();
    }
    place();
  });
  m_app.stateGlobal().fullscreen.subscribe(this, [this](const bool& on) {
    if (m_handle) m_handle->updateFullscreen(on);
    place();
  });
  if (ffi) {
    ffi->ffiModel().peerInfo().loaded.subscribe(this, [this](const bool& loaded) {
      // The docking store asks whether the peer's information is loaded, so the options are synced
      // again once it is.
      if (loaded) didUpdateWidget();
    });
    ffi->ffiModel().peerInfo().displayCount.subscribe(this, [this](const int&) { updateSlotVisibility(); });
    DependencyContainer& container = m_app.container();
    if (container.isRegistered<Rx<QString>>(PrivacyModeState::tag(m_id)))
      PrivacyModeState::find(container, m_id).subscribe(this, [this](const QString&) { updateSlotVisibility(); });
  }

  // The first sync after the first frame; the session's collapse and hide are read once it ends.
  m_docking->afterFrame([this, force, alive = std::weak_ptr<bool>(m_alive)] {
    const auto still = alive.lock();
    if (!still || !*still) return;
    // The lambda captures nothing and takes its values as parameters: a coroutine keeps copies of
    // its parameters, while captures would vanish with the lambda object as soon as this callback
    // returns.
    auto sync = [](RemoteToolbar* self, std::weak_ptr<bool> alive, bool force, std::shared_ptr<ToolbarState> state,
                   QUuid sessionId) -> QCoro::Task<void> {
      try {
        co_await self->m_docking->syncDockingOptions(force);
      } catch (const std::exception& e) {
        qCDebug(lcRemoteToolbar).noquote() << "the toolbar's docking did not sync:" << e.what();
      }
      // The toolbar can be destroyed while the sync is suspended, so the flag is tested again
      // before going on.
      const auto still = alive.lock();
      if (!still || !*still) co_return;
      try {
        // Also reached after a failed docking sync, as the toolbar stays unseen until its state is
        // initialised. The shared pointer keeps the state alive for this call even if the toolbar
        // goes away meanwhile.
        co_await state->init(sessionId);
      } catch (const std::exception& e) {
        qCDebug(lcRemoteToolbar).noquote() << "the toolbar state did not read:" << e.what();
      }
    };
    startDetached(sync(this, alive, force, m_toolbarState, m_sessionId), lcRemoteToolbar(), "starting the toolbar");
  });

  m_debouncerHide.setSingleShot(true);
  m_debouncerHide.setInterval(kToolbarAutoHideDelay);
  connect(&m_debouncerHide, &QTimer::timeout, this, &RemoteToolbar::_debouncerHideProc);
  if (m_setter) m_setter(m_key, [this](bool entered) { onEnterOrLeaveImage(entered); });
  rebuild();
}

// Syncs without force, after the frame; the callback can run once the toolbar is gone, hence the
// flag.
void RemoteToolbar::didUpdateWidget() {
  m_docking->afterFrame([this, alive = std::weak_ptr<bool>(m_alive)] {
    const auto still = alive.lock();
    if (!still || !*still) return;
    startDetached(m_docking->syncDockingOptions(false), lcRemoteToolbar(), "syncing the toolbar's docking");
  });
}

void RemoteToolbar::setFullscreen(bool on) { m_app.stateGlobal().setFullscreen(on); }

QCoro::Task<void> RemoteToolbar::minimize() {
  const int windowId = m_app.stateGlobal().windowId;
  auto minimizing = Casement::forEngine(m_app.engine()).controller(windowId).minimize();
  co_await std::move(minimizing);
}

// Starting a running timer begins its delay anew: calls at 0 s and 3 s let it fire at 8 s, not at
// 5 s.
void RemoteToolbar::triggerAutoHide() { m_debouncerHide.start(); }

// Leaving the image does not stop the timer; _debouncerHideProc() looks at the stored flag when it
// fires and then leaves the bar open.
void RemoteToolbar::onEnterOrLeaveImage(bool entered) {
  if (entered) triggerAutoHide();
  m_isCursorOverImage = entered;
}

// A pinned bar stays open, as does one whose user is dragging it or has the pointer off the image.
// The timer is not started again here: the next entry into the image, a rebuild of the open bar or
// the end of a drag does that.
void RemoteToolbar::_debouncerHideProc() {
  if (m_toolbarState->pin()) return;
  // In memory only: the stored "collapse_toolbar" stays as the user left it.
  if (!m_toolbarState->collapse() && m_isCursorOverImage && !m_docking->dragging()) m_toolbarState->collapse.set(true);
}

bool RemoteToolbar::allowsDisplaySwitch() const { return m_ffi && remote_toolbar::toolbarAllowsDisplaySwitch(*m_ffi); }

// Gives null for a slot that buildSlots() did not place, such as the keyboard menu on other
// connection types, so callers have to test the result.
QWidget* RemoteToolbar::slotWidget(ToolbarSlot slot) const {
  const auto it = m_slots.find(slot);
  return it == m_slots.end() ? nullptr : it->second.data();
}

void RemoteToolbar::rebuild() {
  // The old tree may hold the grip that is handling the pointer right now: hidden at once, deleted
  // once the event is over.
  if (m_root) {
    m_root->hide();
    m_root->deleteLater();
  }
  m_root = nullptr;
  m_bar = nullptr;
  m_handle = nullptr;
  // The entries point into the tree that is about to be deleted; buildSlots() fills the map again
  // if the bar is open.
  m_slots.clear();
  // Until both states are ready, and while the toolbar is hidden, there is no tree at all. place()
  // still has to run then, to take the old tree's area out of the mask.
  const bool shown = m_toolbarState->initialized() && m_docking->dockingReady() && !m_toolbarState->hide();
  if (shown) {
    if (m_toolbarState->collapse()) {
      m_root = new QWidget(this);
      auto* box = new QBoxLayout(QBoxLayout::TopToBottom, m_root);
      box->setContentsMargins(0, 0, 0, 0);
      box->setSizeConstraint(QLayout::SetFixedSize);
      box->addWidget(_buildDraggableCollapse(m_root));
    } else {
      m_root = _buildToolbar();
    }
    m_root->setObjectName(QStringLiteral("remoteToolbarRoot"));
    m_root->show();
  }
  place();
  measureAfterFrame();
}

QWidget* RemoteToolbar::_buildDraggableCollapse(QWidget* parent) {
  const ToolbarEdge edge = m_docking->edge();
  // Each build of an open bar starts the hide delay, so a bar that was just expanded collapses
  // again if left alone over the image.
  if (!m_toolbarState->collapse() && !m_docking->dragging()) triggerAutoHide();
  // Made inside its parent: a widget without one that is shown becomes a window of its own.
  m_handle = new DraggableShowHide(*this, edge, m_toolbarState->collapse(), parent);
  raiseToolbarElevation(m_app, m_handle);
  // Kept in place, unseen, while its copy is dragged.
  QSizePolicy policy = m_handle->sizePolicy();
  // Otherwise the layout would close the gap when a drag hides the strip, and the bar could shift
  // by the strip's 20 px.
  policy.setRetainSizeWhenHidden(true);
  m_handle->setSizePolicy(policy);
  m_handle->setVisible(!m_docking->dragging());
  return m_handle;
}

QWidget* RemoteToolbar::_buildToolbar() {
  const ToolbarEdge edge = m_docking->edge();
  const bool horizontal = isHorizontal(edge);
  auto* root = new QWidget(this);
  // The bar and its strip are stacked across the edge: one above the other on the top and bottom
  // edges, side by side on the left and right.
  auto* column = new QBoxLayout(horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setSizeConstraint(QLayout::SetFixedSize);

  auto* bar = new ToolbarBarFrame(m_app, root);
  bar->setObjectName(QStringLiteral("toolbarBar"));
  raiseToolbarElevation(m_app, bar);
  m_bar = bar;
  auto* frameBox = new QBoxLayout(QBoxLayout::LeftToRight, bar);
  // The 1-px margin keeps the scroll area off the border that the frame paints.
  frameBox->setContentsMargins(1, 1, 1, 1);
  // Scrolls along its axis when the window is too small for it.
  auto* scroll = new QScrollArea(bar);
  scroll->setObjectName(QStringLiteral("toolbarScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("toolbarButtons"));
  auto* row = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, content);
  row->setSpacing(0);
  // The end space lies along the bar's axis only: 4, 0, 4, 0 for a horizontal bar and 0, 4, 0, 4
  // for a vertical one.
  row->setContentsMargins(horizontal ? kToolbarBarEndSpace : 0, horizontal ? 0 : kToolbarBarEndSpace,
                          horizontal ? kToolbarBarEndSpace : 0, horizontal ? 0 : kToolbarBarEndSpace);
  buildSlots(*row);
  remote_toolbar::ToolbarTheme::applyToolbarTheme(m_app, *content);
  // QScrollArea needs the content's layout to be in place before it takes the widget over, so the
  // slots are built first.
  scroll->setWidget(content);
  // A slot that comes or goes later (the call's button, the record button) changes what the bar
  // must hold: its length follows.
  content->installEventFilter(this);
  frameBox->addWidget(scroll);

  QWidget* handle = _buildDraggableCollapse(root);
  // The handle faces the middle of the window.
  const bool handleFirst = edge == ToolbarEdge::bottom || edge == ToolbarEdge::right;
  // First means above the bar on the bottom edge and left of it on the right edge.
  if (handleFirst) column->addWidget(handle, 0, Qt::AlignCenter);
  column->addWidget(bar, 0, Qt::AlignCenter);
  if (!handleFirst) column->addWidget(handle, 0, Qt::AlignCenter);
  return root;
}

void RemoteToolbar::buildSlots(QBoxLayout& row) {
  // The session's menus take their places in this order as they come; a slot without a widget
  // takes no room.
  if (!m_ffi) return;
  FFI& ffi = *m_ffi;
  const auto place = [this, &row](ToolbarSlot slot, QWidget* widget) {
    // A box of its own, so that the toolbar's showing and hiding does not fight the widget's own.
    auto* box = new QWidget;
    auto* fill = new QHBoxLayout(box);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(widget);
    row.addWidget(box, 0, Qt::AlignCenter);
    // The map holds the box and not the menu inside it, so updateSlotVisibility() can hide a slot
    // without touching the state the menu set for itself.
    m_slots[slot] = box;
  };
  place(ToolbarSlot::pin, new remote_toolbar::PinMenu(m_app, m_toolbarState));
  // Read while the bar is built, so a change of the option shows from the next rebuild on.
  if (mainGetLocalBoolOptionSync(m_app, QStringLiteral("allow-monitor-switch-main-toolbar")))
    place(ToolbarSlot::mainMonitorSwitch, new remote_toolbar::MainMonitorSwitchButton(m_app, m_id, ffi));
  place(ToolbarSlot::mobileActions, new remote_toolbar::MobileActionMenu(m_app, ffi));
  // The menu gets the edge as it is now; a change of edge rebuilds the bar and with it this menu.
  place(ToolbarSlot::monitors, new remote_toolbar::MonitorMenu(m_app, m_id, ffi, m_docking->edge()));
  place(ToolbarSlot::control, new remote_toolbar::ControlMenu(m_app, m_id, ffi));
  place(ToolbarSlot::display, new remote_toolbar::DisplayMenu(m_app, m_id, ffi, [this](bool on) { setFullscreen(on); }));
  if (ffi.connType == ConnType::defaultConn) place(ToolbarSlot::keyboard, new remote_toolbar::KeyboardMenu(m_app, m_id, ffi));
  place(ToolbarSlot::chat, new remote_toolbar::ChatMenu(m_app, m_id, ffi));
  place(ToolbarSlot::voiceCall, new remote_toolbar::VoiceCallMenu(m_app, ffi));
  place(ToolbarSlot::record, new remote_toolbar::RecordMenu(m_app, ffi));
  place(ToolbarSlot::close, new remote_toolbar::CloseMenu(m_app, m_id, ffi));
  updateSlotVisibility();
}

void RemoteToolbar::updateSlotVisibility() {
  const bool displaySwitch = allowsDisplaySwitch();
  // Both ways to switch displays follow the same answer. The first may be absent, depending on the
  // option read in buildSlots().
  for (ToolbarSlot slot : {ToolbarSlot::mainMonitorSwitch, ToolbarSlot::monitors})
    if (QWidget* w = slotWidget(slot)) w->setVisible(displaySwitch);
  // There is no root yet while buildSlots() runs inside rebuild(), which places the finished tree
  // itself.
  if (m_root) place();
}

// Brings sizes, positions, stacking and the mask in line with the current state. It creates
// nothing and may run at any time after construction, with or without a tree.
void RemoteToolbar::place() {
  const QSizeF window = size();
  const bool dragging = m_docking->dragging();
  if (m_root) {
    // The bar is as long as its content, at most the window's extent along its edge.
    if (m_bar) {
      auto* scroll = m_bar->findChild<QScrollArea*>(QStringLiteral("toolbarScroll"));
      QWidget* content = scroll ? scroll->widget() : nullptr;
      if (scroll && content) {
        const bool horizontal = isHorizontal(m_docking->edge());
        const QSize want = content->sizeHint();
        const QSize bars(scroll->verticalScrollBar()->sizeHint().width(), scroll->horizontalScrollBar()->sizeHint().height());
        if (horizontal) {
          // The 2 px are the frame's margins, one on each side. The lower bound keeps a very small
          // window from giving a negative size.
          const int room = std::max(0, int(window.width()) - 2);
          // In a window 800 wide the room is 798. Content of 500 x 36 keeps its size; content of
          // 1000 x 36 is cut to 798 and the height grows by the scroll bar's, so that the bar does
          // not cover the buttons.
          scroll->setFixedSize(std::min(want.width(), room), want.height() + (want.width() > room ? bars.height() : 0));
        } else {
          const int room = std::max(0, int(window.height()) - 2);
          scroll->setFixedSize(want.width() + (want.height() > room ? bars.width() : 0), std::min(want.height(), room));
        }
      }
    }
    // The root takes its new size before the offset is worked out, since toolbarOffsetForEdge() is
    // given that size.
    m_root->adjustSize();
    const QSizeF own(m_root->size());
    const QPointF at = toolbarOffsetForEdge(m_docking->edge(), window, own, m_docking->fraction());
    m_root->move(at.toPoint());
  }
  // Both preview values are optional and are dereferenced below, so both have to be set.
  const bool previewShown = dragging && m_docking->previewEdge() && m_docking->previewFraction();
  if (previewShown) {
    const ToolbarEdge edge = *m_docking->previewEdge();
    // The preview may be for another edge than the one the bar sits on, so its box is worked out
    // for that edge from the size measured before the drag.
    const QSizeF box = toolbarSizeForEdge(edge, m_docking->toolbarSize());
    const QPointF at = toolbarOffsetForEdge(edge, window, box, *m_docking->previewFraction());
    m_preview->setGeometry(QRectF(at, box).toRect());
    m_preview->raise();
  }
  m_preview->setVisible(previewShown);
  // Raised after the preview, so the copy under the pointer stays on top of it.
  if (m_dragCopy->isVisible()) m_dragCopy->raise();
  updateMask();
}

void RemoteToolbar::updateMask() {
  QRegion region;
  // Asks whether the part would be visible within the toolbar; plain isVisible() would be false
  // for all of them as long as the toolbar itself is not shown.
  if (m_root && m_root->isVisibleTo(this)) region += m_root->geometry();
  if (m_preview->isVisibleTo(this)) region += m_preview->geometry();
  if (m_dragCopy->isVisibleTo(this)) region += m_dragCopy->geometry();
  // An empty mask would mean "no mask" (the whole page): a point outside keeps the page's input.
  setMask(region.isEmpty() ? QRegion(-2, -2, 1, 1) : region);
}

void RemoteToolbar::measureAfterFrame() {
  m_docking->afterFrame([this, alive = std::weak_ptr<bool>(m_alive)] {
    const auto still = alive.lock();
    // Between the request and the frame the tree may have gone or a drag begun. During a drag the
    // earlier size stays, as the preview is drawn from it.
    if (!still || !*still || !m_root || m_docking->dragging()) return;
    m_root->adjustSize();
    m_docking->setMeasuredSize(QSizeF(m_root->size()));
  });
}

// Only notes where the press was; nothing moves until gripMoved() finds the pointer far enough
// away.
void RemoteToolbar::gripPressed(QPointF at, QPointF gripOffset) {
  m_pointerDownPosition = at;
  m_gripOffset = gripOffset;
  m_dragStarted = false;
}

// Returns whether a drag is running, which tells the strip to forget its press. Without a noted
// press it gives false.
bool RemoteToolbar::gripMoved(QPointF at) {
  if (!m_pointerDownPosition || m_dragStarted) return m_dragStarted;
  // The length is the sum of both distances: with a start distance of 10, a move by (6, 3) still
  // counts as a click and one by (6, 4) starts the drag.
  if ((at - *m_pointerDownPosition).manhattanLength() < QApplication::startDragDistance()) return false;
  m_dragStarted = true;
  if (m_handle) {
    // The picture is taken while the strip is still shown, before the drag hides it.
    m_dragCopy->setPixmap(m_handle->grab());
    m_dragCopy->adjustSize();
    m_dragCopyTop = m_handle->mapTo(this, QPoint(0, 0)).y();
  }
  // The strip in place hides during the drag, so the toolbar itself follows the pointer.
  grabMouse();
  m_docking->dragStarted(m_pointerDownPosition, size());
  m_dragCopy->show();
  // The move that crossed the threshold already counts, so the copy and the preview are right from
  // the start.
  dragTo(at);
  return true;
}

void RemoteToolbar::dragTo(QPointF at) {
  // The copy keeps the grip's distance to the pointer; without multi-edge docking it moves along
  // the top edge only.
  QPointF topLeft = at - m_gripOffset;
  if (!m_docking->allowMultiEdge()) topLeft.setY(m_dragCopyTop);
  m_dragCopy->move(topLeft.toPoint());
  // The preview goes by the pointer itself, not by the copy's corner, which may be held at its
  // height.
  m_docking->updatePreview(at, size());
  // Needed even if the preview stays the same: the copy has moved, and without a new mask it would
  // be cut off at its old place.
  place();
}

void RemoteToolbar::gripReleased() {
  // Read before the reset below. A press without a drag leaves the docking as it was.
  const bool dragged = m_dragStarted;
  m_pointerDownPosition.reset();
  m_dragStarted = false;
  if (dragged) m_docking->commitPreview();
  // Measurements that came due during the drag were dropped, so one is asked for again.
  measureAfterFrame();
}

bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event) {
  // The bar's buttons (an old bar's, still going, is no longer under m_bar).
  if (event->type() == QEvent::LayoutRequest && watched->objectName() == QLatin1String("toolbarButtons") && m_bar &&
      m_bar->isAncestorOf(qobject_cast<QWidget*>(watched))) {
    place();
    measureAfterFrame();
  }
  return QWidget::eventFilter(watched, event);
}

void RemoteToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void RemoteToolbar::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragStarted) return QWidget::mouseMoveEvent(event);
  // The mouse grab delivers these events in the toolbar's own coordinates, so no mapping is
  // needed.
  dragTo(event->position());
}

void RemoteToolbar::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button leaves the drag running.
  if (!m_dragStarted || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The grab ends before the commit, which can change the edge and so rebuild the tree. While it
  // lasted, mouse input kept coming here instead of to the remote image.
  releaseMouse();
  gripReleased();
}

#include "moc_remote_toolbar.cpp"
