#pragma once
// Links of the app's scheme and the connection switches of the command line, turned into a session
// request to the window manager: the link the program was started with, the links and command
// lines handed over while it runs, and the core's "on_url_scheme_received".

#include "foundation/uri_links.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppContext;

// Exactly one of the three is given by each caller.
struct UriLinkInput {
  std::optional<QStringList> cmdArgs = {};
  std::optional<UriLink> uri = {};
  std::optional<QString> uriString = {};
};

enum class UriLinkOutcome {
  notHandled, // not one of ours, or no session kind and peer in it
  broughtToFront, // a bare scheme link: the main window comes to the front
  sessionScheduled, // the session is asked for on the next turn of the event loop
};

// Answers at once; the session request runs after it has answered, so a caller that hides the main
// window on success does so before the session window shows.
UriLinkOutcome handleUriLinkOutcome(AppContext& app, UriLinkInput input);
inline bool handleUriLink(AppContext& app, UriLinkInput input) {
  return handleUriLinkOutcome(app, std::move(input)) != UriLinkOutcome::notHandled;
}

// The core's environment value "IS_TERMINAL_ADMIN" = "Y": the next terminal runs as administrator.
void setEnvTerminalAdmin(AppContext& app);

// Handles the link the program was started with; not handled without one or when it fails.
QCoro::Task<UriLinkOutcome> initUniLinksOutcome(AppContext& app);
QCoro::Task<bool> initUniLinks(AppContext& app);

// The subscription to the links handed over while the program runs; cancelled when destroyed.
class UniLinksSubscription {
public:
  explicit UniLinksSubscription(QMetaObject::Connection received, QMetaObject::Connection failed)
      : m_received(received), m_failed(failed) {}
  ~UniLinksSubscription() { cancel(); }
  UniLinksSubscription(const UniLinksSubscription&) = delete;
  UniLinksSubscription& operator=(const UniLinksSubscription&) = delete;
  void cancel() {
    QObject::disconnect(m_received);
    QObject::disconnect(m_failed);
  }

private:
  QMetaObject::Connection m_received;
  QMetaObject::Connection m_failed;
};

// handleInApp: this window opens the sessions itself; otherwise (the connection manager's process)
// each link goes to the core.
std::unique_ptr<UniLinksSubscription> listenUniLinks(AppContext& app, bool handleInApp = true);
