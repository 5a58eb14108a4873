// End to end, offscreen, with the stand-in core doing the real work: the install page installs the
// build's program into a temporary folder (files, menu and desktop entries, the service registered
// by the installed program in a temporary service store), then the home page's "Update" downloads a
// release from the loopback API server, verifies it against its published digest and stages it in
// the installation; a wrong digest ends in "Update error". Nothing here leaves the test's folders.
#include "widgets/custom_alert_dialog.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/widgets/update_progress.h"
#include "generated_bridge/tavrisol_impl.h"
#include "main/window_start.h"

#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace install_update_test {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray releaseBytes() {
  QByteArray bytes(1000, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 31) & 0xff);
  return bytes;
}

// The command lines of the services in the store.
QStringList serviceCommandLines(const QString& store) {
  QStringList out;
  QDirIterator it(store, {QStringLiteral("*.json")}, QDir::Files);
  while (it.hasNext()) {
    const auto record = nlohmann::ordered_json::parse(readAll(it.next()).toStdString(), nullptr, false);
    if (record.is_object() && record.contains("command_line") && record["command_line"].is_string())
      out << QString::fromStdString(record["command_line"].get<std::string>());
  }
  return out;
}

struct MainWindow : DialogWindow {
  // The update card's button (an older card's may linger until it is deleted).
  QWidget* helpCardButton() const {
    for (QWidget* button : host.findChildren<QWidget*>(QStringLiteral("helpCardButton"))) {
      auto* label = button->findChild<QLabel*>();
      if (button->isVisible() && label && label->text() == QLatin1String("Update")) return button;
    }
    return nullptr;
  }
  CustomAlertDialog* dialogNamed(const char* name) const {
    for (CustomAlertDialog* frame : dialogs())
      if (frame->objectName() == QLatin1String(name)) return frame;
    return nullptr;
  }
};

} // namespace install_update_test

using namespace install_update_test;

class TestInstallUpdate : public QObject {
  Q_OBJECT
  StandInCore core;
  QTemporaryDir m_root;

  QString path(const char* part) const { return m_root.filePath(QLatin1String(part)); }
  QString installed() const { return path("T/BrisenDesk"); }

  // Starts the main window with an update URL of the server on the home page, the program counting as
  // installed and its build pinning the server's release key.
  bool startForUpdate(MainWindow& w, const loopback::ApiServer& server, const QString& url) {
    const std::string key = nlohmann::ordered_json(server.releasePublicKey().toStdString()).dump();
    if (!core.setFact("installed", "true") || !core.setFact("update-hosts", R"(["127.0.0.1"])") ||
        !core.setFact("update-public-key", key))
      return false;
    if (!w.start()) return false;
    // The start's own update check answers first (no URL); the card then follows the URL set here.
    if (!waitUntil([&] { return core.calls("main_get_software_update_url") == 1; }, 10000)) return false;
    core.drain();
    w.app->stateGlobal().updateUrl.set(url);
    return waitUntil([&] {
      auto* home = w.host.findChild<DesktopHomePage*>();
      return home && DesktopHomePage::TestAccess::currentHelpCard(*home).kind == HelpCard::Kind::update && DesktopHomePage::TestAccess::currentHelpCard(*home).viaUpdateFlow &&
             w.helpCardButton() && w.helpCardButton()->height() > 0;
    });
  }

private slots:
  void initTestCase() {
    QVERIFY(m_root.isValid());
    // Every place the installation writes is this test's: menu entries, the desktop, the services.
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", path("xdg").toUtf8());
    qputenv("BRISENDESK_SCM_DIR", path("services").toUtf8());
    qputenv("BRISENDESK_CONFIG_DIR", path("config").toUtf8());
    QDir().mkpath(path("xdg"));
    QFile dirs(path("xdg/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"" + path("Desktop").toUtf8() + "\"\n");
  }
  void init() { core.reset(); }
  void cleanup() {
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
  }
  void cleanupTestCase() {
    // The service the installation started runs until it is removed.
    if (QFileInfo(installed() + "/BrisenDesk").isExecutable())
      QProcess::execute(installed() + "/BrisenDesk", {QStringLiteral("--service-control"), QStringLiteral("remove"), QStringLiteral("BrisenDesk")});
  }

  void installsIntoAChosenFolder() {
    WindowStartOptions start;
    start.installPage.chooseFolder = [this](QString) -> QCoro::Task<std::optional<QString>> { co_return path("T"); };
    DialogWindow w({QStringLiteral("--install")}, start);
    QVERIFY(w.start());
    QVERIFY(core.setFact("printer_driver_supported", "true")); // a system that can take the driver
    QTRY_VERIFY(w.host.findChild<InstallPageBody*>());
    InstallPageBody* body = w.host.findChild<InstallPageBody*>();
    w.host.findChild<QPushButton*>(QStringLiteral("changePath"))->click();
    QTRY_COMPARE(InstallPageBody::TestAccess::pathField(*body)->text(), installed());
    QTest::mouseClick(w.host.findChild<QWidget*>(QStringLiteral("printerOption")), Qt::LeftButton);
    QVERIFY(body->startMenu() && body->desktopIcon() && body->printer());
    MessageLog log;
    w.host.findChild<QPushButton*>(QStringLiteral("acceptAndInstall"))->click();
    QTRY_VERIFY(body->busy());
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("the installation held, not starting")) == 1, 60000);

