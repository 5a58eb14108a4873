#pragma once
// The bottom of a connection-manager tab: what the local user can do with the client now. A waiting
// client gets the request card (and "Accept and Elevate" where elevation is offered), a connected one
// its call, side-switch, elevation and disconnect buttons, a disconnected one "Close". Every press
// passes the click check first, so a click the remote side made does nothing.

#include <QPointer>
#include <QWidget>

#include <memory>

class AppContext;
class FFI;
struct Client;

class CmControlPanel : public QWidget {
  Q_OBJECT
public:
  enum class View { unauthorized, authorized, disconnected };

  // `ffi` is the window's own session object, whose server model lists the client.
  CmControlPanel(AppContext& app, FFI& ffi, std::shared_ptr<Client> client, QWidget* parent = nullptr);

  static View viewOf(const Client& client);
  // Elevation is offered for a remote-control client while the core can elevate and the server
  // model says so.
  bool elevationOffered() const;

private:
  // `iconAsset` ("assets/cm_call.svg") is drawn white before the label; none: the label alone.
  QWidget* buildButton(const QString& name, QRgb colour, const QString& label, const QString& iconAsset,
                       std::function<void()> action, const QString& tooltip = {});
  void buildUnauthorized();
  void buildAuthorized();
  void buildDisconnected();
  // The press as the click check lets it through.
  void afterClickCheck(std::function<void()> action);
  void accept();
  void elevate();
  void minimiseWindow();

  QPointer<AppContext> m_app;
  QPointer<FFI> m_ffi;
  std::shared_ptr<Client> m_client;
  View m_view;
};
