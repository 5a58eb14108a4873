// The dialogs of a connecting session, in a window against the stand-in core: what each sends to
// the core (the core's recorded calls), which dialog follows, and the keys of each frame; the
// log-in dialog driven with real keys.
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/setting_widgets.h"
#include "common/options.h"
#include "context/app_context.h"
#include "models/desktop_tab_controller.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <memory>

namespace {

// A window with one session tab, so that closeConnection shows as a tab gone.
struct SessionWindow : DialogWindow {
  // Has to succeed before connectionOpen() is asked: it puts the tab controller into the app's
  // container, and only once start() has succeeded. Nothing is registered when start() fails.
  bool startWithSession() {
    if (!start()) return false;
    auto tabs = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen);
    // Key and label hold the same text; the tests below only look at how many tabs there are.
    TabInfo tab;
    tab.key = QStringLiteral("123");
    tab.label = QStringLiteral("123");
    tabs->add(tab);
    app->container().put(tabs);
    return true;
  }
  // One tab means open. A dialog that closes the connection takes the tab away, the length falls
  // to 0 and this turns false.
  bool connectionOpen() const { return app->container().find<DesktopTabController>().length() == 1; }
};

// The last call's arguments with the session id written as S.
QString argsOf(StandInCore& core, const char* op) {
  // Every occurrence of the id's JSON text is replaced, so expected values can be written without
  // the real id. The log-in of "bob" then reads [S,"bob",0,2,false].
  QString args = QString::fromStdString(core.lastArgs(op));
  return args.replace(QString::fromStdString(sessionIdJson()), QStringLiteral("S"));
}

// All texts shown in the frame, joined with '|' so that one contains() can look for any of them. A
// null frame gives an empty string, so it can be asked while no dialog is open.
QString labelsOf(const CustomAlertDialog* frame) {
  QStringList out;
  if (!frame) return {};
  // Visibility is taken relative to the frame: a label hidden inside it, such as an error line not
  // yet raised, is left out even though the widget exists.
  for (const QLabel* label : frame->findChildren<QLabel*>())
    if (label->isVisibleTo(const_cast<CustomAlertDialog*>(frame)) && !label->text().isEmpty()) out << label->text();
  return out.join(QLatin1Char('|'));
}

// Looks up by object name. The result is null both for a missing frame and for a missing field, so
// callers check it before use.
QLineEdit* fieldNamed(const CustomAlertDialog* frame, const QString& name) {
  return frame ? frame->findChild<QLineEdit*>(name) : nullptr;
}

} // namespace

