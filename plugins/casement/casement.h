#pragma once
// The app's side of the multi-window plugin, one per window: creates session windows, calls other
// windows' code and lists the windows, and receives what comes to this window (calls from other
// windows for its method handler, its own window events for its listeners).
//
// It belongs to the window's engine, not to a static: the app library is loaded once for all
// windows, and each window talks through its own engine's channels. Casement::forEngine makes it
// on first use as a child of the engine, so whatever code holds the window's engine (its
// AppContext, its widgets) reaches the same one, and it ends with the window.

#include "plugins/casement/multi_window_listener.h"
#include "plugins/casement/window_controller.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcCasement)

namespace uiengine {
class Engine;
class MethodChannel;
struct MethodCall;
class MethodResult;
class Value;
} // namespace uiengine

class Casement : public QObject {
  Q_OBJECT
public:
  // The window's facade, made as the engine's child the first time it is asked for.
  static Casement& forEngine(uiengine::Engine& engine);
  ~Casement() override;

  uiengine::Engine& engine() const { return m_engine; }

  // Opens a session window with the launch text; answers its controller. A null answer is an error.
  QCoro::Task<WindowControllerMainImpl> createWindow(QString launchText);
  // Calls the method of another window's handler; answers the target's answer. The arguments are
  // sent as they are (null when not given); an unknown window or one without a handler fails.
  QCoro::Task<uiengine::Value> invokeMethod(int targetWindowId, QString method, uiengine::Value arguments);
  QCoro::Task<uiengine::Value> invokeMethod(int targetWindowId, QString method);
  // The session windows' ids, in the plugin's order, never the main window. Never fails: a failed
  // call is logged and gives none.
  QCoro::Task<std::vector<int>> getAllSubWindowIds();

  WindowControllerMainImpl controller(int windowId) const;

  // This window's answer to other windows' calls: the call (method and the caller's arguments) and
  // the caller's window id; the task's value is the answer, its failure the caller's error. A
  // later handler replaces it; an empty one removes it (calls then fail at the caller).
  using MethodHandler = std::function<QCoro::Task<uiengine::Value>(uiengine::MethodCall call, int fromWindowId)>;
  void setMethodHandler(MethodHandler handler);
  bool hasMethodHandler() const { return bool(m_handler); }

  // Listeners are not owned. One added twice hears every event twice. One removed while an event is
  // dispatched ends that dispatch: neither it nor the listeners after it hear the event (one that
  // leaves in its own general callback misses just its hook). So does one that throws (logged); the
  // event is answered all the same.
  void addListener(MultiWindowListener* listener);
  void removeListener(MultiWindowListener* listener);

private:
  explicit Casement(uiengine::Engine& engine);
  void onCall(const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result);
  void dispatchEvent(const QString& eventName);

  uiengine::Engine& m_engine;
  std::unique_ptr<uiengine::MethodChannel> m_windowControl;
  std::unique_ptr<uiengine::MethodChannel> m_interWindow;
  MethodHandler m_handler;
  std::vector<MultiWindowListener*> m_listeners;
};
