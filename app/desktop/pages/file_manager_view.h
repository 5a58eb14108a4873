#pragma once
// One side of a file transfer: a pane over one FileController. On top the side's header (platform
// badge and name), the navigation row (Back, Parent, the location bar as breadcrumb, path entry
// or search, Refresh) and the action row (Home, Create Folder, Delete, More, and the transfer
// button that faces the other pane); below it the listing: a header of sortable, resizable
// columns over a table of the shown entries, rows 30 high and painted only where visible.
//
// The pane holds no truth of its own: the listing, the options and the selection are the
// controller's; the pane keeps only its location mode, the filter text, the column widths and the
// double-click and type-ahead state, and redraws from the controller's observables.

#include "desktop/pages/file_manager_rules.h"
#include "desktop/widgets/list_search_action_listener.h"
#include "foundation/rx.h"
#include "models/file_model.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppContext;
class FFI;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QHBoxLayout;
class QVBoxLayout;
class MenuEntryBase;

enum class LocationStatus { bread = 0, pathLocation = 1, fileSearchBar = 2 };

// The shown entries as a table of three columns (Name, Modified, Size).
class FileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit FileListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void setEntries(EntryList entries);
  EntryPtr entry(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  EntryList m_entries;
};

class FileManagerView;

// The listing's table: the pane handles its keys and clicks; Qt's own selection, key navigation
// and keyboard search are off.
class FileListView : public QTableView {
  Q_OBJECT
public:
  explicit FileListView(FileManagerView& pane, QWidget* parent = nullptr);
  void keyboardSearch(const QString&) override {}

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  FileManagerView& m_pane;
  int m_pressedRow = -1;
  Qt::MouseButton m_pressedButton = Qt::NoButton;
};

class FileManagerView : public QWidget {
  Q_OBJECT
public:
  struct Options {
    // Milliseconds since the epoch, for double clicks; none: the system clock.
    std::function<qint64()> clock = {};
    // A monotonic time for type-ahead; none: the buffer's own.
    TimeoutStringBuffer::Clock typeAheadClock = {};
  };

  FileManagerView(AppContext& app, FileController& controller, FFI& ffi, Options options, QWidget* parent = nullptr);
  FileManagerView(AppContext& app, FileController& controller, FFI& ffi, QWidget* parent = nullptr)
      : FileManagerView(app, controller, ffi, Options{}, parent) {}
  ~FileManagerView() override;

  bool isLocal() const { return m_controller.isLocal; }
  SelectedItems& selectedItems() const { return m_controller.selectedItems(); }

  // The pane's state, for its parts.
  EntryPtr contextMenuEntry() const { return m_contextMenuEntry(); }
  FileListModel* listModel() const { return m_model; }

  EntryList filteredEntries() const;
  // The listing's entries (all of them, not only the shown ones).
  const EntryList& allEntries() const;

  // The listing's interactions, as the table and the tests drive them.
  void onRowTap(int row, Qt::KeyboardModifiers modifiers);
  void onRowSecondaryTap(int row, QPoint globalPos);
  bool onFileListKeyEvent(QKeyEvent* event);
  void moveSelectionByKey(int delta, bool extend);
  int pageDelta(bool forward) const;
  void openSelectedDirectory();
  void jumpToEntry(const EntryPtr& entry);
  void onSearch(const QString& buffer);
  void onSearchNext(const QString& buffer);
  // A divider's drag: 0 between Name and Modified, 1 between Modified and Size.
  void onDividerDrag(int divider, double dx);
  // A header cell's tap.
  void onHeaderTap(SortBy column);

  // The toolbar's actions.
  void onSearchText(const QString& text);
  void pressSearchSlot();
  void pressDelete();
  void pressBack();
  void pressParent();
  void pressHome();
  void pressRefresh();
  void showCreateFolderDialog();
  // The breadcrumb's drop-down and the "More" menu; their entries, for the tests.
  QCoro::Task<std::vector<std::shared_ptr<MenuEntryBase>>> dropDownEntries();
  std::vector<std::shared_ptr<MenuEntryBase>> moreMenuEntries();
  void openDropDown();
  void openMoreMenu(QPoint globalPos);

