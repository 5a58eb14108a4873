#include "plugins/casement/casement_plugin.h"

#include "plugins/frameless_resize_border.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>
#include <uiengine/view_controller.h>
#include <uiengine/window_proc.h>

#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

Q_LOGGING_CATEGORY(lcCasementNative, "brisen.platform.casement")

namespace {

using uiengine::makeMap;
using uiengine::MethodResponse;
using uiengine::MethodResult;
using uiengine::Value;

// A new window's size until its app code places it.
constexpr QSize kInitialWindowSize(800, 600);
// Qt does not tell when the user lets go of a move or resize: one has ended when the window has kept
// still this long.
constexpr int kSettledMs = 250;

class BadArguments : public std::runtime_error {
public:
  explicit BadArguments(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The new window's engine could not start (its library or entry is missing).
class CreateFailed : public std::runtime_error {
public:
  explicit CreateFailed(const QString& what) : std::runtime_error(what.toStdString()) {}
};

const Value& require(const Value& args, const char* key) {
  const Value* value = args.find(QLatin1String(key));
  if (!value || value->isNull()) throw BadArguments(QStringLiteral("%1 is missing").arg(QLatin1String(key)));
  return *value;
}

bool requireBool(const Value& args, const char* key) {
  const Value& value = require(args, key);
  if (!value.isBool()) throw BadArguments(QStringLiteral("%1 must be a bool").arg(QLatin1String(key)));
  return value.asBool();
}

double requireNumber(const Value& args, const char* key) {
  const Value& value = require(args, key);
  double number = 0;
  if (value.isInt()) number = double(value.asInt());
  else if (value.isDouble()) number = value.asDouble();
  else throw BadArguments(QStringLiteral("%1 must be a number").arg(QLatin1String(key)));
  if (!std::isfinite(number) || std::abs(number) > QWIDGETSIZE_MAX)
    throw BadArguments(QStringLiteral("%1 is out of range").arg(QLatin1String(key)));
  return number;
}

int requireExtent(const Value& args, const char* key) {
  const long extent = std::lround(requireNumber(args, key));
  if (extent < 1) throw BadArguments(QStringLiteral("%1 must be at least 1").arg(QLatin1String(key)));
  return int(extent);
}

int requireColourPart(const Value& args, const char* key) {
  const Value& value = require(args, key);
  if (!value.isInt() || value.asInt() < 0 || value.asInt() > 255)
    throw BadArguments(QStringLiteral("%1 must be an integer from 0 to 255").arg(QLatin1String(key)));
  return int(value.asInt());
}

QString requireText(const Value& args, const char* key) {
  const Value& value = require(args, key);
  if (!value.isString()) throw BadArguments(QStringLiteral("%1 must be a text").arg(QLatin1String(key)));
  return value.asString();
}

// The window a call acts on: the bare id, or "windowId" of a map.
int windowIdOf(const Value& args) {
  const Value& id = args.isMap() ? require(args, "windowId") : args;
  if (!id.isInt()) throw BadArguments(QStringLiteral("the window id must be an integer"));
  const int64_t value = id.asInt();
  if (value < 0 || value > INT32_MAX) throw BadArguments(QStringLiteral("no window id %1").arg(value));
  return int(value);
}

constexpr std::array<const char*, 8> kEdgeNames{"topLeft", "top",        "topRight", "left",
                                                "right",   "bottomLeft", "bottom",   "bottomRight"};

void setStateFlag(QWidget* window, Qt::WindowState flag, bool on, Qt::WindowStates clear = {}) {
  Qt::WindowStates state = window->windowState() & ~clear;
  state.setFlag(flag, on);
  window->setWindowState(state);
}

// Qt hides a window whose flags change; a shown one is shown again.
void setFlag(QWidget* window, Qt::WindowType flag, bool on) {
  Qt::WindowFlags flags = window->windowFlags();
  flags.setFlag(flag, on);
  if (flags.testFlag(Qt::FramelessWindowHint)) keepFramelessResizeBorder(window);
  if (flags == window->windowFlags()) return;
  const bool visible = window->isVisible();
  window->setWindowFlags(flags);
  if (visible) window->show();
}

void centerOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize frame = window->frameGeometry().size();
  window->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

// What one engine has of the plugin: its two channels and its window's close requests. It lives
// as long as the engine; the plugin object may end first (the host owns it).
class CasementChannels : public QObject {
public:
  CasementChannels(uiengine::PluginRegistrar& registrar, CasementPlugin& plugin, int windowId)
      : m_registrar(registrar), m_engine(&registrar.engine()), m_plugin(&plugin), m_windowId(windowId),
        m_control(registrar.messenger(), QString::fromLatin1(kCasementWindowControlChannel)),
        m_interWindow(registrar.messenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    m_control.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (!m_plugin) return result->error(QStringLiteral("no_plugin"), QStringLiteral("the multi-window plugin ended"));
      m_plugin->handleWindowControl(m_windowId, call.method, call.arguments, std::move(result));
    });
    m_interWindow.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (!m_plugin) return result->error(QStringLiteral("no_plugin"), QStringLiteral("the multi-window plugin ended"));
      m_plugin->handleInterWindow(m_windowId, call.method, call.arguments, std::move(result));
    });
    m_delegateId = registrar.registerTopLevelWindowProcDelegate(
        [this](QWidget*, uint32_t message, uintptr_t, intptr_t) -> std::optional<intptr_t> {
          if (message == uiengine::kMessageClose && m_plugin && m_plugin->onCloseRequested(m_windowId)) return 0;
          return std::nullopt;
        });
  }

  ~CasementChannels() override {
    m_control.setMethodCallHandler({});
    m_interWindow.setMethodCallHandler({});
    m_registrar.unregisterTopLevelWindowProcDelegate(m_delegateId);
    if (m_plugin) m_plugin->onEngineGone(m_windowId, m_engine);
  }

