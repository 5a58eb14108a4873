#pragma once
// A peer tab's view: the peers of one list as cards (a list view over at most 1000 shown peers,
// painted by PeerCardDelegate), filtered and sorted by the window's search text and sort key, and
// kept fresh by online polling of the cards on screen.

#include "context/peer_view_state.h"
#include "models/peer_model.h"
#include "native/window_manager.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;
class FFI;
class GroupModel;
class PeerCardDelegate;
class PeerListModel;
class PeersOnlinePoll;
class PeerTabModel;
class QLabel;
class QListView;
class QStackedLayout;
class QTimer;
class SessionClock;
enum class PeerTabIndex;

// The sort key, read from "peer-sorting" at its first use in the window.
const QString& loadedPeerSort(AppContext& app);

class PeersView : public QWidget, private WindowListener {
  Q_OBJECT
public:
  static constexpr int kMaxPeers = 1000;
  // The cards' hover texts (tags, online state, second line, note) wait this long, not the style's wait.
  static constexpr int kTooltipDelayMs = 1000;

  struct Options {
    std::shared_ptr<SessionClock> clock; // the online poll's; null: the window's Qt timers
    std::function<bool(const Peer&)> filter; // the address book's and the groups' own filters
  };

  // The session is the window's app-wide one, whose lists and peer tabs the view shows.
  PeersView(FFI& session, Peers& peers, PeerTabIndex tab, Options options = {}, QWidget* parent = nullptr);
  ~PeersView() override;

  AppContext& app() const { return m_app; }
  FFI& session() const { return m_session; }
  // Filters, sorts and lays the cards out again.
  void rebuild();
  // The ids of the cards at least partly on screen, in view order.
  QStringList visibleIds() const;

signals:
  // The shown peers were made again (search, sort or list).
  void rebuilt();

private:
  PeerTabIndex tab() const { return m_tab; }
  PeerListModel& model() const { return *m_model; }
  PeersOnlinePoll& poll() const { return *m_poll; }
  // The empty state's text; empty while the list shows.
  QString emptyText() const;
  QListView* listView() const { return m_list; }

  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowRestore() override;
  void applyCardType(PeerUiType type);
  void onListChanged();
  void scheduleVisibleUpdate();

  FFI& m_session;
  AppContext& m_app;
  Peers& m_peers;
  PeerTabIndex m_tab;
  Options m_options;
  PeerTabModel& m_tabModel;
  QStackedLayout* m_stack = nullptr;
  QWidget* m_empty = nullptr;
  QLabel* m_emptyText = nullptr;
  QListView* m_list = nullptr;
  PeerListModel* m_model = nullptr;
  PeerCardDelegate* m_delegate = nullptr;
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<PeersOnlinePoll> m_poll;
  QTimer* m_visibleTimer = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static PeerTabIndex tab(const PeersView& self) { return self.tab(); }
    static PeerListModel& model(const PeersView& self) { return self.model(); }
    static PeersOnlinePoll& poll(const PeersView& self) { return self.poll(); }
    static QString emptyText(const PeersView& self) { return self.emptyText(); }
    static QListView* listView(const PeersView& self) { return self.listView(); }
  };
};

// The views of the core's three lists: each asks the core to load its list when it is made.
class RecentPeersView : public PeersView {
public:
  explicit RecentPeersView(FFI& session, Options options = {}, QWidget* parent = nullptr);
};
class FavoritePeersView : public PeersView {
public:
  explicit FavoritePeersView(FFI& session, Options options = {}, QWidget* parent = nullptr);
};
class DiscoveredPeersView : public PeersView {
public:
  explicit DiscoveredPeersView(FFI& session, Options options = {}, QWidget* parent = nullptr);
};

// The address-book tab's view over the current book's peers, narrowed to the book's selected tags.
// It follows the current book, its selected tags and the intersection switch.
class AddressBookPeersView : public PeersView {
public:
  explicit AddressBookPeersView(FFI& session, Options options = {}, QWidget* parent = nullptr);

private:
  // The tag filter. No selected tag: every peer. "Untagged" selected: a peer without tags. The other
  // selected tags: a peer with all of them (intersection) or with any of them; with "Untagged" the
  // only selected tag, no tagged peer.
  static bool _hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool intersection);

  struct TagFilter;
  AddressBookPeersView(FFI& session, std::shared_ptr<TagFilter> filter, Options options, QWidget* parent);
  void followCurrentBook();
  void selectionChanged();

  std::shared_ptr<TagFilter> m_filter;
  QObject* m_bookWatch = nullptr; // the subscriptions to the current book, made again when it changes

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool _hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool intersection) {
      return AddressBookPeersView::_hitTag(selectedTags, peerTags, intersection);
    }
  };
};

// What the accessible-devices filter asks of the group model, made once per change of the model
// (not once per peer): the search in lower case, the users it finds by name or display name, the
// device groups by name, and the selection.
struct MyGroupFilter {
  QString search;
  QSet<QString> foundUsers;
  QSet<QString> groups;
  QString selected;
  bool selectedIsGroup = false;

  static MyGroupFilter of(const GroupModel& model);
  // A search keeps the devices of a user it finds and those of an existing device group whose name
  // holds it; then a selection keeps the devices of that group or of that user.
  bool accepts(const Peer& peer) const;
};

// The accessible-devices tab's view over the group model's devices, narrowed by the model's search
// text and selection, which it follows.
class MyGroupPeerView : public PeersView {
public:
  explicit MyGroupPeerView(FFI& session, Options options = {}, QWidget* parent = nullptr);

private:
  struct FilterCache;
  MyGroupPeerView(FFI& session, std::shared_ptr<FilterCache> cache, Options options, QWidget* parent);
  bool filter(const Peer& peer) const;
  std::shared_ptr<FilterCache> m_cache;

public:
  // What tests read or set beyond the class's interface; PeersView's own stay under PeersView.
  struct TestAccess {
    static bool filter(const MyGroupPeerView& self, const Peer& peer) { return self.filter(peer); }
  };
};