class TestConnectionDialogs : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Runs before every row. Calls left from an earlier row would break the checks for exactly 0 or
  // 1 calls.
  void init() { core.reset(); }
  // Runs after the row's window is gone. Waiting here keeps a call still on its way from being
  // counted in the next row.
  void cleanup() { core.waitIdle(); }

  // Each row runs a scenario and reads what the core got and what the window shows.
  void scenarios_data() {
    // The scenario name is also the switch: scenarios() picks its branch by prefix or by the whole
    // name, so a new row needs a name that one of the branches matches.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("call"); // "<op> <args>", or "" when nothing reached the core
    QTest::addColumn<QStringList>("buttons"); // the actions of the dialog on top afterwards (the loading box has none)
    QTest::addColumn<QString>("shows"); // a text the top dialog shows ("" for no check)
    QTest::addColumn<bool>("connectionOpen");

    QTest::newRow("password: empty + Enter sends nothing, stays") << "password-empty-enter" << "" << QStringList{"Cancel", "OK"} << "" << true;
    // Secrets show up as lengths. " pw " is typed, four characters, and the expected 2 is the
    // length after trimming; the user name and the 0 before it are empty because this dialog was
    // given no account.
    QTest::newRow("password: trimmed, remember read") << "password-filled-enter" << "session_login [S,\"\",0,2,false]"
                                                      << QStringList{} << "Logging in..." << true;
    QTest::newRow("login: empty user name") << "login-empty-user" << "" << QStringList{"Cancel", "OK"} << "Empty Username" << true;
    // The 1 matches the one character typed as osPassword and the 0 the session password, which
    // this scenario never fills in.
    QTest::newRow("login: request approval waits") << "login-approval" << "session_login [S,\"adm\",1,0,false]"
                                                   << QStringList{"Cancel"}
                                                   << "Please wait for the remote side to accept your session request..." << true;
    QTest::newRow("login: Esc closes the connection") << "login-esc" << "" << QStringList{} << "" << false;
    // Two digits are typed and the expected 2 is their count. Enter goes through although the next
    // row shows OK disabled for the same input.
    QTest::newRow("2fa: Enter sends an incomplete code") << "2fa-12-enter" << "session_send2fa [S,2,false]"
                                                         << QStringList{} << "Logging in..." << true;
    QTest::newRow("2fa: OK waits for six digits") << "2fa-ok-disabled" << "" << QStringList{"Cancel", "OK"} << "" << true;
    // The dialog on top at the end is the password dialog that Retry opens, hence Cancel and OK.
    // Retry by itself sends nothing to the core.
    QTest::newRow("wrong password: Retry asks again") << "wrong-password-retry" << "" << QStringList{"Cancel", "OK"}
                                                      << "verify_tavrisol_password_tip" << true;
    // Cancel removes the tab but does not dismiss the box by itself, so its own Cancel button is
    // still expected on top.
    QTest::newRow("wait accept: Cancel closes the connection, the box goes with it") << "wait-accept-cancel" << ""
                                                                                        << QStringList{"Cancel"} << "" << false;
    QTest::newRow("on-uac: nothing while wait-uac is up") << "on-uac-under-wait" << "" << QStringList{"OK"} << "wait_accept_uac_tip" << true;
    QTest::newRow("on-uac: Enter requests elevation") << "on-uac-enter" << "" << QStringList{"Cancel", "OK"} << "Request Elevation" << true;
    QTest::newRow("elevation: direct") << "elevate-direct" << "session_elevate_direct [S]" << QStringList{"OK"} << "wait_accept_uac_tip" << true;
    // Unlike the log-in, nothing is trimmed here: the user name keeps its leading space, and "pw
    // " with two trailing spaces counts as 4.
    QTest::newRow("elevation: logon, password untrimmed") << "elevate-logon" << "session_elevate_with_logon [S,\" admin\",4]"
                                                          << QStringList{"OK"} << "wait_accept_uac_tip" << true;
    QTest::newRow("elevation: empty password") << "elevate-logon-no-password" << "" << QStringList{"Cancel", "OK"} << "Empty Password" << true;
    // With this text the dialog offers no Retry, only Cancel. The next row passes another text,
    // and there Enter leads on to the elevation request.
    QTest::newRow("elevation error: No permission") << "elevation-error-no-permission" << "" << QStringList{"Cancel"} << "" << true;
    QTest::newRow("elevation error: Enter retries without Retry") << "elevation-error-enter" << "" << QStringList{"Cancel", "OK"}
                                                                  << "Request Elevation" << true;
    QTest::newRow("windows sessions: one entry") << "windows-one" << "session_send_selected_session_id [S,\"7\"]" << QStringList{} << "" << true;
    QTest::newRow("windows sessions: picked") << "windows-pick" << "session_send_selected_session_id [S,\"9\"]" << QStringList{} << "" << true;
    // In this row and the two after it, Cancel and OK belong to the password dialog opened
    // beforehand, which has to survive the unusable list.
    QTest::newRow("windows sessions: empty list") << "windows-empty" << "" << QStringList{"Cancel", "OK"} << "" << true;
    QTest::newRow("windows sessions: undecodable") << "windows-garbage" << "" << QStringList{"Cancel", "OK"} << "" << true;
    QTest::newRow("windows sessions: entry without sid") << "windows-no-sid" << "" << QStringList{"Cancel", "OK"} << "" << true;
  }

  void scenarios() {
    QFETCH(QString, scenario);
    QFETCH(QString, call);
    QFETCH(QStringList, buttons);
    QFETCH(QString, shows);
    QFETCH(bool, connectionOpen);

    SessionWindow window;
    QVERIFY(window.startWithSession());
    AppContext& app = *window.app;
    OverlayDialogManager& manager = window.manager();
    // A failing QVERIFY2 returns from the lambda only: the row is marked failed, but the scenario
    // goes on after the call. The text is typed as given, spaces included, since several rows
    // depend on them.
    const auto typeInto = [&](const QString& name, const QString& text) {
      QLineEdit* edit = fieldNamed(window.top(), name);
      QVERIFY2(edit, qPrintable(name));
      edit->setFocus();
      QTest::keyClicks(edit, text);
    };
    // click() does nothing on a disabled button, so a button wrongly disabled shows up later as a
    // missing call or the wrong dialog.
    const auto press = [&](const QString& label) {
      QAbstractButton* b = buttonNamed(window.top(), label);
      QVERIFY2(b, qPrintable(label));
      b->click();
    };
    // Names the core call to be counted when a row expects none. It stays null in branches that
    // set no op, such as "login-esc", and then the count of zero is not checked.
    const char* op = nullptr;

    if (scenario.startsWith(QLatin1String("password-"))) {
      op = "session_login";
      await(enterPasswordDialog(app, kSessionId, manager));
      QVERIFY(window.topHasFocus());
      if (scenario == QLatin1String("password-filled-enter")) typeInto(QStringLiteral("password"), QStringLiteral(" pw "));
      window.key(Qt::Key_Return);
    } else if (scenario == QLatin1String("login-empty-user")) {
      op = "session_login";
      await(enterUserLoginDialog(app, kSessionId, manager, false));
      QVERIFY(window.topHasFocus());
      // Only the password is typed. The empty user name must hold the dialog open with "Empty
      // Username" and keep session_login at zero calls.
      typeInto(QStringLiteral("osPassword"), QStringLiteral("pw"));
      window.key(Qt::Key_Return);
    } else if (scenario == QLatin1String("login-approval")) {
      op = "session_login";
      // The last argument is true here and false in the branch above; with it the row ends in the
      // box that waits for the remote side instead of in the log-in dialog.
      await(enterUserLoginDialog(app, kSessionId, manager, true));
      QVERIFY(window.topHasFocus());
      typeInto(QStringLiteral("osUsername"), QStringLiteral("adm"));
      typeInto(QStringLiteral("osPassword"), QStringLiteral("x"));
      press(QStringLiteral("OK"));
    } else if (scenario == QLatin1String("login-esc")) {
      await(enterUserLoginAndPasswordDialog(app, kSessionId, manager));
      QVERIFY(window.topHasFocus());
      window.key(Qt::Key_Escape);
    } else if (scenario.startsWith(QLatin1String("2fa-"))) {
      op = "session_send2fa";
      await(enter2FaDialog(app, kSessionId, manager));
      QVERIFY(window.topHasFocus());
      typeInto(QStringLiteral("code"), QStringLiteral("12"));
      // Same two digits, two outcomes: Enter sends them, while the OK button must still be
      // disabled. The second row presses nothing, so no call may be recorded.
      if (scenario == QLatin1String("2fa-12-enter")) window.key(Qt::Key_Return);
      else QVERIFY(!buttonNamed(window.top(), QStringLiteral("OK"))->isEnabled());
    } else if (scenario == QLatin1String("wrong-password-retry")) {
      wrongPasswordDialog(app, kSessionId, manager, QStringLiteral("re-input-password"), QStringLiteral("Password Error"),
                          QStringLiteral("Wrong Password"));
      // The opener is not awaited in this branch, so the check polls until the dialog is up before
      // pressing its button.
      QTRY_VERIFY(window.top());
      press(QStringLiteral("Retry"));
    } else if (scenario == QLatin1String("wait-accept-cancel")) {
      showWaitAcceptDialog(app, QStringLiteral("wait-remote-accept-nook"), QStringLiteral("Prompt"), QStringLiteral("wait"), manager);
      QTRY_VERIFY(window.top());
      press(QStringLiteral("Cancel"));
    } else if (scenario == QLatin1String("on-uac-under-wait")) {
      showWaitUacDialog(app, kSessionId, manager, QStringLiteral("wait-uac"));
      QTRY_VERIFY(window.top());
      showOnBlockDialog(app, kSessionId, QStringLiteral("on-uac"), QStringLiteral("Prompt"), QStringLiteral("on_uac_tip"), manager);
      // The second request must not stack a dialog. The row then looks for wait_accept_uac_tip,
      // which shows that the dialog left is the first one.
      QCOMPARE(window.dialogs().size(), 1);
    } else if (scenario == QLatin1String("on-uac-enter")) {
      showOnBlockDialog(app, kSessionId, QStringLiteral("on-uac"), QStringLiteral("Prompt"), QStringLiteral("on_uac_tip"), manager);
      QVERIFY(window.topHasFocus());
      window.key(Qt::Key_Return);
    } else if (scenario.startsWith(QLatin1String("elevate-"))) {
      // "elevate-logon-no-password" also gets the logon call as its op, so the final check proves
      // that an empty password sent none.
      op = scenario == QLatin1String("elevate-direct") ? "session_elevate_direct" : "session_elevate_with_logon";
      showRequestElevationDialog(app, kSessionId, manager);
      QVERIFY(window.topHasFocus());
      if (scenario != QLatin1String("elevate-direct")) {
        // The tiles are used by position: the second one is the log-on choice, and the account
        // fields are filled in after clicking it. The direct row leaves the choice as the dialog
        // opens with it.
        const auto tiles = window.top()->findChildren<RadioTile*>();
        QCOMPARE(tiles.size(), 2);
        tiles[1]->radio()->click();
        typeInto(QStringLiteral("elevationUsername"), QStringLiteral(" admin"));
        if (scenario == QLatin1String("elevate-logon")) typeInto(QStringLiteral("elevationPassword"), QStringLiteral("pw  "));
      }
      window.key(Qt::Key_Return);
    } else if (scenario.startsWith(QLatin1String("elevation-error-"))) {
      // The error text decides the buttons. "No permission" is compared as it stands with no key
      // pressed; "Failed" is followed by Enter.
      showElevationError(app, kSessionId, QStringLiteral("elevation-error"), QStringLiteral("Elevation Error"),
                         scenario.endsWith(QLatin1String("permission")) ? QStringLiteral("No permission") : QStringLiteral("Failed"),
                         manager);
      QVERIFY(window.topHasFocus());
      if (scenario.endsWith(QLatin1String("enter"))) window.key(Qt::Key_Return);
    } else if (scenario.startsWith(QLatin1String("windows-"))) {
      op = "session_send_selected_session_id";
      // The default list serves "windows-one"; each of the other rows replaces it below.
      QString list = QStringLiteral("[{\"sid\":\"7\",\"name\":\"Console\"}]");
      if (scenario == QLatin1String("windows-pick"))
        list = QStringLiteral("[{\"sid\":\"7\",\"name\":\"Console\"},{\"sid\":\"9\",\"name\":\"RDP bob\"}]");
      if (scenario == QLatin1String("windows-empty")) list = QStringLiteral("[]");
      if (scenario == QLatin1String("windows-garbage")) list = QStringLiteral("{not json");
      if (scenario == QLatin1String("windows-no-sid")) list = QStringLiteral("[{\"name\":\"Console\"}]");
      const bool failing = scenario == QLatin1String("windows-empty") || scenario == QLatin1String("windows-garbage") ||
                           scenario == QLatin1String("windows-no-sid");
      if (failing) {
        // An open dialog must stay: the failing list shows nothing and dismisses nothing.
        await(enterPasswordDialog(app, kSessionId, manager));
        QTRY_VERIFY(window.top());
      }
      showWindowsSessionsDialog(app, QStringLiteral("Multiple Windows sessions found"),
                                QStringLiteral("Please select the session you want to connect to"), manager, kSessionId, list);
      if (failing) {
        settleFor(20); // the failing list opens nothing and dismisses nothing
      } else {
        // Waits for a top dialog that really holds the combo box, not just for any dialog.
        QTRY_VERIFY(window.top() && window.top()->findChild<ComboBox*>());
        auto* combo = window.top()->findChild<ComboBox*>();
        QVERIFY(combo);
        // The first entry is preselected, so "windows-one" can press Connect without choosing and
        // sends sid "7".
        QCOMPARE(combo->currentText(), QStringLiteral("Console"));
        window.key(Qt::Key_Return); // no submit action: nothing
        window.key(Qt::Key_Escape); // no cancel action: nothing
        QVERIFY(window.top());
        // Indexes start at 0, so 1 is the entry "RDP bob" and the expected call carries its sid,
        // "9".
        if (scenario == QLatin1String("windows-pick")) combo->choose(1);
        press(QStringLiteral("Connect"));
      }
    }

    // The order matters: first the calls already started finish, then a short pause gives a
    // surplus call the time to arrive before anything is counted.
    core.waitIdle();
    settleFor(30); // no call other than the expected one follows
    if (call.isEmpty()) {
      if (op) QCOMPARE(core.calls(op), int64_t(0));
    } else {
      // The expected text is split at its first space: "session_send2fa [S,2,false]" gives the
      // name session_send2fa, and the whole is rebuilt from the recorded arguments for the
      // comparison.
      const QString name = call.section(QLatin1Char(' '), 0, 0);
      // Exactly one call is wanted: a second one fails the row just as a missing one does.
      QTRY_COMPARE(core.calls(name.toLatin1().constData()), int64_t(1));
      QCOMPARE(QStringLiteral("%1 %2").arg(name, argsOf(core, name.toLatin1().constData())), call);
    }
    QTRY_COMPARE(buttonTexts(window.top()), buttons);
    // The column holds the untranslated key, so it goes through translate() first, and a part of
    // any visible label is enough. On failure the message lists what the dialog did show.
    if (!shows.isEmpty()) QTRY_VERIFY2(labelsOf(window.top()).contains(translate(app, shows)), qPrintable(labelsOf(window.top())));
    QTRY_COMPARE(window.connectionOpen(), connectionOpen);
  }

  // The tip stands one line break below the text for "on-uac", two for any other type.
  void onBlockText_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("separator");
    QTest::newRow("on-uac") << "on-uac" << "\n";
    QTest::newRow("on-foreground-elevated") << "on-foreground-elevated" << "\n\n";
  }
  void onBlockText() {
    QFETCH(QString, type);
    QFETCH(QString, separator);
    SessionWindow window;
    QVERIFY(window.startWithSession());
    showOnBlockDialog(*window.app, kSessionId, type, QStringLiteral("Prompt"), QStringLiteral("Blocked"), window.manager());
    QTRY_VERIFY(window.top());
    // Exactly one dialog may be open, and its tag is built from the session id and the type, so
    // the same type in another session would have another tag.
    QCOMPARE(window.manager().tags(), QStringList{sessionDialogTag(kSessionId, type)});
    auto* body = window.top()->findChild<QLabel*>(QStringLiteral("msgboxText"));
    QVERIFY(body);
    const QString tip = translate(*window.app, QStringLiteral("request_elevation_tip"));
    // For "on-uac" the body is the translated text, one "\n", then the tip; the other row leaves
    // an empty line between them.
    QCOMPARE(body->text(), translate(*window.app, QStringLiteral("Blocked")) + separator + tip);
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Wait", "Request Elevation"}));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape); // Wait
    QTRY_VERIFY(!window.top());
  }

  // The description wraps onto at most three lines; what does not fit ends the third with an
  // ellipsis, and the gap of 8 stays below.
  void descriptionElement_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    QTest::newRow("one line") << "Enter the account" << 1 << false;
    // 60 times "account " less the last space is 479 characters, far more than three lines of 300
    // pixels hold, so the text must be cut.
    QTest::newRow("long: three lines, cut") << QStringLiteral("account ").repeated(60).trimmed() << 3 << true;
    // Without a single space there is no word boundary to wrap at, so the lines have to break
    // inside the word.
    QTest::newRow("one long word") << QStringLiteral("x").repeated(400) << 3 << true;
  }
  void descriptionElement() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    // The element has no parent here, so the test owns it and the unique_ptr deletes it.
    std::unique_ptr<QWidget> element(dialog_parts::descriptionElement(text));
    auto* label = qobject_cast<QLabel*>(element.get());
    QVERIFY(label);
    constexpr int kWidth = 300;
    // The size is set before show() so that the text is laid out for 300 pixels from the start.
    label->resize(kWidth, label->heightForWidth(kWidth));
    label->show(); // laid out at that width
    QVERIFY(QTest::qWaitForWindowExposed(label));
    // The label's own text carries the line breaks after layout, so splitting it gives the lines
    // as shown.
    const QStringList shown = label->text().split(u'\n');
    QCOMPARE(shown.size(), lines);
    QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
    for (const QString& line : shown) QVERIFY(label->fontMetrics().horizontalAdvance(line) <= kWidth);
    // The height follows the lines shown, not the full text: with a line spacing of 16, three
    // lines give 3 * 16 + 8 = 56.
    QCOMPARE(label->heightForWidth(kWidth), lines * label->fontMetrics().lineSpacing() + 8);
  }

  // The log-in dialog with real keys: focus, the error line and its going, Enter, Esc.
  void loginWithKeys() {
    // Two rounds in one window: a log-in that goes through, then one stopped by the missing user
    // name and left with Esc.
    SessionWindow window;
    QVERIFY(window.startWithSession());
    await(enterUserLoginAndPasswordDialog(*window.app, kSessionId, window.manager()));
    QVERIFY(window.topHasFocus());
    CustomAlertDialog* frame = window.top();
    QLineEdit* user = fieldNamed(frame, QStringLiteral("osUsername"));
    QLineEdit* password = fieldNamed(frame, QStringLiteral("password"));
    QVERIFY(user && password);
    // The user name comes first: it has the focus, even after the password field's timer ran.
    QTest::qWait(80); // the password field's timer runs and does not take the focus
    // Checked after the wait on purpose: an earlier check would pass even if the timer later moved
    // the focus to the password field.
    QTRY_COMPARE(QApplication::focusWidget(), user);
    QTest::keyClicks(user, QStringLiteral("bob"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("pw"));
    window.key(Qt::Key_Return);
    core.waitIdle();
    QTRY_COMPARE(core.calls("session_login"), int64_t(1));
    // The 0 is the account password, which this dialog was not given, and the 2 is the length of
    // "pw".
    QCOMPARE(argsOf(core, "session_login"), QStringLiteral("[S,\"bob\",0,2,false]"));
    QTRY_VERIFY(window.top() && window.top()->findChild<QLabel*>(QStringLiteral("loadingText")));

    // Clears the first round's call, so that the zero at the end speaks for the second round
    // alone.
    core.reset();
    await(enterUserLoginAndPasswordDialog(*window.app, kSessionId, window.manager()));
    QVERIFY(window.topHasFocus());
    // The pointers are fetched anew because the second dialog has its own frame and fields; those
    // of the first round must not be used any more.
    frame = window.top();
    user = fieldNamed(frame, QStringLiteral("osUsername"));
    password = fieldNamed(frame, QStringLiteral("password"));
    auto* error = frame->findChild<QLabel*>(QStringLiteral("loginError"));
    QVERIFY(user && password && error);
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("pw"));
    window.key(Qt::Key_Return);
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), translate(*window.app, QStringLiteral("Empty Username")));
    user->setFocus();
    // A single character in the user field is enough to take the error line away; no second Enter
    // is needed.
    QTest::keyClick(user, Qt::Key_B);
    QTRY_VERIFY(!error->isVisible());
    window.key(Qt::Key_Escape);
    // Esc ends the whole connection and not just the dialog, so the tab goes as well, and the
    // refused log-in never reached the core.
    QTRY_VERIFY(!window.connectionOpen());
    QCOMPARE(core.calls("session_login"), int64_t(0));
  }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included below
// for the test slots to be found and linked.
BRISEN_TEST_MAIN(TestConnectionDialogs)
#include "test_connection_dialogs.moc"
