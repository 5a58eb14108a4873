/*
 * Looking the service up before putting it keeps later calls on one instance instead of building
 * another.
 */
#include "common/window_size_service.h"

#include "context/app_context.h"

#include <memory>

WindowSizeService& windowSizeService(AppContext& app) {
  DependencyContainer& container = app.container();
  if (container.isRegistered<WindowSizeService>()) return container.find<WindowSizeService>();
  return container.put(std::make_shared<WindowSizeService>(app.engine()));
}
