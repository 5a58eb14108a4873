/*
 * Writes the JSON texts that start session windows, move tabs and open monitors, and reads launch
 * texts back into a SessionLaunch. Writers and reader share nothing but the key names, so a key
 * changed on one side must change on the other. Reading is strict: absent and null count as not
 * given, but a value of the wrong kind throws LaunchArgumentsError and no partial launch comes
 * back. The last function renders call arguments for the log, sending maps, lists and ids through
 * the masking helpers first.
 */
#include "common/launch_arguments.h"

#include "context/launch_plan.h"
#include "foundation/json_text.h"

#include <uiengine/value.h>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

using Json = nlohmann::ordered_json;


// Reals with a decimal point, as the receivers read them.
Json screenRectJson(const QRectF& rect) {
  // These are the four edges, not a position and a size: a 1920 by 1080 screen at 1920, 0 gives l
  // 1920.0, t 0.0, r 3840.0, b 1080.0.
  Json r = Json::object();
  r["l"] = double(rect.left());
  r["t"] = double(rect.top());
  r["r"] = double(rect.right());
  r["b"] = double(rect.bottom());
  return r;
}

Json displaysOf(int display, int displayCount) {
  Json displays = Json::array();
  // Display -1 stands for all of them: with a count of 3 it gives [0,1,2], while display 2 gives
  // [2] whatever the count.
  if (display == -1)
    for (int i = 0; i < displayCount; ++i) displays.push_back(i);
  else displays.push_back(display);
  return displays;
}

[[noreturn]] void wrongKind(const char* key, const char* expected) {
  // The message names the key and the expected kind but not the value, so a password of the wrong
  // kind does not end up in the error text.
  throw LaunchArgumentsError(std::string("launch argument \"") + key + "\" is not " + expected);
}

// Absent and null both read as absent.
const Json* present(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return nullptr;
  // Points into `params`, so the result is good only while that value lives and stays unchanged.
  return &*it;
}

