/*
 * Draws one side of a file transfer and turns mouse, keyboard and type-ahead input into calls on
 * its FileController. A published listing passes through the text filter into the table model, and
 * the row delegate paints cells by looking up the entry, the selection and the context-menu entry
 * at paint time. Input takes the opposite path: the table view reports taps and keys to the pane,
 * the pane changes the controller's selection, sorting or folder, and subscriptions trigger the
 * redraw. Widgets have to be built before the constructor subscribes and fills them, because the
 * handlers work on those widgets. Column widths are held once in the pane and applied to both the
 * header cells and the table.
 */
#include "desktop/pages/file_manager_view.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/elided_label.h"
#include "widgets/hover_tooltip.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/widgets/dragable_divider.h"
#include "widgets/material_mod_popup_menu.h"
#include "widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcFilePane, "brisen.files.pane")

namespace file_view_detail {

constexpr QRgb kSelectedRow = 0xFF2C8CFF;
constexpr int kRowIconSize = 16;
constexpr int kCellGap = 2;
constexpr int kOuterMargin = 16;
constexpr int kInnerPadding = 8;

// Paints a row's cells from the pane's state: the selection, the context menu's entry, the icons.
class FileRowDelegate : public QStyledItemDelegate {
public:
  FileRowDelegate(AppContext& app, FileManagerView& pane, QObject* parent)
      : QStyledItemDelegate(parent), m_app(app), m_pane(pane), m_theme(MyTheme::of(app)) {
    // Made once per theme, not per cell: a theme is a large value.
    app.themeMode().subscribe(this, [this](const ThemeMode&) { m_theme = MyTheme::of(m_app); });
  }

  // Paints the whole cell without calling the base class, so the style's own selection and focus
  // drawing does not appear. Selection is looked up in the controller's list for each cell, which
  // is why a plain viewport update is enough after a selection change.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const EntryPtr entry = m_pane.listModel()->entry(index.row());
    if (!entry) return;
    const ThemeData& theme = m_theme;
    const EntryList& selected = m_pane.selectedItems().items();
    const bool isSelected = std::find(selected.begin(), selected.end(), entry) != selected.end();
    const QRect cell = option.rect;
    painter->save();
    if (isSelected) painter->fillRect(cell, QColor::fromRgba(kSelectedRow));
    // Each cell draws only its share of the frame: top and bottom everywhere, the left edge in
    // column 0 and the right edge in column 2. Together they outline the full row, so a change in
    // the number or order of columns must be matched here.
    if (m_pane.contextMenuEntry() == entry) {
      painter->setPen(QColor::fromRgba(kSelectedRow));
      painter->drawLine(cell.topLeft(), cell.topRight());
      painter->drawLine(cell.bottomLeft(), cell.bottomRight());
      if (index.column() == 0) painter->drawLine(cell.topLeft(), cell.bottomLeft());
      if (index.column() == 2) painter->drawLine(cell.topRight(), cell.bottomRight());
    }
    const QColor text = theme.text.titleLarge.color.value_or(option.palette.color(QPalette::Text));
    const QColor nameColor = isSelected ? QColor(Qt::white) : text;
    // Alpha 178 of 255 is about 70%, which keeps the date and size quieter than the name on a
    // selected row.
    const QColor otherColor = isSelected ? QColor(255, 255, 255, 178) : text;
    // The insets, 6 pixels on the left and 2 on the right, equal the margins in headerCell(), so
    // the cell text starts under its header label.
    QRect area = cell.adjusted(kCellGap + 4, 0, -kCellGap, 0);
    painter->setFont(option.font);
    if (index.column() == 0) {
      const QPixmap icon = iconFor(*entry, theme, option.widget ? option.widget->devicePixelRatioF() : 1.0);
      // Centres the icon: in a row covering y 0 to 29, center().y() is 14, so the icon starts at
      // 14 - 8 + 1 = 7 and leaves 7 pixels above and below its 16.
      painter->drawPixmap(QPoint(area.left(), area.center().y() - kRowIconSize / 2 + 1), icon);
      area.setLeft(area.left() + kRowIconSize + 6);
      painter->setPen(nameColor);
    } else {
      painter->setPen(otherColor);
    }
    const QString shown = index.data(Qt::DisplayRole).toString();
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(shown, Qt::ElideRight, area.width()));
    painter->restore();
  }

  // The width is 0 because columns are sized by applyColumnWidths(), not by their contents.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, file_pane::kRowHeight}; }

