/*
 * Fits the session window around the remote picture at its current canvas scale, and lets the user
 * choose a custom scale in percent. ScreenAdjustor first checks whether such a fit is possible
 * before it offers a menu entry. A press on that entry leaves fullscreen if needed, measures again
 * and sets the frame. Both paths store the screen in m_screen before they compute a frame from it.
 * CustomScaleControls turns slider moves and plus/minus clicks into one percent, holds it for a
 * short pause, then has applyScale store it and refresh the canvas. Work that outlives a
 * suspension relies on shared alive flags and QPointer checks.
 */
#include "desktop/widgets/remote_toolbar_scale.h"

#include "foundation/coroutine_with.h"
#include "foundation/owned_sleep.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "common/theme.h"
#include "desktop/widgets/edge_thickness_control.h"
#include "generated_bridge/stack_trace.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/canvas_model.h"
#include "models/custom_scale.h"
#include "models/ffi.h"
#include "models/session_clock.h"
#include "context/state_global.h"
#include "plugins/casement/casement.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

Q_LOGGING_CATEGORY(lcToolbarScale, "brisen.session.toolbar.scale")

namespace remote_toolbar {

namespace {

// Sizes assumed for the window after fullscreen, used when the menu asks while the window still is
// fullscreen and they can't be measured. The two extras are added after scaling by the screen's
// factor, the tab bar before it.
constexpr double kScaleFullscreenExtraW = 16;
constexpr double kScaleFullscreenExtraH = 9;
constexpr double kScaleFullscreenTabBar = 28;
// Smallest width or height accepted for the outer frame, compared after the screen's factor is
// applied.
constexpr double kScaleMinSide = 300;
// Pause between leaving fullscreen and measuring the window again, so that the frame and view
// sizes read afterwards are those of the restored window.
constexpr auto kScaleFullscreenSettle = std::chrono::milliseconds(700);

// A round-cornered button with a plus or a minus, 16-px glyph in at least 28 x 28.
class ScaleNudgeButton : public QAbstractButton {
public:
  ScaleNudgeButton(bool plus, QString tooltip, QColor color, QWidget* parent)
      : QAbstractButton(parent), m_plus(plus), m_color(color) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setMinimumSize(28, 28);
    // A click must not take the keyboard focus away from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves; the hover fill in paintEvent
    // depends on it.
    setAttribute(Qt::WA_Hover);
  }
  QSize sizeHint() const override { return {28, 28}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QColor hover = m_color;
      hover.setAlphaF(0.12f);
      p.setPen(Qt::NoPen);
      p.setBrush(hover);
      p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QPointF c = QRectF(rect()).center();
    p.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
    if (m_plus) p.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 6));
  }

private:
  bool m_plus;
  QColor m_color;
};

} // namespace

// ---- the adjusted frame

