#pragma once
// The tab strip's rules without a widget: when the strip and its tab list show, which tabs count as
// scrolled out of view and what the drop-down of hidden tabs lists, the double click on the strip,
// where a dragged tab lands, the keyboard's moves, when closing asks first, and the window
// operations behind the strip's buttons. The strip's widgets only route events here.

#include "models/desktop_tab_controller.h"

#include <QString>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppContext;

namespace tabbar {

inline constexpr int kStripHeight = 28;
// Main and install windows: a 27-high bar over a 1-high divider.
inline constexpr int kMainBarHeight = 27;
inline constexpr int kTabIconSize = 18;
inline constexpr int kActionIconSize = 12;
inline constexpr int kActionBoxSize = 27;
inline constexpr int kDefaultMaxLabelWidth = 200;
inline constexpr int kDropDownEntryHeight = 32;
// A tab this much in view or more is not listed in the drop-down.
inline constexpr double kVisibleFraction = 0.75;
inline constexpr int kWheelDebounceMs = 50;
inline constexpr double kWheelFactor = 2.5;
inline constexpr int kWheelAnimationMs = 200;
inline constexpr int kRightMenuLifetimeMs = 300 * 1000;
inline constexpr int kTooltipDelayMs = 1000;

// Main, connection-manager and install windows are the process's own top-level window, driven
// through the window manager; every other window through the multi-window plugin.
bool isMainWindow(DesktopTabType type);
int barHeight(DesktopTabType type);
int tabHeight(DesktopTabType type);

// The strip is hidden in full screen, and in the compatible UI mode while a main or install window
// has a single tab (the native title bar serves then).
bool stripShown(DesktopTabType type, int tabCount, bool showTabBar, bool compatibleUiMode);
// The tab list is empty for a main window with only its home tab and for the install window.
bool tabListShown(DesktopTabType type, int tabCount);

// Tabs less than three quarters in view, by key. A report of the visible fraction (absent when the
// strip cannot tell, which counts as visible) updates the list; keys of tabs that are gone drop out
// whenever a tab is reported hidden.
void onVisibilityChanged(QStringList& invisibleTabKeys, const QString& key, std::optional<double> visibleFraction,
                         const std::vector<TabInfo>& tabs);

// The drop-down shows for session and connection-manager windows with several tabs, when one of the
// hidden keys still names a tab.
bool dropDownShown(DesktopTabType type, const std::vector<TabInfo>& tabs, const QStringList& invisibleTabKeys);

struct DropDownEntry {
  QString key;
  QString text;      // "<position among all tabs, from 1>. <label>"
  bool closable = false; // the tab has its own close action
  bool operator==(const DropDownEntry&) const = default;
};
// The hidden tabs in tab order; labelOf gives the shown label (the label getter's), else the label.
std::vector<DropDownEntry> dropDownEntries(const std::vector<TabInfo>& tabs, const QStringList& invisibleTabKeys,
                                           const std::function<QString(const TabInfo&)>& labelOf = {});

// A 1-wide divider follows a tab unless it or the next tab is selected.
bool dividerAfter(int index, int selected, int tabCount);

// Two clicks on the strip less than the double-click time apart maximise or restore the window.
// Every click becomes the reference for the next one.
class DoubleClickDetector {
public:
  using Clock = std::function<int64_t()>; // milliseconds

  explicit DoubleClickDetector(Clock clock = {});
  // True when this click completes a double click.
  bool click(int64_t doubleClickTimeMs);

private:
  Clock m_clock;
  std::optional<int64_t> m_lastClickMs;
};

// Where a dragged tab lands: the index of the tab whose middle the pointer has passed last, given
// the tabs' left edges and widths along the strip in tab order.
struct TabSpan {
  double left = 0;
  double width = 0;
};
int dropIndexFor(double pointerX, int draggedIndex, const std::vector<TabSpan>& spans);

// The keyboard on a strip with focus (reached with Tab; a click leaves the keyboard with the page,
// where a session's keys belong to the peer): Left and Right move the selection round the tabs,
// Home and End jump to the ends.
enum class TabKeyMove { previous, next, first, last };
std::optional<int> indexAfterKey(TabKeyMove move, int selected, int tabCount);

// Session windows ask before closing several tabs while the local option says so.
bool shouldConfirmClose(int tabCount, bool confirmOptionOn);

// What the strip's buttons do to the window: the window manager's window for main-class windows,
// the multi-window plugin's controller of the window's id for the others.
class TabWindowOps {
public:
  virtual ~TabWindowOps() = default;
  virtual QCoro::Task<bool> isMaximized() = 0;
  virtual QCoro::Task<void> maximize() = 0;
  virtual QCoro::Task<void> unmaximize() = 0;
  virtual QCoro::Task<void> minimize() = 0;
  virtual QCoro::Task<void> close() = 0;
  virtual QCoro::Task<void> startDragging() = 0;
};
std::shared_ptr<TabWindowOps> windowOpsFor(AppContext& app, DesktopTabType type);

// What the strip asks of the core, in this one place (the bridge's header is heavy). A window
// without its core, or a failing call, answers false or the platform's double-click time.
bool isIncomingOnlyBuild(AppContext& app);
bool isSingleDirectionBuild(AppContext& app); // incoming-only or outgoing-only
bool isSettingsDisabled(AppContext& app);
int doubleClickTimeMs(AppContext& app);

// Maximises a window that is not maximised, restores one that is; answers the new state.
QCoro::Task<bool> toggleMaximize(TabWindowOps& window);

// The close button: asks the window's callback first (false keeps the window; a failure too), then
// closes on the next turn of the event loop, once the answering dialog has gone, unless `frame` (the
// window's tab frame) went meanwhile. Answers whether the window was asked to close.
using CloseQuestion = std::function<QCoro::Task<bool>()>;
QCoro::Task<bool> closeWindowByButton(std::shared_ptr<TabWindowOps> window, CloseQuestion onWindowCloseButton,
                                      QPointer<QObject> frame);

} // namespace tabbar