private:
  // The icons are drawn once per theme and ratio, not per row.
  QPixmap iconFor(const Entry& entry, const ThemeData& theme, qreal ratio) const {
    // Icons are redrawn only when the colour or the pixel ratio differs from the cached pair. The
    // ratio starts at 0, which no real device has, so the first call fills the cache. The members
    // are mutable because painting is const.
    const QColor color = theme.tabBarLabelColor;
    if (m_cachedFor != color || m_cachedRatio != ratio) {
      m_cachedFor = color;
      m_cachedRatio = ratio;
      m_folder = tabbarIcon(QStringLiteral("assets/ft_folder.svg"), color, kRowIconSize, ratio);
      m_file = tabbarIcon(QStringLiteral("assets/ft_file.svg"), color, kRowIconSize, ratio);
      m_drive = hardDrivePixmap(withOpacity(color, 0.7), kRowIconSize, ratio);
    }
    // Drives are tested before directories, so an entry that answers yes to both still gets the
    // drive icon.
    if (entry.isDrive()) return m_drive;
    return entry.isDirectory() ? m_folder : m_file;
  }

  AppContext& m_app;
  FileManagerView& m_pane;
  ThemeData m_theme;
  mutable QColor m_cachedFor;
  mutable qreal m_cachedRatio = 0;
  mutable QPixmap m_folder, m_file, m_drive;
};

} // namespace file_view_detail

using namespace file_view_detail;

// Tints the symbol by using it as a mask. It is scaled to device pixels first: size 16 at ratio
// 1.5 gives a 24-pixel image, which setDevicePixelRatio() then makes occupy 16 logical pixels
// again.
QPixmap hardDrivePixmap(const QColor& color, int size, qreal ratio) {
  QImage image = iconHardDrive().scaled(QSize(int(size * ratio), int(size * ratio)), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation);
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // SourceIn keeps the alpha of the image and takes the colour from the fill, so transparent parts
  // stay transparent and smooth edges stay smooth. This needs the format with an alpha channel set
  // above.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// ---- FileListModel

void FileListModel::setEntries(EntryList entries) {
  // The full reset makes the view drop its old indexes. The selection survives because it lives in
  // the controller as entries, not in Qt's selection model as rows.
  beginResetModel();
  m_entries = std::move(entries);
  endResetModel();
}

EntryPtr FileListModel::entry(int row) const {
  // Callers pass rows straight from the view or from an index, and these are -1 for empty space or
  // an invalid index. Such a row gives a null entry, which each caller tests for.
  if (row < 0 || row >= int(m_entries.size())) return nullptr;
  return m_entries[size_t(row)];
}

// A valid parent means a cell, and cells have no children in a flat table, so the count is 0
// there.
int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  const EntryPtr e = entry(index.row());
  if (!e || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  switch (index.column()) {
  // The cell shows the name after nonBreaking(), while the tooltip gets the unchanged name.
  case 0: return role == Qt::DisplayRole ? nonBreaking(e->name) : e->name;
  case 1: return file_pane::modifiedText(*e);
  // Folders and drives have an empty size text, which also means no tooltip over that cell.
  case 2: return e->isDrive() || e->isDirectory() ? QString() : readableFileSize(double(e->size));
  default: return {};
  }
}

// ---- FileListView

FileListView::FileListView(FileManagerView& pane, QWidget* parent) : QTableView(parent), m_pane(pane) {
  setObjectName(QStringLiteral("fileList"));
  // Selection is kept by the pane and painted by FileRowDelegate. Turning Qt's selection on would
  // create a second one that the controller does not know about.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setShowGrid(false);
  setWordWrap(false);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Every row is 30 high: the offsets of rows are their index times 30, nothing is measured.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(file_pane::kRowHeight);
  verticalHeader()->setDefaultSectionSize(file_pane::kRowHeight);
  // Only columns 0 and 1 are given widths; the Size column takes whatever is left.
  horizontalHeader()->setStretchLastSection(true);
  // Without tracking, Qt sends move events only while a button is held, so plain hovering would
  // produce none.
  viewport()->setMouseTracking(true);
  HoverTooltip::install(viewport(), file_pane::kTooltipDelayMs, [this](QPoint pos) {
    const QString text = indexAt(pos).data(Qt::ToolTipRole).toString();
    return text.trimmed().isEmpty() ? QString() : text; // a drive's Modified is a blank
  });
}

// An accepted key ends here. The base class is not called, so QTableView's current-cell movement
// cannot run beside the pane's own selection.
void FileListView::keyPressEvent(QKeyEvent* event) {
  if (m_pane.onFileListKeyEvent(event)) {
    event->accept();
    return;
  }
  // Qt's own moves and search stay off: what the pane does not bind goes on to the parents.
  event->ignore();
}

// Only records the row and button; the tap is decided on release. For the right button the press
// position is stored as well, so the menu opens where the button went down even if the pointer
// moves a little before release.
void FileListView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  m_pressedRow = rowAt(event->position().toPoint().y());
  m_pressedButton = event->button();
  if (event->button() == Qt::RightButton) m_pane.setProperty("menuAnchor", event->globalPosition().toPoint());
  event->accept();
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a quick pair: the pane tells double clicks by its own clock.
  mousePressEvent(event);
}

