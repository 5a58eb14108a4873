#include "app_windows_fixture.h"
#include "main/window_start.h"

#include "common/options.h"
#include "desktop/pages/main_window_calls.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/pages/session_window_tabs.h"
#include "models/ffi.h"
#include "plugins/casement/casement.h"
#include "wait_until.h"

#include <uiengine/project.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>
#include <uiengine/view_controller.h>

#include <QAbstractEventDispatcher>
#include <QEvent>

#include <algorithm>

namespace {

// How far ahead a window's put-off step may lie (brought to the front 100 ms after it is placed, full
// screen and restored states 300 ms after the frame): longer timers are no step of a window's start.
constexpr int kStepHorizonMs = 1000;

// Whether a single-shot timer of up to kStepHorizonMs is pending on this thread (Qt keeps them as
// children of the thread's event dispatcher).
bool shortSingleShotPending() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  for (QObject* child : dispatcher->children()) {
    if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") != 0) continue;
    for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(child))
      if (timer.interval <= kStepHorizonMs) return true;
  }
  return false;
}

// A window's answer, counted while it runs.
QCoro::Task<uiengine::Value> counted(QCoro::Task<uiengine::Value> answer, int& answering) {
  ++answering;
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{answering};
  co_return co_await std::move(answer);
}

uiengine::Project standInProject() {
  uiengine::Project project = uiengine::Project::forDataFolder("data");
  project.baseDir = qEnvironmentVariable("ENGINE_TEST_APPS");
  project.appLibraryPath = QStringLiteral("libengine_test_app.so");
  return project;
}

AppContext::Options options(const QTemporaryDir& documents) {
  AppContext::Options o;
  o.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + QStringLiteral("/libtavrisol.so");
  o.documentsDir = documents.path();
  o.deviceName = QStringLiteral("deskhost");
  return o;
}

} // namespace

AppWindows::AppWindows(StandInCore& core, bool withAppCode, QStringList mainArgs)
    : m_core(core), m_withAppCode(withAppCode) {
  new uiengine::EngineView(m_mainEngine, &m_mainHost);
  m_mainHost.resize(400, 300);
  registerWindowManagerPlugin(m_mainEngine);
  m_plugin = std::make_unique<CasementPlugin>(standInProject());
  m_plugin->setPluginRegistrant([](uiengine::Engine& engine) { registerWindowManagerPlugin(engine); });
  m_plugin->setWindowCreatedCallback([this](uiengine::ViewController* controller) { onWindowCreated(controller); });
  m_plugin->registerWithRegistrar(m_mainEngine.registrarForPlugin(kCasementRegistrarName));

  m_main = makeWindowContext(m_mainEngine, std::move(mainArgs), options(m_documents));
  m_main->setParent(nullptr); // the fixture owns it
  WindowStart::of(*m_main).start();
  // A start under the sanitizers on a loaded machine takes seconds.
  if (!waitUntil([this] { return AppContext::TestAccess::started(*m_main); }, 30000))
    throw std::runtime_error("the main window did not start");
  attach(m_mainEngine, 0, *m_main);
}

AppWindows::~AppWindows() {
  // Work the windows started without waiting (a window brought to the front, its "show" to the main
  // window) ends before the windows do: a call whose engine ends first is never answered, and its
  // coroutine would stay behind.
  settle(10000);
  // Session windows end first, with their app code, then the main window's.
  m_plugin.reset();
  m_main.reset();
}

bool AppWindows::settle(int timeoutMs) {
  QueuedCalls queued;
  return waitUntil([&] { return settled(queued); }, timeoutMs);
}

bool AppWindows::settled(QueuedCalls& queued) {
  for (const auto& [id, app] : m_sessions)
    if (app && !AppContext::TestAccess::started(*app)) return false;
  if (m_answering > 0 || shortSingleShotPending()) return false;
  m_core.waitIdle(); // its answers are queued by now
  const int delivered = queued.delivered;
  QCoreApplication::sendPostedEvents();
  return queued.delivered == delivered && m_answering == 0 && !shortSingleShotPending();
}

void AppWindows::onWindowCreated(uiengine::ViewController* controller) {
  QStringList args;
  for (const std::string& arg : controller->project().entrypointArguments) args << QString::fromStdString(arg);
  m_launches[args.value(1).toInt()] = args.value(2);
  if (!m_withAppCode) return;
  uiengine::Engine& engine = *controller->engine();
  auto* app = makeWindowContext(engine, args, options(m_documents)).release(); // owned by the window's engine
  WindowStart::of(*app).start(); // installs the window's handler before any call reaches it
  const int windowId = args.value(1).toInt();
  m_sessions[windowId] = app;
  attach(engine, windowId, *app);
}

void AppWindows::attach(uiengine::Engine& engine, int windowId, AppContext& app) {
  // The same app code, behind a recorder that may hand the call to a script instead.
  Casement::forEngine(engine).setMethodHandler(
      [this, windowId, context = QPointer<AppContext>(&app)](uiengine::MethodCall call, int from) -> QCoro::Task<uiengine::Value> {
        calls.push_back({windowId, call.method, call.arguments, from});
        if (auto it = m_scripts.find(windowId); it != m_scripts.end() && it->second)
          return counted(it->second(std::move(call), from), m_answering);
        if (!context) throw std::runtime_error("the window's app code has ended");
        if (windowId == 0) return counted(handleMainWindowCall(*context, context->globalFFI().userModel(), std::move(call), from), m_answering);
        return counted(handleSessionWindowCall(*context, std::move(call), from), m_answering);
      });
  TavriSolMultiWindowManager::TestAccess::setWindowPositionHooks(app.tavriSolWinManager(),
      [this, windowId](WindowType type, std::optional<int> id, std::optional<int> display,
                       std::optional<QString> peerId) -> QCoro::Task<void> {
        positions.push_back({QStringLiteral("restore"), windowId, type, id, display, peerId});
        co_return;
      },
      [this, windowId](WindowType type, std::optional<int> id) -> QCoro::Task<void> {
        positions.push_back({QStringLiteral("save"), windowId, type, id, std::nullopt, std::nullopt});
        co_return;
      });
}

AppContext* AppWindows::session(int windowId) const {
  auto it = m_sessions.find(windowId);
  return it == m_sessions.end() ? nullptr : it->second.data();
}

SessionWindowTabs& AppWindows::sessionsOf(int windowId) const {
  AppContext* app = session(windowId);
  if (!app) throw std::runtime_error("no session window " + std::to_string(windowId));
  return app->container().find<SessionWindowTabs>();
}

void AppWindows::setTabsOption(bool on) {
  await(mainSetLocalBoolOption(*m_main, QStringLiteral("enable-open-new-connections-in-tabs"), on));
}

int AppWindows::count(int windowId, const QString& method) const {
  return int(std::count_if(calls.begin(), calls.end(),
                           [&](const HandledCall& c) { return c.windowId == windowId && c.method == method; }));
}

QStringList AppWindows::methodsTo(int windowId) const {
  QStringList methods;
  for (const HandledCall& c : calls)
    if (c.windowId == windowId) methods << c.method;
  return methods;
}

std::vector<int> AppWindows::sortedSubWindowIds() const {
  std::vector<int> ids = m_plugin->subWindowIds();
  std::sort(ids.begin(), ids.end());
  return ids;
}
