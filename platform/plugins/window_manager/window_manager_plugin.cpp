/*
 * Answers the window calls an app makes over a method channel and reports back what happens to the
 * window. A call's name is looked up in a table, the current top-level window is found afresh, and
 * the matching method reads its arguments and acts on the QWidget; a bad argument is thrown and
 * turned into an error answer in one place. In the other direction, an event filter on the window
 * and a window-message delegate send events to the app. Whether the window is resizable and
 * whether closing is prevented are kept in the plugin, not read from the window.
 */
#include "plugins/window_manager/window_manager_plugin.h"

#include "plugins/frameless_resize_border.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>
#include <uiengine/window_proc.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

using uiengine::Value;

// Sizes and positions beyond what a widget can take are refused rather than clamped.
constexpr double kMaxExtent = QWIDGETSIZE_MAX;

// Thrown while arguments are read and caught only in handle, which answers bad_arguments with this
// text. The methods read all their arguments before they touch the window, so a refused call
// leaves nothing half done.
class BadArguments : public std::runtime_error {
public:
  explicit BadArguments(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// An explicit null counts as a missing key, so an app may send either for an option it does not
// set.
const Value* present(const Value& args, const char* key) {
  const Value* value = args.find(QLatin1String(key));
  return value && !value->isNull() ? value : nullptr;
}

bool requireBool(const Value& args, const char* key) {
  const Value* value = present(args, key);
  if (!value || !value->isBool()) throw BadArguments(QStringLiteral("%1 must be a bool").arg(QLatin1String(key)));
  return value->asBool();
}

std::optional<bool> optionalBool(const Value& args, const char* key) {
  if (!present(args, key)) return std::nullopt;
  return requireBool(args, key);
}

// Takes integers as well as doubles. Values that are not finite must stop here: NaN compares false
// with both limits in requireExtent and would otherwise go on to lround, which has no defined
// result for it.
double numberOf(const Value& value, const char* key) {
  double number = 0;
  if (value.isInt()) number = double(value.asInt());
  else if (value.isDouble()) number = value.asDouble();
  else throw BadArguments(QStringLiteral("%1 must be a number").arg(QLatin1String(key)));
  if (!std::isfinite(number)) throw BadArguments(QStringLiteral("%1 must be finite").arg(QLatin1String(key)));
  return number;
}

double requireNumber(const Value& args, const char* key) {
  const Value* value = present(args, key);
  if (!value) throw BadArguments(QStringLiteral("%1 is missing").arg(QLatin1String(key)));
  return numberOf(*value, key);
}

int requireExtent(const Value& args, const char* key) {
  const double number = requireNumber(args, key);
  // The range is checked before rounding, so 0.6 is refused although it would round to 1, while
  // 799.5 passes and becomes 800.
  if (number < 1 || number > kMaxExtent)
    throw BadArguments(QStringLiteral("%1 must be between 1 and %2").arg(QLatin1String(key)).arg(QWIDGETSIZE_MAX));
  return int(std::lround(number));
}

// Positions may be negative, as on a screen to the left of the primary one, so only the magnitude
// is limited. Halves round away from zero: 10.5 gives 11 and -10.5 gives -11.
int requirePosition(const Value& args, const char* key) {
  const double number = requireNumber(args, key);
  if (std::abs(number) > kMaxExtent)
    throw BadArguments(QStringLiteral("%1 is out of range").arg(QLatin1String(key)));
  return int(std::lround(number));
}

QString requireText(const Value& args, const char* key) {
  const Value* value = present(args, key);
  if (!value || !value->isString()) throw BadArguments(QStringLiteral("%1 must be a text").arg(QLatin1String(key)));
  return value->asString();
}

QSize requireSize(const Value& args) { return {requireExtent(args, "width"), requireExtent(args, "height")}; }

// Where the frame goes on the screen's available area, by the names the app uses.
struct AlignmentName {
  const char* name;
  Qt::Alignment alignment;
};
constexpr std::array<AlignmentName, 9> kAlignments{{
    {"topLeft", Qt::AlignTop | Qt::AlignLeft},
    {"topCenter", Qt::AlignTop | Qt::AlignHCenter},
    {"topRight", Qt::AlignTop | Qt::AlignRight},
    {"centerLeft", Qt::AlignVCenter | Qt::AlignLeft},
    {"center", Qt::AlignCenter},
    {"centerRight", Qt::AlignVCenter | Qt::AlignRight},
    {"bottomLeft", Qt::AlignBottom | Qt::AlignLeft},
    {"bottomCenter", Qt::AlignBottom | Qt::AlignHCenter},
    {"bottomRight", Qt::AlignBottom | Qt::AlignRight},
}};

struct EdgeName {
  const char* name;
  Qt::Edges edges;
};
constexpr std::array<EdgeName, 8> kEdges{{
    {"top", Qt::TopEdge},
    {"topLeft", Qt::TopEdge | Qt::LeftEdge},
    {"topRight", Qt::TopEdge | Qt::RightEdge},
    {"left", Qt::LeftEdge},
    {"right", Qt::RightEdge},
    {"bottom", Qt::BottomEdge},
    {"bottomLeft", Qt::BottomEdge | Qt::LeftEdge},
    {"bottomRight", Qt::BottomEdge | Qt::RightEdge},
}};

// Searches a table whose entries have a name, exactly and with regard to case, and returns a copy
// of the entry. The key serves only the error text, as in: unknown alignment "leftTop".
template <class Table> auto lookUp(const Table& table, const QString& name, const char* key) {
  for (const auto& entry : table)
    if (name == QLatin1String(entry.name)) return entry;
  throw BadArguments(QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(key), name));
}

// Changes one state bit and keeps the others, so dropping minimized from a window that is also
// maximized leaves it maximized. The bits in clear go first: maximize passes minimized there,
// which turns a state of minimized into maximized alone.
void setWindowStateFlag(QWidget* window, Qt::WindowState flag, bool on, Qt::WindowStates clear = {}) {
  Qt::WindowStates state = window->windowState() & ~clear;
  state.setFlag(flag, on);
  window->setWindowState(state);
}

// Follows the engine's view (m_view) and the window it sits in now (m_top). Both are QPointers
// because the widgets may be destroyed before the plugin. The registrar is kept by reference and
// used again in the destructor, so it must outlive the plugin.
class WindowManagerPlugin : public QObject {
public:
  explicit WindowManagerPlugin(uiengine::PluginRegistrar& registrar)
      : m_registrar(registrar), m_channel(registrar.messenger(), QString::fromLatin1(kWindowManagerChannelName)) {
    m_channel.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      handle(call, std::move(result));
    });
    m_delegateId = registrar.registerTopLevelWindowProcDelegate(
        [this](QWidget*, uint32_t message, uintptr_t, intptr_t) { return onWindowMessage(message); });
    track();
  }

  // The handler, the delegate and the filters all lead back to this object, so they are taken away
  // before its members go. A widget that has already ended has left its QPointer null.
  ~WindowManagerPlugin() override {
    m_channel.setMethodCallHandler({});
    m_registrar.unregisterTopLevelWindowProcDelegate(m_delegateId);
    if (m_view) m_view->removeEventFilter(this);
    if (m_top) m_top->removeEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The runner embeds the view after the plugins are registered: follow it to its window.
    if (watched == m_view && event->type() == QEvent::ParentChange) track();
    // The filter on the view brings the view's own events too. Unless the view is itself the
    // window they end here, so a resize of an embedded view is not reported as one of the window.
    if (watched != m_top) return false;
    switch (event->type()) {
    case QEvent::WindowActivate: emitEvent("focus"); break;
    case QEvent::WindowDeactivate: emitEvent("blur"); break;
    case QEvent::Resize: emitEvent("resize"); break;
    case QEvent::Move: emitEvent("move"); break;
    case QEvent::WindowStateChange:
      stateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState(), m_top->windowState());
      break;
    default: break;
    }
    return false;
  }

