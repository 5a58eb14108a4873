#include "desktop/pages/server_page_file_log.h"

#include "widgets/card.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "models/cm_file_model.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kLogKindWidth = 50;
constexpr int kLogKindIcon = 24;
constexpr int kLogCardPadding = 8;
constexpr int kLogCardGap = 4; // between cards
constexpr int kLogCardRadius = 8;
constexpr int kLogBarHeight = 6;
constexpr int kLogEmptyPicture = 40;
constexpr double kLogEmptyTextScale = 1.2;

bool isTransferAction(CmFileAction a) { return a == CmFileAction::remoteToLocal || a == CmFileAction::localToRemote; }

const char* logKindIcon(CmFileAction a) {
  switch (a) {
  case CmFileAction::none: return nullptr;
  case CmFileAction::remoteToLocal:
  case CmFileAction::localToRemote: return ":/assets/arrow.svg";
  case CmFileAction::remove: return ":/assets/log_delete.svg";
  case CmFileAction::createDir: return ":/assets/log_create_folder.svg";
  case CmFileAction::rename: return ":/assets/log_rename.svg";
  }
  return nullptr;
}

const char* logKindLabel(CmFileAction a) {
  switch (a) {
  case CmFileAction::none: return nullptr;
  case CmFileAction::remoteToLocal: return "Send";
  case CmFileAction::localToRemote: return "Receive";
  case CmFileAction::remove: return "Delete";
  case CmFileAction::createDir: return "Create Folder";
  case CmFileAction::rename: return "Rename";
  }
  return nullptr;
}

bool logRowRunning(const CmFileLog& r) { return r.totalSize > 0 && r.state == JobState::inProgress; }

// A one-colour asset in `color`, turned by `degrees`.
QPixmap tintedLogIcon(const QString& asset, int size, const QColor& color, qreal dpr, int degrees) {
  QPixmap pixmap(QSize(size, size) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  if (degrees != 0) {
    p.translate(size / 2.0, size / 2.0);
    p.rotate(degrees);
    p.translate(-size / 2.0, -size / 2.0);
  }
  QSvgRenderer(asset).render(&p, QRectF(0, 0, size, size));
  p.resetTransform();
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRectF(0, 0, size, size), color);
  return pixmap;
}

} // namespace

CmFileLogListModel::CmFileLogListModel(AppContext& app, CmFileModel& files, QObject* parent)
    : QAbstractListModel(parent), m_app(app) {
  files.currentJobTable.subscribe(this, [this](const std::shared_ptr<CmFileTable>& table) { follow(table); });
  follow(files.currentJobTable());
}

void CmFileLogListModel::follow(std::shared_ptr<CmFileTable> table) {
  if (table == m_table) return;
  beginResetModel();
  m_table = std::move(table);
  m_shownRows = m_table ? m_table->size() : 0;
  endResetModel();
  // One listener at a time: switching back and forth between clients must not pile them up.
  delete m_tableSubscription;
  m_tableSubscription = nullptr;
  if (!m_table) return;
  m_tableSubscription = new QObject(this);
  const CmFileTable* followed = m_table.get();
  m_table->subscribe(m_tableSubscription, [this, followed] { onTableChanged(followed); });
}

void CmFileLogListModel::onTableChanged(const CmFileTable* table) {
  if (table != m_table.get()) return;
  const int now = m_table->size();
  // Rows are appended or changed in place, or a folder's removal takes some out.
  if (now < m_shownRows) {
    beginResetModel();
    m_shownRows = now;
    endResetModel();
    return;
  }
  if (m_shownRows > 0) emit dataChanged(index(0), index(m_shownRows - 1));
  if (now > m_shownRows) {
    beginInsertRows({}, m_shownRows, now - 1);
    m_shownRows = now;
    endInsertRows();
  }
}

int CmFileLogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shownRows; }

QVariant CmFileLogListModel::data(const QModelIndex& index, int role) const {
  if (!m_table || !index.isValid() || index.row() >= m_table->size()) return {};
  const CmFileLog& r = m_table->rows()[size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole: return r.fileName;
  case ActionRole: return int(r.action);
  case KindLabelRole: {
    const char* label = logKindLabel(r.action);
    return label ? translate(m_app, QLatin1String(label)) : QString();
  }
  case LinesRole: {
    QStringList lines{r.fileName};
    if (r.totalSize > 0)
      lines << translate(m_app, QStringLiteral("Total")) + QLatin1Char(' ') + readableFileSize(double(r.totalSize));
    if (logRowRunning(r))
      lines << translate(m_app, QStringLiteral("Speed")) + QLatin1Char(' ') + readableFileSize(r.speed) +
                   QStringLiteral("/s");
    if (isTransferAction(r.action) && r.state != JobState::inProgress) lines << r.display(m_app);
    return lines;
  }
  case ProgressRole:
    return logRowRunning(r) ? int(std::lround(double(r.finishedSize) * 100.0 / double(r.totalSize))) : -1;
  default: return {};
  }
}

CmFileLogDelegate::CmFileLogDelegate(AppContext& app, QObject* parent) : QStyledItemDelegate(parent), m_app(app) {}

QSize CmFileLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const QFontMetrics fm(option.font);
  // Every row has the height of a transfer (three lines, or two and the bar; the other kinds have
  // one line beside a label of up to two lines): with one height the list lays out its rows
  // without asking each, which it does again on every change of any row.
  const int textHeight = 3 * fm.height() + fm.height() + 2;
  // Room for a label of two words ("Create Folder") on two lines.
  const int kindHeight = kLogKindIcon + 2 * fm.height() + 2;
  // No width of its own: the list widens each row to its viewport. A width read from the viewport
  // would be cached for every row and stay when the vertical bar takes its part of it.
  return {0, std::max(textHeight, kindHeight) + 2 * kLogCardPadding + kLogCardGap};
}

void CmFileLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ThemeData theme = MyTheme::of(m_app);
  const QColor text = option.palette.color(QPalette::Text);
  const QFontMetrics fm(option.font);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setFont(option.font);
  const QRect card = option.rect.adjusted(0, 0, 0, -kLogCardGap);
  painter->setPen(Qt::NoPen);
  painter->setBrush(theme.cardColor);
  painter->drawRoundedRect(card, kLogCardRadius, kLogCardRadius);
  const QRect inner = card.adjusted(kLogCardPadding, kLogCardPadding, -kLogCardPadding, -kLogCardPadding);

  const auto action = CmFileAction(index.data(CmFileLogListModel::ActionRole).toInt());
  if (const char* icon = logKindIcon(action)) {
    const int degrees = action == CmFileAction::localToRemote ? 180 : 0;
    const QPixmap pixmap = tintedLogIcon(QLatin1String(icon), kLogKindIcon, text, painter->device()->devicePixelRatioF(),
                                         degrees);
    painter->drawPixmap(inner.left() + (kLogKindWidth - kLogKindIcon) / 2, inner.top(), pixmap);
    painter->setPen(text);
    const QRect labelRect(inner.left(), inner.top() + kLogKindIcon + 2, kLogKindWidth, 2 * fm.height());
    painter->drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(CmFileLogListModel::KindLabelRole).toString());
  }

  // Names and paths come from the client: drawn as plain text, never through rich-text detection,
  // so a name like "<img src=...>" shows as typed.
  painter->setPen(text);
  const int left = inner.left() + kLogKindWidth + kLogCardPadding;
  const int width = std::max(0, inner.right() - left);
  int y = inner.top();
  for (const QString& line : index.data(CmFileLogListModel::LinesRole).toStringList()) {
    painter->drawText(QRect(left, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(line, Qt::ElideMiddle, width));
    y += fm.height();
  }
  const int percent = index.data(CmFileLogListModel::ProgressRole).toInt();
  if (percent >= 0) {
    const QString label = QString::number(percent) + QLatin1Char('%');
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("100%")) + 4;
    const QRectF track(left, y + 2 + (fm.height() - kLogBarHeight) / 2.0, std::max(0, width - labelWidth), kLogBarHeight);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme.colors.border3);
    painter->drawRoundedRect(track, kLogBarHeight / 2.0, kLogBarHeight / 2.0);
    painter->setBrush(QColor::fromRgba(theme_colors::accent));
    painter->drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * std::clamp(percent, 0, 100) / 100.0, track.height())),
                             kLogBarHeight / 2.0, kLogBarHeight / 2.0);
    painter->setPen(text);
    painter->drawText(QRect(int(track.right()) + 4, y + 2, labelWidth, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                      label);
  }
  painter->restore();
}

FileTransferLogPage::FileTransferLogPage(AppContext& app, CmFileModel& files, QWidget* parent)
    : QWidget(parent), m_model(new CmFileLogListModel(app, files, this)) {
  const ThemeData theme = MyTheme::of(app);
  m_stack = new QStackedLayout(this);

  auto* holder = new QWidget(this);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(12, 12, 12, 12);
  auto* content = new QWidget;
  auto* cardLayout = new QVBoxLayout(content);
  cardLayout->setContentsMargins(16, 24, 16, 24);
  auto* picture = new QLabel(content);
  picture->setPixmap(tintedLogIcon(QStringLiteral(":/assets/transfer.svg"), kLogEmptyPicture,
                                   theme.palette().color(QPalette::WindowText), devicePixelRatioF(), 0));
  picture->setAlignment(Qt::AlignCenter);
  auto* notice = new QLabel(translate(app, QStringLiteral("No transfers in progress")), content);
  notice->setObjectName(QStringLiteral("noTransfersText"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  QFont font = notice->font();
  if (font.pixelSize() > 0)
    font.setPixelSize(int(std::lround(font.pixelSize() * kLogEmptyTextScale)));
  else
    font.setPointSizeF(font.pointSizeF() * kLogEmptyTextScale);
  notice->setFont(font);
  cardLayout->addWidget(picture);
  cardLayout->addWidget(notice);
  m_empty = generateCard(app, content, holder);
  m_empty->setObjectName(QStringLiteral("noTransfersCard"));
  holderLayout->addWidget(m_empty);
  holderLayout->addStretch(1);
  m_stack->addWidget(holder);

  m_list = new QListView(this);
  m_list->setModel(m_model);
  m_list->setItemDelegate(new CmFileLogDelegate(app, m_list));
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The cards are as wide as the list (beside its vertical bar once it shows), never scrolled sideways.
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setUniformItemSizes(true);
  m_list->setSpacing(0);
  m_list->setContentsMargins(8, 8, 8, 8);
  m_list->viewport()->setAutoFillBackground(false);
  m_stack->addWidget(m_list);

  connect(m_model, &QAbstractItemModel::modelReset, this, &FileTransferLogPage::showCurrent);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &FileTransferLogPage::showCurrent);
  showCurrent();
}

void FileTransferLogPage::showCurrent() {
  m_stack->setCurrentIndex(m_model->rowCount() == 0 ? 0 : 1);
}

#include "moc_server_page_file_log.cpp"