private:
  uiengine::PluginRegistrar& m_registrar;
  uiengine::Engine* m_engine; // only compared, never used: it is being destroyed when we are
  QPointer<CasementPlugin> m_plugin;
  int m_windowId;
  uiengine::MethodChannel m_control;
  uiengine::MethodChannel m_interWindow;
  int m_delegateId = 0;
};

// The top-level window of a session window: it offers a close request to its engine's delegates
// first (as the runner's window does) and reports its state changes as window events.
class SubWindowHost : public QWidget {
public:
  SubWindowHost(CasementPlugin& plugin, int windowId) : m_plugin(&plugin), m_windowId(windowId) {
    setAttribute(Qt::WA_QuitOnClose, false); // the main window decides when the process ends
    for (auto [timer, eventName] : {std::pair{&m_resizeSettled, "resized"}, std::pair{&m_moveSettled, "moved"}}) {
      timer->setSingleShot(true);
      timer->setInterval(kSettledMs);
      // Only a window on screen was moved or sized by its user.
      connect(timer, &QTimer::timeout, this, [this, eventName = eventName] {
        if (isVisible()) report(eventName);
      });
    }
  }

  // Where the window's frame is. Shown again after it was hidden, a window may be reported by the
  // window manager at its frame's inner corner (0,0) before it is on screen, and nothing corrects
  // Qt until the window moves: until the window system reports it once it is on screen, the window
  // is where it was shown.
  QPoint framePosition() const { return isVisible() && m_shownAt ? *m_shownAt : frameGeometry().topLeft(); }
  // The app moved the window: there it is, until the window system reports it on screen.
  void placed() {
    if (m_shownAt) m_shownAt = frameGeometry().topLeft();
  }

  // The view fills the window; the engine sees its close requests.
  void embed(uiengine::Engine* engine, uiengine::EngineView* view) {
    m_engine = engine;
    m_view = view;
    view->setParent(this);
    view->setGeometry(rect());
  }

protected:
  void closeEvent(QCloseEvent* event) override {
    if (m_engine && m_engine->handleTopLevelWindowProc(this, uiengine::kMessageClose, 0, 0)) {
      event->ignore();
      return;
    }
    event->accept();
    if (m_plugin) m_plugin->closeWindow(m_windowId);
  }

