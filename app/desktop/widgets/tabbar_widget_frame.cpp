#include "desktop/widgets/tabbar_widget_frame.h"

#include "widgets/overlay.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "common/window_position.h"
#include "context/app_context.h"
#include "plugins/casement/casement.h"
#include "utils/multi_window_manager.h"

#include <uiengine/value.h>

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcTabFrame, "brisen.shell.tabs.frame")

namespace {

DesktopTabFrame::SaveFrame defaultSaveFrame(AppContext& app) {
  return coroutineWith([](AppContext& app, WindowType type, std::optional<int> windowId, bool flush) -> QCoro::Task<void> {
    // A closing session window saves through its manager, which the window's hooks may replace.
    if (flush && type != WindowType::Main) return app.tavriSolWinManager().saveWindowPosition(type, windowId);
    return saveWindowPosition(app, type, windowId, flush);
  }, std::ref(app));
}

} // namespace

DesktopTabFrame::DesktopTabFrame(AppContext& app, std::shared_ptr<DesktopTabController> controller)
    : DesktopTabFrame(app, std::move(controller), Options{}) {}

DesktopTabFrame::DesktopTabFrame(AppContext& app, std::shared_ptr<DesktopTabController> controller, Options options)
    : m_app(app), m_controller(std::move(controller)),
      m_window(options.window ? std::move(options.window) : tabbar::windowOpsFor(app, m_controller->tabType())),
      m_saveFrame(options.saveFrame ? std::move(options.saveFrame) : defaultSaveFrame(app)) {
  m_controller->state().subscribe(this, [this](const DesktopTabState& state) { dropGonePages(state); });
  if (options.listen) {
    // Main-class windows hear the window manager; session windows the multi-window plugin. Both
    // would deliver a session window's events twice.
    if (isMainWindow()) {
      m_windowManager = &app.windowManager();
      m_windowManager->addListener(this);
    } else {
      m_casement = &Casement::forEngine(app.engine());
      m_casement->addListener(this);
    }
  }
  if (options.maximizedCheckDelayMs >= 0)
    QTimer::singleShot(options.maximizedCheckDelayMs, this, [this] { checkMaximized(); });
}

DesktopTabFrame::~DesktopTabFrame() {
  if (m_windowManager) m_windowManager->removeListener(this);
  if (m_casement) m_casement->removeListener(this);
  for (const QPointer<QObject>& page : m_pages) delete page.data();
  for (const QPointer<QObject>& page : m_dropped) delete page.data();
}

DesktopTabFrame& DesktopTabFrame::install(AppContext& app, DesktopTabType type) {
  auto controller = std::make_shared<DesktopTabController>(type, [context = QPointer<AppContext>(&app)] {
    return context && tabbar::isSingleDirectionBuild(*context);
  });
  app.container().put(controller);
  return app.container().put(std::make_shared<DesktopTabFrame>(app, controller));
}

DesktopTabFrame* DesktopTabFrame::of(AppContext& app) {
  if (!app.container().isRegistered<DesktopTabFrame>()) return nullptr;
  return &app.container().find<DesktopTabFrame>();
}

void DesktopTabFrame::keepPage(QObject* page) {
  if (page == nullptr) return;
  if (std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end()) m_pages.emplace_back(page);
}

void DesktopTabFrame::dropGonePages(const DesktopTabState& state) {
  std::vector<QObject*> gone;
  std::erase_if(m_pages, [&](const QPointer<QObject>& page) {
    if (!page) return true;
    const bool kept =
        std::any_of(state.tabs.begin(), state.tabs.end(), [&page](const TabInfo& tab) { return tab.page == page; });
    if (!kept) gone.push_back(page.data());
    return !kept;
  });
  // Later: the callback that removed the tab may still be using its page.
  std::erase_if(m_dropped, [](const QPointer<QObject>& page) { return page.isNull(); });
  for (QObject* page : gone) {
    m_dropped.emplace_back(page);
    page->deleteLater();
  }
}

void DesktopTabFrame::onWindowEvent(const QString& eventName) { handleWindowEvent(eventName); }

void DesktopTabFrame::handleWindowEvent(const QString& name) {
  StateGlobal& state = m_app.stateGlobal();
  if (name == QLatin1String("focus")) {
    state.isFocused.set(true);
  } else if (name == QLatin1String("blur")) {
    state.isFocused.set(false);
  } else if (name == QLatin1String("minimize")) {
    state.isMinimized = true;
    state.setMaximized(false); // no save: a minimised window's frame is not the one to keep
  } else if (name == QLatin1String("maximize")) {
    state.isMinimized = false;
    setMaximized(true);
  } else if (name == QLatin1String("unmaximize")) {
    state.isMinimized = false;
    setMaximized(false);
  } else if (name == QLatin1String("moved") || name == QLatin1String("resized")) {
    startDetached(saveFrame(false), lcTabFrame(), "saving the window's frame");
  } else if (isMainWindow() && (name == QLatin1String("move") || name == QLatin1String("resize"))) {
    // The window manager reports every step of a move; the store waits for a quiet second.
    startDetached(saveFrame(false), lcTabFrame(), "saving the window's frame");
  } else if (name == QLatin1String("close")) {
    startDetached(closeWindow(), lcTabFrame(), "closing the window");
  }
}

