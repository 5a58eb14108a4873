/*
 * Merges the peers of several sources into one list, filters it by the typed text, asks the core
 * which matches are online and paints them in a popup. Control runs from getAllPeers to a merge,
 * then from each autocompleteOptions call to a delayed queryOnlines; the answer comes back as a
 * separate event that flips flags in the records. Options share their records with the loader's
 * list, so one flip reaches both. The loader needs init before the session's lists and events
 * reach it, and tells the page of changes through its rebuild callback. The popup only shows what
 * showOptions hands it.
 */
#include "widgets/autocomplete.h"
#include "widgets/hover_tooltip.h"

#include "common/formatter/id_formatter.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/peer_card.h"
#include "widgets/progress_indicator.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/coroutine_with.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "generated_bridge/window_ended_signal.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/session_clock.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QHelpEvent>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QToolTip>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcAutocomplete, "brisen.home.autocomplete")

namespace {

using Json = nlohmann::ordered_json;

constexpr int kAutocompleteMaxTagDots = 25;
constexpr int kAutocompleteMaxHeight = 200;

// An online answer's ids under `key`: a text split at commas; anything else names none.
QSet<QString> splitAutocompleteAnswerIds(const Json& event, const char* key) {
  QSet<QString> ids;
  // A missing key and a value of another type both give an empty set, so a malformed answer marks
  // nobody. Empty parts are dropped: "a,,b" gives a and b.
  const auto it = event.find(key);
  if (it == event.end() || !it->is_string()) return ids;
  for (const QString& id : QString::fromStdString(it->get<std::string>()).split(u',', Qt::SkipEmptyParts)) ids.insert(id);
  return ids;
}

} // namespace

// ---- The merged list and its online state

PeerList mergeAutocompletePeers(const PeerList& abPeers, const PeerList& groupPeers, const PeerList& lanPeers,
                                const PeerList& recentPeers, const QStringList& recentIds) {
  // The index maps an id to its position in merged. Positions stay right because records are only
  // appended, never moved or removed.
  PeerList merged;
  QHash<QString, qsizetype> index;
  const auto add = [&](const PeerList& source) {
    for (const PeerPtr& peer : source) {
      // Null records and records without an id are dropped here, which lets later code read every
      // merged record without a null check.
      if (!peer || peer->id.isEmpty()) continue;
      const auto found = index.constFind(peer->id);
      if (found == index.cend()) {
        index.insert(peer->id, qsizetype(merged.size()));
        // A copy, so that the online flags set later on the merged list do not write into the
        // source models' own records.
        merged.push_back(std::make_shared<Peer>(*peer));
      } else if (peer->online) {
        // Only the flag is taken over, and only upwards. A peer offline in the address book but
        // online among the discovered ones keeps its address book alias and becomes online; a
        // later offline record never takes the flag away.
        merged[size_t(*found)]->online = true;
      }
    }
  };
  // The order decides which record wins when an id occurs twice: an earlier source supplies the
  // alias, user name and host name that are shown and searched.
  add(abPeers);
  add(groupPeers);
  add(lanPeers);
  add(recentPeers);
  // These ids have no record in any list, so they get one holding nothing but the id. They can
  // still be found by id.
  for (const QString& id : recentIds) {
    if (id.isEmpty() || index.contains(id)) continue;
    index.insert(id, qsizetype(merged.size()));
    auto bare = std::make_shared<Peer>();
    bare->id = id;
    merged.push_back(std::move(bare));
  }
  return merged;
}

QStringList autocompleteOnlineQueryIds(const PeerList& peers) {
  QStringList ids;
  QSet<QString> seen;
  for (const PeerPtr& peer : peers) {
    // Checked before each insertion, so the list ends at exactly kMaxQueryIds. Options further
    // down are not asked about and keep the flag they have.
    if (ids.size() >= AllPeersLoader::kMaxQueryIds) break;
    if (!peer || peer->id.isEmpty() || seen.contains(peer->id)) continue;
    seen.insert(peer->id);
    ids << peer->id;
  }
  return ids;
}

