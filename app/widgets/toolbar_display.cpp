/*
 * Builds the records behind a session's view style, image quality, codec, cursor, display and
 * keyboard entries. Each builder reads the session's current state, collects the entries that
 * apply to the peer and hands them to rebindShortcutGroup before it returns, so keys and menu run
 * the same callbacks. The builders other than the keyboard one are coroutines: the session can be
 * destroyed during a co_await, so they carry on through a QPointer and, once it is null, return
 * what they have without rebinding. Callbacks hold the same weak pointer and pass changes for the
 * core to detached tasks. Cursor changes are also copied into per-peer flags kept in the app's
 * container.
 */
#include "widgets/toolbar_display.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "widgets/dialog_tuning.h"
#include "common/window_titles.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/privacy_mode_rules.h"
#include "models/quality_monitor_model.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcToolbarDisplay, "brisen.session.toolbar.display")

namespace {

using WeakFfi = QPointer<FFI>;

QString trDisplay(FFI& ffi, const char* text) { return translate(ffi.app(), QString::fromUtf8(text)); }

// A permission counts as granted unless the session's map holds it as false.
bool displayPermitted(FFI& ffi, const char* name) {
  const auto& map = ffi.ffiModel().permissions();
  const auto it = map.find(QString::fromLatin1(name));
  return it == map.end() || it->second;
}

bool displayVersionAtLeast(FFI& ffi, const char* version) {
  return versionCmp(ffi.app(), ffi.ffiModel().peerInfo().version, QString::fromLatin1(version)) >= 0;
}

bool displayToggleOption(FFI& ffi, const char* option) {
  return core(ffi.app()).sessionGetToggleOptionSync(ffi.sessionId, QString::fromLatin1(option));
}

// Flips the session toggle option without waiting for the core.
void displayFlip(const WeakFfi& ffi, const char* option) {
  // A callback can outlive the session it was built for, so a null pointer is an ordinary case
  // here and the press is dropped.
  if (!ffi) return;
  startDetached(core(ffi->app()).sessionToggleOption(ffi->sessionId, QString::fromLatin1(option)), lcToolbarDisplay(),
                "toggle option");
}

// Flips the option and answers its new value (none once the session is gone).
QCoro::Task<std::optional<bool>> displayFlipAndRead(WeakFfi ffi, QString option) {
  // The parameters are taken by value because the coroutine outlives the call: a reference to the
  // caller's pointer or string could dangle after the first suspension.
  if (!ffi) co_return std::nullopt;
  auto flip = core(ffi->app()).sessionToggleOption(ffi->sessionId, option);
  co_await flip;
  // The session may have gone while the flip was awaited, so the pointer is tested again before
  // its id and app are used. The value is read back from the core rather than worked out from the
  // old one.
  if (!ffi) co_return std::nullopt;
  co_return core(ffi->app()).sessionGetToggleOptionSync(ffi->sessionId, option);
}

// Answers null when no flag is registered under the tag, so callers must test the pointer before
// reading or setting it. The flag belongs to the container, not to the caller.
Rx<bool>* displayPeerFlag(FFI& ffi, const QString& tag) {
  DependencyContainer& c = ffi.app().container();
  return c.isRegistered<Rx<bool>>(tag) ? &c.find<Rx<bool>>(tag) : nullptr;
}
Rx<bool>* showCursorState(FFI& ffi, const QString& id) { return displayPeerFlag(ffi, ShowRemoteCursorState::tag(id)); }
Rx<bool>* showCursorLock(FFI& ffi, const QString& id) { return displayPeerFlag(ffi, ShowRemoteCursorLockState::tag(id)); }
Rx<bool>* zoomCursorState(FFI& ffi, const QString& id) {
  return displayPeerFlag(ffi, PeerBoolOption::tag(QString::fromLatin1(kZoomCursorOption), id));
}

// Gives an empty string until the quality monitor has a codec format. Callers rely on that: no
// codec name is added to the Auto label, and the true color entry stays out.
QString codecNameShown(FFI& ffi) { return ffi.qualityMonitorModel().data().codecFormat.value_or(QString()); }

// A missing key, or a value that is not a JSON boolean, counts as false; the type is tested first
// because get<bool>() throws on another type.
bool platformAdditionsWayland(FFI& ffi) {
  const auto& add = ffi.ffiModel().peerInfo().platformAdditions();
  const auto it = add.find("is_wayland");
  return it != add.end() && it->is_boolean() && it->get<bool>();
}

// Shown-cursor toggles are only for peers whose cursor the app draws itself.
bool ownCursorDrawn(FFI& ffi) {
  return !ffi.ffiModel().isPeerAndroid() && !ffi.canvasModel().cursorEmbedded() && !platformAdditionsWayland(ffi);
}

// Peers older than 1.2.4 are judged by platform alone, and just Windows passes. From 1.2.4 on,
// both ends must support it: the local core says so and the peer lists has_file_clipboard. Only
// the presence of that key is tested, not its value.
bool fileClipboardSupported(FFI& ffi) {
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  if (!displayVersionAtLeast(ffi, "1.2.4")) return pi.platform == QLatin1String("Windows");
  return core(ffi.app()).mainHasFileClipboard() && pi.platformAdditions().contains("has_file_clipboard");
}

// A null actionId becomes an empty string, which marks the entry as having no shortcut action. The
// entry is shown as selected when value equals group, so the strings passed as value must match
// what the core stores.
TRadioMenu<QString> radioEntry(QString label, const char* value, const QString& group, const char* actionId,
                               std::function<void(std::optional<QString>)> onChanged) {
  TRadioMenu<QString> r;
  r.child = std::move(label);
  r.value = QString::fromLatin1(value);
  r.groupValue = group;
  r.onChanged = std::move(onChanged);
  r.actionId = actionId ? QString::fromLatin1(actionId) : QString();
  return r;
}

TToggleMenu toggleEntry(QString label, bool value, const char* actionId, std::function<void(std::optional<bool>)> onChanged) {
  TToggleMenu t;
  t.child = std::move(label);
  t.value = value;
  t.onChanged = std::move(onChanged);
  t.actionId = actionId ? QString::fromLatin1(actionId) : QString();
  return t;
}

QCoro::Task<void> setViewStyleAndApply(WeakFfi ffi, QString style) {
  if (!ffi) co_return;
  // The style is stored in the core before the canvas is told to update, and the session is
  // checked again in between. Starting both at once would let the canvas update run ahead of the
  // stored value.
  auto set = core(ffi->app()).sessionSetViewStyle(ffi->sessionId, style);
  co_await set;
  if (!ffi) co_return;
  auto apply = ffi->canvasModel().updateViewStyle();
  co_await apply;
}

QCoro::Task<void> setCodecPreference(WeakFfi ffi, QString codec) {
  if (!ffi) co_return;
  // The preference is stored first and the codec change is requested after that has finished, so
  // the request cannot overtake the option it depends on.
  auto store = core(ffi->app()).sessionPeerOption(ffi->sessionId, QStringLiteral("codec-preference"), codec);
  co_await store;
  if (!ffi) co_return;
  auto change = core(ffi->app()).sessionChangePreferCodec(ffi->sessionId);
  co_await change;
}

} // namespace

