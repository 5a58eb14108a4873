/*
 * Tests both sides of the window search in one process: an endpoint that stands for a window, and
 * the functions that find it and send it requests. The search functions block, so they run on a
 * second thread while the main thread processes the endpoint's events. Tests of malformed requests
 * write raw bytes to the endpoint's socket instead and poll for the reaction. The endpoints live
 * in a temporary runtime folder that is set before the first test.
 */
#include "os/window_endpoint.h"
#include "os/window_protocol.h"
#include "os/window_search.h"
#include "message_log.h"
#include "test_main.h"

#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <future>
#include <optional>
#include <vector>

using namespace os;

namespace {

const QString kClass = QStringLiteral("TEST_WINDOW_CLASS");

// The search side blocks on its socket, so it runs on a thread while this one serves the endpoint.
// One thread runner for every call (each call's own type would bring its own copy of the whole
// asynchronous machinery); the call only fills in its result.
void runOffThread(const std::function<void()>& work) {
  // The async policy is required: a deferred call would start only in get, and the loop below
  // would wait for ever for it to become ready.
  auto future = std::async(std::launch::async, work);
  // Waiting in get alone would block both sides, because the endpoint answers only while this
  // thread processes its events.
  while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  future.get();
}

// The optional lets a result type without a default constructor be filled in on the other thread.
// It is read only after runOffThread has returned, so the two threads do not touch it at the same
// time.
template <typename F>
auto offThread(F f) {
  std::optional<decltype(f())> result;
  runOffThread([&] { result.emplace(f()); });
  return std::move(*result);
}

// A frame of any text, as a caller that does not speak the protocol might send it.
QByteArray rawFrame(const QByteArray& text) {
  // A frame is a length of four bytes, highest byte first, followed by the text: five bytes of
  // text start with 00 00 00 05.
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(quint32(text.size()), frame.data());
  return frame + text;
}

} // namespace

class TestWindowSearch : public QObject {
  Q_OBJECT
  QTemporaryDir m_runtime;

private slots:
  void initTestCase() {
    QVERIFY(m_runtime.isValid());
    // The variable must be set before the first endpoint is created, so that the endpoints and the
    // searches of this run agree on one folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
  }

  void findsTheWindowByClassAndExactTitle() {
    WindowEndpoint endpoint(kClass, "Brisen Viri");
    QVERIFY(endpoint.listen());
    const auto found = offThread([] { return FindWindow(kClass, "Brisen Viri"); });
    QVERIFY(found);
    QCOMPARE(found->title, QStringLiteral("Brisen Viri"));
    // The endpoint runs in the test process, so the id found must be the test's own.
    QCOMPARE(GetWindowProcessId(*found), int64_t(QCoreApplication::applicationPid()));
    // The registered title is the beginning of this longer one, which must not be enough for a
    // match.
    QVERIFY(!offThread([] { return FindWindow(kClass, "Brisen Viri - Connection Manager"); }));
    QVERIFY(!offThread([] { return FindWindow("OTHER_CLASS", "Brisen Viri"); }));
  }

  void requestsReachTheWindow() {
    WindowEndpoint endpoint(kClass, "app");
    QVERIFY(endpoint.listen());
    QSignalSpy shows(&endpoint, &WindowEndpoint::showNormalRequested);
    QSignalSpy fronts(&endpoint, &WindowEndpoint::foregroundRequested);
    QSignalSpy data(&endpoint, &WindowEndpoint::copyDataReceived);
    // The length is given because the data contains a zero byte: without it the array would stop
    // after 19 bytes and lose the tail.
    const QByteArray payload("prog \"tavrisol://x\"\0tail", 24);
    // The chain stops at the first failure, so the window is dereferenced only if it was found.
    // The payload is copied into the lambda that runs on the other thread.
    const bool ok = offThread([payload] {
      const auto window = FindWindow(kClass, "app");
      return window && ShowWindowNormal(*window) && SetForegroundWindow(*window) && SendCopyData(*window, payload);
    });
    QVERIFY(ok);
    QCOMPARE(shows.size(), 1);
    QCOMPARE(fronts.size(), 1);
    QCOMPARE(data.size(), 1);
    QCOMPARE(data.first().first().toByteArray(), payload);
  }

  void renamedWindowIsFoundUnderItsNewTitleOnly() {
    WindowEndpoint endpoint(kClass, "old");
    QVERIFY(endpoint.listen());
    endpoint.setTitle("new");
    QVERIFY(offThread([] { return FindWindow(kClass, "new"); }));
    QVERIFY(!offThread([] { return FindWindow(kClass, "old"); }));
  }

