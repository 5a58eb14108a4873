#pragma once
// The install window's page: the folder to install into (always a sub-folder named after the app),
// the three install options, the licence note, and "Accept and Install", "Run without install" and
// "Cancel". The core does the installing; the page only checks the folder and hands it over.

#include "foundation/rx.h"
#include "native/window_manager.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppContext;
class DesktopTab;
class DesktopTabController;
class DesktopTabFrame;
class FFI;
class QHBoxLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SessionClock;
class SessionTimer;

// What the page runs on; the window's start gives them to the page it starts with.
struct InstallPageOptions {
  std::shared_ptr<SessionClock> clock; // the printer check's time limit; none: Qt's timers
  std::function<void(const QUrl&)> openUrl; // none: the window's URL launcher
  // The folder chosen from a start folder, none when cancelled; none given: the platform's chooser.
  std::function<QCoro::Task<std::optional<QString>>(QString startFolder)> chooseFolder;
};

// The licence agreement the page links to.
QUrl licenseAgreementUrl();

// " startmenu", " desktopicon", " printer", each present when its option is on, in that order.
QString installArguments(bool startMenu, bool desktopIcon, bool printer);

class InstallPageBody : public QWidget, private WindowListener {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPrinterCheckLimit{5000};

  // `ffi` is the window's app-wide session object, closed with the window.
  InstallPageBody(AppContext& app, FFI& ffi, InstallPageOptions options, QWidget* parent = nullptr);
  ~InstallPageBody() override;

  Rx<bool> startMenu{true};
  Rx<bool> desktopIcon{true};
  Rx<bool> printer{false};
  Rx<bool> busy{false};
  Rx<bool> controlsEnabled{true};
  Rx<bool> cancelEnabled{true};

  // "Accept and Install".
  QCoro::Task<void> install();
  // "Change Path".
  QCoro::Task<void> selectInstallPath();

private:
  void onWindowClose() override;
  QWidget* optionRow(Rx<bool>& value, const QString& label, const QString& name);
  QWidget* agreementBox();
  QWidget* actionRow();
  void placeWarning();
  void loadPrinterStatus();
  void finishPrinterCheck(bool installed);
  QCoro::Task<void> runInstallation(QString arguments, QString path);
  void openUrl(const QUrl& url);

  AppContext& m_app;
  FFI& m_ffi;
  InstallPageOptions m_options;
  std::unique_ptr<SessionTimer> m_printerTimer;
  QLineEdit* m_path = nullptr;
  QVBoxLayout* m_warningSlot = nullptr;
  QWidget* m_warning = nullptr;

  QLineEdit* pathField() const { return m_path; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QLineEdit* pathField(const InstallPageBody& self) { return self.pathField(); }
  };
};

class InstallPage : public QWidget {
  Q_OBJECT
public:
  InstallPage(AppContext& app, FFI& ffi, InstallPageOptions options = {}, QWidget* parent = nullptr);
  ~InstallPage() override;

private:
  AppContext& m_app;
  std::shared_ptr<DesktopTabController> m_controller;
  std::shared_ptr<DesktopTabFrame> m_frame;
  DesktopTab* m_tab = nullptr;
};
