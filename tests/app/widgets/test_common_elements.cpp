// The shared screen elements: avatars (data texts and http(s) addresses only, network images with a
// time-out), unread badges, the error banner, the remote block and its checks against the core,
// the preset-password warning, the credit line, platform images, the logo and app icon, and the
// generic builders.
#include "common/options.h"
#include "widgets/avatar.h"
#include "widgets/common_elements.h"
#include "common/theme.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "loopback_api_server.h"
#include "manual_clock.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QApplication>

#include <QBuffer>
#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>
#include <stdexcept>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the state has to be
// declared to it before the avatarShows table uses it as a column. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(AvatarWidget::State)

namespace {

// Encodes a one-colour image in memory, so the tests need no files on disk. The size matters to
// the callers: they compare it with the scaled or cropped result.
QByteArray pngBytes(QSize size, QColor color = Qt::blue) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // QImage::save writes to an open device, so the buffer is opened before the call.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A square filled edge to edge with red, so that a pixel sampled at the centre after scaling tells
// whether the SVG was drawn.
const QByteArray kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#f00"/></svg>)";

// An asset bundle of the given names; "boom" names fail with another error than not-found.
AssetLoader bundle(std::map<QString, QByteArray> assets) {
  // The map is moved into the loader, which can therefore outlive the call and the temporary map
  // it was built from.
  return [assets = std::move(assets)](const QString& name) -> std::optional<QByteArray> {
    const auto it = assets.find(name);
    // An empty optional is the answer for "no such asset"; callers go on to their next candidate.
    // An exception means something else went wrong.
    if (it == assets.end()) return std::nullopt;
    // The marker is the asset's content, not its name: an entry whose bytes are exactly "boom"
    // throws when it is asked for.
    if (it->second == "boom") throw std::runtime_error("asset bundle broken");
    return it->second;
  };
}

// Delivers the enter event directly and synchronously, wherever the real pointer is. The event
// takes the same point as local, window and global position.
void enter(QWidget* widget) {
  QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(widget, &event);
}
// A leave event carries no position, so a plain QEvent of that type is enough.
void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

// Builds the core's posted messages for one text answer: "true" becomes [[0,"true"]]. The leading
// 0 marks a value; the failing row of presetPasswordWarning starts its message with 1. Going
// through the JSON library keeps quotes in the text escaped.
std::string asyncText(const std::string& text) { return nlohmann::json::array({nlohmann::json::array({0, text})}).dump(); }

// The owner is no optional argument: no caller can leave the flag unguarded.
template <typename App>
concept checksWithoutOwner = requires(App& app, Rx<bool>& flag) { shouldBeBlocked(app, flag); };
// The concept is false because the call without an owner does not compile. Giving the owner
// parameter a default would make it true and stop the build here.
static_assert(!checksWithoutOwner<AppContext>);

} // namespace

