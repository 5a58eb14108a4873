// The address-book dialogs over a recording model, in a window against the stand-in core.
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_address_book.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/toast.h"
#include "context/app_context.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTest>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <optional>

namespace ab_dialogs_test {

using json = nlohmann::ordered_json;

// Records what the dialogs ask of the address book; while `held`, a change does not answer (a test
// releases it once its extra clicks are in, whatever the machine's load).
class RecordingAbModel : public AddressBookDialogModel {
public:
  int books = 2;
  QString current = QStringLiteral("My address book");
  QStringList tags{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
  bool personal = true;
  QStringList writable{QStringLiteral("My address book"), QStringLiteral("team")};
  int tab = 0;
  bool held = false;
  std::optional<QString> addError;
  bool sharedAnswer = true;
  QMap<QString, QString> notes;
  QList<std::vector<json>> added;
  QStringList addedTo;
  QStringList noteCalls;
  QStringList sharedCalls;

  int bookCount() const override { return books; }
  QString currentName() const override { return current; }
  QStringList currentTags() const override { return tags; }
  bool currentIsPersonal() const override { return personal; }
  QStringList addressBooksCanWrite() const override { return writable; }
  QString translatedName(const QString& name) const override {
    return name == QLatin1String("My address book") ? QStringLiteral("My book") : name;
  }
  QCoro::Task<std::optional<QString>> addPeersTo(std::vector<json> peers, QString name) override {
    added << peers;
    addedTo << name;
    co_await pause();
    co_return addError;
  }
  QString getPeerNote(const QString& id) const override { return notes.value(id); }
  QCoro::Task<bool> changeNote(QString id, QString note) override {
    noteCalls << id + QLatin1Char('=') + note;
    co_await pause();
    co_return true;
  }
  QCoro::Task<bool> changeSharedPassword(QString name, QString id, QString password) override {
    sharedCalls << name + QLatin1Char('/') + id + QLatin1Char('/') + password;
    co_await pause();
    co_return sharedAnswer;
  }
  int currentPeerTab() const override { return tab; }

private:
  QCoro::Task<void> pause() {
    while (held) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  }
};

QList<QLabel*> toasts(DialogWindow& window) { return window.host.findChildren<QLabel*>(QStringLiteral("toast")); }
bool hasToast(DialogWindow& window, const QString& text, ToastKind kind) {
  for (QLabel* toast : toasts(window))
    if (toast->text() == text && toast->property("toastKind").toInt() == int(kind)) return true;
  return false;
}

Peer peer(const char* id, const char* password = "") {
  Peer p;
  p.id = QString::fromLatin1(id);
  p.alias = QStringLiteral("x");
  p.password = QString::fromLatin1(password);
  p.hash = QStringLiteral("h");
  return p;
}

} // namespace ab_dialogs_test

namespace abt = ab_dialogs_test;

class TestAddressBookDialogs : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() { core.waitIdle(); }

