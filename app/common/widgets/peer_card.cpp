/*
 * Works out the text, tag colours and hint of a peer card, and paints the tag dots. The colours
 * from peerTagDots are in tag order; TagPainter reverses them once, so that index k means the same
 * dot in its colours, its centres and its paint loop.
 */
#include "common/widgets/peer_card.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr int kMaxTagDots = 25;
}

QString peerCardSecondLine(const Peer& peer, bool hideUsername) {
  if (hideUsername) return peer.hostname;
  const bool both = !peer.username.isEmpty() && !peer.hostname.isEmpty();
  return peer.username + (both ? QStringLiteral("@") : QString()) + peer.hostname;
}

PeerTagDots peerTagDots(const Peer& peer, const std::function<QColor(const QString&)>& tagColor,
                        const std::function<QString(const QString&)>& translate) {
  PeerTagDots dots;
  // Returning here keeps the hint empty too, rather than a bare "Tags: ".
  if (peer.tags.isEmpty()) return dots;
  const qsizetype shown = std::min<qsizetype>(peer.tags.size(), kMaxTagDots);
  for (qsizetype i = 0; i < shown; ++i) dots.colors << tagColor(peer.tags[i]);
  const QString word = QStringLiteral("Tags");
  dots.hint = (translate ? translate(word) : word) + QStringLiteral(": ") + peer.tags.join(QStringLiteral(", "));
  return dots;
}

QColor peerOnlineColor(bool online) { return online ? QColor(0xFF4CAF50u) : QColor(0xFFF5853Bu); }

TagPainter::TagPainter(QList<QColor> colors, qreal radius) : m_colors(std::move(colors)), m_radius(radius) {
  std::reverse(m_colors.begin(), m_colors.end());
}

QList<QPointF> TagPainter::centres() const {
  QList<QPointF> out;
  qreal x = 0;
  for (qsizetype k = 0; k < m_colors.size(); ++k) {
    // Each step is one unit more than the radius: with radius 3 and three dots, x runs -4, -8,
    // -12.
    x -= m_radius + 1;
    out << QPointF(x, m_radius);
  }
  return out;
}

void TagPainter::paint(QPainter& painter, QPointF anchor) const {
  const QList<QPointF> points = centres();
  const qreal r = m_radius;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (qsizetype k = 0; k < points.size(); ++k) {
    const QPointF c = anchor + points[k];
    painter.setBrush(m_colors[k]);
    // The last point is the left-most dot; it has no left neighbour to cut it, so it stays a full
    // circle.
    if (k == points.size() - 1) {
      painter.drawEllipse(c, r, r);
      continue;
    }
    // A crescent: the dot's own circle less the part its left neighbour's circle covers. Qt's angles
    // run counter-clockwise, so the clockwise 240° start and sweep are negated.
    QPainterPath path;
    // Both arcs run clockwise, so a winding fill would paint the overlap as well; odd-even leaves
    // it out.
    path.setFillRule(Qt::OddEvenFill);
    const QRectF own(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Shifted by r, while the centres lie r + 1 apart, which leaves a one-unit gap between
    // neighbouring dots.
    const QRectF left(c.x() - 2 * r, c.y() - r, 2 * r, 2 * r);
    path.arcMoveTo(own, -240);
    path.arcTo(own, -240, -240);
    path.arcTo(left, -300, -120);
    path.closeSubpath();
    painter.drawPath(path);
  }
  painter.restore();
}
