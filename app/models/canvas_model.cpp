/*
 * Works out where the remote image lies in the session view and how large it is drawn. A change of
 * style or size runs through updateViewStyle, which measures the window, derives the scale,
 * centres the image, tells the listeners and then resets the scroll position. The offset, the
 * scale and the view size are shared state: panning, recentring and moveDesktopMouse work on what
 * the last update stored. In the scrollbar layout two scroll controllers hold the offsets, which
 * updateScrollPercent turns into fractions. Methods that wait for the core check afterwards that
 * the model still exists before they touch it.
 */
#include "models/canvas_model.h"

#include "context/shared_state.h"
#include "generated_bridge/stack_trace.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/cursor_model.h"
#include "models/custom_scale.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_numbers.h"
#include "context/platform_ffi.h"
#include "models/session_tasks.h"
#include "utils/multi_window_manager.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace canvas_model_detail {

// Two decimals, as the view style compares sizes.
long long hundredths(double v) { return std::llround(v * 100.0); }

bool isCustom(const QString& style) { return style == QLatin1String("custom"); }
bool isOriginal(const QString& style) { return style == QLatin1String("original"); }

} // namespace canvas_model_detail

using namespace canvas_model_detail;

// Compares sizes after rounding: widths of 800.001 and 800.004 both become 80000 and count as
// equal. The display sizes are whole numbers and must match exactly.
bool ViewStyle::operator==(const ViewStyle& o) const {
  return style == o.style && hundredths(width) == hundredths(o.width) && hundredths(height) == hundredths(o.height) &&
         displayWidth == o.displayWidth && displayHeight == o.displayHeight;
}

// A view of 1000x500 for a display of 2000x2000 gives min(0.5, 0.25) = 0.25, so the whole image
// fits. Styles other than "adaptive" get 1 here, and updateViewStyle then replaces that value for
// "original" and "custom".
double ViewStyle::scale() const {
  if (style != QLatin1String("adaptive")) return 1;
  // A zero display size would divide by zero, and a zero view size would give a scale of 0.
  if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0) return 1;
  return std::min(width / displayWidth, height / displayHeight);
}

// Hashes the same rounded values that operator== compares; with the raw doubles, two equal styles
// could land in different buckets.
size_t qHash(const ViewStyle& s, size_t seed) {
  return qHashMulti(seed, s.style, hundredths(s.width), hundredths(s.height), s.displayWidth, s.displayHeight);
}

// ---- scroll controllers

void CanvasScrollController::attach(QScrollBar* bar) {
  // Cuts the link to the previous bar, whose later movements would otherwise still overwrite
  // m_offset.
  if (m_bar) disconnect(m_bar, nullptr, this, nullptr);
  m_bar = bar;
  m_offset = bar ? bar->value() : 0;
  if (!bar) return;
  // The user's own scrolling moves the real offset too; our own pushes keep their fraction.
  connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!m_pushing) m_offset = value;
  });
}

void CanvasScrollController::detach() { attach(nullptr); }

double CanvasScrollController::offset() const { return m_bar ? m_offset : 0; }
double CanvasScrollController::maxScrollExtent() const { return m_bar ? m_bar->maximum() - m_bar->minimum() : 0; }
double CanvasScrollController::viewportExtent() const { return m_bar ? m_bar->pageStep() : 0; }

void CanvasScrollController::jumpTo(double offset) {
  if (!m_bar) return;
  m_offset = std::isfinite(offset) ? std::clamp(offset, 0.0, maxScrollExtent()) : 0;
  // setValue emits valueChanged before it returns, so the flag must be up around the call, or the
  // handler would replace the fraction with the bar's whole number.
  m_pushing = true;
  m_bar->setValue(m_bar->minimum() + int(std::lround(m_offset)));
  m_pushing = false;
}

// ---- the engine's frame ticker