// Must hold each action id that toolbarDisplayToggle puts in a record. Rebinding removes exactly
// these ids before it registers the new records, so an id left out here would keep its old handler
// after its entry has stopped being offered.
QStringList displayToggleActionIds() {
  return {QStringLiteral("toggle_quality_monitor"), QStringLiteral("toggle_mute"),
          QStringLiteral("toggle_enable_file_copy_paste"), QStringLiteral("toggle_disable_clipboard"),
          QStringLiteral("toggle_lock_after_session_end"), QStringLiteral("toggle_true_color")};
}
QStringList cursorToggleActionIds() {
  return {QStringLiteral("toggle_show_remote_cursor"), QStringLiteral("toggle_follow_remote_cursor"),
          QStringLiteral("toggle_follow_remote_window"), QStringLiteral("toggle_zoom_cursor")};
}
// Relative mouse mode and the reversed wheel are built without an action id, so they have no place
// in this group.
QStringList keyboardToggleActionIds() {
  return {QStringLiteral("toggle_swap_ctrl_cmd"), QStringLiteral("toggle_swap_left_right_mouse")};
}
QStringList viewStyleActionIds() {
  return {QStringLiteral("view_mode_original"), QStringLiteral("view_mode_adaptive"), QStringLiteral("view_mode_custom")};
}
// The "custom" choice opens a dialog and has no action id, so just the three fixed qualities are
// listed.
QStringList imageQualityActionIds() {
  return {QStringLiteral("image_quality_best"), QStringLiteral("image_quality_balanced"), QStringLiteral("image_quality_low")};
}
QStringList codecActionIds() {
  return {QStringLiteral("codec_auto"), QStringLiteral("codec_vp8"),  QStringLiteral("codec_vp9"),
          QStringLiteral("codec_av1"),  QStringLiteral("codec_h264"), QStringLiteral("codec_h265")};
}

