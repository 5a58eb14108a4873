#include "native/wakelock.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <QString>

#include <utility>

Wakelock::Wakelock(uiengine::Engine& engine)
    : m_channel(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(), QStringLiteral("wakelock"))) {}

Wakelock::~Wakelock() = default;

namespace {

QCoro::Task<void> callVoid(QCoro::Task<uiengine::Value> call) { co_await std::move(call); }

} // namespace

QCoro::Task<void> Wakelock::toggle(bool enable) {
  // The arguments are built outside a coroutine: GCC 12 cannot keep an initializer list in one.
  return callVoid(m_channel->call(QStringLiteral("toggle"), uiengine::makeMap({{QStringLiteral("enable"), enable}})));
}

QCoro::Task<bool> Wakelock::isEnabled() {
  const uiengine::Value answer = co_await m_channel->call(QStringLiteral("isEnabled"));
  co_return answer.asBool();
}
