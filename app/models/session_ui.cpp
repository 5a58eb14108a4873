/*
 * Connects the session models to their window: it fills in a SessionUi with working functions and
 * offers helpers that go through its entries. forWindow starts from the entries registered in the
 * container, puts the window's own over them and takes the registered dialogs last. The dialog
 * helpers call an entry if it is set and otherwise leave a debug line. The monitor and refresh
 * functions work on the session's peer information, where a current display of -1 means all
 * displays together.
 */
#include "models/session_ui.h"

#include "models/connect.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"
#include "context/platform_ffi.h"
#include "models/session_tasks.h"
#include "plugins/casement/casement.h"

#include <uiengine/value.h>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <nlohmann/json.hpp>

namespace {

QCoro::Task<std::optional<QString>> invokeOtherWindow(QPointer<QObject> engineAlive, uiengine::Engine* engine,
                                                      int windowId, QString method, QString argument) {
  // engineAlive follows the AppContext from which the engine was taken; once that is gone the raw
  // engine pointer must not be touched, so the answer is none.
  if (!engineAlive) co_return std::nullopt;
  uiengine::Value answer = co_await Casement::forEngine(*engine).invokeMethod(windowId, method, uiengine::Value(argument));
  // Any answer other than a text, an empty one included, counts as no answer.
  if (!answer.isString()) co_return std::nullopt;
  co_return answer.asString();
}

QCoro::Task<void> callWindowZero(uiengine::Engine* engine, QString method, QString argument) {
  co_await Casement::forEngine(*engine).invokeMethod(0, method, uiengine::Value(argument));
}

} // namespace

SessionUi SessionUi::forWindow(AppContext& app) {
  // The widgets' entries (message boxes, toasts, the dialog manager) come with the registered one.
  SessionUi ui = app.container().isRegistered<SessionUi>() ? app.container().find<SessionUi>() : SessionUi();
  AppContext* a = &app;
  ui.setClipboardText = [](QString text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  };
  ui.closeSelectedTab = [a] { closeConnection(*a); };
  // The lambda keeps the raw context pointer, and the QPointer is made from it at each call, so
  // the window's context must still exist when the entry is called.
  ui.invokeWindow = [a](int windowId, QString method, QString argument) {
    return invokeOtherWindow(QPointer<QObject>(a), &a->engine(), windowId, std::move(method), std::move(argument));
  };
  ui.screenRects = [] {
    QList<QRectF> out;
    // geometry() covers the whole screen, taskbars included, in Qt's device-independent pixels.
    for (QScreen* screen : QGuiApplication::screens()) out << QRectF(screen->geometry());
    return out;
  };
  ui.moveToScreenAndSetFullscreen = [a](std::optional<QRectF> screen) {
    return tryMoveToScreenAndSetFullscreen(*a, screen);
  };
  ui.openMonitorInNewTabOrWindow = [a](int display, QString peerId, int displayCount, std::optional<QRectF> screen) {
    nlohmann::ordered_json msg{{"window_id", a->stateGlobal().windowId},
                               {"peer_id", peerId.toStdString()},
                               {"display", display},
                               {"display_count", displayCount},
                               {"window_type", int(a->currentWindowType().value_or(WindowType::RemoteDesktop))}};
    // The rectangle is sent as edges and not as a size: a 1920 by 1080 screen placed at (1920, 0)
    // gives l 1920, t 0, r 3840, b 1080. Without a screen the key is left out.
    if (screen)
      msg["screen_rect"] = {{"l", screen->left()}, {"t", screen->top()}, {"r", screen->right()}, {"b", screen->bottom()}};
    // Window 0 gets the request and its answer is dropped; a failure shows up only in the log,
    // under the method's name.
    startSessionTask(callWindowZero(&a->engine(), QString::fromUtf8("open_monitor_session"),
                                    QString::fromStdString(msg.dump())),
                     QString::fromUtf8("open_monitor_session"));
  };
  ui.saveFileDialog = [](QString title, QString fileName, QStringList extensions) -> QCoro::Task<std::optional<QString>> {
    QStringList patterns;
    // The extensions come without a dot and are joined into one filter: png and jpg give "*.png
    // *.jpg".
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
    // The static call blocks in its own event loop until the dialog closes, so the task is already
    // finished when the caller gets it. A cancelled dialog gives an empty path, turned into none
    // below.
    const QString path = QFileDialog::getSaveFileName(nullptr, title, fileName, patterns.join(QLatin1Char(' ')));
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
  };
  // A registered SessionDialogs replaces the whole set, including any dialogs that came with the
  // registered SessionUi.
  if (app.container().isRegistered<SessionDialogs>()) ui.dialogs = app.container().find<SessionDialogs>();
  return ui;
}