  bool event(QEvent* event) override {
    switch (event->type()) {
    case QEvent::WindowActivate: report("focus"); break;
    case QEvent::WindowDeactivate: report("blur"); break;
    case QEvent::Resize:
      report("resize");
      m_resizeSettled.start();
      break;
    case QEvent::Move:
      if (event->spontaneous() && windowHandle() && windowHandle()->isExposed()) m_shownAt.reset();
      report("move");
      m_moveSettled.start();
      break;
    case QEvent::Show:
      m_shownAt = frameGeometry().topLeft();
      break;
    case QEvent::Hide:
      // Qt keeps the position it was told while the window was on its way to the screen: a hidden
      // window is shown again where it was, not there. A maximised or full-screen one keeps its own.
      if (const auto shownAt = std::exchange(m_shownAt, std::nullopt);
          shownAt && *shownAt != frameGeometry().topLeft() &&
          !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        move(*shownAt);
      break;
    case QEvent::WindowStateChange: {
      const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
      const Qt::WindowStates now = windowState();
      const auto changed = [&](Qt::WindowState flag) { return before.testFlag(flag) != now.testFlag(flag); };
      if (changed(Qt::WindowMinimized)) report(now.testFlag(Qt::WindowMinimized) ? "minimize" : "restore");
      if (changed(Qt::WindowMaximized)) report(now.testFlag(Qt::WindowMaximized) ? "maximize" : "unmaximize");
      if (changed(Qt::WindowFullScreen)) report(now.testFlag(Qt::WindowFullScreen) ? "enter-full-screen" : "leave-full-screen");
      break;
    }
    default: break;
    }
    return QWidget::event(event);
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (m_view) m_view->setGeometry(rect());
  }

private:
  void report(const char* eventName) {
    if (m_plugin) m_plugin->emitWindowEvent(m_windowId, eventName);
  }

  QPointer<CasementPlugin> m_plugin;
  int m_windowId;
  QPointer<uiengine::Engine> m_engine;
  QPointer<uiengine::EngineView> m_view;
  QTimer m_resizeSettled;
  QTimer m_moveSettled;
  std::optional<QPoint> m_shownAt; // none: Qt's own frame is the window's
};

// A session window's frame as the window system has it; the main window's as Qt has it.
QPoint framePositionOf(QWidget* window) {
  auto* session = dynamic_cast<SubWindowHost*>(window);
  return session ? session->framePosition() : window->frameGeometry().topLeft();
}

void placedByApp(QWidget* window) {
  if (auto* session = dynamic_cast<SubWindowHost*>(window)) session->placed();
}

} // namespace

struct CasementPlugin::SubWindow {
  int id = 0;
  std::unique_ptr<SubWindowHost> host;
  std::unique_ptr<uiengine::ViewController> controller;

  ~SubWindow() {
    // The app's view and objects go with the engine, before the window that showed them.
    controller.reset();
    host.reset();
  }
};

CasementPlugin::CasementPlugin(uiengine::Project project, QObject* parent)
    : QObject(parent), m_project(std::move(project)) {}

CasementPlugin::~CasementPlugin() {
  // Every engine ends here, in the body, while this object is whole: their registrations call back.
  auto windows = std::move(m_windows);
  m_windows.clear();
  for (auto& [id, window] : windows) failPendingOf(id);
  windows.clear();
  auto closed = std::move(m_closed);
  m_closed.clear();
  closed.clear();
  m_pending.clear();
}

void CasementPlugin::registerWithRegistrar(uiengine::PluginRegistrar* registrar) {
  if (!registrar || registrar->pluginCount() > 0) return;
  if (m_mainEngine && m_mainEngine != &registrar->engine()) {
    qCWarning(lcCasementNative) << "a second main window was refused: window 0 has its engine";
    return;
  }
  m_mainEngine = &registrar->engine();
  registrar->addPlugin(std::make_unique<CasementChannels>(*registrar, *this, kCasementMainWindowId));
}

void CasementPlugin::attach(uiengine::Engine& engine, int windowId) {
  uiengine::PluginRegistrar* registrar = engine.registrarForPlugin(QString::fromLatin1(kCasementRegistrarName));
  if (registrar->pluginCount() > 0) return;
  registrar->addPlugin(std::make_unique<CasementChannels>(*registrar, *this, windowId));
}

std::vector<int> CasementPlugin::subWindowIds() const {
  std::vector<int> ids;
  for (const auto& [id, window] : m_windows) ids.push_back(id);
  return ids;
}

uiengine::Engine* CasementPlugin::engineOf(int windowId) const {
  if (windowId == kCasementMainWindowId) return m_mainEngine;
  auto it = m_windows.find(windowId);
  return it == m_windows.end() ? nullptr : it->second->controller->engine();
}

