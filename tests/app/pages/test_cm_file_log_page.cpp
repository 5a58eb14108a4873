// The connection manager's file-action log page over the selected client's rows: the empty notice,
// the lines and progress of a running transfer, a rename's single line, and the list following the
// rows as records arrive and the selection moves.
#include "desktop/pages/server_page_file_log.h"
#include "models/cm_file_model.h"
#include "models/ffi.h"

#include "cm_parts_fixture.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Records enter through the file model just as the core would report them, and results are read
// from the page's list model by role, so most checks need no painting. Only the width test looks
// at the laid-out view.
class TestCmFileLogPage : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<CmPartsWindow> w;

  CmFileModel& files() { return w->ffi->cmFileModel(); }
  // Selecting a client leaves work queued on the test clock. Advancing by 0 ms runs what is
  // already due, so the page has caught up when this returns.
  void select(int64_t connId) {
    files().updateCurrentClientId(connId);
    w->clock->advance(0ms);
  }
  // Wraps a record the way the model expects it: the record is itself serialized and travels as a
  // string under its kind, as in {"name": "cm_file_transfer_log", "rename": "{\"connId\":1,...}"}.
  void send(const char* kind, const Json& record) {
    files().onFileTransferLog(Json{{"name", "cm_file_transfer_log"}, {kind, record.dump()}});
  }
  static QStringList linesOf(const FileTransferLogPage& page, int row) {
    return FileTransferLogPage::TestAccess::model(page).index(row).data(CmFileLogListModel::LinesRole).toStringList();
  }
  static int progressOf(const FileTransferLogPage& page, int row) {
    return FileTransferLogPage::TestAccess::model(page).index(row).data(CmFileLogListModel::ProgressRole).toInt();
  }

