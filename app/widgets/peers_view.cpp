/*
 * Shows one tab's peers as cards or rows, with an empty page in place of the list when the tab has
 * no peers. A change of the peer list, the search text or the sort leads to rebuild, which
 * matches, cuts and hands the peers to the list model; online events can skip it. Scrolls,
 * resizes, layout changes and rebuilds restart one timer, which tells the online poll which peers
 * are in sight. The subclasses choose the peer list and start its loading or supply a filter.
 * Those filters are cached between changes, so the cache has to be cleared before rebuild runs.
 * The base constructor already rebuilds, so a filter must work before the subclass's own members
 * exist.
 */
#include "widgets/peers_view.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/hover_tooltip.h"
#include "widgets/peer_card.h"
#include "widgets/peer_card_menu.h"
#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/peer_tab_model.h"
#include "models/peers_online_poll.h"
#include "models/session_clock.h"

#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcPeersView, "brisen.home.peers_view")

namespace {

constexpr int kEmptyIconSize = 40;

// The load event's name picks the text to translate. An event not listed, such as one for a
// group's devices, falls through to the general "Empty".
QString peersEmptyMessageKey(const QString& loadEvent) {
  if (loadEvent == u"load_recent_peers") return QStringLiteral("empty_recent_tip");
  if (loadEvent == u"load_fav_peers") return QStringLiteral("empty_favorite_tip");
  if (loadEvent == u"load_lan_peers") return QStringLiteral("empty_lan_tip");
  if (loadEvent == u"load_address_book_peers") return QStringLiteral("empty_address_book_tip");
  return QStringLiteral("Empty");
}

// The list view's own clicks: a click selects in multi-selection mode, so a double click there
// counts as two; outside it a double click connects. A press on the "more" button marks where the
// card's menu opens; the release opens it there.
class PeerCardsListView : public QListView {
public:
  PeerCardsListView(FFI& session, PeerTabModel& tabModel, PeerTabIndex tab, std::function<void()> onScrolled,
                    QWidget* parent)
      : QListView(parent), m_session(session), m_app(session.app()), m_tabModel(tabModel), m_tab(tab),
        m_onScrolled(std::move(onScrolled)) {}

protected:
  // Any button records the row, and empty space gives row -1. The menu position changes only for a
  // press on the "more" button and is kept in window coordinates, because clickRow uses it later,
  // at the release.
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    m_pressedRow = index.row();
    if (index.isValid() && onAction(index, at)) m_menuPosition = viewport()->mapTo(window(), at);
    QListView::mousePressEvent(event);
  }

  // A click counts only when press and release hit the same row: pressed on row 3 and released on
  // row 5, nothing happens. The validity test is needed as well, since a press and a release on
  // empty space would both give row -1 and look equal.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != m_pressedRow) return;
    clickRow(index, event->position().toPoint());
  }

  // Qt sends press, release, double click, release. Returning early in multi-selection mode loses
  // nothing, because both releases still reach mouseReleaseEvent and each one calls clickRow;
  // m_pressedRow keeps its value from the first press. Outside that mode a double click on the
  // "more" button must not connect, hence the onAction test.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || m_tabModel.multiSelectionMode) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || onAction(index, event->position().toPoint())) return;
    // The cast is unchecked: PeersView must give this list a PeerListModel and, for onAction, a
    // PeerCardDelegate.
    const auto* shown = static_cast<const PeerListModel*>(model());
    if (PeerPtr peer = shown->peerAt(index.row()))
      startDetached(connectInPeerTab(m_app, m_session, this, std::move(peer), m_tab), lcPeersView(), "connecting from a card");
  }

  void scrollContentsBy(int dx, int dy) override {
    QListView::scrollContentsBy(dx, dy);
    m_onScrolled();
  }

  // A resize can bring other rows into sight without any scrolling, so it reports through the same
  // callback.
  void resizeEvent(QResizeEvent* event) override {
    QListView::resizeEvent(event);
    m_onScrolled();
  }

