/*
 * Paints the peers of a list model as grid cards, tiles or list rows, and works out what hovering
 * over a spot on them tells. The delegate takes the current form from the app's state, gets the
 * card's rectangle from the geometry functions and lays out the texts in partsOf, which the
 * painters and hoverText share so that tooltips match what is drawn. Theme colours, the name font
 * and tinted icons sit in a Look that refreshTheme refills. Selection is read from the tab model
 * while painting, so a change there shows at the next repaint, which the list model's refreshAll
 * can ask for. A coroutine turns a peer into a connection, and a small widget draws the round
 * button outside the views.
 */
#include "widgets/peer_card.h"

#include "common/formatter/id_formatter.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/connect.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFile>
#include <QHash>
#include <QHelpEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcPeerCard, "brisen.home.peer_card")

namespace {
// Limits the colours alone: a peer with 30 tags gets 25 dots, while its hint still names the 30.
constexpr int kMaxTagDots = 25;
}

QString peerCardSecondLine(const Peer& peer, bool hideUsername) {
  if (hideUsername) return peer.hostname;
  // The "@" needs both sides, so a peer with user "ann" and no host reads "ann", not "ann@".
  const bool both = !peer.username.isEmpty() && !peer.hostname.isEmpty();
  return peer.username + (both ? QStringLiteral("@") : QString()) + peer.hostname;
}

PeerTagDots peerTagDots(const Peer& peer, const std::function<QColor(const QString&)>& tagColor,
                        const std::function<QString(const QString&)>& translate) {
  PeerTagDots dots;
  if (peer.tags.isEmpty()) return dots;
  const qsizetype shown = std::min<qsizetype>(peer.tags.size(), kMaxTagDots);
  for (qsizetype i = 0; i < shown; ++i) dots.colors << tagColor(peer.tags[i]);
  const QString word = QStringLiteral("Tags");
  // An empty std::function throws when called, so `translate` is tested first. The painters pass
  // none, as they use the colours and drop the hint.
  dots.hint = (translate ? translate(word) : word) + QStringLiteral(": ") + peer.tags.join(QStringLiteral(", "));
  return dots;
}

QColor currentAbTagColor(FFI* session, const QString& tag) {
  // Falls back to a colour worked out from the tag's text.
  if (!session) return str2color2(tag); // a window without the account's models
  return session->abModel().getCurrentAbTagColor(tag);
}

QColor peerOnlineColor(bool online) {
  return online ? QColor(theme_colors::green) : QColor(theme_colors::serviceConnecting);
}

TagPainter::TagPainter(QList<QColor> colors, qreal radius) : m_colors(std::move(colors)), m_radius(radius) {
  // Callers give the colours left to right, but centres() runs right to left. Reversing once here
  // lets paint() use the same index k for both lists.
  std::reverse(m_colors.begin(), m_colors.end());
}

QList<QPointF> TagPainter::centres() const {
  QList<QPointF> out;
  qreal x = 0;
  for (qsizetype k = 0; k < m_colors.size(); ++k) {
    // Stepping before the append keeps the first dot left of the anchor: at radius 4 the centres
    // are x = -5, -10, -15, with y = 4. The step of radius + 1 is less than a diameter, which is
    // what makes the dots overlap.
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
    // The last centre is the left-most dot. It has no left neighbour to cut it, so it is a full
    // circle.
    if (k == points.size() - 1) {
      painter.drawEllipse(c, r, r);
      continue;
    }
    // A crescent: the dot's own circle less the part its left neighbour's circle covers. Qt's angles
    // run counter-clockwise, so the clockwise 240° start and sweep are negated.
    QPainterPath path;
    // The path joins two shapes: the own circle's arc closed by the chord between the two crossing
    // points, and the left circle's bulge over that chord. Both run clockwise, so a winding fill
    // would paint the bulge as well; odd-even leaves it out, and that makes the crescent.
    path.setFillRule(Qt::OddEvenFill);
    const QRectF own(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // This circle is centred r to the left, while the neighbouring dot is centred r + 1 to the
    // left, so a gap one pixel wide stays visible between the dots.
    const QRectF left(c.x() - 2 * r, c.y() - r, 2 * r, 2 * r);
    path.arcMoveTo(own, -240);
    // Circles of equal radius r whose centres lie r apart cross at 120° and 240° on the right-hand
    // one and at 60° and 300° on the left-hand one. That gives the start angles and sweeps of the
    // two arcs.
    path.arcTo(own, -240, -240);
    path.arcTo(left, -300, -120);
    path.closeSubpath();
    painter.drawPath(path);
  }
  painter.restore();
}

// ---- The shown peers

int PeerListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_peers.size()); }

