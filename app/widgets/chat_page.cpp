/*
 * Shows a chat thread as a list of bubbles with a field to write in below. When the chat model
 * changes, rebuild turns the thread into rows, the list model works out whether they only add to
 * the old ones, and the delegate measures and paints each row. Measuring, painting and the
 * selectable text field laid over a bubble must agree on where lines break, so they share the same
 * font, wrap mode and margins. Mouse events on the list's viewport decide which message has that
 * field, and the scroll bar's signals keep the list at its newest message.
 */
#include "widgets/chat_page.h"

#include "common/options.h"
#include "common/theme.h"
#include "context/app_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kChatAccent = QColor::fromRgba(0xFF0071FF);
const QColor kChatBlueGrey = QColor::fromRgba(0xFF607D8B);
constexpr int kChatRowPadding = 4;   // above and below a bubble
constexpr int kChatSidePadding = 10; // between a bubble and the list's side
constexpr int kChatTimeGap = 2;
constexpr qreal kChatCorner = 8;
// The nearly square corner that marks the sender's side: bottom right on own bubbles, bottom left
// on the others.
constexpr qreal kChatTailCorner = 2;
constexpr int kChatTimePointSize = 8;
constexpr int kChatInputPointSize = 14;
constexpr int kChatInputRadius = 10;

QFont chatTimeFont(QFont font) {
  font.setPointSize(kChatTimePointSize);
  return font;
}

// Laid out as plain text: a client's "<b>x</b>" is those eight characters.
QSizeF chatLayOutPlain(QTextLayout& layout, qreal width) {
  QTextOption option;
  // Breaks between words where it can and inside a word where it must, so a long address without
  // spaces still fits the bubble.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  qreal natural = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height();
    natural = std::max(natural, line.naturalTextWidth());
  }
  layout.endLayout();
  // Rounded up because callers cut the sizes to int; a width of 80.4 cut to 80 could make the
  // widest line wrap again when the text is laid out for painting.
  return {std::ceil(natural), std::ceil(height)};
}

QString chatLayoutText(QString text) {
  // QTextLayout breaks a line only at the line separator.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The "\r\n" pair was reduced first, so a Windows line end gives one separator and leaves no
  // stray "\r". The result serves layout alone: the row keeps the original text for copying and
  // for the selectable field.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return text;
}

QPainterPath chatBubblePath(const QRectF& r, qreal tl, qreal tr, qreal br, qreal bl) {
  QPainterPath p;
  // Runs clockwise from the top left. Each arc lies in a square of twice its radius set into the
  // corner, and a sweep of -90 is a clockwise quarter turn: with tr = 8 the top right arc uses a
  // 16x16 square and turns from straight up (90) to the right (0).
  p.moveTo(r.left() + tl, r.top());
  p.lineTo(r.right() - tr, r.top());
  p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  p.lineTo(r.right(), r.bottom() - br);
  p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  p.lineTo(r.left() + bl, r.bottom());
  p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  p.lineTo(r.left(), r.top() + tl);
  p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  p.closeSubpath();
  return p;
}

// A small filled arrow for the send and scroll-down buttons.
QIcon chatArrowIcon(const QColor& color, bool down) {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  QPolygonF shape;
  if (down) shape << QPointF(8, 14) << QPointF(32, 14) << QPointF(20, 28);
  else shape << QPointF(8, 8) << QPointF(34, 20) << QPointF(8, 32) << QPointF(12, 20);
  painter.drawPolygon(shape);
  return QIcon(pixmap);
}

} // namespace