    // The program's folder, whole, runnable where it now is.
    QVERIFY(QFileInfo(installed() + "/BrisenDesk").isExecutable());
    QCOMPARE(QFileInfo(installed() + "/libtavrisol.so").size(), QFileInfo(qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so").size());
    QVERIFY(QFile::exists(installed() + "/data/libapp.so"));
    for (const char* entry : {"data/applications/BrisenDesk.desktop", "Desktop/BrisenDesk.desktop"})
      QVERIFY2(readAll(path(entry)).contains("Exec=\"" + installed().toUtf8() + "/BrisenDesk\""), entry);
    QCOMPARE(serviceCommandLines(path("services")), QStringList{"\"" + installed() + "/BrisenDesk\" --service"});
    // Registered and started: removed again at once, so that no service outlives the test.
    QCOMPARE(QProcess::execute(installed() + "/BrisenDesk", {QStringLiteral("--service-control"), QStringLiteral("remove"),
                                                              QStringLiteral("BrisenDesk")}),
             0);
    QCOMPARE(serviceCommandLines(path("services")), QStringList{});
    QCOMPARE(await(core_bridge(w).mainGetCommon(QStringLiteral("is-printer-installed"))), QStringLiteral("true"));
    QCOMPARE(core_bridge(w).installInstallPath(), installed());
    // The copy runs from where it now is, with its own core, and knows itself as the installation.
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    // A window folder of its own: a window of another program on this machine is not this one's.
    QDir().mkpath(path("runtime"));
    QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    program.setProcessEnvironment(environment);
    program.start(installed() + "/BrisenDesk", {});
    QByteArray output;
    QVERIFY(waitUntil(
        [&] {
          output += program.readAll();
          return output.contains("window ready:") || program.state() == QProcess::NotRunning;
        },
        60000));
    program.kill();
    program.waitForFinished(10000);
    QVERIFY2(output.contains("running as the installation in " + installed().toUtf8()), output.constData());
    QVERIFY2(output.contains("window ready:"), output.constData());
  }

  // "Update" on the home page: verified, downloaded with the bar running, the box counting down
  // 5 s, then staged in the installation after the digest matched.
  void updatesFromTheLoopbackServer() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.addRelease(QStringLiteral("/download/app-2.0.bin"), releaseBytes());
    MainWindow w;
    QVERIFY(startForUpdate(w, server, server.url(QStringLiteral("/download/app-2.0.bin"))));
    QTest::mouseClick(w.helpCardButton(), Qt::LeftButton);
    QAbstractButton* ok = nullptr;
    bool sawDownload = false;
    QVERIFY(waitUntil(
        [&] {
          sawDownload = sawDownload || w.dialogNamed("downloadDialog");
          ok = w.top() ? w.top()->findChild<QAbstractButton*>(QStringLiteral("okCountDownButton")) : nullptr;
          return ok != nullptr;
        },
        20000));
    QVERIFY(sawDownload);
    QVERIFY(ok->text().contains(QStringLiteral("(5s)")) || ok->text().contains(QStringLiteral("(4s)")));
    QCOMPARE(server.requestsTo(QStringLiteral("/download/app-2.0.bin")).size(), 1);
    const QString staged = installed() + "/update/app-2.0.bin";
    QVERIFY(!QFile::exists(staged));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(staged) == releaseBytes(), 15000);
    QCOMPARE(server.requestsTo(QStringLiteral("/download/app-2.0.bin.sha256")).size(), 1);
  }

  void aWrongDigestIsAnUpdateError() {
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.addRelease(QStringLiteral("/download/app-2.1.bin"), releaseBytes(), QByteArray(64, 'a'));
    MainWindow w;
    QVERIFY(startForUpdate(w, server, server.url(QStringLiteral("/download/app-2.1.bin"))));
    MessageLog log;
    QTest::mouseClick(w.helpCardButton(), Qt::LeftButton);
    QAbstractButton* ok = nullptr;
    QVERIFY(waitUntil(
        [&] { return w.top() && (ok = w.top()->findChild<QAbstractButton*>(QStringLiteral("okCountDownButton"))); }, 20000));
    ok->click();
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Update error: The download does not match its SHA-256 digest")) == 1, 15000);
    QTRY_COMPARE(buttonTexts(w.top()), (QStringList{"JumpLink", "Close"}));
    QVERIFY(!QFile::exists(installed() + "/update/app-2.1.bin"));
  }

private:
  static TavrisolImpl& core_bridge(DialogWindow& w) { return ::core(*w.app); }
};

BRISEN_TEST_MAIN(TestInstallUpdate)
#include "test_install_update.moc"
