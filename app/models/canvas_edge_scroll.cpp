// Edge scroll of the canvas: while the pointer rests in the band along the view's edges, the
// scrollbar layout scrolls toward that edge and the real pointer is moved back by the same amount
// (by the main window, "bump_mouse"); where the pointer cannot be moved, a frame ticker scrolls.

#include "models/canvas_model.h"

#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "context/platform_ffi.h"
#include "models/session_tasks.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace canvas_edge_scroll_detail {

// Away from zero by at least one pixel: 0.3 → 1, −1.2 → −2, 0 → 0.
int bumpOffsetOf(double d) {
  if (d == 0) return 0;
  const double shifted = d + 0.5 * (d > 0 ? 1 : -1);
  return int(std::round(shifted)); // std::round takes halves away from zero
}

// The depth into the band; 0 in the inner area.
double edgeDepth(double p, double extent, double thickness) {
  if (p < thickness) return p - thickness;
  if (p >= extent - thickness) return p - (extent - thickness);
  return 0;
}

} // namespace canvas_edge_scroll_detail

using namespace canvas_edge_scroll_detail;

QString toString(EdgeScrollState state) {
  switch (state) {
  case EdgeScrollState::inactive: return QStringLiteral("EdgeScrollState.inactive");
  case EdgeScrollState::armed: return QStringLiteral("EdgeScrollState.armed");
  case EdgeScrollState::active: return QStringLiteral("EdgeScrollState.active");
  }
  return QString();
}

EdgeScrollFallbackState::EdgeScrollFallbackState(CanvasModel& canvas, std::unique_ptr<FrameTicker> ticker)
    : m_canvas(canvas), m_ticker(std::move(ticker)) {}

void EdgeScrollFallbackState::start() {
  if (m_ticker->isActive()) return;
  m_firstTick = true;
  m_ticker->start([this](std::chrono::microseconds elapsed) { emitTick(elapsed); });
}

void EdgeScrollFallbackState::stop() { m_ticker->stop(); }

void EdgeScrollFallbackState::emitTick(std::chrono::microseconds elapsed) {
  if (m_firstTick) {
    m_lastTick = elapsed;
    m_firstTick = false;
    return;
  }
  const auto wholeMs = (elapsed - m_lastTick).count() / 1000;
  // Frames closer than a millisecond apart scroll at the next one: the part of a millisecond not
  // scrolled yet is kept, or a fast window would drop every tick and never scroll.
  if (wholeMs <= 0) return;
  const double factor = double(wholeMs) * 0.1 / 16.666666666666668;
  m_canvas.performEdgeScroll(velocity.first * factor, velocity.second * factor);
  m_lastTick += std::chrono::microseconds(wholeMs * 1000);
}

void CanvasModel::initializeEdgeScrollFallback(std::unique_ptr<FrameTicker> ticker) {
  if (m_fallback) return; // set once
  m_fallback = std::make_unique<EdgeScrollFallbackState>(*this, std::move(ticker));
}

QCoro::Task<void> CanvasModel::initializeEdgeScrollEdgeThickness() {
  QPointer<CanvasModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  const std::optional<int32_t> thickness =
      co_await o->app().platformFFI().ffiBind().sessionGetEdgeScrollEdgeThickness(sessionId);
  if (!self || !thickness) co_return;
  edgeScrollEdgeThickness = *thickness;
}

void CanvasModel::updateEdgeScrollEdgeThickness(int thickness) {
  edgeScrollEdgeThickness = thickness;
  notifyListeners();
}

void CanvasModel::disableEdgeScroll() {
  m_edgeScrollState = EdgeScrollState::inactive;
  cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll() {
  if (m_fallback) m_fallback->stop();
}

QCoro::Task<void> CanvasModel::edgeScrollMouse(double px, double py) {
  if (m_edgeScrollState == EdgeScrollState::inactive) co_return;
  const double width = size.width();
  const double height = size.height();
  if (width == 0 || height == 0 || (!m_horizontal.hasClients() && !m_vertical.hasClients())) co_return;
  const double t = edgeScrollEdgeThickness;
  if (m_edgeScrollState == EdgeScrollState::armed) {
    const bool inner = px >= t && px < width - t && py >= t && py < height - t;
    if (!inner) co_return;
    m_edgeScrollState = EdgeScrollState::active;
  }
  double vx = edgeDepth(px, width, t);
  double vy = edgeDepth(py, height, t);
  const auto [p, m] = getScrollInfo();
  vx = std::clamp(vx, -p.x(), m.x() - p.x());
  vy = std::clamp(vy, -p.y(), m.y() - p.y());
  if (vx == 0 && vy == 0) {
    if (m_fallback) m_fallback->stop();
    co_return;
  }
  if (bumpMouseSupported && bumpMouse) {
    QPointer<CanvasModel> self(this);
    const bool moved = co_await bumpMouse(bumpOffsetOf(-vx), bumpOffsetOf(-vy));
    if (!self) co_return;
    if (moved) {
      performEdgeScroll(vx, vy);
      co_return;
    }
  }
  bumpMouseSupported = false;
  if (!m_fallback) co_return; // only the remote-desktop page scrolls at the edges
  m_fallback->velocity = {vx, vy};
  m_fallback->start();
}

void CanvasModel::performEdgeScroll(double dx, double dy) {
  const auto [p, m] = getScrollInfo();
  const double nx = std::clamp(p.x() + dx, 0.0, m.x());
  const double ny = std::clamp(p.y() + dy, 0.0, m.y());
  pushScrollPositionToUI(nx, ny);
  updateScrollPercent();
  notifyListeners();
}