QString chatMessageTimeText(const QDateTime& at) {
  const QTime time = at.time();
  // The hour is not padded and the minute is: five past nine gives "9:05".
  return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString chatDateLineText(const QDateTime& at, const QDateTime& now) {
  const QDate day = at.date();
  const QDate today = now.date();
  const QLocale locale;
  if (day == today) return locale.toString(at, QStringLiteral("HH:mm"));
  int weekYear = 0;
  int nowWeekYear = 0;
  const int week = day.weekNumber(&weekYear);
  const int nowWeek = today.weekNumber(&nowWeekYear);
  // The weekday alone is used only inside the current week and month. With Wednesday 15 May 2024
  // as today, Monday the 13th reads like "Mon 09:30" and Friday the 10th like "10 May 09:30". On
  // Thursday 1 February the day before shares the week but not the month, so it gets its date.
  if (day.year() == today.year() && day.month() == today.month() && week == nowWeek && weekYear == nowWeekYear)
    return locale.toString(at, QStringLiteral("ddd HH:mm"));
  if (day.year() == today.year()) return locale.toString(at, QStringLiteral("dd MMM HH:mm"));
  return locale.toString(at, QStringLiteral("dd MMM yyyy, HH:mm"));
}

// ---- the rows

void ChatMessageListModel::setRows(std::vector<Row> rows) {
  const auto same = [](const Row& a, const Row& b) {
    return a.dateLine == b.dateLine && a.mine == b.mine && a.text == b.text && a.createdAt == b.createdAt;
  };
  // True when the old rows are an unchanged start of the new ones. The size check comes first
  // because std::equal reads as many new rows as there are old ones. A date line's text depends on
  // today, so the first rebuild after midnight can differ here and cause a reset.
  const bool extends = rows.size() >= m_rows.size() && std::equal(m_rows.begin(), m_rows.end(), rows.begin(), same);
  if (!extends) {
    // A reset makes the view drop its current row and open field, and invalidates persistent
    // indexes such as the page's m_selectable.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return;
  }
  // Equal size with an equal start means nothing changed; going on would announce an insertion
  // whose last row lies before its first.
  if (rows.size() == m_rows.size()) return;
  // The bounds are inclusive: growing from 5 to 7 rows inserts 5 to 6. The view keeps its scroll
  // position and a selection being made, which a reset would lose.
  beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
  m_rows = std::move(rows);
  endInsertRows();
}

// The list is flat, so a valid parent, which is a row, has no children.
int ChatMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size())) return {};
  const Row& row = m_rows[size_t(index.row())];
  switch (role) {
  case Qt::DisplayRole: return row.text;
  case IsDateLineRole: return row.dateLine;
  case IsMineRole: return row.mine;
  case TimeTextRole: return row.dateLine ? QString() : chatMessageTimeText(row.createdAt);
  case CreatedAtRole: return row.createdAt;
  default: return {};
  }
}

// ---- the bubbles

ChatBubbleDelegate::ChatBubbleDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {}

int ChatBubbleDelegate::rowWidth() const {
  const int width = m_view->viewport()->width();
  // Before the view has a size, a positive width is still needed to measure the rows with.
  return width > 0 ? width : 250;
}

QRect ChatBubbleDelegate::bubbleRect(const QModelIndex& index, int rowWidth) const {
  // The bubble may take this share of the row at most. The text is wrapped to what the margins
  // leave, and the bubble then shrinks to its content. The result is relative to the row's top
  // left corner, so paint has to translate it.
  const int maxWidth = int(rowWidth * kBubbleWidthShare);
  const qreal textWidth = std::max(1, maxWidth - 2 * kBubbleMargin);
  QTextLayout text(chatLayoutText(index.data(Qt::DisplayRole).toString()), m_view->font());
  const QSizeF textSize = chatLayOutPlain(text, textWidth);
  const QFontMetrics timeMetrics(chatTimeFont(m_view->font()));
  const QString time = index.data(ChatMessageListModel::TimeTextRole).toString();
  // The time stands under the text, so a message as short as "Hi" still gets a bubble wide enough
  // for its time.
  const int inner = std::max(int(textSize.width()), timeMetrics.horizontalAdvance(time));
  const int width = std::min(maxWidth, inner + 2 * kBubbleMargin);
  const int height = int(textSize.height()) + kChatTimeGap + timeMetrics.height() + 2 * kBubbleMargin;
  const bool mine = index.data(ChatMessageListModel::IsMineRole).toBool();
  // Own messages are set against the right side: in a row 400 wide a bubble 120 wide starts at 400
  // - 10 - 120 = 270. The others start at 10.
  const int x = mine ? rowWidth - kChatSidePadding - width : kChatSidePadding;
  return {x, kChatRowPadding, width, height};
}

