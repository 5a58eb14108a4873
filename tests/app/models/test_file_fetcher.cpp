// The directory reads of a file transfer on a clock driven by hand, with the core's calls played by
// the test: shared requests, waiting for a differently flagged read, the peer's home, errors and
// time-outs, a new connection, and answers that come before their request returned.
#include "models/file_model.h"

#include "bridge_fixture.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>

using namespace std::chrono_literals;

namespace {

QString listingText(const QString& path, int64_t id = 0, const QString& name = QStringLiteral("a.txt")) {
  const nlohmann::ordered_json json{{"id", id},
                                    {"path", path.toStdString()},
                                    {"entries", {{{"entry_type", 4}, {"modified_time", 0}, {"name", name.toStdString()}, {"size", 1}}}}};
  return QString::fromStdString(json.dump());
}

// How a read ended: "ok <path>" (a list: "ok <count>"), "error <text>", or "pending".
template <class T> QString outcome(const std::shared_ptr<Settled<T>>& read) {
  if (!read->done) return QStringLiteral("pending");
  if (read->error) {
    try {
      std::rethrow_exception(read->error);
    } catch (const std::exception& e) {
      return QStringLiteral("error ") + QString::fromUtf8(e.what());
    }
  }
  if constexpr (std::is_same_v<T, FileDirectory>) return QStringLiteral("ok ") + read->value->path;
  else return QStringLiteral("ok %1").arg(read->value->size());
}

struct FakeCore {
  QStringList requests; // "dir <path> <hidden>", "empty <path>", "recursive <id> <path>"
  // Runs inside a request before it returns, as an answer that overtakes the request's own reply.
  std::function<void()> answerFirst;
  bool failRequests = false;

  FileFetcherCalls calls() {
    FileFetcherCalls c;
    c.readLocalDir = [](QUuid, QString path, bool) -> QCoro::Task<QString> { co_return listingText(path); };
    c.readRemoteDir = [this](QUuid, QString path, bool hidden) -> QCoro::Task<void> {
      requests << QStringLiteral("dir %1 %2").arg(path, hidden ? "hidden" : "plain");
      if (failRequests) throw std::runtime_error("core down");
      co_return;
    };
    c.readLocalEmptyDirs = [](QUuid, QString, bool) -> QCoro::Task<QString> { co_return QStringLiteral("[]"); };
    c.readRemoteEmptyDirs = [this](QUuid, QString path, bool) -> QCoro::Task<void> {
      requests << "empty " + path;
      if (failRequests) throw std::runtime_error("core down");
      if (answerFirst) answerFirst();
      co_return;
    };
    c.readDirToRemoveRecursive = [this](QUuid, int id, QString path, bool) -> QCoro::Task<void> {
      requests << QStringLiteral("recursive %1 %2").arg(id).arg(path);
      if (failRequests) throw std::runtime_error("core down");
      if (answerFirst) answerFirst();
      co_return;
    };
    return c;
  }
};

} // namespace

class TestFileFetcher : public QObject {
  Q_OBJECT

  ManualClock clock;
  FakeCore core;
  std::unique_ptr<FileFetcher> fetcher;

  void answer(const QString& listing, const char* isLocal = "false") {
    fetcher->tryCompleteTask(listing, QString::fromLatin1(isLocal));
  }

private slots:
  void init() {
    core = FakeCore();
    fetcher = std::make_unique<FileFetcher>([] { return QUuid(); }, clock, core.calls());
  }
  void cleanup() { fetcher.reset(); }

  // Two reads of the same path and flag send one request and both get the listing.
  void equalReadsShareARequest() {
    auto first = settle(fetcher->fetchDirectory("/a", false, false));
    auto second = settle(fetcher->fetchDirectory("/a", false, false));
    QCOMPARE(core.requests, QStringList{"dir /a plain"});
    answer(listingText("/a"));
    QCOMPARE(outcome(first), "ok /a");
    QCOMPARE(outcome(second), "ok /a");
    QVERIFY(!FileFetcher::TestAccess::hasPendingRemoteRead(*fetcher, "/a"));
  }