bool updateAutocompletePeerOnlineStates(const PeerList& peers, const QSet<QString>& offlineIds,
                                        const QSet<QString>& onlineIds) {
  // Flags are changed in place, so everyone who holds the same record sees the new state. An id
  // named in both sets counts as online, because that set is looked at first.
  bool changed = false;
  for (const PeerPtr& peer : peers) {
    if (!peer) continue;
    if (onlineIds.contains(peer->id)) {
      if (!peer->online) {
        peer->online = true;
        changed = true;
      }
    } else if (offlineIds.contains(peer->id) && peer->online) {
      peer->online = false;
      changed = true;
    }
  }
  return changed;
}

int autocompleteListHeight(int optionCount) {
  // A row takes 47 pixels (tile 42 and gap 5) under a list margin of 5, which gives the exact
  // cases: 5 + 47 = 52, 5 + 3 * 47 = 146, 5 + 4 * 47 = 193. Two options take the rounded 100, and
  // five would take 250 but are cut to 200, after which the list scrolls. Change these numbers
  // together with the tile's constants.
  int height = optionCount * 50;
  if (optionCount == 1) height = 52;
  else if (optionCount == 3) height = 146;
  else if (optionCount == 4) height = 193;
  return std::clamp(height, 0, kAutocompleteMaxHeight);
}

// ---- The loader

AllPeersLoader::AllPeersLoader(AppContext& app, FFI* session, Options options, QObject* parent)
    : QObject(parent), m_app(app), m_session(session), m_clock(options.clock ? std::move(options.clock) : std::make_shared<QtSessionClock>()),
      m_query(std::move(options.query)) {
  // Without a query function in the options the core is asked directly. The application is handed
  // to the coroutine as an argument, not as a capture, so it stays reachable after a suspension.
  if (!m_query)
    m_query = coroutineWith([](auto app, QStringList ids) -> QCoro::Task<void> { co_await core(*app).queryOnlines(std::move(ids)); }, &m_app);
  m_queryTimer = m_clock->makeTimer();
}

AllPeersLoader::~AllPeersLoader() {
  // A loader that was already cleared has nothing bound, so the work is not done twice.
  if (!m_disposed) clear();
}

// Starts by dropping any earlier binding, so a second call does not leave two sets of connections
// that would each merge on a change. The session pointer is copied to m_ffi, which marks the
// loader as bound; without a session the loader still works, on an empty list.
void AllPeersLoader::init(RebuildCallback rebuild) {
  unbind();
  m_rebuild = std::move(rebuild);
  m_disposed = false;
  m_ffi = m_session;
  if (m_ffi) {
    m_listConnections << connect(&m_ffi->recentPeersModel(), &Peers::changed, this, &AllPeersLoader::_mergeAllPeers);
    m_listConnections << connect(&m_ffi->lanPeersModel(), &Peers::changed, this, &AllPeersLoader::_mergeAllPeers);
    // The listeners are plain callbacks that Qt does not disconnect when this object goes, so they
    // hold a guarded pointer and do nothing once it is null.
    const QPointer<AllPeersLoader> self(this);
    const auto merge = [self] {
      if (self) self->_mergeAllPeers();
    };
    m_ffi->abModel().addPeerUpdateListener(merge);
    m_ffi->groupModel().addPeerUpdateListener(merge);
  }
  if (m_app.hasPlatformFFI()) {
    const QPointer<AllPeersLoader> self(this);
    m_eventHandlerRegistered = m_app.platformFFI().registerEventHandler(
        QStringLiteral("callback_query_onlines"), QString::fromLatin1(kKey), coroutineWith([](auto self, const Json& event) -> QCoro::Task<void> {
          if (self) self->_updateOnlineState(event);
          co_return;
        }, self));
  }
}

// Unbinding comes first so that no source can start a merge while the rest is taken down. Setting
// m_disposed last makes the remaining entry points return at once, including a timer callback or a
// core answer that still arrives.
void AllPeersLoader::clear() {
  unbind();
  m_queryTimer->stop();
  m_lastOptions.clear();
  m_rebuild = nullptr;
  m_disposed = true;
}