// ---- view style

QCoro::Task<std::vector<TRadioMenu<QString>>> toolbarViewStyle(FFI& ffiRef) {
  // ffiRef is used up to the first co_await and not after it; from there on the session is reached
  // through this weak pointer.
  WeakFfi ffi(&ffiRef);
  auto read = core(ffiRef.app()).sessionGetViewStyle(ffiRef.sessionId);
  // Without an answer the group value is empty. It then equals none of the entry values, and no
  // choice is shown as selected.
  const QString group = (co_await read).value_or(QString());
  std::vector<TRadioMenu<QString>> out;
  if (!ffi) co_return out;
  const auto onChanged = [ffi](std::optional<QString> v) {
    if (v && ffi) startDetached(setViewStyleAndApply(ffi, *v), lcToolbarDisplay(), "set view style");
  };
  out.push_back(radioEntry(trDisplay(*ffi, "Scale original"), "original", group, "view_mode_original", onChanged));
  out.push_back(radioEntry(trDisplay(*ffi, "Scale adaptive"), "adaptive", group, "view_mode_adaptive", onChanged));
  out.push_back(radioEntry(trDisplay(*ffi, "Scale custom"), "custom", group, "view_mode_custom", onChanged));
  // Runs once the list is complete, since the ids of the group are cleared first and only records
  // found in `out` get a handler back.
  rebindShortcutGroup(*ffi, viewStyleActionIds(), out);
  co_return out;
}

// ---- image quality

QCoro::Task<std::vector<TRadioMenu<QString>>> toolbarImageQuality(QString id, FFI& ffiRef) {
  WeakFfi ffi(&ffiRef);
  auto read = core(ffiRef.app()).sessionGetImageQuality(ffiRef.sessionId);
  const QString group = (co_await read).value_or(QString());
  std::vector<TRadioMenu<QString>> out;
  if (!ffi) co_return out;
  const auto onChanged = [ffi](std::optional<QString> v) {
    if (v && ffi)
      startDetached(core(ffi->app()).sessionSetImageQuality(ffi->sessionId, *v), lcToolbarDisplay(), "set image quality");
  };
  out.push_back(radioEntry(trDisplay(*ffi, "Good image quality"), "best", group, "image_quality_best", onChanged));
  out.push_back(radioEntry(trDisplay(*ffi, "Balanced"), "balanced", group, "image_quality_balanced", onChanged));
  out.push_back(radioEntry(trDisplay(*ffi, "Optimize reaction time"), "low", group, "image_quality_low", onChanged));
  // Choosing this first stores "custom" through the shared callback, without waiting for it, then
  // opens the tuning dialog. The session is tested again because the dialog data is read from it
  // directly.
  out.push_back(radioEntry(trDisplay(*ffi, "Custom"), "custom", group, nullptr, [ffi, id, onChanged](std::optional<QString> v) {
    onChanged(v);
    if (!ffi) return;
    TuningSession session;
    session.sessionId = ffi->sessionId;
    session.peerId = id;
    session.dialogManager = &ffi->dialogManager();
    session.peerVersion = ffi->ffiModel().peerInfo().version;
    startDetached(customImageQualityDialog(ffi->app(), std::move(session)), lcToolbarDisplay(), "custom image quality");
  }));
  rebindShortcutGroup(*ffi, imageQualityActionIds(), out);
  co_return out;
}

// ---- codec

