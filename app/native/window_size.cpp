/*
 * Reads the screens and this window's frame from Qt at each call, or takes the screens from
 * m_source when one is set. With a source, screenOfFrame works out the window's screen; without
 * one, Qt names it.
 */
#include "native/window_size.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QGuiApplication>
#include <QLineF>
#include <QScreen>
#include <QWidget>

#include <stdexcept>

namespace {

ScreenInfo infoOf(const QScreen& screen) {
  return {QRectF(screen.geometry()), QRectF(screen.availableGeometry()), screen.devicePixelRatio()};
}

} // namespace

std::vector<ScreenInfo> WindowSizeService::screenList() const {
  if (m_source) return m_source();
  std::vector<ScreenInfo> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(infoOf(*screen));
  return screens;
}

WindowInfo WindowSizeService::windowInfo() const {
  uiengine::EngineView* view = m_engine.view();
  if (!view) throw std::runtime_error("the window has no frame");
  const QWidget* window = view->window();
  WindowInfo info;
  info.frame = QRectF(window->frameGeometry());
  if (m_source) {
    info.screen = screenOfFrame(info.frame, m_source());
  } else if (const QScreen* screen = window->screen()) {
    info.screen = infoOf(*screen);
  }
  // Without a screen the window's own ratio is used.
  info.scaleFactor = info.screen ? info.screen->scaleFactor : window->devicePixelRatioF();
  return info;
}

std::optional<ScreenInfo> screenOfFrame(const QRectF& frame, const std::vector<ScreenInfo>& screens) {
  std::optional<ScreenInfo> best;
  double bestArea = 0;
  for (const ScreenInfo& screen : screens) {
    // No overlap gives area 0, which the strict comparison below leaves out; a tie keeps the
    // screen listed first. A frame 500 high with 700 columns on one screen and 300 on another
    // scores 350000 against 150000.
    const QRectF overlap = frame.intersected(screen.frame);
    const double area = overlap.width() * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  if (best) return best;
  double bestDistance = 0;
  for (const ScreenInfo& screen : screens) {
    const double distance = QLineF(frame.center(), screen.frame.center()).length();
    // The first screen is taken whatever its distance, as bestDistance starts at 0.
    if (!best || distance < bestDistance) {
      bestDistance = distance;
      best = screen;
    }
  }
  return best;
}
