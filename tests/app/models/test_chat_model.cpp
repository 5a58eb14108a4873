// The chat model of a session object against the stand-in core: threads that follow a peer across
// its connections, messages from listed and unlisted clients, the unread count and tab of a client
// that writes while the local user types elsewhere, what goes to the core when sending, and the
// side page's toggle with its window calls held or failing.
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "session_fixture.h"
#include "message_log.h"
#include "test_main.h"

#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace {

std::shared_ptr<Client> chatClient(int64_t id, const QString& peerId, const QString& name = QString()) {
  auto client = std::make_shared<Client>();
  client->id = id;
  client->peerId = peerId;
  client->name = name.isEmpty() ? QStringLiteral("user of ") + peerId : name;
  return client;
}

// Lists the clients with a tab each, the first one selected, as the server model shows them.
void listClients(FFI& ffi, std::initializer_list<std::shared_ptr<Client>> clients) {
  ServerModel& server = ffi.serverModel();
  for (const auto& client : clients) {
    server.clients.push_back(client);
    server.tabController.add(TabInfo{.key = QString::number(client->id), .label = client->name});
  }
  server.tabController.jumpTo(0);
}

QStringList texts(const MessageBody* thread) {
  QStringList out;
  if (thread)
    for (const ChatMessage& m : thread->chatMessages) out << m.text;
  return out;
}

} // namespace

// Holds a window call until the test lets it go.
class ChatCallGate : public QObject {
  Q_OBJECT
public:
  QCoro::Task<void> pass() {
    ++entered;
    if (!open) co_await qCoro(this, &ChatCallGate::opened);
  }
  void release() {
    open = true;
    emit opened();
  }
  int entered = 0;
  bool open = false;
signals:
  void opened();
};

