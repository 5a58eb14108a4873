#include "plugins/wakelock/wakelock_plugin.h"

#include <uiengine/messenger.h>
#include <uiengine/registrar.h>

#include <QLoggingCategory>
#include <QObject>

#include <memory>

Q_LOGGING_CATEGORY(lcWakelock, "brisen.plugins.wakelock")

namespace {

using uiengine::Value;

// The keep-awake facility is the platform's and spans the process, so the holders of all engines
// are counted together. Linux here has nothing to map it onto: the count and a debug line stand in
// for the platform's request (SetThreadExecutionState on Windows).
class ProcessWakelock {
public:
  static ProcessWakelock& instance() {
    static ProcessWakelock lock;
    return lock;
  }
  void acquire() {
    if (m_holders++ == 0) qCDebug(lcWakelock) << "display kept awake";
  }
  void release() {
    if (m_holders == 0) return;
    if (--m_holders == 0) qCDebug(lcWakelock) << "display may sleep again";
  }
  int holders() const { return m_holders; }

private:
  int m_holders = 0; // touched only on the GUI thread, where every engine runs
};

// One per engine: holds the process's lock at most once, and lets it go when the engine ends.
class WakelockPlugin : public QObject {
public:
  explicit WakelockPlugin(uiengine::PluginRegistrar& registrar)
      : m_channel(registrar.messenger(), QString::fromLatin1(kWakelockChannelName)) {
    m_channel.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      handle(call, *result);
    });
  }

  ~WakelockPlugin() override {
    m_channel.setMethodCallHandler({});
    hold(false);
  }

private:
  void handle(const uiengine::MethodCall& call, uiengine::MethodResult& result) {
    if (call.method == QLatin1String("toggle")) {
      const Value* enable = call.arguments.find(QStringLiteral("enable"));
      if (!enable || !enable->isBool()) {
        result.error(QStringLiteral("bad_arguments"), QStringLiteral("enable must be a bool"), call.arguments);
        return;
      }
      hold(enable->asBool());
      result.success();
    } else if (call.method == QLatin1String("isEnabled")) {
      result.success(Value(ProcessWakelock::instance().holders() > 0));
    } else {
      result.notImplemented();
    }
  }

  void hold(bool on) {
    if (on == m_holding) return;
    m_holding = on;
    if (on) ProcessWakelock::instance().acquire();
    else ProcessWakelock::instance().release();
  }

  uiengine::MethodChannel m_channel;
  bool m_holding = false;
};

} // namespace

void WakelockPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar) {
  if (!registrar || registrar->pluginCount() > 0) return;
  registrar->addPlugin(std::make_unique<WakelockPlugin>(*registrar));
}

int WakelockHolderCount() { return ProcessWakelock::instance().holders(); }
