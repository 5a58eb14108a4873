#include "uiengine/engine.h"

#include "engine_queue.h"
#include "port_table.h"
#include "uiengine/messenger.h"
#include "uiengine/registrar.h"
#include "uiengine/view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace uiengine {

bool EngineQueue::push(QueueItem item) {
  std::lock_guard lock(m_mutex);
  if (!m_receiver) return false;
  m_items.push_back(std::move(item));
  if (!m_drainScheduled) {
    m_drainScheduled = true;
    // Posting an event is thread-safe; the receiver cannot be destroyed while we hold the lock,
    // and Qt drops pending events of a destroyed receiver.
    QMetaObject::invokeMethod(m_receiver, [this] { drain(); }, Qt::QueuedConnection);
  }
  return true;
}

void EngineQueue::drain() {
  for (;;) {
    QueueItem item;
    {
      std::lock_guard lock(m_mutex);
      m_drainScheduled = false;
      if (m_items.empty() || !m_receiver) return;
      item = std::move(m_items.front());
      m_items.pop_front();
    }
    if (auto* message = std::get_if<PortMessage>(&item)) deliver(*message);
    else std::get<std::function<void()>>(item)();
  }
}

void EngineQueue::deliver(PortMessage& message) {
  auto handler = PortTable::instance().takeForDelivery(message.port);
  if (handler) (*handler)(message.message); // a closed port drops what was still queued for it
}

bool EngineQueue::dropQueued() {
  std::deque<QueueItem> dropped;
  {
    std::lock_guard lock(m_mutex);
    dropped.swap(m_items);
  }
  // Destroyed outside the lock: a dropped reply may resume its caller, which may post again.
  const bool any = !dropped.empty();
  dropped.clear();
  return any;
}

void EngineQueue::detach() {
  std::lock_guard lock(m_mutex);
  m_receiver = nullptr;
  m_items.clear();
}

ReceivePort::~ReceivePort() { close(); }

bool ReceivePort::isClosed() const { return !PortTable::instance().isOpen(m_id); }

void ReceivePort::close() { PortTable::instance().close(m_id); }

Engine::Engine(QObject* parent)
    : QObject(parent), m_queue(std::make_shared<EngineQueue>(this)),
      m_appMessenger(std::make_unique<BinaryMessenger>(*this, true)),
      m_platformMessenger(std::make_unique<BinaryMessenger>(*this, false)) {}

Engine::~Engine() {
  // The app's objects hang off the engine and may still talk to its messengers as they go: they go
  // first, while the engine is whole.
  // Calls still queued end first, with an error, while the objects waiting for them are whole; a few
  // rounds, as a caller may call again on its way out.
  for (int round = 0; round < 8 && m_queue->dropQueued(); ++round) {
  }
  while (!children().isEmpty()) delete children().constFirst();
  m_appObjectsGone = true;
  m_queue->detach();
  PortTable::instance().closeAllOf(m_queue.get());
  // Plugins and app objects may still talk to the messengers while they are destroyed.
  m_registrars.clear();
}

std::unique_ptr<ReceivePort> Engine::openPort(PortHandler handler, bool oneShot, const QString& debugName) {
  const int64_t id = PortTable::instance().open(m_queue, std::move(handler), oneShot);
  return std::unique_ptr<ReceivePort>(new ReceivePort(id, debugName));
}

void Engine::postTask(std::function<void()> task) { m_queue->push(std::move(task)); }

BinaryMessenger& Engine::appMessenger() { return *m_appMessenger; }
BinaryMessenger& Engine::platformMessenger() { return *m_platformMessenger; }

PluginRegistrar* Engine::registrarForPlugin(const QString& name) {
  auto& slot = m_registrars[name];
  if (!slot) slot = std::make_unique<PluginRegistrar>(*this, name);
  return slot.get();
}

void Engine::setView(EngineView* view) { m_view = view; }

