#pragma once
// The main window's tab page: a DesktopTab over the main window's controller, which starts with the
// Home tab; its tail opens the Settings tab.

#include "desktop/pages/desktop_setting_page.h"

#include <QString>
#include <QWidget>

#include <optional>

class AppContext;
class DesktopTab;
class FFI;

// The main window's controller and frame, with the Home tab, made once when the window starts (the
// page itself may be built again). `ffi` is the window's app-wide session object; the settings pages
// opened from the tabs run on `settingTiming`.
void installDesktopTabPage(AppContext& app, FFI& ffi, const SettingPageTiming& settingTiming = {});

class DesktopTabPage : public QWidget {
  Q_OBJECT
public:
  static constexpr const char* kGeneralSettings = "general";

  DesktopTabPage(AppContext& app, FFI& ffi, SettingPageTiming settingTiming = {}, QWidget* parent = nullptr);

  // Adds the Settings tab opened at the page, or selects it when it is there (keeping its page). A new
  // page is made with `ffi` and runs on `timing`.
  static void onAddSetting(AppContext& app, FFI& ffi, const SettingPageTiming& timing,
                           const QString& initialPage = QLatin1String(kGeneralSettings));

private:
  DesktopTab* m_tab;

  DesktopTab* tab() const { return m_tab; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static DesktopTab* tab(const DesktopTabPage& self) { return self.tab(); }
  };
};
