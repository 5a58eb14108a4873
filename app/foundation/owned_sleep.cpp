#include "foundation/owned_sleep.h"

#include "foundation/session_clock.h"

#include <memory>
#include <utility>

namespace {

// The timer as a child of its owner: it goes with it, and a sleep on it then resumes with false.
class OwnedTimer final : public QObject {
public:
  OwnedTimer(std::unique_ptr<SessionTimer> timer, QObject* owner) : QObject(owner), m_timer(std::move(timer)) {}
  SessionTimer& timer() { return *m_timer; }

private:
  std::unique_ptr<SessionTimer> m_timer;
};

} // namespace

QCoro::Task<bool> sleepOwnedBy(QPointer<QObject> owner, std::chrono::milliseconds delay, SessionClock* clock) {
  if (!owner) co_return false;
  auto* held = new OwnedTimer(clock ? clock->makeTimer() : QtSessionClock().makeTimer(), owner.data());
  auto sleep = held->timer().sleep(delay); // named: GCC 12 destroys a temporary awaiter twice
  const bool passed = co_await sleep;
  // Still the owner's child: taken down after the timer's own signal has returned.
  if (passed) held->deleteLater();
  co_return passed;
}