std::optional<std::vector<bool>> parseCodecAlternatives(const QString& json) {
  try {
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json.toStdString());
    if (!doc.is_object()) throw std::runtime_error("not a map");
    std::vector<bool> flags;
    for (const char* key : {"vp8", "av1", "h264", "h265"}) {
      const auto it = doc.find(key);
      if (it == doc.end()) {
        // An absent codec is pushed as false rather than skipped, which keeps the later flags at
        // their expected positions.
        flags.push_back(false);
        continue;
      }
      if (!it->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" is not a bool");
      flags.push_back(it->get<bool>());
    }
    return flags;
  } catch (const std::exception& e) {
    qCWarning(lcToolbarDisplay).noquote() << QStringLiteral("Show Codec Preference err=%1").arg(QString::fromUtf8(e.what()));
  }
  return std::nullopt;
}

QCoro::Task<std::vector<TRadioMenu<QString>>> toolbarCodec(FFI& ffiRef) {
  WeakFfi ffi(&ffiRef);
  // The bridge and the session id are taken up front because the second question to the core
  // follows a co_await without a check of the session. Using ffiRef there could touch a destroyed
  // object.
  TavrisolImpl& bridge = core(ffiRef.app());
  const QUuid sessionId = ffiRef.sessionId;
  auto alternatives = bridge.sessionAlternativeCodecs(sessionId);
  const QString json = co_await alternatives;
  auto preference = bridge.sessionGetOption(sessionId, QStringLiteral("codec-preference"));
  const QString group = (co_await preference).value_or(QString());
  std::vector<TRadioMenu<QString>> out;
  if (!ffi) co_return out;
  const std::optional<std::vector<bool>> flags = parseCodecAlternatives(json);
  // An answer that could not be parsed is treated like one with no alternative codec: in both
  // cases there is nothing to choose from.
  const bool any = flags && std::find(flags->begin(), flags->end(), true) != flags->end();
  if (!any) {
    // Rebinding with an empty list takes away the handlers of an earlier build, so a codec key
    // does nothing while the menu has no codec entries.
    rebindShortcutGroup(*ffi, codecActionIds(), out);
    co_return out;
  }
  const bool vp8 = (*flags)[0], av1 = (*flags)[1], h264 = (*flags)[2], h265 = (*flags)[3];
  const auto onChanged = [ffi](std::optional<QString> v) {
    if (v && ffi) startDetached(setCodecPreference(ffi, *v), lcToolbarDisplay(), "set codec preference");
  };
  QString autoLabel = trDisplay(*ffi, "Auto");
  const QString shown = codecNameShown(*ffi);
  // Auto names the codec in use, but only while it is the stored preference: with "auto" stored
  // and VP9 running the label ends in " (VP9)". With "vp8" stored it stays plain.
  if (group == QLatin1String("auto") && !shown.isEmpty()) autoLabel += QStringLiteral(" (") + shown + QLatin1Char(')');
  out.push_back(radioEntry(autoLabel, "auto", group, "codec_auto", onChanged));
  if (vp8) out.push_back(radioEntry(QStringLiteral("VP8"), "vp8", group, "codec_vp8", onChanged));
  // VP9 has no flag of its own; it is offered whenever at least one other codec is. With only h264
  // available the list is Auto, VP9, H264.
  out.push_back(radioEntry(QStringLiteral("VP9"), "vp9", group, "codec_vp9", onChanged));
  if (av1) out.push_back(radioEntry(QStringLiteral("AV1"), "av1", group, "codec_av1", onChanged));
  if (h264) out.push_back(radioEntry(QStringLiteral("H264"), "h264", group, "codec_h264", onChanged));
  if (h265) out.push_back(radioEntry(QStringLiteral("H265"), "h265", group, "codec_h265", onChanged));
  rebindShortcutGroup(*ffi, codecActionIds(), out);
  co_return out;
}

// ---- cursor toggles

