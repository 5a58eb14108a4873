// Peer information: "peer_info", "sync_platform_additions", the keyboard mode and the use of all
// local displays.

#include "models/ffi.h"
#include "models/file_model.h"
#include "models/chat_model.h"
#include "models/input_model.h"
#include "models/model_call_recorder.h"
#include "models/ffi_model.h"
#include "models/terminal_model.h"

#include "context/shared_state.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/session_json.h"
#include "models/session_tasks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// A size in a display record: a whole number, held to int's range so that the range check sees a
// 64-bit value as too large rather than truncated.
std::optional<int> displaySizeOfRecord(const Json& v) {
  // Unsigned values are tested first because the library also reports them as integers. Read as
  // int64_t, 18446744073709551615 would turn into -1, whereas here it becomes 2147483647.
  if (v.is_number_unsigned()) return int(std::min<uint64_t>(v.get<uint64_t>(), uint64_t(std::numeric_limits<int>::max())));
  // Refuses fractions, strings and null, and also a float with a whole value such as 1920.0.
  if (!v.is_number_integer()) return std::nullopt;
  return int(std::clamp<int64_t>(v.get<int64_t>(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Turns one display record into a PeerDisplay, or drops it. A wrong type in position or size, or a
// geometry out of range, drops the display. Missing or null position and size keep the defaults of
// PeerDisplay, and faults in the remaining fields only select a fallback value.
std::optional<PeerDisplay> FfiModel::evtToDisplay(const Json& evt) {
  PeerDisplay d;
  const auto dropped = [](const QString& why) -> std::optional<PeerDisplay> {
    qCDebug(lcSession).noquote() << "a display of the peer dropped:" << why;
    return std::nullopt;
  };
  // Treats a key that is absent and one that is null alike, so callers need a single test.
  const auto present = [&evt](const char* key) {
    const auto it = evt.find(key);
    return it != evt.end() && !it->is_null() ? &*it : nullptr;
  };
  for (const auto& [key, field] : {std::pair{"x", &d.x}, std::pair{"y", &d.y}}) {
    const Json* v = present(key);
    if (!v) continue;
    if (!v->is_number()) return dropped(QString::fromUtf8("%1 is no number").arg(QLatin1String(key)));
    *field = v->get<double>();
  }
  for (const auto& [key, field] : {std::pair{"width", &d.width}, std::pair{"height", &d.height}}) {
    const Json* v = present(key);
    if (!v) continue;
    const std::optional<int> size = displaySizeOfRecord(*v);
    if (!size) return dropped(QString::fromUtf8("%1 is no whole number").arg(QLatin1String(key)));
    *field = *size;
  }
  auto ce = evt.find("cursor_embedded");
  // Only the number 1 counts. A JSON true is not a number and gives false.
  d.cursorEmbedded = ce != evt.end() && ce->is_number() && ce->get<double>() == 1;
  auto ow = evt.find("original_width");
  auto oh = evt.find("original_height");
  // An original size that is missing or not a whole number becomes -1 and does not cost the
  // display.
  d.originalWidth = ow != evt.end() ? displaySizeOfRecord(*ow).value_or(-1) : -1;
  d.originalHeight = oh != evt.end() ? displaySizeOfRecord(*oh).value_or(-1) : -1;
  d.scale = 1;
  auto sw = evt.find("scaled_width");
  if (sw != evt.end()) {
    // The value may come as a string or as a number, so both are turned into text and parsed once.
    // A null becomes "null", fails to parse and leaves the scale at 1.
    const QString swText = sw->is_string() ? QString::fromStdString(sw->get<std::string>()) : QString::fromStdString(sw->dump());
    bool ok = false;
    const int scaledWidth = swText.toInt(&ok);
    if (ok && scaledWidth > 0 && d.width > 0) {
      // Width 2560 with scaled width 1280 gives 2.0. Width 1920 with scaled width 2560 would give
      // 0.75 and is raised to 1.0. The division is reached only with both widths positive.
      d.scale = std::max(1.0, double(d.width) / double(scaledWidth));
    } else {
      qCDebug(lcSession).noquote()
          << QString::fromUtf8("Invalid scaled_width (%1) or width (%2), using default scale 1.0").arg(swText).arg(d.width);
    }
  }
  // Comes last because the range check also needs the scale worked out above.
  if (!d.geometryInRange())
    return dropped(QString::fromUtf8("(%1, %2) %3 x %4, scale %5 out of range").arg(d.x).arg(d.y).arg(d.width).arg(d.height).arg(d.scale));
  return d;
}

// Accepts either a bare list or an object that holds it under "resolutions". The stored list is
// replaced only after everything has been parsed, so malformed input leaves the previous one in
// place.
void FfiModel::handleResolutions(const QString& value) {
  try {
    Json j = Json::parse(value.toStdString());
    if (j.is_object()) j = j.at("resolutions");
    if (!j.is_array()) throw std::invalid_argument("not a list");
    std::vector<Resolution> list;
    for (const auto& e : j) {
      // An unusable entry is skipped on its own: one that is no object, lacks a side, or has a
      // side that is not a positive whole number.
      if (!e.is_object()) continue;
      auto w = e.find("width");
      auto h = e.find("height");
      if (w == e.end() || h == e.end() || !w->is_number_integer() || !h->is_number_integer()) continue;
      if (w->get<int64_t>() <= 0 || h->get<int64_t>() <= 0) continue;
      list.push_back({w->get<int>(), h->get<int>()});
    }
    // Largest first, by width and then by height: 1920x1080, 2560x1440, 1920x1200 becomes
    // 2560x1440, 1920x1200, 1920x1080. Duplicates are kept.
    std::stable_sort(list.begin(), list.end(), [](const Resolution& a, const Resolution& b) {
      return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    m_peerInfo->resolutions = std::move(list);
  } catch (const std::exception& e) {
    qCDebug(lcSession).noquote() << QString::fromUtf8("Failed to parse resolutions:%1").arg(describeJsonError(e));
  }
}

// Merges an update into the stored additions. Keys the update doesn't name keep their values,
// except the two virtual display lists, whose absence means they are gone. An absent or null field
// changes nothing, and an empty one removes just those two lists.
void FfiModel::handlePlatformAdditions(const Json& evt) {
  auto it = evt.find("platform_additions");
  if (it == evt.end() || it->is_null()) return;
  const QString value = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
  Json& additions = m_peerInfo->platformAdditions();
  if (!value.isEmpty()) {
    QString why;
    auto parsed = decodeJsonObject(value, &why);
    if (parsed) {
      for (const auto& [k, v] : parsed->items()) additions[k] = v;
      for (const char* key : {"tavrisol_virtual_displays", "amyuni_virtual_displays"})
        if (!parsed->contains(key)) additions.erase(key);
    } else {
      qCDebug(lcSession).noquote() << "Failed to decode platformAdditions" << why;
    }
  } else {
    additions.erase("tavrisol_virtual_displays");
    additions.erase("amyuni_virtual_displays");
  }
  // Writes the merged result back as text, the form in which handlePeerInfo reads this field, so
  // the cached record matches the current state.
  cachedPeerData.peerInfo()["platform_additions"] = additions.dump();
}

// Applies a peer_info event, either fresh or from the cache. Everything up to the displays runs
// without a wait, then come touch mode, the loaded flag and the keyboard mode, and listeners are
// told last. After each wait the model and owner are tested again, since the session may have
// closed.
QCoro::Task<void> FfiModel::handlePeerInfo(Json evt, QString peerId, bool isCache) {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<FFI> ownerAlive(o);
  AppContext& app = o->app();
  TavrisolImpl& core = app.platformFFI().ffiBind();
  // A chat model made later starts without a call.
  if (ChatModel* chat = o->chatModelIfMade()) chat->voiceCallStatus.set(VoiceCallStatus::notStarted);
  startSessionTask(queryAuditGuid(peerId), QString::fromUtf8("_queryAuditGuid"));
  // Resolutions are left out of the cached copy, and accordingly they are read below only when the
  // event is not from the cache.
  Json cached = evt;
  cached.erase("resolutions");
  cachedPeerData.peerInfo() = cached;
  startSessionTask(core.mainLoadRecentPeers(), QString::fromUtf8("mainLoadRecentPeers"));
  dismissAllDialogs(*o, o->dialogManager());

  PeerInfo* pi = m_peerInfo.get();
  pi->version = eventText(evt, "version");
  pi->supportsMultiUiSession = core.isSupportMultiUiSession(pi->version);
  pi->username = eventText(evt, "username");
  pi->hostname = eventText(evt, "hostname");
  pi->platform = eventText(evt, "platform");
  pi->sasEnabled = eventText(evt, "sas_enabled") == QLatin1String("true");
  const int reported = decimalText(eventText(evt, "current_display"), "current_display");
  // The first reported display stays the primary one. Later events find a value other than -1 and
  // leave it alone.
  if (pi->primaryDisplay == -1) pi->primaryDisplay = reported;
  // With several sessions on the same peer, each keeps the display it is showing. Only a sole
  // session follows the peer's report.
  if (core.peerGetSessionsCount(peerId, sessionKindIndex()) <= 1) pi->currentDisplay = reported;
  setCurrentDisplayState(peerId, pi->currentDisplay);

  if (o->connType == ConnType::fileTransfer) {
    startSessionTask(o->fileModel().onReady(), QString::fromUtf8("FileModel onReady"));
  } else if (o->connType == ConnType::terminal) {
    const auto terminals = o->terminalModels(); // onReady may change the map
    for (const auto& [terminalId, model] : terminals) model->onReady();
  } else if (o->connType == ConnType::defaultConn || o->connType == ConnType::viewCamera) {
    const Json displaysJson = Json::parse(eventText(evt, "displays").toStdString());
    std::vector<PeerDisplay> list;
    if (displaysJson.is_array())
      for (const auto& d : displaysJson)
        if (std::optional<PeerDisplay> display = evtToDisplay(d)) list.push_back(*display);
    // Only the displays that evtToDisplay accepted are stored, so the count and the indexes refer
    // to the filtered list.
    pi->displays.set(list);
    pi->displayCount.set(int(list.size()));
    if (pi->currentDisplay < int(list.size())) startSessionTask(updateCurDisplay(sessionId), QString::fromUtf8("updateCurDisplay"));
    decidePendingMonitorRestore(isCache, reported);
    // A usable display list shows that the connection works again: the retry delay and offline
    // window start over, the pending restart reconnect is dropped, and the wait for the first
    // image begins.
    if (!list.empty()) {
      retryDelaySeconds = 1;
      offlineRetryStart.reset();
      m_restartTimer->stop();
      firstImagePending.set(true);
      refreshing = false;
    }
    const Json features = Json::parse(eventText(evt, "features").toStdString());
    auto pm = features.is_object() ? features.find("privacy_mode") : features.end();
    // Anything but a JSON true, including a missing key or features that are no object, means no
    // privacy mode.
    pi->features.privacyMode = features.is_object() && pm != features.end() && pm->is_boolean() && pm->get<bool>();
    if (!isCache) handleResolutions(eventText(evt, "resolutions"));
    o->elevationModel().onPeerInfo(*pi);
    if (o->connType == ConnType::defaultConn) {
      setViewOnly(peerId, core.sessionGetToggleOptionSync(sessionId, QString::fromUtf8("view-only")));
      setShowMyCursor(core.sessionGetToggleOptionSync(sessionId, QString::fromUtf8("show-my-cursor")));
    }
    // Here the additions replace the stored ones as a whole, unlike the merge in
    // handlePlatformAdditions. Text that can't be decoded leaves the old ones.
    const QString additions = eventText(evt, "platform_additions");
    if (!additions.isEmpty()) {
      QString why;
      if (auto parsed = decodeJsonObject(additions, &why))
        pi->platformAdditions() = *parsed;
      else
        qCDebug(lcSession).noquote() << "Failed to decode platformAdditions" << why;
    }
  }
  // After the displays, which are set before any wait: a frame that arrives meanwhile finds its size.
  if (pi->platform == QLatin1String("Android")) {
    touchMode = true;
  } else {
    const QString local = core.mainGetLocalOption(QString::fromUtf8("touch-mode"));
    // A local setting wins, and only "Y" turns touch mode on. With none set, the session option
    // decides, and there any non-empty value turns it on.
    if (local.isEmpty()) {
      auto session = co_await core.sessionGetOption(sessionId, QString::fromUtf8("touch-mode"));
      if (!self || !ownerAlive) co_return;
      touchMode = session.has_value() && !session->isEmpty();
    } else {
      touchMode = local == QLatin1String("Y");
    }
  }
  // The record may have been replaced (clear) while waiting: keep filling the current one.
  pi = m_peerInfo.get();
  pi->loaded.set(true);
  // A counter changes with every arrival, while the loaded flag may already have been true.
  peerInfoArrivals.set(peerInfoArrivals() + 1);
  app.stateGlobal().resetLastResolutionGroupValues(peerId);
  // Awaited first, so that the input model updates from a mode that has already been checked.
  co_await checkDesktopKeyboardMode();
  if (!self || !ownerAlive) co_return;
  if (InputModel* input = ownerAlive->inputModelOfKind()) {
    co_await input->updateKeyboardMode();
    if (!self || !ownerAlive) co_return;
  }
  m_peerInfo->notifyListeners();
  emit changed();
  // Skipped for cached info, which would otherwise switch displays and open windows again.
  if (!isCache) startSessionTask(tryUseAllMyDisplaysForTheRemoteSession(peerId), QString::fromUtf8("useAllMyDisplays"));
}

// Makes sure the session uses a keyboard mode the peer supports. If no candidate is supported, the
// mode stays as it is.
QCoro::Task<void> FfiModel::checkDesktopKeyboardMode() {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  AppContext& app = o->app();
  TavrisolImpl& core = app.platformFFI().ffiBind();
  const QUuid sid = sessionId;
  // With this input source the current mode is not consulted: "map" is set if supported, else
  // "legacy". "translate" is not a candidate here.
  if (app.stateGlobal().isInputSourceToolkit()) {
    for (const char* mode : {"map", "legacy"}) {
      if (core.sessionIsKeyboardModeSupported(sid, QString::fromLatin1(mode))) {
        co_await core.sessionSetKeyboardMode(sid, QString::fromLatin1(mode));
        co_return;
      }
    }
    co_return;
  }
  auto current = co_await core.sessionGetKeyboardMode(sid);
  if (!self) co_return;
  // A mode that is set and supported is the user's to keep. The list below serves only as a
  // fallback, tried in order.
  if (current && core.sessionIsKeyboardModeSupported(sid, *current)) co_return;
  for (const char* mode : {"map", "translate", "legacy"}) {
    if (core.sessionIsKeyboardModeSupported(sid, QString::fromLatin1(mode))) {
      startSessionTask(core.sessionSetKeyboardMode(sid, QString::fromLatin1(mode)), QString::fromUtf8("sessionSetKeyboardMode"));
      co_return;
    }
  }
}

// Spreads the peer's displays over the local screens, one each. It needs the option set to "Y", a
// peer that supports several UI sessions, and more than one display on both sides.
QCoro::Task<void> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(QString peerId) {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<FFI> ownerAlive(o);
  TavrisolImpl& core = o->app().platformFFI().ffiBind();
  if (core.sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId).value_or(QString()) != QLatin1String("Y")) co_return;
  const int peerCount = int(m_peerInfo->displays().size());
  if (!m_peerInfo->supportsMultiUiSession || peerCount <= 1) co_return;
  const QList<QRectF> screens = o->ui().screenRects ? o->ui().screenRects() : QList<QRectF>();
  if (screens.size() <= 1) co_return;
  // This window takes display 0 and the first screen. The remaining pairs get their own tab or
  // window below.
  startSessionTask(core.sessionSwitchDisplay(sessionId, {0}), QString::fromUtf8("sessionSwitchDisplay"));
  m_peerInfo->currentDisplay = 0;
  setCurrentDisplayState(peerId, 0);
  if (o->ui().moveToScreenAndSetFullscreen) {
    co_await o->ui().moveToScreenAndSetFullscreen(screens.front());
    if (!self || !ownerAlive) co_return;
  }
  // Pairs display i with screen i until either side runs out. With 5 displays and 3 screens n is
  // 3, so displays 1 and 2 are opened here and 3 and 4 are not.
  const int n = std::min(peerCount, int(screens.size()));
  for (int i = 1; i < n; ++i)
    if (ownerAlive->ui().openMonitorInNewTabOrWindow)
      ownerAlive->ui().openMonitorInNewTabOrWindow(i, peerId, peerCount, screens[i]);
}
