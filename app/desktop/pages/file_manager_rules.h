#pragma once
// The rules of a file pane apart from its widgets: which entries a filter shows, where a keyboard
// move or a page step lands, how Shift-click ranges and double clicks are told, how the columns
// share the width, what type-ahead finds, and which crumbs a path makes. Rows are a fixed 30
// high, so every offset is computed from row indices.

#include "models/file_model.h"

#include <QString>
#include <QStringList>

#include <Qt>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace file_pane {

inline constexpr int kRowHeight = 30;
// How long the pointer rests on a cell or a job card's path or status before its tooltip shows.
inline constexpr int kTooltipDelayMs = 500;
inline constexpr int kHeaderHeight = 25;
inline constexpr double kColumnShare = 0.115; // of the window's width, per column

// The entries whose name holds the text (letter case counts), in listing order; all of them for
// an empty text.
EntryList filteredEntries(const EntryList& entries, const QString& searchText);

// Index of the entry (the same object) in the list, or -1.
int indexOf(const EntryList& entries, const EntryPtr& entry);

// The entries a keyboard move selects: from the selection's last item by delta, clamped to the
// list; with extend, the range from the selection's first item (when it is shown) to the target,
// ending with the target. Empty for an empty list.
EntryList navigateSelection(const EntryList& entries, const EntryList& selected, int delta, bool extend);

// A Page Up or Page Down's delta over a list at this scroll offset and viewport height: first to the
// last (first) fully visible row, then by a page of fully visible rows.
int pageDelta(const EntryList& shown, const EntryList& selected, double offset, double viewport, bool forward);

// The offset that shows the row fully with the least movement; none when it is shown already.
std::optional<double> offsetToShowRow(int row, double offset, double viewport);

// The selection after a click with Shift: every shown entry between the selected ones and the
// clicked one, inclusive, in display order (selected entries that are not shown do not count).
EntryList shiftClickRange(const EntryList& shown, const EntryList& selected, const EntryPtr& clicked);

// The three column widths, following the window's width: 0.115 of it each at first, scaled with
// it afterwards; a divider's drag that would take either neighbour to the minimum is refused.
struct ColumnWidths {
  double name = 0;
  double modified = 0;
  double size = 0;
  double minimum = 0;
  std::optional<double> lastWindowWidth;

  void handleColumnProportions(double windowWidth);
  // The divider between `left` and `right` (two of the widths above) dragged by dx.
  void onDrag(double& left, double& right, double dx) const;
};

// Two primary taps on the same entry within the double-click time make a double click; a third
// quick one counts again. The clock answers milliseconds since the epoch.
class DoubleClickChecker {
public:
  using Clock = std::function<qint64()>;
  DoubleClickChecker(int doubleClickTimeMs, Clock clock = {});
  bool check(const EntryPtr& entry);

private:
  int m_doubleClickTime;
  Clock m_clock;
  qint64 m_lastTapTime;
  std::weak_ptr<Entry> m_lastTapEntry;
  bool m_hasLastEntry = false;
};

// What a key does in the listing; none when the key is not bound (then it passes on).
enum class ListKeyAction { up, down, extendUp, extendDown, consume, pageUp, pageDown, home, end, extendPageUp,
                           extendPageDown, extendHome, extendEnd, open };
// Modifiers must match exactly (Shift alone for the Shift bindings); the keypad flag is ignored.
std::optional<ListKeyAction> listKeyBinding(int key, Qt::KeyboardModifiers modifiers);

// Type-ahead over the whole listing, by a lower-case prefix of the names.
// Search: the first match from the top.
EntryPtr typeAheadSearch(const EntryList& entries, const QString& buffer);
// Next: the first match after the selection's first item (from the top without a selection),
// wrapping to the top once; `stop` when that item is no longer in the listing.
struct TypeAheadNext {
  bool stop = false;
  EntryPtr found; // null: no match at all
  bool restarted = false;
};
TypeAheadNext typeAheadNext(const EntryList& entries, const EntryList& selected, const QString& buffer);

// One crumb of the location bar: the parts whose join it opens, shown as the last part (or as
// "This PC" for the root of a Windows side).
struct PathCrumb {
  QString label;
  bool thisPC = false;
  QStringList parts;
};
std::vector<PathCrumb> pathCrumbs(const QString& path, bool isWindows);
// The path of a crumb: the parts joined one by one from the empty path.
QString crumbPath(const QStringList& parts, bool isWindows);

// "2024-03-05 07:08:09   " in local time; a single space for a drive.
QString modifiedText(const Entry& entry);

} // namespace file_pane
