#pragma once
// A main window against the stand-in core and the loopback API server: the core's "api-server"
// option names the server, and the URLs the window would open are recorded instead of opened.
// Compiled once (brisen_app_fixtures).

#include "dialog_window.h"

#include <QString>
#include <QStringList>

class FFI;
class TavrisolImpl;
class UserModel;
namespace loopback {
class ApiServer;
}

struct AccountWindow : DialogWindow {
  using DialogWindow::DialogWindow;

  // Started against the server (the URLs it opens are recorded in `launched`).
  bool startWith(const loopback::ApiServer& server);
  // The core's "api-server" option names this server.
  void useServer(const QString& url);

  TavrisolImpl& bridge();
  FFI& global();
  UserModel& user();
  // A local option of the core.
  QString local(const char* key);
};
