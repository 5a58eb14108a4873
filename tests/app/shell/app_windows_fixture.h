#pragma once
// A main window and its session windows as the program has them, in one test process: the main
// window's AppContext on an engine with the real multi-window plugin, and an AppContext started on
// every session window the plugin creates (the windows' own library is the engine tests' stand-in,
// whose entry does nothing here). Every inter-window call a window handles is recorded; a window
// may answer from a script instead of its app code. The window-position operations are recorded
// instead of run.

#include "context/app_context.h"
#include "plugins/casement/casement_plugin.h"
#include "bridge_fixture.h"
#include "stand_in_core.h"
#include "utils/multi_window_manager.h"
#include "window_host.h"

#include <uiengine/codec.h>
#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

class SessionWindowTabs;

struct HandledCall {
  int windowId; // the window that handled it
  QString method;
  uiengine::Value arguments;
  int fromWindowId;
};

struct PositionCall {
  QString what; // "save" or "restore"
  int inWindow; // the window whose manager ran it (0: main)
  WindowType type;
  std::optional<int> windowId;
  std::optional<int> display;
  std::optional<QString> peerId;
};

using ScriptedAnswer = std::function<QCoro::Task<uiengine::Value>(uiengine::MethodCall call, int fromWindowId)>;

class AppWindows {
public:
  // mainArgs: the main window's entry arguments.
  explicit AppWindows(StandInCore& core, bool withAppCode = true, QStringList mainArgs = {});
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  AppContext& main() { return *m_main; }
  TavriSolMultiWindowManager& manager() { return m_main->tavriSolWinManager(); }
  CasementPlugin& plugin() { return *m_plugin; }
  QWidget& mainHost() { return m_mainHost; }
  // The session window's app code; null for a closed window or one without app code.
  AppContext* session(int windowId) const;
  SessionWindowTabs& sessionsOf(int windowId) const;
  // Whether new windows get app code; a window without it has no inter-window handler.
  void setWithAppCode(bool on) { m_withAppCode = on; }
  // The window answers with the script from now on (an empty one gives the app code back).
  void script(int windowId, ScriptedAnswer answer) { m_scripts[windowId] = std::move(answer); }
  void setTabsOption(bool on);

  std::vector<HandledCall> calls;
  std::vector<PositionCall> positions;
  // The launch text a window was created with.
  QString launchOf(int windowId) const { return m_launches.count(windowId) ? m_launches.at(windowId) : QString(); }
  int count(int windowId, const QString& method) const;
  QStringList methodsTo(int windowId) const;
  std::vector<int> sortedSubWindowIds() const;
  // Runs the event loop until the windows have done what they started: every window has started,
  // none is answering a call, no step one put off for a moment is due (a window brought to the
  // front, full screen), the core has answered, and the event queue holds no queued call. False
  // when that does not come in time (a loaded machine under the sanitizers needs seconds).
  bool settle(int timeoutMs = 30000);

private:
  // Counts the queued calls (engine queues, answers, deferred steps) the event loop delivers.
  class QueuedCalls : public QObject {
  public:
    QueuedCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::MetaCall) ++delivered;
      return QObject::eventFilter(watched, event);
    }
    int delivered = 0;
  };

  void attach(uiengine::Engine& engine, int windowId, AppContext& app);
  void onWindowCreated(uiengine::ViewController* controller);
  bool settled(QueuedCalls& queued);

  int m_answering = 0; // calls the windows are answering
  StandInCore& m_core;
  QTemporaryDir m_documents;
  bool m_withAppCode;
  uiengine::Engine m_mainEngine;
  HostWindow m_mainHost{m_mainEngine};
  std::unique_ptr<CasementPlugin> m_plugin;
  std::unique_ptr<AppContext> m_main;
  std::map<int, QPointer<AppContext>> m_sessions;
  std::map<int, ScriptedAnswer> m_scripts;
  std::map<int, QString> m_launches;
};

// The error code of a task that fails with a platform error; "none" when it does not fail.
template <class T> QString errorCodeOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (const uiengine::PlatformError& e) {
    return e.code;
  } catch (const std::exception& e) {
    return QStringLiteral("other: ") + QString::fromUtf8(e.what());
  }
  return QStringLiteral("none");
}
