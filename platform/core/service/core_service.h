#pragma once
// How the core stands: its service, the connection status, the API server, server checks, the
// relay marker of a peer id, and the process-wide counters (transfer jobs, texture keys).

#include <atomic>
#include <cstdint>
#include <string>

namespace core {

class CoreOptions;
class CoreIdentity;

class CoreService {
public:
  // Without a configured API server, requests go to this address, which never resolves.
  static constexpr const char* kDefaultApiServer = "https://api.brisendesk.example";
  // A peer id ending in this mark is reached through a relay.
  static constexpr const char* kRelaySuffix = "/r";

  CoreService(const CoreOptions& options, CoreIdentity& identity);

  void startService();
  // Back to how a fresh process finds it: not started (tests reset the core between cases).
  void stopService();
  bool serviceRunning() const;
  // {"status_num": 1 ready | -1 not ready, "key_confirmed", "id", "video_conn_count"}
  std::string connectStatusJson() const;
  void setVideoConnCount(int count);

  // The "api-server" option without its trailing "/", else the host of the custom ID server over
  // http, else kDefaultApiServer.
  std::string apiServer() const;
  // The empty text when the address reads as host[:port], else a message key.
  static std::string testIfValidServer(const std::string& server);
  // The id to connect to: without its relay mark when it carries one.
  static std::string handleRelayId(const std::string& id);

  int64_t nextTransferJobId();
  int32_t nextTextureKey();

  // The product's virtual printer driver: installed by "install-printer" or by an install with its
  // " printer" option, on a system that takes it. Never installed on this machine's own.
  bool printerDriverInstalled() const { return printerDriverInstalled_; }
  void setPrinterDriverInstalled(bool installed) { printerDriverInstalled_ = installed; }

private:
  const CoreOptions& options_;
  CoreIdentity& identity_;
  std::atomic<bool> started_{false};
  std::atomic<int> videoConnCount_{0};
  std::atomic<int64_t> transferJobId_{0};
  std::atomic<int32_t> textureKey_{0};
  std::atomic<bool> printerDriverInstalled_{false};
};

} // namespace core
