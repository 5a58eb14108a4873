// The session's custom image quality and trackpad speed dialogs and their two editors, in a window
// against the stand-in core.
#include "context/dependency_container.h"
#include "context/shared_state.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_tuning.h"
#include "widgets/setting_editors.h"
#include "widgets/toast.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QtNumeric>

#include <nlohmann/json.hpp>

#include <memory>

namespace tuning_dialogs_test {

// QUuid::fromString gives a null UUID for malformed text, so this must stay a well-formed literal
// in braces.
const QUuid kTuningSession = QUuid::fromString(QStringLiteral("{5a1e0000-0000-4000-8000-00000000c0de}"));

// Builds the text scriptPosts takes for a successful call: a list holding one message, whose
// leading 0 means success. reply(false) gives [[0,false]].
std::string reply(const nlohmann::json& value) { return nlohmann::json::array({nlohmann::json::array({0, value})}).dump(); }
// The counterpart of reply(): the leading 1 marks an error, followed by a code, the message and a
// null. failure("no") gives [[1,"E_TEST","no",null]].
std::string failure(const char* message) {
  return nlohmann::json::array({nlohmann::json::array({1, "E_TEST", message, nullptr})}).dump();
}

// The last value a session setter sent (its second argument).
QString lastValue(StandInCore& core, const char* op) {
  // With exceptions turned off, text that is not JSON parses to a discarded value. That is no
  // array, so the next check turns it into "none" instead of throwing.
  const auto args = nlohmann::json::parse(core.lastArgs(op), nullptr, false);
  if (!args.is_array() || args.size() < 2) return QStringLiteral("none");
  // The value keeps its JSON spelling: an integer 80 reads "80", while 80.0 or a quoted string
  // would not match. The comparisons therefore check the type sent as well as the value.
  return QString::fromStdString(args[1].dump());
}

// Looks through all toast labels under the host, so an earlier toast still on screen does not hide
// the one looked for. Text and kind must match on the same label.
bool hasToast(DialogWindow& window, const QString& text, ToastKind kind) {
  for (QLabel* toast : window.host.findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->text() == text && toast->property("toastKind").toInt() == int(kind)) return true;
  return false;
}

// The result points to the window's dialog manager, so the window must outlive it. The two
// trackpad callbacks are left out here; the trackpad tests assign the ones they need.
TuningSession session(DialogWindow& window, const QString& version = QStringLiteral("1.2.2")) {
  return {kTuningSession, QStringLiteral("424242"), &window.manager(), version};
}

} // namespace tuning_dialogs_test

namespace tdl = tuning_dialogs_test;

