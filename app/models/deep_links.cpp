/*
 * Turns links and command lines into one session request to the window manager. Every input that
 * this window handles itself goes through handleUriLinkOutcome, which reduces it to a list of
 * switches, reads them and answers at once, while the request itself waits for the event loop. The
 * start link arrives through initUniLinksOutcome, later ones through the handlers that
 * listenUniLinks connects. Links and switch lists are masked before they are logged, as they may
 * carry a password.
 */
#include "models/deep_links.h"

#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "native/uni_links.h"
#include "utils/multi_window_manager.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcDeepLinks, "brisen.shell.links")

namespace {

// The prefix every link of the app's scheme begins with; empty when the core cannot say, so that
// nothing is then taken for a link.
QString uriPrefix(AppContext& app) {
  if (!app.platformFFI().hasBridge()) return {};
  try {
    return core(app).mainUriPrefixSync();
  } catch (const std::exception& e) {
    qCDebug(lcDeepLinks) << "mainUriPrefixSync failed:" << e.what();
    return {};
  }
}

QString shownInput(const UriLinkInput& input) {
  if (input.cmdArgs) return maskedSwitches(*input.cmdArgs);
  if (input.uriString) return maskedLink(*input.uriString);
  if (input.uri) {
    const UriLink& u = *input.uri;
    return maskedLink(u.scheme + QStringLiteral("://") + u.authority + u.path +
                      (u.hasQuery ? QStringLiteral("?") + u.query : QString()));
  }
  return QStringLiteral("nothing");
}

// Dereferences s.id and s.type unchecked, so it may only run once complete() has held. The
// switches come by value because the coroutine's frame must own them across the awaits.
QCoro::Task<void> openLinkedSession(AppContext& app, ConnectionSwitches s) {
  TavriSolMultiWindowManager& manager = app.tavriSolWinManager();
  // Links carry no shared-password mark and no connection token.
  NewSessionRequest request{.peerId = *s.id, .forceRelay = s.forceRelay, .loginMethod = s.loginMethod, .password = s.password};
  switch (*s.type) {
  case UriLinkType::remoteDesktop:
    request.switchUuid = s.switchUuid;
    co_await manager.newRemoteDesktop(std::move(request));
    break;
  case UriLinkType::fileTransfer: co_await manager.newFileTransfer(std::move(request)); break;
  case UriLinkType::viewCamera: co_await manager.newViewCamera(std::move(request)); break;
  case UriLinkType::portForward: co_await manager.newPortForward(std::move(request)); break;
  // RDP has no window call of its own: it is a port forward with isRDP set.
  case UriLinkType::rdp:
    request.isRDP = true;
    co_await manager.newPortForward(std::move(request));
    break;
  case UriLinkType::terminal: co_await manager.newTerminal(std::move(request)); break;
  }
}

} // namespace

void setEnvTerminalAdmin(AppContext& app) {
  try {
    core(app).mainSetEnv();
  } catch (const std::exception& e) {
    qCDebug(lcDeepLinks) << "setting IS_TERMINAL_ADMIN failed:" << e.what();
  }
}

