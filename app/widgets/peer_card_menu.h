#pragma once
// The menus of the peer cards, one kind per peer tab: the connection entries every card shares,
// then what the tab adds (favourites, renaming, forgetting a password, the address book's own
// entries, deleting). A card is made when its menu opens, from a copy of the peer, and builds the
// menu's entries afresh from the core and the window's models each time; the entries' actions keep
// it as long as they run. The RDP settings dialog opens from the "RDP" entry's pencil.

#include "widgets/peer_card.h"
#include "models/peer_tab_model.h"

#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class AppContext;
class FFI;
class MenuEntryBase;
class PopupMenuEntry;
class QWidget;

class BasePeerCard : public std::enable_shared_from_this<BasePeerCard> {
public:
  using Entries = std::vector<std::shared_ptr<MenuEntryBase>>;
  static constexpr QMargins kMenuPadding{12, 0, 3, 0};

  // The card of the tab's kind, over a copy of the peer; the session is the window's app-wide one.
  static std::shared_ptr<BasePeerCard> make(FFI& session, const Peer& peer, PeerTabIndex tab);

  virtual ~BasePeerCard();
  BasePeerCard(const BasePeerCard&) = delete;
  BasePeerCard& operator=(const BasePeerCard&) = delete;

  // The window is still there: actions resuming after a wait check it.
  bool alive() const { return !m_app.isNull() && !m_session.isNull(); }
  AppContext& app() const { return *m_app; }
  FFI& session() const { return *m_session; }
  const Peer& peer() const { return *m_peer; }
  PeerTabIndex tab() const { return m_tab; }

  // The kind's entries, read from the core and the window's models now. `context` is where the
  // card sits: the connections start from it.
  virtual QCoro::Task<Entries> _buildMenuItems(QWidget* context) = 0;
  // The alias the rename dialog starts from.
  virtual QCoro::Task<QString> _getAlias(QString id);
  // Reloads the tab's list after a rename.
  virtual QCoro::Task<void> _update();

  // The entries' popup-menu items (rows 20 high, dividers 3, the app's blue), in order; the
  // entries are left in `entries`, which must outlive the menu.
  QCoro::Task<std::vector<PopupMenuEntry*>> _buildPopupMenuEntry(QWidget* context, Entries& entries);
  // Builds the menu and shows it over the context's window at `position` (window coordinates),
  // until it closes.
  QCoro::Task<void> showMenu(QWidget* context, QPointF position);

protected:
  BasePeerCard(FFI& session, const Peer& peer, PeerTabIndex tab);

  // The head of every kind's menu.
  Entries _buildConnectionMenuItems(QWidget* context);

  std::shared_ptr<MenuEntryBase> _connectAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _transferFileAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _viewCameraAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _terminalAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _terminalRunAsAdminAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _tcpTunnelingAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _rdpAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _requestApprovalAction(QWidget* context);
  std::shared_ptr<MenuEntryBase> _forceAlwaysRelayAction();
  std::shared_ptr<MenuEntryBase> _createShortCutAction();
  std::shared_ptr<MenuEntryBase> _renameAction();
  std::shared_ptr<MenuEntryBase> _unrememberPasswordAction();
  std::shared_ptr<MenuEntryBase> _addFavAction();
  // `reload` runs after the favourites changed (the favourites tab reloads its list).
  std::shared_ptr<MenuEntryBase> _rmFavAction(std::function<QCoro::Task<void>(AppContext&)> reload = {});
  std::shared_ptr<MenuEntryBase> _addToAb();
  std::shared_ptr<MenuEntryBase> _wolAction();
  std::shared_ptr<MenuEntryBase> _removeAction();

  // A connection entry: `kinds` as connectInPeerTab takes them; run as administrator sets the
  // core's terminal flag first.
  std::shared_ptr<MenuEntryBase> _connectCommonAction(QWidget* context, QString text, PeerConnectKinds kinds = {},
                                                      bool isTerminalRunAsAdmin = false);
  // A plain entry of the card's menu: the text in the menu's style, an icon at the row's end when
  // given; it closes the menu and runs the action, which keeps the card.
  std::shared_ptr<MenuEntryBase> cardEntry(QString text, std::function<void(std::shared_ptr<BasePeerCard>)> action,
                                           QString trailingIcon = {});

  bool isLoggedIn() const;

private:
  // The peer's RDP port, user name and password in a dialog of the window; completes once it is up
  // (a failed read shows none and fails the task).
  static QCoro::Task<void> _rdpDialog(AppContext& app, QString id);

  QPointer<AppContext> m_app;
  QPointer<FFI> m_session;
  std::shared_ptr<const Peer> m_peer;
  PeerTabIndex m_tab;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QCoro::Task<void> _rdpDialog(AppContext& app, QString id) {
      return BasePeerCard::_rdpDialog(app, std::move(id));
    }
  };
};

class RecentPeerCard : public BasePeerCard {
public:
  RecentPeerCard(FFI& session, const Peer& peer) : BasePeerCard(session, peer, PeerTabIndex::recent) {}
  QCoro::Task<Entries> _buildMenuItems(QWidget* context) override;
  QCoro::Task<void> _update() override;
};

class FavoritePeerCard : public BasePeerCard {
public:
  FavoritePeerCard(FFI& session, const Peer& peer) : BasePeerCard(session, peer, PeerTabIndex::fav) {}
  QCoro::Task<Entries> _buildMenuItems(QWidget* context) override;
  QCoro::Task<void> _update() override;
};

class DiscoveredPeerCard : public BasePeerCard {
public:
  DiscoveredPeerCard(FFI& session, const Peer& peer) : BasePeerCard(session, peer, PeerTabIndex::lan) {}
  QCoro::Task<Entries> _buildMenuItems(QWidget* context) override;
};

class AddressBookPeerCard : public BasePeerCard {
public:
  AddressBookPeerCard(FFI& session, const Peer& peer) : BasePeerCard(session, peer, PeerTabIndex::ab) {}
  QCoro::Task<Entries> _buildMenuItems(QWidget* context) override;
  QCoro::Task<QString> _getAlias(QString id) override;

private:
  std::shared_ptr<MenuEntryBase> _editTagAction();
  std::shared_ptr<MenuEntryBase> _editNoteAction();
  std::shared_ptr<MenuEntryBase> _changeSharedAbPassword(bool hasPassword);
  std::shared_ptr<MenuEntryBase> _existIn();
};

class MyGroupPeerCard : public BasePeerCard {
public:
  MyGroupPeerCard(FFI& session, const Peer& peer) : BasePeerCard(session, peer, PeerTabIndex::group) {}
  QCoro::Task<Entries> _buildMenuItems(QWidget* context) override;
};

// The RDP port field's filter: the text when it is a whole port number, 0 to 65535 without a
// leading zero; otherwise nothing.
QString rdpPortFilter(const QString& text);