// Each test follows the same path: make a window, script the core's answers, open a dialog or
// editor, act on it, then compare what is shown with what reached the core. Scripts go in before
// the step that triggers the call, since the dialog asks the core while it opens. The core is
// shared by all the tests, whereas the window is local to each run.
class TestTuningDialogs : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Qt Test runs this before each data row, so call counts are exact per row and not sums over the
  // rows before.
  void init() { core.reset(); }
  // By now the row's window has been destroyed; waiting here keeps leftover work of the core out
  // of the next row's counts.
  void cleanup() { core.waitIdle(); }

  // --- Custom image quality ------------------------------------------------------------------------------------

  void qualityExtras_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("publicServer");
    QTest::addColumn<QString>("connection"); // "": not known, "direct", "relay"
    QTest::addColumn<bool>("fps");
    QTest::addColumn<bool>("more");
    // The four private-server rows bracket both thresholds: 1.1.9 has neither extra, 1.2.0 brings
    // the frame rate, and 1.2.1 is the last one listed without the larger range.
    QTest::newRow("1.1.9") << "1.1.9" << false << "" << false << false;
    QTest::newRow("1.2.0") << "1.2.0" << false << "" << true << false;
    QTest::newRow("1.2.1") << "1.2.1" << false << "" << true << false;
    QTest::newRow("1.2.2") << "1.2.2" << false << "" << true << true;
    // With an empty connection the test never sets up a ConnectionTypeState, and an unknown
    // connection counts like a relayed one.
    QTest::newRow("public, unknown") << "1.2.2" << true << "" << false << false;
    QTest::newRow("public, relay") << "1.2.2" << true << "relay" << false << false;
    QTest::newRow("public, direct") << "1.2.2" << true << "direct" << true << true;
    // A direct connection does not replace the version check: 1.2.1 gets the frame rate but still
    // no larger range.
    QTest::newRow("public, direct, old") << "1.2.1" << true << "direct" << true << false;
  }
  // The frame-rate slider and the larger quality range follow the peer's version and, on the
  // public server, need a direct connection.
  void qualityExtras() {
    QFETCH(QString, version);
    QFETCH(bool, publicServer);
    QFETCH(QString, connection);
    QFETCH(bool, fps);
    QFETCH(bool, more);
    DialogWindow window;
    QVERIFY(window.start());
    if (!connection.isEmpty()) {
      // The state is created before it is looked up, under the same peer ID that tdl::session()
      // puts into the session; with another ID the dialog would not find it.
      ConnectionTypeState::init(window.app->container(), QStringLiteral("424242"));
      ConnectionTypeState::find(window.app->container(), QStringLiteral("424242")).setDirect(connection == QLatin1String("direct"));
    }
    core.scriptPosts("main_is_using_public_server", tdl::reply(publicServer));
    await(customImageQualityDialog(*window.app, tdl::session(window, version)));
    QTRY_VERIFY(window.top());
    QCOMPARE(buttonTexts(window.top()), QStringList{"Close"});
    // The extras are checked by presence: an extra that is not offered is not built at all, rather
    // than shown disabled.
    QCOMPARE(window.top()->findChild<ValueSlider*>(QStringLiteral("fpsSlider")) != nullptr, fps);
    QCOMPARE(window.top()->findChild<QCheckBox*>(QStringLiteral("moreQuality")) != nullptr, more);
    auto* quality = window.top()->findChild<ValueSlider*>(QStringLiteral("qualitySlider"));
    // Offering the moreQuality box does not widen the range by itself; 10 to 100 holds in the rows
    // that have the box too.
    QCOMPARE(ValueSlider::TestAccess::minValue(*quality), 10.0);
    QCOMPARE(ValueSlider::TestAccess::maxValue(*quality), 100.0);
  }

  void qualityStart_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("storedFps");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("fps");
    // Without the larger range the limit is 100, so 150 is out of range. It falls back to 50 and
    // is not clamped to 100.
    QTest::newRow("150, more hidden") << "1.2.1" << 150 << "60" << "50%" << "60";
    QTest::newRow("150, more offered") << "1.2.2" << 150 << "60" << "150%" << "60";
    QTest::newRow("fps 0") << "1.2.2" << 70 << "0" << "70%" << "30";
    QTest::newRow("fps text") << "1.2.2" << 70 << "fast" << "70%" << "30";
    QTest::newRow("fps nan") << "1.2.2" << 70 << "nan" << "70%" << "30";
    QTest::newRow("fps inf") << "1.2.2" << 70 << "inf" << "70%" << "30";
  }
  // Out-of-range or unreadable starting values open as 50 and 30, and "Close" sends those.
  void qualityStart() {
    QFETCH(QString, version);
    QFETCH(int, stored);
    QFETCH(QString, storedFps);
    QFETCH(QString, quality);
    QFETCH(QString, fps);
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptPosts("main_is_using_public_server", tdl::reply(false));
    // The stored quality arrives as an object holding a list, {"i32":[150]} for the first row,
    // while the frame rate below arrives as plain text.
    core.scriptPosts("session_get_custom_image_quality", tdl::reply(nlohmann::json{{"i32", {stored}}}));
    core.scriptPosts("session_get_option", tdl::reply(storedFps.toStdString()));
    await(customImageQualityDialog(*window.app, tdl::session(window, version)));
    QTRY_VERIFY(window.top());
    QCOMPARE(window.top()->findChild<QLabel*>(QStringLiteral("qualityValue"))->text(), quality);
    QCOMPARE(window.top()->findChild<QLabel*>(QStringLiteral("fpsValue"))->text(), fps);
    buttonNamed(window.top(), QStringLiteral("Close"))->click();
    QTRY_VERIFY(!window.top());
    // Nothing was moved, yet "Close" sends both values, once each.
    QCOMPARE(core.calls("session_set_custom_image_quality"), int64_t(1));
    // The label carries a percent sign and the core gets the bare number, so "150%" is compared as
    // "150".
    QCOMPARE(tdl::lastValue(core, "session_set_custom_image_quality"), quality.chopped(1));
    QCOMPARE(core.calls("session_set_custom_fps"), int64_t(1));
    QCOMPARE(tdl::lastValue(core, "session_set_custom_fps"), fps);
  }

  // The first change sends the quality and then the unchanged frame rate; a later frame-rate change
  // sends only the frame rate; Esc closes without sending.
  void qualitySends() {
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptPosts("main_is_using_public_server", tdl::reply(false));
    await(customImageQualityDialog(*window.app, tdl::session(window)));
    QTRY_VERIFY(window.top());
    ValueSlider::TestAccess::moveTo(*window.top()->findChild<ValueSlider*>(QStringLiteral("qualitySlider")), 80);
    // The frame rate goes out second, so waiting for it also covers the quality call, which can
    // then be checked without retrying.
    QTRY_COMPARE(core.calls("session_set_custom_fps"), int64_t(1));
    QCOMPARE(core.calls("session_set_custom_image_quality"), int64_t(1));
    QCOMPARE(tdl::lastValue(core, "session_set_custom_image_quality"), QStringLiteral("80"));
    QCOMPARE(tdl::lastValue(core, "session_set_custom_fps"), QStringLiteral("30"));
    ValueSlider::TestAccess::moveTo(*window.top()->findChild<ValueSlider*>(QStringLiteral("fpsSlider")), 60);
    QTRY_COMPARE(core.calls("session_set_custom_fps"), int64_t(2));
    QCOMPARE(tdl::lastValue(core, "session_set_custom_fps"), QStringLiteral("60"));
    // Still 1 from the first change: the later frame-rate change did not send the quality again.
    QCOMPARE(core.calls("session_set_custom_image_quality"), int64_t(1));
    // Key events go to the widget with the focus, so Escape reaches the dialog only once the focus
    // is inside it.
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
    // A call that must not happen cannot be polled for, so the test gives a late one 100 ms to
    // show up.
    settleFor(100); // closing sends no quality
    QCOMPARE(core.calls("session_set_custom_image_quality"), int64_t(1));

    // Sets the counts back to zero, so the sum at the end covers the second dialog alone.
    core.reset();
    core.scriptPosts("main_is_using_public_server", tdl::reply(false));
    await(customImageQualityDialog(*window.app, tdl::session(window)));
    QTRY_VERIFY(window.top());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
    settleFor(100); // an untouched dialog sends nothing when closed
    // Counts are not negative, so a sum of 0 means neither setter was called.
    QCOMPARE(core.calls("session_set_custom_image_quality") + core.calls("session_set_custom_fps"), int64_t(0));
  }

  // A refused value is shown and the dialog stays; "Close" still dismisses after a refusal.
  void qualityRefused() {
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptPosts("main_is_using_public_server", tdl::reply(false));
    core.scriptPosts("session_set_custom_image_quality", tdl::failure("quality refused"));
    await(customImageQualityDialog(*window.app, tdl::session(window)));
    QTRY_VERIFY(window.top());
    // Kept to compare by address later: the dialog after the refusal must be this very one, not a
    // new one opened in its place.
    CustomAlertDialog* frame = window.top();
    ValueSlider::TestAccess::moveTo(*frame->findChild<ValueSlider*>(QStringLiteral("qualitySlider")), 40);
    QTRY_VERIFY(tdl::hasToast(window, QStringLiteral("quality refused"), ToastKind::error));
    QCOMPARE(window.top(), frame);
    // "Close" sends the frame rate as well, so this makes the closing itself meet a refusal.
    core.scriptPosts("session_set_custom_fps", tdl::failure("fps refused"));
    buttonNamed(frame, QStringLiteral("Close"))->click();
    QTRY_VERIFY(!window.top());
    QVERIFY(tdl::hasToast(window, QStringLiteral("fps refused"), ToastKind::error));
  }

  // --- Trackpad speed ------------------------------------------------------------------------------------------

  void trackpadInvalid_data() {
    QTest::addColumn<QString>("typed");
    // 9 and 1001 lie one step outside the accepted range of 10 to 1000; trackpadSaves covers the
    // two bounds themselves.
    QTest::newRow("9") << "9";
    QTest::newRow("1001") << "1001";
    QTest::newRow("abc") << "abc";
    QTest::newRow("empty") << "";
  }
  // Out of range or no number: the red "Invalid format" toast; the dialog stays and sends nothing.
  void trackpadInvalid() {
    QFETCH(QString, typed);
    DialogWindow window;
    QVERIFY(window.start());
    TuningSession target = tdl::session(window);
    // Supplies the speed the dialog opens with, and so the text the field shows first.
    target.trackpadSpeedPercent = [] { return 100; };
    trackpadSpeedDialog(*window.app, target);
    QTRY_VERIFY(window.top());
    auto* field = window.top()->findChild<QLineEdit*>(QStringLiteral("speedField"));
    QCOMPARE(field->text(), QStringLiteral("100"));
    // With the old text selected, typing replaces it. The empty row types nothing, so there
    // Backspace has to delete the selection.
    field->selectAll();
    QTest::keyClicks(field, typed);
    if (typed.isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(tdl::hasToast(window, QStringLiteral("Invalid format: 10-1000"), ToastKind::error));
    QVERIFY(window.top());
    // The toast shows that Return was handled, so a count of 0 here means the value was refused
    // and not merely that nothing had happened yet.
    QCOMPARE(core.calls("session_set_trackpad_speed"), int64_t(0));
  }

  void trackpadSaves_data() {
    QTest::addColumn<QString>("typed");
    // One number serves two checks: how often the speed is sent and how often it is read back.
    QTest::addColumn<int>("calls");
    QTest::newRow("unchanged") << "100" << 0;
    QTest::newRow("10") << "10" << 1;
    QTest::newRow("1000") << "1000" << 1;
  }
  // A changed speed is sent and read back; the unchanged one closes without a core call.
  void trackpadSaves() {
    QFETCH(QString, typed);
    QFETCH(int, calls);
    DialogWindow window;
    QVERIFY(window.start());
    int readBack = 0;
    TuningSession target = tdl::session(window);
    target.trackpadSpeedPercent = [] { return 100; };
    // Counts through a reference to readBack, so that variable must live until the dialog is done.
    // The coroutine has nothing to wait for, so the count rises as soon as it is called.
    target.updateTrackpadSpeed = [&]() -> QCoro::Task<void> {
      ++readBack;
      co_return;
    };
    trackpadSpeedDialog(*window.app, target);
    QTRY_VERIFY(window.top());
    auto* field = window.top()->findChild<QLineEdit*>(QStringLiteral("speedField"));
    field->selectAll();
    QTest::keyClicks(field, typed);
    buttonNamed(window.top(), QStringLiteral("OK"))->click();
    QTRY_VERIFY(!window.top());
    QCOMPARE(core.calls("session_set_trackpad_speed"), int64_t(calls));
    QCOMPARE(readBack, calls);
    if (calls) QCOMPARE(tdl::lastValue(core, "session_set_trackpad_speed"), typed);
  }

  // A failed save: the red "Failed" toast, and the dialog can be submitted again.
  void trackpadSaveFails() {
    DialogWindow window;
    QVERIFY(window.start());
    TuningSession target = tdl::session(window);
    target.trackpadSpeedPercent = [] { return 100; };
    trackpadSpeedDialog(*window.app, target);
    QTRY_VERIFY(window.top());
    CustomAlertDialog* frame = window.top();
    ValueSlider::TestAccess::moveTo(*frame->findChild<ValueSlider*>(QStringLiteral("speedSlider")), 300);
    // The field follows the slider at once, so this needs no waiting.
    QCOMPARE(frame->findChild<QLineEdit*>(QStringLiteral("speedField"))->text(), QStringLiteral("300"));
    // Only the first save is scripted to fail; the second Return goes through and closes the
    // dialog, which makes two calls in all.
    core.scriptPosts("session_set_trackpad_speed", tdl::failure("no"));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_VERIFY(tdl::hasToast(window, QStringLiteral("Failed"), ToastKind::error));
    QCOMPARE(window.top(), frame);
    // The failed save must be finished before the next Return, or the second submission could fall
    // into the first one.
    QTRY_VERIFY(buttonNamed(frame, QStringLiteral("OK"))->isEnabled());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_VERIFY(!window.top());
    QCOMPARE(core.calls("session_set_trackpad_speed"), int64_t(2));
  }

  // --- The editors ---------------------------------------------------------------------------------------------

  // Without text callbacks: Enter clamps and reports once a second later; typing alone moves the
  // slider without a report; a text that is no number changes nothing.
  void trackpadEditor() {
    DialogWindow window;
    QVERIFY(window.start());
    // Shared with the editor, so the test reads the value the editor works on without asking the
    // widget.
    auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
    QList<int> reports;
    auto* editor = new TrackpadSpeedWidget(*window.app, holder, [&](int v) { reports << v; });
    editor->setParent(&window.host);
    TrackpadSpeedWidget::TestAccess::field(*editor)->setText(QStringLiteral("5000"));
    editor->submitTextValue(QStringLiteral("5000"));
    // 5000 is clamped to 1000 in three places: the shared value, the text field and the slider.
    QCOMPARE(holder->value, 1000);
    QCOMPARE(TrackpadSpeedWidget::TestAccess::field(*editor)->text(), QStringLiteral("1000"));
    QCOMPARE(TrackpadSpeedWidget::TestAccess::slider(*editor)->value(), 1000.0);
    // Right after Enter there must be no report yet; the next line then waits for the delayed one.
    QVERIFY(reports.isEmpty());
    QTRY_COMPARE(reports, QList<int>{1000});
    editor->updateTextValue(QStringLiteral("500"));
    QCOMPARE(TrackpadSpeedWidget::TestAccess::slider(*editor)->value(), 500.0);
    editor->submitTextValue(QStringLiteral("abc"));
    // Still the 500 that updateTextValue stored, so typing alone changes the shared value as well
    // as the slider.
    QCOMPARE(holder->value, 500);
    // A report leaves only through the editor's debouncer: with none pending, none follows.
    QCoreApplication::sendPostedEvents();
    // The debouncers are looked up under the app object, not under the editor. The check for an
    // empty list matters, since the loop would otherwise pass without testing anything.
    const QList<DebouncedReport*> debouncers = window.app->findChildren<DebouncedReport*>();
    QVERIFY(!debouncers.isEmpty());
    for (const DebouncedReport* debouncer : debouncers) QVERIFY(!debouncer->pending());
    QCOMPARE(reports, QList<int>{1000});
    // The report callback refers to the local list, which is destroyed before the window because
    // it was declared after it. Deleting the editor here keeps the window from holding it beyond
    // the list's life.
    delete editor;
  }

  void qualitySetting_data() {
    QTest::addColumn<QString>("storedQuality");
    QTest::addColumn<QString>("storedFps");
    QTest::addColumn<QString>("shownQuality");
    QTest::addColumn<QString>("shownFps");
    QTest::newRow("stored") << "150.0" << "60.0" << "150%" << "60";
    QTest::newRow("none") << "" << "" << "50%" << "30";
    QTest::newRow("nan") << "nan" << "nan" << "50%" << "30";
    QTest::newRow("inf") << "inf" << "-inf" << "50%" << "30";
  }
  // The settings page's editor opens on the user defaults; what is no finite number opens as 50 and 30.
  void qualitySetting() {
    QFETCH(QString, storedQuality);
    QFETCH(QString, storedFps);
    QFETCH(QString, shownQuality);
    QFETCH(QString, shownFps);
    DialogWindow window;
    QVERIFY(window.start());
    TavrisolImpl& bridge = ::core(*window.app);
    await(bridge.mainSetUserDefaultOption(QStringLiteral("custom_image_quality"), storedQuality));
    await(bridge.mainSetUserDefaultOption(QStringLiteral("custom-fps"), storedFps));
    QWidget* editor = customImageQualitySetting(*window.app);
    editor->setParent(&window.host);
    // Both texts are copied out and the defaults cleared before anything is compared. A failing
    // QCOMPARE returns at once, and would otherwise leave this row's defaults stored for the next
    // one.
    const QString quality = editor->findChild<QLabel*>(QStringLiteral("qualityValue"))->text();
    const QString fps = editor->findChild<QLabel*>(QStringLiteral("fpsValue"))->text();
    delete editor;
    await(bridge.mainSetUserDefaultOption(QStringLiteral("custom_image_quality"), QString()));
    await(bridge.mainSetUserDefaultOption(QStringLiteral("custom-fps"), QString()));
    QCOMPARE(quality, shownQuality);
    QCOMPARE(fps, shownFps);
  }

  void qualityEditor_data() {
    QTest::addColumn<double>("quality");
    QTest::addColumn<double>("fps");
    QTest::addColumn<bool>("allowMore");
    QTest::addColumn<QString>("shownQuality");
    QTest::addColumn<QString>("shownFps");
    QTest::addColumn<bool>("moreChecked");
    // 5 is below the minimum of 10 and opens as 50, not as 10: a starting value outside the range
    // is replaced, not clamped.
    QTest::newRow("5") << 5.0 << 30.0 << true << "50%" << "30" << false;
    QTest::newRow("150 more") << 150.0 << 0.0 << true << "150%" << "30" << true;
    // The same 150 as in the row above, but without the larger range it is invalid, and a frame
    // rate of 121 is over the limit.
    QTest::newRow("150 no more") << 150.0 << 121.0 << false << "50%" << "30" << false;
    QTest::newRow("NaN") << qQNaN() << qQNaN() << true << "50%" << "30" << false;
    QTest::newRow("infinite") << qInf() << qInf() << true << "50%" << "30" << false;
  }
  // Builds the editor directly, without a dialog or stored options, to check how starting values
  // and the larger range interact.
  void qualityEditor() {
    QFETCH(double, quality);
    QFETCH(double, fps);
    QFETCH(bool, allowMore);
    QFETCH(QString, shownQuality);
    QFETCH(QString, shownFps);
    QFETCH(bool, moreChecked);
    DialogWindow window;
    QVERIFY(window.start());
    QList<double> reports;
    // The empty braces stand for the missing frame-rate callback; the slider is still built and
    // shows its value, but is disabled.
    QWidget* editor = customImageQualityWidget(*window.app, quality, fps, [&](double v) { reports << v; }, {}, true, allowMore);
    editor->setParent(&window.host);
    QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("qualityValue"))->text(), shownQuality);
    QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("fpsValue"))->text(), shownFps);
    QVERIFY(!editor->findChild<ValueSlider*>(QStringLiteral("fpsSlider"))->isEnabled()); // no callback
    auto* more = editor->findChild<QCheckBox*>(QStringLiteral("moreQuality"));
    QCOMPARE(more != nullptr, allowMore);
    if (more) QCOMPARE(more->isChecked(), moreChecked);
    if (moreChecked) {
      // Unticking lowers the maximum to 100, so here the current value is clamped. The label
      // changes at once, and the list of exactly one report shows that opening the editor reported
      // nothing.
      more->setChecked(false); // 150 becomes 100, reported a second later
      QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("qualityValue"))->text(), QStringLiteral("100%"));
      QTRY_COMPARE(reports, QList<double>{100.0});
    }
    // Deleted while the list its callback writes to still exists, as in trackpadEditor.
    delete editor;
  }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included below it;
// without that the meta-object that lists the test slots would be missing.
BRISEN_TEST_MAIN(TestTuningDialogs)
#include "test_tuning_dialogs.moc"
