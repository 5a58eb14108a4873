/*
 * Keeps the observable states of a peer's session in a dependency container, under tags built from
 * the peer id and, for boolean options, the option name. The init functions register a state, find
 * hands out a reference to the registered object, and remove drops it, so init has to come before
 * find. Connection type and remote count are not part of the two group functions at the end; their
 * callers set them up separately.
 */
#include "common/shared_state.h"

void PeerBoolOption::init(DependencyContainer& container, const QString& option, const QString& id,
                          const std::function<bool()>& initialValue) {
  if (initialValue) initialValue();
  const QString t = tag(option, id);
  // A repeated init resets the registered object in place instead of replacing it, so references
  // obtained from find stay valid.
  if (container.isRegistered<Value>(t)) container.find<Value>(t).set(false);
  else container.put(std::make_shared<Value>(false), t);
}

PeerBoolOption::Value& PeerBoolOption::find(const DependencyContainer& container, const QString& option, const QString& id) {
  return container.find<Value>(tag(option, id));
}

void PeerBoolOption::remove(DependencyContainer& container, const QString& option, const QString& id) {
  const QString t = tag(option, id);
  // The check lets remove run twice, or without an init, and do nothing.
  if (container.isRegistered<Value>(t)) container.remove<Value>(t);
}

void ConnectionTypeState::init(DependencyContainer& container, const QString& id) {
  // Unlike the boolean options, an existing connection type is left untouched by a second init.
  if (!container.isRegistered<ConnectionType>(tag(id))) container.put(std::make_shared<ConnectionType>(), tag(id));
}

ConnectionType& ConnectionTypeState::find(const DependencyContainer& container, const QString& id) {
  return container.find<ConnectionType>(tag(id));
}

void ConnectionTypeState::remove(DependencyContainer& container, const QString& id) {
  if (container.isRegistered<ConnectionType>(tag(id))) container.remove<ConnectionType>(tag(id));
}

void RemoteCountState::init(DependencyContainer& container) {
  // The tag has no peer id, so a container holds one count; it starts at 1 and a repeated init
  // returns it to 1.
  if (container.isRegistered<Rx<int>>(tag())) container.find<Rx<int>>(tag()).set(1);
  else container.put(std::make_shared<Rx<int>>(1), tag());
}

Rx<int>& RemoteCountState::find(const DependencyContainer& container) { return container.find<Rx<int>>(tag()); }

void initSharedStates(DependencyContainer& c, const QString& id) {
  PrivacyModeState::init(c, id);
  BlockInputState::init(c, id);
  CurrentDisplayState::init(c, id);
  KeyboardEnabledState::init(c, id);
  ShowRemoteCursorState::init(c, id);
  ShowRemoteCursorLockState::init(c, id);
  RemoteCursorMovedState::init(c, id);
  FingerprintState::init(c, id);
  PeerBoolOption::init(c, QString::fromLatin1(kZoomCursorOption), id, [] { return false; });
  UnreadChatCountState::init(c, id);
}

// Drops the same ten states that initSharedStates registers. A state added there needs its line
// here too, or it stays in the container after the peer is gone.
void removeSharedStates(DependencyContainer& c, const QString& id) {
  PrivacyModeState::remove(c, id);
  BlockInputState::remove(c, id);
  CurrentDisplayState::remove(c, id);
  ShowRemoteCursorState::remove(c, id);
  ShowRemoteCursorLockState::remove(c, id);
  KeyboardEnabledState::remove(c, id);
  RemoteCursorMovedState::remove(c, id);
  FingerprintState::remove(c, id);
  PeerBoolOption::remove(c, QString::fromLatin1(kZoomCursorOption), id);
  UnreadChatCountState::remove(c, id);
}
