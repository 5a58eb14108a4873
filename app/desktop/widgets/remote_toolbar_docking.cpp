/*
 * Turns a toolbar's edge and fraction into positions and back, and keeps both in step with options
 * stored for the session. The free functions hold the geometry and the text forms; ToolbarDocking
 * holds the state, reaches options through its store and shares the last applied place through the
 * cache. A new toolbar calls initFromCache and then syncDockingOptions, which reads the peer's
 * options across several waits and applies them together at the end. A drag runs through
 * dragStarted, updatePreview and commitPreview. The generation, the alive flag and the drag epoch
 * let a waiting sync notice that its result is out of date.
 */
#include "desktop/widgets/remote_toolbar_docking.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "foundation/finite_number.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcToolbarDocking, "brisen.toolbar.docking")

namespace toolbar_docking {

QString toolbarEdgeText(ToolbarEdge edge) {
  switch (edge) {
  case ToolbarEdge::right: return QStringLiteral("right");
  case ToolbarEdge::bottom: return QStringLiteral("bottom");
  case ToolbarEdge::left: return QStringLiteral("left");
  case ToolbarEdge::top: break;
  }
  return QStringLiteral("top");
}

ToolbarEdge parseToolbarEdge(const std::optional<QString>& text) {
  if (text == QLatin1String("right")) return ToolbarEdge::right;
  if (text == QLatin1String("bottom")) return ToolbarEdge::bottom;
  if (text == QLatin1String("left")) return ToolbarEdge::left;
  return ToolbarEdge::top;
}

QString fractionText(double fraction) {
  std::array<char, 64> buffer{};
  // Fixed notation, as few digits as read back the same number.
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), fraction, std::chars_format::fixed);
  // Fixed notation of a very small number does not fit: 1e-100 needs about a hundred characters,
  // so it is stored as the centre instead.
  if (error != std::errc()) return QStringLiteral("0.5");
  QString text = QString::fromLatin1(buffer.data(), int(end - buffer.data()));
  // Whole numbers come out of to_chars without a point: 1 becomes "1.0", while "0.25" stays as it
  // is.
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

std::optional<double> parseStoredNumber(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return readFiniteNumber(*text);
}

// The longer side always lies along the edge, whichever way round the size was measured: 360 x 40
// taken on the top edge becomes 40 x 360 on the left one.
QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size) {
  const QSizeF given = size.value_or(isHorizontal(edge) ? QSizeF(360, 40) : QSizeF(40, 360));
  const double longer = std::max(given.width(), given.height());
  const double shorter = std::min(given.width(), given.height());
  return isHorizontal(edge) ? QSizeF(longer, shorter) : QSizeF(shorter, longer);
}

QPointF alignmentForEdge(ToolbarEdge edge, double fraction) {
  // Maps 0..1 onto -1..1, so 0.5 gives 0 (the centre) and 0.25 gives -0.5.
  const double a = 2 * fraction - 1;
  switch (edge) {
  case ToolbarEdge::right: return {1, a};
  case ToolbarEdge::bottom: return {a, 1};
  case ToolbarEdge::left: return {-1, a};
  case ToolbarEdge::top: break;
  }
  return {a, -1};
}

QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF windowSize, QSizeF toolbarSize, double fraction) {
  // The room left over in each direction. In a 1000 x 600 window a 40 x 360 toolbar on the right
  // edge at 0.5 lands at x = 960, y = 240 * 0.5 = 120. A toolbar larger than the window gives
  // negative room and so a negative offset.
  const double dx = windowSize.width() - toolbarSize.width();
  const double dy = windowSize.height() - toolbarSize.height();
  switch (edge) {
  case ToolbarEdge::right: return {dx, dy * fraction};
  case ToolbarEdge::bottom: return {dx * fraction, dy};
  case ToolbarEdge::left: return {0, dy * fraction};
  case ToolbarEdge::top: break;
  }
  return {dx * fraction, 0};
}

// The drag bounds limit the horizontal edges alone; on the left and right edges the whole length
// is open.
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double dragLeft, double dragRight) {
  if (isHorizontal(edge)) return {dragLeft, dragRight};
  return {0.0, 1.0};
}

