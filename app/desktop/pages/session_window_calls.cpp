#include "desktop/pages/session_window_calls.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/launch_arguments.h"
#include "foundation/uri_links.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/session_tabs_page.h"
#include "desktop/pages/tool_tab_page_state.h"
#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "plugins/casement/casement.h"
#include "foundation/json_text.h"
#include "utils/multi_window_manager.h"

#include <uiengine/engine.h>

#include <QLoggingCategory>
#include <QPointer>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcSessionCalls, "brisen.shell.session_window")

namespace {

using uiengine::MethodCall;
using uiengine::Value;

QString logPrefix(WindowType kind) {
  switch (kind) {
  case WindowType::FileTransfer: return QStringLiteral("[FileTransfer]");
  case WindowType::PortForward: return QStringLiteral("[Port Forward]");
  default: return QStringLiteral("[Session]");
  }
}

// The method with which the main window adds a session to a window of this kind.
QString openerOf(WindowType kind) {
  switch (kind) {
  case WindowType::FileTransfer: return QStringLiteral("new_file_transfer");
  case WindowType::PortForward: return QStringLiteral("new_port_forward");
  default: return {};
  }
}

Value openSession(AppContext& app, WindowType kind, int windowId, const QString& launchJson) {
  const SessionLaunch launch = readSessionLaunch(launchJson, kind);
  SessionTabs& sessions = app.container().find<SessionTabs>();
  switch (kind) {
  case WindowType::PortForward:
    startDetached(windowOnTop(app, windowId), lcSessionCalls(), "bringing the window to the front");
    if (sessions.contains(launch.id)) qCDebug(lcSessionCalls).noquote() << "port forward" << loggablePeerId(launch.id) << "exists";
    else sessions.add(launch);
    break;
  default:
    startDetached(windowOnTop(app, windowId), lcSessionCalls(), "bringing the window to the front");
    sessions.add(launch);
    break;
  }
  return Value();
}

} // namespace

const QString& textArgument(const uiengine::MethodCall& call) {
  if (!call.arguments.isString())
    throw LaunchArgumentsError(call.method.toStdString() + " needs a text, not " + call.arguments.toString().toStdString());
  return call.arguments.asString();
}

std::pair<QString, int> activeDisplaySessionRequest(const QString& text) {
  const nlohmann::ordered_json request = json_text::parse(text);
  const auto id = request.find("id");
  const auto display = request.find("display");
  if (id == request.end() || !id->is_string() || display == request.end() || !display->is_number_integer())
    throw LaunchArgumentsError("active_display_session needs {\"id\", \"display\"}");
  return {QString::fromStdString(id->get<std::string>()), int(display->get<int64_t>())};
}

QCoro::Task<Value> handleSessionWindowCall(AppContext& app, MethodCall call, int fromWindowId) {
  // Remote-desktop and camera windows answer through their tab state.
  if (ConnectionTabPageState* tabs = ConnectionTabPageState::of(app)) co_return co_await tabs->handleCall(std::move(call), fromWindowId);
  // File-transfer and port-forward windows too.
  if (ToolTabPageState* tools = ToolTabPageState::of(app)) co_return co_await tools->handleCall(std::move(call), fromWindowId);
  // Terminal windows through theirs.
  if (TerminalTabPageState* terminals = TerminalTabPageState::of(app))
    co_return co_await terminals->handleCall(std::move(call), fromWindowId);
  const WindowType kind = app.currentWindowType().value_or(WindowType::Unknown);
  const int windowId = app.currentWindowId().value_or(-1);
  QString line = QStringLiteral("%1 call %2 with args %3 from window %4")
                     .arg(logPrefix(kind), call.method, loggableCallArgument(call.arguments))
                     .arg(fromWindowId);
  if (kind == WindowType::FileTransfer) line += QStringLiteral(" to %1").arg(windowId);
  qCDebug(lcSessionCalls).noquote() << line;

  SessionTabs& sessions = app.container().find<SessionTabs>();
  DesktopTabController& tabs = sessions.controller();
  const QString& method = call.method;
  if (method == openerOf(kind)) co_return openSession(app, kind, windowId, textArgument(call));
  if (method == QLatin1String("active_session")) {
    const bool found = tabs.jumpToByKey(textArgument(call));
    if (found) startDetached(windowOnTop(app, windowId), lcSessionCalls(), "bringing the window to the front");
    co_return Value(found);
  }
  if (method == QLatin1String("active_display_session")) {
    const auto [peer, display] = activeDisplaySessionRequest(textArgument(call));
    const bool found = tabs.jumpToByKeyAndDisplay(peer, display);
    if (found) startDetached(windowOnTop(app, windowId), lcSessionCalls(), "bringing the window to the front");
    co_return Value(found);
  }
  if (method == QLatin1String("get_cached_session_data")) {
    // These windows' pages hold no session object to hand over.
    qCDebug(lcSessionCalls).noquote() << "Failed to get cached session data: no session page in this window";
    co_return Value();
  }
  if (method == QLatin1String("get_remote_list")) co_return Value(sessions.keys().join(QLatin1Char(',')));
  if (method == QLatin1String("get_session_id_list")) {
    QStringList list;
    for (const TabInfo& tab : tabs.state().value().tabs) {
      const auto* page = qobject_cast<const SessionTabPage*>(tab.page.data());
      list << tab.key + QLatin1Char(',') + (page ? page->sessionId().toString(QUuid::WithoutBraces) : QString());
    }
    co_return Value(list.join(QLatin1Char(';')));
  }
  if (method == QLatin1String("set_fullscreen")) {
    app.stateGlobal().setFullscreen(call.arguments.isString() && call.arguments.asString() == QLatin1String("true"));
    co_return Value();
  }
  if (method == QLatin1String("onDestroy")) {
    tabs.clear();
    co_return Value();
  }
  if (method == QLatin1String("rebuild")) {
    reloadCurrentWindow(app);
    co_return Value();
  }
  // "disable_grab_keyboard" and anything unknown: nothing.
  co_return Value();
}

void startSessionWindowCalls(AppContext& app) {
  const WindowType kind = app.currentWindowType().value_or(WindowType::Unknown);
  if (kind == WindowType::RemoteDesktop || kind == WindowType::ViewCamera) {
    // Its first tab comes once the window's core is up (ConnectionTabPageState::start).
    ConnectionTabPageState::install(app);
  } else if (kind == WindowType::FileTransfer || kind == WindowType::PortForward) {
    // The same (ToolTabPageState::start).
    ToolTabPageState::install(app);
  } else if (kind == WindowType::Terminal) {
    // Likewise (TerminalTabPageState::start).
    TerminalTabPageState::install(app);
  } else {
    SessionTabs& sessions = SessionTabs::install(app, kind);
    try {
      sessions.add(readSessionLaunch(app.plan().launchParams(), kind));
    } catch (const LaunchArgumentsError& e) {
      qCWarning(lcSessionCalls).noquote() << "the launch arguments open no session:" << e.what();
    }
  }

  Casement& casement = Casement::forEngine(app.engine());
  casement.setMethodHandler(coroutineWith([](auto context, MethodCall call, int fromWindowId) -> QCoro::Task<Value> {
    if (!context) throw std::runtime_error("the window has ended");
    return handleSessionWindowCall(*context, std::move(call), fromWindowId);
  }, QPointer<AppContext>(&app)));
  // The user's close only hides the window (the window's tab frame): the main window reuses it.
  startDetached(casement.controller(app.currentWindowId().value_or(-1)).setPreventClose(true), lcSessionCalls(),
                "keeping the window for reuse");
}
