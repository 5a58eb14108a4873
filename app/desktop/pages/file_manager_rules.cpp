/*
 * Works out a file pane's behaviour as plain functions over entry lists, row numbers and scroll
 * offsets, with no widget touched. A page key's step comes from pageDelta and is meant for
 * navigateSelection, so both must agree on where a move starts when nothing shown is selected.
 * Entries are matched by object identity through indexOf, so a selection stays meaningful against
 * a filtered list. Apart from the column widths and the last tap, nothing is remembered between
 * calls.
 */
#include "desktop/pages/file_manager_rules.h"

#include "foundation/path_util.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace file_pane {

// The result shares the entry objects with the input instead of copying them, which lets indexOf
// find the same entry in both the full and the filtered list.
EntryList filteredEntries(const EntryList& entries, const QString& searchText) {
  if (searchText.isEmpty()) return entries;
  EntryList shown;
  for (const EntryPtr& e : entries)
    if (e->name.contains(searchText, Qt::CaseSensitive)) shown.push_back(e);
  return shown;
}

int indexOf(const EntryList& entries, const EntryPtr& entry) {
  if (!entry) return -1;
  const auto it = std::find(entries.begin(), entries.end(), entry);
  return it == entries.end() ? -1 : int(it - entries.begin());
}

// The order of a selection carries meaning: its first item is the anchor and its last the cursor.
// With the anchor at row 5 and the target at row 3, the result is rows 5, 4, 3, so the next
// extending move starts from 3 and still pivots on 5.
EntryList navigateSelection(const EntryList& entries, const EntryList& selected, int delta, bool extend) {
  if (entries.empty()) return {};
  const int count = int(entries.size());
  const int current = selected.empty() ? -1 : indexOf(entries, selected.back());
  // Without a shown cursor the move starts just outside the list: a delta of 1 lands on row 0, and
  // -1 on the last row.
  const int start = current >= 0 ? current : (delta > 0 ? -1 : count);
  // In 64 bits: Home and End step by the listing's size, which a filter may have made larger.
  const int target = int(std::clamp<int64_t>(int64_t(start) + delta, 0, count - 1));
  if (!extend || current < 0) return {entries[size_t(target)]};
  int anchor = indexOf(entries, selected.front());
  // When the anchor is filtered out, the cursor's row takes its place.
  if (anchor < 0) anchor = current;
  EntryList range;
  const int step = target >= anchor ? 1 : -1;
  for (int i = anchor;; i += step) {
    range.push_back(entries[size_t(i)]);
    if (i == target) break;
  }
  return range;
}

// At offset 45 with a viewport of 300, rows 2 to 10 are fully visible and a page is 8. Going
// forward, row 4 gives a delta of 6 and lands on row 10; row 10 gives 8 and lands on row 18. The
// delta may point past the list's end, as navigateSelection clamps it.
int pageDelta(const EntryList& shown, const EntryList& selected, double offset, double viewport, bool forward) {
  int current = selected.empty() ? -1 : indexOf(shown, selected.back());
  const int first = int(std::ceil(offset / kRowHeight));
  const int last = int(std::floor((offset + viewport) / kRowHeight)) - 1;
  // A viewport too low for two full rows still moves by one row.
  const int page = std::max(1, last - first);
  // Mirrors the start used by navigateSelection, so that start plus delta is exactly the last or
  // first fully visible row.
  if (current < 0) current = forward ? -1 : int(shown.size());
  if (forward) return current < last ? last - current : page;
  return current > first ? first - current : -page;
}

// At offset 45 with a viewport of 300, row 12 spans 360 to 390 and gives 90, putting its bottom on
// the viewport's lower edge.
std::optional<double> offsetToShowRow(int row, double offset, double viewport) {
  const double top = double(row) * kRowHeight;
  if (top < offset) return top;
  if (top + kRowHeight > offset + viewport) return top + kRowHeight - viewport;
  return std::nullopt;
}

EntryList shiftClickRange(const EntryList& shown, const EntryList& selected, const EntryPtr& clicked) {
  int low = indexOf(shown, clicked);
  int high = low;
  for (const EntryPtr& e : selected) {
    const int i = indexOf(shown, e);
    if (i < 0) continue;
    // A negative low means the clicked entry is not shown; the first shown selected entry then
    // opens the range.
    low = low < 0 ? i : std::min(low, i);
    high = std::max(high, i);
  }
  EntryList range;
  if (low < 0) return range;
  for (int i = low; i <= high; ++i) range.push_back(shown[size_t(i)]);
  return range;
}

