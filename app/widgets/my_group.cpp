/*
 * Builds the panel that lists accessible device groups and users beside the view of their devices.
 * Data flows one way: the search field and row taps write to the group model, whose observers then
 * reload the rows, repaint the list or choose another page. Rows hold plain data, while the
 * highlight and the "Me" badge are worked out at paint time, so a change of selection or account
 * needs a repaint and no rebuild. The constructor creates the widgets first, then subscribes, then
 * lays out the body and picks the page, because the later steps use the earlier widgets.
 */
#include "widgets/my_group.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/login.h"
#include "widgets/progress_indicator.h"
#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/user_model.h"

#include <QAction>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMyGroup, "brisen.home.my_group")

namespace {

constexpr QRgb kMyGroupIconColor = 0xFF0071FF;
constexpr int kMyGroupAvatar = 20;
constexpr int kMyGroupIcon = 19;


} // namespace

// labelCount is how many users kept by the search share this label. With two users called "Ann",
// named ann1 and ann2, the rows read "Ann (@ann1)" and "Ann (@ann2)". A blank display name gets no
// suffix even when the count is above one, since the label is then the name itself.
QString myGroupUserLabel(const UserPayload& user, int labelCount) {
  const QString label = user.displayNameOrName();
  if (labelCount > 1 && !user.displayName.trimmed().isEmpty())
    return user.displayName + QStringLiteral(" (@") + user.name + QLatin1Char(')');
  return label;
}

// Cutting at the first grapheme boundary keeps a surrogate pair or a letter with combining marks
// whole, where left(1) could split it. If no boundary is found the cut falls back to one code
// unit. Upper-casing comes last and may lengthen the result, as "ß" becomes "SS".
QString myGroupInitial(const QString& label) {
  if (label.isEmpty()) return QString();
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
  const qsizetype end = graphemes.toNextBoundary();
  return label.left(end > 0 ? end : 1).toUpper();
}

// ---- The list

MyGroupListModel::MyGroupListModel(GroupModel& group, std::function<QString()> ownName, QObject* parent)
    : QAbstractListModel(parent), m_group(group), m_ownName(std::move(ownName)) {
  reload();
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int MyGroupListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant MyGroupListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
  const Row& row = m_rows[size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole:
  case labelRole: return row.label;
  case Qt::ToolTipRole: return row.label;
  case kindRole: return row.isGroup;
  case nameRole: return row.name;
  // The name must be non-empty because ownName returns an empty string while nobody is signed in,
  // and that would match a nameless row. Groups are ruled out even when one shares the user's
  // name.
  case meRole: return !row.isGroup && !row.name.isEmpty() && m_ownName && row.name == m_ownName();
  default: return {};
  }
}