// May be called at any time, also when nothing is bound: the connection list is then empty, m_ffi
// is null and the handler flag is false. Both init and clear rely on that.
void AllPeersLoader::unbind() {
  for (const QMetaObject::Connection& c : std::as_const(m_listConnections)) disconnect(c);
  m_listConnections.clear();
  if (m_ffi) {
    m_ffi->abModel().removePeerUpdateListener();
    m_ffi->groupModel().removePeerUpdateListener();
  }
  m_ffi = nullptr;
  // Only our own: the registry keeps the first handler of a tag, which may be another loader's.
  if (m_eventHandlerRegistered && m_app.hasPlatformFFI())
    m_app.platformFFI().unregisterEventHandler(QStringLiteral("callback_query_onlines"), QString::fromLatin1(kKey));
  m_eventHandlerRegistered = false;
}

void AllPeersLoader::rebuild(const std::function<void()>& change) {
  // Without a page the change still has to run, since it carries the loader's own state and not
  // just a repaint.
  if (m_rebuild) m_rebuild(change);
  else change();
}

// Runs once: the flags turn away calls made during or after the first load. Later updates come
// through the change signals bound in init, not through this method.
void AllPeersLoader::getAllPeers() {
  if (m_disposed || m_loaded || m_loading) return;
  m_loading = true;
  if (m_ffi && m_app.hasPlatformFFI()) {
    // Their answers come later as list changes, which merge again.
    try {
      // Only empty lists are requested; a list that already has peers is merged as it stands.
      if (m_ffi->recentPeersModel().peers.empty())
        startDetached(core(m_app).mainLoadRecentPeers(), lcAutocomplete(), "mainLoadRecentPeers");
      if (m_ffi->lanPeersModel().peers.empty())
        startDetached(core(m_app).mainLoadLanPeers(), lcAutocomplete(), "mainLoadLanPeers");
    } catch (const std::exception& e) {
      // A failure here is only logged, and the merge below still runs with whatever the lists
      // hold, so the popup does not stay on its spinner.
      qCDebug(lcAutocomplete) << "loading the peer lists failed:" << e.what();
    }
  }
  // Merges at once instead of waiting for the core. The list may be empty at this point, yet it
  // counts as loaded from here on.
  _mergeAllPeers();
}

void AllPeersLoader::_mergeAllPeers() {
  if (m_disposed) return;
  // Stays empty without a session. The rest still runs, so such a window ends up loaded with no
  // peers instead of loading forever.
  PeerList merged;
  if (m_ffi) {
    const Peers& recent = m_ffi->recentPeersModel();
    merged = mergeAutocompletePeers(m_ffi->abModel().allPeers(), m_ffi->groupModel().peers(), m_ffi->lanPeersModel().peers,
                                    recent.peers, recent.ids);
  }
  m_peers = std::move(merged);
  // Raised before the rebuild, so the page already sees the new count when its callback runs.
  ++m_mergeCount;
  // The fresh copies carry the flags of their sources, so the last online answer is laid over them
  // again. Without this, each list change would undo what the core had reported.
  updateAutocompletePeerOnlineStates(m_peers, m_offlineIds, m_onlineIds);
  // The two flags change inside the callback, so the page switches from loading to loaded in the
  // same step in which it shows itself again.
  rebuild([this] {
    m_loading = false;
    m_loaded = true;
  });
}

// Handles the core's answer to a query. Both sets are replaced, not added to, and are kept so that
// the next merge can apply them.
void AllPeersLoader::_updateOnlineState(const Json& event) {
  if (m_disposed) return;
  m_onlineIds = splitAutocompleteAnswerIds(event, "onlines");
  m_offlineIds = splitAutocompleteAnswerIds(event, "offlines");
  const bool peersChanged = updateAutocompletePeerOnlineStates(m_peers, m_offlineIds, m_onlineIds);
  // After a merge the options on offer may still be records of the previous list, which the first
  // call does not reach. Both calls need to run, so their results are stored before they are
  // combined; a short-circuited condition would skip the second one.
  const bool optionsChanged = updateAutocompletePeerOnlineStates(m_lastOptions, m_offlineIds, m_onlineIds);
  // The change itself is empty because the flags are already set; the rebuild only makes the page
  // show them. An answer that alters nothing causes no repaint.
  if (peersChanged || optionsChanged) rebuild([] {});
}

bool AllPeersLoader::queryPending() const { return m_queryTimer->isActive(); }

