// The address-book tab of a custom build whose settings fix options, in a started main window
// against the loopback API server: a switch turned off writes "N", and a fixed key disables its
// switch and the book selector. The build settings are read once per process, so this process sets
// them before the core is first asked.
#include "widgets/address_book.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"

#include "ab_panel_window.h"
#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

class TestAbPanelBuild : public QObject {
  Q_OBJECT
  StandInCore core;
  QTemporaryDir dir;

  QString annOn(loopback::ApiServer& server) {
    const Json seed = Json::parse(js("{'books': [{'guid': 'personal-ann', 'name': 'My address book', 'owner': 'ann',"
                                     " 'personal': true, 'peers': [{'id': '900800001'}]},"
                                     " {'guid': 'team-1', 'name': 'team', 'owner': 'bob', 'rule': 3, 'peers': []}],"
                                     " 'legacy': {'ann': {'tags': [], 'peers': [{'id': '700000001'}]}}}"));
    if (!server.books().seed(QByteArray::fromStdString(seed.dump()))) return {};
    server.account().addUser({QStringLiteral("ann"), QStringLiteral("Ann"), {}, QStringLiteral("pw"), {}});
    const QString token = server.account().issueToken(QStringLiteral("ann"));
    storeAnnLogin(core, server, token, 3);
    return token;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("build.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(js("{'custom-client': true, 'fixed-options': {'current-ab-name': 'My address book',"
                  " 'filter-ab-by-intersection': 'Y'}}").c_str());
    file.close();
    qputenv("BRISENDESK_BUILD_CONFIG", QFile::encodeName(file.fileName()));
  }
  void init() { core.reset(); }
  void cleanup() {
    core.waitIdle();
    // A menu still open when its window went resumes its waiter queued; its route goes on a deferred delete.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // "Sort tags" of the legacy book: on writes "Y", off "N" in a custom build.
  void switchOffWritesN() {
    loopback::ApiServer server;
    annOn(server);
    server.books().setMissing(QStringLiteral("/api/ab/personal"));
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("Legacy address book")));
    clickMenuItem(menuItem(openTagMenu(w), QStringLiteral("Sort tags")));
    QTRY_COMPARE(w.local("sync-ab-tags"), QStringLiteral("Y"));
    QTRY_VERIFY(w.ab().sortTags());
    QTRY_VERIFY(!currentMenuRoute(w.host));
    clickMenuItem(menuItem(openTagMenu(w), QStringLiteral("Sort tags")));
    QTRY_COMPARE(w.local("sync-ab-tags"), QStringLiteral("N"));
    QTRY_VERIFY(!w.ab().sortTags());
    QVERIFY(w.settled());
  }

  // A fixed "current-ab-name" disables the selector; a fixed "filter-ab-by-intersection" shows its
  // value in a disabled switch that a click does not change.
  void fixedKeysDisable() {
    loopback::ApiServer server;
    annOn(server);
    AbPanelWindow w;
    QVERIFY(w.start());
    QVERIFY(w.ready(QStringLiteral("My address book")));
    QVERIFY(AddressBook::TestAccess::bookSelector(*w.panel()));
    QVERIFY(!AddressBook::TestAccess::bookSelector(*w.panel())->isEnabled());
    PopupMenuRoute* route = openTagMenu(w);
    QTRY_VERIFY(menuRows(route).contains(QStringLiteral("[x] (off) Filter by intersection")));
    QVERIFY(menuRows(route).contains(QStringLiteral("[ ] Sync with recent sessions")));
    clickMenuItem(menuItem(route, QStringLiteral("Filter by intersection")));
    core.waitIdle(); // a write the click started would have landed
    QCOMPARE(w.local("filter-ab-by-intersection"), QStringLiteral("Y"));
    QVERIFY(w.settled());
  }
};

BRISEN_TEST_MAIN(TestAbPanelBuild)
#include "test_ab_panel_build.moc"