namespace {

QCoro::Task<void> flipShowCursor(WeakFfi ffi, QString id) {
  auto flip = displayFlipAndRead(ffi, QStringLiteral("show-remote-cursor"));
  const std::optional<bool> now = co_await flip;
  // The shared flag gets the value read back from the core, so the two agree even if the option
  // was changed elsewhere meanwhile. No value, a destroyed session or an unregistered flag leaves
  // the state as it was.
  if (now && ffi)
    if (Rx<bool>* state = showCursorState(*ffi, id)) state->set(*now);
}

// Following needs the remote cursor shown, so the two options move together. showWasOn is the show
// option as read when the entry was built. If it was off, turning follow on also turns show on; if
// it was on, show is left alone in both directions.
QCoro::Task<void> flipFollowCursor(WeakFfi ffi, QString id, bool showWasOn) {
  auto flip = displayFlipAndRead(ffi, QStringLiteral("follow-remote-cursor"));
  const std::optional<bool> now = co_await flip;
  if (!now || !ffi) co_return;
  // While this lock is set, toolbarCursor builds "Show remote cursor" without a callback, so the
  // cursor cannot be hidden while it is being followed.
  if (Rx<bool>* lock = showCursorLock(*ffi, id)) lock->set(*now);
  if (!showWasOn) {
    auto show = flipShowCursor(ffi, id);
    co_await show;
  }
}

QCoro::Task<void> flipZoomCursor(WeakFfi ffi, QString id) {
  auto flip = displayFlipAndRead(ffi, QString::fromLatin1(kZoomCursorOption));
  const std::optional<bool> now = co_await flip;
  if (now && ffi)
    if (Rx<bool>* state = zoomCursorState(*ffi, id)) state->set(*now);
}

} // namespace

QCoro::Task<std::vector<TToggleMenu>> toolbarCursor(QString id, FFI& ffiRef) {
  WeakFfi ffi(&ffiRef);
  std::vector<TToggleMenu> out;
  TavrisolImpl& bridge = core(ffiRef.app());
  const QUuid sessionId = ffiRef.sessionId;
  const PeerInfo& pi = ffiRef.ffiModel().peerInfo();
  const bool viewOnly = ffiRef.ffiModel().viewOnly;
  const bool multiUi = bridge.sessionIsMultiUiSession(sessionId);

  if (ownCursorDrawn(ffiRef)) {
    Rx<bool>* lock = showCursorLock(ffiRef, id);
    // In these two cases the follow entry is not offered further down. A lock left set would keep
    // the show entry disabled with no entry in the menu to release it, so it is cleared before it
    // is read.
    if ((pi.currentDisplay == -1 || multiUi) && lock) lock->set(false);
    Rx<bool>* state = showCursorState(ffiRef, id);
    const bool locked = lock && (*lock)();
    // An empty callback disables the entry but leaves it visible with its state. That happens in
    // view-only sessions and while following holds the lock.
    out.push_back(toggleEntry(trDisplay(ffiRef, "Show remote cursor"), state && (*state)(), "toggle_show_remote_cursor",
                              viewOnly || locked ? std::function<void(std::optional<bool>)>()
                                                 : std::function<void(std::optional<bool>)>([ffi, id](std::optional<bool> v) {
                                                     if (v) startDetached(flipShowCursor(ffi, id), lcToolbarDisplay(), "show remote cursor");
                                                   })));
  }

  // The condition is worked out once because both follow entries depend on it; the window one also
  // needs a peer that is not on Wayland.
  const bool followShown = ownCursorDrawn(ffiRef) && displayVersionAtLeast(ffiRef, "1.2.4") &&
                           pi.displays().size() > 1 && pi.currentDisplay != -1 && !multiUi;
  if (followShown) {
    const bool follow = displayToggleOption(ffiRef, "follow-remote-cursor");
    const bool show = displayToggleOption(ffiRef, "show-remote-cursor");
    if (Rx<bool>* lock = showCursorLock(ffiRef, id)) lock->set(follow);
    // Repairs a stored state in which follow is on but the cursor hidden. `show` keeps the value
    // from before the repair, and the callback below carries it: follow on and show off becomes
    // both on, and turning follow off later flips show off again.
    if (follow && !show) {
      auto correct = flipShowCursor(ffi, id);
      co_await correct;
      // The repair may have suspended, so the session is checked before more entries are built.
      // Below this point the code goes through *ffi.
      if (!ffi) co_return out;
    }
    out.push_back(toggleEntry(trDisplay(*ffi, "Follow remote cursor"), follow, "toggle_follow_remote_cursor",
                              [ffi, id, show](std::optional<bool> v) {
                                if (v) startDetached(flipFollowCursor(ffi, id, show), lcToolbarDisplay(), "follow remote cursor");
                              }));
  }
  if (followShown && !pi.isWayland()) {
    out.push_back(toggleEntry(trDisplay(*ffi, "Follow remote window focus"), displayToggleOption(*ffi, "follow-remote-window"),
                              "toggle_follow_remote_window", [ffi](std::optional<bool> v) {
                                if (v)
                                  startDetached(displayFlipAndRead(ffi, QStringLiteral("follow-remote-window")), lcToolbarDisplay(),
                                                "follow remote window");
                              }));
  }

  auto styleTask = bridge.sessionGetViewStyle(sessionId);
  const QString style = (co_await styleTask).value_or(QString());
  if (!ffi) co_return out;
  // An unscaled view gets no zoom entry. If the core gives no style, the string is empty and the
  // entry is still offered.
  if (!ffi->ffiModel().isPeerAndroid() && style != QLatin1String("original")) {
    Rx<bool>* zoom = zoomCursorState(*ffi, id);
    out.push_back(toggleEntry(trDisplay(*ffi, "Zoom cursor"), zoom && (*zoom)(), "toggle_zoom_cursor", [ffi, id](std::optional<bool> v) {
      if (v) startDetached(flipZoomCursor(ffi, id), lcToolbarDisplay(), "zoom cursor");
    }));
  }
  rebindShortcutGroup(*ffi, cursorToggleActionIds(), out);
  co_return out;
}

