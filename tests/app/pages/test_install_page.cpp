// The install window's page against the stand-in core, on a clock driven by hand: the options it
// starts with, the folder choice, the checks of the chosen folder and their dialogs, the hand-over
// to the core and a failed one, the printer check's time limit, and how the window closes. The
// core's own installing is scripted away here (its tests and the end-to-end test run it).
#include "widgets/custom_alert_dialog.h"
#include "context/app_context.h"
#include "desktop/pages/install_page.h"
#include "desktop/widgets/install_directory_confirmation.h"
#include "generated_bridge/tavrisol_impl.h"
#include "main/window_start.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace install_page_test {

bool touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

struct InstallWindow : DialogWindow {
  InstallWindow() : InstallWindow(std::make_shared<ManualClock>()) {}
  std::shared_ptr<ManualClock> clock;
  QStringList chosen; // the folders the chooser will answer, in turn; "" cancels
  QStringList startedAt; // where the chooser was asked to open, in turn
  QStringList opened;

  bool startPage() { return start() && waitUntil([this] { return body() != nullptr; }); }
  InstallPageBody* body() const { return host.findChild<InstallPageBody*>(); }

private:
  // The window's start hands the page the test's clock, chooser and URL opener.
  explicit InstallWindow(std::shared_ptr<ManualClock> time)
      : DialogWindow({QStringLiteral("--install")}, startOptions(time, this)), clock(std::move(time)) {}
  static WindowStartOptions startOptions(std::shared_ptr<ManualClock> time, InstallWindow* self) {
    WindowStartOptions start;
    start.installPage.clock = std::move(time);
    start.installPage.openUrl = [self](const QUrl& url) { self->opened << url.toString(); };
    start.installPage.chooseFolder = [self](QString startFolder) -> QCoro::Task<std::optional<QString>> {
      self->startedAt << startFolder;
      const QString next = self->chosen.isEmpty() ? QString() : self->chosen.takeFirst();
      if (next.isEmpty()) co_return std::nullopt;
      co_return next;
    };
    return start;
  }

public:
  QPushButton* button(const char* name) const { return host.findChild<QPushButton*>(QLatin1String(name)); }
  QWidget* option(const char* name) const { return host.findChild<QWidget*>(QLatin1String(name)); }
  bool ticked(const char* name) const { return option(name)->findChild<QCheckBox*>()->isChecked(); }
  QString path() const { return InstallPageBody::TestAccess::pathField(*body())->text(); }
  void setPath(const QString& path) { InstallPageBody::TestAccess::pathField(*body())->setText(path); }
  CustomAlertDialog* dialogNamed(const char* name) const {
    for (CustomAlertDialog* frame : dialogs())
      if (frame->objectName() == QLatin1String(name)) return frame;
    return nullptr;
  }
  QString warningLine() const {
    auto* line = host.findChild<InstallDirectoryWarning*>();
    return line && line->isVisible() ? line->text() : QString();
  }
};

} // namespace install_page_test

using namespace install_page_test;

class TestInstallPage : public QObject {
  Q_OBJECT
  StandInCore core;
  QTemporaryDir m_data;

private slots:
  void initTestCase() {
    QVERIFY(m_data.isValid());
    // The folder the core proposes lies under the user's data folder: this test's.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
  }
  void init() { core.reset(); }
  void cleanup() {
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
    QDir(m_data.path()).removeRecursively();
    QDir().mkpath(m_data.path());
  }

  // ---- what the page starts with

