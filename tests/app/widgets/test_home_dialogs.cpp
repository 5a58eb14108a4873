// The RDP settings dialog and the permanent-password dialog in a window against the stand-in core:
// the port filter, what is stored and when a failure stops it, the password rules, the tips and
// the limits, and one submission at a time.
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_parts.h"
#include "widgets/peer_card_menu.h"
#include "widgets/set_password_dialog.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "generated_bridge/tavrisol_impl.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <nlohmann/json.hpp>

namespace home_dialogs_test {

const QString kRdpPeer = QStringLiteral("100200300");

std::string okReply(const nlohmann::json& value) { return nlohmann::json::array({nlohmann::json::array({0, value})}).dump(); }
std::string failedReply() { return R"([[1, "E_TEST", "refused", null]])"; }

QStringList visibleToasts(DialogWindow& w) {
  QStringList texts;
  for (QLabel* toast : w.host.findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->isVisible()) texts << toast->text();
  return texts;
}

QLineEdit* field(DialogWindow& w, const char* name) {
  return w.top() ? w.top()->findChild<QLineEdit*>(QString::fromLatin1(name)) : nullptr;
}

// The error under a field: empty when it shows none.
QString errorOf(QLineEdit* edit) {
  for (QWidget* w = edit; w; w = w->parentWidget())
    if (auto* textField = qobject_cast<DialogTextField*>(w))
      return textField->errorText().value_or(QString());
  return QStringLiteral("<no field>");
}

QString rdpOption(DialogWindow& w, const char* key) {
  return await(::core(*w.app).mainGetPeerOption(kRdpPeer, QString::fromLatin1(key)));
}

void storeRdp(DialogWindow& w, const QString& port, const QString& user, const QString& password) {
  TavrisolImpl& bridge = ::core(*w.app);
  await(bridge.mainSetPeerOption(kRdpPeer, QStringLiteral("rdp_port"), port));
  await(bridge.mainSetPeerOption(kRdpPeer, QStringLiteral("rdp_username"), user));
  await(bridge.mainSetPeerOption(kRdpPeer, QStringLiteral("rdp_password"), password));
}

bool openRdp(DialogWindow& w) {
  startDetached(BasePeerCard::TestAccess::_rdpDialog(*w.app, kRdpPeer), lcSessionDialogs(), "the RDP dialog");
  return waitUntil([&] { return w.top() != nullptr; }) && w.topHasFocus();
}

bool openSetPassword(DialogWindow& w, std::function<void()> callback = {}) {
  startDetached(setPasswordDialog(*w.app, std::move(callback)), lcSessionDialogs(), "the set-password dialog");
  return waitUntil([&] { return w.top() != nullptr; }) && w.topHasFocus();
}

QString commonValue(DialogWindow& w, const char* key) {
  return await(::core(*w.app).mainGetCommon(QString::fromLatin1(key)));
}

} // namespace home_dialogs_test

using namespace home_dialogs_test;
// Named in full where another suite's helpers of the same name share the batch.
namespace hdt = home_dialogs_test;

class TestHomeDialogs : public QObject {
  Q_OBJECT
  StandInCore core;

  void clearStores(DialogWindow& w) {
    storeRdp(w, QString(), QString(), QString());
    (void)await(::core(*w.app).mainSetPermanentPasswordWithResult(QString()));
    core.waitIdle();
    core.reset();
  }

private slots:
  void init() { core.reset(); }
  void cleanup() { core.reset(); }

  // ---- RDP settings

