// The file side of a file-transfer session with a demo peer: what its listings show, transfers both
// ways on the worker with their reports, the overwrite question held until answered, cancelling,
// the file actions, and that no path of the peer reaches outside its folder.

#include "session_fixture.h"
#include "test_json.h"
#include "platform/core/sessions/session_files.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace tavrisol;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The files below a folder, relative path to bytes.
std::map<QString, QByteArray> tree(const QString& root) {
  std::map<QString, QByteArray> out;
  for (const auto& e : fs::recursive_directory_iterator(root.toStdString())) {
    const QString path = QString::fromStdString(e.path().string());
    const QString rel = QDir(root).relativeFilePath(path);
    out[rel] = e.is_directory() ? QByteArray("<dir>") : readFile(path);
  }
  return out;
}

// A file-transfer session with a peer whose disk is `root`.
struct FilesSession {
  FilesSession(const QString& root, const std::string& platform = "Linux", int64_t rate = 0)
      : registry({[&] {
          DemoPeer p = testPeer("111");
          p.platform = platform;
          p.transferRate = rate;
          return p;
        }()}) {
    const std::string dir = root.toStdString();
    registry.context().peerFilesRoot = [dir](const std::string&) { return fs::path(dir); };
    auto params = desktop("111");
    params.isFileTransfer = true;
    started = start(registry, params);
  }
  Session& session() { return *started.session; }
  SessionStreamRecorder& recorder() { return *started.recorder; }
  // The next job event ("job_done" or "job_error") of the job.
  std::optional<json> jobEnd(int id) {
    std::optional<json> found;
    (void)QTest::qWaitFor([&] { // the caller checks what was found
      for (const auto& e : recorder().events()) {
        if (!e.is_object()) continue;
        auto idIt = e.find("id");
        auto nameIt = e.find("name");
        if (idIt == e.end() || *idIt != json(std::to_string(id)) || nameIt == e.end() || !nameIt->is_string()) continue;
        if (*nameIt == "job_done" || *nameIt == "job_error") {
          found = e;
          return true;
        }
      }
      return false;
    }, 5000);
    return found;
  }
  size_t count(const std::string& name) { return SessionStreamRecorder::countEvents(recorder().items(), name); }
  // Runs the session tasks already due, then those they posted meanwhile, a few hops deep: what a
  // job would do next without an answer has been done.
  void runDueTasks() {
    for (int hop = 0; hop < 4; ++hop) registry.context().worker.waitDue();
  }

  SessionRegistry registry;
  Started started;
};

} // namespace

class TestCoreSessionsFiles : public QObject {
  Q_OBJECT

private slots:
  // Folders 0, folder links 2, drives 3, files 4, file links 5; links are listed, not followed.
  void entriesAreListedByKind() {
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    QVERIFY(QDir(root.path()).mkpath("dir"));
    writeFile(root.path() + "/file.txt", "12345");
    fs::create_directory_symlink(elsewhere.path().toStdString(), root.path().toStdString() + "/dirlink");
    fs::create_symlink(root.path().toStdString() + "/file.txt", root.path().toStdString() + "/filelink");
    FilesSession posix(root.path());
    QVERIFY(posix.recorder().waitForEvent("peer_info"));
    posix.session().files().readRemoteDir("/", false);
    QVERIFY(posix.recorder().waitForEvent("file_dir"));
    auto listing = test_json::parse((*posix.recorder().lastEvent("file_dir"))["value"].get<std::string>());
    std::map<std::string, int> kinds;
    for (const auto& e : listing["entries"]) kinds[e["name"]] = e["entry_type"];
    QCOMPARE(kinds, (std::map<std::string, int>{{"dir", 0}, {"dirlink", 2}, {"file.txt", 4}, {"filelink", 5}}));
    QCOMPARE(listing["path"], json("/"));

    FilesSession windows(root.path(), "Windows");
    QVERIFY(windows.recorder().waitForEvent("peer_info"));
    windows.session().files().readRemoteDir("/", false);
    QVERIFY(windows.recorder().waitForEvent("file_dir"));
    auto drives = test_json::parse((*windows.recorder().lastEvent("file_dir"))["value"].get<std::string>());
    QCOMPARE(drives["entries"].size(), size_t(1));
    QCOMPARE(drives["entries"][0]["name"], json("C:"));
    QCOMPARE(drives["entries"][0]["entry_type"], json(3));
    windows.session().files().readRemoteDir("C:\\dir", false);
    QVERIFY(windows.recorder().waitFor([&](const auto& items) { return SessionStreamRecorder::countEvents(items, "file_dir") == 2; }));
    QCOMPARE((test_json::parse((*windows.recorder().lastEvent("file_dir"))["value"].get<std::string>()))["path"], json("C:\\dir"));
  }

