#pragma once
// A connection-manager window's context against the stand-in core (not started: no poll runs beside
// the test's), with its app-wide session object on a clock driven by hand and clients put straight
// into its server model.

#include "models/ffi.h"
#include "models/server_model.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "tests/app/widgets/dialog_window.h"

#include <QStringList>

#include <memory>

struct CmPartsWindow {
  CmPartsWindow() : window(QStringList{QStringLiteral("--cm")}) {}
  bool init() {
    await(window.app->platformFFI().init(QStringLiteral("cm")));
    if (!window.app->platformFFI().hasBridge()) return false;
    ffi = std::make_unique<FFI>(*window.app, std::nullopt, clock);
    return true;
  }
  AppContext& app() { return *window.app; }
  TavrisolImpl& bridge() { return window.app->platformFFI().ffiBind(); }
  void setLocalOption(const char* key, const char* value) {
    await(bridge().mainSetLocalOption(QString::fromLatin1(key), QString::fromLatin1(value)));
  }
  // A client record as the core's refresh makes it: a new record, replacing one with the same id.
  std::shared_ptr<Client> putClient(int64_t id, ClientType type = ClientType::remote) {
    auto c = std::make_shared<Client>();
    c->id = id;
    c->authorized = true;
    c->isFileTransfer = type == ClientType::file;
    c->isViewCamera = type == ClientType::camera;
    auto& clients = ffi->serverModel().clients;
    std::erase_if(clients, [id](const std::shared_ptr<Client>& o) { return o->id == id; });
    clients.push_back(c);
    return c;
  }

  DialogWindow window;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<FFI> ffi; // before the window's context
};
