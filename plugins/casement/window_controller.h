#pragma once
// Drives one window of the process by its id (0 is the main window) over the multi-window plugin's
// window-control channel. A controller is only the id and the channel of the window that speaks: two
// made for one id are the same thing, and making one asks nothing. Every call fails with the
// channel's PlatformError or MissingPluginError; the queries read a missing answer as false.

#include <QColor>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace uiengine {
class BinaryMessenger;
class Engine;
class Value;
} // namespace uiengine

class WindowControllerMainImpl;

// The plugin answered what the app cannot use (a null new window, a frame of another shape).
class CasementError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The edge or corner a resize drag starts from; sent to the plugin by these names.
enum class SubWindowResizeEdge { topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight };

QString subWindowResizeEdgeName(SubWindowResizeEdge edge);
// The edge's text form, "SubWindowResizeEdge.topLeft"; the plugin is sent only the name.
QString subWindowResizeEdgeText(SubWindowResizeEdge edge);

// Which sides of the window a drag from the edge moves.
struct ResizeSides {
  bool top = false;
  bool bottom = false;
  bool right = false;
  bool left = false;
  bool operator==(const ResizeSides&) const = default;
};
ResizeSides resizeSidesOf(SubWindowResizeEdge edge);

class WindowController {
public:
  virtual ~WindowController() = default;

  // A controller of the window, speaking through the engine of the window that uses it.
  static WindowControllerMainImpl fromWindowId(uiengine::Engine& engine, int windowId);

  virtual int windowId() const = 0;

  virtual QCoro::Task<void> show() = 0;
  virtual QCoro::Task<void> hide() = 0;
  virtual QCoro::Task<void> close() = 0;
  virtual QCoro::Task<void> focus() = 0;
  virtual QCoro::Task<void> center() = 0;
  virtual QCoro::Task<void> minimize() = 0;
  virtual QCoro::Task<void> maximize() = 0;
  virtual QCoro::Task<void> unmaximize() = 0;
  virtual QCoro::Task<bool> isMaximized() = 0;
  virtual QCoro::Task<bool> isMinimized() = 0;
  virtual QCoro::Task<bool> isHidden() = 0;
  // The window's frame as a rectangle: left, top, right and bottom.
  virtual QCoro::Task<void> setFrame(QRectF frame) = 0;
  virtual QCoro::Task<QRectF> getFrame() = 0;
  virtual QCoro::Task<void> setTitle(QString title) = 0;
  virtual QCoro::Task<void> setFullscreen(bool fullscreen) = 0;
  // While set, the user's close request reaches the window's listeners as "close" instead.
  virtual QCoro::Task<void> setPreventClose(bool preventClose) = 0;
  virtual QCoro::Task<void> showTitleBar(bool show) = 0;
  virtual QCoro::Task<void> setInitBackgroundColor(QColor colour) = 0;
  virtual QCoro::Task<void> startDragging() = 0;
  // The window system resizes the window while the button is held; answers whether it could.
  virtual QCoro::Task<bool> startResizing(SubWindowResizeEdge edge) = 0;
};

class WindowControllerMainImpl final : public WindowController {
public:
  WindowControllerMainImpl(uiengine::BinaryMessenger& messenger, int windowId)
      : m_messenger(&messenger), m_windowId(windowId) {}

  int windowId() const override { return m_windowId; }
  bool operator==(const WindowControllerMainImpl& other) const {
    return m_windowId == other.m_windowId && m_messenger == other.m_messenger;
  }

  QCoro::Task<void> show() override;
  QCoro::Task<void> hide() override;
  QCoro::Task<void> close() override;
  QCoro::Task<void> focus() override;
  QCoro::Task<void> center() override;
  QCoro::Task<void> minimize() override;
  QCoro::Task<void> maximize() override;
  QCoro::Task<void> unmaximize() override;
  QCoro::Task<bool> isMaximized() override;
  QCoro::Task<bool> isMinimized() override;
  QCoro::Task<bool> isHidden() override;
  QCoro::Task<void> setFrame(QRectF frame) override;
  QCoro::Task<QRectF> getFrame() override;
  QCoro::Task<void> setTitle(QString title) override;
  QCoro::Task<void> setFullscreen(bool fullscreen) override;
  QCoro::Task<void> setPreventClose(bool preventClose) override;
  QCoro::Task<void> showTitleBar(bool show) override;
  QCoro::Task<void> setInitBackgroundColor(QColor colour) override;
  QCoro::Task<void> startDragging() override;
  QCoro::Task<bool> startResizing(SubWindowResizeEdge edge) override;

private:
  // Sends at once; the task does not need this object any more (a temporary controller is fine).
  QCoro::Task<uiengine::Value> call(const char* method, uiengine::Value arguments) const;
  uiengine::Value idArgument() const;

  uiengine::BinaryMessenger* m_messenger; // the engine's: it outlives every call the window makes
  int m_windowId;
};
