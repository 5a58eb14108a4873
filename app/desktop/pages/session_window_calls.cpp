/*
 * Gives a session window its tab state and its handler for calls from other windows, and holds the
 * close flows that tab states share. startSessionWindowCalls installs the state that fits the
 * window kind and then the method handler, which passes a call on to whichever state the context
 * holds. The close flows wait on a dialog and change the tabs afterwards only if their owner is
 * still there. The argument readers turn call arguments of the wrong shape into
 * LaunchArgumentsError.
 */
#include "desktop/pages/session_window_calls.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/launch_arguments.h"
#include "foundation/uri_links.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/tool_tab_page_state.h"
#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "widgets/dialog.h"
#include "plugins/casement/casement.h"
#include "foundation/json_text.h"
#include "utils/multi_window_manager.h"

#include <uiengine/engine.h>

#include <QLoggingCategory>
#include <QPointer>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcSessionCalls, "brisen.shell.session_window")

using uiengine::MethodCall;
using uiengine::Value;

const QString& textArgument(const uiengine::MethodCall& call) {
  // The result refers into the call itself, so it is good only as long as the caller keeps that
  // call.
  if (!call.arguments.isString())
    throw LaunchArgumentsError(call.method.toStdString() + " needs a text, not " + call.arguments.toString().toStdString());
  return call.arguments.asString();
}

std::pair<QString, int> activeDisplaySessionRequest(const QString& text) {
  const nlohmann::ordered_json request = json_text::parse(text);
  // find answers end() for JSON that is no object too, so a list or a bare number ends in the same
  // error as a missing field.
  const auto id = request.find("id");
  const auto display = request.find("display");
  if (id == request.end() || !id->is_string() || display == request.end() || !display->is_number_integer())
    throw LaunchArgumentsError("active_display_session needs {\"id\", \"display\"}");
  // {"id": "42", "display": 1} gives 42 and 1; a display of 1.0 or "1" has been refused above, as
  // it is no JSON integer.
  return {QString::fromStdString(id->get<std::string>()), int(display->get<int64_t>())};
}

QCoro::Task<bool> closingAllTabsAllowed(AppContext& app, DesktopTabController& tabs, SessionOfPage sessionOfPage) {
  const int count = tabs.length();
  if (count == 1) {
    // A copy, as the tab list may change while the note is open.
    const QString key = tabs.state().value().tabs.front().key;
    // The note answers whether closing was cancelled, hence the negation.
    co_return !co_await desktopTryShowTabAuditDialogCloseCancelled(app, key, tabs, std::move(sessionOfPage));
  }
  // No tabs leave nothing to ask about; two or more ask only when the option says so.
  if (count < 1 || !closingTabsAsksFirst(app)) co_return true;
  co_return co_await closeConfirmDialog(app);
}

QCoro::Task<bool> clearTabsIfAllowed(AppContext& app, QPointer<QObject> owner, DesktopTabController& tabs,
                                     SessionOfPage sessionOfPage) {
  const bool close = co_await closingAllTabsAllowed(app, tabs, std::move(sessionOfPage));
  // The controller is held by owner, so owner is checked before tabs is touched again.
  if (!owner || !close) co_return false;
  tabs.clear();
  co_return true;
}

QCoro::Task<bool> closeTabAfterNote(AppContext& app, QPointer<QObject> owner, DesktopTabController& tabs, QString key,
                                    SessionOfPage sessionOfPage) {
  const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(app, key, tabs, std::move(sessionOfPage));
  if (!owner || cancelled) co_return false;
  // Closed by key, not by position: the tabs may have moved during the wait.
  tabs.closeBy(key);
  co_return true;
}

QCoro::Task<Value> handleSessionWindowCall(AppContext& app, MethodCall call, int fromWindowId) {
  // Remote-desktop and camera windows answer through their tab state.
  if (ConnectionTabPageState* tabs = ConnectionTabPageState::of(app)) co_return co_await tabs->handleCall(std::move(call), fromWindowId);
  // File-transfer and port-forward windows too.
  if (ToolTabPageState* tools = ToolTabPageState::of(app)) co_return co_await tools->handleCall(std::move(call), fromWindowId);
  // Terminal windows through theirs.
  if (TerminalTabPageState* terminals = TerminalTabPageState::of(app))
    co_return co_await terminals->handleCall(std::move(call), fromWindowId);
  // Only those three kinds of window start their calls here (LaunchPlan: a session window of
  // another kind runs nothing).
  qCDebug(lcSessionCalls).noquote() << "a call" << call.method << "from window" << fromWindowId << "to a window without tabs";
  // An empty value and no error: the caller gets an answer although nothing was done.
  co_return Value();
}

void startSessionWindowCalls(AppContext& app) {
  // A kind that is unknown or not listed below gets no state, so its calls end in the empty answer
  // above.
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
  }

  // Set after the state is installed, so that a call arriving at once finds that state.
  Casement& casement = Casement::forEngine(app.engine());
  casement.setMethodHandler(coroutineWith([](auto context, MethodCall call, int fromWindowId) -> QCoro::Task<Value> {
    // The context is held weakly; a call that comes after its end fails here instead of reaching a
    // dead object.
    if (!context) throw std::runtime_error("the window has ended");
    return handleSessionWindowCall(*context, std::move(call), fromWindowId);
  }, QPointer<AppContext>(&app)));
  // The user's close only hides the window (the window's tab frame): the main window reuses it.
  startDetached(casement.controller(app.currentWindowId().value_or(-1)).setPreventClose(true), lcSessionCalls(),
                "keeping the window for reuse");
}
