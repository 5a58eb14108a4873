// The connection manager's file-action log over a session object against the stand-in core, on a
// clock driven by hand: the rows each record makes, the speed samples, folder removals, the
// client's unread count, the selected client's table and records that cannot be read.
#include "models/cm_file_model.h"
#include "models/ffi.h"
#include "models/chat_model.h"
#include "models/server_model.h"

#include "message_log.h"
#include "session_fixture.h"
#include "test_main.h"

#include <QLoggingCategory>
#include <QTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Turns an action into text so that a row that differs shows readable words in the test output.
// The switch has no default, so compilers that warn about unhandled enumerators point here when
// one is added; a value outside the enumeration gives "?".
const char* cmActionName(CmFileAction a) {
  switch (a) {
  case CmFileAction::none: return "none";
  case CmFileAction::remoteToLocal: return "remoteToLocal";
  case CmFileAction::localToRemote: return "localToRemote";
  case CmFileAction::remove: return "remove";
  case CmFileAction::createDir: return "createDir";
  case CmFileAction::rename: return "rename";
  }
  return "?";
}

const char* cmStateName(JobState s) {
  switch (s) {
  case JobState::none: return "none";
  case JobState::inProgress: return "inProgress";
  case JobState::done: return "done";
  case JobState::error: return "error";
  case JobState::paused: return "paused";
  }
  return "?";
}

// "id|action|fileName|state|finished/total|err|status|speed"
QString cmRowText(const CmFileLog& r, AppContext& app) {
  // The file name goes in before the size, error and speed markers are replaced, so a name used in
  // these tests must not hold text such as %1: a later arg() would take it for its marker. The
  // speed has no decimals, so 100.0 reads "100".
  return QStringLiteral("%1|%2|%3|%4|%5/%6|%7|%8|%9")
      .arg(r.id)
      .arg(QLatin1String(cmActionName(r.action)), r.fileName, QLatin1String(cmStateName(r.state)))
      .arg(r.finishedSize)
      .arg(r.totalSize)
      .arg(r.err, r.display(app))
      .arg(r.speed, 0, 'f', 0);
}

} // namespace

