#pragma once
// The state of an OpenID Connect login attempt, as the login dialog polls it. This core has no
// provider to hand the user to, so an attempt ends at once with a failure the dialog shows.

#include <mutex>
#include <string>

namespace core {

class CoreAccountAuth {
public:
  void start(const std::string& provider, bool rememberMe);
  void cancel();
  // The JSON state of the running attempt, or the empty text when there is none.
  std::string result() const;

private:
  mutable std::mutex mutex_;
  bool running_ = false;
};

} // namespace core
