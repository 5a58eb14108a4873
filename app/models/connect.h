#pragma once
// Starting a connection and moving windows for it: `connect` is the entry of every "Connect"
// action; in the main window `connectMainDesktop` turns a request into a session window, any other
// window hands the request to the main window. Also the frame of a new session window, closing a
// connection's tab, rebuilding windows, bringing a window to the front and whether the home tab is
// selected. The screen rectangle of a launch map is read by parseParamScreenRect (launch_arguments.h).

#include "consts.h"

#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppContext;
class QWidget;

struct ConnectOptions {
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTerminal = false;
  bool isTcpTunneling = false;
  bool isRDP = false;
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  std::optional<QString> connToken; // reaches the main window only from another window
  QString loginMethod;
};

// An empty id does nothing. Spaces are removed; the core's relay handling gives the id to dial, and
// the relay is forced exactly when that id differs. `context` is the widget the request came from:
// afterwards its focused field gives up the focus. Failures of the core call or of the call to the
// main window reach the caller.
QCoro::Task<void> connect(AppContext& app, QWidget* context, QString id, ConnectOptions options = {});

// Main window only. The first true flag wins: file transfer, camera, tunnel or RDP (a port forward),
// terminal; otherwise a remote desktop.
QCoro::Task<void> connectMainDesktop(AppContext& app, QString id, bool forceRelay, bool isFileTransfer, bool isRDP,
                                     bool isTcpTunneling, bool isTerminal, bool isViewCamera, QString loginMethod,
                                     std::optional<QString> password, std::optional<QString> connToken = std::nullopt,
                                     std::optional<bool> isSharedPassword = std::nullopt);

// In a session window that adds a tab on another window's request: to the screen rectangle when
// there is one, else to the stored frame when it is the window's first tab.
QCoro::Task<void> setNewConnectWindowFrame(AppContext& app, int windowId, QString peerId, int tabCountBefore,
                                           WindowType type, std::optional<int> display, std::optional<QRectF> screenRect);

// A small frame inside the wanted screen, then full screen 300 ms later (which fills that screen);
// nothing when the window is in full screen there already.
QCoro::Task<void> tryMoveToScreenAndSetFullscreen(AppContext& app, std::optional<QRectF> screenRect);

// Closes the tab with that key, or the selected one; a terminal window closes all its tabs and itself.
void closeConnection(AppContext& app, std::optional<QString> id = std::nullopt);

// Rebuilds this window's page, then asks every session window to rebuild, without waiting.
QCoro::Task<void> reloadAllWindows(AppContext& app);
void reloadCurrentWindow(AppContext& app);

// Absent id: the main window (restored, shown, focused, reported active). A session window's id:
// that window, from inside it (focused, shown, reported to the main window with "show").
QCoro::Task<void> windowOnTop(AppContext& app, std::optional<int> windowId);

bool isInHomePage(AppContext& app);