private:
  // Works out the button's rectangle from the delegate's current card type and the layout
  // direction, so the hit area follows both. The point must be in viewport coordinates, as
  // visualRect is.
  bool onAction(const QModelIndex& index, QPoint at) const {
    const auto* delegate = static_cast<const PeerCardDelegate*>(itemDelegate());
    const QRect card = PeerCardGeometry::cardRect(delegate->type(), visualRect(index), layoutDirection());
    return PeerCardGeometry::actionRect(delegate->type(), card).contains(at);
  }

  // Outside multi-selection mode a single click does something only on the "more" button;
  // elsewhere on the card it is ignored and connecting is left to the double click. In the mode
  // the whole card, button included, selects.
  void clickRow(const QModelIndex& index, QPoint at) {
    const auto* shown = static_cast<const PeerListModel*>(model());
    const PeerPtr peer = shown->peerAt(index.row());
    if (!peer) return;
    if (!m_tabModel.multiSelectionMode) {
      if (onAction(index, at))
        startDetached(BasePeerCard::make(m_session, *peer, m_tab)->showMenu(this, m_menuPosition), lcPeersView(),
                      "a card's menu");
      return;
    }
    // A range with the left Shift key held, as the main window's key listener tells the model.
    m_tabModel.select(peer);
  }

  FFI& m_session;
  AppContext& m_app;
  PeerTabModel& m_tabModel;
  PeerTabIndex m_tab;
  std::function<void()> m_onScrolled;
  int m_pressedRow = -1;
  QPointF m_menuPosition; // in the window
};

} // namespace

// Reads the stored sort on the first call and afterwards returns the shared state's value, so all
// views of the app use one sort. The reference points into that state and shows later changes.
const QString& loadedPeerSort(AppContext& app) {
  PeerViewState& state = app.peerViewState();
  if (!state.peerSortLoaded) {
    // Set before the read, because set can notify views whose rebuild calls back in here; with the
    // flag still false they would read again. It also means a failed read is not retried, and the
    // sort keeps the value it had.
    state.peerSortLoaded = true;
    try {
      state.peerSort.set(core(app).getLocalUiOption(QStringLiteral("peer-sorting")));
    } catch (const std::exception& e) {
      qCDebug(lcPeersView) << "peer-sorting:" << e.what();
    }
  }
  return state.peerSort();
}

