/*
 * Answers the calls that other windows send to the main window. One handler on the engine passes
 * each call to a dispatcher that picks a branch by method name; small readers check the loosely
 * typed arguments and throw on a wrong type, and the work goes on to the window manager, the
 * connection code or the host channel. Some calls are awaited, others are started and answered at
 * once. Separately, a listener reads the manager's active window ids and, once none is left,
 * closes the session windows and then the main one.
 */
#include "desktop/pages/main_window_calls.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "models/user_model.h"
#include "generated_bridge/detached_task.h"
#include "common/launch_arguments.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "native/tv_platform_channel.h"
#include "native/window_manager.h"
#include "plugins/casement/casement.h"
#include "foundation/json_text.h"
#include "utils/multi_window_manager.h"

#include <uiengine/engine.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcMainCalls, "brisen.shell.main_window")

namespace {

using uiengine::MethodCall;
using uiengine::Value;

// Not caught in this code: thrown inside the handler's coroutine, it is stored in the task and
// rethrown to whoever awaits the answer.
class BadCallArgument : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A missing key and a key holding null both come back as null, so the readers below need one test
// for both. The reference points into `map` or at the shared null and must not outlive the map.
const Value& entry(const Value& map, const char* key) {
  static const Value null;
  const Value* value = map.find(QLatin1String(key));
  return value ? *value : null;
}

// Missing or null counts as false; another type is refused, so 1 or "true" throws instead of being
// converted.
bool flag(const Value& map, const char* key) {
  const Value& value = entry(map, key);
  if (value.isNull()) return false;
  if (!value.isBool()) throw BadCallArgument(std::string(key) + " is not a boolean");
  return value.asBool();
}

// Unlike `flag`, this keeps "not said" apart from false, and the caller passes that difference on.
std::optional<bool> optionalFlag(const Value& map, const char* key) {
  const Value& value = entry(map, key);
  if (value.isNull()) return std::nullopt;
  if (!value.isBool()) throw BadCallArgument(std::string(key) + " is not a boolean");
  return value.asBool();
}

std::optional<QString> optionalText(const Value& map, const char* key) {
  const Value& value = entry(map, key);
  if (value.isNull()) return std::nullopt;
  if (!value.isString()) throw BadCallArgument(std::string(key) + " is not a text");
  return value.asString();
}

int windowIdIn(const Value& arguments) {
  const Value& id = entry(arguments, "id");
  if (!id.isInt()) throw BadCallArgument("the window id is not an integer: " + arguments.toString().toStdString());
  return int(id.asInt());
}

QString textOf(const MethodCall& call) {
  if (!call.arguments.isString()) throw BadCallArgument(call.method.toStdString() + " needs a text");
  return call.arguments.asString();
}

// Taken by value, the request lives in the coroutine's frame while the connection is awaited. Only
// the id is required: flags default to false, and a missing password or token stays absent instead
// of becoming an empty text.
QCoro::Task<Value> connectFromWindow(AppContext& app, Value request) {
  if (!request.isMap()) throw BadCallArgument("connect needs a map");
  const std::optional<QString> id = optionalText(request, "id");
  if (!id) throw BadCallArgument("connect needs an id");
  // "isSharedPassword" goes on with the password it describes, as `connect` in this window passes
  // it: dropped, an address book's shared password would reach the core as one the user typed, and
  // the same connection asked for from a session window would open differently than from here.
  co_await connectMainDesktop(app, *id, flag(request, "forceRelay"), flag(request, "isFileTransfer"), flag(request, "isRDP"),
                              flag(request, "isTcpTunneling"), flag(request, "isTerminal"), flag(request, "isViewCamera"),
                              optionalText(request, "loginMethod").value_or(QString()), optionalText(request, "password"),
                              optionalText(request, "connToken"), optionalFlag(request, "isSharedPassword"));
  co_return Value();
}

// The match is exact, case included. "Unknown" is a name like the others and gives
// WindowType::Unknown, whereas a name outside the table gives none.
std::optional<WindowType> windowTypeNamed(const QString& name) {
  static constexpr std::pair<const char*, WindowType> kNames[] = {
      {"Main", WindowType::Main},           {"RemoteDesktop", WindowType::RemoteDesktop},
      {"FileTransfer", WindowType::FileTransfer}, {"ViewCamera", WindowType::ViewCamera},
      {"PortForward", WindowType::PortForward}, {"Terminal", WindowType::Terminal},
      {"Unknown", WindowType::Unknown}};
  for (const auto& [text, type] : kNames)
    if (name == QLatin1String(text)) return type;
  return std::nullopt;
}

// "<window id>,<peer id>,<session id>,<window type name>". Every piece is checked before anything
// moves, and each bad piece gets its own line.
QCoro::Task<Value> moveTabToNewWindow(AppContext& app, QString argument) {
  // Splitting gives at least one piece, even for an empty text, so parts[0] can be read before the
  // count is checked.
  const QStringList parts = argument.split(QLatin1Char(','));
  bool ok = false;
  const int windowId = parts[0].toInt(&ok);
  if (!ok)
    qCWarning(lcMainCalls).noquote()
        << QStringLiteral("Failed to parse window id '%1': '%2' is not an integer").arg(argument, parts[0]);
  std::optional<WindowType> kind;
  // The count is tested first because parts[3] exists only from four pieces on; pieces after the
  // fourth are ignored.
  if (parts.size() < 4)
    qCWarning(lcMainCalls).noquote()
        << QStringLiteral("Failed to parse window type '%1': %2 pieces, not 4").arg(argument).arg(parts.size());
  else if (!(kind = windowTypeNamed(parts[3])))
    qCWarning(lcMainCalls).noquote()
        << QStringLiteral("Failed to parse window type '%1': no window kind is named '%2'").arg(argument, parts[3]);
  // Both checks above have run by now: "x,7" logs a bad window id and then 2 pieces instead of 4,
  // and only then is the null answer given.
  if (!ok || !kind) co_return Value();
  const QUuid sessionId = QUuid::fromString(parts[2]);
  if (sessionId.isNull()) {
    qCWarning(lcMainCalls).noquote() << QStringLiteral("Failed to parse session id '%1': not a UUID").arg(parts[2]);
    co_return Value();
  }
  co_await app.tavriSolWinManager().moveTabToNewWindow(windowId, parts[1], sessionId, *kind);
  co_return Value();
}

QCoro::Task<Value> openMonitorSession(AppContext& app, QString argument) {
  const nlohmann::ordered_json request = json_text::parse(argument);
  // Reads a required whole number: a missing key, a text and a fraction such as 1.5 all throw with
  // the key's name.
  const auto integer = [&request](const char* key) {
    auto it = request.find(key);
    if (it == request.end() || !it->is_number_integer()) throw BadCallArgument(std::string(key) + " is not an integer");
    return int(it->get<int64_t>());
  };
  auto peer = request.find("peer_id");
  if (peer == request.end() || !peer->is_string()) throw BadCallArgument("peer_id is not a text");
  co_await app.tavriSolWinManager().openMonitorSession(integer("window_id"), QString::fromStdString(peer->get<std::string>()),
                                                       integer("display"), integer("display_count"),
                                                       parseParamScreenRect(request), integer("window_type"));
  co_return Value();
}

QCoro::Task<Value> remoteWindowCoords(AppContext& app, QString argument) {
  bool ok = false;
  const int askingWindowId = argument.toInt(&ok);
  if (!ok) co_return Value();
  const QStringList coords = co_await app.tavriSolWinManager().getOtherRemoteWindowCoords(askingWindowId);
  // Begun as an array, so that having no coordinates gives an empty list; a default-made value
  // would be null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const QString& text : coords) list.push_back(text.toStdString());
  co_return Value(json_text::dump(list));
}

// The signed-in user is read again when another window changed the account.
void refreshCurrentUser(UserModel& user) {
  // Not waited for: the caller only tells this window that the account changed.
  startDetached(user.refreshCurrentUser(), lcMainCalls(), "refresh_current_user");
}

} // namespace