  // A read with the other hidden-entries flag waits for the pending one, then sends its own.
  void theOtherFlagWaitsThenSends() {
    auto plain = settle(fetcher->fetchDirectory("/a", false, false));
    auto hidden = settle(fetcher->fetchDirectory("/a", false, true));
    QCOMPARE(core.requests, QStringList{"dir /a plain"});
    answer(listingText("/a"));
    QCOMPARE(outcome(plain), "ok /a");
    QCOMPARE(core.requests, (QStringList{"dir /a plain", "dir /a hidden"}));
    QCOMPARE(outcome(hidden), "pending");
    answer(listingText("/a"));
    QCOMPARE(outcome(hidden), "ok /a");
  }

  // The empty path asks for the peer's home, which answers with its real path; with another read
  // pending beside it, an answer for a third path completes neither.
  void theEmptyPathTakesTheHomeAnswer() {
    auto home = settle(fetcher->fetchDirectory("", false, false));
    auto other = settle(fetcher->fetchDirectory("/b", false, false));
    answer(listingText("/c"));
    QCOMPARE(outcome(home), "pending");
    QCOMPARE(outcome(other), "pending");
    answer(listingText("/b"));
    QCOMPARE(outcome(other), "ok /b");
    QVERIFY(fetcher->isLikelyRemoteHomeResponse("/home/u"));
    answer(listingText("/home/u"));
    QCOMPARE(outcome(home), "ok /home/u");
  }

  // Listings of this computer, and those that answer a job, complete no plain remote read.
  void localAndJobListingsCompleteNoRemoteRead() {
    auto read = settle(fetcher->fetchDirectory("/a", false, false));
    answer(listingText("/a"), "true");
    answer(listingText("/a", 5));
    answer(QStringLiteral("{not json"));
    QCOMPARE(outcome(read), "pending");
  }

  // The core's error for id 0 fails a read only when it is the only one pending; with two, both
  // end by their time-out at 30 s.
  void anErrorWithTwoPendingLeavesThemToTheirTimeOut() {
    auto home = settle(fetcher->fetchDirectory("", false, false));
    auto other = settle(fetcher->fetchDirectory("/x", false, false));
    QVERIFY(!fetcher->tryCompleteRemoteTaskWithError("no such folder"));
    clock.advance(29999ms);
    QCOMPARE(outcome(home), "pending");
    QCOMPARE(outcome(other), "pending");
    clock.advance(1ms);
    QCOMPARE(outcome(home), "error Failed to read dir, timeout");
    QCOMPARE(outcome(other), "error Failed to read dir, timeout");

    auto single = settle(fetcher->fetchDirectory("/y", false, false));
    QVERIFY(fetcher->tryCompleteRemoteTaskWithError("no such folder"));
    QCOMPARE(outcome(single), "error no such folder");
  }

  // A new connection fails the remote reads at once; an ordinary empty-folder read lives on to its
  // 2-second time-out, a document-tree one fails with the reads.
  void aNewConnectionEndsRemoteReads() {
    auto read = settle(fetcher->fetchDirectory("/a", false, false));
    auto empties = settle(fetcher->readEmptyDirs("/a", false, false));
    auto documents = settle(fetcher->readEmptyDirs("/@tavrisol/tree/x/y", false, false));
    fetcher->beginRemoteSession();
    QCOMPARE(outcome(read), "error Remote directory read cancelled because the session changed");
    QCOMPARE(outcome(documents), "error Remote directory read cancelled because the session changed");
    clock.advance(1999ms);
    QCOMPARE(outcome(empties), "pending");
    clock.advance(1ms);
    QCOMPARE(outcome(empties), "error Failed to read empty dirs, timeout");
  }

