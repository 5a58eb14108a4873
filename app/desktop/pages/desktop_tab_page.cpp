/*
 * Builds the main window's row of tabs and opens the settings in it. installDesktopTabPage sets up
 * the tab frame, gives it the Home tab and, in incoming-only builds, hooks tab selection to the
 * window's size. The DesktopTabPage constructor looks that frame up and installs it only when it
 * is missing, so a page built again shows the same tabs. The settings button and onAddSetting both
 * go through the frame's controller, and failures while opening the settings end in the log.
 */
#include "desktop/pages/desktop_tab_page.h"

#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "common/shell_utils.h"
#include "widgets/drag_to_resize_area.h"
#include "common/window_titles.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "native/window_manager.h"

#include <QLabel>
#include <QPointer>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcDesktopTabPage, "brisen.shell.tabs.main")

namespace {

// These strings serve as tab keys as well as labels: the sizing handler compares the selected key
// with kHome, and onAddSetting looks for an open tab under kSettings.
const QString kHome = QStringLiteral("Home");
const QString kSettings = QStringLiteral("Settings");

bool isIncomingOnly(AppContext& app) { return tabbar::isIncomingOnlyBuild(app); }
bool settingsDisabled(AppContext& app) { return tabbar::isSettingsDisabled(app); }

TabInfo homeTab(AppContext& app, FFI& ffi, const SettingPageTiming& settingTiming) {
  TabInfo tab;
  tab.key = kHome;
  tab.label = kHome;
  tab.selectedIcon = tabIconFromAsset(QStringLiteral("assets/home.svg"));
  tab.unselectedIcon = tabIconFromAsset(QStringLiteral("assets/home_outlined.svg"));
  tab.closable = false;
  tab.page = new DesktopHomePage(app, ffi, {.settingTiming = settingTiming});
  return tab;
}

// The frameless main window's border that resizes it (except in the compatible UI mode): as wide
// as the window's state says, so none while maximised or full screen.
QWidget* mainWindowFrame(AppContext& app, QWidget* content) {
  // In the compatible mode the content itself is returned, so the caller adds whatever comes back
  // to its layout without asking which case applied.
  if (kUseCompatibleUiMode(app)) return content;
  auto startResizing = [context = QPointer<AppContext>(&app)](ResizeEdge edge) {
    if (context)
      startDetached(context->windowManager().startResizing(edge), lcDesktopTabPage(), "starting to resize the window");
  };
  StateGlobal& state = app.stateGlobal();
  auto* area = new DragToResizeArea(content, state.resizeEdgeSize(),
                                    std::vector<ResizeEdge>(windowManagerEnableResizeEdges.begin(),
                                                            windowManagerEnableResizeEdges.end()),
                                    std::move(startResizing));
  // The constructor above took the width of this moment; here the observable itself is handed
  // over, so the border follows later changes such as maximising.
  area->followBorderWidth(state.resizeEdgeSize);
  return area;
}

} // namespace

void installDesktopTabPage(AppContext& app, FFI& ffi, const SettingPageTiming& settingTiming) {
  DesktopTabFrame& frame = DesktopTabFrame::install(app, DesktopTabType::main);
  RemoteCountState::init(app.container());
  DesktopTabController& controller = frame.controller();
  TabInfo home = homeTab(app, ffi, settingTiming);
  // The page pointer has to be read before the next line moves the tab into the controller.
  frame.keepPage(home.page);
  controller.add(std::move(home));
  // The handler is set after Home was added, so that first add cannot run it and the starting size
  // is left alone.
  if (isIncomingOnly(app)) {
    // The incoming-only home is a small fixed window; its settings a resizable larger one.
    controller.onSelected = [context = QPointer<AppContext>(&app)](const QString& key) {
      if (!context) return;
      // Key "Home" gives the home size and a window that cannot be resized; any other key, such as
      // "Settings", gives the settings size and a resizable one.
      const bool home = key == kHome;
      const QSize size = home ? getIncomingOnlyHomeSize() : getIncomingOnlySettingsSize();
      // The coroutine lambda captures nothing and gets its values as parameters: parameters are
      // copied into the coroutine's frame, while captures would vanish with the temporary lambda
      // at the first suspension.
      startDetached(
          [](AppContext* app, QSize size, bool resizable) -> QCoro::Task<void> {
            co_await app->windowManager().setSize(size);
            co_await setResizable(*app, resizable);
          }(context.data(), size, !home),
          lcDesktopTabPage(), "sizing the incoming-only window");
    };
  }
}

DesktopTabPage::DesktopTabPage(AppContext& app, FFI& ffi, SettingPageTiming settingTiming, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DesktopTabPage"));
  DesktopTabFrame* frame = DesktopTabFrame::of(app);
  if (!frame) {
    installDesktopTabPage(app, ffi, settingTiming);
    frame = DesktopTabFrame::of(app);
  }
  DesktopTabOptions options;
  if (!isIncomingOnly(app) && !settingsDisabled(app)) {
    // The timing is moved into the button's callback, so this has to come after the install above,
    // which still reads it. The callback keeps a plain pointer to `ffi`, which must therefore
    // outlive the button.
    auto* settings = new ActionIcon(app, {.message = QStringLiteral("Settings"),
                                          .asset = QStringLiteral("assets/tabbar_settings.svg"),
                                          .onTap = [context = QPointer<AppContext>(&app), ffi = &ffi,
                                                    timing = std::move(settingTiming)] {
                                            // An open Settings tab is only selected: it keeps its page.
                                            if (context) onAddSetting(*context, *ffi, timing);
                                          }});
    settings->setObjectName(QStringLiteral("settingsButton"));
    options.tail = settings;
  }
  m_tab = new DesktopTab(app, *frame, std::move(options), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mainWindowFrame(app, m_tab));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

// The initial page counts only when a new tab is made; with the settings already open it is
// ignored. DesktopSettingPage::switch2page is the way to reach a certain settings tab in an open
// page.
void DesktopTabPage::onAddSetting(AppContext& app, FFI& ffi, const SettingPageTiming& timing, const QString& initialPage) {
  try {
    DesktopTabFrame* frame = DesktopTabFrame::of(app);
    if (!frame) throw std::runtime_error("the main window has no tabs");
    DesktopTabController& controller = frame->controller();
    TabInfo tab;
    if (controller.widget(kSettings)) {
      // Only selected: the open settings keep their page.
      tab.key = kSettings;
      // A tab carrying nothing but its key is enough here, because the controller already has the
      // label, icons and page.
      controller.add(std::move(tab));
      return;
    }
    tab.key = kSettings;
    tab.label = kSettings;
    tab.selectedIcon = tabIconFromAsset(QStringLiteral("assets/build.svg"));
    tab.unselectedIcon = tabIconFromAsset(QStringLiteral("assets/build_outlined.svg"));
    tab.closable = true;
    // A name that is no settings tab falls back to general: "safety" opens the safety tab,
    // "nonsense" the general one.
    QWidget* page = new DesktopSettingPage(app, ffi, settingsTabKeyFromName(initialPage).value_or(SettingsTabKey::general),
                                           timing);
    tab.page = page;
    frame->keepPage(page);
    controller.add(std::move(tab));
  } catch (const std::exception& e) {
    qCWarning(lcDesktopTabPage).noquote() << "onAddSetting failed:" << e.what();
  }
}

#include "moc_desktop_tab_page.cpp"
