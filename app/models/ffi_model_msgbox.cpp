// Message boxes of a session, reconnection, the waiting-for-image box and the audit GUID query.

#include "models/ffi.h"
#include "models/input_model.h"
#include "models/ffi_model.h"

#include "common/formatters.h"
#include "common/options.h"
#include "generated_bridge/window_ended_signal.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/session_json.h"
#include "models/session_tasks.h"
#include "utils/http_service.h"

#include <nlohmann/json.hpp>

#include <QUrl>

using Json = nlohmann::ordered_json;

namespace {

// The default QUuid text has braces. Dialog tags use the bare form, so a tag built with braces
// would match no open dialog.
QString sid(QUuid id) { return id.toString(QUuid::WithoutBraces); }

} // namespace

// Joins base address and parameters in a fixed order. For peer id "123@srv?key=k" the first value
// becomes "123%40srv%3Fkey%3Dk", so its "?" and "=" can't start or split a parameter. The encoded
// text is pure ASCII, which is why fromLatin1 is enough. Since "?id=" is appended as is, the url
// must arrive without a query of its own.
QString auditGuidQueryUrl(const QString& url, const QString& peerId, const QString& connSessionId, int kind) {
  // A peer id like "123@srv?key=k" must stay one value.
  // Concatenated, not QString::arg: the encoded values hold "%3F" and the like.
  return url + QLatin1String("?id=") + QString::fromLatin1(QUrl::toPercentEncoding(peerId)) +
         QLatin1String("&session_id=") + QString::fromLatin1(QUrl::toPercentEncoding(connSessionId)) +
         QLatin1String("&conn_type=") + QString::number(kind);
}