namespace {

// Ticks by asking the engine for one frame callback at a time and asking again after the tick. The
// shared flag m_active stands for one run: callbacks hold it weakly and so notice a stopped run or
// a destroyed ticker without touching the object.
class EngineFrameTicker final : public FrameTicker {
public:
  explicit EngineFrameTicker(AppContext& app) : m_engine(&app.engine()) {}
  ~EngineFrameTicker() override { stop(); }
  void start(std::function<void(std::chrono::microseconds)> onTick) override {
    m_onTick = std::move(onTick);
    m_started.start();
    // A new flag for this run; a callback still pending from an earlier run holds the old one and
    // does nothing.
    m_active = std::make_shared<bool>(true);
    arm();
  }
  void stop() override {
    if (m_active) *m_active = false;
    m_active.reset();
  }
  bool isActive() const override { return m_active && *m_active; }

private:
  void arm() {
    if (!m_engine) return;
    std::weak_ptr<bool> alive = m_active;
    m_engine->setNextFrameCallback([this, alive] {
      // The lock comes before any use of the captured this, because the ticker may be gone by the
      // time the frame is drawn. Holding the flag during the tick also lets the line after it see
      // a stop made by the tick itself.
      auto a = alive.lock();
      if (!a || !*a) return;
      m_onTick(std::chrono::microseconds(m_started.nsecsElapsed() / 1000));
      if (*a) arm();
    });
  }
  QPointer<uiengine::Engine> m_engine;
  std::function<void(std::chrono::microseconds)> m_onTick;
  QElapsedTimer m_started;
  std::shared_ptr<bool> m_active;
};

} // namespace

std::unique_ptr<FrameTicker> makeEngineFrameTicker(AppContext& app) { return std::make_unique<EngineFrameTicker>(app); }

// ---- the canvas

namespace canvas_model_detail {

// The pointer is taken by value, so the coroutine has its own copy while it waits for the main
// window.
QCoro::Task<bool> bumpMouseThroughMain(QPointer<AppContext> app, int dx, int dy) {
  if (!app) co_return false;
  uiengine::Value arguments(uiengine::makeMap({{QString::fromLatin1("dx"), uiengine::Value(int32_t(dx))},
                                               {QString::fromLatin1("dy"), uiengine::Value(int32_t(dy))}}));
  const MultiWindowCallResult result =
      co_await app->tavriSolWinManager().call(WindowType::Main, QString::fromLatin1("bump_mouse"), std::move(arguments));
  // An answer that is absent or not a boolean counts as "pointer not moved".
  co_return result.result && result.result->isBool() && result.result->asBool();
}

} // namespace canvas_model_detail

CanvasModel::CanvasModel(FFI& parent) : sessionId(parent.sessionId), m_parent(&parent) {
  AppContext* app = &parent.app();
  // The default window functions hold the application weakly, so they can be called after it has
  // gone and then fall back to a size of 0x0 or the primary screen's ratio.
  QPointer<AppContext> alive(app);
  windowSize = [alive]() -> QSizeF {
    if (!alive || !alive->engine().view()) return QSizeF(0, 0);
    return QSizeF(alive->engine().view()->window()->size());
  };
  windowDevicePixelRatio = [alive]() -> double {
    if (alive && alive->engine().view()) return alive->engine().view()->devicePixelRatioF();
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1.0;
  };
  bumpMouse = [alive](int dx, int dy) { return bumpMouseThroughMain(alive, dx, dy); };
}

CanvasModel::~CanvasModel() = default;

double CanvasModel::windowBorderWidth() const {
  FFI* o = owner();
  return o ? o->app().stateGlobal().windowBorderWidth() : 0;
}

double CanvasModel::tabBarHeight() const {
  FFI* o = owner();
  return o ? o->app().stateGlobal().tabBarHeight() : 28;
}

// The result is used as a divisor in updateViewStyle, so a ratio that is zero, negative or not
// finite becomes 1.
double CanvasModel::currentDevicePixelRatio() const {
  const double r = windowDevicePixelRatio ? windowDevicePixelRatio() : 1.0;
  return std::isfinite(r) && r > 0 ? r : 1.0;
}