double fractionForAlignedDrag(double pointer, double grab, double lower, double windowExtent, double upper,
                              double toolbarExtent) {
  // The inverse of toolbarOffsetForEdge along one axis. With the pointer at 500, grabbed 100 from
  // the toolbar's start, a window of 1000 and a toolbar of 360, the free room is 640 and the
  // fraction 400 / 640 = 0.625. Without free room there is nothing to divide by, so the centre is
  // taken, still subject to the bounds.
  const double free = windowExtent - toolbarExtent;
  double f = free > 0 ? (pointer - grab) / free : 0.5;
  // The lower bound first: with bounds the wrong way round the upper one wins.
  if (f < lower) f = lower;
  // With bounds 0.8 and 0.2 a fraction of 0.5 first rises to 0.8 and then drops to 0.2. std::clamp
  // is no substitute here, as its behaviour is undefined when the lower bound exceeds the upper.
  if (f > upper) f = upper;
  return f;
}

// Picks which stored text gives the position, an empty text counting as missing. With multi-edge
// docking the newer-style frac wins; without it drag-x is used, but for the top edge alone, since
// other edges start at the centre. With multi-edge docking off frac is ignored entirely.
QString toolbarRawFraction(ToolbarEdge edge, const std::optional<QString>& dragX, bool allowMultiEdge,
                           const std::optional<QString>& frac) {
  const auto present = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
  if (allowMultiEdge) {
    if (present(frac)) return *frac;
    if (edge != ToolbarEdge::top) return QStringLiteral("0.5");
  }
  return present(dragX) ? *dragX : QStringLiteral("0.5");
}

ToolbarEdge nearestToolbarEdge(QPointF pointer, QSizeF windowSize, ToolbarEdge current,
                               std::optional<ToolbarEdge> preview, bool allowMultiEdge) {
  if (!allowMultiEdge) return current;
  // The order must match the enumerators of ToolbarEdge: the preview indexes this array by its
  // value, and the index of the smallest entry is cast back to an edge.
  std::array<double, 4> distance{pointer.y(), windowSize.width() - pointer.x(), windowSize.height() - pointer.y(),
                                 pointer.x()};
  // With the pointer 60 from the top and 30 from the left, a preview on top counts as 10 and
  // stays; without a preview the left edge would win.
  if (preview) distance[size_t(*preview)] -= 50;
  // Of equal distances the first in the order top, right, bottom, left.
  return ToolbarEdge(std::min_element(distance.begin(), distance.end()) - distance.begin());
}

} // namespace toolbar_docking

using namespace toolbar_docking;

ToolbarDockingCache& ToolbarDockingCache::of(AppContext& app) {
  DependencyContainer& container = app.container();
  // The first caller in a container creates the cache; later callers get that same object, which
  // is how a rebuilt toolbar finds what its predecessor stored.
  if (!container.isRegistered<ToolbarDockingCache>()) return container.put(std::make_shared<ToolbarDockingCache>());
  return container.find<ToolbarDockingCache>();
}

void ToolbarDockingCache::cacheToolbarDockingOptions(ToolbarEdge edge, bool allowMultiEdge, const QString& sessionId,
                                                     double fraction) {
  m_bySession[sessionId] = {edge, fraction, allowMultiEdge};
}

std::optional<ToolbarDockingOptions> ToolbarDockingCache::cachedToolbarDockingOptions(const QString& sessionId) const {
  const auto it = m_bySession.find(sessionId);
  if (it == m_bySession.end()) return std::nullopt;
  return it->second;
}

namespace {

// Holds the context weakly. Once it is gone, or when the core throws, reads answer with nothing,
// an empty text or false, and writes do nothing, so callers need no error handling of their own.
class SessionDockingStore final : public ToolbarDockingStore {
public:
  SessionDockingStore(AppContext& app, QUuid sessionId, std::function<bool()> peerInfoLoaded)
      : m_app(&app), m_sessionId(sessionId), m_peerInfoLoaded(std::move(peerInfoLoaded)) {}