QCoro::Task<Value> handleMainWindowCall(AppContext& app, UserModel& user, MethodCall call, int fromWindowId) {
  // The call is the coroutine's own copy, so this reference stays valid across the awaits; the
  // connect branch moves only the arguments out.
  const QString& method = call.method;
  if (method != QLatin1String("bump_mouse"))
    qCDebug(lcMainCalls).noquote() << QStringLiteral("[Main] call %1 with args %2 from window %3")
                                          .arg(method, loggableCallArgument(call.arguments))
                                          .arg(fromWindowId);
  TavriSolMultiWindowManager& manager = app.tavriSolWinManager();
  // The window id comes from the arguments, not from `fromWindowId`. This branch waits for the
  // registration before it answers; "hide" does not wait, but reads its id before starting the
  // detached task, so a bad id still reaches the caller.
  if (method == QLatin1String("show")) {
    co_await manager.registerActiveWindow(windowIdIn(call.arguments));
  } else if (method == QLatin1String("hide")) {
    // Answered at once: the listeners may close every window, the caller among them, and a caller
    // that ends before its answer never hears it.
    startDetached(manager.unregisterActiveWindow(windowIdIn(call.arguments)), lcMainCalls(), "a window hidden");
  } else if (method == QLatin1String("connect")) {
    co_return co_await connectFromWindow(app, std::move(call.arguments));
  } else if (method == QLatin1String("main_window_on_top")) {
    co_await windowOnTop(app, std::nullopt);
  } else if (method == QLatin1String("remote_window_coords")) {
    co_return co_await remoteWindowCoords(app, textOf(call));
  } else if (method == QLatin1String("move_tab_to_new_window")) {
    co_return co_await moveTabToNewWindow(app, textOf(call));
  } else if (method == QLatin1String("open_monitor_session")) {
    co_return co_await openMonitorSession(app, textOf(call));
  } else if (method == QLatin1String("get_screen_list")) {
    co_return Value(getScreenListJson(app));
  } else if (method == QLatin1String("refresh_current_user")) {
    refreshCurrentUser(user);
  } else if (method == QLatin1String("rebuild")) {
    reloadCurrentWindow(app);
  } else if (method == QLatin1String("bump_mouse")) {
    // Only this window's engine has the runner's host channel.
    const Value* dx = call.arguments.find(QStringLiteral("dx"));
    const Value* dy = call.arguments.find(QStringLiteral("dy"));
    if (!dx || !dy || !dx->isInt() || !dy->isInt()) throw BadCallArgument("bump_mouse needs dx and dy");
    TvPlatformChannel host(app.engine());
    auto bump = host.bumpMouse(int(dx->asInt()), int(dy->asInt()));
    const bool moved = co_await std::move(bump);
    co_return Value(moved);
  }
  // Reached by the branches that have nothing to report and by unknown method names; both answer
  // null.
  co_return Value();
}

