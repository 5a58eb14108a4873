/*
 * Keeps text options, toggles, UI options and password digests in maps keyed by peer, behind one
 * mutex. Text options go to the peer store's functions when they are set; the other values stay in
 * memory. Reading an unset value gives an empty text or false and adds no entry.
 */
#include "session_options.h"

namespace tavrisol {

// Values already set in memory are not copied into the new store, and option no longer reads them
// once the store has a get.
void SessionOptionBook::setPeerStore(PeerStore store) {
  std::lock_guard lock(mutex_);
  store_ = std::move(store);
}

std::string SessionOptionBook::option(const std::string& peer, const std::string& key) const {
  std::function<std::string(const std::string&, const std::string&)> get;
  {
    std::lock_guard lock(mutex_);
    if (!store_.get) {
      auto it = options_.find({peer, key});
      return it == options_.end() ? std::string() : it->second;
    }
    // The function is copied under the lock and called after it is released, so a slow store does
    // not hold up other callers, and one that calls back into this book does not deadlock.
    get = store_.get;
  }
  return get(peer, key);
}

void SessionOptionBook::setOption(const std::string& peer, const std::string& key, const std::string& value) {
  std::function<void(const std::string&, const std::string&, const std::string&)> set;
  {
    std::lock_guard lock(mutex_);
    // Tested apart from get, so each direction falls back to memory on its own.
    if (!store_.set) {
      options_[{peer, key}] = value;
      return;
    }
    set = store_.set;
  }
  set(peer, key, value);
}

bool SessionOptionBook::toggle(const std::string& peer, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = toggles_.find({peer, key});
  return it != toggles_.end() && it->second;
}

void SessionOptionBook::setToggle(const std::string& peer, const std::string& key, bool value) {
  std::lock_guard lock(mutex_);
  toggles_[{peer, key}] = value;
}

bool SessionOptionBook::flipToggle(const std::string& peer, const std::string& key) {
  std::lock_guard lock(mutex_);
  // A missing toggle is created as false here, so the first flip answers true. Reading and writing
  // under one lock keeps two flips at once from losing one.
  bool& v = toggles_[{peer, key}];
  v = !v;
  return v;
}

std::string SessionOptionBook::uiOption(const std::string& peer, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = uiOptions_.find({peer, key});
  return it == uiOptions_.end() ? std::string() : it->second;
}

void SessionOptionBook::setUiOption(const std::string& peer, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  uiOptions_[{peer, key}] = value;
}

void SessionOptionBook::rememberPassword(const std::string& peer, const std::string& digest) {
  std::lock_guard lock(mutex_);
  remembered_[peer] = digest;
}

void SessionOptionBook::forgetPassword(const std::string& peer) {
  std::lock_guard lock(mutex_);
  remembered_.erase(peer);
}

std::string SessionOptionBook::rememberedPassword(const std::string& peer) const {
  std::lock_guard lock(mutex_);
  auto it = remembered_.find(peer);
  return it == remembered_.end() ? std::string() : it->second;
}

} // namespace tavrisol