// With a border of 2 and a tab bar of 28, a window of 1280x800 leaves 1276x768: two borders off
// the width, two borders and the tab bar off the height. A window smaller than its edges gives 0,
// not a negative size.
QSizeF CanvasModel::getSize() const {
  const QSizeF window = windowSize ? windowSize() : QSizeF(0, 0);
  const double w = window.width() - windowBorderWidth() - rightToEdge();
  const double h = window.height() - topToEdge() - bottomToEdge();
  return QSizeF(std::max(0.0, w), std::max(0.0, h));
}

QSizeF CanvasModel::updateSize() {
  size = getSize();
  return size;
}

int CanvasModel::getDisplayWidth() const {
  FFI* o = owner();
  if (!o || !o->ffiModel().lastDisplaysRect) return 1080;
  return int(truncToInt(o->ffiModel().lastDisplaysRect->width()).value_or(1080));
}

int CanvasModel::getDisplayHeight() const {
  FFI* o = owner();
  if (!o || !o->ffiModel().lastDisplaysRect) return 720;
  return int(truncToInt(o->ffiModel().lastDisplaysRect->height()).value_or(720));
}

bool CanvasModel::cursorEmbedded() const {
  FFI* o = owner();
  if (!o) return false;
  // All displays shown (-1) or a stale index: the first display's flag.
  return o->ffiModel().peerInfo().cursorEmbedded();
}

// Takes the style from the core, then recomputes scale, offset and scroll position in that order,
// since the offset depends on the scale. Without an owner or a stored style the model stays as it
// was.
QCoro::Task<void> CanvasModel::updateViewStyle(bool refreshMousePos) {
  QPointer<CanvasModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<AppContext> app(&o->app());
  const std::optional<QString> style = co_await app->platformFFI().ffiBind().sessionGetViewStyle(sessionId);
  if (!self || !app || !style) co_return;
  updateSize();
  const int dw = getDisplayWidth();
  const int dh = getDisplayHeight();
  const ViewStyle candidate{*style, size.width(), size.height(), dw, dh};
  // Nothing changed: nobody hears of it (a custom scale may have changed in the core, so it is
  // always read again).
  if (candidate == viewStyle && devicePixelRatio == currentDevicePixelRatio() && !isCustom(*style)) co_return;
  if (*style != viewStyle.style) setScrollPercent(0, 0);
  viewStyle = candidate;
  scale = candidate.scale();
  if (isCustom(*style)) {
    // Read into a local: the model may be gone when the core answers (a window's end fails the call).
    double custom = 1;
    try {
      custom = co_await getSessionCustomScale(*app, sessionId);
    } catch (const std::exception& e) {
      qCWarning(lcSession).noquote() << QString::fromUtf8("Error in getSessionCustomScale: %1\n%2")
                                            .arg(QString::fromUtf8(e.what()), currentStackTrace());
    }
    if (!self) co_return;
    scale = custom;
  }
  // Read after the wait for the custom scale, so that the divisions below use the ratio of the
  // screen the window is on now.
  devicePixelRatio = currentDevicePixelRatio();
  if (isOriginal(*style)) {
    // Sizes here are logical pixels. At a ratio of 2 the scale is 0.5, so one remote pixel covers
    // one physical pixel; a custom scale of 1.5 likewise becomes 0.75.
    scale = 1 / devicePixelRatio;
  } else if (scale != 0 && isCustom(*style)) {
    scale = scale / devicePixelRatio;
  }
  // Centres the image. A 1920 pixel wide display at scale 1 in a view 1000 wide gives x = -460,
  // and a negative offset on either axis means that the image is larger than the view.
  x = (size.width() - dw * scale) / 2;
  y = (size.height() - dh * scale) / 2;
  imageExceedsView.set(x < 0 || y < 0);
  notifyListeners();
  if (refreshMousePos && owner()) {
    auto& hooks = owner()->cursorModel().input;
    if (hooks.refreshMousePos) hooks.refreshMousePos();
  }
  co_await tryUpdateScrollStyle(std::chrono::milliseconds(0), *style);
}

