/*
 * Builds the context menu of a peer card and carries out what its entries ask for.
 * BasePeerCard::make picks a card kind for the tab; showMenu then awaits that kind's
 * _buildMenuItems, turns the entries into popup rows and opens them at the pointer. A click runs
 * an entry's action, which mostly starts one of the coroutines here detached, with a shared
 * pointer that keeps the card while the core, the address book or a dialog answers. Because the
 * app can go away during such a wait, code that resumes asks alive(), or tests its QPointer,
 * before it touches the app or session again.
 */
#include "widgets/peer_card_menu.h"

#include "common/formatter/id_formatter.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_address_book.h"
#include "widgets/dialog_extra_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/popup_menu.h"
#include "widgets/toast.h"
#include "widgets/option_write.h"
#include "context/app_context.h"
#include "generated_bridge/core_string_list.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/deep_links.h"
#include "models/ffi.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcPeerCardMenu, "brisen.home.peer_card_menu")

namespace {

// QColor::fromRgba takes the top byte as alpha, so the leading FF is what makes these colours
// opaque; a value written without it would be fully transparent.
constexpr QRgb kCardMenuBlue = 0xFF0071FF;
constexpr QRgb kCardMenuRed = 0xFFF44336;
constexpr int kCardMenuIconSize = 19; // a 24 icon at 0.8
constexpr int kCardMenuIconGap = 4;   // from the row's right edge
// As high as the rows set in cardMenuConfig, 20, and wider than the 19 icon so that the pencil is
// easier to hit. Change the two heights together.
constexpr QSize kRdpPencilSize{40, 20};
// Used for both the read and the write of the relay switch, and also passed to option2bool and
// bool2option, so the two conversions work on the same option.
constexpr const char* kForceRelayKey = "force-always-relay";
constexpr const char* kRequestApproval = "request-approval";

MenuConfig cardMenuConfig() {
  MenuConfig config;
  config.commonColor = QColor::fromRgba(kCardMenuBlue);
  config.height = 20;
  config.dividerHeight = 3;
  return config;
}

// Draws the SVG, then recolours it. The pixmap is allocated in device pixels but painted in
// logical ones: size 19 at a ratio of 2 gives 38 by 38 real pixels, still addressed as 0 to 19.
QPixmap cardMenuSvg(const QString& path, const QColor& color, int size, qreal dpr) {
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  // A new QPixmap holds undefined pixels. They must be cleared first, since the recolouring below
  // relies on the alpha that is left outside the drawn shape.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  QSvgRenderer(path).render(&p, QRectF(0, 0, size, size));
  // SourceIn keeps the alpha already in the pixmap and replaces its colour, so the fill tints only
  // the drawn shape, soft edges included. Only the SVG's shape counts here, not its own colours.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRectF(0, 0, size, size), color);
  return pixmap;
}

// A row of the card's menu: its text and, at the row's end, an icon or a button of its own. The
// row runs the entry's action like a text button; the trailing button takes its own clicks.
class CardMenuEntry : public MenuEntryBase {
public:
  // Made once the row's text style is known.
  using Trailing = std::function<QWidget*(QWidget* row, const MenuTextStyle& style)>;

  // dismissOnClicked is set for every entry of this class; the row action in build closes the menu
  // through tryPop before it runs proc.
  CardMenuEntry(QString text, std::optional<QColor> textColor, std::function<void()> proc, Trailing trailing)
      : MenuEntryBase({.dismissOnClicked = true}), text(std::move(text)), textColor(textColor), proc(std::move(proc)),
        trailing(std::move(trailing)) {}

  QString text;
  std::optional<QColor> textColor; // none: the menu's style
  // Run after the menu was asked to close. It may be empty, in which case a click just closes the
  // menu.
  std::function<void()> proc;
  // May be empty, or may return null; build then leaves the row's end bare.
  Trailing trailing;

