#include "desktop/widgets/windows_cm_window_position.h"

#include "context/app_context.h"
#include "common/window_size_service.h"

#include <QLoggingCategory>
#include <QRect>

#include <cmath>
#include <optional>

Q_LOGGING_CATEGORY(lcCmWindowPosition, "brisen.shell.cm_position")

QCoro::Task<void> setWindowsCmWindowBounds(AppContext& app, QSize size) {
  std::optional<WindowInfo> info;
  try {
    info = windowSizeService(app).windowInfo();
  } catch (const std::exception& e) {
    qCDebug(lcCmWindowPosition).noquote() << "Failed to get the CM window screen:" << e.what();
  }
  WindowManager& windowManager = app.windowManager();
  if (!info || !info->screen) {
    co_await windowManager.setSize(size);
    co_await windowManager.setAlignment(WindowAlignment::topRight);
    co_return;
  }
  // The rule scales the size into device pixels to match a visible frame in device pixels. Qt
  // keeps both the window's bounds and the screens in logical pixels, so the size and the
  // visible frame already agree as they are.
  const QRectF visible = info->screen->visibleFrame;
  const QPoint topLeft(int(std::lround(visible.right() - size.width())), int(std::lround(visible.top())));
  co_await windowManager.setBounds(QRect(topLeft, size));
}
