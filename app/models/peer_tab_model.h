#pragma once
// The peer tabs of the home page: which exist, which the user shows and in which order, the current
// one, and the multi-selection of peers in it. The index is the tab number used in options.

#include "context/peer_view_state.h"
#include "models/peer_model.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>

enum class PeerTabIndex { recent, fav, lan, ab, group };

// "PeerTabIndex.recent" and so on.
QString toString(PeerTabIndex index);

// Whether a peer answers a search: `search` is already lower case; an empty one matches every peer.
// The note counts only in the address-book and accessible-devices tabs, where users write them.
bool matchPeerNow(const QString& search, const Peer& peer, PeerTabIndex tab);
QCoro::Task<bool> matchPeer(QString search, Peer peer, PeerTabIndex tab);

// What a peer view shows, from its list's peers. With a filter (address book, accessible devices)
// the result is a sorted copy of the peers that pass it; without one `peers` itself is reordered.
// The recent list keeps the core's order. A sort key that is none of peerSortTypeValues() sorts as
// "Remote ID" (the caller resets the stored option). Each sort key is made once per peer, so the
// whole run is one pass, one sort of an index and one filter: fit for 10,000 peers per keystroke.
PeerList matchPeers(const QString& search, const QString& sortKey, PeerList& peers, const QString& loadEvent,
                    PeerTabIndex tab, const std::function<bool(const Peer&)>& filter = {});

// What the tab model reads and writes of the core; empty functions read as empty options.
struct PeerTabStore {
  std::function<QString(const QString& key)> getLocalUiOption;
  std::function<void(const QString& key, const QString& value)> setLocalUiOption;
  std::function<QString(const QString& key)> getLocalOption;
  bool addressBookDisabled = false; // the core disables the address book or the account
  std::function<QString(const QString& text)> translate;
};

class PeerTabModel : public QObject {
  Q_OBJECT
public:
  static constexpr int kTabCount = 5;

  explicit PeerTabModel(PeerTabStore store = {});

  int currentTab = 0;
  std::array<bool, kTabCount> tabEnabled{true, true, true, true, false};
  std::array<bool, kTabCount> tabVisible{true, true, true, true, true};
  std::array<int, kTabCount> tabOrder{0, 1, 2, 3, 4};
  PeerList selectedPeers;
  bool multiSelectionMode = false;
  PeerList currentTabCachedPeers;
  bool isShiftDown = false;
  QString lastSelectedId;

  std::array<bool, kTabCount> isVisibleEnabled() const;
  // The tabs of the bar, in bar order.
  QList<int> visibleEnabledOrderedIndexs() const;

  QString tabTooltip(int index) const;
  void setCurrentTab(int index);
  void setTabVisible(int index, bool show);
  // Positions in the bar, the new one counting the dragged tab still in its old place.
  void reorder(int oldIndex, int newIndex);
  void setMultiSelectionMode(bool on);
  void select(const PeerPtr& peer);
  bool isPeerSelected(const QString& id) const { return m_selectedIds.contains(id); }
  void selectAll();
  // Deferred to the next turn of the event loop, so a view may call it while it is built.
  void setCurrentTabCachedPeers(PeerList peers);
  void setShiftDown(bool down);

signals:
  void changed();

private:
  void trySetCurrentTabToFirstVisibleEnabled();
  void rebuildSelectedIds();

  PeerTabStore m_store;
  QSet<QString> m_selectedIds; // beside selectedPeers, so a card asks in constant time
};