void DesktopTabFrame::setMaximized(bool maximized) {
  m_app.stateGlobal().setMaximized(maximized);
  startDetached(saveFrame(false), lcTabFrame(), "saving the window's frame");
}

void DesktopTabFrame::checkMaximized() {
  startDetached(
      [](QPointer<DesktopTabFrame> self, std::shared_ptr<tabbar::TabWindowOps> window) -> QCoro::Task<void> {
        // Read or failed, the frame is told when this ends.
        struct Done {
          QPointer<DesktopTabFrame>& frame;
          ~Done() {
            if (frame) frame->m_maximizedRead = true;
          }
        } done{self};
        const bool maximized = co_await window->isMaximized();
        if (!self) co_return;
        if (!self->isMainWindow()) qCDebug(lcTabFrame).noquote() << "isMaximized" << maximized;
        if (maximized != self->m_app.stateGlobal().isMaximized()) self->m_app.stateGlobal().setMaximized(maximized);
      }(this, m_window),
      lcTabFrame(), "reading whether the window is maximised");
}

QCoro::Task<void> DesktopTabFrame::saveFrame(bool flush) {
  std::optional<WindowType> type;
  std::optional<int> windowId;
  if (tabType() == DesktopTabType::main) {
    type = WindowType::Main;
  } else if (m_app.currentWindowType() && m_app.currentWindowId()) {
    type = m_app.currentWindowType();
    windowId = m_app.currentWindowId();
  }
  if (!type) co_return; // the connection manager and the install window keep no frame
  const SaveFrame save = m_saveFrame; // a copy: the frame may end while it runs
  try {
    co_await save(*type, windowId, flush);
  } catch (const std::exception& e) {
    qCDebug(lcTabFrame).noquote() << QStringLiteral("Error saving window position: %1").arg(loggableError(e));
  }
}

QCoro::Task<void> DesktopTabFrame::closeWindow() {
  QPointer<DesktopTabFrame> self(this);
  bool closed = false;
  if (isMainWindow()) closed = co_await closeMainWindow();
  else closed = co_await closeSessionWindow();
  if (self) emit self->closeFlowFinished(closed);
}

QCoro::Task<bool> DesktopTabFrame::closeMainWindow() {
  QPointer<DesktopTabFrame> self(this);
  AppContext& app = m_app;
  co_await saveFrame(true);
  if (!self) co_return false;
  // While another window is shown the main window only hides; the last window to go ends them all.
  const bool hidden = co_await hideMainWindowUntilSessionsEnd(app); // apart: GCC 12 leaks one awaited in an if
  if (hidden) co_return true;
  if (!self) co_return false;
  // Before the window has started there is nobody to end the process later: close it now.
  try {
    co_await app.windowManager().setPreventClose(false);
    co_await app.windowManager().close();
  } catch (const std::exception& e) {
    qCWarning(lcTabFrame).noquote() << "closing the main window failed:" << e.what();
  }
  co_return true;
}

QCoro::Task<bool> DesktopTabFrame::closeSessionWindow() {
  QPointer<DesktopTabFrame> self(this);
  AppContext& app = m_app;
  const int windowId = app.currentWindowId().value_or(-1);
  co_await saveFrame(true);
  if (!self) co_return false;
  // A session window is hidden, not ended: a dragged box's pending position is written now.
  draggablePositions(app).flush();
  WindowControllerMainImpl window = Casement::forEngine(app.engine()).controller(windowId);
  if (m_controller->length() > 0) {
    // Closed from outside the strip (the taskbar): the user sees what would close before answering.
    qCDebug(lcTabFrame) << "close not empty multiwindow from taskbar";
    co_await window.show();
    co_await window.focus();
    if (!self) co_return false;
    if (const tabbar::CloseQuestion ask = onWindowCloseButton) {
      bool close = false;
      try {
        close = co_await ask();
      } catch (const std::exception& e) {
        qCWarning(lcTabFrame).noquote() << "onWindowCloseButton failed:" << e.what();
      }
      if (!self || !close) co_return false;
    }
    m_controller->clear();
  }
  co_await window.hide();
  uiengine::Value hidden(uiengine::makeMap({{QStringLiteral("id"), int32_t(windowId)}}));
  co_await app.tavriSolWinManager().call(WindowType::Main, QStringLiteral("hide"), std::move(hidden));
  co_return true;
}

#include "moc_tabbar_widget_frame.cpp"