UriLinkOutcome handleUriLinkOutcome(AppContext& app, UriLinkInput input) {
  const std::optional<QStringList> list = switchListOf(input.cmdArgs, input.uri, input.uriString, uriPrefix(app));
  if (!list) {
    // An empty command line counts as nothing given and is not logged; an empty uriString does
    // count as given.
    const bool givenNothing = !input.uri && !input.uriString && (!input.cmdArgs || input.cmdArgs->isEmpty());
    if (!givenNothing) qCDebug(lcDeepLinks).noquote() << "not a link of this app:" << shownInput(input);
    return UriLinkOutcome::notHandled;
  }
  if (list->isEmpty()) {
    // Detached, because this function answers synchronously and cannot await the window.
    startDetached(windowOnTop(app, std::nullopt), lcDeepLinks(), "bringing the main window to the front");
    return UriLinkOutcome::broughtToFront;
  }
  const ConnectionSwitches switches = readConnectionSwitches(*list);
  // Set synchronously, so the value is in place before the queued session request runs.
  if (switches.terminalAdmin) setEnvTerminalAdmin(app);
  if (switches.missingValue) {
    qCDebug(lcDeepLinks).noquote() << "switch" << *switches.missingValue << "without its value:" << maskedSwitches(*list);
    return UriLinkOutcome::notHandled;
  }
  if (!switches.complete()) {
    qCDebug(lcDeepLinks).noquote() << "no session kind or peer in:" << maskedSwitches(*list);
    return UriLinkOutcome::notHandled;
  }
  qCDebug(lcDeepLinks).noquote() << "opening" << toString(*switches.type) << "from" << maskedSwitches(*list);
  // After the answer: a caller that hides the main window on it does so before the session shows.
  QTimer::singleShot(0, &app, [context = QPointer<AppContext>(&app), switches] {
    // Runs after handleUriLinkOutcome has returned, so it works on the lambda's own copy of the
    // switches and checks that the context still lives.
    if (context) startDetached(openLinkedSession(*context, switches), lcDeepLinks(), "opening the linked session");
  });
  return UriLinkOutcome::sessionScheduled;
}

QCoro::Task<UriLinkOutcome> initUniLinksOutcome(AppContext& app) {
  try {
    const std::optional<QString> link = co_await UniLinks::forEngine(app.engine()).initialLink();
    qCDebug(lcDeepLinks).noquote() << "initialLink:" << (link ? maskedLink(*link) : QStringLiteral("null"));
    // Stopped here because handleUriLinkOutcome would take an empty string for a given link.
    if (!link || link->isEmpty()) co_return UriLinkOutcome::notHandled;
    co_return handleUriLinkOutcome(app, {.uriString = *link});
  } catch (const std::exception& e) {
    // The platform's error text, never the link: it may carry a password.
    qCDebug(lcDeepLinks).noquote() << "initial link failed:" << QString::fromUtf8(e.what());
    co_return UriLinkOutcome::notHandled;
  }
}

QCoro::Task<bool> initUniLinks(AppContext& app) {
  // co_await binds tighter than !=, so the awaited outcome is compared, not the task.
  co_return co_await initUniLinksOutcome(app) != UriLinkOutcome::notHandled;
}

// The caller has to keep the returned subscription: dropping it disconnects both handlers.
std::unique_ptr<UniLinksSubscription> listenUniLinks(AppContext& app, bool handleInApp) {
  UniLinks& links = UniLinks::forEngine(app.engine());
  auto received = QObject::connect(&links, &UniLinks::received, &app, [&app, handleInApp](const QStringList& args) {
    qCDebug(lcDeepLinks).noquote() << "A uri was received:" << maskedSwitches(args) << "handleInApp" << handleInApp;
    // A single blank entry counts as empty too. The check also guards the args.first() calls
    // below, which need a non-empty list.
    if (args.isEmpty() || (args.size() == 1 && args.first().trimmed().isEmpty())) {
      qCDebug(lcDeepLinks) << "uni listen error: uri is empty.";
      return;
    }
    if (handleInApp) {
      // A hand-over is a whole command line: a link of ours in front, or switches.
      handleUriLink(app, {.cmdArgs = args});
      return;
    }
    const QString prefix = uriPrefix(app);
    // The empty prefix needs its own test, since startsWith holds for an empty string and every
    // argument would then pass as a link.
    if (prefix.isEmpty() || !args.first().startsWith(prefix)) {
      qCDebug(lcDeepLinks) << "not a link of this app: left alone";
      return;
    }
    startDetached(core(app).sendUrlScheme(args.first()), lcDeepLinks(), "handing the link to the core");
  });
  auto failed = QObject::connect(&links, &UniLinks::failed, &app, [](const QString& error) {
    qCDebug(lcDeepLinks).noquote() << "uni links error:" << error;
  });
  return std::make_unique<UniLinksSubscription>(received, failed);
}
