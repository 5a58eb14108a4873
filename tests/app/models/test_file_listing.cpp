// The plain data of a file transfer, without a window: listing orders, entry paths, path rules of
// either style, the selection that follows a new listing, and the checks a download's folders
// pass before anything is made on this computer.
#include "foundation/json_text.h"
#include "foundation/path_util.h"
#include "models/file_model.h"
#include "utils/download_paths.h"

#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// "name:type:size:modified", e.g. "a.txt:4:10:100".
EntryList listingEntries(const QStringList& specs) {
  EntryList out;
  for (const QString& spec : specs) {
    const QStringList parts = spec.split(u':');
    // The path is left unset here; a test that needs one writes it onto the entries itself, as
    // selection() does.
    auto e = std::make_shared<Entry>();
    e->name = parts.value(0);
    // Fields left out fall back to type 4, size 0 and time 0, so "mid:4:20" is a 20-byte file with
    // time 0. Text that is no number also reads as 0, which as a type means a folder.
    e->entryType = parts.value(1, QStringLiteral("4")).toLongLong();
    e->size = parts.value(2, QStringLiteral("0")).toLongLong();
    e->modifiedTime = parts.value(3, QStringLiteral("0")).toLongLong();
    out.push_back(e);
  }
  return out;
}

// Keeps the list's order, so comparing the names checks the sorting as well as the contents.
QStringList entryNames(const EntryList& list) {
  QStringList out;
  for (const EntryPtr& e : list) out << e->name;
  return out;
}

// A drive name holds a colon, which the "name:type:size:modified" form above splits on.
EntryList withDrive(EntryList list, const QString& driveName) {
  // The list is a copy but its pointers still share the caller's entries, so the rename reaches
  // those too. Each entry of type 3 gets the same name, so a row can tell only one drive apart.
  for (EntryPtr& e : list)
    if (e->entryType == 3) e->name = driveName;
  return list;
}

// The error a download path check fails with, or its answer.
QString mappedOrError(const std::function<QString()>& map) {
  // The call has to run inside this try, which is why it comes in as a function and not as a
  // finished value. Only DownloadPathError turns into text; any other exception leaves the helper
  // and fails the test.
  try {
    return map();
  } catch (const DownloadPathError& e) {
    // The prefix keeps a refusal apart from a mapped path, so one expected column can hold either.
    return QStringLiteral("error: ") + e.message();
  }
}

} // namespace