std::optional<QRectF> getAdjustedWindowFrame(const AdjustFrameInput& in, bool forMenu) {
  // Computes the outer frame that shows the display at canvasScale, centred on the present window
  // and kept inside the visible area; nothing when it would not fit. The content is scaled by the
  // screen's factor k, then the part of the frame outside the view is added. Example with k 2, a
  // 1616 x 939 frame at (100, 100), an 800 x 450 view, a 640 x 360 display at scale 1, no border
  // and a tab bar of 28: the extras are 16 and 39, the result is 1296 x 815 at (260, 162).
  if (!in.screen) return std::nullopt;
  const double k = in.screen->scaleFactor;
  const QRectF& f = in.windowFrame;
  // In fullscreen the present frame says nothing about the borders and tab bar that come back
  // later, so the menu's check uses the fixed sizes. The adjustment itself passes forMenu false
  // and measures.
  const bool predictFullscreen = forMenu && in.fullscreen;
  const double extraW = predictFullscreen ? kScaleFullscreenExtraW : f.width() - in.viewSize.width() * k;
  const double extraH = predictFullscreen ? kScaleFullscreenExtraH : f.height() - in.viewSize.height() * k;
  const double chromeW = predictFullscreen ? 0 : 2 * in.borderWidth;
  const double chromeH = predictFullscreen ? kScaleFullscreenTabBar : in.tabBarHeight + 2 * in.borderWidth;
  // A view larger than its own frame means the two measurements don't belong together. The small
  // tolerance lets rounding from a fractional factor pass.
  if (extraW < -0.1 || extraH < -0.1) return std::nullopt;
  const double w = (in.displayWidth * in.canvasScale + chromeW) * k + extraW;
  if (w < kScaleMinSide) return std::nullopt;
  const double h = (in.displayHeight * in.canvasScale + chromeH) * k + extraH;
  if (h < kScaleMinSide) return std::nullopt;
  const QRectF& v = in.screen->visibleFrame;
  // Giving up here also guarantees that the shifts below can succeed: a frame no larger than the
  // visible area has a place inside it.
  if (w > v.width() || h > v.height()) return std::nullopt;
  double left = f.left() + (f.width() - w) / 2;
  double top = f.top() + (f.height() - h) / 2;
  left = std::max(left, v.left());
  top = std::max(top, v.top());
  // The right and bottom edges come after the left and top ones. With a visible area from 0 to
  // 1920, a left of 1500 and a width of 600, the frame moves to 1320; since w is at most the
  // area's width, this can't push it past the left edge again.
  if (left + w > v.right()) left = v.right() - w;
  if (top + h > v.bottom()) top = v.bottom() - h;
  return QRectF(QPointF(left, top), QPointF(left + w, top + h));
}

// ---- ScreenAdjustor

ScreenAdjustor::ScreenAdjustor(FFI& ffi, std::function<void()> exitFullscreen)
    : m_ffi(&ffi), m_exitFullscreen(std::move(exitFullscreen)) {
  AppContext* app = &ffi.app();
  QPointer<FFI> weak(&ffi);
  // The window's operations are held as replaceable functions; the rest of the class goes through
  // m_ops to reach the view, screen, frame and session count.
  m_ops.viewSize = [app]() -> std::optional<QSizeF> {
    if (!app->engine().view()) return std::nullopt;
    return QSizeF(app->engine().view()->size());
  };
  m_ops.currentScreen = [app]() -> ScreenInfo {
    WindowInfo info = windowSizeService(*app).windowInfo();
    // Reported as an exception so that updateScreen() handles it like any other failure to find
    // the screen.
    if (!info.screen) throw std::runtime_error("the window is on no screen");
    return *info.screen;
  };
  m_ops.getFrame = coroutineWith([](auto app) -> QCoro::Task<QRectF> {
    WindowControllerMainImpl window = Casement::forEngine(app->engine()).controller(app->stateGlobal().windowId);
    return window.getFrame();
  }, app);
  m_ops.setFrame = coroutineWith([](auto app, QRectF frame) -> QCoro::Task<void> {
    WindowControllerMainImpl window = Casement::forEngine(app->engine()).controller(app->stateGlobal().windowId);
    return window.setFrame(frame);
  }, app);
  m_ops.isMaximized = coroutineWith([](auto app) -> QCoro::Task<bool> {
    WindowControllerMainImpl window = Casement::forEngine(app->engine()).controller(app->stateGlobal().windowId);
    return window.isMaximized();
  }, app);
  // An unregistered count reads as 0, which isWindowCanBeAdjusted() refuses just as it refuses two
  // or more.
  m_ops.remoteCount = [app]() {
    DependencyContainer& c = app->container();
    return c.isRegistered<Rx<int>>(RemoteCountState::tag()) ? RemoteCountState::find(c)() : 0;
  };
}

// Coroutines and menu callbacks hold their own copy of this shared flag, so they can still read it
// after the object is gone.
ScreenAdjustor::~ScreenAdjustor() { *m_alive = false; }

// Also false once the session object is gone.
bool ScreenAdjustor::isFullscreen() const { return m_ffi && m_ffi->app().stateGlobal().fullscreen(); }

