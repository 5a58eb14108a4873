/*
 * Checks three kinds of shared state: the states registered per peer in a DependencyContainer, the
 * observable Rx value with its subscriptions, and StateGlobal's window, input source and
 * resolution values. The peer states go through init, find and remove, where the peer id keeps one
 * peer's entries apart from another's. The Rx tests set a value and look at what its listeners
 * were handed and in what order. StateGlobal reaches the outside through function members, which
 * the tests replace with lambdas that record the calls.
 */
#include "context/shared_state.h"
#include "context/state_global.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

// Qt Test runs each private slot as a test. Each slot builds its own container, value or
// StateGlobal, so none depends on the order they run in.
class TestSharedState : public QObject {
  Q_OBJECT
private slots:
  void statesAreCreatedResetAndRemoved() {
    DependencyContainer c;
    initSharedStates(c, "123");
    QCOMPARE(KeyboardEnabledState::find(c, "123")(), true);
    QCOMPARE(CurrentDisplayState::find(c, "123")(), 0);
    // The tag joins option and peer id; together with the type Rx<bool> it finds the entry in the
    // container.
    QCOMPARE(PeerBoolOption::tag(kZoomCursorOption, "123"), QStringLiteral("peer_{zoom-cursor}_123"));
    QVERIFY(c.isRegistered<Rx<bool>>("peer_{zoom-cursor}_123"));

    KeyboardEnabledState::find(c, "123").set(false);
    CurrentDisplayState::find(c, "123").set(2);
    PrivacyModeState::find(c, "123").set("privacy_mode_impl_mag");
    initSharedStates(c, "123"); // a second page of the same peer resets, but keeps the privacy mode
    QCOMPARE(KeyboardEnabledState::find(c, "123")(), true);
    QCOMPARE(CurrentDisplayState::find(c, "123")(), 0);
    QCOMPARE(PrivacyModeState::find(c, "123")(), QStringLiteral("privacy_mode_impl_mag"));

    // Registered apart from the group, so it has to be removed apart from it too.
    ConnectionTypeState::init(c, "123");
    removeSharedStates(c, "123");
    // A find after the removal throws; it does not create a new state.
    QVERIFY_THROWS_EXCEPTION(DependencyNotFound, BlockInputState::find(c, "123"));
    QVERIFY_THROWS_EXCEPTION(DependencyNotFound, PrivacyModeState::find(c, "123"));
    QVERIFY_THROWS_EXCEPTION(DependencyNotFound, PeerBoolOption::find(c, kZoomCursorOption, "123"));
    // The call is the check: find would throw if the entry had gone.
    ConnectionTypeState::find(c, "123"); // untouched by the group removal
    QCOMPARE(DependencyContainer::TestAccess::size(c), size_t(1));
  }

  void removingStatesThatNeverExistedDoesNothing() {
    DependencyContainer c;
    initSharedStates(c, "other");
    // The other peer's entries make the count non-zero, so a removal that hit the wrong peer would
    // show.
    const size_t before = DependencyContainer::TestAccess::size(c);
    removeSharedStates(c, "123");
    ConnectionTypeState::remove(c, "123");
    QCOMPARE(DependencyContainer::TestAccess::size(c), before);
  }

  void peersAreIndependent() {
    DependencyContainer c;
    initSharedStates(c, "a");
    initSharedStates(c, "b");
    BlockInputState::find(c, "a").set(true);
    QCOMPARE(BlockInputState::find(c, "b")(), false);
    removeSharedStates(c, "a");
    // Would throw if removing a's states had taken b's along.
    QCOMPARE(BlockInputState::find(c, "b")(), false);
  }

  void connectionTypeIsValidOnlyWhenAllThreeAreSet() {
    DependencyContainer c;
    ConnectionTypeState::init(c, "1");
    ConnectionType& t = ConnectionTypeState::find(c, "1");
    QVERIFY(!t.isValid());
    t.setSecure(false);
    t.setDirect(false);
    // False counts as set for both, so only the stream type is still wanting here.
    QVERIFY(!t.isValid());
    t.setStreamType("TCP");
    QVERIFY(t.isValid());
    QCOMPARE(t.secure(), QStringLiteral("insecure"));
    QCOMPARE(t.direct(), QStringLiteral("_relay"));
    t.setDirect(true);
    QCOMPARE(t.direct(), QString());
    ConnectionTypeState::init(c, "1"); // an existing one is kept
    // A newly made one would be invalid, as at the top of this test.
    QVERIFY(ConnectionTypeState::find(c, "1").isValid());
  }

  void remoteCount() {
    DependencyContainer c;
    RemoteCountState::init(c);
    RemoteCountState::find(c).set(3);
    // Unlike the connection type, a second init resets: 3 goes back to 1.
    RemoteCountState::init(c);
    QCOMPARE(RemoteCountState::find(c)(), 1);
  }

  void observersSeeChangesWhileTheirContextLives() {
    Rx<int> value{0};
    int seen = 0;
    {
      QObject context;
      value.subscribe(&context, [&](const int& v) { seen = v; });
      value.set(4);
      QCOMPARE(seen, 4);
      value.set(4); // no change, no call
    }
    // The context object was destroyed at the end of the block and its subscription with it, so
    // seen stays at 4.
    value.set(9);
    QCOMPARE(seen, 4);
  }

