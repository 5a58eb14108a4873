/*
 * Starts the bridge of a connection-manager window and builds the session object on it; init has
 * to return true before putClient is used, since that reads ffi.
 */
#include "cm_parts_fixture.h"

#include "context/platform_ffi.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QStringList>

CmPartsWindow::CmPartsWindow() : window(QStringList{QStringLiteral("--cm")}) {}
CmPartsWindow::~CmPartsWindow() = default;

bool CmPartsWindow::init() {
  await(window.app->platformFFI().init(QStringLiteral("cm")));
  // Without a bridge ffi stays null, and the test must not go on.
  if (!window.app->platformFFI().hasBridge()) return false;
  ffi = std::make_unique<FFI>(*window.app, std::nullopt, clock);
  return true;
}

TavrisolImpl& CmPartsWindow::bridge() { return window.app->platformFFI().ffiBind(); }

void CmPartsWindow::setLocalOption(const char* key, const char* value) {
  await(bridge().mainSetLocalOption(QString::fromLatin1(key), QString::fromLatin1(value)));
}

std::shared_ptr<Client> CmPartsWindow::putClient(int64_t id, ClientType type) {
  auto c = std::make_shared<Client>();
  c->id = id;
  c->authorized = true;
  c->isFileTransfer = type == ClientType::file;
  c->isViewCamera = type == ClientType::camera;
  auto& clients = ffi->serverModel().clients;
  // Keeps one record per id: the new one goes to the end, while holders of the old pointer keep
  // the old record.
  std::erase_if(clients, [id](const std::shared_ptr<Client>& o) { return o->id == id; });
  clients.push_back(c);
  return c;
}
