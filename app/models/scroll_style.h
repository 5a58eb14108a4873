#pragma once
// How a remote image larger than its view is scrolled: scroll bars, following the pointer, or
// scrolling while the pointer rests near an edge. The session's canvas and input models share it.

#include <QString>

#include <optional>

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };

// "scrollbar", "scrollauto", "scrolledge".
QString scrollStyleName(ScrollStyle style);
// The exact name; none for any other text (letter case counts).
std::optional<ScrollStyle> scrollStyleFromName(const QString& name);
// The same, but an unknown text throws std::invalid_argument
// "Unknown ScrollStyle string value: '<text>'".
ScrollStyle scrollStyleFromString(const QString& text);