QVariant PeerListModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, for which peerAt returns null, so it needs no test of its own.
  const PeerPtr peer = peerAt(index.row());
  if (!peer) return {};
  if (role == Qt::DisplayRole) return peer->alias.isEmpty() ? formatID(peer->id) : peer->alias;
  return {};
}

void PeerListModel::setPeers(PeerList peers) {
  // A full reset: attached views drop their selection and current index, and persistent indexes
  // become invalid. The swap has to stay between the two calls, so that views do not see new rows
  // under old indexes. For changes that keep the rows, refreshAll is the lighter way.
  beginResetModel();
  m_peers = std::move(peers);
  endResetModel();
}

PeerPtr PeerListModel::peerAt(int row) const {
  // The sign is tested before the cast to size_t. Callers can pass index.row() as it comes and
  // need to test just the result for null.
  return row >= 0 && size_t(row) < m_peers.size() ? m_peers[size_t(row)] : nullptr;
}

void PeerListModel::refreshAll() {
  // With no peers the last index would be index(-1), which is invalid, so nothing is emitted.
  // Giving no roles tells the views that any of them may have changed.
  if (!m_peers.empty()) emit dataChanged(index(0), index(int(m_peers.size()) - 1));
}

// ---- Geometry

namespace {

constexpr int kGridFrameRadius = 16;
constexpr int kTileFrameRadius = 5;
constexpr int kGridClipRadius = 14;
constexpr int kFrameWidth = 2;
constexpr int kMoreRadius = 14;
constexpr int kMoreIconSize = 18;
constexpr int kCheckBoxSize = 18;
constexpr int kDotRadius = 3;
constexpr QRgb kSelectionBlue = 0xFF0071FF;
// The height of a grid card's lower bar, which leaves 140 - 36 = 104 for the coloured part.
// actionRect writes the same 36 out, so both must change together to keep the button centred in
// the bar.
constexpr int kGridBar = 36;
constexpr int kGridPicture = 60;

} // namespace

// The rectangle is built for left to right and then mirrored inside the cell. A list cell 400 wide
// at x = 0 gives a card 388 wide, at x = 0 left to right and at x = 12 right to left. The parts
// inside the card are not mirrored.
QRect PeerCardGeometry::cardRect(PeerUiType type, const QRect& cell, Qt::LayoutDirection direction) {
  switch (type) {
  case PeerUiType::grid: return QStyle::visualRect(direction, cell, QRect(cell.topLeft(), kGridSize));
  case PeerUiType::tile: return QStyle::visualRect(direction, cell, QRect(cell.topLeft(), kTileSize));
  case PeerUiType::list:
    return QStyle::visualRect(direction, cell,
                              QRect(cell.left(), cell.top() + kSpacingY, std::max(0, cell.width() - kListRightGap), kListHeight));
  }
  return cell;
}

QRect PeerCardGeometry::actionRect(PeerUiType type, const QRect& card) {
  // The box is 28 across for the check box as well as for the button; paintAction centres either
  // one in it.
  const int d = 2 * kMoreRadius;
  if (type == PeerUiType::grid) {
    // The lower bar's right end, 12 from the side, centred in the bar.
    const int barTop = card.bottom() - 36 + 1;
    // QRect::right() and bottom() are the last pixel inside, hence the + 1 terms. For a 220 by 140
    // card at the origin, barTop is 139 - 36 + 1 = 104 and the box starts at x = 219 - 12 - 28 + 1
    // = 180 and y = 104 + 4 = 108.
    return QRect(card.right() - 12 - d + 1, barTop + (36 - d) / 2, d, d);
  }
  // On a 220 by 42 tile at the origin this gives x = 219 - 4 - 28 + 1 = 188 and y = 7.
  return QRect(card.right() - 4 - d + 1, card.top() + (card.height() - d) / 2, d, d);
}