// ---- display toggles

QCoro::Task<std::vector<TToggleMenu>> toolbarDisplayToggle(QString id, FFI& ffiRef) {
  WeakFfi ffi(&ffiRef);
  std::vector<TToggleMenu> out;
  AppContext& app = ffiRef.app();
  TavrisolImpl& bridge = core(app);
  const QUuid sessionId = ffiRef.sessionId;
  const PeerInfo& pi = ffiRef.ffiModel().peerInfo();
  const bool rd = ffiRef.connType == ConnType::defaultConn;
  const bool viewOnly = ffiRef.ffiModel().viewOnly;
  const bool keyboard = ffiRef.ffiModel().keyboard();
  // The returned callback stores the bare char pointer and not a copy, so `option` must be a
  // string literal or something else that outlives the record.
  const auto flipper = [ffi](const char* option) {
    return [ffi, option](std::optional<bool> v) {
      // The requested state serves only as a signal that something was asked for; the option
      // itself is flipped in the core.
      if (v) displayFlip(ffi, option);
    };
  };
  using Callback = std::function<void(std::optional<bool>)>;

  out.push_back(toggleEntry(trDisplay(ffiRef, "Show quality monitor"), displayToggleOption(ffiRef, "show-quality-monitor"),
                            "toggle_quality_monitor", [ffi](std::optional<bool> v) {
                              if (!v || !ffi) return;
                              // The lambda captures nothing and gets the pointer as an argument.
                              // Its closure is a temporary that dies at the end of this statement,
                              // while parameters are copied into the coroutine frame; a capture
                              // would dangle after the first suspension.
                              startDetached(
                                  [](WeakFfi f) -> QCoro::Task<void> {
                                    auto flip = displayFlipAndRead(f, QStringLiteral("show-quality-monitor"));
                                    co_await flip;
                                    if (!f) co_return;
                                    // The monitor model is asked to check only after the flip has
                                    // finished, so that it finds the new option value.
                                    auto check = f->qualityMonitorModel().checkShowQualityMonitor(f->sessionId);
                                    co_await check;
                                  }(ffi),
                                  lcToolbarDisplay(), "show quality monitor");
                            }));
  // The tick follows the option as stored: "disable-audio" on means Mute is ticked.
  if (rd && displayPermitted(ffiRef, "audio"))
    out.push_back(toggleEntry(trDisplay(ffiRef, "Mute"), displayToggleOption(ffiRef, "disable-audio"), "toggle_mute",
                              flipper("disable-audio")));
  if (rd && keyboard && displayPermitted(ffiRef, "file") && fileClipboardSupported(ffiRef))
    out.push_back(toggleEntry(trDisplay(ffiRef, "Enable file copy and paste"),
                              displayToggleOption(ffiRef, "enable-file-copy-paste"), "toggle_enable_file_copy_paste",
                              viewOnly ? Callback() : Callback(flipper("enable-file-copy-paste"))));
  // A view-only session shows this ticked whatever the option says, and without a callback: with
  // the option off, value is still true and the entry cannot be changed.
  if (rd && keyboard && displayPermitted(ffiRef, "clipboard"))
    out.push_back(toggleEntry(trDisplay(ffiRef, "Disable clipboard"),
                              viewOnly || displayToggleOption(ffiRef, "disable-clipboard"), "toggle_disable_clipboard",
                              viewOnly ? Callback() : Callback(flipper("disable-clipboard"))));
  if (rd && keyboard && !ffiRef.ffiModel().isPeerAndroid())
    out.push_back(toggleEntry(trDisplay(ffiRef, "Lock after session end"),
                              displayToggleOption(ffiRef, "lock-after-session-end"), "toggle_lock_after_session_end",
                              viewOnly ? Callback() : Callback(flipper("lock-after-session-end"))));

  if (pi.supportsMultiUiSession) {
    DependencyContainer& c = app.container();
    const QString privacy = c.isRegistered<PrivacyModeState::Value>(PrivacyModeState::tag(id))
                                ? PrivacyModeState::find(c, id)()
                                : QString();
    // With no privacy mode active the string is empty and the entry is allowed straight away;
    // otherwise the rule for that mode and peer decides.
    const bool privacyAllows = privacy.isEmpty() || allowDisplaySwitchInPrivacyMode(app, pi, privacy);
    if (privacyAllows && pi.displays().size() > 1 &&
        bridge.mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == QLatin1String("Y")) {
      // These window options are stored as "Y" or "N", and anything else, including no answer,
      // reads as off. The callback writes the state asked for instead of flipping, so asking twice
      // for the same state changes nothing further.
      const bool on = bridge.sessionGetDisplaysAsIndividualWindows(sessionId).value_or(QString()) == QLatin1String("Y");
      out.push_back(toggleEntry(trDisplay(ffiRef, "Show displays as individual windows"), on, nullptr,
                                [ffi](std::optional<bool> v) {
                                  if (!v || !ffi) return;
                                  startDetached(core(ffi->app()).sessionSetDisplaysAsIndividualWindows(
                                                    ffi->sessionId, *v ? QStringLiteral("Y") : QStringLiteral("N")),
                                                lcToolbarDisplay(), "displays as individual windows");
                                }));
    }
    // This is the function's only suspension, and it is reached only for peers that support
    // multi-UI sessions. ffiRef is not used after it.
    auto screensTask = getScreenRectList(app);
    const std::vector<QRectF> screens = co_await screensTask;
    if (!ffi) co_return out;
    // This counts the local screens, while the entry above depends on the number of the peer's
    // displays; either entry can appear without the other.
    if (screens.size() > 1) {
      const bool on = core(ffi->app()).sessionGetUseAllMyDisplaysForTheRemoteSession(ffi->sessionId).value_or(QString()) ==
                      QLatin1String("Y");
      out.push_back(toggleEntry(trDisplay(*ffi, "Use all my displays for the remote session"), on, nullptr,
                                [ffi](std::optional<bool> v) {
                                  if (!v || !ffi) return;
                                  startDetached(core(ffi->app()).sessionSetUseAllMyDisplaysForTheRemoteSession(
                                                    ffi->sessionId, *v ? QStringLiteral("Y") : QStringLiteral("N")),
                                                lcToolbarDisplay(), "use all my displays");
                                }));
    }
  }

  // Dereferencing without a new test is fine here: either the branch above was skipped and nothing
  // has suspended, or it has tested the pointer since its co_await.
  const QString codec = codecNameShown(*ffi);
  if (displayVersionAtLeast(*ffi, "1.2.4") && (codec == QLatin1String("AV1") || codec == QLatin1String("VP9")))
    out.push_back(toggleEntry(trDisplay(*ffi, "True color (4:4:4)"), displayToggleOption(*ffi, "i444"), "toggle_true_color",
                              [ffi](std::optional<bool> v) {
                                if (!v || !ffi) return;
                                startDetached(
                                    [](WeakFfi f) -> QCoro::Task<void> {
                                      auto flip = displayFlipAndRead(f, QStringLiteral("i444"));
                                      co_await flip;
                                      if (!f) co_return;
                                      // The codec is chosen again once i444 is stored, in the same
                                      // order as in setCodecPreference, so the request sees the
                                      // new option.
                                      auto change = core(f->app()).sessionChangePreferCodec(f->sessionId);
                                      co_await change;
                                    }(ffi),
                                    lcToolbarDisplay(), "true color");
                              }));
  rebindShortcutGroup(*ffi, displayToggleActionIds(), out);
  co_return out;
}

