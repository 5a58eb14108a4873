#include "os/window_functions.h"

#include <QWidget>

namespace os {

void ShowWindowNormal(QWidget* window) {
  if (!window) return;
  window->showNormal();
}

void SetForegroundWindow(QWidget* window) {
  if (!window) return;
  window->raise();
  window->activateWindow();
}

void ShowWindowNoActivate(QWidget* window) {
  if (!window || window->isVisible()) return;
  const bool had = window->testAttribute(Qt::WA_ShowWithoutActivating);
  window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  window->show();
  window->setAttribute(Qt::WA_ShowWithoutActivating, had);
}

bool RemoveTaskbarButton(QWidget* window) {
  if (!window) return false;
  // Tool windows get no taskbar entry; the flag must be set before the window is shown.
  window->setWindowFlag(Qt::Tool, true);
  return true;
}

bool HasTaskbarButton(const QWidget* window) {
  return window && window->isWindow() && (window->windowFlags() & Qt::WindowType_Mask) != Qt::Tool;
}

} // namespace os