  std::vector<PopupMenuEntry*> build(AppContext& app, const MenuConfig& config) override {
    auto* item = new MenuEntryButtonItem(app, config, BasePeerCard::kMenuPadding);
    auto* row = static_cast<QHBoxLayout*>(item->row()->layout());
    // Works out the style anew at each call, from the item's theme at that moment. A colour given
    // to the entry wins over the theme's, which keeps the Delete row red through a theme change.
    const auto style = [item, color = textColor] {
      MenuTextStyle s = menuEnabledStyle(item->theme());
      if (color) s.color = *color;
      return s;
    };
    auto* label = new MenuText(text, style(), item->row());
    // Lets clicks on the text fall through to the row, which holds the action; otherwise the label
    // would be the widget under the pointer.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 0, Qt::AlignLeading | Qt::AlignVCenter);
    row->addStretch(1);
    if (trailing)
      if (QWidget* end = trailing(item->row(), style())) row->addWidget(end, 0, Qt::AlignTrailing | Qt::AlignVCenter);
    // The row action holds this pointer, so the entry and its proc stay valid for as long as the
    // row can be clicked, even if the list of entries is dropped earlier.
    auto self = std::static_pointer_cast<CardMenuEntry>(shared_from_this());
    item->setRowAction([item, self] {
      // Closing comes first, so that a dialog or toast started by proc does not open under a menu
      // that is still up.
      self->tryPop(item);
      if (self->proc) self->proc();
    });
    // Only the label follows the theme. A trailing widget received its style once, when the row
    // was built, and keeps that colour until the menu is built again.
    item->setThemeFollower([label, style] { label->setTextStyle(style()); });
    return {item};
  }
};

// Returns a maker rather than a widget, because the row and its device pixel ratio exist only once
// build runs. Without a colour of its own the icon takes the row's text colour.
CardMenuEntry::Trailing cardTrailingIcon(QString path, std::optional<QColor> color) {
  return [path, color](QWidget* row, const MenuTextStyle& style) -> QWidget* {
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("cardMenuIcon"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setContentsMargins(0, 0, kCardMenuIconGap, 0);
    icon->setPixmap(cardMenuSvg(path, color.value_or(style.color), kCardMenuIconSize, row->devicePixelRatioF()));
    return icon;
  };
}

QString cardTerminalText(AppContext& app, const QString& key) { return translate(app, key) + QStringLiteral(" (beta)"); }

// ---- The actions. Each keeps its card; a core call that fails ends it there.

QCoro::Task<bool> cardReadForceRelay(QPointer<AppContext> app, QString id) {
  // The switch holds no card, only a QPointer to the app, so that pointer is the guard here. With
  // the app gone the switch reads as off.
  if (!app) co_return false;
  const QString key = QString::fromLatin1(kForceRelayKey);
  const QString value = co_await core(*app).mainGetPeerOption(id, key);
  co_return option2bool(key, value);
}

QCoro::Task<void> cardWriteForceRelay(QPointer<AppContext> app, QString id, bool on) {
  if (!app) co_return;
  const QString key = QString::fromLatin1(kForceRelayKey);
  // The switch reads the store when the menu opens again.
  const bool stored = co_await writeOrShowStored(*app, core(*app).mainSetPeerOption(id, key, app->buildFlags().bool2option(key, on)));
  // The toast needs both a write that went through and an app that survived the wait; the QPointer
  // is tested again because the app may have been destroyed meanwhile.
  if (stored && app) showToast(*app, translate(*app, QStringLiteral("Successful")));
}

void cardSuccessToast(AppContext& app) { showToast(app, translate(app, QStringLiteral("Successful"))); }

void cardFailureToast(AppContext& app) {
  ToastOptions options;
  options.kind = ToastKind::error;
  showToast(app, translate(app, QStringLiteral("Failed")), options);
}

// A failed call shows nothing: the toast waits for the core's answer.
QCoro::Task<void> cardCreateShortcut(std::shared_ptr<BasePeerCard> card) {
  co_await core(card->app()).mainCreateShortcut(card->peer().id);
  if (card->alive()) cardSuccessToast(card->app());
}

// The parameters are taken by value so that the coroutine's frame owns them. The dialog callback
// that starts this returns at the first suspension, and references into it would dangle from then
// on.
QCoro::Task<void> cardApplyRename(std::shared_ptr<BasePeerCard> card, QString id, QString name) {
  // On the address book tab the book is changed first and the core's alias second, with no toast
  // or reload from here. On the other tabs only the core's alias is set, followed by the toast and
  // _update.
  if (card->tab() == PeerTabIndex::ab) {
    co_await card->session().abModel().changeAlias(id, name);
    if (!card->alive()) co_return;
    co_await core(card->app()).mainSetPeerAlias(id, name);
    co_return;
  }
  co_await core(card->app()).mainSetPeerAlias(id, name);
  if (!card->alive()) co_return;
  cardSuccessToast(card->app());
  // Virtual: recent and favourite cards reload their list here so that the new name shows, while
  // the base version does nothing.
  co_await card->_update();
}

QCoro::Task<void> cardRename(std::shared_ptr<BasePeerCard> card) {
  const QString id = card->peer().id;
  // Virtual as well: an address book card answers from the book, the others from the core's stored
  // option. The result fills the dialog and is what the new name is compared with.
  const QString alias = co_await card->_getAlias(id);
  if (!card->alive()) co_return;
  co_await renameDialog(card->app(), alias, [card, id, alias](QString name) {
    name = name.trimmed();
    // Nothing is stored for an unchanged name: with the alias "Office", typing " Office " trims to
    // the same text and stops here. Clearing the field does go on, as an empty alias.
    if (name == alias || !card->alive()) return;
    startDetached(cardApplyRename(card, id, name), lcPeerCardMenu(), "renaming a peer");
  });
}

QCoro::Task<void> cardForgetPassword(std::shared_ptr<BasePeerCard> card) {
  const QString id = card->peer().id;
  // An empty hash stands for no password. The returned flag is kept until the end, because the
  // toast depends on the book while the core's call below runs either way.
  const bool bookChanged = co_await card->session().abModel().changePersonalHashPassword(id, QString());
  if (!card->alive()) co_return;
  // The core forgets its password whatever the book answered.
  co_await core(card->app()).mainForgetPassword(id);
  if (!card->alive()) co_return;
  // Three outcomes: a changed book gives the success toast; an unchanged one gives the failure
  // toast on the address book tab, where the book is what the user is looking at; on other tabs
  // nothing is shown.
  if (bookChanged) cardSuccessToast(card->app());
  else if (card->tab() == PeerTabIndex::ab) cardFailureToast(card->app());
}

QCoro::Task<void> cardAddFavorite(std::shared_ptr<BasePeerCard> card) {
  const QString id = card->peer().id;
  QStringList favs = (co_await core(card->app()).mainGetFav()).toStringList();
  if (!card->alive()) co_return;
  // The whole list is read, extended and written back. The test keeps an id from being listed
  // twice; a peer that is already a favourite skips the write but still gets the success toast.
  if (!favs.contains(id)) {
    favs << id;
    co_await core(card->app()).mainStoreFav(favs);
    if (!card->alive()) co_return;
  }
  cardSuccessToast(card->app());
}

QCoro::Task<void> cardRemoveFavorite(std::shared_ptr<BasePeerCard> card, std::function<QCoro::Task<void>(AppContext&)> reload) {
  QStringList favs = (co_await core(card->app()).mainGetFav()).toStringList();
  if (!card->alive()) co_return;
  // removeAll drops every copy of the id and returns how many it found. At 0 the stored list is
  // already right, so the write and the reload are skipped and only the toast follows.
  if (favs.removeAll(card->peer().id) > 0) {
    co_await core(card->app()).mainStoreFav(favs);
    if (!card->alive()) co_return;
    // An empty std::function throws when called, so the reload is tested first. It is awaited,
    // which puts the toast after the reload, and the card is checked once more after that wait.
    if (reload) co_await reload(card->app());
    if (!card->alive()) co_return;
  }
  cardSuccessToast(card->app());
}

QCoro::Task<void> cardReloadFavorites(AppContext& app) { co_await core(app).mainLoadFavPeers(); }

// Started, not awaited: the list comes back as the core's load event.
void cardStartReload(QCoro::Task<void> task) { startDetached(std::move(task), lcPeerCardMenu(), "reloading a peer list"); }

// What deleting means depends on the tab the card was opened from: the same peer may be removed
// from the recent peers, from the favourites, from the discovered ones or from the address book.
QCoro::Task<void> cardDeletePeer(std::shared_ptr<BasePeerCard> card) {
  const QString id = card->peer().id;
  // Used only for the first call of a branch, before anything has suspended. Later calls fetch the
  // bridge again through the card after alive() has been checked, as this reference may be stale
  // by then.
  TavrisolImpl& bridge = core(card->app());
  switch (card->tab()) {
  case PeerTabIndex::recent:
    co_await bridge.mainRemovePeer(id);
    if (card->alive()) cardStartReload(core(card->app()).mainLoadRecentPeers());
    break;
  // Only the favourites list is changed; the peer itself is not removed from the core. If the id
  // was not listed, nothing is stored or reloaded.
  case PeerTabIndex::fav: {
    QStringList favs = (co_await bridge.mainGetFav()).toStringList();
    if (!card->alive()) co_return;
    if (favs.removeAll(id) > 0) {
      co_await core(card->app()).mainStoreFav(favs);
      if (card->alive()) cardStartReload(core(card->app()).mainLoadFavPeers());
    }
    break;
  }
  case PeerTabIndex::lan:
    co_await bridge.mainRemoveDiscovered(id);
    if (card->alive()) cardStartReload(core(card->app()).mainLoadLanPeers());
    break;
  case PeerTabIndex::ab:
    // Awaits the book's own deletion. This tab is left out of the toast below, so nothing is
    // reported from here.
    co_await card->session().abModel().deletePeers({id});
    break;
  // MyGroupPeerCard offers no Delete entry, so its menu does not lead here; the case keeps the
  // switch complete over the tabs.
  case PeerTabIndex::group:
    break;
  }
  if (card->alive() && card->tab() != PeerTabIndex::ab) cardSuccessToast(card->app());
}

QCoro::Task<void> cardConfirmDelete(std::shared_ptr<BasePeerCard> card) {
  const Peer& peer = card->peer();
  // The title names the peer as the user knows it, by alias or else by formatted id: an alias of
  // "Office" gives Delete "Office"? in English. It is put together before the first suspension,
  // while the reference to the peer is certain to be valid.
  const QString name = peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
  const QString title = translate(card->app(), QStringLiteral("Delete")) + QStringLiteral(" \"") + name + QStringLiteral("\"?");
  // The callback hands the deletion's task back to the dialog instead of starting it detached, and
  // its copy of the card keeps the card for as long as the dialog holds the callback.
  co_await deleteConfirmDialog(card->app(), [card]() { return cardDeletePeer(card); }, title);
}

QCoro::Task<void> cardChangeTags(std::shared_ptr<BasePeerCard> card, QStringList tags) {
  co_await card->session().abModel().changeTagForPeers({card->peer().id}, std::move(tags));
}

void cardShowExistIn(AppContext& app, const QStringList& names) {
  // The names are copied into the builder, because the caller's list is a temporary that is gone
  // once this function returns, and the dialog is shown detached.
  DialogBuilder<bool> builder = [&app, names](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* text = plainLabel(names.join(QStringLiteral(", ")));
    text->setObjectName(QStringLiteral("existIn"));
    text->setWordWrap(true);
    // There is nothing to decide in this dialog, so the OK button, submit and cancel share one
    // closer and give the same result.
    auto done = [close] { close(true); };
    auto* ok = dialog_parts::button(app, QStringLiteral("OK"), done, false, DialogIcon::check);
    return new CustomAlertDialog(app, {.title = dialog_parts::plainTitle(app, QStringLiteral("Exist in")),
                                       .content = text,
                                       .actions = QList<QWidget*>{ok},
                                       .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                       .onSubmit = done,
                                       .onCancel = done});
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

} // namespace

// ---- BasePeerCard

BasePeerCard::BasePeerCard(FFI& session, const Peer& peer, PeerTabIndex tab)
    : m_app(&session.app()), m_session(&session), m_peer(std::make_shared<const Peer>(peer)), m_tab(tab) {}

BasePeerCard::~BasePeerCard() = default;

// Cards must be owned by a shared_ptr, since their methods call shared_from_this, which throws
// std::bad_weak_ptr otherwise. Create them here rather than on the stack.
std::shared_ptr<BasePeerCard> BasePeerCard::make(FFI& session, const Peer& peer, PeerTabIndex tab) {
  switch (tab) {
  case PeerTabIndex::recent: return std::make_shared<RecentPeerCard>(session, peer);
  case PeerTabIndex::fav: return std::make_shared<FavoritePeerCard>(session, peer);
  case PeerTabIndex::lan: return std::make_shared<DiscoveredPeerCard>(session, peer);
  case PeerTabIndex::ab: return std::make_shared<AddressBookPeerCard>(session, peer);
  case PeerTabIndex::group: return std::make_shared<MyGroupPeerCard>(session, peer);
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can still warn when a tab is added without a case.
  return std::make_shared<RecentPeerCard>(session, peer);
}

QCoro::Task<QString> BasePeerCard::_getAlias(QString id) {
  co_return co_await core(app()).mainGetPeerOption(id, QStringLiteral("alias"));
}

QCoro::Task<void> BasePeerCard::_update() { co_return; }

// The user model's empty name means that nobody is logged in. It decides whether most kinds of
// card offer "Add to address book".
bool BasePeerCard::isLoggedIn() const { return !session().userModel().userName().isEmpty(); }

// Fills the caller's list as well as returning the rows, so that the entries live in showMenu's
// frame while the rows built from them are on screen. The list must outlive this coroutine; the
// caller ensures that by awaiting it.
QCoro::Task<std::vector<PopupMenuEntry*>> BasePeerCard::_buildPopupMenuEntry(QWidget* context, Entries& entries) {
  const auto self = shared_from_this();
  entries = co_await _buildMenuItems(context);
  // The app is needed to build the rows, so a card that is no longer alive yields an empty list,
  // which showMenu deals with through its own check.
  if (!alive()) co_return std::vector<PopupMenuEntry*>{};
  co_return buildMenuItems(app(), entries, cardMenuConfig());
}

QCoro::Task<void> BasePeerCard::showMenu(QWidget* context, QPointF position) {
  // Keeps the card until the menu has closed, even if the widget that asked for it lets go of its
  // pointer during one of the waits.
  const auto self = shared_from_this();
  const QPointer<QWidget> contextRef(context);
  Entries entries;
  std::vector<PopupMenuEntry*> items = co_await _buildPopupMenuEntry(context, entries);
  // The context widget may have been destroyed while the entries were being collected. The rows
  // are raw pointers still owned here, so they must be deleted on this way out; otherwise they
  // pass to the popup.
  if (!alive() || !contextRef || !contextRef->window()) {
    qDeleteAll(items);
    co_return;
  }
  const QRectF window(contextRef->window()->rect());
  // The leading :: is needed because the member of the same name hides the free function. Using
  // one point for both corners gives a rectangle of no size, so the menu is placed by the pointer;
  // position must be in the window's coordinates, like the window rectangle.
  co_await ::showMenu(app(), std::move(items), RelativeRect::fromRect(QRectF(position, position), window),
                      PopupMenuRoute::kDefaultElevation);
}

// Wraps an action so that it runs only for a living card and receives that card as its argument.
// Actions can therefore be plain lambdas without a capture of their own, and the entry holds the
// reference that keeps the card.
std::shared_ptr<MenuEntryBase> BasePeerCard::cardEntry(QString text, std::function<void(std::shared_ptr<BasePeerCard>)> action,
                                                       QString icon) {
  std::optional<QColor> none;
  return std::make_shared<CardMenuEntry>(
      std::move(text), none,
      [card = shared_from_this(), action] {
        if (card->alive() && action) action(card);
      },
      icon.isEmpty() ? CardMenuEntry::Trailing() : cardTrailingIcon(icon, none));
}

// ---- The connection entries

std::shared_ptr<MenuEntryBase> BasePeerCard::_connectCommonAction(QWidget* context, QString text, PeerConnectKinds kinds,
                                                                  bool isTerminalRunAsAdmin) {
  // The menu may outlive the widget it was opened from. QPointer turns null when that widget is
  // destroyed, so the connection gets null instead of a dangling pointer.
  const QPointer<QWidget> contextRef(context);
  return cardEntry(std::move(text), [contextRef, kinds, isTerminalRunAsAdmin](std::shared_ptr<BasePeerCard> card) {
    // Must come before the connection starts: the connect call gets the same kinds as for a plain
    // terminal, so this setting is the only thing that tells the two apart.
    if (isTerminalRunAsAdmin) setEnvTerminalAdmin(card->app());
    // The connection gets its own Peer, copied from the card's, because the card holds its peer as
    // const and shared.
    startDetached(connectInPeerTab(card->app(), card->session(), contextRef.data(), std::make_shared<Peer>(card->peer()), card->tab(), kinds),
                  lcPeerCardMenu(), "connecting from a card's menu");
  });
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_connectAction(QWidget* context) {
  QString text = translate(app(), QStringLiteral("Connect"));
  // The alias names the card: the id tells which peer it is.
  if (!peer().alias.isEmpty()) text += QStringLiteral(" ") + peer().id;
  return _connectCommonAction(context, text);
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_transferFileAction(QWidget* context) {
  return _connectCommonAction(context, translate(app(), QStringLiteral("Transfer file")), {.isFileTransfer = true});
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_viewCameraAction(QWidget* context) {
  return _connectCommonAction(context, translate(app(), QStringLiteral("View camera")), {.isViewCamera = true});
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_terminalAction(QWidget* context) {
  return _connectCommonAction(context, cardTerminalText(app(), QStringLiteral("Terminal")), {.isTerminal = true});
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_terminalRunAsAdminAction(QWidget* context) {
  return _connectCommonAction(context, cardTerminalText(app(), QStringLiteral("Terminal (Run as administrator)")),
                              {.isTerminal = true}, true);
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_tcpTunnelingAction(QWidget* context) {
  return _connectCommonAction(context, translate(app(), QStringLiteral("TCP tunneling")), {.isTcpTunneling = true});
}

// Made without cardEntry, because the row ends in a button instead of an icon. The row connects,
// while the pencil opens the RDP settings.
std::shared_ptr<MenuEntryBase> BasePeerCard::_rdpAction(QWidget* context) {
  const QPointer<QWidget> contextRef(context);
  const auto card = shared_from_this();
  const auto pencil = [card](QWidget* row, const MenuTextStyle& style) -> QWidget* {
    auto* button = new QToolButton(row);
    button->setObjectName(QStringLiteral("rdpSettings"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(kRdpPencilSize);
    button->setIconSize(QSize(kCardMenuIconSize, kCardMenuIconSize));
    button->setIcon(extraDialogIcon(ExtraDialogIcon::edit, style.color, kCardMenuIconSize));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    // The button is not transparent to the mouse, so it takes the click and the row's connect
    // action does not run. It therefore has to close the menu itself, before the dialog opens. As
    // the context object, it also ends the connection when it is destroyed.
    QObject::connect(button, &QToolButton::clicked, button, [button, card] {
      if (PopupMenuRoute* route = PopupMenuRoute::of(button); route && route->canPop()) route->pop();
      if (!card->alive()) return;
      startDetached(_rdpDialog(card->app(), card->peer().id), lcPeerCardMenu(), "the RDP settings dialog");
    });
    return button;
  };
  return std::make_shared<CardMenuEntry>(
      translate(app(), QStringLiteral("RDP")), std::nullopt,
      [card, contextRef] {
        if (!card->alive()) return;
        startDetached(connectInPeerTab(card->app(), card->session(), contextRef.data(), std::make_shared<Peer>(card->peer()), card->tab(),
                                       {.isRDP = true}),
                      lcPeerCardMenu(), "connecting from a card's menu");
      },
      pencil);
}

// Offers the connection kinds again with the approval login method set. The platform tests match
// those in _buildConnectionMenuItems and should change with them: a Windows peer gets seven
// entries, an Android one four, any other platform five. RDP is a plain entry here, without the
// pencil.
std::shared_ptr<MenuEntryBase> BasePeerCard::_requestApprovalAction(QWidget* context) {
  const QString platform = peer().platform;
  Entries entries{
      _connectCommonAction(context, translate(app(), QStringLiteral("Connect")), {.loginMethod = QString::fromLatin1(kRequestApproval)}),
      _connectCommonAction(context, translate(app(), QStringLiteral("Transfer file")),
                           {.isFileTransfer = true, .loginMethod = QString::fromLatin1(kRequestApproval)}),
      _connectCommonAction(context, translate(app(), QStringLiteral("View camera")),
                           {.isViewCamera = true, .loginMethod = QString::fromLatin1(kRequestApproval)}),
      _connectCommonAction(context, cardTerminalText(app(), QStringLiteral("Terminal")),
                           {.isTerminal = true, .loginMethod = QString::fromLatin1(kRequestApproval)}),
  };
  if (platform == u"Windows")
    entries.push_back(_connectCommonAction(context, cardTerminalText(app(), QStringLiteral("Terminal (Run as administrator)")),
                                           {.isTerminal = true, .loginMethod = QString::fromLatin1(kRequestApproval)}, true));
  if (platform != u"Android")
    entries.push_back(_connectCommonAction(context, translate(app(), QStringLiteral("TCP tunneling")),
                                           {.isTcpTunneling = true, .loginMethod = QString::fromLatin1(kRequestApproval)}));
  if (platform == u"Windows")
    entries.push_back(_connectCommonAction(context, translate(app(), QStringLiteral("RDP")),
                                           {.isRDP = true, .loginMethod = QString::fromLatin1(kRequestApproval)}));
  return std::make_shared<MenuEntrySubMenu>(translate(app(), QStringLiteral("Request approval")), std::move(entries),
                                            kMenuPadding);
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_forceAlwaysRelayAction() {
  // The switch holds the app and the id instead of the card: its reader and writer need nothing
  // else, and they check the app themselves.
  const QPointer<AppContext> appRef = m_app;
  const QString id = peer().id;
  MenuEntryOptions options;
  options.dismissOnClicked = true;
  return std::make_shared<MenuEntrySwitch>(
      SwitchType::scheckbox, translate(app(), QStringLiteral("Always connect via relay")),
      [appRef, id] { return cardReadForceRelay(appRef, id); }, [appRef, id](bool on) { return cardWriteForceRelay(appRef, id, on); },
      kMenuPadding, options);
}

// The block that opens the menu of each kind of card. Platform names are compared exactly, case
// included, and an unknown or empty one counts as neither Windows nor Android. With the divider,
// the submenu and the relay switch that makes ten items for Windows, seven for Android and eight
// otherwise.
BasePeerCard::Entries BasePeerCard::_buildConnectionMenuItems(QWidget* context) {
  const QString platform = peer().platform;
  Entries entries{_connectAction(context), _transferFileAction(context), _viewCameraAction(context), _terminalAction(context)};
  if (platform == u"Windows") entries.push_back(_terminalRunAsAdminAction(context));
  if (platform != u"Android") entries.push_back(_tcpTunnelingAction(context));
  if (platform == u"Windows") entries.push_back(_rdpAction(context));
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_requestApprovalAction(context));
  entries.push_back(_forceAlwaysRelayAction());
  return entries;
}

// ---- The other entries

std::shared_ptr<MenuEntryBase> BasePeerCard::_createShortCutAction() {
  return cardEntry(translate(app(), QStringLiteral("Create desktop shortcut")), [](std::shared_ptr<BasePeerCard> card) {
    startDetached(cardCreateShortcut(card), lcPeerCardMenu(), "creating a desktop shortcut");
  });
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_renameAction() {
  return cardEntry(translate(app(), QStringLiteral("Rename")), [](std::shared_ptr<BasePeerCard> card) {
    startDetached(cardRename(card), lcPeerCardMenu(), "renaming a peer");
  });
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_unrememberPasswordAction() {
  return cardEntry(translate(app(), QStringLiteral("Forget Password")), [](std::shared_ptr<BasePeerCard> card) {
    startDetached(cardForgetPassword(card), lcPeerCardMenu(), "forgetting a password");
  });
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_addFavAction() {
  return cardEntry(
      translate(app(), QStringLiteral("Add to Favorites")),
      [](std::shared_ptr<BasePeerCard> card) { startDetached(cardAddFavorite(card), lcPeerCardMenu(), "adding a favourite"); },
      QStringLiteral(":/assets/star_outline.svg"));
}

// The optional reload runs after the stored list has changed. The favourites tab passes one, as
// the removed card is part of the list on show; the other kinds pass none.
std::shared_ptr<MenuEntryBase> BasePeerCard::_rmFavAction(std::function<QCoro::Task<void>(AppContext&)> reload) {
  return cardEntry(
      translate(app(), QStringLiteral("Remove from Favorites")),
      [reload](std::shared_ptr<BasePeerCard> card) {
        startDetached(cardRemoveFavorite(card, reload), lcPeerCardMenu(), "removing a favourite");
      },
      QStringLiteral(":/assets/peer_tab_fav.svg"));
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_addToAb() {
  return cardEntry(translate(app(), QStringLiteral("Add to address book")), [](std::shared_ptr<BasePeerCard> card) {
    // The dialog takes a list of peers, so the card's peer goes in as a list of one, copied before
    // the task starts.
    startDetached(addPeersToAbDialog(card->app(), card->session().abModel(), {card->peer()}), lcPeerCardMenu(),
                  "adding a peer to an address book");
  });
}

std::shared_ptr<MenuEntryBase> BasePeerCard::_wolAction() {
  return cardEntry(translate(app(), QStringLiteral("WOL")), [](std::shared_ptr<BasePeerCard> card) {
    // The core's call is started directly; nothing waits for its answer and no toast follows.
    startDetached(core(card->app()).mainWol(card->peer().id), lcPeerCardMenu(), "waking a peer");
  });
}

// Made without cardEntry, because that one gives neither the text nor the icon a colour of its
// own. The click only opens the confirmation; cardDeletePeer runs once that is accepted.
std::shared_ptr<MenuEntryBase> BasePeerCard::_removeAction() {
  const QColor red = QColor::fromRgba(kCardMenuRed);
  return std::make_shared<CardMenuEntry>(
      translate(app(), QStringLiteral("Delete")), red,
      [card = shared_from_this()] {
        if (card->alive()) startDetached(cardConfirmDelete(card), lcPeerCardMenu(), "deleting a peer");
      },
      [red](QWidget* row, const MenuTextStyle&) -> QWidget* {
        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("cardMenuIcon"));
        // Without this the bin icon would be under the pointer in place of the row, as with the
        // text label in build.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setContentsMargins(0, 0, kCardMenuIconGap, 0);
        icon->setPixmap(extraDialogIcon(ExtraDialogIcon::deleteBin, red, kCardMenuIconSize)
                            .pixmap(QSize(kCardMenuIconSize, kCardMenuIconSize), row->devicePixelRatioF()));
        return icon;
      });
}

// ---- The kinds

QCoro::Task<BasePeerCard::Entries> RecentPeerCard::_buildMenuItems(QWidget* context) {
  // Two core calls follow. This pointer keeps the card across them and contextRef notices if the
  // widget goes; an empty list is returned once alive() fails.
  const auto self = shared_from_this();
  const QPointer<QWidget> contextRef(context);
  const QString id = peer().id;
  const QStringList favs = (co_await core(app()).mainGetFav()).toStringList();
  if (!alive()) co_return Entries{};
  const bool hasPassword = co_await core(app()).mainPeerHasPassword(id);
  if (!alive()) co_return Entries{};
  Entries entries = _buildConnectionMenuItems(contextRef.data());
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_createShortCutAction());
  entries.push_back(_renameAction());
  // Offered only when the core holds a password for this peer, so there is something to forget.
  if (hasPassword) entries.push_back(_unrememberPasswordAction());
  // The label is settled while the menu is being built, but the action reads the list again when
  // clicked, so a change made in between is not overwritten.
  entries.push_back(favs.contains(id) ? _rmFavAction() : _addFavAction());
  if (isLoggedIn()) entries.push_back(_addToAb());
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_removeAction());
  co_return entries;
}

QCoro::Task<void> RecentPeerCard::_update() { co_await core(app()).mainLoadRecentPeers(); }

// Like the recent menu, except that the favourites list is not fetched: a card on this tab is
// taken to be a favourite, so only the removal is offered, and it reloads the list.
QCoro::Task<BasePeerCard::Entries> FavoritePeerCard::_buildMenuItems(QWidget* context) {
  const auto self = shared_from_this();
  const QPointer<QWidget> contextRef(context);
  const bool hasPassword = co_await core(app()).mainPeerHasPassword(peer().id);
  if (!alive()) co_return Entries{};
  Entries entries = _buildConnectionMenuItems(contextRef.data());
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_createShortCutAction());
  entries.push_back(_renameAction());
  if (hasPassword) entries.push_back(_unrememberPasswordAction());
  entries.push_back(_rmFavAction(cardReloadFavorites));
  if (isLoggedIn()) entries.push_back(_addToAb());
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_removeAction());
  co_return entries;
}

QCoro::Task<void> FavoritePeerCard::_update() { co_await core(app()).mainLoadFavPeers(); }

// Found peers get the wake entry, but no rename and no password entry, so the core is not asked
// whether it has a password.
QCoro::Task<BasePeerCard::Entries> DiscoveredPeerCard::_buildMenuItems(QWidget* context) {
  const auto self = shared_from_this();
  const QPointer<QWidget> contextRef(context);
  const QStringList favs = (co_await core(app()).mainGetFav()).toStringList();
  if (!alive()) co_return Entries{};
  Entries entries = _buildConnectionMenuItems(contextRef.data());
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_wolAction());
  entries.push_back(_createShortCutAction());
  entries.push_back(favs.contains(peer().id) ? _rmFavAction() : _addFavAction());
  if (isLoggedIn()) entries.push_back(_addToAb());
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_removeAction());
  co_return entries;
}

// Everything comes from the address book model in memory and nothing here suspends, so the
// references to the book and its peer stay valid throughout. A co_await added in between would
// need the same alive() checks as the other kinds, and a new lookup afterwards.
QCoro::Task<BasePeerCard::Entries> AddressBookPeerCard::_buildMenuItems(QWidget* context) {
  AbModel& ab = session().abModel();
  const BaseAb& book = ab.current();
  const bool canWrite = book.canWrite();
  const bool personal = book.isPersonal();
  const PeerPtr inBook = book.findPeer(peer().id);
  // The book's record is preferred, as it may be newer than the copy the card was made with; the
  // card's own peer stands in when the book no longer has the id.
  const Peer& bookPeer = inBook ? *inBook : peer();
  Entries entries = _buildConnectionMenuItems(context);
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_createShortCutAction());
  if (canWrite) {
    entries.push_back(_renameAction());
    // Personal and shared books keep the password differently: a personal one is judged by the
    // peer's hash, a shared one by its password field. That is why the two entries exclude each
    // other.
    if (personal && !bookPeer.hash.isEmpty()) entries.push_back(_unrememberPasswordAction());
    if (!personal) entries.push_back(_changeSharedAbPassword(!bookPeer.password.isEmpty()));
    if (!book.tags().isEmpty()) entries.push_back(_editTagAction());
    entries.push_back(_editNoteAction());
  }
  QStringList writable = ab.addressBooksCanWrite();
  // A peer shown in the current book need not be added to it again. With "Personal" and "Team"
  // writable and "Team" open, "Personal" remains and the entry is shown; with only "Team" writable
  // it is left out.
  if (session().peerTabModel().currentTab == int(PeerTabIndex::ab)) writable.removeAll(ab.currentName());
  if (!writable.isEmpty()) entries.push_back(_addToAb());
  entries.push_back(_existIn());
  // A book that cannot be written to gets no Delete entry, and no divider left dangling at the end
  // of the menu.
  if (canWrite) {
    entries.push_back(std::make_shared<MenuEntryDivider>());
    entries.push_back(_removeAction());
  }
  co_return entries;
}

// Renaming here starts from the alias in the book, which can differ from the one in the core's
// options. A peer that is not found gives an empty string.
QCoro::Task<QString> AddressBookPeerCard::_getAlias(QString id) {
  const PeerPtr inBook = session().abModel().find(id);
  co_return inBook ? inBook->alias : QString();
}

std::shared_ptr<MenuEntryBase> AddressBookPeerCard::_editTagAction() {
  return cardEntry(translate(app(), QStringLiteral("Edit Tag")), [](std::shared_ptr<BasePeerCard> card) {
    AbModel& ab = card->session().abModel();
    // The dialog starts from the peer's present tags, read at the click. The callback returns a
    // task, so the dialog can follow the change until the book has answered.
    editAbTagDialog(card->app(), ab, ab.getPeerTags(card->peer().id),
                    [card](QStringList tags) { return cardChangeTags(card, std::move(tags)); });
  });
}

std::shared_ptr<MenuEntryBase> AddressBookPeerCard::_editNoteAction() {
  return cardEntry(translate(app(), QStringLiteral("Edit note")), [](std::shared_ptr<BasePeerCard> card) {
    editAbPeerNoteDialog(card->app(), card->session().abModel(), card->peer().id);
  });
}

// hasPassword only chooses the label; the action is the same for setting and for changing.
std::shared_ptr<MenuEntryBase> AddressBookPeerCard::_changeSharedAbPassword(bool hasPassword) {
  const QString text = hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set shared password");
  return cardEntry(translate(app(), text), [](std::shared_ptr<BasePeerCard> card) {
    AbModel& ab = card->session().abModel();
    // Looked up again at the click, since the book may have changed while the menu was open. If
    // the peer has left the book, the card's copy is used.
    const PeerPtr inBook = ab.find(card->peer().id);
    setSharedAbPasswordDialog(card->app(), ab, ab.current().name(), inBook ? *inBook : card->peer());
  });
}

std::shared_ptr<MenuEntryBase> AddressBookPeerCard::_existIn() {
  return cardEntry(translate(app(), QStringLiteral("Exist in")), [](std::shared_ptr<BasePeerCard> card) {
    cardShowExistIn(card->app(), card->session().abModel().idExistIn(card->peer().id));
  });
}

// The shortest menu: it reads no favourites or password state and has no rename or delete. It does
// not suspend, so context is used directly, without a QPointer.
QCoro::Task<BasePeerCard::Entries> MyGroupPeerCard::_buildMenuItems(QWidget* context) {
  Entries entries = _buildConnectionMenuItems(context);
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(_createShortCutAction());
  if (isLoggedIn()) entries.push_back(_addToAb());
  co_return entries;
}