void AllPeersLoader::queryOnlines(const PeerList& options) {
  if (m_disposed) return;
  // Remembered before any early return, so that an answer still under way can mark the options now
  // on offer.
  m_lastOptions = options;
  const QStringList idList = autocompleteOnlineQueryIds(options);
  const QSet<QString> ids(idList.cbegin(), idList.cend());
  // Each call cancels the one waiting, so fast typing leads to a single query. With key presses at
  // 0, 100 and 200 ms, the query starts at 500 ms for the last options only.
  m_queryTimer->stop();
  if (ids.isEmpty()) return;
  // Compared as sets, so the same ids in another order count as the same question. One id more or
  // less is a new question and is asked without regard to the interval.
  if (ids == m_lastQueriedIds && m_clock->now() - m_lastQueryTime < kSameQueryInterval) return;
  const QPointer<AllPeersLoader> self(this);
  m_queryTimer->start(kQueryDelay, [self, idList] {
    if (!self || self->m_disposed) return;
    startDetached(self->runQuery(idList), lcAutocomplete(), "the autocomplete's online query");
  });
}

namespace {

// A free function that takes its arguments by value: the coroutine frame owns the query function,
// the ids and the callback across the suspension, and nothing depends on the loader staying alive.
QCoro::Task<void> autocompleteQueryTask(QPointer<AllPeersLoader> loader, AllPeersLoader::QueryFunction query,
                                        QStringList ids, std::function<void(QStringList)> done) {
  try {
    co_await query(ids);
  } catch (const WindowEndedSignal&) {
    // The window has ended, so there is nobody to inform: the task stops without a log line.
    co_return;
  } catch (const CoreCallError& e) {
    // The code and message only: the details may carry whatever the core put there.
    qCDebug(lcAutocomplete).noquote() << QStringLiteral("query autocomplete online state failed: ") + e.code() + QLatin1Char(' ') + e.message();
    co_return;
  } catch (const std::exception& e) {
    qCDebug(lcAutocomplete).noquote() << QStringLiteral("query autocomplete online state failed: ") + QString::fromUtf8(e.what());
    co_return;
  }
  // Reached only when the query succeeded. A failed one leaves the remembered ids and time
  // untouched, so it does not start the interval that holds back a repeat. The check also lets the
  // callback use its loader pointer without testing it again.
  if (loader && !loader->disposed()) done(std::move(ids));
}

} // namespace

QCoro::Task<void> AllPeersLoader::runQuery(QStringList ids) {
  // The loader may go while the core answers: the task holds only a guarded pointer to it.
  const QPointer<AllPeersLoader> self(this);
  // The callback shares ownership of the clock, so it does not have to reach through the loader
  // for it.
  const std::shared_ptr<SessionClock> clock = m_clock;
  return autocompleteQueryTask(self, m_query, std::move(ids), [self, clock](QStringList asked) {
    self->m_lastQueriedIds = QSet<QString>(asked.cbegin(), asked.cend());
    self->m_lastQueryTime = clock->now();
  });
}

PeerList autocompleteOptions(AllPeersLoader& loader, const QString& text) {
  if (text.isEmpty()) return {};
  // The placeholder is one record without an id. It makes the option count 1, which gives the
  // popup a height to show its spinner in. No query is started for it.
  if (loader.peers().empty() && !loader.loaded()) return {std::make_shared<Peer>()};
  QString query = text;
  QString withoutBlanks = text;
  withoutBlanks.remove(u' ');
  // A number may be typed in groups: "123 456" is searched as "123456". Text such as "my pc" fails
  // the conversion and keeps its blank, and so do digits too long for a 64-bit number.
  bool number = false;
  withoutBlanks.toLongLong(&number, 10);
  if (number) query = withoutBlanks;
  query = query.toLower();
  PeerList options;
  for (const PeerPtr& peer : loader.peers())
    if (peer->id.toLower().contains(query) || peer->username.toLower().contains(query) ||
        peer->hostname.toLower().contains(query) || peer->alias.toLower().contains(query))
      options.push_back(peer);
  // Called even when nothing matched, since an empty list cancels a query still waiting for
  // earlier text.
  loader.queryOnlines(options);
  return options;
}

// ---- The tile

