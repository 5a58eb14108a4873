#pragma once
// The model of one window's tab strip: the ordered tabs, the selected index and the operations that
// add, select and remove tabs. Widget-free: the strip and the page view attach to the two view
// controllers below and paint the state; the window keeps one controller in its dependency container.

#include "foundation/rx.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class DesktopTabType { main, cm, remoteScreen, fileTransfer, viewCamera, portForward, terminal, install };

struct TabInfo {
  QString key;   // unique within the window
  QString label; // the strip may show a label getter's text instead
  std::optional<QIcon> selectedIcon;
  std::optional<QIcon> unselectedIcon;
  bool closable = true;
  std::function<void()> onClose; // replaces the default removal when set
  std::function<void()> onTap;   // after a click has selected the tab
  QPointer<QObject> page;        // the content view; owned by the page view, not by the tab

  // A tab shows an icon only with both of them.
  bool showsIcon() const { return selectedIcon.has_value() && unselectedIcon.has_value(); }
};

// The remote and camera pages answer which display their session shows now, so that a request for a
// peer's display finds its tab. Any other page never matches.
class TabSessionPage {
public:
  virtual ~TabSessionPage() = default;
  virtual bool isCameraPage() const = 0;
  virtual std::optional<int> currentDisplay() const = 0;
};

// The strip's scroll position: the strip attaches while it is shown and does the scrolling itself.
class TabScrollController {
public:
  static constexpr int kAnimationMs = 300; // ease curve

  int itemCount() const { return m_itemCount; }
  void setItemCount(int count) { m_itemCount = count; }

  // The attachment ends with the view, so a closed strip is never called back.
  void attach(QObject* view, std::function<void(int index)> scrollToIndex);
  void detach();
  bool isAttached() const { return !m_view.isNull() && m_scrollToIndex != nullptr; }
  // Brings the tab into view; nothing without a strip.
  void scrollToIndex(int index);

private:
  int m_itemCount = 0;
  QPointer<QObject> m_view;
  std::function<void(int)> m_scrollToIndex;
};

// The page view's position: starts on page 0 and keeps its page while no view is attached, so a
// rebuilt view opens where the last one was. Pages are the view's whole width.
class TabPageController {
public:
  int page() const { return m_page; }

  void attach(QObject* view, std::function<void(int page)> showPage);
  void detach();
  bool isAttached() const { return !m_view.isNull() && m_showPage != nullptr; }
  void jumpToPage(int page);

private:
  int m_page = 0;
  QPointer<QObject> m_view;
  std::function<void(int)> m_showPage;
};

struct DesktopTabState {
  std::vector<TabInfo> tabs; // in display order
  int selected = 0;          // may be past the end (no tabs left, or a jump beyond them): test before use
  std::shared_ptr<TabScrollController> scrollController = std::make_shared<TabScrollController>();
  std::shared_ptr<TabPageController> pageController = std::make_shared<TabPageController>();
};

class DesktopTabController {
public:
  // The build kind is asked when a tab is selected: incoming-only and outgoing-only builds report
  // every selection, whatever the caller asks.
  explicit DesktopTabController(DesktopTabType tabType, std::function<bool()> isIncomingOrOutgoingOnly = nullptr);
  DesktopTabController(const DesktopTabController&) = delete;
  DesktopTabController& operator=(const DesktopTabController&) = delete;

  // The strip subscribes here; it may also reorder tabs through update().
  Rx<DesktopTabState>& state() { return m_state; }
  const Rx<DesktopTabState>& state() const { return m_state; }
  DesktopTabType tabType() const { return m_tabType; }

  std::function<void(int index, const QString& key)> onRemoved;
  std::function<void(const QString& key)> onSelected;
  // Terminal windows: closes all their tabs and the window.
  std::function<QCoro::Task<void>()> onCloseWindow;

  // Adds the tab unless one with its key exists (then the new one is dropped); selects it.
  void add(TabInfo tab);
  // False only for a negative index; an index past the end is taken but selects nothing visible.
  bool jumpTo(int index, bool callOnSelected = true);
  bool jumpToByKey(const QString& key, bool callOnSelected = true);
  bool jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera = false);
  void remove(int index);
  // The tab with that key, or the selected one without a key.
  void closeBy(const std::optional<QString>& key = std::nullopt);
  // Empties the strip without any callback.
  void clear();
  // Drops the tabs whose keys are not among these, without any callback.
  void retainKeys(const QSet<QString>& keys);
  // Moves a tab to another place (a drag in the strip); the selected tab stays selected and no
  // callback runs. False when either index is out of range or nothing moves.
  bool moveTab(int from, int to);

  int length() const { return int(m_state.value().tabs.size()); }
  // The page of the tab with that key, or null.
  QObject* widget(const QString& key) const;

  // How long after a selection the page view and the strip follow it.
  static constexpr int kFollowDelayMs = 100;

private:
  int indexOf(const QString& key) const;
  // jumpTo, with a change of the state that observers see in the same update.
  bool jumpToAlong(int index, bool callOnSelected, const std::function<void(DesktopTabState&)>& alongWith);
  void follow(int index);

  DesktopTabType m_tabType;
  std::function<bool()> m_isIncomingOrOutgoingOnly;
  Rx<DesktopTabState> m_state;
  // Pending follow-ups die with the controller.
  QObject m_timers;
};
