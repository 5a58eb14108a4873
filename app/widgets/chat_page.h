#pragma once
// The chat of a chat model's current thread: the messages, oldest at the top, with a line of the
// date before each new day, and an input line under them. In the connection manager's side page
// the input goes once the client on show has disconnected; the thread stays readable.

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AppContext;
class ChatModel;
struct ThemeData;
class QListView;
class QPlainTextEdit;
class QToolButton;
class ServerModel;

enum class ChatPageType { desktopCM };

// "9:05": the time under a message.
QString chatMessageTimeText(const QDateTime& at);
// The line before a new day: the time for today, the weekday for this week, the day and month for
// this year, else the full date.
QString chatDateLineText(const QDateTime& at, const QDateTime& now);

// The rows of the chat list: a date line before the oldest message and before each message of
// another day than the one before it, then the message.
class ChatMessageListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    IsDateLineRole = Qt::UserRole + 1,
    IsMineRole,
    TimeTextRole, // a message's "9:05"
    CreatedAtRole,
  };
  struct Row {
    bool dateLine = false;
    bool mine = false;
    QString text; // a message's text, or the date line's
    QDateTime createdAt;
  };

  using QAbstractListModel::QAbstractListModel;
  // Rows that only add to the end of the shown ones are inserted, so what the view keeps of the
  // others (an open text with its selection) stays; anything else resets the list.
  void setRows(std::vector<Row> rows);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The text is the client's as typed, and shown as plain text.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
  std::vector<Row> m_rows;
};

// Paints the rows: a message as a bubble of at most 70 % of the row, the own ones at the end in
// the accent colour, the others at the start in blue-grey, the text and its time in white; a date
// line as grey centred text. Texts are laid out as plain text, never as markup.
class ChatBubbleDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int kBubbleMargin = 11;
  static constexpr double kBubbleWidthShare = 0.7;
  explicit ChatBubbleDelegate(QListView* view);

  // Where a message's bubble lies in a row of that width, from the row's top-left corner.
  QRect bubbleRect(const QModelIndex& index, int rowWidth) const;
  // Where a message's text lies in a row of that width, from the row's top-left corner.
  QRect textRect(const QModelIndex& index, int rowWidth) const;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A message's text as a read-only field over the bubble, whose text can be selected and copied
  // with the standard selection menu.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  int rowWidth() const;

  QListView* m_view;
};

class ChatPage : public QWidget {
  Q_OBJECT
public:
  // "Now" for the date lines; none: the system's.
  using Clock = std::function<QDateTime()>;
  static constexpr int kInputMaxLines = 5;

  // No chat model: nothing to show. The connection manager's page (desktopCM) follows its clients
  // in `clients`, the server model, to tell a disconnected one.
  explicit ChatPage(AppContext& app, ChatModel* chatModel, std::optional<ChatPageType> type = std::nullopt,
                    ServerModel* clients = nullptr, Clock now = {}, QWidget* parent = nullptr);
  ~ChatPage() override;

  // Without an input line: the connection manager's client on show has disconnected.
  bool isReadOnly() const;
  QPlainTextEdit* selectableText() const;
  // Makes the message's text selectable, in place of another's; nothing for a date line.
  void makeSelectable(const QModelIndex& index);

  // Builds the rows and the input line again from the model (it does so on every change).
  void rebuild();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  ChatMessageListModel* rows() const { return m_rows; }
  QPlainTextEdit* input() const { return m_input; }
  QListView* messageList() const { return m_list; }
  QToolButton* scrollDownButton() const { return m_scrollDown; }
  // The message whose text can be selected now (the one under the pointer, or the one holding a
  // selection), and its field; none over a date line or an empty spot.
  QModelIndex selectableMessage() const { return m_selectable; }
  QToolButton* sendButton() const { return m_send; }

  void sendTyped();
  QListView* buildMessageList(const ThemeData& theme);
  QWidget* buildInputRow(const ThemeData& theme);
  void fitInput();
  void placeScrollDown();
  void copyCurrent();

  AppContext& m_app;
  QPointer<ChatModel> m_chat;
  std::optional<ChatPageType> m_type;
  QPointer<ServerModel> m_clients;
  Clock m_now;
  ChatMessageListModel* m_rows = nullptr;
  QListView* m_list = nullptr;
  QWidget* m_inputRow = nullptr;
  QPlainTextEdit* m_input = nullptr;
  QToolButton* m_send = nullptr;
  QToolButton* m_scrollDown = nullptr;
  bool m_atBottom = true;
  QPersistentModelIndex m_selectable;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static ChatMessageListModel* rows(const ChatPage& self) { return self.rows(); }
    static QPlainTextEdit* input(const ChatPage& self) { return self.input(); }
    static QListView* messageList(const ChatPage& self) { return self.messageList(); }
    static QToolButton* scrollDownButton(const ChatPage& self) { return self.scrollDownButton(); }
    static QModelIndex selectableMessage(const ChatPage& self) { return self.selectableMessage(); }
    static QToolButton* sendButton(const ChatPage& self) { return self.sendButton(); }
  };
};