  // Tapping a chip toggles it (back at the end); OK hands the selection over once, then closes.
  void editTags() {
    DialogWindow window;
    QVERIFY(window.start());
    abt::RecordingAbModel model;
    QList<QStringList> submitted;
    bool held = true;
    editAbTagDialog(*window.app, model, {QStringLiteral("b")}, [&](QStringList tags) -> QCoro::Task<void> {
      submitted << tags;
      while (held) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    });
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    const auto chips = frame->findChildren<AddressBookTag*>();
    QCOMPARE(chips.size(), 3);
    QVERIFY(AddressBookTag::TestAccess::isSelected(*chips[1]) && !AddressBookTag::TestAccess::isSelected(*chips[0]));
    const auto tap = [](AddressBookTag* chip) { QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center()); };
    tap(chips[1]);
    QVERIFY(!AddressBookTag::TestAccess::isSelected(*chips[1]));
    tap(chips[1]);
    tap(chips[0]);
    QVERIFY(AddressBookTag::TestAccess::isSelected(*chips[0]) && AddressBookTag::TestAccess::isSelected(*chips[1]));
    buttonNamed(frame, QStringLiteral("OK"))->click();
    buttonNamed(frame, QStringLiteral("OK"))->click();
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    held = false;
    QTRY_VERIFY(!window.top());
    QCOMPARE(submitted, (QList<QStringList>{{QStringLiteral("b"), QStringLiteral("a")}}));
  }

  // Only the personal book: added at once without passwords or hashes, with "Successful".
  void addToOnlyPersonalBook() {
    DialogWindow window;
    QVERIFY(window.start());
    abt::RecordingAbModel model;
    model.books = 1;
    await(addPeersToAbDialog(*window.app, model, {abt::peer("1", "secret"), abt::peer("2")}));
    QVERIFY(!window.top());
    QCOMPARE(model.addedTo, QStringList{QStringLiteral("My address book")});
    QCOMPARE(model.added[0].size(), std::size_t(2));
    for (const auto& p : model.added[0])
      QVERIFY(!p.contains("password") && !p.contains("hash") && p.value("alias", std::string()) == "x" && p.contains("tags"));
    QTRY_VERIFY(abt::hasToast(window, QStringLiteral("Successful"), ToastKind::plain));
  }

  // From the address-book tab the current book is not offered; a typed name that matches no entry
  // is refused with a red toast; a failed add keeps the dialog with the model's text in red.
  void addToChosenBook() {
    DialogWindow window;
    QVERIFY(window.start());
    abt::RecordingAbModel model;
    model.tab = AddressBookDialogModel::kAddressBookTab;
    model.addError = QStringLiteral("no such addressbook: team");
    await(addPeersToAbDialog(*window.app, model, {abt::peer("1")}));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    auto* menu = frame->findChild<QComboBox*>(QStringLiteral("abChooser"));
    QCOMPARE(menu->count(), 1);
    QCOMPARE(menu->currentText(), QStringLiteral("team"));
    menu->lineEdit()->setText(QStringLiteral("nothing"));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_VERIFY(abt::hasToast(window, QStringLiteral("illegal address book name: nothing"), ToastKind::error));
    QVERIFY(model.addedTo.isEmpty());
    menu->lineEdit()->setText(QStringLiteral("team"));
    buttonNamed(frame, QStringLiteral("OK"))->click();
    QTRY_VERIFY(abt::hasToast(window, QStringLiteral("no such addressbook: team"), ToastKind::error));
    QCOMPARE(model.addedTo, QStringList{QStringLiteral("team")});
    QCOMPARE(window.top(), frame);
    // While the adding runs, OK and Enter add nothing more.
    model.addError.reset();
    model.held = true;
    buttonNamed(frame, QStringLiteral("OK"))->click();
    buttonNamed(frame, QStringLiteral("OK"))->click();
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    model.held = false;
    QTRY_VERIFY(!window.top());
    QCOMPARE(model.addedTo, (QStringList{QStringLiteral("team"), QStringLiteral("team")}));
  }

  // The new name is trimmed; a failing validator keeps the dialog with its text.
  void rename() {
    DialogWindow window;
    QVERIFY(window.start());
    QStringList names;
    await(renameDialog(*window.app, QStringLiteral("old"), [&](QString name) { names << name; },
                       [](const QString& text) -> std::optional<QString> {
                         if (text.contains(QLatin1Char('!'))) return QStringLiteral("no marks");
                         return std::nullopt;
                       }));
    QTRY_VERIFY(window.top());
    auto* edit = window.top()->findChild<QLineEdit*>(QStringLiteral("name"));
    QCOMPARE(edit->text(), QStringLiteral("old"));
    edit->setText(QStringLiteral("bad!"));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_COMPARE(window.top()->findChild<DialogTextField*>()->errorText(), std::optional<QString>(QStringLiteral("no marks")));
    QVERIFY(names.isEmpty());
    edit->setText(QStringLiteral("  new  "));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_VERIFY(!window.top());
    QCOMPARE(names, QStringList{QStringLiteral("new")});
  }

  // At most 300 characters; spaces are stored as typed; the dialog closes after the model answered,
  // and a second OK meanwhile sends nothing.
  void note() {
    DialogWindow window;
    QVERIFY(window.start());
    abt::RecordingAbModel model;
    model.held = true;
    model.notes[QStringLiteral("7")] = QStringLiteral("before");
    editAbPeerNoteDialog(*window.app, model, QStringLiteral("7"));
    QTRY_VERIFY(window.top());
    auto* edit = window.top()->findChild<QPlainTextEdit*>(QStringLiteral("note"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("before"));
    edit->setPlainText(QString(301, QLatin1Char('x')));
    QCOMPARE(edit->toPlainText().size(), 300);
    edit->setPlainText(QStringLiteral("   "));
    QAbstractButton* ok = buttonNamed(window.top(), QStringLiteral("OK"));
    ok->click();
    ok->click();
    model.held = false;
    QTRY_VERIFY(!window.top());
    QCOMPARE(model.noteCalls, QStringList{QStringLiteral("7=   ")});
  }

  // A peer without a password: no Remove, OK only once something is typed; a refusal is a red
  // "Failed" toast and the dialog stays; while a change runs, a second OK sends nothing.
  void sharedPassword() {
    DialogWindow window;
    QVERIFY(window.start());
    abt::RecordingAbModel model;
    model.personal = false;
    model.sharedAnswer = false;
    model.held = true;
    setSharedAbPasswordDialog(*window.app, model, QStringLiteral("team"), abt::peer("9"));
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    QCOMPARE(buttonTexts(frame), (QStringList{"Cancel", "OK"}));
    QVERIFY(frame->findChild<QLabel*>(QStringLiteral("shareWarning")));
    QAbstractButton* ok = buttonNamed(frame, QStringLiteral("OK"));
    QVERIFY(!ok->isEnabled());
    auto* edit = frame->findChild<QLineEdit*>(QStringLiteral("sharedPassword"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, QStringLiteral("pw"));
    QVERIFY(ok->isEnabled());
    ok->click();
    ok->click();
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    model.held = false;
    QTRY_VERIFY(abt::hasToast(window, QStringLiteral("Failed"), ToastKind::error));
    QCOMPARE(model.sharedCalls, QStringList{QStringLiteral("team/9/pw")});
    QCOMPARE(window.top(), frame);
    model.sharedAnswer = true;
    ok->click();
    QTRY_VERIFY(!window.top());
    QVERIFY(abt::hasToast(window, QStringLiteral("Successful"), ToastKind::plain));
  }

  // A peer with a password offers Remove, which sends the empty text.
  void sharedPasswordRemove() {
    DialogWindow window;
    QVERIFY(window.start());
    abt::RecordingAbModel model;
    setSharedAbPasswordDialog(*window.app, model, QStringLiteral("My address book"), abt::peer("9", "old"));
    QTRY_VERIFY(window.top());
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Cancel", "Remove", "OK"}));
    QVERIFY(!window.top()->findChild<QLabel*>(QStringLiteral("shareWarning")));
    buttonNamed(window.top(), QStringLiteral("Remove"))->click();
    QTRY_VERIFY(!window.top());
    QCOMPARE(model.sharedCalls, QStringList{QStringLiteral("My address book/9/")});
  }

  // The picker is as high as the page shown needs, without room for the other page; picking a
  // colour leaves it as it stood, OK under the pointer; the HSV page grows it and going back
  // shrinks it again. OK answers the colour picked.
  void tagColorPickerKeepsItsSize() {
    DialogWindow window;
    QVERIFY(window.start());
    auto picked = settle(abTagColorDialog(*window.app, QColor(0xFF0071FF)));
    QTRY_VERIFY(window.top() && window.top()->findChild<QWidget*>(QStringLiteral("colorWheel")));
    QAbstractButton* ok = buttonNamed(window.top(), QStringLiteral("OK"));
    QWidget* primary = window.top()->findChild<QWidget*>(QStringLiteral("colorPrimaryPage"));
    auto* pages = window.top()->findChild<QTabBar*>(QStringLiteral("colorPages"));
    QVERIFY(ok && primary && pages);
    QTRY_COMPARE(primary->height(), primary->heightForWidth(primary->width())); // placed after its first layout
    const QSize size = window.top()->size();
    const QPoint okAt = ok->mapTo(&window.host, ok->rect().center());
    const QList<QAbstractButton*> swatches = window.top()->findChildren<QAbstractButton*>(QStringLiteral("colorSwatch"));
    QVERIFY(swatches.size() > 3);
    const QColor chosen(swatches[3]->toolTip());
    QTest::mouseClick(swatches[3], Qt::LeftButton);
    // The chosen colour's shades replace the row; then the frame's layout requests and the
    // dialog's refit, posted and on zero timers, have their turn: nothing may move meanwhile.
    QTRY_VERIFY(std::ranges::all_of(window.top()->findChildren<QAbstractButton*>(QStringLiteral("colorSwatch")),
                                    [](QAbstractButton* b) { return b->isVisible(); }));
    // Each pass runs what the one before posted or started on a zero timer.
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::processEvents();
    saveShot(window.host, QStringLiteral("ab_tag_color_picked"));
    QCOMPARE(window.top()->size(), size);
    QCOMPARE(ok->mapTo(&window.host, ok->rect().center()), okAt);
    QCOMPARE(primary->height(), primary->heightForWidth(primary->width()));

    pages->setCurrentIndex(1);
    QTRY_VERIFY(window.top()->height() > size.height());
    saveShot(window.host, QStringLiteral("ab_tag_color_wheel"));
    pages->setCurrentIndex(0);
    QTRY_COMPARE(window.top()->size(), size);

    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY(picked->done);
    QCOMPARE(picked->value->value_or(QColor()).rgb(), chosen.rgb());
  }

  // The HSV page's spin boxes show an arrow in each of their up and down buttons, in the light
  // theme and the dark: ink that stands out from the button's own colour.
  void tagColorPickerSpinBoxesShowTheirArrows_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
  }
  void tagColorPickerSpinBoxesShowTheirArrows() {
    QFETCH(QString, theme);
    DialogWindow window;
    QVERIFY(window.start());
    window.app->themeMode().set(theme == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
    auto picked = settle(abTagColorDialog(*window.app, QColor(0xFF0071FF)));
    QTRY_VERIFY(window.top() && window.top()->findChild<QWidget*>(QStringLiteral("colorWheel")));
    window.top()->findChild<QTabBar*>(QStringLiteral("colorPages"))->setCurrentIndex(1);
    const QList<QSpinBox*> boxes = window.top()->findChild<QWidget*>(QStringLiteral("colorWheel"))->findChildren<QSpinBox*>();
    QVERIFY(!boxes.isEmpty());
    QSpinBox* box = boxes.first();
    QTRY_VERIFY(box->isVisible() && box->height() > 0);
    saveShot(window.host, QStringLiteral("ab_tag_color_spin_") + theme);
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = box->buttonSymbols();
    option.frame = box->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QImage drawn = box->grab().toImage();
    const qreal dpr = drawn.devicePixelRatio();
    for (const QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
      // Inside the button's edges, which may carry the frame's line.
      const QRect area = box->style()->subControlRect(QStyle::CC_SpinBox, &option, button, box).adjusted(2, 2, -2, -2);
      QVERIFY2(area.width() > 0 && area.height() > 0, "no room for the button");
      QMap<QRgb, int> colours;
      for (int y = int(area.top() * dpr); y <= int(area.bottom() * dpr); ++y)
        for (int x = int(area.left() * dpr); x <= int(area.right() * dpr); ++x) ++colours[drawn.pixel(x, y)];
      QRgb ground = 0;
      for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        if (it.value() > colours.value(ground)) ground = it.key();
      int ink = 0;
      for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        if (std::abs(qGray(it.key()) - qGray(ground)) > 40) ink += it.value();
      QVERIFY2(ink >= 6, qPrintable(QStringLiteral("%1 ink pixels in the %2 button").arg(ink).arg(button == QStyle::SC_SpinBoxUp ? "up" : "down")));
    }
    buttonNamed(window.top(), QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(picked->done);
  }

  // OK runs the caller's action once, then closes; Esc runs nothing.
  void deleteConfirm() {
    DialogWindow window;
    QVERIFY(window.start());
    int runs = 0;
    const auto action = [&]() -> QCoro::Task<void> {
      ++runs;
      co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    };
    await(deleteConfirmDialog(*window.app, action, QStringLiteral("Delete tag?")));
    QTRY_VERIFY(window.top());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
    QCOMPARE(runs, 0);
    await(deleteConfirmDialog(*window.app, action, QStringLiteral("Delete tag?")));
    QTRY_VERIFY(window.top());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    window.key(Qt::Key_Return);
    QTRY_VERIFY(!window.top());
    QCOMPARE(runs, 1);
  }
};

BRISEN_TEST_MAIN(TestAddressBookDialogs)
#include "test_address_book_dialogs.moc"