QWidget* CasementPlugin::topLevelOf(int windowId) const {
  if (windowId == kCasementMainWindowId) {
    uiengine::EngineView* view = m_mainEngine ? m_mainEngine->view() : nullptr;
    return view ? view->window() : nullptr;
  }
  auto it = m_windows.find(windowId);
  return it == m_windows.end() ? nullptr : it->second->host.get();
}

Value CasementPlugin::createWindow(const Value& arguments) {
  if (!arguments.isNull() && !arguments.isString()) throw BadArguments(QStringLiteral("the launch text must be a text"));
  const QString launchText = arguments.isNull() ? QString() : arguments.asString();
  const int id = m_nextWindowId;

  uiengine::Project project = m_project;
  project.entrypointArguments = {"multi_window", std::to_string(id), launchText.toStdString()};
  auto window = std::make_unique<SubWindow>();
  window->id = id;
  window->controller = std::make_unique<uiengine::ViewController>(kInitialWindowSize.width(), kInitialWindowSize.height(), project);
  uiengine::Engine* engine = window->controller->engine();
  if (!engine || !window->controller->view()) throw CreateFailed(window->controller->error());
  ++m_nextWindowId; // ids are not reused, not even after a window closed

  window->host = std::make_unique<SubWindowHost>(*this, id);
  window->host->resize(kInitialWindowSize);
  window->host->embed(engine, window->controller->view());

  // Everything is registered before the entry runs: it is queued on the new engine.
  attach(*engine, id);
  if (m_registrant) m_registrant(*engine);
  uiengine::ViewController* controller = window->controller.get();
  m_windows.emplace(id, std::move(window));
  qCDebug(lcCasementNative) << "window" << id << "created";
  if (m_windowCreated) m_windowCreated(controller);
  return Value(int32_t(id));
}

void CasementPlugin::closeWindow(int windowId) {
  auto it = m_windows.find(windowId);
  if (it == m_windows.end()) return;
  std::unique_ptr<SubWindow> window = std::move(it->second);
  m_windows.erase(it);
  m_preventClose.erase(windowId);
  window->host->hide();
  failPendingOf(windowId);
  // The engine ends on the next turn of the event loop: this may run on its own queue.
  const bool scheduled = !m_closed.empty();
  m_closed.push_back(std::move(window));
  if (!scheduled) QMetaObject::invokeMethod(this, &CasementPlugin::destroyClosed, Qt::QueuedConnection);
  qCDebug(lcCasementNative) << "window" << windowId << "closed";
}

void CasementPlugin::destroyClosed() {
  auto closed = std::move(m_closed);
  m_closed.clear();
  closed.clear();
}

