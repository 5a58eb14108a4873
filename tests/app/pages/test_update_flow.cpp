// The update flow in a started main window against the stand-in core, whose answers and events the
// tests script, on a clock driven by hand: the verification and its race with the dialog, the
// download's poll and its end, bad answers, the error dialog's buttons, the cancel routine, and
// the update itself with its failure.
#include "widgets/custom_alert_dialog.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/widgets/update_progress.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include "bridge_fixture.h"
#include "leak_check.h"
#include "manual_clock.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcUpdateTest, "brisen.test.update")

namespace update_flow_test {

const QString kUpdateUrl = QStringLiteral("https://dl.example/app-2.0.bin?token=secret");
const QString kVerifiedUrl = QStringLiteral("https://cdn.example/app-2.0.bin?token=secret");

struct UpdateWindow : DialogWindow {
  StandInCore& core;
  explicit UpdateWindow(StandInCore& core) : core(core) {}
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  QStringList opened;

  bool startFlow() { return start(); }
  // The flow on the test's clock, its links kept.
  UpdateFlowOptions options() {
    return {.clock = clock, .openUrl = [this](const QUrl& url) { opened << url.toString(); }};
  }
  // The verification answers this; then the flow runs as far as it can.
  void runWith(const std::string& verification) {
    core.scriptPosts("main_get_common", Json::array({Json::array({0, verification})}).dump());
    // The download's start reaches the core, which answers nothing of its own: the tests send its events.
    core.scriptPosts("main_set_common", "[[0, null]]");
    startDetached(handleUpdate(*app, app->globalFFI(), kUpdateUrl, options()), lcUpdateTest(), "the update flow");
  }
  bool event(const Json& event) {
    const std::string item = Json::array({0, event.dump()}).dump();
    return core.post(core.lastPort("start_global_event_stream"), item);
  }
  UpdateProgress* progress() const { return host.findChild<UpdateProgress*>(); }
  // The poll's next answer, then its tick.
  void poll(const Json& answer) {
    core.scriptSync("main_get_common_sync", Json::array({answer.is_string() ? answer.get<std::string>() : answer.dump(), true}).dump());
    clock->advance(300ms);
  }
  CustomAlertDialog* dialogNamed(const char* name) const {
    for (CustomAlertDialog* frame : dialogs())
      if (frame->objectName() == QLatin1String(name)) return frame;
    return nullptr;
  }
  QString topText() const {
    CustomAlertDialog* frame = top();
    if (!frame) return QString();
    QStringList texts;
    for (QLabel* label : frame->findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label->text();
    return texts.join(u'|');
  }
  // Up to the download dialog with a downloader named "7".
  bool downloading() {
    runWith(kVerifiedUrl.toStdString());
    if (!waitUntil([this] { return progress() != nullptr; })) return false;
    if (!event({{"name", "download-new-version"}, {"id", "7"}})) return false;
    return waitUntil([this] { return UpdateProgress::TestAccess::polling(*progress()); });
  }
};

} // namespace update_flow_test

using namespace update_flow_test;

class TestUpdateFlow : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  void cleanup() {
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
  }

  // ---- verifying

