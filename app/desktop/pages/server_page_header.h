#pragma once
// The header of a connection-manager tab: who connects (avatar, name, peer id), for what kind of
// session, in which state and for how long, and the button that opens the side page (the chat, or the
// file log of a file-transfer client).

#include "foundation/rx.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;
class QLabel;
class QToolButton;
class SessionClock;
class SessionTimer;
struct Client;

class CmHeader : public QWidget {
  Q_OBJECT
public:
  static constexpr int kAvatarSize = 70;

  CmHeader(AppContext& app, std::shared_ptr<Client> client, SessionClock& clock, QWidget* parent = nullptr);
  ~CmHeader() override;

  // Seconds the client has been let in and connected since the header was first shown.
  Rx<int> connectedSeconds{0};

  // The side-page button's press (the page routes it through the click check).
  std::function<void()> onSidePage;
  // Runs once after the header is first shown: the page makes this client the current one.
  std::function<void()> afterFirstShown;

  // The kind of session in the header's words ("Port Forward: <target>" is not translated).
  static QString sessionLine(AppContext& app, const Client& client);
  // Whether the side-page button is offered: for let-in clients other than terminals and tunnels.
  static bool sidePageButtonShown(const Client& client);

  // Reads the client's fields again (the page rebuilds on every change of the server model).
  void refresh();
  // A header built again for the same client goes on from the earlier one: its connected time, and
  // no second first-shown call.
  void continueFrom(const CmHeader& earlier);

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void tick();

  QPointer<AppContext> m_app;
  std::shared_ptr<Client> m_client;
  std::unique_ptr<SessionTimer> m_clockTimer;
  bool m_shownOnce = false;
  QLabel* m_name = nullptr;
  QLabel* m_peerId = nullptr;
  QLabel* m_session = nullptr;
  QLabel* m_state = nullptr;
  QLabel* m_time = nullptr;
  QToolButton* m_sideButton = nullptr;
};
