/*
 * Points a started window at the loopback server through the core's "api-server" option, and gives
 * short ways to its bridge and models, which are reached through the window's context and so need
 * a constructed window.
 */
#include "account_window.h"

#include "common/options.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include "bridge_fixture.h"
#include "loopback_api_server.h"

#include <QUrl>

#include <memory>

bool AccountWindow::startWith(const loopback::ApiServer& server) {
  // A failed start leaves the option untouched.
  if (!start()) return false;
  useServer(server.url(QString()));
  return true;
}

void AccountWindow::useServer(const QString& url) { await(bridge().mainSetOption(QStringLiteral("api-server"), url)); }

TavrisolImpl& AccountWindow::bridge() { return ::core(*app); }
FFI& AccountWindow::global() { return app->globalFFI(); }
UserModel& AccountWindow::user() { return global().userModel(); }
QString AccountWindow::local(const char* key) { return bridge().mainGetLocalOption(QString::fromLatin1(key)); }
