#pragma once
// The state of an OpenID Connect login attempt, as the login dialog polls it. This core has no
// provider to hand the user to: unless a test scripted the answers, an attempt ends at once with a
// failure the dialog shows.

#include <deque>
#include <mutex>
#include <string>

namespace core {

class CoreAccountAuth {
public:
  void start(const std::string& provider, bool rememberMe);
  void cancel();
  // The JSON state of the running attempt, or the empty text when there is none.
  std::string result();

  // The answers of the next queries, in order; the last one repeats. Empty: the built-in failure.
  void script(std::deque<std::string> answers);
  void reset();

private:
  mutable std::mutex mutex_;
  bool running_ = false;
  std::deque<std::string> scripted_;
};

// The access token of a progress answer's login body ({"auth_body": {"type": "access_token",
// "access_token": ...}}), which a real core stores before it reports the body; empty when none.
std::string accessTokenOfAuthResult(const std::string& answer);

} // namespace core