class TestChatModel : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->start());
  }
  void cleanup() {
    QLoggingCategory::setFilterRules(QString());
    f.reset();
    core.reset();
  }

  // Keys: one peer is one thread whatever its conn id; the session's own thread is another.
  void messageKeys_data() {
    QTest::addColumn<QString>("peerA");
    QTest::addColumn<int>("connA");
    QTest::addColumn<QString>("peerB");
    QTest::addColumn<int>("connB");
    QTest::addColumn<bool>("equal");
    QTest::newRow("one peer, conn 5 and 9") << "p1" << 5 << "p1" << 9 << true;
    QTest::newRow("client mode and server mode of one peer") << "p1" << -1 << "p1" << 5 << false;
    QTest::newRow("two peers") << "p1" << 5 << "p2" << 5 << false;
    QTest::newRow("client mode twice") << "p1" << -1 << "p1" << -1 << true;
  }
  void messageKeys() {
    QFETCH(QString, peerA);
    QFETCH(int, connA);
    QFETCH(QString, peerB);
    QFETCH(int, connB);
    QFETCH(bool, equal);
    const MessageKey a{peerA, connA};
    const MessageKey b{peerB, connB};
    QCOMPARE(a == b, equal);
    if (equal) QCOMPARE(qHash(a), qHash(b));
  }

  // A peer that connects again (conn 5, then 9) keeps its one thread: the key takes the new conn id,
  // the messages stay, and the thread stays current, whichever step sees the new id first.
  void reconnectedPeerKeepsItsThread_data() {
    QTest::addColumn<QString>("via");
    QTest::newRow("its new tab") << "tab";
    QTest::newRow("selecting it") << "select";
    QTest::newRow("its next message") << "message";
  }
  void reconnectedPeerKeepsItsThread() {
    QFETCH(QString, via);
    auto ffi = f->makeSession();
    ChatModel& chat = ffi->chatModel();
    auto first = chatClient(5, QStringLiteral("p1"));
    listClients(*ffi, {first});
    await(chat.receive(5, QStringLiteral("hello")));
    QCOMPARE(chat.currentKey().connId, int64_t(5));

    // The first connection ends and the peer comes back as conn 9.
    ffi->serverModel().clients = {chatClient(9, QStringLiteral("p1"))};
    if (via == QLatin1String("tab")) chat.updateConnIdOfKey(MessageKey{QStringLiteral("p1"), 9});
    else if (via == QLatin1String("select")) chat.changeCurrentKey(MessageKey{QStringLiteral("p1"), 9});
    else await(chat.receive(9, QStringLiteral("again")));

    QCOMPARE(ChatModel::TestAccess::messages(chat).size(), size_t(1));
    QCOMPARE(ChatModel::TestAccess::messages(chat).front().first.connId, int64_t(9));
    QCOMPARE(chat.currentKey().peerId, QStringLiteral("p1"));
    QCOMPARE(chat.currentKey().connId, int64_t(9));
    const QStringList expected = via == QLatin1String("message") ? QStringList{"again", "hello"} : QStringList{"hello"};
    QCOMPARE(texts(chat.thread(MessageKey{QStringLiteral("p1"), 9})), expected);
  }

  // A message for a conn id no client has is dropped with a debug line; nothing is stored.
  void unlistedClientIsDropped() {
    auto ffi = f->makeSession();
    listClients(*ffi, {chatClient(5, QStringLiteral("p1"))});
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.models.chat.debug=true"));
    MessageLog log;
    await(FfiModel::TestAccess::handleEvent(
        ffi->ffiModel(), nlohmann::ordered_json{{"name", "chat_server_mode"}, {"id", "7"}, {"text", "hi"}},
        ffi->sessionId, QString()));
    QCOMPARE(log.count(QStringLiteral("Failed to receive msg, peerId is null")), 1);
    QVERIFY(ChatModel::TestAccess::messages(ffi->chatModel()).empty());
    QCOMPARE(ffi->chatModel().currentKey().connId, int64_t(ChatModel::kNoConnId));
  }

  // In the connection manager a message first brings up the window; a session object that goes
  // meanwhile takes its chat along, and the message is dropped with a debug line.
  void sessionGoneWhileTheWindowComesUp() {
    DialogWindow cm({QStringLiteral("--cm")});
    QVERIFY(cm.start());
    auto ffi = std::make_unique<FFI>(*cm.app);
    listClients(*ffi, {chatClient(5, QStringLiteral("p1"))});
    ChatCallGate gate;
    ffi->chatModel().windowCalls.showCmWindow = [&gate] { return gate.pass(); };
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.models.chat.debug=true"));
    MessageLog log;
    auto pending = settle(ffi->chatModel().receive(5, QStringLiteral("hi")));
    QCOMPARE(gate.entered, 1);
    ffi.reset();
    gate.release();
    QVERIFY(waitUntil([&] { return pending->done; }));
    QVERIFY(!pending->error);
    QCOMPARE(log.count(QStringLiteral("Failed to receive msg, session state is null")), 1);
  }

  // In the connection manager, a message from a client whose tab is not selected: while the local
  // user types in the chat input it only raises that client's unread count; without the input's
  // focus its tab is selected. A message from the selected client never counts as unread.
  void messageWhileTyping_data() {
    QTest::addColumn<int>("sender");
    QTest::addColumn<bool>("typing");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("unread1");
    QTest::addColumn<int>("unread2");
    QTest::newRow("client 2 while typing to 1") << 2 << true << 0 << 0 << 1;
    QTest::newRow("client 2, input not focused") << 2 << false << 1 << 0 << 0;
    QTest::newRow("client 1 while typing to 1") << 1 << true << 0 << 0 << 0;
  }
  void messageWhileTyping() {
    QFETCH(int, sender);
    QFETCH(bool, typing);
    QFETCH(int, selected);
    QFETCH(int, unread1);
    QFETCH(int, unread2);
    auto ffi = f->makeSession();
    ChatModel& chat = ffi->chatModel();
    auto one = chatClient(1, QStringLiteral("p1"));
    auto two = chatClient(2, QStringLiteral("p2"));
    listClients(*ffi, {one, two});
    chat.changeCurrentKey(MessageKey{QStringLiteral("p1"), 1});

    auto* input = new QPlainTextEdit(&f->window.host);
    auto* elsewhere = new QPlainTextEdit(&f->window.host);
    input->show();
    elsewhere->show();
    chat.attachInput(input);
    (typing ? input : elsewhere)->setFocus();
    QTRY_VERIFY((typing ? input : elsewhere)->hasFocus());
    QCOMPARE(ChatModel::TestAccess::inputHasFocus(chat), typing);

    await(chat.receive(sender, QStringLiteral("news")));
    QCOMPARE(ffi->serverModel().tabController.state().value().selected, selected);
    QCOMPARE(one->unreadChatMessageCount.value(), unread1);
    QCOMPARE(two->unreadChatMessageCount.value(), unread2);
    const QString peer = sender == 1 ? QStringLiteral("p1") : QStringLiteral("p2");
    QCOMPARE(texts(chat.thread(MessageKey{peer, sender})), QStringList{"news"});
    QCOMPARE(chat.thread(MessageKey{peer, sender})->chatUser.firstName.value_or(QString()), QStringLiteral("user of ") + peer);
    QCOMPARE(chat.currentKey().peerId, QStringLiteral("p1")); // the thread on show stays
  }

  // Sending: the text trimmed to the current client's connection; all-blank text is dropped; a
  // thread that is no connection (none current yet) sends nothing. A later message to client 1
  // shows that nothing went before it.
  void send_data() {
    QTest::addColumn<bool>("client1Current");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");   // the cm_send_chat arguments; empty: none before the later one
    QTest::addColumn<QStringList>("kept"); // the messages kept in the current thread
    QTest::newRow("\" hi \" to client 1") << true << " hi " << "[1,'hi']" << QStringList{"hi"};
    QTest::newRow("only blanks") << true << "   " << "" << QStringList{};
    QTest::newRow("no thread current yet") << false << "hi" << "" << QStringList{"hi"};
  }
  void send() {
    QFETCH(bool, client1Current);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    QFETCH(QStringList, kept);
    auto ffi = f->makeSession();
    ChatModel& chat = ffi->chatModel();
    listClients(*ffi, {chatClient(1, QStringLiteral("p1"))});
    if (client1Current) chat.changeCurrentKey(MessageKey{QStringLiteral("p1"), 1});
    const MessageKey key = chat.currentKey();
    chat.send(ChatMessage{chat.me(), QDateTime::currentDateTime(), text});
    QCOMPARE(texts(chat.thread(key)), kept);
    if (!sent.isEmpty()) {
      QVERIFY(f->waitCalls("cm_send_chat", 1));
      QCOMPARE(QString::fromStdString(core.lastArgs("cm_send_chat")), JS(sent.toLatin1().constData()));
      return;
    }
    chat.changeCurrentKey(MessageKey{QStringLiteral("p1"), 1});
    chat.send(ChatMessage{chat.me(), QDateTime::currentDateTime(), QStringLiteral("later")});
    QVERIFY(f->waitCalls("cm_send_chat", 1));
    QCOMPARE(core.calls("cm_send_chat"), int64_t(1));
    QCOMPARE(QString::fromStdString(core.lastArgs("cm_send_chat")), JS("[1,'later']"));
  }

  // Enter sends the input's text and empties it; Enter on an empty input and Shift+Enter send
  // nothing.
  void enterInTheInput_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("left"); // the input's text afterwards
    QTest::newRow("Enter") << "hello" << int(Qt::NoModifier) << QStringList{"hello"} << "";
    QTest::newRow("Enter on blanks") << "  " << int(Qt::NoModifier) << QStringList{} << "";
    QTest::newRow("Enter on nothing") << "" << int(Qt::NoModifier) << QStringList{} << "";
    QTest::newRow("Shift+Enter") << "hello" << int(Qt::ShiftModifier) << QStringList{} << "hello\n";
  }
  void enterInTheInput() {
    QFETCH(QString, typed);
    QFETCH(int, modifiers);
    QFETCH(QStringList, kept);
    QFETCH(QString, left);
    auto ffi = f->makeSession();
    ChatModel& chat = ffi->chatModel();
    listClients(*ffi, {chatClient(1, QStringLiteral("p1"))});
    chat.changeCurrentKey(MessageKey{QStringLiteral("p1"), 1});
    auto* input = new QPlainTextEdit(&f->window.host);
    input->show();
    chat.attachInput(input);
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    QTest::keyClicks(input, typed);
    QCOMPARE(ChatModel::TestAccess::textController(chat).toPlainText(), typed);
    QTest::keyClick(input, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(texts(chat.thread(chat.currentKey())), kept);
    QCOMPARE(ChatModel::TestAccess::textController(chat).toPlainText(), left);
  }

  // The side page (of the window's app-wide session object, as in the connection manager): a toggle
  // while one runs completes with false and changes nothing; showing clears the selected client's
  // unread count and widens the window before the flag turns.
  void sidePageToggleInFlight() {
    FFI& ffi = f->app().globalFFI();
    ChatModel& chat = ffi.chatModel();
    auto one = chatClient(1, QStringLiteral("p1"));
    listClients(ffi, {one});
    one->unreadChatMessageCount.set(3);
    ChatCallGate gate;
    QList<QSize> sizes;
    chat.windowCalls.showWindow = [&gate] { return gate.pass(); };
    chat.windowCalls.setCmWindowBounds = [&sizes](QSize size) -> QCoro::Task<void> {
      sizes << size;
      co_return;
    };

    auto first = settle(ChatModel::TestAccess::toggleCMSidePage(chat));
    QCOMPARE(gate.entered, 1);
    QCOMPARE(await(ChatModel::TestAccess::toggleCMSidePage(chat)), false);
    QCOMPARE(gate.entered, 1); // the second one made no window call
    QVERIFY(!chat.isShowCMSidePage());
    QCOMPARE(one->unreadChatMessageCount.value(), 0);

    gate.release();
    QVERIFY(waitUntil([&] { return first->done; }));
    QVERIFY(!first->error);
    QCOMPARE(*first->value, true);
    QVERIFY(chat.isShowCMSidePage());
    QCOMPARE(sizes, QList<QSize>{QSize(700, 490)});
    QCOMPARE(await(ChatModel::TestAccess::toggleCMSidePage(chat)), true);
    QVERIFY(!chat.isShowCMSidePage());
    QCOMPARE(sizes, (QList<QSize>{QSize(700, 490), QSize(300, 490)}));
  }

  // A window call that fails ends that toggle with the error, and the next toggle runs: showing
  // that failed leaves the page hidden, hiding that failed leaves it hidden too.
  void sidePageToggleAfterAFailedWindowCall_data() {
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<QString>("failing"); // "show" or "bounds"
    QTest::newRow("showing, the window's show fails") << false << "show";
    QTest::newRow("showing, the resize fails") << false << "bounds";
    QTest::newRow("hiding, the resize fails") << true << "bounds";
  }
  void sidePageToggleAfterAFailedWindowCall() {
    QFETCH(bool, shownBefore);
    QFETCH(QString, failing);
    auto ffi = f->makeSession();
    ChatModel& chat = ffi->chatModel();
    bool fail = false;
    const auto call = [](bool failsNow) -> QCoro::Task<void> {
      if (failsNow) throw std::runtime_error("window call failed");
      co_return;
    };
    chat.windowCalls.showWindow = [&] { return call(fail && failing == QLatin1String("show")); };
    chat.windowCalls.setCmWindowBounds = [&](QSize) { return call(fail && failing == QLatin1String("bounds")); };
    if (shownBefore) QCOMPARE(await(ChatModel::TestAccess::toggleCMSidePage(chat)), true);
    QCOMPARE(chat.isShowCMSidePage(), shownBefore);

    fail = true;
    QCOMPARE(thrownBy([&] { await(ChatModel::TestAccess::toggleCMSidePage(chat)); }), QStringLiteral("window call failed"));
    QVERIFY(!chat.isShowCMSidePage());

    fail = false;
    QCOMPARE(await(ChatModel::TestAccess::toggleCMSidePage(chat)), true);
    QVERIFY(chat.isShowCMSidePage());
  }
};

BRISEN_TEST_MAIN(TestChatModel)
#include "test_chat_model.moc"