std::optional<QString> readText(const Json& params, const char* key) {
  const Json* value = present(params, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongKind(key, "a text");
  return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> readBool(const Json& params, const char* key) {
  const Json* value = present(params, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) wrongKind(key, "a boolean");
  return value->get<bool>();
}

// An integer written as one (never a real) that fits in an int: a larger one would wrap.
int intIn(const Json& value, const char* key, const char* expected) {
  const std::optional<int> number = value.is_number_integer() ? json_text::intOf(value) : std::nullopt;
  if (!number) wrongKind(key, expected);
  return *number;
}

std::optional<int> readInt(const Json& params, const char* key) {
  const Json* value = present(params, key);
  if (!value) return std::nullopt;
  return intIn(*value, key, "an integer from -2147483648 to 2147483647");
}

double readNumber(const Json& rect, const char* key) {
  auto it = rect.find(key);
  // Stricter than the readers above: a missing or null edge throws, since a rectangle cannot do
  // without one. Whole numbers are accepted as well as reals.
  if (it == rect.end() || !it->is_number()) wrongKind(key, "a number");
  return it->get<double>();
}

bool isRemoteKind(WindowType kind) { return kind == WindowType::RemoteDesktop || kind == WindowType::ViewCamera; }

Json valueToJson(const uiengine::Value& value) {
  using K = uiengine::Value::Kind;
  switch (value.kind()) {
  case K::Null: return nullptr;
  case K::Bool: return value.asBool();
  case K::Int32:
  case K::Int64: return value.asInt();
  case K::Double: return value.asDouble();
  case K::String: return value.asString().toStdString();
  // Only the length is kept, so raw bytes stay out of the result and the text remains valid JSON.
  case K::Uint8List: return "<" + std::to_string(value.asBytes().size()) + " bytes>";
  case K::Int32List: return Json(value.asInt32List());
  case K::Int64List: return Json(value.asInt64List());
  case K::Float64List: return Json(value.asFloat64List());
  case K::List: {
    Json list = Json::array();
    for (const auto& element : value.asList()) list.push_back(valueToJson(element));
    return list;
  }
  case K::Map: {
    Json map = Json::object();
    for (const auto& [key, element] : value.asMap())
      map[key.isString() ? key.asString().toStdString() : key.toString().toStdString()] = valueToJson(element);
    return map;
  }
  }
  return nullptr;
}

} // namespace

QString newSessionLaunchJson(const SessionLaunchRequest& request) {
  Json params = Json::object();
  params["type"] = int(request.type);
  params["id"] = request.peerId.toStdString();
  // The password and forceRelay keys are always there, null when unset, while the optional keys
  // below are left out. readSessionLaunch treats both forms as not given.
  params["password"] = json_text::textOrNull(request.password);
  params["forceRelay"] = json_text::boolOrNull(request.forceRelay);
  if (request.switchUuid) params["switch_uuid"] = request.switchUuid->toStdString();
  // A port-forward launch must have this set, because readSessionLaunch refuses that kind without
  // it.
  if (request.isRDP) params["isRDP"] = *request.isRDP;
  if (request.isSharedPassword) params["isSharedPassword"] = *request.isSharedPassword;
  if (request.connToken) params["connToken"] = request.connToken->toStdString();
  if (!request.loginMethod.isEmpty()) params["loginMethod"] = request.loginMethod.toStdString();
  return json_text::dump(params);
}

QString newTerminalLaunchJson(const QString& peerId, const std::optional<QString>& password,
                              std::optional<bool> forceRelay, std::optional<bool> isSharedPassword,
                              const std::optional<QString>& connToken, const QString& loginMethod) {
  Json params = Json::object();
  params["type"] = int(WindowType::Terminal);
  params["id"] = peerId.toStdString();
  params["password"] = json_text::textOrNull(password);
  params["forceRelay"] = json_text::boolOrNull(forceRelay);
  // Unlike in newSessionLaunchJson, an unset isSharedPassword or connToken is written as null here
  // instead of being left out.
  params["isSharedPassword"] = json_text::boolOrNull(isSharedPassword);
  params["connToken"] = json_text::textOrNull(connToken);
  if (!loginMethod.isEmpty()) params["loginMethod"] = loginMethod.toStdString();
  return json_text::dump(params);
}

QString moveTabLaunchJson(WindowType type, const QString& peerId, int tabWindowId, const QUuid& sessionId) {
  Json params = Json::object();
  params["type"] = int(type);
  params["id"] = peerId.toStdString();
  params["tab_window_id"] = tabWindowId;
  // The session must be a real one: readSessionLaunch takes a null UUID for an unreadable id and
  // throws.
  params["session_id"] = sessionId.toString(QUuid::WithoutBraces).toStdString();
  return json_text::dump(params);
}

QString openMonitorLaunchJson(WindowType type, const QString& peerId, int tabWindowId, int display, int displayCount,
                              const std::optional<QRectF>& screenRect) {
  Json params = Json::object();
  params["type"] = int(type);
  params["id"] = peerId.toStdString();
  params["tab_window_id"] = tabWindowId;
  params["display"] = display;
  // The list is spelled out beside the plain number, so for display -1 the new window gets both -1
  // and each index, without needing the count.
  params["displays"] = displaysOf(display, displayCount);
  if (screenRect) params["screen_rect"] = screenRectJson(*screenRect);
  return json_text::dump(params);
}

QString openMonitorRequestJson(int windowId, const QString& peerId, int display, int displayCount, WindowType windowType,
                               const std::optional<QRectF>& screenRect) {
  // A request to an existing window rather than launch arguments: it has its own key names and
  // sends the count instead of the list. Having no "id", it would be refused by readSessionLaunch;
  // only "screen_rect" has the same form in both.
  Json params = Json::object();
  params["window_id"] = windowId;
  params["peer_id"] = peerId.toStdString();
  params["display"] = display;
  params["display_count"] = displayCount;
  params["window_type"] = int(windowType);
  if (screenRect) params["screen_rect"] = screenRectJson(*screenRect);
  return json_text::dump(params);
}

std::optional<QRectF> parseParamScreenRect(const Json& params) {
  const Json* rect = present(params, "screen_rect");
  if (!rect) return std::nullopt;
  if (!rect->is_object()) wrongKind("screen_rect", "a map");
  // Built from two corners, so l 100, t 50, r 500, b 350 gives a rectangle 400 wide and 300 high.
  return QRectF(QPointF(readNumber(*rect, "l"), readNumber(*rect, "t")),
                QPointF(readNumber(*rect, "r"), readNumber(*rect, "b")));
}

SessionLaunch readSessionLaunch(const Json& params, WindowType kind) {
  // The kind comes from the caller; the "type" key is not looked at. Keys that do not belong to
  // the kind are not read either, so a malformed "displays" does not stop a terminal launch.
  if (!params.is_object()) throw LaunchArgumentsError("launch arguments are not a JSON object");
  SessionLaunch launch;
  const std::optional<QString> id = readText(params, "id");
  if (!id) throw LaunchArgumentsError("launch arguments without \"id\"");
  launch.id = *id;
  launch.password = readText(params, "password");
  launch.loginMethod = readText(params, "loginMethod").value_or(QString());
  launch.forceRelay = readBool(params, "forceRelay");
  launch.isSharedPassword = readBool(params, "isSharedPassword");
  // A remote desktop launch ignores this key even when newSessionLaunchJson has written it.
  if (kind != WindowType::RemoteDesktop) launch.connToken = readText(params, "connToken");
  if (isRemoteKind(kind)) {
    if (kind == WindowType::RemoteDesktop) launch.switchUuid = readText(params, "switch_uuid");
    if (const std::optional<QString> sessionId = readText(params, "session_id")) {
      // fromString reports a malformed text by returning a null UUID, so the check below is what
      // catches it.
      const QUuid uuid = QUuid::fromString(*sessionId);
      if (uuid.isNull()) wrongKind("session_id", "a UUID");
      launch.sessionId = uuid;
    }
    launch.tabWindowId = readInt(params, "tab_window_id");
    launch.display = readInt(params, "display");
    if (const Json* displays = present(params, "displays")) {
      if (!displays->is_array()) wrongKind("displays", "a list");
      std::vector<int> list;
      // One bad element, null included, refuses the whole list; nothing is skipped, so positions
      // and length stay as sent.
      for (const Json& d : *displays) list.push_back(intIn(d, "displays", "a list of integers that fit in 32 bits"));
      launch.displays = std::move(list);
    }
    launch.screenRect = parseParamScreenRect(params);
  }
  if (kind == WindowType::PortForward) {
    launch.isRDP = readBool(params, "isRDP");
    if (!launch.isRDP) throw LaunchArgumentsError("port-forward launch arguments without \"isRDP\"");
  }
  if (kind == WindowType::Terminal) {
    // The core takes the id as a signed 32-bit number, and 0 is what an unreadable id of its
    // events reads as: only 1 to 2^31 - 1 name a terminal.
    if (const Json* id = present(params, "terminalId")) {
      constexpr const char* kTerminalIds = "a terminal id from 1 to 2147483647";
      // intIn turns away reals and anything above 2147483647, and the check below turns away 0 and
      // negatives. Both give the same message.
      const int terminalId = intIn(*id, "terminalId", kTerminalIds);
      if (terminalId < 1) wrongKind("terminalId", kTerminalIds);
      launch.terminalId = terminalId;
    }
  }
  return launch;
}

SessionLaunch readSessionLaunch(const QString& launchJson, WindowType kind) {
  const Json params = json_text::parseOrDiscarded(launchJson);
  // Tested before the other overload sees the value, which would otherwise report broken JSON as
  // merely not an object. The text itself is left out of the message, since it can hold a
  // password.
  if (params.is_discarded()) throw LaunchArgumentsError("launch arguments are not JSON");
  return readSessionLaunch(params, kind);
}

QString loggableCallArgument(const uiengine::Value& argument) {
  if (argument.isString()) {
    const QString& text = argument.asString();
    // Any text that is not a JSON map or list is one value: a peer id ("active_session") at most.
    const Json parsed = json_text::parseOrDiscarded(text);
    return parsed.is_object() || parsed.is_array() ? maskSecretsInJson(text) : loggablePeerId(text);
  }
  // Native maps and lists become JSON text first, so they pass through the same masking as
  // arguments that arrive as text.
  if (argument.isMap() || argument.isList()) return maskSecretsInJson(json_text::dump(valueToJson(argument)));
  return argument.toString();
}