  // A reader waiting for a differently flagged read does not ask again across a new connection.
  void aWaitingReaderStopsAtANewConnection() {
    auto plain = settle(fetcher->fetchDirectory("/a", false, false));
    auto hidden = settle(fetcher->fetchDirectory("/a", false, true));
    fetcher->beginRemoteSession();
    QCOMPARE(outcome(hidden), "error Remote directory read cancelled because the session changed");
    QCOMPARE(core.requests, QStringList{"dir /a plain"});
  }

  // An answer that comes while its request is still on its way finds its read: the empty-folder and
  // recursive reads are registered before their request.
  void anAnswerBeforeTheRequestReturnedIsKept_data() {
    QTest::addColumn<bool>("recursive");
    QTest::newRow("empty folders") << false;
    QTest::newRow("recursive for removal") << true;
  }
  void anAnswerBeforeTheRequestReturnedIsKept() {
    QFETCH(bool, recursive);
    const QString emptyAnswer = QString::fromStdString(
        nlohmann::ordered_json{{"path", "/a"}, {"empty_dirs", {nlohmann::json::parse(listingText("/a/e").toStdString())}}}.dump());
    core.answerFirst = [&] {
      if (recursive) answer(listingText("/a", 9));
      else fetcher->tryCompleteEmptyDirsTask(emptyAnswer, QStringLiteral("false"));
    };
    if (recursive) {
      auto read = settle(fetcher->fetchDirectoryRecursiveToRemove(9, "/a", false));
      QCOMPARE(outcome(read), "ok /a");
    } else {
      auto read = settle(fetcher->readEmptyDirs("/a", false, false));
      QCOMPARE(outcome(read), "ok 1");
    }
  }

  // A request the core refuses fails its read and leaves nothing registered.
  void aRefusedRequestLeavesNothingPending() {
    core.failRequests = true;
    auto empties = settle(fetcher->readEmptyDirs("/a", false, false));
    auto recursive = settle(fetcher->fetchDirectoryRecursiveToRemove(3, "/a", false));
    auto read = settle(fetcher->fetchDirectory("/a", false, false));
    QCOMPARE(outcome(empties), "error core down");
    QCOMPARE(outcome(recursive), "error core down");
    QCOMPARE(outcome(read), "error core down");
    core.failRequests = false;
    auto again = settle(fetcher->readEmptyDirs("/a", false, false));
    auto againRecursive = settle(fetcher->fetchDirectoryRecursiveToRemove(3, "/a", false));
    QCOMPARE(outcome(again), "pending"); // registered anew, not "already have same read job"
    QCOMPARE(outcome(againRecursive), "pending");
    QVERIFY(!FileFetcher::TestAccess::hasPendingRemoteRead(*fetcher, "/a"));
  }

  // A second read of a pending empty-folder path or recursive job fails at once.
  void duplicatesOfPendingReadsFail() {
    auto first = settle(fetcher->readEmptyDirs("/a", false, false));
    auto second = settle(fetcher->readEmptyDirs("/a", false, false));
    QCOMPARE(outcome(second), "error Failed to registerReadEmptyDirsTask, already have same read job");
    auto r1 = settle(fetcher->fetchDirectoryRecursiveToRemove(4, "/a", false));
    auto r2 = settle(fetcher->fetchDirectoryRecursiveToRemove(4, "/b", false));
    QCOMPARE(outcome(r2), "error Failed to registerRemoveTask, already have same ReadRecursive job");
    fetcher->tryCompleteRecursiveTaskWithError(4, "denied");
    QCOMPARE(outcome(r1), "error denied");
    fetcher->tryCompleteEmptyDirsTask(QStringLiteral("{\"path\": \"/other\", \"empty_dirs\": []}"), QStringLiteral("false"));
    QCOMPARE(outcome(first), "pending"); // nobody asked for /other
  }

  // Local reads are one call: its listing, or its failure.
  void localReadsAreOneCall() {
    auto read = settle(fetcher->fetchDirectory("/home/me", true, false));
    QCOMPARE(outcome(read), "ok /home/me");
    QVERIFY(core.requests.isEmpty());
  }
};

BRISEN_TEST_MAIN(TestFileFetcher)
#include "test_file_fetcher.moc"
