/*
 * Filters and sorts peer lists for the views, and keeps the state of the tab bar and of the
 * multi-selection. The constructor restores visibility, order and current tab from stored options,
 * keeping the defaults where the text is malformed; setTabVisible and reorder write the first two
 * back as JSON arrays. The bar is worked out on each request from tabOrder, tabVisible and
 * tabEnabled, so there is no cached copy to refresh. Range selection works on the list last given
 * to setCurrentTabCachedPeers, and selectedPeers and m_selectedIds have to change together.
 */
#include "models/peer_tab_model.h"

#include <QLoggingCategory>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPeerTabs, "brisen.models.peertabs")

QString toString(PeerTabIndex index) {
  switch (index) {
  case PeerTabIndex::recent: return QStringLiteral("PeerTabIndex.recent");
  case PeerTabIndex::fav: return QStringLiteral("PeerTabIndex.fav");
  case PeerTabIndex::lan: return QStringLiteral("PeerTabIndex.lan");
  case PeerTabIndex::ab: return QStringLiteral("PeerTabIndex.ab");
  case PeerTabIndex::group: return QStringLiteral("PeerTabIndex.group");
  }
  return QString();
}

bool matchPeerNow(const QString& search, const Peer& peer, PeerTabIndex tab) {
  if (search.isEmpty()) return true;
  const auto has = [&search](const QString& field) { return field.toLower().contains(search); };
  if (has(peer.id) || has(peer.hostname) || has(peer.username) || has(peer.alias)) return true;
  return (tab == PeerTabIndex::ab || tab == PeerTabIndex::group) && has(peer.note);
}

// Takes its arguments by value, so the coroutine owns them and no caller's reference can dangle.
QCoro::Task<bool> matchPeer(QString search, Peer peer, PeerTabIndex tab) { co_return matchPeerNow(search, peer, tab); }