// ---- keyboard toggles

std::vector<TToggleMenu> toolbarKeyboardToggles(FFI& ffiRef) {
  // This builder never suspends, so ffiRef stays usable to the end. The weak pointer is for the
  // callbacks, which run later.
  WeakFfi ffi(&ffiRef);
  std::vector<TToggleMenu> out;
  TavrisolImpl& bridge = core(ffiRef.app());
  const PeerInfo& pi = ffiRef.ffiModel().peerInfo();
  const bool viewOnly = ffiRef.ffiModel().viewOnly;
  const bool keyboard = ffiRef.ffiModel().keyboard();
  using Callback = std::function<void(std::optional<bool>)>;
  // The return type is spelled out so that both arms of the viewOnly conditionals below are a
  // Callback; a bare lambda type would not match it without a cast.
  const auto flipper = [ffi](const char* option) -> Callback {
    return [ffi, option](std::optional<bool> v) {
      if (v) displayFlip(ffi, option);
    };
  };

  if (keyboard && pi.platform == QLatin1String("Mac OS"))
    out.push_back(toggleEntry(trDisplay(ffiRef, "Swap control-command key"), displayToggleOption(ffiRef, "allow_swap_key"),
                              "toggle_swap_ctrl_cmd", viewOnly ? Callback() : flipper("allow_swap_key")));
  InputModel& input = ffiRef.inputModel();
  // In a view-only session this entry is left out altogether, unlike its neighbours, which stay
  // visible but disabled.
  if (ffiRef.connType == ConnType::defaultConn && keyboard && !viewOnly && input.isRelativeMouseModeSupported())
    out.push_back(toggleEntry(trDisplay(ffiRef, "Relative mouse mode"), input.relativeMouseMode(), nullptr,
                              [ffi](std::optional<bool> v) {
                                if (!v || !ffi) return;
                                InputModel& model = ffi->inputModel();
                                // Remembered before the attempt so that the observable can be put
                                // back if the model refuses the change.
                                const bool old = model.relativeMouseMode();
                                // A refused mode leaves the entry as it was.
                                if (!model.setRelativeMouseMode(*v)) model.relativeMouseMode.set(old);
                              }));
  if (keyboard) {
    QString r = bridge.sessionGetReverseMouseWheelSync(ffiRef.sessionId).value_or(QString());
    // The session's own setting wins and the user default only fills a gap: an empty setting with
    // default "Y" shows a tick, while "N" in the session stays off whatever the default is.
    if (r.isEmpty()) r = bridge.mainGetUserDefaultOption(QStringLiteral("reverse_mouse_wheel"));
    out.push_back(toggleEntry(trDisplay(ffiRef, "Reverse mouse wheel"), r == QLatin1String("Y"), nullptr,
                              viewOnly ? Callback() : Callback([ffi](std::optional<bool> v) {
                                if (!v || !ffi) return;
                                startDetached(core(ffi->app()).sessionSetReverseMouseWheel(
                                                  ffi->sessionId, *v ? QStringLiteral("Y") : QStringLiteral("N")),
                                              lcToolbarDisplay(), "reverse mouse wheel");
                              })));
    out.push_back(toggleEntry(trDisplay(ffiRef, "swap-left-right-mouse"), displayToggleOption(ffiRef, "swap-left-right-mouse"),
                              "toggle_swap_left_right_mouse", viewOnly ? Callback() : flipper("swap-left-right-mouse")));
  }
  // Runs even when the list is empty, as it is without keyboard permission and relative mode, so
  // that handlers from an earlier build do not stay bound.
  rebindShortcutGroup(ffiRef, keyboardToggleActionIds(), out);
  return out;
}