// Routes one message box event. Exact types are tested first, then the waiting-for-image body,
// then the "Privacy mode" title, and what is left goes to showMsgBox. That order matters: a typed
// message whose body or title also matches a later test keeps its typed dialog. Dialogs are
// optional callbacks of the owner's UI, and an unset one is only logged.
void FfiModel::handleMsgBox(const Json& evt, QUuid sessionId_) {
  FFI* o = owner();
  if (!o) return;
  OverlayDialogManager& dm = o->dialogManager();
  const QString type = eventText(evt, "type");
  const QString title = eventText(evt, "title");
  const QString body = eventText(evt, "text");
  const QString link = eventText(evt, "link");
  const bool hasRetry = eventText(evt, "hasRetry") == QLatin1String("true");
  const SessionDialogs& dialogs = o->ui().dialogs;
  auto missing = [&](const char* which) { qCDebug(lcSession).noquote() << "no dialog for" << which << "of type" << type; };

  // Runs before the dispatch, so the mouse has left relative mode by the time a dialog needs
  // clicking. The substring test also catches compound types such as "elevation-error".
  if (title == QLatin1String("Connection Error") || type == QLatin1String("error") ||
      type == QLatin1String("restarting") || type.contains(QLatin1String("error"))) {
    if (InputModel* input = o->inputModelOfKind()) input->setRelativeMouseMode(false);
  }

  if (type == QLatin1String("re-input-password")) {
    if (dialogs.wrongPasswordDialog) dialogs.wrongPasswordDialog(sessionId_, dm, type, title, body); else missing("wrongPasswordDialog");
  } else if (type == QLatin1String("input-2fa")) {
    if (dialogs.enter2FaDialog) dialogs.enter2FaDialog(sessionId_, dm); else missing("enter2FaDialog");
  } else if (type == QLatin1String("input-password")) {
    if (dialogs.enterPasswordDialog) dialogs.enterPasswordDialog(sessionId_, dm); else missing("enterPasswordDialog");
  } else if (type == QLatin1String("terminal-admin-login") || type == QLatin1String("terminal-admin-login-request-approval")) {
    if (dialogs.enterUserLoginDialog)
      dialogs.enterUserLoginDialog(sessionId_, dm, type == QLatin1String("terminal-admin-login-request-approval"));
    else
      missing("enterUserLoginDialog");
  } else if (type == QLatin1String("terminal-admin-login-password")) {
    if (dialogs.enterUserLoginAndPasswordDialog) dialogs.enterUserLoginAndPasswordDialog(sessionId_, dm); else missing("enterUserLoginAndPasswordDialog");
  } else if (type == QLatin1String("restarting")) {
    // Returning here also skips the reconnect call and the clearing of permissions, so repeated
    // "restarting" events neither push the pending attempt back nor send more requests.
    if (m_restartTimer->isActive()) return; // one pending restart reconnect at a time
    if (InputModel* input = o->inputModelOfKind()) input->setRelativeMouseMode(false);
    cancelPendingMonitorRestore();
    // One reconnect request goes out at once, and the timer below makes a second, full attempt
    // through reconnect(). handlePeerInfo stops that timer when a non-empty display list arrives,
    // so the second attempt happens only if the first brought no displays within the delay.
    startSessionTask(o->app().platformFFI().ffiBind().sessionReconnect(sessionId_, false), QString::fromUtf8("sessionReconnect"));
    permissions().clear();
    QPointer<FfiModel> self(this);
    // The callback holds a weak pointer because the model can be destroyed during the delay. The
    // dialog manager is fetched again from the owner when the timer fires, not kept from this
    // call.
    m_restartTimer->start(kRestartReconnectDelay, [self, sessionId_] {
      if (!self) return;
      FFI* owner = self->owner();
      // The owner may be gone; a closed session is not reconnected.
      if (!owner || owner->closed) return;
      self->reconnect(owner->dialogManager(), sessionId_, false);
    });
  } else if (type == QLatin1String("restarting-show")) {
    // Stops the delayed attempt first, otherwise it would fire after this immediate one and
    // reconnect the session a second time.
    m_restartTimer->stop();
    reconnect(dm, sessionId_, false);
  } else if (type == QLatin1String("wait-remote-accept-nook")) {
    if (dialogs.showWaitAcceptDialog) dialogs.showWaitAcceptDialog(type, title, body, dm); else missing("showWaitAcceptDialog");
  } else if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated")) {
    if (dialogs.showOnBlockDialog) dialogs.showOnBlockDialog(sessionId_, type, title, body, dm); else missing("showOnBlockDialog");
  } else if (type == QLatin1String("wait-uac")) {
    if (dialogs.showWaitUacDialog) dialogs.showWaitUacDialog(sessionId_, dm, type); else missing("showWaitUacDialog");
  } else if (type == QLatin1String("elevation-error")) {
    if (dialogs.showElevationError) dialogs.showElevationError(sessionId_, type, title, body, dm); else missing("showElevationError");
  } else if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2")) {
    startSessionTask(showRelayHintDialog(sessionId_, type, title, body, dm), QString::fromUtf8("relay hint"));
  } else if (body == QLatin1String("Connected, waiting for image...")) {
    // Matched on the untranslated body, so this literal must stay identical to the text the event
    // carries.
    showConnectedWaitingForImage(dm, sessionId_, type, title, body);
  } else if (title == QLatin1String("Privacy mode")) {
    showPrivacyFailedDialog(sessionId_, type, title, body, link, hasRetry, dm);
  } else {
    // The short circuit matters: shouldAutoRetryOnOffline starts the offline window as a side
    // effect, and that must not happen when the event itself already asks for a retry.
    const bool retry = hasRetry || shouldAutoRetryOnOffline(type, title, body);
    startSessionTask(showMsgBox(sessionId_, type, title, body, link, retry, dm), QString::fromUtf8("msgbox"));
  }
}