// ---- The delegate

struct PeerCardDelegate::Look {
  QColor cardBackground; // the colour scheme's background
  QColor pageBackground;
  QColor primary;
  QColor titleText; // the large-title text colour
  QFont nameFont;
  // Mutable because the const paint methods fill it as they go; refreshTheme empties it.
  mutable QHash<QString, QPixmap> icons;

  // A one-colour asset at the size, cached by name, colour and size.
  const QPixmap& icon(const QString& asset, const QColor& color, int size, qreal dpr) const {
    // The pixel ratio is part of the key, so a window moved to a screen with another scale gets an
    // icon rendered for it and not a stretched one.
    const QString key = asset + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size) +
                        QLatin1Char('|') + QString::number(dpr);
    auto it = icons.find(key);
    if (it != icons.end()) return *it;
    const QPixmap pixmap = tintedAssetPixmap(asset, color, size, dpr);
    // The reference points into the hash, and a later insert may move its entries. Draw the pixmap
    // before calling icon() again.
    return *icons.insert(key, pixmap);
  }
};

PeerCardDelegate::PeerCardDelegate(AppContext& app, FFI& session, PeerTabModel& tabModel, PeerTabIndex tab, QObject* parent)
    : QStyledItemDelegate(parent), m_app(app), m_session(session), m_tabModel(tabModel), m_tab(tab), m_look(std::make_shared<Look>()) {
  // Read once per delegate. If the core throws, m_hideUsername keeps its default of false and the
  // cards show user names.
  try {
    m_hideUsername = core(app).mainGetBuildinOption(QStringLiteral("hide-username-on-card")) == u"Y";
  } catch (const std::exception& e) {
    qCDebug(lcPeerCard) << "hide-username-on-card:" << e.what();
  }
  refreshTheme();
}

// Copies what painting needs out of the theme, so a theme switch has no effect on the cards until
// this runs. It asks for no repaint; that is left to the caller.
void PeerCardDelegate::refreshTheme() {
  const ThemeData theme = MyTheme::of(m_app);
  Look& look = *m_look;
  look.cardBackground = theme.colorScheme.background;
  look.pageBackground = theme.scaffoldBackground;
  look.primary = theme.colorScheme.primary;
  look.titleText = theme.text.titleLarge.color.value_or(theme.colorScheme.onBackground);
  look.nameFont = theme.text.titleSmall.font();
  // The keys hold the colours of the old theme, so those entries would mostly sit unused.
  look.icons.clear();
}

// Asked for afresh on each call and not stored, so sizeHint, paint and hoverText follow a switch
// of form at once.
PeerUiType PeerCardDelegate::type() const { return m_app.peerViewState().peerCardUiType(); }

QSize PeerCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  switch (type()) {
  case PeerUiType::grid: return PeerCardGeometry::kGridSize;
  case PeerUiType::tile: return PeerCardGeometry::kTileSize;
  case PeerUiType::list: {
    // A list row spans the view.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    // The height holds the card and the spacing above and below it: 45 + 2 * 6 = 57, matching the
    // offset in cardRect. The width is at least 1 even if the viewport has none yet.
    return QSize(std::max(1, width), PeerCardGeometry::kListHeight + 2 * PeerCardGeometry::kSpacingY);
  }
  }
  return PeerCardGeometry::kGridSize;
}

QColor PeerCardDelegate::tagColor(const QString& tag) const { return currentAbTagColor(&m_session, tag); }

void PeerCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cast fails for any other model, a proxy in front of this one included, and then nothing is
  // painted.
  const auto* model = qobject_cast<const PeerListModel*>(index.model());
  const PeerPtr peer = model ? model->peerAt(index.row()) : nullptr;
  if (!peer) return;
  const PeerUiType form = type();
  const QRect card = PeerCardGeometry::cardRect(form, option.rect, option.direction);
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  // Stands for "no pointer here". Otherwise the position is mapped to the viewport, the system
  // that option.rect uses, so the painters can compare it with the card's parts.
  QPoint mouse(-1, -1);
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && hovered)
    mouse = view->viewport()->mapFromGlobal(QCursor::pos());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (form == PeerUiType::grid) paintGrid(*painter, card, *peer, hovered, mouse);
  else paintTile(*painter, card, *peer, hovered, mouse, form == PeerUiType::list);
  painter->restore();
}