  // The key is taken by value because the coroutine's frame must own it across the wait. Both the
  // call and the wait sit inside the try, so a failure at either point ends as a missing option.
  QCoro::Task<std::optional<QString>> peerOption(QString key) override {
    // Nothing of this store is touched after the wait: the toolbar may be gone by then.
    const QPointer<AppContext> app = m_app;
    const QUuid sessionId = m_sessionId;
    if (!app) co_return std::nullopt;
    try {
      auto read = core(*app).sessionGetOption(sessionId, key);
      std::optional<QString> value = co_await std::move(read);
      co_return value;
    } catch (const std::exception& e) {
      qCDebug(lcToolbarDocking).noquote() << "reading" << key << "failed:" << e.what();
    }
    co_return std::nullopt;
  }
  void setPeerOption(QString key, QString value) override {
    if (!m_app) return;
    try {
      // The write is not awaited. The catch below sees just what is thrown while it is being
      // started; the task itself is handed to startDetached.
      startDetached(core(*m_app).sessionPeerOption(m_sessionId, key, value), lcToolbarDocking(), "writing a toolbar option");
    } catch (const std::exception& e) {
      qCDebug(lcToolbarDocking).noquote() << "writing" << key << "failed:" << e.what();
    }
  }
  QString localOption(const QString& key) override {
    if (!m_app) return {};
    try {
      return core(*m_app).mainGetLocalOption(key);
    } catch (const std::exception& e) {
      qCDebug(lcToolbarDocking).noquote() << "reading" << key << "failed:" << e.what();
    }
    return {};
  }
  void setLocalOption(QString key, QString value) override {
    if (!m_app) return;
    try {
      startDetached(core(*m_app).mainSetLocalOption(key, value), lcToolbarDocking(), "writing a toolbar option");
    } catch (const std::exception& e) {
      qCDebug(lcToolbarDocking).noquote() << "writing" << key << "failed:" << e.what();
    }
  }
  bool multiEdgeAllowed() override {
    if (!m_app) return false;
    try {
      return mainGetLocalBoolOptionSync(*m_app, QStringLiteral("allow-multi-edge-toolbar-dock"));
    } catch (const std::exception& e) {
      qCDebug(lcToolbarDocking).noquote() << "reading allow-multi-edge-toolbar-dock failed:" << e.what();
    }
    return false;
  }
  // An empty function counts as not loaded; calling it would throw.
  bool peerInfoLoaded() override { return m_peerInfoLoaded && m_peerInfoLoaded(); }

private:
  QPointer<AppContext> m_app;
  QUuid m_sessionId;
  std::function<bool()> m_peerInfoLoaded;
};

} // namespace

std::unique_ptr<ToolbarDockingStore> makeSessionDockingStore(AppContext& app, QUuid sessionId,
                                                             std::function<bool()> peerInfoLoaded) {
  return std::make_unique<SessionDockingStore>(app, sessionId, std::move(peerInfoLoaded));
}

ToolbarDocking::ToolbarDocking(ToolbarDockingCache& cache, std::unique_ptr<ToolbarDockingStore> store, QString sessionId)
    : m_cache(cache), m_store(std::move(store)), m_sessionId(std::move(sessionId)) {
  // A zero timer runs the step once control is back in the event loop, hence after the code that
  // asked for it has finished.
  afterFrame = [](std::function<void()> step) { QTimer::singleShot(0, std::move(step)); };
  readDragBounds();
}

ToolbarDocking::~ToolbarDocking() {
  // A sync still waiting on the core drops its result.
  ++m_generation;
  *m_alive = false;
}

void ToolbarDocking::readDragBounds() {
  const auto bound = [this](const QString& key, double fallback, const QString& fallbackText) {
    // A bound outside the window would put the toolbar where no drag can reach it.
    if (const std::optional<double> value = parseStoredNumber(m_store->localOption(key))) return std::clamp(*value, 0.0, 1.0);
    // A missing or unreadable bound is written back as its default. These members serve the drags
    // and are read once, at construction, whereas a sync reads the bounds afresh.
    m_store->setLocalOption(key, fallbackText);
    return fallback;
  };
  m_dragLeft = bound(QStringLiteral("remote-menubar-drag-left"), 0.0, QStringLiteral("0.0"));
  m_dragRight = bound(QStringLiteral("remote-menubar-drag-right"), 1.0, QStringLiteral("1.0"));
}

bool ToolbarDocking::initFromCache() {
  const std::optional<ToolbarDockingOptions> cached = m_cache.cachedToolbarDockingOptions(m_sessionId);
  const bool multiEdge = m_store->multiEdgeAllowed();
  // A place cached under multi-edge docking may lie on an edge that is no longer allowed, so it is
  // not shown. The opposite change is harmless: the cached place is shown, and the next unforced
  // sync sees that the cached setting differs from the current one.
  const bool stale = cached && cached->allowMultiEdge && !multiEdge;
  if (cached && !stale) {
    edge.set(cached->edge);
    fraction.set(cached->fraction);
    allowMultiEdge.set(multiEdge);
    dockingReady.set(true);
  }
  return !cached || stale;
}

