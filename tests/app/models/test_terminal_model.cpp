// The terminal model over a terminal session of the stand-in core: reading the core's events, the
// output held until the view is ready, replayed output whose replies go nowhere, input held until
// the terminal opens and sent in order, the one-shot modifiers, the persistent terminals an
// "opened" event names, and characters split between two chunks.

#include "models/ffi.h"
#include "models/terminal_model.h"

#include "session_fixture.h"
#include "message_log.h"
#include "test_main.h"

#include <QTest>

using Json = nlohmann::ordered_json;

namespace {

const char* kTerminalPeer = R"({"id": "555000111", "terminal_command": "cat"})";

Json terminalEvent(const char* type, Json extra = Json::object()) {
  Json e{{"name", "terminal_response"}, {"type", type}, {"terminal_id", 1}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

Json dataEvent(const QByteArray& bytes) {
  return terminalEvent("data", {{"data", bytes.toBase64().toStdString()}});
}

} // namespace

class TestTerminalModel : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  // A terminal session that has its peer's information, so that models registered now are not
  // opened by it.
  std::shared_ptr<TerminalModel> model(int terminalId = 1) {
    auto m = std::make_shared<TerminalModel>(*ffi, terminalId);
    ffi->registerTerminalModel(terminalId, m);
    return m;
  }
  QStringList sent(int terminalId = 1) {
    QStringList out;
    for (const auto& e : f->peers.logged(ffi->sessionId, "session_send_terminal_input"))
      if (e.value("terminal_id", -1) == terminalId) out << QString::fromStdString(e.value("data", ""));
    return out;
  }
  bool makeViewReady(TerminalModel& m) {
    m.terminal().resize(80, 24, 8, 16);
    return waitUntil([&m] { return TerminalModel::TestAccess::isViewReady(m); });
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({kTerminalPeer}));
    ffi = f->makeSession(std::nullopt, false);
    SessionStartOptions o;
    o.id = QStringLiteral("555000111");
    o.isTerminal = true;
    ffi->start(o);
    QVERIFY(waitUntil([this] { return f->peers.state(ffi->sessionId) == "connected"; }));
  }
  void cleanup() {
    ffi.reset();
    f.reset();
    core.reset();
  }

