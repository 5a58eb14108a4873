#pragma once
// The main window's Home tab: the own side on the left (own id and one-time password, tips, the
// account card, one help card at a time) and the connection page on the right. It also does the
// main window's background work of the tab: the one-second poll of the own id, the core's last
// error and the stop-service option, whose flag it registers for the status line.

#include "desktop/pages/desktop_setting_page.h"
#include "foundation/rx.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class AppContext;
class FFI;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SessionClock;
class SessionTimer;

// What chooses the one help card.
struct HelpCardInputs {
  bool customClient = false;
  bool incomingOnly = false;
  bool outgoingOnly = false;
  bool disableInstallation = false;
  bool installed = false;
  bool installedLowerVersion = false;
  bool updateCardClosed = false;
  QString updateUrl;
  QString uriPrefix;
  QString lastError;
  QString appName;
  QString newVersion;
};

// The card the rules give, with its texts as shown (translated).
struct HelpCard {
  enum class Kind { none, update, error, install, upgrade, quit };
  Kind kind = Kind::none;
  QString title;
  QString text;
  QString button;
  QString help; // the underlined line under the button
  QUrl link; // what the help line opens
  bool closeButton = false;
  bool viaUpdateFlow = false; // the button runs the update flow rather than opening the download page
};

// The first rule that applies: update, error, installation, the incoming-only "Quit", nothing.
HelpCard chooseHelpCard(const HelpCardInputs& inputs, const std::function<QString(const QString&)>& translate);

// The release notes of a version: the version is one percent-encoded path segment.
QUrl releaseNotesUrl(const QString& version);
QUrl downloadPageUrl();

class DesktopHomePage : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPollInterval{1000};
  static constexpr int kLeftPaneWidth = 200;
  static constexpr int kIncomingOnlyLeftPaneWidth = 280;
  // Where the connection side's parts still fit: the window is kept at least this large.
  static constexpr int kRightPaneMinWidth = 360;
  static constexpr int kMinHeight = 360;
  static constexpr std::chrono::milliseconds kWindowFitDelay{300};

  struct Options {
    std::shared_ptr<SessionClock> clock; // null: the window's Qt timers
    std::function<void(const QUrl&)> openUrl; // null: the window's URL launcher
    // The account card under the password board; null: the account's own card.
    std::function<QWidget*(AppContext&)> buildAccountCard;
    // The update flow of an installed copy, given the update URL; null: handleUpdate.
    std::function<void(const QString& updateUrl)> handleUpdate;
    // What the settings pages it opens run on.
    SettingPageTiming settingTiming;
  };

  // `ffi` is the window's app-wide session object: its server model and account fill the left pane.
  DesktopHomePage(AppContext& app, FFI& ffi, Options options = {}, QWidget* parent = nullptr);
  ~DesktopHomePage() override;

  // One run of the one-second poll.
  QCoro::Task<void> poll();

  // The incoming-only window follows its left column's size.
  void updateWindowSize();
  // The window can be made no smaller than what this page's parts need (its tab strip included).
  void keepWindowLargeEnough();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void rebuildLeftPane();
  void fillLeftColumn(QVBoxLayout* column);
  QWidget* buildTip();
  QWidget* buildIDBoard();
  QWidget* buildPasswordBoard();
  QWidget* buildHelpCards(const QString& updateUrl);
  QWidget* buildInstallCard(const HelpCard& card);
  HelpCardInputs helpCardInputs(const QString& updateUrl);
  void runHelpCardAction(HelpCard::Kind kind, const QString& updateUrl);
  void scheduleNextPoll(std::chrono::milliseconds delay);
  void scheduleWindowFit();
  void openUrl(const QUrl& url);
  void openSettings(const QString& initialPage);
  void switchSettingsTo(SettingsTabKey key);

  AppContext& m_app;
  FFI& m_ffi;
  Options m_options;
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<SessionTimer> m_pollTimer;
  std::shared_ptr<Rx<bool>> m_stopService;
  Rx<bool> m_block{false};
  QString m_lastError;
  bool m_updateCardClosed = false;
  bool m_incomingOnly = false;
  bool m_outgoingOnly = false;
  HelpCard m_helpCard;
  QSize m_incomingOnlyHomeSize;
  QWidget* m_leftPane = nullptr;
  QScrollArea* m_leftScroll = nullptr;
  QPointer<QWidget> m_leftColumn;
  QWidget* m_rightPane = nullptr;

  // The card the left pane shows now.
  HelpCard currentHelpCard() const { return m_helpCard; }
  QWidget* leftPane() const { return m_leftPane; }
  QWidget* rightPane() const { return m_rightPane; }

  Rx<bool>& stopService() { return *m_stopService; }
  Rx<bool>& blocked() { return m_block; }
  QString lastError() const { return m_lastError; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static HelpCard currentHelpCard(const DesktopHomePage& self) { return self.currentHelpCard(); }
    static QWidget* leftPane(const DesktopHomePage& self) { return self.leftPane(); }
    static QWidget* rightPane(const DesktopHomePage& self) { return self.rightPane(); }
    static Rx<bool>& stopService(DesktopHomePage& self) { return self.stopService(); }
    static Rx<bool>& blocked(DesktopHomePage& self) { return self.blocked(); }
    static QString lastError(const DesktopHomePage& self) { return self.lastError(); }
  };
};
