// The dialog manager: tags (the counter, reuse, stacking), closing and dismissing, awaited results,
// the loading box, the frame's keyboard rules, the dimmed area, the back action and the
// mobile-actions flag, in a window against the stand-in core.
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_manager.h"
#include "widgets/progress_indicator.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "main/window_start.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QApplication>
#include <QAbstractButton>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace {

// What a test dialog did and how it can be driven.
struct Probe {
  // The three counters tell the paths apart: onSubmit raises submits, onCancel raises cancels, and
  // a press of "Yes" raises okPresses. A test can so prove that Enter pressed the focused button
  // and did not submit.
  int submits = 0;
  int cancels = 0;
  int okPresses = 0;
  // Both functions stay empty until the builder runs, so an empty close proves that a dialog was
  // never built. Each build overwrites them, so when several dialogs share one probe it can drive
  // just the last one built.
  DialogSetState setState;
  DialogClose<bool> close;
};

// A frame with a text field, a check box and "No"/"Yes" buttons; "Yes" closes it with true.
DialogBuilder<bool> probeDialog(AppContext& app, std::shared_ptr<Probe> probe, const QString& text,
                                bool withSubmit = true, bool withCancel = true) {
  // The builder can run again after setState, so the application object, held by reference, must
  // outlive the dialog. The probe is held by shared_ptr and stays valid for every button handler.
  return [&app, probe, text, withSubmit, withCancel](DialogSetState setState, DialogClose<bool> close,
                                                     QWidget*) -> QWidget* {
    probe->setState = setState;
    probe->close = close;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("probeText"));
    column->addWidget(label);
    column->addWidget(new QLineEdit);
    column->addWidget(new QCheckBox(QStringLiteral("remember")));
    auto* no = new QPushButton(QStringLiteral("No"));
    // The close function is copied into the handler, so each button answers its own dialog even
    // after the shared probe has been pointed at a newer one.
    QObject::connect(no, &QPushButton::clicked, [close] { close(false); });
    auto* yes = new QPushButton(QStringLiteral("Yes"));
    QObject::connect(yes, &QPushButton::clicked, [probe, close] {
      ++probe->okPresses;
      close(true);
    });
    // Tab order follows creation: text field, check box, "No", "Yes". The tab test depends on this
    // order, so a new control here changes the sequence it expects.
    CustomAlertDialog::Parts parts{.content = content, .actions = QList<QWidget*>{no, yes}};
    // Submit and cancel only count and close nothing, which lets a test press Enter or Esc and
    // still find the dialog open. Leaving a handler unset gives the frame no callback for that
    // key.
    if (withSubmit) parts.onSubmit = [probe] { ++probe->submits; };
    if (withCancel) parts.onCancel = [probe] { ++probe->cancels; };
    return new CustomAlertDialog(app, std::move(parts));
  };
}

// A null frame or one without the probe label yields an empty string, so a missing dialog shows up
// as a failed comparison and not as a crash.
QString textOf(const CustomAlertDialog* frame) {
  const auto* label = frame ? frame->findChild<QLabel*>(QStringLiteral("probeText")) : nullptr;
  return label ? label->text() : QString();
}

// Keeps the order of window.dialogs(), in which the topmost dialog comes last: two stacked dialogs
// read as {"older", "newer"}.
QStringList shownTexts(const DialogWindow& window) {
  QStringList out;
  for (auto* frame : window.dialogs()) out << textOf(frame);
  return out;
}

// A dialog kept as an object whose button uses `this`.
class ProbeBody : public DialogBody<bool> {
public:
  // The press counter belongs to the test and is held by reference, so it must outlive the body
  // and its button.
  ProbeBody(AppContext& app, int& presses) : m_app(app), m_presses(presses) {}
  QWidget* build(QWidget*) override {
    auto* ok = new QPushButton(QStringLiteral("OK"));
    // The handler captures a bare `this`, which is valid only while the body lives. That holds
    // because the built widget keeps the body, and with ok as context the connection ends with the
    // button.
    QObject::connect(ok, &QPushButton::clicked, ok, [this] {
      ++m_presses;
      close(true);
    });
    auto* label = new QLabel(QStringLiteral("body"));
    label->setObjectName(QStringLiteral("probeText"));
    return new CustomAlertDialog(m_app, {.content = label, .actions = QList<QWidget*>{ok}});
  }
  // What a submission that ends after the dialog does.
  void finish(bool result) { close(result); }

private:
  AppContext& m_app;
  int& m_presses;
};

} // namespace