PeersView::PeersView(FFI& session, Peers& peers, PeerTabIndex tab, Options options, QWidget* parent)
    : QWidget(parent), m_session(session), m_app(session.app()), m_peers(peers), m_tab(tab),
      m_options(std::move(options)), m_tabModel(session.peerTabModel()) {
  AppContext& app = m_app;
  setObjectName(QStringLiteral("peersView"));
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);

  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("peersEmpty"));
  auto* emptyColumn = new QVBoxLayout(m_empty);
  emptyColumn->addStretch(1);
  auto* face = new QLabel(m_empty);
  face->setObjectName(QStringLiteral("peersEmptyFace"));
  emptyColumn->addWidget(face, 0, Qt::AlignHCenter);
  emptyColumn->addSpacing(10);
  m_emptyText = new QLabel(m_empty);
  m_emptyText->setObjectName(QStringLiteral("peersEmptyText"));
  m_emptyText->setAlignment(Qt::AlignCenter);
  m_emptyText->setWordWrap(true);
  // The icon is drawn on a transparent pixmap and then filled with SourceIn, which recolours only
  // the pixels already drawn. Without the transparent fill first, the whole 40 by 40 square could
  // take the label colour. The inner block ends the painter before the pixmap is handed to the
  // label.
  MyTheme::followTheme(app, m_empty, [face, text = m_emptyText](const ThemeData& theme) {
    QPixmap facePixmap(kEmptyIconSize, kEmptyIconSize);
    facePixmap.fill(Qt::transparent);
    {
      QPainter p(&facePixmap);
      QSvgRenderer(QStringLiteral(":/assets/face_sad.svg")).render(&p, QRectF(0, 0, kEmptyIconSize, kEmptyIconSize));
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(facePixmap.rect(), theme.tabBarLabelColor);
    }
    face->setPixmap(facePixmap);
    QPalette labelPalette = text->palette();
    labelPalette.setColor(QPalette::WindowText, theme.tabBarLabelColor);
    text->setPalette(labelPalette);
  });
  emptyColumn->addWidget(m_emptyText);
  emptyColumn->addStretch(1);
  m_stack->addWidget(m_empty);

  // Single shot with a zero interval: it fires once control is back in the event loop, so a burst
  // of scroll events gives one update. This also lets the list be created before m_poll, since a
  // timer started during construction fires only after the constructor has set the poll.
  m_visibleTimer = new QTimer(this);
  m_visibleTimer->setSingleShot(true);
  m_visibleTimer->setInterval(0);
  connect(m_visibleTimer, &QTimer::timeout, this, [this] { m_poll->setVisible(visibleIds()); });

  auto* list = new PeerCardsListView(m_session, m_tabModel, tab, [this] { scheduleVisibleUpdate(); }, this);
  m_list = list;
  m_list->setObjectName(QStringLiteral("peersList"));
  m_list->setFrameShape(QFrame::NoFrame);
  // What is selected lives in PeerTabModel and is changed by clickRow, so Qt's own selection stays
  // off to avoid a second, differing one.
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets the view measure one item and reuse its size, which holds only while the delegate gives
  // every row the same size.
  m_list->setUniformItemSizes(true);
  m_list->setMouseTracking(true);
  m_list->viewport()->setAttribute(Qt::WA_Hover);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Cards wrap and list rows take the viewport's width: nothing scrolls sideways.
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setResizeMode(QListView::Adjust);
  // All rows are laid out in one go instead of in batches, so visibleIds can ask for the rectangle
  // of any row.
  m_list->setLayoutMode(QListView::SinglePass);
  m_list->setMovement(QListView::Static);
  m_list->viewport()->setAutoFillBackground(false);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_model = new PeerListModel(this);
  m_delegate = new PeerCardDelegate(app, m_session, m_tabModel, tab, this);
  m_list->setModel(m_model);
  m_list->setItemDelegate(m_delegate);
  HoverTooltip::install(m_list->viewport(), kTooltipDelayMs,
                        [this](QPoint at) { return m_delegate->toolTipAt(*m_list, at); });
  m_stack->addWidget(m_list);

  m_clock = m_options.clock ? m_options.clock : std::make_shared<QtSessionClock>();
  // The poll decides when to ask and this callback does the asking. The try covers an exception
  // thrown by the call itself, which would otherwise escape into the poll.
  m_poll = std::make_unique<PeersOnlinePoll>(m_clock, [this](const QStringList& ids) {
    try {
      startDetached(core(m_app).queryOnlines(ids), lcPeersView(), "queryOnlines");
    } catch (const std::exception& e) {
      qCDebug(lcPeersView) << "queryOnlines:" << e.what();
    }
  });
  // The view and the app are passed as parameters because the coroutine's frame keeps those,
  // whereas captures would die with this temporary lambda. The QPointer turns null if the view is
  // deleted during the wait, and then the poll is not started. The app is a plain pointer and must
  // outlive the call.
  startDetached(
      [](QPointer<PeersView> self, AppContext* app) -> QCoro::Task<void> {
        const bool publicServer = co_await core(*app).mainIsUsingPublicServer();
        if (self) self->m_poll->start(publicServer);
      }(QPointer<PeersView>(this), &app),
      lcPeersView(), "mainIsUsingPublicServer");

  PeerViewState& state = app.peerViewState();
  // Read before listening: its first read sets it, which would rebuild in the middle of a rebuild.
  loadedPeerSort(app);
  state.peerCardUiType.subscribe(this, [this](PeerUiType type) { applyCardType(type); });
  state.peerSearchText.subscribe(this, [this](const QString&) { rebuild(); });
  state.peerSort.subscribe(this, [this](const QString&) { rebuild(); });
  connect(&m_peers, &Peers::changed, this, &PeersView::onListChanged);
  // A change in the tab model, such as another selected peer, only needs a repaint; the rows stay
  // as they are.
  connect(&m_tabModel, &PeerTabModel::changed, m_list->viewport(), qOverload<>(&QWidget::update));
  app.themeMode().subscribe(this, [this](ThemeMode) {
    m_delegate->refreshTheme();
    m_list->viewport()->update();
  });
  app.windowManager().addListener(this);

  applyCardType(state.peerCardUiType());
  // Fills the view with whatever the list already holds. It calls m_options.filter while a
  // subclass is still under construction, so a filter must not reach into that subclass's members.
  rebuild();
}

// The window manager was given this object as a listener in the constructor and must let go of it
// before it is gone.
PeersView::~PeersView() { m_app.windowManager().removeListener(this); }

// Empty whenever the list page is showing, even though the label keeps its last text.
QString PeersView::emptyText() const { return m_stack->currentWidget() == m_empty ? m_emptyText->text() : QString(); }

