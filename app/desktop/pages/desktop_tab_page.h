#pragma once
// The main window's tab page: a DesktopTab over the main window's controller, which starts with the
// Home tab; its tail opens the Settings tab.

#include <QString>
#include <QWidget>

#include <optional>

class AppContext;
class DesktopTab;

// The main window's controller and frame, with the Home tab, made once when the window starts (the
// page itself may be built again).
void installDesktopTabPage(AppContext& app);

class DesktopTabPage : public QWidget {
  Q_OBJECT
public:
  static constexpr const char* kGeneralSettings = "general";

  explicit DesktopTabPage(AppContext& app, QWidget* parent = nullptr);

  DesktopTab* tab() const { return m_tab; }

  // Adds the Settings tab opened at the page, or selects it when it is there (keeping its page).
  static void onAddSetting(AppContext& app, const QString& initialPage = QLatin1String(kGeneralSettings));

private:
  DesktopTab* m_tab;
};