  // A refused URL: the message after "error:" with a JumpLink to the update URL, nothing else.
  void aRefusedUrlShowsTheMessage() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    MessageLog log;
    w.runWith("error:No release");
    QTRY_COMPARE(buttonTexts(w.top()), (QStringList{"JumpLink", "Close"}));
    QVERIFY(w.topText().contains(QStringLiteral("No release")));
    QVERIFY(!w.topText().contains(QStringLiteral("error:")));
    QCOMPARE(w.dialogs().size(), 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_common")),
             QString::fromStdString(Json::array({("verified-download-url-" + kUpdateUrl).toStdString()}).dump()));
    QCOMPARE(log.count(QStringLiteral("Update error: No release")), 1);
    QCOMPARE(core.calls("main_set_common"), 0);
  }

  void aFailedVerificationShowsItsError() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    core.scriptPosts("main_get_common", js("[[1, 'EXECUTE_ASYNC', 'no network', null]]"));
    startDetached(handleUpdate(*w.app, w.app->globalFFI(), kUpdateUrl, w.options()), lcUpdateTest(), "the update flow");
    QTRY_COMPARE(buttonTexts(w.top()), (QStringList{"JumpLink", "Close"}));
    QVERIFY(w.topText().contains(QStringLiteral("no network")));
  }

  // Closed before the core answers: the flow ends there, even when the URL turns out fine.
  void closingTheVerificationEndsTheFlow() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    core.scriptPosts("main_get_common", "[]");
    startDetached(handleUpdate(*w.app, w.app->globalFFI(), kUpdateUrl, w.options()), lcUpdateTest(), "the update flow");
    QTRY_VERIFY(w.dialogNamed("verifyingUpdate"));
    QCOMPARE(buttonTexts(w.top()), QStringList{"Close"});
    buttonNamed(w.top(), QStringLiteral("Close"))->click();
    QTRY_VERIFY(w.dialogs().isEmpty());
    core.post(core.lastPort("main_get_common"), Json::array({0, kVerifiedUrl.toStdString()}).dump());
    core.drain();
    QVERIFY2(w.dialogs().isEmpty(), qPrintable(w.topText()));
    QCOMPARE(core.calls("main_set_common"), 0);
  }

  // ---- downloading

  // Polled every 300 ms; the dialog's bar follows the answers; a finished download whose size is
  // not reached yet keeps polling; the whole one forgets its downloader and shows the update box.
  void theDownloadRunsToItsBox() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    QVERIFY(w.downloading());
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_common")),
             QString::fromStdString(Json::array({"download-new-version", kVerifiedUrl.toStdString()}).dump()));
    QCOMPARE(qobject_cast<QLabel*>(CustomAlertDialog::TestAccess::title(*w.dialogNamed("downloadDialog")))->text(),
             QStringLiteral("Downloading Brisen Viri"));
    QCOMPARE(w.progress()->progress(), 0.0);
    w.poll(Json{{"total_size", "1000"}, {"downloaded_size", 10}, {"finished", false}});
    QCOMPARE(w.progress()->progress(), 0.0); // a size as text is no size
    w.poll(Json{{"total_size", 1000}, {"downloaded_size", 500}, {"finished", false}, {"error", nullptr}});
    QCOMPARE(w.progress()->progress(), 0.5);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_common_sync")), QStringLiteral("[\"download-data-7\"]"));
    w.poll(Json{{"finished", true}, {"downloaded_size", 999}});
    QVERIFY(UpdateProgress::TestAccess::polling(*w.progress()));
    w.poll(Json{{"total_size", 1000}, {"downloaded_size", 999}, {"finished", true}});
    QVERIFY(UpdateProgress::TestAccess::polling(*w.progress()));
    const int64_t before = core.calls("main_set_common");
    w.poll(Json{{"total_size", 1000}, {"downloaded_size", 1000}, {"finished", true}});
    QTRY_COMPARE(core.calls("main_set_common"), before + 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"remove-downloader\",\"7\"]"));
    QTRY_VERIFY(w.top() && w.top()->findChild<QAbstractButton*>(QStringLiteral("okCountDownButton")));
    QVERIFY(w.topText().contains(QStringLiteral("Brisen Viri Update")));
    QCOMPARE(buttonTexts(w.top()).size(), 1);
    QTRY_VERIFY(!w.progress());
    // The poll is over: later ticks ask nothing.
    const int64_t polls = core.calls("main_get_common_sync");
    w.clock->advance(3s);
    QCOMPARE(core.calls("main_get_common_sync"), polls);
  }

  // The box's OK asks the core to update; its failure, as an event, shows the error box.
  void theUpdateAndItsFailure() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    QVERIFY(w.downloading());
    w.poll(Json{{"total_size", 1000}, {"downloaded_size", 1000}, {"finished", true}});
    QTRY_VERIFY(w.top() && w.top()->findChild<QAbstractButton*>(QStringLiteral("okCountDownButton")));
    core.scriptPosts("main_set_common", "[[0, null]]");
    w.top()->findChild<QAbstractButton*>(QStringLiteral("okCountDownButton"))->click();
    QTRY_COMPARE(QString::fromStdString(core.lastArgs("main_set_common")),
                 QString::fromStdString(Json::array({"update-me", kVerifiedUrl.toStdString()}).dump()));
    QTRY_VERIFY(w.dialogs().isEmpty());
    QVERIFY(w.event({{"name", "update-me"}, {"error", "disk full"}}));
    QTRY_COMPARE(buttonTexts(w.top()), (QStringList{"JumpLink", "Close"}));
    QVERIFY(w.topText().contains(QStringLiteral("disk full")));
    // The handler went with the event: a second one shows nothing new.
    buttonNamed(w.top(), QStringLiteral("Close"))->click();
    QTRY_VERIFY(w.dialogs().isEmpty());
    QVERIFY(w.event({{"name", "update-me"}, {"error", "again"}}));
    core.drain();
    QVERIFY(w.dialogs().isEmpty());
  }

  // Errors end the download in the error dialog; bad answers only from the fourth on, counted over
  // the whole download; the URL is logged without its query.
  void errorsEndTheDownload_data() {
    QTest::addColumn<QList<QString>>("answers"); // the poll's answers, in turn
    QTest::addColumn<QString>("logged");
    QTest::newRow("an error answer") << QList<QString>{"error:Downloader not found"} << "Download new version error: Downloader not found";
    QTest::newRow("an error member") << QList<QString>{R"({"error":"disk"})"} << "Download new version error: disk";
    QTest::newRow("the fourth bad answer") << QList<QString>{"x", "[1]", R"({"downloaded_size":1})", R"({"finished":"no"})", "y"}
                                           << "Download new version error: not a JSON object";
    QTest::newRow("size 0") << QList<QString>{R"({"total_size":0,"downloaded_size":0,"finished":true})"}
                            << "Download new version error: The download file size is 0.";
  }
  void errorsEndTheDownload() {
    QFETCH(QList<QString>, answers);
    QFETCH(QString, logged);
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    MessageLog log;
    QVERIFY(w.downloading());
    for (int i = 0; i < answers.size(); ++i) {
      QVERIFY2(w.progress() && UpdateProgress::TestAccess::polling(*w.progress()), qPrintable(QString::number(i)));
      w.poll(answers[i].toStdString());
    }
    QTRY_VERIFY(w.dialogNamed("downloadError"));
    QCOMPARE(buttonTexts(w.top()), (QStringList{"Download", "Retry", "Close"}));
    QVERIFY(w.topText().contains(QStringLiteral("The download failed.")));
    QCOMPARE(log.count(logged), 1);
    QVERIFY(log.count(QStringLiteral("secret")) == 0);
    if (answers.size() > 1)
      QCOMPARE(log.count(QStringLiteral("Failed to get download data https://cdn.example/app-2.0.bin, error")), 4);
  }

  // The error dialog's buttons: Download opens a web address only; Retry starts again from the
  // update URL; Close closes.
  void theErrorDialogsButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Download") << "Download";
    QTest::newRow("Retry") << "Retry";
    QTest::newRow("Close") << "Close";
  }
  void theErrorDialogsButtons() {
    QFETCH(QString, button);
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    QVERIFY(w.downloading());
    w.poll("error:gone");
    QTRY_VERIFY(w.dialogNamed("downloadError"));
    if (button == QLatin1String("Retry")) core.scriptPosts("main_get_common", "[]");
    buttonNamed(w.top(), button)->click();
    if (button == QLatin1String("Retry")) {
      QTRY_VERIFY(w.dialogNamed("verifyingUpdate"));
      QCOMPARE(QString::fromStdString(core.lastArgs("main_get_common")),
               QString::fromStdString(Json::array({("verified-download-url-" + kUpdateUrl).toStdString()}).dump()));
      return;
    }
    QTRY_VERIFY(w.dialogs().isEmpty());
    QCOMPARE(w.opened, button == QLatin1String("Download") ? QStringList{kUpdateUrl} : QStringList{});
  }

  // A retry runs on the flow's own clock and opener: its poll moves with the caller's clock, and its
  // error dialog's Download goes to the caller's opener.
  void aRetryKeepsTheFlowsClockAndOpener() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    QVERIFY(w.downloading());
    w.poll("error:gone");
    QTRY_VERIFY(w.dialogNamed("downloadError"));
    core.scriptPosts("main_get_common", Json::array({Json::array({0, kVerifiedUrl.toStdString()})}).dump());
    core.scriptPosts("main_set_common", "[[0, null]]");
    buttonNamed(w.top(), QStringLiteral("Retry"))->click();
    QTRY_VERIFY(w.dialogNamed("downloadDialog") && w.progress());
    QVERIFY(w.event({{"name", "download-new-version"}, {"id", "8"}}));
    // The first download's body may still wait for its deletion: the new one is the one that polls.
    QTRY_VERIFY(w.progress() && UpdateProgress::TestAccess::polling(*w.progress()));
    w.poll(Json{{"total_size", 1000}, {"downloaded_size", 250}, {"finished", false}});
    QCOMPARE(w.progress()->progress(), 0.25);
    w.poll("error:gone again");
    QTRY_VERIFY(w.dialogNamed("downloadError"));
    buttonNamed(w.top(), QStringLiteral("Download"))->click();
    QCOMPARE(w.opened, QStringList{kUpdateUrl});
  }

  void onlyWebAddressesAreOpened() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    core.scriptPosts("main_get_common", js("[[0, 'https://cdn.example/a.bin']]"));
    core.scriptPosts("main_set_common", "[[0, null]]");
    startDetached(handleUpdate(*w.app, w.app->globalFFI(), QStringLiteral("file:///etc/passwd"), w.options()), lcUpdateTest(),
                  "the update flow");
    QTRY_VERIFY(w.progress());
    QVERIFY(w.event({{"name", "download-new-version"}, {"error", "refused"}}));
    QTRY_VERIFY(w.dialogNamed("downloadError"));
    buttonNamed(w.top(), QStringLiteral("Download"))->click();
    QTRY_VERIFY(w.dialogs().isEmpty());
    QCOMPARE(w.opened, QStringList{});
  }

  // ---- cancelling

  // Cancel stops the poll, tells the core, and waits for the downloader to go: ten times 300 ms at
  // most, less once the core no longer knows it.
  void cancelWaitsForTheDownloader_data() {
    QTest::addColumn<int>("goneAfter"); // the poll that answers "not found"; 0: none does
    QTest::addColumn<int>("polls");
    QTest::newRow("gone at the third") << 3 << 3;
    QTest::newRow("never gone") << 0 << 10;
  }
  void cancelWaitsForTheDownloader() {
    QFETCH(int, goneAfter);
    QFETCH(int, polls);
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    QVERIFY(w.downloading());
    core.scriptPosts("main_set_common", "[[0, null]]");
    for (int i = 1; i <= 10; ++i)
      core.scriptPosts("main_get_common", Json::array({Json::array({0, i == goneAfter ? "error:Downloader not found" : "{}"})}).dump());
    const int64_t sync = core.calls("main_get_common_sync");
    const int64_t asked = core.calls("main_get_common");
    buttonNamed(w.dialogNamed("downloadDialog"), QStringLiteral("Cancel"))->click();
    QTRY_COMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"cancel-downloader\",\"7\"]"));
    QVERIFY(!UpdateProgress::TestAccess::polling(*w.progress()));
    for (int i = 0; i < 12 && w.dialogNamed("downloadDialog"); ++i) {
      w.clock->advance(300ms);
      core.drain();
    }
    QTRY_VERIFY(!w.dialogNamed("downloadDialog"));
    QCOMPARE(core.calls("main_get_common") - asked, polls);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_common")), QStringLiteral("[\"download-data-7\"]"));
    QCOMPARE(core.calls("main_get_common_sync"), sync);
  }

  // Cancelled before the core named its downloader: the empty id goes to the core; the id that
  // arrives later gets "cancel-downloader" and nothing else.
  void aDownloaderNamedAfterCancelIsCancelled() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    // The window's own questions (a first activation asks about remote changes) are not the flow's.
    const int64_t asked = core.calls("main_get_common");
    w.runWith(kVerifiedUrl.toStdString());
    QTRY_VERIFY(w.progress());
    buttonNamed(w.dialogNamed("downloadDialog"), QStringLiteral("Cancel"))->click();
    QTRY_COMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"cancel-downloader\",\"\"]"));
    // The core knows no downloader "": the wait ends at its first answer.
    for (int i = 0; i < 5 && w.dialogNamed("downloadDialog"); ++i) {
      w.clock->advance(300ms);
      core.drain();
    }
    QTRY_VERIFY(!w.dialogNamed("downloadDialog"));
    QCOMPARE(core.calls("main_get_common") - asked, 2); // the verification, then one poll
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_common")), QStringLiteral("[\"download-data-\"]"));
    const int64_t commands = core.calls("main_set_common");
    const int64_t sync = core.calls("main_get_common_sync");
    QVERIFY(w.event({{"name", "download-new-version"}, {"id", "8"}}));
    QTRY_COMPARE(core.calls("main_set_common"), commands + 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"cancel-downloader\",\"8\"]"));
    w.clock->advance(3s);
    core.drain();
    QCOMPARE(core.calls("main_get_common_sync"), sync);
    QVERIFY(w.dialogs().isEmpty());
    // Once is enough: the handler went with it.
    QVERIFY(w.event({{"name", "download-new-version"}, {"id", "9"}}));
    core.drain();
    QCOMPARE(core.calls("main_set_common"), commands + 1);
  }

  // The window ends while the cancelled dialog waits for the downloader on the flow's clock, which
  // will not tick again: the wait ends with the window, and nothing of it is left behind.
  void theCancelWaitEndsWithTheWindow() {
    auto w = std::make_unique<UpdateWindow>(core);
    QVERIFY(w->startFlow());
    QVERIFY(w->downloading());
    core.scriptPosts("main_set_common", "[[0, null]]");
    buttonNamed(w->dialogNamed("downloadDialog"), QStringLiteral("Cancel"))->click();
    QTRY_COMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"cancel-downloader\",\"7\"]"));
    QTRY_COMPARE(w->clock->activeTimers(), 1); // the first wait for the downloader to go
    const QPointer<UpdateProgress> body(w->progress());
    const std::shared_ptr<ManualClock> clock = w->clock;
    w.reset();
    QTRY_VERIFY(!body); // the dialog goes with the window
    QCOMPARE(clock->activeTimers(), 0); // and nothing of the window waits on its clock
    QVERIFY(!leaksFound());
  }

  // Named while the cancelled dialog still waits for the core: that downloader is stopped, and a
  // later name finds no handler left.
  void aDownloaderNamedWhileTheCancelledDialogWaits() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    w.runWith(kVerifiedUrl.toStdString());
    QTRY_VERIFY(w.progress());
    buttonNamed(w.dialogNamed("downloadDialog"), QStringLiteral("Cancel"))->click();
    QTRY_COMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"cancel-downloader\",\"\"]"));
    QVERIFY(w.dialogNamed("downloadDialog"));
    const int64_t commands = core.calls("main_set_common");
    QVERIFY(w.event({{"name", "download-new-version"}, {"id", "8"}}));
    QTRY_COMPARE(core.calls("main_set_common"), commands + 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_common")), QStringLiteral("[\"cancel-downloader\",\"8\"]"));
    QVERIFY(w.event({{"name", "download-new-version"}, {"id", "9"}}));
    core.drain();
    QCOMPARE(core.calls("main_set_common"), commands + 1);
    // The wait for the core still ends as before.
    for (int i = 0; i < 5 && w.dialogNamed("downloadDialog"); ++i) {
      w.clock->advance(300ms);
      core.drain();
    }
    QTRY_VERIFY(!w.dialogNamed("downloadDialog"));
  }

  void aRefusedDownloadShowsTheErrorDialog() {
    UpdateWindow w(core);
    QVERIFY(w.startFlow());
    MessageLog log;
    w.runWith(kVerifiedUrl.toStdString());
    QTRY_VERIFY(w.progress());
    QVERIFY(w.event({{"name", "download-new-version"}, {"error", "The update URL must use https"}}));
    QTRY_VERIFY(w.dialogNamed("downloadError"));
    QCOMPARE(log.count(QStringLiteral("Download new version error: The update URL must use https")), 1);
  }
};

BRISEN_TEST_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
