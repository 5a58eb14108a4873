// A file pane over a side's controller: keyboard moves and page steps in a view of ten rows,
// Shift- and Ctrl-clicks, Enter, drives that take no selection, type-ahead on a clock driven by
// hand, the columns' widths as the window changes, and the crumbs and drop-down of the location
// bar for Windows and POSIX sides.

#include "desktop/pages/file_manager_rules.h"
#include "common/formatters.h"
#include "common/theme.h"
#include "widgets/hover_tooltip.h"
#include "desktop/pages/file_manager_view.h"
#include "widgets/material_mod_popup_menu.h"
#include "widgets/popup_menu.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/file_model.h"

#include "tests/app/models/session_fixture.h"
#include "icon_ink.h"
#include "test_main.h"
#include "tooltip_clock.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The entries made here differ only in name and type; path prefix, time and size are fixed, so the
// path stays under "/data" even when show() gives the pane another folder. The tests use 4 for a
// file, 3 for a drive, and 0 or 1 for a folder.
EntryPtr paneEntry(const QString& name, int64_t type = 4) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->path = QStringLiteral("/data/") + name;
  e->entryType = type;
  e->modifiedTime = 1700000000;
  e->size = 1234;
  return e;
}

// The number is padded to two digits, so up to 100 entries sort by name in index order:
// paneEntries(40) runs from "file00" to "file39", and row 7 is "file07".
EntryList paneEntries(int count) {
  EntryList out;
  for (int i = 0; i < count; ++i) out.push_back(paneEntry(QStringLiteral("file%1").arg(i, 2, 10, QLatin1Char('0'))));
  return out;
}

// The rows come back in the order of the selection, not sorted. Tests rely on this to see which
// item is the anchor: a selection extended upwards from row 9 reads 9, 8, 7 and so on.
QList<int> paneRowsOf(const EntryList& shown, const EntryList& selected) {
  QList<int> rows;
  for (const EntryPtr& e : selected) rows << file_pane::indexOf(shown, e);
  return rows;
}

} // namespace

// A test first fills a side with show(), then builds the pane over it with makePane(), acts
// through key(), click() or type(), and reads the result back with selectedRows() and offset().
// The session and the window are new for each test function, so nothing selected or sorted in one
// carries over to the next.
class TestFilePane : public QObject {
  Q_OBJECT

  StandInCore core;
  // The order of these members matters: the session is made from the fixture and the pane refers
  // to both, so they are declared from the longest lived to the shortest and cleanup() takes them
  // down in reverse.
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;
  std::unique_ptr<QWidget> host;
  // Not owned here: the layout in makePane() hands the pane to host, which deletes it. The pointer
  // is good only as long as host lives.
  FileManagerView* pane = nullptr;
  // The time the pane sees, in milliseconds. It stands still unless a test moves it, so whether
  // two clicks or two letters belong together does not depend on how fast the machine runs.
  qint64 nowMs = 1'000'000;

  // The reference points into the session held by ffi, so it must not be kept past cleanup().
  FileController& side(bool local) { return local ? ffi->fileModel().localController() : ffi->fileModel().remoteController(); }
  // Puts the listing straight into the controller's directory, so a test needs no folder on disk
  // and no answer from the core. The platform flag is set before the directory is updated, so
  // whatever reacts to the update already finds the right kind of side.
  void show(const EntryList& entries, bool local = true, const QString& path = QStringLiteral("/data"),
            bool windows = false) {
    FileController& c = side(local);
    c.options.isWindows = windows;
    c.directory.update([&](FileDirectory& d) {
      d.path = path;
      d.entries = entries;
    });
  }
  // A pane in a window 1000 wide whose listing shows exactly ten rows.
  void makePane(bool local = true) {
    host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    FileManagerView::Options options;
    // Both clocks read the member at the time of the call, not a copy taken now, so a later change
    // of nowMs reaches the pane that is already built.
    options.clock = [this] { return nowMs; };
    options.typeAheadClock = [this] { return std::chrono::milliseconds(nowMs); };
    pane = new FileManagerView(f->app(), side(local), *ffi, options);
    // The pane was created without a parent; adding it to the layout makes host its parent and its
    // owner.
    layout->addWidget(pane);
    // Fixing the height of the list, rather than of the window, keeps the page steps independent
    // of how much room the toolbar and the header take.
    FileManagerView::TestAccess::listView(*pane)->setFixedHeight(10 * file_pane::kRowHeight);
    host->resize(1000, 900);
    host->show();
    // A failure here returns from makePane() alone, not from the test that called it; the test is
    // marked as failed but its next lines still run.
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));
  }
  SelectedItems& selection() { return pane->selectedItems(); }
  // Rows are counted in the filtered listing, so the numbers change meaning while a search is
  // active.
  QList<int> selectedRows() { return paneRowsOf(pane->filteredEntries(), selection().items()); }
  // The scroll position is in pixels, not rows: with rows 30 high, 270 means that row 9 is at the
  // top.
  int offset() { return FileManagerView::TestAccess::listView(*pane)->verticalScrollBar()->value(); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(FileManagerView::TestAccess::listView(*pane), k, m); }
  // Aims at the middle of a row's height in viewport coordinates, so the row has to be in view.
  // Row 25 with the list scrolled to 750 gives 25 * 30 + 15 - 750 = 15, the middle of the top row.
  void click(int row, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseClick(FileManagerView::TestAccess::listView(*pane)->viewport(), Qt::LeftButton, m,
                      QPoint(20, row * file_pane::kRowHeight + 15 - offset()));
  }
  // Takes an absolute time, not a step, and gives it to the whole text: letters that should arrive
  // at different times need a call for each.
  void type(const QString& text, qint64 atMs) {
    nowMs = atMs;
    QTest::keyClicks(FileManagerView::TestAccess::listView(*pane), text);
  }
  QStringList crumbLabels() {
    QStringList labels;
    // An empty path may leave the bar without a crumb row; that reads as no labels rather than as
    // a crash.
    if (!FileManagerView::TestAccess::crumbRow(*pane)) return labels;
    for (auto* b : FileManagerView::TestAccess::crumbRow(*pane)->findChildren<QPushButton*>(QStringLiteral("crumb"))) labels << b->property("label").toString();
    return labels;
  }