QRect ChatBubbleDelegate::textRect(const QModelIndex& index, int rowWidth) const {
  const QRect bubble = bubbleRect(index, rowWidth);
  // Must give the same place as the text in paint, because the selectable field is laid here over
  // the bubble in place of the painted text. A change to the margins or the alignment belongs in
  // both.
  const QRect inner = bubble.adjusted(kBubbleMargin, kBubbleMargin, -kBubbleMargin, -kBubbleMargin);
  QTextLayout text(chatLayoutText(index.data(Qt::DisplayRole).toString()), m_view->font());
  const QSizeF size = chatLayOutPlain(text, inner.width());
  // The text column keeps to the bubble's end for the own messages.
  const bool mine = index.data(ChatMessageListModel::IsMineRole).toBool();
  // QRect's right() is the last pixel inside, hence the + 1. An inner box from 280 with width 100
  // has right() = 379, so text 60 wide starts at 380 - 60 = 320.
  const int x = mine ? inner.right() + 1 - int(size.width()) : inner.left();
  return {x, inner.top(), int(size.width()), int(size.height())};
}

QWidget* ChatBubbleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Without an editor the view opens nothing, so a date line cannot be selected.
  if (index.data(ChatMessageListModel::IsDateLineRole).toBool()) return nullptr;
  auto* text = new QPlainTextEdit(parent);
  text->setObjectName(QStringLiteral("chatMessageText"));
  text->setReadOnly(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFocusPolicy(Qt::ClickFocus);
  text->setFrameShape(QFrame::NoFrame);
  // A scroll bar would take width from the text and move its line breaks away from the painted
  // ones.
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The default margin would push the text away from the spot where it was painted.
  text->document()->setDocumentMargin(0);
  text->setFont(m_view->font());
  text->setCursor(Qt::IBeamCursor);
  // It lies over the painted bubble: only the text and its selection show.
  const QColor white = QColor::fromRgba(theme_colors::white);
  QColor selection = white;
  selection.setAlphaF(0.35);
  QPalette palette = text->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, white);
  palette.setColor(QPalette::Highlight, selection);
  palette.setColor(QPalette::HighlightedText, white);
  text->setPalette(palette);
  text->viewport()->setAutoFillBackground(false);
  // The window's style sheet frames and pads text fields; this one must lie exactly on the text.
  text->setStyleSheet(QStringLiteral("QPlainTextEdit#chatMessageText { border: none; padding: 0; margin: 0; background: transparent;"
                                     " color: %1; selection-background-color: %2; selection-color: %1; }")
                          .arg(white.name(), selection.name(QColor::HexArgb)));
  return text;
}

void ChatBubbleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* text = qobject_cast<QPlainTextEdit*>(editor);
  // Set once: a second set would drop the selection being made.
  if (text && text->document()->isEmpty()) text->setPlainText(index.data(Qt::DisplayRole).toString());
}

void ChatBubbleDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A little wider than the laid-out lines: the field keeps a cursor's width for itself, and must
  // break the lines where the painted text did.
  const QRect text = textRect(index, option.rect.width()).translated(option.rect.topLeft());
  editor->setGeometry(text.adjusted(0, 0, 4, 2));
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int width = rowWidth();
  if (index.data(ChatMessageListModel::IsDateLineRole).toBool())
    return {width, QFontMetrics(chatTimeFont(m_view->font())).height() + 3 * kChatRowPadding};
  // The padding counts twice, above and below, while bubbleRect places the bubble just one padding
  // down, which centres it in the row.
  return {width, bubbleRect(index, width).height() + 2 * kChatRowPadding};
}

void ChatBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The view paints its rows with the same painter, so font, pen, brush and render hint are put
  // back on both ways out.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  if (index.data(ChatMessageListModel::IsDateLineRole).toBool()) {
    painter->setFont(chatTimeFont(m_view->font()));
    painter->setPen(QColor(Qt::gray));
    painter->drawText(row, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
    return;
  }
  const bool mine = index.data(ChatMessageListModel::IsMineRole).toBool();
  const QRect bubble = bubbleRect(index, row.width()).translated(row.topLeft());
  painter->setPen(Qt::NoPen);
  painter->setBrush(mine ? kChatAccent : kChatBlueGrey);
  painter->drawPath(mine ? chatBubblePath(bubble, kChatCorner, kChatCorner, kChatTailCorner, kChatCorner)
                         : chatBubblePath(bubble, kChatCorner, kChatCorner, kChatCorner, kChatTailCorner));
  const QRect inner = bubble.adjusted(kBubbleMargin, kBubbleMargin, -kBubbleMargin, -kBubbleMargin);
  QTextLayout text(chatLayoutText(index.data(Qt::DisplayRole).toString()), m_view->font());
  // Laid out again at the shrunken inner width. That is as wide as the widest measured line, or as
  // the time if wider, so the lines break where bubbleRect counted them and the height still fits.
  const QSizeF textSize = chatLayOutPlain(text, inner.width());
  painter->setPen(Qt::white);
  // The text column keeps to the bubble's end for the own messages. A message whose selectable
  // field is open has its text drawn by the field.
  const qreal textX = mine ? inner.right() + 1 - textSize.width() : inner.left();
  if (!m_view->isPersistentEditorOpen(index)) text.draw(painter, QPointF(textX, inner.top()));
  painter->setFont(chatTimeFont(m_view->font()));
  // Starts below the text by the gap that bubbleRect added to the height; both must change
  // together.
  const QRect timeRect(inner.left(), inner.top() + int(textSize.height()) + kChatTimeGap, inner.width(),
                       QFontMetrics(painter->font()).height());
  painter->drawText(timeRect, (mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                    index.data(ChatMessageListModel::TimeTextRole).toString());
  painter->restore();
}

