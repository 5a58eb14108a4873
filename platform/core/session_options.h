#pragma once
// The options the core keeps per peer for its sessions: text options, toggles and UI options.
// Every session with the same peer sees the same values. Thread-safe.

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tavrisol {

class SessionOptionBook {
public:
  // Text options may live in the core's persistent peer store; without one they stay in memory.
  struct PeerStore {
    std::function<std::string(const std::string& peer, const std::string& key)> get;
    std::function<void(const std::string& peer, const std::string& key, const std::string& value)> set;
  };
  void setPeerStore(PeerStore store);

  std::string option(const std::string& peer, const std::string& key) const; // "" when unset
  void setOption(const std::string& peer, const std::string& key, const std::string& value);

  bool toggle(const std::string& peer, const std::string& key) const; // false when unset
  void setToggle(const std::string& peer, const std::string& key, bool value);
  bool flipToggle(const std::string& peer, const std::string& key); // answers the new value

  std::string uiOption(const std::string& peer, const std::string& key) const; // "" when unset
  void setUiOption(const std::string& peer, const std::string& key, const std::string& value);

  // "Remember password": a digest of the password that let the user in, never the password.
  void rememberPassword(const std::string& peer, const std::string& digest);
  void forgetPassword(const std::string& peer);
  std::string rememberedPassword(const std::string& peer) const; // "" when none

private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  PeerStore store_;
  std::map<Key, std::string> options_;
  std::map<Key, bool> toggles_;
  std::map<Key, std::string> uiOptions_;
  std::map<std::string, std::string> remembered_;
};

} // namespace tavrisol