// Filters groups by name and users by name or label, ignoring case; an empty search keeps
// everything. Users take two passes, because a label can be settled only once all kept users have
// been counted. The counts cover kept users alone: if "Ann" is the display name of both ann and
// bob, searching for "bob" leaves one row, labelled plain "Ann".
void MyGroupListModel::reload() {
  const QString search = m_group.searchAccessibleItemNameText().toLower();
  std::vector<Row> rows;
  for (const DeviceGroupPayload& g : m_group.deviceGroups())
    if (search.isEmpty() || g.name.toLower().contains(search)) rows.push_back({true, g.name, g.name});
  // These pointers borrow from the model's user list, so that list must not change until the
  // labels have been built from them.
  std::vector<const UserPayload*> users;
  QHash<QString, int> labelCounts;
  for (const UserPayload& u : m_group.users()) {
    const QString label = u.displayNameOrName();
    if (!search.isEmpty() && !u.name.toLower().contains(search) && !label.toLower().contains(search)) continue;
    users.push_back(&u);
    ++labelCounts[label];
  }
  for (const UserPayload* u : users) rows.push_back({false, u->name, myGroupUserLabel(*u, labelCounts.value(u->displayNameOrName()))});
  // The new rows are complete before the reset begins, so the swap is all that happens between the
  // two calls and views never read a half-built list.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

MyGroupRowDelegate::MyGroupRowDelegate(AppContext& app, GroupModel& group, QObject* parent)
    : QStyledItemDelegate(parent), m_app(app), m_group(group) {}

// The constant height is what lets the list view turn on uniform item sizes; a height that varied
// by row would break that setting.
QSize MyGroupRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

void MyGroupRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ThemeData theme = MyTheme::of(m_app);
  const ColorThemeExtension colors = MyTheme::color(m_app);
  const bool isGroup = index.data(MyGroupListModel::kindRole).toBool();
  const QString name = index.data(MyGroupListModel::nameRole).toString();
  const QString label = index.data(MyGroupListModel::labelRole).toString();
  const QRect rect = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Both the kind and the name must match, so a group and a user with the same name are not
  // highlighted together.
  const bool selected = m_group.isSelectedDeviceGroup() == isGroup && m_group.selectedAccessibleItemName() == name;
  if (selected) painter->fillRect(rect, colors.highlight);
  else if (option.state.testFlag(QStyle::State_MouseOver)) painter->fillRect(rect, theme.hoverColor);
  // Drawn after the background fills, which would otherwise cover this bottom pixel row.
  painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colors.divider);

  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // QRect::center() rounds down, and the + 1 makes up for it. In a 32-pixel row starting at 0 the
  // centre is 15, so the box begins at 15 - 10 + 1 = 6 and leaves 6 pixels free above and below.
  const QRect box(rect.left() + 6, rect.center().y() - kMyGroupAvatar / 2 + 1, kMyGroupAvatar, kMyGroupAvatar);
  if (isGroup) {
    const QPixmap icon = tintedAssetPixmap(QStringLiteral("assets/peer_tab_group.svg"), QColor::fromRgba(kMyGroupIconColor), kMyGroupIcon, dpr);
    painter->drawPixmap(box.left() + (box.width() - kMyGroupIcon) / 2, box.top() + (box.height() - kMyGroupIcon) / 2, icon);
  } else {
    painter->setPen(Qt::NoPen);
    // The colour comes from the name and not the label, so a new display name does not change it.
    painter->setBrush(str2color(name, 0xAF));
    painter->drawEllipse(QRectF(box));
    QFont initialFont = painter->font();
    initialFont.setPixelSize(11);
    painter->setFont(initialFont);
    painter->setPen(Qt::white);
    // An empty label has no first character: the avatar stays a plain circle.
    painter->drawText(box, Qt::AlignCenter, myGroupInitial(label));
  }

  QFont font = option.font;
  font.setPixelSize(14);
  painter->setFont(font);
  const QFontMetrics metrics(font);
  // The right edge of the space left for the label. The badge, when there is one, is placed
  // against it first and then moves it left, so a long label is elided before it reaches the
  // badge.
  int right = rect.right() - 6;
  const bool me = index.data(MyGroupListModel::meRole).toBool();
  if (me) {
    QFont badgeFont = font;
    badgeFont.setPixelSize(12);
    const QString text = translate(m_app, QStringLiteral("Me"));
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(text) + 10;
    const QRect badge(right - badgeWidth, rect.center().y() - 8, badgeWidth, 17);
    QColor tint = colors.me;
    tint.setAlphaF(0.1);
    painter->setPen(QPen(colors.me, 1));
    painter->setBrush(tint);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps its straight
    // edges sharp under antialiasing.
    painter->drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter->setFont(badgeFont);
    painter->setPen(colors.me);
    painter->drawText(badge, Qt::AlignCenter, text);
    // The label below is elided with the metrics of this font, so it must also be drawn with it
    // and not with the smaller badge font.
    painter->setFont(font);
    right = badge.left() - 6;
  }
  // For a row 140 wide starting at 0 and without a badge, right is 133 and box.right() is 25, so
  // the label starts at 33 and has 133 - 25 - 8 = 100 pixels. The clamp to 0 covers rows too
  // narrow for any text.
  const QRect text(box.right() + 8, rect.top(), std::max(0, right - box.right() - 8), rect.height());
  painter->setPen(option.palette.color(QPalette::WindowText));
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(label, Qt::ElideRight, text.width()));
  painter->restore();
}

// ---- The panel