// Shows the box and manages the retry timer. The strings are taken by value because the coroutine
// can be suspended while the caller's own strings go away. Without a retry, an ending session that
// may ask for a note gets the note dialog and then its tab is closed. Otherwise the ordinary box
// is shown, and with a retry it carries a reconnect action.
QCoro::Task<void> FfiModel::showMsgBox(QUuid sessionId_, QString type, QString title, QString body, QString link,
                                       bool hasRetry, OverlayDialogManager& dm) {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<FFI> ownerAlive(o);
  const SessionDialogs& dialogs = o->ui().dialogs;
  const bool note = dialogs.allowAskForNoteAtEndOfConnection && dialogs.allowAskForNoteAtEndOfConnection(*o, false);
  // Only these two cases count as the end of a connection. Other messages get the plain box even
  // when notes are allowed.
  const bool ending = note && (title == QLatin1String("Connection Error") || type == QLatin1String("restarting"));
  if (ending && !hasRetry) {
    if (dialogs.showConnEndAuditDialogCloseCanceled) {
      // Copied into the coroutine frame, so the callable outlives the wait even if the owner and
      // its dialog table are destroyed while the dialog is open.
      auto show = dialogs.showConnEndAuditDialogCloseCanceled;
      co_await show(*o, type, title, body);
      // Both pointers are tested after the wait, since the code below touches members of the model
      // and the UI of the owner.
      if (!self || !ownerAlive) co_return;
    }
    if (ownerAlive->ui().closeSelectedTab) ownerAlive->ui().closeSelectedTab();
  } else {
    MsgBoxOptions options;
    if (hasRetry) {
      options.reconnect = [self](OverlayDialogManager& manager, QUuid s, bool forceRelay) {
        if (self) self->reconnect(manager, s, forceRelay);
      };
      // Read before the doubling further down, so the box and the retry timer get the same number
      // of seconds.
      options.reconnectTimeout = retryDelaySeconds;
      if (ending) {
        options.onSubmit = [self, ownerAlive, type, title, body] {
          if (!self || !ownerAlive) return;
          // Without this stop the automatic reconnect could fire while the user is still writing
          // the note.
          self->m_retryTimer->stop();
          auto show = ownerAlive->ui().dialogs.showConnEndAuditDialogCloseCanceled;
          // This coroutine lambda captures nothing and takes everything as parameters. Parameters
          // are copied into the coroutine frame, while captures would live in the temporary
          // closure, which is gone once this statement ends.
          startSessionTask(
              [](QPointer<FFI> owner, decltype(show) show, QString type, QString title, QString body) -> QCoro::Task<void> {
                if (show) co_await show(*owner, type, title, body);
                if (owner && owner->ui().closeSelectedTab) owner->ui().closeSelectedTab();
              }(ownerAlive, show, type, title, body),
              QString::fromUtf8("note at the end of the connection"));
        };
      }
    }
    if (o->ui().msgBox) o->ui().msgBox(sessionId_, type, title, body, link, dm, std::move(options));
  }
  // Reached by every box, with or without a retry, so a newer message replaces the attempt that an
  // older one had scheduled.
  m_retryTimer->stop();
  if (hasRetry) {
    // Uses the current delay, then raises it for the next failure. Starting from 1 the waits run
    // 1, 2, 4, 8 seconds and so on. Once the delay exceeds half the maximum it is set to the
    // maximum, so the multiplication is never done on a value that could pass it.
    m_retryTimer->start(std::chrono::seconds(retryDelaySeconds), [self, sessionId_] {
      if (!self) return;
      FFI* owner = self->owner();
      if (!owner || owner->closed) return;
      self->reconnect(owner->dialogManager(), sessionId_, false);
    });
    // Doubles up to what the timer can hold, never past it.
    retryDelaySeconds = retryDelaySeconds > kMaxRetryDelaySeconds / 2 ? kMaxRetryDelaySeconds : retryDelaySeconds * 2;
  } else {
    // A message without retry ends the series: the next failure waits 1 second again and opens a
    // fresh offline window. handlePeerInfo makes the same reset when displays arrive.
    retryDelaySeconds = 1;
    offlineRetryStart.reset();
  }
}

// Decides whether an offline error deserves a retry the event did not ask for. All three texts
// must match exactly, and the peer info must have been loaded, so a peer that was offline from the
// start is not retried. The first match records the time and returns true, and later ones return
// true only while the window lasts.
bool FfiModel::shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& body) {
  if (type != QLatin1String("error") || title != QLatin1String("Connection Error") ||
      body != QLatin1String("Remote desktop is offline") || !m_peerInfo->loaded())
    return false;
  FFI* o = owner();
  if (!o) return false;
  const auto now = o->clock().now();
  if (!offlineRetryStart) {
    offlineRetryStart = now;
    return true;
  }
  // Once this turns false, showMsgBox runs without a retry and clears offlineRetryStart, so this
  // method need not reset it.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *offlineRetryStart) < kOfflineRetryWindow;
}

