// The session dialogs and the end-of-connection note, in a window against the stand-in core with a
// demo peer recorded by an audit server, and the loopback API server taking the note.
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/desktop_tab_controller.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "loopback_api_server.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTest>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

const char* const kAuditedPeer = "424242";

// A window whose one session is with a demo peer recorded by an audit server.
struct NoteWindow : DialogWindow {
  explicit NoteWindow(StandInCore& core) : core(core) {}

  // Returns false at the first step that fails, so callers wrap it in QVERIFY. The peer is put
  // into the core before the session with it is added, and the options are awaited so that they
  // are stored before a test opens a dialog.
  bool startAudited(bool askForNote = true, const QString& apiServer = {}) {
    // The helper is looked up at run time in the loaded core library; dlsym gives null if the
    // symbol is absent, which the next line turns into a failed start.
    auto putPeer = reinterpret_cast<bool (*)(const char*)>(dlsym(core.handle(), "tavrisol_test_session_put_peer"));
    // The guid given here is the one noteSent expects back in the request body and in the log.
    if (!putPeer || !putPeer(R"({"id": "424242", "audit": {"conn": "http://audit.test", "guid": "g-1"}})")) return false;
    if (!start()) return false;
    // The leading :: is needed because the member named core hides the free function that returns
    // the app's bridge.
    TavrisolImpl& bridge = ::core(*app);
    const QString added = bridge.sessionAddSync(kSessionId, QString::fromLatin1(kAuditedPeer), false, false, false, false, false,
                                                QString(), false, QString(), false, std::nullopt, QString());
    // An empty string means the session was added; any text is treated as a failure.
    if (!added.isEmpty()) return false;
    // With no server given the option is left untouched, which suits the tests that send nothing
    // over HTTP.
    if (!apiServer.isEmpty()) await(bridge.mainSetOption(QStringLiteral("api-server"), apiServer));
    await(mainSetLocalBoolOption(*app, QStringLiteral("allow-ask-for-note"), askForNote));
    auto tabs = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen);
    TabInfo tab;
    tab.key = QString::fromLatin1(kAuditedPeer);
    tab.label = QString::fromLatin1(kAuditedPeer);
    tabs->add(tab);
    // The controller is shared through the app's container, where tabAudit later finds it by its
    // type.
    app->container().put(tabs);
    return true;
  }

  // The target carries a raw pointer to this window's manager and a callback that captures this,
  // so the window must outlive the dialogs opened with it. The callback reconnects nothing; it
  // notes the forceRelay flag it was given.
  SessionDialogTarget target() {
    return {kSessionId, QString::fromLatin1(kAuditedPeer), &manager(),
            [this](OverlayDialogManager&, QUuid, bool forceRelay) { reconnects << forceRelay; }};
  }
  // Null both when no dialog is open and when the top one has no note field. Tests therefore poll
  // it to wait for the note dialog, and clientCloseWithoutNote uses it to tell the plain question
  // apart.
  NoteTextField* note() const { return top() ? top()->findChild<NoteTextField*>() : nullptr; }

  StandInCore& core;
  // One entry per reconnect asked for: {false} after Retry, {true} after "Connect via relay",
  // empty when none was asked for.
  QList<bool> reconnects;
};

} // namespace

