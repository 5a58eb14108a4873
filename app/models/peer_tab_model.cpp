#include "models/peer_tab_model.h"

#include "models/peer_model.h"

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

QCoro::Task<bool> matchPeer(QString search, Peer peer, PeerTabIndex tab) { co_return matchPeerNow(search, peer, tab); }
