#include "common/periodic_immediate.h"

#include "generated_bridge/detached_task.h"

#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcPeriodic, "brisen.shell.periodic")

namespace {

// The run keeps the callback alive: a coroutine lambda's captures live in the lambda, not in the
// run's frame, and the timer may be gone before the run ends.
QCoro::Task<void> runOnce(std::shared_ptr<const PeriodicCallback> callback) { co_await (*callback)(); }

} // namespace

QTimer* periodic_immediate(std::chrono::milliseconds period, QObject* owner, PeriodicCallback callback) {
  auto shared = std::make_shared<const PeriodicCallback>(std::move(callback));
  const auto run = [shared] { startDetached(runOnce(shared), lcPeriodic(), "a periodic run"); };
  auto* timer = new QTimer(owner);
  timer->setInterval(period);
  QObject::connect(timer, &QTimer::timeout, timer, run);
  timer->start();
  QTimer::singleShot(0, timer, run);
  return timer;
}
