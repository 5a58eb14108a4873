#pragma once
// The peer tabs of the home page; the index is the tab number used in options.

#include <QString>

enum class PeerTabIndex { recent, fav, lan, ab, group };

// "PeerTabIndex.recent" and so on.
QString toString(PeerTabIndex index);