  // Each text typed (or pasted) into an empty field: a whole port number stays, anything else
  // leaves the field empty.
  void rdpPortFilter_data() {
    QTest::addColumn<QStringList>("steps"); // typed in turn; "paste:" inserts the rest at once
    QTest::addColumn<QStringList>("after"); // the field after each step
    QTest::newRow("3389, then a further 9") << QStringList{"3389", "9"} << QStringList{"3389", "33899"};
    QTest::newRow("the highest port") << QStringList{"65535"} << QStringList{"65535"};
    QTest::newRow("one past it") << QStringList{"65536"} << QStringList{""};
    QTest::newRow("0, then 8") << QStringList{"0", "8"} << QStringList{"0", ""};
    QTest::newRow("pasted letters") << QStringList{"paste:33a"} << QStringList{""};
    QTest::newRow("pasted port") << QStringList{"paste:8080"} << QStringList{"8080"};
  }
  void rdpPortFilter() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, after);
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openRdp(w));
    QLineEdit* port = field(w, "rdpPort");
    QVERIFY(port);
    QTRY_VERIFY(port->hasFocus());
    QCOMPARE(port->placeholderText(), QStringLiteral("3389"));
    for (qsizetype i = 0; i < steps.size(); ++i) {
      if (steps[i].startsWith(u"paste:")) port->insert(steps[i].mid(6)); // what a paste hands the field
      else QTest::keyClicks(port, steps[i]);
      QCOMPARE(port->text(), after[i]);
    }
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }

  // Empty fields are stored as empty values; then typed ones come back as the fields' texts, the
  // port trimmed and the others as typed; the password stays out of the recorded arguments.
  void rdpSettingsAreStoredAndShownAgain() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    storeRdp(w, QStringLiteral("3389"), QStringLiteral("old"), QStringLiteral("old-pw"));
    QVERIFY(openRdp(w));
    field(w, "rdpPort")->clear();
    field(w, "rdpUsername")->clear();
    field(w, "rdpPassword")->clear();
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QCOMPARE(rdpOption(w, "rdp_port"), QString());
    QCOMPARE(rdpOption(w, "rdp_username"), QString());
    QCOMPARE(rdpOption(w, "rdp_password"), QString());

    QVERIFY(openRdp(w));
    QTest::keyClicks(field(w, "rdpPort"), QStringLiteral("3390"));
    QTest::keyClicks(field(w, "rdpUsername"), QStringLiteral(" ann "));
    QTest::keyClicks(field(w, "rdpPassword"), QStringLiteral(" pw 1 "));
    saveShot(w.host, QStringLiteral("rdp_settings_dialog"));
    core.reset();
    QTest::mouseClick(buttonNamed(w.top(), QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY(!w.top());
    QTRY_VERIFY(hdt::visibleToasts(w).contains(QStringLiteral("Successful")));
    QCOMPARE(core.calls("main_set_peer_option"), 3);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_peer_option")), QStringLiteral(R"(["100200300","rdp_password",6])"));
    QCOMPARE(rdpOption(w, "rdp_port"), QStringLiteral("3390"));
    QCOMPARE(rdpOption(w, "rdp_username"), QStringLiteral(" ann "));
    QCOMPARE(rdpOption(w, "rdp_password"), QStringLiteral(" pw 1 "));

    QVERIFY(openRdp(w));
    QCOMPARE(field(w, "rdpPort")->text(), QStringLiteral("3390"));
    QCOMPARE(field(w, "rdpUsername")->text(), QStringLiteral(" ann "));
    QCOMPARE(field(w, "rdpPassword")->text(), QStringLiteral(" pw 1 "));
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
    clearStores(w);
  }

  // The stored password cannot be revealed: the eye comes on with the first edit, which keeps only
  // what was typed; then it shows and hides the text without changing it.
  void rdpEyeWaitsForAnEdit() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    storeRdp(w, QString(), QString(), QStringLiteral("stored-pw"));
    QVERIFY(openRdp(w));
    QLineEdit* password = field(w, "rdpPassword");
    QVERIFY(password);
    QAction* eye = w.top()->findChild<QAction*>(QStringLiteral("passwordEye"));
    QVERIFY(eye);
    QVERIFY(!eye->isEnabled());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    password->setFocus();
    password->end(false);
    QTest::keyClicks(password, QStringLiteral("x"));
    QVERIFY(eye->isEnabled());
    QCOMPARE(password->text(), QStringLiteral("x"));
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    eye->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->text(), QStringLiteral("x"));
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
    QCOMPARE(rdpOption(w, "rdp_password"), QStringLiteral("stored-pw"));
    clearStores(w);
  }

  // The password field takes no more than the core can encrypt.
  void rdpPasswordLengthLimit() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openRdp(w));
    QLineEdit* password = field(w, "rdpPassword");
    QTest::keyClicks(password, QString(129, u'p'));
    QCOMPARE(password->text().size(), 128);
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }

  // A failing second write stops there: the first value stays, no toast, the dialog stays open.
  void rdpFailingWriteKeepsTheDialog() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openRdp(w));
    QTest::keyClicks(field(w, "rdpPort"), QStringLiteral("3390"));
    core.scriptPosts("main_set_peer_option", hdt::okReply(nullptr));
    core.scriptPosts("main_set_peer_option", hdt::failedReply());
    w.key(Qt::Key_Return);
    QTRY_COMPARE(core.calls("main_set_peer_option"), 2);
    settleFor(300); // the failed write stops the rest
    QCOMPARE(core.calls("main_set_peer_option"), 2);
    QVERIFY(w.top());
    QVERIFY(!hdt::visibleToasts(w).contains(QStringLiteral("Successful")));
    // A second try goes through.
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QCOMPARE(rdpOption(w, "rdp_port"), QStringLiteral("3390"));
    clearStores(w);
  }

  // Enter twice before the core answered writes the three values once.
  void rdpOneSubmissionAtATime() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openRdp(w));
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    settleFor(200); // the second Enter writes nothing more
    QCOMPARE(core.calls("main_set_peer_option"), 3);
  }

  // Portrait: the port keeps its label, the other two rows lose theirs.
  void rdpLabelsInPortrait_data() {
    QTest::addColumn<bool>("portrait");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("landscape") << false << QStringList{"RDP Settings", "Port:", "Username:", "Password:"};
    QTest::newRow("portrait") << true << QStringList{"RDP Settings", "Port:"};
  }
  void rdpLabelsInPortrait() {
    QFETCH(bool, portrait);
    QFETCH(QStringList, labels);
    DialogWindow w;
    QVERIFY(w.start());
    w.app->stateGlobal().isPortrait.set(portrait);
    QVERIFY(openRdp(w));
    QStringList shown;
    for (QLabel* label : w.top()->findChildren<QLabel*>())
      if (label->isVisibleTo(w.top()) && !label->text().isEmpty()) shown << label->text();
    shown.sort();
    labels.sort();
    QCOMPARE(shown, labels);
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
    w.app->stateGlobal().isPortrait.set(false);
  }

  // ---- The permanent password

  void setPasswordRules_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("passwordError");
    QTest::addColumn<QString>("confirmationError");
    QTest::newRow("seven characters") << "Abc1234" << "Abc1234" << "Prompt: length>=8" << "";
    QTest::newRow("no digit, no upper case, short") << "abcdefg" << "abcdefg" << "Prompt: digit, uppercase, length>=8" << "";
    QTest::newRow("not identical") << "Abcdefg1" << "Abcdefg2" << "" << "Prompt: The confirmation is not identical.";
    QTest::newRow("only a confirmation") << "" << "Abcdefg1" << "" << "Prompt: The confirmation is not identical.";
  }
  // A refused password keeps the dialog and stores nothing.
  void setPasswordRules() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, passwordError);
    QFETCH(QString, confirmationError);
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openSetPassword(w));
    QTest::keyClicks(field(w, "permanentPassword"), password);
    QTest::keyClicks(field(w, "permanentPasswordConfirmation"), confirmation);
    w.key(Qt::Key_Return);
    QTRY_COMPARE(errorOf(field(w, "permanentPassword")), passwordError);
    QTRY_COMPARE(errorOf(field(w, "permanentPasswordConfirmation")), confirmationError);
    QCOMPARE(core.calls("main_set_permanent_password_with_result"), 0);
    // Typing clears that field's error only.
    QTest::keyClicks(field(w, "permanentPasswordConfirmation"), QStringLiteral("x"));
    QCOMPARE(errorOf(field(w, "permanentPassword")), passwordError);
    QCOMPARE(errorOf(field(w, "permanentPasswordConfirmation")), QString());
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }

  // Blanks around the password are dropped before the checks and the store; the callback runs.
  void setPasswordStoresTheTrimmedPassword() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    int called = 0;
    QVERIFY(openSetPassword(w, [&called] { ++called; }));
    QCOMPARE(w.top()->findChildren<QLabel*>(QStringLiteral("passwordTip")).size(), 0);
    QVERIFY(!w.top()->findChild<QAbstractButton*>(QStringLiteral("removePermanentPassword")));
    QTest::keyClicks(field(w, "permanentPassword"), QStringLiteral(" Abcdefg1 "));
    QTest::keyClicks(field(w, "permanentPasswordConfirmation"), QStringLiteral("Abcdefg1"));
    saveShot(w.host, QStringLiteral("set_password_dialog"));
    QTest::mouseClick(w.top()->findChild<QAbstractButton*>(QStringLiteral("okPermanentPassword")), Qt::LeftButton);
    QTRY_VERIFY(!w.top());
    QCOMPARE(called, 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_permanent_password_with_result")), QStringLiteral("[8]"));
    QCOMPARE(commonValue(w, "local-permanent-password-set"), QStringLiteral("true"));

    // Set here: the tip says it is hidden, and "Remove" clears it without the callback.
    QVERIFY(openSetPassword(w, [&called] { ++called; }));
    QCOMPARE(w.top()->findChild<QLabel*>(QStringLiteral("passwordTip"))->text(), translate(*w.app, QStringLiteral("password-hidden-tip")));
    QCOMPARE(field(w, "permanentPassword")->text(), QString());
    auto* remove = w.top()->findChild<QAbstractButton*>(QStringLiteral("removePermanentPassword"));
    QVERIFY(remove);
    saveShot(w.host, QStringLiteral("set_password_dialog_set_here"));
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY(!w.top());
    QCOMPARE(called, 1);
    QCOMPARE(commonValue(w, "permanent-password-set"), QStringLiteral("false"));
  }

  // With both fields blank (or blanks only) OK is off and Enter does nothing.
  void setPasswordBlanksDoNothing() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openSetPassword(w));
    auto* ok = w.top()->findChild<QAbstractButton*>(QStringLiteral("okPermanentPassword"));
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(field(w, "permanentPassword"), QStringLiteral("   "));
    QVERIFY(!ok->isEnabled());
    w.key(Qt::Key_Return);
    settleFor(200); // Enter neither stores nor closes
    QVERIFY(w.top());
    QCOMPARE(core.calls("main_set_permanent_password_with_result"), 0);
    QTest::keyClicks(field(w, "permanentPassword"), QStringLiteral("a"));
    QVERIFY(ok->isEnabled());
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }

  // The core's refusal is shown under the password and keeps the dialog; Enter twice stores once.
  void setPasswordRefusedAndOneAtATime() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openSetPassword(w));
    QTest::keyClicks(field(w, "permanentPassword"), QStringLiteral("Abcdefg1"));
    QTest::keyClicks(field(w, "permanentPasswordConfirmation"), QStringLiteral("Abcdefg1"));
    core.scriptPosts("main_set_permanent_password_with_result", hdt::okReply(false));
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Return);
    QTRY_COMPARE(errorOf(field(w, "permanentPassword")), QStringLiteral("Prompt: Failed"));
    settleFor(200); // the second Enter stores nothing more
    QCOMPARE(core.calls("main_set_permanent_password_with_result"), 1);
    QVERIFY(w.top());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QCOMPARE(core.calls("main_set_permanent_password_with_result"), 2);
    clearStores(w);
  }

  // A password preset by the build, none set here: its own tip and no "Remove".
  void setPasswordPresetTip() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    core.scriptPosts("main_get_common", hdt::okReply("false"));
    core.scriptPosts("main_get_common", hdt::okReply("true"));
    QVERIFY(openSetPassword(w));
    QCOMPARE(w.top()->findChild<QLabel*>(QStringLiteral("passwordTip"))->text(), translate(*w.app, QStringLiteral("preset-password-in-use-tip")));
    QVERIFY(!w.top()->findChild<QAbstractButton*>(QStringLiteral("removePermanentPassword")));
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }

  // The fields take no more characters than the core can store.
  void setPasswordLengthLimit() {
    DialogWindow w;
    QVERIFY(w.start());
    clearStores(w);
    QVERIFY(openSetPassword(w));
    for (const char* name : {"permanentPassword", "permanentPasswordConfirmation"}) {
      QTest::keyClicks(field(w, name), QString(129, u'A'));
      QCOMPARE(field(w, name)->text().size(), 128);
    }
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
  }
};

BRISEN_TEST_MAIN(TestHomeDialogs)
#include "test_home_dialogs.moc"