void CasementPlugin::handleWindowControl(int callerId, const QString& method, const Value& arguments,
                                         std::unique_ptr<MethodResult> result) {
  const auto answer = [&result](const Value& value) { result->success(value); };
  const auto fail = [&result](const QString& code, const QString& message, const Value& details = {}) {
    result->error(code, message, details);
  };
  try {
    if (method == QLatin1String("createWindow")) return answer(createWindow(arguments));
    if (method == QLatin1String("getAllSubWindowIds")) {
      uiengine::ValueList ids;
      for (int id : subWindowIds()) ids.emplace_back(int32_t(id));
      return answer(Value(std::move(ids)));
    }

    const int id = windowIdOf(arguments);
    QWidget* window = topLevelOf(id);
    if (!window) return fail(QStringLiteral("no_window"), QStringLiteral("no window with id %1").arg(id));

    if (method == QLatin1String("show")) {
      window->show();
    } else if (method == QLatin1String("hide")) {
      window->hide();
    } else if (method == QLatin1String("close")) {
      // The main window's close from the app is final. A session window that holds off closing
      // hears the app's close as the user's (the app hides it for reuse); without that it ends.
      if (id == kCasementMainWindowId) {
        QPointer<QWidget> target(window);
        QPointer<CasementPlugin> self(this);
        QMetaObject::invokeMethod(
            window,
            [target, self] {
              if (!target) return;
              if (self) self->m_preventClose.erase(kCasementMainWindowId);
              target->close();
            },
            Qt::QueuedConnection);
      } else if (!onCloseRequested(id)) {
        closeWindow(id);
      }
    } else if (method == QLatin1String("focus")) {
      if (window->isMinimized()) setStateFlag(window, Qt::WindowMinimized, false);
      window->raise();
      window->activateWindow();
    } else if (method == QLatin1String("center")) {
      centerOnScreen(window);
      placedByApp(window);
    } else if (method == QLatin1String("minimize")) {
      setStateFlag(window, Qt::WindowMinimized, true);
    } else if (method == QLatin1String("maximize")) {
      setStateFlag(window, Qt::WindowMaximized, true, Qt::WindowMinimized);
    } else if (method == QLatin1String("unmaximize")) {
      setStateFlag(window, Qt::WindowMaximized, false);
    } else if (method == QLatin1String("isMaximized")) {
      return answer(window->isMaximized());
    } else if (method == QLatin1String("isMinimized")) {
      return answer(window->isMinimized());
    } else if (method == QLatin1String("isHidden")) {
      return answer(!window->isVisible());
    } else if (method == QLatin1String("setFrame")) {
      // Everything is read before the window changes.
      const QPoint position(int(std::lround(requireNumber(arguments, "left"))), int(std::lround(requireNumber(arguments, "top"))));
      const QSize size(requireExtent(arguments, "width"), requireExtent(arguments, "height"));
      window->resize(size);
      window->move(position);
      placedByApp(window);
    } else if (method == QLatin1String("getFrame")) {
      // The frame's position and the window's size: what setFrame takes back.
      const QPoint position = framePositionOf(window);
      return answer(Value(makeMap({{QStringLiteral("x"), double(position.x())},
                                   {QStringLiteral("y"), double(position.y())},
                                   {QStringLiteral("width"), double(window->width())},
                                   {QStringLiteral("height"), double(window->height())}})));
    } else if (method == QLatin1String("setTitle")) {
      window->setWindowTitle(requireText(arguments, "title"));
    } else if (method == QLatin1String("setFullscreen")) {
      setStateFlag(window, Qt::WindowFullScreen, requireBool(arguments, "fullscreen"));
    } else if (method == QLatin1String("setPreventClose")) {
      m_preventClose[id] = requireBool(arguments, "setPreventClose");
    } else if (method == QLatin1String("showTitleBar")) {
      setFlag(window, Qt::FramelessWindowHint, !requireBool(arguments, "show"));
    } else if (method == QLatin1String("setInitBackgroundColor")) {
      const QColor colour(requireColourPart(arguments, "r"), requireColourPart(arguments, "g"),
                          requireColourPart(arguments, "b"), requireColourPart(arguments, "a"));
      QPalette palette = window->palette();
      palette.setColor(QPalette::Window, colour);
      window->setPalette(palette);
      window->setAutoFillBackground(true);
    } else if (method == QLatin1String("startDragging")) {
      if (QWindow* handle = window->windowHandle()) handle->startSystemMove();
    } else if (method == QLatin1String("startResizing")) {
      const QString edge = requireText(arguments, "resizeEdge");
      if (std::none_of(kEdgeNames.begin(), kEdgeNames.end(), [&edge](const char* name) { return edge == QLatin1String(name); }))
        throw BadArguments(QStringLiteral("unknown resizeEdge \"%1\"").arg(edge));
      Qt::Edges edges;
      edges.setFlag(Qt::TopEdge, requireBool(arguments, "top"));
      edges.setFlag(Qt::BottomEdge, requireBool(arguments, "bottom"));
      edges.setFlag(Qt::RightEdge, requireBool(arguments, "right"));
      edges.setFlag(Qt::LeftEdge, requireBool(arguments, "left"));
      // The window system takes over while the button is held; false where it cannot.
      QWindow* handle = window->windowHandle();
      return answer(handle && edges && handle->startSystemResize(edges));
    } else {
      return result->notImplemented();
    }
    answer(Value());
  } catch (const BadArguments& e) {
    fail(QStringLiteral("bad_arguments"), QString::fromStdString(e.what()), arguments);
  } catch (const uiengine::TypeError& e) {
    fail(QStringLiteral("bad_arguments"), QString::fromStdString(e.what()), arguments);
  } catch (const CreateFailed& e) {
    fail(QStringLiteral("create_failed"), QString::fromStdString(e.what()));
  }
}

