#include "models/peer_tab_model.h"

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