void PeerCardDelegate::paintName(QPainter& p, const Parts& parts, const Peer& peer, const QFont& font, const QColor& color) const {
  p.setPen(Qt::NoPen);
  p.setBrush(peerOnlineColor(peer.online));
  p.drawEllipse(parts.dot, kDotRadius, kDotRadius);
  // The text starts after the dot and its gap, 2 * 3 + 8 = 14 from the row's left, and is cut with
  // "…" at the row's end.
  const QRect text = parts.nameRow.adjusted(2 * kDotRadius + parts.dotGap, 0, 0, 0);
  p.setFont(font);
  p.setPen(color);
  const QString name = peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font).elidedText(name, Qt::ElideRight, text.width()));
}

// The one place that decides where texts go. Painting and hit testing both call it, so a change of
// position here moves the drawing and its tooltip together.
PeerCardDelegate::Parts PeerCardDelegate::partsOf(PeerUiType form, const QRect& card, const Peer& peer, const QFont& base) const {
  Parts parts;
  parts.second = peerCardSecondLine(peer, m_hideUsername);
  parts.withNote = (m_tab == PeerTabIndex::ab || m_tab == PeerTabIndex::group) && !peer.note.isEmpty();
  parts.action = PeerCardGeometry::actionRect(form, card);
  parts.secondFont = base;
  if (form == PeerUiType::grid) {
    const int barTop = card.top() + card.height() - kGridBar;
    // For a 220 by 140 card at the origin the action box starts at 180, so the row is x = 12 with
    // width 168 and ends right before the box.
    parts.nameRow = QRect(card.left() + 12, barTop, parts.action.left() - card.left() - 12, kGridBar);
    parts.secondFont.setPixelSize(12);
    // The picture starts 10 below the card's top and is 60 high, so its last pixel row is 69. The
    // second line then starts at 76, leaving 6 free rows between them.
    const int pictureBottom = card.top() + 4 + 6 + kGridPicture - 1;
    parts.secondLine = QRect(card.left() + 4, pictureBottom + 6 + 1, card.width() - 8, QFontMetrics(parts.secondFont).height());
    parts.noteFont = parts.secondFont;
    parts.noteFont.setPixelSize(10);
    if (parts.withNote)
      parts.noteLine = QRect(parts.secondLine.left(), parts.secondLine.bottom() + 1, parts.secondLine.width(),
                             QFontMetrics(parts.noteFont).height());
  } else {
    // A list card is 45 high but its picture field is 42 wide, as on a tile, so the texts of both
    // forms start at 42 + 10 = 52. paintTile uses the same rule and must stay in step.
    const int side = card.height() == PeerCardGeometry::kListHeight ? PeerCardGeometry::kTileSize.height() : card.height();
    const int left = card.left() + side + 10;
    const int right = parts.action.left() - 4;
    parts.nameRow = QRect(left, card.top() + 3 + 2, right - left, QFontMetrics(m_look->nameFont).height());
    parts.secondFont = m_look->nameFont;
    parts.secondFont.setPixelSize(11);
    parts.noteFont = parts.secondFont;
    const QFontMetrics metrics(parts.secondFont);
    // With a note, the second line shrinks to the width of its text so that the note can follow
    // it; otherwise it takes the whole row.
    const int secondWidth = parts.withNote ? metrics.horizontalAdvance(parts.second) : right - left;
    parts.secondLine = QRect(left, parts.nameRow.bottom() + 1, std::min(secondWidth, right - left), metrics.height());
    if (parts.withNote) {
      const int noteLeft = parts.secondLine.right() + 1 + (form == PeerUiType::list ? 32 : 4);
      // A long second line can use up the row. On a tile at the origin the row runs from 52 to
      // 184; a text 140 wide is capped at 132, the note would start at 188, and its width of -4
      // becomes 0.
      parts.noteLine = QRect(noteLeft, parts.secondLine.top(), std::max(0, right - noteLeft), parts.secondLine.height());
    }
  }
  // QRect::center() gives a whole pixel, so the half moves the dot to the middle of that pixel.
  parts.dot = QPointF(parts.nameRow.left() + kDotRadius, parts.nameRow.center().y() + 0.5);
  return parts;
}

