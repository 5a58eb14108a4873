// The file transfer of a session against the stand-in core: the job list and what each report does
// to it (on a clock driven by hand), the overwrite questions, and, with a demo peer and the real
// dialogs on an offscreen window, uploads that meet existing files, removing a folder and a
// download whose peer names a folder outside it.
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/file_model.h"

#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "message_log.h"
#include "session_fixture.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFilePeer = "500100200";

void putFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString dialogTitle(const CustomAlertDialog* frame) {
  if (!frame || !CustomAlertDialog::TestAccess::title(*frame)) return QString();
  auto* label = CustomAlertDialog::TestAccess::title(*frame)->findChild<QLabel*>(QStringLiteral("dialogTitle"));
  return label ? label->text() : QString();
}

Json jobEvent(const char* name, int id, std::initializer_list<std::pair<const char*, const char*>> more = {}) {
  Json e{{"name", name}, {"id", std::to_string(id)}};
  for (const auto& [k, v] : more) e[k] = v;
  return e;
}

} // namespace

class TestFileTransfer : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  FileModel& files() { return ffi->fileModel(); }
  JobController& jobs() { return files().jobController(); }
  std::shared_ptr<JobProgress> job(int id) { return jobs().findJob(id); }
  bool handle(const Json& evt) {
    await(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), evt, ffi->sessionId, QString::fromLatin1(kFilePeer)));
    return true;
  }
  Entry entry(const QString& path, int64_t size, int64_t type = 4) {
    Entry e;
    e.path = path;
    e.name = path.section(u'/', -1);
    e.size = size;
    e.entryType = type;
    return e;
  }

  // A file-transfer session with the demo peer, both sides ready, on Qt's timers.
  bool connectFiles(int64_t transferRate = 0) {
    if (!f->startWith({JS("{'id': '500100200', 'platform': 'Linux', 'version': '1.4.2'}")
                           .replace("}", QStringLiteral(", 'transfer_rate': %1}").arg(transferRate))
                           .replace(u'\'', u'"')
                           .toStdString()}))
      return false;
    peerFolder = f->peers.peerFolder(kFilePeer);
    QDir(peerFolder).removeRecursively();
    QDir().mkpath(peerFolder);
    ffi = f->makeSession(std::nullopt, false);
    SessionStartOptions o;
    o.id = QString::fromLatin1(kFilePeer);
    o.isFileTransfer = true;
    ffi->start(o);
    return waitUntil([&] {
      return files().remoteController().directory().path == QLatin1String("/") &&
             !files().localController().directory().path.isEmpty();
    });
  }
  bool open(FileController& side, const QString& path) {
    return await(side.openDirectory(path)) && side.directory().path == path;
  }
  EntryList entriesNamed(FileController& side, const QStringList& names) {
    EntryList out;
    for (const QString& name : names)
      for (const EntryPtr& e : side.directory().entries)
        if (e->name == name) out.push_back(e);
    return out;
  }
  Json lastArgs(const char* op) { return Json::parse(core.lastArgs(op)); }

  QString peerFolder;

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
  }
  void cleanup() {
    ffi.reset();
    f.reset();
    core.reset();
  }

  // ---- Jobs, on a clock driven by hand

  // A transfer's status line and percentage as its reports come in.
  void aJobShowsItsProgress() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    const int id = jobs().addTransferJob(entry("/x/big.bin", 10 * 1024 * 1024), false);
    QVERIFY(id > 0);
    handle(Json{{"name", "update_folder_files"},
                {"info", Json{{"id", id}, {"num_entries", 5}, {"total_size", 10485760.0}}.dump()}});
    handle(jobEvent("job_progress", id, {{"file_num", "2"}, {"speed", "1048576.0"}, {"finished_size", "4194304"}}));
    auto j = job(id);
    QCOMPARE(j->getStatus(f->app()), QStringLiteral("3/5 files, 4.00 MB / 10.00 MB"));
    QCOMPARE(j->percentText(), QStringLiteral("40%"));
    QCOMPARE(j->speed, 1048576.0);
    handle(jobEvent("job_done", id, {{"file_num", "4"}, {"speed", "1.0"}}));
    QCOMPARE(j->getStatus(f->app()), QStringLiteral("Finished, 5/5 files, 10.00 MB"));
    QCOMPARE(j->percentText(), QStringLiteral("100%"));
  }

  // What each report does to a job: its state, its shown text, and whether both listings are read again.
  void reportsChangeJobs_data() {
    QTest::addColumn<int>("type"); // JobType
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<QStringList>("events"); // JSON, "<id>" for the job's id
    QTest::addColumn<QString>("expected"); // "state|display|fileNum|last answer|notified"
    const auto row = [](const char* name, JobType type, int entries, QStringList events, const char* expected) {
      QTest::newRow(name) << int(type) << entries << events << QString::fromLatin1(expected);
    };
    row("folder removal: an older report changes nothing", JobType::deleteDir, 6,
        {"{'name': 'job_done', 'id': '<id>', 'file_num': '4'}", "{'name': 'job_done', 'id': '<id>', 'file_num': '3'}"},
        "none|Waiting|4|true|1");
    row("folder removal: the last file ends it", JobType::deleteDir, 5, {"{'name': 'job_done', 'id': '<id>', 'file_num': '4'}"},
        "done|Finished|4|true|1");
    row("skipped transfer", JobType::transfer, 1, {"{'name': 'job_error', 'id': '<id>', 'err': 'skipped', 'file_num': '0'}"},
        "done|Skipped|0|-|1");
    row("failed transfer", JobType::transfer, 1, {"{'name': 'job_error', 'id': '<id>', 'err': 'disk full', 'file_num': '0'}"},
        "error|Error|0|-|1");
    row("an error after a cancel here", JobType::transfer, 1,
        {"{'name': 'cancel here'}", "{'name': 'job_error', 'id': '<id>', 'err': 'gone', 'file_num': '0'}"},
        "done|Cancel|0|-|0");
    row("file removal done", JobType::deleteFile, 1, {"{'name': 'job_done', 'id': '<id>', 'file_num': '0'}"},
        "done|Finished|0|true|1");
  }
  void reportsChangeJobs() {
    QFETCH(int, type);
    QFETCH(int, entryCount);
    QFETCH(QStringList, events);
    QFETCH(QString, expected);
    QVERIFY(f->start());
    ffi = f->makeSession();
    const Entry e = entry("/x/d", 0, type == int(JobType::transfer) ? 4 : 0);
    int id = 0;
    switch (JobType(type)) {
    case JobType::transfer: id = jobs().addTransferJob(e, false); break;
    case JobType::deleteFile: id = jobs().addDeleteFileJob(e, false); break;
    case JobType::deleteDir: id = jobs().addDeleteDirJob(e, false, entryCount); break;
    }
    jobs().registerTransferConflictBatch({id});
    int notified = 0;
    QObject context;
    jobs().jobs.subscribe(&context, [&](const JobList&) { ++notified; });
    QString answer = QStringLiteral("-");
    for (const QString& text : events) {
      const Json evt = Json::parse(QString(text).replace("<id>", QString::number(id)).replace(u'\'', u'"').toStdString());
      if (evt["name"] == "cancel here") {
        await(jobs().cancelTransferConflictBatch(id));
        notified = 0;
        continue;
      }
      if (evt["name"] == "job_done") answer = await(jobs().jobDone(evt)) ? "true" : "false";
      else jobs().jobError(evt);
    }
    static const char* const kStates[] = {"none", "inProgress", "done", "error", "paused"};
    auto j = job(id);
    QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5")
                 .arg(QLatin1String(kStates[int(j->state)]), j->display(f->app()))
                 .arg(j->fileNum)
                 .arg(answer)
                 .arg(notified),
             expected);
    // A job that ended leaves its batch.
    QCOMPARE(jobs().hasTransferConflictJob(id), j->state != JobState::done && j->state != JobState::error);
  }

  // The one-way tip is shown at most once every 3 s, and not in the first 3 s of the session.
  void oneWayTipsAreSpacedOut() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    const Json tip{{"name", "job_error"}, {"id", "77"}, {"err", "one-way-file-transfer-tip"}};
    jobs().jobError(tip);
    QCOMPARE(f->ui.boxes.size(), size_t(0));
    f->clock->advance(3001ms);
    jobs().jobError(tip);
    f->clock->advance(1000ms);
    jobs().jobError(tip);
    QCOMPARE(f->ui.boxes.size(), size_t(1));
    QCOMPARE(f->ui.boxes[0].type, QStringLiteral("custom-nocancel"));
    QCOMPARE(f->ui.boxes[0].text, QStringLiteral("one-way-file-transfer-tip"));
    f->clock->advance(2001ms);
    jobs().jobError(tip);
    QCOMPARE(f->ui.boxes.size(), size_t(2));
  }

  // When the core hands out no job id, the window counts: 1, 2, 3 (and goes on across sessions).
  void failingIdsAreCountedHere() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    QList<int> ids;
    for (int i = 0; i < 3; ++i) {
      core.scriptSync("main_get_common_sync", js("['core down', false]"));
      ids << jobs().nextJobId();
    }
    QCOMPARE(ids, (QList<int>{1, 2, 3}));
    auto other = f->makeSession();
    core.scriptSync("main_get_common_sync", js("['core down', false]"));
    QCOMPARE(other->fileModel().jobController().nextJobId(), 4);
    QVERIFY(jobs().nextJobId() > 0); // the core's own again
  }

  // A job error reaches the reads it answers: id 0 the only pending remote read ("Unknown error"
  // without a text), another id the recursive read of that job; the job list hears of it either way.
  void jobErrorsReachTheirReads() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    auto read = settle(FileModel::TestAccess::fileFetcher(files()).fetchDirectory("/nowhere", false, false));
    MessageLog log;
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.files.debug=true"));
    handle(Json{{"name", "job_error"}, {"id", "0"}});
    QTRY_VERIFY(read->done); // once its request came back too
    QVERIFY(read->error);
    QCOMPARE(errorText(read->error), QStringLiteral("Unknown error"));
    auto recursive = settle(FileModel::TestAccess::fileFetcher(files()).fetchDirectoryRecursiveToRemove(7, "/d", false));
    handle(Json{{"name", "job_error"}, {"id", 7}, {"err", "denied"}});
    QTRY_VERIFY(recursive->done);
    QCOMPARE(errorText(recursive->error), QStringLiteral("denied"));
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(log.count(QStringLiteral("jobError")), 2);
  }

  // The session's file events reach the file model's parts.
  void fileEventsReachTheFileModel() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    const int id = jobs().addTransferJob(entry("/x/a", 10), true);
    handle(Json{{"name", "update_folder_files"}, {"info", Json{{"id", id}, {"num_entries", 2}, {"total_size", 20.0}}.dump()}});
    QCOMPARE(job(id)->entryCount, 2);
    handle(jobEvent("job_progress", id, {{"file_num", "1"}, {"speed", "2.0"}, {"finished_size", "15"}}));
    QCOMPARE(job(id)->finishedSize, int64_t(15));
    const Json listing{{"id", id}, {"path", "/x/a"},
                       {"entries", {{{"entry_type", 4}, {"modified_time", 0}, {"name", "f"}, {"size", 99}}}}};
    handle(Json{{"name", "file_dir"}, {"is_local", "false"}, {"value", listing.dump()}});
    QCOMPARE(job(id)->totalSize, int64_t(99)); // the remote side learned the job's details
    handle(jobEvent("job_error", id, {{"err", "broken"}, {"file_num", "1"}}));
    QCOMPARE(job(id)->errorText, QStringLiteral("broken"));
  }

  // ---- Overwrite questions

  // A question left unasked still holds the core's job, so it is answered with a skip; one of a job
  // cancelled here is not (the core dropped that job).
  void unaskedQuestionsAreSkipped_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("answered");
    QTest::newRow("stale: no batch holds the job") << "stale" << true;
    QTest::newRow("the job was cancelled here") << "cancelled" << false;
    QTest::newRow("an id that does not parse") << "bad id" << false;
  }
  void unaskedQuestionsAreSkipped() {
    QFETCH(QString, situation);
    QFETCH(bool, answered);
    QVERIFY(f->start());
    ffi = f->makeSession();
    const int id = jobs().addTransferJob(entry("/x/a", 1), false);
    if (situation == "cancelled") {
      jobs().registerTransferConflictBatch({id});
      await(jobs().cancelTransferConflictBatch(id));
    }
    const int before = int(core.calls("session_set_confirm_override_file"));
    files().postOverrideFileConfirm(Json{{"name", "override_file_confirm"},
                                         {"id", situation == "bad id" ? "x" : std::to_string(id)},
                                         {"file_num", "3"},
                                         {"read_path", "/x/a"},
                                         {"is_upload", "true"},
                                         {"is_identical", "false"}});
    QCOMPARE(FileDialogEventLoop::TestAccess::pendingCount(FileModel::TestAccess::evtLoop(files())), size_t(0));
    if (!answered) {
      core.drain();
      QCOMPARE(core.calls("session_set_confirm_override_file"), int64_t(before));
      return;
    }
    QVERIFY(f->waitCalls("session_set_confirm_override_file", before + 1));
    const Json args = lastArgs("session_set_confirm_override_file");
    QCOMPARE(args[1], Json(id));
    QCOMPARE(args[2], Json(3));
    QCOMPARE(args[3], Json(false)); // skip
    QCOMPARE(args[4], Json(false));
    QCOMPARE(args[5], Json(true));
  }

  // A question whose job left its batch while it waited in the queue is answered with a skip too.
  void aQuestionOfAFinishedJobIsSkipped() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    const int id = jobs().addTransferJob(entry("/x/a", 1), false);
    jobs().registerTransferConflictBatch({id});
    auto evt = std::make_shared<const Json>(Json{{"name", "override_file_confirm"}, {"id", std::to_string(id)},
                                                 {"file_num", "0"}, {"is_upload", "false"}});
    handle(jobEvent("job_done", id, {{"file_num", "0"}, {"speed", "0"}}));
    await(files().overrideFileConfirm(evt, std::nullopt, false));
    QVERIFY(f->waitCalls("session_set_confirm_override_file", 1));
    QCOMPARE(lastArgs("session_set_confirm_override_file")[3], Json(false));
  }

  // ---- Removal's history

  // Removing a folder's empty folders drops it and what lies below it from the history, not a
  // sibling whose name merely begins with it.
  void removedFoldersLeaveTheHistory() {
    QVERIFY(f->start());
    ffi = f->makeSession();
    FileController& side = files().remoteController();
    side.history.set({"", "/x", "/x/a", "/x/a/deep", "/x/ab", "/y"});
    await(side.sendRemoveEmptyDir("/x/a", 5));
    QCOMPARE(side.history(), (QStringList{"", "/x", "/x/ab", "/y"}));
  }

  // ---- With the demo peer and the real dialogs

  // Three uploaded files that exist on the peer: the first question shows the dialog; with "Do this
  // for all conflicts" ticked, its answer goes for the other two without asking. Cancel cancels all
  // three jobs and answers nothing.
  void uploadsThatMeetExistingFiles_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answers");
    QTest::addColumn<bool>("overwritten");
    QTest::addColumn<QString>("shown");
    QTest::newRow("OK for all") << "OK" << 3 << true << "Finished";
    QTest::newRow("Skip for all") << "Skip" << 3 << false << "Skipped";
    QTest::newRow("Cancel") << "Cancel" << 0 << false << "Cancel";
  }
  void uploadsThatMeetExistingFiles() {
    QFETCH(QString, button);
    QFETCH(int, answers);
    QFETCH(bool, overwritten);
    QFETCH(QString, shown);
    QVERIFY(connectFiles());
    QTemporaryDir local;
    const QStringList names{"a.txt", "b.txt", "c.txt"};
    for (const QString& name : names) {
      putFile(local.path() + u'/' + name, "new " + name.toUtf8());
      putFile(peerFolder + u'/' + name, "old");
    }
    FileController& from = files().localController();
    FileController& to = files().remoteController();
    QVERIFY(open(from, local.path()));
    QVERIFY(open(to, QStringLiteral("/")));
    int asked = 0;
    auto& dialogs = f->app().container().find<FileTransferDialogs>();
    const auto real = dialogs.fileConfirm;
    dialogs.fileConfirm = [&asked, real](OverlayDialogManager& m, QString title, QString content, bool box, bool identical,
                                         std::function<void(bool)> remember) {
      ++asked;
      return real(m, title, content, box, identical, std::move(remember));
    };
    from.selectedItems().selectAll(entriesNamed(from, names));
    auto sending = settle(from.sendFiles(from.selectedItems(), to.directoryData()));
    QTRY_VERIFY(f->window.top() && dialogTitle(f->window.top()) == QStringLiteral("Overwrite"));
    QVERIFY(CustomAlertDialog::TestAccess::content(*f->window.top())
                ->findChild<QLabel*>("conflictPath")
                ->text()
                .startsWith(u'/'));
    if (button != "Cancel") f->window.top()->findChild<QCheckBox*>("rememberChoice")->click();
    buttonNamed(f->window.top(), button)->click();
    QTRY_VERIFY(std::all_of(jobs().jobs().begin(), jobs().jobs().end(),
                            [](const auto& j) { return j->state == JobState::done; }));
    QCOMPARE(jobs().jobs().size(), size_t(3));
    for (const auto& j : jobs().jobs()) QCOMPARE(j->display(f->app()), shown);
    QCOMPARE(asked, 1);
    QVERIFY(f->window.dialogs().isEmpty());
    QTRY_COMPARE(core.calls("session_set_confirm_override_file"), int64_t(answers));
    QTRY_COMPARE(core.calls("session_cancel_job"), int64_t(answers ? 0 : 3));
    if (answers) {
      const Json args = lastArgs("session_set_confirm_override_file");
      QCOMPARE(args[3], Json(overwritten));
      QCOMPARE(args[4], Json(true));
    }
    for (const QString& name : names)
      QCOMPARE(fileBytes(peerFolder + u'/' + name), overwritten ? "new " + name.toUtf8() : QByteArray("old"));
  }

  // A folder goes up to the peer and comes back byte for byte through both sides, its empty
  // folders included, and the job list follows both transfers to their end.
  void aFolderGoesUpAndComesBackIdentical() {
    QVERIFY(connectFiles());
    QTemporaryDir local;
    QTemporaryDir back;
    QByteArray big(200 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 13 % 251);
    putFile(local.path() + "/tree/a.txt", "alpha");
    putFile(local.path() + "/tree/sub/b.bin", big);
    QVERIFY(QDir(local.path()).mkpath("tree/sub/empty"));
    FileController& here = files().localController();
    FileController& there = files().remoteController();
    QVERIFY(open(here, local.path()));
    QVERIFY(open(there, QStringLiteral("/")));
    here.selectedItems().selectAll(entriesNamed(here, {"tree"}));
    auto up = settle(here.sendFiles(here.selectedItems(), there.directoryData()));
    QTRY_VERIFY(up->done && !up->error);
    QTRY_VERIFY(jobs().jobs().size() == 1 && jobs().jobs()[0]->state == JobState::done);
    QTRY_VERIFY(QDir(peerFolder + "/tree/sub/empty").exists());
    QCOMPARE(fileBytes(peerFolder + "/tree/sub/b.bin"), big);

    QVERIFY(open(there, QStringLiteral("/")));
    QVERIFY(open(here, back.path()));
    there.selectedItems().selectAll(entriesNamed(there, {"tree"}));
    auto down = settle(there.sendFiles(there.selectedItems(), here.directoryData()));
    QTRY_VERIFY(down->done && !down->error);
    QTRY_VERIFY(jobs().jobs().size() == 2 && jobs().jobs()[1]->state == JobState::done);
    QCOMPARE(jobs().jobs()[1]->display(f->app()), QStringLiteral("Finished"));
    QTRY_VERIFY(QDir(back.path() + "/tree/sub/empty").exists());
    QCOMPARE(fileBytes(back.path() + "/tree/a.txt"), QByteArray("alpha"));
    QCOMPARE(fileBytes(back.path() + "/tree/sub/b.bin"), big);
  }

  // A folder of three files is confirmed file by file, (1/3) to (3/3); then the folder is gone.
  void aFolderOfThreeIsRemovedFileByFile() {
    QVERIFY(connectFiles());
    for (const char* name : {"one", "two", "three"}) putFile(peerFolder + "/gone/" + name, name);
    FileController& side = files().remoteController();
    QVERIFY(open(side, QStringLiteral("/")));
    side.selectedItems().selectAll(entriesNamed(side, {"gone"}));
    auto removing = settle(side.removeAction(side.selectedItems()));
    for (int i = 1; i <= 3; ++i) {
      const QString title = QStringLiteral("Not an empty directory (%1/3)").arg(i);
      QTRY_COMPARE(dialogTitle(f->window.top()), title);
      QVERIFY(CustomAlertDialog::TestAccess::content(*f->window.top())
                  ->findChild<QLabel*>("removeContent")
                  ->text()
                  .contains("/gone/"));
      buttonNamed(f->window.top(), QStringLiteral("OK"))->click();
    }
    QTRY_VERIFY(!QDir(peerFolder + "/gone").exists());
    QTRY_VERIFY(removing->done);
    QCOMPARE(jobs().jobs().back()->state, JobState::done);
    QCOMPARE(jobs().jobs().back()->type, JobType::deleteDir);
  }

  // The remove question of an empty folder or of a file keeps its size, 400 wide and at least 100
  // high, however short its lines: the question, then "This is irreversible!". Cancel keeps the entry.
  void theRemoveQuestionKeepsItsSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("an empty folder") << "vacant" << "Are you sure you want to delete this empty directory?";
    QTest::newRow("a file") << "single.txt" << "Are you sure you want to delete this file?";
  }
  void theRemoveQuestionKeepsItsSize() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QVERIFY(connectFiles());
    QVERIFY(QDir().mkpath(peerFolder + "/vacant"));
    putFile(peerFolder + "/single.txt", "x");
    FileController& side = files().remoteController();
    QVERIFY(open(side, QStringLiteral("/")));
    side.selectedItems().selectAll(entriesNamed(side, {name}));
    auto removing = settle(side.removeAction(side.selectedItems()));
    QTRY_COMPARE(dialogTitle(f->window.top()), title);
    QWidget* body = CustomAlertDialog::TestAccess::content(*f->window.top());
    auto* content = body->findChild<QLabel*>(QStringLiteral("removeContent"));
    auto* last = body->findChild<QLabel*>(QStringLiteral("irreversible"));
    QVERIFY(content && last);
    QCOMPARE(content->text(), name == QLatin1String("vacant") ? name : QStringLiteral("/") + name);
    QTRY_VERIFY(body->isVisible() && last->height() > 0);
    QCOMPARE(body->width(), 400);
    QVERIFY2(body->height() >= 100, qPrintable(QString::number(body->height())));
    QCOMPARE(content->y(), 0);
    QCOMPARE(last->y() - content->geometry().bottom() - 1, body->layout()->spacing());
    buttonNamed(f->window.top(), QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(removing->done);
    QVERIFY(QFileInfo::exists(peerFolder + QLatin1Char('/') + name));
  }

  // A downloaded folder whose peer reports an empty folder outside it: the job is cancelled with
  // "Invalid download directory: " and the path, and no folder is made here.
  void aDownloadNamingAFolderOutsideIsCancelled() {
    QVERIFY(connectFiles(1024)); // slow: the transfer is still running when the answer comes
    putFile(peerFolder + "/dl/big.bin", QByteArray(64 * 1024, 'd'));
    QTemporaryDir local;
    QVERIFY(QDir(local.path()).mkpath("dest"));
    FileController& from = files().remoteController();
    FileController& to = files().localController();
    QVERIFY(open(from, QStringLiteral("/")));
    QVERIFY(open(to, local.path() + "/dest"));
    core.scriptDefault("session_read_remote_empty_dirs_recursive_sync");
    from.selectedItems().selectAll(entriesNamed(from, {"dl"}));
    auto sending = settle(from.sendFiles(from.selectedItems(), to.directoryData()));
    QVERIFY(f->waitCalls("session_read_remote_empty_dirs_recursive_sync", 1));
    const Json answer{{"path", "/dl"}, {"empty_dirs", {{{"id", 0}, {"path", "/../x"}, {"entries", Json::array()}}}}};
    QVERIFY(f->peers.sendEvent(ffi->sessionId, Json{{"name", "empty_dirs"}, {"is_local", "false"}, {"value", answer.dump()}}.dump()));
    QTRY_VERIFY(sending->done);
    QCOMPARE(core.calls("session_cancel_job"), int64_t(1));
    QCOMPARE(core.calls("session_create_dir"), int64_t(0));
    auto j = jobs().jobs().back();
    QCOMPARE(j->state, JobState::error);
    QCOMPARE(j->errorText, QStringLiteral("Invalid download directory: /../x"));
    QVERIFY(!QFileInfo::exists(local.path() + "/x"));
    QVERIFY(!QFileInfo::exists(local.path() + "/dest/x"));
    QTRY_VERIFY(QDir(local.path() + "/dest/dl").entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
};

BRISEN_TEST_MAIN(TestFileTransfer)
#include "test_file_transfer.moc"