private:
  using Method = Value (WindowManagerPlugin::*)(QWidget* window, const Value& args);
  struct MethodEntry {
    const char* name;
    Method method;
    // When true, handle answers no_window rather than call the method without a window, so the
    // method may use the pointer unchecked. When false, the pointer may be null and the method
    // must leave it alone.
    bool needsWindow;
  };

  // Keeps the filter on the view and on the window it currently sits in.
  QWidget* track() {
    QWidget* view = m_registrar.view();
    if (view != m_view) {
      if (m_view) m_view->removeEventFilter(this);
      m_view = view;
      if (view) view->installEventFilter(this);
    }
    QWidget* top = view ? view->window() : nullptr;
    if (top != m_top) {
      // A view without a parent is its own window, and one filter serves both roles. That filter
      // must stay when the view is then put into another window, since it reports the next parent
      // change, so it is removed only from a top that is not the view.
      if (m_top && m_top != m_view) m_top->removeEventFilter(this);
      m_top = top;
      if (top && top != view) top->installEventFilter(this);
    }
    return top;
  }

  void handle(const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
    const MethodEntry* entry = nullptr;
    for (const MethodEntry& candidate : kMethods)
      if (call.method == QLatin1String(candidate.name)) entry = &candidate;
    if (!entry) {
      result->notImplemented();
      return;
    }
    // Looked up again on each call, which also picks up a change of window that sent the view
    // itself no ParentChange event, such as when one of its ancestors was given a new parent.
    QWidget* window = track();
    if (entry->needsWindow && !window) {
      result->error(QStringLiteral("no_window"), QStringLiteral("the engine has no window"));
      return;
    }
    try {
      // The method runs to its end before success is called, so one that throws has sent no answer
      // yet and the catch blocks can send the error.
      result->success((this->*(entry->method))(window, call.arguments));
    } catch (const BadArguments& e) {
      result->error(QStringLiteral("bad_arguments"), QString::fromStdString(e.what()), call.arguments);
    } catch (const uiengine::TypeError& e) {
      result->error(QStringLiteral("bad_arguments"), QString::fromStdString(e.what()), call.arguments);
    }
  }

  std::optional<intptr_t> onWindowMessage(uint32_t message) {
    // While closing is prevented a close request is the app's to decide: the window stays.
    if (message != uiengine::kMessageClose || !m_preventClose) return std::nullopt;
    emitEvent("close");
    return 0;
  }

  void emitEvent(const char* name) {
    m_channel.invokeMethod(QStringLiteral("onEvent"),
                           Value(uiengine::makeMap({{QStringLiteral("eventName"), Value(QString::fromLatin1(name))}})), {});
  }

  // Compares the two states bit by bit, so one change can send several events, in the order
  // minimized, maximized, full screen. Going from minimized to maximized sends restore and then
  // maximize; going from minimized and maximized to maximized alone sends only restore.
  void stateChanged(Qt::WindowStates before, Qt::WindowStates now) {
    const auto changed = [&](Qt::WindowState flag) { return before.testFlag(flag) != now.testFlag(flag); };
    if (changed(Qt::WindowMinimized)) emitEvent(now.testFlag(Qt::WindowMinimized) ? "minimize" : "restore");
    if (changed(Qt::WindowMaximized)) emitEvent(now.testFlag(Qt::WindowMaximized) ? "maximize" : "unmaximize");
    if (changed(Qt::WindowFullScreen))
      emitEvent(now.testFlag(Qt::WindowFullScreen) ? "enter-full-screen" : "leave-full-screen");
  }

  // Changes the window's flags; Qt hides a window whose flags change, so it is shown again.
  static void setFlags(QWidget* window, Qt::WindowFlags flags) {
    // Comes before the early return, so it also runs when a window that is already frameless is
    // asked to be so again.
    if (flags.testFlag(Qt::FramelessWindowHint)) keepFramelessResizeBorder(window);
    if (flags == window->windowFlags()) return;
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible) window->show();
  }

  // A window that is not resizable keeps a fixed size, which the app may still change.
  void applySize(QWidget* window, QSize size) {
    // A fixed size means equal minimum and maximum, which would hold resize to the old size, so
    // setFixedSize moves both limits along. The limits saved by setResizable stay untouched.
    if (m_resizable) window->resize(size);
    else window->setFixedSize(size);
  }

  // Places the window by its outer frame, title bar included, within the screen's available area.
  // With an area of 1920 x 1040 at (0, 0) and a frame of 800 x 600, center gives (560, 220) and
  // bottomRight gives (1120, 440). A frame wider than the area hangs over both sides when centred.
  static void align(QWidget* window, Qt::Alignment alignment) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size();
    int x = area.x() + (area.width() - frame.width()) / 2;
    if (alignment & Qt::AlignLeft) x = area.x();
    else if (alignment & Qt::AlignRight) x = area.x() + area.width() - frame.width();
    int y = area.y() + (area.height() - frame.height()) / 2;
    if (alignment & Qt::AlignTop) y = area.y();
    else if (alignment & Qt::AlignBottom) y = area.y() + area.height() - frame.height();
    window->move(x, y);
  }

  Value ensureInitialized(QWidget*, const Value&) { return {}; }

  Value waitUntilReadyToShow(QWidget* window, const Value& args) {
    if (!args.isNull() && !args.isMap()) throw BadArguments(QStringLiteral("the options must be a map"));
    // Everything is read before anything is applied, so bad options change nothing.
    std::optional<QSize> size;
    if (const Value* value = present(args, "size")) {
      if (!value->isMap()) throw BadArguments(QStringLiteral("size must be a map"));
      size = requireSize(*value);
    }
    const bool center = optionalBool(args, "center").value_or(false);
    const auto alwaysOnTop = optionalBool(args, "alwaysOnTop");
    const auto transparent = optionalBool(args, "backgroundTransparent");
    const auto skipTaskbar = optionalBool(args, "skipTaskbar");
    const auto titleBarHidden = optionalBool(args, "titleBarHidden");

    // The flag options are gathered into one value, so the window is hidden and shown again at
    // most once.
    Qt::WindowFlags flags = window->windowFlags();
    if (alwaysOnTop) flags.setFlag(Qt::WindowStaysOnTopHint, *alwaysOnTop);
    if (titleBarHidden) flags.setFlag(Qt::FramelessWindowHint, *titleBarHidden);
    if (skipTaskbar) {
      // Tool windows get no taskbar entry.
      const Qt::WindowType type = *skipTaskbar ? Qt::Tool : Qt::Window;
      // The window type is a value within the mask, not a set of independent bits, so the old type
      // is cleared before the new one goes in. The hint bits outside the mask stay.
      flags = (flags & ~Qt::WindowType_Mask) | type;
    }
    setFlags(window, flags);
    if (transparent) window->setAttribute(Qt::WA_TranslucentBackground, *transparent);
    if (size) applySize(window, *size);
    // Centring comes last because it works from the frame's size, which the new flags and the new
    // size can both change.
    if (center) align(window, Qt::AlignCenter);
    return {};
  }

  Value show(QWidget* window, const Value&) {
    window->show();
    return {};
  }
  Value hide(QWidget* window, const Value&) {
    window->hide();
    return {};
  }
  Value focus(QWidget* window, const Value&) {
    if (window->isMinimized()) setWindowStateFlag(window, Qt::WindowMinimized, false);
    window->raise();
    window->activateWindow();
    return {};
  }
  Value minimize(QWidget* window, const Value&) {
    setWindowStateFlag(window, Qt::WindowMinimized, true);
    return {};
  }
  Value restore(QWidget* window, const Value&) {
    setWindowStateFlag(window, Qt::WindowMinimized, false);
    return {};
  }
  Value isMinimized(QWidget* window, const Value&) { return window->isMinimized(); }
  Value maximize(QWidget* window, const Value&) {
    setWindowStateFlag(window, Qt::WindowMaximized, true, Qt::WindowMinimized);
    return {};
  }
  Value unmaximize(QWidget* window, const Value&) {
    setWindowStateFlag(window, Qt::WindowMaximized, false);
    return {};
  }
  Value isMaximized(QWidget* window, const Value&) { return window->isMaximized(); }
  Value setFullScreen(QWidget* window, const Value& args) {
    // Touches only the full-screen bit, so a window that was maximized before full screen is still
    // maximized after it.
    setWindowStateFlag(window, Qt::WindowFullScreen, requireBool(args, "isFullScreen"));
    return {};
  }
  Value isFullScreen(QWidget* window, const Value&) { return window->isFullScreen(); }

  Value setOpacity(QWidget* window, const Value& args) {
    const double opacity = requireNumber(args, "opacity");
    if (opacity < 0 || opacity > 1) throw BadArguments(QStringLiteral("opacity must be between 0 and 1"));
    window->setWindowOpacity(opacity);
    return {};
  }
  Value getOpacity(QWidget* window, const Value&) { return window->windowOpacity(); }

  Value setSize(QWidget* window, const Value& args) {
    applySize(window, requireSize(args));
    return {};
  }
  // The frame's position and the window's size: what setBounds takes back.
  Value getBounds(QWidget* window, const Value&) {
    // QWidget::move places the frame while resize sets the size inside it, so a size taken from
    // the frame would make the window grow each time the app passed these bounds back.
    const QPoint position = window->frameGeometry().topLeft();
    return uiengine::makeMap({{QStringLiteral("x"), double(position.x())},
                              {QStringLiteral("y"), double(position.y())},
                              {QStringLiteral("width"), double(window->width())},
                              {QStringLiteral("height"), double(window->height())}});
  }
  Value setBounds(QWidget* window, const Value& args) {
    const QPoint position(requirePosition(args, "x"), requirePosition(args, "y"));
    const QSize size = requireSize(args);
    applySize(window, size);
    window->move(position);
    return {};
  }
  Value setAlignment(QWidget* window, const Value& args) {
    align(window, lookUp(kAlignments, requireText(args, "alignment"), "alignment").alignment);
    return {};
  }
  Value center(QWidget* window, const Value&) {
    align(window, Qt::AlignCenter);
    return {};
  }

  Value setAlwaysOnTop(QWidget* window, const Value& args) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, requireBool(args, "isAlwaysOnTop"));
    setFlags(window, flags);
    return {};
  }
  Value setPreventClose(QWidget*, const Value& args) {
    m_preventClose = requireBool(args, "isPreventClose");
    return {};
  }
  Value isPreventClose(QWidget*, const Value&) { return m_preventClose; }

  Value setResizable(QWidget* window, const Value& args) {
    const bool resizable = requireBool(args, "isResizable");
    // A repeated call must stop here: saving the limits a second time would store the fixed size
    // as both, and making the window resizable again would then leave it fixed.
    if (resizable == m_resizable) return {};
    m_resizable = resizable;
    if (resizable) {
      // These were saved by an earlier setResizable(false): m_resizable starts out true, so the
      // first change is always the one that saves.
      window->setMinimumSize(m_minimumSize);
      window->setMaximumSize(m_maximumSize);
    } else {
      // Saved first, because setFixedSize overwrites both limits with the present size.
      m_minimumSize = window->minimumSize();
      m_maximumSize = window->maximumSize();
      window->setFixedSize(window->size());
    }
    return {};
  }
  Value isResizable(QWidget*, const Value&) { return m_resizable; }

  Value setTitle(QWidget* window, const Value& args) {
    window->setWindowTitle(requireText(args, "title"));
    return {};
  }

  Value close(QWidget* window, const Value&) {
    // Asked like a click on the close button, after this call: closing may end the window and its
    // engine, which must not happen inside the engine's own call.
    QPointer<QWidget> target(window);
    QMetaObject::invokeMethod(
        window, [target] { if (target) target->close(); }, Qt::QueuedConnection);
    return {};
  }

  Value isVisible(QWidget* window, const Value&) { return window->isVisible(); }
  Value isFocused(QWidget* window, const Value&) { return window->isActiveWindow(); }

  Value startDragging(QWidget* window, const Value&) {
    // A widget has a window handle only once its native window exists. Before that the call does
    // nothing and still answers success.
    if (QWindow* handle = window->windowHandle()) handle->startSystemMove();
    return {};
  }
  Value startResizing(QWidget* window, const Value& args) {
    // The name is checked first, so an unknown edge is an error even on a window that is not
    // resizable, where a known one is accepted without effect.
    const Qt::Edges edges = lookUp(kEdges, requireText(args, "resizeEdge"), "resizeEdge").edges;
    if (!m_resizable) return {};
    if (QWindow* handle = window->windowHandle()) handle->startSystemResize(edges);
    return {};
  }
  Value setTitleBarStyle(QWidget* window, const Value& args) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, requireBool(args, "hidden"));
    setFlags(window, flags);
    return {};
  }

  // Names must be unique, since handle walks the whole table and a later entry of the same name
  // would win. The count in the type must match the entries: one too many does not compile, and
  // one too few leaves an empty entry at the end.
  static constexpr std::array<MethodEntry, 32> kMethods{{
      {"ensureInitialized", &WindowManagerPlugin::ensureInitialized, false},
      {"waitUntilReadyToShow", &WindowManagerPlugin::waitUntilReadyToShow, true},
      {"show", &WindowManagerPlugin::show, true},
      {"hide", &WindowManagerPlugin::hide, true},
      {"focus", &WindowManagerPlugin::focus, true},
      {"minimize", &WindowManagerPlugin::minimize, true},
      {"restore", &WindowManagerPlugin::restore, true},
      {"isMinimized", &WindowManagerPlugin::isMinimized, true},
      {"maximize", &WindowManagerPlugin::maximize, true},
      {"unmaximize", &WindowManagerPlugin::unmaximize, true},
      {"isMaximized", &WindowManagerPlugin::isMaximized, true},
      {"setFullScreen", &WindowManagerPlugin::setFullScreen, true},
      {"isFullScreen", &WindowManagerPlugin::isFullScreen, true},
      {"setOpacity", &WindowManagerPlugin::setOpacity, true},
      {"getOpacity", &WindowManagerPlugin::getOpacity, true},
      {"setSize", &WindowManagerPlugin::setSize, true},
      {"getBounds", &WindowManagerPlugin::getBounds, true},
      {"setBounds", &WindowManagerPlugin::setBounds, true},
      {"setAlignment", &WindowManagerPlugin::setAlignment, true},
      {"center", &WindowManagerPlugin::center, true},
      {"setAlwaysOnTop", &WindowManagerPlugin::setAlwaysOnTop, true},
      // Close prevention is the plugin's own setting: it holds before there is a window.
      {"setPreventClose", &WindowManagerPlugin::setPreventClose, false},
      {"isPreventClose", &WindowManagerPlugin::isPreventClose, false},
      {"setResizable", &WindowManagerPlugin::setResizable, true},
      {"isResizable", &WindowManagerPlugin::isResizable, true},
      {"setTitle", &WindowManagerPlugin::setTitle, true},
      {"close", &WindowManagerPlugin::close, true},
      {"isVisible", &WindowManagerPlugin::isVisible, true},
      {"isFocused", &WindowManagerPlugin::isFocused, true},
      {"startDragging", &WindowManagerPlugin::startDragging, true},
      {"startResizing", &WindowManagerPlugin::startResizing, true},
      {"setTitleBarStyle", &WindowManagerPlugin::setTitleBarStyle, true},
  }};

  uiengine::PluginRegistrar& m_registrar;
  uiengine::MethodChannel m_channel;
  int m_delegateId = 0;
  QPointer<QWidget> m_view;
  QPointer<QWidget> m_top;
  bool m_preventClose = false;
  bool m_resizable = true;
  QSize m_minimumSize; // the limits a non-resizable window gives back when it is resizable again
  QSize m_maximumSize{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

} // namespace

void WindowManagerPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar) {
  // The test counts plugins of any kind, so this one is added only to a registrar that has none
  // yet.
  if (!registrar || registrar->pluginCount() > 0) return;
  registrar->addPlugin(std::make_unique<WindowManagerPlugin>(*registrar));
}