void dismissAllDialogs(FFI& ffi, OverlayDialogManager& manager) {
  if (const auto& dismiss = ffi.ui().dialogManager.dismissAll) dismiss(manager);
  else qCDebug(lcSession) << "no way to dismiss the session's dialogs";
}

void dismissDialogByTag(FFI& ffi, OverlayDialogManager& manager, const QString& tag) {
  if (const auto& dismiss = ffi.ui().dialogManager.dismissByTag) dismiss(manager, tag);
  else qCDebug(lcSession).noquote() << "no way to dismiss the session's dialog" << tag;
}

QString showDialogLoading(FFI& ffi, OverlayDialogManager& manager, const QString& text, std::function<void()> onCancel) {
  // Without the entry onCancel is dropped unrun, and the empty tag tells the caller that there is
  // no box to dismiss.
  if (const auto& show = ffi.ui().dialogManager.showLoading) return show(manager, text, std::move(onCancel));
  qCDebug(lcSession) << "no loading box for the session";
  return QString();
}

void showPrinterRequest(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId) {
  if (const auto& show = ffi.ui().dialogs.printerRequest) show(ffi, evt, sessionId);
  else qCDebug(lcSession) << "no dialog for the print job";
}

void showScreenshotChoices(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId) {
  if (const auto& show = ffi.ui().dialogs.screenshot) show(ffi, evt, sessionId);
  else qCDebug(lcSession) << "no dialog for the screenshot";
}

void openMonitorInTheSameTab(int display, FFI& ffi, PeerInfo& pi, bool recordSelection, bool updateCursorPos) {
  FfiModel& model = ffi.ffiModel();
  // Without recordSelection the display changes but selectedMonitor and a pending restore are left
  // alone.
  if (recordSelection) {
    model.selectedMonitor = display;
    model.cancelPendingMonitorRestore();
  }
  std::vector<int32_t> displays;
  const int count = int(pi.displays().size());
  // With three displays, -1 asks the core for 0, 1 and 2, while display 1 asks for 1 alone. An
  // empty display list with -1 sends an empty request.
  if (display == -1)
    for (int i = 0; i < count; ++i) displays.push_back(i);
  else
    displays.push_back(display);
  // The next frame of the chosen display replaces the combined picture.
  if (pi.currentDisplay == -1 && displays.size() == 1) ffi.imageModel().dropImageSilently();
  // The switch is started and not awaited, so the model below moves to the new display without
  // waiting for the core's answer.
  startSessionTask(ffi.app().platformFFI().ffiBind().sessionSwitchDisplay(ffi.sessionId, displays),
                   QString::fromUtf8("sessionSwitchDisplay"));
  model.switchToNewDisplay(display, ffi.sessionId, ffi.id, updateCursorPos);
}

void openMonitorInNewTabOrWindow(int display, FFI& ffi, std::optional<QRectF> screen) {
  // Unlike the dialog helpers, this one does nothing and logs nothing when the window gave no such
  // entry.
  if (!ffi.ui().openMonitorInNewTabOrWindow) return;
  ffi.ui().openMonitorInNewTabOrWindow(display, ffi.id, int(ffi.ffiModel().peerInfo().displays().size()), screen);
}

QCoro::Task<void> sessionRefreshVideo(AppContext& app, QUuid sessionId, const PeerInfo& pi) {
  TavrisolImpl& core = app.platformFFI().ffiBind();
  // Read before the first wait: the peer information may be replaced meanwhile.
  const int current = pi.currentDisplay;
  const int count = int(pi.displays().size());
  if (current == -1) {
    // The displays are refreshed one after another, each call awaited before the next; an
    // exception from one ends the loop and reaches the caller.
    for (int i = 0; i < count; ++i) co_await core.sessionRefresh(sessionId, uintptr_t(i));
  } else {
    co_await core.sessionRefresh(sessionId, uintptr_t(current));
  }
}