// Refreshes m_screen, which adjustedFrame() reads. A failure clears it rather than keeping the
// previous screen, so no frame is computed against a screen the window may have left.
QCoro::Task<void> ScreenAdjustor::updateScreen() {
  try {
    m_screen = m_ops.currentScreen();
  } catch (const std::exception& e) {
    qCDebug(lcToolbarScale).noquote() << "Failed to get current window screen:" << e.what();
    m_screen.reset();
  }
  co_return;
}

// An empty result means the question failed, which a caller can tell apart from a plain "not
// maximized".
QCoro::Task<std::optional<bool>> ScreenAdjustor::isWindowMaximized() {
  try {
    auto ask = m_ops.isMaximized();
    const bool maximized = co_await ask;
    co_return maximized;
  } catch (const std::exception& e) {
    qCDebug(lcToolbarScale).noquote() << "Failed to ask whether the window is maximized:" << e.what();
  }
  co_return std::nullopt;
}

// Gathers the inputs for getAdjustedWindowFrame(). Call updateScreen() first: without a stored
// screen the result is empty. The view size comes from the caller, while the canvas and fullscreen
// state are read after the frame has arrived.
QCoro::Task<std::optional<QRectF>> ScreenAdjustor::adjustedFrame(QSizeF view, bool forMenu) {
  if (!m_screen || !m_ffi) co_return std::nullopt;
  const std::shared_ptr<bool> alive = m_alive;
  QRectF frame;
  try {
    auto ask = m_ops.getFrame();
    frame = co_await ask;
  } catch (const std::exception&) {
    // The message reads the window id through the session, so both must still exist; otherwise the
    // failure passes silently.
    if (*alive && m_ffi)
      qCDebug(lcToolbarScale).noquote()
          << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(m_ffi->app().stateGlobal().windowId);
    co_return std::nullopt;
  }
  // The object or the session may have gone while the frame was being fetched; nothing below may
  // touch members before this check.
  if (!*alive || !m_ffi) co_return std::nullopt;
  StateGlobal& state = m_ffi->app().stateGlobal();
  CanvasModel& canvas = m_ffi->canvasModel();
  AdjustFrameInput in;
  in.screen = m_screen;
  in.windowFrame = frame;
  in.viewSize = view;
  in.fullscreen = state.fullscreen();
  in.borderWidth = canvas.windowBorderWidth();
  in.tabBarHeight = canvas.tabBarHeight();
  in.displayWidth = canvas.getDisplayWidth();
  in.displayHeight = canvas.getDisplayHeight();
  in.canvasScale = canvas.scale;
  co_return getAdjustedWindowFrame(in, forMenu);
}

// Tells whether the menu should offer the adjustment: the view style is "original", exactly one
// session is counted, and a fitting frame exists. The frame computed here is dropped, since
// doAdjustWindow() works it out again from the state at the time of the press.
QCoro::Task<bool> ScreenAdjustor::isWindowCanBeAdjusted() {
  if (!m_ffi) co_return false;
  const std::optional<QSizeF> view = m_ops.viewSize();
  if (!view) co_return false;
  const std::shared_ptr<bool> alive = m_alive;
  auto styleTask = core(m_ffi->app()).sessionGetViewStyle(m_ffi->sessionId);
  const std::optional<QString> style = co_await styleTask;
  if (!*alive || !m_ffi) co_return false;
  // An unset style counts as not "original".
  if (style.value_or(QString()) != QLatin1String("original")) co_return false;
  if (m_ops.remoteCount() != 1) co_return false;
  auto screenTask = updateScreen();
  co_await screenTask;
  if (!*alive || !m_screen) co_return false;
  auto frameTask = adjustedFrame(*view, true);
  const std::optional<QRectF> frame = co_await frameTask;
  co_return frame.has_value();
}

