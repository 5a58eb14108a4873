#pragma once
// The page of a connection-manager tab: the client's header, its permission board where it applies,
// and the client panel at the bottom.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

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

// A client's tab page: its card, built again when the server model's record of the client changes
// (and kept otherwise, so that the header's clock goes on). Without `takesFocus` no part of the card
// takes the keyboard focus: a key from the remote side must not press its buttons.
class ConnectionCardPage : public QWidget {
  Q_OBJECT
public:
  ConnectionCardPage(AppContext& app, FFI& ffi, std::shared_ptr<Client> client, bool takesFocus,
                     QWidget* parent = nullptr);
  ~ConnectionCardPage() override;

private:
  void follow();
  void build();

  QPointer<AppContext> m_app;
  QPointer<FFI> m_ffi;
  std::shared_ptr<Client> m_client;
  bool m_takesFocus;
  std::string m_shape; // what the card was built from
  QWidget* m_card = nullptr;
};
