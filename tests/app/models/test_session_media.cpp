// A session's screenshots, print jobs, recording and quality switch against the stand-in core:
// the screenshot's three choices and the core's answers, the print-job dialog (its list, the
// stored choices, a malformed request), recording's refresh before it starts.
#include "common/options.h"
#include "common/theme.h"
#include "widgets/printer_job_dialog.h"
#include "widgets/screenshot_dialog.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"

#include "session_fixture.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QStandardPaths>
#include <QFileInfo>

namespace {

// The id ties three places together: the peer scripted in init(), the connection made in
// connected() and the events passed on by sendEvent(). init() splices it into its JSON, so it must
// need no escaping.
const char* kMediaPeer = "900100400";

// Finds a button by object name anywhere below the dialog. No dialog gives null rather than a
// crash, so the tests can poll this with f->window.top() until a dialog has opened.
QPushButton* mediaButton(QWidget* dialog, const char* name) {
  return dialog ? dialog->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

// A look at the window when BRISEN_SHOTS names a folder (run under Xvfb with QT_QPA_PLATFORM=xcb).
void mediaShot(QWidget& host, const char* name) {
  if (!qEnvironmentVariableIsSet("BRISEN_SHOTS")) return;
  // Layouts are posted; the grab paints at once.
  QCoreApplication::sendPostedEvents();
  host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/%1.png").arg(QLatin1String(name)));
}

} // namespace

// Most tests follow one pattern: note how often the core was called, act through the bridge, an
// event or a dialog, wait for the count to rise by one, then read the last call's arguments. Where
// nothing may be sent, core.drain() comes before the count is compared, so that a call still on
// its way is not missed. The counts are differences because connecting may already have made calls
// of its own.
class TestSessionMedia : public QObject {
  Q_OBJECT

  StandInCore core;
  // Built on a reference to the core, so it must go first. Being declared after the core gives
  // that order on destruction too, should cleanup() not have run.
  std::unique_ptr<SessionFixture> f;

  // The result can be null, which is why each test verifies it before use.
  std::unique_ptr<FFI> connected() { return f->connect(kMediaPeer); }
  // Hands the event straight to the model's handler under this session's id, without the core
  // sending it. That lets a test use requests of its own making, malformed ones included.
  void sendEvent(FFI& ffi, const nlohmann::ordered_json& evt) {
    await(FfiModel::TestAccess::handleEvent(ffi.ffiModel(), evt, ffi.sessionId, QString::fromLatin1(kMediaPeer)));
  }
  // Reads through the bridge on each call and keeps nothing, so it can be polled until a store
  // made by a dialog has landed.
  std::string localOption(const char* key) {
    return f->bridge().mainGetLocalOption(QString::fromLatin1(key)).toStdString();
  }

private slots:
  // Qt Test runs this before every test function and again before each row of its data, so each
  // row gets a new fixture and session. Option stores are not part of that: a test that depends on
  // them sets them itself.
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    // The single display is 64x48, the size that screenshotChoices later expects of the saved
    // picture; change both together.
    QVERIFY(f->startWith({std::string("{\"id\": \"") + kMediaPeer +
                          "\", \"frame_interval_ms\": 200, "
                          "\"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48}]}"}));
  }
  void cleanup() {
    f.reset();
    core.reset();
  }

  // ---- screenshots