  // A listener that sets the value while it is told: none of them sees the value change under it,
  // and the last value each one was handed is the value as it stands.
  void aSetFromAListenerReachesEveryoneLast() {
    Rx<int> value{0};
    QList<int> first, second;
    value.subscribe(nullptr, [&](const int& v) {
      // v is a reference, so a copy from before the nested set is needed to tell whether it
      // changed.
      const int seen = v;
      first << v;
      if (v < 3) value.set(v + 1);
      QCOMPARE(v, seen); // the handed value stays what it was
    });
    value.subscribe(nullptr, [&](const int& v) { second << v; });
    // The first listener turns 1 into 2 and 2 into 3, then stops. All of it is over when this call
    // returns, without an event loop.
    value.set(1);
    QCOMPARE(value(), 3);
    QCOMPARE(first, (QList<int>{1, 2, 3}));
    QCOMPARE(second.last(), 3);
    QVERIFY(!second.contains(1) && !second.contains(2)); // never handed a value already replaced
  }

  // A cancelled subscription is not called again, also when another listener cancels it during the
  // same notification; cancelling after the value has gone does nothing.
  void aListenerCanGo() {
    // Declared outside the block so that it outlives the value it subscribes to.
    RxSubscription later;
    {
      Rx<int> value{0};
      int firstCalls = 0, secondCalls = 0;
      // Declared before the first listener, which captures it by reference, and filled in
      // afterwards. Subscribed second, it would be called second, so the first listener can still
      // cancel it in time.
      RxSubscription second;
      RxSubscription first = value.subscribe(nullptr, [&](const int&) {
        ++firstCalls;
        RxSubscription::TestAccess::cancel(second);
      });
      second = value.subscribe(nullptr, [&](const int&) { ++secondCalls; });
      QCOMPARE(Rx<int>::TestAccess::listenerCount(value), size_t(2));
      value.set(1);
      QCOMPARE(firstCalls, 1);
      QCOMPARE(secondCalls, 0);
      QVERIFY(!RxSubscription::TestAccess::isActive(second));
      QVERIFY(RxSubscription::TestAccess::isActive(first));
      RxSubscription::TestAccess::cancel(first);
      value.set(2);
      QCOMPARE(firstCalls, 1);
      QCOMPARE(Rx<int>::TestAccess::listenerCount(value), size_t(0));
      later = value.subscribe(nullptr, [](const int&) {});
    }
    RxSubscription::TestAccess::cancel(later);
    QVERIFY(!RxSubscription::TestAccess::isActive(later));
  }

  void fullscreenAndMaximised() {
    StateGlobal s;
    QList<bool> sent;
    // Stands in for the window and records each request; the window id is ignored.
    s.requestWindowFullscreen = [&](int, bool on) { sent << on; };
    s.setFullscreen(false);
    QVERIFY(sent.isEmpty()); // same value: nothing
    s.setFullscreen(true);
    QCOMPARE(s.showTabBar(), false);
    QCOMPARE(s.tabBarHeight(), 0);
    QCOMPARE(s.resizeEdgeSize(), 0.0);
    QCOMPARE(sent, QList<bool>{true});
    s.setMaximized(true); // ignored in full screen
    QCOMPARE(s.isMaximized(), false);
    s.setFullscreen(false, false);
    QCOMPARE(sent, QList<bool>{true}); // the caller told the window itself
    // The non-maximised width: the maximise request made in full screen was dropped, not kept for
    // later.
    QCOMPARE(s.resizeEdgeSize(), 5.0);
    QCOMPARE(s.tabBarHeight(), 28);
    s.setMaximized(true);
    QCOMPARE(s.resizeEdgeSize(), 0.0);
  }

  void inputSourceIsCachedUntilForced() {
    StateGlobal s;
    int reads = 0;
    s.readInputSource = [&] {
      ++reads;
      return QStringLiteral("Input source 2");
    };
    // This call and the next share one read of the source; passing true below forces another.
    QVERIFY(s.isInputSourceToolkit());
    QCOMPARE(s.getInputSource(), QStringLiteral("Input source 2"));
    QCOMPARE(reads, 1);
    s.getInputSource(true);
    QCOMPARE(reads, 2);
  }

  void resolutionValuesPerPeer() {
    StateGlobal s;
    QVERIFY(!s.getLastResolutionGroupValue("a", 0));
    s.setLastResolutionGroupValue("a", 0, QStringLiteral("1920x1080"));
    s.setLastResolutionGroupValue("b", 1, QStringLiteral("800x600"));
    QCOMPARE(s.getLastResolutionGroupValue("a", 0), std::optional<QString>("1920x1080"));
    // Clears by peer alone, so b's value must survive.
    s.resetLastResolutionGroupValues("a");
    QVERIFY(!s.getLastResolutionGroupValue("a", 0));
    QCOMPARE(s.getLastResolutionGroupValue("b", 1), std::optional<QString>("800x600"));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestSharedState)
#include "test_shared_state.moc"
