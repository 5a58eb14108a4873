#pragma once
// HTTP requests that the core makes on the app's behalf. Each result is kept under the URL text of
// its request, so the caller polls with exactly the text it sent: " " while the request runs, the
// response JSON {"status_code", "headers", "body"} when it is done, none when it failed. A finished
// result is handed out once: a body may be large, and the caller has it. The URL's fragment is never
// sent: callers that may run two requests to one address tell them apart by it.

#include "http/core_network.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class CoreHttp {
public:
  explicit CoreHttp(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  ~CoreHttp();
  CoreHttp(const CoreHttp&) = delete;
  CoreHttp& operator=(const CoreHttp&) = delete;

  // method: "get", "post", "put" or "delete"; header: a JSON object of texts. A request that cannot
  // be made (another method or scheme, headers that are not such an object) fails at once.
  void request(const std::string& url, const std::string& method, const std::optional<std::string>& body,
               const std::string& header);
  // " " while the request runs; once it has finished, its outcome, which is then forgotten.
  std::optional<std::string> status(const std::string& url);

  // The proxy for later requests, as parseProxy reads it; a proxy that cannot be used fails them.
  void setProxy(const std::string& address, const std::string& username, const std::string& password);

private:
  void finish(const std::string& url, uint64_t generation, std::optional<std::string> outcome);
  void forgetOldResultsLocked();

  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  struct Entry {
    uint64_t generation = 0;
    std::optional<std::string> outcome;
  };
  std::map<std::string, Entry> results_;
  uint64_t nextGeneration_ = 1;
  CoreNetworkThread network_{QStringLiteral("core-http")}; // last: its work ends before the table goes

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static std::size_t keptResults(CoreHttp& self) {
      std::lock_guard lock(self.mutex_);
      return self.results_.size();
    }
  };
};

} // namespace core
