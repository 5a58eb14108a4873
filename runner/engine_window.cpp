/*
 * Hosts the main engine's view in a native window and owns what depends on it: the host channel
 * and the plugin that runs the session windows. OnCreated builds these in order, and OnDestroyed
 * and the destructor take them down with the engine last. Messages pass through the engine and its
 * view before the window handles them. A timer keeps prodding the view until the first frame has
 * appeared or a tick limit is passed.
 */
#include "runner/engine_window.h"

#include "runner/host_channel.h"
#include "runner/plugin_registrant.h"
#include "runner/runner_log.h"

#include <plugins/casement/casement_plugin.h>

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/view.h>
#include <uiengine/view_controller.h>

#include <QCoreApplication>
#include <QDebug>

EngineWindow::EngineWindow(const uiengine::Project& project, std::unique_ptr<os::CursorAccess> cursor)
    : m_project(project), m_cursor(std::move(cursor)) {}

// The resets are spelled out so that the channel and the session windows end before the controller
// that owns the engine. After OnDestroyed the pointers are already empty and the resets do
// nothing.
EngineWindow::~EngineWindow() {
  m_hostChannel.reset();
  m_casement.reset();
  m_controller.reset();
}

bool EngineWindow::OnCreated() {
  if (!Win32Window::OnCreated()) return false;

  const QRect frame = GetClientArea();
  m_hostChannel.reset(); // it belongs to the engine being replaced
  m_casement.reset(); // and so do the session windows
  // The assignment destroys any previous controller, which is why its dependents were released
  // above.
  m_controller = std::make_unique<uiengine::ViewController>(frame.width(), frame.height(), m_project);
  uiengine::Engine* engine = m_controller->engine();
  if (!engine || !m_controller->view()) {
    qCDebug(lcRunner) << "runner: the engine could not start:" << m_controller->error();
    return false;
  }

  // Session windows run the same app library; each gets the session plugins and then, through the
  // created-window callback, the texture plugins.
  m_casement = std::make_unique<CasementPlugin>(m_project);
  CasementPlugin* casement = m_casement.get();
  // The raw pointer is enough because the callback is stored in the very object it points to.
  m_casement->setPluginRegistrant([casement](uiengine::Engine& sessionEngine) {
    RegisterSessionWindowPlugins(&sessionEngine, casement);
  });
  RegisterAllPlugins(engine, casement);

  m_hostChannel = std::make_unique<uiengine::MethodChannel>(engine->platformMessenger(), QString::fromLatin1(kHostChannelName));
  // The handler dereferences this pointer unchecked, so the window must have been constructed with
  // a cursor object.
  os::CursorAccess* cursor = m_cursor.get();
  m_hostChannel->setMethodCallHandler([cursor](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
    HandleHostChannelCall(call, std::move(result), *cursor);
  });

  m_casement->setWindowCreatedCallback(&OnSubWindowCreated);

  EmbedChild(m_controller->view());
  // Only sets a flag; the next timer tick acts on it and stops the timer.
  engine->setNextFrameCallback([this] { m_firstFrameSeen = true; });
  SetWindowTimer(GetHandle(), kRedrawTimerId, kRedrawTimerIntervalMs);
  return true;
}

void EngineWindow::OnDestroyed() {
  if (GetHandle()) KillWindowTimer(GetHandle(), kRedrawTimerId);
  m_hostChannel.reset();
  m_casement.reset(); // the session windows end before the main engine
  m_controller.reset();
}

MessageResult EngineWindow::HandleMessage(WindowHandle window, uint32_t message, MessageWord word, MessageLong param) {
  // The engine (and the plugins on it) see the message first and may consume it: the plugins'
  // delegates, then the view's filters.
  if (m_controller && m_controller->engine()) {
    if (auto result = m_controller->engine()->handleTopLevelWindowProc(window, message, word, param)) return *result;
  }
  if (m_controller && m_controller->view()) {
    TopLevelMessageEvent event(window, message, word, param);
    QCoreApplication::sendEvent(m_controller->view(), &event);
    if (event.handled()) return event.result();
  }

  switch (message) {
  case kMessageShowWindow:
    // A nonzero word means the window is being shown. If no frame has come yet, the tick count
    // starts over, so a window shown late gets the full number of attempts.
    if (word != 0 && !m_firstFrameSeen && m_controller) {
      m_redrawTicks = 0;
      SetWindowTimer(window, kRedrawTimerId, kRedrawTimerIntervalMs);
    }
    break;
  case kMessageFontChange:
    if (m_controller && m_controller->engine()) m_controller->engine()->reloadSystemFonts();
    break;
  case kMessageTimer:
    // Other timers fall through to the base class.
    if (word == kRedrawTimerId) return OnRedrawTimer(window);
    break;
  default: break;
  }
  return Win32Window::HandleMessage(window, message, word, param);
}

// Ticks 1 and 2 ask the engine to redraw, later ones up to kRedrawTimerMaxTicks resize the view
// instead, and the tick after that gives up. Once the first frame is seen, one last nudge is made
// before the timer stops.
MessageResult EngineWindow::OnRedrawTimer(WindowHandle window) {
  if (!m_controller) {
    KillWindowTimer(window, kRedrawTimerId);
    return 0;
  }
  if (m_firstFrameSeen) {
    NudgeView();
    KillWindowTimer(window, kRedrawTimerId);
    return 0;
  }
  ++m_redrawTicks;
  if (m_redrawTicks > kRedrawTimerMaxTicks) {
    qCDebug(lcRunner).noquote() << "tavrisol: Engine window did not render its first frame, giving up.";
    KillWindowTimer(window, kRedrawTimerId);
  } else if (m_redrawTicks <= 2) {
    ForceRedraw();
  } else {
    NudgeView();
  }
  return 0;
}

void EngineWindow::ForceRedraw() {
  if (m_controller && m_controller->engine()) m_controller->engine()->forceRedraw();
}

void EngineWindow::NudgeView() { NudgeViewWindow(m_controller ? m_controller->view() : nullptr); }

// Provokes a resize without a lasting change: an 800 by 600 view goes to 0 by 600 and straight
// back. A hidden view is shown first, with the attribute that keeps it from activating its window.
void NudgeViewWindow(QWidget* view) {
  if (!view) return;
  if (view->isHidden()) {
    view->setAttribute(Qt::WA_ShowWithoutActivating, true);
    view->show();
  }
  const QSize size = view->size();
  view->resize(0, size.height());
  view->resize(size);
}
