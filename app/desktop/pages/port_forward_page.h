#pragma once
// The page of one port-forward tab: one connection to one peer, for TCP tunnels or for a
// remote-desktop (RDP) tunnel. It makes and owns the session object (registered as "pf_<peer id>").
// A tunnel tab shows the peer's stored tunnels as a table with a row to add one and a close button
// per tunnel; the core listens and carries the traffic, the page only asks it to add and remove
// and reads the peer's stored list back. An RDP tab offers "New RDP" instead.

#include "foundation/rx.h"
#include "models/desktop_tab_controller.h"

#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class FFI;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SessionClock;
struct SessionDialogTarget;

struct PortForwardPageParams {
  QString id;
  std::optional<QString> password;
  QString loginMethod;
  std::weak_ptr<DesktopTabController> tabController;
  bool isRdp = false;
  std::optional<bool> forceRelay;
  std::optional<bool> isSharedPassword;
  std::optional<QString> connToken;
  std::shared_ptr<SessionClock> clock; // the session's time; none: Qt's timers
};

// One tunnel: [local port, remote host, remote port] of the peer's "port_forwards".
struct PortForward {
  int localPort = 0;
  QString remoteHost;
  int remotePort = 0;
  bool operator==(const PortForward&) const = default;
};

// A decimal number from 0 to 65535 without leading zeros, as a whole.
bool isPortText(const QString& text);

class PortForwardPage : public QWidget {
  Q_OBJECT
public:
  // Starts the session at once: the window's core must be up.
  PortForwardPage(AppContext& app, PortForwardPageParams params, QWidget* parent = nullptr);
  ~PortForwardPage() override;

  const QString& peerId() const { return m_params.id; }
  bool isRdp() const { return m_params.isRdp; }
  // Null once the page has let go of it.
  FFI* ffi() const { return m_ffi.get(); }

  // "Add": answers whether the core was asked (and took it).
  QCoro::Task<bool> add();
  QCoro::Task<void> remove(int localPort);
  void newRdp();
  // Reads the peer's stored tunnels; false (the list kept) when they do not read.
  bool refreshTunnelConfig();

  // Its tab is gone: the session closes (once).
  void dispose();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void startSession();
  void buildBody();
  void rebuildBanner();
  void rebuildTunnelRows();
  void disposeNow();

  AppContext& m_app;
  PortForwardPageParams m_params;
  std::shared_ptr<FFI> m_ffi;
  Rx<std::vector<PortForward>> m_tunnels;
  QWidget* m_banner = nullptr;
  QWidget* m_table = nullptr;
  QVBoxLayout* m_rows = nullptr;
  QLineEdit* m_localPort = nullptr;
  QLineEdit* m_remoteHost = nullptr;
  QLineEdit* m_remotePort = nullptr;
  bool m_disposed = false;

  // The rows under the table's header (the add row and the tunnels, or the RDP row).
  int tableRows() const;

  QLineEdit* localPortField() const { return m_localPort; }
  QLineEdit* remoteHostField() const { return m_remoteHost; }
  QLineEdit* remotePortField() const { return m_remotePort; }

  Rx<std::vector<PortForward>>& tunnels() { return m_tunnels; }
  QWidget* banner() const { return m_banner; }
  QWidget* table() const { return m_table; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int tableRows(const PortForwardPage& self) { return self.tableRows(); }
    static QLineEdit* localPortField(const PortForwardPage& self) { return self.localPortField(); }
    static QLineEdit* remoteHostField(const PortForwardPage& self) { return self.remoteHostField(); }
    static QLineEdit* remotePortField(const PortForwardPage& self) { return self.remotePortField(); }
    static Rx<std::vector<PortForward>>& tunnels(PortForwardPage& self) { return self.tunnels(); }
    static QWidget* banner(const PortForwardPage& self) { return self.banner(); }
    static QWidget* table(const PortForwardPage& self) { return self.table(); }
  };
};