// The core is one member shared by all tests. Qt Test runs init and cleanup around every test
// function and every data row, so the scripted answers and call counts of one row do not reach the
// next.
class TestDialogManager : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  // Work still running in the core is waited for here, so a late call is not counted against the
  // test that follows.
  void cleanup() { core.waitIdle(); }

  // --- Tags -----------------------------------------------------------------------------------

  void untaggedDialogsAndLoadingBoxesShareTheCounter() {
    // Tags are handed out in order: "a" takes "0", "b" takes "1", the loading box takes "2" and
    // "c" takes "3". A separate counter for loading boxes would return "0" for the box and clash
    // with "a".
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    auto probe = std::make_shared<Probe>();
    auto first = settle(manager.show<bool>(probeDialog(*window.app, probe, "a")));
    auto second = settle(manager.show<bool>(probeDialog(*window.app, probe, "b")));
    const QString loading = manager.showLoading(QStringLiteral("Waiting"));
    auto third = settle(manager.show<bool>(probeDialog(*window.app, probe, "c")));
    QCOMPARE(loading, QStringLiteral("2"));
    QCOMPARE(manager.tags(), (QStringList{"0", "1", "2", "3"}));
    QCOMPARE(window.dialogs().size(), 4);
    // A tag given by the caller leaves the counter alone.
    auto named = settle(manager.show<bool>(probeDialog(*window.app, probe, "d"), {.tag = QStringLiteral("named")}));
    // Four automatic tags were given, 0 to 3, so the counter stands at 4. The fifth dialog brought
    // its own tag and must not move it.
    QCOMPARE(OverlayDialogManager::TestAccess::tagCounter(manager), 4);
    manager.dismissAll();
    QVERIFY(manager.tags().isEmpty());
    // The tags are gone as soon as dismissAll returns, but the waiting callers are resumed later
    // through the event loop, hence a direct check above and a polled one here.
    QTRY_VERIFY(first->done && second->done && third->done && named->done);
  }

  void showWithoutOverlayFailsAndChangesNothing() {
    uiengine::Engine engine; // no view: nothing to draw into
    auto appOwned = makeWindowContext(engine, {}, standInCoreOptions());
    AppContext& app = *appOwned;
    app.setParent(nullptr);
    OverlayDialogManager manager(app);
    auto probe = std::make_shared<Probe>();
    auto shown = settle(manager.show<bool>(probeDialog(app, probe, "a")));
    // Checked without waiting: with nothing to draw into, the failure is there as soon as show has
    // been called, and no event has to be processed first.
    QVERIFY(shown->done);
    QCOMPARE(errorText(shown->error), QString::fromLatin1(OverlayDialogManager::kNoOverlayError));
    // A failed show must not use up a tag. The counter stays at 0, so the next dialog that can be
    // shown would still get "0".
    QCOMPARE(OverlayDialogManager::TestAccess::tagCounter(manager), 0);
    QVERIFY(manager.tags().isEmpty());
    QVERIFY(!probe->close); // never built
  }

  // Reusing a tag that is open: the newer dialog owns the tag and is drawn on top; the older one
  // stays up and goes only by its own buttons.
  void reusedTag_data() {
    // Qt Test runs a function named like the test plus "_data" first, then the test once per row.
    // The columns name the way of closing, the texts still on screen and whether the tag is still
    // known.
    QTest::addColumn<QString>("closing"); // "older", "newer", "dismissByTag", "dismissAll"
    QTest::addColumn<QStringList>("shownAfter");
    QTest::addColumn<bool>("tagOpenAfter");
    // With the tag removed whatever it named, closing the older dialog would lose the newer one.
    QTest::newRow("older closed by its button keeps the newer's tag") << "older" << QStringList{"newer"} << true;
    // Once the newer dialog closes, the tag is free and does not fall back to the older one, which
    // stays on screen without a tag.
    QTest::newRow("newer closed by its button") << "newer" << QStringList{"older"} << false;
    QTest::newRow("dismissByTag closes the newer") << "dismissByTag" << QStringList{"older"} << false;
    // dismissAll works through the tags, so a dialog that has lost its tag to a newer one is out
    // of its reach.
    QTest::newRow("dismissAll leaves the older") << "dismissAll" << QStringList{"older"} << false;
  }
  void reusedTag() {
    QFETCH(QString, closing);
    QFETCH(QStringList, shownAfter);
    QFETCH(bool, tagOpenAfter);
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    auto older = std::make_shared<Probe>();
    auto newer = std::make_shared<Probe>();
    // Both calls use the same options, so the second show takes the tag over from the first while
    // both frames stay up.
    const DialogShowOptions tagged{.tag = QStringLiteral("sid-input-password")};
    auto olderResult = settle(manager.show<bool>(probeDialog(*window.app, older, "older"), tagged));
    auto newerResult = settle(manager.show<bool>(probeDialog(*window.app, newer, "newer"), tagged));
    QCOMPARE(manager.tags(), QStringList{"sid-input-password"});
    QCOMPARE(shownTexts(window), (QStringList{"older", "newer"})); // the newer on top
    QVERIFY(window.topHasFocus());
    QCOMPARE(textOf(window.top()), QStringLiteral("newer"));

    // Each dialog is closed through the function its own builder received, which does not look the
    // dialog up by tag. This is what lets the untagged older one still be answered.
    if (closing == "older") older->close(true);
    else if (closing == "newer") newer->close(true);
    else if (closing == "dismissByTag") manager.dismissByTag(QStringLiteral("sid-input-password"));
    else manager.dismissAll();

    // The closed frame may leave the window only after the event loop has run, so the list is
    // polled. The tag is settled by then and can be compared directly.
    QTRY_COMPARE(shownTexts(window), shownAfter);
    QCOMPARE(manager.existing(QStringLiteral("sid-input-password")), tagOpenAfter);
    if (tagOpenAfter) {
      // The tag still reaches the newer dialog.
      manager.dismissByTag(QStringLiteral("sid-input-password"));
      QTRY_VERIFY(window.dialogs().isEmpty());
      QTRY_VERIFY(newerResult->done);
      QCOMPARE(describe(*newerResult->value), QStringLiteral("none"));
    }
    // The one that stays up can still close itself, and then everything is gone.
    if (closing != "older" && closing != "newer") {
      // After either dismissal the newer dialog is gone and the older one is the last on screen.
      // It still delivers the result given to its own close, here false, and not an empty one.
      older->close(false);
      QTRY_VERIFY(window.dialogs().isEmpty());
      QTRY_VERIFY(olderResult->done);
      QCOMPARE(describe(*olderResult->value), QStringLiteral("false"));
    }
  }

  // The built widget holds its body, and nothing else does: the body goes with the widget, unless
  // pending work still holds it, which then may still use it after the dialog has gone.
  void aDialogBodyLivesWithItsWidgetOrItsPendingWork() {
    // Weak pointers watch the body without keeping it alive, and a QPointer turns null when the
    // frame is deleted. Together they show that the two go at the same time.
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    int presses = 0;
    auto body = std::make_shared<ProbeBody>(*window.app, presses);
    const std::weak_ptr<ProbeBody> weak = body;
    // The body is moved into the builder, so the test keeps no strong reference. If it is still
    // alive afterwards, something belonging to the dialog must be holding it.
    auto shown = settle(manager.show<bool>(dialogBuilder(std::move(body))));
    QVERIFY(!weak.expired());
    QCOMPARE(textOf(window.top()), QStringLiteral("body"));
    QPointer<CustomAlertDialog> frame = window.top();
    buttonNamed(frame, QStringLiteral("OK"))->click();
    QTRY_VERIFY(shown->done);
    QCOMPARE(describe(*shown->value), QStringLiteral("true"));
    QCOMPARE(presses, 1);
    // The answer arrives first and the frame is deleted some time later, so its end is polled. The
    // body must have gone by the time the frame has.
    QTRY_VERIFY(!frame);
    QVERIFY(weak.expired());

    auto second = std::make_shared<ProbeBody>(*window.app, presses);
    const std::weak_ptr<ProbeBody> weakSecond = second;
    // This extra reference keeps the body alive after its frame is deleted, as unfinished work
    // would.
    std::shared_ptr<ProbeBody> pending = second; // as a submission's parameter holds it
    auto secondShown = settle(manager.show<bool>(dialogBuilder(std::move(second))));
    frame = window.top();
    manager.dismissAll();
    QTRY_VERIFY(!frame);
    QTRY_VERIFY(secondShown->done);
    QCOMPARE(describe(*secondShown->value), QStringLiteral("none"));
    pending->finish(true); // the dialog is gone: nothing happens
    QVERIFY(window.dialogs().isEmpty());
    // With the frame gone this was the last reference, so the body must end right here. A
    // reference left over anywhere else would keep weakSecond from expiring.
    pending.reset();
    QVERIFY(weakSecond.expired());
  }

  // Covers both kinds of miss: dismissing while nothing is open at all, and naming an unknown tag
  // "y" while "x" is open. The second must leave the tag, the frame and the waiting caller as they
  // were.
  void dismissingWhatIsNotOpenChangesNothing() {
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    manager.dismissAll();
    manager.dismissByTag(QStringLiteral("0"));
    auto probe = std::make_shared<Probe>();
    auto shown = settle(manager.show<bool>(probeDialog(*window.app, probe, "a"), {.tag = QStringLiteral("x")}));
    manager.dismissByTag(QStringLiteral("y"));
    QCOMPARE(manager.tags(), QStringList{"x"});
    QCOMPARE(window.dialogs().size(), 1);
    settleFor(50); // the dialog stays unanswered
    QVERIFY(!shown->done);
    manager.dismissAll();
  }

  void newerDialogsStackAndTheFocusGoesBack() {
    DialogWindow window;
    QVERIFY(window.start());
    auto* pageButton = new QPushButton(QStringLiteral("page"), &window.host); // a control of the page below
    // The button spans x 10 to 90 and y 10 to 40, so the click at (20, 20) below lies on it. Only
    // a dialog layer in between can keep that click away.
    pageButton->setGeometry(10, 10, 80, 30);
    pageButton->show();
    QSignalSpy pageClicks(pageButton, &QPushButton::clicked);
    OverlayDialogManager& manager = window.manager();
    auto a = std::make_shared<Probe>();
    auto b = std::make_shared<Probe>();
    auto first = settle(manager.show<bool>(probeDialog(*window.app, a, "first")));
    auto second = settle(manager.show<bool>(probeDialog(*window.app, b, "second")));
    QVERIFY(window.topHasFocus());
    QCOMPARE(textOf(window.top()), QStringLiteral("second"));
    // Clicks do not reach the page below.
    window.clickAt(QPoint(20, 20));
    QCOMPARE(pageClicks.size(), 0);
    QCOMPARE(window.dialogs().size(), 2);
    // The key goes to whatever holds the focus, so the counters show which dialog owns the
    // keyboard: one submit for the second, none for the first.
    window.key(Qt::Key_Return);
    QCOMPARE(b->submits, 1);
    QCOMPARE(a->submits, 0);
    // Closing the upper dialog has to hand the focus to the one beneath it. Otherwise the next
    // Enter would reach no dialog and the first one's submit count would stay at 0.
    b->close(true);
    QTRY_COMPARE(shownTexts(window), QStringList{"first"});
    QVERIFY(window.topHasFocus()); // the keyboard is the older dialog's again
    window.key(Qt::Key_Return);
    QCOMPARE(a->submits, 1);
    manager.dismissAll();
    QTRY_VERIFY(first->done && second->done);
    window.clickAt(QPoint(20, 20));
    QCOMPARE(pageClicks.size(), 1); // and the page is usable again
  }

  // The keys go back to the page's field that had them when the first dialog came up, once the
  // last one goes, whichever closed first; a field the keys were moved to meanwhile keeps them.
  void theKeysGoBackWhenTheLastDialogGoes_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("keysAfter"); // the object name of the field that has them
    QTest::newRow("Esc") << "Esc" << "before";
    QTest::newRow("a button") << "button" << "before";
    // Here the dialog that took the keys from the page closes first. The field must still be
    // remembered until the second one goes too.
    QTest::newRow("the older of two first") << "older first" << "before";
    QTest::newRow("moved meanwhile") << "moved" << "other";
  }
  void theKeysGoBackWhenTheLastDialogGoes() {
    QFETCH(QString, how);
    QFETCH(QString, keysAfter);
    DialogWindow window;
    QVERIFY(window.start());
    auto* field = new QLineEdit(&window.host);
    field->setObjectName(QStringLiteral("before"));
    field->setGeometry(10, 10, 120, 30);
    auto* other = new QLineEdit(&window.host);
    other->setObjectName(QStringLiteral("other"));
    other->setGeometry(10, 50, 120, 30);
    field->show();
    other->show();
    // The field must really hold the focus before the first dialog comes up, since that is the
    // moment that decides where the keys return to.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    OverlayDialogManager& manager = window.manager();
    // A loading box is used for this row because Esc closes it by itself, while the probe's cancel
    // handler only counts. The field typed into below is not needed, so the row ends early.
    if (how == QLatin1String("Esc")) {
      const QString loading = manager.showLoading(QStringLiteral("Waiting")); // Esc closes it
      QVERIFY(window.topHasFocus());
      window.key(Qt::Key_Escape);
      QTRY_VERIFY(!manager.existing(loading));
      QTRY_VERIFY(window.dialogs().isEmpty());
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
      return;
    }
    auto a = std::make_shared<Probe>();
    auto first = settle(manager.show<bool>(probeDialog(*window.app, a, "first")));
    QVERIFY(window.topHasFocus());
    if (how == QLatin1String("button")) {
      QAbstractButton* no = buttonNamed(window.top(), QStringLiteral("No"));
      QVERIFY(no);
      // The click is sent at the button's place in the window, so it goes through the layers like
      // a real one and may move the focus as it does.
      window.clickAt(no->mapTo(&window.host, no->rect().center()));
    } else if (how == QLatin1String("older first")) {
      auto b = std::make_shared<Probe>();
      auto second = settle(manager.show<bool>(probeDialog(*window.app, b, "second")));
      QVERIFY(window.topHasFocus());
      a->close(false);
      QTRY_COMPARE(shownTexts(window), QStringList{"second"});
      // Closing the dialog underneath must not pull the keyboard away from the one still open.
      QVERIFY(window.topHasFocus());
      b->close(false);
      QTRY_VERIFY(second->done);
    } else {
      // The focus is moved before the dialogs are dismissed. Going back blindly to "before" would
      // take the keys from a field the page had chosen in the meantime.
      other->setFocus(); // the page took the keys while the dialog was up
      manager.dismissAll();
    }
    QTRY_VERIFY(first->done);
    QVERIFY(window.dialogs().isEmpty());
    // No widget may have the focus for a moment while it moves, so a null pointer reads as an
    // empty name and the poll goes on.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), keysAfter);
    // Typing proves that the keys really arrive: the text must end up in the field named by the
    // row, beyond what the focus pointer says.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QCOMPARE(window.host.findChild<QLineEdit*>(keysAfter)->text(), QStringLiteral("typed"));
  }

  // A page that makes its layers after its dialogs went up (a view laid over the whole page): the
  // dialogs stay over it, the newest on top, and take the clicks; a toast shown later lies on top.
  void dialogsStayOverLayersMadeAfterThem() {
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    auto a = std::make_shared<Probe>();
    auto b = std::make_shared<Probe>();
    auto first = settle(manager.show<bool>(probeDialog(*window.app, a, "first")));
    auto second = settle(manager.show<bool>(probeDialog(*window.app, b, "second")));
    // Qt puts a new child above its older siblings, so this button would cover both dialogs and
    // take their clicks if they did not move back to the top.
    auto* layer = new QPushButton(QStringLiteral("layer"), &window.host);
    layer->setGeometry(window.host.rect());
    layer->show();
    QSignalSpy layerClicks(layer, &QPushButton::clicked);
    CustomAlertDialog* top = window.top();
    QCOMPARE(textOf(top), QStringLiteral("second"));
    QAbstractButton* yes = buttonNamed(top, QStringLiteral("Yes"));
    QVERIFY(yes);
    const QPoint atYes = yes->mapTo(&window.host, yes->rect().center());
    // childAt returns the topmost visible child at a point, so getting "Yes" back proves that the
    // layer does not lie over the dialog there.
    QCOMPARE(window.host.childAt(atYes), static_cast<QWidget*>(yes));
    window.clickAt(QPoint(2, 2)); // the dimmed area, over the layer
    QCOMPARE(layerClicks.size(), 0);
    window.clickAt(atYes);
    QCOMPARE(b->okPresses, 1);
    QTRY_COMPARE(shownTexts(window), QStringList{"first"});
    showToast(*window.app, QStringLiteral("later"), ToastOptions{.closeOnClick = true}); // one that takes clicks
    QLabel* toast = window.host.findChild<QLabel*>(QStringLiteral("toast"));
    QVERIFY(toast);
    // The same check by position for the toast: it was made after the dialogs and must not end up
    // beneath them when they keep themselves on top.
    QCOMPARE(window.host.childAt(toast->mapTo(&window.host, toast->rect().center())), static_cast<QWidget*>(toast));
    manager.dismissAll();
    QTRY_VERIFY(first->done && second->done);
  }

  // A dialog whose content grows or shrinks after it is shown (a row shown or hidden, without
  // anyone asking it to fit again) fits itself, and scrolls nothing that fits.
  void aDialogFollowsItsContentsSize() {
    DialogWindow window;
    QVERIFY(window.start());
    auto probe = std::make_shared<Probe>();
    auto shown = settle(window.manager().show<bool>(probeDialog(*window.app, probe, "grows")));
    CustomAlertDialog* frame = window.top();
    QVERIFY(frame);
    auto* scroll = frame->findChild<QScrollArea*>(QStringLiteral("dialogScroll"));
    QVERIFY(scroll);
    // The starting height is the base for both comparisons. The extra row is 40 pixels high, so
    // the frame must gain at least that much, and layout spacing may add more.
    const int before = frame->height();
    auto* extra = new QLabel(QStringLiteral("one more line"));
    extra->setFixedHeight(40);
    // The row is hidden before it joins the layout, and a hidden widget takes up no room there.
    // The height must therefore stay the same until the row is shown.
    extra->hide();
    // The label's parent is the content widget built by probeDialog, whose layout is a
    // QVBoxLayout. The cast relies on that and breaks if the probe gets another kind of layout.
    auto* column = static_cast<QVBoxLayout*>(frame->findChild<QLabel*>(QStringLiteral("probeText"))->parentWidget()->layout());
    column->addWidget(extra);
    // Lets pending layout events run, so the comparison that follows would notice a change of
    // height caused by the hidden row.
    QCoreApplication::processEvents();
    QCOMPARE(frame->height(), before);
    extra->show();
    QTRY_VERIFY(frame->height() >= before + 40);
    // A frame that kept its old height would have to scroll to show the new row, so a visible
    // scroll bar means that it did not follow its content.
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    const int grown = frame->height();
    extra->hide();
    QTRY_VERIFY(frame->height() <= grown - 40);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    window.manager().dismissAll();
    QTRY_VERIFY(shown->done);
  }

  // --- Results ------------------------------------------------------------------------------------

  void results_data() {
    // A result reads "= true", "= false" or "= none", and the last means closed without an answer.
    // A manager that ends first gives the error text "window ended", which callers can tell from a
    // plain dismissal.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("result");
    QTest::newRow("closed with true") << "yes" << "= true";
    QTest::newRow("closed with false") << "no" << "= false";
    QTest::newRow("closed without a result") << "close" << "= none";
    QTest::newRow("dismissed by tag") << "dismissByTag" << "= none";
    QTest::newRow("dismissed with all") << "dismissAll" << "= none";
    QTest::newRow("the manager ends first") << "end" << "window ended";
  }
  void results() {
    QFETCH(QString, how);
    QFETCH(QString, result);
    DialogWindow window;
    QVERIFY(window.start());
    // The test owns this manager apart from the window's own, so that one row can destroy it while
    // a dialog is still waiting.
    auto manager = std::make_unique<OverlayDialogManager>(*window.app);
    auto probe = std::make_shared<Probe>();
    auto shown = settle(manager->show<bool>(probeDialog(*window.app, probe, "q"), {.tag = QStringLiteral("q")}));
    QVERIFY(window.topHasFocus());
    if (how == "yes") QTest::mouseClick(buttonNamed(window.top(), "Yes"), Qt::LeftButton);
    else if (how == "no") QTest::mouseClick(buttonNamed(window.top(), "No"), Qt::LeftButton);
    else if (how == "close") probe->close(std::nullopt);
    else if (how == "dismissByTag") manager->dismissByTag(QStringLiteral("q"));
    else if (how == "dismissAll") manager->dismissAll();
    else manager.reset();
    QTRY_VERIFY(shown->done);
    QCOMPARE(outcome(*shown), result);
    QTRY_VERIFY(window.dialogs().isEmpty());
  }

  // Callers resume after the closing code has returned, not in the middle of it.
  void awaitingCallerResumesAfterTheCloseReturned() {
    DialogWindow window;
    QVERIFY(window.start());
    auto probe = std::make_shared<Probe>();
    bool closeReturned = false;
    std::optional<bool> seenAtResume;
    // The coroutine takes everything as parameters and captures nothing, because parameters are
    // kept in its own frame. The pointers refer to locals of the test, which stay alive until it
    // has finished.
    auto caller = [](OverlayDialogManager& manager, DialogBuilder<bool> builder, bool* closeReturned,
                     std::optional<bool>* seen) -> QCoro::Task<void> {
      co_await manager.show<bool>(std::move(builder));
      *seen = *closeReturned;
    };
    auto done = settle(caller(window.manager(), probeDialog(*window.app, probe, "a"), &closeReturned, &seenAtResume));
    probe->close(true);
    // Set right after close returns. A caller resumed directly by close would have read the flag
    // while it was still false, and the comparison below would fail.
    closeReturned = true;
    QTRY_VERIFY(done->done);
    QCOMPARE(seenAtResume, std::optional<bool>(true));
  }

  void closingTwiceKeepsTheFirstResult() {
    DialogWindow window;
    QVERIFY(window.start());
    auto probe = std::make_shared<Probe>();
    auto shown = settle(window.manager().show<bool>(probeDialog(*window.app, probe, "a")));
    // The first call settles the result. The second would turn it into false and dismissAll into
    // none, so "= true" at the end shows that both came too late.
    probe->close(true);
    probe->close(false);
    window.manager().dismissAll();
    QTRY_VERIFY(shown->done);
    QCOMPARE(outcome(*shown), QStringLiteral("= true"));
  }

  // --- The loading box ----------------------------------------------------------------------------

  void loadingBox_data() {
    // Only a cancel by the user runs the callback. Closing the box by its tag, as code does when
    // its work is done, must not report a cancel.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("onCancelRuns");
    QTest::newRow("Cancel button") << "button" << 1;
    QTest::newRow("Esc") << "esc" << 1;
    QTest::newRow("closed by its tag") << "tag" << 0;
  }
  void loadingBox() {
    QFETCH(QString, how);
    QFETCH(int, onCancelRuns);
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    // This dialog takes tag "0" and the loading box takes "1". It shows whether closing the box
    // also takes other dialogs along.
    auto other = std::make_shared<Probe>();
    auto below = settle(manager.show<bool>(probeDialog(*window.app, other, "below")));
    int cancelled = 0;
    // Starts as true, so it turns false only if the callback ran and found the other dialog no
    // longer open under its tag on a window with dialogs.
    bool otherOpenAtCancel = true;
    const QString tag = manager.showLoading(QStringLiteral("Connecting..."), [&] {
      ++cancelled;
      otherOpenAtCancel = !window.dialogs().isEmpty() && manager.existing(QStringLiteral("0"));
    });
    QCOMPARE(tag, QStringLiteral("1"));
    CustomAlertDialog* box = window.top();
    QVERIFY(box);
    auto* text = box->findChild<QLabel*>(QStringLiteral("loadingText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("Connecting..."));
    QCOMPARE(text->font().pixelSize(), 15);
    auto* spinner = box->findChild<CircularProgressIndicator*>();
    QVERIFY(spinner);
    QCOMPARE(CircularProgressIndicator::TestAccess::strokeWidth(*spinner), 4.0);
    // Polled, since the spinner may start to move only after the box has been shown.
    QTRY_VERIFY(CircularProgressIndicator::TestAccess::isAnimating(*spinner));
    QVERIFY(CustomAlertDialog::TestAccess::content(*box)->maximumWidth() <= 240);
    QVERIFY(CustomAlertDialog::TestAccess::content(*box)->width() <= 240);
    // The Cancel button is not among those that buttonTexts reports for this frame, so it has to
    // be found by its object name.
    QCOMPARE(buttonTexts(box), QStringList{});
    auto* cancel = box->findChild<QPushButton*>(QStringLiteral("dialogButton"));
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(window.topHasFocus());

    if (how == "button") QTest::mouseClick(cancel, Qt::LeftButton);
    else if (how == "esc") window.key(Qt::Key_Escape);
    else manager.dismissByTag(tag);

    // Compared without waiting: the callback must have run by the time the click or the key press
    // returns.
    QCOMPARE(cancelled, onCancelRuns);
    if (onCancelRuns) {
      // Cancel closes every dialog of the manager first, then runs onCancel.
      QVERIFY(!otherOpenAtCancel);
      QVERIFY(manager.tags().isEmpty());
      QTRY_VERIFY(window.dialogs().isEmpty());
      QTRY_VERIFY(below->done);
    } else {
      // Closing by tag removes just the box. The dialog below keeps tag "0" and stays on screen
      // until it is dismissed.
      QCOMPARE(manager.tags(), QStringList{"0"});
      QTRY_COMPARE(shownTexts(window), QStringList{"below"});
      manager.dismissAll();
    }
  }

  // --- The frame's keyboard ----------------------------------------------------------------------

  void keys_data() {
    // Each row gives the keys to press in order, the callbacks the frame has, and the counts
    // expected afterwards.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("withSubmit");
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<int>("submits");
    QTest::addColumn<int>("cancels");
    QTest::addColumn<int>("windowEscapes"); // a window shortcut on Esc
    using K = QList<int>;
    QTest::newRow("Enter submits") << K{Qt::Key_Return} << true << true << 1 << 0 << 0;
    QTest::newRow("keypad Enter submits") << K{Qt::Key_Enter} << true << true << 1 << 0 << 0;
    QTest::newRow("Enter without onSubmit does nothing") << K{Qt::Key_Return} << false << true << 0 << 0 << 0;
    QTest::newRow("Esc cancels") << K{Qt::Key_Escape} << true << true << 0 << 1 << 0;
    // Without a cancel handler the key must still stop at the frame. If it passed on, the window
    // shortcut would fire and raise the escape count to 1.
    QTest::newRow("Esc without onCancel is swallowed") << K{Qt::Key_Escape} << true << false << 0 << 0 << 0;
    // Tab moves the focus to the text field and marks the frame as walked by keyboard, so Enter no
    // longer counts as a submit for the whole dialog.
    QTest::newRow("after Tab Enter does not submit") << K{Qt::Key_Tab, Qt::Key_Return} << true << true << 0 << 0 << 0;
    QTest::newRow("other keys pass") << K{Qt::Key_A, Qt::Key_Space} << true << true << 0 << 0 << 0;
  }
  void keys() {
    QFETCH(QList<int>, keys);
    QFETCH(bool, withSubmit);
    QFETCH(bool, withCancel);
    QFETCH(int, submits);
    QFETCH(int, cancels);
    QFETCH(int, windowEscapes);
    DialogWindow window;
    QVERIFY(window.start());
    int escapes = 0;
    // Stands for any Esc shortcut of the window underneath. It is active in the same window as the
    // dialog, so it would be triggered by an Esc that the frame let through.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window.host);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, [&escapes] { ++escapes; });
    auto probe = std::make_shared<Probe>();
    auto shown = settle(window.manager().show<bool>(probeDialog(*window.app, probe, "k", withSubmit, withCancel)));
    QVERIFY(window.topHasFocus());
    for (int key : keys) window.key(Qt::Key(key));
    QCOMPARE(probe->submits, submits);
    QCOMPARE(probe->cancels, cancels);
    QCOMPARE(escapes, windowEscapes);
    QCOMPARE(window.dialogs().size(), 1); // the frame's callbacks decide; these ones close nothing
    window.manager().dismissAll();
  }

  // Tab walks the frame's elements round and round; Enter then presses the focused button; a
  // rebuild forgets the Tab.
  void tabWalksTheFrameAndARebuildForgetsIt() {
    DialogWindow window;
    QVERIFY(window.start());
    // A focusable field outside the frame. If Tab could leave the dialog, the walk might land
    // here.
    auto* outside = new QLineEdit(&window.host); // a field of the page below
    outside->show();
    auto probe = std::make_shared<Probe>();
    auto shown = settle(window.manager().show<bool>(probeDialog(*window.app, probe, "t")));
    QVERIFY(window.topHasFocus());
    CustomAlertDialog* frame = window.top();
    QStringList visited;
    // The frame has four stops, so five presses go once through all of them and back to the first:
    // text field, check box, "No", "Yes", text field.
    for (int i = 0; i < 5; ++i) {
      window.key(Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      QVERIFY(focused != outside);
      QVERIFY(frame->isAncestorOf(focused));
      visited << QString::fromLatin1(focused->metaObject()->className());
    }
    QCOMPARE(visited, (QStringList{"QLineEdit", "QCheckBox", "QPushButton", "QPushButton", "QLineEdit"}));
    QVERIFY(CustomAlertDialog::TestAccess::tabPressed(*frame));
    // The walk stands on the text field, the first stop, so one step back wraps round to the last
    // one, "Yes".
    window.key(Qt::Key_Tab, Qt::ShiftModifier); // and back
    QCOMPARE(QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()), QStringLiteral("QPushButton"));
    QCOMPARE(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), QStringLiteral("Yes"));
    window.key(Qt::Key_Return); // presses the focused "Yes", which closes with true
    // After Tab, Enter belongs to the focused button. One OK press and no submit show that the
    // frame did not take the key for itself.
    QCOMPARE(probe->submits, 0);
    QCOMPARE(probe->okPresses, 1);
    QTRY_VERIFY(shown->done);
    QCOMPARE(outcome(*shown), QStringLiteral("= true"));

    auto again = std::make_shared<Probe>();
    // The first dialog was closed by "Yes", so the rebuild needs a new one. It starts without the
    // Tab mark and gets it from the key press below.
    auto second = settle(window.manager().show<bool>(probeDialog(*window.app, again, "t2")));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Tab);
    window.key(Qt::Key_Return);
    QCOMPARE(again->submits, 0);
    // An empty change is enough to start a rebuild. The frame is then fetched anew from the
    // window, because a pointer taken before the rebuild might refer to a replaced widget.
    again->setState([] {}); // e.g. ticking a check box rebuilds the dialog
    QVERIFY(!CustomAlertDialog::TestAccess::tabPressed(*window.top()));
    window.key(Qt::Key_Return);
    // The Enter before the rebuild counted nothing and the one after it submits, so the total is
    // exactly 1.
    QCOMPARE(again->submits, 1);
    window.manager().dismissAll();
  }

  // A frame deleted while one of its fields holds the focus: the focus leaves the field while the
  // frame's children are deleted, and the frame must not react to that any more.
  void deletingTheFrameWithTheFocusInside() {
    DialogWindow window;
    QVERIFY(window.start());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* field = new QLineEdit;
    column->addWidget(field);
    // The frame is made directly on the window, without the manager, so that the test alone
    // decides when it is deleted.
    auto* frame = new CustomAlertDialog(*window.app, {.content = content}, &window.host);
    frame->show();
    field->setFocus();
    // The field must have the focus before the deletion, or the focus change this test is about
    // would never happen.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QPointer<QLineEdit> watched(field);
    QTest::keyClick(field, Qt::Key_A);
    QCOMPARE(field->text(), QStringLiteral("a"));
    // Deleted at once and not through deleteLater, so the field goes and the focus moves while the
    // frame's own destruction is under way.
    delete frame;
    QVERIFY(watched.isNull());
    // The field no longer exists here; its old address is only compared and never followed.
    QVERIFY(QApplication::focusWidget() != field);
    QTest::keyClick(&window.host, Qt::Key_B); // and keys go on without the frame's filter
  }

  // --- The dimmed area and the back action --------------------------------------------------------

  void maskClicks_data() {
    QTest::addColumn<bool>("clickMaskDismiss");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("closes");
    // A click beside the frame closes the dialog only when clickMaskDismiss is set. A click inside
    // never does, even with the option on.
    QTest::newRow("beside, default") << false << false << false;
    QTest::newRow("beside, with clickMaskDismiss") << true << false << true;
    QTest::newRow("inside, with clickMaskDismiss") << true << true << false;
  }
  void maskClicks() {
    QFETCH(bool, clickMaskDismiss);
    QFETCH(bool, inside);
    QFETCH(bool, closes);
    DialogWindow window;
    QVERIFY(window.start());
    auto probe = std::make_shared<Probe>();
    auto shown = settle(window.manager().show<bool>(probeDialog(*window.app, probe, "m"),
                                                    {.clickMaskDismiss = clickMaskDismiss}));
    CustomAlertDialog* frame = window.top();
    // The point to click is worked out from the frame's size, so the frame must have been laid out
    // first.
    QTRY_VERIFY(frame->width() > 0);
    // The inner point lies 6 pixels from the frame's left edge at half its height. The outer one,
    // near the window's corner, is away from the frame, which sits in the middle.
    const QPoint at = inside ? frame->mapTo(&window.host, QPoint(6, frame->height() / 2)) : QPoint(5, 5);
    window.clickAt(at);
    if (closes) {
      QTRY_VERIFY(window.dialogs().isEmpty());
      QTRY_VERIFY(shown->done);
      QCOMPARE(outcome(*shown), QStringLiteral("= none"));
    } else {
      // A dialog leaves the screen only after the event loop has run, so checking at once would
      // pass even if the click had started to close it.
      settleFor(50); // the click does not close it
      QCOMPARE(window.dialogs().size(), 1);
      window.manager().dismissAll();
    }
  }

  void backAction_data() {
    QTest::addColumn<bool>("backDismiss");
    QTest::newRow("kept") << false;
    QTest::newRow("closed") << true;
  }
  void backAction() {
    QFETCH(bool, backDismiss);
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager& manager = window.manager();
    // The return value tells whether the action was used up. With nothing open it must be false,
    // so that the action stays free for others.
    QVERIFY(!OverlayDialogManager::TestAccess::handleBackAction(manager)); // nothing open: not taken
    auto probe = std::make_shared<Probe>();
    auto shown = settle(manager.show<bool>(probeDialog(*window.app, probe, "b"), {.backDismiss = backDismiss}));
    // The action counts as handled even when the dialog stays, so a dialog that refuses to close
    // still keeps it from going any further.
    QVERIFY(OverlayDialogManager::TestAccess::handleBackAction(manager)); // always reported handled
    QTRY_COMPARE(window.dialogs().isEmpty(), backDismiss);
    QCOMPARE(manager.tags().isEmpty(), backDismiss);
    manager.dismissAll();
  }

  void dimmingFollowsTheTheme_data() {
    QTest::addColumn<int>("mode");
    // The strength of the dimming as a percentage of black: weak in the light theme, stronger in
    // the dark one.
    QTest::addColumn<int>("alphaPercent");
    QTest::newRow("light") << int(ThemeMode::light) << 12;
    QTest::newRow("dark") << int(ThemeMode::dark) << 45;
  }
  void dimmingFollowsTheTheme() {
    QFETCH(int, mode);
    QFETCH(int, alphaPercent);
    DialogWindow window;
    QVERIFY(window.start());
    // The mode is set before the dialog is shown, so the colour is the one picked when the dialog
    // comes up and not a later change.
    window.app->themeMode().set(ThemeMode(mode));
    auto probe = std::make_shared<Probe>();
    auto shown = settle(window.manager().show<bool>(probeDialog(*window.app, probe, "d")));
    auto* entry = window.host.findChild<DialogOverlayEntry*>();
    QVERIFY(entry);
    QCOMPARE(entry->geometry(), window.host.rect()); // over the whole window
    QCOMPARE(entry->barrierColor(), QColor::fromRgba(theme_colors::withPercent(theme_colors::black, alphaPercent)));
    // The window grows while the dialog is open. The dimmed area must follow to the new size, or a
    // strip of the page would stay bright and clickable, and the frame must be centred again.
    window.host.resize(1000, 760);
    QTRY_COMPARE(entry->geometry(), window.host.rect());
    QCOMPARE(window.top()->geometry().center(), entry->rect().center());
    window.manager().dismissAll();
  }

  // --- The mobile-actions flag --------------------------------------------------------------------

  void mobileActionsFlag_data() {
    // Only a stored "N" hides the actions. An unset option, "Y" and any other text such as "no"
    // all leave them visible.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("visible");
    QTest::newRow("unset") << "" << true;
    QTest::newRow("N") << "N" << false;
    QTest::newRow("Y") << "Y" << true;
    QTest::newRow("anything else") << "no" << true;
  }
  void mobileActionsFlag() {
    QFETCH(QString, stored);
    QFETCH(bool, visible);
    DialogWindow window;
    QVERIFY(window.start());
    OverlayDialogManager manager(*window.app);
    // A new manager starts with the flag on, before anything has been loaded.
    QVERIFY(manager.mobileActionsVisible().value());
    // Prepares the core's answer to the read that follows. It has to be set before the load,
    // because the value is compared right after the load with no waiting.
    core.scriptSync("get_local_ui_option", nlohmann::json::array({stored.toStdString(), true}).dump());
    // The flag is first set to the opposite of what is expected. For "N" it is made true and must
    // become false, so a load that did nothing would fail in every row.
    manager.mobileActionsVisible().set(!visible);
    manager.loadMobileActionsOverlayVisible();
    QCOMPARE(manager.mobileActionsVisible().value(), visible);
  }

  void settingTheMobileActionsFlagStoresIt() {
    DialogWindow window;
    QVERIFY(window.start());
    // The window's own stores (its frame a quiet second after the start, the peers' sort key) are not
    // the flag's: done first and left out of the count.
    QVERIFY(window.saveStartFrame());
    core.waitIdle();
    // Other parts of the window may have stored options already, so the test counts from this
    // number and not from zero.
    const int64_t before = core.calls("set_local_ui_option");
    OverlayDialogManager manager(*window.app);
    manager.setMobileActionsOverlayVisible(false);
    // The flag changes at once, while the store reaches the core later. That is why the flag is
    // checked directly and the number of calls is polled.
    QVERIFY(!manager.mobileActionsVisible().value());
    QTRY_COMPARE(core.calls("set_local_ui_option"), before + 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("set_local_ui_option")), QStringLiteral(R"(["showMobileActions","N"])"));
    manager.setMobileActionsOverlayVisible(true, false); // not stored
    settleFor(50); // no store follows
    // The second argument turned storing off, so the count stays at one more than before although
    // the flag has changed back to true.
    QCOMPARE(core.calls("set_local_ui_option"), before + 1);
    QVERIFY(manager.mobileActionsVisible().value());
    // Without a bar's entry, hiding does nothing; with one, it goes and the flag is stored off.
    manager.hideMobileActionsOverlay();
    QVERIFY(manager.mobileActionsVisible().value());
    // The QPointer turns null when the bar is deleted, which shows that hiding removes the widget
    // for good and does not just make it invisible.
    QPointer<QWidget> bar = new QWidget(&window.host);
    manager.setMobileActionsOverlayEntry(bar);
    manager.hideMobileActionsOverlay();
    QTRY_VERIFY(!bar);
    QVERIFY(!manager.mobileActionsVisible().value());
    // The second store comes from hiding the bar; the first came from switching the flag off
    // above. The unstored change and the hide without a bar added none.
    QTRY_COMPARE(core.calls("set_local_ui_option"), before + 2);
  }
};

// The test class with its Q_OBJECT macro is declared in this source file and not in a header, so
// the generated moc code has to be included after it.
BRISEN_TEST_MAIN(TestDialogManager)
#include "test_dialog_manager.moc"
