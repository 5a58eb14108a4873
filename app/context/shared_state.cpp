/*
 * Sets up, looks up and removes the observables that the screens of a window share through its
 * dependency container, each under its own string tag. The states that go with a session are run
 * as one list by initSharedStates and removeSharedStates, so setup and removal cover the same
 * members for the same peer id. The connection type and the remote tab count stand outside that
 * list and have to be set up by their own init calls before find is used.
 */
#include "context/shared_state.h"

void PeerBoolOption::init(DependencyContainer& container, const QString& option, const QString& id,
                          const std::function<bool()>& initialValue) {
  // An empty function is skipped, since calling an empty std::function throws
  // std::bad_function_call.
  if (initialValue) initialValue();
  const QString t = tag(option, id);
  // A registered flag is reset in place, not replaced, so references taken earlier through find
  // still point at the live object.
  if (container.isRegistered<Value>(t)) container.find<Value>(t).set(false);
  else container.put(std::make_shared<Value>(false), t);
}

PeerBoolOption::Value& PeerBoolOption::find(const DependencyContainer& container, const QString& option, const QString& id) {
  return container.find<Value>(tag(option, id));
}

void PeerBoolOption::remove(DependencyContainer& container, const QString& option, const QString& id) {
  const QString t = tag(option, id);
  if (container.isRegistered<Value>(t)) container.remove<Value>(t);
}

void ConnectionTypeState::init(DependencyContainer& container, const QString& id) {
  // A second init for the same peer leaves the secure, direct and stream type values already
  // reported as they are.
  if (!container.isRegistered<ConnectionType>(tag(id))) container.put(std::make_shared<ConnectionType>(), tag(id));
}

ConnectionType& ConnectionTypeState::find(const DependencyContainer& container, const QString& id) {
  return container.find<ConnectionType>(tag(id));
}

void ConnectionTypeState::remove(DependencyContainer& container, const QString& id) {
  if (container.isRegistered<ConnectionType>(tag(id))) container.remove<ConnectionType>(tag(id));
}

void RemoteCountState::init(DependencyContainer& container) {
  // The count starts at 1, not 0, and a repeated init puts it back: 3 becomes 1.
  if (container.isRegistered<Rx<int>>(tag())) container.find<Rx<int>>(tag()).set(1);
  else container.put(std::make_shared<Rx<int>>(1), tag());
}

Rx<int>& RemoteCountState::find(const DependencyContainer& container) { return container.find<Rx<int>>(tag()); }

namespace {

// The zoom-cursor flag in the shape of the other per-peer states.
struct ZoomCursorState {
  static void init(DependencyContainer& c, const QString& id) {
    // For the peer id "123" the flag's tag is "peer_{zoom-cursor}_123".
    PeerBoolOption::init(c, QString::fromLatin1(kZoomCursorOption), id, [] { return false; });
  }
  static void remove(DependencyContainer& c, const QString& id) {
    PeerBoolOption::remove(c, QString::fromLatin1(kZoomCursorOption), id);
  }
};

// The per-peer states of a session, in the order they are set up; removal takes the same order.
template <class... States> struct PeerStateList {
  // The comma fold runs left to right, so the order of the type list is the order of the calls.
  static void init(DependencyContainer& c, const QString& id) { (States::init(c, id), ...); }
  static void remove(DependencyContainer& c, const QString& id) { (States::remove(c, id), ...); }
};
using SessionPeerStates =
    PeerStateList<PrivacyModeState, BlockInputState, CurrentDisplayState, KeyboardEnabledState, ShowRemoteCursorState,
                  ShowRemoteCursorLockState, RemoteCursorMovedState, FingerprintState, ZoomCursorState,
                  UnreadChatCountState>;

} // namespace

// Running it again for a known peer resets these states to their initial values, except
// PrivacyModeState, which keeps its value.
void initSharedStates(DependencyContainer& c, const QString& id) { SessionPeerStates::init(c, id); }

void removeSharedStates(DependencyContainer& c, const QString& id) { SessionPeerStates::remove(c, id); }
