// Dialog fields and rules: the code fields' error and ready sequences, the password field's eye,
// the password and ID rules with their chips, the strength meter (stub and zxcvbn estimators) and
// the drop-down of the Windows-session choice.
#include "common/options.h"
#include "widgets/custom_password.h"
#include "widgets/dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/setting_widgets.h"
#include "context/app_context.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "shown_text.h"
#include "test_main.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A code field hosted in the window, with counters of its hooks.
struct CodeFieldHost {
  // The hooks capture this and count into it, so a host has to stay where it was built. Both kinds
  // build the same widget type, which is why one host can serve either and why a test can later
  // hand the widget to a field of the other kind.
  explicit CodeFieldHost(DialogWindow& window, bool email) : edit(new QLineEdit) {
    AppContext& app = *window.app;
    auto changed = [this] { ++changes; };
    auto ready = [this] { ++readyCalls; };
    if (email) field = std::make_unique<DialogEmailCodeField>(app, edit, changed, ready);
    else field = std::make_unique<Dialog2FaField>(app, edit, changed, std::nullopt, std::nullopt, ready);
    widget = field->build(&window.host);
    widget->move(20, 20);
    widget->resize(300, 100);
    widget->show();
    edit->setFocus();
  }
  // The body runs before the members go, so the field is still alive while the widget that works
  // with it is torn down.
  ~CodeFieldHost() { delete widget; }

  // Steps joined by "|": "type:<text>", "paste:<text>", "back" (Backspace).
  void run(const QString& steps) {
    // Typing sends one key per character, so the field sees each text on the way: seven typed
    // characters pass through six and call ready once. A paste arrives as a single change and
    // skips those stages. A step's text cannot contain a bar, and a step with an unknown name does
    // nothing. Pasting overwrites the application's clipboard.
    for (const QString& step : steps.split(QLatin1Char('|'))) {
      if (step.startsWith(QLatin1String("type:"))) QTest::keyClicks(edit, step.mid(5));
      else if (step.startsWith(QLatin1String("paste:"))) {
        QGuiApplication::clipboard()->setText(step.mid(6));
        edit->paste();
      } else if (step == QLatin1String("back")) QTest::keyClick(edit, Qt::Key_Backspace);
    }
  }

  QLineEdit* edit;
  std::unique_ptr<ValidationField> field;
  DialogVerificationCodeField* widget = nullptr;
  int changes = 0;
  int readyCalls = 0;
};

} // namespace

class TestDialogFields : public QObject {
  Q_OBJECT
  StandInCore core;
  // Built after the core and destroyed before it. One window and its app context serve the whole
  // class, so a test has to remove the widgets it puts there.
  std::unique_ptr<DialogWindow> window;

private slots:
  void initTestCase() {
    window = std::make_unique<DialogWindow>();
    QVERIFY(window->start());
  }
  void cleanupTestCase() { window.reset(); }

  // A field's error is often the server's or the core's text: shown as it is.
  void errorsShowAsText() {
    DialogTextField field(*window->app, new QLineEdit, {});
    // A QLabel left on its default AutoText would take this for rich text: the tags would vanish
    // and the words Wrong code would be left.
    const QString error = QStringLiteral("<img src=\"http://198.51.100.7/t.png\"><b>Wrong code</b>");
    field.setErrorText(error);
    QCOMPARE(shownText(*field.errorLabel()), error);
  }

