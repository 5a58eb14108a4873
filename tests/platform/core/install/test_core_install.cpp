// The stand-in core's installer and updater on their own: installing a made-up program folder
// (whose "BrisenDesk" is a script that notes how it was run) into temporary folders, and update
// downloads from the loopback API server, verified, digest-checked and staged.

#include "platform/core/install/core_installer.h"
#include "platform/core/install/core_updater.h"

#include "loopback_api_server.h"
#include "test_json.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <mutex>
#include <stdexcept>

using namespace core;
using json = nlohmann::ordered_json;

namespace install_test {

// Missing parent folders are made first and an existing file is truncated. The byte count is
// compared so that a short write counts as a failure. Default permissions mean "leave them as they
// are"; others are set once the file is closed.
bool writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return false;
  file.close();
  return permissions == QFileDevice::Permissions() || QFile::setPermissions(path, permissions);
}

// A file that is missing or cannot be opened reads as empty, the same as an empty file. Comparing
// with non-empty content therefore also proves that the file exists; tests that need its absence
// ask QFile::exists instead.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program folder as a build's bin/ looks: the program (a script that writes its arguments next to
// itself and exits with the code in "exit-code"), a library, a data folder and a hidden file.
struct FakeProgram {
  // Deletes the whole tree when the struct goes out of scope, so a FakeProgram must outlive the
  // work of the installers made from it.
  QTemporaryDir root;
  QString bin() const { return root.filePath(QStringLiteral("bin")); }
  QString config() const { return root.filePath(QStringLiteral("config")); }
  // Stops at the first step that fails, so one QVERIFY on the result covers the whole set-up. The
  // exit code travels as a file: make(5) writes "5" into exit-code, an installation copies it
  // along, and the installed script then exits with 5.
  bool make(int exitCode = 0) {
    // The read bit matters as much as the execute bit, because the shell has to read the script to
    // run it.
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The script finds its folder through $0, so args.txt appears beside whichever copy was
    // started. That tells a run of the installed program from a run of the one in bin/.
    return root.isValid() && QDir().mkpath(config()) &&
           writeFile(bin() + "/BrisenDesk",
                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                     "exit $(cat \"$(dirname \"$0\")/exit-code\")\n",
                     exec) &&
           writeFile(bin() + "/exit-code", QByteArray::number(exitCode)) && writeFile(bin() + "/libtavrisol.so", "core") &&
           writeFile(bin() + "/data/libapp.so", "app") && writeFile(bin() + "/.hidden", "h");
  }
  // The installer comes with its programs held, so a test never launches the application itself.
  // The service registration still runs: the install tests find its arguments in args.txt.
  std::unique_ptr<CoreInstaller> installer(const std::string& appName = "BrisenDesk") const {
    auto made = std::make_unique<CoreInstaller>(CoreInstaller::Paths{config(), bin()}, appName);
    made->holdPrograms(true);
    return made;
  }
};

// Turns the outcome into text, so that success can be compared like any message, as "no error".
// Only exceptions derived from std::exception are caught; another type would leave the test
// function.
QString installErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("no error");
}

// The events an updater posts, as JSON texts, in order.
struct Events {
  // Guards the list, since the updater may post from another thread while a test polls.
  std::mutex mutex;
  std::vector<json> list;
  // The returned function keeps a pointer to this object, so the Events must outlive the updater.
  // The tests declare it before the updater, which makes it the later one to be destroyed.
  CoreUpdater::PostEvent poster() {
    return [this](const json& event) {
      std::lock_guard lock(mutex);
      list.push_back(event);
    };
  }
  std::vector<json> all() {
    std::lock_guard lock(mutex);
    return list;
  }
  // With no event yet this is a null value, which equals no expected object, so a comparison fails
  // instead of reading past an empty list.
  json last() {
    std::lock_guard lock(mutex);
    return list.empty() ? json() : list.back();
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return list.size();
  }
};

// Parsing without exceptions: an answer that is no JSON, such as "error:Downloader not found",
// becomes a discarded value rather than a throw.
json dataOf(const CoreUpdater& updater, const std::string& id) { return json::parse(updater.data(id), nullptr, false); }

} // namespace install_test

