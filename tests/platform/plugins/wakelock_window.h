/*
 * Runs the wake-lock plugin on an engine of its own and talks to it over its channel as an app
 * would, turning each asynchronous reply into a plain return value. Both toggle() and isEnabled()
 * go through call(), which runs the event loop until the reply is in or five seconds are over. The
 * engine has to be declared before the channel that uses its messenger.
 */
#pragma once
// An engine with the wake-lock plugin and the app's end of its channel, as a window has them.

#include "plugins/wakelock/wakelock_plugin.h"
#include "engine_values.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <memory>
#include <optional>

struct WakelockWindow {
  WakelockWindow() { WakelockPluginRegisterWithRegistrar(engine.registrarForPlugin(kWakelockRegistrarName)); }

  uiengine::MethodResponse call(const QString& method, const uiengine::Value& arguments = {}) {
    // Shared with the callback, so a reply after the timeout still has somewhere to go.
    auto response = std::make_shared<std::optional<uiengine::MethodResponse>>();
    app.invokeMethod(method, arguments, [response](uiengine::MethodResponse r) { *response = std::move(r); });
    QDeadlineTimer deadline(5000);
    while (!*response && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!*response) return uiengine::MethodResponse::error("test_timeout");
    return std::move(**response);
  }
  bool toggle(bool enable) {
    return call("toggle", uiengine::makeMap({{"enable", enable}})).kind == uiengine::MethodResponse::Kind::Success;
  }
  // The answer of "isEnabled"; "failed" when the call failed.
  QString isEnabled() {
    const uiengine::MethodResponse r = call("isEnabled");
    // A reply that succeeds without a bool also counts as "failed", so a test can tell a wrong
    // answer from "off".
    if (r.kind != uiengine::MethodResponse::Kind::Success || !r.result.isBool()) return QStringLiteral("failed");
    return r.result.asBool() ? QStringLiteral("on") : QStringLiteral("off");
  }

  uiengine::Engine engine;
  uiengine::MethodChannel app{engine.appMessenger(), QString::fromLatin1(kWakelockChannelName)};
};