void FfiModel::showPrivacyFailedDialog(QUuid sessionId_, QString type, QString title, QString body, QString link,
                                       bool hasRetry, OverlayDialogManager& dm) {
  // Owned by the model and stopped by clear(): the box never shows for a session that is gone. The
  // manager is the session's, which lives as long as the session.
  QPointer<FfiModel> self(this);
  QPointer<FFI> ownerAlive(owner());
  OverlayDialogManager* manager = &dm;
  m_privacyTimer->start(kPrivacyFailedDelay, [self, ownerAlive, manager, sessionId_, type, title, body, link, hasRetry] {
    // The raw manager pointer is only compared here, and is dereferenced after it proved to be the
    // manager the owner still has.
    if (!self || !ownerAlive || &ownerAlive->dialogManager() != manager) return;
    startSessionTask(self->showMsgBox(sessionId_, type, title, body, link, hasRetry, *manager),
                     QString::fromUtf8("privacy mode box"));
  });
}

// Offers either the end-of-connection note or the choice of reconnecting through a relay, never
// both. The note takes precedence when it is allowed, its dialog exists and the peer info was
// loaded, meaning the session had got as far as a connection.
QCoro::Task<void> FfiModel::showRelayHintDialog(QUuid sessionId_, QString type, QString title, QString body,
                                                OverlayDialogManager& dm) {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<FFI> ownerAlive(o);
  QString hint = QString::fromUtf8("\n\n") + translate(o->app(), QString::fromUtf8("relay_hint_tip"));
  // The relay advice is left out when the body contains either number. The test is on the raw
  // body, before translation can change the text.
  if (body.contains(QLatin1String("10054")) || body.contains(QLatin1String("104"))) hint.clear();
  const QString full = translate(o->app(), body) + hint;
  const SessionDialogs& dialogs = o->ui().dialogs;
  if (dialogs.allowAskForNoteAtEndOfConnection && dialogs.allowAskForNoteAtEndOfConnection(*o, false) &&
      m_peerInfo->loaded() && dialogs.showConnEndAuditDialogCloseCanceled) {
    auto show = dialogs.showConnEndAuditDialogCloseCanceled;
    const bool result = co_await show(*o, type, title, full);
    if (!self || !ownerAlive) co_return;
    // A false result closes the tab. A true result leaves the tab and its session as they are.
    if (!result && ownerAlive->ui().closeSelectedTab) ownerAlive->ui().closeSelectedTab();
    co_return;
  }
  // The relay choice: its own alert under "<sessionId>-<type>".
  if (!dialogs.showRelayHintDialog) {
    qCDebug(lcSession) << "no dialog for the relay hint";
    co_return;
  }
  // Both callbacks are handed to the dialog and hold weak pointers, so a click after the session
  // has gone does nothing.
  auto closeTab = [ownerAlive] {
    if (ownerAlive && ownerAlive->ui().closeSelectedTab) ownerAlive->ui().closeSelectedTab();
  };
  auto reconnectWith = [self](OverlayDialogManager& manager, QUuid s, bool forceRelay) {
    if (self) self->reconnect(manager, s, forceRelay);
  };
  auto show = dialogs.showRelayHintDialog;
  co_await show(sessionId_, type, title, full, dm, closeTab, reconnectWith);
}

// Common path for the retry timer, the restart timer and the reconnect buttons. It leaves relative
// mouse mode and cancels a pending monitor restore even when the owner is gone, and does the rest
// only with an owner.
void FfiModel::reconnect(OverlayDialogManager& dm, QUuid sessionId_, bool forceRelay) {
  FFI* o = owner();
  if (InputModel* input = o ? o->inputModelOfKind() : nullptr) input->setRelativeMouseMode(false);
  cancelPendingMonitorRestore();
  if (!o) return;
  startSessionTask(o->app().platformFFI().ffiBind().sessionReconnect(sessionId_, forceRelay),
                   QString::fromUtf8("sessionReconnect"));
  // Permissions belong to the connection being dropped, so none of them carry over into the new
  // one.
  permissions().clear();
  // Must come before the loading dialog, which would otherwise be dismissed along with the old
  // ones.
  dismissAllDialogs(*o, dm);
  QPointer<FFI> ownerAlive(o);
  showDialogLoading(*o, dm, translate(o->app(), QString::fromUtf8("Connecting...")), [ownerAlive] {
    if (ownerAlive && ownerAlive->ui().closeSelectedTab) ownerAlive->ui().closeSelectedTab();
  });
}