QCoro::Task<void> ToolbarDocking::syncDockingOptions(bool force) {
  // Taking a new number overtakes an older sync that is still waiting, even if this call then
  // returns early.
  const int generation = ++m_generation;
  if (dragging()) {
    _deferDockingOptionsSync();
    co_return;
  }
  // Comparing the epoch after the waits also catches a drag that both began and ended meanwhile,
  // when dragging() is false again.
  const int epoch = m_dragEpoch;
  const bool multiEdge = m_store->multiEdgeAllowed();
  const std::optional<ToolbarDockingOptions> cached = m_cache.cachedToolbarDockingOptions(m_sessionId);
  // Without a cached place the peer's options are needed, so before its information has arrived
  // nothing is applied and dockingReady is left alone; another call has to follow.
  if (!cached && !m_store->peerInfoLoaded()) co_return;
  const bool cachedMultiEdge = cached ? cached->allowMultiEdge : allowMultiEdge();
  // The cache was filled under the same setting, so the place shown is current and the peer is not
  // asked.
  if (!force && cached && multiEdge == cachedMultiEdge) {
    m_pendingDockingSync = false;
    co_return;
  }
  // After each wait: the toolbar may be gone, or a newer sync may have started.
  const std::shared_ptr<bool> alive = m_alive;
  // The flag must be tested first: m_generation is a member and may not be read once the toolbar
  // is destroyed.
  const auto overtaken = [&] { return !*alive || m_generation != generation; };
  auto readFrac = m_store->peerOption(QStringLiteral("remote-menubar-frac"));
  std::optional<QString> frac = co_await std::move(readFrac);
  if (overtaken()) co_return;
  auto readDragX = m_store->peerOption(QStringLiteral("remote-menubar-drag-x"));
  const std::optional<QString> dragX = co_await std::move(readDragX);
  if (overtaken()) co_return;

  // Stays at the top when multi-edge docking is off, whatever edge the peer has stored.
  ToolbarEdge storedEdge = ToolbarEdge::top;
  bool fromCache = false;
  if (multiEdge && (force || cachedMultiEdge || !cached)) {
    auto readEdge = m_store->peerOption(QStringLiteral("remote-menubar-edge"));
    const std::optional<QString> edgeText = co_await std::move(readEdge);
    if (overtaken()) co_return;
    storedEdge = parseToolbarEdge(edgeText);
  } else if (multiEdge) {
    // The setting was just switched on: the toolbar stays where it is.
    storedEdge = cached->edge;
    // A missing cache takes the branch above, so it is set here. The fraction goes back to text so
    // that the common path below handles it like a stored one, ahead of drag-x.
    frac = fractionText(cached->fraction);
    fromCache = true;
  }

  const QString raw = toolbarRawFraction(storedEdge, dragX, multiEdge, frac);
  // Unlike readDragBounds, this does not write a missing bound back.
  const auto storedBound = [this](const QString& key, double fallback) {
    return std::clamp(parseStoredNumber(m_store->localOption(key)).value_or(fallback), 0.0, 1.0);
  };
  const double left = storedBound(QStringLiteral("remote-menubar-drag-left"), 0.0);
  const double right = storedBound(QStringLiteral("remote-menubar-drag-right"), 1.0);
  // With a right bound of 0.7 a stored 0.9 becomes 0.7 on the top edge but stays 0.9 on the right
  // edge.
  const auto [lower, upper] = fractionBoundsForEdge(storedEdge, left, right);
  double storedFraction = parseStoredNumber(raw).value_or(0.5);
  // As in a drag: the lower bound first, so bounds the wrong way round give the upper one.
  if (storedFraction < lower) storedFraction = lower;
  if (storedFraction > upper) storedFraction = upper;

  if (overtaken()) co_return;
  // A drag during the waits is newer than the options read, so they are dropped and read again
  // later instead of moving the toolbar away from where it was put.
  if (dragging() || m_dragEpoch != epoch) {
    _deferDockingOptionsSync();
    co_return;
  }
  edge.set(storedEdge);
  fraction.set(storedFraction);
  allowMultiEdge.set(multiEdge);
  dockingReady.set(true);
  m_cache.cacheToolbarDockingOptions(storedEdge, multiEdge, m_sessionId, storedFraction);
  m_pendingDockingSync = false;
  // A place read from the peer's edge option needs no writing back. With multi-edge docking off,
  // or with a place carried over from the cache, those options may hold something else and are
  // brought in line.
  if (!multiEdge || fromCache) {
    m_store->setPeerOption(QStringLiteral("remote-menubar-edge"), toolbarEdgeText(storedEdge));
    m_store->setPeerOption(QStringLiteral("remote-menubar-frac"), fractionText(storedFraction));
  }
}

void ToolbarDocking::_deferDockingOptionsSync() {
  m_pendingDockingSync = true;
  // During a drag the flag is enough, because commitPreview looks at it when the handle is
  // released.
  if (!dragging()) syncDockingOptionsAfterDragIfNeeded();
}