// Gives either nothing or the button followed by a divider, so the caller can put the result in
// front of other entries without leaving a stray divider.
QCoro::Task<std::vector<MenuEntry>> ScreenAdjustor::adjustWindow() {
  std::vector<MenuEntry> out;
  const std::shared_ptr<bool> alive = m_alive;
  auto can = isWindowCanBeAdjusted();
  const bool yes = co_await can;
  if (!yes || !*alive || !m_ffi) co_return out;
  ScreenAdjustor* self = this;
  MenuButton entry;
  entry.child = translate(m_ffi->app(), QStringLiteral("Adjust Window"));
  entry.ffi = m_ffi;
  // The menu can outlive this object, so the raw pointer is followed only after the flag has been
  // read.
  entry.onPressed = [self, alive] {
    if (*alive) startDetached(self->doAdjustWindow(), lcToolbarScale(), "Adjust Window");
  };
  out.push_back(std::move(entry));
  out.push_back(MenuDivider{});
  co_return out;
}

// Order matters: find the screen, leave fullscreen, let the window settle, measure, then set the
// frame. A step that yields nothing ends the run, and fullscreen has by then possibly been left
// already.
QCoro::Task<void> ScreenAdjustor::doAdjustWindow() {
  const std::shared_ptr<bool> alive = m_alive;
  const std::optional<QSizeF> view = m_ops.viewSize();
  if (!view) co_return;
  auto first = updateScreen();
  co_await first;
  if (!m_screen) co_return;
  // Remembered before the exit callback runs, because afterwards the state may no longer say that
  // the window was fullscreen.
  const bool wasFullscreen = isFullscreen();
  if (m_exitFullscreen) m_exitFullscreen();
  if (wasFullscreen) {
    auto pause = sleepOwnedBy(&m_pauses, kScaleFullscreenSettle);
    const bool waited = co_await pause;
    if (!waited || !*alive) co_return;
    // The screen found before the pause may not be the one the restored window is on.
    auto again = updateScreen();
    co_await again;
  }
  // Leaving fullscreen changes the view's size, so the one read at the top can't be used for the
  // frame.
  const std::optional<QSizeF> nowView = m_ops.viewSize();
  if (!nowView) co_return;
  auto frameTask = adjustedFrame(*nowView, false);
  const std::optional<QRectF> frame = co_await frameTask;
  if (!frame || !*alive || !m_ffi) co_return;
  try {
    auto set = m_ops.setFrame(*frame);
    co_await set;
  } catch (const std::exception& e) {
    qCDebug(lcToolbarScale).noquote() << "Failed to set the window's frame:" << e.what();
    co_return;
  }
  // Reached only after the frame was set without an exception; a failed attempt leaves the stored
  // maximized state as it was.
  if (*alive && m_ffi) m_ffi->app().stateGlobal().setMaximized(false);
}

// ---- the slider

CustomScaleSlider::CustomScaleSlider(AppContext& app, std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), m_app(app), m_onChanged(std::move(onChanged)),
      m_shape(std::make_unique<RectValueThumbShape>(custom_scale::kMinPercent, custom_scale::kMaxPercent,
                                                    QStringLiteral("%"),
                                                    [](double t) { return QString::number(custom_scale::mapPosToPercent(t)); },
                                                    52, 24, 4)) {
  setAccessibleName(QStringLiteral("Custom scale slider"));
  setMinimumWidth(120);
  setCursor(Qt::PointingHandCursor);
}

CustomScaleSlider::~CustomScaleSlider() = default;

QSize CustomScaleSlider::sizeHint() const { return {200, 32}; }

// Moves the thumb without calling m_onChanged, so the controls can call it from their own change
// handler without a loop.
void CustomScaleSlider::setPosition(double pos) {
  m_pos = std::clamp(pos, 0.0, 1.0);
  setAccessibleDescription(QString::number(custom_scale::mapPosToPercent(m_pos)) + QLatin1Char('%'));
  update();
}

QString CustomScaleSlider::thumbLabel() const { return m_shape->label(m_pos); }

