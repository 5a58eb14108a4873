#pragma once
// The page of a connection-manager tab: the client's header, its permission board where it applies,
// and the client panel at the bottom.

#include <memory>

class AppContext;
class FFI;
class QWidget;
struct Client;

// `ffi` is the window's own session object; the page follows the client record it is given (the
// window builds it again on every change of the server model).
QWidget* buildConnectionCard(AppContext& app, FFI& ffi, std::shared_ptr<Client> client, QWidget* parent = nullptr);

// Whether a client's page has the permission board: not for file transfers, tunnels, terminals or a
// disconnected client.
bool connectionCardHasBoard(const Client& client);
