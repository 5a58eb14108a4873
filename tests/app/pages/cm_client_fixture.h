#pragma once
// The connection manager's parts in a window's context that is not started, and the client records
// they show. Compiled once (brisen_app_fixtures).

#include "models/server_model.h"

#include "tests/app/widgets/dialog_window.h"

#include <QObject>

#include <memory>

class AppContext;

// A client as the core's refresh makes it: id 1, "Ana" from 100200300, of the kind given (a port
// forward goes to 10.0.0.5:3389). Waiting for approval, without file access.
std::shared_ptr<Client> cmClient(ClientType type);

// The tests' base: a fresh window context per test (makeWindow from init, dropWindow from cleanup).
// Its helpers are no slots, so Qt Test does not run them.
class CmPartTestBase : public QObject {
protected:
  void makeWindow();
  void dropWindow();
  AppContext& app();

  std::unique_ptr<DialogWindow> w; // a window's context, not started
};