// Turns a widget x into a position from 0 to 1. The inset of 26 is half the 52 given to the thumb
// shape and matches paintEvent, so a press lands where the thumb is drawn. At a width of 200 the
// track runs from 26 to 174; x 100 is its middle, and x 10 clamps to 0.
double CustomScaleSlider::positionAt(double x) const {
  const double left = 26, right = width() - 26;
  // At a width of 52 or less there is no track, and the division below would be by zero or by a
  // negative length.
  if (right <= left) return 0;
  // Whole divisions, as a slider of 995 steps has.
  const double t = std::clamp((x - left) / (right - left), 0.0, 1.0);
  return std::round(t * kDivisions) / kDivisions;
}

// The slider only reports where it was pressed; the thumb moves when the owner answers with
// setPosition(), after snapping.
void CustomScaleSlider::mousePressEvent(QMouseEvent* event) {
  if (m_onChanged) m_onChanged(positionAt(event->position().x()));
}

void CustomScaleSlider::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no button of its own, so the held buttons are tested.
  if ((event->buttons() & Qt::LeftButton) && m_onChanged) m_onChanged(positionAt(event->position().x()));
}

void CustomScaleSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor primary = MyTheme::of(m_app).colorScheme.primary;
  QColor inactive = primary;
  inactive.setAlphaF(0.1f);
  // The right end never falls left of the left one, so a very narrow slider draws a track of
  // length zero rather than a negative one.
  const double left = 26, right = std::max(left, double(width()) - 26), cy = height() / 2.0;
  const double x = left + (right - left) * m_pos;
  p.setPen(Qt::NoPen);
  p.setBrush(inactive);
  p.drawRoundedRect(QRectF(left, cy - 2, right - left, 4), 2, 2);
  p.setBrush(primary);
  p.drawRoundedRect(QRectF(left, cy - 2, x - left, 4), 2, 2);
  m_shape->paint(p, QPointF(x, cy), m_pos, primary);
}

// ---- the controls

CustomScaleControls::CustomScaleControls(AppContext& app, FFI& ffi, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(&ffi), m_onChanged(std::move(onChanged)), m_debouncer(ffi.clock().makeTimer()) {
  const QColor primary = MyTheme::of(app).colorScheme.primary;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 0);
  m_decrease = new ScaleNudgeButton(false, translate(app, QStringLiteral("Decrease")), primary, this);
  m_slider = new CustomScaleSlider(app, [this](double pos) { onSliderChanged(pos); }, this);
  m_increase = new ScaleNudgeButton(true, translate(app, QStringLiteral("Increase")), primary, this);
  row->addWidget(m_decrease);
  row->addWidget(m_slider, 1);
  row->addWidget(m_increase);
  column->addLayout(row);
  connect(m_decrease, &QAbstractButton::clicked, this, [this] { nudgeScale(-1); });
  connect(m_increase, &QAbstractButton::clicked, this, [this] { nudgeScale(+1); });
  // Shows the initial position until the stored percent has been read.
  m_slider->setPosition(m_pos);
  // The stored percent, once the controls are on screen.
  QTimer::singleShot(0, this, [this] { startDetached(loadStoredPercent(), lcToolbarScale(), "[CustomScale] load"); });
}

// flush() empties m_pending when it hands a percent over, so one already sent isn't sent again
// here. The callback is left empty because the controls it would update are going away.
CustomScaleControls::~CustomScaleControls() {
  *m_alive = false;
  // A percent still waiting for its pause is applied now rather than lost with the controls.
  if (m_pending && m_ffi && !m_ffi->closed) startDetached(applyScale(m_ffi, *m_pending, {}), lcToolbarScale(), "[CustomScale] apply");
}

// Shows the session's stored percent. On failure the controls keep the value they started with.
QCoro::Task<void> CustomScaleControls::loadStoredPercent() {
  if (!m_ffi) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  int percent = custom_scale::kDefaultPercent;
  try {
    auto read = custom_scale::getSessionCustomScalePercent(m_app, m_ffi->sessionId);
    percent = co_await read;
  } catch (const std::exception& e) {
    qCWarning(lcToolbarScale).noquote() << "[CustomScale] Failed to get initial value:" << e.what() << currentStackTrace();
    co_return;
  }
  if (!*alive || m_pending) co_return; // gone, or the user moved first
  // Neither m_onChanged nor feed() is called: loading a value must not write it back.
  m_scaleValue = percent;
  m_pos = custom_scale::mapPercentToPos(percent);
  m_slider->setPosition(m_pos);
}