struct AutocompletePeerTile::Look {
  // Colours, fonts and tinted icons are worked out once and shared by all rows, so painting a row
  // does not look up the theme again.
  QColor cardBackground;
  QColor primary;
  QColor titleText;
  QFont nameFont;
  QFont smallFont;
  // Mutable because paint is const and fills this cache as it goes.
  mutable QHash<QString, QPixmap> icons;

  const QPixmap& icon(const QString& asset, int size, qreal dpr) const {
    // Size and pixel ratio belong to the key: a window moved to a screen with another scale needs
    // its own pixmap.
    const QString key = asset + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + QString::number(dpr);
    auto it = icons.find(key);
    if (it != icons.end()) return *it;
    const QPixmap pixmap = tintedAssetPixmap(asset, Qt::white, size, dpr);
    // The reference points into the hash and holds only until the next insertion, so callers
    // should use it at once, as paint does.
    return *icons.insert(key, pixmap);
  }
};

namespace {

constexpr int kTileTextLeft = 10;
constexpr int kTileColumnTop = 4;
constexpr int kTileNameTop = 2;
constexpr int kTileDotGap = 8;
constexpr int kTileDotPadding = 4; // above and below the dot
constexpr int kTilePicture = 30;
constexpr int kTileIdPadding = 5;

// The name row of a tile: where the dot, the name and the stored id go.
struct TileNameRow {
  QRect row;
  QPointF dot;
  QRect name;
  QString shownName; // cut with an ellipsis to fit
  QRect id;
};

// Works out the name row for both painting and hit testing. For a tile at x 5 and 309 wide, the
// text starts at 5 + 42 + 10 = 57 and ends at 304, the dot's centre is at x 60 and the name begins
// at 71.
TileNameRow tileNameRow(const QRect& tile, const QFontMetrics& nameMetrics, const QFontMetrics& smallMetrics,
                        const QString& name, const QString& idText) {
  TileNameRow out;
  const int left = tile.left() + AutocompletePeerTile::kSquare + kTileTextLeft;
  // QRect's right() is the last pixel inside, hence the + 1 to get the edge; the same correction
  // appears wherever right() is used below.
  const int right = tile.right() + 1 - kTileTextLeft;
  const int height = std::max(2 * AutocompletePeerTile::kDotRadius + 2 * kTileDotPadding, nameMetrics.height());
  out.row = QRect(left, tile.top() + kTileColumnTop + kTileNameTop, std::max(0, right - left), height);
  const int dotY = out.row.top() + height / 2; // on a whole pixel
  out.dot = QPointF(left + AutocompletePeerTile::kDotRadius, dotY);
  const int nameLeft = left + 2 * AutocompletePeerTile::kDotRadius + kTileDotGap;
  // The id's space is set aside first, so a long alias is cut while the id stays whole as long as
  // the row has room. The width is the text, one spare pixel and the padding on both sides.
  const int idWidth = idText.isEmpty() ? 0 : smallMetrics.horizontalAdvance(idText) + 1 + 2 * kTileIdPadding;
  // The id follows the name as it is shown, cut or not.
  const int available = std::max(0, right - nameLeft - idWidth);
  out.shownName = nameMetrics.elidedText(name, Qt::ElideRight, available);
  const int nameWidth = std::min(nameMetrics.horizontalAdvance(out.shownName) + 1, available);
  out.name = QRect(nameLeft, out.row.top(), nameWidth, height);
  if (idWidth > 0)
    out.id = QRect(out.name.right() + 1 + kTileIdPadding, out.row.top(), std::max(0, std::min(idWidth - 2 * kTileIdPadding, right - out.name.right() - 1 - kTileIdPadding)), height);
  return out;
}

} // namespace

AutocompletePeerTile::AutocompletePeerTile(AppContext& app, FFI* session, SelectCallback onSelect, QObject* parent)
    : QStyledItemDelegate(parent), m_app(app), m_session(session), m_onSelect(std::move(onSelect)), m_look(std::make_shared<Look>()) {
  refreshTheme();
}

void AutocompletePeerTile::refreshTheme() {
  const ThemeData theme = MyTheme::of(m_app);
  Look& look = *m_look;
  look.cardBackground = theme.colorScheme.background;
  look.primary = theme.colorScheme.primary;
  look.titleText = theme.text.titleLarge.color.value_or(theme.colorScheme.onBackground);
  look.nameFont = theme.text.titleSmall.font();
  // The small font starts as a copy of the name font, so the family stays the same; it has to be
  // set after it.
  look.smallFont = look.nameFont;
  look.smallFont.setBold(false);
  look.smallFont.setPixelSize(11);
  look.icons.clear();
}