  // Every way a peer path could lead out of its folder is refused, and nothing is made or removed
  // outside it.
  void peerPathsStayInsideItsFolder_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("new folder above the root") << "create" << "/../made" << "";
    QTest::newRow("new folder through a link") << "create" << "/out/made" << "";
    QTest::newRow("rename to a path") << "rename" << "/keep.txt" << "../moved.txt";
    QTest::newRow("rename to dot-dot") << "rename" << "/keep.txt" << "..";
    QTest::newRow("rename a link's file") << "rename" << "/out/victim.txt" << "renamed.txt";
    QTest::newRow("remove through a link") << "remove" << "/out/victim.txt" << "";
    QTest::newRow("remove above the root") << "remove" << "/../victim.txt" << "";
    QTest::newRow("empty folders through a link") << "rmdirs" << "/out" << "";
    QTest::newRow("upload above the root") << "upload" << "/../made.txt" << "";
    QTest::newRow("upload through a link") << "upload" << "/out/made.txt" << "";
    QTest::newRow("download from a link") << "download" << "/out/victim.txt" << "";
  }
  void peerPathsStayInsideItsFolder() {
    QFETCH(QString, action);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QTemporaryDir base;
    const QString root = base.path() + "/peer";
    const QString outside = base.path() + "/outside";
    QVERIFY(QDir().mkpath(root));
    writeFile(outside + "/victim.txt", "precious");
    writeFile(root + "/keep.txt", "mine");
    QTemporaryDir local;
    writeFile(local.path() + "/up.txt", "up");
    fs::create_directory_symlink(outside.toStdString(), root.toStdString() + "/out");
    const auto before = tree(base.path());

    FilesSession s(root);
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    SessionFiles& files = s.session().files();
    const std::string p = path.toStdString();
    if (action == "create") files.createDir(7, p, true);
    if (action == "rename") files.renameFile(7, p, name.toStdString(), true);
    if (action == "remove") files.removeFile(7, p, 0, true);
    if (action == "rmdirs") files.removeAllEmptyDirs(7, p, true);
    if (action == "upload") files.sendFiles(7, (local.path() + "/up.txt").toStdString(), p, false, false, false);
    if (action == "download")
      files.sendFiles(7, p, (local.path() + "/down.txt").toStdString(), false, true, false);
    const auto end = s.jobEnd(7);
    QVERIFY(end);
    QCOMPARE((*end)["name"], json("job_error"));
    QCOMPARE(tree(base.path()), before);
    QVERIFY(!QFile::exists(local.path() + "/down.txt"));
  }

  // A folder goes up and comes back byte for byte, each job announced with its totals and ended
  // with "job_done".
  void foldersGoUpAndComeBackIdentical() {
    QTemporaryDir peer;
    QTemporaryDir local;
    QTemporaryDir back;
    QByteArray big(300 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    writeFile(local.path() + "/src/a.txt", "alpha");
    writeFile(local.path() + "/src/sub/b.bin", big);
    writeFile(local.path() + "/src/sub/deeper/c.txt", "");
    FilesSession s(peer.path());
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    s.session().files().sendFiles(1, (local.path() + "/src").toStdString(), "/src", false, false, true);
    auto up = s.jobEnd(1);
    QVERIFY(up);
    QCOMPARE((*up)["name"], json("job_done"));
    QCOMPARE((*up)["file_num"], json("2"));
    auto info = test_json::parse((*s.recorder().lastEvent("update_folder_files"))["info"].get<std::string>());
    QCOMPARE(info["id"], json(1));
    QCOMPARE(info["num_entries"], json(3));
    QCOMPARE(info["total_size"].get<double>(), double(5 + big.size()));
    QCOMPARE(tree(peer.path() + "/src"), tree(local.path() + "/src"));

    s.session().files().sendFiles(2, "/src", (back.path() + "/src").toStdString(), false, true, true);
    auto down = s.jobEnd(2);
    QVERIFY(down);
    QCOMPARE((*down)["name"], json("job_done"));
    QCOMPARE(tree(back.path() + "/src"), tree(local.path() + "/src"));
  }

  // A slow peer reports progress, never more often than every 100 ms.
  void progressComesAtMostEvery100ms() {
    QTemporaryDir peer;
    QTemporaryDir local;
    writeFile(local.path() + "/slow.bin", QByteArray(40 * 1024, 'x'));
    FilesSession s(peer.path(), "Linux", 100 * 1024); // 0.4 s
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    const auto begun = std::chrono::steady_clock::now();
    s.session().files().sendFiles(3, (local.path() + "/slow.bin").toStdString(), "/slow.bin", false, false, false);
    QVERIFY(s.jobEnd(3));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    const size_t progress = s.count("job_progress");
    QVERIFY2(progress >= 2, qPrintable(QString::number(progress)));
    QVERIFY2(progress <= size_t(took.count() / SessionFiles::kProgressIntervalMs + 1),
             qPrintable(QStringLiteral("%1 reports in %2 ms").arg(progress).arg(took.count())));
    QCOMPARE(readFile(peer.path() + "/slow.bin"), QByteArray(40 * 1024, 'x'));
  }

  // An existing target is asked about ("is_identical" for equal bytes) and the job waits for the
  // answer: a skip keeps the file and ends the job as skipped, an overwrite replaces it.
  void anExistingFileWaitsForItsAnswer_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("different, skipped") << QByteArray("old") << false;
    QTest::newRow("different, overwritten") << QByteArray("old") << true;
    QTest::newRow("identical, skipped") << QByteArray("new") << false;
  }
  void anExistingFileWaitsForItsAnswer() {
    QFETCH(QByteArray, existing);
    QFETCH(bool, overwrite);
    QTemporaryDir peer;
    QTemporaryDir local;
    writeFile(local.path() + "/f.txt", "new");
    writeFile(peer.path() + "/f.txt", existing);
    FilesSession s(peer.path());
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    s.session().files().sendFiles(4, (local.path() + "/f.txt").toStdString(), "/f.txt", false, false, false);
    QVERIFY(s.recorder().waitForEvent("override_file_confirm"));
    const json question = *s.recorder().lastEvent("override_file_confirm");
    QCOMPARE(question["id"], json("4"));
    QCOMPARE(question["file_num"], json("0"));
    QCOMPARE(question["read_path"], json("/f.txt"));
    QCOMPARE(question["is_upload"], json("true"));
    QCOMPARE(question["is_identical"], json(existing == "new" ? "true" : "false"));
    s.runDueTasks(); // held: nothing ends the job meanwhile
    QCOMPARE(s.count("job_done") + s.count("job_error"), size_t(0));
    s.session().files().setConfirmOverrideFile(4, 0, overwrite, false);
    auto end = s.jobEnd(4);
    QVERIFY(end);
    QCOMPARE((*end)["name"], json(overwrite ? "job_done" : "job_error"));
    if (!overwrite) QCOMPARE((*end)["err"], json("skipped"));
    QCOMPARE(readFile(peer.path() + "/f.txt"), overwrite ? QByteArray("new") : existing);
    QCOMPARE(QDir(peer.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"f.txt"});
  }

  // Cancelling a transfer drops the file it was writing.
  void cancellingDropsThePartialFile() {
    QTemporaryDir peer;
    QTemporaryDir local;
    writeFile(local.path() + "/big.bin", QByteArray(200 * 1024, 'b'));
    FilesSession s(peer.path(), "Linux", 20 * 1024); // 10 s
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    s.session().files().sendFiles(5, (local.path() + "/big.bin").toStdString(), "/big.bin", false, false, false);
    QVERIFY(s.recorder().waitForEvent("job_progress"));
    QTRY_VERIFY(!QDir(peer.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // being written
    s.session().files().cancelJob(5);
    QTRY_VERIFY(QDir(peer.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    s.runDueTasks();
    QCOMPARE(s.count("job_done"), size_t(0));
  }

  // New folders, renames and removals on the peer end with "job_done" and change its folder.
  void fileActionsChangeThePeersFolder() {
    QTemporaryDir peer;
    writeFile(peer.path() + "/a.txt", "a");
    QVERIFY(QDir(peer.path()).mkpath("gone/empty/emptier"));
    FilesSession s(peer.path());
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    SessionFiles& files = s.session().files();
    files.createDir(10, "/made/deep", true);
    QCOMPARE((*s.jobEnd(10))["name"], json("job_done"));
    files.renameFile(11, "/a.txt", "b.txt", true);
    QCOMPARE((*s.jobEnd(11))["name"], json("job_done"));
    files.removeFile(12, "/b.txt", 3, true);
    const auto removed = s.jobEnd(12);
    QCOMPARE((*removed)["name"], json("job_done"));
    QCOMPARE((*removed)["file_num"], json("3"));
    files.removeAllEmptyDirs(13, "/gone", true);
    QCOMPARE((*s.jobEnd(13))["name"], json("job_done"));
    QCOMPARE(tree(peer.path()), (std::map<QString, QByteArray>{{"made", "<dir>"}, {"made/deep", "<dir>"}}));
  }

  // Local folders: the missing ones are made one under the other; what exists above them is
  // followed (a download folder may be a link), a link where a folder is to be made is not, nor is
  // a file in the way.
  void localFoldersAreMadeWithoutFollowingNewLinks_data() {
    QTest::addColumn<QString>("path"); // below the local folder
    QTest::addColumn<bool>("made");
    QTest::newRow("missing, two deep") << "down/new/deeper" << true;
    QTest::newRow("below a linked download folder") << "linked/new" << true;
    QTest::newRow("through a link to nowhere") << "dangling/new" << false;
    QTest::newRow("a link to nowhere itself") << "dangling" << false;
    QTest::newRow("a file in the way") << "file/new" << false;
  }
  void localFoldersAreMadeWithoutFollowingNewLinks() {
    QFETCH(QString, path);
    QFETCH(bool, made);
    QTemporaryDir peer, local, elsewhere;
    QVERIFY(QDir(local.path()).mkpath("down"));
    QVERIFY(QFile::link(elsewhere.path(), local.path() + "/linked"));
    QVERIFY(QFile::link(elsewhere.path() + "/missing", local.path() + "/dangling"));
    writeFile(local.path() + "/file", "f");
    FilesSession s(peer.path());
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    s.session().files().createDir(20, (local.path() + u'/' + path).toStdString(), false);
    QCOMPARE((*s.jobEnd(20))["name"], json(made ? "job_done" : "job_error"));
    QCOMPARE(QFileInfo(local.path() + u'/' + path).isDir(), made);
    QVERIFY(!QFileInfo::exists(elsewhere.path() + "/missing"));
  }

  // An offered job waits until it is resumed, then starts at its file number.
  void anAddedJobRunsWhenResumed() {
    QTemporaryDir peer;
    QTemporaryDir local;
    writeFile(peer.path() + "/f.txt", "down");
    FilesSession s(peer.path());
    QVERIFY(s.recorder().waitForEvent("peer_info"));
    s.session().files().addJob(20, "/f.txt", (local.path() + "/f.txt").toStdString(), 0, false, true);
    s.runDueTasks();
    QVERIFY(!QFile::exists(local.path() + "/f.txt"));
    s.session().files().resumeJob(20);
    QCOMPARE((*s.jobEnd(20))["name"], json("job_done"));
    QCOMPARE(readFile(local.path() + "/f.txt"), QByteArray("down"));
  }
};

BRISEN_TEST_MAIN(TestCoreSessionsFiles)
#include "test_core_sessions_files.moc"
