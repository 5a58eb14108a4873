#pragma once
// Scrolling a scroll area to a child smoothly rather than in one jump.

#include <chrono>

class QPropertyAnimation;
class QScrollArea;
class QWidget;

// Brings the child's middle to the middle of the area's viewport (as far as the scroll range
// allows) by animating the vertical scroll bar's value over `duration`, easing in and out. An
// earlier such scroll of the area stops. None when the area has nothing to move.
QPropertyAnimation* animateScrollToMiddle(QScrollArea& area, const QWidget& child, std::chrono::milliseconds duration);