// Accepts the move without calling QTableView, which keeps its drag handling out.
void FileListView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint().y());
  // Both values are taken and reset before any early return, so a press can never be paired with a
  // later release. Pressing on row 3 and releasing on row 4 is no tap, and neither is a release
  // below the last row, where rowAt() gives -1.
  const int pressed = std::exchange(m_pressedRow, -1);
  const Qt::MouseButton button = std::exchange(m_pressedButton, Qt::NoButton);
  event->accept();
  if (row < 0 || row != pressed || button != event->button()) return;
  if (button == Qt::LeftButton) m_pane.onRowTap(row, event->modifiers());
  else if (button == Qt::RightButton) m_pane.onRowSecondaryTap(row, m_pane.property("menuAnchor").toPoint());
}

// ---- FileManagerView: the listing

FileManagerView::FileManagerView(AppContext& app, FileController& controller, FFI& ffi, Options options,
                                 QWidget* parent)
    : QWidget(parent), m_app(app), m_controller(controller), m_ffi(&ffi), m_options(std::move(options)),
      m_typeAhead(m_options.typeAheadClock) {
  setObjectName(controller.isLocal ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
  // 500 remains in use when there is no bridge or when asking it throws, so the pane can be built
  // in either case.
  int doubleClickTime = 500;
  try {
    if (app.platformFFI().hasBridge()) doubleClickTime = app.platformFFI().ffiBind().getDoubleClickTime();
  } catch (const std::exception& e) {
    qCDebug(lcFilePane).noquote() << "getDoubleClickTime failed:" << e.what();
  }
  m_doubleClick = std::make_unique<file_pane::DoubleClickChecker>(doubleClickTime, m_options.clock);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kOuterMargin + kInnerPadding, kOuterMargin + kInnerPadding, kOuterMargin + kInnerPadding,
                            kOuterMargin + kInnerPadding);
  outer->setSpacing(0);
  outer->addWidget(buildHeadTools());
  outer->addSpacing(8);
  outer->addWidget(buildListing(), 1);

  // Runs for each published listing. The rows are refilled every time, while the header and
  // location bar are compared with what they last showed.
  controller.directory.subscribe(this, [this](const FileDirectory& listing) {
    refreshList();
    // A re-sort or a refresh of the same folder leaves the header's and the bar's widgets as
    // they are: only what they show is rebuilt.
    const HeaderState header{m_controller.sortBy(), m_controller.sortAscending};
    if (header != m_shownHeader) rebuildHeader();
    const BarState bar{listing.path, m_controller.options.isWindows};
    // Leaving early for the same path and platform kind also keeps the breadcrumb's scroll
    // position, since the scroll to the end is below.
    if (bar == m_shownBar) return;
    // A path entry or search being typed into is not rebuilt under the user. Going back to
    // breadcrumbs rebuilds the bar through the location mode's subscription.
    if (m_locationMode() == LocationStatus::bread) rebuildLocationBar();
    m_shownBar = bar;
    breadCrumbScrollToEnd();
  });
  controller.sortBy.subscribe(this, [this](const SortBy&) { rebuildHeader(); });
  controller.selectedItems().items.subscribe(this, [this](const EntryList&) {
    redrawRows();
    rebuildActionButtons();
  });
  m_searchText.subscribe(this, [this](const QString&) { refreshList(); });
  m_contextMenuEntry.subscribe(this, [this](const EntryPtr&) { redrawRows(); });
  m_locationMode.subscribe(this, [this](const LocationStatus&) {
    rebuildLocationBar();
    rebuildSearchSlot();
  });
  // The badge asks the core once, and again whenever the peer's information comes again (a
  // reconnection), never per paint.
  ffi.ffiModel().peerInfoArrivals.subscribe(this, [this](const int&) { queryPlatform(); });
  queryPlatform();
  // First fill: the header, for one, is built as an empty row and gets its cells only from
  // rebuildHeader().
  refreshList();
  rebuildHeader();
  rebuildLocationBar();
  rebuildSearchSlot();
  rebuildActionButtons();
}

