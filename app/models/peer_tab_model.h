#pragma once
// The peer tabs of the home page; the index is the tab number used in options.

#include <QString>

#include <qcoro/qcorotask.h>

enum class PeerTabIndex { recent, fav, lan, ab, group };

// "PeerTabIndex.recent" and so on.
QString toString(PeerTabIndex index);

struct Peer;

// Whether a peer answers a search: `search` is already lower case; an empty one matches every peer.
// The note counts only in the address-book and accessible-devices tabs, where users write them.
bool matchPeerNow(const QString& search, const Peer& peer, PeerTabIndex tab);
QCoro::Task<bool> matchPeer(QString search, Peer peer, PeerTabIndex tab);
