// The security section's dialogs (change ID, whitelists, unlock PIN, confirmation) and the
// two-factor and bot set-up, in a window against the stand-in core.
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_security.h"
#include "widgets/dialog_address_book.h"
#include "widgets/dialog_trusted_devices.h"
#include "widgets/dialog_tuning.h"
#include "widgets/dialog_two_factor.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace sec_dialogs_test {

std::string asyncReply(const nlohmann::json& value) { return nlohmann::json::array({nlohmann::json::array({0, value})}).dump(); }
// Same shape as asyncReply, but the post is led by 1 and carries a code, the message and a null.
// The dialogs are expected to show the message and not the code: "store refused" comes back after
// "The change could not be saved: ".
std::string asyncFailure(const std::string& message) {
  return nlohmann::json::array({nlohmann::json::array({1, "E_TEST", message, nullptr})}).dump();
}

// RFC 6238 over a base32 secret, as an authenticator computes it.
QString totpNow(const QString& base32) {
  // Base32 packs 5 bits a character, so bits are gathered in buffer and taken out a byte at a
  // time. "MZ" is 12 and 25: the buffer becomes 12 * 32 + 25 = 409 with 10 bits held, the byte is
  // 409 >> 2 = 102, and 2 bits stay for the next character.
  QByteArray key;
  quint64 buffer = 0;
  int bits = 0;
  for (QChar c : base32.toUpper()) {
    // A to Z map to 0 to 25 and 2 to 7 to 26 to 31. Other characters, such as blanks or '='
    // padding, give -1 and are skipped, so a secret shown in groups would decode the same.
    const int value = c >= u'A' && c <= u'Z' ? c.unicode() - 'A' : (c >= u'2' && c <= u'7' ? c.unicode() - '2' + 26 : -1);
    if (value < 0) continue;
    buffer = (buffer << 5) | quint64(value);
    bits += 5;
    if (bits >= 8) {
      // Bits already taken out are never cleared from the buffer. They sit above the byte being
      // read, the mask drops them, and the unsigned shift finally pushes them out of the top.
      key.append(char((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  }
  // The counter is the number of whole 30-second steps since the epoch, so two calls within one
  // step give the same code and calls on either side of a boundary do not.
  const quint64 step = quint64(QDateTime::currentSecsSinceEpoch() / 30);
  QByteArray counter(8, '\0');
  // The MAC is taken over the counter as eight bytes, highest first. Host order would give a
  // different code on a little-endian machine.
  qToBigEndian(step, counter.data());
  const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
  // The low four bits of the last of SHA-1's 20 bytes choose where to read. The offset is 0 to 15,
  // so the four bytes read end at index 18 at the latest and stay inside the MAC.
  const int offset = mac.at(19) & 0x0F;
  // The top bit is masked off so that the number is the same whether read as signed or unsigned.
  // The uchar casts matter where char is signed: a byte of 0x80 or more would otherwise be
  // sign-extended and overwrite the higher bytes.
  const quint32 binary = (quint32(uchar(mac.at(offset)) & 0x7F) << 24) | (quint32(uchar(mac.at(offset + 1))) << 16) |
                         (quint32(uchar(mac.at(offset + 2))) << 8) | quint32(uchar(mac.at(offset + 3)));
  // The last six decimal digits, padded with zeros on the left: 1234 becomes "001234". Without the
  // padding the set-up field would not reach its six digits and no verification would start.
  return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// Gives the message the user can see. Without a dialog it returns a marker text, so a comparison
// that is retried while the dialog opens or closes fails with a readable value and does not follow
// a null pointer.
QString fieldError(CustomAlertDialog* frame) {
  if (!frame) return QStringLiteral("<no dialog>");
  // Labels that are both hidden and empty are passed over. The first one that is visible or still
  // holds text decides: a visible one gives its text, while a hidden one with old text gives an
  // empty string, because the user sees no message there.
  for (auto* label : frame->findChildren<QLabel*>(QStringLiteral("fieldError")))
    if (label->isVisible() || !label->text().isEmpty()) return label->isVisible() ? label->text() : QString();
  return QString();
}

// Collects the texts of the toasts now in the window. Toasts are children of the host and not of a
// dialog, so they can be read when no dialog is open.
QStringList toastTexts(DialogWindow& window) {
  QStringList out;
  for (auto* toast : window.host.findChildren<QLabel*>(QStringLiteral("toast"))) out << toast->text();
  return out;
}

} // namespace sec_dialogs_test

namespace sdt = sec_dialogs_test;

class TestSecurityDialogs : public QObject {
  Q_OBJECT
  StandInCore core;

  // Empties both whitelists through the bridge, so the window must have been started. The reset
  // comes last because these two stores are main_set_option calls themselves:
  // whitelistInvalidEntry expects a count of 0 afterwards. A script for main_set_option must also
  // come after this call, or the clearing would use it up.
  void resetOptions(DialogWindow& window) {
    TavrisolImpl& bridge = ::core(*window.app);
    for (const char* key : {"whitelist", "id-whitelist"}) await(bridge.mainSetOption(QString::fromLatin1(key), QString()));
    core.reset();
  }

private slots:
  // Qt runs this before each test function and each data row, so scripts and call counts do not
  // carry over from one row to the next.
  void init() { core.reset(); }
  // Lets outstanding work in the core finish before the next test resets it, so that a late call
  // is not counted there.
  void cleanup() { core.waitIdle(); }

  // --- Change ID ---------------------------------------------------------------------------------------------

  void changeIdRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // The rows break one rule at a time: "1abc23" has six allowed characters and fails on its
    // first alone, "ab" fails on length alone, and "abc def1" is eight long and starts with a
    // letter, so the space is its one fault.
    QTest::newRow("digit first") << "1abc23" << "Prompt:  starts with a letter";
    QTest::newRow("too short") << "ab" << "Prompt:  length 6 to 16";
    QTest::newRow("space") << "abc def1" << "Prompt:  allowed characters";
    // Empty input fails all three rules, which also fixes the order of the names and the comma
    // between them.
    QTest::newRow("empty") << "" << "Prompt:  starts with a letter, length 6 to 16, allowed characters";
  }
  // A failing rule shows "Prompt" and two spaces before the failing rules' names; nothing is sent.
  void changeIdRules() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    DialogWindow window;
    QVERIFY(window.start());
    changeIdDialog(*window.app);
    QTRY_VERIFY(window.top());
    auto* edit = window.top()->findChild<QLineEdit*>(QStringLiteral("newId"));
    QVERIFY(edit);
    // Key events go to the widget that has focus, so focus is awaited before typing or pressing
    // Return. The other tests that use window.key check it for the same reason.
    QVERIFY(window.topHasFocus());
    QTest::keyClicks(edit, typed);
    // The counter leaves out blanks at the ends but counts those inside: "abc def1" shows 8/16. It
    // is compared at once, so it has to follow the typing without a delay.
    QCOMPARE(window.top()->findChild<QLabel*>(QStringLiteral("idCounter"))->text(), QStringLiteral("%1/16").arg(typed.trimmed().size()));
    window.key(Qt::Key_Return);
    QTRY_COMPARE(sdt::fieldError(window.top()), message);
    // The message is already on screen here, so a count of 0 means that the rules were checked
    // first and stopped the submit before the core was asked.
    QCOMPARE(core.calls("main_change_id"), int64_t(0));
    // Typing clears the message at once.
    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(sdt::fieldError(window.top()), QString());
  }

  // The core's refusal arrives after two "in progress" answers and is shown with one space.
  void changeIdRefused() {
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptDefault("main_change_id");
    // The three replies are used in the order scripted, one for each poll. A single blank means
    // still in progress and keeps the polling going; any other non-empty text is the refusal and
    // ends it, which is why exactly three calls are expected below.
    core.scriptPosts("main_get_async_status", sdt::asyncReply(" "));
    core.scriptPosts("main_get_async_status", sdt::asyncReply(" "));
    core.scriptPosts("main_get_async_status", sdt::asyncReply("id-taken"));
    changeIdDialog(*window.app);
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    QTest::keyClicks(frame->findChild<QLineEdit*>(QStringLiteral("newId")), QStringLiteral("abcdef"));
    buttonNamed(frame, QStringLiteral("OK"))->click();
    QTRY_COMPARE(sdt::fieldError(frame), QStringLiteral("Prompt: ") + translate(*window.app, QStringLiteral("id-taken")));
    QCOMPARE(core.calls("main_get_async_status"), int64_t(3));
    // Comparing the pointer shows that the same dialog stayed open, not that a new one took its
    // place. The hidden progress bar shows that it has left its busy state.
    QCOMPARE(window.top(), frame);
    QVERIFY(!frame->findChild<QProgressBar*>(QStringLiteral("progress"))->isVisible());
  }

  // No status is asked before the change call has answered (the previous empty status would read
  // as success), and a second submit meanwhile starts nothing.
  void changeIdWaitsForTheChangeCall() {
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptPosts("main_change_id", "[]"); // no answer until the test posts one
    changeIdDialog(*window.app);
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    QVERIFY(window.topHasFocus());
    QTest::keyClicks(frame->findChild<QLineEdit*>(QStringLiteral("newId")), QStringLiteral("abcdef"));
    window.key(Qt::Key_Return);
    QTRY_COMPARE(core.calls("main_change_id"), int64_t(1));
    // Return and the OK button are both tried while the first change is pending, since the guard
    // has to cover both ways of submitting.
    window.key(Qt::Key_Return);
    buttonNamed(frame, QStringLiteral("OK"))->click();
    settleFor(300); // the second submit starts no change and no status poll
    QCOMPARE(core.calls("main_change_id"), int64_t(1));
    QCOMPARE(core.calls("main_get_async_status"), int64_t(0));
    QCOMPARE(window.top(), frame);
    QVERIFY(frame->findChild<QProgressBar*>(QStringLiteral("progress"))->isVisible());
    // The status reply is scripted before the change call is answered, because the first poll may
    // follow that answer at once. The empty text means success here, so a single poll closes the
    // dialog.
    core.scriptPosts("main_get_async_status", sdt::asyncReply(""));
    QVERIFY(core.post(core.lastPort("main_change_id"), "[0, null]"));
    QTRY_VERIFY(!window.top());
    QCOMPARE(core.calls("main_get_async_status"), int64_t(1));
  }

  // Closing the dialog ends the polling.
  void changeIdStopsPollingWhenClosed() {
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptDefault("main_change_id");
    // Twenty replies last about two seconds at one poll every 100 ms, so the polling cannot end by
    // itself before Escape is pressed.
    for (int i = 0; i < 20; ++i) core.scriptPosts("main_get_async_status", sdt::asyncReply(" "));
    changeIdDialog(*window.app);
    QTRY_VERIFY(window.top());
    QVERIFY(window.topHasFocus());
    QTest::keyClicks(window.top()->findChild<QLineEdit*>(QStringLiteral("newId")), QStringLiteral("abcdef"));
    window.key(Qt::Key_Return);
    // Waiting for a second poll proves that the repeating has begun. After just one, a dialog that
    // never repeated would pass as well.
    QTRY_VERIFY(core.calls("main_get_async_status") >= 2);
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
    const int64_t atClose = core.calls("main_get_async_status");
    settleFor(600); // six of the poll's 100 ms intervals pass without a poll
    // One more call is allowed because a poll may already have been on its way when the count was
    // taken. Polling that went on would add about six in 600 ms.
    QVERIFY2(core.calls("main_get_async_status") <= atClose + 1, "still polling after the dialog closed");
  }

  // --- Whitelists --------------------------------------------------------------------------------------------

  void whitelistCheck_data() {
    QTest::addColumn<bool>("ipList");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // when valid
    QTest::addColumn<QString>("invalid"); // the first invalid entry, else null
    QTest::newRow("three lines") << true << "10.0.0.1\nfe80::1/64\n192.168.1.0/24" << "10.0.0.1,fe80::1/64,192.168.1.0/24" << QString();
    // Semicolons, commas, tabs and blanks all separate entries, and blanks around a separator make
    // no empty entry between them: " ; " counts as one separator.
    QTest::newRow("separators") << true << " 1.2.3.4 ; 5.6.7.8,\t::1 " << "1.2.3.4,5.6.7.8,::1" << QString();
    QTest::newRow("leading zero") << true << "01.2.3.4" << QString() << "01.2.3.4";
    // Both ends of the range are tested from outside: /0 and /33 are refused for IPv4, and /129
    // for IPv6, while the eight-group row accepts /128.
    QTest::newRow("prefix 0") << true << "1.2.3.4/0" << QString() << "1.2.3.4/0";
    QTest::newRow("prefix 33") << true << "1.2.3.4/33" << QString() << "1.2.3.4/33";
    QTest::newRow("v6 prefix 129") << true << "::/129" << QString() << "::/129";
    QTest::newRow("five hex digits") << true << "12345::" << QString() << "12345::";
    QTest::newRow("nine groups") << true << "1:2:3:4:5:6:7:8:9::" << QString() << "1:2:3:4:5:6:7:8:9::";
    QTest::newRow("eight groups") << true << "1:2:3:4:5:6:7:8/128" << "1:2:3:4:5:6:7:8/128" << QString();
    QTest::newRow("any") << true << "::" << "::" << QString();
    // The invalid entry is the empty piece after the comma. The literal "" becomes an empty
    // QString that is not null, unlike QString() in the valid rows, and the test tells the two
    // apart by that. The next row gives the same text to the ID list, which drops the empty piece.
    QTest::newRow("ip trailing comma") << true << "1.2.3.4," << QString() << "";
    QTest::newRow("id trailing comma") << false << "1.2.3.4," << "1.2.3.4" << QString();
    QTest::newRow("id wildcard and letters") << false << "12*\n名前" << "12*,名前" << QString();
    QTest::newRow("id control") << false << QStringLiteral("ok a%1b").arg(QChar(1)) << QString() << QStringLiteral("a%1b").arg(QChar(1));
    // QChar::isSpace counts U+0085 as a space, so this row also shows that the entry is reported
    // whole and not split at that character.
    QTest::newRow("id C1 control") << false << QStringLiteral("a%1b").arg(QChar(0x85)) << QString() << QStringLiteral("a%1b").arg(QChar(0x85));
    // Blank text is valid: the check returns a value that is present but empty, which means an
    // empty list and not a failure.
    QTest::newRow("empty") << true << "  \n " << "" << QString();
  }
  void whitelistCheck() {
    QFETCH(bool, ipList);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, invalid);
    const WhitelistCheck check = checkWhitelistText(ipList ? WhitelistKind::ip : WhitelistKind::id, text);
    // isNull and not isEmpty, because an empty invalid entry is a real result, as in the "ip
    // trailing comma" row. With isEmpty that row would be taken for a valid one.
    if (invalid.isNull()) {
      QVERIFY(check.value.has_value());
      QCOMPARE(*check.value, stored);
    } else {
      QVERIFY(!check.value.has_value());
      QCOMPARE(check.invalidPiece, invalid);
    }
  }

  // The dialog stores the joined entries, runs the callback once and closes; reopening shows one
  // entry a line.
  void whitelistStores() {
    DialogWindow window;
    QVERIFY(window.start());
    resetOptions(window);
    int callbacks = 0;
    // The call is awaited first and the dialog looked for afterwards, with a retry, since it can
    // take further events until it shows.
    await(changeWhiteList(*window.app, [&] { ++callbacks; }));
    QTRY_VERIFY(window.top());
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Cancel", "Clear", "OK"}));
    auto* edit = window.top()->findChild<QPlainTextEdit*>(QStringLiteral("whitelist"));
    QVERIFY(window.topHasFocus());
    QTest::keyClicks(edit, QStringLiteral("10.0.0.1"));
    window.key(Qt::Key_Return); // a new line, not a submit
    QVERIFY(window.top());
    QTest::keyClicks(edit, QStringLiteral("fe80::1/64"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("10.0.0.1\nfe80::1/64"));
    buttonNamed(window.top(), QStringLiteral("OK"))->click();
    QTRY_VERIFY(!window.top());
    QCOMPARE(callbacks, 1);
    // Read back from the core's store and not from the dialog, so this covers the joining and the
    // saving together: two lines become one text with a comma.
    QCOMPARE(::core(*window.app).mainGetOptionSync(QStringLiteral("whitelist")), QStringLiteral("10.0.0.1,fe80::1/64"));
    await(changeWhiteList(*window.app));
    QTRY_VERIFY(window.top());
    QCOMPARE(window.top()->findChild<QPlainTextEdit*>(QStringLiteral("whitelist"))->toPlainText(), QStringLiteral("10.0.0.1\nfe80::1/64"));
  }

  // An invalid entry is named under the field and nothing is stored.
  void whitelistInvalidEntry() {
    DialogWindow window;
    QVERIFY(window.start());
    resetOptions(window);
    await(changeWhiteList(*window.app));
    QTRY_VERIFY(window.top());
    window.top()->findChild<QPlainTextEdit*>(QStringLiteral("whitelist"))->setPlainText(QStringLiteral("1.2.3.4,"));
    buttonNamed(window.top(), QStringLiteral("OK"))->click();
    // The entry named is the empty piece after the comma, so the message ends right after the
    // blank that follows "IP".
    QTRY_COMPARE(sdt::fieldError(window.top()), QStringLiteral("Invalid IP "));
    QCOMPARE(core.calls("main_set_option"), int64_t(0));
    QVERIFY(!window.top()->findChild<QProgressBar*>(QStringLiteral("progress"))->isVisible());
  }

  // A refused store says why and keeps the dialog; nothing is called back.
  void whitelistStoreRefused() {
    DialogWindow window;
    QVERIFY(window.start());
    resetOptions(window);
    int callbacks = 0;
    await(changeIdWhiteList(*window.app, [&] { ++callbacks; }));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    frame->findChild<QPlainTextEdit*>(QStringLiteral("whitelist"))->setPlainText(QStringLiteral("123"));
    // Scripted once the dialog is open, and for one call: the first OK is refused, and the second
    // finds no script left and is stored normally.
    core.scriptPosts("main_set_option", sdt::asyncFailure("store refused"));
    buttonNamed(frame, QStringLiteral("OK"))->click();
    QTRY_COMPARE(sdt::fieldError(frame), QStringLiteral("The change could not be saved: store refused"));
    QCOMPARE(window.top(), frame);
    QCOMPARE(callbacks, 0);
    QVERIFY(!frame->findChild<QProgressBar*>(QStringLiteral("progress"))->isVisible());
    buttonNamed(frame, QStringLiteral("OK"))->click(); // it can be sent again
    QTRY_VERIFY(!window.top());
    QCOMPARE(callbacks, 1);
  }

  // In a custom build, Clear stores "," and reopening shows an empty field.
  void whitelistClearInCustomBuild() {
    DialogWindow window;
    // Scripted before start(), so that the application's build flags can already reflect it. The
    // check of isCustomClient below makes sure the test really runs as a custom build.
    core.scriptSync("is_custom_client", "[true, true]");
    QVERIFY(window.start());
    // Starting from a filled list makes sure that the "," found later was written by Clear and
    // that the empty field on reopening is a change.
    await(::core(*window.app).mainSetOption(QStringLiteral("whitelist"), QStringLiteral("1.2.3.4")));
    QVERIFY(window.app->buildFlags().isCustomClient());
    await(changeWhiteList(*window.app));
    QTRY_VERIFY(window.top());
    buttonNamed(window.top(), QStringLiteral("Clear"))->click();
    QTRY_VERIFY(!window.top());
    QCOMPARE(::core(*window.app).mainGetOptionSync(QStringLiteral("whitelist")), QStringLiteral(","));
    await(changeWhiteList(*window.app));
    QTRY_VERIFY(window.top());
    QCOMPARE(window.top()->findChild<QPlainTextEdit*>(QStringLiteral("whitelist"))->toPlainText(), QString());
  }

  // A fixed option: a disabled field and only Cancel.
  void whitelistFixed() {
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptSync("main_is_option_fixed", "[true, true]");
    await(changeIdWhiteList(*window.app));
    QTRY_VERIFY(window.top());
    QCOMPARE(buttonTexts(window.top()), QStringList{"Cancel"});
    QVERIFY(!window.top()->findChild<QPlainTextEdit*>(QStringLiteral("whitelist"))->isEnabled());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
  }

  // --- Unlock PIN --------------------------------------------------------------------------------------------

  void setPin_data() {
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("confirmationError");
    QTest::newRow("different") << "1234" << "1235" << "The confirmation is not identical.";
    // The blank after the confirmation is trimmed before the two are compared, so "1234" and "1234
    // " match and the PIN is sent.
    QTest::newRow("trailing space") << "1234" << "1234 " << "";
  }
  void setPin() {
    QFETCH(QString, pin);
    QFETCH(QString, confirmation);
    QFETCH(QString, confirmationError);
    DialogWindow window;
    QVERIFY(window.start());
    int callbacks = 0;
    changeUnlockPinDialog(*window.app, QString(), [&] { ++callbacks; });
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    auto* pinEdit = frame->findChild<QLineEdit*>(QStringLiteral("pin"));
    QCOMPARE(pinEdit->echoMode(), QLineEdit::Password);
    pinEdit->setText(pin);
    frame->findChild<QLineEdit*>(QStringLiteral("pinConfirmation"))->setText(confirmation);
    buttonNamed(frame, QStringLiteral("OK"))->click();
    // An empty expected error stands for the accepted case: the dialog closes, the callback runs
    // once and the core gets one call. Otherwise nothing may leave the dialog.
    if (confirmationError.isEmpty()) {
      QTRY_VERIFY(!window.top());
      QCOMPARE(callbacks, 1);
      QCOMPARE(core.calls("main_set_unlock_pin"), int64_t(1));
      QCOMPARE(core.lastArgs("main_set_unlock_pin"), std::string("[4]")); // the PIN's length: a secret
    } else {
      const auto fields = frame->findChildren<DialogTextField*>();
      QCOMPARE(fields.size(), 2);
      // The fields are taken in the order findChildren returns them: the PIN first, its
      // confirmation second. A new text field placed before them would shift these indexes. The
      // error is read without waiting, as a mismatch is found in the dialog itself with no answer
      // from the core.
      QCOMPARE(fields[1]->errorText(), std::optional<QString>(confirmationError));
      QCOMPARE(fields[0]->errorText(), std::nullopt);
      QCOMPARE(core.calls("main_set_unlock_pin"), int64_t(0));
      QCOMPARE(callbacks, 0);
    }
  }

  // The core's refusal goes under the PIN field.
  void setPinRefused() {
    DialogWindow window;
    QVERIFY(window.start());
    // The test types nothing, so the "12" passed in is what Return submits. The expected text is
    // the core's own refusal, which means that the two fields agreed and the PIN was sent.
    changeUnlockPinDialog(*window.app, QStringLiteral("12"), {});
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    const auto fields = frame->findChildren<DialogTextField*>();
    QTRY_COMPARE(fields[0]->errorText(), std::optional<QString>(translate(*window.app, QStringLiteral("unlock-pin-too-short"))));
    QCOMPARE(window.top(), frame);
  }

  void checkPin() {
    DialogWindow window;
    QVERIFY(window.start());
    int unlocked = 0;
    checkUnlockPinDialog(*window.app, QStringLiteral("2468"), [&] { ++unlocked; });
    QTRY_VERIFY(window.top());
    auto* edit = window.top()->findChild<QLineEdit*>(QStringLiteral("pin"));
    QVERIFY(window.topHasFocus());
    // A wrong PIN leaves the dialog open with a message and does not run the callback, so the same
    // dialog can take the next try.
    QTest::keyClicks(edit, QStringLiteral("1111"));
    window.key(Qt::Key_Return);
    QTRY_COMPARE(PasswordWidget::TestAccess::field(*window.top()->findChild<PasswordWidget*>())->errorText(),
                 std::optional<QString>(QStringLiteral("Wrong PIN")));
    QCOMPARE(unlocked, 0);
    // setText replaces the wrong digits as a whole. The blanks around 2468 are trimmed before the
    // comparison, so this unlocks.
    edit->setText(QStringLiteral(" 2468 "));
    window.key(Qt::Key_Return);
    QTRY_VERIFY(!window.top());
    QCOMPARE(unlocked, 1);
  }

  // OK closes first, then runs the action (which may open the next dialog); Esc only closes.
  void commonConfirm() {
    DialogWindow window;
    QVERIFY(window.start());
    // -1 means that the action has not run; once run, it holds the number of dialogs open at that
    // moment. The final 0 therefore proves both that the action ran and that this dialog had
    // already left the manager.
    int stillOpenWhenRun = -1;
    CommonConfirmDialog(*window.app, window.manager(), QStringLiteral("Sure?"), [&] { stillOpenWhenRun = window.manager().tags().size(); });
    QTRY_VERIFY(window.top());
    QCOMPARE(window.top()->findChild<QLabel*>(QStringLiteral("confirmText"))->text(), QStringLiteral("Sure?"));
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Cancel", "OK"}));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
    QCOMPARE(stillOpenWhenRun, -1);
    CommonConfirmDialog(*window.app, window.manager(), QStringLiteral("Sure?"), [&] { stillOpenWhenRun = window.manager().tags().size(); });
    QTRY_VERIFY(window.top());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_VERIFY(!window.top());
    QCOMPARE(stillOpenWhenRun, 0);
  }

  // --- Two-factor set-up ---------------------------------------------------------------------------------------

  void secretOfUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("secret");
    // The secret ends at the next '&', so the issuer after it is not taken along.
    QTest::newRow("middle") << "otpauth://totp/x?secret=ABC&issuer=y" << "ABC";
    QTest::newRow("none") << "otpauth://totp/x?issuer=y" << QString();
  }
  void secretOfUrl() {
    QFETCH(QString, url);
    QFETCH(QString, secret);
    // A URL without a secret yields no value, which value_or turns into the empty text that the
    // row expects.
    QCOMPARE(twoFactorSecretOf(url).value_or(QString()), secret);
  }

  // Typing the authenticator's code verifies once: OK is off while it runs, so a click then starts
  // nothing; the callback runs once and two-factor login is on.
  void twoFactorVerifiesOnce() {
    DialogWindow window;
    QVERIFY(window.start());
    // change2fa sets up or removes depending on whether two-factor login is on. Emptying the
    // option first makes it open the set-up dialog.
    await(::core(*window.app).mainSetOption(QStringLiteral("2fa"), QString()));
    int callbacks = 0;
    await(change2fa(*window.app, [&] { ++callbacks; }));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    auto* qr = frame->findChild<QrCodeWidget*>();
    // 21 modules a side is the smallest QR code there is, so a lower count would mean that no code
    // was made.
    QVERIFY(qr && QrCodeWidget::TestAccess::moduleCount(*qr) >= 21);
    QCOMPARE(qr->size(), QSize(160, 160));
    const QString secret = frame->findChild<QLabel*>(QStringLiteral("secret"))->text();
    QVERIFY(!secret.isEmpty());
    // The last digit starts the verification, and its answer can close the dialog and destroy the
    // button while keyClicks is still running. The QPointer turns null in that case, and the check
    // below then skips the button.
    QPointer<QAbstractButton> ok = buttonNamed(frame, QStringLiteral("OK"));
    QVERIFY(!ok->isEnabled());
    auto* code = frame->findChild<QLineEdit*>(QStringLiteral("code"));
    QTest::keyClicks(code, sdt::totpNow(secret));
    if (ok) {
      QVERIFY(!ok->isEnabled()); // verifying
      ok->click();
    }
    QTRY_VERIFY(!window.top());
    QTRY_COMPARE(callbacks, 1);
    settleFor(200); // no second verification or callback follows
    QCOMPARE(core.calls("main_verify2fa"), int64_t(1));
    QCOMPARE(callbacks, 1);
    QVERIFY(::core(*window.app).mainHasValid2FaSync());
    // On again: the entry point removes it instead.
    await(change2fa(*window.app, [&] { ++callbacks; }));
    // No retry is needed: awaiting the removal covers both the store and the callback, and no
    // dialog opens on this path.
    QCOMPARE(callbacks, 2);
    QVERIFY(!::core(*window.app).mainHasValid2FaSync());
    QVERIFY(!window.top());
  }

  // While a code is being verified, changing it to another six digits starts no second
  // verification: the first answer alone runs the callback and closes.
  void twoFactorOneVerificationAtATime() {
    DialogWindow window;
    QVERIFY(window.start());
    await(::core(*window.app).mainSetOption(QStringLiteral("2fa"), QString()));
    int callbacks = 0;
    await(change2fa(*window.app, [&] { ++callbacks; }));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    auto* code = frame->findChild<QLineEdit*>(QStringLiteral("code"));
    QTRY_VERIFY(code->hasFocus());
    core.scriptPosts("main_verify2fa", "[]"); // no answer until the test posts one
    // The sixth digit starts the verification by itself, without OK or Return.
    QTest::keyClicks(code, QStringLiteral("123456"));
    QTRY_COMPARE(core.calls("main_verify2fa"), int64_t(1));
    QVERIFY(!buttonNamed(frame, QStringLiteral("OK"))->isEnabled());
    // Backspace and 7 take the code from 123456 to 12345 and then to 123457. It reaches six digits
    // a second time, which would start another verification if none were pending.
    QTest::keyClick(code, Qt::Key_Backspace);
    QTest::keyClicks(code, QStringLiteral("7"));
    QCOMPARE(code->text(), QStringLiteral("123457"));
    settleFor(200); // the changed code starts no second verification
    QCOMPARE(core.calls("main_verify2fa"), int64_t(1));
    // This answers the call made for 123456 although the field now shows 123457. The result still
    // counts: the dialog closes and the callback runs.
    QVERIFY(core.post(core.lastPort("main_verify2fa"), "[0, true]"));
    QTRY_VERIFY(!window.top());
    QTRY_COMPARE(callbacks, 1);
    settleFor(200); // nor does the answer
    QCOMPARE(callbacks, 1);
    QCOMPARE(core.calls("main_verify2fa"), int64_t(1));
  }

  // A wrong code shows the message until the code changes; Enter does nothing, Esc closes.
  void twoFactorWrongCode() {
    DialogWindow window;
    QVERIFY(window.start());
    await(::core(*window.app).mainSetOption(QStringLiteral("2fa"), QString()));
    await(change2fa(*window.app));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    auto* field = frame->findChild<DialogVerificationCodeField*>();
    auto* code = frame->findChild<QLineEdit*>(QStringLiteral("code"));
    QTRY_VERIFY(code->hasFocus());
    QTest::keyClicks(code, QStringLiteral("000000"));
    const QString wrong = translate(*window.app, QStringLiteral("wrong-2fa-code"));
    QTRY_COMPARE(DialogVerificationCodeField::TestAccess::shownError(*field), std::optional<QString>(wrong));
    QCOMPARE(core.calls("main_verify2fa"), int64_t(1));
    // Five digits are left, which removes the message. The Return that follows is thus pressed on
    // an incomplete code and must not send it.
    QTest::keyClick(code, Qt::Key_Backspace);
    QTRY_COMPARE(DialogVerificationCodeField::TestAccess::shownError(*field), std::nullopt);
    window.key(Qt::Key_Return);
    settleFor(200); // Enter starts no verification
    QCOMPARE(core.calls("main_verify2fa"), int64_t(1));
    QCOMPARE(window.top(), frame);
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
    QVERIFY(!::core(*window.app).mainHasValid2FaSync());
  }

  // --- Bot set-up ------------------------------------------------------------------------------------------------

  // The token is obscured with an eye; a blank token sends nothing; a refused one shows the core's
  // text and OK comes back; an accepted one closes and calls back.
  void botSetUp() {
    DialogWindow window;
    QVERIFY(window.start());
    // As with two-factor login, changeBot removes a bot that is already set, so the option is
    // emptied to get the set-up dialog.
    await(::core(*window.app).mainSetOption(QStringLiteral("bot"), QString()));
    int callbacks = 0;
    await(changeBot(*window.app, [&] { ++callbacks; }));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    auto* token = frame->findChild<QLineEdit*>(QStringLiteral("token"));
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    // The eye sits in the field, and its button shows and hides the token.
    auto* eye = frame->findChild<QAction*>(QStringLiteral("tokenEye"));
    QVERIFY(eye);
    QVERIFY(token->actions().contains(eye));
    // QLineEdit makes its own tool button for an action added to it, and the click has to land on
    // that button. It is found by its default action, since the field can hold other buttons too.
    QToolButton* eyeButton = nullptr;
    for (auto* button : token->findChildren<QToolButton*>())
      if (button->defaultAction() == eye) eyeButton = button;
    QVERIFY(eyeButton);
    QTRY_VERIFY(eyeButton->isVisible());
    QTest::mouseClick(eyeButton, Qt::LeftButton);
    QCOMPARE(token->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(eyeButton, Qt::LeftButton);
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    QAbstractButton* ok = buttonNamed(frame, QStringLiteral("OK"));
    // Blanks are tried with OK and with Return, as both submit. The short wait gives a wrongly
    // started verification time to be counted.
    token->setText(QStringLiteral("   "));
    ok->click();
    window.key(Qt::Key_Return);
    settleFor(100); // blanks are never sent
    QCOMPARE(core.calls("main_verify_bot"), int64_t(0));
    token->setText(QStringLiteral("nonsense"));
    ok->click();
    auto* error = frame->findChild<QLabel*>(QStringLiteral("botError"));
    QTRY_COMPARE(error->text(), translate(*window.app, QStringLiteral("bot-token-invalid")));
    // OK is not shown while a token is being verified. Its return lets the next token be sent from
    // the same dialog.
    QVERIFY(ok->isVisible());
    // The blanks around the token do not keep it from being accepted.
    token->setText(QStringLiteral(" 12345:abcdefghijklmnopqrstuvwxyz "));
    ok->click();
    QTRY_VERIFY(!window.top());
    QCOMPARE(callbacks, 1);
    QVERIFY(::core(*window.app).mainHasValidBotSync());
  }

  // A refused removal is shown as a toast, and the callback still runs.
  void botRemovalRefused() {
    DialogWindow window;
    QVERIFY(window.start());
    // The scripted answer claims that a bot is set, which sends changeBot down the removal path
    // without one having been stored. Both scripts must be in place before the call.
    core.scriptSync("main_has_valid_bot_sync", "[true, true]");
    core.scriptPosts("main_set_option", sdt::asyncFailure("cannot remove"));
    int callbacks = 0;
    // settle keeps the task's outcome for inspection: the task must finish, and the refused store
    // must not come out of it as an error, since it is reported to the user as a toast.
    auto done = settle(changeBot(*window.app, [&] { ++callbacks; }));
    QTRY_VERIFY(done->done);
    QVERIFY(!done->error);
    QCOMPARE(callbacks, 1);
    QTRY_VERIFY(sdt::toastTexts(window).contains(QStringLiteral("The change could not be saved: cannot remove")));
    QVERIFY(!window.top());
  }

  // Every dialog keeps its content within 500 and fits the window; with BRISEN_SCREENSHOT_DIR set,
  // each is also saved there as a PNG to be looked at.
  void dialogsFitTheirWidth() {
    DialogWindow window;
    QVERIFY(window.start());
    await(::core(*window.app).mainSetOption(QStringLiteral("2fa"), QString()));
    await(::core(*window.app).mainSetOption(QStringLiteral("bot"), QString()));
    const QString dir = qEnvironmentVariable("BRISEN_SCREENSHOT_DIR");
    // A fixed address book model with enough content to lay out: two writable books, a shared one
    // as the current book, three tags and a note. Its tasks finish at once and report success, so
    // these dialogs do not depend on a real address book.
    struct NoBooks : AddressBookDialogModel {
      int bookCount() const override { return 2; }
      QString currentName() const override { return QStringLiteral("team"); }
      QStringList currentTags() const override { return {QStringLiteral("work"), QStringLiteral("home"), QStringLiteral("lab")}; }
      bool currentIsPersonal() const override { return false; }
      QStringList addressBooksCanWrite() const override { return {QStringLiteral("My address book"), QStringLiteral("team")}; }
      QString translatedName(const QString& name) const override { return name; }
      QCoro::Task<std::optional<QString>> addPeersTo(std::vector<nlohmann::ordered_json>, QString) override { co_return std::nullopt; }
      QString getPeerNote(const QString&) const override { return QStringLiteral("a note"); }
      QCoro::Task<bool> changeNote(QString, QString) override { co_return true; }
      QCoro::Task<bool> changeSharedPassword(QString, QString, QString) override { co_return true; }
      int currentPeerTab() const override { return 0; }
    } books;
    // The name serves as the failure message and as the PNG's file name, so it must be unique and
    // fit for a file name. The lambdas hold window and books by reference, so both have to be
    // declared before this list and outlive it.
    const std::vector<std::pair<QString, std::function<void()>>> openers{
        {"change_id", [&] { changeIdDialog(*window.app); }},
        {"ip_whitelist", [&] { await(changeWhiteList(*window.app)); }},
        {"id_whitelist", [&] { await(changeIdWhiteList(*window.app)); }},
        {"set_pin", [&] { changeUnlockPinDialog(*window.app, QString(), {}); }},
        {"check_pin", [&] { checkUnlockPinDialog(*window.app, QStringLiteral("1"), {}); }},
        {"confirm", [&] { CommonConfirmDialog(*window.app, window.manager(), QStringLiteral("Confirm Delete?"), {}); }},
        {"two_factor", [&] { await(change2fa(*window.app)); }},
        {"bot", [&] { await(changeBot(*window.app)); }},
        {"trusted_devices", [&] { await(manageTrustedDeviceDialog(*window.app)); }},
        {"edit_tags", [&] { editAbTagDialog(*window.app, books, {QStringLiteral("home")}, {}); }},
        {"add_to_book", [&] { await(addPeersToAbDialog(*window.app, books, {})); }},
        {"delete", [&] { await(deleteConfirmDialog(*window.app, {}, QStringLiteral("Delete the tag \"work\"?"))); }},
        {"rename", [&] { await(renameDialog(*window.app, QStringLiteral("laptop"), {})); }},
        {"note", [&] { editAbPeerNoteDialog(*window.app, books, QStringLiteral("1")); }},
        {"shared_password", [&] { Peer peer;
           peer.id = QStringLiteral("1");
           peer.password = QStringLiteral("x");
           setSharedAbPasswordDialog(*window.app, books, QStringLiteral("team"), peer); }},
        {"image_quality", [&] {
           await(customImageQualityDialog(*window.app, {QUuid::createUuid(), QStringLiteral("1"), &window.manager(), QStringLiteral("1.2.2")}));
         }},
        {"trackpad_speed", [&] { trackpadSpeedDialog(*window.app, {QUuid::createUuid(), QStringLiteral("1"), &window.manager(), QString()}); }},
    };
    for (const auto& [name, open] : openers) {
      open();
      QTRY_VERIFY2(window.top(), qPrintable(name));
      // What the dialog loads comes from the core; its layout follows on posted events.
      for (int round = 0; round < 3; ++round) {
        // Three rounds, because an answer from the core can post a layout event, and handling that
        // event can lead to a further call. Measuring after one round could catch a size that is
        // not final.
        core.waitIdle();
        QCoreApplication::processEvents();
      }
      CustomAlertDialog* frame = window.top();
      // The limit applies to the content. The frame around it may be wider by its own margins.
      QVERIFY2(CustomAlertDialog::TestAccess::content(*frame)->width() <= 500, qPrintable(name));
      // geometry() is relative to the frame's parent, so it is moved by the parent's position in
      // the host before the test. A frame at (20, 30) in a parent at (5, 5) is checked at (25,
      // 35).
      QVERIFY2(window.host.rect().contains(frame->geometry().translated(frame->parentWidget()->mapTo(&window.host, QPoint()))),
               qPrintable(name));
      if (!dir.isEmpty()) QVERIFY(window.host.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
      // The next opener needs an empty window: with this dialog still open, window.top() would be
      // satisfied at once and the old dialog would be measured under the new name.
      window.manager().dismissAll();
      QTRY_VERIFY2(!window.top(), qPrintable(name));
    }
  }
};

// The class with Q_OBJECT is defined in this .cpp, so the .moc include has to follow it here.
// Without it the class would have no meta-object code, and the program would not link.
BRISEN_TEST_MAIN(TestSecurityDialogs)
#include "test_security_dialogs.moc"