QRect AutocompletePeerTile::tileRect(const QRect& row) {
  return QRect(row.left() + kSideMargin, row.top(), std::max(0, row.width() - 2 * kSideMargin), kTileHeight);
}

QPointF AutocompletePeerTile::dotCentre(const QRect& row) const {
  // The dot does not depend on the texts, so empty ones do. The name font still matters, because
  // its height sets the row's middle.
  return tileNameRow(tileRect(row), QFontMetrics(m_look->nameFont), QFontMetrics(m_look->smallFont), {}, {}).dot;
}

QSize AutocompletePeerTile::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // The viewport's width leaves out the scroll bar, so a tile is not hidden behind it. The height
  // is the same for every row, which the list's uniform item sizes rely on.
  const int width = view ? view->viewport()->width() : option.rect.width();
  return QSize(std::max(1, width), kTileHeight + kGapBelow);
}

void AutocompletePeerTile::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const PeerListModel*>(index.model());
  const PeerPtr peer = model ? model->peerAt(index.row()) : nullptr;
  if (!peer) return;
  const Look& look = *m_look;
  QPainter& p = *painter;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QRect tile = tileRect(option.rect);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);

  QPainterPath whole;
  whole.addRoundedRect(QRectF(tile), 5, 5);
  // The rounded clip applies to the two background fills only; the inner restore lifts it before
  // the picture and the texts are drawn.
  p.save();
  p.setClipPath(whole);
  const QRect square(tile.left(), tile.top(), kSquare, tile.height());
  p.fillRect(square, str2color(peer->id + peer->platform, 0xFE));
  p.fillRect(QRect(square.right() + 1, tile.top(), tile.width() - kSquare, tile.height()), look.cardBackground);
  p.restore();
  const QString asset = platformImageAsset(peer->platform);
  if (!asset.isEmpty())
    p.drawPixmap(square.left() + (kSquare - kTilePicture) / 2, square.top() + (square.height() - kTilePicture) / 2,
                 look.icon(asset, kTilePicture, dpr));

  // The metrics of the device painted on, or the name's width comes out short of its text.
  p.setFont(look.smallFont);
  const QFontMetrics smallMetrics = p.fontMetrics();
  p.setFont(look.nameFont);
  const QFontMetrics nameMetrics = p.fontMetrics();
  // Without an alias the id is the name, in its formatted form. With one, the alias leads and the
  // stored id follows in brackets.
  const QString name = peer->alias.isEmpty() ? formatID(peer->id) : peer->alias;
  const QString idText = peer->alias.isEmpty() ? QString() : QStringLiteral("(") + peer->id + QStringLiteral(")");
  const TileNameRow row = tileNameRow(tile, nameMetrics, smallMetrics, name, idText);
  p.setPen(Qt::NoPen);
  p.setBrush(peerOnlineColor(peer->online));
  p.drawEllipse(row.dot, kDotRadius, kDotRadius);
  p.setFont(look.nameFont);
  p.setPen(look.titleText);
  p.drawText(row.name, Qt::AlignLeft | Qt::AlignVCenter, row.shownName);
  const QColor small = withOpacity(look.titleText, 0.6);
  p.setFont(look.smallFont);
  p.setPen(small);
  if (!idText.isEmpty())
    p.drawText(row.id, Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(idText, Qt::ElideRight, row.id.width()));
  // The tile shows the user even where the cards hide it.
  const QString second = peerCardSecondLine(*peer, false);
  const QRect secondRow(row.row.left(), row.row.bottom() + 1, row.row.width(), smallMetrics.height());
  p.drawText(secondRow, Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(second, Qt::ElideRight, secondRow.width()));

  // Only the colours are needed here, so the translation function is left empty; helpEvent does
  // the reverse and asks for the hint alone.
  const PeerTagDots dots = peerTagDots(*peer, [this](const QString& t) { return currentAbTagColor(m_session.data(), t); }, {});
  if (!dots.colors.isEmpty()) TagPainter(dots.colors, 3).paint(p, QPointF(tile.right() + 1 - 10, tile.top() + 5));

  // The pointer's row and the row the arrows chose.
  if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
    p.setPen(QPen(look.primary, 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole frame
    // inside the tile.
    p.drawRoundedRect(QRectF(tile).adjusted(1, 1, -1, -1), 5, 5);
  }
  p.restore();
}