FileManagerView::~FileManagerView() {
  // Child widgets are deleted in the QWidget destructor, after this class's members are gone.
  // Removing the filter keeps a focus change of the field during that time from being sent to the
  // pane.
  if (m_locationField) m_locationField->removeEventFilter(this);
}

const EntryList& FileManagerView::allEntries() const { return m_controller.directory().entries; }

EntryList FileManagerView::filteredEntries() const { return file_pane::filteredEntries(allEntries(), m_searchText()); }

QWidget* FileManagerView::buildListing() {
  m_listArea = new QWidget;
  m_listArea->setObjectName(QStringLiteral("listingArea"));
  // The pointer entering the listing gives it the keys, so an open path entry goes back to crumbs.
  m_listArea->installEventFilter(this);
  auto* column = new QVBoxLayout(m_listArea);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildFileBrowserHeader());
  m_list = new FileListView(*this);
  m_model = new FileListModel(m_list);
  m_list->setModel(m_model);
  m_list->setItemDelegate(new FileRowDelegate(m_app, *this, m_list));
  // The search callbacks hold a guarded pointer, so one that fires after the pane is deleted does
  // nothing.
  QPointer<FileManagerView> self(this);
  auto* listener = new ListSearchActionListener(
      m_list, m_typeAhead, m_list,
      [self](const QString& buffer) {
        if (self) self->onSearchNext(buffer);
      },
      [self](const QString& buffer) {
        if (self) self->onSearch(buffer);
      });
  column->addWidget(listener, 1);
  return m_listArea;
}

