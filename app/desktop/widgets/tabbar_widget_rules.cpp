/*
 * Decides what the tab strip shows and does, from values the caller passes in, and carries out the
 * window operations behind its buttons. onVisibilityChanged maintains the caller's list of hidden
 * keys, which dropDownShown and dropDownEntries then read against the current tabs. Buttons act
 * through a TabWindowOps, picked by windowOpsFor from the window type, and toggleMaximize and
 * closeWindowByButton run their steps on it as coroutines. Questions to the core pass through
 * askCore, which turns a missing bridge or an exception into a fallback value.
 */
#include "desktop/widgets/tabbar_widget_rules.h"

#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "native/window_manager.h"
#include "plugins/casement/casement.h"
#include "foundation/owned_sleep.h"

#include <QApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcTabStripRules, "brisen.shell.tabs.strip")

namespace tabbar {

bool isMainWindow(DesktopTabType type) {
  return type == DesktopTabType::main || type == DesktopTabType::cm || type == DesktopTabType::install;
}

namespace {
// Narrower than isMainWindow: the cm type is driven through the window manager too, but it gets
// the 28-high strip and keeps it in the compatible UI mode with a single tab.
bool isMainOrInstall(DesktopTabType type) { return type == DesktopTabType::main || type == DesktopTabType::install; }
} // namespace

int barHeight(DesktopTabType type) { return isMainOrInstall(type) ? kMainBarHeight : kStripHeight; }
int tabHeight(DesktopTabType type) { return barHeight(type); }

bool stripShown(DesktopTabType type, int tabCount, bool showTabBar, bool compatibleUiMode) {
  if (!showTabBar) return false;
  return !(compatibleUiMode && isMainOrInstall(type) && tabCount == 1);
}

bool tabListShown(DesktopTabType type, int tabCount) {
  if (type == DesktopTabType::install) return false;
  return !(type == DesktopTabType::main && tabCount == 1);
}

namespace {
bool hasTab(const std::vector<TabInfo>& tabs, const QString& key) {
  return std::any_of(tabs.begin(), tabs.end(), [&key](const TabInfo& tab) { return tab.key == key; });
}
} // namespace

// A fraction of exactly 0.75 counts as visible, 0.74 as hidden. The visible path returns before
// the clean-up, so keys of closed tabs can linger; readers of the list have to match it against
// the tabs.
void onVisibilityChanged(QStringList& invisibleTabKeys, const QString& key, std::optional<double> visibleFraction,
                         const std::vector<TabInfo>& tabs) {
  if (!visibleFraction || *visibleFraction >= kVisibleFraction) {
    invisibleTabKeys.removeAll(key);
    return;
  }
  if (!invisibleTabKeys.contains(key)) invisibleTabKeys.append(key);
  // This runs after the append, so a late report for a tab that has already closed is taken out
  // again at once.
  invisibleTabKeys.removeIf([&tabs](const QString& k) { return !hasTab(tabs, k); });
}

bool dropDownShown(DesktopTabType type, const std::vector<TabInfo>& tabs, const QStringList& invisibleTabKeys) {
  switch (type) {
  case DesktopTabType::remoteScreen:
  case DesktopTabType::fileTransfer:
  case DesktopTabType::viewCamera:
  case DesktopTabType::portForward:
  case DesktopTabType::cm: break;
  default: return false;
  }
  if (tabs.size() <= 1) return false;
  // Testing the list for emptiness would not do, since it may hold nothing but keys of closed
  // tabs.
  return std::any_of(invisibleTabKeys.begin(), invisibleTabKeys.end(),
                     [&tabs](const QString& key) { return hasTab(tabs, key); });
}

std::vector<DropDownEntry> dropDownEntries(const std::vector<TabInfo>& tabs, const QStringList& invisibleTabKeys,
                                           const std::function<QString(const TabInfo&)>& labelOf) {
  std::vector<DropDownEntry> entries;
  // Walking the tabs and not the keys gives tab order and skips stale keys. With tabs A, B and C
  // and the keys of C and A hidden, the entries read "1. A" and "3. C".
  for (size_t i = 0; i < tabs.size(); ++i) {
    const TabInfo& tab = tabs[i];
    if (!invisibleTabKeys.contains(tab.key)) continue;
    const QString label = labelOf ? labelOf(tab) : tab.label;
    // The label is filled in last, so a "%1" inside it stays as text and is not taken for a
    // placeholder.
    entries.push_back({tab.key, QStringLiteral("%1. %2").arg(i + 1).arg(label), bool(tab.onClose)});
  }
  return entries;
}

bool dividerAfter(int index, int selected, int tabCount) {
  if (index < 0 || index >= tabCount) return false;
  // With four tabs and tab 2 selected, dividers follow tabs 0 and 3 but not 1 and 2. The last tab
  // can have one too.
  return index != selected && index + 1 != selected;
}

DoubleClickDetector::DoubleClickDetector(Clock clock) : m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// With a limit of 500, clicks at 0, 300 and 600 answer false, true and true, as the second click
// is also the reference for the third. Clicks exactly 500 apart are not a double click.
bool DoubleClickDetector::click(int64_t doubleClickTimeMs) {
  const int64_t now = m_clock();
  const bool isDouble = m_lastClickMs && now - *m_lastClickMs < doubleClickTimeMs;
  m_lastClickMs = now;
  return isDouble;
}

// Take three tabs 100 wide, with middles at 50, 150 and 250. Dragging tab 0 to 260 passes 150 and
// 250 and lands at 2; dragging tab 2 to 40 lands at 0. An index outside the spans comes back
// unchanged.
int dropIndexFor(double pointerX, int draggedIndex, const std::vector<TabSpan>& spans) {
  const int count = int(spans.size());
  if (draggedIndex < 0 || draggedIndex >= count) return draggedIndex;
  int target = draggedIndex;
  // Rightwards: past the middle of each following tab; leftwards: before the middle of each earlier one.
  for (int i = draggedIndex + 1; i < count; ++i) {
    // Spans are in strip order, so the first middle not passed ends the search.
    if (pointerX > spans[size_t(i)].left + spans[size_t(i)].width / 2) target = i;
    else break;
  }
  if (target != draggedIndex) return target;
  for (int i = draggedIndex - 1; i >= 0; --i) {
    if (pointerX < spans[size_t(i)].left + spans[size_t(i)].width / 2) target = i;
    else break;
  }
  return target;
}

std::optional<int> indexAfterKey(TabKeyMove move, int selected, int tabCount) {
  if (tabCount <= 0) return std::nullopt;
  const int current = std::clamp(selected, 0, tabCount - 1);
  int next = current;
  switch (move) {
  // Adding tabCount - 1 steps back without going negative: from tab 0 of 3, (0 + 2) % 3 gives 2.
  case TabKeyMove::previous: next = (current + tabCount - 1) % tabCount; break;
  case TabKeyMove::next: next = (current + 1) % tabCount; break;
  case TabKeyMove::first: next = 0; break;
  case TabKeyMove::last: next = tabCount - 1; break;
  }
  // The comparison uses the selection as given, not the clamped one. With a selection of -1,
  // "first" therefore still answers 0, while a lone selected tab gives no move.
  if (next == selected) return std::nullopt;
  return next;
}

bool shouldConfirmClose(int tabCount, bool confirmOptionOn) { return tabCount > 1 && confirmOptionOn; }

namespace {

// The window can end while a strip still holds these operations. The guarded pointer turns that
// into an exception, thrown by the call itself before a task is returned.
class MainWindowOps : public TabWindowOps {
public:
  explicit MainWindowOps(WindowManager& window) : m_window(&window) {}
  QCoro::Task<bool> isMaximized() override { return window().isMaximized(); }
  QCoro::Task<void> maximize() override { return window().maximize(); }
  QCoro::Task<void> unmaximize() override { return window().unmaximize(); }
  QCoro::Task<void> minimize() override { return window().minimize(); }
  QCoro::Task<void> close() override { return window().close(); }
  QCoro::Task<void> startDragging() override { return window().startDragging(); }

private:
  WindowManager& window() {
    if (!m_window) throw std::runtime_error("the window has ended");
    return *m_window;
  }
  QPointer<WindowManager> m_window;
};

class SessionWindowOps : public TabWindowOps {
public:
  SessionWindowOps(Casement& casement, int windowId) : m_casement(&casement), m_windowId(windowId) {}
  QCoro::Task<bool> isMaximized() override { return controller().isMaximized(); }
  QCoro::Task<void> maximize() override { return controller().maximize(); }
  QCoro::Task<void> unmaximize() override { return controller().unmaximize(); }
  QCoro::Task<void> minimize() override { return controller().minimize(); }
  QCoro::Task<void> close() override { return controller().close(); }
  QCoro::Task<void> startDragging() override { return controller().startDragging(); }

private:
  // The controller is fetched anew for each operation, from the window id fixed at construction.
  WindowControllerMainImpl controller() {
    if (!m_casement) throw std::runtime_error("the window has ended");
    return m_casement->controller(m_windowId);
  }
  QPointer<Casement> m_casement;
  int m_windowId;
};

} // namespace

std::shared_ptr<TabWindowOps> windowOpsFor(AppContext& app, DesktopTabType type) {
  if (isMainWindow(type)) return std::make_shared<MainWindowOps>(app.windowManager());
  return std::make_shared<SessionWindowOps>(Casement::forEngine(app.engine()), app.currentWindowId().value_or(-1));
}

namespace {
// The fallback takes the type that `ask` returns, so both paths give the deduced return type the
// same answer. That is why doubleClickTimeMs casts the core's value to int.
template <class F> auto askCore(AppContext& app, const char* what, F ask, decltype(ask(std::declval<TavrisolImpl&>())) otherwise) {
  if (!app.platformFFI().hasBridge()) return otherwise;
  try {
    return ask(app.platformFFI().ffiBind());
  } catch (const std::exception& e) {
    qCDebug(lcTabStripRules) << what << "failed:" << e.what();
    return otherwise;
  }
}
} // namespace

bool isIncomingOnlyBuild(AppContext& app) {
  return askCore(app, "isIncomingOnly", [](TavrisolImpl& core) { return core.isIncomingOnly(); }, false);
}

bool isSingleDirectionBuild(AppContext& app) {
  // Both questions share one call, so a failure in either makes the whole answer false.
  return askCore(app, "isIncomingOnly/isOutgoingOnly",
                 [](TavrisolImpl& core) { return core.isIncomingOnly() || core.isOutgoingOnly(); }, false);
}

bool isSettingsDisabled(AppContext& app) {
  return askCore(app, "isDisableSettings", [](TavrisolImpl& core) { return core.isDisableSettings(); }, false);
}

int doubleClickTimeMs(AppContext& app) {
  return askCore(app, "getDoubleClickTime", [](TavrisolImpl& core) { return int(core.getDoubleClickTime()); },
                 QApplication::doubleClickInterval());
}

// The operations come by reference, so the caller must keep them alive until the task ends. The
// answer is the state that was asked for; it is not read back from the window.
QCoro::Task<bool> toggleMaximize(TabWindowOps& window) {
  // Awaited apart from the condition: GCC 12 leaks a task awaited inside an if.
  const bool maximized = co_await window.isMaximized();
  if (maximized) {
    co_await window.unmaximize();
    co_return false;
  }
  co_await window.maximize();
  co_return true;
}

// The parameters are taken by value so that the coroutine owns them across its waits. Without a
// question it goes straight to the wait. A failure of the question is caught here, but one from
// close() reaches whoever awaits the task.
QCoro::Task<bool> closeWindowByButton(std::shared_ptr<TabWindowOps> window, CloseQuestion onWindowCloseButton,
                                      QPointer<QObject> frame) {
  if (onWindowCloseButton) {
    bool close = false;
    try {
      close = co_await onWindowCloseButton();
    } catch (const std::exception& e) {
      // A question that fails keeps the window: closing it would lose what the user has open.
      qCWarning(lcTabStripRules).noquote() << "onWindowCloseButton failed:" << e.what();
      co_return false;
    }
    if (!close) co_return false;
  }
  // One turn later, so that the dialog that answered has gone before the window closes.
  const bool waited = co_await sleepOwnedBy(std::move(frame), std::chrono::milliseconds(0));
  if (!waited) co_return false;
  co_await window->close();
  co_return true;
}

} // namespace tabbar
