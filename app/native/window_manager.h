#pragma once
// The app's side of the window-management plugin: drives this window's top-level frame (main,
// connection-manager and install windows) over the "window_manager" channel and hands the
// window's events to listeners. One per window; calls fail with the channel's PlatformError or
// MissingPluginError and callers decide what to do with them.

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace uiengine {
class Engine;
class MethodChannel;
class Value;
} // namespace uiengine

// How a window is first shown.
struct WindowOptions {
  std::optional<QSize> size; // none: keep the current size
  bool center = false;
  std::optional<bool> alwaysOnTop; // none: unchanged
  bool backgroundTransparent = true;
  bool skipTaskbar = false;
  bool titleBarHidden = true;
};

// Where setAlignment puts the window on its screen's available area.
enum class WindowAlignment { topLeft, topCenter, topRight, centerLeft, center, centerRight, bottomLeft, bottomCenter, bottomRight };

// The edge or corner a resize drag starts from.
enum class ResizeEdge { top, topLeft, topRight, left, right, bottom, bottomLeft, bottomRight };

QString windowAlignmentName(WindowAlignment alignment);
QString resizeEdgeName(ResizeEdge edge);

// Receives the window's events: every event by name through onWindowEvent, then the named hook.
class WindowListener {
public:
  virtual ~WindowListener() = default;
  virtual void onWindowEvent(const QString& eventName) {}
  virtual void onWindowClose() {} // a close request while closing is prevented
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}
  virtual void onWindowResize() {}
  virtual void onWindowMove() {}
  virtual void onWindowEnterFullScreen() {}
  virtual void onWindowLeaveFullScreen() {}
};

class WindowManager : public QObject {
  Q_OBJECT
public:
  explicit WindowManager(uiengine::Engine& engine, QObject* parent = nullptr);
  ~WindowManager() override;

  // Listeners are not owned; one added twice is called once. Adding or removing during an event's
  // dispatch is safe: a removed listener is not called again, an added one hears the next event.
  void addListener(WindowListener* listener);
  void removeListener(WindowListener* listener);
  bool hasListener(WindowListener* listener) const;

  QCoro::Task<void> ensureInitialized();
  // Applies the options; completes when the window can be shown.
  QCoro::Task<void> waitUntilReadyToShow(WindowOptions options = {});

  QCoro::Task<void> show();
  QCoro::Task<void> hide();
  QCoro::Task<void> focus();
  QCoro::Task<void> minimize();
  QCoro::Task<void> restore();
  QCoro::Task<void> maximize();
  QCoro::Task<void> unmaximize();
  QCoro::Task<bool> isMaximized();
  QCoro::Task<void> setFullScreen(bool isFullScreen);
  QCoro::Task<void> setOpacity(double opacity); // 0 to 1
  QCoro::Task<double> getOpacity();

  QCoro::Task<void> setSize(QSize size);
  // The frame's position and the window's size.
  QCoro::Task<QRect> getBounds();
  QCoro::Task<void> setBounds(QRect bounds);
  QCoro::Task<void> setAlignment(WindowAlignment alignment);
  QCoro::Task<void> center();

  // While set, a close request reaches the listeners' onWindowClose and the window stays.
  QCoro::Task<void> setPreventClose(bool isPreventClose);
  QCoro::Task<void> setResizable(bool isResizable);
  QCoro::Task<void> setTitle(QString title);
  // Asks the window to close, as its close button does.
  QCoro::Task<void> close();

  QCoro::Task<void> startDragging();
  QCoro::Task<void> startResizing(ResizeEdge edge);

private:
  QCoro::Task<bool> isMinimized();
  QCoro::Task<bool> isFullScreen();
  QCoro::Task<void> setAlwaysOnTop(bool isAlwaysOnTop);
  QCoro::Task<bool> isPreventClose();
  QCoro::Task<bool> isResizable();
  QCoro::Task<bool> isVisible();
  QCoro::Task<void> setTitleBarStyle(bool titleBarHidden);

  QCoro::Task<uiengine::Value> invoke(QString method, uiengine::Value arguments);
  QCoro::Task<void> invokeVoid(QString method, uiengine::Value arguments);
  QCoro::Task<bool> invokeBool(QString method);
  void dispatch(const QString& eventName);

  std::unique_ptr<uiengine::MethodChannel> m_channel;
  std::vector<WindowListener*> m_listeners;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QCoro::Task<bool> isMinimized(WindowManager& self) { return self.isMinimized(); }
    static QCoro::Task<bool> isFullScreen(WindowManager& self) { return self.isFullScreen(); }
    static QCoro::Task<void> setAlwaysOnTop(WindowManager& self, bool isAlwaysOnTop) {
      return self.setAlwaysOnTop(isAlwaysOnTop);
    }
    static QCoro::Task<bool> isPreventClose(WindowManager& self) { return self.isPreventClose(); }
    static QCoro::Task<bool> isResizable(WindowManager& self) { return self.isResizable(); }
    static QCoro::Task<bool> isVisible(WindowManager& self) { return self.isVisible(); }
    static QCoro::Task<void> setTitleBarStyle(WindowManager& self, bool titleBarHidden) {
      return self.setTitleBarStyle(titleBarHidden);
    }
  };
};
