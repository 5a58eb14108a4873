#pragma once
// What the runner asks of its own top-level windows, in the window system's terms, mapped on Qt.

class QWidget;

namespace os {

// Shows the window restored: neither minimised nor maximised.
void ShowWindowNormal(QWidget* window);
void SetForegroundWindow(QWidget* window);
// Shows it if hidden, without taking the focus.
void ShowWindowNoActivate(QWidget* window);

// Keeps the window off the taskbar (a tool window). False when the window system cannot.
bool RemoveTaskbarButton(QWidget* window);
bool HasTaskbarButton(const QWidget* window);

} // namespace os