// In list mode the invalid QSize turns the grid off and rows follow one another downwards. In the
// other two modes the cell is the card plus the gaps, so spacing stays 0 or the gaps would be
// counted twice. A new layout puts other rows in sight, so the poll's list is renewed too.
void PeersView::applyCardType(PeerUiType type) {
  if (type == PeerUiType::list) {
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(false);
    m_list->setGridSize(QSize());
    m_list->setSpacing(0);
  } else {
    const QSize card = type == PeerUiType::grid ? PeerCardGeometry::kGridSize : PeerCardGeometry::kTileSize;
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setSpacing(0);
    m_list->setGridSize(card + QSize(PeerCardGeometry::kGridSpacingX, PeerCardGeometry::kSpacingY));
  }
  m_list->doItemsLayout();
  scheduleVisibleUpdate();
}

// The short path skips matching and sorting altogether. It needs at least one row: if peers exist
// but none is shown, because the list was empty before or the search matched nothing, the full
// rebuild runs.
void PeersView::onListChanged() {
  // Online flags alone keep the rows, unless the rows are sorted by them.
  if (m_peers.event == UpdateEvent::online && !m_peers.peers.empty() && m_model->rowCount() > 0 &&
      loadedPeerSort(m_app) != u"Status") {
    m_model->refreshAll();
    return;
  }
  rebuild();
}

// Brings the model, the tab model's cached peers and the visible page into line with the peer
// list, and emits rebuilt on both paths. With no peers at all it clears the first two and shows
// the empty page; a search without a match stays on the list page with no rows.
void PeersView::rebuild() {
  if (m_peers.peers.empty()) {
    m_model->setPeers({});
    m_tabModel.setCurrentTabCachedPeers({});
    m_emptyText->setText(translate(m_app, peersEmptyMessageKey(m_peers.loadEvent)));
    m_stack->setCurrentWidget(m_empty);
    emit rebuilt();
    return;
  }
  PeerViewState& state = m_app.peerViewState();
  const QString sortKey = loadedPeerSort(m_app);
  // A stored key outside the known values is overwritten in the options with the first known one.
  // The write runs detached, and the key in hand is still the one passed to matchPeers below.
  if (!peerSortTypeValues().contains(sortKey)) {
    try {
      startDetached(core(m_app).setLocalUiOption(QStringLiteral("peer-sorting"), peerSortTypeValues().first()),
                    lcPeersView(), "peer-sorting");
    } catch (const std::exception& e) {
      qCDebug(lcPeersView) << "peer-sorting:" << e.what();
    }
  }
  PeerList shown = matchPeers(state.peerSearchText(), sortKey, m_peers.peers, m_peers.loadEvent, m_tab, m_options.filter);
  // The cut comes after matching, so a search covers the whole list and not just its first
  // kMaxPeers entries. The tab model receives the same cut list as the rows.
  if (shown.size() > size_t(kMaxPeers)) shown.resize(size_t(kMaxPeers));
  m_tabModel.setCurrentTabCachedPeers(shown);
  QStringList ids;
  // The ids have to be collected here, because shown is moved into the model just below and can't
  // be read afterwards.
  if (m_peers.event == UpdateEvent::load) {
    ids.reserve(qsizetype(shown.size()));
    for (const PeerPtr& p : shown) ids << p->id;
  }
  m_model->setPeers(std::move(shown));
  m_stack->setCurrentWidget(m_list);
  if (m_peers.event == UpdateEvent::load) m_poll->loaded(ids);
  scheduleVisibleUpdate();
  emit rebuilt();
}

// A row counts as visible even if only part of it lies in the viewport. On the empty page the
// answer is an empty list. The cost grows with the number of rows, which rebuild limits to
// kMaxPeers.
QStringList PeersView::visibleIds() const {
  QStringList ids;
  if (m_stack->currentWidget() != m_list) return ids;
  const QRect area = m_list->viewport()->rect();
  const int rows = m_model->rowCount();
  for (int row = 0; row < rows; ++row) {
    const QRect rect = m_list->visualRect(m_model->index(row));
    if (rect.isValid() && rect.intersects(area)) ids << m_model->peerAt(row)->id;
  }
  return ids;
}

// Starting a running timer restarts it, so repeated calls before it fires still end in one update.
void PeersView::scheduleVisibleUpdate() {
  if (m_visibleTimer) m_visibleTimer->start();
}

void PeersView::onWindowFocus() { m_poll->windowFocused(); }
void PeersView::onWindowBlur() { m_poll->windowBlurred(); }
void PeersView::onWindowRestore() { m_poll->windowRestored(); }