class TestCommonElements : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }
  // Waits for the core before the next reset, so that work one row started does not run on into
  // the next.
  void cleanup() { core.waitIdle(); }

  // --- Avatars ------------------------------------------------------------------------------------

  void avatarSource_data() {
    QTest::addColumn<QString>("avatar");
    // The kind travels as an int, so this enum needs no meta-type declaration of its own.
    QTest::addColumn<int>("kind");
    const QString png = QString::fromLatin1(pngBytes({4, 4}).toBase64());
    using K = AvatarSource::Kind;
    QTest::newRow("data image") << "data:image/png;base64," + png << int(K::data);
    // Blanks and line ends around the text are dropped before it is judged.
    QTest::newRow("data image, spaces around") << "  data:image/png;base64," + png + "\n" << int(K::data);
    QTest::newRow("data, not base64") << "data:image/png;base64,@@@@" << int(K::none);
    QTest::newRow("data without a comma") << "data:image/png;base64" << int(K::none);
    QTest::newRow("data of another kind") << "data:text/html;base64," + png << int(K::none);
    QTest::newRow("http") << "http://example.com/a.png" << int(K::network);
    QTest::newRow("https") << "https://example.com/a.png" << int(K::network);
    // The scheme is matched as written: the row above, in small letters, counts as a network
    // address and this one does not.
    QTest::newRow("scheme in capitals") << "HTTPS://example.com/a.png" << int(K::none);
    QTest::newRow("file") << "file:///etc/hosts" << int(K::none);
    QTest::newRow("ftp") << "ftp://example.com/a.png" << int(K::none);
    QTest::newRow("script") << "javascript:alert(1)" << int(K::none);
    QTest::newRow("no scheme") << "//example.com/a.png" << int(K::none);
    // The right prefix is not enough, an address without a host is refused too.
    QTest::newRow("http without a host") << "http:///a.png" << int(K::none);
    QTest::newRow("empty") << "   " << int(K::none);
  }
  void avatarSource() {
    QFETCH(QString, avatar);
    QFETCH(int, kind);
    // The leading :: is needed: inside the class the plain name means this test method, which
    // hides the free function.
    QCOMPARE(int(::avatarSource(avatar).kind), kind);
  }

  // What the avatar shows, including what goes over the network; refused addresses never reach it.
  void avatarShows_data() {
    QTest::addColumn<QString>("avatar"); // "{server}" stands for the loopback server's address
    QTest::addColumn<bool>("withFallback");
    QTest::addColumn<AvatarWidget::State>("state");
    // How many requests the server must have seen. This tells a refused address (0) from one that
    // was fetched and then failed (1), as both end in the fallback.
    QTest::addColumn<int>("requests");
    // Twice as wide as high, so that fitting it into the square avatar needs a crop and not just a
    // scale.
    const QString png = QString::fromLatin1(pngBytes({40, 20}).toBase64());
    using S = AvatarWidget::State;
    QTest::newRow("data image") << "data:image/png;base64," + png << true << S::image << 0;
    QTest::newRow("data not an image") << "data:image/png;base64," + QString::fromLatin1(QByteArray("hello").toBase64())
                                       << true << S::fallback << 0;
    QTest::newRow("bad base64") << "data:image/png;base64,%%%" << true << S::fallback << 0;
    // Without a fallback widget there is nothing to put in the image's place, so the state is
    // empty and the avatar takes no room.
    QTest::newRow("bad base64, no fallback") << "data:image/png;base64,%%%" << false << S::empty << 0;
    QTest::newRow("network image") << "{server}/avatar.png" << true << S::image << 1;
    QTest::newRow("network, trimmed") << "  {server}/avatar.png  " << true << S::image << 1;
    QTest::newRow("network 404") << "{server}/missing.png" << true << S::fallback << 1;
    // The request succeeds here and only the decoding fails, which leads to the same fallback as
    // the 404 above.
    QTest::newRow("network, not an image") << "{server}/text" << true << S::fallback << 1;
    // The address names the running server, which could answer it. The count of 0 therefore shows
    // a refusal and not a failed connection.
    QTest::newRow("capital scheme refused") << "{SERVER}/avatar.png" << true << S::fallback << 0;
    QTest::newRow("ftp refused") << "{ftp}/avatar.png" << true << S::fallback << 0;
    QTest::newRow("file refused") << "file:///etc/hosts" << true << S::fallback << 0;
  }
  void avatarShows() {
    QFETCH(QString, avatar);
    QFETCH(bool, withFallback);
    QFETCH(AvatarWidget::State, state);
    QFETCH(int, requests);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    server.setRoute("GET", "/avatar.png", {200, {{"Content-Type", "image/png"}}, pngBytes({40, 20})});
    server.setRoute("GET", "/text", {200, {{"Content-Type", "text/plain"}}, "not an image"});
    const QString base = server.url(QString());
    // The rows put a slash after the placeholder, so one at the end of the base address is cut off
    // first. QString::replace is case-sensitive by default and leaves {SERVER} for the next line.
    avatar.replace("{server}", base.endsWith('/') ? base.chopped(1) : base);
    avatar.replace("{SERVER}", QString(base).replace("http://", "HTTP://").chopped(base.endsWith('/') ? 1 : 0));
    avatar.replace("{ftp}", QString(base).replace("http://", "ftp://").chopped(base.endsWith('/') ? 1 : 0));
    DialogWindow window;
    QVERIFY(window.start());
    // A QPointer, because the label is handed to the avatar: it turns null if the label is
    // deleted, and the image branch below accepts a deleted fallback as well as a hidden one.
    QPointer<QLabel> fallback = withFallback ? new QLabel(QStringLiteral("AB")) : nullptr;
    // No radius is given, so the default applies. The 5 s time-out is long enough that the local
    // server's answer decides the state.
    auto* widget = new AvatarWidget(*window.app, avatar, 32, std::nullopt, fallback, 5s, &window.host);
    QTRY_COMPARE(AvatarWidget::TestAccess::state(*widget), state);
    settleFor(50); // no further request follows
    QCOMPARE(int(server.requests().size()), requests);
    // Half the side: 32 / 2 = 16.
    QCOMPARE(AvatarWidget::TestAccess::borderRadius(*widget), 16.0); // a circle unless told
    // Covering 32 × 32 with a 40 × 20 image means scaling by 32 / 20 = 1.6 to 64 × 32 and cutting
    // the width down to 32. The stored image is in device pixels, so at a ratio of 2 it is 64 ×
    // 64.
    if (state == AvatarWidget::State::image) {
      // Cropped to cover.
      QCOMPARE(AvatarWidget::TestAccess::image(*widget).size(), QSize(32, 32) * widget->devicePixelRatioF());
      QVERIFY(!fallback || !fallback->isVisible());
    } else if (state == AvatarWidget::State::fallback) {
      QVERIFY(fallback->isVisibleTo(widget));
      QVERIFY(AvatarWidget::TestAccess::image(*widget).isNull());
    } else {
      QCOMPARE(widget->size(), QSize(0, 0));
    }
    delete widget;
  }

  // The server accepts the connection and holds its answer back, so only the avatar's own 300 ms
  // time-out can end the loading state.
  void aSilentServerEndsInTheFallback() {
    loopback::HoldingServer silent;
    QVERIFY(silent.isListening());
    DialogWindow window;
    QVERIFY(window.start());
    auto* fallback = new QLabel(QStringLiteral("AB"));
    QElapsedTimer clock;
    // Started before the avatar is made, so the measured time covers its whole wait.
    clock.start();
    auto* widget = new AvatarWidget(*window.app, silent.url("/a.png"), 24, 4.0, fallback, 300ms, &window.host);
    QCOMPARE(AvatarWidget::TestAccess::state(*widget), AvatarWidget::State::loading);
    QCOMPARE(AvatarWidget::TestAccess::borderRadius(*widget), 4.0);
    QTRY_COMPARE_WITH_TIMEOUT(AvatarWidget::TestAccess::state(*widget), AvatarWidget::State::fallback, 5000);
    // A lower bound shows that the fallback came from the time-out and not from an early failure.
    // It lies under the 300 ms because Qt's coarse timers may fire a little early.
    QVERIFY(clock.elapsed() >= 250);
    // One connection in all: the time-out is not followed by a second try.
    QCOMPARE(silent.connections(), 1);
  }

  void anAvatarGoneBeforeItsImageIsFine() {
    loopback::HoldingServer slow;
    DialogWindow window;
    QVERIFY(window.start());
    auto* widget = new AvatarWidget(*window.app, slow.url("/a.png"), 24, std::nullopt, nullptr, 5s, &window.host);
    // Waits until the request is really under way. Deleting the avatar earlier would test a widget
    // that had asked for nothing.
    QTRY_COMPARE(slow.connections(), 1);
    delete widget;
    // Released only after the delete, so the answer arrives when its widget is already gone.
    slow.release({200, {{"Content-Type", "image/png"}}, pngBytes({8, 8})});
    settleFor(100); // the late image reaches no widget and breaks nothing
  }

  // --- Badges and the banner ----------------------------------------------------------------------

  void unreadBadge_data() {
    QTest::addColumn<int>("count"); // -1: no count at all
    QTest::addColumn<bool>("visible");
    QTest::newRow("none") << -1 << false;
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("one") << 1 << true;
    QTest::newRow("three digits") << 123 << true;
  }
  void unreadBadge() {
    QFETCH(int, count);
    QFETCH(bool, visible);
    QWidget host;
    Rx<int> value(std::max(count, 0));
    QWidget* badge = unreadMessageCountBuilder(count < 0 ? nullptr : &value, 16, 10, &host);
    // The builder takes a pointer so that "no count" can be told from a count of 0. Both give a
    // badge that exists but stays hidden.
    host.show();
    // isVisible is true only when the ancestors are shown too, hence the show of the host first.
    QCOMPARE(badge->isVisible(), visible);
    QCOMPARE(badge->size(), QSize(16, 16)); // the same circle, whatever the count
    if (visible) {
      QCOMPARE(badge->toolTip(), QString::number(count));
      // Red, with the count drawn in white.
      const QImage drawn = badge->grab().toImage();
      // The point (8, 2) lies inside the 16-pixel disc near its top edge, above the digits, so the
      // background colour is what gets sampled.
      QCOMPARE(drawn.pixelColor(badge->width() / 2, 2).rgb(), QColor::fromRgba(theme_colors::red).rgb());
    }
    // The badge follows the count after it is built: the row that started at 0 appears at 5, and
    // the others go away at 0 and come back. With no count there is nothing to change.
    if (count >= 0) {
      value.set(0);
      QVERIFY(!badge->isVisible());
      value.set(5);
      QVERIFY(badge->isVisible());
    }
  }

  void unreadTopRightPutsASmallBadgeOnTheIcon() {
    QWidget host;
    Rx<int> count(2);
    QWidget* badged = unreadTopRightBuilder(count, nullptr, &host);
    host.show();
    auto* badge = badged->findChild<QWidget*>(QStringLiteral("unreadBadge"));
    QVERIFY(badge);
    QCOMPARE(badge->size(), QSize(12, 12));
    QVERIFY(badge->isVisible());
    // QRect::topRight gives the last column inside the rectangle, x + width - 1, so equality with
    // width - 1 means the badge sits flush in the corner.
    QCOMPARE(badge->geometry().topRight(), QPoint(badged->width() - 1, 0));
    count.set(0);
    QVERIFY(!badge->isVisible());
  }

  // The banner shows while there is an error and nothing is loading. Each of the two values is
  // changed in turn to see that the banner follows both.
  void errorBanner() {
    DialogWindow window;
    QVERIFY(window.start());
    Rx<QString> error;
    Rx<bool> loading(false);
    int closed = 0;
    QWidget* banner = buildErrorBanner(*window.app, [&] { ++closed; }, error, loading, &window.host);
    QVERIFY(!banner->isVisible()); // no error
    // The error is a translation key; the banner shows its translated text, as the comparison
    // below expects.
    error.set(QStringLiteral("network_error_tip"));
    QVERIFY(banner->isVisible());
    auto* text = banner->findChild<QLabel*>(QStringLiteral("errorBannerText"));
    QCOMPARE(text->text(), QStringLiteral("Check your network connection, then click retry."));
    QCOMPARE(text->toolTip(), text->text());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Loading hides the banner but leaves the error in place, so it comes back below without the
    // error being set again.
    loading.set(true);
    QVERIFY(!banner->isVisible());
    loading.set(false);
    QVERIFY(banner->isVisible());
    auto* close = banner->findChild<QToolButton*>(QStringLiteral("errorBannerClose"));
    // The button has to be reachable with Tab, otherwise the key press below would only work
    // because the test sets the focus itself.
    QVERIFY(close->focusPolicy() & Qt::TabFocus);
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Space); // by keyboard as by mouse
    QCOMPARE(closed, 1);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closed, 2);
  }

  // --- The remote block ---------------------------------------------------------------------------

  void remoteBlock_data() {
    QTest::addColumn<QString>("common"); // is-remote-modify-enabled-by-control-permissions
    QTest::addColumn<QString>("accessMode");
    QTest::addColumn<QString>("allowConfig"); // allow-remote-config-modification
    QTest::addColumn<bool>("remoteMouse"); // the latest mouse input is not the local one
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("mouseChecked");
    // The control permission goes first: "true" lifts the block although the access mode is
    // "view", and "false" in the next row allows it although the mode is "full". Only an empty
    // answer leaves the decision to the mode.
    QTest::newRow("controller may modify") << "true" << "view" << "" << true << false << false;
    QTest::newRow("controller may not modify") << "false" << "full" << "" << true << true << true;
    QTest::newRow("full access is never blocked") << "" << "full" << "" << true << false << false;
    QTest::newRow("view access") << "" << "view" << "" << true << true << true;
    // The settings allow a block, so the mouse is asked about, but the latest input was local and
    // nothing is blocked.
    QTest::newRow("view access, local mouse") << "" << "view" << "" << false << false << true;
    // In a mode other than "full" and "view" the option decides: "Y" lifts the block, and then the
    // mouse is not asked about at all.
    QTest::newRow("custom access, config allowed") << "" << "custom" << "Y" << true << false << false;
    QTest::newRow("custom access, config not allowed") << "" << "custom" << "N" << true << true << true;
    QTest::newRow("nothing set") << "" << "" << "" << true << true << true;
  }
  void remoteBlock() {
    QFETCH(QString, common);
    QFETCH(QString, accessMode);
    QFETCH(QString, allowConfig);
    QFETCH(bool, remoteMouse);
    QFETCH(bool, blocked);
    QFETCH(bool, mouseChecked);
    DialogWindow window;
    QVERIFY(window.start());
    TavrisolImpl& bridge = ::core(*window.app);
    await(bridge.mainSetOption(QStringLiteral("access-mode"), accessMode));
    await(bridge.mainSetOption(QStringLiteral("allow-remote-config-modification"), allowConfig));
    // The answers are scripted before the pointer enters, as entering is what starts the check.
    core.scriptPosts("main_get_common", asyncText(common.toStdString()));
    // The core's time of the latest local mouse input: long ago, or just now.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // A minute ahead of the clock leads to a block, a minute behind it to none. The wide margin
    // keeps the result clear of the time that the check itself takes.
    const double mouseTime = remoteMouse ? now + 60000 : now - 60000;
    core.scriptPosts("main_get_mouse_time", nlohmann::json::array({nlohmann::json::array({0, mouseTime})}).dump());

    Rx<bool> flag(false);
    auto* child = new QWidget;
    auto* button = new QPushButton(QStringLiteral("Apply"), child);
    button->setGeometry(0, 0, 100, 30);
    auto* field = new QLineEdit(child);
    field->setGeometry(0, 40, 100, 30);
    // Counts the clicks that reach the button, and so tells whether the mask let them through.
    QSignalSpy applied(button, &QPushButton::clicked);
    QWidget* block = buildRemoteBlock(*window.app, flag, child, true, {}, &window.host);
    block->setGeometry(0, 0, 300, 200);
    block->show();
    auto* mask = block->findChild<QWidget*>(QStringLiteral("remoteBlockMask"));
    QVERIFY(mask);
    // Building and showing the block starts no check; until the pointer enters, the content is
    // open.
    QVERIFY(!mask->isVisible());

    enter(block);
    // The flag starts out false, so in the rows without a block a wait for the flag alone would
    // pass before any decision was made. The test first waits for the last core call of each path:
    // the mouse time if the mouse is asked about, else the permission.
    if (mouseChecked) QTRY_COMPARE(core.calls("main_get_mouse_time"), 1);
    else QTRY_COMPARE(core.calls("main_get_common"), int64_t(1));
    // The decision follows the last answer, which the window gets queued.
    for (int round = 0; round < 2; ++round) {
      // Two rounds, so that a call started by the first round's answer is finished and its answer
      // delivered as well.
      core.waitIdle();
      QCoreApplication::sendPostedEvents();
    }
    QTRY_COMPARE(flag.value(), blocked);
    QTRY_COMPARE(mask->isVisible(), blocked);
    QCOMPARE(core.calls("main_check_mouse_time"), mouseChecked ? 1 : 0);
    // The mask covers the whole block and not only the child's elements, so no gap is left to
    // click through.
    QCOMPARE(mask->geometry(), block->rect());
    // While blocked, clicks and the keyboard focus stay out.
    window.clickAt(button->mapTo(&window.host, button->rect().center()));
    QCOMPARE(applied.size(), blocked ? 0 : 1);
    field->setFocus();
    QCOMPARE(field->hasFocus(), !blocked);
    // Leaving drops the block at once, with no new question to the core.
    leave(block);
    QVERIFY(!flag.value());
    QVERIFY(!mask->isVisible());
    window.clickAt(button->mapTo(&window.host, button->rect().center()));
    // The second click gets through in each row. With a block the first was swallowed, 0 + 1 = 1;
    // without one both count, 1 + 1 = 2.
    QCOMPARE(applied.size(), blocked ? 1 : 2);
  }

  // The check touches the flag only while its owner lives: not once the owner went during the wait,
  // nor when it was gone before the check began (then the core is not asked either). Its 120 ms wait
  // ends with the owner, at once: nothing is left waiting on a window that is gone.
  void shouldBeBlockedOnlyWhileItsOwnerLives_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<int>("mouseChecks");
    QTest::addColumn<int>("mouseTimes");
    QTest::newRow("alive") << "alive" << true << 1 << 1;
    // The mouse check comes before the wait and the mouse time after it, so an owner that goes in
    // between leaves the counts at 1 and 0.
    QTest::newRow("gone during the wait") << "gone during the wait" << false << 1 << 0;
    QTest::newRow("gone before") << "gone before" << false << 0 << 0;
  }
  void shouldBeBlockedOnlyWhileItsOwnerLives() {
    QFETCH(QString, owner);
    QFETCH(bool, blocked);
    QFETCH(int, mouseChecks);
    QFETCH(int, mouseTimes);
    DialogWindow window;
    QVERIFY(window.start());
    // The latest local mouse input long ago: the input is the remote controller's.
    const double mouseTime = double(QDateTime::currentMSecsSinceEpoch()) + 60000;
    core.scriptPosts("main_get_mouse_time", nlohmann::json::array({nlohmann::json::array({0, mouseTime})}).dump());
    Rx<bool> flag(false);
    // A plain object stands for the owner, so the test can end its life at a chosen moment. The
    // guard below turns null when it goes.
    auto life = std::make_unique<QObject>();
    QPointer<QObject> guard(life.get());
    if (owner == QLatin1String("gone before")) life.reset();
    bool done = false;
    // Time on this clock moves only when the test advances it, so the wait can be held open and
    // ended without real delays.
    const auto clock = std::make_shared<ManualClock>();
    // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
    // named variable that lives until the check is done. Called as a temporary it would be gone at
    // the first suspension.
    auto check = [&]() -> QCoro::Task<void> {
      co_await shouldBeBlocked(*window.app, flag, guard, {}, RemoteBlockTiming{{}, clock});
      done = true;
    };
    auto task = check();
    // One active timer means the check has reached its wait. With the owner already gone no timer
    // is started, so waiting for one would fail.
    if (owner != QLatin1String("gone before")) QTRY_COMPARE(clock->activeTimers(), 1); // in the wait
    if (owner == QLatin1String("gone during the wait")) {
      life.reset();
      // Tested right after the reset without a turn of the event loop: the owner's end itself
      // finishes the wait.
      QVERIFY(done);
    } else if (owner == QLatin1String("alive")) {
      // Exactly the length of the wait is enough to end it.
      clock->advance(120ms);
    }
    QTRY_VERIFY(done);
    // In all three cases the timer is gone too, also where the wait was cut short.
    QCOMPARE(clock->activeTimers(), 0);
    QCOMPARE(flag.value(), blocked);
    QCOMPARE(core.calls("main_check_mouse_time"), mouseChecks);
    QCOMPARE(core.calls("main_get_mouse_time"), mouseTimes);
  }

  void canBeBlocked_data() {
    QTest::addColumn<QString>("common");
    QTest::addColumn<QString>("accessMode");
    QTest::addColumn<QString>("allowConfig");
    QTest::addColumn<bool>("answer");
    QTest::newRow("true") << "true" << "view" << "" << false;
    QTest::newRow("false") << "false" << "full" << "Y" << true;
    QTest::newRow("view") << "" << "view" << "Y" << true;
    QTest::newRow("full") << "" << "full" << "N" << false;
    // A mode the code does not know is treated like "custom": only "Y" in the option keeps the
    // block away.
    QTest::newRow("other, allowed") << "" << "x" << "Y" << false;
    QTest::newRow("other, not allowed") << "" << "x" << "" << true;
  }
  void canBeBlocked() {
    QFETCH(QString, common);
    QFETCH(QString, accessMode);
    QFETCH(QString, allowConfig);
    QFETCH(bool, answer);
    DialogWindow window;
    QVERIFY(window.start());
    TavrisolImpl& bridge = ::core(*window.app);
    await(bridge.mainSetOption(QStringLiteral("access-mode"), accessMode));
    await(bridge.mainSetOption(QStringLiteral("allow-remote-config-modification"), allowConfig));
    core.scriptPosts("main_get_common", asyncText(common.toStdString()));
    // Asks for the settings' part of the decision alone, without the mouse. The :: again reaches
    // past the test method of the same name.
    QCOMPARE(await(::canBeBlocked(*window.app)), answer);
  }

  void preventMouseKey() {
    QWidget host;
    auto* child = new QWidget;
    auto* field = new QLineEdit(child);
    auto* guard = qobject_cast<PreventMouseKey*>(preventMouseKeyBuilder(true, child, &host));
    QVERIFY(guard);
    host.resize(200, 100);
    // The host has no layout, so the guard is sized by hand. It must cover the field for the hit
    // tests below.
    guard->resize(200, 100);
    host.show();
    QApplication::setActiveWindow(&host);
    // A widget has the keyboard focus only in the active window. Without this wait the field would
    // lack the focus for the wrong reason and the first check would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    field->setFocus();
    QVERIFY(!field->hasFocus());
    // childAt gives the topmost visible child at the point: the absorber lying over the field
    // while blocked, the field itself once the block is lifted.
    QWidget* atField = host.childAt(field->mapTo(&host, QPoint(2, 2)));
    QVERIFY(atField);
    QCOMPARE(atField->objectName(), QStringLiteral("pointerAbsorber"));
    guard->setBlocked(false);
    field->setFocus();
    QVERIFY(field->hasFocus());
    QCOMPARE(host.childAt(field->mapTo(&host, QPoint(2, 2))), field);
    guard->setBlocked(true); // a focused element gives the focus up
    QVERIFY(!field->hasFocus());
  }

  // --- Preset password and the credit line --------------------------------------------------------

  void presetPasswordWarning_data() {
    QTest::addColumn<std::string>("answer"); // the core's messages for isPresetPassword
    QTest::addColumn<QString>("removeOption");
    QTest::addColumn<QString>("shown"); // the child's object name
    QTest::newRow("preset, warning kept") << std::string("[[0,true]]") << "N" << "presetPasswordWarning";
    QTest::newRow("preset, warning removed") << std::string("[[0,true]]") << "Y" << "noPresetPasswordWarning";
    // Only an explicit "N" keeps the warning; an unset option removes it just as "Y" does.
    QTest::newRow("preset, option unset") << std::string("[[0,true]]") << "" << "noPresetPasswordWarning";
    QTest::newRow("not preset") << std::string("[[0,false]]") << "N" << "noPresetPasswordWarning";
    QTest::newRow("the core fails") << std::string(R"([[1,"E","boom",null]])") << "N" << "presetPasswordError";
  }
  void presetPasswordWarning() {
    QFETCH(std::string, answer);
    QFETCH(QString, removeOption);
    QFETCH(QString, shown);
    // Not the main window: its home page reads built-in options every second and would take the
    // scripted answer.
    DialogWindow window(QStringList{QStringLiteral("--install")});
    QVERIFY(window.start());
    // Both answers are scripted before the builder runs, because it asks for them as soon as it is
    // built.
    core.scriptPosts("is_preset_password", answer);
    core.scriptSync("main_get_buildin_option", nlohmann::json::array({removeOption.toStdString(), true}).dump());
    auto* holder = qobject_cast<FutureHolder*>(buildPresetPasswordWarning(*window.app, &window.host));
    QVERIFY(holder);
    // The holder has no child until the core has answered, so the name is read only when there is
    // one and is empty until then.
    QTRY_COMPARE(FutureHolder::TestAccess::child(*holder) ? FutureHolder::TestAccess::child(*holder)->objectName()
                                                          : QString(),
                 shown);
    if (shown == "presetPasswordWarning") {
      const auto labels = FutureHolder::TestAccess::child(*holder)->findChildren<QLabel*>();
      QCOMPARE(labels.size(), 2);
      QCOMPARE(labels[0]->text(), QStringLiteral("Security Alert"));
      QCOMPARE(labels[0]->font().pixelSize(), 18);
      QVERIFY(labels[0]->font().bold());
      QCOMPARE(labels[1]->text(), ::translate(*window.app, QStringLiteral("preset_password_warning")));
    }
    // Only the prefix is compared; the rest of the text comes from the failure.
    if (shown == "presetPasswordError") {
      QVERIFY(qobject_cast<QLabel*>(FutureHolder::TestAccess::child(*holder))
                  ->text()
                  .startsWith(QStringLiteral("Error: ")));
    }
  }

  void poweredBy_data() {
    QTest::addColumn<QString>("hide");
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden") << "Y" << false;
    QTest::newRow("shown") << "N" << true;
    QTest::newRow("unset") << "" << true;
  }
  void poweredBy() {
    QFETCH(QString, hide);
    QFETCH(bool, shown);
    DialogWindow window;
    QVERIFY(window.start());
    core.scriptSync("main_get_buildin_option", nlohmann::json::array({hide.toStdString(), true}).dump());
    // Built without a parent, so the test owns the line. A null pointer is the answer when the
    // line is hidden.
    std::unique_ptr<QWidget> line(loadPowered(*window.app));
    QCOMPARE(bool(line), shown);
    if (line) QVERIFY(qobject_cast<QLabel*>(line.get())->text().startsWith(QStringLiteral("Powered by ")));
  }

  // --- Images -------------------------------------------------------------------------------------

  void platformImage_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("asset");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("mac") << "Mac OS" << "assets/mac.svg";
    QTest::newRow("linux") << "Linux" << "assets/linux.svg";
    QTest::newRow("android") << "Android" << "assets/android.svg";
    QTest::newRow("windows") << "Windows" << "assets/win.svg";
    // The Windows picture is also the one for platforms without a picture of their own.
    QTest::newRow("anything else") << "iOS" << "assets/win.svg";
  }
  void platformImage() {
    QFETCH(QString, platform);
    QFETCH(QString, asset);
    QCOMPARE(platformImageAsset(platform), asset);
    // The bundle holds just the expected asset, so a lookup under another name would find nothing
    // and leave the label without a picture.
    std::unique_ptr<QWidget> image(getPlatformImage(platform, 40, bundle({{asset, kSvg}})));
    QCOMPARE(image->size(), QSize(40, 40));
    const auto* label = qobject_cast<QLabel*>(image.get());
    QCOMPARE(label->pixmap().isNull(), asset.isEmpty());
    std::unique_ptr<QWidget> missing(getPlatformImage(platform, 50, bundle({})));
    QCOMPARE(missing->size(), QSize(50, 50)); // an empty box of the size
  }

  void logo_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("asset");
    using S = Logo::State;
    const int dark = int(ThemeMode::dark), light = int(ThemeMode::light);
    // The logo made for the brightness is tried first and the plain one second. Here logo_dark.png
    // is not found, so logo.png is used.
    QTest::newRow("dark with only the plain logo") << dark << QStringList{"logo.png"} << int(S::image) << "assets/logo.png";
    QTest::newRow("dark with its own") << dark << QStringList{"logo_dark.png", "logo.png"} << int(S::image)
                                       << "assets/logo_dark.png";
    QTest::newRow("light skips the dark one") << light << QStringList{"logo_dark.png", "logo.png"} << int(S::image)
                                              << "assets/logo.png";
    QTest::newRow("light with its own") << light << QStringList{"logo_light.png"} << int(S::image)
                                        << "assets/logo_light.png";
    QTest::newRow("none") << light << QStringList{} << int(S::none) << "";
    // An asset that is found but cannot be decoded is reported as broken, with its name kept, and
    // is not the same as having none.
    QTest::newRow("broken image") << light << QStringList{"logo.png:broken"} << int(S::broken) << "assets/logo.png";
  }
  void logo() {
    QFETCH(int, mode);
    QFETCH(QStringList, present);
    QFETCH(int, state);
    QFETCH(QString, asset);
    DialogWindow window;
    QVERIFY(window.start());
    // Set before the logo is made, as the constructor already looks up the asset for the current
    // brightness.
    window.app->themeMode().set(ThemeMode(mode));
    std::map<QString, QByteArray> assets;
    for (const QString& name : present) {
      const bool broken = name.endsWith(":broken");
      // The ":broken" suffix is only a mark for this test: it is cut from the asset's name and
      // swaps the PNG for bytes that are no image.
      assets[QStringLiteral("assets/") + QString(name).remove(":broken")] = broken ? QByteArray("xx") : pngBytes({600, 60});
    }
    Logo logo(*window.app, bundle(assets));
    QCOMPARE(int(Logo::TestAccess::state(logo)), state);
    QCOMPARE(Logo::TestAccess::assetName(logo), asset);
    if (Logo::TestAccess::state(logo) == Logo::State::image) {
      // The factor is the smaller of 300 / 600 and 60 / 60, so 0.5, which turns 600 × 60 into 300
      // × 30.
      QCOMPARE(Logo::TestAccess::pixmap(logo).size(), QSize(300, 30)); // scaled to fit 300 × 60
      // The widget adds 24 pixels across and 12 down around the picture.
      QCOMPARE(logo.size(), QSize(300 + 24, 30 + 12));
    } else if (Logo::TestAccess::state(logo) == Logo::State::none) {
      QCOMPARE(logo.size(), QSize(0, 0));
    }
  }

  void logoLooksEachBrightnessUpOnce() {
    DialogWindow window;
    QVERIFY(window.start());
    window.app->themeMode().set(ThemeMode::light);
    Logo logo(*window.app, bundle({{"assets/logo.png", pngBytes({100, 40})}, {"assets/logo_dark.png", pngBytes({50, 40})}}),
              &window.host);
    QCOMPARE(Logo::TestAccess::lookups(logo), 1);
    window.app->themeMode().set(ThemeMode::dark);
    QTRY_COMPARE(Logo::TestAccess::assetName(logo), QStringLiteral("assets/logo_dark.png"));
    window.app->themeMode().set(ThemeMode::light);
    QTRY_COMPARE(Logo::TestAccess::assetName(logo), QStringLiteral("assets/logo.png"));
    window.app->themeMode().set(ThemeMode::dark);
    QTRY_COMPARE(Logo::TestAccess::assetName(logo), QStringLiteral("assets/logo_dark.png"));
    // Four brightnesses were shown, light, dark, light and dark, yet there were two lookups: each
    // result is kept and used again on the way back.
    QCOMPARE(Logo::TestAccess::lookups(logo), 2);
  }

  void logoPassesOnOtherFailures() {
    DialogWindow window;
    QVERIFY(window.start());
    window.app->themeMode().set(ThemeMode::light);
    // The light logo is the first candidate, and its failure is not "not found". It must come out
    // of the constructor and not be passed over in favour of the plain logo.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, Logo(*window.app, bundle({{"assets/logo_light.png", "boom"}})));
  }

  void appIcon() {
    QCOMPARE(loadIcon(32, bundle({{"assets/icon.png", pngBytes({64, 64})}})).size(), QSize(32, 32));
    // A PNG that is present but cannot be decoded does not end the search; the SVG is tried next.
    const QPixmap fromSvg = loadIcon(24, bundle({{"assets/icon.png", "not a png"}, {"assets/icon.svg", kSvg}}));
    QCOMPARE(fromSvg.size(), QSize(24, 24));
    // The centre of the 24-pixel icon. Red there shows that the SVG was really drawn and the
    // pixmap is not just an empty one of the right size.
    QCOMPARE(fromSvg.toImage().pixelColor(12, 12), QColor(Qt::red));
    QVERIFY(loadIcon(24, bundle({})).isNull());
    const QImage drive = iconHardDrive();
    QCOMPARE(drive.size(), QSize(200, 200));
    QVERIFY(drive.pixelColor(60, 140).alpha() > 0); // the drive's body
    QCOMPARE(drive.pixelColor(100, 20).alpha(), 0); // above it
  }

  // --- Generic builders ---------------------------------------------------------------------------

  void futureBuilderFillsInOnce() {
    QWidget host;
    // The short sleep makes sure the task is still waiting when the empty holder is looked at
    // below.
    auto later = []() -> QCoro::Task<int> {
      co_await QCoro::sleepFor(20ms);
      co_return 7;
    };
    auto* holder = qobject_cast<FutureHolder*>(futureBuilder<int>(later(), [](int v) -> QWidget* {
      return new QLabel(QString::number(v));
    }, &host));
    QVERIFY(holder);
    QVERIFY(!FutureHolder::TestAccess::child(*holder)); // an empty box while waiting
    QTRY_VERIFY(FutureHolder::TestAccess::child(*holder));
    QCOMPARE(qobject_cast<QLabel*>(FutureHolder::TestAccess::child(*holder))->text(), QStringLiteral("7"));

    // Each task marks its end: the holder has had its outcome once the mark is set.
    auto failing = [](std::shared_ptr<bool> ended) -> QCoro::Task<int> {
      co_await QCoro::sleepFor(10ms);
      *ended = true;
      throw std::runtime_error("no value");
    };
    const auto failed = std::make_shared<bool>(false);
    auto* empty = qobject_cast<FutureHolder*>(futureBuilder<int>(failing(failed), [](int) -> QWidget* { return new QLabel; }, &host));
    QTRY_VERIFY(*failed);
    QCoreApplication::sendPostedEvents();
    // A task that throws leaves the box empty for good; the builder is not called and the
    // exception goes no further.
    QVERIFY(!FutureHolder::TestAccess::child(*empty));

    auto answering = [](std::shared_ptr<bool> ended) -> QCoro::Task<int> {
      co_await QCoro::sleepFor(20ms);
      *ended = true;
      co_return 7;
    };
    const auto answered = std::make_shared<bool>(false);
    int built = 0;
    QPointer<FutureHolder> gone = qobject_cast<FutureHolder*>(futureBuilder<int>(answering(answered), [&built](int) -> QWidget* {
      ++built;
      return new QLabel;
    }));
    // Deletes the holder while its task still sleeps. The task runs on to its end, which is what
    // the next line waits for.
    delete gone.data();
    QTRY_VERIFY(*answered);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(built, 0); // the answer finds no holder and builds nothing
  }

  void radioTiles() {
    QWidget host;
    QList<QString> changes;
    auto onChanged = [&changes](QString v) { changes << v; };
    // The third argument is the group's current value: the tile whose own value equals it is
    // checked, so here b is and a is not.
    QWidget* a = getRadio<QString>(new QLabel("A"), "a", "b", onChanged, true, &host);
    QWidget* b = getRadio<QString>(new QLabel("B"), "b", "b", onChanged, true, &host);
    // Without a callback there is nobody to tell of a change, and the tile is disabled.
    QWidget* off = getRadio<QString>(new QLabel("C"), "c", "b", {}, true, &host);
    auto radioOf = [](QWidget* tile) { return qobject_cast<RadioTile*>(tile)->radio(); };
    QVERIFY(!radioOf(a)->isChecked());
    QVERIFY(radioOf(b)->isChecked());
    QVERIFY(!radioOf(off)->isEnabled());
    a->resize(200, 40);
    // The click goes to the tile and not to its radio button: the title is part of the target.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(10, 20)); // on the title
    QCOMPARE(changes, QList<QString>{"a"});
    radioOf(b)->setFocus();
    QTest::keyClick(radioOf(b), Qt::Key_Space);
    // The tile b was already checked, and choosing it again is still reported. The tiles only
    // report; the group's value stays with the caller.
    QCOMPARE(changes, (QList<QString>{"a", "b"}));
    QTest::mouseClick(off, Qt::LeftButton, {}, QPoint(5, 5));
    // The click on the disabled tile adds nothing to the two changes so far.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(a->minimumHeight(), 40); // dense
  }
};

// The class with Q_OBJECT is defined in this source and not in a header, so the .moc include that
// follows is needed to bring in its meta-object code.
BRISEN_TEST_MAIN(TestCommonElements)
#include "test_common_elements.moc"
