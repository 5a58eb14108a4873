/*
 * Switches the platform's display lock on when the first key is added and off when the last one
 * goes, so that several pages can hold it independently. The m_enabled flag spares the platform a
 * call while nothing changes, for instance when a second key joins.
 */
#include "common/wakelock_manager.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/app_context.h"
#include "native/wakelock.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcWakelockManager, "brisen.shell.wakelock")

WakelockManager::WakelockManager(AppContext& app) : m_app(app), m_wakelock(std::make_unique<Wakelock>(app.engine())) {}

WakelockManager::~WakelockManager() = default;

void WakelockManager::enable(const QString& key) {
  const QString option = QStringLiteral("keep-awake-during-outgoing-sessions");
  bool keepAwake = true; // as when the option is unset
  try {
    keepAwake = mainGetLocalBoolOptionSync(m_app, option);
  } catch (const std::exception& e) {
    // A failed read leaves the default in place, so the display is still kept awake.
    qCDebug(lcWakelockManager) << "reading" << option << "failed:" << e.what();
  }
  if (!keepAwake) return;
  m_enabledKeys.insert(key);
  if (!m_enabled) toggle(true);
}

void WakelockManager::disable(const QString& key) {
  // Erasing a key that was not held does nothing, so a page may disable without a matching enable.
  m_enabledKeys.erase(key);
  if (m_enabledKeys.empty() && m_enabled) toggle(false);
}

void WakelockManager::toggle(bool enable) {
  m_enabled = enable;
  // Nobody waits for the platform; the channel keeps the calls in order.
  startDetached(m_wakelock->toggle(enable), lcWakelockManager(), enable ? "keeping the display awake" : "letting the display sleep");
}

WakelockManager& wakelockManager(AppContext& app) {
  DependencyContainer& container = app.container();
  if (!container.isRegistered<WakelockManager>()) return container.put(std::make_shared<WakelockManager>(app));
  return container.find<WakelockManager>();
}