  void screenshotChoices_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<QString>("action"); // "0:" stands for "0:<path>"
    QTest::newRow("save") << "screenshotSaveAs" << true << "0:";
    // Choosing to save and then closing the file dialog must reach the core as "2", the same
    // answer as Cancel, so that the request does not stay unanswered.
    QTest::newRow("save dialog closed") << "screenshotSaveAs" << false << "2";
    QTest::newRow("copy") << "screenshotCopy" << false << "1";
    QTest::newRow("cancel") << "screenshotCancel" << false << "2";
  }
  void screenshotChoices() {
    QFETCH(QString, button);
    QFETCH(bool, chooseFile);
    QFETCH(QString, action);
    auto ffi = connected();
    QVERIFY(ffi);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    QStringList asked;
    // Stands in for the file dialog: each call adds three strings to the list (title, proposed
    // name, extensions) and returns the path at once, or nullopt as if the user had closed it. It
    // must be in place before the save button is clicked.
    ffi->ui().saveFileDialog = [&](QString title, QString name, QStringList ext) -> QCoro::Task<std::optional<QString>> {
      asked << title << name << ext.join(',');
      co_return chooseFile ? std::optional<QString>(path) : std::nullopt;
    };
    // Taken before the request, so the same number also shows that opening the dialog and pressing
    // keys in it answered nothing.
    const int64_t handled = core.calls("session_handle_screenshot");
    await(f->bridge().sessionTakeScreenshot(ffi->sessionId, 0));
    // The core answers with "screenshot" and an empty "msg": the three choices.
    QVERIFY(waitUntil([&] { return mediaButton(f->window.top(), "screenshotSaveAs") != nullptr; }));
    QVERIFY(mediaButton(f->window.top(), "screenshotCopy"));
    QVERIFY(mediaButton(f->window.top(), "screenshotCancel"));
    QVERIFY(ffi->dialogManager().existing(screenshotDialogTag()));
    if (button == QLatin1String("screenshotCancel")) mediaShot(f->window.host, "screenshot_choices");
    // Its type binds neither key: the choice stays the user's to click.
    QVERIFY(f->window.topHasFocus());
    f->window.key(Qt::Key_Escape);
    f->window.key(Qt::Key_Return);
    core.drain();
    QVERIFY(mediaButton(f->window.top(), "screenshotCopy"));
    QCOMPARE(core.calls("session_handle_screenshot"), handled);
    mediaButton(f->window.top(), button.toLatin1().constData())->click();
    QVERIFY(waitUntil([&] { return core.calls("session_handle_screenshot") == handled + 1; }));
    const std::string args = core.lastArgs("session_handle_screenshot");
    // The save rows' path is known only at run time, so "0:" is completed here, for example to
    // "0:/tmp/x/shot.png". The match below includes the quotes: a bare 1 or 2 could be found in
    // some other argument.
    const QString expected = action == QLatin1String("0:") ? QStringLiteral("0:") + path : action;
    QVERIFY2(QString::fromStdString(args).contains(QStringLiteral("\"%1\"").arg(expected)), args.c_str());
    QVERIFY(waitUntil([&] { return !f->window.top(); }));
    if (button == QLatin1String("screenshotSaveAs")) {
      // Three strings mean exactly one file dialog. This runs for both save rows, so the proposal
      // is checked even when the dialog is then closed.
      QCOMPARE(asked.size(), 3);
      // Proposed in the pictures folder, whatever the process's working folder.
      const QFileInfo proposed(asked[1]);
      QVERIFY(proposed.fileName().startsWith(QLatin1String("screenshot_")) && asked[1].endsWith(QLatin1String(".png")));
      QCOMPARE(proposed.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
      QCOMPARE(asked[2], QStringLiteral("png"));
    }
    // The core writes the file while it answers.
    if (chooseFile) QVERIFY(waitUntil([&] { return QImage(path).size() == QSize(64, 48); }));
  }

  // The same event with a text in "msg" is a failure report: the user gets a message box with that
  // text, and the dialog with the three choices must not open.
  void screenshotMessageIsABox() {
    auto ffi = connected();
    QVERIFY(ffi);
    sendEvent(*ffi, {{"name", "screenshot"}, {"msg", "No display to capture"}});
    QVERIFY(f->ui.hasBox(QStringLiteral("No display to capture")));
    QCOMPARE(f->ui.boxes.back().type, QStringLiteral("custom-nook-nocancel-hasclose"));
    QVERIFY(!ffi->dialogManager().existing(screenshotDialogTag()));
  }

  // ---- print jobs

  void printerListHeight_data() {
    // A row is 30 high, with limits at both ends: five printers take 5 * 30 = 150, one would take
    // 30 but gets the floor of 90, and twelve would take 360 but stop at 240, which is eight rows.
    QTest::addColumn<int>("printers");
    QTest::addColumn<int>("height");
    QTest::newRow("five") << 5 << 150;
    QTest::newRow("one") << 1 << 90;
    QTest::newRow("twelve") << 12 << 240;
  }
  void printerListHeight() {
    QFETCH(int, printers);
    QFETCH(int, height);
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the function under test.
    QCOMPARE(::printerListHeight(printers), height);
  }

  // A stored printer that is no longer in the list gives way to the first one there is, and the
  // "selected" action that went with it is dropped. load() returns the corrected values and also
  // writes them back to the store.
  void printerOptionsReplaceAGonePrinter() {
    await(f->bridge().mainSetLocalOption(QStringLiteral("printer-incomming-job-action"), QStringLiteral("selected")));
    await(f->bridge().mainSetLocalOption(QStringLiteral("printer-selected-name"), QStringLiteral("Gone")));
    const PrinterOptions o = PrinterOptions::load(f->app());
    QCOMPARE(o.action, QString());
    QCOMPARE(o.printerName, QStringLiteral("Office Laser"));
    // The app's own printer is not offered.
    QCOMPARE(o.printerNames, QStringList({"Office Laser", "Photo Inkjet", "Label Printer"}));
    // Only the name is waited for. The action is read right after it, so it has to be stored no
    // later than the name.
    QVERIFY(waitUntil([&] { return localOption("printer-selected-name") == "Office Laser"; }));
    QCOMPARE(localOption("printer-incomming-job-action"), std::string());
  }

  void printJob_data() {
    QTest::addColumn<QString>("request"); // the event, single quotes for double
    QTest::addColumn<bool>("dontShowAgain");
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("storedAction");
    QTest::newRow("OK") << "{'name': 'printer_request', 'id': 7, 'path': '/tmp/job.pdf'}" << false << "printerOk"
                        << true << "";
    QTest::newRow("OK, don't show again") << "{'name': 'printer_request', 'id': 7, 'path': '/tmp/job.pdf'}" << true
                                          << "printerOk" << true << "";
    // Cancel with the box ticked is remembered as "dismiss". The row above ticks the same box but
    // presses OK, which turns on automatic printing instead.
    QTest::newRow("cancel, don't show again") << "{'name': 'printer_request', 'id': 7, 'path': '/tmp/job.pdf'}"
                                              << true << "printerCancel" << false << "dismiss";
    // The id must be a number and the path must be there. A request that breaks either rule still
    // opens the dialog, but OK then sends nothing.
    QTest::newRow("id as a text") << "{'name': 'printer_request', 'id': '7', 'path': '/tmp/job.pdf'}" << false
                                  << "printerOk" << false << "";
    QTest::newRow("path missing") << "{'name': 'printer_request', 'id': 7}" << false << "printerOk" << false << "";
  }
  void printJob() {
    QFETCH(QString, request);
    QFETCH(bool, dontShowAgain);
    QFETCH(QString, press);
    QFETCH(bool, sent);
    QFETCH(QString, storedAction);
    // The stores outlive a test: start from nothing stored.
    for (const char* key : {"printer-incomming-job-action", "printer-selected-name", "allow-printer-auto-print"})
      await(f->bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
    auto ffi = connected();
    QVERIFY(ffi);
    const int64_t responses = core.calls("session_printer_response");
    sendEvent(*ffi, nlohmann::ordered_json::parse(JS(request.toLatin1().constData()).toStdString()));
    QVERIFY(waitUntil([&] { return mediaButton(f->window.top(), "printerOk") != nullptr; }));
    QWidget* dialog = f->window.top();
    auto* list = dialog->findChild<QWidget*>(QStringLiteral("printerList"));
    QVERIFY(list);
    QCOMPARE(list->height(), 90); // three printers
    if (!dontShowAgain && sent) mediaShot(f->window.host, "print_job");
    if (dontShowAgain) dialog->findChild<QCheckBox*>(QStringLiteral("printerDontShowAgain"))->setChecked(true);
    // The cancel row sends nothing either, so "not sent" alone does not mean a bad request; OK
    // must also have been the button pressed.
    const bool malformed = !sent && press == QLatin1String("printerOk");
    mediaButton(dialog, press.toLatin1().constData())->click();
    if (sent) {
      QVERIFY(waitUntil([&] { return core.calls("session_printer_response") == responses + 1; }));
      const std::string args = core.lastArgs("session_printer_response");
      // The id goes out as a bare number, followed by the quoted path, so the match covers the
      // type and order of the arguments as well as their values.
      QVERIFY2(args.find("7,\"/tmp/job.pdf\",\"\"") != std::string::npos, args.c_str());
    }
    if (malformed) {
      // Nothing goes out, and the dialog stays for the user to cancel.
      core.drain();
      QCOMPARE(core.calls("session_printer_response"), responses);
      // The pointer is compared, so a dialog that closed and opened anew would fail here. Cancel
      // then closes it, which the wait below relies on.
      QCOMPARE(f->window.top(), dialog);
      mediaButton(dialog, "printerCancel")->click();
    }
    QVERIFY(waitUntil([&] { return !f->window.top(); }));
    if (dontShowAgain) {
      QVERIFY(waitUntil([&] { return localOption("printer-incomming-job-action") == storedAction.toStdString(); }));
      if (sent) QVERIFY(waitUntil([&] { return mainGetLocalBoolOptionSync(f->app(), QStringLiteral("allow-printer-auto-print")); }));
    }
    // An answer without the tick holds for this one job: the action and the printer name must
    // still be as the loop at the start left them.
    if (!dontShowAgain) {
      core.drain();
      QCOMPARE(localOption("printer-incomming-job-action"), std::string());
      QCOMPARE(localOption("printer-selected-name"), std::string());
    }
  }

  // The rows: the chosen printer opaque blue while "selected" is the choice, half as strong
  // otherwise, the others in the card colour; a tap picks a printer only while "selected" is chosen.
  void printerRowsShowTheChoice() {
    // Both options are stored before the request arrives, so the dialog opens with "selected"
    // chosen and Photo Inkjet, row 1 of the list, marked.
    await(f->bridge().mainSetLocalOption(QStringLiteral("printer-incomming-job-action"), QStringLiteral("selected")));
    await(f->bridge().mainSetLocalOption(QStringLiteral("printer-selected-name"), QStringLiteral("Photo Inkjet")));
    auto ffi = connected();
    QVERIFY(ffi);
    sendEvent(*ffi, {{"name", "printer_request"}, {"id", 7}, {"path", "/tmp/job.pdf"}});
    QVERIFY(waitUntil([&] { return mediaButton(f->window.top(), "printerOk") != nullptr; }));
    QWidget* dialog = f->window.top();
    QWidget* list = dialog->findChild<QWidget*>(QStringLiteral("printerList"));
    QVERIFY(list);
    mediaShot(f->window.host, "print_job_selected");
    const QColor blue(44, 140, 255);
    const QColor card = MyTheme::of(f->app()).cardColor;
    // Samples the middle of a 30 pixel row: row 0 at y 15, row 1 at 45, row 2 at 75. Every call
    // grabs the list again, so it shows the state after the latest click.
    auto rowColor = [list](int row) { return list->grab().toImage().pixelColor(400, row * 30 + 15); };
    QCOMPARE(rowColor(1), blue);
    QCOMPARE(rowColor(0), card);
    QCOMPARE(rowColor(2), card);
    // The default printer chosen: the row fades, and a tap picks nothing.
    dialog->findChild<QRadioButton*>(QStringLiteral("printerDefaultChoice"))->click();
    const QColor faded = rowColor(1);
    // Only the difference from both plain colours is checked, not the exact blend; on failure the
    // message gives the colour with its alpha.
    QVERIFY2(faded != blue && faded != card, qPrintable(faded.name(QColor::HexArgb)));
    // y 75 is the middle of row 2, Label Printer. The same tap is repeated below once "selected"
    // is chosen again, so the choice is all that differs between the two.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(400, 75));
    QCOMPARE(rowColor(2), card);
    QCOMPARE(rowColor(1), faded);
    // "selected" again: a tap picks that printer, and OK sends it.
    dialog->findChild<QRadioButton*>(QStringLiteral("printerSelectedChoice"))->click();
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(400, 75));
    QCOMPARE(rowColor(2), blue);
    QCOMPARE(rowColor(1), card);
    const int64_t responses = core.calls("session_printer_response");
    mediaButton(dialog, "printerOk")->click();
    QVERIFY(waitUntil([&] { return core.calls("session_printer_response") == responses + 1; }));
    const std::string args = core.lastArgs("session_printer_response");
    QVERIFY2(args.find("\"Label Printer\"") != std::string::npos, args.c_str());
  }

  // The print job's keys: Enter answers as OK does, Esc goes as Cancel does.
  void printJobKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("sent");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
  }
  void printJobKeys() {
    QFETCH(int, key);
    QFETCH(bool, sent);
    auto ffi = connected();
    QVERIFY(ffi);
    const int64_t responses = core.calls("session_printer_response");
    sendEvent(*ffi, {{"name", "printer_request"}, {"id", 9}, {"path", "/tmp/keys.pdf"}});
    QVERIFY(waitUntil([&] { return mediaButton(f->window.top(), "printerOk") != nullptr; }));
    QVERIFY(f->window.topHasFocus());
    f->window.key(Qt::Key(key));
    QVERIFY(waitUntil([&] { return !f->window.top(); }));
    if (sent) {
      QVERIFY(waitUntil([&] { return core.calls("session_printer_response") == responses + 1; }));
      const std::string args = core.lastArgs("session_printer_response");
      // Only the id and the path are matched. This test does not reset the printer options, so the
      // printer sent may depend on what an earlier test stored.
      QVERIFY2(args.find("9,\"/tmp/keys.pdf\"") != std::string::npos, args.c_str());
    } else {
      core.drain();
      QCOMPARE(core.calls("session_printer_response"), responses);
    }
  }

  // ---- recording and the quality switch

  void recordingRefreshesBeforeItStarts() {
    auto ffi = connected();
    QVERIFY(ffi);
    RecordingModel& recording = ffi->recordingModel();
    const int64_t refreshes = core.calls("session_refresh");
    const int64_t records = core.calls("session_record_screen");
    await(recording.toggle());
    QCOMPARE(core.calls("session_refresh"), refreshes + 1);
    QCOMPARE(core.calls("session_record_screen"), records + 1);
    QVERIFY2(core.lastArgs("session_record_screen").find("true") != std::string::npos,
             core.lastArgs("session_record_screen").c_str());
    // Tells the model that recording is on. The next toggle then asks the core to stop: "false"
    // goes out, and the refresh count stays at one because only a start needs a refresh.
    recording.updateStatus(true);
    await(recording.toggle());
    QCOMPARE(core.calls("session_refresh"), refreshes + 1);
    QVERIFY2(core.lastArgs("session_record_screen").find("false") != std::string::npos,
             core.lastArgs("session_record_screen").c_str());
  }

  void qualitySwitchNotifiesOnChangeOnly() {
    auto ffi = connected();
    QVERIFY(ffi);
    QualityMonitorModel& quality = ffi->qualityMonitorModel();
    int notified = 0;
    // Connected before the first check, so a signal sent for an unchanged state would be counted.
    QObject::connect(&quality, &QualityMonitorModel::changed, [&] { ++notified; });
    await(quality.checkShowQualityMonitor(ffi->sessionId));
    QCOMPARE(notified, 0);
    // This flips the option in the core only; the model learns of it at the next check. The count
    // therefore goes 0 while nothing differs, 1 after the flip, and stays 1 when the check is
    // repeated.
    await(f->bridge().sessionToggleOption(ffi->sessionId, QStringLiteral("show-quality-monitor")));
    await(quality.checkShowQualityMonitor(ffi->sessionId));
    QVERIFY(QualityMonitorModel::TestAccess::show(quality));
    QVERIFY(quality.data().show);
    QCOMPARE(notified, 1);
    await(quality.checkShowQualityMonitor(ffi->sessionId));
    QCOMPARE(notified, 1);
  }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a .cpp file;
// without it the class would have no meta-object, and the program would not link.
BRISEN_TEST_MAIN(TestSessionMedia)
#include "test_session_media.moc"
