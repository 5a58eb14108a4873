#pragma once
// Between the wire and the sessions: stream items and cursor images as the core posts them, a
// session stream over a port, finding the session a call names, and handlers built on that.

#include "wire/core_value.h"
#include "wire/handler_registry.h"
#include "sessions/session.h"
#include "sessions/session_items.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrisol {

// [0, text], [1, display], [2, display, gpu], [3, id, hotx, hoty, width, height, colors].
CoreValue sessionItemValue(const SessionItem& item);
// [hotx, hoty, width, height, colors], or null when there is no such cursor.
CoreValue cursorShapeValue(const std::optional<SessionCursorItem>& cursor);
// Posts each item to the port as [0, item] and the end as [2]; a refused post tells the session
// that nobody listens any more.
SessionStream portStream(int64_t port);

// The session named by the request's uuid argument; none when the core has no such session.
// Throws CoreFailure when the argument is not a session id at all.
std::shared_ptr<Session> sessionOf(const CoreRequest& request, size_t index);

// Answers with `act` on the session named by the uuid argument at `index`, or with `fallback` when
// the core has no such session (a window may still call after its session closed).
template <class Act>
std::optional<CoreValue> withSession(const CoreRequest& request, size_t index, CoreValue fallback, Act act) {
  auto session = sessionOf(request, index);
  if (!session) return fallback;
  return act(*session);
}

// Registers `op` to run `act(session, request)` on the session named by the first argument and to
// answer nothing, also when the core no longer holds that session.
template <class Act> HandlerRegistration acting(const char* op, Act act) {
  return {op, [act](const CoreRequest& r) {
            return withSession(r, 0, CoreValue(), [&](Session& s) {
              act(s, r);
              return CoreValue();
            });
          }};
}

// Registers `op`, a call that only reaches the peer, to keep its arguments after the session id
// under these names in the session's input log.
HandlerRegistration recorded(const char* op, std::vector<const char*> names);

// The peer's setting, else the user's default, else the given one.
std::string sessionSetting(Session& session, const std::string& key, const std::string& fallback);

// Optional texts and numbers: none when empty.
inline CoreValue textOrNull(const std::optional<std::string>& text) { return text ? CoreValue(*text) : CoreValue(); }
// A count or index of the wire's usize kind as the core's 64-bit integer.
inline uint64_t unsignedArg(const CoreRequest& request, size_t index) { return uint64_t(request.integer(index)); }
// An i32 list argument; empty when the argument is none.
std::vector<int> intListArg(const CoreRequest& request, size_t index);

} // namespace tavrisol
