// The display on show and the session size, the hand-over replay and the monitor restore.

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/input_model.h"
#include "models/ffi_model.h"

#include "generated_bridge/stack_trace.h"
#include "context/app_context.h"
#include "models/image_model.h"
#include "context/platform_ffi.h"
#include "models/session_tasks.h"

#include "models/session_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// QRectF's own == compares approximately. Here the four edges must match exactly, so that
// updateCurDisplay takes even a tiny move or resize as a change.
bool sameRect(const QRectF& a, const QRectF& b) {
  return a.left() == b.left() && a.top() == b.top() && a.right() == b.right() && a.bottom() == b.bottom();
}

} // namespace

// Hand-over and monitor restore.

QCoro::Task<void> FfiModel::handleCachedPeerData(CachedPeerData data, QString peerId) {
  // Feeds the stored data through the same handlers that serve live events, with isCache true for
  // the peer information. The guard is needed because the model can be destroyed while
  // handlePeerInfo is suspended; after that no member may be touched.
  QPointer<FfiModel> self(this);
  handleMsgBox(Json{{"type", "success"}, {"title", "Successful"}, {"text", "Connected, waiting for image..."}, {"link", ""}},
               sessionId);
  updatePrivacyMode(sessionId, peerId);
  setConnectionType(peerId, data.secure, data.direct, data.streamType);
  co_await handlePeerInfo(data.peerInfo(), peerId, true);
  if (!self) co_return;
  if (!data.lastCursorId().empty()) {
    updateLastCursorId(data.lastCursorId());
    handleCursorId(data.lastCursorId());
  }
}

// Timer and choice go together: a choice left behind without its timer would still read as a
// restore to come.
void FfiModel::cancelPendingMonitorRestore() {
  m_monitorRestoreTimer->stop();
  pendingMonitorRestore.reset();
}

// -1 stands for all displays and needs at least one to exist. With two displays -1, 0 and 1 are
// valid; with none, nothing is.
bool FfiModel::isValidMonitor(int index) const {
  const int count = int(m_peerInfo->displays().size());
  return (index == -1 && count >= 1) || (index >= 0 && index < count);
}

// Compares the monitor wanted here with the one the peer reports. With selectedMonitor 1,
// reportedCurrent 0 and two displays, 1 becomes pending and is applied after kMonitorRestoreDelay.
// Without a selection, currentDisplay is the one wanted.
void FfiModel::decidePendingMonitorRestore(bool isCache, int reportedCurrent) {
  FFI* o = owner();
  const int choice = selectedMonitor.value_or(m_peerInfo->currentDisplay);
  const bool useAll =
      o && o->app().platformFFI().ffiBind().sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId).value_or(QString()) ==
               QLatin1String("Y");
  if (isCache || choice == reportedCurrent || useAll || !isValidMonitor(choice))
    pendingMonitorRestore.reset();
  else
    pendingMonitorRestore = choice;
  // Stopped even when nothing is pending, so that the timer of an earlier decision cannot fire for
  // this one.
  m_monitorRestoreTimer->stop();
  if (!pendingMonitorRestore) return;
  QPointer<FfiModel> self(this);
  m_monitorRestoreTimer->start(kMonitorRestoreDelay, [self] {
    if (!self) return;
    if (FFI* owner = self->owner()) owner->applyPendingMonitorRestore();
  });
}

// Current display and session size.