void ToolbarDocking::syncDockingOptionsAfterDragIfNeeded() {
  if (!m_pendingDockingSync) return;
  // The weak pointer alone does not suffice: a running sync can keep the flag alive after the
  // toolbar is gone, and then its false value stops the step.
  afterFrame([this, alive = std::weak_ptr<bool>(m_alive)] {
    const std::shared_ptr<bool> still = alive.lock();
    if (!still || !*still) return;
    // Unforced, since a finished drag has just cached its place; unless the setting has changed,
    // this sync ends without asking the peer.
    startDetached(syncDockingOptions(false), lcToolbarDocking(), "syncing the toolbar's docking");
  });
}

void ToolbarDocking::setMeasuredSize(QSizeF size) {
  // During a drag the size fixed when the handle was grabbed stays in use.
  if (dragging()) return;
  if (toolbarSize() != std::optional<QSizeF>(size)) toolbarSize.set(size);
}

void ToolbarDocking::dragStarted(std::optional<QPointF> pointerDown, QSizeF windowSize) {
  markToolbarDragEpoch();
  // Without a press position the first updatePreview fixes the grab instead.
  if (pointerDown) _ensureDragGrabOffset(*pointerDown, windowSize);
  dragging.set(true);
  // The preview starts at the present place, so a release without a move commits that same place.
  previewEdge.set(edge());
  previewFraction.set(fraction());
}

void ToolbarDocking::_ensureDragGrabOffset(QPointF pointer, QSizeF windowSize) {
  // Fixed once per drag, since recomputing it from a moving pointer would lose the point that was
  // grabbed. With a 360 wide toolbar at 320 on the top edge and a press at x = 420 the grab is 100
  // along the axis, and that distance is kept when the preview turns to a vertical edge.
  if (m_grabOffset) return;
  m_dragToolbarSize = toolbarSizeForEdge(edge(), toolbarSize());
  m_grabOffset = pointer - toolbarOffsetForEdge(edge(), windowSize, *m_dragToolbarSize, fraction());
  m_grabAlongAxis = isHorizontal(edge()) ? m_grabOffset->x() : m_grabOffset->y();
}

void ToolbarDocking::updatePreview(QPointF pointer, QSizeF windowSize) {
  _ensureDragGrabOffset(pointer, windowSize);
  const ToolbarEdge nearest = nearestToolbarEdge(pointer, windowSize, edge(), previewEdge(), allowMultiEdge());
  previewEdge.set(nearest);
  // Turned to suit the previewed edge, so its extent is the length along that edge and not along
  // the one the drag began on.
  const QSizeF size = toolbarSizeForEdge(nearest, m_dragToolbarSize);
  const double extent = isHorizontal(nearest) ? size.width() : size.height();
  // A pointer that went down beside the toolbar, or a default size in place of a measured one, can
  // put the grab outside the toolbar's length.
  const double grab = std::clamp(m_grabAlongAxis.value_or(0.0), 0.0, extent);
  const auto [lower, upper] = fractionBoundsForEdge(nearest, m_dragLeft, m_dragRight);
  previewFraction.set(isHorizontal(nearest)
                          ? fractionForAlignedDrag(pointer.x(), grab, lower, windowSize.width(), upper, size.width())
                          : fractionForAlignedDrag(pointer.y(), grab, lower, windowSize.height(), upper, size.height()));
}

void ToolbarDocking::commitPreview() {
  // Copied before the preview is cleared. The whole drag state is reset first, so the early return
  // below leaves nothing behind for the next drag.
  const std::optional<ToolbarEdge> chosenEdge = previewEdge();
  const std::optional<double> chosenFraction = previewFraction();
  previewEdge.set(std::nullopt);
  previewFraction.set(std::nullopt);
  dragging.set(false);
  markToolbarDragEpoch();
  m_grabOffset.reset();
  m_grabAlongAxis.reset();
  m_dragToolbarSize.reset();
  // Stands before the early return so that a postponed sync runs even without a preview. By
  // default it is merely queued here, and the new place is cached before it starts.
  syncDockingOptionsAfterDragIfNeeded();
  if (!chosenEdge || !chosenFraction) return;
  edge.set(*chosenEdge);
  fraction.set(*chosenFraction);
  m_cache.cacheToolbarDockingOptions(*chosenEdge, allowMultiEdge(), m_sessionId, *chosenFraction);
  m_store->setPeerOption(QStringLiteral("remote-menubar-edge"), toolbarEdgeText(*chosenEdge));
  m_store->setPeerOption(QStringLiteral("remote-menubar-frac"), fractionText(*chosenFraction));
  // Without multi-edge docking toolbarRawFraction reads drag-x and not frac, so the next sync
  // would miss the new place if it were not stored here too.
  if (!allowMultiEdge()) m_store->setPeerOption(QStringLiteral("remote-menubar-drag-x"), fractionText(*chosenFraction));
}
