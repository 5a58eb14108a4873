/*
 * Asks the runner to move the pointer over a channel made for this one call, and turns its answer
 * or a thrown error into a bool.
 */
#include "native/tv_platform_channel.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/value.h>

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcHostChannel, "brisen.native.host")

QCoro::Task<bool> TvPlatformChannel::bumpMouse(int dx, int dy) {
  uiengine::MethodChannel channel(m_engine.appMessenger(), QString::fromLatin1(kTvPlatformChannelName));
  uiengine::ValueMap arguments{{uiengine::Value(QStringLiteral("dx")), uiengine::Value(int32_t(dx))},
                               {uiengine::Value(QStringLiteral("dy")), uiengine::Value(int32_t(dy))}};
  try {
    auto reply = channel.call(QStringLiteral("bumpMouse"), uiengine::Value(std::move(arguments)));
    const uiengine::Value answer = co_await std::move(reply);
    // An answer of another type, an empty one included, counts as a failed move and does not reach
    // asBool.
    co_return answer.isBool() && answer.asBool();
  } catch (const std::exception& e) {
    qCDebug(lcHostChannel) << "bumpMouse failed:" << e.what();
    co_return false;
  }
}
