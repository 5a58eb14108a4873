#pragma once
// How a window presents itself: the app's display name, window titles and tab labels, the
// screens, the thin border of frameless windows on Windows 10, the incoming-only home size and the
// resize edges, and a text helper for file names.

#include "foundation/rx.h"
#include "consts.h"
#include "native/window_manager.h"
#include "plugins/casement/window_controller.h"

#include <QMargins>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class QColor;

// The display form of the core's app name.
QString brisenNomeExibicao(const QString& name);

// The title of a window of `kind` for an app called `displayName`.
QString windowNameOf(const QString& displayName, std::optional<WindowType> kind);

// This window's title: its own kind unless `overrideType` names another.
QString getWindowName(AppContext& app, std::optional<WindowType> overrideType = std::nullopt);
// A session window's title: the peer's tab label, " - " and the window's title.
QString getWindowNameWithId(AppContext& app, const QString& peerId,
                            std::optional<WindowType> overrideType = std::nullopt);

// The peer's label in tabs and titles: the alias (else the id), with "@" and the peer's host name
// unless the label already names the host.
QString getDesktopTabLabel(AppContext& app, const QString& peerId, const QString& alias);
// An observable label of the peer, from its stored alias.
std::shared_ptr<Rx<QString>> tablabelGetter(AppContext& app, const QString& peerId);

// The screens as rectangles, from the core's display list or, under Wayland, from the window
// system (asked of the main window by session windows).
QCoro::Task<std::vector<QRectF>> getScreenRectList(AppContext& app);
std::vector<QRectF> getScreenListNotWayland(AppContext& app);
QCoro::Task<std::vector<QRectF>> getScreenListWayland(AppContext& app);
// The main window's answer to "get_screen_list": a JSON array of {"frame": {"l", "t", "r", "b"},
// "visibleFrame": {...}, "scaleFactor"}.
QString getScreenListJson(AppContext& app);

// Edges included; false when a coordinate is not a number.
bool isPointInRect(QPointF point, const QRectF& rect);

// The home window of an incoming-only build, before the room its frame takes.
inline constexpr QSize imcomingOnlyHomeSize{280, 300};
inline constexpr double kWindowBorderWidth = 0.0;
inline constexpr QMargins kDragToResizeAreaPadding{};
// The edges that resize a window by dragging: the main window's and the session windows'.
inline constexpr std::array<ResizeEdge, 3> windowManagerEnableResizeEdges{ResizeEdge::topLeft, ResizeEdge::top,
                                                                          ResizeEdge::topRight};
inline constexpr std::array<SubWindowResizeEdge, 3> subWindowManagerEnableResizeEdges{
    SubWindowResizeEdge::topLeft, SubWindowResizeEdge::top, SubWindowResizeEdge::topRight};

// The incoming-only home window's size with the room of its frame on Windows.
QSize getIncomingOnlyHomeSize();

// The text with its spaces made non-breaking, so that a file name does not wrap.
QString nonBreaking(const QString& text);

// Whether the running Windows is Windows 10.
bool isWin10(AppContext& app);

// On Windows 10, frameless windows lose their border: the child gets thin lines drawn over its
// edges (a WindowBorderFrame around it). Elsewhere the child itself.
QWidget* workaroundWindowBorder(AppContext& app, QWidget* child);

// The child with thin border lines over it, hidden while the window is maximised or full screen.
class WindowBorderFrame : public QWidget {
public:
  WindowBorderFrame(AppContext& app, QWidget* child, QWidget* parent = nullptr);

  // The lines' colour and rectangles as they are drawn now: none while maximised or full screen.
  QColor lineColor() const;
  std::vector<QRectF> lineRects() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  AppContext& m_app;
  QWidget* m_overlay;
};
