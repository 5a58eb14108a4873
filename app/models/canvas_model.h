#pragma once
// How the remote image sits in the session view: the view's size, the scale from remote to view
// pixels, the image's offset, the scroll style and scroll position, and edge scrolling. Pages
// paint with it, the input model maps pointer positions with a snapshot of it, the cursor model
// pans it. Widget-free: the view's size, the pixel ratio, the frame ticker and the main window's
// "bump_mouse" are replaceable functions, so that the rules run in tests without a window.

#include "foundation/rx.h"
#include "models/scroll_style.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QScrollBar>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppContext;
class FFI;

// The view style a scale was computed for; equal when it would give the same scale.
struct ViewStyle {
  QString style;
  double width = 1080.0;
  double height = 720.0;
  int displayWidth = 1080;
  int displayHeight = 720;

  // Width and height count to two decimals.
  bool operator==(const ViewStyle& other) const;
  double scale() const;
};
size_t qHash(const ViewStyle& style, size_t seed = 0);

// One axis of the scrollbar layout. The offset is kept as a real number: the scroll bar holds
// whole pixels only, and steps of less than a pixel must still add up.
class CanvasScrollController : public QObject {
  Q_OBJECT
public:
  void attach(QScrollBar* bar);
  void detach();
  bool hasClients() const { return m_bar != nullptr; }
  double offset() const; // 0 without a scroll bar
  double maxScrollExtent() const;
  double viewportExtent() const;
  // Jumps at once; the offset is clamped to the scroll range.
  void jumpTo(double offset);

private:
  QPointer<QScrollBar> m_bar;
  double m_offset = 0;
  bool m_pushing = false;
};

// The frames a ticker ticks on: elapsed time since it started, once per drawn frame.
class FrameTicker {
public:
  virtual ~FrameTicker() = default;
  virtual void start(std::function<void(std::chrono::microseconds elapsed)> onTick) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

// The window's frames: one tick after each paint of the engine's view, asking for the next.
std::unique_ptr<FrameTicker> makeEngineFrameTicker(AppContext& app);

class CanvasModel;

enum class EdgeScrollState { inactive, armed, active };
QString toString(EdgeScrollState state); // "EdgeScrollState.armed"

// Scrolls the canvas on frame ticks while the main window cannot move the pointer.
class EdgeScrollFallbackState {
public:
  EdgeScrollFallbackState(CanvasModel& canvas, std::unique_ptr<FrameTicker> ticker);
  void start();
  void stop();
  void emitTick(std::chrono::microseconds elapsed);
  std::pair<double, double> velocity{0, 0};

private:
  CanvasModel& m_canvas;
  std::unique_ptr<FrameTicker> m_ticker;
  std::chrono::microseconds m_lastTick{0};
  bool m_firstTick = true;
};

class CanvasModel : public QObject {
  Q_OBJECT
public:
  explicit CanvasModel(FFI& parent);
  ~CanvasModel() override;

  // Replaceable edges of the window. The window's logical size and its device pixel ratio; the
  // main window's answer to "bump_mouse".
  std::function<QSizeF()> windowSize;
  std::function<double()> windowDevicePixelRatio;
  std::function<QCoro::Task<bool>(int dx, int dy)> bumpMouse;

  double x = 0;
  double y = 0;
  double scale = 1;
  double devicePixelRatio = 1;
  QSizeF size{0, 0};
  QString id; // the peer id
  const QUuid sessionId;
  double scrollX = 0;
  double scrollY = 0;
  ScrollStyle scrollStyle = ScrollStyle::scrollauto;
  ViewStyle viewStyle;
  CanvasScrollController& horizontal() { return m_horizontal; }
  CanvasScrollController& vertical() { return m_vertical; }
  Rx<bool> imageExceedsView{false};

  // Window edges, as the input model and the frame adjuster read them.
  double windowBorderWidth() const;
  double tabBarHeight() const;
  double leftToEdge() const { return windowBorderWidth(); }
  double rightToEdge() const { return windowBorderWidth(); }
  double topToEdge() const { return tabBarHeight() + windowBorderWidth(); }
  double bottomToEdge() const { return windowBorderWidth(); }

  QSizeF getSize() const;
  int getDisplayWidth() const;
  int getDisplayHeight() const;
  bool cursorEmbedded() const;

  QCoro::Task<void> updateViewStyle(bool refreshMousePos = true);
  QCoro::Task<void> tryUpdateScrollStyle(std::chrono::milliseconds delay, std::optional<QString> style);
  QCoro::Task<void> updateScrollStyle();
  void updateScrollPercent();
  void setScrollPercent(double fx, double fy);
  // (current offsets, largest offsets)
  std::pair<QPointF, QPointF> getScrollInfo() const;
  void pushScrollPositionToUI(double px, double py);
  void resetOffset();
  void panX(double dx);
  void panY(double dy);
  void moveDesktopMouse(double px, double py);
  void updateLocalCursor();
  void activateLocalCursor();
  void clear();

  // Edge scroll.
  int edgeScrollEdgeThickness = 100;
  bool bumpMouseSupported = true;
  void initializeEdgeScrollFallback(std::unique_ptr<FrameTicker> ticker);
  QCoro::Task<void> initializeEdgeScrollEdgeThickness();
  void updateEdgeScrollEdgeThickness(int thickness);
  void rearmEdgeScroll() { m_edgeScrollState = EdgeScrollState::armed; }
  void disableEdgeScroll();
  void cancelEdgeScroll();
  QCoro::Task<void> edgeScrollMouse(double px, double py);
  void performEdgeScroll(double dx, double dy);

  void notifyListeners() { emit changed(); }

signals:
  void changed();

private:
  FFI* owner() const { return m_parent.data(); }
  double currentDevicePixelRatio() const;
  QSizeF updateSize();
  EdgeScrollState edgeScrollState() const { return m_edgeScrollState; }

  QPointer<FFI> m_parent;
  CanvasScrollController m_horizontal;
  CanvasScrollController m_vertical;
  EdgeScrollState m_edgeScrollState = EdgeScrollState::inactive;
  std::unique_ptr<EdgeScrollFallbackState> m_fallback;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static EdgeScrollState edgeScrollState(const CanvasModel& self) { return self.edgeScrollState(); }
    static QSizeF updateSize(CanvasModel& self) { return self.updateSize(); }
  };
};

// The session's custom scale: its UI option "custom_scale_percent" as a whole percentage (100 when
// unset or not a whole number), clamped to 5..1000, over 100.
QCoro::Task<double> getSessionCustomScale(AppContext& app, QUuid sessionId);

// Saves where the canvas and the cursor were as the session's UI option "canvas".
QCoro::Task<void> setCanvasConfig(AppContext& app, QUuid sessionId, int display, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale);
