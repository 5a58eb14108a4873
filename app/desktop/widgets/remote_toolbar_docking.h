#pragma once
// Where the session toolbar docks: an edge of the session window and a fraction along it. The
// geometry is pure; `ToolbarDocking` keeps one toolbar's docking in step with the peer's stored
// options, a drag of its handle and the window-wide cache, whichever of them answers last.

#include "foundation/rx.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class AppContext;

enum class ToolbarEdge { top, right, bottom, left };

// The last docking applied in this window to one session.
struct ToolbarDockingOptions {
  ToolbarEdge edge = ToolbarEdge::top;
  double fraction = 0.5;
  bool allowMultiEdge = false;
  bool operator==(const ToolbarDockingOptions&) const = default;
};

namespace toolbar_docking {

// "top", "right", "bottom" or "left".
QString toolbarEdgeText(ToolbarEdge edge);
// Anything but "right", "bottom" and "left" (missing included) docks on the top edge.
ToolbarEdge parseToolbarEdge(const std::optional<QString>& text);
inline bool isHorizontal(ToolbarEdge edge) { return edge == ToolbarEdge::top || edge == ToolbarEdge::bottom; }

// The shortest decimal text that reads back as the same number, whole numbers with ".0".
QString fractionText(double fraction);
// A stored number; none for a text that is not one (or not finite).
std::optional<double> parseStoredNumber(const std::optional<QString>& text);

QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size);
// x and y from -1 (left or top end) to 1.
QPointF alignmentForEdge(ToolbarEdge edge, double fraction);
QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF windowSize, QSizeF toolbarSize, double fraction);
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double dragLeft, double dragRight);
double fractionForAlignedDrag(double pointer, double grab, double lower, double windowExtent, double upper,
                              double toolbarExtent);
QString toolbarRawFraction(ToolbarEdge edge, const std::optional<QString>& dragX, bool allowMultiEdge,
                           const std::optional<QString>& frac);
// The edge a drag at `pointer` previews: the current edge unless multi-edge docking is on; then the
// nearest, with the preview's own edge 50 px nearer than it is, so that it does not flicker.
ToolbarEdge nearestToolbarEdge(QPointF pointer, QSizeF windowSize, ToolbarEdge current,
                               std::optional<ToolbarEdge> preview, bool allowMultiEdge);

} // namespace toolbar_docking

// The window-wide cache of the last docking per session (key: the session id's text), so that a
// toolbar built anew takes its place at once. One per window, in its container.
class ToolbarDockingCache {
public:
  static ToolbarDockingCache& of(AppContext& app);

  void cacheToolbarDockingOptions(ToolbarEdge edge, bool allowMultiEdge, const QString& sessionId, double fraction);
  std::optional<ToolbarDockingOptions> cachedToolbarDockingOptions(const QString& sessionId) const;

private:
  std::map<QString, ToolbarDockingOptions> m_bySession;
};

// What a toolbar's docking reads and writes: the session's peer options (read asynchronously,
// written without waiting), the local options and whether the peer information has arrived.
class ToolbarDockingStore {
public:
  virtual ~ToolbarDockingStore() = default;
  virtual QCoro::Task<std::optional<QString>> peerOption(QString key) = 0;
  virtual void setPeerOption(QString key, QString value) = 0;
  virtual QString localOption(const QString& key) = 0;
  virtual void setLocalOption(QString key, QString value) = 0;
  virtual bool multiEdgeAllowed() = 0;
  virtual bool peerInfoLoaded() = 0;
};

// The store of a session window: the session's options through the core; `peerInfoLoaded` asks the
// session object.
std::unique_ptr<ToolbarDockingStore> makeSessionDockingStore(AppContext& app, QUuid sessionId,
                                                             std::function<bool()> peerInfoLoaded);

class ToolbarDocking {
public:
  ToolbarDocking(ToolbarDockingCache& cache, std::unique_ptr<ToolbarDockingStore> store, QString sessionId);
  ~ToolbarDocking();
  ToolbarDocking(const ToolbarDocking&) = delete;
  ToolbarDocking& operator=(const ToolbarDocking&) = delete;

  Rx<ToolbarEdge> edge{ToolbarEdge::top};
  Rx<double> fraction{0.5};
  Rx<bool> dragging{false};
  Rx<std::optional<ToolbarEdge>> previewEdge;
  Rx<std::optional<double>> previewFraction;
  Rx<std::optional<QSizeF>> toolbarSize;
  Rx<bool> allowMultiEdge{false};
  Rx<bool> dockingReady{false};

  // The toolbar's state is created: a cached docking shows at once; answers whether the first sync
  // must be forced (no cached docking, or one taken with multi-edge docking that is now off).
  bool initFromCache();
  // Brings the docking in line with the stored options and the multi-edge setting.
  QCoro::Task<void> syncDockingOptions(bool force);
  void markToolbarDragEpoch() { ++m_dragEpoch; }
  void syncDockingOptionsAfterDragIfNeeded();
  // The toolbar was measured after a frame without a drag.
  void setMeasuredSize(QSizeF size);

  // The handle's drag, in the window's coordinates.
  void dragStarted(std::optional<QPointF> pointerDown, QSizeF windowSize);
  void updatePreview(QPointF pointer, QSizeF windowSize);
  void commitPreview();

  // Runs `step` after the current frame; tests run it at once or keep it.
  std::function<void(std::function<void()> step)> afterFrame;

private:
  void _deferDockingOptionsSync();
  void _ensureDragGrabOffset(QPointF pointer, QSizeF windowSize);
  void readDragBounds();

  ToolbarDockingCache& m_cache;
  std::unique_ptr<ToolbarDockingStore> m_store;
  QString m_sessionId;
  // Shared with the running syncs, which must not touch a disposed toolbar.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  bool m_pendingDockingSync = false;
  int m_generation = 0;
  int m_dragEpoch = 0;
  // The handle's drag tracking.
  double m_dragLeft = 0.0;
  double m_dragRight = 1.0;
  std::optional<QPointF> m_grabOffset;
  std::optional<double> m_grabAlongAxis;
  std::optional<QSizeF> m_dragToolbarSize;

  bool pendingDockingSync() const { return m_pendingDockingSync; }

  double dragLeft() const { return m_dragLeft; }
  double dragRight() const { return m_dragRight; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool pendingDockingSync(const ToolbarDocking& self) { return self.pendingDockingSync(); }
    static double dragLeft(const ToolbarDocking& self) { return self.dragLeft(); }
    static double dragRight(const ToolbarDocking& self) { return self.dragRight(); }
  };
};
