/*
 * Listens for the core's update answer and, after a delay, sends the request that leads to it. The
 * two halves meet only through the event: the request returns no URL, and the handler stores the
 * one it receives in the window's global state. The pending delays live in the window's dependency
 * container.
 */
#include "common/software_update.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/session_clock.h"

#include <nlohmann/json.hpp>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcSoftwareUpdate, "brisen.shell.update")

namespace {

constexpr auto kCheckSoftwareUpdateFinish = "check_software_update_finish";
constexpr std::chrono::milliseconds kCheckDelay{1000};

// The checks' delays, held by the window: a window that ends first asks nothing.
struct PendingUpdateChecks {
  // Declared before the timers, so it is destroyed after them.
  std::shared_ptr<SessionClock> clock;
  std::vector<std::unique_ptr<SessionTimer>> timers;
};

PendingUpdateChecks& pendingUpdateChecks(AppContext& app) {
  DependencyContainer& container = app.container();
  if (auto* pending = container.tryFind<PendingUpdateChecks>()) return *pending;
  auto pending = std::make_shared<PendingUpdateChecks>();
  // A clock supplied by the context takes precedence; otherwise the delay runs on a Qt clock.
  pending->clock = app.updateCheckClock() ? app.updateCheckClock() : std::make_shared<QtSessionClock>();
  return container.put(std::move(pending));
}

QCoro::Task<void> askForUpdateUrl(AppContext& app) {
  try {
    // The core answers later with the event.
    co_await core(app).mainGetSoftwareUpdateUrl();
  } catch (const std::exception& e) {
    // Caught here because the task runs detached, with no caller to take the exception.
    qCDebug(lcSoftwareUpdate) << "mainGetSoftwareUpdateUrl failed:" << e.what();
  }
}

} // namespace

void checkUpdate(AppContext& app) {
  // Returns before the handler is registered, so a custom client neither asks nor listens.
  if (app.buildFlags().isCustomClient()) return;
  const QString event = QString::fromLatin1(kCheckSoftwareUpdateFinish);
  // Registered before the timer starts, so the handler is in place when the answer comes. The
  // lambda takes app as a parameter because a coroutine's frame keeps its parameters, not the
  // lambda's captures.
  app.platformFFI().registerEventHandler(event, event, coroutineWith([](AppContext& app, const Json& evt) -> QCoro::Task<void> {
    const auto url = evt.find("url");
    if (url != evt.end() && url->is_string()) app.stateGlobal().updateUrl.set(QString::fromStdString(url->get<std::string>()));
    co_return;
  }, std::ref(app)));
  PendingUpdateChecks& pending = pendingUpdateChecks(app);
  // The list owns the timer, which must outlive this function to fire; a further call adds another
  // one.
  pending.timers.push_back(pending.clock->makeTimer());
  pending.timers.back()->start(kCheckDelay, [&app] {
    startDetached(askForUpdateUrl(app), lcSoftwareUpdate(), "the software-update check");
  });
}