  // The "Create Folder" dialog's submit: none when it closes, else the error to show ("." and ".."
  // too); an empty text for an empty name, which leaves the dialog as it is.
  std::optional<QString> submitNewFolder(const QString& name);

signals:
  void selectionRedrawn();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* buildHeadTools();
  QWidget* buildSideHeader();
  QWidget* buildListing();
  QWidget* buildFileBrowserHeader();
  void rebuildHeader();
  void rebuildLocationBar();
  void buildCrumbRow(const std::vector<file_pane::PathCrumb>& crumbs);
  QPushButton* crumbButton(const file_pane::PathCrumb& crumb);
  void buildLocationField();
  void rebuildSearchSlot();
  void rebuildActionButtons();
  void refreshList();
  void redrawRows();
  void applyColumnWidths();
  void handleColumnProportions();
  void queryPlatform();
  void breadCrumbScrollToEnd();
  void onLocationFocusChanged(bool focused);
  void showRowContextMenu(EntryPtr entry, QPoint globalPos);
  QWidget* headerCell(SortBy column, const QString& label);

  AppContext& m_app;
  FileController& m_controller;
  QPointer<FFI> m_ffi;
  Options m_options;

  Rx<LocationStatus> m_locationMode{LocationStatus::bread};
  Rx<QString> m_searchText;
  Rx<EntryPtr> m_contextMenuEntry;
  file_pane::ColumnWidths m_widths;
  std::unique_ptr<file_pane::DoubleClickChecker> m_doubleClick;
  TimeoutStringBuffer m_typeAhead;

  QWidget* m_badge = nullptr;
  QVBoxLayout* m_badgeLayout = nullptr;
  QString m_platform;
  int m_platformQueries = 0;
  QWidget* m_locationBar = nullptr;
  QWidget* m_crumbRow = nullptr;
  QScrollArea* m_crumbStrip = nullptr;
  QLineEdit* m_locationField = nullptr;
  QHBoxLayout* m_locationLayout = nullptr;
  QWidget* m_searchSlot = nullptr;
  QHBoxLayout* m_searchSlotLayout = nullptr;
  QWidget* m_deleteSlot = nullptr;
  QHBoxLayout* m_deleteSlotLayout = nullptr;
  QWidget* m_transfer = nullptr;
  QWidget* m_header = nullptr;
  QHBoxLayout* m_headerLayout = nullptr;
  using HeaderState = std::pair<SortBy, bool>;
  using BarState = std::pair<QString, bool>;
  std::optional<HeaderState> m_shownHeader;
  std::optional<BarState> m_shownBar;
  QPointer<QWidget> m_nameCell;
  QPointer<QWidget> m_modifiedCell;
  FileListView* m_list = nullptr;
  FileListModel* m_model = nullptr;
  QWidget* m_listArea = nullptr;
  bool m_locationFocused = false;
  std::shared_ptr<char> m_life = std::make_shared<char>();

  // The pane's state, for the tests.
  Rx<LocationStatus>& locationMode() { return m_locationMode; }
  const file_pane::ColumnWidths& columnWidths() const { return m_widths; }
  FileListView* listView() const { return m_list; }
  QWidget* locationBar() const { return m_locationBar; }
  QLineEdit* locationField() const { return m_locationField; }
  QWidget* crumbRow() const { return m_crumbRow; }
  QWidget* transferButton() const { return m_transfer; }
  int platformQueries() const { return m_platformQueries; }
  // The platform the badge shows; empty while none is known.
  QString shownPlatform() const { return m_platform; }
  Rx<QString>& searchText() { return m_searchText; }
  // The location bar's and the transfer button's actions.
  void tapLocationBar();
  void pressTransfer();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static Rx<LocationStatus>& locationMode(FileManagerView& self) { return self.locationMode(); }
    static const file_pane::ColumnWidths& columnWidths(const FileManagerView& self) { return self.columnWidths(); }
    static FileListView* listView(const FileManagerView& self) { return self.listView(); }
    static QWidget* locationBar(const FileManagerView& self) { return self.locationBar(); }
    static QLineEdit* locationField(const FileManagerView& self) { return self.locationField(); }
    static QWidget* crumbRow(const FileManagerView& self) { return self.crumbRow(); }
    static QWidget* transferButton(const FileManagerView& self) { return self.transferButton(); }
    static int platformQueries(const FileManagerView& self) { return self.platformQueries(); }
    static QString shownPlatform(const FileManagerView& self) { return self.shownPlatform(); }
    static Rx<QString>& searchText(FileManagerView& self) { return self.searchText(); }
    static void tapLocationBar(FileManagerView& self) { self.tapLocationBar(); }
    static void pressTransfer(FileManagerView& self) { self.pressTransfer(); }
  };
};

// The hard-drive symbol in one colour, size × size.
QPixmap hardDrivePixmap(const QColor& color, int size, qreal ratio);

// The computer icon, 10 pixels, and the translated "This PC".
QWidget* buildWindowsThisPC(AppContext& app, QWidget* parent = nullptr);