void CustomScaleControls::onSliderChanged(double pos) {
  const double snapped = custom_scale::snapNormalizedPos(pos);
  const int percent = custom_scale::mapPosToPercent(snapped);
  // Both are compared because the position can change while the whole percent stays the same, and
  // the thumb still has to follow.
  if (snapped == m_pos && percent == m_scaleValue) return;
  m_pos = snapped;
  m_scaleValue = percent;
  m_slider->setPosition(m_pos);
  if (m_onChanged) m_onChanged(percent);
  feed(percent);
}

// Steps the percent itself and derives the position from it, without snapping, so a click changes
// the value by exactly 1 (100 to 101) wherever the thumb stands. At the ends of the range the
// clamp holds the value.
void CustomScaleControls::nudgeScale(int delta) {
  m_scaleValue = custom_scale::clampCustomScalePercent(m_scaleValue + delta);
  m_pos = custom_scale::mapPercentToPos(m_scaleValue);
  m_slider->setPosition(m_pos);
  if (m_onChanged) m_onChanged(m_scaleValue);
  feed(m_scaleValue);
}

// A newer percent replaces the waiting one. If 110, 120 and 130 arrive before flush() runs, only
// 130 is stored and applied.
void CustomScaleControls::feed(int percent) {
  m_pending = percent;
  m_debouncer->start(kDebounce, [this] { flush(); });
}

void CustomScaleControls::flush() {
  if (!m_pending) return;
  // Taken and cleared in one step before the work starts, so neither a later flush() nor the
  // destructor repeats it.
  const int percent = *std::exchange(m_pending, std::nullopt);
  const std::shared_ptr<bool> alive = m_alive;
  // applyScale() may finish after the controls are destroyed; the copied flag is tested before any
  // member is touched.
  std::function<void(int)> callback = [this, alive](int p) {
    if (!*alive) return;
    m_scaleValue = p;
    if (m_onChanged) m_onChanged(p);
  };
  startDetached(applyScale(m_ffi, percent, std::move(callback)), lcToolbarScale(), "[CustomScale] apply");
}

// Stores the percent, makes sure the view style is "custom", then has the canvas update itself, in
// that order, so the update runs with both settings written. It is a free function that holds the
// session weakly, so it can finish after the controls are gone. The session is checked again after
// the bridge calls, since it can close during them. An exception is logged and skips onChanged,
// while settings already written stay.
QCoro::Task<void> applyScale(QPointer<FFI> ffi, int percent, std::function<void(int)> onChanged) {
  const int p = custom_scale::clampCustomScalePercent(percent);
  try {
    if (!ffi) co_return;
    TavrisolImpl& bridge = core(ffi->app());
    const QUuid sessionId = ffi->sessionId;
    auto store = bridge.sessionSetUiOption(sessionId, QStringLiteral("custom_scale_percent"), QString::number(p));
    co_await store;
    if (!ffi) co_return;
    auto styleTask = bridge.sessionGetViewStyle(sessionId);
    const std::optional<QString> style = co_await styleTask;
    if (!ffi) co_return;
    // The style is written only when it differs, so repeated changes of the percent don't set it
    // each time.
    if (style.value_or(QString()) != QLatin1String("custom")) {
      auto set = bridge.sessionSetViewStyle(sessionId, QStringLiteral("custom"));
      co_await set;
      if (!ffi) co_return;
    }
    auto apply = ffi->canvasModel().updateViewStyle();
    co_await apply;
    if (onChanged) onChanged(p);
  } catch (const std::exception& e) {
    qCWarning(lcToolbarScale).noquote() << "[CustomScale] Apply failed:" << e.what() << currentStackTrace();
  }
}

} // namespace remote_toolbar

#include "moc_remote_toolbar_scale.cpp"