QString AutocompletePeerTile::onlineTipAt(const QAbstractItemView& view, QPoint at) const {
  // Outside the rows the index is invalid and has no model, so the cast gives null and the result
  // is an empty text.
  const QModelIndex index = view.indexAt(at);
  const auto* model = qobject_cast<const PeerListModel*>(index.model());
  const PeerPtr peer = model ? model->peerAt(index.row()) : nullptr;
  if (!peer) return {};
  const QPointF dot = dotCentre(view.visualRect(index));
  // The dot with the gaps around it, as its own small element.
  if (!QRectF(dot.x() - kDotRadius, dot.y() - kDotRadius - kTileDotPadding, 2 * kDotRadius + kTileDotGap,
              2 * (kDotRadius + kTileDotPadding))
           .contains(at))
    return {};
  return translate(m_app, peer->online ? QStringLiteral("Online") : QStringLiteral("Offline"));
}

bool AutocompletePeerTile::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  const auto* model = qobject_cast<const PeerListModel*>(index.model());
  const PeerPtr peer = model ? model->peerAt(index.row()) : nullptr;
  if (!peer || !event || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  // The dot's text comes from the list's own hover wait (onlineTipAt).
  QString tip;
  // Over the dot the tip stays empty, so the tag hint does not compete with the online text shown
  // there.
  if (tileRect(option.rect).contains(event->pos()) && onlineTipAt(*view, event->pos()).isEmpty())
    tip = peerTagDots(*peer, [](const QString&) { return QColor(); }, [this](const QString& t) { return translate(m_app, t); }).hint;
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  // Tag names are the book's: shown as typed, never read as markup.
  QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
  return true;
}

bool AutocompletePeerTile::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  // Acts on release of the left button, and only inside the tile: a click in the side margins or
  // the gap below a tile selects nothing.
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto* peers = qobject_cast<const PeerListModel*>(model);
    if (mouse->button() == Qt::LeftButton && peers && tileRect(option.rect).contains(mouse->position().toPoint())) {
      // The local pointer keeps the record alive during the callback, even if the list drops its
      // rows meanwhile.
      if (const PeerPtr peer = peers->peerAt(index.row()); peer && m_onSelect) {
        // The callback may take the list down with it: leave the view alone afterwards.
        m_onSelect(peer);
        return true;
      }
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- The popup

AutocompleteOptionsView::AutocompleteOptionsView(AppContext& app, FFI* session, QWidget* field,
                                                 AutocompletePeerTile::SelectCallback onSelect)
    : QFrame(field->window()), m_app(app), m_field(field) {
  setObjectName(QStringLiteral("autocompleteOptions"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground, false);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, int(0.3 * 255)));
  shadow->setBlurRadius(5 * 2);
  shadow->setOffset(0, 1);
  setGraphicsEffect(shadow);

  // The page order is a contract: the list is added first as page 0, the spinner second as page 1.
  // showOptions and showsList use these numbers.
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);

  auto* listPage = new QWidget(this);
  auto* listColumn = new QVBoxLayout(listPage);
  listColumn->setContentsMargins(0, kListTop, 0, 0);
  listColumn->setSpacing(0);
  m_model = new PeerListModel(this);
  m_tile = new AutocompletePeerTile(app, session, std::move(onSelect), this);
  m_list = new QListView(listPage);
  m_list->setObjectName(QStringLiteral("autocompleteList"));
  m_list->setFocusPolicy(Qt::NoFocus);
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setMouseTracking(true);
  m_list->viewport()->setAttribute(Qt::WA_Hover); // the pointer's row gets its frame
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_tile);
  HoverTooltip::install(m_list->viewport(), AutocompletePeerTile::kOnlineTipWaitMs, [this](QPoint at) {
    return m_tile->onlineTipAt(*m_list, at);
  })->leaveOtherTipsToTheStyle();
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setUniformItemSizes(true);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->viewport()->setAutoFillBackground(false);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  listColumn->addWidget(m_list);
  m_stack->addWidget(listPage);

  auto* loadingPage = new QWidget(this);
  auto* loadingColumn = new QVBoxLayout(loadingPage);
  loadingColumn->setContentsMargins(0, 0, 0, 0);
  m_spinner = new CircularProgressIndicator(app, loadingPage);
  m_spinner->setObjectName(QStringLiteral("autocompleteLoading"));
  m_spinner->setStrokeWidth(2);
  loadingColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
  m_stack->addWidget(loadingPage);

  // The popup is a child of the window and no layout places it, so it has to watch the window for
  // size changes itself.
  if (QWidget* top = parentWidget()) top->installEventFilter(this);
  // Hidden explicitly, since a child widget would otherwise appear together with its window.
  hide();
}

