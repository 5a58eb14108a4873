#pragma once
// One engine per window: its own ordered message queue on the GUI thread, its receive ports,
// its messenger and plugin registrars, and the root view that the app fills.

#include "uiengine/native_object.h"
#include "uiengine/value.h"
#include "uiengine/view.h"
#include "uiengine/window_proc.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace uiengine {

class BinaryMessenger;
class EngineQueue;
class PluginRegistrar;

// A receive port: messages posted to its id from any thread reach its handler on the owning
// engine's queue, in the order they were posted. Ids are unique within the process.
class ReceivePort {
public:
  ~ReceivePort(); // closes the port
  ReceivePort(const ReceivePort&) = delete;
  ReceivePort& operator=(const ReceivePort&) = delete;

  int64_t id() const { return m_id; }
  const QString& debugName() const { return m_debugName; }
  bool isClosed() const;
  // Later posts answer false; messages already queued are dropped.
  void close();

private:
  friend class Engine;
  ReceivePort(int64_t id, QString debugName) : m_id(id), m_debugName(std::move(debugName)) {}
  int64_t m_id;
  QString m_debugName;
};

class Engine : public QObject {
  Q_OBJECT
public:
  explicit Engine(QObject* parent = nullptr);
  ~Engine() override;
  // True while the engine ends, once the app's objects hanging off it are gone.
  bool appObjectsGone() const { return m_appObjectsGone; }

  using PortHandler = std::function<void(const Value& message)>;

  // Opens a port. A one-shot port closes itself after its first message. The port object is the
  // caller's; destroying it closes the port.
  std::unique_ptr<ReceivePort> openPort(PortHandler handler, bool oneShot, const QString& debugName = {});

  // Runs the task on this engine's queue, after everything queued before it. Safe from any thread.
  void postTask(std::function<void()> task);

  // The engine's post function, for native code (the same function for every engine).
  static UiPostFn postFunction() { return &uiengine_post_native_object; }

  BinaryMessenger& appMessenger(); // the app's side of the channels
  BinaryMessenger& platformMessenger(); // the plugins' and the host's side

  // Registrar of a plugin by name, made on first request.
  PluginRegistrar* registrarForPlugin(const QString& name);

  // The root view the app builds its window in (null for a headless engine).
  EngineView* view() const { return m_view; }
  void setView(EngineView* view);

  // Runs once, after the root view's next paint.
  void setNextFrameCallback(std::function<void()> callback);
  void forceRedraw();
  void reloadSystemFonts();

  // Drains the queue now; for tests and for shutting down in order.
  void processQueuedMessages();

  // Delegates of the window that hosts the view, asked in the order they were registered; the
  // first that answers consumes the message. The id unregisters the delegate.
  int registerTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate);
  void unregisterTopLevelWindowProcDelegate(int id);
  // The host window offers each of its messages here before handling it.
  std::optional<intptr_t> handleTopLevelWindowProc(QWidget* window, uint32_t message, uintptr_t word, intptr_t param);

signals:
  void fontsReloaded();

private:
  friend class EngineView;
  void onViewPainted();

  std::shared_ptr<EngineQueue> m_queue;
  bool m_appObjectsGone = false;
  std::unique_ptr<BinaryMessenger> m_appMessenger;
  std::unique_ptr<BinaryMessenger> m_platformMessenger;
  std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
  QPointer<EngineView> m_view;
  std::function<void()> m_nextFrame;
  quint64 m_framesEnded = 0;
  std::vector<std::pair<int, std::shared_ptr<TopLevelWindowProcDelegate>>> m_windowProcDelegates;
  int m_nextDelegateId = 1;
};

// Converts a native object to a value, copying everything. External typed data is copied and
// released once. Throws TypeError for an unknown kind or nesting deeper than the limit.
Value valueFromNativeObject(const UiNativeObject* object);

} // namespace uiengine
