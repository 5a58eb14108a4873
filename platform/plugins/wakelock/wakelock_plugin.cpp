#include "plugins/wakelock/wakelock_plugin.h"

#include "plugins/wakelock/screen_saver_inhibitor.h"

#include <uiengine/messenger.h>
#include <uiengine/registrar.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <memory>

Q_LOGGING_CATEGORY(lcWakelock, "brisen.plugins.wakelock")

namespace {

using uiengine::Value;

// The keep-awake facility is the platform's and spans the process, so the holders of all engines
// are counted together. Here the desktop's screen saver is held off over the session bus while
// anyone holds the lock; without such a service the count alone stands.
class ProcessWakelock {
public:
  static ProcessWakelock& instance() {
    static ProcessWakelock lock;
    return lock;
  }
  void acquire() {
    if (m_holders++ > 0) return;
    qCDebug(lcWakelock) << "display kept awake";
    if (ScreenSaverInhibitor* inhibitor = screenSaver()) inhibitor->setInhibited(true);
  }
  void release() {
    if (m_holders == 0) return;
    if (--m_holders > 0) return;
    qCDebug(lcWakelock) << "display may sleep again";
    if (m_screenSaver) m_screenSaver->setInhibited(false);
  }
  int holders() const { return m_holders; }

private:
  // Made at the first hold, and owned by the application so that it ends before the bus does; an
  // inhibition still held then ends with the process's connection.
  ScreenSaverInhibitor* screenSaver() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!m_screenSaver && application)
      m_screenSaver = new ScreenSaverInhibitor(QDBusConnection::sessionBus(), QCoreApplication::applicationName(),
                                               QStringLiteral("A remote session is open"), application);
    return m_screenSaver;
  }

  int m_holders = 0; // touched only on the GUI thread, where every engine runs
  QPointer<ScreenSaverInhibitor> m_screenSaver;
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