private slots:
  void init() {
    core.reset();
    w = std::make_unique<CmPartsWindow>();
    QVERIFY(w->init());
    // Two file-transfer clients, so that the selection has somewhere to move. Records pick their
    // client by "connId".
    w->putClient(1, ClientType::file);
    w->putClient(2, ClientType::file);
  }
  void cleanup() {
    w.reset();
    core.reset();
  }

  void emptyNotice() {
    // Client 1 exists but has no records yet, which is the state that calls for the notice.
    select(1);
    FileTransferLogPage page(w->app(), files());
    page.resize(400, 490);
    page.show();
    QVERIFY(FileTransferLogPage::TestAccess::emptyNotice(page).isVisible());
    QVERIFY(!FileTransferLogPage::TestAccess::list(page).isVisible());
    auto* text = FileTransferLogPage::TestAccess::emptyNotice(page).findChild<QLabel*>(QStringLiteral("noTransfersText"));
    QVERIFY(text);
    QCOMPARE(text->text(), QStringLiteral("No transfers in progress"));
  }

  // What each kind of row shows: its lines, then the progress in percent (-1: no bar).
  void rowLines_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("kindLabel");
    // 524288 of 1048576 bytes gives 50 percent. The record carries no speed, so the line shows
    // zero, and "isRemote": true makes it a "Send".
    QTest::newRow("half of a MiB sent")
        << "transfer" << R"({"connId": 1, "id": 7, "dataSource": "/home/a/big.iso", "isRemote": true, "totalSize": 1048576, "finishedSize": 524288})"
        << QStringList{"/home/a/big.iso", "Total 1.00 MB", "Speed 0.00 B/s"} << 50 << "Send";
    // "done" replaces the speed line by "Finished" and removes the bar, hence -1 rather than 100.
    // With "isRemote" left out the row counts as "Receive".
    QTest::newRow("a finished download")
        << "transfer" << R"({"connId": 1, "id": 8, "dataSource": "b.txt", "totalSize": 2048, "finishedSize": 2048, "done": true})"
        << QStringList{"b.txt", "Total 2.00 KB", "Finished"} << -1 << "Receive";
    QTest::newRow("a rename") << "rename" << R"({"connId": 1, "path": "/tmp/a.txt", "newName": "b.txt"})"
                              << QStringList{"/tmp/a.txt -> b.txt"} << -1 << "Rename";
    // The path must come through letter for letter, not be read as an image tag.
    QTest::newRow("a name that looks like markup")
        << "create_dir" << R"({"connId": 1, "id": 3, "path": "<img src=x.png>"})" << QStringList{"<img src=x.png>"} << -1
        << "Create Folder";
  }
  void rowLines() {
    QFETCH(QString, kind);
    QFETCH(QString, record);
    QFETCH(QStringList, lines);
    QFETCH(int, progress);
    QFETCH(QString, kindLabel);
    select(1);
    FileTransferLogPage page(w->app(), files());
    page.resize(400, 490);
    page.show();
    // Sent after the page is shown, so the switch from the notice to the list is tested on a live
    // page.
    send(kind.toLatin1().constData(), Json::parse(record.toStdString()));
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).rowCount(), 1);
    QVERIFY(FileTransferLogPage::TestAccess::list(page).isVisible());
    QVERIFY(!FileTransferLogPage::TestAccess::emptyNotice(page).isVisible());
    QCOMPARE(linesOf(page, 0), lines);
    QCOMPARE(progressOf(page, 0), progress);
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).index(0).data(CmFileLogListModel::KindLabelRole).toString(), kindLabel);
  }

  // The cards fit the list's width, beside the vertical scroll bar once there are more than fit:
  // a long name is elided, never scrolled to sideways.
  void cardsFitTheWidth_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("one card") << 1 << false;
    QTest::newRow("more than fit") << 12 << true;
  }
  void cardsFitTheWidth() {
    QFETCH(int, rows);
    QFETCH(bool, scrolls);
    select(1);
    FileTransferLogPage page(w->app(), files());
    // Narrow on purpose: the name of over 200 characters below cannot fit on a line, and twelve
    // cards cannot fit in the height.
    page.resize(300, 490);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const std::string longName = "/home/ben/Documents/" + std::string(200, 'x') + ".pdf";
    // Each record needs an id of its own, since a repeated one would update the existing card
    // instead of adding another.
    for (int id = 1; id <= rows; ++id)
      send("transfer", Json{{"connId", 1}, {"id", id}, {"dataSource", longName}, {"totalSize", 100}, {"done", true}});
    QListView& list = FileTransferLogPage::TestAccess::list(page);
    const QModelIndex last = list.model()->index(rows - 1, 0);
    QTRY_VERIFY(list.visualRect(last).isValid());
    // Settled before the width is compared, because the viewport gets narrower when the vertical
    // bar takes its place.
    QTRY_COMPARE(list.verticalScrollBar()->isVisible(), scrolls);
    QTRY_COMPARE(list.visualRect(last).width(), list.viewport()->width());
    QVERIFY(!list.horizontalScrollBar()->isVisible());
    // A hidden bar alone would not prove the fit, as the view could still scroll. A maximum of 0
    // means there is nothing to the side to scroll to.
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
  }

  // Progress records change the row in place; the list follows the client whose tab is selected.
  void followsRowsAndSelection() {
    select(1);
    FileTransferLogPage page(w->app(), files());
    page.show();
    send("transfer", Json{{"connId", 1}, {"id", 1}, {"dataSource", "a"}, {"totalSize", 100}, {"finishedSize", 10}});
    send("transfer", Json{{"connId", 1}, {"id", 2}, {"dataSource", "b"}, {"totalSize", 100}, {"finishedSize", 20}});
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).rowCount(), 2);
    // Same client and same id as the first record, so this must update row 0 from 10 to 60 percent
    // and not append a third row.
    send("transfer", Json{{"connId", 1}, {"id", 1}, {"dataSource", "a"}, {"totalSize", 100}, {"finishedSize", 60}});
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).rowCount(), 2);
    QCOMPARE(progressOf(page, 0), 60);
    select(2);
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).rowCount(), 0);
    QVERIFY(FileTransferLogPage::TestAccess::emptyNotice(page).isVisible());
    // Rows of a client not shown do not reach the list.
    send("transfer", Json{{"connId", 1}, {"id", 3}, {"dataSource", "c"}, {"totalSize", 100}});
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).rowCount(), 0);
    select(1);
    // The record sent while client 2 was selected was kept for client 1, so returning shows two
    // rows plus one.
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).rowCount(), 3);
    // The late record sits at the end: rows keep their order of arrival.
    QCOMPARE(FileTransferLogPage::TestAccess::model(page).index(2).data(Qt::DisplayRole).toString(), QStringLiteral("c"));
    QVERIFY(FileTransferLogPage::TestAccess::list(page).isVisible());
  }

  // Switching between clients and back leaves one listener on the shown table: a record changes
  // its row once, not once per earlier visit.
  void switchingBackAndForthChangesARowOnce() {
    select(1);
    FileTransferLogPage page(w->app(), files());
    send("transfer", Json{{"connId", 1}, {"id", 1}, {"dataSource", "a"}, {"totalSize", 100}, {"finishedSize", 10}});
    // Three round trips. If each visit to client 1 left its listener behind, there would be four
    // by now, and a single record would be announced four times.
    for (int i = 0; i < 3; ++i) {
      select(2);
      select(1);
    }
    // The spy starts after the switching, so it counts only the signals of the one record that
    // follows.
    QSignalSpy changed(&FileTransferLogPage::TestAccess::model(page), &QAbstractItemModel::dataChanged);
    send("transfer", Json{{"connId", 1}, {"id", 1}, {"dataSource", "a"}, {"totalSize", 100}, {"finishedSize", 50}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(progressOf(page, 0), 50);
  }
};

BRISEN_TEST_MAIN(TestCmFileLogPage)
#include "test_cm_file_log_page.moc"
