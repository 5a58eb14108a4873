#include "os/window_endpoint.h"
#include "os/window_protocol.h"
#include "os/window_search.h"

#include <QLocalSocket>
#include <QtTest>

#include <future>

using namespace os;

namespace {

const QString kClass = QStringLiteral("TEST_WINDOW_CLASS");

// The search side blocks on its socket, so it runs on a thread while this one serves the endpoint.
template <typename F>
auto offThread(F f) {
  auto future = std::async(std::launch::async, std::move(f));
  while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return future.get();
}

} // namespace

class TestWindowSearch : public QObject {
  Q_OBJECT
  QTemporaryDir m_runtime;

private slots:
  void initTestCase() {
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
  }

  void findsTheWindowByClassAndExactTitle() {
    WindowEndpoint endpoint(kClass, "Brisen Viri");
    QVERIFY(endpoint.listen());
    const auto found = offThread([] { return FindWindow(kClass, "Brisen Viri"); });
    QVERIFY(found);
    QCOMPARE(found->title, QStringLiteral("Brisen Viri"));
    QCOMPARE(GetWindowProcessId(*found), int64_t(QCoreApplication::applicationPid()));
    QVERIFY(!offThread([] { return FindWindow(kClass, "Brisen Viri - Connection Manager"); }));
    QVERIFY(!offThread([] { return FindWindow("OTHER_CLASS", "Brisen Viri"); }));
  }

  void requestsReachTheWindow() {
    WindowEndpoint endpoint(kClass, "app");
    QVERIFY(endpoint.listen());
    QSignalSpy shows(&endpoint, &WindowEndpoint::showNormalRequested);
    QSignalSpy fronts(&endpoint, &WindowEndpoint::foregroundRequested);
    QSignalSpy data(&endpoint, &WindowEndpoint::copyDataReceived);
    const QByteArray payload("prog \"tavrisol://x\"\0tail", 24);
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
    QFile file(stale);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!offThread([] { return FindWindow(kClass, "gone"); }));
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
    QVERIFY(QFile::setPermissions(folder, open));
    QVERIFY(offThread([] { return FindWindow(kClass, "private"); }));
  }

  void badRequestsAreRefusedWithoutHarm_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("not json") << window_protocol::EncodeFrame(nullptr).replace("null", "nul!");
    QTest::newRow("unknown op") << window_protocol::EncodeFrame({{"op", "format_disk"}});
    QTest::newRow("copy data without data") << window_protocol::EncodeFrame({{"op", "copy_data"}});
    QByteArray huge(4, '\xff');
    QTest::newRow("frame too large") << huge;
  }
  void badRequestsAreRefusedWithoutHarm() {
    QFETCH(QByteArray, request);
    WindowEndpoint endpoint(kClass, "robust");
    QVERIFY(endpoint.listen());
    QSignalSpy data(&endpoint, &WindowEndpoint::copyDataReceived);
    QLocalSocket socket;
    socket.connectToServer(endpoint.endpoint());
    QVERIFY(socket.waitForConnected(2000));
    socket.write(request);
    socket.flush();
    QTest::qWait(100);
    QCOMPARE(data.size(), 0);
    // The window still answers others.
    QVERIFY(offThread([] { return FindWindow(kClass, "robust"); }));
  }
};

QTEST_GUILESS_MAIN(TestWindowSearch)
#include "test_window_search.moc"