MyGroup::MyGroup(FFI& session, PeersView::Options viewOptions, QWidget* parent)
    : QWidget(parent), m_session(session), m_app(session.app()), m_group(session.groupModel()) {
  AppContext& app = m_app;
  setObjectName(QStringLiteral("MyGroup"));
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);

  auto* loginPage = new QWidget(this);
  auto* loginColumn = new QVBoxLayout(loginPage);
  auto* login = new QPushButton(translate(app, QStringLiteral("Login")), loginPage);
  login->setObjectName(QStringLiteral("groupLogin"));
  connect(login, &QPushButton::clicked, this, [this] { startDetached(loginDialog(m_app, m_session), lcMyGroup(), "the login dialog"); });
  loginColumn->addWidget(login, 0, Qt::AlignCenter);
  // The button is kept, not its page: refreshState() reaches the page through parentWidget(), so
  // the button must stay a direct child of loginPage. The spinner below follows the same rule.
  m_login = login;
  m_stack->addWidget(loginPage);

  m_networkError = netWorkErrorWidget(app, m_session.userModel(), this);
  m_stack->addWidget(m_networkError);

  auto* spinnerPage = new QWidget(this);
  auto* spinnerColumn = new QVBoxLayout(spinnerPage);
  m_spinner = new CircularProgressIndicator(app, spinnerPage);
  m_spinner->setObjectName(QStringLiteral("groupSpinner"));
  spinnerColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
  m_stack->addWidget(spinnerPage);

  m_content = new QWidget(this);
  m_content->setObjectName(QStringLiteral("groupContent"));
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  GroupModel& group = m_group;
  m_banner = buildErrorBanner(app, [&group] { group.groupLoadError.set(QString()); }, group.groupLoadError, group.groupLoading,
                              m_content);
  m_banner->setObjectName(QStringLiteral("groupLoadError"));
  column->addWidget(m_banner);
  // Left without a layout here; rebuildBody() takes the missing layout as the sign of its first
  // run.
  m_body = new QWidget(m_content);
  column->addWidget(m_body, 1);
  m_stack->addWidget(m_content);

  // Needs m_body as the parent, and creates m_rows and m_list, which the callbacks in
  // followModels() use.
  m_left = buildLeftColumn();
  m_view = new MyGroupPeerView(session, std::move(viewOptions), m_body);

  followModels();
  rebuildBody();
  refreshState();
}

// The left column: the search field over the list.
QWidget* MyGroup::buildLeftColumn() {
  AppContext& app = m_app;
  auto* left = new QFrame(m_body);
  left->setObjectName(QStringLiteral("groupLeft"));
  // The selector names this one frame because QListView is also a QFrame, and a bare QFrame rule
  // would put the border round the list too.
  left->setStyleSheet(QStringLiteral("QFrame#groupLeft { border: 1px solid %1; border-radius: 8px; }")
                          .arg(MyTheme::color(app).border.name(QColor::HexArgb)));
  auto* leftColumn = new QVBoxLayout(left);
  leftColumn->setContentsMargins(4, 4, 4, 4);
  leftColumn->setSpacing(2);
  m_search = new QLineEdit(left);
  m_search->setObjectName(QStringLiteral("groupSearch"));
  m_search->setFrame(false);
  m_search->setFont(sized(m_search->font(), 14));
  m_search->setPlaceholderText(translate(app, QStringLiteral("Search")));
  m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 4px 0; }"));
  QAction* lens = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
  lens->setObjectName(QStringLiteral("groupSearchIcon"));
  MyTheme::followTheme(app, lens, [lens](const ThemeData& theme) {
    lens->setIcon(QIcon(tintedAssetPixmap(QStringLiteral("assets/search.svg"), theme.hintColor, 16, 2.0)));
  });
  // The saved text is restored before the handler is connected. The other way round, reopening the
  // panel would run the handler and clear the selection kept in the group model.
  m_search->setText(app.peerViewState().myGroupSearchText);
  // Each edit saves the text for the next panel, hands it to the model, whose observer reloads the
  // rows, and drops the selection, since the selected row may no longer be among those kept.
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_app.peerViewState().myGroupSearchText = text;
    m_group.searchAccessibleItemNameText.set(text);
    m_group.selectedAccessibleItemName.set(QString());
  });
  leftColumn->addWidget(m_search);
  m_list = new QListView(left);
  m_list->setObjectName(QStringLiteral("groupList"));
  m_list->setFrameShape(QFrame::NoFrame);
  // The view's own selection is off because the delegate draws the highlight from the group model,
  // which also lets it survive a model reset.
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setUniformItemSizes(true);
  m_list->setMouseTracking(true);
  m_list->viewport()->setAttribute(Qt::WA_Hover);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The name is fetched through the callback at each query, so rows never hold an outdated "Me"
  // flag after a change of account.
  m_rows = new MyGroupListModel(m_group, [user = &m_session.userModel()] { return user->userName(); }, this);
  m_list->setModel(m_rows);
  m_list->setItemDelegate(new MyGroupRowDelegate(app, m_group, m_list));
  connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { tapRow(index.row()); });
  leftColumn->addWidget(m_list, 1);
  return left;

}