// Does nothing once the first image has arrived. handlePeerInfo sets firstImagePending when it
// gets a non-empty display list, so this message takes effect only after that peer info.
void FfiModel::showConnectedWaitingForImage(OverlayDialogManager& dm, QUuid sessionId_, const QString& type,
                                            const QString& title, const QString& body) {
  FFI* o = owner();
  if (!o || !firstImagePending()) return;
  QPointer<FFI> ownerAlive(o);
  auto closeTab = [ownerAlive] {
    if (ownerAlive && ownerAlive->ui().closeSelectedTab) ownerAlive->ui().closeSelectedTab();
  };
  if (const auto& show = o->ui().dialogs.showConnectedWaitingForImage) show(sessionId_, type, title, body, dm, closeTab);
  else qCDebug(lcSession) << "no dialog for the wait for the first image";
  // Set even when the UI supplies no dialog, so it records that the waiting stage was reached
  // rather than that a box is visible.
  waitingDialogShown.set(true);
  QPointer<FfiModel> self(this);
  m_waitingTimer->start(kWaitingForImageDelay, [self, sessionId_] {
    // The state is tested again when the delay ends: an image that arrived meanwhile, or a refresh
    // in progress, makes the call pointless.
    if (!self || !self->firstImagePending() || self->refreshing) return;
    FFI* owner = self->owner();
    if (!owner) return;
    startSessionTask(owner->app().platformFFI().ffiBind().sessionInputOsPassword(sessionId_, QString()),
                     QString::fromUtf8("sessionInputOsPassword"));
  });
  startSessionTask(o->app().platformFFI().ffiBind().sessionOnWaitingForImageDialogShow(sessionId_),
                   QString::fromUtf8("sessionOnWaitingForImageDialogShow"));
}

void FfiModel::cancelMsgBox(const Json& evt, QUuid sessionId_) {
  FFI* o = owner();
  if (!o) return;
  // The tag is the bare session id, a dash and the event's tag, the same scheme as the relay
  // alert. The two-argument arg() fills both places in one pass, so a "%1" inside the event's tag
  // stays literal.
  dismissDialogByTag(*o, o->dialogManager(), QString::fromUtf8("%1-%2").arg(sid(sessionId_), eventText(evt, "tag")));
}

void FfiModel::handleMultipleWindowsSession(const Json& evt, QUuid sessionId_) {
  FFI* o = owner();
  if (!o) return;
  const auto& show = o->ui().dialogs.showWindowsSessionsDialog;
  if (!show) {
    qCDebug(lcSession) << "no dialog for the Windows sessions";
    return;
  }
  // The session list is passed on as the text the event holds. Parsing it is left to the dialog.
  show(translate(o->app(), QString::fromUtf8("Multiple Windows sessions found")),
       translate(o->app(), QString::fromUtf8("Please select the session you want to connect to")), o->dialogManager(),
       sessionId_, eventText(evt, "windows_sessions"));
}

