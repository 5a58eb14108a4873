// One side of a file transfer browsing, over listings the test gives (a folder reads only once the
// test allows it) and the stand-in core's per-peer options, on a clock driven by hand: the last
// folder restored when the session is ready and its retry a second later, the options stored on
// close, Back, going up (a drive's parent is the drive list), "/C:" read as "C:\", and the rename
// checks.
#include "models/ffi.h"
#include "models/file_model.h"

#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrisol_impl.h"
#include "session_fixture.h"
#include "test_main.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr const char* kControllerPeer = "500100200";

EntryPtr controllerEntry(const QString& dir, const QString& name, int64_t type) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->path = dir + u'/' + name;
  e->entryType = type;
  return e;
}

} // namespace

class TestFileController : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;
  ManualClock clock; // the controllers' own waits
  std::unique_ptr<FileModel> files;
  QStringList reads; // every folder read, "<path>" or "<path> hidden"
  std::set<QString> readable;
  bool everythingReadable = false;
  // What the rename dialog was given.
  QString renameLabel;
  std::function<QCoro::Task<std::optional<QString>>(QString)> renameSubmit;

  FileController& local() { return files->localController(); }
  FileController& remote() { return files->remoteController(); }

  QCoro::Task<QString> readLocal(QString path, bool hidden) {
    reads << (hidden ? path + QStringLiteral(" hidden") : path);
    if (!everythingReadable && !readable.count(path)) throw CoreCallError(QStringLiteral("io"), QStringLiteral("unreadable"));
    nlohmann::json listing{{"id", 0}, {"path", path.toStdString()}, {"entries", nlohmann::json::array()}};
    co_return QString::fromStdString(listing.dump());
  }
  QCoro::Task<void> refuse() {
    throw CoreCallError(QStringLiteral("io"), QStringLiteral("unreadable"));
    co_return;
  }
  FileFetcherCalls fakeCalls() {
    FileFetcherCalls calls;
    calls.readLocalDir = [this](QUuid, QString path, bool hidden) { return readLocal(std::move(path), hidden); };
    calls.readRemoteDir = [this](QUuid, QString path, bool hidden) {
      reads << QStringLiteral("remote ") + path + (hidden ? QStringLiteral(" hidden") : QString());
      return refuse();
    };
    return calls;
  }
  QCoro::Task<void> keepRename(QString label, std::function<QCoro::Task<std::optional<QString>>(QString)> submit) {
    renameLabel = std::move(label);
    renameSubmit = std::move(submit);
    co_return;
  }
  TavrisolImpl& bridge() { return f->bridge(); }
  void setPeerOption(const char* key, const QString& value) {
    await(bridge().sessionPeerOption(ffi->sessionId, QString::fromLatin1(key), value));
  }
  QString peerOption(const char* key) { return await(bridge().sessionGetPeerOption(ffi->sessionId, QString::fromLatin1(key))); }
  // Runs the side's start until it waits on the clock for the given time, then lets that time pass.
  bool passWait(std::chrono::milliseconds wait, int timersBefore) {
    if (!waitUntil([&] { return clock.activeTimers() == timersBefore + 1; })) return false;
    clock.advance(wait);
    return true;
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({js("{'id': '500100200', 'platform': 'Linux', 'version': '1.4.2'}")}));
    ffi = f->connect(kControllerPeer, SessionFixture::Ready::frameAndPeerInfo);
    QVERIFY(ffi);
    // The peer's store outlives a test: each starts from no stored choice.
    for (const char* key : {"local_dir", "remote_dir", "local_show_hidden", "remote_show_hidden"}) setPeerOption(key, QString());
    files = std::make_unique<FileModel>(*ffi, clock, fakeCalls());
    reads.clear();
    readable.clear();
    everythingReadable = false;
  }
  void cleanup() {
    files.reset();
    ffi.reset();
    f.reset();
    core.reset();
  }

  // The saved folder comes first, then the home; when neither opens, both are tried once more a
  // second later, and the first that opens then is shown. A first run that opens tries nothing more.
  void theLastFolderComesBack_data() {
    QTest::addColumn<bool>("readableAtFirst");
    QTest::newRow("readable at once") << true;
    QTest::newRow("readable a second later") << false;
  }
  void theLastFolderComesBack() {
    QFETCH(bool, readableAtFirst);
    setPeerOption("local_dir", QStringLiteral("/saved"));
    const QString home = await(bridge().mainGetHomeDir());
    QVERIFY(!home.isEmpty() && home != QLatin1String("/saved"));
    if (readableAtFirst) readable.insert(QStringLiteral("/saved"));
    const int timers = clock.activeTimers();
    auto ready = settle(local().onReady());
    QVERIFY(passWait(100ms, timers));
    QVERIFY(waitUntil([&] { return clock.activeTimers() == timers + 1; })); // the second's wait
    const QStringList firstRun = readableAtFirst ? QStringList{"/saved"} : QStringList{"/saved", home};
    QCOMPARE(reads, firstRun);
    QCOMPARE(FileController::TestAccess::homePath(local()), home);
    readable.insert(QStringLiteral("/saved"));
    clock.advance(999ms);
    QCOMPARE(reads, firstRun);
    QVERIFY(!ready->done);
    clock.advance(1ms);
    QTRY_VERIFY(ready->done);
    QVERIFY(!ready->error);
    QCOMPARE(reads, readableAtFirst ? firstRun : firstRun + QStringList{"/saved"});
    QCOMPARE(local().directory().path, QStringLiteral("/saved"));
    // Restoring is no visit: Back has nowhere to go.
    QCOMPARE(local().history(), QStringList{});
  }

  // Any stored value of the side's hidden-files key turns hidden files on, "N" too.
  void theHiddenChoiceComesBack_data() {
    QTest::addColumn<bool>("isLocal");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("local, none") << true << "" << false;
    QTest::newRow("local, Y") << true << "Y" << true;
    QTest::newRow("remote, N") << false << "N" << true;
    QTest::newRow("remote, none") << false << "" << false;
  }
  void theHiddenChoiceComesBack() {
    QFETCH(bool, isLocal);
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    setPeerOption(isLocal ? "local_show_hidden" : "remote_show_hidden", stored);
    // The other side's key says the opposite, to show which one is read.
    setPeerOption(isLocal ? "remote_show_hidden" : "local_show_hidden", shown ? QString() : QStringLiteral("Y"));
    FileController& side = isLocal ? local() : remote();
    const int timers = clock.activeTimers();
    auto ready = settle(side.onReady());
    QVERIFY(passWait(100ms, timers));
    QCOMPARE(side.options.showHidden, shown);
    QVERIFY(passWait(1000ms, timers));
    QTRY_VERIFY(ready->done);
    // The folders are read with that choice.
    QVERIFY(!reads.isEmpty());
    for (const QString& read : reads) QCOMPARE(read.endsWith(QLatin1String(" hidden")), shown);
  }

  // Closing stores the side's folder and its hidden-files choice under the side's keys, then
  // empties what the side shows.
  void closingStoresTheSidesChoices_data() {
    QTest::addColumn<bool>("isLocal");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("local, hidden shown") << true << true;
    QTest::newRow("remote, hidden not shown") << false << false;
  }
  void closingStoresTheSidesChoices() {
    QFETCH(bool, isLocal);
    QFETCH(bool, hidden);
    setPeerOption(isLocal ? "local_show_hidden" : "remote_show_hidden", hidden ? QString() : QStringLiteral("Y"));
    FileController& side = isLocal ? local() : remote();
    side.directory.update([](FileDirectory& d) { d.path = QStringLiteral("/data/shown"); });
    side.options.showHidden = hidden;
    await(side.close());
    QCOMPARE(peerOption(isLocal ? "local_dir" : "remote_dir"), QStringLiteral("/data/shown"));
    QCOMPARE(peerOption(isLocal ? "local_show_hidden" : "remote_show_hidden"), hidden ? QStringLiteral("Y") : QString());
    // The other side's keys are left alone.
    QCOMPARE(peerOption(isLocal ? "remote_dir" : "local_dir"), QString());
    QCOMPARE(side.directory().path, QString());
    QVERIFY(!side.options.showHidden);
  }

  // Back opens the folder before, skipping an entry equal to the one shown; the first (empty)
  // entry ends it without a change.
  void backGoesToTheFolderBefore() {
    everythingReadable = true;
    QVERIFY(await(local().openDirectory(QStringLiteral("/a"))));
    QVERIFY(await(local().openDirectory(QStringLiteral("/b"))));
    QCOMPARE(local().history(), (QStringList{"", "/a"}));
    await(local().goBack());
    QCOMPARE(local().directory().path, QStringLiteral("/a"));
    QCOMPARE(local().history(), QStringList{""});
    reads.clear();
    await(local().goBack());
    QCOMPARE(local().directory().path, QStringLiteral("/a"));
    QCOMPARE(reads, QStringList{});
    QCOMPARE(local().history(), QStringList{});
    local().history.set({"", "/x", "/a"});
    await(local().goBack());
    QCOMPARE(reads, QStringList{"/x"});
    QCOMPARE(local().directory().path, QStringLiteral("/x"));
    QCOMPARE(local().history(), QStringList{""});
  }

  // Going up: a Windows drive's parent is the drive list "/", the POSIX root's is itself, a
  // document tree's root has none.
  void goingUp_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("read");
    QTest::newRow("a Windows drive") << true << "C:\\" << QStringList{"/"};
    QTest::newRow("a Windows folder") << true << "C:\\a" << QStringList{"C:\\"};
    QTest::newRow("the POSIX root") << false << "/" << QStringList{"/"};
    QTest::newRow("a POSIX folder") << false << "/a/b" << QStringList{"/a"};
    QTest::newRow("a document tree's root") << false << "/@tavrisol/tree/p/q" << QStringList{};
  }
  void goingUp() {
    QFETCH(bool, windows);
    QFETCH(QString, shown);
    QFETCH(QStringList, read);
    everythingReadable = true;
    local().options.isWindows = windows;
    local().directory.update([&](FileDirectory& d) { d.path = shown; });
    await(local().goToParentDirectory());
    QCOMPARE(reads, read);
    // A visit: Back comes here again.
    QCOMPARE(local().history(), read.isEmpty() ? QStringList{} : QStringList{shown});
  }

  // On a Windows side "/C:" names drive C:, read as "C:\"; "/" stays the drive list.
  void aDriveNameIsReadAsItsRoot_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("read");
    QTest::newRow("/C:") << true << "/C:" << "C:\\";
    QTest::newRow("/D:\\") << true << "/D:\\" << "D:\\";
    QTest::newRow("the drive list") << true << "/" << "/";
    QTest::newRow("POSIX") << false << "/C:" << "/C:";
  }
  void aDriveNameIsReadAsItsRoot() {
    QFETCH(bool, windows);
    QFETCH(QString, opened);
    QFETCH(QString, read);
    everythingReadable = true;
    local().options.isWindows = windows;
    QVERIFY(await(local().openDirectory(opened)));
    QCOMPARE(reads, QStringList{read});
  }

  // The rename dialog's answer to a name: an error that keeps it open, or none after the core was
  // asked (nothing asked for an empty or unchanged name).
  void renameChecks_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("renamed"); // "file" (type 4) or "folder" (type 1)
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("asked");
    QTest::newRow("another entry's name") << false << "file" << "folder" << "Already exists" << false;
    QTest::newRow("only the letter case differs") << false << "file" << "Folder" << "" << true;
    QTest::newRow("a slash in a file's name") << false << "file" << "x/y" << "Invalid file name" << false;
    QTest::newRow("a slash in a folder's name") << false << "folder" << "x/y" << "Invalid folder name" << false;
    QTest::newRow("a colon on Windows") << true << "file" << "x:y" << "Invalid file name" << false;
    QTest::newRow("a colon on POSIX") << false << "folder" << "x:y" << "" << true;
    QTest::newRow("unchanged") << false << "file" << "file" << "" << false;
    QTest::newRow("empty") << false << "file" << "" << "" << false;
  }
  void renameChecks() {
    QFETCH(bool, windows);
    QFETCH(QString, renamed);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(bool, asked);
    auto dialogs = std::make_shared<FileTransferDialogs>();
    dialogs->rename = [this](OverlayDialogManager&, QString label, QString, std::function<QCoro::Task<std::optional<QString>>(QString)> submit) {
      return keepRename(std::move(label), std::move(submit));
    };
    f->app().container().put(dialogs);
    const QString dir = QStringLiteral("/data");
    const EntryList entries{controllerEntry(dir, QStringLiteral("file"), 4), controllerEntry(dir, QStringLiteral("folder"), 1)};
    local().options.isWindows = windows;
    local().directory.update([&](FileDirectory& d) {
      d.path = dir;
      d.entries = entries;
    });
    const EntryPtr entry = renamed == QLatin1String("file") ? entries[0] : entries[1];
    await(local().renameAction(entry, true));
    QCOMPARE(renameLabel, QStringLiteral("Rename ") + renamed);
    QVERIFY(renameSubmit);
    const int64_t before = core.calls("session_rename_file");
    const std::optional<QString> answer = await(renameSubmit(name));
    QCOMPARE(answer.value_or(QString()), error);
    QCOMPARE(answer.has_value(), !error.isEmpty());
    QCOMPARE(core.calls("session_rename_file"), before + (asked ? 1 : 0));
    if (asked) {
      const nlohmann::json args = nlohmann::json::parse(core.lastArgs("session_rename_file"));
      // The session, the act's id, the entry's path, the new name, whether it is the peer's.
      QCOMPARE(QString::fromStdString(args.at(2).get<std::string>()), entry->path);
      QCOMPARE(QString::fromStdString(args.at(3).get<std::string>()), name);
      QCOMPARE(args.at(4).get<bool>(), false);
    }
  }
};

BRISEN_TEST_MAIN(TestFileController)
#include "test_file_controller.moc"
