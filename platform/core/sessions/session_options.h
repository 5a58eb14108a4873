#pragma once
// What the core keeps per peer for its sessions: text options, toggles (options holding "Y" or
// "N"), UI options, the remembered password's digest and the port forwards. Every session with
// the same peer sees the same values. Implementations are thread-safe.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tavrisol {

class SessionPeerStore {
public:
  virtual ~SessionPeerStore() = default;

  virtual std::string option(const std::string& peer, const std::string& key) const = 0; // "" when unset
  virtual void setOption(const std::string& peer, const std::string& key, const std::string& value) = 0;
  virtual std::string uiOption(const std::string& peer, const std::string& key) const = 0; // "" when unset
  virtual void setUiOption(const std::string& peer, const std::string& key, const std::string& value) = 0;

  // "Remember password": a digest of the password that let the user in, never the password.
  virtual std::string rememberedPassword(const std::string& peer) const = 0; // "" when none
  virtual void rememberPassword(const std::string& peer, const std::string& digest) = 0;
  virtual void forgetPassword(const std::string& peer) = 0;

  // A JSON list of [local port, remote host, remote port], one per local port.
  virtual nlohmann::ordered_json portForwards(const std::string& peer) const = 0;
  virtual void addPortForward(const std::string& peer, int32_t localPort, const std::string& remoteHost,
                              int32_t remotePort) = 0;
  virtual void removePortForward(const std::string& peer, int32_t localPort) = 0;

  bool toggle(const std::string& peer, const std::string& key) const { return option(peer, key) == "Y"; }
  void setToggle(const std::string& peer, const std::string& key, bool value) {
    setOption(peer, key, value ? "Y" : "N");
  }
  // Answers the new value.
  bool flipToggle(const std::string& peer, const std::string& key);

private:
  std::mutex flipMutex_; // a flip is a read and a write
};

// Kept in memory, for a core without a peer store of its own and for tests.
class MemoryPeerStore : public SessionPeerStore {
public:
  std::string option(const std::string& peer, const std::string& key) const override;
  void setOption(const std::string& peer, const std::string& key, const std::string& value) override;
  std::string uiOption(const std::string& peer, const std::string& key) const override;
  void setUiOption(const std::string& peer, const std::string& key, const std::string& value) override;
  std::string rememberedPassword(const std::string& peer) const override;
  void rememberPassword(const std::string& peer, const std::string& digest) override;
  void forgetPassword(const std::string& peer) override;
  nlohmann::ordered_json portForwards(const std::string& peer) const override;
  void addPortForward(const std::string& peer, int32_t localPort, const std::string& remoteHost,
                      int32_t remotePort) override;
  void removePortForward(const std::string& peer, int32_t localPort) override;

private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> options_;
  std::map<Key, std::string> uiOptions_;
  std::map<std::string, std::string> remembered_;
  std::map<std::string, std::map<int32_t, std::pair<std::string, int32_t>>> forwards_;
};

} // namespace tavrisol
