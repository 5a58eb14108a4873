// Building the bridge: one per window, the post function handed over when it is built, and what a
// window without store_post_cobject is left with.

#include "bridge_fixture.h"
#include "test_main.h"

#include <QTest>

class TestBridgeConstruction : public QObject {
  Q_OBJECT

  StandInCore core;

private slots:
  void init() { core.reset(); }

  void secondBridgeInOneWindowFails() {
    BridgeWindow window(core);
    const QString error = thrownBy([&] { window.build(); });
    QVERIFY2(error.contains(QStringLiteral("TavrisolPlatform")) && error.contains(QStringLiteral("single instance")),
             qPrintable(error));

    // A bridge in another window of the same process is fine, and both answer.
    BridgeWindow other(core);
    core.scriptSync("main_get_option_sync", js("['one', true]"));
    core.scriptSync("main_get_option_sync", js("['two', true]"));
    QCOMPARE(other.bridge().mainGetOptionSync(QStringLiteral("k")), QStringLiteral("one"));
    QCOMPARE(window.bridge().mainGetOptionSync(QStringLiteral("k")), QStringLiteral("two"));
  }

  void postFunctionIsHandedOverWhenBuilt() {
    BridgeWindow window(core);
    QCOMPARE(window.asked["store_post_cobject"], 1);
    // Replies are posted with it, from the core's own thread.
    core.scriptPosts("cm_init", "[[0, null]]");
    auto settled = settle(window.bridge().cmInit());
    QVERIFY(waitUntil([&] { return settled->done; }));
    QCOMPARE(outcome(*settled), QStringLiteral("= void"));
  }

  void withoutStorePostCobjectTheWindowGetsNoBridge() {
    BridgeWindow window(core, {"store_post_cobject"}, /*build=*/false);
    QCOMPARE(thrownBy([&] { window.build(); }), QStringLiteral("lookup store_post_cobject"));
    // The type was recorded before the hand-over: a second attempt is refused even with the symbol.
    window.hidden.clear();
    const QString error = thrownBy([&] { window.build(); });
    QVERIFY2(error.contains(QStringLiteral("single instance")), qPrintable(error));
  }

  void buildingBindsNothingElse() {
    BridgeWindow window(core);
    QCOMPARE(window.asked.size(), size_t(1));
  }
};

BRISEN_TEST_MAIN(TestBridgeConstruction)
#include "test_bridge_construction.moc"