RecentPeersView::RecentPeersView(FFI& session, Options options, QWidget* parent)
    : PeersView(session, session.recentPeersModel(), PeerTabIndex::recent, std::move(options), parent) {
  // Loading starts after the base constructor has connected to the list's changed signal, so the
  // loaded peers arrive through onListChanged.
  startDetached(core(app()).mainLoadRecentPeers(), lcPeersView(), "mainLoadRecentPeers");
}

FavoritePeersView::FavoritePeersView(FFI& session, Options options, QWidget* parent)
    : PeersView(session, session.favoritePeersModel(), PeerTabIndex::fav, std::move(options), parent) {
  startDetached(core(app()).mainLoadFavPeers(), lcPeersView(), "mainLoadFavPeers");
}

DiscoveredPeersView::DiscoveredPeersView(FFI& session, Options options, QWidget* parent)
    : PeersView(session, session.lanPeersModel(), PeerTabIndex::lan, std::move(options), parent) {
  AppContext& app = this->app();
  // The discovery begins only after the load has finished, and an exception from the load skips
  // it. The task holds just the app and no view, so it can go on after the view is deleted.
  startDetached(
      [](AppContext* app) -> QCoro::Task<void> {
        co_await core(*app).mainLoadLanPeers();
        co_await core(*app).mainDiscover();
      }(&app),
      lcPeersView(), "mainLoadLanPeers");
}

// ---- The address book's and the accessible devices' views

namespace {

// Replaces any filter the caller had put in the options; the other options pass through.
PeersView::Options peersViewWithFilter(PeersView::Options options, std::function<bool(const Peer&)> filter) {
  options.filter = std::move(filter);
  return options;
}

} // namespace

// No selected tag lets every peer through. The untagged choice is handled apart from the real tags
// and wins even in intersection mode: with kUntagged and "work" selected, a peer without tags
// passes. With "a" and "b" selected, a peer tagged only "a" passes in union mode but not in
// intersection mode.
bool AddressBookPeersView::_hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool intersection) {
  if (selectedTags.isEmpty()) return true;
  QStringList real = selectedTags;
  real.removeAll(kUntagged);
  if (selectedTags.contains(kUntagged) && peerTags.isEmpty()) return true;
  // Only kUntagged was selected and this peer has tags. Without this line all_of over an empty
  // list would be true and let the peer in.
  if (real.isEmpty()) return false;
  if (intersection) return std::all_of(real.begin(), real.end(), [&](const QString& tag) { return peerTags.contains(tag); });
  return std::any_of(real.begin(), real.end(), [&](const QString& tag) { return peerTags.contains(tag); });
}

// The selection and the switch as they stand, read once per rebuild rather than once per peer.
struct AddressBookPeersView::TagFilter {
  explicit TagFilter(const AbModel& model) : model(model) {}
  const AbModel& model;
  // Empty means the selection must be read again at the next accepts call. Whatever changes the
  // selected tags, the switch or the current book has to reset it, or peers are judged by the old
  // choice.
  std::optional<std::pair<QStringList, bool>> made;
  bool accepts(const Peer& peer) {
    if (!made) made.emplace(model.current().selectedTags(), model.filterByIntersection());
    return _hitTag(made->first, peer.tags, made->second);
  }
};

// Makes the filter before delegating, so it exists when the base constructor first rebuilds.
AddressBookPeersView::AddressBookPeersView(FFI& session, Options options, QWidget* parent)
    : AddressBookPeersView(session, std::make_shared<TagFilter>(session.abModel()), std::move(options), parent) {}

// The lambda holds its own copy of the shared pointer, because the base constructor calls it
// before m_filter is initialised. Bases are initialised before members, so moving filter into
// m_filter afterwards is fine.
AddressBookPeersView::AddressBookPeersView(FFI& session, std::shared_ptr<TagFilter> filter, Options options, QWidget* parent)
    : PeersView(session, session.abModel().peersModel(), PeerTabIndex::ab,
                peersViewWithFilter(std::move(options), [filter](const Peer& peer) { return filter->accepts(peer); }), parent),
      m_filter(std::move(filter)) {
  AbModel& ab = session.abModel();
  ab.filterByIntersection.subscribe(this, [this](bool) { selectionChanged(); });
  ab.currentName_.subscribe(this, [this](const QString&) {
    followCurrentBook();
    selectionChanged();
  });
  ab.addressBooks.subscribe(this, [this](const AbBooks&) {
    followCurrentBook();
    m_filter->made.reset();
  });
  followCurrentBook();
}

// The order matters: rebuild asks the filter about the peers, so a cache not yet cleared would
// give the old result.
void AddressBookPeersView::selectionChanged() {
  m_filter->made.reset();
  rebuild();
}

