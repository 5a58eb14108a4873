/*
 * Keeps the ordered tabs and the selected index of a window and makes the attached views follow
 * them. A selection goes through jumpToAlong, which changes the state in one update, schedules
 * follow 100 ms later for the page view and the strip, and then may call onSelected. Adding and
 * removing end in the same path, while clear, retainKeys and moveTab update the state directly and
 * call neither onSelected nor onRemoved. The selected index may lie past the end, so it is tested
 * against the current length before a tab is read through it.
 */
#include "models/desktop_tab_controller.h"

#include "utils/multi_window_manager.h" // loggableError

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcTabController, "brisen.shell.tabs")

void TabScrollController::attach(QObject* view, std::function<void(int)> scrollToIndex) {
  m_view = view;
  m_scrollToIndex = std::move(scrollToIndex);
}

void TabScrollController::detach() {
  m_view = nullptr;
  m_scrollToIndex = nullptr;
}

void TabScrollController::scrollToIndex(int index) {
  // A view destroyed without detach() counts as detached too, because the QPointer behind
  // isAttached() turns null with it; the stored function is then not called.
  if (isAttached()) m_scrollToIndex(index);
}

void TabPageController::attach(QObject* view, std::function<void(int)> showPage) {
  m_view = view;
  m_showPage = std::move(showPage);
}

void TabPageController::detach() {
  m_view = nullptr;
  m_showPage = nullptr;
}

void TabPageController::jumpToPage(int page) {
  // Stored before the test, so the page is remembered even with no view to show it.
  m_page = page;
  if (isAttached()) m_showPage(page);
}

DesktopTabController::DesktopTabController(DesktopTabType tabType, std::function<bool()> isIncomingOrOutgoingOnly)
    : m_tabType(tabType), m_isIncomingOrOutgoingOnly(std::move(isIncomingOrOutgoingOnly)) {}

// Gives -1 for an unknown key. jumpTo and remove both refuse a negative index, so jumpToByKey and
// closeBy pass the result on untested.
int DesktopTabController::indexOf(const QString& key) const {
  const auto& tabs = m_state.value().tabs;
  const auto it = std::find_if(tabs.begin(), tabs.end(), [&key](const TabInfo& tab) { return tab.key == key; });
  return it == tabs.end() ? -1 : int(it - tabs.begin());
}

QObject* DesktopTabController::widget(const QString& key) const {
  const int index = indexOf(key);
  return index < 0 ? nullptr : m_state.value().tabs[size_t(index)].page.data();
}

void DesktopTabController::add(TabInfo tab) {
  int index = indexOf(tab.key);
  if (index < 0) {
    m_state.update([&tab](DesktopTabState& state) { state.tabs.push_back(std::move(tab)); });
    m_state.value().scrollController->setItemCount(length());
    index = length() - 1;
  }
  // Only onSelected can fail here, and the tab stays added all the same.
  try {
    jumpTo(index, false);
  } catch (const std::exception& e) {
    qCWarning(lcTabController).noquote() << QStringLiteral("Failed to jumpTo: %1").arg(loggableError(e));
  }
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected) { return jumpToAlong(index, callOnSelected, nullptr); }

bool DesktopTabController::jumpToAlong(int index, bool callOnSelected,
                                       const std::function<void(DesktopTabState&)>& alongWith) {
  if (index < 0) return false;
  // The extra change runs first, so index counts in the tab order that this change leaves behind.
  m_state.update([&](DesktopTabState& state) {
    if (alongWith) alongWith(state);
    state.selected = index;
  });
  // Each jump follows on its own, so of quick jumps the page view ends on the last.
  QTimer::singleShot(kFollowDelayMs, &m_timers, [this, index] { follow(index); });
  const bool singleDirectionBuild = m_isIncomingOrOutgoingOnly && m_isIncomingOrOutgoingOnly();
  // An index past the end is stored as the selection but has no key to report: after the last
  // remaining tab is removed, index 0 meets length 0 and onSelected is not called.
  if ((callOnSelected || singleDirectionBuild) && index < length()) {
    const QString key = m_state.value().tabs[size_t(index)].key; // a copy: the callback may change the tabs
    if (onSelected) onSelected(key);
  }
  return true;
}

