/*
 * Translates between wire values and session calls. Incoming requests are resolved to a session
 * and their arguments unpacked; outgoing items become tagged lists posted to a port. Settings are
 * looked up here as well, so the handlers share one order of fallbacks.
 */
#include "sessions/session_wire.h"

#include "wire/core_posting.h"
#include "sessions/session_core.h"
#include "sessions/session_input.h"

namespace tavrisol {

namespace {

// The leading number tells the receiver which kind of item follows, so it must stay in step with
// the reader. std::visit needs an overload for each alternative of SessionItem.
struct ItemValue {
  CoreValue operator()(const SessionEventItem& e) const { return CoreValue::List{0, e.text}; }
  CoreValue operator()(const SessionRgbaItem& r) const { return CoreValue::List{1, r.display}; }
  CoreValue operator()(const SessionTextureItem& t) const { return CoreValue::List{2, t.display, t.gpu}; }
  CoreValue operator()(const SessionCursorItem& c) const {
    return CoreValue::List{3, c.id, c.hotx, c.hoty, c.width, c.height, Bytes{c.colors}};
  }
};

} // namespace

std::string sessionSetting(Session& session, const std::string& key, const std::string& fallback) {
  auto v = session.context().options.option(session.peerId(), key);
  // Empty text counts as unset at both levels, so a peer cannot override a default with "".
  if (v.empty()) v = session.context().userDefault(key);
  return v.empty() ? fallback : v;
}

CoreValue sessionItemValue(const SessionItem& item) { return std::visit(ItemValue{}, item); }

CoreValue cursorShapeValue(const std::optional<SessionCursorItem>& cursor) {
  if (!cursor) return CoreValue();
  return CoreValue::List{cursor->hotx, cursor->hoty, cursor->width, cursor->height, Bytes{cursor->colors}};
}

SessionStream portStream(int64_t port) {
  // The session posts from its own worker thread, in order; nothing else posts to this port.
  return {[port](const SessionItem& item) {
            // The outer 0 marks an item and the inner number its kind: the event "x" is posted as
            // [0, [0, "x"]].
            return postNow(port, CoreValue::List{0, sessionItemValue(item)});
          },
          [port] { postNow(port, CoreValue::List{2}); }};
}

std::vector<int> intListArg(const CoreRequest& request, size_t index) {
  const auto* list = std::get_if<Int32List>(&request.arg(index).storage());
  if (!list) return {};
  return std::vector<int>(list->data.begin(), list->data.end());
}

std::shared_ptr<Session> sessionOf(const CoreRequest& request, size_t index) {
  std::string id = request.uuidText(index);
  // A malformed id is a caller error and throws; a well-formed but unknown one gives a null
  // pointer, which withSession turns into the fallback.
  if (id.empty()) throw CoreFailure("INVALID_SESSION_ID", "A session id is 16 bytes");
  return coreSessions().find(id);
}

HandlerRegistration recorded(const char* op, std::vector<const char*> names) {
  return acting(op, [op, names = std::move(names)](Session& s, const CoreRequest& r) {
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    // Names start at argument 1, after the session id: for session_set_size, "width" is i = 1 and
    // reads argument 2.
    for (size_t i = 0; i < names.size(); ++i) args[names[i]] = r.arg(i + 1).toJson();
    s.input().record(op, args);
  });
}

} // namespace tavrisol