bool FileManagerView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched->objectName() == QLatin1String("moreButton"))
    setProperty("morePress", static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  // Hovering alone moves keyboard focus to the list, so keys go to whichever pane the pointer last
  // entered.
  if (watched == m_listArea && event->type() == QEvent::Enter && m_list) m_list->setFocus(Qt::MouseFocusReason);
  if (watched == m_locationField && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    onLocationFocusChanged(event->type() == QEvent::FocusIn);
  if (m_crumbStrip && watched == m_crumbStrip->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Turns a vertical wheel into horizontal scrolling of the breadcrumb. Pixel deltas are
    // preferred where the device gives them; otherwise a usual notch of 120 moves the strip by
    // lround(-120 / 2) = -60, towards its start. Returning true stops the scroll area from
    // handling the wheel again.
    const double dy = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
    QScrollBar* bar = m_crumbStrip->horizontalScrollBar();
    bar->setValue(bar->value() + int(std::lround(-dy / 2)));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void FileManagerView::refreshList() {
  if (!m_model) return;
  m_model->setEntries(filteredEntries());
}

void FileManagerView::redrawRows() {
  // Schedules a repaint without touching the model, because the delegate reads the selection and
  // menu entry afresh. The signal goes out on each call, even when the selection is unchanged.
  if (m_list) m_list->viewport()->update();
  emit selectionRedrawn();
}

void FileManagerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  handleColumnProportions();
}

void FileManagerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handleColumnProportions();
}

// Works from the width of the top-level window, not of this pane, and runs on show as well as on
// resize because the window around the pane may only be settled by then.
void FileManagerView::handleColumnProportions() {
  QWidget* top = window();
  m_widths.handleColumnProportions(top ? top->width() : width());
  applyColumnWidths();
}

void FileManagerView::applyColumnWidths() {
  // The header is built before the list, and size events may come early, so both must exist before
  // widths are applied.
  if (!m_header || !m_list) return;
  const int name = int(std::lround(m_widths.name));
  const int modified = int(std::lround(m_widths.modified));
  if (m_nameCell) m_nameCell->setFixedWidth(name);
  if (m_modifiedCell) m_modifiedCell->setFixedWidth(modified);
  // The table's columns take the dividers' widths too, so rows stay under their headers.
  const int divider = DraggableDivider([](double) {}).sizeHint().width();
  m_list->setColumnWidth(0, name + divider);
  m_list->setColumnWidth(1, modified + divider);
}

// Hands over the two columns on either side of the divider. Size needs no call of its own
// afterwards, as it stretches in both header and table.
void FileManagerView::onDividerDrag(int divider, double dx) {
  if (divider == 0) m_widths.onDrag(m_widths.name, m_widths.modified, dx);
  else m_widths.onDrag(m_widths.modified, m_widths.size, dx);
  applyColumnWidths();
}

QWidget* FileManagerView::buildFileBrowserHeader() {
  m_header = new QWidget;
  m_header->setObjectName(QStringLiteral("fileListHeader"));
  m_header->setFixedHeight(file_pane::kHeaderHeight);
  m_headerLayout = new QHBoxLayout(m_header);
  m_headerLayout->setContentsMargins(0, 0, 0, 0);
  m_headerLayout->setSpacing(0);
  return m_header;
}

namespace file_view_detail {

// A header cell that acts on left-button release. Dragging out of the cell before letting go
// cancels the tap.
class HeaderCell : public QWidget {
public:
  HeaderCell(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), m_onTap(std::move(onTap)) {}

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }

private:
  std::function<void()> m_onTap;
};

} // namespace file_view_detail

