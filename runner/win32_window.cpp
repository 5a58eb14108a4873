#include "runner/win32_window.h"

#include "os/window_endpoint.h"
#include "os/window_functions.h"
#include "runner/runner_log.h"
#include "runner/window_icon.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <map>
#include <memory>

namespace {

int g_liveObjects = 0;

// The window class: registered by the first Create, unregistered when the last window object goes.
struct WindowClass {
  bool registered = false;
  QIcon icon;
};

WindowClass& windowClass() {
  static WindowClass windowClass;
  return windowClass;
}

void registerWindowClass() {
  WindowClass& c = windowClass();
  if (c.registered) return;
  const QIcon icon = LoadWindowIcon();
  c.icon = icon.isNull() ? ProgramIconResource() : icon;
  c.registered = true;
}

void unregisterWindowClass() {
  WindowClass& c = windowClass();
  c.registered = false;
  c.icon = QIcon();
  DestroyCachedWindowIcon();
}

void postQuitMessage(int code) {
  if (auto* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

MessageLong packSize(const QSize& size) {
  return MessageLong((uint32_t(size.height()) & 0xFFFF) << 16 | (uint32_t(size.width()) & 0xFFFF));
}

// The native side of a runner window: turns Qt's events into messages for WindowProc.
class HostWindow : public QWidget {
public:
  explicit HostWindow(Win32Window* creator) {
    Win32Window::WindowProc(this, kMessageNonClientCreate, 0, reinterpret_cast<MessageLong>(creator));
  }

  ~HostWindow() override {
    // Deleted from outside: the window's object still hears that it is gone.
    if (!destroying) {
      destroying = true;
      dispatch(kMessageDestroy);
      userData = nullptr;
    }
  }

  MessageResult dispatch(uint32_t message, MessageWord word = 0, MessageLong param = 0) {
    return Win32Window::WindowProc(this, message, word, param);
  }

  Win32Window* userData = nullptr;
  bool destroying = false;
  std::map<uintptr_t, std::unique_ptr<QTimer>> timers;
  QPointer<os::WindowEndpoint> endpoint;

protected:
  bool event(QEvent* event) override {
    if (destroying) return QWidget::event(event);
    switch (event->type()) {
    case QEvent::Close:
      // Default processing of the close message destroys the window; Qt must not just hide it.
      event->ignore();
      dispatch(kMessageClose);
      return true;
    case QEvent::Show: {
      const bool result = QWidget::event(event);
      dispatch(kMessageShowWindow, 1);
      return result;
    }
    case QEvent::Hide: {
      const bool result = QWidget::event(event);
      dispatch(kMessageShowWindow, 0);
      return result;
    }
    case QEvent::Resize: {
      const bool result = QWidget::event(event);
      dispatch(kMessageSize, 0, packSize(size()));
      return result;
    }
    case QEvent::WindowActivate: {
      const bool result = QWidget::event(event);
      dispatch(kMessageActivate, 1);
      return result;
    }
    case QEvent::ApplicationFontChange: {
      const bool result = QWidget::event(event);
      dispatch(kMessageFontChange);
      return result;
    }
    case QEvent::ScreenChangeInternal: {
      // The new monitor may scale differently; Qt has already chosen the frame, which we keep.
      const bool result = QWidget::event(event);
      const QRect suggested = geometry();
      dispatch(kMessageDpiChanged, 0, reinterpret_cast<MessageLong>(&suggested));
      return result;
    }
    case QEvent::WindowTitleChange:
      if (endpoint) endpoint->setTitle(windowTitle());
      return QWidget::event(event);
    default: return QWidget::event(event);
    }
  }
};

HostWindow* hostOf(WindowHandle window) { return dynamic_cast<HostWindow*>(window); }

} // namespace

Win32Window::Win32Window() { ++g_liveObjects; }

Win32Window::~Win32Window() {
  --g_liveObjects;
  Destroy();
}

int Win32Window::LiveObjectCount() { return g_liveObjects; }
bool Win32Window::IsWindowClassRegistered() { return windowClass().registered; }
QIcon Win32Window::WindowClassIcon() { return windowClass().icon; }

bool Win32Window::Create(const QString& title, const Point& origin, const Size& size, bool showInTaskbar) {
  Destroy();
  registerWindowClass();

  // Qt lays windows out in device-independent pixels and applies each monitor's scale itself, so
  // the logical geometry goes in as it is; the values are the window system's signed numbers.
  auto* window = new HostWindow(this); // records itself as our handle
  window->setWindowTitle(title);
  window->setWindowIcon(windowClass().icon);
  window->move(int32_t(origin.x), int32_t(origin.y));
  window->resize(int32_t(size.width), int32_t(size.height));

  // Other processes find the window by class and title, and may ask it to show or take data.
  auto* endpoint = new os::WindowEndpoint(QString::fromLatin1(kWindowClassName), title, window);
  window->endpoint = endpoint;
  QObject::connect(endpoint, &os::WindowEndpoint::showNormalRequested, window, [window] {
    qCDebug(lcRunner) << "runner: another instance asked to show the window";
    os::ShowWindowNormal(window);
  });
  QObject::connect(endpoint, &os::WindowEndpoint::foregroundRequested, window,
                   [window] { os::SetForegroundWindow(window); });
  QObject::connect(endpoint, &os::WindowEndpoint::copyDataReceived, window, [window](const QByteArray& data) {
    const CopyDataBlock block{data};
    WindowProc(window, kMessageCopyData, 0, reinterpret_cast<MessageLong>(&block));
  });
  if (!endpoint->listen()) qCDebug(lcRunner) << "runner: the window cannot be found by other instances";

  if (!showInTaskbar && !os::RemoveTaskbarButton(window)) return false;
  return OnCreated();
}

void Win32Window::Destroy() {
  OnDestroyed();
  if (m_window) {
    WindowHandle window = m_window;
    DestroyWindow(window);
    m_window = nullptr;
  }
  if (g_liveObjects == 0) unregisterWindowClass();
}

void Win32Window::EmbedChild(QWidget* content) {
  m_child = content;
  if (!m_window || !content) return;
  content->setParent(m_window);
  content->setGeometry(GetClientArea());
  content->show();
  content->setFocus();
}

QRect Win32Window::GetClientArea() const { return m_window ? m_window->rect() : QRect(); }

MessageResult Win32Window::WindowProc(WindowHandle window, uint32_t message, MessageWord word, MessageLong param) {
  HostWindow* host = hostOf(window);
  if (message == kMessageNonClientCreate) {
    auto* that = reinterpret_cast<Win32Window*>(param);
    if (host) host->userData = that;
    // Qt scales the frame with the monitor itself: nothing to enable for the non-client area.
    if (that) that->m_window = window;
    if (qgetenv("SET_FOREGROUND_WINDOW") == "1") {
      qunsetenv("SET_FOREGROUND_WINDOW");
      os::SetForegroundWindow(window);
    }
    return DefaultWindowProc(window, message, word, param);
  }
  if (host && host->userData) return host->userData->HandleMessage(window, message, word, param);
  return DefaultWindowProc(window, message, word, param);
}

MessageResult Win32Window::HandleMessage(WindowHandle window, uint32_t message, MessageWord word, MessageLong param) {
  switch (message) {
  case kMessageDestroy:
    m_window = nullptr;
    Destroy();
    if (m_quitWhenClosed) postQuitMessage(0);
    return 0;
  case kMessageDpiChanged:
    if (const auto* suggested = reinterpret_cast<const QRect*>(param); suggested && m_window)
      m_window->setGeometry(*suggested); // setGeometry neither activates nor restacks
    return 0;
  case kMessageSize:
    if (m_child) {
      m_child->setGeometry(GetClientArea());
      m_child->update();
    }
    return 0;
  case kMessageActivate:
    if (m_child) m_child->setFocus();
    return 0;
  default: return DefaultWindowProc(window, message, word, param);
  }
}

MessageResult DefaultWindowProc(WindowHandle window, uint32_t message, MessageWord, MessageLong) {
  if (message == kMessageClose) DestroyWindow(window);
  return 0;
}

void DestroyWindow(WindowHandle window) {
  HostWindow* host = hostOf(window);
  if (!host || host->destroying) return;
  host->destroying = true;
  // A timer's own tick may be what destroys the window: let the timers go after it returns.
  for (auto& [id, timer] : host->timers) {
    timer->stop();
    timer.release()->deleteLater();
  }
  host->timers.clear();
  delete host->endpoint; // no longer found by other processes
  host->dispatch(kMessageDestroy);
  host->userData = nullptr; // no messages after the destroy message
  host->hide();
  host->deleteLater();
}

void SetWindowTimer(WindowHandle window, uintptr_t id, int intervalMs) {
  HostWindow* host = hostOf(window);
  if (!host || host->destroying) return;
  auto& timer = host->timers[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, host, [host, id] { host->dispatch(kMessageTimer, id); });
  }
  timer->start(intervalMs);
}

void KillWindowTimer(WindowHandle window, uintptr_t id) {
  HostWindow* host = hostOf(window);
  if (!host) return;
  // Stopped, not deleted: the timer may be the one whose tick is being handled.
  if (auto it = host->timers.find(id); it != host->timers.end()) it->second->stop();
}

bool IsWindowTimerActive(WindowHandle window, uintptr_t id) {
  HostWindow* host = hostOf(window);
  if (!host) return false;
  auto it = host->timers.find(id);
  return it != host->timers.end() && it->second->isActive();
}