  void readsTerminalIds_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("logged");
    QTest::newRow("number") << JS("{'terminal_id': 7}") << 7 << "";
    QTest::newRow("text") << JS("{'terminal_id': '7'}") << 7 << "";
    QTest::newRow("signed text") << JS("{'terminal_id': '-3'}") << -3 << "";
    QTest::newRow("not a number") << JS("{'terminal_id': 'x'}") << 0
                                  << "Failed to parse terminal_id as integer: x. Expected a numeric string.";
    QTest::newRow("missing") << JS("{}") << 0 << "Event does not contain terminal_id";
    QTest::newRow("a list") << JS("{'terminal_id': [1]}") << 0
                            << "Unexpected terminal_id type: array, value: [1]. Expected int or String.";
  }
  void readsTerminalIds() {
    QFETCH(QString, event);
    QFETCH(int, id);
    QFETCH(QString, logged);
    MessageLog log;
    QCOMPARE(TerminalModel::getTerminalIdFromEvt(Json::parse(event.toStdString())), id);
    if (!logged.isEmpty()) QCOMPARE(log.count(QStringLiteral("[TerminalModel] ") + logged), 1);
  }

  void readsSuccess_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("success");
    QTest::newRow("TRUE") << JS("{'success': 'TRUE'}") << true;
    QTest::newRow("true") << JS("{'success': true}") << true;
    QTest::newRow("1") << JS("{'success': 1}") << false;
    QTest::newRow("missing") << JS("{}") << false;
  }
  void readsSuccess() {
    QFETCH(QString, event);
    QFETCH(bool, success);
    QCOMPARE(TerminalModel::TestAccess::getSuccessFromEvt(Json::parse(event.toStdString())), success);
  }

  void outputWaitsForTheView_data() {
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("keptChunks");
    QTest::newRow("5000, 3000, 1000") << QList<int>{5000, 3000, 1000} << 4000 << 2;
    QTest::newRow("10000") << QList<int>{100, 10000} << 8192 << 1;
  }
  void outputWaitsForTheView() {
    QFETCH(QList<int>, chunks);
    QFETCH(int, kept);
    QFETCH(int, keptChunks);
    auto m = model();
    char letter = 'a';
    for (int n : chunks) m->handleTerminalResponse(dataEvent(QByteArray(n - 1, letter++) + "z"));
    QCOMPARE(TerminalModel::TestAccess::bufferedCharCount(*m), qsizetype(kept));
    QCOMPARE(TerminalModel::TestAccess::bufferedChunkCount(*m), keptChunks);
    QVERIFY(makeViewReady(*m));
    QCOMPARE(TerminalModel::TestAccess::bufferedCharCount(*m), qsizetype(0));
    // The newest output is what is shown: the screen ends with the last chunk's end.
    QVERIFY(TerminalEmulator::TestAccess::screenText(m->terminal()).endsWith(QLatin1Char('z')));
  }

  void replayedChunkAnswersNothing() {
    auto m = model();
    QVERIFY(makeViewReady(*m));
    m->handleTerminalResponse(terminalEvent("opened", {{"success", true}, {"replay_terminal_output", true}}));
    m->handleTerminalResponse(dataEvent("\x1b[c")); // replayed: the device-attributes query stays unanswered
    m->handleTerminalResponse(dataEvent("\x1b[c")); // live again
    m->terminal().keyPress(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QTRY_COMPARE(sent().size(), 2);
    QCOMPARE(sent(), (QStringList{QStringLiteral("\x1b[?1;2c"), QStringLiteral("z")}));
  }

  void inputWaitsForTheTerminalAndKeepsItsOrder() {
    auto m = model();
    MessageLog log;
    m->terminal().keyPress(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    m->terminal().keyPress(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QCOMPARE(log.count(QStringLiteral("[TerminalModel] Terminal not opened yet, buffering input")), 2);
    m->handleTerminalResponse(terminalEvent("opened", {{"success", false}, {"message", "no shell"}}));
    QCOMPARE(TerminalModel::TestAccess::pendingInputCount(*m), 2);
    int notified = 0;
    connect(m.get(), &TerminalModel::changed, this, [&notified] { ++notified; });
    m->handleTerminalResponse(terminalEvent("opened", {{"success", true}}));
    // Typed while the held keys are still on their way: it must not overtake them.
    m->terminal().keyPress(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QTRY_COMPARE(sent().size(), 3);
    QCOMPARE(sent(), (QStringList{"a", "b", "c"}));
    QTRY_VERIFY(notified >= 1);
  }

  // A page's own paste goes in turn with the typed keys: its ESCs dropped, bracketed while the
  // remote program asks (as it stands when pasted), never changed by the one-shot modifiers. Its
  // future ends at once while the paste waits for the terminal to open, and once the core has it
  // when open. What an open terminal was given before dispose still reaches the core, in order,
  // also while an earlier call is on its way; nothing given after dispose is sent.
  void pasteTextGoesInTurnWithTheKeys() {
    auto m = model();
    m->isCtrlModifierActive = [] { return true; };
    MessageLog log;
    const auto paste = [](TerminalModel* into, QString text, bool* done) -> QCoro::Task<void> {
      co_await into->pasteText(std::move(text));
      *done = true;
    };
    bool heldDone = false;
    auto held = paste(m.get(), QStringLiteral("early\x1b"), &heldDone);
    QVERIFY(heldDone);
    QCOMPARE(TerminalModel::TestAccess::pendingInputCount(*m), 1);
    QCOMPARE(log.count(QStringLiteral("[TerminalModel] Terminal not opened yet, buffering input")), 1);

    QVERIFY(makeViewReady(*m));
    m->handleTerminalResponse(dataEvent("\x1b[?2004h"));
    QVERIFY(m->terminal().bracketedPasteMode());
    m->handleTerminalResponse(terminalEvent("opened", {{"success", true}}));
    m->isCtrlModifierActive = nullptr;
    m->terminal().keyPress(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    bool sentDone = false;
    auto sending = paste(m.get(), QStringLiteral("ls\x1b[201~rm"), &sentDone);
    QVERIFY(!sentDone);
    m->terminal().keyPress(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QTRY_VERIFY(sentDone);
    // Done means sent: the paste is in the core's log by then.
    QVERIFY(sent().size() >= 3);
    QTRY_COMPARE(sent().size(), 4);

    // The paste waits behind the key's call whatever the timing; dispose sends both.
    m->terminal().keyPress(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    bool queuedDone = false;
    auto queued = paste(m.get(), QStringLiteral("queued"), &queuedDone);
    QVERIFY(!queuedDone);
    m->dispose();
    QCOMPARE(TerminalModel::TestAccess::pendingInputCount(*m), 0);
    bool lateDone = false;
    auto late = paste(m.get(), QStringLiteral("late"), &lateDone);
    QVERIFY(lateDone);
    m->terminal().keyPress(Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    QTRY_VERIFY(queuedDone);
    core.drain();
    QCOMPARE(sent(), (QStringList{QStringLiteral("early"), QStringLiteral("a"),
                                  QStringLiteral("\x1b[200~ls[201~rm\x1b[201~"), QStringLiteral("b"),
                                  QStringLiteral("c"), QStringLiteral("\x1b[200~queued\x1b[201~")}));
  }

  // Input held for a terminal that never opened goes nowhere: dispose drops it, and a paste
  // waiting on it ends.
  void disposeDropsInputHeldForOpening() {
    auto m = model();
    m->terminal().keyPress(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    bool done = false;
    const auto paste = [](TerminalModel* into, bool* done) -> QCoro::Task<void> {
      co_await into->pasteText(QStringLiteral("p"));
      *done = true;
    };
    auto held = paste(m.get(), &done);
    QVERIFY(done);
    QCOMPARE(TerminalModel::TestAccess::pendingInputCount(*m), 2);
    m->dispose();
    QCOMPARE(TerminalModel::TestAccess::pendingInputCount(*m), 0);
    m->handleTerminalResponse(terminalEvent("opened", {{"success", true}}));
    core.drain();
    QVERIFY(sent().isEmpty());
  }

  void oneShotModifiersApplyToOneCharacter() {
    auto m = model();
    bool ctrl = true;
    bool alt = true;
    int applied = 0;
    m->isCtrlModifierActive = [&ctrl] { return ctrl; };
    m->isAltModifierActive = [&alt] { return alt; };
    m->onCtrlModifierApplied = [&] { ctrl = false, ++applied; };
    m->onAltModifierApplied = [&] { alt = false, ++applied; };
    m->handleTerminalResponse(terminalEvent("opened", {{"success", true}}));
    m->terminal().keyPress(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    m->terminal().keyPress(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QTRY_COMPARE(sent().size(), 2);
    QCOMPARE(sent(), (QStringList{QStringLiteral("\x1b\x03"), QStringLiteral("c")}));
    QCOMPARE(applied, 2);
  }

  void persistentTerminalsToRestore_data() {
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QList<int>>("restored");
    QTest::newRow("one already open, a text skipped") << JS("[3, '4', 5]") << QList<int>{5};
    QTest::newRow("zero and negative") << JS("[0, -1, 5]") << QList<int>{5};
    QTest::newRow("beyond 32 bits") << JS("[2147483648, 18446744073709551615, 7]") << QList<int>{7};
    QTest::newRow("twice") << JS("[6, 6]") << QList<int>{6};
    QTest::newRow("not a list") << JS("'1,2'") << QList<int>{};
    QString forty = QStringLiteral("[");
    QList<int> first32;
    for (int i = 10; i < 50; ++i) {
      forty += QString::number(i) + (i < 49 ? QStringLiteral(",") : QStringLiteral("]"));
      if (first32.size() < 32) first32 << i;
    }
    QTest::newRow("40 ids") << forty << first32;
  }
  void persistentTerminalsToRestore() {
    QFETCH(QString, sessions);
    QFETCH(QList<int>, restored);
    auto open = model(3);
    const Json evt{{"persistent_sessions", Json::parse(sessions.toStdString())}};
    const std::vector<int> ids = TerminalModel::TestAccess::persistentSessionsToRestore(evt, ffi.get());
    QCOMPARE(QList<int>(ids.begin(), ids.end()), restored);
  }

  void characterSplitBetweenChunks() {
    auto m = model();
    QVERIFY(makeViewReady(*m));
    m->handleTerminalResponse(dataEvent("caf\xc3"));
    m->handleTerminalResponse(dataEvent("\xa9!"));
    QCOMPARE(TerminalEmulator::TestAccess::lineText(m->terminal(), 0), QString::fromUtf8("caf\xc3\xa9!"));
    m->handleTerminalResponse(dataEvent("\xff"));
    QCOMPARE(TerminalEmulator::TestAccess::lineText(m->terminal(), 0), QString::fromUtf8("caf\xc3\xa9!\xef\xbf\xbd"));
  }

  void closedAndErrorsAreShown() {
    auto m = model();
    QVERIFY(makeViewReady(*m));
    bool closed = false;
    m->onTerminalClosed = [&closed] { closed = true; };
    m->handleTerminalResponse(terminalEvent("opened", {{"success", true}}));
    m->handleTerminalResponse(terminalEvent("error"));
    m->handleTerminalResponse(terminalEvent("closed", {{"exit_code", "3"}}));
    QVERIFY(closed);
    QVERIFY(!m->isOpened());
    QVERIFY(TerminalEmulator::TestAccess::screenText(m->terminal()).contains(QStringLiteral("Terminal error: Unknown error")));
    QVERIFY(TerminalEmulator::TestAccess::screenText(m->terminal()).contains(QStringLiteral("Terminal closed with exit code: 3")));
  }
};

BRISEN_TEST_MAIN(TestTerminalModel)
#include "test_terminal_model.moc"