using namespace install_test;

// Qt Test runs each private slot as a test, with initTestCase once before them and cleanup after
// each one, data rows included. A slot ending in _data supplies the rows for the slot of the same
// name. The temporary home is a member so that the paths put in the environment stay valid through
// the whole run.
class TestCoreInstall : public QObject {
  Q_OBJECT
  QTemporaryDir m_home;

private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    // Menu entries and the desktop go to folders of this test, never the user's.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    // The desktop's place is not a variable of its own: it is read from user-dirs.dirs in the
    // configuration folder. Both this variable and the file written next are needed to move it.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("xdg-config")).toUtf8());
    QVERIFY(writeFile(m_home.filePath(QStringLiteral("xdg-config/user-dirs.dirs")),
                      "XDG_DESKTOP_DIR=\"" + m_home.filePath(QStringLiteral("Desktop")).toUtf8() + "\"\n"));
  }
  // Without this, the menu entry made by installsIntoTheFolder would still be there when
  // onlyTheChosenEntriesAreMade checks that there is none. The xdg-config folder stays, as later
  // tests need its user-dirs.dirs.
  void cleanup() {
    QDir(m_home.filePath(QStringLiteral("data"))).removeRecursively();
    QDir(m_home.filePath(QStringLiteral("Desktop"))).removeRecursively();
  }

  // ---- installing

  void optionsAreWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("startMenu");
    QTest::addColumn<bool>("desktopIcon");
    QTest::addColumn<bool>("printer");
    QTest::newRow("all three") << " startmenu desktopicon printer" << true << true << true;
    QTest::newRow("printer only") << " printer" << false << false << true;
    QTest::newRow("none") << "" << false << false << false;
    // Options match as whole words. "startmenux" merely begins with a known word and "desktop" is
    // merely the start of one; a plain substring search would wrongly take the first for
    // "startmenu".
    QTest::newRow("unknown words") << " startmenux desktop" << false << false << false;
  }
  void optionsAreWords() {
    QFETCH(QString, text);
    const auto options = CoreInstaller::Options::parse(text.toStdString());
    QFETCH(bool, startMenu);
    QFETCH(bool, desktopIcon);
    QFETCH(bool, printer);
    QCOMPARE(options.startMenu, startMenu);
    QCOMPARE(options.desktopIcon, desktopIcon);
    QCOMPARE(options.printer, printer);
  }

  // Where the program cannot go: nothing is written, not even the record.
  void refusedFolders_data() {
    QTest::addColumn<QString>("folder"); // "<bin>" and "<root>" stand for the program's and the test's folders
    // Only a part of the message, looked for with contains, so that a message may also name the
    // folder, as the one for "a file" does before its " is not a folder".
    QTest::addColumn<QString>("error");
    QTest::newRow("relative") << "apps/BrisenDesk" << "The installation folder must be an absolute path";
    QTest::newRow("empty") << "" << "The installation folder must be an absolute path";
    // A target at or below the source would have the copy write into the very folder it is
    // reading.
    QTest::newRow("the program's folder") << "<bin>" << "The installation folder is inside the running program's folder";
    QTest::newRow("inside it") << "<bin>/data/x" << "The installation folder is inside the running program's folder";
    // The text does not begin with the path of bin/, yet it cleans up to "<root>/bin/y", which
    // lies inside it. The check has to compare resolved paths, and "other" need not exist.
    QTest::newRow("inside it, by ..") << "<root>/other/../bin/y" << "The installation folder is inside the running program's folder";
    QTest::newRow("a file") << "<bin>/../file" << " is not a folder";
  }
  void refusedFolders() {
    QFETCH(QString, folder);
    QFETCH(QString, error);
    FakeProgram program;
    QVERIFY(program.make());
    // Made for every row, though only "a file" aims at it: "<bin>/../file" resolves to this path.
    QVERIFY(writeFile(program.root.filePath(QStringLiteral("file")), "x"));
    // The temporary paths differ for each FakeProgram, so the table can only hold placeholders,
    // which are filled in here.
    folder.replace(QStringLiteral("<bin>"), program.bin()).replace(QStringLiteral("<root>"), program.root.path());
    auto installer = program.installer();
    const QString thrown = installErrorOf([&] { installer->installMe(" startmenu", folder.toStdString()); });
    QVERIFY2(thrown.contains(error), qPrintable(thrown));
    QVERIFY(!QFile::exists(program.config() + "/install.json"));
    // args.txt would show that the program in bin/ had been started to register a service.
    QVERIFY(!QFile::exists(program.bin() + "/args.txt"));
  }

  // An app name must stay one plain folder and file name.
  void appNamesThatNameNoFileAreRefused() {
    FakeProgram program;
    QVERIFY(program.make());
    // The name becomes part of file names such as "BrisenDesk.desktop" and of the Name line in the
    // entry. Empty or ".." names no folder of its own, a slash adds a level, and a line break
    // would split that line.
    for (const std::string name : {"", "..", "a/b", "a\nb"}) {
      auto installer = program.installer(name);
      // The folder itself is acceptable, absolute and outside bin/, so the refusal can only come
      // from the name.
      const QString thrown = installErrorOf([&] { installer->installMe("", program.root.filePath("T").toStdString()); });
      QVERIFY2(thrown.contains(QStringLiteral("The app name cannot name a folder")), qPrintable(thrown));
    }
  }

  // The program's folder is copied, hidden files too; what the folder held stays, files of the same
  // name are replaced; the installation is recorded and the service registered by the installed
  // program itself.
  void installsIntoTheFolder() {
    FakeProgram program;
    QVERIFY(program.make());
    const QString folder = program.root.filePath(QStringLiteral("T/BrisenDesk"));
    // This file has no counterpart in bin/ and must survive; the next one has, with other content,
    // so that its replacement shows.
    QVERIFY(writeFile(folder + "/mine.txt", "keep"));
    QVERIFY(writeFile(folder + "/libtavrisol.so", "old"));
    auto installer = program.installer();
    QCOMPARE(installErrorOf([&] { installer->installMe(" startmenu desktopicon printer", folder.toStdString()); }),
             QStringLiteral("no error"));

    QCOMPARE(readFile(folder + "/mine.txt"), QByteArray("keep"));
    QCOMPARE(readFile(folder + "/libtavrisol.so"), QByteArray("core"));
    QCOMPARE(readFile(folder + "/data/libapp.so"), QByteArray("app"));
    QCOMPARE(readFile(folder + "/.hidden"), QByteArray("h"));
    QVERIFY(QFileInfo(folder + "/BrisenDesk").isExecutable());
    // The script writes one argument a line, so splitting at line breaks gives the argument list
    // back. Empty parts are skipped because of the final line break, which means that an empty
    // argument would go unnoticed here.
    QCOMPARE(QString::fromUtf8(readFile(folder + "/args.txt")).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{"--service-control", "create-service-with-rollback", "BrisenDesk", folder + "/BrisenDesk"}));
    QCOMPARE(installer->installPath(), folder);
    QVERIFY(installer->printerInstalled());
    // The copy that runs from the recorded folder is the installation; the one in bin/ is not.
    QVERIFY(!installer->isInstalled());
    // Shares the configuration folder, and so the record, with the first installer. Only the
    // program folder differs, and that alone decides whether a copy counts as the installed one.
    CoreInstaller installedCopy({program.config(), folder}, "BrisenDesk");
    QVERIFY(installedCopy.isInstalled());

    // Compared byte for byte, which holds as long as the temporary path contains no character that
    // the entry would escape.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=BrisenDesk\nExec=\"" + folder.toUtf8() +
                             "/BrisenDesk\"\nTerminal=false\nCategories=Network;RemoteAccess;\n";
    const QString menu = m_home.filePath(QStringLiteral("data/applications/BrisenDesk.desktop"));
    const QString desktop = m_home.filePath(QStringLiteral("Desktop/BrisenDesk.desktop"));
    QCOMPARE(readFile(menu), entry);
    QCOMPARE(readFile(desktop), entry);
    // Many desktops start an entry lying on the desktop only if it is executable; in the
    // applications folder the bit is not needed.
    QVERIFY(QFileInfo(desktop).isExecutable());
    QVERIFY(!QFileInfo(menu).isExecutable());
  }

  // Starts from empty data and Desktop folders, which cleanup() provides, so an entry found here
  // was made by this installation.
  void onlyTheChosenEntriesAreMade() {
    FakeProgram program;
    QVERIFY(program.make());
    const QString folder = program.root.filePath(QStringLiteral("T/BrisenDesk"));
    auto installer = program.installer();
    QCOMPARE(installErrorOf([&] { installer->installMe(" desktopicon", folder.toStdString()); }), QStringLiteral("no error"));
    QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("data/applications/BrisenDesk.desktop"))));
    QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("Desktop/BrisenDesk.desktop"))));
    QVERIFY(!installer->printerInstalled());
  }

  // A copy that fails part way leaves the former installation whole: no file of the new copy, none
  // of the staging, the user's own files in place.
  void aFailedReinstallKeepsTheFormerCopy() {
    FakeProgram program;
    QVERIFY(program.make());
    const QString folder = program.root.filePath(QStringLiteral("T/BrisenDesk"));
    // The same five files that make() puts in bin/, so each of them would show if the failed copy
    // had replaced it.
    const QStringList old{"BrisenDesk", "exit-code", "libtavrisol.so", "data/libapp.so", ".hidden"};
    for (const QString& name : old) QVERIFY(writeFile(folder + u'/' + name, "old"));
    QVERIFY(writeFile(folder + "/mine.txt", "keep"));
    // A link to nothing cannot be copied as the file it names; it sits in data/, after the files above.
    QVERIFY(QFile::link(program.root.filePath(QStringLiteral("gone")), program.bin() + "/data/zz-broken.so"));
    auto installer = program.installer();
    QVERIFY(installErrorOf([&] { installer->installMe("", folder.toStdString()); }).startsWith(QStringLiteral("Cannot copy")));
    for (const QString& name : old) QCOMPARE(readFile(folder + u'/' + name), QByteArray("old"));
    QCOMPARE(readFile(folder + "/mine.txt"), QByteArray("keep"));
    // Hidden names are listed too, to catch a leftover staging folder. The order is by character
    // code: the dot, then the capital B, then small letters. There is no args.txt either, so the
    // registration was never reached.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             (QStringList{".hidden", "BrisenDesk", "data", "exit-code", "libtavrisol.so", "mine.txt"}));
    // What the path is without a record is left open; it just must not be the folder that failed.
    QVERIFY(installer->installPath() != folder); // not recorded
  }

  // A service that cannot be registered fails the installation with the program's exit code; the
  // copied files stay.
  void aFailedServiceRegistrationFails() {
    FakeProgram program;
    // The 5 is copied with the other files, so the installed script returns it when asked to
    // register the service, and it has to reappear in the message as "error 5".
    QVERIFY(program.make(5));
    const QString folder = program.root.filePath(QStringLiteral("T/BrisenDesk"));
    auto installer = program.installer();
    QCOMPARE(installErrorOf([&] { installer->installMe("", folder.toStdString()); }),
             QStringLiteral("The service could not be registered: error 5"));
    QVERIFY(QFile::exists(folder + "/data/libapp.so"));
  }

  // Held, the installer starts nothing and says what it would have started.
  void heldProgramsAreOnlyLogged() {
    FakeProgram program;
    QVERIFY(program.make());
    auto installer = program.installer();
    QVERIFY(installer->programsHeld());
    // This is the actual check: Qt Test fails a test whose announced message does not arrive. It
    // must stand before the call, and the pattern also fixes which program would have been
    // started, the one in bin/.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("running without installing: held, not starting .*/bin/BrisenDesk"));
    installer->runWithoutInstall();
  }

  // The Exec line quotes the program and escapes what a desktop entry reserves.
  void desktopEntriesQuoteThePath_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/B D/BrisenDesk" << "Exec=\"/opt/B D/BrisenDesk\"";
    // Two rules apply in turn. Quoting puts a backslash before a quote, backquote, dollar sign or
    // backslash; the string rule of desktop files then doubles each backslash. So the quote,
    // backquote and dollar sign end up behind two backslashes, and the single backslash becomes
    // four.
    QTest::newRow("reserved") << "/o\"p`t$/B\\D/x" << "Exec=\"/o\\\\\"p\\\\`t\\\\$/B\\\\\\\\D/x\"";
    // A lone percent sign would start a field code such as %f, so it is written twice.
    QTest::newRow("percent") << "/opt/100%/x" << "Exec=\"/opt/100%%/x\"";
  }
  void desktopEntriesQuoteThePath() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // Looks for one whole line equal to the expected text, so anything left over before or after
    // the quoted path fails too.
    const QString entry = QString::fromStdString(CoreInstaller::desktopEntry("BrisenDesk", program));
    QVERIFY2(entry.split(u'\n').contains(exec), qPrintable(entry));
  }
  void controlCharactersMakeNoEntry() {
    // A line break in the path would end the Exec line and turn the rest into a second key, so the
    // path is refused rather than escaped.
    QVERIFY(installErrorOf([] { CoreInstaller::desktopEntry("BrisenDesk", QStringLiteral("/opt/a\nExec=evil")); })
                .contains(QStringLiteral("A desktop entry cannot name this program")));
  }

  // ---- updating

  void urlsAreVerified_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("answer"); // "ok": the URL itself
    QTest::newRow("https at a listed host") << "https://dl.example/app-2.0.bin" << "ok";
    // The host is compared without regard to case, but the URL comes back as it was written,
    // capitals included.
    QTest::newRow("host in another case") << "https://DL.example/app-2.0.bin" << "ok";
    // Plain http passes for the loopback address, which is what lets the tests below download from
    // a local server. The address still has to be in the host list.
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/app.bin" << "ok";
    // The host is a listed one, so only the scheme can be the reason for the refusal.
    QTest::newRow("http elsewhere") << "http://dl.example/app.bin" << "error:The update URL must use https";
    QTest::newRow("another scheme") << "ftp://dl.example/app.bin" << "error:The update URL must use https";
    QTest::newRow("an unlisted host") << "https://evil.example/app.bin" << "error:The update URL is not at an update host of this build";
    QTest::newRow("credentials") << "https://u:p@dl.example/app.bin" << "error:The update URL may not carry credentials";
    // A file name is needed because the update is staged under it: app-2.0.bin goes to
    // "update/app-2.0.bin".
    QTest::newRow("no file") << "https://dl.example/" << "error:The update URL names no file";
    QTest::newRow("no URL") << "not a url" << "error:The update URL is not valid";
  }
  void urlsAreVerified() {
    QFETCH(QString, url);
    QFETCH(QString, answer);
    // verify() does not throw: it returns either the URL or a text starting with "error:", so
    // callers must look at the result before using it as a URL.
    const std::string verified = CoreUpdater::verify(url.toStdString(), {"dl.example", "127.0.0.1"});
    QCOMPARE(QString::fromStdString(verified), answer == QLatin1String("ok") ? url : answer);
  }
  // An empty list allows no host at all, rather than any. The "unverified" rows below use this to
  // have a good URL refused.
  void noHostsVerifyNothing() {
    QCOMPARE(QString::fromStdString(CoreUpdater::verify("https://dl.example/a.bin", {})),
             QStringLiteral("error:The update URL is not at an update host of this build"));
  }
  // The suffix goes on the path, before the query. Added to the end of the URL it would change the
  // query instead, giving "t=1.sha256".
  void theDigestSitsBesideThePath() {
    QCOMPARE(QString::fromStdString(CoreUpdater::digestUrl("https://dl.example/a.bin?t=1")),
             QStringLiteral("https://dl.example/a.bin.sha256?t=1"));
  }

  // A download runs to its end with its size known; forgotten by "remove-downloader", its file stays
  // for "update-me", which stages it in the installation's "update/" when its digest matches.
  void downloadsVerifiesAndStages() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    QByteArray bytes(1000, '\0');
    // Gives varied binary content: index 36 holds 252, index 37 wraps from 259 to 3. Zero bytes
    // occur as well, so a download treated as text or cut short would not compare equal.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    server.addRelease(QStringLiteral("/download/app-2.0.bin"), bytes);
    QTemporaryDir dir;
    const QString install = dir.filePath(QStringLiteral("install"));
    Events events;
    // The install folder is not created here, so staging has to make it together with its
    // "update/". The callback tells the updater where the installation is; std::nullopt stands for
    // none.
    CoreUpdater updater(dir.filePath(QStringLiteral("downloads")), events.poster(), [install] { return std::optional(install); });
    const std::string url = server.url(QStringLiteral("/download/app-2.0.bin")).toStdString();

    updater.download(url, {"127.0.0.1"});
    // Checked without waiting, so the event must be posted before download() returns. Ids start at
    // "1". The type is ordered_json, whose objects are equal only with their keys in the same
    // order, so the order written here counts too.
    QCOMPARE(events.last(), (json{{"name", "download-new-version"}, {"id", "1"}}));
    // The macro keeps processing events while it retries, which the transfer needs; a plain
    // comparison would look too early.
    QTRY_COMPARE(dataOf(updater, "1"), (json{{"total_size", 1000}, {"downloaded_size", 1000}, {"finished", true}}));
    updater.remove("1");
    QCOMPARE(QString::fromStdString(updater.data("1")), QStringLiteral("error:Downloader not found"));
    // Files are looked up by URL, not by id, which is why updateMe() can still find one whose
    // downloader has been removed.
    QVERIFY(updater.downloadedFile(url));

    // The build's key may be written in hex as well as in base64.
    const QByteArray hexKey = QByteArray::fromBase64(server.releasePublicKey().toLatin1()).toHex();
    updater.updateMe(url, {"127.0.0.1"}, hexKey.toStdString());
    // Success shows only in the staged file. Until that exists readFile() returns an empty array,
    // so the comparison simply keeps trying.
    QTRY_COMPARE(readFile(install + "/update/app-2.0.bin"), bytes);
    // The single event is the one that download() posted.
    QCOMPARE(events.size(), size_t(1)); // success posts nothing
    QCOMPARE(server.requestsTo(QStringLiteral("/download/app-2.0.bin.sha256")).size(), 1);
    QCOMPARE(server.requestsTo(QStringLiteral("/download/app-2.0.bin.sig")).size(), 1);
  }

  // The download goes through the user's proxy, as every request of the core does.
  void downloadsGoThroughTheProxy() {
    loopback::HoldingServer proxy;
    QVERIFY(proxy.isListening());
    QTemporaryDir dir;
    Events events;
    CoreUpdater updater(dir.filePath(QStringLiteral("downloads")), events.poster(), [] { return std::optional<QString>(); });
    updater.setProxy("http://127.0.0.1:" + std::to_string(proxy.port()), "", "");
    // Names under .invalid never resolve, so a direct connection could not work and the test
    // depends on no outside host.
    updater.download("https://update.brisen.invalid/download/app.bin", {"update.brisen.invalid"});
    // An empty line ends the request's header; waiting for it keeps the next check from seeing
    // half a request.
    QTRY_VERIFY(proxy.received().contains("\r\n\r\n"));
    // For https, an HTTP proxy is asked to open a tunnel with CONNECT, given the host by name and
    // the default port 443.
    QVERIFY2(proxy.received().startsWith("CONNECT update.brisen.invalid:443 HTTP/1.1\r\n"), proxy.received().constData());
  }

  void aWrongDigestStagesNothing() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    // Sixty-four hex digits have the form of a SHA-256 digest, so this one passes as well-formed
    // and fails only when compared with the file. A malformed digest is a case of
    // updateMeFailures.
    server.addRelease(QStringLiteral("/download/app.bin"), QByteArray(1000, 'a'), QByteArray(64, '0'));
    QTemporaryDir dir;
    const QString install = dir.filePath(QStringLiteral("install"));
    Events events;
    CoreUpdater updater(dir.filePath(QStringLiteral("downloads")), events.poster(), [install] { return std::optional(install); });
    const std::string url = server.url(QStringLiteral("/download/app.bin")).toStdString();
    updater.download(url, {"127.0.0.1"});
    QTRY_COMPARE(dataOf(updater, "1").value("finished", false), true);
    // Taken before updateMe(), which drops the lookup when the digest differs. The optional may be
    // read because the wait above saw the download finish.
    const QString file = *updater.downloadedFile(url);
    updater.updateMe(url, {"127.0.0.1"}, server.releasePublicKey().toStdString());
    QTRY_COMPARE(events.size(), size_t(2));
    QCOMPARE(events.last(), (json{{"name", "update-me"}, {"error", "The download does not match its SHA-256 digest"}}));
    QVERIFY(!QFile::exists(install + "/update/app.bin"));
    // A file with a wrong digest is deleted and forgotten, so another try has to download it
    // again.
    QVERIFY(!QFile::exists(file));
    QVERIFY(!updater.downloadedFile(url));
  }

  void updateMeFailures_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("error");
    QTest::newRow("not installed") << "not installed" << "The program is not installed";
    QTest::newRow("never downloaded") << "no download" << "No finished download of this URL";
    QTest::newRow("no digest published") << "no digest" << "The SHA-256 digest of the download could not be fetched";
    QTest::newRow("a digest that is none") << "bad digest" << "The published SHA-256 digest is malformed";
    QTest::newRow("an unverified URL") << "unverified" << "The update URL is not at an update host of this build";
    QTest::newRow("no key in the build") << "no key" << "This build has no key to check updates with";
    QTest::newRow("a key that is none") << "bad key" << "This build has no key to check updates with";
    QTest::newRow("no signature published") << "no signature" << "The signature of the download could not be fetched";
    QTest::newRow("a signature that is none") << "bad signature" << "The published signature is malformed";
    // The digest matches (it comes from the same host), the signature is another key's.
    QTest::newRow("signed with another key") << "other key" << "The download is not signed with this build's update key";
    QTest::newRow("a signature of other bytes") << "other bytes" << "The download is not signed with this build's update key";
  }
  void updateMeFailures() {
    QFETCH(QString, situation);
    QFETCH(QString, error);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    // Without a digest of its own the release gets the matching one, so every row but "bad digest"
    // starts from a release that would pass.
    server.addRelease(QStringLiteral("/download/app.bin"), QByteArray(10, 'a'),
                      situation == QLatin1String("bad digest") ? std::optional<QByteArray>("xyz") : std::nullopt);
    // These routes take the place of answers that addRelease() has set up, so they have to follow
    // it.
    if (situation == QLatin1String("no digest"))
      server.setRoute("GET", QStringLiteral("/download/app.bin.sha256"), {404, {}, QByteArray()});
    if (situation == QLatin1String("no signature"))
      server.setRoute("GET", QStringLiteral("/download/app.bin.sig"), {404, {}, QByteArray()});
    if (situation == QLatin1String("bad signature"))
      server.setRoute("GET", QStringLiteral("/download/app.bin.sig"), {200, {}, QByteArray("c2lnbmF0dXJl")});
    // Signed with the server's own key, but over ten times 'b' while the release is ten times 'a'.
    // Key and form are right, and only the check against the downloaded bytes can fail.
    if (situation == QLatin1String("other bytes"))
      server.setRoute("GET", QStringLiteral("/download/app.bin.sig"),
                      {200, {}, server.releaseSignature(QByteArray(10, 'b')).toBase64()});
    std::string key = server.releasePublicKey().toStdString();
    if (situation == QLatin1String("no key")) key.clear();
    if (situation == QLatin1String("bad key")) key = "not a key";
    // A second, short-lived server supplies a valid key that did not sign this release.
    if (situation == QLatin1String("other key")) key = loopback::ApiServer().releasePublicKey().toStdString();
    QTemporaryDir dir;
    Events events;
    const bool installed = situation != QLatin1String("not installed");
    // Captures by reference, so "installed" and "dir" have to be declared before the updater in
    // order to outlive it.
    CoreUpdater updater(dir.filePath(QStringLiteral("downloads")), events.poster(), [&]() -> std::optional<QString> {
      if (!installed) return std::nullopt;
      return dir.filePath(QStringLiteral("install"));
    });
    const std::string url = server.url(QStringLiteral("/download/app.bin")).toStdString();
    if (situation != QLatin1String("no download")) {
      updater.download(url, {"127.0.0.1"});
      QTRY_COMPARE(dataOf(updater, "1").value("finished", false), true);
    }
    // The count is 0 in the "no download" row and 1 in the others, where download() has posted its
    // event. In either case updateMe() must add exactly one.
    const size_t before = events.size();
    // The download above used the proper host list; only this call gets an empty one. That shows
    // that updateMe() verifies the URL again instead of relying on the earlier check.
    updater.updateMe(url, situation == QLatin1String("unverified") ? std::vector<std::string>{} : std::vector<std::string>{"127.0.0.1"},
                     key);
    QTRY_COMPARE(events.size(), before + 1);
    QCOMPARE(events.last(), (json{{"name", "update-me"}, {"error", error.toStdString()}}));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("install/update/app.bin"))));
    // A file whose signature failed is gone; one that could not be checked stays for another try.
    const bool refused = situation == QLatin1String("other key") || situation == QLatin1String("other bytes");
    // After "bad digest" or "no signature", for example, the file is kept, since nothing was held
    // against its bytes; after "other key" it is not. In the "no download" row there never was
    // one.
    QCOMPARE(bool(updater.downloadedFile(url)), !refused && situation != QLatin1String("no download"));
  }

  void downloadFailures_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("an unverified URL") << "unverified";
    QTest::newRow("the server answers 404") << "404";
  }
  // Covers two ways of failing. A refused URL is reported by an event and gets no id; a transfer
  // that fails later has an id and reports through data().
  void downloadFailures() {
    QFETCH(QString, situation);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    QTemporaryDir dir;
    Events events;
    CoreUpdater updater(dir.filePath(QStringLiteral("downloads")), events.poster(), [] { return std::optional<QString>(); });
    const std::string url = server.url(QStringLiteral("/download/missing.bin")).toStdString();
    if (situation == QLatin1String("unverified")) {
      updater.download(url, {});
      QCOMPARE(events.last(), (json{{"name", "download-new-version"}, {"error", "The update URL is not at an update host of this build"}}));
      return;
    }
    updater.download(url, {"127.0.0.1"});
    QTRY_COMPARE(dataOf(updater, "1").value("error", std::string()), std::string("The server answered 404"));
    // The default is true, so a missing "finished" key fails here as well. Where a test waits for
    // the end of a download the default is false, and a missing key just means waiting on.
    QCOMPARE(dataOf(updater, "1").value("finished", true), false);
    QVERIFY(QDir(dir.filePath(QStringLiteral("downloads"))).isEmpty());
  }

  // Cancelled, a downloader is gone at once and its file with it, finished or not.
  void cancelForgetsAndDeletes() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.addRelease(QStringLiteral("/download/app.bin"), QByteArray(1000, 'a'));
    QTemporaryDir dir;
    Events events;
    CoreUpdater updater(dir.filePath(QStringLiteral("downloads")), events.poster(), [] { return std::optional<QString>(); });
    const std::string url = server.url(QStringLiteral("/download/app.bin")).toStdString();
    updater.download(url, {"127.0.0.1"});
    QTRY_COMPARE(dataOf(updater, "1").value("finished", false), true);
    // Remembered before the cancel, because afterwards the updater no longer gives the path.
    const QString file = *updater.downloadedFile(url);
    QVERIFY(QFile::exists(file));
    // Unlike remove(), which keeps the file for updateMe(), this drops the id, the lookup by URL
    // and the file.
    updater.cancel("1");
    QCOMPARE(QString::fromStdString(updater.data("1")), QStringLiteral("error:Downloader not found"));
    QVERIFY(!updater.downloadedFile(url));
    // The lookups above must fail at once, while the deletion on disk is given time.
    QTRY_VERIFY(!QFile::exists(file));
  }
};

// The moc output is included right after this, because the Q_OBJECT class is defined in this
// source file and not in a header.
BRISEN_TEST_GUILESS_MAIN(TestCoreInstall)
#include "test_core_install.moc"