  void optionsTheCoreProposes_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("startMenu");
    QTest::addColumn<bool>("desktopIcon");
    QTest::addColumn<bool>("printer");
    QTest::newRow("desktop only") << R"({"STARTMENUSHORTCUTS":"0","DESKTOPSHORTCUTS":"1","PRINTER":"0"})" << false << true << false;
    QTest::newRow("empty") << "{}" << true << true << false;
    QTest::newRow("no JSON object") << "[0]" << true << true << false;
    QTest::newRow("numbers are no texts") << R"({"STARTMENUSHORTCUTS":0})" << true << true << false;
  }
  void optionsTheCoreProposes() {
    QFETCH(QString, options);
    QFETCH(bool, startMenu);
    QFETCH(bool, desktopIcon);
    QFETCH(bool, printer);
    InstallWindow w;
    core.scriptSync("install_install_options", nlohmann::ordered_json::array({options.toStdString(), true}).dump());
    QVERIFY(w.startPage());
    QCOMPARE(w.ticked("startMenuOption"), startMenu);
    QCOMPARE(w.ticked("desktopIconOption"), desktopIcon);
    QCOMPARE(w.ticked("printerOption"), printer);
    QCOMPARE(w.path(), m_data.filePath(QStringLiteral("BrisenDesk")));
    QCOMPARE(w.option("printerOption")->findChild<QLabel*>(QStringLiteral("optionLabel"))->text(),
             QStringLiteral("Install Brisen Viri Printer"));
    QVERIFY(w.button("runWithoutInstall"));
  }

  void theArgumentsNameTheOptionsOn_data() {
    QTest::addColumn<bool>("startMenu");
    QTest::addColumn<bool>("desktopIcon");
    QTest::addColumn<bool>("printer");
    QTest::addColumn<QString>("arguments");
    QTest::newRow("all") << true << true << true << " startmenu desktopicon printer";
    QTest::newRow("printer only") << false << false << true << " printer";
    QTest::newRow("none") << false << false << false << "";
    QTest::newRow("menu and desktop") << true << true << false << " startmenu desktopicon";
  }
  void theArgumentsNameTheOptionsOn() {
    QFETCH(bool, startMenu);
    QFETCH(bool, desktopIcon);
    QFETCH(bool, printer);
    QFETCH(QString, arguments);
    QCOMPARE(installArguments(startMenu, desktopIcon, printer), arguments);
  }

  // A click on the row flips its option; not while the controls are off.
  void optionRowsFlip() {
    InstallWindow w;
    QVERIFY(w.startPage());
    QTest::mouseClick(w.option("startMenuOption"), Qt::LeftButton);
    QVERIFY(!w.body()->startMenu());
    QVERIFY(!w.ticked("startMenuOption"));
    w.body()->controlsEnabled.set(false);
    QTest::mouseClick(w.option("startMenuOption"), Qt::LeftButton);
    QVERIFY(!w.body()->startMenu());
    QVERIFY(!w.button("acceptAndInstall")->isEnabled());
    QVERIFY(!w.button("changePath")->isEnabled());
  }

  void theBuildMayHideRunWithoutInstall() {
    InstallWindow w;
    core.scriptSync("install_show_run_without_install", "[true, true]");
    QVERIFY(w.startPage());
    QVERIFY(!w.button("runWithoutInstall"));
    QVERIFY(w.button("acceptAndInstall"));
  }

  void theAgreementLinkOpensItsPage() {
    InstallWindow w;
    QVERIFY(w.startPage());
    w.button("agreementLink")->click();
    // The agreement's own page, not the privacy statement's.
    QCOMPARE(w.opened, QStringList{QStringLiteral("https://brisendesk.example/eula")});
    QCOMPARE(w.button("agreementLink")->toolTip(), w.opened.front());
  }

  // ---- the folder

  void aChosenFolderGetsTheAppsName() {
    InstallWindow w;
    QVERIFY(w.startPage());
    const QString before = w.path();
    w.chosen = QStringList{QString(), m_data.filePath(QStringLiteral("T"))};
    w.button("changePath")->click();
    core.drain();
    QCOMPARE(w.path(), before); // cancelled
    w.button("changePath")->click();
    QTRY_COMPARE(w.path(), m_data.filePath(QStringLiteral("T/BrisenDesk")));
    // The chooser opens at the folder the field proposes each time.
    QCOMPARE(w.startedAt, (QStringList{before, before}));
    w.chosen = QStringList{QString()};
    w.button("changePath")->click();
    QTRY_COMPARE(w.startedAt.size(), 3);
    QCOMPARE(w.startedAt.last(), m_data.filePath(QStringLiteral("T/BrisenDesk")));
  }

  // What the chosen folder holds decides: a missing or empty folder installs at once, one with
  // entries (a lone hidden one too) asks first.
  void theFolderDecides_data() {
    QTest::addColumn<QString>("content"); // "", "none" (missing), or a file name inside
    QTest::addColumn<bool>("warned");
    QTest::newRow("missing") << "none" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a file") << "readme.txt" << true;
    QTest::newRow("a lone hidden file") << ".hidden" << true;
  }
  void theFolderDecides() {
    QFETCH(QString, content);
    QFETCH(bool, warned);
    const QString folder = m_data.filePath(QStringLiteral("T/App"));
    if (content != QLatin1String("none")) QDir().mkpath(folder);
    if (!content.isEmpty() && content != QLatin1String("none")) QVERIFY(touch(folder + u'/' + content));
    InstallWindow w;
    QVERIFY(w.startPage());
    w.setPath(folder);
    if (warned) QTRY_COMPARE(w.warningLine(), QStringLiteral("The folder is not empty. Choose an empty folder or a new one."));
    core.scriptPosts("install_install_me", "[]"); // the core's answer never comes: it ends the process
    w.button("acceptAndInstall")->click();
    if (warned) {
      QTRY_VERIFY(w.dialogNamed("directoryWarning"));
      CustomAlertDialog* warning = w.dialogNamed("directoryWarning");
      QCOMPARE(warning->findChild<QLabel*>(QStringLiteral("directoryMessage"))->text(),
               QStringLiteral("The folder is not empty. Choose an empty folder or a new one.\n") + folder);
      QCOMPARE(buttonTexts(warning), (QStringList{"Cancel", "Continue"}));
      QVERIFY(!w.button("acceptAndInstall")->isEnabled());
      QCOMPARE(core.calls("install_install_me"), 0);
      buttonNamed(warning, QStringLiteral("Continue"))->click();
    }
    QTRY_COMPARE(core.calls("install_install_me"), 1);
    QCOMPARE(QString::fromStdString(core.lastArgs("install_install_me")),
             QString::fromStdString(nlohmann::ordered_json::array({" startmenu desktopicon", folder.toStdString()}).dump()));
    QVERIFY(w.body()->busy());
    QVERIFY(!w.button("cancelInstall")->isEnabled());
    QVERIFY(!w.button("acceptAndInstall")->isEnabled());
    QVERIFY(w.host.findChild<QProgressBar*>(QStringLiteral("installProgress"))->isVisible());
  }

  // "Cancel" in the warning gives the controls back and installs nothing.
  void aRefusedWarningGivesTheControlsBack() {
    const QString folder = m_data.filePath(QStringLiteral("T/App"));
    QVERIFY(touch(folder + "/x"));
    InstallWindow w;
    QVERIFY(w.startPage());
    w.setPath(folder);
    w.button("acceptAndInstall")->click();
    QTRY_VERIFY(w.dialogNamed("directoryWarning"));
    buttonNamed(w.dialogNamed("directoryWarning"), QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(w.button("acceptAndInstall")->isEnabled());
    QVERIFY(w.button("cancelInstall")->isEnabled());
    QCOMPARE(core.calls("install_install_me"), 0);
  }

  // A file where the folder should be cannot be inspected: the error, and no installation.
  void aFileInTheFoldersPlaceIsAnError() {
    const QString file = m_data.filePath(QStringLiteral("T/App"));
    QVERIFY(touch(file));
    InstallWindow w;
    QVERIFY(w.startPage());
    MessageLog log;
    w.setPath(file);
    QTRY_VERIFY(w.warningLine().startsWith(QStringLiteral("Error: ")));
    w.button("acceptAndInstall")->click();
    QTRY_VERIFY(w.dialogNamed("directoryError"));
    QCOMPARE(buttonTexts(w.dialogNamed("directoryError")), QStringList{"OK"});
    QVERIFY(w.dialogNamed("directoryError")->findChild<QLabel*>(QStringLiteral("directoryMessage"))->text().contains(file));
    QVERIFY(log.count(QStringLiteral("Failed to inspect installation directory: ")) >= 1);
    buttonNamed(w.dialogNamed("directoryError"), QStringLiteral("OK"))->click();
    QTRY_VERIFY(w.button("acceptAndInstall")->isEnabled());
    QCOMPARE(core.calls("install_install_me"), 0);
  }

  // Reinstalling over the current installation is no reason to warn, however the path is written.
  void theCurrentInstallationIsNoWarning_data() {
    QTest::addColumn<QString>("written");
    QTest::newRow("as proposed") << "";
    QTest::newRow("with a trailing slash and a dot") << "/./";
    QTest::newRow("another case") << "CASE";
  }
  void theCurrentInstallationIsNoWarning() {
    QFETCH(QString, written);
    QVERIFY(core.setFact("installed", "true"));
    const QString proposed = m_data.filePath(QStringLiteral("BrisenDesk"));
    QVERIFY(touch(proposed + "/BrisenDesk"));
    InstallWindow w;
    QVERIFY(w.startPage());
    QCOMPARE(w.path(), proposed);
    // POSIX names keep their case: another case is another folder, here a missing one.
    if (written == QLatin1String("CASE")) w.setPath(proposed.toUpper());
    else if (!written.isEmpty()) w.setPath(proposed + written);
    core.scriptPosts("install_install_me", "[]");
    w.button("acceptAndInstall")->click();
    QTRY_COMPARE(core.calls("install_install_me"), 1);
    QVERIFY(!w.dialogNamed("directoryWarning"));
    QCOMPARE(w.warningLine(), QString());
  }

  // A failed hand-over is logged and shown, and the page is usable again, Cancel included.
  void aFailedInstallationGivesEverythingBack() {
    InstallWindow w;
    QVERIFY(w.startPage());
    MessageLog log;
    w.setPath(m_data.filePath(QStringLiteral("new/App")));
    core.scriptPosts("install_install_me", js("[[1, 'EXECUTE_ASYNC', 'Cannot create /x', null]]"));
    w.button("acceptAndInstall")->click();
    QTRY_VERIFY(w.dialogNamed("directoryError"));
    QCOMPARE(w.dialogNamed("directoryError")->findChild<QLabel*>(QStringLiteral("directoryMessage"))->text(),
             QStringLiteral("Cannot create /x"));
    QVERIFY(!w.body()->busy());
    QVERIFY(w.button("acceptAndInstall")->isEnabled());
    QVERIFY(w.button("cancelInstall")->isEnabled());
    QCOMPARE(log.count(QStringLiteral("Failed to install: Cannot create /x")), 1);
  }

  // ---- the printer check

  // The printer option stays ticked only for a driver that is installed; a silent core unticks it
  // after five seconds. Meanwhile the controls are off and the bar runs.
  void thePrinterCheck_data() {
    QTest::addColumn<QString>("answer"); // none: silence
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("logged");
    QTest::newRow("installed") << "true" << true << "";
    QTest::newRow("not installed") << "false" << false << "";
    QTest::newRow("another answer") << "maybe" << false << "Failed to check printer installation status: maybe";
    QTest::newRow("silent") << "" << false << "Failed to check printer installation status: no answer within 5000 ms";
  }
  void thePrinterCheck() {
    QFETCH(QString, answer);
    QFETCH(bool, ticked);
    QFETCH(QString, logged);
    MessageLog log;
    InstallWindow w;
    core.scriptSync("install_install_options", nlohmann::ordered_json::array({R"({"PRINTER":"1"})", true}).dump());
    core.scriptPosts("main_get_common", "[]");
    QVERIFY(w.startPage());
    QVERIFY(w.body()->busy());
    QVERIFY(!w.body()->controlsEnabled());
    QVERIFY(w.body()->cancelEnabled());
    QVERIFY(w.ticked("printerOption"));
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_common")), QStringLiteral("[\"is-printer-installed\"]"));
    if (!answer.isEmpty()) {
      core.post(core.lastPort("main_get_common"), nlohmann::ordered_json::array({0, answer.toStdString()}).dump());
      QTRY_VERIFY(!w.body()->busy());
    } else {
      w.clock->advance(4999ms);
      QVERIFY(w.body()->busy());
      w.clock->advance(1ms);
      QVERIFY(!w.body()->busy());
    }
    QCOMPARE(w.ticked("printerOption"), ticked);
    QVERIFY(w.body()->controlsEnabled());
    if (!logged.isEmpty()) QCOMPARE(log.count(logged), 1);
    // A late answer changes nothing.
    w.clock->advance(10s);
    QCOMPARE(w.ticked("printerOption"), ticked);
  }

  // ---- closing

  void cancelClosesTheWindow() {
    InstallWindow w;
    QVERIFY(w.startPage());
    QVERIFY(w.host.isVisible());
    w.button("cancelInstall")->click();
    QTRY_VERIFY(!w.host.isVisible());
  }
};

BRISEN_TEST_MAIN(TestInstallPage)
#include "test_install_page.moc"