// ---- the page

ChatPage::ChatPage(AppContext& app, ChatModel* chatModel, std::optional<ChatPageType> type, ServerModel* clients, Clock now,
                   QWidget* parent)
    : QWidget(parent), m_app(app), m_chat(chatModel), m_type(type), m_clients(clients), m_now(std::move(now)) {
  setObjectName(QStringLiteral("chatPanel"));
  // A caller may pass its own clock, which then sets the times of sent messages and what counts as
  // today in the date lines.
  if (!m_now) m_now = [] { return QDateTime::currentDateTime(); };
  const ThemeData theme = MyTheme::of(app);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Both builders run before the connections and the first rebuild, since rebuild and fitInput use
  // the list, the field and the send button without checking them for null.
  column->addWidget(buildMessageList(theme), 1);
  column->addWidget(buildInputRow(theme));

  if (m_chat) connect(m_chat, &ChatModel::changed, this, &ChatPage::rebuild);
  connect(m_input->document(), &QTextDocument::contentsChanged, this, &ChatPage::fitInput);
  // A client that disconnects changes the server model only.
  if (m_type == ChatPageType::desktopCM && m_clients) connect(m_clients, &ServerModel::changed, this, &ChatPage::rebuild);
  // Called by hand once: the model may have put text into the field while it was being attached,
  // before contentsChanged was connected.
  fitInput();
  rebuild();
}

// The messages, with the button that scrolls down to the newest over their corner.
QListView* ChatPage::buildMessageList(const ThemeData& theme) {
  AppContext& app = m_app;
  m_rows = new ChatMessageListModel(this);
  m_list = new QListView;
  m_list->setObjectName(QStringLiteral("chatMessages"));
  m_list->setModel(m_rows);
  m_list->setItemDelegate(new ChatBubbleDelegate(m_list));
  m_list->setFrameShape(QFrame::NoFrame);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the rows out again when the list is resized; their heights depend on the width through
  // the wrapping.
  m_list->setResizeMode(QListView::Adjust);
  m_list->setUniformItemSizes(false);
  m_list->setFocusPolicy(Qt::ClickFocus);
  // Mouse events over the messages go to the viewport and not to the list itself, so the filter
  // has to sit there.
  m_list->viewport()->installEventFilter(this);
  // The message under the pointer gets its selectable field, so a press there starts a selection.
  m_list->viewport()->setMouseTracking(true);
  // Fields are opened by makeSelectable alone; a double click or a key opens none.
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Copying a message: the list's menu and the copy keys on the message under the cursor.
  auto* copy = new QAction(translate(app, QStringLiteral("Copy")), m_list);
  copy->setShortcut(QKeySequence::Copy);
  // The shortcut works only while the list itself has the focus, so the input and an open message
  // field keep their own copy of a selection.
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, &ChatPage::copyCurrent);
  m_list->addAction(copy);
  m_list->setContextMenuPolicy(Qt::ActionsContextMenu);

  // A child of the list and not of its viewport, so it stays in place while the messages scroll.
  m_scrollDown = new QToolButton(m_list);
  m_scrollDown->setObjectName(QStringLiteral("chatScrollDown"));
  m_scrollDown->setIcon(chatArrowIcon(kChatAccent, true));
  m_scrollDown->setIconSize(QSize(18, 18));
  m_scrollDown->setFixedSize(32, 32);
  m_scrollDown->setStyleSheet(QStringLiteral("QToolButton#chatScrollDown { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                  .arg(theme.scaffoldBackground.name(), theme.hintColor.name()));
  m_scrollDown->hide();
  connect(m_scrollDown, &QToolButton::clicked, m_list, &QListView::scrollToBottom);
  QScrollBar* bar = m_list->verticalScrollBar();
  // The list keeps to its bottom, where the newest message is, until scrolled up: through new
  // messages and through the first layout after it is shown.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    m_atBottom = value >= bar->maximum();
    placeScrollDown();
  });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    // New rows raise the maximum without moving the value. At 500 of 500 a new maximum of 560
    // moves the list to 560; a list scrolled up to 300 had m_atBottom cleared by valueChanged and
    // stays where it is.
    if (m_atBottom) bar->setValue(maximum);
    placeScrollDown();
  });

  return m_list;
}

