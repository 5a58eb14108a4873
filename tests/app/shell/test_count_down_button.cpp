// The count-down button: what it shows from one tick to the next, when it presses itself, that it
// never does once destroyed, the user's own press, the real one-second tick, and the translation of
// its text through the window's core.
#include "widgets/count_down_button.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kFastTick = 30ms;

// Follows one button: the count it showed at each redraw (the text is translated once per redraw)
// and its presses.
struct Probe {
  QPointer<CountDownButton> button;
  QList<int> shown;
  qint64 lastShownAt = -1;
  int presses = 0;
  QElapsedTimer clock;
  qint64 pressedAt = -1;

  CountDownButton::Translate translate() {
    return [this](const QString& text) {
      shown << (button ? CountDownButton::TestAccess::countdownSeconds(*button) : -1); // -1: inside the constructor
      lastShownAt = clock.elapsed();
      return QLatin1Char('<') + text + QLatin1Char('>');
    };
  }
  std::function<void()> onPressed() {
    return [this] {
      ++presses;
      pressedAt = clock.elapsed();
    };
  }
  CountDownButton* make(int timeout, bool submitOnTimeout, bool withOnPressed = true,
                        std::chrono::milliseconds tick = kFastTick) {
    clock.start();
    button = new CountDownButton(QStringLiteral("OK"), withOnPressed ? onPressed() : std::function<void()>(), timeout,
                                 submitOnTimeout, translate(), nullptr, tick);
    shown.replace(0, CountDownButton::TestAccess::countdownSeconds(*button));
    return button;
  }
};

QList<int> countDown(int from) {
  QList<int> values;
  for (int n = from; n >= 0; --n) values << n;
  return values;
}

} // namespace

class TestCountDownButton : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }

  void showsTheCountDownThenPresses_data() {
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("submitOnTimeout");
    QTest::addColumn<bool>("withOnPressed");
    QTest::addColumn<int>("presses");
    QTest::newRow("0: presses on the first tick") << 0 << true << true << 1;
    QTest::newRow("2: 2, 1, 0 then presses") << 2 << true << true << 1;
    QTest::newRow("3, not pressing itself") << 3 << false << true << 0;
    QTest::newRow("1, nothing to press") << 1 << true << false << 0;
  }
  void showsTheCountDownThenPresses() {
    QFETCH(int, timeout);
    QFETCH(bool, submitOnTimeout);
    QFETCH(bool, withOnPressed);
    QFETCH(int, presses);
    Probe probe;
    std::unique_ptr<CountDownButton> button(probe.make(timeout, submitOnTimeout, withOnPressed));
    QCOMPARE(button->text(), QStringLiteral("<OK> (%1s)").arg(timeout));
    QCOMPARE(button->isEnabled(), withOnPressed);
    QCOMPARE(probe.presses, 0);

    QTRY_VERIFY(!CountDownButton::TestAccess::isCounting(*button));
    QCOMPARE(probe.shown, countDown(timeout));
    QCOMPARE(button->text(), QStringLiteral("<OK> (0s)"));
    QCOMPARE(probe.presses, presses);
    if (presses) {
      // The press comes on the tick after 0 was shown: timeout + 1 ticks after the start.
      const qint64 earliest = (timeout + 1) * kFastTick.count() * 9 / 10;
      QVERIFY2(probe.pressedAt >= earliest, qPrintable(QString::number(probe.pressedAt)));
      // On a later tick than the one that showed 0: a late tick makes the next one come sooner, so
      // only the order is certain on a loaded machine.
      const qint64 afterZero = probe.pressedAt - probe.lastShownAt;
      QVERIFY2(afterZero >= 1, qPrintable(QString::number(afterZero)));
    }
    // Four ticks' time: no second press and no further count after the end.
    QTest::qWait(int(kFastTick.count()) * 4);
    QCOMPARE(probe.presses, presses); // once
    QCOMPARE(probe.shown, countDown(timeout));
  }

  void destroyedButtonNeverPresses() {
    // Ticks slower than the checks' polling, so that the count is seen at 1 before it goes on.
    constexpr auto kTick = 200ms;
    Probe probe;
    probe.make(2, true, true, kTick);
    QTRY_COMPARE(probe.shown.size(), 2); // counting: 2, 1
    delete probe.button.data();
    // Past the time the press would have come (two more ticks): none comes.
    QTest::qWait(int(kTick.count()) * 3);
    QCOMPARE(probe.presses, 0);
    QCOMPARE(probe.shown, QList<int>({2, 1}));
  }

  // A dialog closes when its button is pressed: the button may end inside its own press.
  void pressMayDestroyTheButton() {
    bool pressed = false;
    QPointer<CountDownButton> button;
    button = new CountDownButton(QStringLiteral("OK"), [&] {
      pressed = true;
      delete button.data();
    }, 0, true, {}, nullptr, kFastTick);
    QCOMPARE(button->text(), QStringLiteral("OK (0s)")); // no translation given: the text as it is
    QTRY_VERIFY(pressed);
    QVERIFY(button.isNull());
  }

  void userPressRunsOnPressedAndTheCountGoesOn() {
    Probe probe;
    std::unique_ptr<CountDownButton> button(probe.make(3, true, true, 200ms));
    button->show();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(probe.presses, 1);
    QVERIFY(CountDownButton::TestAccess::isCounting(*button));
    QTRY_VERIFY_WITH_TIMEOUT(!CountDownButton::TestAccess::isCounting(*button), 5000);
    QCOMPARE(probe.presses, 2); // and its own press at the end
  }

  void disabledWithoutOnPressed() {
    Probe probe;
    std::unique_ptr<CountDownButton> button(probe.make(3, true, false));
    button->show();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(probe.presses, 0);
  }

  // With the real one-second tick, a time-out of 0 presses about a second after the start, and not
  // before: the time of the press says so, however slow the machine.
  void realTickPressesAfterOneSecond() {
    Probe probe;
    std::unique_ptr<CountDownButton> button(probe.make(0, true, true, 1s));
    QCOMPARE(probe.presses, 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.presses, 1, 5000);
    QVERIFY2(probe.pressedAt >= 950, qPrintable(QString::number(probe.pressedAt)));
  }

  void textIsTranslatedThroughTheWindowsCore() {
    uiengine::Engine engine;
    AppContext::Options options;
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    auto window = makeWindowContext(engine, QStringList{}, options);
    window->setParent(nullptr); // the test owns it
    WindowStart::of(*window).start();
    QVERIFY(QTest::qWaitFor([&] { return AppContext::TestAccess::started(*window); }, 30000));

    core.scriptSync("translate", R"(["Best\u00e4tigen", true])");
    CountDownButton button(*window, QStringLiteral("OK"), [] {}, 5, false);
    QCOMPARE(button.text(), QStringLiteral("Best\u00e4tigen (5s)"));
    QVERIFY(QString::fromStdString(core.lastArgs("translate")).startsWith(QStringLiteral("[\"OK\"")));
  }
};

BRISEN_TEST_MAIN(TestCountDownButton)
#include "test_count_down_button.moc"