  // The message depends on the length: more than six characters set it, fewer than six clear it,
  // and exactly six leave it as it was while calling ready. isReady looks at the current text, so
  // a field can be ready with an old message still shown.
  void codeFields_data() {
    QTest::addColumn<bool>("email");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // "" for none
    QTest::addColumn<int>("readyCalls");
    QTest::addColumn<bool>("ready");
    const QString twoFa = QStringLiteral("2FA code must be 6 digits.");
    const QString mail = QStringLiteral("Email verification code must be 6 characters.");
    QTest::newRow("2fa: letters are dropped") << false << "type:ab" << "" << "" << 0 << false;
    QTest::newRow("2fa: empty is not ready") << false << "type:1|back" << "" << "" << 0 << false;
    QTest::newRow("2fa: pasted letters dropped, digits kept") << false << "paste:12a3" << "123" << "" << 0 << false;
    QTest::newRow("2fa: six digits ready") << false << "type:123456" << "123456" << "" << 1 << true;
    QTest::newRow("2fa: seven pasted digits") << false << "paste:1234567" << "1234567" << twoFa << 0 << false;
    QTest::newRow("2fa: one deleted: ready, message stays") << false << "paste:1234567|back" << "123456" << twoFa << 1 << true;
    // The paste sets the message at seven characters. The first Backspace gives 123456, which
    // calls ready and keeps the message; the second gives 12345, which clears it. The one call
    // stays counted though the field is no longer ready.
    QTest::newRow("2fa: two deleted: message cleared") << false << "paste:1234567|back|back" << "12345" << "" << 1 << false;
    QTest::newRow("email: six mixed ready") << true << "type:ab12cd" << "ab12cd" << "" << 1 << true;
    QTest::newRow("email: seventh character") << true << "type:ab12cdx" << "ab12cdx" << mail << 1 << false;
    // Changes are judged on the trimmed text, which is still ab12cd, so neither the message nor
    // the ready count moves. isReady takes the text as it stands, seven characters with the space,
    // and answers false.
    QTest::newRow("email: trailing space not seen") << true << "type:ab12cd " << "ab12cd " << "" << 1 << false;
    // Ready is called on the way up at ab12cd and again on the way back from ab12cdx, hence 2.
    QTest::newRow("email: back under six clears") << true << "type:ab12cdx|back|back" << "ab12c" << "" << 2 << false;
  }
  void codeFields() {
    QFETCH(bool, email);
    QFETCH(QString, steps);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, readyCalls);
    QFETCH(bool, ready);
    CodeFieldHost host(*window, email);
    host.run(steps);
    QCOMPARE(host.edit->text(), text);
    QCOMPARE(DialogVerificationCodeField::TestAccess::shownError(*host.widget).value_or(QString()),
             error.isEmpty() ? QString() : translate(*window->app, error));
    QCOMPARE(host.readyCalls, readyCalls);
    QCOMPARE(host.field->isReady(), ready);
  }

  // A dialog that swaps the kind of code in place keeps the field's state (its error, the last text
  // it saw) and gives it the other kind's title, help line, filter and rules.
  void swappedCodeFieldKeepsItsState_data() {
    QTest::addColumn<bool>("toEmail");
    QTest::addColumn<QString>("before"); // steps under the first kind
    QTest::addColumn<QString>("after"); // steps under the second
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("errorBefore"); // shown right after the swap, "" for none
    QTest::addColumn<QString>("error"); // at the end
    QTest::addColumn<int>("readyCalls"); // of the second kind
    QTest::addColumn<int>("changes"); // of the second kind
    const QString twoFa = QStringLiteral("2FA code must be 6 digits.");
    const QString mail = QStringLiteral("Email verification code must be 6 characters.");
    QTest::newRow("2fa to email: a letter completes the code") << true << "type:12345" << "type:a" << "12345a" << ""
                                                               << "" << 1 << 1;
    // The swap itself does not check the text again. Backspace to 123456 counts as a complete
    // email code and calls ready with the old message still shown; the next one goes under six and
    // clears it. Both are changes, hence 2.
    QTest::newRow("2fa to email: the 2FA message stays until a change") << true << "paste:1234567" << "back|back"
                                                                        << "12345" << twoFa << "" << 1 << 2;
    // The last text, 12345, is remembered across the swap, and the text with the space trims to
    // the same, so the new field's hooks stay silent. If the swap forgot it, the space would count
    // as a change.
    QTest::newRow("2fa to email: same trimmed text, no call") << true << "type:12345" << "type: " << "12345 " << ""
                                                              << "" << 0 << 0;
    // The digits filter keeps only the digits of the whole text at the next edit.
    QTest::newRow("email to 2fa: the next edit keeps the digits") << false << "type:ab12c" << "type:z" << "12" << ""
                                                                  << "" << 0 << 1;
    // Backspace leaves ab12cd, of which the filter keeps 12. That is under six, so the email
    // message goes. The edit and its filtering together count as one change.
    QTest::newRow("email to 2fa: held message until the next edit") << false << "type:ab12cdx" << "back" << "12"
                                                                    << mail << "" << 0 << 1;
  }
  void swappedCodeFieldKeepsItsState() {
    QFETCH(bool, toEmail);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, text);
    QFETCH(QString, errorBefore);
    QFETCH(QString, error);
    QFETCH(int, readyCalls);
    QFETCH(int, changes);
    AppContext& app = *window->app;
    CodeFieldHost host(*window, !toEmail);
    host.run(before);
    int secondReady = 0;
    int secondChanges = 0;
    std::unique_ptr<ValidationField> second;
    if (toEmail)
      second = std::make_unique<DialogEmailCodeField>(app, host.edit, [&] { ++secondChanges; }, [&] { ++secondReady; });
    else
      second = std::make_unique<Dialog2FaField>(app, host.edit, [&] { ++secondChanges; }, std::nullopt, std::nullopt,
                                                [&] { ++secondReady; });
    // configure works on a widget that is already built and in use: the text and the message stay,
    // while later edits go to the second field's hooks.
    second->configure(*host.widget);
    const auto shown = [&] {
      return DialogVerificationCodeField::TestAccess::shownError(*host.widget).value_or(QString());
    };
    const auto translated = [&](const QString& t) { return t.isEmpty() ? QString() : translate(app, t); };
    QCOMPARE(shown(), translated(errorBefore));
    auto* title = host.widget->findChild<QLabel*>(QStringLiteral("fieldTitle"));
    auto* helper = host.widget->findChild<QLabel*>(QStringLiteral("fieldHelper"));
    QVERIFY(title && helper);
    QCOMPARE(title->text(), translate(app, toEmail ? QStringLiteral("Verification code") : QStringLiteral("2FA code")));
    QCOMPARE(helper->isVisibleTo(host.widget), toEmail);
    if (toEmail) QCOMPARE(helper->text(), translate(app, QStringLiteral("verification_tip")));
    // The first kind has already counted the steps before the swap, so the final check compares
    // with these numbers rather than with 0.
    const int firstChanges = host.changes;
    const int firstReady = host.readyCalls;

    host.run(after);
    QCOMPARE(host.edit->text(), text);
    QCOMPARE(shown(), translated(error));
    QCOMPARE(secondReady, readyCalls);
    QCOMPARE(secondChanges, changes);
    // The first kind's hooks hear nothing more.
    QCOMPARE(host.changes, firstChanges);
    QCOMPARE(host.readyCalls, firstReady);
  }

  // An empty text holds no character that breaks the rule, so it passes, and a caller that needs a
  // code must check the length as well. The Arabic-Indic three is a digit to QChar::isDigit, so
  // that function would be too wide here.
  void isAllDigits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("digits");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("digits") << "0189" << true;
    QTest::newRow("Arabic-Indic digit") << QString(QChar(0x0663)) << false;
    QTest::newRow("space") << "12 3" << false;
  }
  void isAllDigits() {
    QFETCH(QString, text);
    QFETCH(bool, digits);
    QCOMPARE(Dialog2FaField::isAllDigits(text), digits);
  }

  void rules_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QString word = QStringLiteral("regex:^[\\w-]*$");
    QTest::newRow("regex: empty fails though it matches") << word << "" << false;
    QTest::newRow("regex: ASCII word") << word << "ab_1-c" << true;
    // QRegularExpression matches \w against ASCII unless UseUnicodePropertiesOption is set;
    // setting it would let é through.
    QTest::newRow("regex: é is no ASCII word character") << word << "é" << false;
    QTest::newRow("regex: space") << word << "a b" << false;
    QTest::newRow("length 6..16: 5") << "length" << "12345" << false;
    QTest::newRow("length 6..16: 6") << "length" << "123456" << true;
    QTest::newRow("length 6..16: 16") << "length" << QString(16, u'x') << true;
    QTest::newRow("length 6..16: 17") << "length" << QString(17, u'x') << false;
    QTest::newRow("min 8: 7") << "min8" << "1234567" << false;
    QTest::newRow("min 8: 8") << "min8" << "12345678" << true;
    QTest::newRow("digit: none") << "digit" << "abc" << false;
    QTest::newRow("digit: one") << "digit" << "a1" << true;
    // The case rules need a letter that has the case, not a text that equals its own upper or
    // lower form: digits, punctuation and 中 have no case and would pass such a comparison.
    QTest::newRow("upper: ß") << "upper" << "ß" << false;
    QTest::newRow("lower: ß") << "lower" << "ß" << true;
    QTest::newRow("upper: 中") << "upper" << "中" << false;
    QTest::newRow("lower: 中") << "lower" << "中" << false;
    QTest::newRow("upper: digits and punctuation") << "upper" << "1.!" << false;
    QTest::newRow("lower: digits and punctuation") << "lower" << "1.!" << false;
    QTest::newRow("upper: É") << "upper" << "xÉ" << true;
    QTest::newRow("lower: only upper") << "lower" << "ABC" << false;
    // U+10400 takes two UTF-16 units, and neither half is a letter by itself, so the rule has to
    // go through code points rather than single QChars.
    QTest::newRow("upper: Deseret capital (surrogate pair)") << "upper" << QString::fromUcs4(U"\U00010400") << true;
  }
  void rules() {
    QFETCH(QString, rule);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    AppContext& app = *window->app;
    // One of the two pointers is set and the other stays null. A rule name that matches none of
    // the branches below is tested as lowercase.
    std::unique_ptr<dialog::ValidationRule> id;
    std::unique_ptr<custom_password::ValidationRule> password;
    if (rule.startsWith(QLatin1String("regex:"))) id = std::make_unique<dialog::RegexValidationRule>(app, QStringLiteral("id"), rule.mid(6));
    else if (rule == QLatin1String("length")) id = std::make_unique<dialog::LengthRangeValidationRule>(app, 6, 16);
    else if (rule == QLatin1String("min8")) password = std::make_unique<custom_password::MinCharactersValidationRule>(app, 8);
    else if (rule == QLatin1String("digit")) password = std::make_unique<custom_password::DigitValidationRule>(app);
    else if (rule == QLatin1String("upper")) password = std::make_unique<custom_password::UppercaseValidationRule>(app);
    else password = std::make_unique<custom_password::LowercaseValidationRule>(app);
    QCOMPARE(id ? id->validate(text) : password->validate(text), valid);
  }

  void ruleNames() {
    AppContext& app = *window->app;
    // The placeholders are filled in after the translation, so a translator can move them within
    // the text.
    QCOMPARE(dialog::LengthRangeValidationRule(app, 6, 16).name(),
             translate(app, QStringLiteral("length %min% to %max%")).replace(QStringLiteral("%min%"), QStringLiteral("6")).replace(QStringLiteral("%max%"), QStringLiteral("16")));
    QCOMPARE(custom_password::MinCharactersValidationRule(app, 8).name(), translate(app, QStringLiteral("length>=8")));
  }

  // Chips follow the trimmed text of the field they watch.
  void chips() {
    AppContext& app = *window->app;
    auto* edit = new QLineEdit;
    std::vector<std::shared_ptr<custom_password::ValidationRule>> rules{
        std::make_shared<custom_password::DigitValidationRule>(app),
        std::make_shared<custom_password::MinCharactersValidationRule>(app, 3)};
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->addWidget(edit);
    // The host owns the edit and the chips through its layout, so deleting it at the end frees
    // both. metStates answers in the order of the rules: digit first, then minimum length.
    auto* chips = new RuleChips(ruleChipSpecs(rules), edit);
    layout->addWidget(chips);
    QCOMPARE(RuleChips::TestAccess::metStates(*chips), (QList<bool>{false, false}));
    // The raw text has four characters and would meet the minimum of 3; a1 without the spaces does
    // not.
    edit->setText(QStringLiteral(" a1 "));
    QCOMPARE(RuleChips::TestAccess::metStates(*chips), (QList<bool>{true, false})); // trimmed: 2 characters
    edit->setText(QStringLiteral("a12"));
    QCOMPARE(RuleChips::TestAccess::metStates(*chips), (QList<bool>{true, true}));
    QVERIFY(
        RuleChips::TestAccess::chips(*chips)[0]->styleSheet().contains(QColor::fromRgba(RuleChips::kMetText).name()));
    edit->clear();
    QVERIFY(
        RuleChips::TestAccess::chips(*chips)[0]->styleSheet().contains(QColor::fromRgba(RuleChips::kUnmetText).name()));
    delete host;
  }

  // A limit belongs to the band above it: 0.33 is already Medium and 0.67 already Strong. Weak
  // lights one bar, Medium two and Strong three. An empty password shows grey bars and no label
  // even though the stub would answer 0.9, so emptiness is decided apart from the estimate.
  void strength_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<double>("strength");
    QTest::addColumn<QString>("bars");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty") << "" << 0.9 << "grey grey grey" << "";
    QTest::newRow("0.1") << "x" << 0.1 << "yellow grey grey" << "Weak";
    QTest::newRow("0.3299") << "x" << 0.3299 << "yellow grey grey" << "Weak";
    QTest::newRow("0.33") << "x" << 0.33 << "blue blue grey" << "Medium";
    QTest::newRow("0.6699") << "x" << 0.6699 << "blue blue grey" << "Medium";
    QTest::newRow("0.67") << "x" << 0.67 << "green green green" << "Strong";
    QTest::newRow("1") << "x" << 1.0 << "green green green" << "Strong";
  }
  void strength() {
    QFETCH(QString, password);
    QFETCH(double, strength);
    QFETCH(QString, bars);
    QFETCH(QString, label);
    Rx<QString> observed;
    // The stub ignores the password, so the row's number alone picks the band. The password is set
    // after the indicator is built, which makes the bars depend on the indicator following the
    // observed value.
    PasswordStrengthIndicator indicator(*window->app, observed, [strength](const QString&) { return strength; });
    observed.set(password);
    QStringList names;
    for (auto bar : PasswordStrengthIndicator::TestAccess::bars(indicator)) {
      switch (bar) {
      case PasswordStrengthIndicator::Bar::grey: names << "grey"; break;
      case PasswordStrengthIndicator::Bar::yellow: names << "yellow"; break;
      case PasswordStrengthIndicator::Bar::blue: names << "blue"; break;
      case PasswordStrengthIndicator::Bar::green: names << "green"; break;
      }
    }
    QCOMPARE(names.join(QLatin1Char(' ')), bars);
    QCOMPARE(PasswordStrengthIndicator::TestAccess::label(indicator),
             label.isEmpty() ? QString() : translate(*window->app, label));
  }

  // zxcvbn-c rates a dictionary word weak and a long random phrase strong.
  void zxcvbnEstimator() {
    QCOMPARE(zxcvbnStrength(QString()), 0.0);
    // The checks use limits and order instead of exact scores, so they hold through small shifts
    // in the estimator's ratings.
    QVERIFY(zxcvbnStrength(QStringLiteral("password")) < PasswordStrengthIndicator::kWeak);
    QVERIFY(zxcvbnStrength(QStringLiteral("t7#Qz!v9Lm@2pX$w")) >= PasswordStrengthIndicator::kStrong);
    QVERIFY(zxcvbnStrength(QStringLiteral("Tr0ub4dor&3x")) > zxcvbnStrength(QStringLiteral("abc")));
  }

  // A stored password is never revealed: the first edit keeps only what it typed, then the eye works.
  void passwordEye_data() {
    // Positions refer to the word stored, six characters long. In the first row the x typed after
    // it replaces it instead of giving storedx, and y is then added as usual. The Backspace row
    // ends in an empty field rather than in store, so the a is all that is left.
    QTest::addColumn<int>("cursor"); // -1: all selected
    QTest::addColumn<QString>("keys"); // '<' is a backspace
    QTest::addColumn<QString>("text");
    QTest::newRow("a letter added at the end") << 6 << "xy" << "xy";
    QTest::newRow("a letter added in the middle") << 3 << "x" << "x";
    QTest::newRow("a backspace empties it") << 6 << "<a" << "a";
    QTest::newRow("typed over everything") << -1 << "new" << "new";
    QTest::newRow("a letter at the start") << 0 << "s" << "s";
  }
  void passwordEye() {
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    AppContext& app = *window->app;
    auto* edit = new QLineEdit(QStringLiteral("stored"));
    PasswordWidget field(app, edit, {.autoFocus = false, .revealOnlyAfterEdit = true});
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QVERIFY(!PasswordWidget::TestAccess::eye(field)->isEnabled());
    PasswordWidget::TestAccess::eye(field)->trigger(); // a disabled action does nothing
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    if (cursor < 0) edit->selectAll();
    else edit->setCursorPosition(cursor);
    for (QChar c : keys) {
      if (c == QLatin1Char('<')) QTest::keyClick(edit, Qt::Key_Backspace);
      else QTest::keyClicks(edit, QString(c));
    }
    QCOMPARE(edit->text(), text);
    while (edit->isUndoAvailable()) edit->undo();
    // Undo must not bring back the stored password either. The piece tor comes from its middle and
    // is in none of the typed texts, so the check also catches a partly restored one.
    QVERIFY(!edit->text().contains(QStringLiteral("tor")));
    edit->setText(text);
    QVERIFY(PasswordWidget::TestAccess::eye(field)->isEnabled());
    PasswordWidget::TestAccess::eye(field)->trigger();
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QVERIFY(PasswordWidget::TestAccess::isTextVisible(field));
    PasswordWidget::TestAccess::eye(field)->trigger();
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
  }

  void comboBox_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("initialKey");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("shownFirst");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("unknown initial key shows the first; picking it again changes nothing")
        << QStringList{"a", "b"} << QStringList{"A", "B"} << "zz" << 0 << "A" << QStringList{};
    // The unknown key x shows the first value, A. Index 1 also has the value A, so nothing is
    // reported although the keys differ.
    QTest::newRow("equal value already selected: nothing") << QStringList{"k1", "k2"} << QStringList{"A", "A"} << "x" << 1 << "A"
                                                     << QStringList{};
    QTest::newRow("another value") << QStringList{"k1", "k2"} << QStringList{"A", "B"} << "k1" << 1 << "A" << QStringList{"k2"};
    // Index 2 gives the value A, and the key is looked up from the value, so the first match k1 is
    // reported and not k2. With equal values the later key cannot be reached.
    QTest::newRow("equal values, first selected elsewhere") << QStringList{"k0", "k1", "k2"} << QStringList{"Z", "A", "A"} << "k0" << 2
                                                            << "Z" << QStringList{"k1"};
  }
  void comboBox() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QString, initialKey);
    QFETCH(int, pick);
    QFETCH(QString, shownFirst);
    QFETCH(QStringList, changes);
    QStringList seen;
    // The list is declared before the combo box, so it outlives the callback that writes into it.
    // Construction must not call the callback, or the list would hold an extra key.
    ComboBox combo(*window->app, keys, values, initialKey, [&](const QString& key) { seen << key; });
    QCOMPARE(combo.currentText(), shownFirst);
    QCOMPARE(combo.height(), 42);
    combo.choose(pick);
    QCOMPARE(seen, changes);
  }
};

// The moc output is included below because the test class with its Q_OBJECT is declared in this
// source file.
BRISEN_TEST_MAIN(TestDialogFields)
#include "test_dialog_fields.moc"
