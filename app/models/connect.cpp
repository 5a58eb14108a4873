/*
 * Starts connections and manages the windows they live in. A dialed id is cleaned, passed through
 * the core's relay handling and then either opened as a session window by the multi-window manager
 * or sent as a "connect" call to the main window, which is window 0 throughout. The remaining
 * functions place a new session window, close tabs, rebuild pages and raise windows. Work the
 * caller needs finished is awaited, so its errors travel up; work sent to other windows without
 * waiting goes through startDetached, which gets a log category and a label.
 */
#include "models/connect.h"

#include "generated_bridge/detached_task.h"
#include "common/formatter/id_formatter.h"
#include "common/options.h"
#include "common/window_position.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "models/desktop_tab_controller.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"

#include <uiengine/engine.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcConnect, "brisen.shell.connect")

namespace {

using uiengine::Value;

// An absent option becomes a null Value instead of a missing key, so a password that was not given
// stays distinct from an empty one, and an unset flag from false.
Value textOrNull(const std::optional<QString>& text) { return text ? Value(*text) : Value(); }
Value boolOrNull(std::optional<bool> value) { return value ? Value(*value) : Value(); }

bool isMainWindow(AppContext& app) { return app.currentDesktopType() == DesktopType::main; }

// The frame a window is moved to inside the wanted screen before it goes full screen there.
constexpr double kScreenInset = 30;
// Together with the inset: a screen whose top left corner is at 1920,0 gives a frame at 1950,30 of
// 600 x 400.
constexpr double kSmallWidth = 600;
constexpr double kSmallHeight = 400;
constexpr int kFullscreenDelayMs = 300;

} // namespace

// The id and the options are taken by value because the coroutine goes on after the caller's
// expression has ended. The app is only a reference and has to outlive the whole call.
QCoro::Task<void> connect(AppContext& app, QWidget* context, QString id, ConnectOptions options) {
  if (id.isEmpty()) co_return;
  QPointer<QWidget> origin(context); // the page may go while the core answers
  if (isMainWindow(app)) {
    // The connection page shows every id dialed, typed there or not.
    app.stateGlobal().noteDialedId(formatID(id));
  }
  // The spaces go before the core is asked, so that they cannot count as a difference below: "123
  // 456" is sent as "123456", and only an answer other than "123456" forces the relay.
  id.remove(QLatin1Char(' '));
  const QString dialed = co_await core(app).mainHandleRelayId(id);
  const bool forceRelay = dialed != id;
  if (isMainWindow(app)) {
    // A connection token is given only by other windows' requests.
    co_await connectMainDesktop(app, dialed, forceRelay, options.isFileTransfer, options.isRDP, options.isTcpTunneling,
                                options.isTerminal, options.isViewCamera, options.loginMethod, options.password,
                                std::nullopt, options.isSharedPassword);
  } else {
    // Each key is present in every request. The id is the one the core answered and forceRelay is
    // already decided, since the comparison needs the id from before the core call.
    Value request(uiengine::makeMap({
        {QStringLiteral("id"), dialed},
        {QStringLiteral("isFileTransfer"), options.isFileTransfer},
        {QStringLiteral("isViewCamera"), options.isViewCamera},
        {QStringLiteral("isTerminal"), options.isTerminal},
        {QStringLiteral("isTcpTunneling"), options.isTcpTunneling},
        {QStringLiteral("isRDP"), options.isRDP},
        {QStringLiteral("password"), textOrNull(options.password)},
        {QStringLiteral("isSharedPassword"), boolOrNull(options.isSharedPassword)},
        {QStringLiteral("forceRelay"), forceRelay},
        {QStringLiteral("connToken"), textOrNull(options.connToken)},
        {QStringLiteral("loginMethod"), options.loginMethod},
    }));
    // Awaited, so a failed call leaves by exception here and the focus is then not touched.
    co_await app.tavriSolWinManager().call(WindowType::Main, QStringLiteral("connect"), std::move(request));
  }
  // The field typed into gives up its focus, unless the page itself holds it.
  if (origin) {
    // The origin is null if its widget was destroyed during the waits above. isAncestorOf holds
    // only within one window, so a focused field in another window or dialog keeps its focus.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != origin && origin->isAncestorOf(focused)) focused->clearFocus();
  }
}

