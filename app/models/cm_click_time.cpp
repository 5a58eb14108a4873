#include "models/cm_click_time.h"
#include "models/ffi.h"
#include "models/session_clock.h"

#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

#include <chrono>
#include <exception>

Q_LOGGING_CATEGORY(lcCmClickTime, "brisen.cm.click")

namespace {
// A click within this long of a remote click is taken for the remote one.
constexpr int64_t kRemoteClickWindowMs = 120;
} // namespace

bool allowRemoteCMModification(AppContext& app) {
  return mainGetLocalBoolOptionSync(app, QStringLiteral("allow-remote-cm-modification"));
}

QCoro::Task<bool> checkClickTime(FFI& ffi, int64_t connId, std::function<void()> action, CmWallClock wallClock) {
  const int64_t clickMs = wallClock ? wallClock() : QDateTime::currentMSecsSinceEpoch();
  // The window (and its session object) may go while the core answers.
  QPointer<FFI> owner(&ffi);
  try {
    if (allowRemoteCMModification(ffi.app())) {
      action();
      co_return true;
    }
    co_await ffi.app().platformFFI().ffiBind().cmCheckClickTime(int32_t(connId));
    if (!owner) co_return false;
    // The frame owns the timer; it dies with the frame, whatever becomes of the window.
    const std::unique_ptr<SessionTimer> timer = owner->clock().makeTimer();
    if (!co_await timer->sleep(std::chrono::milliseconds(kRemoteClickWindowMs)) || !owner) co_return false;
    const double remoteMs = co_await owner->app().platformFFI().ffiBind().cmGetClickTime();
    if (!owner || double(clickMs) - remoteMs <= double(kRemoteClickWindowMs)) co_return false;
  } catch (const std::exception& e) {
    qCDebug(lcCmClickTime) << "checkClickTime:" << e.what();
    co_return false;
  }
  action();
  co_return true;
}