namespace {

// Ends a frame for the engine when the view's window has drawn one, whichever of its widgets were
// painted: the app's content covers the root view, whose own paint event Qt then skips.
class FrameWatch final : public QObject {
public:
  static constexpr const char* kName = "uiengine_frame_watch";
  FrameWatch(Engine& engine, std::function<void()> endFrame, std::function<quint64()> framesEnded)
      : QObject(&engine), m_endFrame(std::move(endFrame)), m_framesEnded(std::move(framesEnded)) {
    setObjectName(QLatin1String(kName));
  }

  void watch(QWidget* window) {
    if (m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (window) window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window draws its dirty widgets on this event; the frame has ended once it is handled.
    // Watched only while someone waits: frames nobody waits for cost nothing here.
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
      watch(nullptr);
      // The view's own paint may already have ended this frame: ending it twice would run a
      // callback asked from within the frame in that same frame.
      QTimer::singleShot(0, this, [this, seen = m_framesEnded()] {
        if (m_framesEnded() == seen) m_endFrame();
      });
    }
    return false;
  }

private:
  std::function<void()> m_endFrame; // the watch is the engine's child: it never outlives it
  std::function<quint64()> m_framesEnded;
  QPointer<QWidget> m_window;
};

} // namespace

void Engine::setNextFrameCallback(std::function<void()> callback) {
  if (!callback) return;
  // Several parts of a window wait for the same frame (the edge-scroll ticker, a scroll refresh):
  // each runs once, in the order they asked, instead of the last one replacing the others.
  if (m_nextFrame)
    m_nextFrame = [first = std::move(m_nextFrame), then = std::move(callback)] {
      first();
      then();
    };
  else
    m_nextFrame = std::move(callback);
  if (!m_view) return;
  auto* watch = findChild<FrameWatch*>(QLatin1String(FrameWatch::kName), Qt::FindDirectChildrenOnly);
  if (!watch) watch = new FrameWatch(*this, [this] { onViewPainted(); }, [this] { return m_framesEnded; });
  watch->watch(m_view->window());
  m_view->update();
}

void Engine::onViewPainted() {
  ++m_framesEnded;
  if (!m_nextFrame) return;
  auto callback = std::move(m_nextFrame);
  m_nextFrame = nullptr;
  callback();
}

void Engine::forceRedraw() {
  if (m_view) m_view->repaint();
}

void Engine::reloadSystemFonts() {
  emit fontsReloaded();
  if (m_view) m_view->update();
}

void Engine::processQueuedMessages() { m_queue->drain(); }

int Engine::registerTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate) {
  if (!delegate) return 0;
  const int id = m_nextDelegateId++;
  m_windowProcDelegates.emplace_back(id, std::make_shared<TopLevelWindowProcDelegate>(std::move(delegate)));
  return id;
}

void Engine::unregisterTopLevelWindowProcDelegate(int id) {
  std::erase_if(m_windowProcDelegates, [id](const auto& entry) { return entry.first == id; });
}

std::optional<intptr_t> Engine::handleTopLevelWindowProc(QWidget* window, uint32_t message, uintptr_t word,
                                                         intptr_t param) {
  // A delegate may unregister itself or others while it runs: walk a copy, skip the removed.
  const auto delegates = m_windowProcDelegates;
  for (const auto& [id, delegate] : delegates) {
    const bool registered = std::any_of(m_windowProcDelegates.begin(), m_windowProcDelegates.end(),
                                        [id = id](const auto& entry) { return entry.first == id; });
    if (!registered) continue;
    if (auto result = (*delegate)(window, message, word, param)) return result;
  }
  return std::nullopt;
}

int PluginRegistrar::registerTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate) {
  return m_engine.registerTopLevelWindowProcDelegate(std::move(delegate));
}

void PluginRegistrar::unregisterTopLevelWindowProcDelegate(int id) { m_engine.unregisterTopLevelWindowProcDelegate(id); }

} // namespace uiengine