// Puts the scroll fractions back to zero at once and reads the real ones later. It applies to the
// "original" and "custom" styles under a scroll style other than scrollauto; in other cases
// nothing changes. updateViewStyle passes the style along, which spares a second question to the
// core.
QCoro::Task<void> CanvasModel::tryUpdateScrollStyle(std::chrono::milliseconds delay, std::optional<QString> style) {
  if (scrollStyle == ScrollStyle::scrollauto) co_return;
  QPointer<CanvasModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  if (!style) {
    style = co_await o->app().platformFFI().ffiBind().sessionGetViewStyle(sessionId);
    if (!self) co_return;
  }
  if (!style || (!isOriginal(*style) && !isCustom(*style))) co_return;
  setScrollPercent(0, 0);
  // After the delay, at the end of the next drawn frame: the scroll views have their new extents then.
  QTimer::singleShot(delay, this, [this] {
    FFI* o = owner();
    if (!o) return;
    QPointer<CanvasModel> self(this);
    o->app().engine().setNextFrameCallback([self] {
      if (self) self->updateScrollPercent();
    });
  });
}

QCoro::Task<void> CanvasModel::updateScrollStyle() {
  QPointer<CanvasModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  const std::optional<QString> text = co_await o->app().platformFFI().ffiBind().sessionGetScrollStyle(sessionId);
  if (!self) co_return;
  scrollStyle = text ? scrollStyleFromString(*text) : ScrollStyle::scrollauto;
  if (scrollStyle != ScrollStyle::scrollauto) updateScrollPercent();
  notifyListeners();
}

void CanvasModel::updateScrollPercent() {
  auto fraction = [](const CanvasScrollController& c) {
    if (!c.hasClients()) return 0.0;
    // The whole content is the scroll range plus one visible page. With a range of 600, a page of
    // 400 and an offset of 300 the fraction is 300 / 1000 = 0.3, and at the far end it is 0.6
    // rather than 1.
    const double whole = c.maxScrollExtent() + c.viewportExtent();
    return whole > 0 ? c.offset() / whole : 0.0;
  };
  setScrollPercent(fraction(m_horizontal), fraction(m_vertical));
}

void CanvasModel::setScrollPercent(double fx, double fy) {
  scrollX = std::isfinite(fx) ? fx : 0;
  scrollY = std::isfinite(fy) ? fy : 0;
}

std::pair<QPointF, QPointF> CanvasModel::getScrollInfo() const {
  return {QPointF(m_horizontal.offset(), m_vertical.offset()),
          QPointF(m_horizontal.maxScrollExtent(), m_vertical.maxScrollExtent())};
}

void CanvasModel::pushScrollPositionToUI(double px, double py) {
  m_horizontal.jumpTo(px);
  m_vertical.jumpTo(py);
}

// Centres again with the stored size and scale; neither the window nor the core is asked.
void CanvasModel::resetOffset() {
  x = (size.width() - getDisplayWidth() * scale) / 2;
  y = (size.height() - getDisplayHeight() * scale) / 2;
  notifyListeners();
}

void CanvasModel::panX(double dx) {
  x += dx;
  notifyListeners();
}

void CanvasModel::panY(double dy) {
  y += dy;
  notifyListeners();
}