// The flags are tested in a fixed order because a request may carry several: with isFileTransfer
// and isTerminal both true, a file transfer opens. Each branch awaits the manager, so its errors
// reach the caller.
QCoro::Task<void> connectMainDesktop(AppContext& app, QString id, bool forceRelay, bool isFileTransfer, bool isRDP,
                                     bool isTcpTunneling, bool isTerminal, bool isViewCamera, QString loginMethod,
                                     std::optional<QString> password, std::optional<QString> connToken,
                                     std::optional<bool> isSharedPassword) {
  TavriSolMultiWindowManager& manager = app.tavriSolWinManager();
  if (isFileTransfer) {
    co_await manager.newFileTransfer({.peerId = id,
                                      .forceRelay = forceRelay,
                                      .loginMethod = loginMethod,
                                      .password = password,
                                      .isSharedPassword = isSharedPassword,
                                      .connToken = connToken});
  } else if (isViewCamera) {
    co_await manager.newViewCamera({.peerId = id,
                                    .forceRelay = forceRelay,
                                    .loginMethod = loginMethod,
                                    .password = password,
                                    .isSharedPassword = isSharedPassword,
                                    .connToken = connToken});
  } else if (isTcpTunneling || isRDP) {
    // Tunnels and RDP share one kind of window, and isRDP tells them apart there. With both flags
    // set the window is opened for RDP.
    co_await manager.newPortForward({.peerId = id,
                                     .forceRelay = forceRelay,
                                     .loginMethod = loginMethod,
                                     .password = password,
                                     .isSharedPassword = isSharedPassword,
                                     .connToken = connToken,
                                     .isRDP = isRDP});
  } else if (isTerminal) {
    co_await manager.newTerminal({.peerId = id,
                                  .forceRelay = forceRelay,
                                  .loginMethod = loginMethod,
                                  .password = password,
                                  .isSharedPassword = isSharedPassword,
                                  .connToken = connToken});
  } else {
    co_await manager.newRemoteDesktop({.peerId = id,
                                       .forceRelay = forceRelay,
                                       .loginMethod = loginMethod,
                                       .password = password,
                                       .isSharedPassword = isSharedPassword});
  }
}

// The screen rectangle wins over a stored frame. With no rectangle and tabs already present, for
// example tabCountBefore 2, nothing moves: the window is in use and stays where the user has it.
QCoro::Task<void> setNewConnectWindowFrame(AppContext& app, int windowId, QString peerId, int tabCountBefore,
                                           WindowType type, std::optional<int> display, std::optional<QRectF> screenRect) {
  if (screenRect) {
    co_await tryMoveToScreenAndSetFullscreen(app, screenRect);
  } else if (tabCountBefore == 0) {
    co_await app.tavriSolWinManager().restoreWindowPosition(type, windowId, display, peerId);
  }
}

QCoro::Task<void> tryMoveToScreenAndSetFullscreen(AppContext& app, std::optional<QRectF> screenRect) {
  if (!screenRect) co_return;
  // A window without an id of its own is addressed as 0, the main window.
  WindowControllerMainImpl window = Casement::forEngine(app.engine()).controller(app.currentWindowId().value_or(0));
  const QRectF frame = co_await window.getFrame();
  const QRectF target(screenRect->left() + kScreenInset, screenRect->top() + kScreenInset, kSmallWidth, kSmallHeight);
  if (app.stateGlobal().fullscreen() && frame.left() <= target.left() && frame.top() <= target.top() &&
      frame.width() >= kSmallWidth && frame.height() >= kSmallHeight)
    co_return;
  // The move must be finished before full screen is requested, because full screen fills the
  // screen the window is on at that moment.
  co_await window.setFrame(target);
  // A reused window may have been restored for its former peer: that step is not in this frame.
  forgetRestoredFrameStep(app);
  // Tied to the window: a window that ends first is left alone.
  QTimer::singleShot(kFullscreenDelayMs, &app, [context = &app] { context->stateGlobal().setFullscreen(true); });
}

