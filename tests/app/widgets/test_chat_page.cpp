// The chat panel over a chat model, in a window started against the stand-in core: the times under
// the bubbles and the date lines on a clock the test sets, the input line of a connection-manager
// client that has disconnected, client texts shown as typed, and the Enter key in the input (left
// Shift breaks the line, right Shift sends) with what reaches the core, and the list keeping to its
// newest message.
#include "widgets/chat_page.h"
#include "context/app_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWindow>
#include <QToolButton>

#include <memory>

namespace {

// A day of the week in the middle of a month: Wednesday, 11 March 2026.
const QDate kChatToday(2026, 3, 11);

std::shared_ptr<Client> chatPageClient(int64_t id, const QString& peerId) {
  auto client = std::make_shared<Client>();
  client->id = id;
  client->peerId = peerId;
  client->name = QStringLiteral("user of ") + peerId;
  return client;
}

// The texts of the calls cm_send_chat the core has seen, oldest first.
QStringList chatPageSent(StandInCore& core) {
  QStringList out;
  const auto log = nlohmann::json::parse(core.cmLog(), nullptr, false);
  if (!log.is_array()) return {QStringLiteral("unreadable log")};
  for (const auto& call : log)
    if (call.value("op", "") == "cm_send_chat")
      out << QString::fromStdString(call.value("id", 0) == 1 ? call.value("text", "") : "to another id");
  return out;
}

// A key press or release with the platform's scan code, as the window system gives it.
void chatPageKey(QWidget* target, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 scanCode) {
  QKeyEvent event(type, key, modifiers, scanCode, 0, 0);
  QApplication::sendEvent(target, &event);
}

} // namespace

class TestChatPage : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<DialogWindow> window;

  FFI& appWide() { return window->app->globalFFI(); }
  ChatModel& chat() { return appWide().chatModel(); }
  // Client 1 ("p1") listed and its thread current.
  void showClient1() {
    auto client = chatPageClient(1, QStringLiteral("p1"));
    appWide().serverModel().clients.push_back(client);
    chat().changeCurrentKey(MessageKey{QStringLiteral("p1"), 1});
  }
  void fromClient1(const QString& text, const QDateTime& at) {
    ChatModel::TestAccess::insertMessage(chat(), MessageKey{QStringLiteral("p1"), 1}, ChatMessage{ChatUser{QStringLiteral("p1"), {}}, at, text});
    emit chat().changed();
  }
  std::unique_ptr<ChatPage> page(std::optional<ChatPageType> type = ChatPageType::desktopCM) {
    auto made = std::make_unique<ChatPage>(*window->app, &chat(), type, &appWide().serverModel(), [] { return QDateTime(kChatToday, QTime(18, 0)); },
                                           &window->host);
    made->setGeometry(0, 0, 400, 490);
    made->show();
    return made;
  }