std::optional<QRectF> FfiModel::rectOfDisplays(const std::vector<PeerDisplay>& list, bool useDisplayScale) const {
  // The smallest rectangle around all the listed displays, none for an empty list. Take 1920x1080
  // at (0, 0) with scale 1 and 2560x1440 at (1920, 0) with scale 2: unscaled the result is
  // 4480x1440, scaled it is 3200x1080, since the second display then counts as 1280x720.
  if (list.empty()) return std::nullopt;
  const bool scaled = useDisplayScale || isPeerLinux();
  // Scales of 1 and below leave the length alone, which also keeps a zero scale out of the
  // division. The result is cut to whole units: 1366 at scale 1.5 gives 910.
  auto length = [scaled](int len, double scale) {
    const double s = scale > 1 ? scale : 1;
    return scaled ? double(int(len / s)) : double(len);
  };
  // Starts from the first display and not from zero, or displays that all lie right of the origin
  // would yield a rectangle stretched back to it.
  double left = list.front().x, top = list.front().y;
  double right = list.front().x + length(list.front().width, list.front().scale);
  double bottom = list.front().y + length(list.front().height, list.front().scale);
  for (const auto& d : list) {
    left = std::min(left, d.x);
    top = std::min(top, d.y);
    right = std::max(right, d.x + length(d.width, d.scale));
    bottom = std::max(bottom, d.y + length(d.height, d.scale));
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<QRectF> FfiModel::displaysRect() const { return rectOfDisplays(m_peerInfo->getCurDisplays(), false); }

// Covers every display and divides by the scale on all platforms, where displaysRect covers those
// on show and does so for Linux peers only.
std::optional<QRectF> FfiModel::globalDisplaysRect() const { return rectOfDisplays(m_peerInfo->displays(), true); }

// Brings cursor, canvas and core in line with the rectangle on show. Nothing happens when there is
// no display or the rectangle is the one handled last, so repeated calls are cheap.
QCoro::Task<void> FfiModel::updateCurDisplay(QUuid sid, bool updateCursorPos) {
  QPointer<FfiModel> self(this);
  const auto r = displaysRect();
  if (!r) co_return;
  if (lastDisplaysRect && sameRect(*lastDisplaysRect, *r)) co_return;
  FFI* o = owner();
  if (!o) co_return;
  // The model and its owner are watched separately, as either may be gone once the view style has
  // been updated.
  QPointer<FFI> ownerAlive(o);
  // Only a moved top left corner concerns the cursor's origin; a pure resize skips this.
  if (!lastDisplaysRect || lastDisplaysRect->left() != r->left() || lastDisplaysRect->top() != r->top())
    o->cursorModel().updateDisplayOrigin(r->left(), r->top(), updateCursorPos);
  // Stored before the wait: a second call with the same rectangle then returns early, and
  // sendDisplaySizes reads this value afterwards.
  lastDisplaysRect = r;
  co_await o->canvasModel().updateViewStyle(updateCursorPos);
  if (!self || !ownerAlive) co_return;
  sendDisplaySizes(sid);
  if (ownerAlive->inputModel().relativeMouseMode()) ownerAlive->inputModel().relativeMouse().updatePointerLockCenter();
}

void FfiModel::sendDisplaySizes(QUuid sid) {
  FFI* o = owner();
  if (!o || !lastDisplaysRect) return;
  if (lastDisplaysRect->width() <= 0 || lastDisplaysRect->height() <= 0) {
    qCWarning(lcSession).noquote() << QString::fromUtf8("invalid display size (%1,%2)")
                                          .arg(lastDisplaysRect->width())
                                          .arg(lastDisplaysRect->height())
                                   << currentStackTrace();
    return;
  }
  TavrisolImpl& core = o->app().platformFFI().ffiBind();
  const auto shown = m_peerInfo->getCurDisplays();
  // A single display is sent under its own index. currentDisplay can still be -1 here, when all
  // displays are shown and there is just one, and index 0 is meant then.
  if (shown.size() == 1) {
    const int display = m_peerInfo->currentDisplay == -1 ? 0 : m_peerInfo->currentDisplay;
    startSessionTask(core.sessionSetSize(sid, uintptr_t(display), uintptr_t(std::max(0, shown[0].width)),
                                         uintptr_t(std::max(0, shown[0].height))),
                     QString::fromUtf8("sessionSetSize"));
    return;
  }
  // With several on show, the position in the list serves as the display index. Negative sizes
  // become 0 first, as the unsigned cast would turn -1 into a huge number.
  for (size_t i = 0; i < shown.size(); ++i)
    startSessionTask(core.sessionSetSize(sid, uintptr_t(i), uintptr_t(std::max(0, shown[i].width)),
                                         uintptr_t(std::max(0, shown[i].height))),
                     QString::fromUtf8("sessionSetSize"));
}

void FfiModel::switchToNewDisplay(int display, QUuid sid, const QString& peerId, bool updateCursorPos) {
  // Set before the update, which works out its rectangle from the displays that currentDisplay
  // selects.
  m_peerInfo->currentDisplay = display;
  startSessionTask(updateCurDisplay(sid, updateCursorPos), QString::fromUtf8("updateCurDisplay"));
  setCurrentDisplayState(peerId, display);
}

void FfiModel::handleSwitchDisplay(const Json& evt, QUuid sid, const QString& peerId) {
  FFI* o = owner();
  if (!o) return;
  PeerInfo& pi = *m_peerInfo;
  const int d = decimalText(eventText(evt, "display"), "display");
  // The core sends known indexes only; anything else would index past the list.
  if (d < 0 || d >= int(pi.displays().size())) {
    qCWarning(lcSession).noquote() << QString::fromUtf8("switch_display for display %1 of %2 dropped")
                                          .arg(d)
                                          .arg(pi.displays().size());
    return;
  }
  // Read and checked before anything changes: a display out of range is dropped whole. A field
  // left out keeps its default; one that is no number drops the display.
  PeerDisplay display;
  // Holds the first problem found; later ones do not overwrite it, and any text here drops the
  // event.
  QString fault;
  // An absent or empty value takes the fallback. Text such as "12.5" is accepted for x and y but
  // is a fault for width and height, which are read as whole numbers.
  const auto field = [&](const char* key, double fallback, bool whole) -> double {
    const QString text = eventText(evt, key);
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const double v = whole ? double(text.toLongLong(&ok)) : text.toDouble(&ok);
    if (!ok && fault.isEmpty())
      fault = QString::fromUtf8(whole ? "%1 \"%2\" is no whole number" : "%1 \"%2\" is no number").arg(QLatin1String(key), text);
    return v;
  };
  // Sizes held to int's range first, so that the range check sees them too large, not truncated.
  const auto size = [&](const char* key, int fallback) {
    // A width of "3000000000" becomes 2147483647; converting a double beyond int's range directly
    // would be undefined.
    return int(std::clamp(field(key, fallback, true), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
  };
  display.x = field("x", 0, false);
  display.y = field("y", 0, false);
  display.width = size("width", 1080);
  display.height = size("height", 720);
  // The scale is carried over from the known display, because the whole record is replaced below.
  display.scale = pi.scaleOfDisplay(d);
  if (fault.isEmpty() && !display.geometryInRange())
    fault = QString::fromUtf8("(%1, %2) %3 x %4 out of range").arg(display.x).arg(display.y).arg(display.width).arg(display.height);
  if (!fault.isEmpty()) {
    qCDebug(lcSession).noquote() << QString::fromUtf8("switch_display for display %1 dropped:").arg(d) << fault;
    return;
  }
  // With more than one session to this peer, an event for a display other than the current one is
  // ignored before the list changes. While all displays are shown (-1), neither this filter nor
  // the change of currentDisplay applies.
  if (pi.currentDisplay != -1) {
    TavrisolImpl& core = o->app().platformFFI().ffiBind();
    if (core.peerGetSessionsCount(peerId, sessionKindIndex()) > 1 && d != pi.currentDisplay) return;
    if (!pi.supportsMultiUiSession) pi.currentDisplay = d;
  }
  bool ok = false;
  int i = 0;
  display.cursorEmbedded = eventText(evt, "cursor_embedded").toInt(&ok) == 1 && ok;
  i = eventText(evt, "original_width").toInt(&ok);
  // -1 marks an original size that is missing or unreadable, and isOriginalResolutionSet tests for
  // it. 0 is kept as a real value, which isVirtualDisplayResolution looks for.
  display.originalWidth = ok ? i : -1;
  i = eventText(evt, "original_height").toInt(&ok);
  display.originalHeight = ok ? i : -1;
  // The list must hold the new geometry before updateCurDisplay computes its rectangle from it.
  pi.displays.update([&](std::vector<PeerDisplay>& list) { list[size_t(d)] = display; });
  // With multi UI support, an event for a display not on show changes the list and notifies
  // listeners, but leaves view, size and resolutions alone.
  if (!pi.supportsMultiUiSession || d == pi.currentDisplay)
    startSessionTask(updateCurDisplay(sid), QString::fromUtf8("updateCurDisplay"));
  if (!pi.supportsMultiUiSession) setCurrentDisplayState(peerId, d);
  if (!pi.supportsMultiUiSession || pi.currentDisplay == d) handleResolutions(eventText(evt, "resolutions"));
  emit changed();
}

void FfiModel::handleSyncPeerInfo(const Json& evt, QUuid sid, const QString& peerId) {
  FFI* o = owner();
  if (!o) return;
  PeerInfo& pi = *m_peerInfo;
  if (evt.contains("displays")) {
    // The displays arrive as JSON text inside a string, so they are parsed a second time; the
    // cached peer information keeps the unparsed text.
    const QString displaysText = eventText(evt, "displays");
    cachedPeerData.peerInfo()["displays"] = displaysText.toStdString();
    const Json parsed = Json::parse(displaysText.toStdString());
    std::vector<PeerDisplay> list;
    if (parsed.is_array())
      for (const auto& d : parsed)
        if (std::optional<PeerDisplay> display = evtToDisplay(d)) list.push_back(*display);
    pi.displays.set(list);
    pi.displayCount.set(int(list.size()));
    const int count = int(list.size());
    // The current choice survives if it is -1 or still within the new list, even an empty one in
    // the case of -1.
    if (pi.currentDisplay == -1 || (pi.currentDisplay >= 0 && pi.currentDisplay < count)) {
      startSessionTask(updateCurDisplay(sid), QString::fromUtf8("updateCurDisplay"));
    } else if (!list.empty()) {
      if (o->ui().msgBox)
        o->ui().msgBox(sid, QString::fromUtf8("custom-nook-nocancel-hasclose-info"), QString::fromUtf8("Prompt"),
                       QString::fromUtf8("display_is_plugged_out_msg"), QString(), o->dialogManager(), {});
      // Falls back to the primary display if it is in the list, else to the first. With display 2
      // gone and two left, a primaryDisplay of 1 gives 1, while -1 or 5 gives 0.
      const int next = pi.primaryDisplay != -1 && pi.primaryDisplay < count ? pi.primaryDisplay : 0;
      startSessionTask(o->app().platformFFI().ffiBind().sessionSwitchDisplay(sid, {next}),
                       QString::fromUtf8("sessionSwitchDisplay"));
      // With multi UI support the local state switches at once. Without it currentDisplay stays
      // unchanged here, and handleSwitchDisplay sets it when that event comes.
      if (pi.supportsMultiUiSession) switchToNewDisplay(next, sid, peerId);
    } else {
      if (o->ui().msgBox)
        o->ui().msgBox(sid, QString::fromUtf8("nocancel-error"), QString::fromUtf8("Prompt"), QString::fromUtf8("No Displays"),
                       QString(), o->dialogManager(), {});
    }
  }
  startSessionTask(o->canvasModel().tryUpdateScrollStyle(std::chrono::milliseconds(300), std::nullopt),
                   QString::fromUtf8("tryUpdateScrollStyle"));
  emit changed();
}

void FfiModel::handleFollowCurrentDisplay(const Json& evt, QUuid sid, const QString& peerId) {
  if (!evt.contains("display_idx")) {
    emit changed();
    return;
  }
  // A view of all displays is kept and does not follow the peer to a single one.
  if (m_peerInfo->currentDisplay == -1) return;
  const int d = decimalText(eventText(evt, "display_idx"), "display_idx");
  m_peerInfo->currentDisplay = d;
  setCurrentDisplayState(peerId, d);
  if (FFI* o = owner())
    startSessionTask(o->app().platformFFI().ffiBind().sessionSwitchDisplay(sid, {d}), QString::fromUtf8("sessionSwitchDisplay"));
  emit changed();
}

// False while all displays are shown, as there is no single display to ask; the two checks below
// do the same.
bool FfiModel::isOriginalResolution() const {
  auto d = m_peerInfo->tryGetDisplayIfNotAllDisplay();
  return d && d->isOriginalResolution();
}

bool FfiModel::isOriginalResolutionSet() const {
  auto d = m_peerInfo->tryGetDisplayIfNotAllDisplay();
  return d && d->originalWidth != -1 && d->originalHeight != -1;
}

// An original size of 0 x 0 marks a virtual display. It also counts as set in
// isOriginalResolutionSet, since only -1 means unset.
bool FfiModel::isVirtualDisplayResolution() const {
  auto d = m_peerInfo->tryGetDisplayIfNotAllDisplay();
  return d && d->originalWidth == 0 && d->originalHeight == 0;
}