// Each test hands its records straight to the model's onFileTransferLog and compares the resulting
// rows as text. The session object, its clients and its tables are new for each test, so ids and
// counts start over.
class TestCmFileModel : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  // Declared after the fixture that makes it, so it is also destroyed first when cleanup() has not
  // done that already.
  std::unique_ptr<FFI> ffi;

  CmFileModel& model() { return ffi->cmFileModel(); }
  // Puts the client into the server model's list only: no tab, no selection. The pointer returned
  // is the listed object itself, so a test can read or set the unread count through it.
  std::shared_ptr<Client> addClient(int64_t id) {
    auto c = std::make_shared<Client>();
    c->id = id;
    c->isFileTransfer = true;
    ffi->serverModel().clients.push_back(c);
    return c;
  }
  // The record travels as text inside the event, under the key of its kind, for example {"name":
  // "cm_file_transfer_log", "remove": "{\"connId\":1,...}"}. Taking plain text here lets a test
  // send something that is not JSON at all.
  void send(const char* kind, const std::string& value) {
    model().onFileTransferLog(Json{{"name", "cm_file_transfer_log"}, {kind, value}});
  }
  // dump() gives a std::string, which matches the overload above exactly, so this does not call
  // itself.
  void send(const char* kind, const Json& record) { send(kind, record.dump()); }
  // A client without a table and one with an empty table both give an empty list; a test that must
  // tell them apart has to ask jobTable() itself.
  QStringList rowsOf(int64_t connId) {
    QStringList out;
    if (auto t = model().jobTable(connId))
      for (const CmFileLog& r : t->rows()) out << cmRowText(r, f->app());
    return out;
  }
  QStringList namesOf(int64_t connId) {
    QStringList out;
    if (auto t = model().jobTable(connId))
      for (const CmFileLog& r : t->rows()) out << r.fileName;
    return out;
  }
  // The client's tab, selected.
  void selectTab(int64_t id) {
    auto& tabs = ffi->serverModel().tabController;
    TabInfo tab;
    tab.key = QString::number(id);
    tab.label = tab.key;
    tabs.add(tab);
    // A failed QVERIFY in a helper leaves only the helper: the failure is recorded, but the
    // calling test runs on.
    QVERIFY(tabs.jumpToByKey(tab.key));
  }
  // Builds the keys that removal records and new-folder records share, so unreadCount() uses it
  // for "create_dir" too.
  static Json removal(int64_t connId, int64_t id, const QString& path, bool dir) {
    return Json{{"connId", connId}, {"id", id}, {"path", path.toStdString()}, {"dir", dir}};
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->start());
    ffi = f->makeSession();
    // The filter rules hold for the whole process; cleanup() takes them back so that they do not
    // reach past the test that needs them.
    QLoggingCategory::setFilterRules(QStringLiteral("brisen.cm.files.debug=true"));
  }
  void cleanup() {
    QLoggingCategory::setFilterRules(QString());
    // The session object goes before the fixture that made it, and the core they both ran against
    // is reset last.
    ffi.reset();
    f.reset();
    core.reset();
  }

  // Transfer records, sent one second apart to a client whose tab was selected: the rows they make.
  void transferRecords_data() {
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("rows");
    // Each text in records is one event. Several jobs in one event are written as one list inside
    // a single text, so adjacent literals without a comma between them belong together.
    const auto row = [](const char* name, std::initializer_list<const char*> records, QStringList rows) {
      QStringList r;
      for (const char* text : records) r << JS(text);
      QTest::newRow(name) << r << rows;
    };
    // Jobs 2 and 3 first appear in the second event, yet have speeds of 200 and 300: the second
    // that passed is common to the whole event. If job 1 moved the sample time on by itself, the
    // jobs after it would see 0 ms gone by and show 0.
    row("three jobs of one event share its speed sample",
        {"{'connId': 1, 'id': 1, 'dataSource': 'a', 'totalSize': 1000, 'finishedSize': 1}",
         "[{'connId': 1, 'id': 1, 'dataSource': 'a', 'totalSize': 1000, 'finishedSize': 100, 'transferred': 100},"
         " {'connId': 1, 'id': 2, 'dataSource': 'b', 'totalSize': 1000, 'finishedSize': 200, 'transferred': 200},"
         " {'connId': 1, 'id': 3, 'dataSource': 'c', 'totalSize': 1000, 'finishedSize': 300, 'transferred': 300}]"},
        {"1|localToRemote|a|inProgress|100/1000||Transfer file|100", "2|localToRemote|b|inProgress|200/1000||Transfer file|200",
         "3|localToRemote|c|inProgress|300/1000||Transfer file|300"});
    // 150 of 100 is cut to 100, and reaching the total is enough for done without a 'done' key.
    // isRemote also turns the direction; left out, it means localToRemote.
    row("finished beyond the total is the total, done",
        {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'isRemote': true, 'totalSize': 100, 'finishedSize': 150}"},
        {"4|remoteToLocal|a|done|100/100||Finished|0"});
    row("nothing done yet is waiting", {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'totalSize': 100}"},
        {"4|localToRemote|a|none|0/100||Waiting|0"});
    // Cancelling replaces the error text 'pipe' with "skipped" and makes the state done, while the
    // size reached, 10 of 100, stays.
    row("cancelled with an error is skipped",
        {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'totalSize': 100, 'finishedSize': 10, 'cancel': true, 'error': 'pipe'}"},
        {"4|localToRemote|a|done|10/100|skipped|Skipped|0"});
    row("the error 'skipped' is skipped", {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'error': 'skipped'}"},
        {"4|localToRemote|a|done|0/0|skipped|Skipped|0"});
    row("another error is kept", {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'totalSize': 9, 'error': 'disk full'}"},
        {"4|localToRemote|a|error|0/9|disk full|Error|0"});
    // The error text is not kept either: the err column is empty.
    row("done wins over an error", {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'done': true, 'error': 'disk full'}"},
        {"4|localToRemote|a|done|0/0||Finished|0"});
    // Only the state moves on; the text 'timeout' of the first record stays in the row.
    row("progress after an error is in progress again",
        {"{'connId': 1, 'id': 4, 'dataSource': 'a', 'totalSize': 100, 'error': 'timeout'}",
         "{'connId': 1, 'id': 4, 'dataSource': 'a', 'totalSize': 100, 'finishedSize': 50}"},
        {"4|localToRemote|a|inProgress|50/100|timeout|Transfer file|0"});
    // The second record updates the row of the first instead of adding one. The speed stays 0
    // because neither record has a 'transferred' count.
    row("an id as decimal text is that number",
        {"{'connId': 1, 'id': 7, 'dataSource': 'a', 'totalSize': 100, 'finishedSize': 10}",
         "{'connId': 1, 'id': '7', 'dataSource': 'a', 'totalSize': 100, 'finishedSize': 60}"},
        {"7|localToRemote|a|inProgress|60/100||Transfer file|0"});
    // 'x7' is not read as 7, nor 2.5 as 2. All three records fall on id 0 and so share one row,
    // which ends with the source of the last, c.
    row("an id that is no number is 0",
        {"{'connId': 1, 'id': 'x7', 'dataSource': 'a'}", "{'connId': 1, 'id': 2.5, 'dataSource': 'b'}",
         "{'connId': 1, 'dataSource': 'c'}"},
        {"0|localToRemote|c|none|0/0||Waiting|0"});
  }
  void transferRecords() {
    QFETCH(QStringList, records);
    QFETCH(QStringList, rows);
    addClient(1);
    // Selecting the client makes its table before the first record comes.
    model().updateCurrentClientId(1);
    for (int i = 0; i < records.size(); ++i) {
      // Exactly 1000 ms is enough for the next speed sample to be due.
      if (i > 0) f->clock->advance(std::chrono::milliseconds(1000));
      send("transfer", records[i].toStdString());
    }
    QCOMPARE(rowsOf(1), rows);
  }

  // The speed of a row: the bytes between its two latest samples, a sample at most once a second
  // (the first counts from 0), never below 0 when a restarted job counts from the start again.
  void speed_data() {
    // Times count from the start of the test, and transferred[i] is the count reported at atMs[i],
    // so both lists need the same length.
    QTest::addColumn<QList<int>>("atMs");
    QTest::addColumn<QList<qint64>>("transferred");
    QTest::addColumn<double>("speed");
    constexpr qint64 MiB = 1024 * 1024;
    // The samples at 1000 and 2000 ms hold 2 and 6 MiB, so the speed is 6 - 2 = 4 MiB.
    QTest::newRow("1 s apart, 4 MiB more") << QList<int>{0, 1000, 2000} << QList<qint64>{MiB, 2 * MiB, 6 * MiB}
                                           << double(4 * MiB);
    // The result is 300 - 0, not 300 - 100: the count in the record at 0 ms is no base for the
    // next one.
    QTest::newRow("the first sample counts from 0") << QList<int>{0, 1000} << QList<qint64>{100, 300} << 300.0;
    // 1999 ms is only 999 ms after the sample at 1000, so the 9 MiB are left out and the speed
    // from before, 1 MiB, stays.
    QTest::newRow("less than 1 s after a sample: none") << QList<int>{0, 1000, 1999} << QList<qint64>{0, MiB, 9 * MiB}
                                                        << double(MiB);
    QTest::newRow("a falling count is 0") << QList<int>{0, 1000, 2000} << QList<qint64>{0, 6 * MiB, MiB} << 0.0;
    // The fall to 1 MiB shows 0 but is still taken as a sample, so the next speed is 3 - 1 = 2
    // MiB.
    QTest::newRow("and counts on from there") << QList<int>{0, 1000, 2000, 3000}
                                              << QList<qint64>{0, 6 * MiB, MiB, 3 * MiB} << double(2 * MiB);
  }
  void speed() {
    QFETCH(QList<int>, atMs);
    QFETCH(QList<qint64>, transferred);
    QFETCH(double, speed);
    addClient(1);
    int now = 0;
    for (int i = 0; i < atMs.size(); ++i) {
      // The clock moves by steps, so the absolute time is turned into the distance from the
      // previous record; the first step is 0 ms.
      f->clock->advance(std::chrono::milliseconds(atMs[i] - now));
      now = atMs[i];
      // The total of 100 MiB lies above every count used, so no row finishes on the way.
      send("transfer", Json{{"connId", 1}, {"id", "9"}, {"dataSource", "f"}, {"totalSize", 100 * 1024 * 1024},
                            {"finishedSize", transferred[i]}, {"transferred", transferred[i]}});
    }
    const auto table = model().jobTable(1);
    QVERIFY(table);
    QCOMPARE(table->size(), 1);
    QCOMPARE(table->rows()[0].speed, speed);
  }

  // A folder removal takes out the earlier removal rows below it, with either separator, and only
  // those; its own row is appended, and the client's unread count drops by the rows taken out
  // (never below what it can) before it rises by one.
  void removeFolder_data() {
    QTest::addColumn<QStringList>("earlier"); // removal rows before it; "*name" is a transfer row
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("dir");
    QTest::addColumn<int>("unreadBefore"); // -1: as the earlier rows left it
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("unreadAfter");
    const QStringList three{"C:\\d\\a", "C:/d/b", "C:\\dd\\c"};
    // Three rows leave 3 unread; the two below C:\d go, which makes 1, and the removal's own row
    // makes 2. C:\dd\c begins with the same letters but is not below the folder, so a plain prefix
    // test without a separator would wrongly take it.
    QTest::newRow("below it, either separator") << three << "C:\\d" << true << -1
                                                << QStringList{"C:\\dd\\c", "C:\\d"} << 2;
    QTest::newRow("a file removal takes nothing") << three << "C:\\d" << false << -1
                                                  << QStringList{"C:\\d\\a", "C:/d/b", "C:\\dd\\c", "C:\\d"} << 4;
    QTest::newRow("a transfer row below it stays") << QStringList{"C:\\d\\a", "*C:\\d\\t"} << "C:\\d" << true << -1
                                                   << QStringList{"C:\\d\\t", "C:\\d"} << 2;
    // The row "C:\d\" counts as below the folder and goes, the row "C:\d" stays, and the second
    // "C:\d" afterwards is the new removal's own row: 2 - 1 + 1 = 2 unread.
    QTest::newRow("the folder itself stays") << QStringList{"C:\\d", "C:\\d\\"} << "C:\\d" << true << -1
                                             << QStringList{"C:\\d", "C:\\d"} << 2;
    // Two rows go but only 1 is unread, so the count is left at 1 rather than cut to 0, and the
    // own row makes it 2.
    QTest::newRow("fewer unread than taken out: not lowered") << three << "C:\\d" << true << 1
                                                              << QStringList{"C:\\dd\\c", "C:\\d"} << 2;
  }
  void removeFolder() {
    QFETCH(QStringList, earlier);
    QFETCH(QString, path);
    QFETCH(bool, dir);
    QFETCH(int, unreadBefore);
    QFETCH(QStringList, after);
    QFETCH(int, unreadAfter);
    auto client = addClient(1);
    int id = 1;
    for (const QString& name : earlier) {
      // The star only marks the kind and is cut off before sending. Each row gets an id of its
      // own, since a transfer record with an id already in use would change that row instead of
      // adding one.
      if (name.startsWith('*'))
        send("transfer", Json{{"connId", 1}, {"id", id++}, {"dataSource", name.mid(1).toStdString()}});
      else
        send("remove", removal(1, id++, name, false));
    }
    // Checks the starting point the expected counts build on: each earlier record made one row and
    // one unread.
    QCOMPARE(client->unreadChatMessageCount(), int(earlier.size()));
    if (unreadBefore >= 0) client->unreadChatMessageCount.set(unreadBefore);
    send("remove", removal(1, 99, path, dir));
    QCOMPARE(namesOf(1), after);
    QCOMPARE(client->unreadChatMessageCount(), unreadAfter);
  }

  // Rows found by id stay found after a folder removal took rows out before them; a transfer
  // record takes the first row of its id, whatever its kind.
  void rowsFoundByIdAfterAFolderRemoval() {
    addClient(1);
    send("remove", removal(1, 1, QStringLiteral("/d/a"), false));
    send("transfer", Json{{"connId", 1}, {"id", 5}, {"dataSource", "x"}, {"totalSize", 10}});
    // Takes out row 0 and appends its own, so the transfer moves from index 1 to 0 and index 1 now
    // holds the removal with id 2. A remembered index for id 5 would hit the wrong row next.
    send("remove", removal(1, 2, QStringLiteral("/d"), true));
    send("transfer", Json{{"connId", 1}, {"id", 5}, {"dataSource", "x"}, {"totalSize", 10}, {"finishedSize", 10}});
    // Id 2 belongs to the removal row, which becomes a transfer row here. The record reports no
    // progress, so the state done is left over from the removal.
    send("transfer", Json{{"connId", 1}, {"id", 2}, {"dataSource", "y"}});
    QCOMPARE(rowsOf(1), (QStringList{"5|localToRemote|x|done|10/10||Finished|0", "2|localToRemote|y|done|0/0||Finished|0"}));
  }

  // New folders and renames: one done row each, without sizes.
  void folderAndRenameRows() {
    addClient(1);
    send("create_dir", Json{{"connId", 1}, {"id", 3}, {"path", "/home/u/new"}, {"dir", true}});
    // Without an id the row gets 0, and both names go into the one file name column.
    send("rename", Json{{"connId", 1}, {"path", "/home/u/a.txt"}, {"newName", "b.txt"}});
    QCOMPARE(rowsOf(1), (QStringList{"3|createDir|/home/u/new|done|0/0||Finished|0",
                                     "0|rename|/home/u/a.txt -> b.txt|done|0/0||Finished|0"}));
  }

  // Each kind of record raises the unread count unless the side page is open on the client's tab.
  void unreadCount_data() {
    QTest::addColumn<bool>("sidePage");
    QTest::addColumn<int>("selected"); // the client whose tab is selected
    QTest::addColumn<int>("unread");
    QTest::newRow("side page open on its tab") << true << 1 << 0;
    QTest::newRow("side page closed") << false << 1 << 4;
    QTest::newRow("side page on another tab") << true << 2 << 4;
  }
  void unreadCount() {
    QFETCH(bool, sidePage);
    QFETCH(int, selected);
    QFETCH(int, unread);
    auto client = addClient(1);
    addClient(2);
    // Both tabs are made first, so that the last call decides only which one is selected.
    selectTab(2);
    selectTab(1);
    selectTab(selected);
    if (sidePage) {
      QVERIFY(await(ChatModel::TestAccess::toggleCMSidePage(ffi->chatModel())));
      QVERIFY(ffi->chatModel().isShowCMSidePage());
    }
    send("transfer", Json{{"connId", 1}, {"id", 1}, {"dataSource", "a"}});
    send("transfer", Json{{"connId", 1}, {"id", 1}, {"dataSource", "a"}, {"finishedSize", 1}}); // no new row
    send("create_dir", removal(1, 2, QStringLiteral("/n"), true));
    send("rename", Json{{"connId", 1}, {"path", "/a"}, {"newName", "b"}});
    send("remove", removal(1, 3, QStringLiteral("/r"), false));
    // Five records make four rows, because the second transfer finds the row of id 1; it raises no
    // unread count either, hence 4 and not 5 in the data.
    QCOMPARE(rowsOf(1).size(), 4);
    QCOMPARE(client->unreadChatMessageCount(), unread);
  }

  // A listed client's first record makes its table, whether or not its tab was ever selected; a
  // record of an unlisted client without a table is dropped.
  void recordWithoutTable_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("listed");
    for (const char* kind : {"transfer", "remove", "create_dir", "rename"}) {
      // addRow() formats its arguments like printf, which gives each kind its own row name.
      QTest::addRow("%s, listed", kind) << QString::fromLatin1(kind) << true;
      QTest::addRow("%s, unlisted", kind) << QString::fromLatin1(kind) << false;
    }
  }
  void recordWithoutTable() {
    QFETCH(QString, kind);
    QFETCH(bool, listed);
    if (listed) addClient(4);
    MessageLog log;
    // One record serves all four kinds: a transfer reads its name from dataSource, the others from
    // path. No client is selected first, so a table can only come from the record itself.
    send(kind.toLatin1().constData(), Json{{"connId", 4}, {"id", 1}, {"path", "/p"}, {"dataSource", "/p"}});
    QCOMPARE(rowsOf(4).size(), listed ? 1 : 0);
    QCOMPARE(log.count(QStringLiteral("jobTable should not be null")), listed ? 0 : 1);
    if (listed) QCOMPARE(ffi->serverModel().clients[0]->unreadChatMessageCount(), 1);
  }

  // A record that cannot be read is dropped and logged with its error and length, never its text
  // (it holds the user's paths); jobs of a list before the failing one stay.
  void unreadableRecords_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("rows");
    // Each value carries the word secret somewhere, so that a log line quoting the record would be
    // noticed.
    QTest::newRow("transfer, not JSON") << "transfer" << JS("{'connId': 1, 'dataSource': 'secret-path") << "not JSON" << 0;
    QTest::newRow("transfer, text connId") << "transfer" << JS("{'connId': '1', 'dataSource': 'secret-path'}")
                                           << "\"connId\" is not an integer" << 0;
    QTest::newRow("transfer, fractional size") << "transfer" << JS("{'connId': 1, 'dataSource': 'secret-path', 'totalSize': 1.5}")
                                               << "\"totalSize\" is not an integer" << 0;
    // A lone text is valid JSON, so this gets past the parser and fails on its shape instead.
    QTest::newRow("transfer, no map") << "transfer" << JS("'secret-path'") << "not a map" << 0;
    // The first job is applied before the second is read, so its row stays although the rest of
    // the event is given up.
    QTest::newRow("transfer list, second bad")
        << "transfer" << JS("[{'connId': 1, 'id': 1, 'dataSource': 'ok'}, {'connId': 1, 'id': 2, 'dataSource': 'secret-path', 'done': 1}]")
        << "\"done\" is not a boolean" << 1;
    QTest::newRow("remove, not JSON") << "remove" << JS("{'connId': 1, 'path': 'secret-path'") << "not JSON" << 0;
    QTest::newRow("remove, text dir") << "remove" << JS("{'connId': 1, 'path': 'secret-path', 'dir': 'yes'}")
                                      << "\"dir\" is not a boolean" << 0;
    // The path itself is the faulty number here, so an extra key carries the secret text.
    QTest::newRow("create_dir, number path") << "create_dir" << JS("{'connId': 1, 'path': 7, 'x': 'secret-path'}")
                                             << "\"path\" is not a string" << 0;
    QTest::newRow("rename, not JSON") << "rename" << JS("{'connId': 1, 'path': 'secret-path', 'newName' 'b'}")
                                      << "not JSON" << 0;
  }
  void unreadableRecords() {
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(int, rows);
    addClient(1);
    model().updateCurrentClientId(1);
    // Lets the selection made above take effect before the subscription; otherwise the change of
    // table would be counted as a notification.
    f->clock->advance(std::chrono::milliseconds(0));
    int notified = 0;
    model().currentJobTable.subscribe(nullptr, [&notified](const auto&) { ++notified; });
    MessageLog log;
    send(kind.toLatin1().constData(), value.toStdString());
    QCOMPARE(rowsOf(1).size(), rows);
    const QString lines = log.lines().join('\n');
    QVERIFY2(lines.contains(error), qPrintable(lines));
    // The length is that of the UTF-8 text, as it was sent, not the number of QString characters.
    QVERIFY2(lines.contains(QStringLiteral("a text of %1 bytes").arg(value.toUtf8().size())), qPrintable(lines));
    QVERIFY2(!lines.contains(QStringLiteral("secret")), qPrintable(lines));
    if (kind == QLatin1String("transfer")) {
      QVERIFY(lines.contains(QStringLiteral("onFileTransferLog:")));
      QCOMPARE(notified, rows); // the applied job's refresh only, none for the event
    }
  }

  // The selected client's table is taken one turn later and notifies as its rows change; records
  // in between reach their own tables.
  void currentTableFollowsTheSelection() {
    addClient(1);
    addClient(2);
    const auto before = model().currentJobTable();
    QVERIFY(before && before->rows().empty());
    send("rename", Json{{"connId", 1}, {"path", "/a"}, {"newName", "b"}});
    model().updateCurrentClientId(2);
    QVERIFY(model().jobTable(2));
    // The new client's table exists at once, but the current one changes only when the clock runs
    // the pending turn, even for an advance of 0 ms.
    QCOMPARE(model().currentJobTable(), before);
    send("rename", Json{{"connId", 2}, {"path", "/c"}, {"newName", "d"}});
    f->clock->advance(std::chrono::milliseconds(0));
    QCOMPARE(model().currentJobTable(), model().jobTable(2));
    QCOMPARE(model().currentJobTable()->size(), 1);
    int notified = 0;
    model().currentJobTable.subscribe(nullptr, [&notified](const auto&) { ++notified; });
    send("rename", Json{{"connId", 1}, {"path", "/e"}, {"newName", "f"}});
    // Client 1's table did change, but client 2's is the current one, so its subscribers hear
    // nothing.
    QCOMPARE(notified, 0);
    send("rename", Json{{"connId", 2}, {"path", "/g"}, {"newName", "h"}});
    QCOMPARE(notified, 1);
    QCOMPARE(model().currentJobTable()->size(), 2);
    model().updateCurrentClientId(1);
    f->clock->advance(std::chrono::milliseconds(0));
    QCOMPARE(model().currentJobTable(), model().jobTable(1));
    QCOMPARE(model().currentJobTable()->size(), 2);
    // One notification came from the rename for client 2 and one from the switch back to client 1,
    // whose table holds /a and /e by now.
    QCOMPARE(notified, 2);
  }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included here, after
// the class it refers to.
BRISEN_TEST_MAIN(TestCmFileModel)
#include "test_cm_file_model.moc"
