#pragma once
// The parts of a peer card that the peer views' delegate paints and that other lists reuse: the
// second line, the tag dots and their hint, the online dot's colours.

#include "models/peer_model.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

class QPainter;

// The user and host line: "user@host", either one alone, or the host alone when the build hides
// user names on cards.
QString peerCardSecondLine(const Peer& peer, bool hideUsername);

// The dots of a peer's first 25 tags and the hint that names them all ("Tags: a, b"); both empty
// for a peer without tags. `tagColor` gives a tag's colour; `translate` the word "Tags".
struct PeerTagDots {
  QList<QColor> colors;
  QString hint;
};
PeerTagDots peerTagDots(const Peer& peer, const std::function<QColor(const QString&)>& tagColor,
                        const std::function<QString(const QString&)>& translate);

QColor peerOnlineColor(bool online); // green online, orange offline

// Overlapping dots painted leftwards and downwards of an anchor: the first colour is the left-most
// dot, each dot but that one a crescent cut by its left neighbour.
class TagPainter {
public:
  TagPainter(QList<QColor> colors, qreal radius);
  // The dots' centres relative to the anchor, right-most first.
  QList<QPointF> centres() const;
  // The colour of each centre, in the same order.
  QList<QColor> centreColors() const { return m_colors; }
  void paint(QPainter& painter, QPointF anchor) const;

private:
  QList<QColor> m_colors; // reversed: right-most first
  qreal m_radius;
};
