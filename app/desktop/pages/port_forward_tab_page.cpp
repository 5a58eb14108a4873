/*
 * Makes and closes the tabs of a port-forward window. The constructor fixes the window's kind from
 * its launch parameters, and makePage() copies that kind and the launch's fields into each new
 * PortForwardPage. The page makes its own session, which the other overrides reach by casting the
 * page back.
 */
#include "desktop/pages/port_forward_tab_page.h"

#include "common/launch_arguments.h"
#include "context/app_context.h"
#include "context/launch_plan.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/pages/port_forward_page.h"
#include "foundation/uri_links.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPortForwardTabs, "brisen.portforward.tabs")

PortForwardTabPageState::PortForwardTabPageState(AppContext& app)
    : ToolTabPageState(app, WindowType::PortForward, DesktopTabType::portForward) {
  // The window is of one kind for its life, as its launch says.
  const nlohmann::ordered_json& params = app.plan().launchParams();
  // A missing "isRDP", or one that is not a JSON boolean, leaves the window a tunnel window: the
  // string "true" does not count.
  const auto rdp = params.find("isRDP");
  m_isRdp = rdp != params.end() && rdp->is_boolean() && rdp->get<bool>();
}

QWidget* PortForwardTabPageState::makePage(const SessionLaunch& launch) {
  PortForwardPageParams p;
  p.id = launch.id;
  p.password = launch.password;
  p.loginMethod = launch.loginMethod;
  p.tabController = frame().sharedController();
  p.isRdp = m_isRdp;
  p.forceRelay = launch.forceRelay;
  p.isSharedPassword = launch.isSharedPassword;
  p.connToken = launch.connToken;
  p.clock = sessionClock;
  return new PortForwardPage(m_app, std::move(p));
}

// Null for a page of another class and for one that has already let go of its session.
FFI* PortForwardTabPageState::sessionOfPage(QObject* page) const {
  auto* forwardPage = qobject_cast<PortForwardPage*>(page);
  return forwardPage ? forwardPage->ffi() : nullptr;
}

void PortForwardTabPageState::disposePage(QObject* page) {
  if (auto* forwardPage = qobject_cast<PortForwardPage*>(page)) forwardPage->dispose();
}

bool PortForwardTabPageState::addForExisting(const QString& peerId) {
  qCDebug(lcPortForwardTabs).noquote() << "port forward" << loggablePeerId(peerId) << "exists";
  return false;
}

QCoro::Task<bool> PortForwardTabPageState::handleWindowCloseButton() {
  controller().clear();
  co_return true;
}

#include "moc_port_forward_tab_page.cpp"