// Runs after the delay, when the tabs may have changed: the strip's count is refreshed and the
// index tested against it before scrolling.
void DesktopTabController::follow(int index) {
  const DesktopTabState& state = m_state.value();
  if (state.pageController->isAttached()) state.pageController->jumpToPage(index);
  TabScrollController& scroll = *state.scrollController;
  scroll.setItemCount(length());
  if (scroll.isAttached() && index < scroll.itemCount()) scroll.scrollToIndex(index);
}

bool DesktopTabController::jumpToByKey(const QString& key, bool callOnSelected) {
  return jumpTo(indexOf(key), callOnSelected);
}

bool DesktopTabController::jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera) {
  const auto& tabs = m_state.value().tabs;
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].key != key) continue;
    // The same peer may be open on several displays, one tab each.
    const auto* session = dynamic_cast<const TabSessionPage*>(tabs[i].page.data());
    if (session == nullptr || session->isCameraPage() != isCamera) continue;
    if (session->currentDisplay() == display) return jumpTo(int(i), true);
  }
  return false;
}

void DesktopTabController::remove(int index) {
  const int count = length();
  if (index < 0 || index >= count) return;
  // Copied now, because the tab is gone by the time onRemoved needs its key.
  const QString key = m_state.value().tabs[size_t(index)].key;
  // With tabs A, B, C and C selected (2), removing A gives max(2 - 1, 0) = 1, where C then stands.
  // Removing B while B is selected gives 0, so A is selected.
  const int selected = m_state.value().selected;
  // Removing the last tab, or one before the selection, moves the selection one to the left;
  // removing any other tab falls back to the first.
  const int next = (index == count - 1 || index < selected) ? std::max(selected - 1, 0) : 0;
  m_state.value().scrollController->setItemCount(count - 1);
  // The removal reaches observers together with the new selection, in one update.
  jumpToAlong(next, true, [index](DesktopTabState& state) { state.tabs.erase(state.tabs.begin() + index); });
  // Comes after onSelected; index is the place the tab had before the removal.
  if (onRemoved) onRemoved(index, key);
}

void DesktopTabController::closeBy(const std::optional<QString>& key) {
  if (key) {
    remove(indexOf(*key));
    return;
  }
  const int selected = m_state.value().selected;
  if (selected < length()) remove(selected);
}

void DesktopTabController::clear() {
  m_state.update([](DesktopTabState& state) { state.tabs.clear(); });
}

void DesktopTabController::retainKeys(const QSet<QString>& keys) {
  m_state.update([&keys](DesktopTabState& state) {
    std::erase_if(state.tabs, [&keys](const TabInfo& tab) { return !keys.contains(tab.key); });
  });
  m_state.value().scrollController->setItemCount(length());
}

bool DesktopTabController::moveTab(int from, int to) {
  const int count = length();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return false;
  m_state.update([from, to](DesktopTabState& state) {
    // Read before the tabs change. In A, B, C with B selected (1), moving 0 to 2 gives B, C, A and
    // a selection of 0; moving 2 to 0 gives C, A, B and a selection of 2.
    const int selected = state.selected;
    TabInfo moved = std::move(state.tabs[size_t(from)]);
    state.tabs.erase(state.tabs.begin() + from);
    state.tabs.insert(state.tabs.begin() + to, std::move(moved));
    // The selection follows its tab, not its place.
    if (selected == from) state.selected = to;
    else if (from < selected && to >= selected) state.selected = selected - 1;
    else if (from > selected && to <= selected) state.selected = selected + 1;
  });
  // The page view shows pages in tab order: it follows the selected tab to its new place.
  const int selected = m_state.value().selected;
  if (m_state.value().pageController->isAttached()) m_state.value().pageController->jumpToPage(selected);
  return true;
}
