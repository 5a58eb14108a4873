#pragma once
// Where a popup menu goes: widget-free geometry, so that every placement rule can be checked
// without a window. Menus and submenus both use it; a submenu also gives its parent item.

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// A rectangle given by its distances from the four sides of a container (the window's overlay).
struct RelativeRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  static RelativeRect fromRect(const QRectF& rect, const QRectF& container);
  QRectF toRect(const QRectF& container) const;
  bool operator==(const RelativeRect&) const = default;

private:
  static RelativeRect fromLTRB(double left, double top, double right, double bottom) {
    return {left, top, right, bottom};
  }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static RelativeRect fromLTRB(double left, double top, double right, double bottom) {
      return RelativeRect::fromLTRB(left, top, right, bottom);
    }
  };
};

// The parts of `wanted` left between the avoided rectangles (display features such as a hinge).
// Without any, the whole of `wanted`.
std::vector<QRectF> subScreensInBounds(const QRectF& wanted, const std::vector<QRectF>& avoid);

struct PopupMenuRouteLayout {
  RelativeRect position; // the anchor, relative to the overlay
  std::optional<QRectF> parentRect; // submenus: the parent item's rectangle in the overlay
  std::vector<std::optional<QSizeF>> itemSizes; // one per item once laid out; empty for submenus
  bool rightToLeft = false;
  QMarginsF padding; // the window's padding (none on a desktop window)
  std::vector<QRectF> avoidBounds;

  // The largest menu: the overlay less the padding.
  QSizeF maxMenuSize(const QSizeF& overlay) const;
  // Top left of a menu of `menu` size in an overlay of `overlay` size.
  QPointF getPositionForChild(const QSizeF& overlay, const QSizeF& menu) const;
  // Whether a menu laid out with `old` has to be placed again under this layout.
  bool shouldRelayout(const PopupMenuRouteLayout& old) const;
};
