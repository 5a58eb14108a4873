#include "widgets/popup_menu_route_layout.h"

#include <QLineF>

#include <algorithm>

RelativeRect RelativeRect::fromRect(const QRectF& rect, const QRectF& container) {
  return {rect.left() - container.left(), rect.top() - container.top(), container.right() - rect.right(),
          container.bottom() - rect.bottom()};
}

QRectF RelativeRect::toRect(const QRectF& container) const {
  return QRectF(QPointF(container.left() + left, container.top() + top),
                QPointF(container.right() - right, container.bottom() - bottom));
}

std::vector<QRectF> subScreensInBounds(const QRectF& wanted, const std::vector<QRectF>& avoid) {
  std::vector<QRectF> screens{wanted};
  for (const QRectF& bounds : avoid) {
    std::vector<QRectF> next;
    for (const QRectF& screen : screens) {
      if (screen.top() >= bounds.top() && screen.bottom() <= bounds.bottom()) {
        // A feature from top to bottom cuts the screen into a left and a right part.
        if (screen.left() < bounds.left())
          next.emplace_back(screen.left(), screen.top(), bounds.left() - screen.left(), screen.height());
        if (screen.right() > bounds.right())
          next.emplace_back(bounds.right(), screen.top(), screen.right() - bounds.right(), screen.height());
      } else if (screen.left() >= bounds.left() && screen.right() <= bounds.right()) {
        // One from side to side cuts it into a top and a bottom part.
        if (screen.top() < bounds.top())
          next.emplace_back(screen.left(), screen.top(), screen.width(), bounds.top() - screen.top());
        if (screen.bottom() > bounds.bottom())
          next.emplace_back(screen.left(), bounds.bottom(), screen.width(), screen.bottom() - bounds.bottom());
      } else {
        next.push_back(screen);
      }
    }
    screens = std::move(next);
  }
  return screens;
}

QSizeF PopupMenuRouteLayout::maxMenuSize(const QSizeF& overlay) const {
  return QSizeF(std::max(0.0, overlay.width() - padding.left() - padding.right()),
                std::max(0.0, overlay.height() - padding.top() - padding.bottom()));
}

QPointF PopupMenuRouteLayout::getPositionForChild(const QSizeF& overlay, const QSizeF& menu) const {
  double y = position.top;
  // Only the side the text starts from counts; the other distance is not compared.
  double x = rightToLeft ? overlay.width() - position.right - menu.width() : position.left;

  const QRectF overlayRect(QPointF(0, 0), overlay);
  const QPointF origin = position.toRect(overlayRect).center();
  const std::vector<QRectF> screens = subScreensInBounds(overlayRect, avoidBounds);
  QRectF screen = screens.empty() ? overlayRect : screens.front();
  double nearest = QLineF(screen.center(), origin).length();
  for (size_t i = 1; i < screens.size(); ++i) {
    const double distance = QLineF(screens[i].center(), origin).length();
    if (distance < nearest) {
      nearest = distance;
      screen = screens[i];
    }
  }

  // A submenu that would run off the right opens on the left of its parent item instead.
  if (parentRect && x + menu.width() > screen.right() - padding.right()) x = parentRect->left() - menu.width();

  if (x < screen.left() + padding.left()) x = screen.left() + padding.left();
  else if (x + menu.width() > screen.right() - padding.right()) x = screen.right() - menu.width() - padding.right();
  // The top padding alone, as the menus have always been placed: a sub-screen's top is not added.
  if (y < screen.top() + padding.top()) y = padding.top();
  else if (y + menu.height() > screen.bottom() - padding.bottom())
    y = screen.bottom() - menu.height() - padding.bottom();
  return {x, y};
}

bool PopupMenuRouteLayout::shouldRelayout(const PopupMenuRouteLayout& old) const {
  return position != old.position || parentRect != old.parentRect || rightToLeft != old.rightToLeft ||
         padding != old.padding || avoidBounds != old.avoidBounds || itemSizes != old.itemSizes;
}