private slots:
  // The core is reset before the fixture starts, so the call counts and arguments read later
  // belong to this test. If the fixture does not start, Qt Test skips the test function.
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->start());
    ffi = f->makeSession();
  }
  void cleanup() {
    // The widgets go first, since the pane holds references to the session's controller and to the
    // app. The session goes before the fixture that made it, and the core is reset once nobody is
    // left to call it.
    host.reset();
    pane = nullptr;
    ffi.reset();
    f.reset();
    core.reset();
  }

  void keysMoveTheSelection() {
    show(paneEntries(40));
    makePane();
    // Ten rows of 30 pixels; the offsets worked out below depend on this height.
    QCOMPARE(FileManagerView::TestAccess::listView(*pane)->viewport()->height(), 300);
    key(Qt::Key_Down);
    QCOMPARE(selectedRows(), QList<int>{0});
    // With nothing selected, Up starts from the end of the list, while Down above started from its
    // beginning.
    selection().clear();
    key(Qt::Key_Up);
    QCOMPARE(selectedRows(), QList<int>{39});
    key(Qt::Key_Home);
    QCOMPARE(selectedRows(), QList<int>{0});
    QCOMPARE(offset(), 0);
    key(Qt::Key_End);
    QCOMPARE(selectedRows(), QList<int>{39});
    // The last row's lower edge is at 39 * 30 + 30 = 1200, and the view is 300 high, so the list
    // stops at 900 with row 39 at the bottom.
    QCOMPARE(offset(), 39 * 30 + 30 - 300);
    key(Qt::Key_Down); // clamped
    QCOMPARE(selectedRows(), QList<int>{39});

    // Page Down from row 3 goes to the last fully visible row first, then a page on.
    FileManagerView::TestAccess::listView(*pane)->verticalScrollBar()->setValue(0);
    // Set directly rather than by a click, so that the selection starts at row 3 while the view
    // stays at the top.
    selection().items.set({pane->filteredEntries()[3]});
    key(Qt::Key_PageDown);
    QCOMPARE(selectedRows(), QList<int>{9});
    QCOMPARE(offset(), 0);
    key(Qt::Key_PageDown);
    // A page moves nine rows, not ten: from 9 to 18, so that row 9, the old bottom row, is still
    // in sight as the new top one.
    QCOMPARE(selectedRows(), QList<int>{18});
    QCOMPARE(offset(), 18 * 30 + 30 - 300); // row 18 is the bottom row
    key(Qt::Key_PageUp);
    // The offset of 270 puts row 9 exactly at the top, so the first Page Up goes there without
    // scrolling.
    QCOMPARE(selectedRows(), QList<int>{9}); // the first fully visible row
    QCOMPARE(offset(), 270);
    // Shift extends from the selection's first item.
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(selectedRows(), (QList<int>{9, 10, 11}));
    key(Qt::Key_Home, Qt::ShiftModifier);
    // Rows 10 and 11 are dropped and the range now runs from the anchor, 9, up to 0. That makes
    // ten rows in the order 9 to 0, which is why the front is 9 and the back is 0.
    QCOMPARE(selectedRows().size(), 10);
    QCOMPARE(selectedRows().front(), 9);
    QCOMPARE(selectedRows().back(), 0);
  }

  void leftAndRightAreConsumed_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Whether the list accepts the key press. A press it leaves alone stays free for other
    // handlers, such as shortcuts or type-ahead.
    QTest::addColumn<bool>("consumed");
    QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier) << true;
    QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << true;
    QTest::newRow("shift left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl down") << int(Qt::Key_Down) << int(Qt::ControlModifier) << false;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("a letter") << int(Qt::Key_X) << int(Qt::NoModifier) << false;
  }
  void leftAndRightAreConsumed() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, consumed);
    show(paneEntries(5));
    makePane();
    selection().items.set({pane->filteredEntries()[2]});
    // The event is built by hand because QTest::keyClick() does not let the test see whether the
    // press was accepted.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // Qt creates events as accepted. Clearing the flag first means that a true afterwards can come
    // only from a handler that took the key.
    press.ignore();
    QApplication::sendEvent(FileManagerView::TestAccess::listView(*pane), &press);
    QCOMPARE(press.isAccepted(), consumed);
    // The selection stays in all the cases, keypad Enter included: row 2 is a file, and Enter
    // opens folders only.
    QCOMPARE(selectedRows(), QList<int>{2});
  }

  void clicksWithShiftAndCtrl() {
    show(paneEntries(12));
    makePane();
    const EntryList shown = pane->filteredEntries();
    // Two separate rows, to show that the gap between them is filled: a Shift-click on 8 selects
    // from the lowest selected row, 2, through 8.
    selection().items.set({shown[2], shown[5]});
    click(8, Qt::ShiftModifier);
    QCOMPARE(selectedRows(), (QList<int>{2, 3, 4, 5, 6, 7, 8}));
    // The clock is moved on before the next click, so that it cannot pair with the last one as a
    // double click.
    nowMs += 2000;
    selection().items.set({shown[2], shown[5]});
    click(0, Qt::ShiftModifier);
    // Clicking above the selection reaches down to its highest row instead: 0 through 5, in list
    // order.
    QCOMPARE(selectedRows(), (QList<int>{0, 1, 2, 3, 4, 5}));
    // Ctrl wins over Shift: the row is added, and taken off again.
    nowMs += 2000;
    selection().items.set({shown[2]});
    click(9, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(selectedRows(), (QList<int>{2, 9}));
    nowMs += 2000;
    click(2, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(selectedRows(), QList<int>{9});
    // A plain click selects the row alone.
    nowMs += 2000;
    click(4);
    QCOMPARE(selectedRows(), QList<int>{4});
  }

  // Two clicks on a row within the double-click time open it (a file too); on two rows they select.
  void doubleClicksOpen() {
    show({paneEntry(QStringLiteral("a"), 0), paneEntry(QStringLiteral("b"))});
    makePane();
    FileController& c = side(true);
    // The tests look at how far the count rises from here, so requests made while the session was
    // set up do not matter.
    const int64_t before = c.openRequestCount;
    click(0);
    nowMs += 100;
    click(1);
    QCOMPARE(selectedRows(), QList<int>{1});
    // The two clicks came 100 ms apart but on different rows, so they only moved the selection.
    QCOMPARE(c.openRequestCount, before);
    nowMs += 100;
    click(1);
    QCOMPARE(c.openRequestCount, before + 1);
    // Opening an entry clears the selection.
    QVERIFY(selection().items().empty());
    nowMs += 100;
    click(1); // a third quick click counts again
    QCOMPARE(c.openRequestCount, before + 2);
    nowMs += 5000;
    click(1);
    // The last click is 5000 ms after the one before, so it starts a new pair and the count stays
    // where it was.
    QCOMPARE(c.openRequestCount, before + 2);
  }

  void enterOpensOneFolderOnly() {
    show({paneEntry(QStringLiteral("dir1"), 0), paneEntry(QStringLiteral("dir2"), 0), paneEntry(QStringLiteral("file"))});
    makePane();
    FileController& c = side(true);
    const EntryList shown = pane->filteredEntries();
    const int64_t before = c.openRequestCount;
    selection().items.set({shown[2]});
    key(Qt::Key_Return);
    // Enter ignores a file, though a double click on one does count as an open request.
    QCOMPARE(c.openRequestCount, before);
    selection().items.set({shown[0], shown[1]});
    key(Qt::Key_Return);
    QCOMPARE(c.openRequestCount, before);
    selection().items.set({shown[1]});
    // Qt reports the keypad's Enter as a key of its own, distinct from Return, so both are tried.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(c.openRequestCount, before + 1);
    QVERIFY(selection().items().empty());
  }

  // An arrow onto a drive scrolls to it and selects nothing: the next move starts from the top.
  void anArrowOntoADriveSelectsNothing() {
    EntryList entries = paneEntries(40);
    // A single drive is placed among files, in row 25, so that an arrow from row 24 moves onto it
    // while it is still below the view.
    entries[25] = paneEntry(QStringLiteral("D:"), 3);
    show(entries, true, QStringLiteral("/"), true);
    makePane();
    selection().items.set({pane->filteredEntries()[24]});
    key(Qt::Key_Down);
    QVERIFY(selection().items().empty());
    // The list scrolled although nothing was selected: 25 * 30 + 30 - 300 = 480 puts the drive in
    // the bottom row.
    QCOMPARE(offset(), 25 * 30 + 30 - 300);
    key(Qt::Key_Down);
    QCOMPARE(selectedRows(), QList<int>{0});
    // A click on a drive leaves the selection empty too.
    nowMs += 2000;
    // A file is selected first, so that the empty selection at the end is the work of the click on
    // the drive.
    click(0);
    // 750 is within the scroll range, whose end is 900, so the drive lands in the top row where
    // click() can reach it.
    FileManagerView::TestAccess::listView(*pane)->verticalScrollBar()->setValue(25 * 30);
    nowMs += 2000;
    click(25);
    QVERIFY(selection().items().empty());
  }

  // The row menu ("Rename") needs a peer of 1.3.0 or later and a row that is not a drive; the row
  // is marked while the menu is open, and the selection stays.
  void theRowMenu() {
    show({paneEntry(QStringLiteral("C:"), 3), paneEntry(QStringLiteral("file"))}, true, QStringLiteral("/"), true);
    makePane();
    selection().items.set({pane->filteredEntries()[1]});
    // No scroll offset is subtracted here: two rows fit in the view, so the list stays at the top.
    const auto secondaryTap = [&](int row) {
      QTest::mouseClick(FileManagerView::TestAccess::listView(*pane)->viewport(), Qt::RightButton, Qt::NoModifier,
                        QPoint(20, row * file_pane::kRowHeight + 15));
    };
    // The version is changed under a pane that is already built, so it has to be read when the
    // menu is asked for, not when the pane is made.
    ffi->ffiModel().peerInfo().version = QStringLiteral("1.2.9");
    secondaryTap(1);
    QVERIFY(!pane->contextMenuEntry());
    ffi->ffiModel().peerInfo().version = QStringLiteral("1.3.0");
    secondaryTap(0); // a drive
    QVERIFY(!pane->contextMenuEntry());
    secondaryTap(1);
    QCOMPARE(pane->contextMenuEntry(), pane->filteredEntries()[1]);
    QCOMPARE(selectedRows(), QList<int>{1});
    // Dismissed, the menu gives the mark up.
    PopupMenuRoute* route = nullptr;
    // The menu's route is found in the fixture's window, not in host, and may appear after the
    // click has returned, hence the retry.
    QTRY_VERIFY((route = f->window.host.findChild<PopupMenuRoute*>()));
    route->pop();
    QTRY_VERIFY(!pane->contextMenuEntry());
  }

  // Resting on a cell of the listing shows its text after half a second: the whole name, the
  // modification time and the size of a file; a folder's empty size has none.
  void cellTooltipsWaitHalfASecond() {
    EntryPtr file = paneEntry(QStringLiteral("a file with a rather long name.txt"));
    EntryPtr folder = paneEntry(QStringLiteral("folder"), 1);
    show({file, folder});
    makePane();
    QWidget* top = host.get();
    QWidget* viewport = FileManagerView::TestAccess::listView(*pane)->viewport();
    // The mouse is moved on the window, so the centre of the cell has to be mapped from the
    // viewport, where visualRect() measures, to the top widget.
    const auto cell = [&](int row, int column) {
      return viewport->mapTo(top, FileManagerView::TestAccess::listView(*pane)->visualRect(FileManagerView::TestAccess::listView(*pane)->model()->index(row, column)).center());
    };
    // Its own wait, not the style's.
    QVERIFY(HoverTooltip::of(viewport));
    QCOMPARE(HoverTooltip::TestAccess::delayMs(*HoverTooltip::of(viewport)), 500);
    const QString expected[] = {file->name, file_pane::modifiedText(*file), readableFileSize(double(file->size))};
    for (int column = 0; column < 3; ++column) {
      // The pointer first leaves the listing and the old tooltip has to vanish; otherwise the
      // tooltip of the column before could pass for this one.
      QTest::mouseMove(top->windowHandle(), QPoint(1, 1));
      QTRY_VERIFY(!QToolTip::isVisible());
      QElapsedTimer since;
      // The timer starts before the pointer moves, so the time measured can be a little longer
      // than the tooltip's wait but not shorter.
      since.start();
      TooltipShownClock shown(since);
      QTest::mouseMove(top->windowHandle(), cell(0, column));
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), expected[column]);
      // The limit is 470 rather than 500, which allows for a timer that fires slightly early.
      QVERIFY2(shown.shownAfter && *shown.shownAfter >= 470, qPrintable(QString::number(column)));
    }
    QTest::mouseMove(top->windowHandle(), cell(1, 2));
    QTRY_VERIFY(!QToolTip::isVisible());
    // With no wait pending, no tooltip can follow later, so the test need not sit out the half
    // second to be sure.
    QVERIFY(!HoverTooltip::TestAccess::isPending(*HoverTooltip::of(viewport)));
  }

  // The "More" menu: "Show Hidden Files" shows the side's choice and turns it over, reading the
  // folder again with it; "Select All" selects every entry shown, "Unselect All" none.
  void theMoreMenu() {
    show(paneEntries(3));
    makePane();
    std::vector<std::shared_ptr<MenuEntryBase>> entries = pane->moreMenuEntries();
    QCOMPARE(entries.size(), size_t(3));
    auto hidden = std::dynamic_pointer_cast<MenuEntrySwitch>(entries[0]);
    QVERIFY(hidden);
    QCOMPARE(hidden->text, QStringLiteral("Show Hidden Files"));
    QCOMPARE(await(hidden->getter()), false);
    // Turning the switch must cause exactly one more read of the folder, so the count is taken
    // just before it.
    const int64_t reads = core.calls("session_read_local_dir_sync");
    await(hidden->setter(true));
    QVERIFY(side(true).options.showHidden);
    // The getter of the same entry gives the new value, so an entry reads the option when asked
    // and does not keep the one it was built with.
    QCOMPARE(await(hidden->getter()), true);
    QCOMPARE(core.calls("session_read_local_dir_sync"), reads + 1);
    const nlohmann::json read = nlohmann::json::parse(core.lastArgs("session_read_local_dir_sync"));
    // The session, the folder, whether hidden entries are listed.
    QCOMPARE(read.at(1).get<std::string>(), std::string("/data"));
    QCOMPARE(read.at(2).get<bool>(), true);
    await(hidden->setter(false));
    QVERIFY(!side(true).options.showHidden);

    // Gives the entry with its label's text. The label is built just to be read and is deleted on
    // return. An entry of another type gives an empty text, so the comparisons below fail before
    // proc() is called on a null pointer.
    const auto button = [&](size_t i) {
      auto entry = std::dynamic_pointer_cast<MenuEntryButton>(entries[i]);
      std::unique_ptr<QWidget> label(entry ? entry->childBuilder(MenuTextStyle{}) : nullptr);
      auto* text = qobject_cast<MenuText*>(label.get());
      return std::pair{entry, text ? MenuText::TestAccess::text(*text) : QString()};
    };
    const auto [selectAll, selectAllText] = button(1);
    const auto [unselectAll, unselectAllText] = button(2);
    QCOMPARE(selectAllText, QStringLiteral("Select All"));
    QCOMPARE(unselectAllText, QStringLiteral("Unselect All"));
    // Starting from one selected row, both actions have something to change.
    selection().items.set({pane->filteredEntries()[1]});
    selectAll->proc();
    QCOMPARE(selectedRows(), (QList<int>{0, 1, 2}));
    unselectAll->proc();
    QCOMPARE(selectedRows(), QList<int>{});
  }

  void typeAheadFindsByPrefix() {
    // Mixed case on purpose: a typed "b" has to find "Banana" as well as "bar" and "blue".
    const QStringList names{QStringLiteral("apple"), QStringLiteral("Banana"), QStringLiteral("bar"),
                            QStringLiteral("blue"), QStringLiteral("cherry")};
    EntryList entries;
    for (const QString& n : names) entries.push_back(paneEntry(n));
    show(entries);
    makePane();
    const auto selectedName = [&] { return selection().items().empty() ? QString() : selection().items().front()->name; };
    type(QStringLiteral("b"), 10'000);
    QCOMPARE(selectedName(), QStringLiteral("Banana"));
    type(QStringLiteral("b"), 10'100);
    // The same letter again steps to the next match instead of looking for "bb".
    QCOMPARE(selectedName(), QStringLiteral("bar"));
    type(QStringLiteral("b"), 10'200);
    QCOMPARE(selectedName(), QStringLiteral("blue"));
    type(QStringLiteral("b"), 11'700); // 1500 ms later: still the same run, wrapping to the top
    QCOMPARE(selectedName(), QStringLiteral("Banana"));
    // Two letters quickly: one prefix.
    type(QStringLiteral("b"), 20'000);
    type(QStringLiteral("l"), 20'100);
    // The two letters are 100 ms apart and make the prefix "bl", which skips "Banana" and "bar".
    QCOMPARE(selectedName(), QStringLiteral("blue"));
    // After more than 1500 ms a letter starts again.
    type(QStringLiteral("b"), 30'000);
    // 1501 ms after the "b", one past the limit. Were the run still going, the prefix would be
    // "bc", which matches no name.
    type(QStringLiteral("c"), 31'501);
    QCOMPARE(selectedName(), QStringLiteral("cherry"));
    // No match leaves nothing selected.
    type(QStringLiteral("z"), 40'000);
    QVERIFY(selection().items().empty());
    // A filter that hides an entry does not hide it from type-ahead.
    pane->onSearchText(QStringLiteral("app"));
    // Only "apple" is left in the listing, yet the "c" below still selects "cherry".
    QCOMPARE(pane->filteredEntries().size(), size_t(1));
    type(QStringLiteral("c"), 50'000);
    QCOMPARE(selectedName(), QStringLiteral("cherry"));
  }

  void columnsFollowTheWindow() {
    show(paneEntries(3));
    makePane();
    // A reference to the pane's own widths, so the checks after a resize or a drag see the current
    // values.
    const file_pane::ColumnWidths& w = FileManagerView::TestAccess::columnWidths(*pane);
    QCOMPARE(w.name, 115.0);
    QCOMPARE(w.modified, 115.0);
    QCOMPARE(w.size, 115.0);
    QVERIFY(qFuzzyCompare(w.minimum, 115.0 / 3));
    host->resize(500, 900);
    // The widths scale with the window: half of 1000 gives half of 115. The retry gives the resize
    // time to arrive.
    QTRY_COMPARE(w.name, 57.5);
    QCOMPARE(w.modified, 57.5);
    // A third has no exact binary value, so the minimum is compared with a tolerance.
    QVERIFY(qFuzzyCompare(w.minimum, 57.5 / 3));
    // A drag that would take a neighbour to the minimum does nothing; a smaller one moves both.
    pane->onDividerDrag(0, -(57.5 - w.minimum) - 1);
    // The minimum is about 19.17 and the drag would leave the name column 18.17, so the whole move
    // is refused; the column is not cut off at the minimum.
    QCOMPARE(w.name, 57.5);
    // Divider 1 has the modified column on its left and the size column on its right. Dragging it
    // to the right shrinks the size column, so this tests the limit on the other side.
    pane->onDividerDrag(1, 57.5 - w.minimum + 1);
    QCOMPARE(w.modified, 57.5);
    // Exactly onto the minimum is refused too.
    file_pane::ColumnWidths exact;
    exact.minimum = 10;
    double left = 30;
    double right = 30;
    // 30 - 20 is exactly the minimum of 10, and a column has to stay above it. The drag of 19
    // further down leaves 11 and goes through, moving both values and keeping their sum of 60.
    exact.onDrag(left, right, -20);
    QCOMPARE(left, 30.0);
    exact.onDrag(left, right, 20);
    QCOMPARE(right, 30.0);
    exact.onDrag(left, right, 19);
    QCOMPARE(left, 49.0);
    QCOMPARE(right, 11.0);
    pane->onDividerDrag(0, 10);
    QCOMPARE(w.name, 67.5);
    QCOMPARE(w.modified, 47.5);
    // The new widths reach the list itself: 67.5 and 47.5 are 20 apart.
    QCOMPARE(FileManagerView::TestAccess::listView(*pane)->columnWidth(0) - FileManagerView::TestAccess::listView(*pane)->columnWidth(1), 20);
  }

  // The header cells keep their labels whole while they fit and cut them with an ellipsis when
  // the columns narrow with the window.
  void headerLabelsElide() {
    show(paneEntries(3));
    makePane();
    const auto labels = [this] {
      QStringList shown;
      for (const char* cell : {"headerName", "headerModified", "headerSize"}) {
        // The newest cell: a sort builds the header again.
        const QList<QWidget*> cells = pane->findChildren<QWidget*>(QString::fromLatin1(cell));
        auto* label = cells.isEmpty() ? nullptr : cells.last()->findChild<QLabel*>(QStringLiteral("headerLabel"));
        // A cell or label that is not there yet gives an empty list, so the retrying comparisons
        // below try again.
        if (!label) return QStringList();
        // A label too wide for its cell adds an extra item, which makes the list longer than three
        // and so fails both the comparison and the size check.
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->width()) shown << QStringLiteral("(overflows)");
        shown << label->text();
      }
      return shown;
    };
    QTRY_COMPARE(labels(), (QStringList{"Name", "Modified", "Size"}));
    host->resize(300, 900);
    const QString ellipsis(QChar(0x2026));
    // Waits for the middle column to be cut, the sign that the narrow layout has arrived; the loop
    // below then checks all three labels in one snapshot.
    QTRY_VERIFY(labels().size() == 3 && labels()[1].endsWith(ellipsis));
    // Each shows its label whole or its start and the ellipsis, within its cell.
    const QStringList narrow = labels();
    const QStringList full{"Name", "Modified", "Size"};
    // Taking the last character off removes the ellipsis; what is left must be the start of the
    // full label. "Name" and "Size" may still be whole at this width.
    for (int i = 0; i < 3; ++i)
      QVERIFY2(narrow[i] == full[i] || (narrow[i].endsWith(ellipsis) && full[i].startsWith(narrow[i].chopped(1))),
               qPrintable(narrow.join(u'|')));
    host->resize(1000, 900);
    QTRY_COMPARE(labels(), (QStringList{"Name", "Modified", "Size"}));
  }

  void headerTapsSort() {
    show(paneEntries(3));
    makePane();
    FileController& c = side(true);
    QVERIFY(c.sortBy() == SortBy::name);
    pane->onHeaderTap(SortBy::name);
    // The side starts sorted by name and ascending, so a tap on the same column turns the
    // direction round.
    QCOMPARE(c.sortAscending, false);
    pane->onHeaderTap(SortBy::name);
    QCOMPARE(c.sortAscending, true);
    pane->onHeaderTap(SortBy::size); // another column starts ascending
    QVERIFY(c.sortBy() == SortBy::size);
    QCOMPARE(c.sortAscending, true);
    pane->onHeaderTap(SortBy::size);
    QCOMPARE(c.sortAscending, false);
  }

  void crumbs_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("labels");
    // The same path "/" reads differently on the two platforms: as the list of drives on Windows,
    // as the root folder elsewhere.
    QTest::newRow("windows root") << "/" << true << QStringList{QStringLiteral("This PC")};
    QTest::newRow("linux root") << "/" << false << QStringList{QStringLiteral("/")};
    // The drive keeps its backslash in the label, so the first crumb is itself a complete path.
    QTest::newRow("two below a drive") << "C:\\a\\b" << true << QStringList{"C:\\", "a", "b"};
    QTest::newRow("posix") << "/home/u" << false << QStringList{"/", "home", "u"};
    QTest::newRow("empty") << "" << false << QStringList{};
  }
  void crumbs() {
    QFETCH(QString, path);
    QFETCH(bool, windows);
    QFETCH(QStringList, labels);
    show({}, false, path, windows);
    makePane(false);
    QCOMPARE(crumbLabels(), labels);
    // The drop-down button comes and goes with the crumbs: the empty path has neither.
    QCOMPARE(FileManagerView::TestAccess::locationBar(*pane)->findChild<QWidget*>(QStringLiteral("dropDownButton")) != nullptr, !labels.isEmpty());
  }

  // The pane's icons take the label colour of the new theme on a switch, though the pane is not
  // built again: the toolbar's buttons, the crumbs' dividers, the path field's folder.
  void iconsFollowTheTheme_data() {
    QTest::addColumn<QString>("holder"); // the object that holds the icon
    QTest::newRow("back button") << "backButton";
    QTest::newRow("home button") << "homeButton";
    QTest::newRow("crumb divider") << "crumbRow";
  }
  void iconsFollowTheTheme() {
    QFETCH(QString, holder);
    show({}, false, QStringLiteral("/a/b"));
    AppContext& app = f->app();
    // The theme is set before the pane is built, so the first colour check has a known start.
    await(MyTheme::changeDarkMode(app, ThemeMode::light));
    makePane(false);
    QWidget* parent = holder == u"crumbRow" ? FileManagerView::TestAccess::crumbRow(*pane) : pane->findChild<QWidget*>(holder);
    QVERIFY(parent);
    // A QPointer turns null when its label is deleted, which is how the loop below notices a pane
    // or icon that was built anew.
    QPointer<QLabel> icon;
    for (auto* label : parent->findChildren<QLabel*>())
      if (!label->pixmap().isNull()) icon = label;
    QVERIFY(icon);
    // rgb() carries no alpha into the QColor, so the theme's colour is compared as an opaque one.
    const auto ink = [](Brightness brightness) { return QColor(MyTheme::theme(brightness).tabBarLabelColor.rgb()); };
    // If both themes had the same label colour, the checks after the switch would pass without any
    // icon being redrawn.
    QVERIFY(ink(Brightness::light) != ink(Brightness::dark));
    QCOMPARE(inkOf(icon->pixmap()), ink(Brightness::light));
    // Goes to dark and back again, so an icon that changes once but not a second time is caught as
    // well.
    for (Brightness next : {Brightness::dark, Brightness::light}) {
      await(MyTheme::changeDarkMode(app, next == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
      QTRY_COMPARE(app.themeMode()(), next == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
      QVERIFY(icon); // the same icon: the pane was not built again
      QTRY_COMPARE(inkOf(icon->pixmap()), ink(next));
    }
  }

  void aCrumbOpensItsPath() {
    show({}, false, QStringLiteral("C:\\a\\b"), true);
    makePane(false);
    const QList<QPushButton*> crumbs = FileManagerView::TestAccess::crumbRow(*pane)->findChildren<QPushButton*>(QStringLiteral("crumb"));
    QCOMPARE(crumbs.size(), 3);
    const int64_t before = core.calls("session_read_remote_dir");
    // The middle crumb stands for the path up to and including itself: "C:\" and "a" join to
    // "C:\a", with no second backslash after the drive.
    crumbs[1]->click();
    QTRY_COMPARE(core.calls("session_read_remote_dir"), before + 1);
    // The arguments are JSON text, where a backslash is written twice, and the C++ literal doubles
    // each of those again.
    QVERIFY(QString::fromStdString(core.lastArgs("session_read_remote_dir")).contains(QStringLiteral("\"C:\\\\a\"")));
    QCOMPARE(file_pane::crumbPath({QStringLiteral("C:\\"), QStringLiteral("a")}, true), QStringLiteral("C:\\a"));
    QCOMPARE(file_pane::crumbPath({QStringLiteral("/")}, true), QStringLiteral("/"));
  }

  void aPosixDropDownFetchesNothing() {
    show({}, false, QStringLiteral("/home"), false);
    makePane(false);
    const int64_t before = core.calls("session_read_remote_dir");
    // On a POSIX side the menu has just a button and a divider. There are no drives to list, so
    // the remote side is not asked for anything.
    const auto entries = await(pane->dropDownEntries());
    QCOMPARE(entries.size(), size_t(2));
    QVERIFY(dynamic_cast<MenuEntryButton*>(entries[0].get()));
    QVERIFY(dynamic_cast<MenuEntryDivider*>(entries[1].get()));
    QCOMPARE(core.calls("session_read_remote_dir"), before);
  }

  void locationModes() {
    show(paneEntries(3));
    makePane();
    QVERIFY(FileManagerView::TestAccess::locationMode(*pane)() == LocationStatus::bread);
    FileManagerView::TestAccess::tapLocationBar(*pane);
    QVERIFY(FileManagerView::TestAccess::locationMode(*pane)() == LocationStatus::pathLocation);
    QVERIFY(FileManagerView::TestAccess::locationField(*pane));
    QCOMPARE(FileManagerView::TestAccess::locationField(*pane)->text(), QStringLiteral("/data"));
    // A second tap on the bar goes back from the path field to the crumbs.
    FileManagerView::TestAccess::tapLocationBar(*pane);
    QVERIFY(FileManagerView::TestAccess::locationMode(*pane)() == LocationStatus::bread);
    // A search filters at once, clears the selection, and stays when the bar goes back to crumbs.
    selection().items.set({pane->filteredEntries()[0]});
    pane->pressSearchSlot();
    QVERIFY(FileManagerView::TestAccess::locationMode(*pane)() == LocationStatus::fileSearchBar);
    QTest::keyClicks(FileManagerView::TestAccess::locationField(*pane), QStringLiteral("01"));
    QCOMPARE(FileManagerView::TestAccess::searchText(*pane)(), QStringLiteral("01"));
    // Of "file00", "file01" and "file02" only the middle one contains "01".
    QCOMPARE(pane->filteredEntries().size(), size_t(1));
    QVERIFY(selection().items().empty());
    FileManagerView::TestAccess::tapLocationBar(*pane);
    QVERIFY(FileManagerView::TestAccess::locationMode(*pane)() == LocationStatus::bread);
    QCOMPARE(pane->filteredEntries().size(), size_t(1));
    // The same slot does two things: from the crumbs it opens the search with the old text still
    // in it, and with a search open it clears the text and returns to the crumbs.
    pane->pressSearchSlot();
    QCOMPARE(FileManagerView::TestAccess::locationField(*pane)->text(), QStringLiteral("01"));
    pane->pressSearchSlot(); // "Clear"
    QVERIFY(FileManagerView::TestAccess::locationMode(*pane)() == LocationStatus::bread);
    QCOMPARE(pane->filteredEntries().size(), size_t(3));
  }

  void newFolderNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("result"); // "closes", "stays" (no error) or the error
    QTest::newRow("fine") << "new" << false << "closes";
    QTest::newRow("empty") << "" << false << "stays";
    QTest::newRow("dot") << "." << false << "Invalid folder name";
    QTest::newRow("dot dot") << ".." << false << "Invalid folder name";
    QTest::newRow("dot dot on windows") << ".." << true << "Invalid folder name";
    // Just "." and ".." are refused among names made of dots; a third dot makes an ordinary name.
    QTest::newRow("three dots") << "..." << false << "closes";
    QTest::newRow("slash") << "a/b" << false << "Invalid folder name";
    QTest::newRow("colon on windows") << "a:b" << true << "Invalid folder name";
    // A colon is refused on Windows alone, while the slash above is refused on a POSIX side.
    QTest::newRow("colon on posix") << "a:b" << false << "closes";
  }
  void newFolderNames() {
    QFETCH(QString, name);
    QFETCH(bool, windows);
    QFETCH(QString, result);
    show({}, true, QStringLiteral("/data"), windows);
    makePane();
    const int64_t made = core.calls("session_create_dir");
    // The answer has three meanings: no value closes the dialog, an empty string keeps it open
    // without an error, and any other text is the error shown.
    const std::optional<QString> answer = pane->submitNewFolder(name);
    if (result == QLatin1String("closes")) QVERIFY(!answer);
    else QCOMPARE(answer, std::optional<QString>(result == QLatin1String("stays") ? QString() : result));
    // Only a submit that closes makes the folder.
    QTRY_COMPARE(core.calls("session_create_dir"), made + (answer ? 0 : 1));
  }

  // The rules as data: keyboard moves and page steps.
  void navigate_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QList<int>>("result");
    // In these rows the selection's first item is the anchor and its last the place the move
    // counts from; with no selection, a step down lands on the first row and a step up on the
    // last.
    QTest::newRow("empty list") << 0 << QList<int>{} << 1 << false << QList<int>{};
    QTest::newRow("down from none") << 5 << QList<int>{} << 1 << false << QList<int>{0};
    QTest::newRow("up from none") << 5 << QList<int>{} << -1 << false << QList<int>{4};
    // 4 + 100 is far past the end and stops at row 4, the last of five.
    QTest::newRow("clamped") << 5 << QList<int>{4} << 100 << false << QList<int>{4};
    QTest::newRow("extend down") << 5 << QList<int>{1} << 2 << true << QList<int>{1, 2, 3};
    // The move counts from row 3, the last item, and 3 - 3 = 0; the range is then built again from
    // the anchor, 2, to 0, so row 3 drops out.
    QTest::newRow("extend back over the anchor") << 5 << QList<int>{2, 3} << -3 << true << QList<int>{2, 1, 0};
  }
  void navigate() {
    QFETCH(int, count);
    QFETCH(QList<int>, selected);
    QFETCH(int, delta);
    QFETCH(bool, extend);
    QFETCH(QList<int>, result);
    // No pane is needed here: the rule works on plain lists. The chosen items are taken from the
    // same list, so they are the very entries the rule looks for.
    const EntryList entries = paneEntries(count);
    EntryList chosen;
    for (int i : selected) chosen.push_back(entries[size_t(i)]);
    QCOMPARE(paneRowsOf(entries, file_pane::navigateSelection(entries, chosen, delta, extend)), result);
  }
};

BRISEN_TEST_MAIN(TestFilePane)
#include "test_file_pane.moc"
