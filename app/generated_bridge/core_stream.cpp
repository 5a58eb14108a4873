/*
 * Ends and cancels a stream through state shared with its subscriptions, which hold it weakly and
 * do nothing once it is gone.
 */
#include "generated_bridge/core_stream.h"

namespace bridge::detail {

void StreamStateBase::finish(const std::exception_ptr& error) {
  ended = true;
  // Drops the callbacks on leaving, even by the early return, unless an outer delivery is still
  // running.
  DeliveryGuard guard(*this);
  if (cancelled) return;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      invokeError(e);
    } catch (...) {
      invokeError(BridgeError(std::string("unknown error")));
    }
  }
  // onError may have cancelled, so the flag is read again.
  if (!cancelled) invokeDone();
}

void StreamStateBase::cancel() {
  cancelled = true;
  // During a callback the guard drops the listener later, since a running function object must not
  // be destroyed.
  if (m_delivering == 0) dropListener();
}

} // namespace bridge::detail

void CoreSubscription::cancel() {
  if (auto state = m_state.lock()) state->cancel();
}

bool CoreSubscription::isActive() const {
  auto state = m_state.lock();
  return state && state->listened && !state->cancelled && !state->ended;
}

QString CoreSubscription::portName() const {
  auto state = m_state.lock();
  return state ? state->portName : QString();
}