  void closedWindowIsNotFoundAndStaleEndpointsAreRemoved() {
    {
      WindowEndpoint endpoint(kClass, "gone");
      QVERIFY(endpoint.listen());
    }
    QVERIFY(!offThread([] { return FindWindow(kClass, "gone"); }));
    // An endpoint left by a process that died without closing it.
    const QString stale = window_protocol::EndpointFolder() + "/" + window_protocol::EndpointPrefix(kClass, "gone") + ".1.1";
    // A plain file is enough to play the dead endpoint: the name matches the search, but nothing
    // accepts a connection there.
    QFile file(stale);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!offThread([] { return FindWindow(kClass, "gone"); }));
    // The search itself has the side effect of removing an endpoint that nobody serves.
    QVERIFY(!QFile::exists(stale));
  }

  void windowsAreOnlyFoundInAPrivateFolder() {
    WindowEndpoint endpoint(kClass, "private");
    QVERIFY(endpoint.listen());
    const QString folder = window_protocol::EndpointFolder();
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFileDevice::Permissions());
    // Where others could plant a window, none is trusted.
    const auto open = QFileInfo(folder).permissions();
    QVERIFY(QFile::setPermissions(folder, open | QFile::WriteOther | QFile::ReadOther));
    QVERIFY(!offThread([] { return FindWindow(kClass, "private"); }));
    // Finding the window again after the rights are restored shows that the folder caused the
    // refusal and not the endpoint.
    QVERIFY(QFile::setPermissions(folder, open));
    QVERIFY(offThread([] { return FindWindow(kClass, "private"); }));
  }

  void badRequestsAreRefusedWithoutHarm_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("hangsUp"); // else it answers that the request failed
    QTest::newRow("not json") << window_protocol::EncodeFrame(nullptr).replace("null", "nul!") << true;
    // The replacement has the same length as the word it replaces, so the length in front stays
    // right and only the JSON is broken.
    QTest::newRow("unknown op") << window_protocol::EncodeFrame({{"op", "format_disk"}}) << false;
    QTest::newRow("copy data without data") << window_protocol::EncodeFrame({{"op", "copy_data"}}) << false;
    // Four bytes of FF announce 4294967295 bytes, and none follow. The endpoint has to refuse on
    // the length alone instead of waiting for the rest.
    QByteArray huge(4, '\xff');
    QTest::newRow("frame too large") << huge << true;
  }
  void badRequestsAreRefusedWithoutHarm() {
    QFETCH(QByteArray, request);
    QFETCH(bool, hangsUp);
    WindowEndpoint endpoint(kClass, "robust");
    QVERIFY(endpoint.listen());
    QSignalSpy data(&endpoint, &WindowEndpoint::copyDataReceived);
    QLocalSocket socket;
    socket.connectToServer(endpoint.endpoint());
    QVERIFY(socket.waitForConnected(2000));
    socket.write(request);
    socket.flush();
    // The greeting, then the answer to the request or the end of the connection.
    QByteArray received;
    std::vector<window_protocol::Json> frames;
    // Bytes may arrive in pieces, so they are collected in received and only complete frames are
    // taken out. More than one frame means that the answer has followed the greeting.
    const auto settled = [&] {
      received += socket.readAll();
      while (auto frame = window_protocol::TakeFrame(received)) frames.push_back(std::move(*frame));
      return frames.size() > 1 || socket.state() == QLocalSocket::UnconnectedState;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 5000);
    if (hangsUp) {
      QCOMPARE(socket.state(), QLocalSocket::UnconnectedState);
      // The greeting may or may not be read before the connection ends, but no answer may follow
      // it.
      QVERIFY(frames.size() <= 1);
    } else {
      QCOMPARE(frames.size(), size_t(2));
      // The whole answer is compared, so it must not give a reason or repeat any part of the
      // request.
      QCOMPARE(QString::fromStdString(frames[1].dump()), QStringLiteral("{\"ok\":false}"));
    }
    QCOMPARE(data.size(), 0);
    // The window still answers others.
    QVERIFY(offThread([] { return FindWindow(kClass, "robust"); }));
  }

  // A request can carry a deep link with its password; what cannot be read is not echoed.
  void unreadableRequestIsLoggedWithoutItsContent_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("control character in a string")
        << QByteArray("{\"op\":\"copy_data\",\"data\":\"tavrisol://connect/1?password=hunter2\x01\"}");
    QTest::newRow("string without its end") << QByteArray("{\"op\":\"copy_data\",\"data\":\"tavrisol://connect/1?password=hunter2");
  }
  void unreadableRequestIsLoggedWithoutItsContent() {
    QFETCH(QByteArray, text);
    WindowEndpoint endpoint(kClass, "private");
    QVERIFY(endpoint.listen());
    // The log has to exist before the request is written, or the refusal would be missed.
    const MessageLog log;
    QLocalSocket socket;
    socket.connectToServer(endpoint.endpoint());
    QVERIFY(socket.waitForConnected(2000));
    // rawFrame puts the correct length in front, so the refusal concerns the text and not the
    // framing.
    socket.write(rawFrame(text));
    socket.flush();
    // The end of the connection shows that the request has been handled, so the log can be read
    // after it.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 5000);
    const QStringList refusals = log.lines().filter(QStringLiteral("window endpoint: bad request:"));
    // Exactly one line is expected: none would hide the refusal, and with more than one the check
    // of the first would not cover the rest.
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(!refusals.first().contains(QStringLiteral("hunter2")), qPrintable(refusals.first()));
    QVERIFY2(refusals.first().startsWith(QStringLiteral("brisen.os: ")), qPrintable(refusals.first()));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestWindowSearch)
#include "test_window_search.moc"
