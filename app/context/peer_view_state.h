#pragma once
// The peer views' shared choices of one window: the card form, the search text and the sort key,
// the address book's hidden tag panel and the accessible-devices panel's search text. Every view of
// the window reads them, so a change shows at once in the current tab and holds when the user
// switches tabs or the panels are made again; other windows keep their own.

#include "foundation/rx.h"

#include <QString>
#include <QStringList>

// The card forms, by the index stored in "peer-card-ui-type".
enum class PeerUiType { grid, tile, list };

inline QString toString(PeerUiType type) {
  switch (type) {
  case PeerUiType::grid: return QStringLiteral("PeerUiType.grid");
  case PeerUiType::tile: return QStringLiteral("PeerUiType.tile");
  case PeerUiType::list: return QStringLiteral("PeerUiType.list");
  }
  return QString();
}

// The sort keys in menu order; stored and compared as these English texts.
inline const QStringList& peerSortTypeValues() {
  static const QStringList values{QStringLiteral("Remote ID"), QStringLiteral("Remote Host"),
                                  QStringLiteral("Username"), QStringLiteral("Status")};
  return values;
}

struct PeerViewState {
  Rx<PeerUiType> peerCardUiType{PeerUiType::grid};
  Rx<QString> peerSearchText;
  // Read from "peer-sorting" at its first use (peerSortLoaded then turns true).
  Rx<QString> peerSort;
  bool peerSortLoaded = false;
  // The address-book panel shows its peer view alone ("hideAbTagsPanel" is "Y").
  Rx<bool> hideAbTagsPanel{false};
  // What the accessible-devices panel's search field holds, kept while its panels come and go.
  QString myGroupSearchText;
};
