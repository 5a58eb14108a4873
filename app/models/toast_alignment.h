#pragma once
// Where a toast shows over the window, each axis from -1 to 1; the models name the place, the
// toasts draw there.

#include <QPointF>

// The usual place (centred, 90 % of the way down) and the window's centre.
inline constexpr QPointF kToastDefaultAlignment{0.0, 0.8};
inline constexpr QPointF kToastCentreAlignment{0.0, 0.0};