// Tests the parts from small to large: dot, note, second line, and last the tags for the rest of
// the card. `cell` and `at` must be in the same coordinates. `base` must be the font the card is
// painted with, since the second line and note of a grid card are measured with a font made from
// it.
QString PeerCardDelegate::hoverText(const QRect& cell, const Peer& peer, QPoint at, const QFont& base,
                                    Qt::LayoutDirection direction) const {
  const PeerUiType form = type();
  const QRect card = PeerCardGeometry::cardRect(form, cell, direction);
  if (!card.contains(at)) return {};
  const Parts parts = partsOf(form, card, peer, base);
  // The dot with the gaps around it, as its own small element.
  const QRectF dot(parts.dot.x() - kDotRadius, parts.dot.y() - kDotRadius - 4, 2 * kDotRadius + parts.dotGap, 2 * kDotRadius + 8);
  // The zone is 14 by 14: the dot's 6 with the gap of 8 to its right, and 4 added above and below,
  // as a dot 6 across is hard to hit.
  if (dot.contains(at)) return translate(m_app, peer.online ? QStringLiteral("Online") : QStringLiteral("Offline"));
  // Only where the text is: a centred line is as wide as its text.
  const auto textRect = [form](const QRect& line, const QString& text, const QFont& font) {
    // Text wider than its line is painted cut short, so the width is capped at the line's.
    const int width = std::min(QFontMetrics(font).horizontalAdvance(text), line.width());
    if (form != PeerUiType::grid) return QRect(line.left(), line.top(), width, line.height());
    return QRect(line.left() + (line.width() - width) / 2, line.top(), width, line.height());
  };
  if (parts.withNote && textRect(parts.noteLine, peer.note, parts.noteFont).contains(at)) return peer.note;
  if (textRect(parts.secondLine, parts.second, parts.secondFont).contains(at)) return parts.second;
  // This also covers the name and the action box. A peer without tags has an empty hint, so there
  // is nothing to tell there.
  return peerTagDots(peer, [this](const QString& t) { return tagColor(t); }, [this](const QString& t) {
           return translate(m_app, t);
         }).hint;
}

namespace {
// Peers and books name these texts: never read them as markup.
QString peerToolTip(const QString& text) {
  // An empty text stays empty, as toolTipAt promises. The rest is escaped, so angle brackets in a
  // note show as typed, and it is kept from wrapping.
  return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}
} // namespace

QString PeerCardDelegate::toolTipAt(const QAbstractItemView& view, QPoint at) const {
  // `at` is in viewport coordinates, as indexAt and visualRect expect. Between the items the index
  // is invalid and its model null, so the cast gives null and the result is empty.
  const QModelIndex index = view.indexAt(at);
  const auto* model = qobject_cast<const PeerListModel*>(index.model());
  const PeerPtr peer = model ? model->peerAt(index.row()) : nullptr;
  return peer ? peerToolTip(hoverText(view.visualRect(index), *peer, at, view.font(), view.layoutDirection())) : QString();
}

bool PeerCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  // Other kinds of help, such as "What's This?", go to the base class.
  if (!event || !view || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const auto* model = qobject_cast<const PeerListModel*>(index.model());
  const PeerPtr peer = model ? model->peerAt(index.row()) : nullptr;
  const QString text = peer ? hoverText(option.rect, *peer, event->pos(), option.font, option.direction) : QString();
  // Hides a tip still showing from another part of a card. Returning true without calling the base
  // class keeps its own tooltip handling out.
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(event->globalPos(), peerToolTip(text), view->viewport());
  return true;
}