// The subscription to the selected tags is tied to a small watcher object, so deleting that object
// drops the previous book's subscription without touching those made on the view itself.
void AddressBookPeersView::followCurrentBook() {
  delete m_bookWatch;
  m_bookWatch = new QObject(this);
  // The book itself may be replaced by a pull of the list; the watch goes with the next change.
  session().abModel().current().selectedTags.subscribe(m_bookWatch, [this](const QStringList&) { selectionChanged(); });
}

// Takes a snapshot of the model. A user is found by name or display name but stored by name:
// searching "ann" finds user "u7" shown as "Anna", and accepts then matches peers whose loginName
// is "u7". Users and groups are gathered only when there is a search text, as accepts doesn't need
// them otherwise.
MyGroupFilter MyGroupFilter::of(const GroupModel& model) {
  MyGroupFilter f;
  f.search = model.searchAccessibleItemNameText().toLower();
  f.selected = model.selectedAccessibleItemName();
  f.selectedIsGroup = model.isSelectedDeviceGroup();
  if (!f.search.isEmpty()) {
    for (const UserPayload& user : model.users())
      if (user.name.toLower().contains(f.search) || user.displayNameOrName().toLower().contains(f.search))
        f.foundUsers.insert(user.name);
    for (const DeviceGroupPayload& group : model.deviceGroups()) f.groups.insert(group.name);
  }
  return f;
}

// Search and selection must both pass. For the search it is enough that the peer's user was found,
// or that its device group's name contains the text and is one of the model's groups. The
// selection is an exact, case-sensitive comparison with either the group or the user name.
bool MyGroupFilter::accepts(const Peer& peer) const {
  if (!search.isEmpty()) {
    const bool found = foundUsers.contains(peer.loginName) ||
                       (peer.device_group_name.toLower().contains(search) && groups.contains(peer.device_group_name));
    if (!found) return false;
  }
  if (selected.isEmpty()) return true;
  return selectedIsGroup ? peer.device_group_name == selected : peer.loginName == selected;
}

// The filter made once per change of the model; the base view asks it for every peer.
struct MyGroupPeerView::FilterCache {
  explicit FilterCache(const GroupModel& model) : model(model) {}
  const GroupModel& model;
  // Empty until the next get, which builds the snapshot once for all peers of a rebuild. The model
  // is kept by reference and must outlive the cache.
  std::optional<MyGroupFilter> made;
  const MyGroupFilter& get() {
    if (!made) made = MyGroupFilter::of(model);
    return *made;
  }
};

MyGroupPeerView::MyGroupPeerView(FFI& session, Options options, QWidget* parent)
    : MyGroupPeerView(session, std::make_shared<FilterCache>(session.groupModel()), std::move(options), parent) {}

// As with the address book's view, the lambda owns a share of the cache because the base
// constructor already filters through it before m_cache is set.
MyGroupPeerView::MyGroupPeerView(FFI& session, std::shared_ptr<FilterCache> cache, Options options, QWidget* parent)
    : PeersView(session, session.groupModel().peersModel(), PeerTabIndex::group,
                peersViewWithFilter(std::move(options), [cache](const Peer& peer) { return cache->get().accepts(peer); }),
                parent),
      m_cache(std::move(cache)) {
  GroupModel& group = session.groupModel();
  // Clears the cache before rebuilding, so the new rows are judged by a fresh snapshot. Each
  // subscription below keeps its own copy of this small lambda.
  const auto changed = [this] {
    m_cache->made.reset();
    rebuild();
  };
  group.searchAccessibleItemNameText.subscribe(this, [changed](const QString&) { changed(); });
  group.selectedAccessibleItemName.subscribe(this, [changed](const QString&) { changed(); });
  group.isSelectedDeviceGroup.subscribe(this, [changed](bool) { changed(); });
  // The devices of a pull come with their own load event, which rebuilds.
  group.users.subscribe(this, [this](const std::vector<UserPayload>&) { m_cache->made.reset(); });
  group.deviceGroups.subscribe(this, [this](const std::vector<DeviceGroupPayload>&) { m_cache->made.reset(); });
}

// Answers from the same cached snapshot as the rows, so a peer tested here gets the verdict the
// list gave it, and the call may build the snapshot if none is held.
bool MyGroupPeerView::filter(const Peer& peer) const { return m_cache->get().accepts(peer); }

#include "moc_peers_view.cpp"