// The field to write in and the send button, shown once there is something to send.
QWidget* ChatPage::buildInputRow(const ThemeData& theme) {
  AppContext& app = m_app;
  m_inputRow = new QWidget;
  m_inputRow->setObjectName(QStringLiteral("chatInputRow"));
  auto* row = new QHBoxLayout(m_inputRow);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(4);
  m_input = new QPlainTextEdit;
  m_input->setObjectName(QStringLiteral("chatInput"));
  // The model's Enter rule applies to this field, and it shows the model's text: attached before
  // the font is set, so that the model's text takes the field's font.
  if (m_chat) m_chat->attachInput(m_input);
  m_input->setPlaceholderText(translate(app, QStringLiteral("Write a message")));
  QFont inputFont = m_input->font();
  inputFont.setPointSize(kChatInputPointSize);
  m_input->setFont(inputFont);
  m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QColor fill = theme.hintColor;
  fill.setAlphaF(0.12);
  // The style sheet sets the size too: a style sheet's font wins over setFont.
  m_input->setStyleSheet(
      QStringLiteral("QPlainTextEdit#chatInput { background: %1; border: none; border-radius: %2px; padding: 2px 6px; font-size: %3pt; }")
          .arg(fill.name(QColor::HexArgb))
          .arg(kChatInputRadius)
          .arg(kChatInputPointSize));
  row->addWidget(m_input, 1);
  m_send = new QToolButton;
  m_send->setObjectName(QStringLiteral("chatSend"));
  m_send->setToolTip(translate(app, QStringLiteral("Send")));
  m_send->setIcon(chatArrowIcon(kChatAccent, false));
  m_send->setIconSize(QSize(22, 22));
  m_send->setAutoRaise(true);
  m_send->hide();
  connect(m_send, &QToolButton::clicked, this, &ChatPage::sendTyped);
  // Keeps the button beside the last line while the field grows upwards.
  row->addWidget(m_send, 0, Qt::AlignBottom);

  return m_inputRow;
}

// The field takes its Enter rule along (the filter is its child); the model keeps its text.
ChatPage::~ChatPage() = default;

bool ChatPage::isReadOnly() const {
  if (m_type != ChatPageType::desktopCM || !m_chat || !m_clients) return false;
  // A client that the server model does not know is not read-only; it has to be found and marked
  // disconnected.
  const auto client = m_clients->clientById(m_chat->currentKey().connId);
  return client && client->disconnected;
}

void ChatPage::rebuild() {
  std::vector<ChatMessageListModel::Row> rows;
  if (m_chat) {
    // Without a model or a thread the rows stay empty, and setRows then clears the list.
    if (const MessageBody* thread = m_chat->thread(m_chat->currentKey())) {
      const QDateTime now = m_now();
      const QString me = m_chat->me().id;
      std::optional<QDate> previousDay;
      // The thread keeps the newest first; the list shows it at the bottom.
      for (auto it = thread->chatMessages.crbegin(); it != thread->chatMessages.crend(); ++it) {
        const QDate day = it->createdAt.date();
        // A date line goes before the first message of each run of one day. A thread holding Tue
        // 10:00, Mon 18:00, Mon 09:00 gives five rows: the line for Monday, 09:00, 18:00, the line
        // for Tuesday, 10:00. The line carries the time of the message it precedes.
        if (!previousDay || *previousDay != day)
          rows.push_back({.dateLine = true, .text = chatDateLineText(it->createdAt, now), .createdAt = it->createdAt});
        previousDay = day;
        rows.push_back({.dateLine = false, .mine = it->user.id == me, .text = it->text, .createdAt = it->createdAt});
      }
    }
  }
  m_rows->setRows(std::move(rows));
  // Only a list that was at its newest message follows; a reader who has scrolled up is not pulled
  // away.
  if (m_atBottom) m_list->scrollToBottom();
  const bool readOnly = isReadOnly();
  // Hidden rather than unattached: a client that comes back writes in the same field.
  m_inputRow->setVisible(!readOnly);
  m_input->setEnabled(!readOnly);
}