void CasementPlugin::handleInterWindow(int callerId, const QString& method, const Value& arguments,
                                       std::unique_ptr<MethodResult> result) {
  const Value* target = arguments.find(QStringLiteral("targetWindowId"));
  if (!target || !target->isInt())
    return result->error(QStringLiteral("bad_arguments"), QStringLiteral("targetWindowId must be an integer"), arguments);
  const int64_t targetId = target->asInt();
  uiengine::Engine* engine = targetId >= 0 && targetId <= INT32_MAX ? engineOf(int(targetId)) : nullptr;
  if (!engine)
    return result->error(QStringLiteral("no_window"), QStringLiteral("no window with id %1").arg(targetId));

  const Value* inner = arguments.find(QStringLiteral("arguments"));
  const uint64_t callId = m_nextCallId++;
  m_pending.emplace(callId, Pending{callerId, int(targetId), std::move(result)});
  // Through the target's queue: delivered after what is queued there, never inside this call. The
  // reply callback holds no result object, so the queue may drop it safely.
  uiengine::MethodChannel channel(engine->platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel));
  channel.invokeMethod(method,
                       Value(makeMap({{QStringLiteral("fromWindowId"), Value(int32_t(callerId))},
                                      {QStringLiteral("arguments"), inner ? *inner : Value()}})),
                       [self = QPointer<CasementPlugin>(this), callId, method, targetId](MethodResponse response) {
                         if (!self) return;
                         switch (response.kind) {
                         case MethodResponse::Kind::Success:
                           self->answerPending(callId, &response.result, {}, {}, {});
                           break;
                         case MethodResponse::Kind::Error:
                           self->answerPending(callId, nullptr, response.errorCode, response.errorMessage,
                                               response.errorDetails);
                           break;
                         case MethodResponse::Kind::NotImplemented:
                           self->answerPending(callId, nullptr, QStringLiteral("no_handler"),
                                               QStringLiteral("window %1 does not answer %2").arg(targetId).arg(method), {});
                           break;
                         }
                       });
}

void CasementPlugin::answerPending(uint64_t callId, const Value* value, const QString& errorCode,
                                   const QString& errorMessage, const Value& details) {
  auto it = m_pending.find(callId);
  if (it == m_pending.end()) return; // failed already: its target closed
  std::unique_ptr<MethodResult> result = std::move(it->second.result);
  m_pending.erase(it);
  if (value) result->success(*value);
  else result->error(errorCode, errorMessage, details);
}

void CasementPlugin::failPendingOf(int windowId) {
  // Calls to the window fail; calls it made are dropped with it (their answer has nowhere to go).
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it->second.targetId == windowId) {
      std::unique_ptr<MethodResult> result = std::move(it->second.result);
      it = m_pending.erase(it);
      result->error(QStringLiteral("window_closed"), QStringLiteral("window %1 closed before it answered").arg(windowId));
    } else {
      ++it;
    }
  }
}

bool CasementPlugin::onCloseRequested(int windowId) {
  auto it = m_preventClose.find(windowId);
  if (it == m_preventClose.end() || !it->second) return false;
  emitWindowEvent(windowId, "close");
  return true;
}

void CasementPlugin::emitWindowEvent(int windowId, const char* eventName) {
  uiengine::Engine* engine = engineOf(windowId);
  if (!engine) return;
  uiengine::MethodChannel channel(engine->platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel));
  channel.invokeMethod(
      QStringLiteral("onEvent"),
      Value(makeMap({{QStringLiteral("fromWindowId"), Value(int32_t(windowId))},
                     {QStringLiteral("arguments"), Value(makeMap({{QStringLiteral("eventName"), Value(QString::fromLatin1(eventName))}}))}})),
      {});
}

void CasementPlugin::onEngineGone(int windowId, uiengine::Engine* engine) {
  // A session window's engine ends after its id was removed (closeWindow); the main one ends with
  // its host window.
  if (windowId == kCasementMainWindowId && engine == m_mainEngine.data()) {
    m_mainEngine = nullptr;
    m_preventClose.erase(windowId);
    failPendingOf(windowId);
  }
  // Calls the window made have nowhere to answer.
  std::erase_if(m_pending, [windowId](const auto& entry) { return entry.second.fromId == windowId; });
}