// Fetches the audit GUID of this connection and stores it through the core. It ends early when
// accounts are disabled, no audit server is set, the note option is off or a GUID is already
// stored. After that it makes up to six requests, because the server may not have the record yet.
QCoro::Task<void> FfiModel::queryAuditGuid(QString peerId) {
  QPointer<FfiModel> self(this);
  FFI* o = owner();
  if (!o) co_return;
  QPointer<FFI> ownerAlive(o);
  AppContext* app = &o->app();
  // A copy, so that the calls after each wait keep addressing the session the query began with.
  const QUuid sid_ = sessionId;
  try {
    TavrisolImpl& core = app->platformFFI().ffiBind();
    if (core.isDisableAccount()) co_return;
    if (core.sessionGetAuditServerSync(sid_, QString::fromUtf8("conn/active")).isEmpty()) co_return;
    if (!mainGetLocalBoolOptionSync(*app, QString::fromUtf8("allow-ask-for-note"))) co_return;
    if (!core.sessionGetAuditGuid(sid_).isEmpty()) {
      qCDebug(lcSession) << "Get cached audit GUID";
      co_return;
    }
    const QString url = core.sessionGetAuditServerSync(sid_, QString::fromUtf8("conn/active"));
    if (url.isEmpty()) co_return;
    const QString connSessionId = core.sessionGetConnSessionId(sid_);
    int kind = 0;
    // Numbers the connection type for the server's conn_type parameter. Port forwarding and RDP
    // share the value 2.
    switch (o->connType) {
    case ConnType::defaultConn: kind = 0; break;
    case ConnType::fileTransfer: kind = 1; break;
    case ConnType::portForward:
    case ConnType::rdp: kind = 2; break;
    case ConnType::viewCamera: kind = 3; break;
    case ConnType::terminal: kind = 4; break;
    }
    const QString query = auditGuidQueryUrl(url, peerId, connSessionId, kind);
    // Pauses before attempts 2 to 6: attempt 2 uses index 0 and attempt 6 uses index 4. Together
    // they add up to 9 seconds, not counting the requests. A change in the number of attempts
    // needs a matching change here.
    const std::chrono::seconds waits[] = {std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(2),
                                          std::chrono::seconds(2), std::chrono::seconds(3)};
    for (int attempt = 1; attempt <= 6; ++attempt) {
      if (attempt > 1) {
        if (!self) co_return;
        // Named first: GCC 12 resumes an awaited condition's coroutine after it has finished.
        const bool slept = co_await m_auditTimer->sleep(waits[attempt - 2]);
        if (!slept) co_return; // the model went or stopped it
        if (!self || !ownerAlive) co_return;
      }
      // A reconnect during a pause gives the session a new connection id. The answer for the old
      // id would then be stored against the wrong connection.
      if (app->platformFFI().ffiBind().sessionGetConnSessionId(sid_) != connSessionId) {
        qCDebug(lcSession) << "connSessionId changed, stopping audit GUID query";
        co_return;
      }
      qCDebug(lcSession).noquote() << QString::fromUtf8("Querying audit GUID, attempt %1/6").arg(attempt);
      // The inner handler keeps a failed request or an unparsable body from ending the loop: it is
      // logged and the next attempt follows. A status other than 200 is final and ends the query.
      try {
        HttpHeaders headers(getHttpHeaders(*app));
        headers.set(QString::fromUtf8("Content-Type"), QString::fromUtf8("application/json"));
        HttpResponse response = co_await http_service::get(*app, query, headers);
        if (!self || !ownerAlive) co_return;
        if (response.statusCode != 200) {
          qCDebug(lcSession).noquote() << QString::fromUtf8("Failed to query audit GUID. Status: %1, Body: %2")
                                              .arg(response.statusCode)
                                              .arg(maskedExcerpt(response.body));
          co_return;
        }
        const Json body = Json::parse(response.body.toStdString());
        // Only a non-empty JSON string counts as a GUID. Any other valid JSON falls through to the
        // next attempt.
        if (body.is_string() && !body.get<std::string>().empty()) {
          startSessionTask(app->platformFFI().ffiBind().sessionSetAuditGuid(sid_, QString::fromStdString(body.get<std::string>())),
                           QString::fromUtf8("sessionSetAuditGuid"));
          qCDebug(lcSession) << "Successfully retrieved audit GUID";
          co_return;
        }
      } catch (const WindowEndedSignal&) {
        // Passed on ahead of the general handler so that the end of the window stops the loop
        // instead of counting as a failed attempt. The outer handler then ends the coroutine
        // quietly.
        throw;
      } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << QString::fromUtf8("Error querying audit GUID (attempt %1): %2")
                                            .arg(attempt)
                                            .arg(describeJsonError(e));
      }
    }
    qCDebug(lcSession) << "Failed to retrieve audit GUID after 6 attempts";
  } catch (const WindowEndedSignal&) {
  } catch (const std::exception& e) {
    qCDebug(lcSession).noquote() << "Error in _queryAuditGuid:" << describeJsonError(e);
  }
}