namespace {

// The order has to match peerSortTypeValues(), because peerSortKindOf casts a position in that
// list to this type.
enum class PeerSortKind { remoteId, remoteHost, username, status };

PeerSortKind peerSortKindOf(const QString& key) {
  const qsizetype at = peerSortTypeValues().indexOf(key);
  return at < 0 ? PeerSortKind::remoteId : PeerSortKind(at);
}

// Stable, so equal keys keep the list's order.
void sortPeersOnce(PeerList& list, PeerSortKind kind) {
  // Sorts positions instead of the pointers, so each key stays at its peer's index while the order
  // moves: keys b, a, b give the order 1, 0, 2.
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (kind == PeerSortKind::status) {
    // Online peers come first and both halves keep their order: flags off, on, off, on give 1, 3,
    // 0, 2.
    std::stable_partition(order.begin(), order.end(), [&list](size_t i) { return list[i]->online; });
  } else {
    std::vector<QString> keys;
    keys.reserve(list.size());
    for (const PeerPtr& p : list)
      keys.push_back(kind == PeerSortKind::remoteId ? p->getId()
                     : kind == PeerSortKind::remoteHost ? p->hostname.toLower()
                                                        : p->username.toLower());
    // QString's operator< compares UTF-16 code units, case counting.
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  }
  // Each index occurs once in the order, so no pointer is moved out twice; the emptied list is
  // replaced right after.
  PeerList sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// matchPeerNow's rule for a search known to be lower case, without a lower-cased copy of every field:
// the views run it over up to 10,000 peers per keystroke.
bool peerMatchesLowered(const QString& search, const Peer& peer, PeerTabIndex tab) {
  const auto has = [&search](const QString& field) { return field.contains(search, Qt::CaseInsensitive); };
  if (has(peer.id) || has(peer.hostname) || has(peer.username) || has(peer.alias)) return true;
  return (tab == PeerTabIndex::ab || tab == PeerTabIndex::group) && has(peer.note);
}

} // namespace

PeerList matchPeers(const QString& search, const QString& sortKey, PeerList& peers, const QString& loadEvent,
                    PeerTabIndex tab, const std::function<bool(const Peer&)>& filter) {
  PeerList filtered;
  if (filter)
    for (const PeerPtr& p : peers)
      if (filter(*p)) filtered.push_back(p);
  // An alias, not a copy: without a filter the sort below reorders the caller's own vector.
  PeerList& list = filter ? filtered : peers;
  if (loadEvent != u"load_recent_peers") sortPeersOnce(list, peerSortKindOf(sortKey));
  // peerMatchesLowered relies on this lowering. A search of blanks only becomes empty and returns
  // the whole list.
  const QString s = search.trimmed().toLower();
  if (s.isEmpty()) return list;
  PeerList out;
  for (const PeerPtr& p : list)
    if (peerMatchesLowered(s, *p, tab)) out.push_back(p);
  return out;
}

namespace {

using TabJson = nlohmann::ordered_json;

QString peerTabOption(const PeerTabStore& store, const QString& key) {
  return store.getLocalUiOption ? store.getLocalUiOption(key) : QString();
}

} // namespace

PeerTabModel::PeerTabModel(PeerTabStore store) : m_store(std::move(store)) {
  const bool discoveryOff = m_store.getLocalOption && m_store.getLocalOption(QStringLiteral("disable-discovery-panel")) == u"Y";
  // The slots follow PeerTabIndex. The last one, group, starts off, and no method of this class
  // changes tabEnabled afterwards.
  tabEnabled = {true, true, !discoveryOff, !m_store.addressBookDisabled, false};

  const QString visible = peerTabOption(m_store, QStringLiteral("peer-tab-visible"));
  if (!visible.isEmpty()) {
    try {
      const TabJson list = TabJson::parse(visible.toStdString());
      // An array of another length is ignored as a whole, while a single entry that is not a
      // boolean only leaves its own tab at the default: [true, false, 1, true, true] hides tab 1
      // and keeps tab 2 shown.
      if (list.is_array() && list.size() == kTabCount)
        for (int i = 0; i < kTabCount; ++i)
          if (list[size_t(i)].is_boolean()) tabVisible[size_t(i)] = list[size_t(i)].get<bool>();
    } catch (const TabJson::exception& e) {
      qCDebug(lcPeerTabs).noquote() << "failed to get peer tab visible list:" << e.id;
    }
  }

  const QString order = peerTabOption(m_store, QStringLiteral("peer-tab-order"));
  if (!order.isEmpty()) {
    try {
      const TabJson list = TabJson::parse(order.toStdString());
      if (list.is_array() && list.size() == kTabCount) {
        std::array<int, kTabCount> read{};
        bool allNumbers = true;
        for (int i = 0; i < kTabCount; ++i) {
          if (!list[size_t(i)].is_number_integer()) allNumbers = false;
          else read[size_t(i)] = list[size_t(i)].get<int>();
        }
        // Sorting a copy and comparing it with 0 to 4 proves a permutation: [4,0,1,2,3] passes,
        // [0,0,1,2,3] does not. Tab numbers index arrays later, so one out of range must not get
        // in. allNumbers is needed too, since a non-integer leaves 0 in its slot and ["x",1,2,3,4]
        // would otherwise pass.
        std::array<int, kTabCount> sorted = read;
        std::sort(sorted.begin(), sorted.end());
        if (allNumbers && sorted == std::array<int, kTabCount>{0, 1, 2, 3, 4}) tabOrder = read;
      }
    } catch (const TabJson::exception& e) {
      qCDebug(lcPeerTabs).noquote() << "failed to get peer tab order list: " << e.id;
    }
  }

  // Has to come after visibility and order are read, because the fallback picks the first tab of
  // the bar they produce.
  bool ok = false;
  const int index = peerTabOption(m_store, QStringLiteral("peer-tab-index")).toInt(&ok);
  currentTab = ok && index >= 0 && index < kTabCount ? index : 0;
  trySetCurrentTabToFirstVisibleEnabled();
}

std::array<bool, PeerTabModel::kTabCount> PeerTabModel::isVisibleEnabled() const {
  std::array<bool, kTabCount> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = tabVisible[i] && tabEnabled[i];
  return out;
}

QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const {
  const auto shown = isVisibleEnabled();
  QList<int> out;
  for (int tab : tabOrder)
    if (shown[size_t(tab)]) out << tab;
  return out;
}

QString PeerTabModel::tabTooltip(int index) const {
  // Indexed by tab number, so the names must stay in the order of PeerTabIndex.
  static constexpr const char* kNames[] = {"Recent sessions", "Favorites", "Discovered", "Address book",
                                           "Accessible devices"};
  if (index < 0 || index >= kTabCount) return QString::number(index);
  const QString name = QString::fromUtf8(kNames[index]);
  return m_store.translate ? m_store.translate(name) : name;
}

// Keeps currentTab when it is still in the bar, and also when the bar is empty. Emits nothing;
// that is left to the caller.
void PeerTabModel::trySetCurrentTabToFirstVisibleEnabled() {
  const QList<int> tabs = visibleEnabledOrderedIndexs();
  if (!tabs.contains(currentTab) && !tabs.isEmpty()) currentTab = tabs.first();
}

void PeerTabModel::setCurrentTab(int index) {
  if (index == currentTab) return;
  currentTab = index;
  emit changed();
}

void PeerTabModel::setTabVisible(int index, bool show) {
  if (index < 0 || index >= kTabCount || tabVisible[size_t(index)] == show) return;
  tabVisible[size_t(index)] = show;
  if (index == currentTab && !show)
    trySetCurrentTabToFirstVisibleEnabled();
  else if (show && visibleEnabledOrderedIndexs().size() == 1)
    currentTab = index;
  // Writes the flags by tab number, not in bar order, which is the form the constructor reads.
  if (m_store.setLocalUiOption) {
    TabJson list = TabJson::array();
    for (bool v : tabVisible) list.push_back(v);
    m_store.setLocalUiOption(QStringLiteral("peer-tab-visible"), QString::fromStdString(list.dump()));
  }
  emit changed();
}

void PeerTabModel::reorder(int oldIndex, int newIndex) {
  const QList<int> tabs = visibleEnabledOrderedIndexs();
  if (oldIndex < 0 || oldIndex >= tabs.size()) return;
  // Taking the dragged tab out shifts the later positions down by one, so a drop at 3 from
  // position 0 means position 2.
  if (oldIndex < newIndex) newIndex -= 1;
  if (newIndex < 0 || newIndex >= tabs.size()) return;
  const int moved = tabs[oldIndex];
  const int target = tabs[newIndex];
  // Bar positions skip hidden tabs, so both tabs are looked up in the full order. With tab 2
  // hidden and 4 disabled the bar is 0, 1, 3; moving 0 to the end gives i = 0 and j = 3, and the
  // order becomes 1, 2, 3, 0, 4. Since j is taken before the erase, a forward move lands behind
  // the target and a backward move in front of it.
  const auto i = std::find(tabOrder.begin(), tabOrder.end(), moved) - tabOrder.begin();
  const auto j = std::find(tabOrder.begin(), tabOrder.end(), target) - tabOrder.begin();
  std::vector<int> order(tabOrder.begin(), tabOrder.end());
  order.erase(order.begin() + i);
  order.insert(order.begin() + j, moved);
  std::copy(order.begin(), order.end(), tabOrder.begin());
  if (m_store.setLocalUiOption)
    m_store.setLocalUiOption(QStringLiteral("peer-tab-order"), QString::fromStdString(TabJson(tabOrder).dump()));
  emit changed();
}

void PeerTabModel::setMultiSelectionMode(bool on) {
  multiSelectionMode = on;
  if (!on) {
    selectedPeers.clear();
    m_selectedIds.clear();
    lastSelectedId.clear();
  }
  emit changed();
}

void PeerTabModel::rebuildSelectedIds() {
  m_selectedIds.clear();
  for (const PeerPtr& p : selectedPeers) m_selectedIds.insert(p->id);
}

void PeerTabModel::select(const PeerPtr& peer) {
  if (!multiSelectionMode || !peer) return;
  qsizetype here = -1;
  qsizetype anchor = -1;
  // Finds the first row of the clicked peer and of the last clicked one. If the latter is not in
  // the cached list, anchor stays -1 and a shift click acts as a plain toggle.
  for (qsizetype k = 0; k < qsizetype(currentTabCachedPeers.size()); ++k) {
    const QString& id = currentTabCachedPeers[size_t(k)]->id;
    if (here < 0 && id == peer->id) here = k;
    if (anchor < 0 && id == lastSelectedId) anchor = k;
  }
  if (isShiftDown && here >= 0 && anchor >= 0) {
    // The clicked peer's state decides for the whole range. With rows A to D, anchor B and a shift
    // click on D, an unselected D adds B, C and D, and a selected D removes all three.
    const bool was = isPeerSelected(peer->id);
    const qsizetype from = std::min(here, anchor);
    const qsizetype to = std::max(here, anchor);
    if (was) {
      QSet<QString> range;
      for (qsizetype k = from; k <= to; ++k) range.insert(currentTabCachedPeers[size_t(k)]->id);
      // Matches by id, not by pointer, so peers selected from an earlier cached list are removed
      // too.
      std::erase_if(selectedPeers, [&range](const PeerPtr& p) { return range.contains(p->id); });
      rebuildSelectedIds();
    } else {
      for (qsizetype k = from; k <= to; ++k) {
        const PeerPtr& p = currentTabCachedPeers[size_t(k)];
        if (m_selectedIds.contains(p->id)) continue;
        selectedPeers.push_back(p);
        m_selectedIds.insert(p->id);
      }
    }
  } else if (isPeerSelected(peer->id)) {
    std::erase_if(selectedPeers, [&peer](const PeerPtr& p) { return p->id == peer->id; });
    m_selectedIds.remove(peer->id);
  } else {
    selectedPeers.push_back(peer);
    m_selectedIds.insert(peer->id);
  }
  // The clicked peer becomes the next anchor even when this click deselected it.
  lastSelectedId = peer->id;
  emit changed();
}

void PeerTabModel::selectAll() {
  // Replaces the selection, so peers selected outside the cached list drop out; the anchor is left
  // as it was.
  selectedPeers = currentTabCachedPeers;
  rebuildSelectedIds();
  emit changed();
}

void PeerTabModel::setCurrentTabCachedPeers(PeerList peers) {
  // Passing this as the context cancels the call if the model is destroyed first. Only a change
  // between empty and non-empty is signalled; other new contents are stored silently.
  QTimer::singleShot(0, this, [this, peers = std::move(peers)]() mutable {
    const bool wasEmpty = currentTabCachedPeers.empty();
    currentTabCachedPeers = std::move(peers);
    if (wasEmpty != currentTabCachedPeers.empty()) emit changed();
  });
}

void PeerTabModel::setShiftDown(bool down) {
  if (down == isShiftDown) return;
  isShiftDown = down;
  // Shift matters only to select, which does nothing outside multi-selection, so no repaint is
  // asked for there.
  if (multiSelectionMode) emit changed();
}

#include "moc_peer_tab_model.cpp"