// Qt Test runs a slot once for each row its "_data" twin adds, and a slot without a twin once.
// Each QFETCH must name a column with the very name and type given to addColumn, and each row must
// stream its values in column order.
class TestFileListing : public QObject {
  Q_OBJECT

private slots:
  // Folders and drives come first (reversed with the files when descending) except by date, which
  // mixes them and answers newest first when ascending. `unordered` trailing names may come in
  // either order (equal keys).
  void sorting_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("unordered");
    const QStringList mixed{"b.txt:4", "zdir:0", "drive:3", "a.txt:4"};
    QTest::newRow("0, 3 and 4 by name, ascending") << mixed << int(SortBy::name) << true
                                                   << QStringList{"C:", "zdir", "a.txt", "b.txt"} << 0;
    // Each group turns round on its own: C: and zdir become zdir and C:, a.txt and b.txt become
    // b.txt and a.txt, yet the folder group stays in front.
    QTest::newRow("0, 3 and 4 by name, descending") << mixed << int(SortBy::name) << false
                                                    << QStringList{"zdir", "C:", "b.txt", "a.txt"} << 0;
    // The folder has size 0, the smallest of all, yet leads in both directions, so its place comes
    // from its kind and not from its size.
    const QStringList sized{"small:4:10", "d:0:0", "big:4:30", "mid:4:20"};
    QTest::newRow("size ascending: largest first") << sized << int(SortBy::size) << true
                                                   << QStringList{"d", "big", "mid", "small"} << 0;
    QTest::newRow("size descending: smallest first") << sized << int(SortBy::size) << false
                                                     << QStringList{"d", "small", "mid", "big"} << 0;
    const QStringList dated{"old:0:0:100", "new:4:0:300", "mid:4:0:200"};
    // "old" is a folder, so coming last at time 100, after 300 and 200, shows that folders get no
    // place of their own here. Descending, it would lead either way.
    QTest::newRow("modified ascending: newest first, folders mixed in")
        << dated << int(SortBy::modified) << true << QStringList{"new", "mid", "old"} << 0;
    QTest::newRow("modified descending: oldest first") << dated << int(SortBy::modified) << false
                                                       << QStringList{"old", "mid", "new"} << 0;
    // Keys makefile, txt, txt and gz.
    const QStringList typed{"Makefile:4", "a.TXT:4", "b.txt:4", "archive.tar.gz:4"};
    // Only the last suffix counts: archive.tar.gz sorts as gz, ahead of makefile, where tar.gz
    // would come after it. a.TXT and b.txt share the key txt, hence the 2 trailing names in either
    // order.
    QTest::newRow("type by extension key") << typed << int(SortBy::type) << true
                                           << QStringList{"archive.tar.gz", "Makefile", "a.TXT", "b.txt"} << 2;
    QTest::newRow("name ignores letter case") << QStringList{"b:4", "A:4", "c:4"} << int(SortBy::name) << true
                                              << QStringList{"A", "b", "c"} << 0;
  }
  void sorting() {
    QFETCH(QStringList, entries);
    QFETCH(int, sort);
    QFETCH(bool, ascending);
    QFETCH(QStringList, expected);
    QFETCH(int, unordered);
    // The drive gets its real name before the sort, since the name is what the sort compares. The
    // column is an int, turned back into the enum in the next line.
    EntryList list = withDrive(listingEntries(entries), QStringLiteral("C:"));
    QStringList got = entryNames(sortList(list, SortBy(sort), ascending));
    // Must come before the tail is cut: the positions below are counted from the end of each list
    // and line up only when both have the same length. A failed QCOMPARE returns from the slot.
    QCOMPARE(got.size(), expected.size());
    if (unordered > 0) {
      // For the type row, with 4 names and 2 unordered, the tail starts at index 2 and holds a.TXT
      // and b.txt. Sorting both tails the same way makes them equal whenever they hold the same
      // names.
      QStringList gotTail = got.mid(got.size() - unordered);
      QStringList expectedTail = expected.mid(expected.size() - unordered);
      gotTail.sort();
      expectedTail.sort();
      QCOMPARE(gotTail, expectedTail);
      // Both lists lose the tail already checked, so the last comparison judges just the names
      // whose order is fixed.
      got = got.mid(0, got.size() - unordered);
      expected = expected.mid(0, expected.size() - unordered);
    }
    QCOMPARE(got, expected);
  }

  // A Windows side's list of drives keeps every drive, ordered by name in any column but the date.
  void drivesKeepTheirPlace() {
    for (SortBy sort : {SortBy::name, SortBy::type, SortBy::size}) {
      // Built anew for each column, so that every sort starts from the same unordered drives and
      // not from an earlier result.
      EntryList list;
      for (const char* name : {"E:", "c:", "D:"}) {
        auto e = std::make_shared<Entry>();
        e->name = QString::fromLatin1(name);
        e->entryType = 3;
        list.push_back(e);
      }
      // The lower-case c: has to come first; by character code it would follow D: and E:. The
      // extra parentheses keep the macro from splitting its arguments at the commas inside the
      // braces.
      QCOMPARE(entryNames(sortList(list, sort, true)), (QStringList{"c:", "D:", "E:"}));
    }
  }

  // Each entry's path is the listing's path joined with its name under the side's rules.
  void format_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isWindows");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Windows folder") << "C:\\Users" << "a.txt" << true << "C:\\Users\\a.txt";
    // The root already ends in its separator, so no second one may be added.
    QTest::newRow("Windows drive root") << "C:\\" << "a.txt" << true << "C:\\a.txt";
    // The list of drives has the path "/" even on a Windows side, and joining keeps that slash and
    // adds no backslash.
    QTest::newRow("Windows drive list") << "/" << "C:" << true << "/C:";
    QTest::newRow("POSIX folder") << "/home/u" << "a.txt" << false << "/home/u/a.txt";
    QTest::newRow("POSIX root") << "/" << "a.txt" << false << "/a.txt";
    // On POSIX a backslash is an ordinary character of a name, so it must neither split the name
    // nor be turned into a slash.
    QTest::newRow("POSIX keeps a backslash") << "/home" << "a\\b" << false << "/home/a\\b";
  }
  void format() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, isWindows);
    QFETCH(QString, expected);
    // The extra braces around the entry matter: nlohmann turns a brace list into an object only if
    // every element is a pair led by a string, so the outer level becomes a list holding one
    // object.
    const nlohmann::ordered_json json{{"id", 0},
                                      {"path", path.toStdString()},
                                      {"entries", {{{"entry_type", 4}, {"modified_time", 1}, {"name", name.toStdString()}, {"size", 2}}}}};
    FileDirectory listing = FileDirectory::fromJson(json);
    // Decoding fills in the names and format() the paths, so it has to run before a path is read.
    // With one entry the sort order has no effect.
    listing.format(isWindows, SortBy::name);
    QCOMPARE(listing.entries.size(), size_t(1));
    QCOMPARE(listing.entries[0]->path, expected);
  }

  // A listing decodes as a whole or not at all.
  void malformedListings_data() {
    QTest::addColumn<QString>("text");
    // Each row spoils one field and leaves the rest well formed, so a refusal can have only that
    // cause.
    QTest::newRow("no entries") << R"({"id": 0, "path": "/"})";
    QTest::newRow("a size as text") << R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "name": "a", "size": "1"}]})";
    QTest::newRow("no name") << R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "size": 1}]})";
    QTest::newRow("an id as text") << R"({"id": "0", "path": "/", "entries": []})";
  }
  void malformedListings() {
    QFETCH(QString, text);
    // The type matters as much as the throw: an exception of another kind, such as one of the JSON
    // library's own, would fail the row.
    QVERIFY_THROWS_EXCEPTION(FileListingError, FileDirectory::fromJsonText(text));
  }

  // The streaming reader and the tree agree on every listing; a key given twice counts with its
  // last value, as in the tree, whatever the first one held.
  void bothReadersAgree_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    // Stays empty in the refused rows, which end before any names are compared.
    QTest::addColumn<QStringList>("names");
    // Spliced in for %1; one arg() call fills every %1 in the text, so a row may use the entry
    // twice.
    const QString entryA = R"({"entry_type": 4, "modified_time": 0, "name": "a", "size": 1})";
    QTest::newRow("plain") << QString(R"({"id": 1, "path": "/", "entries": [%1]})").arg(entryA) << true << QStringList{"a"};
    // A later list replaces the earlier one and is not added to it, so nothing of the first
    // remains.
    QTest::newRow("entries twice, the last empty")
        << QString(R"({"id": 1, "path": "/", "entries": [%1], "entries": []})").arg(entryA) << true << QStringList{};
    // A reader that gave up at the first wrong value would fail here. A bad value may be held
    // against the listing only once no later value for the same key can replace it.
    QTest::newRow("entries twice, the first not a list")
        << QString(R"({"id": 1, "path": "/", "entries": {"x": 1}, "entries": [%1]})").arg(entryA) << true << QStringList{"a"};
    // Neither the bare 5 nor the entry with nothing but a name may cause a refusal, and "b" must
    // not turn up among the names.
    QTest::newRow("entries twice, the first with a bad entry")
        << QString(R"({"id": 1, "path": "/", "entries": [5, {"name": "b"}], "entries": [%1]})").arg(entryA) << true
        << QStringList{"a"};
    // The inner brackets make the second list's only element a list and not an entry. The good
    // first list cannot save the listing.
    QTest::newRow("entries twice, the last with a bad entry")
        << QString(R"({"id": 1, "path": "/", "entries": [%1], "entries": [[%1]]})").arg(entryA) << false << QStringList{};
    QTest::newRow("an id as text, then a number") << R"({"id": "x", "id": 2, "path": "/", "entries": []})" << true
                                                  << QStringList{};
    QTest::newRow("an id as a number, then text") << R"({"id": 2, "id": "x", "path": "/", "entries": []})" << false
                                                  << QStringList{};
    // The same rule holds inside an entry, for two keys at once: the 5 and the list [1] both give
    // way to the later name and size.
    QTest::newRow("a name as a number, then text")
        << R"({"id": 1, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "name": 5, "size": [1], "name": "a", "size": 1}]})"
        << true << QStringList{"a"};
    // Null is a value like any other, not a missing key: it replaces the "a" before it, and a name
    // has to be text.
    QTest::newRow("a name as text, then null")
        << R"({"id": 1, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "name": "a", "size": 1, "name": null}]})"
        << false << QStringList{};
    // This is 2^63, one more than int64 holds. It still fits an unsigned number, so without a
    // range check it would wrap to a negative id. The next row is the largest id that is taken.
    QTest::newRow("an id beyond int64") << R"({"id": 9223372036854775808, "path": "/", "entries": []})" << false
                                        << QStringList{};
    QTest::newRow("the largest int64 id") << R"({"id": 9223372036854775807, "path": "/", "entries": []})" << true
                                          << QStringList{};
    // This is 2^64 - 1, which would wrap to a size of -1.
    QTest::newRow("a size beyond int64")
        << R"({"id": 1, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "name": "a", "size": 18446744073709551615}]})"
        << false << QStringList{};
  }
  void bothReadersAgree() {
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(QStringList, names);
    // The reader comes in as a callable so that its work, the tree's parsing included, happens
    // inside the try. Only FileListingError counts as a refusal; anything else leaves the test.
    const auto read = [&](auto reader) -> std::optional<FileDirectory> {
      try {
        return reader();
      } catch (const FileListingError&) {
        return std::nullopt;
      }
    };
    const std::optional<FileDirectory> streamed = read([&] { return FileDirectory::fromJsonText(text); });
    const std::optional<FileDirectory> tree = read([&] { return FileDirectory::fromJson(json_text::parse(text)); });
    QCOMPARE(streamed.has_value(), taken);
    QCOMPARE(tree.has_value(), taken);
    // Both results are empty for a refused row, so reading through them below would be undefined.
    if (!taken) return;
    QCOMPARE(entryNames(streamed->entries), names);
    QCOMPARE(entryNames(tree->entries), names);
    QCOMPARE(streamed->id, tree->id);
  }

  // An entry's time is seconds; one whose milliseconds no clock holds is no time, not a wrapped one.
  void lastModified_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("valid");
    QTest::newRow("the epoch") << qint64(0) << true;
    QTest::newRow("2026") << qint64(1797552000) << true;
    // The first second that does not fit: times 1000 it is 9223372036854776000, which is 193 above
    // the largest int64. One second less still fits.
    QTest::newRow("beyond the milliseconds") << qint64(9223372036854776) << false;
    // The same overflow at the other end, below the smallest int64.
    QTest::newRow("far before") << std::numeric_limits<qint64>::min() << false;
  }
  void lastModified() {
    QFETCH(qint64, seconds);
    QFETCH(bool, valid);
    Entry entry;
    entry.modifiedTime = seconds;
    const QDateTime time = entry.lastModified();
    QCOMPARE(time.isValid(), valid);
    // An invalid time has no seconds to compare; a valid one must come back as the very second it
    // was made from.
    if (valid) QCOMPARE(time.toSecsSinceEpoch(), seconds);
  }

  // The rename check (PathUtil) only refuses separators and the style's forbidden characters; the
  // download check also refuses "." and "..", and a trailing dot or space on Windows.
  void validNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("renameWindows");
    QTest::addColumn<bool>("renamePosix");
    QTest::addColumn<bool>("downloadWindows");
    QTest::addColumn<bool>("downloadPosix");
    QTest::newRow("a:b") << "a:b" << false << true << false << true;
    // Windows drops a trailing dot or space when it makes a file, so "a." would land as "a" and
    // could meet another file of that name.
    QTest::newRow("a.") << "a." << true << true << false << true;
    QTest::newRow("a space last") << "a " << true << true << false << true;
    // These two name the folder itself and its parent, so as a download's name they would point at
    // or above the target folder.
    QTest::newRow(".") << "." << true << true << false << false;
    QTest::newRow("..") << ".." << true << true << false << false;
    // Refused by all four checks, although it holds no forbidden character: joined to a folder it
    // would name that folder.
    QTest::newRow("empty") << "" << false << false << false << false;
    QTest::newRow("backslash") << "a\\b" << false << true << false << true;
    QTest::newRow("slash") << "a/b" << false << false << false << false;
    QTest::newRow("plain") << "report.txt" << true << true << true << true;
  }
  void validNames() {
    QFETCH(QString, name);
    QFETCH(bool, renameWindows);
    QFETCH(bool, renamePosix);
    QFETCH(bool, downloadWindows);
    QFETCH(bool, downloadPosix);
    // The style is passed in and not taken from the platform, so both sets of rules are checked
    // wherever the test runs.
    QCOMPARE(PathUtil::validName(name, true), renameWindows);
    QCOMPARE(PathUtil::validName(name, false), renamePosix);
    QCOMPARE(DownloadPaths::validName(name, true), downloadWindows);
    QCOMPARE(DownloadPaths::validName(name, false), downloadPosix);
  }

  // The path rules of either style, whatever the platform.
  void pathRules_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("isWindows");
    QTest::addColumn<QString>("expected");
    QTest::newRow("join Windows") << "join" << "C:\\a" << "b" << true << "C:\\a\\b";
    QTest::newRow("join absolute second") << "join" << "/a" << "/b" << false << "/b";
    // A second path that starts at the root but names no drive replaces the folders and keeps C:.
    QTest::newRow("join keeps the drive") << "join" << "C:\\a" << "\\b" << true << "C:\\b";
    // Windows takes both separators, a trailing one adds no empty part, and the root stays one
    // part with its backslash.
    QTest::newRow("split Windows") << "split" << "C:\\a/b\\" << "" << true << "C:\\|a|b";
    QTest::newRow("split POSIX keeps backslashes") << "split" << "/a\\b/c" << "" << false << "/|a\\b|c";
    // Splitting resolves nothing, so a caller can still see the ".." and refuse it.
    QTest::newRow("split keeps dot-dot") << "split" << "/r/../x" << "" << false << "/|r|..|x";
    // A root is its own parent, so a loop that climbs with dirname has to stop when the path no
    // longer changes.
    QTest::newRow("dirname of a drive root") << "dirname" << "C:\\" << "" << true << "C:\\";
    QTest::newRow("dirname of the POSIX root") << "dirname" << "/" << "" << false << "/";
    QTest::newRow("dirname Windows") << "dirname" << "C:\\a\\b" << "" << true << "C:\\a";
    QTest::newRow("dirname of a name") << "dirname" << "a" << "" << false << ".";
    QTest::newRow("relative to itself") << "relative" << "/a/b" << "/a/b" << false << ".";
    // The path comes first and the base second; isWithin below takes them the other way round,
    // folder first.
    QTest::newRow("relative below") << "relative" << "/a/b/c" << "/a" << false << "b/c";
    QTest::newRow("relative Windows, any case") << "relative" << "c:\\A\\b" << "C:\\a" << true << "b";
    QTest::newRow("relative above") << "relative" << "/a" << "/a/b" << false << "..";
    QTest::newRow("within") << "isWithin" << "/a" << "/a/b" << false << "true";
    QTest::newRow("not within itself") << "isWithin" << "/a" << "/a" << false << "false";
    // Whole components are compared: as plain text "/x/ab" does begin with "/x/a".
    QTest::newRow("a sibling with the same start") << "isWithin" << "/x/a" << "/x/ab" << false << "false";
    // The ".." is resolved before the answer: "/a/../b" is "/b", although its text begins with
    // "/a/".
    QTest::newRow("not within, climbing") << "isWithin" << "/a" << "/a/../b" << false << "false";
    QTest::newRow("other side's path") << "other" << "/r/x/y" << "/r" << false << "C:\\d\\x\\y";
  }
  void pathRules() {
    QFETCH(QString, call);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, isWindows);
    QFETCH(QString, expected);
    // Stays empty when no branch matches, and no row expects an empty text, so a misspelt call
    // name fails.
    QString got;
    if (call == "join") got = PathUtil::join(a, b, isWindows);
    if (call == "split") got = PathUtil::split(a, isWindows).join(u'|');
    if (call == "dirname") got = PathUtil::dirname(a, isWindows);
    if (call == "relative") got = PathUtil::relative(a, b, isWindows);
    if (call == "isWithin") got = PathUtil::isWithin(a, b, isWindows) ? "true" : "false";
    // The table holds the path first and its root second, as for relative, while this function
    // wants the root first. The flag from the row is the style of the given path; the last
    // argument is that of the other side.
    if (call == "other") got = PathUtil::getOtherSidePath(b, a, isWindows, QStringLiteral("C:\\d"), true);
    QCOMPARE(got, expected);
  }

  void androidDocuments() {
    // The two components after "tree" make a root; a third one gives a path below it, which is
    // still a document path but no longer a root.
    QVERIFY(AndroidDocuments::isRoot("/@tavrisol/tree/a/b"));
    QVERIFY(!AndroidDocuments::isRoot("/@tavrisol/tree/a/b/c"));
    QVERIFY(AndroidDocuments::isPath("/@tavrisol/tree/a/b/c"));
    QVERIFY(!AndroidDocuments::isPath("/home"));
  }

  // A remote folder below the downloaded one maps below the local root; anything that climbs, lies
  // outside or cannot be a local name is refused with the remote path as given.
  void mapDirectory_data() {
    QTest::addColumn<QString>("remoteRoot");
    QTest::addColumn<QString>("remoteDir");
    QTest::addColumn<QString>("localRoot");
    QTest::addColumn<bool>("localWindows");
    QTest::addColumn<bool>("remoteWindows");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the root itself") << "/r" << "/r" << "C:\\d" << true << false << "C:\\d";
    QTest::newRow("two levels onto Windows") << "/r" << "/r/x/y" << "C:\\d" << true << false << "C:\\d\\x\\y";
    QTest::newRow("Windows peer onto POSIX") << "C:\\r" << "C:\\r\\x" << "/d" << false << true << "/d/x";
    QTest::newRow("dot-dot") << "/r" << "/r/../x" << "/d" << false << false << "error: Invalid download directory: /r/../x";
    // Resolved, this would be /r/y, inside the root, but a ".." is refused wherever it leads.
    QTest::newRow("dot-dot that stays inside") << "/r" << "/r/x/../y" << "/d" << false << false
                                               << "error: Invalid download directory: /r/x/../y";
    QTest::newRow("outside") << "/r" << "/other/x" << "/d" << false << false << "error: Invalid download directory: /other/x";
    // The same remote folder is refused here and taken in the next row: the local side's rules
    // decide whether a name can be made.
    QTest::newRow("a colon for Windows") << "/r" << "/r/a:b" << "C:\\d" << true << false
                                         << "error: Invalid download directory: /r/a:b";
    QTest::newRow("a colon for POSIX") << "/r" << "/r/a:b" << "/d" << false << false << "/d/a:b";
    // The NUL is added as a QChar because a plain literal would end at it. File system calls end a
    // path there too, so the folder made would be /r/a's name and not the one given.
    QTest::newRow("a NUL") << "/r" << QStringLiteral("/r/a") + QChar(0) << "/d" << false << false
                           << QStringLiteral("error: Invalid download directory: /r/a") + QChar(0);
  }
  void mapDirectory() {
    QFETCH(QString, remoteRoot);
    QFETCH(QString, remoteDir);
    QFETCH(QString, localRoot);
    QFETCH(bool, localWindows);
    QFETCH(bool, remoteWindows);
    QFETCH(QString, expected);
    QCOMPARE(mappedOrError([&] {
               // The local style comes before the remote one; both are bools, so the compiler
               // would not notice a swap.
               return DownloadPaths::mapDirectory(remoteRoot, remoteDir, localRoot, localWindows, remoteWindows);
             }),
             expected);
  }

  // A link anywhere below the base stops the check at that component; a target that is the base or
  // lies outside it is refused; missing folders pass. The check makes nothing.
  void ensureNoLinks_data() {
    QTest::addColumn<QString>("target"); // below the base, unless absolute
    QTest::addColumn<QString>("expected"); // "%1" stands for the base
    QTest::newRow("a link first") << "link/new" << "error: Download directory contains a link: %1/link";
    QTest::newRow("a link deeper") << "real/link2/x" << "error: Download directory contains a link: %1/real/link2";
    QTest::newRow("missing folders") << "real/missing/more" << "ok";
    QTest::newRow("the base itself") << "" << "error: Invalid download directory: %1";
    QTest::newRow("outside") << "/elsewhere" << "error: Invalid download directory: /elsewhere";
  }
  void ensureNoLinks() {
    QFETCH(QString, target);
    QFETCH(QString, expected);
    // The first folder is the one checked; the second is where both links lead, so anything made
    // through a link would show up there.
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    // "real" has to exist before a link can be put inside it.
    QVERIFY(QDir(base.path()).mkpath("real"));
    std::filesystem::create_directory_symlink(elsewhere.path().toStdString(), base.path().toStdString() + "/link");
    std::filesystem::create_directory_symlink(elsewhere.path().toStdString(), base.path().toStdString() + "/real/link2");
    const QString full = target.startsWith(u'/') ? target : target.isEmpty() ? base.path() : base.path() + u'/' + target;
    // The check asks the file system without waiting: it has ended when it returns.
    std::exception_ptr failure;
    bool ended = false;
    // A QCoro task starts running at once, so the check is under way when this call returns. The
    // state comes in as parameters because captures would die with the temporary lambda. Catching
    // here keeps the exception, which would otherwise be lost with the unused task.
    [](QCoro::Task<void> check, std::exception_ptr& failure, bool& ended) -> QCoro::Task<void> {
      try {
        co_await check;
      } catch (...) {
        failure = std::current_exception();
      }
      ended = true;
    }(DownloadPaths::ensureNoLinks(base.path(), full), failure, ended);
    // Without this a check still waiting would leave no failure behind and pass for "ok".
    QVERIFY(ended);
    const QString got = mappedOrError([&] {
      // Thrown again inside the helper, so that a refusal becomes text like those of mapDirectory.
      if (failure) std::rethrow_exception(failure);
      return QStringLiteral("ok");
    });
    // Filled in only where the marker stands, since arg() on a text without one logs a warning.
    QCOMPARE(got, expected.contains(u"%1") ? expected.arg(base.path()) : expected);
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()); // nothing made
  }

  // A new listing keeps the selected entries it still has with the same kind, as its own objects;
  // drives are never added one by one, and a selection of drives alone is not valid.
  void selection() {
    SelectedItems items(true);
    // Every case is in one list: an entry that stays, one that goes, one that turns from folder to
    // file, a file that stays, and a drive at index 4.
    EntryList old = listingEntries({"kept:0", "gone:0", "nowfile:0", "f:4", "drive:3"});
    // The helper sets no paths, so both listings get theirs by hand, and the same name gives the
    // same path in each.
    for (const EntryPtr& e : old) e->path = "/p/" + e->name;
    for (const EntryPtr& e : old) items.add(e);
    items.add(old[0]); // not twice
    QCOMPARE(entryNames(items.items()), (QStringList{"kept", "gone", "nowfile", "f"}));
    EntryList fresh = listingEntries({"kept:0", "nowfile:4", "f:4"});
    for (const EntryPtr& e : fresh) e->path = "/p/" + e->name;
    items.reconcile(fresh);
    QCOMPARE(entryNames(items.items()), (QStringList{"kept", "f"}));
    // Compares pointers, not contents: the selection must now hold the new listing's object, or it
    // would go on showing the old one's data.
    QCOMPARE(items.items()[0], fresh[0]);
    QVERIFY(items.valid());
    // Unlike add(), selectAll() takes the drive, so the selection has one item and is still not
    // valid.
    items.selectAll({old[4]});
    QCOMPARE(items.items().size(), size_t(1));
    QVERIFY(!items.valid());
  }
};

// The .moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file gets
// its generated code from there.
BRISEN_TEST_MAIN(TestFileListing)
#include "test_file_listing.moc"