// The panel follows the group's lists, the account and the window's orientation.
void MyGroup::followModels() {
  AppContext& app = m_app;
  const auto reload = [this] { m_rows->reload(); };
  const auto repaint = [this] { m_list->viewport()->update(); };
  m_group.users.subscribe(this, [this, reload](const std::vector<UserPayload>&) {
    reload();
    refreshState();
  });
  m_group.deviceGroups.subscribe(this, [this, reload](const std::vector<DeviceGroupPayload>&) {
    reload();
    refreshState();
  });
  m_group.peers.subscribe(this, [this](const PeerList&) { refreshState(); });
  m_group.groupLoading.subscribe(this, [this](bool) { refreshState(); });
  m_group.searchAccessibleItemNameText.subscribe(this, [reload](const QString&) { reload(); });
  m_group.selectedAccessibleItemName.subscribe(this, [repaint](const QString&) { repaint(); });
  m_group.isSelectedDeviceGroup.subscribe(this, [repaint](bool) { repaint(); });
  UserModel& user = m_session.userModel();
  // The account name decides both the page and the "Me" badge; the badge is read at paint time, so
  // a repaint is enough.
  user.userName.subscribe(this, [this, repaint](const QString&) {
    refreshState();
    repaint();
  });
  user.networkError.subscribe(this, [this](const QString&) { refreshState(); });
  app.stateGlobal().isPortrait.subscribe(this, [this](bool) { rebuildBody(); });
}

MyGroup::~MyGroup() = default;

// The conditions run in order of priority: signed out comes before a network error, which comes
// before the first load. A failed group load has no page of its own; its banner sits at the top of
// the content page.
void MyGroup::refreshState() {
  UserModel& user = m_session.userModel();
  if (user.userName().isEmpty()) m_stack->setCurrentWidget(m_login->parentWidget());
  else if (!user.networkError().isEmpty()) m_stack->setCurrentWidget(m_networkError);
  // A reload over cached lists keeps the lists on screen; only a first load shows the spinner.
  else if (m_group.groupLoading() && m_group.deviceGroups().empty() && m_group.users().empty() && m_group.peers().empty())
    m_stack->setCurrentWidget(m_spinner->parentWidget());
  else m_stack->setCurrentWidget(m_content);
}

void MyGroup::rebuildBody() {
  const bool portrait = m_app.stateGlobal().isPortrait();
  // The layout test matters on the first call: m_portraitBody starts out false, so in landscape
  // the comparison alone would return and leave the body empty.
  if (m_body->layout() && portrait == m_portraitBody) return;
  m_portraitBody = portrait;
  // A widget can hold only one layout, so the old one must go before the new one is set. Deleting
  // it does not delete m_left and m_view, which stay children of m_body and are placed again
  // below.
  delete m_body->layout();
  if (portrait) {
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Undoes the fixed width of the landscape form, which sets the minimum and the maximum alike.
    m_left->setMinimumWidth(0);
    m_left->setMaximumWidth(QWIDGETSIZE_MAX);
    const int windowHeight = window() ? window()->height() : 0;
    // A sixth of the window's height but at least 100: a height of 900 gives 150, while 480 gives
    // 80 and so 100. It is worked out when the body is rebuilt, so resizing within one orientation
    // keeps the old cap.
    m_left->setMaximumHeight(std::max(windowHeight / 6, 100));
    column->addWidget(m_left);
    column->addWidget(m_view, 1);
  } else {
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_left->setFixedWidth(kLeftWidth);
    // Lifts the portrait height cap, which would otherwise keep the column short beside the view.
    m_left->setMaximumHeight(QWIDGETSIZE_MAX);
    row->addWidget(m_left);
    row->addWidget(m_view, 1);
  }
}

void MyGroup::tapRow(int row) {
  const auto& rows = m_rows->rows();
  // Rows can be replaced by a reload at any time, so an index from outside is checked first; an
  // invalid index arrives as row -1.
  if (row < 0 || row >= int(rows.size())) return;
  const MyGroupListModel::Row& tapped = rows[size_t(row)];
  // Copied, not referenced: setting the model's values notifies observers, and a reload among them
  // would destroy the row that tapped refers to.
  const QString name = tapped.name;
  // The kind is set before the name, so observers of the name already read the kind that belongs
  // to it.
  m_group.isSelectedDeviceGroup.set(tapped.isGroup);
  m_group.selectedAccessibleItemName.set(m_group.selectedAccessibleItemName() == name ? QString() : name);
}

#include "moc_my_group.cpp"
