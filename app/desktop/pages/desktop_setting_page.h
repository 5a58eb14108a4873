#pragma once
// The main window's Settings tab: the title and the list of settings tabs on the left, one page per
// tab on the right. Which tabs exist is decided once per window from the core's build flags. While
// remote users may not change this computer's settings, the page refuses input during an incoming
// video session and right after remote mouse input.

#include "foundation/rx.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppContext;
class FFI;
class PreventMouseKey;
class QStackedWidget;
class QVBoxLayout;
class SessionClock;
class SessionTimer;

enum class SettingsTabKey { general, safety, network, display, account, printer, about };
// "general", "safety", ...
QString settingsTabName(SettingsTabKey key);
// "SettingsTabKey.general"
QString toString(SettingsTabKey key);
std::optional<SettingsTabKey> settingsTabKeyFromName(const QString& name);

// What the tab list depends on: the core's build flags and its built-in options.
struct SettingsBuild {
  bool outgoingOnly = false;
  bool incomingOnly = false;
  bool disableSettings = false;
  bool disableAccount = false;
  std::function<QString(const QString& key)> buildinOption;
};
QList<SettingsTabKey> settingsTabKeysFor(const SettingsBuild& build);
// The window's tab list, asked of the core on first use and kept in the window's container (a
// QList<SettingsTabKey> under kSettingsTabKeysTag).
inline const QString kSettingsTabKeysTag = QStringLiteral("settingsTabKeys");
const QList<SettingsTabKey>& settingsTabKeys(AppContext& app);

// The time the page runs on: its timers and the wall clock in ms since the epoch (the core's mouse
// time is one). Empty: Qt's timers and the system clock. The main window's start hands it to the
// pages that open the settings (WindowStartOptions).
struct SettingPageTiming {
  std::shared_ptr<SessionClock> clock;
  std::function<qint64()> wallMs;
  // Runs the "rebuild every window" step of a language change; empty: reloadAllWindows.
  std::function<QCoro::Task<void>(AppContext&)> reloadAllWindows;
};

// What switch2page finds of an open page: its selected tab and its page jump.
struct SettingPageController {
  std::function<void(int index)> jumpToPage;
};

class DesktopSettingPage : public QWidget {
  Q_OBJECT
public:
  static inline const QString kTabKeyTag = QStringLiteral("settingPageTabKey");
  static inline const QString kControllerTag = QStringLiteral("settingPageController");
  static constexpr int kTabListWidth = 200;

  // The account, general and security tabs read the window's app-wide session object `ffi`.
  DesktopSettingPage(AppContext& app, FFI& ffi, SettingsTabKey initialPage, SettingPageTiming timing = {},
                     QWidget* parent = nullptr);
  ~DesktopSettingPage() override;

  // Shows the Settings tab at the key: brings an open page to the front and selects the key, or
  // opens a new page there (made with `ffi` and `timing`). Nothing for a tab this build hides.
  static void switch2page(AppContext& app, FFI& ffi, const SettingPageTiming& timing, SettingsTabKey key);

  // Selects the tab as a tap on its list entry does.
  void selectTab(SettingsTabKey key);

  // Pages pushed over the settings (the keyboard shortcuts page) and the way back from the top one.
  void pushPage(QWidget* page);
  void popPage();
  QWidget* pushedPage() const;
  // The settings page a widget is shown in, if any.
  static DesktopSettingPage* of(QWidget* inside);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QWidget* buildTabList();
  void showPage(int index);
  QWidget* makeTabPage(SettingsTabKey key);
  void followVideoBlock();
  void scheduleCanBeBlocked(std::chrono::milliseconds delay);
  QCoro::Task<void> refreshCanBeBlocked();

  AppContext& m_app;
  FFI& m_ffi;
  SettingPageTiming m_timing;
  QList<SettingsTabKey> m_keys;
  std::shared_ptr<Rx<SettingsTabKey>> m_selectedTab;
  std::shared_ptr<SettingPageController> m_controller;
  Rx<bool> m_block{false};
  Rx<bool> m_canBeBlocked{false};
  std::unique_ptr<SessionTimer> m_canBeBlockedTimer;
  QStackedWidget* m_stack = nullptr;
  QList<QWidget*> m_slots;
  QVBoxLayout* m_listLayout = nullptr;
  QWidget* m_content = nullptr;
  PreventMouseKey* m_videoGuard = nullptr;
  QWidget* m_videoMask = nullptr;
  QStackedWidget* m_routes = nullptr;
  int m_current = -1;

  // The page shown for the selected tab.
  QWidget* currentTabPage() const;

  SettingsTabKey selectedTab() const { return m_selectedTab->value(); }
  Rx<bool>& blockFlag() { return m_block; }
  Rx<bool>& canBeBlockedFlag() { return m_canBeBlocked; }
  // Whether the page takes input now (neither block applies).
  bool isBlocked() const;
  QWidget* videoMask() const { return m_videoMask; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* currentTabPage(const DesktopSettingPage& self) { return self.currentTabPage(); }
    static SettingsTabKey selectedTab(const DesktopSettingPage& self) { return self.selectedTab(); }
    static Rx<bool>& blockFlag(DesktopSettingPage& self) { return self.blockFlag(); }
    static Rx<bool>& canBeBlockedFlag(DesktopSettingPage& self) { return self.canBeBlockedFlag(); }
    static bool isBlocked(const DesktopSettingPage& self) { return self.isBlocked(); }
    static QWidget* videoMask(const DesktopSettingPage& self) { return self.videoMask(); }
  };
};