void PeerCardDelegate::paintAction(QPainter& p, const QRect& box, const Peer& peer, const QPoint& mouse) const {
  const Look& look = *m_look;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  if (m_tabModel.multiSelectionMode) {
    // center() rounds down, which the + 1 makes up for. A box from 180 to 207 has centre 193, so
    // the check box starts at 193 - 9 + 1 = 185 and leaves 5 pixels on both sides. The icon below
    // is placed the same way.
    const QRect check(box.center().x() - kCheckBoxSize / 2 + 1, box.center().y() - kCheckBoxSize / 2 + 1, kCheckBoxSize,
                      kCheckBoxSize);
    const bool selected = m_tabModel.isPeerSelected(peer.id);
    if (selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(kSelectionBlue));
      p.drawRoundedRect(check, 3, 3);
      QPen tick(Qt::white, 2);
      tick.setCapStyle(Qt::RoundCap);
      p.setPen(tick);
      p.drawPolyline(QPolygonF({QPointF(check.left() + 4, check.center().y() + 1),
                                QPointF(check.left() + 7.5, check.bottom() - 4),
                                QPointF(check.right() - 3.5, check.top() + 5)}));
    } else {
      p.setPen(QPen(withOpacity(look.titleText, 0.6), 1.5));
      p.setBrush(Qt::NoBrush);
      // The inset is half the 1.5 pen, so the stroke stays within the 18 by 18 square that the
      // filled box covers.
      p.drawRoundedRect(QRectF(check).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
    // The anchor of a Shift range.
    if (m_tabModel.isShiftDown && m_tabModel.lastSelectedId == peer.id) {
      p.setPen(QPen(QColor(kSelectionBlue), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(check).adjusted(-2.5, -2.5, 2.5, 2.5));
    }
    // In multi-selection mode the check box takes the button's place, so the button is not drawn.
    return;
  }
  const bool hovered = box.contains(mouse);
  p.setPen(Qt::NoPen);
  p.setBrush(hovered ? look.pageBackground : look.cardBackground);
  p.drawEllipse(QRectF(box));
  const QColor iconColor = hovered ? look.titleText : withOpacity(look.titleText, 0.5);
  const QPixmap& icon = look.icon(QStringLiteral("assets/peer_more.svg"), iconColor, kMoreIconSize, dpr);
  p.drawPixmap(box.center().x() - kMoreIconSize / 2 + 1, box.center().y() - kMoreIconSize / 2 + 1, icon);
}

void PeerCardDelegate::paintGrid(QPainter& p, const QRect& card, const Peer& peer, bool hovered, const QPoint& mouse) const {
  const Look& look = *m_look;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // Taken before any setFont below: the second line's font is made from the painter's incoming
  // font, and hoverText does the same with the view's font.
  const Parts parts = partsOf(PeerUiType::grid, card, peer, p.font());
  QPainterPath clip;
  clip.addRoundedRect(QRectF(card), kGridClipRadius, kGridClipRadius);
  p.save();
  // Rounds the fills and keeps the picture and texts inside the card.
  p.setClipPath(clip);
  const QRect upper(card.left(), card.top(), card.width(), card.height() - kGridBar);
  // The colour comes from the id and platform, so a peer keeps its colour between sessions of
  // painting and in the tile and list forms too.
  p.fillRect(upper, str2color(peer.id + peer.platform, 0xFE));
  const QRect bar(card.left(), upper.bottom() + 1, card.width(), kGridBar);
  p.fillRect(bar, look.cardBackground);

  // The platform picture, then the user and host, then the note.
  const QRect picture(card.center().x() - kGridPicture / 2 + 1, card.top() + 4 + 6, kGridPicture, kGridPicture);
  const QString asset = platformImageAsset(peer.platform);
  if (!asset.isEmpty()) p.drawPixmap(picture.topLeft(), look.icon(asset, Qt::white, kGridPicture, dpr));
  p.setFont(parts.secondFont);
  p.setPen(withOpacity(Qt::white, 0.7));
  p.drawText(parts.secondLine, Qt::AlignCenter,
             QFontMetrics(parts.secondFont).elidedText(parts.second, Qt::ElideRight, parts.secondLine.width()));
  if (parts.withNote) {
    p.setFont(parts.noteFont);
    p.setPen(withOpacity(Qt::white, 0.38));
    p.drawText(parts.noteLine, Qt::AlignCenter,
               QFontMetrics(parts.noteFont).elidedText(peer.note, Qt::ElideRight, parts.noteLine.width()));
  }

  paintName(p, parts, peer, look.nameFont, look.titleText);
  paintAction(p, parts.action, peer, mouse);
  // Drops the clip before the tag dots and the hover frame, which are drawn over the finished
  // card.
  p.restore();

  const PeerTagDots dots = peerTagDots(peer, [this](const QString& t) { return tagColor(t); }, {});
  // The dots run leftwards from an anchor 12 inside the right edge. With a step of 5, the full 25
  // dots take about 125 of the card's 220 pixels.
  if (!dots.colors.isEmpty()) TagPainter(dots.colors, 4).paint(p, QPointF(card.right() + 1 - 12, card.top() + 4));
  if (hovered) {
    p.setPen(QPen(look.primary, kFrameWidth));
    p.setBrush(Qt::NoBrush);
    // The inset of 1 is half the pen's width, so the frame stays inside the card.
    p.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kGridFrameRadius, kGridFrameRadius);
  }
}

void PeerCardDelegate::paintTile(QPainter& p, const QRect& card, const Peer& peer, bool hovered, const QPoint& mouse,
                                 bool list) const {
  const Look& look = *m_look;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const int side = card.height() == PeerCardGeometry::kListHeight ? PeerCardGeometry::kTileSize.height() : card.height();
  // The square with the platform picture, rounded on its left; the rest rounded on its right.
  QPainterPath whole;
  whole.addRoundedRect(QRectF(card), kTileFrameRadius, kTileFrameRadius);
  p.save();
  // The clip covers just the two fills: it rounds the outer corners while the edge between the
  // fields stays straight. Both fills are plain rectangles.
  p.setClipPath(whole);
  const QRect square(card.left(), card.top(), side, card.height());
  p.fillRect(square, str2color(peer.id + peer.platform, 0xFE));
  // On a tile the square covers x = 0 to 41 and this part the other 220 - 42 = 178 pixels.
  const QRect rest(square.right() + 1, card.top(), card.width() - side, card.height());
  p.fillRect(rest, look.cardBackground);
  p.restore();
  constexpr int kPicture = 30;
  const QString asset = platformImageAsset(peer.platform);
  if (!asset.isEmpty())
    p.drawPixmap(square.center().x() - kPicture / 2 + 1, square.center().y() - kPicture / 2 + 1,
                 look.icon(asset, Qt::white, kPicture, dpr));

  const Parts parts = partsOf(list ? PeerUiType::list : PeerUiType::tile, card, peer, p.font());
  paintName(p, parts, peer, look.nameFont, look.titleText);
  const QFontMetrics smallMetrics(parts.secondFont);
  p.setFont(parts.secondFont);
  p.setPen(withOpacity(look.titleText, 0.6));
  p.drawText(parts.secondLine, Qt::AlignLeft | Qt::AlignVCenter,
             smallMetrics.elidedText(parts.second, Qt::ElideRight, parts.secondLine.width()));
  // Uses the second line's font, metrics and pen as they are, since partsOf gives both lines the
  // same font in these forms.
  if (parts.withNote)
    p.drawText(parts.noteLine, Qt::AlignLeft | Qt::AlignVCenter,
               smallMetrics.elidedText(peer.note, Qt::ElideRight, parts.noteLine.width()));
  paintAction(p, parts.action, peer, mouse);

  const PeerTagDots dots = peerTagDots(peer, [this](const QString& t) { return tagColor(t); }, {});
  if (!dots.colors.isEmpty()) TagPainter(dots.colors, 3).paint(p, QPointF(card.right() + 1 - 10, card.top() + 2));
  if (hovered) {
    p.setPen(QPen(look.primary, kFrameWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), kTileFrameRadius, kTileFrameRadius);
  }
}

QCoro::Task<void> connectInPeerTab(AppContext& app, FFI& session, QWidget* context, PeerPtr peer, PeerTabIndex tab,
                                   PeerConnectKinds kinds) {
  // `peer` is taken by value, so the coroutine holds it across its suspensions. `app` and
  // `session` are references and must outlive the task.
  if (!peer) co_return;
  QString password;
  bool isSharedPassword = false;
  if (tab == PeerTabIndex::ab) {
    // The widget may be destroyed while the core is awaited below, so it is watched here and the
    // raw pointer is cleared afterwards if it is gone.
    const QPointer<QWidget> contextRef(context);
    TavrisolImpl& bridge = core(app);
    if (!peer->alias.isEmpty()) {
      // The core names the session by its own alias; one the user set there is kept.
      const QString stored = co_await bridge.mainGetPeerOption(peer->id, QStringLiteral("alias"));
      if (stored.isEmpty()) co_await bridge.mainSetPeerAlias(peer->id, peer->alias);
    }
    if (!contextRef) context = nullptr;
    // Looked up after the awaits, so the book that is current by then decides whether a password
    // is handed over.
    AbModel& ab = session.abModel();
    if (!ab.current().isPersonal()) {
      // The peer's own password wins over the book's default. With neither, the password stays
      // empty and is not marked as shared, as it also does for a personal book.
      if (!peer->password.isEmpty()) {
        password = peer->password;
        isSharedPassword = true;
      } else if (const std::optional<QString> shared = ab.getdefaultSharedPassword()) {
        password = *shared;
        isSharedPassword = true;
      }
    }
  }
  co_await ::connect(app, context, peer->id,
                     {.isFileTransfer = kinds.isFileTransfer,
                      .isViewCamera = kinds.isViewCamera,
                      .isTerminal = kinds.isTerminal,
                      .isTcpTunneling = kinds.isTcpTunneling,
                      .isRDP = kinds.isRDP,
                      .password = password,
                      .isSharedPassword = isSharedPassword,
                      .loginMethod = kinds.loginMethod});
}

// ---- The "more" button

MoreButton::MoreButton(AppContext& app, bool invert, QWidget* parent) : QWidget(parent), m_app(app), m_invert(invert) {
  setObjectName(QStringLiteral("moreButton"));
  setFixedSize(kDiameter, kDiameter);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void MoreButton::paintEvent(QPaintEvent*) {
  // Read at each paint, so after a theme switch a repaint is enough.
  const ThemeData theme = MyTheme::of(m_app);
  const QColor card = theme.colorScheme.background;
  const QColor page = theme.scaffoldBackground;
  QColor fill = m_hovered ? page : card;
  if (m_invert) fill = m_hovered ? card : page;
  const QColor title = theme.text.titleLarge.color.value_or(theme.colorScheme.onBackground);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(QRectF(rect()));
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels, 27 by 27 at a ratio of 1.5, and setDevicePixelRatio lets
  // the drawing below keep its logical size of 18.
  QPixmap icon(QSize(kMoreIconSize, kMoreIconSize) * dpr);
  icon.setDevicePixelRatio(dpr);
  icon.fill(Qt::transparent);
  {
    QPainter ip(&icon);
    QSvgRenderer(QStringLiteral(":/assets/peer_more.svg")).render(&ip, QRectF(0, 0, kMoreIconSize, kMoreIconSize));
    // SourceIn keeps the alpha of the drawn icon and takes the colour from the fill, which tints
    // the shape. The inner block ends this painter before the pixmap is drawn.
    ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
    ip.fillRect(QRectF(0, 0, kMoreIconSize, kMoreIconSize), m_hovered ? title : withOpacity(title, 0.5));
  }
  p.drawPixmap((width() - kMoreIconSize) / 2, (height() - kMoreIconSize) / 2, icon);
}

void MoreButton::enterEvent(QEnterEvent*) {
  m_hovered = true;
  update();
}

void MoreButton::leaveEvent(QEvent*) {
  m_hovered = false;
  update();
}

void MoreButton::mousePressEvent(QMouseEvent* event) {
  // The base handler is not called, so the press stays accepted and does not go on to the parent,
  // whichever button it was.
  if (event->button() == Qt::LeftButton) emit pressed(event->globalPosition().toPoint());
}

void MoreButton::mouseReleaseEvent(QMouseEvent* event) {
  // The accepted press holds the mouse, so this can also fire with the pointer outside the button.
  // A caller that cares has to check the position.
  if (event->button() == Qt::LeftButton) emit released(event->globalPosition().toPoint());
}

#include "moc_peer_card.cpp"