void installMainWindowCalls(AppContext& app, UserModel& user) {
  // The account is the window's: it lasts while the context does.
  Casement::forEngine(app.engine())
      .setMethodHandler(coroutineWith([](auto context, UserModel* user, MethodCall call, int fromWindowId) -> QCoro::Task<Value> {
        // The context is held by a QPointer, which turns null when the context is destroyed. This
        // test has to come before `user` is dereferenced, as that plain pointer is good only as
        // long as the context.
        if (!context) throw std::runtime_error("the window has ended");
        return handleMainWindowCall(*context, *user, std::move(call), fromWindowId);
      }, QPointer<AppContext>(&app), &user));
}

QCoro::Task<void> onActiveWindowChanged(AppContext& app) {
  TavriSolMultiWindowManager& manager = app.tavriSolWinManager();
  qCDebug(lcMainCalls).noquote() << QStringLiteral("[MultiWindowHandler] active window changed: ") +
                                        manager.activeWindowIds.toString();
  if (!manager.activeWindowIds.isEmpty()) co_return;
  // A failure here is only logged: the main window is to close even if a session window could not
  // be.
  try {
    co_await manager.closeAllSubWindows();
  } catch (const std::exception& e) {
    qCWarning(lcMainCalls).noquote() << "closing the session windows failed:" << loggableError(e);
  }
  qCDebug(lcMainCalls) << "Start closing Tavrisol...";
  // Awaited before close(), so that the close is not requested while it is still being prevented.
  co_await app.windowManager().setPreventClose(false);
  co_await app.windowManager().close();
}

