/*
 * Builds client records whose kind flags follow from the type, and makes and drops the window
 * context; app() dereferences w, so it is valid only between makeWindow and dropWindow.
 */
#include "cm_client_fixture.h"

#include "context/app_context.h"

std::shared_ptr<Client> cmClient(ClientType type) {
  auto c = std::make_shared<Client>();
  c->id = 1;
  c->name = QStringLiteral("Ana");
  c->peerId = QStringLiteral("100200300");
  c->isFileTransfer = type == ClientType::file;
  c->isViewCamera = type == ClientType::camera;
  c->isTerminal = type == ClientType::terminal;
  if (type == ClientType::portForward) c->portForward = QStringLiteral("10.0.0.5:3389");
  return c;
}

void CmPartTestBase::makeWindow() { w = std::make_unique<DialogWindow>(); }
void CmPartTestBase::dropWindow() { w.reset(); }
AppContext& CmPartTestBase::app() { return *w->app; }