void ChatPage::sendTyped() {
  if (!m_chat) return;
  const QString text = m_input->toPlainText();
  // No row is added here: the list changes through rebuild, which the model's changed signal
  // calls. The message carries the own id, by which rebuild tells own bubbles from the others.
  m_chat->send(ChatMessage{m_chat->me(), m_now(), text});
  // An all-blank text that send dropped goes too.
  m_input->clear();
}

void ChatPage::fitInput() {
  m_send->setVisible(!m_input->document()->isEmpty());
  int lines = 0;
  for (QTextBlock block = m_input->document()->begin(); block.isValid(); block = block.next())
    lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
  // At least one line keeps an empty field usable; past the maximum the height stops growing and
  // the field scrolls.
  lines = std::clamp(lines, 1, kInputMaxLines);
  const QFontMetrics metrics(m_input->font());
  const QMargins margins = m_input->contentsMargins();
  // What the field needs besides its lines: with a document margin of 4 and no contents margins
  // this is 8 + 4 = 12 pixels.
  const int frame = int(2 * m_input->document()->documentMargin()) + margins.top() + margins.bottom() + 4;
  m_input->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

void ChatPage::placeScrollDown() {
  QScrollBar* bar = m_list->verticalScrollBar();
  const bool scrolledUp = bar->value() < bar->maximum();
  const QRect area = m_list->viewport()->geometry();
  // The viewport's geometry is in the list's coordinates, the same ones the button is placed in.
  // It changes with the size, so the event filter calls this on a resize as well.
  m_scrollDown->move(area.right() - m_scrollDown->width() - 6, area.bottom() - m_scrollDown->height() - 6);
  m_scrollDown->setVisible(scrolledUp);
  m_scrollDown->raise();
}

void ChatPage::copyCurrent() {
  const QModelIndex index = m_list->currentIndex();
  if (!index.isValid()) return;
  // Takes the whole message as stored, with its own line breaks, whatever part of it is selected
  // in the field.
  QApplication::clipboard()->setText(index.data(Qt::DisplayRole).toString());
}

QPlainTextEdit* ChatPage::selectableText() const {
  // Null when no field is open, also after a reset of the rows has made the index invalid.
  return m_selectable.isValid() ? qobject_cast<QPlainTextEdit*>(m_list->indexWidget(m_selectable)) : nullptr;
}

void ChatPage::makeSelectable(const QModelIndex& index) {
  // Mouse moves within one message end here, so its field is neither closed nor built anew under
  // the pointer.
  if (index == m_selectable) return;
  if (m_selectable.isValid()) m_list->closePersistentEditor(m_selectable);
  // Cleared before the check below, so that moving to a date line or an empty place leaves no
  // field open. At most one message has a field at a time.
  m_selectable = QPersistentModelIndex();
  if (!index.isValid() || index.data(ChatMessageListModel::IsDateLineRole).toBool()) return;
  m_selectable = index;
  m_list->openPersistentEditor(index);
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      // A tap on the list leaves the input, and a selection elsewhere.
      m_input->clearFocus();
      makeSelectable(m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (event->type() == QEvent::MouseMove) {
      // A selection stays until the next press, wherever the pointer goes meanwhile.
      const QPlainTextEdit* open = selectableText();
      // Without this check, dragging or moving on to another message would close the field and
      // lose its selection.
      if (!open || !open->textCursor().hasSelection())
        makeSelectable(m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (event->type() == QEvent::Resize) {
      placeScrollDown();
    }
  }
  // The events are watched and not consumed: the list still gets the press and makes the row
  // current, which copyCurrent relies on.
  return QWidget::eventFilter(watched, event);
}

#include "moc_chat_page.cpp"