// Slides an image larger than the view so that the pointer's place in the view matches its place
// in the image. With a view 1000 wide, an image 2000 wide, x = -500 and px = 750, the step is 750
// - 1500 + 500 = -250, so x becomes -750. At the left edge x tends to 0, at the right edge to
// -1000. An axis on which the image fits keeps its offset.
void CanvasModel::moveDesktopMouse(double px, double py) {
  const double vw = size.width();
  const double vh = size.height();
  if (vw == 0 || vh == 0) return;
  const double iw = getDisplayWidth() * scale;
  const double ih = getDisplayHeight() * scale;
  // A value that is not finite cannot become a whole number of pixels.
  auto toInt = [](double v) -> long long {
    // The bound keeps the cast to long long defined and stays below 2^53, up to which a double
    // holds every whole number.
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e15) throw std::domain_error("Unsupported operation: Infinity or NaN toInt");
    return static_cast<long long>(std::trunc(v));
  };
  long long dxi = 0;
  long long dyi = 0;
  // Both steps are computed before either is applied, so a failure on one axis leaves the whole
  // offset unchanged.
  try {
    if (iw > vw) dxi = toInt(px - iw * (px / vw) - x);
    if (ih > vh) dyi = toInt(py - ih * (py / vh) - y);
  } catch (const std::exception& e) {
    qCWarning(lcSession).noquote() << QStringLiteral(
                                          "(x,y) (%1,%2), (_x,_y) (%3,%4), _scale %5, display size (%6,%7), size %8, , %9\n%10")
                                          .arg(px)
                                          .arg(py)
                                          .arg(x)
                                          .arg(y)
                                          .arg(scale)
                                          .arg(getDisplayWidth())
                                          .arg(getDisplayHeight())
                                          .arg(QStringLiteral("Size(%1, %2)").arg(vw).arg(vh))
                                          .arg(QString::fromUtf8(e.what()), currentStackTrace());
    return;
  }
  x += double(dxi);
  y += double(dyi);
  if (dxi != 0 || dyi != 0) notifyListeners();
}

void CanvasModel::updateLocalCursor() {
  FFI* o = owner();
  if (!o) return;
  // In view-only mode, or without keyboard permission, the local pointer does not take over from
  // the remote one.
  if (o->ffiModel().viewOnly || !o->ffiModel().keyboard()) return;
  activateLocalCursor();
}

void CanvasModel::activateLocalCursor() {
  FFI* o = owner();
  if (!o) return;
  DependencyContainer& c = o->app().container();
  if (c.isRegistered<RemoteCursorMovedState::Value>(RemoteCursorMovedState::tag(id)))
    RemoteCursorMovedState::find(c, id).set(false);
}

// Size, pixel ratio and scroll state stay as they are, and listeners are not told; a caller that
// needs a repaint must notify.
void CanvasModel::clear() {
  x = 0;
  y = 0;
  scale = 1;
  viewStyle = ViewStyle();
}

QCoro::Task<double> getSessionCustomScale(AppContext& app, QUuid sessionId) {
  const int percent = co_await custom_scale::getSessionCustomScalePercent(app, sessionId);
  co_return custom_scale::percentToScale(percent);
}

namespace canvas_model_detail {

// The text is a parameter by value, so it lives in the coroutine's frame for as long as the core
// call runs.
QCoro::Task<void> storeCanvasOption(AppContext& app, QUuid sessionId, QString text) {
  co_await app.platformFFI().ffiBind().sessionSetUiOption(sessionId, QString::fromUtf8("canvas"), text);
}

} // namespace canvas_model_detail

QCoro::Task<void> setCanvasConfig(AppContext& app, QUuid sessionId, int display, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale) {
  // Written as real numbers even when whole: the stored text keeps "1.0".
  const nlohmann::ordered_json config{{"xCursor", xCursor}, {"yCursor", yCursor}, {"xCanvas", xCanvas},
                                      {"yCanvas", yCanvas}, {"scale", scale},     {"currentDisplay", display}};
  // Not a coroutine itself: the text is complete before the task is handed back. The ordered JSON
  // type keeps the keys in the order written above.
  return storeCanvasOption(app, sessionId, QString::fromStdString(config.dump()));
}

#include "moc_canvas_model.cpp"