private slots:
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  void init() {
    core.reset();
    window = std::make_unique<DialogWindow>();
    QVERIFY(window->start());
  }
  void cleanup() {
    window.reset();
    core.reset();
  }

  // Under each bubble its time, hours unpadded; above the first message of the day, the date line.
  void timeUnderBubble_data() {
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("dateLine");
    QTest::newRow("9:05 in the morning") << QTime(9, 5) << "9:05" << "09:05";
    QTest::newRow("half past two") << QTime(14, 30) << "14:30" << "14:30";
  }
  void timeUnderBubble() {
    QFETCH(QTime, at);
    QFETCH(QString, time);
    QFETCH(QString, dateLine);
    showClient1();
    auto shown = page();
    fromClient1(QStringLiteral("hello"), QDateTime(kChatToday, at));
    ChatMessageListModel* rows = ChatPage::TestAccess::rows(*shown);
    QCOMPARE(rows->rowCount(), 2);
    QVERIFY(rows->index(0).data(ChatMessageListModel::IsDateLineRole).toBool());
    QCOMPARE(rows->index(0).data().toString(), dateLine);
    QCOMPARE(rows->index(1).data().toString(), QStringLiteral("hello"));
    QCOMPARE(rows->index(1).data(ChatMessageListModel::TimeTextRole).toString(), time);
  }

  // The date line's form follows how far the day lies from the clock's today.
  void dateLine_data() {
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("line");
    QTest::newRow("today") << QDateTime(kChatToday, QTime(9, 5)) << "09:05";
    QTest::newRow("this week") << QDateTime(QDate(2026, 3, 9), QTime(9, 5)) << "Mon 09:05";
    QTest::newRow("last week, this month") << QDateTime(QDate(2026, 3, 6), QTime(9, 5)) << "06 Mar 09:05";
    QTest::newRow("this year") << QDateTime(QDate(2026, 1, 20), QTime(23, 59)) << "20 Jan 23:59";
    QTest::newRow("last year") << QDateTime(QDate(2025, 12, 31), QTime(9, 5)) << "31 Dec 2025, 09:05";
  }
  void dateLine() {
    QFETCH(QDateTime, at);
    QFETCH(QString, line);
    QCOMPARE(chatDateLineText(at, QDateTime(kChatToday, QTime(18, 0))), line);
  }

  // One date line above the oldest message and one above each message of another day than the one
  // before it; the newest message at the bottom.
  void dateLinesBetweenDays() {
    showClient1();
    fromClient1(QStringLiteral("one"), QDateTime(QDate(2026, 3, 9), QTime(9, 5)));
    fromClient1(QStringLiteral("two"), QDateTime(QDate(2026, 3, 9), QTime(14, 30)));
    fromClient1(QStringLiteral("three"), QDateTime(kChatToday, QTime(8, 0)));
    auto shown = page();
    QStringList rows;
    for (int i = 0; i < ChatPage::TestAccess::rows(*shown)->rowCount(); ++i)
      rows << ChatPage::TestAccess::rows(*shown)->index(i).data().toString();
    QCOMPARE(rows, (QStringList{"Mon 09:05", "one", "two", "08:00", "three"}));
  }

  // The input line goes only in the connection manager, for a current client that has
  // disconnected; its thread stays.
  void readOnly_data() {
    QTest::addColumn<bool>("cm");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("disconnected");
    QTest::addColumn<bool>("input");
    QTest::newRow("connected client") << true << true << false << true;
    QTest::newRow("disconnected client") << true << true << true << false;
    QTest::newRow("no client with the id") << true << false << false << true;
    QTest::newRow("session's chat window, disconnected") << false << true << true << true;
  }
  void readOnly() {
    QFETCH(bool, cm);
    QFETCH(bool, listed);
    QFETCH(bool, disconnected);
    QFETCH(bool, input);
    showClient1();
    fromClient1(QStringLiteral("bye"), QDateTime(kChatToday, QTime(9, 5)));
    auto client = appWide().serverModel().clientById(1);
    if (!listed) appWide().serverModel().clients.clear();
    auto shown = page(cm ? std::optional(ChatPageType::desktopCM) : std::nullopt);
    QVERIFY(ChatPage::TestAccess::input(*shown)->isVisibleTo(shown.get()));
    // It disconnects while shown: the server model tells.
    client->disconnected = disconnected;
    emit appWide().serverModel().changed();
    QCOMPARE(ChatPage::TestAccess::input(*shown)->isVisibleTo(shown.get()), input);
    QCOMPARE(shown->isReadOnly(), !input);
    QCOMPARE(ChatPage::TestAccess::rows(*shown)->rowCount(), 2);
  }

  // A client's text is shown as typed: laid out as plain text, never as markup.
  void clientTextAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("bold") << "<b>x</b>";
    QTest::newRow("image") << "<img src=\"a.png\">";
    QTest::newRow("entity") << "a &amp; b";
  }
  void clientTextAsTyped() {
    QFETCH(QString, text);
    showClient1();
    auto shown = page();
    fromClient1(text, QDateTime(kChatToday, QTime(9, 5)));
    const QModelIndex row = ChatPage::TestAccess::rows(*shown)->index(1);
    QCOMPARE(row.data().toString(), text);
    auto* delegate = qobject_cast<ChatBubbleDelegate*>(ChatPage::TestAccess::messageList(*shown)->itemDelegate());
    QVERIFY(delegate);
    // As markup the bubble would hold only "x" (or an image): as wide as the whole typed text.
    const QRect bubble = delegate->bubbleRect(row, ChatPage::TestAccess::messageList(*shown)->viewport()->width());
    const int typed = QFontMetrics(ChatPage::TestAccess::messageList(*shown)->font()).horizontalAdvance(text);
    QVERIFY2(bubble.width() - 2 * ChatBubbleDelegate::kBubbleMargin >= typed - 1,
             qPrintable(QStringLiteral("bubble %1, text %2").arg(bubble.width()).arg(typed)));
  }

  // The message under the pointer gets its text as a read-only field laid over the painted text:
  // part of it can be selected and copied (as typed) through the standard selection menu; the
  // selection stays while messages arrive and the pointer moves on, and a press elsewhere gives
  // it up for the message pressed.
  void aMessageTextCanBeSelectedAndCopied() {
    showClient1();
    auto shown = page();
    QVERIFY(QTest::qWaitForWindowExposed(&window->host));
    const QString typed = QStringLiteral("first <b>words</b> here");
    fromClient1(typed, QDateTime(kChatToday, QTime(9, 5)));
    fromClient1(QStringLiteral("second"), QDateTime(kChatToday, QTime(9, 6)));
    QListView* list = ChatPage::TestAccess::messageList(*shown);
    auto* delegate = qobject_cast<ChatBubbleDelegate*>(list->itemDelegate());
    const auto textAt = [&](int row) {
      const QModelIndex index = ChatPage::TestAccess::rows(*shown)->index(row);
      return delegate->textRect(index, list->viewport()->width()).translated(list->visualRect(index).topLeft());
    };
    QWidget* top = list->window();
    const auto pointAt = [&](QPoint inViewport) { return list->viewport()->mapTo(top, inViewport); };
    QTest::mouseMove(top->windowHandle(), pointAt(textAt(1).center()));
    QTRY_COMPARE(ChatPage::TestAccess::selectableMessage(*shown).row(), 1);
    QPlainTextEdit* field = shown->selectableText();
    QVERIFY(field && field->isReadOnly());
    QCOMPARE(field->toPlainText(), typed);
    QVERIFY(field->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QCOMPARE(field->contextMenuPolicy(), Qt::DefaultContextMenu);
    // Over the painted text, which it replaces: its lines break where the painted ones did.
    QVERIFY(field->geometry().contains(textAt(1)));
    QVERIFY2(field->document()->lineCount() == 1, qPrintable(QString::number(field->viewport()->width())));

    QTextCursor cursor = field->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(6 + 12, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
    QAction* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
    QVERIFY(copy && copy->isEnabled());
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("<b>words</b>"));

    fromClient1(QStringLiteral("third"), QDateTime(kChatToday, QTime(9, 7)));
    QTest::mouseMove(top->windowHandle(), pointAt(textAt(2).center()));
    QCOMPARE(shown->selectableText(), field);
    QVERIFY(field->textCursor().hasSelection());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, textAt(3).center());
    QCOMPARE(ChatPage::TestAccess::selectableMessage(*shown).row(), 3);
    QCOMPARE(shown->selectableText()->toPlainText(), QStringLiteral("third"));
  }

  // The Enter key in the input: what goes to the core and what stays in the field. The left Shift
  // is told from the right by the native scan code of its own press (X11 and Windows codes).
  void enterKey_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shiftScanCode"); // 0: no Shift; -1: a Shift whose side is not told
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("left");
    QTest::newRow("Enter") << "hi" << 0 << QStringList{"hi"} << "";
    QTest::newRow("Enter on empty") << "" << 0 << QStringList{} << "";
    QTest::newRow("Enter on blanks") << "   " << 0 << QStringList{} << "";
    QTest::newRow("left Shift (X11)") << "hi" << 50 << QStringList{} << "hi\n";
    QTest::newRow("right Shift (X11)") << "hi" << 62 << QStringList{"hi"} << "";
    QTest::newRow("left Shift (Windows)") << "hi" << 0x2A << QStringList{} << "hi\n";
    QTest::newRow("right Shift (Windows)") << "hi" << 0x36 << QStringList{"hi"} << "";
    QTest::newRow("Shift of no side") << "hi" << -1 << QStringList{} << "hi\n";
  }
  void enterKey() {
    QFETCH(QString, typed);
    QFETCH(int, shiftScanCode);
    QFETCH(QStringList, sent);
    QFETCH(QString, left);
    showClient1();
    auto shown = page();
    QPlainTextEdit* input = ChatPage::TestAccess::input(*shown);
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    QTest::keyClicks(input, typed);
    if (shiftScanCode < 0) {
      QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    } else if (shiftScanCode) {
      // Sent by hand: QTest would press a Shift of its own, without a scan code.
      chatPageKey(input, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, quint32(shiftScanCode));
      chatPageKey(input, QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, 36);
      chatPageKey(input, QEvent::KeyRelease, Qt::Key_Return, Qt::ShiftModifier, 36);
      chatPageKey(input, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, quint32(shiftScanCode));
    } else {
      QTest::keyClick(input, Qt::Key_Return);
    }
    QCOMPARE(input->toPlainText(), left);
    // A last message shows that nothing else went before it.
    input->clear();
    QTest::keyClicks(input, QStringLiteral("end"));
    QTest::keyClick(input, Qt::Key_Return);
    // The core counts a call before it logs it: wait for the log.
    QTRY_COMPARE(chatPageSent(core), sent + QStringList{"end"});
  }

  // A long thread opens at its newest message and keeps to it when laid out smaller, without the
  // scroll-down button; scrolled up, the
  // button shows and brings the list back down.
  void opensAtNewest() {
    showClient1();
    for (int i = 0; i < 40; ++i) fromClient1(QStringLiteral("message %1").arg(i), QDateTime(kChatToday, QTime(9, i)));
    auto shown = page();
    QScrollBar* bar = ChatPage::TestAccess::messageList(*shown)->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(!ChatPage::TestAccess::scrollDownButton(*shown)->isVisible());
    // Laid out smaller, as in the floating window: still at the newest.
    const int before = bar->maximum();
    shown->resize(250, 300);
    QTRY_VERIFY(bar->maximum() > before);
    QTRY_COMPARE(bar->value(), bar->maximum());
    bar->setValue(0);
    QVERIFY(ChatPage::TestAccess::scrollDownButton(*shown)->isVisible());
    fromClient1(QStringLiteral("newer"), QDateTime(kChatToday, QTime(10, 0)));
    QCOMPARE(bar->value(), 0); // reading older messages: a new one does not pull the list down
    QTest::mouseClick(ChatPage::TestAccess::scrollDownButton(*shown), Qt::LeftButton);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(!ChatPage::TestAccess::scrollDownButton(*shown)->isVisible());
  }

  // The send button shows while the field holds text; it sends the text and empties the field.
  void sendButton() {
    showClient1();
    auto shown = page();
    QVERIFY(!ChatPage::TestAccess::sendButton(*shown)->isVisible());
    QTest::keyClicks(ChatPage::TestAccess::input(*shown), QStringLiteral(" hello "));
    QVERIFY(ChatPage::TestAccess::sendButton(*shown)->isVisible());
    QTest::mouseClick(ChatPage::TestAccess::sendButton(*shown), Qt::LeftButton);
    QCOMPARE(ChatPage::TestAccess::input(*shown)->toPlainText(), QString());
    QVERIFY(!ChatPage::TestAccess::sendButton(*shown)->isVisible());
    QTRY_COMPARE(chatPageSent(core), QStringList{"hello"});
    const int last = ChatPage::TestAccess::rows(*shown)->rowCount() - 1;
    QCOMPARE(ChatPage::TestAccess::rows(*shown)->index(last).data().toString(), QStringLiteral("hello"));
    QVERIFY(ChatPage::TestAccess::rows(*shown)->index(last).data(ChatMessageListModel::IsMineRole).toBool());
  }
};

BRISEN_TEST_MAIN(TestChatPage)
#include "test_chat_page.moc"
