#pragma once
// The lower half of the connection page: a toolbar row with the peer tabs' bar, the search, view
// type and sort controls, or the multi-selection bar while peers are being picked; under it the
// current tab's view. The tabs' state is the window's PeerTabModel.

#include "foundation/rx.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <memory>
#include <utility>

class AppContext;
class FFI;
class Peers;
class PeersView;
class PeerTabModel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class RefreshWidget;
class SessionClock;

// Whether an address may be opened as the web console: only http and https with a host, since
// the browser launcher runs what a file: (or another scheme's) address names on some platforms.
bool isWebConsoleAddress(const QUrl& url);
// Asks the core for the API server and opens it in the browser when it is such an address.
QCoro::Task<bool> openWebConsole(AppContext& app);

// The tab bar: one icon per shown tab in bar order; a click selects, a drag reorders, a right click
// opens the menu of the tabs shown.
class PeerTabBar : public QWidget {
  Q_OBJECT
public:
  static constexpr int kButtonWidth = 40;
  static constexpr int kIconSize = 20;

  PeerTabBar(AppContext& app, PeerTabModel& model, QWidget* parent = nullptr);
  QRect tabRect(int position) const;
  void showVisibilityMenu(QPoint globalPos);

signals:
  void tabClicked(int index);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  QSize sizeHint() const override;

private:
  int positionAt(QPoint at) const;
  // How far a point of the bar lies from its start, in the bar's layout direction.
  int fromStart(qreal x) const;

  AppContext& m_app;
  PeerTabModel& m_model;
  int m_pressed = -1;
  int m_hovered = -1;
  QPoint m_pressPos;
  bool m_dragging = false;
};

class PeerTabPage : public QWidget {
  Q_OBJECT
public:
  struct Options {
    std::shared_ptr<SessionClock> clock; // the views' online polls; null: the window's Qt timers
  };

  // The session is the window's app-wide one: its peer lists, books and groups are the tabs'.
  explicit PeerTabPage(FFI& session, Options options = {}, QWidget* parent = nullptr);
  ~PeerTabPage() override;

  void handleTabSelection(int index);
  // The tab's load function (address book and accessible devices): with a hint only what was never
  // pulled, without one a forced pull. Nothing for the other tabs.
  void loadTab(int index, bool hint);

  // The multi-selection actions, as their buttons run them.
  QCoro::Task<void> deleteSelected();
  QCoro::Task<void> addSelectedToFavorites();
  void addSelectedToAddressBook();
  void editSelectedTags();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void loadLocalOptions();
  QWidget* buildToolbar();
  QWidget* buildSearchBar();
  QWidget* buildSelectionBar();
  void onModelChanged();
  void updateToolbar();
  void showCurrentView();
  void showViewTypeMenu();
  void showSortMenu();
  void toggleTags();
  void followCurrentBook();
  static QCoro::Task<void> changeTagsOfSelected(QPointer<PeerTabPage> self, QStringList ids, QStringList tags);

  FFI& m_session;
  AppContext& m_app;
  Options m_options;
  PeerTabModel& m_model;
  QStackedWidget* m_rows = nullptr;
  QWidget* m_toolbar = nullptr;
  QWidget* m_selectionBar = nullptr;
  PeerTabBar* m_tabBar = nullptr;
  QWidget* m_searchCollapsed = nullptr;
  QWidget* m_searchExpanded = nullptr;
  QLineEdit* m_searchField = nullptr;
  QToolButton* m_select = nullptr;
  QToolButton* m_viewType = nullptr;
  QToolButton* m_sort = nullptr;
  QToolButton* m_webConsole = nullptr;
  QToolButton* m_toggleTags = nullptr;
  RefreshWidget* m_abRefresh = nullptr;
  RefreshWidget* m_groupRefresh = nullptr;
  QToolButton* m_delete = nullptr;
  QToolButton* m_addFav = nullptr;
  QToolButton* m_addToAb = nullptr;
  QToolButton* m_editTags = nullptr;
  QObject* m_bookWatch = nullptr; // the current book's tags, which show "Edit Tag"
  QToolButton* m_selectAll = nullptr;
  QLabel* m_selectedCount = nullptr;
  QWidget* m_selectionActions = nullptr;
  QVBoxLayout* m_viewArea = nullptr;
  PeersView* m_view = nullptr;
  QWidget* m_panel = nullptr;
  QWidget* m_noTabs = nullptr;
  int m_viewTab = -1;
  bool m_tabIndexFixed = false;
  bool m_tabVisibleFixed = false;
  bool m_cardTypeFixed = false;
  std::optional<QPoint> m_menuPosition; // where the view-type or sort button was pressed

  QWidget* abRefreshButton() const;
  PeersView* currentView() const { return m_view; }
  QWidget* multiSelectionBar() const { return m_selectionBar; }
  QLineEdit* searchField() const { return m_searchField; }
  PeerTabBar* tabBar() const { return m_tabBar; }
  QToolButton* toggleTagsButton() const { return m_toggleTags; }
  QWidget* toolbar() const { return m_toolbar; }
  QToolButton* webConsoleButton() const { return m_webConsole; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* abRefreshButton(const PeerTabPage& self) { return self.abRefreshButton(); }
    static PeersView* currentView(const PeerTabPage& self) { return self.currentView(); }
    static QWidget* multiSelectionBar(const PeerTabPage& self) { return self.multiSelectionBar(); }
    static QLineEdit* searchField(const PeerTabPage& self) { return self.searchField(); }
    static PeerTabBar* tabBar(const PeerTabPage& self) { return self.tabBar(); }
    static QToolButton* toggleTagsButton(const PeerTabPage& self) { return self.toggleTagsButton(); }
    static QWidget* toolbar(const PeerTabPage& self) { return self.toolbar(); }
    static QToolButton* webConsoleButton(const PeerTabPage& self) { return self.webConsoleButton(); }
  };
};