void closeConnection(AppContext& app, std::optional<QString> id) {
  if (!app.container().isRegistered<DesktopTabController>()) {
    qCDebug(lcConnect) << "closeConnection: this window has no tabs";
    return;
  }
  DesktopTabController& tabs = app.container().find<DesktopTabController>();
  // Here the id plays no part: the window's own close routine runs instead of closeBy. This
  // function is no coroutine, so it returns while the closing is still under way.
  if (tabs.tabType() == DesktopTabType::terminal && tabs.onCloseWindow) {
    const auto closeWindow = tabs.onCloseWindow; // a copy: it may be replaced while it runs
    // The lambda captures nothing and takes the routine as a parameter. Parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    startDetached(
        [](std::function<QCoro::Task<void>()> close) -> QCoro::Task<void> {
          try {
            co_await close();
          } catch (const std::exception& e) {
            qCWarning(lcConnect).noquote() << QStringLiteral("[closeConnection] Failed to close terminal window: %1")
                                                  .arg(loggableError(e));
          }
        }(closeWindow),
        lcConnect(), "closing the terminal window");
    return;
  }
  tabs.closeBy(id);
}

void reloadCurrentWindow(AppContext& app) {
  // The text is the one every build logs. Here it means the window has no page to make again: no
  // start routine set the rebuilder, none showed a page yet, or the window has no view.
  if (!app.rebuildPage())
    qCDebug(lcConnect) << "reload current window failed, global BuildContext does not exist";
}

// This window rebuilds before the first wait, so its page is renewed even if the list of session
// windows cannot be fetched.
QCoro::Task<void> reloadAllWindows(AppContext& app) {
  reloadCurrentWindow(app);
  Casement& casement = Casement::forEngine(app.engine());
  const std::vector<int> ids = co_await casement.getAllSubWindowIds();
  // Started one by one without waiting, so a window that is slow or fails does not hold up the
  // others.
  for (int id : ids) startDetached(casement.invokeMethod(id, QStringLiteral("rebuild")), lcConnect(), "asking a window to rebuild");
}

QCoro::Task<void> windowOnTop(AppContext& app, std::optional<int> windowId) {
  qCDebug(lcConnect).noquote() << QStringLiteral("Bring window '%1' on top")
                                      .arg(windowId ? QString::number(*windowId) : QStringLiteral("null"));
  if (!windowId) {
    WindowManager& window = app.windowManager();
    // Restoring comes before showing and focusing, and only for a minimized window, so that a
    // window in its normal state is not sent through a restore.
    if (app.stateGlobal().isMinimized) co_await window.restore();
    co_await window.show();
    co_await window.focus();
    co_await app.tavriSolWinManager().registerActiveWindow(0);
    co_return;
  }
  Casement& casement = Casement::forEngine(app.engine());
  WindowControllerMainImpl window = casement.controller(*windowId);
  // None of these three is awaited: the caller continues once they are started, and a failure of
  // one does not stop the others.
  startDetached(window.focus(), lcConnect(), "focusing the window");
  startDetached(window.show(), lcConnect(), "showing the window");
  startDetached(casement.invokeMethod(0, QStringLiteral("show"),
                                      Value(uiengine::makeMap({{QStringLiteral("id"), int32_t(*windowId)}}))),
                lcConnect(), "telling the main window");
}

bool isInHomePage(AppContext& app) {
  // The main window's first tab is its home page.
  if (!app.container().isRegistered<DesktopTabController>()) return false;
  return app.container().find<DesktopTabController>().state().value().selected == 0;
}