// The first call sets the widths: a window of 1200 gives columns of 138 and a minimum of 46. Later
// calls scale the current widths, so the proportions set by dragging survive a resize.
void ColumnWidths::handleColumnProportions(double windowWidth) {
  if (!lastWindowWidth) {
    lastWindowWidth = windowWidth;
    name = modified = size = kColumnShare * windowWidth;
    minimum = kColumnShare * windowWidth / 3;
    return;
  }
  if (windowWidth == *lastWindowWidth || *lastWindowWidth == 0) return;
  const double ratio = windowWidth / *lastWindowWidth;
  lastWindowWidth = windowWidth;
  minimum *= ratio;
  name *= ratio;
  modified *= ratio;
  size *= ratio;
}

void ColumnWidths::onDrag(double& left, double& right, double dx) const {
  if (!(left + dx > minimum && right - dx > minimum)) return;
  left = std::max(left + dx, minimum);
  right = std::max(right - dx, minimum);
}

DoubleClickChecker::DoubleClickChecker(int doubleClickTimeMs, Clock clock)
    : m_doubleClickTime(doubleClickTimeMs), m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
  m_lastTapTime = m_clock() - m_doubleClickTime - 1000;
}

bool DoubleClickChecker::check(const EntryPtr& entry) {
  const qint64 now = m_clock();
  const qint64 elapsed = now - m_lastTapTime;
  m_lastTapTime = now;
  // The weak pointer does not keep the entry alive; once it is gone, lock() gives null, which
  // cannot equal the non-null entry.
  const bool same = m_hasLastEntry && entry && m_lastTapEntry.lock() == entry;
  m_lastTapEntry = entry;
  m_hasLastEntry = true;
  return same && elapsed < m_doubleClickTime;
}

std::optional<ListKeyAction> listKeyBinding(int key, Qt::KeyboardModifiers modifiers) {
  // Keypad keys carry this flag, so without removing it the keypad's Enter and arrows would match
  // no binding.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  const bool plain = held == Qt::NoModifier;
  const bool shift = held == Qt::ShiftModifier;
  if (!plain && !shift) return std::nullopt;
  switch (key) {
  case Qt::Key_Up: return shift ? ListKeyAction::extendUp : ListKeyAction::up;
  case Qt::Key_Down: return shift ? ListKeyAction::extendDown : ListKeyAction::down;
  case Qt::Key_Left:
  case Qt::Key_Right:
    if (plain) return ListKeyAction::consume;
    return std::nullopt;
  case Qt::Key_PageUp: return shift ? ListKeyAction::extendPageUp : ListKeyAction::pageUp;
  case Qt::Key_PageDown: return shift ? ListKeyAction::extendPageDown : ListKeyAction::pageDown;
  case Qt::Key_Home: return shift ? ListKeyAction::extendHome : ListKeyAction::home;
  case Qt::Key_End: return shift ? ListKeyAction::extendEnd : ListKeyAction::end;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (plain) return ListKeyAction::open;
    return std::nullopt;
  default: return std::nullopt;
  }
}

namespace {

// Only the name is lowered here, so a buffer holding capitals would match nothing.
bool nameStartsWith(const Entry& entry, const QString& buffer) { return entry.name.toLower().startsWith(buffer); }

} // namespace

EntryPtr typeAheadSearch(const EntryList& entries, const QString& buffer) {
  for (const EntryPtr& e : entries)
    if (nameStartsWith(*e, buffer)) return e;
  return nullptr;
}

TypeAheadNext typeAheadNext(const EntryList& entries, const EntryList& selected, const QString& buffer) {
  TypeAheadNext result;
  int start = 0;
  if (!selected.empty()) {
    const int at = indexOf(entries, selected.front());
    if (at < 0) {
      result.stop = true;
      return result;
    }
    start = at + 1;
  }
  for (int i = start; i < int(entries.size()); ++i)
    if (nameStartsWith(*entries[size_t(i)], buffer)) {
      result.found = entries[size_t(i)];
      return result;
    }
  // Set even when the second search finds nothing. That search covers the whole list, so it can
  // return the selected entry itself if it is the sole match.
  result.restarted = true;
  result.found = typeAheadSearch(entries, buffer);
  return result;
}

std::vector<PathCrumb> pathCrumbs(const QString& path, bool isWindows) {
  std::vector<PathCrumb> crumbs;
  if (isWindows && path == QLatin1String("/")) {
    crumbs.push_back({QString(), true, {QStringLiteral("/")}});
    return crumbs;
  }
  const QStringList parts = PathUtil::split(path, isWindows);
  // Each crumb holds the parts from the root up to itself: parts a, b, c make crumbs for a, then a
  // and b, then all three.
  for (int i = 0; i < parts.size(); ++i) crumbs.push_back({parts[i], false, parts.mid(0, i + 1)});
  return crumbs;
}

QString crumbPath(const QStringList& parts, bool isWindows) {
  QString path;
  for (const QString& part : parts) path = PathUtil::join(path, part, isWindows);
  return path;
}

QString modifiedText(const Entry& entry) {
  if (entry.isDrive()) return QStringLiteral(" ");
  return entry.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral("   ");
}

} // namespace file_pane