// Qt Test runs the private slots in order; a slot ending in _data supplies the rows for the slot
// of the same name without that ending. As in NoteWindow, the member core hides the free function,
// hence ::core in the tests.
class TestSessionDialogs : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Runs before each test and before each data row, so rows do not see one another's options or
  // call counts.
  void init() { core.reset(); }
  // Runs after the test function has returned, when its window is already destroyed, and also
  // after a failed check. The core is left to go idle first, so the reset does not run alongside
  // work the test started.
  void cleanup() {
    core.waitIdle();
    if (auto reset = reinterpret_cast<void (*)()>(dlsym(core.handle(), "tavrisol_test_session_reset"))) reset();
  }

  // The request: PUT /api/audit with the bearer token, body keys "guid" then "note", untrimmed; the
  // log names the note as typed.
  void noteSent() {
    MessageLog log;
    // Declared before the window and so destroyed after it: the server is still there while the
    // window closes.
    loopback::ApiServer server;
    server.setRoute("PUT", QStringLiteral("/api/audit"), {200, {}, "{}"});
    NoteWindow window(core);
    QVERIFY(window.startAudited(true, server.url(QString())));
    // Awaited before the dialog opens, so the token is in the store by the time the request needs
    // its Authorization header.
    await(::core(*window.app).mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok")));
    // The answer comes only once the dialog closes, so it is kept aside and polled while the test
    // goes on to type into the dialog.
    auto answer = settle(showConnEndAuditDialogCloseCanceled(*window.app, window.target()));
    QTRY_VERIFY(window.note());
    QCOMPARE(buttonTexts(window.top()), (QStringList{"OK", "Cancel"}));
    NoteTextField::TestAccess::edit(*window.note())->setFocus();
    // The blanks at both ends would vanish if anything trimmed the note; the body and the log line
    // below both expect them.
    QTest::keyClicks(NoteTextField::TestAccess::edit(*window.note()), QStringLiteral(" hi "));
    // The keypad's Enter submits.
    QTest::keyClick(NoteTextField::TestAccess::edit(*window.note()), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(answer->done);
    // The value says whether closing was cancelled: false here, after the note was submitted, and
    // true after Escape in noteFieldEnter.
    QCOMPARE(*answer->value, false);
    QCOMPARE(server.requests().size(), 1);
    const loopback::Request& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.path, QStringLiteral("/api/audit"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Compared byte for byte, so the order of the keys and the absence of spaces between them
    // count too.
    QCOMPARE(request.body, QByteArray(R"({"guid":"g-1","note":" hi "})"));
    QCOMPARE(log.count(QStringLiteral("Updating audit note for GUID: g-1, note:  hi ")), 1);
  }

  // An empty note sends nothing but still stores the ask-again choice.
  void emptyNoteStoresAskAgain() {
    // The server is there to show that no request arrives, though the dialog has a reachable one.
    loopback::ApiServer server;
    NoteWindow window(core);
    QVERIFY(window.startAudited(true, server.url(QString())));
    auto answer = settle(showConnEndAuditDialogCloseCanceled(*window.app, window.target()));
    QTRY_VERIFY(window.note());
    auto* ask = window.top()->findChild<QCheckBox*>(QStringLiteral("askAgain"));
    QVERIFY(ask && ask->isChecked());
    // The box starts checked, so this click turns the choice off; the last check reads the stored
    // false back.
    ask->click();
    buttonNamed(window.top(), QStringLiteral("OK"))->click();
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, false);
    QVERIFY(server.requests().isEmpty());
    QVERIFY(!mainGetLocalBoolOptionSync(*window.app, QStringLiteral("allow-ask-for-note")));
  }

  // An ask-again choice the store or the bridge to it refuses is said; the dialog still closes, and
  // the store keeps asking.
  void aRefusedAskAgainIsSaid_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("said");
    // The scripted post stands in for the core's reply to the write. The toast quotes the text in
    // its third place, after the fixed words "The change could not be saved: ".
    QTest::newRow("the store refuses") << QByteArray(R"([[1, "INTERNAL", "the store is read-only", null]])")
                                       << "The change could not be saved: the store is read-only";
    // A post of the single number 7 is one the bridge does not know, so the toast carries the
    // bridge's own message, with that number and the raw post in it.
    QTest::newRow("the bridge fails") << QByteArray("[[7]]")
                                      << "The change could not be saved: Unsupported message, action=7 raw=[7]";
  }
  void aRefusedAskAgainIsSaid() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, said);
    loopback::ApiServer server;
    NoteWindow window(core);
    QVERIFY(window.startAudited(true, server.url(QString())));
    auto result = settle(showConnEndAuditDialogCloseCanceled(*window.app, window.target()));
    QTRY_VERIFY(window.note());
    auto* ask = window.top()->findChild<QCheckBox*>(QStringLiteral("askAgain"));
    QVERIFY(ask && ask->isChecked());
    window.clickAt(ask->mapTo(&window.host, ask->rect().center()));
    QVERIFY(!ask->isChecked());
    // Scripted only now, because startAudited stores allow-ask-for-note itself and that write has
    // to succeed. The write made on OK is the one to be refused.
    core.scriptPosts("main_set_local_option", answer.toStdString());
    QAbstractButton* ok = buttonNamed(window.top(), QStringLiteral("OK"));
    const QPoint okAt = ok->mapTo(&window.host, ok->rect().center());
    // The click below goes to a point in the window, not to the button, so nothing may lie over OK
    // at that point.
    QCOMPARE(window.host.childAt(okAt), ok);
    window.clickAt(okAt);
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, false);
    QTRY_COMPARE(window.toastTexts(), QStringList{said});
    QVERIFY(window.dialogs().isEmpty());
    // The box was unchecked, but the write was refused, so the true stored by startAudited still
    // stands.
    QVERIFY(mainGetLocalBoolOptionSync(*window.app, QStringLiteral("allow-ask-for-note")));
  }

  // A second Enter while the server holds the first request closes the dialog once, with false;
  // the request is not sent again.
  void secondEnterWhileSending() {
    // This server takes the connection and gives no answer until release, which keeps the dialog
    // in its sending state for as long as the test needs.
    loopback::HoldingServer server;
    NoteWindow window(core);
    QVERIFY(window.startAudited(true, server.url(QString())));
    auto answer = settle(showConnEndAuditDialogImpl(*window.app, window.target(), std::nullopt, std::nullopt, std::nullopt));
    QTRY_VERIFY(window.note());
    window.note()->setText(QStringLiteral("note"));
    CustomAlertDialog* frame = window.top();
    QVERIFY(window.topHasFocus());
    QTest::keyClick(NoteTextField::TestAccess::edit(*window.note()), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(server.connections(), 1);
    QVERIFY(!buttonNamed(frame, QStringLiteral("OK"))->isEnabled()); // in progress
    QVERIFY(!answer->done);
    QTest::keyClick(NoteTextField::TestAccess::edit(*window.note()), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(answer->done);
    // Unwrapped twice: the outer value is there once the call has finished, the inner one is the
    // dialog's own optional answer.
    QCOMPARE(answer->value->value(), false);
    QTRY_VERIFY(!window.top());
    // Released only after the dialog has gone, so the reply reaches a request whose dialog is
    // already closed.
    server.release({200, {}, "{}"});
    settleFor(200); // the answer sends no second note
    QCOMPARE(server.connections(), 1);
    // Counted in the received bytes as well, since one connection could carry two requests.
    QCOMPARE(server.received().count("PUT /api/audit"), 1);
  }

  // The relay hints: their buttons, what Escape answers and how Retry reconnects.
  void relayHints_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("press"); // "" for Escape
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QList<bool>>("reconnects");
    // Retry and "Connect via relay" answer true like Escape, because the closing is given up in
    // favour of a new attempt; the last column tells them apart. The plain error has no such
    // buttons, and its OK answers false.
    QTest::newRow("relay-hint2 Esc") << "relay-hint2" << QStringList{"OK", "Retry", "Connect via relay"} << "" << true << QList<bool>{};
    QTest::newRow("relay-hint2 relay") << "relay-hint2" << QStringList{"OK", "Retry", "Connect via relay"} << "Connect via relay"
                                       << true << QList<bool>{true};
    QTest::newRow("relay-hint retry") << "relay-hint" << QStringList{"OK", "Retry"} << "Retry" << true << QList<bool>{false};
    QTest::newRow("error OK") << "error" << QStringList{"OK"} << "OK" << false << QList<bool>{};
  }
  void relayHints() {
    QFETCH(QString, type);
    QFETCH(QStringList, buttons);
    QFETCH(QString, press);
    QFETCH(bool, answer);
    QFETCH(QList<bool>, reconnects);
    NoteWindow window(core);
    QVERIFY(window.startAudited(true, QStringLiteral("http://127.0.0.1:1")));
    auto result = settle(showConnEndAuditDialogCloseCanceled(*window.app, window.target(), type, QStringLiteral("Connection Error"),
                                                             QStringLiteral("Reset by the peer")));
    QTRY_VERIFY(window.note());
    QCOMPARE(buttonTexts(window.top()), buttons);
    // The key goes to the dialog only if it has the focus, so this is checked before Escape is
    // sent.
    QVERIFY(window.topHasFocus());
    if (press.isEmpty()) window.key(Qt::Key_Escape);
    else buttonNamed(window.top(), press)->click();
    QTRY_VERIFY(result->done);
    QCOMPARE(*result->value, answer);
    QTRY_COMPARE(window.reconnects, reconnects);
  }

  // When the note is not asked for: each condition alone keeps the dialog away.
  void allowAsk_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("all hold") << "" << true;
    QTest::newRow("option off") << "option off" << false;
    QTest::newRow("a note was sent") << "note sent" << false;
    QTest::newRow("no session") << "no session" << false;
    QTest::newRow("not closing: no question of the tab") << "not closing" << true;
  }
  // Each condition changes one thing from the row where all hold: "option off" starts with the
  // option false, "note sent" sends a note first, "no session" passes a null target and "not
  // closing" passes false as the last argument. An unknown name would change nothing and behave
  // like "all hold".
  void allowAsk() {
    QFETCH(QString, condition);
    QFETCH(bool, allowed);
    NoteWindow window(core);
    QVERIFY(window.startAudited(condition != QLatin1String("option off")));
    if (condition == QLatin1String("note sent")) await(::core(*window.app).sessionSendNote(kSessionId, QStringLiteral("x")));
    const SessionDialogTarget target = window.target();
    QCOMPARE(allowAskForNoteAtEndOfConnection(*window.app, condition == QLatin1String("no session") ? nullptr : &target,
                                              condition != QLatin1String("not closing")),
             allowed);
  }

  // clientClose without the note asks "Are you sure to close the connection?".
  void clientCloseWithoutNote() {
    NoteWindow window(core);
    QVERIFY(window.startAudited(false));
    // This returns while the question is still open: clientClose shows it and does not wait for
    // its answer, so the dialog is looked for afterwards.
    await(clientClose(*window.app, window.target()));
    QTRY_VERIFY(window.top());
    QVERIFY(!window.note());
    // The order is the reverse of the note dialog's, which has OK first.
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Cancel", "OK"}));
  }

  // The note field: Enter breaks the line at the caret (in place of a selection, within 256),
  // the keypad's Enter submits.
  void noteFieldEnter_data() {
    // Equal selectFrom and selectTo mean a bare caret; otherwise the characters between them are
    // selected.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QString>("after");
    QTest::newRow("middle") << "abcd" << 2 << 2 << "ab\ncd";
    QTest::newRow("selection replaced") << "abXXcd" << 2 << 4 << "ab\ncd";
    // A break would make 257 characters, so the key changes neither the text nor the caret, which
    // stays at 3.
    QTest::newRow("full note unchanged") << QString(256, u'a') << 3 << 3 << QString(256, u'a');
    // Two selected characters go and one break comes in: 256 - 2 + 1 = 255, that is 3 letters, the
    // break and 251 letters.
    QTest::newRow("full note, selection replaced") << QString(256, u'a') << 3 << 5 << QString(3, u'a') + "\n" + QString(251, u'a');
  }
  void noteFieldEnter() {
    QFETCH(QString, text);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QString, after);
    NoteWindow window(core);
    QVERIFY(window.startAudited());
    auto answer = settle(showConnEndAuditDialogCloseCanceled(*window.app, window.target()));
    QTRY_VERIFY(window.note());
    QVERIFY(window.topHasFocus());
    NoteTextField* note = window.note();
    note->setText(text);
    QTextCursor cursor = NoteTextField::TestAccess::edit(*note)->textCursor();
    cursor.setPosition(selectFrom);
    // The first setPosition moves anchor and caret together; KeepAnchor then moves only the caret,
    // which makes the selection. The cursor is a copy, so it has no effect on the field until
    // setTextCursor.
    cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
    NoteTextField::TestAccess::edit(*note)->setTextCursor(cursor);
    QTest::keyClick(NoteTextField::TestAccess::edit(*note), Qt::Key_Return);
    QCOMPARE(note->text(), after);
    QVERIFY(!answer->done); // the main Enter never submits
    // After a break the caret stands just behind it: from 2 in "abcd" it goes to 3 in "ab\ncd".
    // Where the text is unchanged it stays at selectTo.
    QCOMPARE(NoteTextField::TestAccess::edit(*note)->textCursor().position(),
             after == text ? selectTo : selectFrom + 1);
    QTest::keyClick(NoteTextField::TestAccess::edit(*note), Qt::Key_Escape);
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, true);
  }

  // The limit also holds for typing: from 255 characters "b" brings the note to 256, and "c" and
  // "d" are dropped. The field is made without a dialog, with the window supplying just the app it
  // needs.
  void noteFieldLimit() {
    NoteWindow window(core);
    QVERIFY(window.startAudited());
    auto* note = new NoteTextField(*window.app, {});
    note->setText(QString(255, u'a'));
    NoteTextField::TestAccess::edit(*note)->moveCursor(QTextCursor::End);
    QTest::keyClicks(NoteTextField::TestAccess::edit(*note), QStringLiteral("bcd"));
    QCOMPARE(note->text(), QString(255, u'a') + "b");
    QCOMPARE(note->counter()->text(), QStringLiteral("256/256"));
    delete note;
  }

  // Closing a tab: the note is asked for the tab's session; no tab, or a page without a session,
  // lets the tab close.
  void tabAudit_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("pageHasSession");
    QTest::addColumn<bool>("asked");
    QTest::newRow("the tab's session") << "424242" << true << true;
    QTest::newRow("no such tab") << "999" << true << false;
    QTest::newRow("page without a session") << "424242" << false << false;
  }
  void tabAudit() {
    QFETCH(QString, peer);
    QFETCH(bool, pageHasSession);
    QFETCH(bool, asked);
    NoteWindow window(core);
    QVERIFY(window.startAudited());
    auto& tabs = window.app->container().find<DesktopTabController>();
    auto page = std::make_unique<QObject>();
    TabInfo tab;
    tab.key = QStringLiteral("424242");
    tab.page = page.get();
    // The tab added by startAudited has no page set, so it is replaced by one with the same key
    // whose page the callback can recognise.
    tabs.clear();
    tabs.add(tab);
    // The dialog learns the session from the callback, which compares the page by address and
    // gives nothing for another page or when the row says the page has no session. The page is
    // owned by the test and has to outlive the call.
    auto answer = settle(desktopTryShowTabAuditDialogCloseCancelled(
        *window.app, peer, tabs, [&](QObject* of) -> std::optional<SessionDialogTarget> {
          if (!pageHasSession || of != page.get()) return std::nullopt;
          return window.target();
        }));
    if (!asked) {
      QTRY_VERIFY(answer->done);
      // False lets the tab close, and it comes without a dialog having to be answered.
      QCOMPARE(*answer->value, false);
      QVERIFY(!window.top());
      return;
    }
    QTRY_VERIFY(window.note());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape); // cancels the closing
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, true);
  }

  // Restart asks first and restarts only on OK; the Note dialog sends the note to the core as typed.
  void restartAndNote() {
    NoteWindow window(core);
    QVERIFY(window.startAudited());
    const PeerNames info{QStringLiteral("bob"), QStringLiteral("host")};
    auto cancelled = settle(showRestartRemoteDevice(*window.app, info, QStringLiteral("424242"), kSessionId, window.manager()));
    QTRY_VERIFY(window.top());
    // The two names and the id are joined as bob@host(424242), on a line of their own after the
    // question.
    QVERIFY(window.top()->findChildren<QLabel*>().last()->text().endsWith(QStringLiteral(" \nbob@host(424242) ?")));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(cancelled->done);
    QCOMPARE(core.calls("session_restart_remote_device"), int64_t(0));
    auto restarted = settle(showRestartRemoteDevice(*window.app, info, QStringLiteral("424242"), kSessionId, window.manager()));
    QTRY_VERIFY(window.topHasFocus());
    // With no note field in this dialog the main Enter confirms it, unlike in the note dialogs,
    // where it breaks the line.
    window.key(Qt::Key_Return);
    QTRY_VERIFY(restarted->done);
    // Exactly 1, since the count runs on from the cancelled attempt: a restart wrongly made there
    // would show here as well.
    QCOMPARE(core.calls("session_restart_remote_device"), int64_t(1));

    // Sent first so that the Note dialog has an earlier note to open with.
    await(::core(*window.app).sessionSendNote(kSessionId, QStringLiteral("before")));
    await(showAuditDialog(*window.app, window.target()));
    QTRY_VERIFY(window.note());
    QCOMPARE(window.note()->text(), QStringLiteral("before"));
    QVERIFY(window.topHasFocus());
    // The caret is put behind "before", so that the typed text is appended to the earlier note.
    NoteTextField::TestAccess::edit(*window.note())->moveCursor(QTextCursor::End);
    QTest::keyClicks(NoteTextField::TestAccess::edit(*window.note()), QStringLiteral(" after "));
    QTest::keyClick(NoteTextField::TestAccess::edit(*window.note()), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY(!window.top());
    // Polled, because the note may reach the core after the dialog has closed. The blank at the
    // end must survive.
    QTRY_COMPARE(::core(*window.app).sessionGetLastAuditNote(kSessionId), QStringLiteral("before after "));
  }

  // The OS password read back from the store cannot be revealed until it is edited.
  void setOsPassword() {
    NoteWindow window(core);
    QVERIFY(window.startAudited());
    // Stored before the dialog opens, so the field comes up filled with it and the eye button
    // starts disabled.
    await(::core(*window.app).sessionPeerOption(kSessionId, QStringLiteral("os-password"), QStringLiteral("secret")));
    int callbacks = 0;
    await(showSetOSPassword(*window.app, kSessionId, true, window.manager(), std::nullopt, [&] { ++callbacks; }));
    QTRY_VERIFY(window.top());
    auto* field = window.top()->findChild<PasswordWidget*>();
    QVERIFY(field);
    QCOMPARE(field->controller()->text(), QStringLiteral("secret"));
    QVERIFY(!PasswordWidget::TestAccess::eye(*field)->isEnabled());
    QVERIFY(window.topHasFocus());
    // With everything selected, the first typed character replaces the stored password, so no part
    // of it is left when the eye becomes usable.
    field->controller()->selectAll();
    QTest::keyClicks(field->controller(), QStringLiteral(" new "));
    QVERIFY(PasswordWidget::TestAccess::eye(*field)->isEnabled());
    window.key(Qt::Key_Return);
    // One call after Return shows that the dialog was submitted once; the count is polled because
    // the callback need not come within the key press.
    QTRY_COMPARE(callbacks, 1);
    core.waitIdle();
    QTRY_COMPARE(core.calls("session_input_os_password"), int64_t(1));
    QCOMPARE(QString::fromStdString(core.lastArgs("session_input_os_password")).endsWith(QStringLiteral(",3]")), true);
  }
};

// Supplies the program's entry point for this class. The class has Q_OBJECT and is declared in a
// .cpp file, so the moc output is included after it.
BRISEN_TEST_MAIN(TestSessionDialogs)
#include "test_session_dialogs.moc"