QWidget* FileManagerView::headerCell(SortBy column, const QString& label) {
  QPointer<FileManagerView> self(this);
  auto* cell = new HeaderCell([self, column] {
    if (self) self->onHeaderTap(column);
  });
  auto* row = new QHBoxLayout(cell);
  row->setContentsMargins(kCellGap + 4, 0, kCellGap, 0);
  row->setSpacing(2);
  auto* text = new ElidedLabel(translate(m_app, label));
  text->setObjectName(QStringLiteral("headerLabel"));
  row->addWidget(text, 1);
  // Only the sorted column gets an arrow, and its direction is fixed when the cell is built, so a
  // change of direction needs a rebuild.
  if (m_controller.sortBy() == column) {
    auto* arrow = new QLabel(m_controller.sortAscending ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"));
    arrow->setObjectName(QStringLiteral("sortArrow"));
    arrow->setProperty("ascending", m_controller.sortAscending);
    QFont small = arrow->font();
    small.setPixelSize(9);
    arrow->setFont(small);
    row->addWidget(arrow);
  }
  return cell;
}

void FileManagerView::rebuildHeader() {
  if (!m_headerLayout) return;
  // Recorded first, so the next listing with the same column and direction does not rebuild the
  // header again.
  m_shownHeader = {m_controller.sortBy(), m_controller.sortAscending};
  while (QLayoutItem* item = m_headerLayout->takeAt(0)) {
    // Deletion is deferred because a tap reaches this code from inside the old cell's own
    // mouseReleaseEvent(); deleting it at once would destroy the object still running. The layout
    // item does not own the widget and is deleted separately.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  QPointer<FileManagerView> self(this);
  QWidget* name = headerCell(SortBy::name, QStringLiteral("Name"));
  name->setObjectName(QStringLiteral("headerName"));
  QWidget* modified = headerCell(SortBy::modified, QStringLiteral("Modified"));
  modified->setObjectName(QStringLiteral("headerModified"));
  QWidget* size = headerCell(SortBy::size, QStringLiteral("Size"));
  size->setObjectName(QStringLiteral("headerSize"));
  m_nameCell = name;
  m_modifiedCell = modified;
  m_headerLayout->addWidget(name);
  m_headerLayout->addWidget(new DraggableDivider([self](double dx) {
    if (self) self->onDividerDrag(0, dx);
  }));
  m_headerLayout->addWidget(modified);
  m_headerLayout->addWidget(new DraggableDivider([self](double dx) {
    if (self) self->onDividerDrag(1, dx);
  }));
  m_headerLayout->addWidget(size, 1);
  // The new cells have no widths yet, so the stored ones are applied again.
  applyColumnWidths();
}

void FileManagerView::onHeaderTap(SortBy column) {
  // The cell's flag: the current direction for the sorted column, unset for the others; a tap
  // sorts an unset column ascending and flips a set one.
  const std::optional<bool> flag =
      m_controller.sortBy() == column ? std::optional<bool>(m_controller.sortAscending) : std::nullopt;
  // With Name sorted ascending, a tap on Name gives descending, while a tap on Size gives
  // ascending whatever Name had.
  const bool ascending = flag ? !*flag : true;
  m_controller.changeSortStyle(column, ascending);
  // The sortBy observable carries only the column, so a flip of direction on the same column is
  // shown by this explicit rebuild.
  rebuildHeader();
}

// ---- Clicks

void FileManagerView::onRowTap(int row, Qt::KeyboardModifiers modifiers) {
  const EntryPtr entry = m_model->entry(row);
  if (!entry) return;
  m_list->setFocus(Qt::MouseFocusReason);
  // The check comes before the modifiers, so each tap counts for the double-click clock, and a
  // second quick tap opens the entry even with Ctrl or Shift held.
  if (m_doubleClick->check(entry)) {
    startDetached(m_controller.openDirectory(entry->path), lcFilePane(), "opening a double-clicked entry");
    selectedItems().clear();
    return;
  }
  SelectedItems& selection = selectedItems();
  if (modifiers & Qt::ControlModifier) {
    const EntryList& items = selection.items();
    if (std::find(items.begin(), items.end(), entry) != items.end()) selection.remove(entry);
    else selection.add(entry);
  } else if (modifiers & Qt::ShiftModifier) {
    // The range is computed from the current selection and the shown rows, so it has to be ready
    // before the selection is cleared.
    const EntryList range = file_pane::shiftClickRange(filteredEntries(), selection.items(), entry);
    selection.clear();
    for (const EntryPtr& e : range) selection.add(e);
  } else {
    selection.clear();
    selection.add(entry);
  }
  redrawRows();
}

void FileManagerView::onRowSecondaryTap(int row, QPoint globalPos) {
  const EntryPtr entry = m_model->entry(row);
  if (!entry) return;
  showRowContextMenu(entry, globalPos);
}

void FileManagerView::showRowContextMenu(EntryPtr entry, QPoint globalPos) {
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  // The connection object may already be gone; the version is then empty and goes through the
  // comparison like that.
  const QString version = m_ffi ? m_ffi->ffiModel().peerInfo().version : QString();
  if (!entry->isDrive() && versionCmp(m_app, version, QStringLiteral("1.3.0")) >= 0) {
    QPointer<FileManagerView> self(this);
    MenuEntryOptions options;
    options.dismissOnClicked = true;
    entries.push_back(std::make_shared<MenuEntryButton>(
        [app = &m_app](const MenuTextStyle& style) -> QWidget* {
          return new MenuText(translate(*app, QStringLiteral("Rename")), style);
        },
        [self, entry] {
          if (self)
            startDetached(self->m_controller.renameAction(entry, self->isLocal()), lcFilePane(), "renaming an entry");
        },
        std::nullopt, options));
  }
  // A drive, or a peer version that fails the check, leaves nothing to offer. Returning before the
  // entry is marked avoids a framed row with no menu to clear it.
  if (entries.empty()) return;
  m_contextMenuEntry.set(entry);
  MenuConfig config;
  config.height = kMenuItemHeight;
  std::vector<PopupMenuEntry*> items = buildMenuItems(m_app, entries, config);
  // The click point is converted to the coordinates of the window holding the engine's view,
  // falling back to the pane's own window, and the same window's rectangle bounds the menu.
  QWidget* top = m_app.engine().view() ? m_app.engine().view()->window() : window();
  const QPointF at = top->mapFromGlobal(QPointF(globalPos));
  // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters are
  // copied into the coroutine frame, whereas captures would die with the temporary lambda at the
  // first suspension. The entries travel along in keep so they outlive the open menu.
  startDetached(
      [](QPointer<FileManagerView> self, AppContext* app, std::vector<PopupMenuEntry*> items, RelativeRect position,
         std::vector<std::shared_ptr<MenuEntryBase>> keep) -> QCoro::Task<void> {
        try {
          co_await showMenu(*app, std::move(items), position);
        } catch (const std::exception& e) {
          qCDebug(lcFilePane).noquote() << "the row menu failed:" << e.what();
        }
        keep.clear();
        // Reached after a normal close and after a caught exception, so the row's frame is removed
        // in both cases, provided the pane still exists.
        if (self) self->m_contextMenuEntry.set(nullptr);
      }(QPointer<FileManagerView>(this), &m_app, std::move(items), RelativeRect::fromRect(QRectF(at, at), QRectF(top->rect())),
        entries),
      lcFilePane(), "the row menu");
}

// ---- Keys

bool FileManagerView::onFileListKeyEvent(QKeyEvent* event) {
  const std::optional<file_pane::ListKeyAction> action = file_pane::listKeyBinding(event->key(), event->modifiers());
  if (!action) return false;
  using A = file_pane::ListKeyAction;
  // Home and End are expressed as steps of the whole listing's size: with 40 entries they ask for
  // -40 and +40, enough to cross the list from any row, filtered or not.
  const int n = int(allEntries().size());
  switch (*action) {
  case A::up: moveSelectionByKey(-1, false); break;
  case A::down: moveSelectionByKey(1, false); break;
  case A::extendUp: moveSelectionByKey(-1, true); break;
  case A::extendDown: moveSelectionByKey(1, true); break;
  // Swallows the key with no action; returning true keeps it from reaching the parent widgets.
  case A::consume: break;
  case A::pageUp: moveSelectionByKey(pageDelta(false), false); break;
  case A::pageDown: moveSelectionByKey(pageDelta(true), false); break;
  case A::home: moveSelectionByKey(-n, false); break;
  case A::end: moveSelectionByKey(n, false); break;
  case A::extendPageUp: moveSelectionByKey(pageDelta(false), true); break;
  case A::extendPageDown: moveSelectionByKey(pageDelta(true), true); break;
  case A::extendHome: moveSelectionByKey(-n, true); break;
  case A::extendEnd: moveSelectionByKey(n, true); break;
  case A::open: openSelectedDirectory(); break;
  }
  return true;
}

// Moves within the shown rows only. An empty result leaves the selection and scroll position
// alone.
void FileManagerView::moveSelectionByKey(int delta, bool extend) {
  const EntryList shown = filteredEntries();
  const EntryList result = file_pane::navigateSelection(shown, selectedItems().items(), delta, extend);
  if (result.empty()) return;
  // Drives are filtered out of the selection, but the scroll target below still comes from the
  // unfiltered result, so the list follows the movement onto a drive.
  EntryList kept;
  for (const EntryPtr& e : result)
    if (!e->isDrive()) kept.push_back(e);
  selectedItems().items.set(kept);
  const int target = file_pane::indexOf(shown, result.back());
  QScrollBar* bar = m_list->verticalScrollBar();
  // No offset means the scroll bar stays where it is.
  if (const auto offset = file_pane::offsetToShowRow(target, bar->value(), m_list->viewport()->height()))
    bar->setValue(int(std::lround(*offset)));
  redrawRows();
}

int FileManagerView::pageDelta(bool forward) const {
  return file_pane::pageDelta(filteredEntries(), selectedItems().items(), m_list->verticalScrollBar()->value(),
                              m_list->viewport()->height(), forward);
}

void FileManagerView::openSelectedDirectory() {
  const EntryList& items = selectedItems().items();
  // Needs exactly one selected entry with a type below 4; otherwise the key does nothing and the
  // selection stays.
  if (items.size() != 1 || items.front()->entryType >= 4) return;
  startDetached(m_controller.openDirectory(items.front()->path), lcFilePane(), "opening the selected folder");
  // The clear comes last because items refers to the live selection, and its front entry supplies
  // the path above.
  selectedItems().clear();
}

// ---- Type-ahead

void FileManagerView::onSearch(const QString& buffer) {
  qCDebug(lcFilePane).noquote() << "searching for" << buffer;
  selectedItems().clear();
  if (const EntryPtr found = file_pane::typeAheadSearch(allEntries(), buffer)) jumpToEntry(found);
}

void FileManagerView::onSearchNext(const QString& buffer) {
  qCDebug(lcFilePane).noquote() << "searching next for" << buffer;
  // The current selection is the starting point for the next match, so it must not be cleared
  // before this call.
  const file_pane::TypeAheadNext next = file_pane::typeAheadNext(allEntries(), selectedItems().items(), buffer);
  // A stop leaves the selection untouched, unlike a failed search, which clears it.
  if (next.stop) return;
  if (next.restarted) qCDebug(lcFilePane) << "restart search from head";
  if (!next.found) {
    selectedItems().clear();
    return;
  }
  jumpToEntry(next.found);
}

void FileManagerView::jumpToEntry(const EntryPtr& entry) {
  // Cleared before the lookup, so an entry that is no longer listed leaves nothing selected.
  selectedItems().clear();
  const int index = file_pane::indexOf(allEntries(), entry);
  if (index < 0) {
    qCDebug(lcFilePane).noquote() << "entry is not valid:" << (entry ? entry->path : QString());
    return;
  }
  // The index in the whole listing, also while a filter hides some of it.
  QScrollBar* bar = m_list->verticalScrollBar();
  // Puts the row at the top of the view where possible: index 50 asks for 50 * 30 = 1500, and a
  // scroll bar ending at 1200 limits it to 1200.
  bar->setValue(std::clamp(index * file_pane::kRowHeight, bar->minimum(), bar->maximum()));
  selectedItems().add(entry);
  qCDebug(lcFilePane).noquote() << "focused on" << entry->name;
  redrawRows();
}

#include "moc_file_manager_view.cpp"
