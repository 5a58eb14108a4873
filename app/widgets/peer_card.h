#pragma once
// The parts of a peer card that the peer views' delegate paints and that other lists reuse: the
// second line, the tag dots and their hint, the online dot's colours.

#include "context/peer_view_state.h"
#include "models/peer_model.h"

#include <QAbstractListModel>
#include <QFont>
#include <QStyledItemDelegate>

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

class AppContext;
class FFI;
class PeerTabModel;
class QPainter;
class QWidget;
enum class PeerTabIndex;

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

// A tag's colour as the session's current address book keeps it (a tag it has no colour for, or any
// tag without a session, gets one by its name).
QColor currentAbTagColor(FFI* session, const QString& tag);

QColor peerOnlineColor(bool online); // green online, orange offline

// Overlapping dots painted leftwards and downwards of an anchor: the first colour is the left-most
// dot, each dot but that one a crescent cut by its left neighbour.
class TagPainter {
public:
  TagPainter(QList<QColor> colors, qreal radius);
  // The dots' centres relative to the anchor, right-most first.
  QList<QPointF> centres() const;
  void paint(QPainter& painter, QPointF anchor) const;

private:
  // The colour of each centre, in the same order.
  QList<QColor> centreColors() const { return m_colors; }

  QList<QColor> m_colors; // reversed: right-most first
  qreal m_radius;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QList<QColor> centreColors(const TagPainter& self) { return self.centreColors(); }
  };
};

// ---- The cards of the peer views: one delegate paints every card, no widget per peer.

// The peers a view shows, in view order.
class PeerListModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void setPeers(PeerList peers);
  const PeerList& peers() const { return m_peers; }
  PeerPtr peerAt(int row) const;
  // Repaints every row, for online flags and selection changes that keep the rows.
  void refreshAll();

private:
  PeerList m_peers;
};

// Where a card's parts sit inside the card's rectangle, by form.
struct PeerCardGeometry {
  static constexpr QSize kGridSize{220, 140};
  static constexpr QSize kTileSize{220, 42};
  static constexpr int kListHeight = 45;
  static constexpr int kGridSpacingX = 12; // between cards of a row
  static constexpr int kSpacingY = 6;      // between rows
  static constexpr int kListRightGap = 12;

  // The card inside the item's cell; a list row's free room lies at the row's end, which is its
  // left laid out right to left.
  static QRect cardRect(PeerUiType type, const QRect& cell, Qt::LayoutDirection direction = Qt::LeftToRight);
  // The check box or the "more" button of the card.
  static QRect actionRect(PeerUiType type, const QRect& card);
};

// Paints the card forms: grid cells, tiles and list rows, with the hover frame, the online dot,
// the tag dots, and the check box in multi-selection mode or the "more" button otherwise.
class PeerCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  PeerCardDelegate(AppContext& app, FFI& session, PeerTabModel& tabModel, PeerTabIndex tab, QObject* parent = nullptr);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  PeerUiType type() const;
  // Reads the theme again (the window switched light and dark).
  void refreshTheme();

  // What hovering at a point of a card's cell tells: "Online" or "Offline" over the dot, the user and
  // host over the second line, the note over the note line, the tags hint elsewhere on the card;
  // empty where there is nothing to tell. `base` is the view's font.
  QString hoverText(const QRect& cell, const Peer& peer, QPoint at, const QFont& base,
                    Qt::LayoutDirection direction = Qt::LeftToRight) const;
  // hoverText at a point of the view's viewport, made ready for a tooltip (plain text, never
  // markup); empty where there is nothing to tell. The peer views show it after their own wait.
  QString toolTipAt(const QAbstractItemView& view, QPoint at) const;
  // Shows hoverText as plain text.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

private:
  struct Look;
  // Where the texts and the dot of a card sit, as painted.
  struct Parts {
    QRect nameRow;
    QPointF dot;
    int dotGap = 8;
    QString second;
    QRect secondLine;
    QFont secondFont;
    bool withNote = false;
    QRect noteLine; // empty without a note line
    QFont noteFont;
    QRect action;
  };
  Parts partsOf(PeerUiType form, const QRect& card, const Peer& peer, const QFont& base) const;
  void paintGrid(QPainter& p, const QRect& card, const Peer& peer, bool hovered, const QPoint& mouse) const;
  void paintTile(QPainter& p, const QRect& card, const Peer& peer, bool hovered, const QPoint& mouse, bool list) const;
  void paintAction(QPainter& p, const QRect& box, const Peer& peer, const QPoint& mouse) const;
  void paintName(QPainter& p, const Parts& parts, const Peer& peer, const QFont& font, const QColor& color) const;
  QColor tagColor(const QString& tag) const;

  AppContext& m_app;
  FFI& m_session;
  PeerTabModel& m_tabModel;
  PeerTabIndex m_tab;
  bool m_hideUsername = false;
  std::shared_ptr<Look> m_look;
};

// The round "more" button of the cards as a widget of its own (the address book's tag header): a
// circle 28 across with the three-dot icon at 18. It paints its hover itself; its press and release
// are the caller's to hear. Inverted, it swaps the card and page backgrounds.
class MoreButton : public QWidget {
  Q_OBJECT
public:
  static constexpr int kDiameter = 28;
  MoreButton(AppContext& app, bool invert = false, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {kDiameter, kDiameter}; }

signals:
  void pressed(QPoint globalPos);
  void released(QPoint globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  AppContext& m_app;
  bool m_invert;
  bool m_hovered = false;
};

// The one road from a card to a connection: `connect` with the peer's id and the kinds asked for.
// From the address-book tab the peer's alias goes to the core first (when the core has none for it),
// and a shared book (the session's current one) hands over the peer's password, else the book's default, as a shared password.
struct PeerConnectKinds {
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTcpTunneling = false;
  bool isRDP = false;
  bool isTerminal = false;
  QString loginMethod;
};
QCoro::Task<void> connectInPeerTab(AppContext& app, FFI& session, QWidget* context, PeerPtr peer, PeerTabIndex tab,
                                   PeerConnectKinds kinds = {});