AutocompleteOptionsView::~AutocompleteOptionsView() = default;

void AutocompleteOptionsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(MyTheme::of(m_app).scaffoldBackground);
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

bool AutocompleteOptionsView::eventFilter(QObject* watched, QEvent* event) {
  // A hidden popup is skipped; showOptions places it anew before it is shown.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QFrame::eventFilter(watched, event);
}

void AutocompleteOptionsView::place() {
  QWidget* top = parentWidget();
  if (!m_field || !top) return;
  // The field's lower left corner in the window's coordinates. mapTo needs the window to be an
  // ancestor of the field, which holds because the constructor takes the parent from
  // field->window().
  const QPoint at = m_field->mapTo(top, QPoint(0, m_field->height()));
  const int width = std::min(kMaxWidth, m_field->width());
  setGeometry(at.x(), at.y(), width, autocompleteListHeight(m_optionCount));
}

void AutocompleteOptionsView::showOptions(const PeerList& options, bool loaded) {
  // Set before place(), which derives the height from it.
  m_optionCount = int(options.size());
  if (options.empty()) {
    dismiss();
    return;
  }
  // The same rows again (a merge after a list changed): the arrows' choice and the scroll stay.
  const PeerList rows = loaded ? options : PeerList{};
  const bool sameRows = std::equal(rows.begin(), rows.end(), m_model->peers().begin(), m_model->peers().end(),
                                   [](const PeerPtr& a, const PeerPtr& b) { return a->id == b->id; });
  // The choice and the scroll position are read before setPeers, as replacing the rows may lose
  // both. They are put back only if the ids match one by one in the same order; otherwise a kept
  // row number would point at another peer.
  const int chosen = sameRows ? currentRow() : -1;
  const int scroll = m_list->verticalScrollBar()->value();
  m_model->setPeers(rows);
  m_list->selectionModel()->clear();
  if (chosen >= 0) m_list->selectionModel()->setCurrentIndex(m_model->index(chosen), QItemSelectionModel::ClearAndSelect);
  if (sameRows) m_list->verticalScrollBar()->setValue(scroll);
  m_stack->setCurrentIndex(loaded ? 0 : 1);
  place();
  show();
  raise();
}

void AutocompleteOptionsView::refreshRows() {
  m_model->refreshAll();
  m_list->viewport()->update();
}

void AutocompleteOptionsView::dismiss() {
  hide();
  // Emptying the model also removes the chosen row, so currentPeer gives null after the popup
  // closes.
  m_model->setPeers({});
}

bool AutocompleteOptionsView::showsList() const { return isVisible() && m_stack->currentIndex() == 0; }

int AutocompleteOptionsView::currentRow() const {
  const QModelIndexList rows = m_list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void AutocompleteOptionsView::moveCurrent(int step) {
  const int count = m_model->rowCount();
  if (count == 0) return;
  const int current = currentRow();
  // With three rows and none chosen, a step down picks row 0 and a step up picks row 2. From row 2
  // a further step down stays there: the choice does not wrap around.
  const int next = current < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(current + step, 0, count - 1);
  const QModelIndex index = m_model->index(next);
  m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  m_list->scrollTo(index);
}

PeerPtr AutocompleteOptionsView::currentPeer() const {
  const int row = currentRow();
  return row < 0 ? nullptr : m_model->peerAt(row);
}

#include "moc_autocomplete.cpp"
