// Message boxes: the buttons chosen by the words of the type with what Enter and Esc do, the
// count-down OK and Reconnect, links (only "http" ones open, trailing punctuation dropped), the
// insecure-connection box, port-forward windows, the body's translation and layout, the icons and
// their colours, msgBoxCommon, dialogButton, and the core's toasts.
#include "common/theme.h"
#include "widgets/count_down_button.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "models/desktop_tab_controller.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "plugins/casement/casement_plugin.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QApplication>
#include <QAbstractButton>

#include <uiengine/messenger.h>

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

using uiengine::MethodCall;
using uiengine::Value;

namespace {

// Whether the dialog frame holding the keys shows the text.
bool focusedDialogSays(const QString& text) {
  // Climbs from the widget with the keyboard focus to the nearest dialog frame around it. With no
  // focus at all, or focus outside a dialog, the climb ends at null and the answer is false, so it
  // can be polled before a box exists.
  QWidget* w = QApplication::focusWidget();
  while (w && !qobject_cast<CustomAlertDialog*>(w)) w = w->parentWidget();
  if (!w) return false;
  // Labels are searched at every depth of the frame and the whole text must match, so the caller
  // passes the text as shown, after translation.
  for (const QLabel* label : w->findChildren<QLabel*>())
    if (label->text() == text) return true;
  return false;
}

// Fixed rather than random, because aSecondBoxReplacesTheFirst compares a tag that spells this id
// out letter by letter.
const QUuid kSession = QUuid::fromString(QStringLiteral("{5b1e8c4e-2f6a-4c1d-9a57-3e1f0d2c7b10}"));

// Catches what the app asks the platform to open.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  // Schemes that must not open are caught as well: a link wrongly let through then lands in opened
  // and fails the comparison, instead of reaching the real desktop. The slot is looked up by its
  // name, so renaming open() means changing the string here too.
  UrlCatcher() {
    for (const char* scheme : {"http", "https", "ftp", "file", "javascript", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  // URL handlers belong to the whole process, not to this object. They are taken back with the
  // same list of schemes, so no later openUrl() is sent to a destroyed catcher; a scheme added
  // above has to be added here.
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "ftp", "file", "javascript", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  // Holds the URLs in the order they were opened; an empty list means that nothing got as far as
  // the platform.
  QStringList opened;

public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

// The multi-window plugin's native side for a session window: every call answered.
class AnsweringCasement {
public:
  // Needs only the engine, not a started window, so it can be set up before start() and answer
  // calls made while the window starts.
  explicit AnsweringCasement(uiengine::Engine& engine)
      : m_control(engine.platformMessenger(), QString::fromLatin1(kCasementWindowControlChannel)),
        m_interWindow(engine.platformMessenger(), QString::fromLatin1(kCasementInterWindowChannel)) {
    // Answers at once and without a value, whatever the method. It captures nothing, so one
    // handler serves both channels.
    const auto answer = [](const MethodCall&, std::unique_ptr<uiengine::MethodResult> result) { result->success(); };
    m_control.setMethodCallHandler(answer);
    m_interWindow.setMethodCallHandler(answer);
  }
  // Empty handlers unregister the channels. The engine must still be alive here, so declare this
  // object after the window that owns the engine: locals are destroyed in reverse order.
  ~AnsweringCasement() {
    m_control.setMethodCallHandler({});
    m_interWindow.setMethodCallHandler({});
  }

private:
  uiengine::MethodChannel m_control;
  uiengine::MethodChannel m_interWindow;
};

// A main window whose one session tab shows whether a box closed the connection.
struct BoxWindow : DialogWindow {
  BoxWindow() = default;
  // The tab controller goes into the app's container, where the boxes and effectOf() look it up.
  // It holds exactly one tab, so a length of 1 means the connection is open and 0 that a box
  // closed it.
  bool startWithSession() {
    if (!start()) return false;
    auto tabs = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen);
    tabs->add(sessionTab());
    app->container().put(tabs);
    return true;
  }
  bool connectionOpen() const { return app->container().find<DesktopTabController>().length() == 1; }
  // Static so that a test can put back an equal tab after a box has closed the first one.
  static TabInfo sessionTab() {
    TabInfo tab;
    tab.key = QStringLiteral("123");
    tab.label = tab.key;
    return tab;
  }
  // Every box goes up under the same session id and the window's own dialog manager, so
  // manager().tags() and dialogs() describe what this call showed.
  void box(const QString& type, const QString& title, const QString& text, const QString& link = {},
           MsgBoxOptions options = {}) {
    msgBox(*app, kSession, type, title, text, link, manager(), std::move(options));
  }
};

// Names the outcome from two facts: whether a box is still up, and whether there are fewer tabs
// than before. With 1 tab before, 0 now and no box, it gives "closed, connection closed". "kept,
// connection closed" is expected by no data row; it is there so that such a state shows up by name
// in a failure.
QString effectOf(BoxWindow& window, int connectionsBefore) {
  const bool boxUp = !window.dialogs().isEmpty();
  const bool closed = window.app->container().find<DesktopTabController>().length() < connectionsBefore;
  if (boxUp) return closed ? QStringLiteral("kept, connection closed") : QStringLiteral("nothing");
  return closed ? QStringLiteral("closed, connection closed") : QStringLiteral("closed");
}

// The effect once it shows (the window's close runs queued); then no other follows within a short
// while: a box that stays is not closed later, nor a connection that stays.
QString settledEffect(BoxWindow& window, int connectionsBefore, const QString& expected) {
  // The result of the wait is not used: on a timeout the function still returns the state it
  // finds, and the caller's QCOMPARE prints it beside the expected one.
  waitUntil([&] { return effectOf(window, connectionsBefore) == expected; });
  // This step does the real checking when "nothing" is expected: the wait above is then satisfied
  // at once, before a late close could have happened.
  settleFor(30);
  return effectOf(window, connectionsBefore);
}

} // namespace

class TestMsgBox : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Clears the shared core before every row; insecureConnection relies on it when it expects a
  // call count of exactly 1.
  void init() { core.reset(); }
  // Lets the core finish its work after each row, so that nothing still running spills into the
  // next one.
  void cleanup() { core.waitIdle(); }

  // --- Buttons by type, with Enter and Esc -------------------------------------------------------

  void buttons_data() {
    // Buttons are listed in the order in which they stand in the box. The last two columns hold
    // the outcome of Return and of Escape, in the words of effectOf().
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("reconnectTimeout"); // -1: no reconnect callback; 0 and up: with one
    QTest::addColumn<bool>("withTimeout"); // whether reconnectTimeout is given
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("enter");
    QTest::addColumn<QString>("esc");
    const QString error = QStringLiteral("Connection Error");
    // Plain string literals may fill the QString columns, since Qt Test turns a const char* into a
    // QString. Enter does what OK does and also closes the connection; Esc does nothing, as the
    // box has no Cancel.
    QTest::newRow("error") << "error" << "Error" << "" << -1 << false << QStringList{"OK"}
                           << "closed, connection closed" << "nothing";
    // Close is reached by mouse only: with neither OK nor Cancel in the box, both keys leave it
    // standing.
    QTest::newRow("custom-nook-nocancel-hasclose") << "custom-nook-nocancel-hasclose" << "Note" << "" << -1 << false
                                                   << QStringList{"Close"} << "nothing" << "nothing";
    // This type has no OK although no "nook" asks for that, so Enter has nothing to press.
    QTest::newRow("connecting") << "connecting" << "Connecting..." << "" << -1 << false << QStringList{"Cancel"}
                                << "nothing" << "closed";
    // With anything after it, the word loses its special treatment: OK is back, and Enter closes
    // the connection.
    QTest::newRow("connecting-x is no longer connecting") << "connecting-x" << "T" << "" << -1 << false
                                                          << QStringList{"Cancel", "OK"} << "closed, connection closed"
                                                          << "closed";
    // The reverse of "connecting": Cancel is missing without any "nocancel" in the type.
    QTest::newRow("restarting") << "restarting" << "Restarting" << "" << -1 << false << QStringList{"OK"}
                                << "closed, connection closed" << "nothing";
    QTest::newRow("success") << "success" << "Successful" << "" << -1 << false << QStringList{"Cancel"} << "nothing"
                             << "closed";
    // The word "custom" makes the difference from "error": OK closes the box and leaves the
    // connection alone.
    QTest::newRow("custom-nocancel") << "custom-nocancel" << "Info" << "" << -1 << false << QStringList{"OK"}
                                     << "closed" << "nothing";
    QTest::newRow("input-password") << "input-password" << "Password Required" << "" << -1 << false
                                    << QStringList{"Cancel", "OK"} << "closed, connection closed" << "closed";
    QTest::newRow("link before OK") << "nocancel-error" << "Error" << "https://example.com/help" << -1 << false
                                    << QStringList{"JumpLink", "OK"} << "closed, connection closed" << "nothing";
    // Fixes the order when all five buttons are present. Esc acts as Cancel here; the rows with
    // Close alone show that Close is not bound to it.
    QTest::newRow("every button") << "hasclose-info" << error << "https://example.com" << 5 << true
                                  << QStringList{"JumpLink", "Reconnect (5s)", "Close", "Cancel", "OK"}
                                  << "closed, connection closed" << "closed";
    // Reconnect shows up only with the callback, a timeout and the title "Connection Error"
    // together. The two rows after this one take away the timeout and then the title, and the
    // button goes.
    QTest::newRow("connection error with reconnect") << "error" << error << "" << 5 << true
                                                     << QStringList{"Reconnect (5s)", "OK"}
                                                     << "closed, connection closed" << "nothing";
    QTest::newRow("reconnect needs its timeout") << "error" << error << "" << 5 << false << QStringList{"OK"}
                                                 << "closed, connection closed" << "nothing";
    QTest::newRow("reconnect needs the title") << "error" << "Error" << "" << 5 << true << QStringList{"OK"}
                                               << "closed, connection closed" << "nothing";
    QTest::newRow("custom error with close") << "custom-nook-nocancel-hasclose-error" << "Error" << "" << -1 << false
                                             << QStringList{"Close"} << "nothing" << "nothing";
  }
  void buttons() {
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, link);
    QFETCH(int, reconnectTimeout);
    QFETCH(bool, withTimeout);
    QFETCH(QStringList, buttons);
    QFETCH(QString, enter);
    QFETCH(QString, esc);
    BoxWindow window;
    QVERIFY(window.startWithSession());
    MsgBoxOptions options;
    // With -1 neither option is set. With a value but withTimeout false, only the callback is set,
    // which is the case of "reconnect needs its timeout".
    if (reconnectTimeout >= 0) {
      options.reconnect = [](OverlayDialogManager&, QUuid, bool) {};
      if (withTimeout) options.reconnectTimeout = reconnectTimeout;
    }
    const QString text = QStringLiteral("Something happened");
    // One row covers both keys. The box is shown anew for each, since the first key may have
    // closed it.
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, enter}, std::pair{Qt::Key_Escape, esc}}) {
      // Counted again for each key, because effectOf() judges a closed connection by comparison
      // with this number.
      const int before = window.app->container().find<DesktopTabController>().length();
      window.box(type, title, text, link, options);
      QCOMPARE(window.dialogs().size(), 1);
      QCOMPARE(buttonTexts(window.top()), buttons);
      QCOMPARE(window.manager().tags(), QStringList{msgBoxTag(kSession, type, title, text, link)});
      // The keys go to whatever has the focus, so a box that did not take it would make "nothing"
      // pass for the wrong reason.
      QVERIFY(window.topHasFocus());
      window.key(key);
      QCOMPARE(settledEffect(window, before, expected), expected);
      // A row that expects "nothing" leaves its box up. It has to be gone before the next round,
      // which expects exactly one dialog.
      window.manager().dismissAll();
      QTRY_VERIFY(window.dialogs().isEmpty());
      // Put the connection back for the next key.
      auto& tabs = window.app->container().find<DesktopTabController>();
      if (tabs.length() == 0) tabs.add(BoxWindow::sessionTab());
    }
  }

  void buttonsDoWhatTheySay_data() {
    // The same outcomes as in buttons(), reached by the mouse. Close can be checked only this way,
    // as no key presses it.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("effect");
    QTest::newRow("OK") << "input-password" << "OK" << "closed, connection closed";
    QTest::newRow("custom OK") << "custom-nocancel-info" << "OK" << "closed";
    QTest::newRow("Cancel") << "input-password" << "Cancel" << "closed";
    QTest::newRow("Close") << "custom-nook-nocancel-hasclose" << "Close" << "closed";
  }
  void buttonsDoWhatTheySay() {
    QFETCH(QString, type);
    QFETCH(QString, button);
    QFETCH(QString, effect);
    BoxWindow window;
    QVERIFY(window.startWithSession());
    window.box(type, "Title", "Text");
    QAbstractButton* pressed = buttonNamed(window.top(), button);
    // Checked before the click: a button missing from the box should fail here, not crash in
    // mouseClick().
    QVERIFY(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(settledEffect(window, 1, effect), effect);
  }

  void onSubmitReplacesClosingTheConnection() {
    BoxWindow window;
    QVERIFY(window.startWithSession());
    int submitted = 0;
    bool boxGoneAtSubmit = false;
    // The callback notes whether the manager's tags were already empty when it ran. Looking after
    // the key press would not show in which order the two things happened.
    window.box("input-password", "Password Required", "", {}, {.onSubmit = [&] {
      ++submitted;
      boxGoneAtSubmit = window.manager().tags().isEmpty();
    }});
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    // No waiting here: the callback has to run within the handling of the key press.
    QCOMPARE(submitted, 1);
    QVERIFY(boxGoneAtSubmit); // the dialogs are dismissed first
    // The same type without onSubmit gives "closed, connection closed" in buttons(). Here the tab
    // stays, so closing the connection is left to the callback.
    QCOMPARE(settledEffect(window, 1, QStringLiteral("closed")), QStringLiteral("closed"));
  }

  void aSecondBoxReplacesTheFirst() {
    BoxWindow window;
    QVERIFY(window.startWithSession());
    window.box("connecting", "Connecting...", "Connection in progress. Please wait.");
    // The counter supplies tags for dialogs shown without one of their own, such as the "0" in
    // msgBoxCommonShowsTitleContentAndButtons. It must stand still while tagged boxes come and go.
    const int shownBefore = OverlayDialogManager::TestAccess::tagCounter(window.manager());
    window.box("error", "Connection Error", "Failed to connect");
    // Polled, since the frame of the replaced box may take a moment to go.
    QTRY_COMPARE(window.dialogs().size(), 1);
    QCOMPARE(buttonTexts(window.top()), QStringList{"OK"});
    QCOMPARE(window.manager().tags(), QStringList{msgBoxTag(kSession, "error", "Connection Error", "Failed to connect", "")});
    QCOMPARE(OverlayDialogManager::TestAccess::tagCounter(window.manager()), shownBefore); // tagged, not counted
    // The tag is the session id without braces, then type, title, text and link, joined by
    // hyphens. Boxes that differ in any of these get different tags.
    QCOMPARE(msgBoxTag(kSession, "a", "b", "c", "d"), QStringLiteral("5b1e8c4e-2f6a-4c1d-9a57-3e1f0d2c7b10-a-b-c-d"));
  }

  // --- Count-downs --------------------------------------------------------------------------------

  void submitTimeoutPressesOkByItself() {
    BoxWindow window;
    QVERIFY(window.startWithSession());
    // Started before the box goes up, so the time measured cannot be shorter than the count-down
    // itself.
    QElapsedTimer clock;
    clock.start();
    window.box("custom-nocancel", "Info", "Closing soon", {}, {.submitTimeout = 1});
    QCOMPARE(buttonTexts(window.top()), QStringList{"OK (1s)"});
    auto* ok = window.top()->findChild<CountDownButton*>(QStringLiteral("okCountDownButton"));
    QVERIFY(ok);
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("OK (0s)"), 3000);
    QCOMPARE(window.dialogs().size(), 1);
    // One tick after it showed 0 it presses itself: the box goes, the connection stays ("custom").
    QTRY_VERIFY_WITH_TIMEOUT(window.dialogs().isEmpty(), 3000);
    // From 1 to 0 takes one second and the press comes a second later, about 2000 ms in all. The
    // bound of 1900 leaves room for timers that fire a little early, yet still fails if the button
    // presses itself on reaching 0.
    QVERIFY(clock.elapsed() >= 1900);
    QCOMPARE(settledEffect(window, 1, QStringLiteral("closed")), QStringLiteral("closed"));
  }

  void submitTimeoutLabel_data() {
    // Only the first label is checked, so the 5 seconds never have to run down.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("single OK") << "custom-nocancel" << QStringList{"OK (5s)"};
    QTest::newRow("with Cancel") << "custom-info" << QStringList{"Cancel", "OK (5s)"};
    // A timeout has nothing to act on without an OK button; Cancel is left as it is and gets no
    // count.
    QTest::newRow("no OK, no count-down") << "custom-nook" << QStringList{"Cancel"};
  }
  void submitTimeoutLabel() {
    QFETCH(QString, type);
    QFETCH(QStringList, buttons);
    BoxWindow window;
    QVERIFY(window.startWithSession());
    window.box(type, "Info", "Text", {}, {.submitTimeout = 5});
    QCOMPARE(buttonTexts(window.top()), buttons);
  }

  void reconnectCountsDownAndIsPressedOnce() {
    BoxWindow window;
    QVERIFY(window.startWithSession());
    // Keeps the arguments of every call, so the test can check both how often the callback ran and
    // what it was given.
    QList<std::tuple<OverlayDialogManager*, QUuid, bool>> calls;
    window.box("error", "Connection Error", "Connection reset", {},
               {.reconnect = [&calls](OverlayDialogManager& manager, QUuid session, bool forceRelay) {
                  calls.append({&manager, session, forceRelay});
                },
                .reconnectTimeout = 1});
    auto* reconnect = window.top()->findChild<CountDownButton*>(QStringLiteral("reconnectButton"));
    QVERIFY(reconnect);
    QCOMPARE(reconnect->text(), QStringLiteral("Reconnect (1s)"));
    QTRY_COMPARE_WITH_TIMEOUT(reconnect->text(), QStringLiteral("Reconnect (0s)"), 3000);
    // The label reads 0 while the button is still counting. Only after the counting has ended does
    // an empty list of calls prove that it did not press itself.
    QTRY_VERIFY_WITH_TIMEOUT(!CountDownButton::TestAccess::isCounting(*reconnect), 3000);
    QVERIFY(calls.isEmpty()); // it does not press itself
    QVERIFY(reconnect->isEnabled());
    QTest::mouseClick(reconnect, Qt::LeftButton);
    QCOMPARE(calls.size(), 1);
    // Compares addresses: the callback must get the very manager that shows the box, since it is
    // left to the callback to dismiss it.
    QCOMPARE(std::get<0>(calls.first()), &window.manager());
    QCOMPARE(std::get<1>(calls.first()), kSession);
    QCOMPARE(std::get<2>(calls.first()), false);
    // The first press disables the button. That also blocks click() in code, because Qt ignores it
    // on a disabled button, so one box cannot start two reconnects.
    QVERIFY(!reconnect->isEnabled());
    reconnect->click(); // even when clicked in code
    QCOMPARE(calls.size(), 1);
    QCOMPARE(window.dialogs().size(), 1); // Reconnect leaves the box to the caller
  }

  // --- Links ---------------------------------------------------------------------------------------

  void jumpLinkOpensOnlyHttpLinks_data() {
    // The button is there for every link, whatever its scheme; the filter works only when it is
    // pressed. That is why the test expects "JumpLink" in the refused rows too.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("https") << "https://example.com/help" << QStringList{"https://example.com/help"};
    QTest::newRow("http") << "http://example.com" << QStringList{"http://example.com"};
    QTest::newRow("ftp") << "ftp://example.com/file" << QStringList{};
    QTest::newRow("file") << "file:///etc/passwd" << QStringList{};
    QTest::newRow("script") << "javascript:alert(1)" << QStringList{};
  }
  void jumpLinkOpensOnlyHttpLinks() {
    QFETCH(QString, link);
    QFETCH(QStringList, opened);
    // Declared before the window, so it is destroyed after it and still catches anything opened
    // while the window goes down.
    UrlCatcher catcher;
    BoxWindow window;
    QVERIFY(window.startWithSession());
    window.box("custom-nocancel-nook-hasclose", "Update", "A new version is out", link);
    QCOMPARE(buttonTexts(window.top()), (QStringList{"JumpLink", "Close"}));
    QTest::mouseClick(buttonNamed(window.top(), "JumpLink"), Qt::LeftButton);
    // Compared right after the click, so the link has to be opened from within the click itself.
    QCOMPARE(catcher.opened, opened);
    QCOMPARE(window.dialogs().size(), 1); // the box stays
  }

  void linkTarget_data() {
    QTest::addColumn<QString>("match");
    QTest::addColumn<QString>("target");
    QTest::newRow("full stop") << "https://example.com/a." << "https://example.com/a";
    // Marks are dropped one after another from the end until something else is met: "a?!.," loses
    // all four and ends in "a".
    QTest::newRow("several marks") << "https://example.com/a?!.," << "https://example.com/a";
    // A question mark inside the address stays, as only the marks at the very end are dropped.
    QTest::newRow("query kept") << "https://example.com/a?x=1" << "https://example.com/a?x=1";
    QTest::newRow("nothing to drop") << "http://example.com" << "http://example.com";
  }
  void linkTarget() {
    QFETCH(QString, match);
    QFETCH(QString, target);
    QCOMPARE(dialogLinkTarget(match), target);
  }

  void linksInTheTextAreClickableSpans() {
    UrlCatcher catcher;
    QWidget host;
    // Text without a link stays plain text, so its line break is kept and no markup in it is
    // interpreted.
    QLabel* plain = createDialogContent(QStringLiteral("No link here\nsecond line"), &host);
    QCOMPARE(plain->textFormat(), Qt::PlainText);
    QCOMPARE(plain->text(), QStringLiteral("No link here\nsecond line"));
    QCOMPARE(plain->font().pixelSize(), 15);
    QVERIFY(plain->textInteractionFlags() & Qt::TextSelectableByMouse);

    QLabel* linked = createDialogContent(QStringLiteral("See https://example.com/docs. Then <b>retry</b>."), &host);
    QCOMPARE(linked->font().pixelSize(), 15);
    QCOMPARE(linked->textFormat(), Qt::RichText);
    QVERIFY(linked->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(linked->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    // The full stop is still part of the href. It is dropped only when the link is opened, as the
    // end of this test shows, so the href and the opened address differ on purpose.
    QVERIFY(linked->text().contains(QStringLiteral("href=\"https://example.com/docs.\"")));
    QVERIFY(linked->text().contains(QStringLiteral("text-decoration: underline")));
    QVERIFY(linked->text().contains(QColor::fromRgba(theme_colors::blue).name()));
    QVERIFY(linked->text().contains(QStringLiteral("&lt;b&gt;retry&lt;/b&gt;"))); // the rest stays text
    // By keyboard: Tab to the link, Enter opens it without the full stop.
    host.show();
    QApplication::setActiveWindow(&host);
    // Keys and focus work only in an active window, so the test waits for that before it sets the
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    linked->setFocus();
    // In a label with keyboard links, Tab moves the focus to the first link; without that, Return
    // would have nothing to open.
    QTest::keyClick(linked, Qt::Key_Tab);
    QTest::keyClick(linked, Qt::Key_Return);
    QCOMPARE(catcher.opened, QStringList{"https://example.com/docs"});
  }

  // --- The insecure-connection box ----------------------------------------------------------------

  void insecureConnection_data() {
    // Only a press on Continue sends "Y". Disconnect and both keys send "N" and also close the
    // connection, so a key pressed by habit never accepts the insecure connection.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Continue") << "Continue" << "Y" << "closed";
    QTest::newRow("Disconnect") << "Disconnect" << "N" << "closed, connection closed";
    QTest::newRow("Enter") << "enter" << "N" << "closed, connection closed";
    QTest::newRow("Esc") << "esc" << "N" << "closed, connection closed";
  }
  void insecureConnection() {
    QFETCH(QString, action);
    QFETCH(QString, value);
    QFETCH(QString, effect);
    BoxWindow window;
    QVERIFY(window.startWithSession());
    window.box("custom-insecure-connection-nook", "Insecure connection", "insecure_connection_tip");
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Continue", "Disconnect"}));
    QVERIFY(window.topHasFocus());
    if (action == "enter") window.key(Qt::Key_Return);
    else if (action == "esc") window.key(Qt::Key_Escape);
    else QTest::mouseClick(buttonNamed(window.top(), action), Qt::LeftButton);
    // Exactly one call: a box that reported its answer both on the press and on closing would fail
    // here.
    QTRY_COMPARE(core.calls("session_set_common"), 1);
    const QString args = QString::fromStdString(core.lastArgs("session_set_common"));
    QVERIFY2(args.contains(QStringLiteral("\"continue-insecure-connection\"")), qPrintable(args));
    // The answer is the last item of the argument list, so for Continue the text ends in "Y"] with
    // its quotes. Matching the end keeps a Y elsewhere in the arguments from counting.
    QVERIFY2(args.endsWith(QStringLiteral("\"") + value + QStringLiteral("\"]")), qPrintable(args));
    QCOMPARE(settledEffect(window, 1, effect), effect);
  }

  // --- Port-forward windows -----------------------------------------------------------------------

  void okInASessionWindow_data() {
    // The window type is stored as an int because the same number is written into the window's
    // JSON arguments.
    QTest::addColumn<int>("windowType");
    QTest::addColumn<int>("tabsAfter");
    QTest::newRow("remote desktop closes the tab") << int(WindowType::RemoteDesktop) << 0;
    QTest::newRow("port forward only closes the box") << int(WindowType::PortForward) << 1;
  }
  void okInASessionWindow() {
    QFETCH(int, windowType);
    QFETCH(int, tabsAfter);
    // A port-forward tab's page connects at once: to a demo peer, whose session shows no box of its own.
    const QString peer = windowType == int(WindowType::PortForward) ? QStringLiteral("100200300") : QStringLiteral("123");
    // The two arg() calls fill in the type as a number and the peer as a string, giving for the
    // second row an id of "100200300". The window builds its own tab from this, so no tab is added
    // by hand as in BoxWindow.
    const QStringList args{"multi_window", "3",
                           QStringLiteral("{\"type\":%1,\"id\":\"%2\",\"isRDP\":false}").arg(windowType).arg(peer)};
    DialogWindow window(args);
    // Created before start(), so that calls the session window makes while starting find someone
    // to answer them.
    AnsweringCasement casement(window.engine);
    QVERIFY(window.start());
    auto& tabs = window.app->container().find<DesktopTabController>();
    QCOMPARE(tabs.length(), 1);
    // The session to 123 shows its own box on its page ("ID does not exist"), which takes the keys
    // when it comes: ours is shown after it, over it.
    if (windowType == int(WindowType::RemoteDesktop)) QTRY_VERIFY(focusedDialogSays(QStringLiteral("ID does not exist")));
    msgBox(*window.app, kSession, "error", "Connection Error", "Reset by the peer", {}, window.manager());
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_VERIFY(window.dialogs().isEmpty());
    // The same box and the same key in both rows; the kind of window alone decides whether the tab
    // goes (0 left) or stays (1 left).
    QCOMPARE(tabs.length(), tabsAfter);
  }

  // --- The body -----------------------------------------------------------------------------------

  void bodyTranslation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The English text behind the key network_error_tip. The rows build their expected strings
    // from it, so a changed translation has to be changed in one place here.
    const QString tip = QStringLiteral("Check your network connection, then click retry.");
    // A text beginning with "Failed" is cut at its colons, each piece is translated by itself, and
    // the pieces are joined again. "Failed" and "Failed to connect" come out unchanged.
    QTest::newRow("Failed, piece by piece") << "Failed to connect: network_error_tip" << "Failed to connect: " + tip;
    QTest::newRow("Failed, several pieces") << "Failed: network_error_tip: logout_tip"
                                            << "Failed: " + tip + ": Are you sure you want to log out?";
    QTest::newRow("Failed without a colon") << "Failed" << "Failed";
    // Here the first word is the key and is translated alone; what follows the space is handled as
    // a second text, so "(code 5)" survives as it is.
    QTest::newRow("a _tip word, then the rest") << "network_error_tip (code 5)" << tip + " (code 5)";
    QTest::newRow("the rest is translated too") << "network_error_tip logout_tip" << tip + " Are you sure you want to log out?";
    QTest::newRow("a lone _tip word") << "network_error_tip" << tip;
    QTest::newRow("plain text") << "Connection reset" << "Connection reset";
    // Neither rule applies: the text does not begin with "Failed" and its first word is no _tip
    // key. The key at the end is therefore shown raw.
    QTest::newRow("colon without Failed") << "Error: network_error_tip" << "Error: network_error_tip";
  }
  void bodyTranslation() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    BoxWindow window;
    QVERIFY(window.start());
    QCOMPARE(msgboxText(*window.app, text), shown);
    // The widget is checked beside the function, so a body that bypassed msgboxText() would be
    // noticed.
    QWidget* content = msgboxContent(*window.app, "info", "Connection Error", text);
    auto* body = content->findChild<QLabel*>(QStringLiteral("msgboxText"));
    QVERIFY(body);
    QCOMPARE(body->text(), shown);
    // The content was never handed to a dialog, so the test has to delete it.
    delete content;
  }

  void icons_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    // Colours are written as 0xAARRGGBB, all of them opaque. They are given even for types without
    // an icon, because msgboxIconColor() answers for those too.
    QTest::addColumn<QRgb>("color");
    using K = MsgboxIconKind;
    QTest::newRow("error") << "error" << int(K::cancel) << 0xFFE04F5Fu;
    QTest::newRow("nocancel-error") << "nocancel-error" << int(K::cancel) << 0xFFE04F5Fu;
    // A repeated password request counts as an error, with the cross and its red, while
    // "input-password" in the next row has no icon and a colour of its own.
    QTest::newRow("re-input-password") << "re-input-password" << int(K::cancel) << 0xFFE04F5Fu;
    QTest::newRow("input-password") << "input-password" << int(K::none) << 0xFFAD448Eu;
    QTest::newRow("custom-os-password") << "custom-os-password" << int(K::none) << 0xFFAD448Eu;
    QTest::newRow("success") << "success" << int(K::checkCircle) << 0xFF32BEA6u;
    QTest::newRow("custom-success") << "custom-success" << int(K::checkCircle) << 0xFF32BEA6u;
    QTest::newRow("wait-uac") << "wait-uac" << int(K::hourglass) << 0xFF2C8CFFu;
    QTest::newRow("wait-remote-accept-nook") << "wait-remote-accept-nook" << int(K::hourglass) << 0xFF2C8CFFu;
    QTest::newRow("on-uac") << "on-uac" << int(K::adminSettings) << 0xFF2C8CFFu;
    QTest::newRow("on-foreground-elevated") << "on-foreground-elevated" << int(K::adminSettings) << 0xFF2C8CFFu;
    QTest::newRow("info") << "custom-nocancel-info" << int(K::info) << 0xFF2C8CFFu;
    // Icon and colour are chosen in separate orders: with both words present the icon follows
    // "info" and the colour follows "error". Merging the two choices into one would break this
    // row.
    QTest::newRow("info wins over error") << "custom-nook-nocancel-hasclose-info-error" << int(K::info) << 0xFFE04F5Fu;
    // "success" comes before "error" in both choices.
    QTest::newRow("success with error") << "success-error" << int(K::checkCircle) << 0xFF32BEA6u;
    QTest::newRow("connecting") << "connecting" << int(K::none) << 0xFF2C8CFFu;
  }
  void icons() {
    QFETCH(QString, type);
    QFETCH(int, kind);
    QFETCH(QRgb, color);
    QCOMPARE(int(msgboxIconKind(type)), kind);
    QCOMPARE(msgboxIconColor(type), QColor::fromRgba(color));
    std::unique_ptr<QWidget> icon(msgboxIcon(type));
    if (MsgboxIconKind(kind) == MsgboxIconKind::none) {
      // A type without an icon still gets a widget, of size 0 by 0, so the caller can lay it out
      // without a null check.
      QCOMPARE(icon->objectName(), QStringLiteral("msgboxIconPlaceholder"));
      QCOMPARE(icon->size(), QSize(0, 0));
      return;
    }
    QCOMPARE(icon->size(), QSize(50, 50));
    QCOMPARE(icon->property("iconColor").value<QColor>(), QColor::fromRgba(color));
    // Drawn in its colour.
    const QImage drawn = icon->grab().toImage();
    // One pixel of exactly the right colour is enough. Smoothed edges blend with the background,
    // so asking for more would depend on how the icon is drawn. The comparison through rgb()
    // leaves transparency out.
    bool inColour = false;
    for (int y = 0; y < drawn.height() && !inColour; ++y)
      for (int x = 0; x < drawn.width() && !inColour; ++x) inColour = drawn.pixelColor(x, y).rgb() == QColor::fromRgba(color).rgb();
    QVERIFY(inColour);
  }

  // The layout of a box: title 21 and text 15 beside the 50-pixel icon, in the theme's paddings,
  // the content at most 500 wide.
  void boxLayout_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "Connection reset";
    // The sentence has 47 characters, so 12 of them make 564: far too many for one line of 500
    // pixels at size 15, which forces the text to wrap.
    QTest::newRow("long") << QString("This is a long explanation of what went wrong. ").repeated(12);
  }
  void boxLayout() {
    QFETCH(QString, text);
    BoxWindow window;
    QVERIFY(window.startWithSession());
    window.box("error", "Connection Error", text);
    CustomAlertDialog* frame = window.top();
    // Sizes mean something only once the frame has been laid out, so the measuring waits for a
    // width.
    QTRY_VERIFY(frame->width() > 0);
    auto* title = frame->findChild<QLabel*>(QStringLiteral("msgboxTitle"));
    auto* body = frame->findChild<QLabel*>(QStringLiteral("msgboxText"));
    auto* icon = frame->findChild<QWidget*>(QStringLiteral("msgboxIcon"));
    QVERIFY(title && body && icon);
    QCOMPARE(title->font().pixelSize(), 21);
    QCOMPARE(body->font().pixelSize(), 15);
    QCOMPARE(icon->size(), QSize(50, 50));
    QWidget* content = frame->findChild<QWidget*>(QStringLiteral("dialogContentBox"));
    QVERIFY(content->width() <= 500);
    QCOMPARE(content->maximumWidth(), 500);
    // The content stands 24 from the frame's left and top.
    QCOMPARE(content->mapTo(frame, QPoint(0, 0)), QPoint(24, 24));
    // The text is whole: as high as it needs at its width.
    QCOMPARE(body->height(), body->heightForWidth(body->width()));
    // The OK button: 24 from the right and 20 from the bottom.
    QWidget* ok = CustomAlertDialog::TestAccess::actions(*frame).last();
    const QRect okAt(ok->mapTo(frame, QPoint(0, 0)), ok->size());
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1.
    // In a frame 548 wide with a button ending at pixel 523, 548 - 523 - 1 gives 24.
    QCOMPARE(frame->width() - okAt.right() - 1, 24);
    QCOMPARE(frame->height() - okAt.bottom() - 1, 20);
    // The 48 is the left and right padding of 24 each around the widest content allowed.
    QVERIFY(frame->width() <= 500 + 48);
  }

  // --- msgBoxCommon and dialogButton --------------------------------------------------------------

  void msgBoxCommonShowsTitleContentAndButtons() {
    BoxWindow window;
    QVERIFY(window.start());
    // Only "Later" raises this. It has to be 0 at the end, which shows that Esc closed the box
    // without pressing that button.
    int pressed = 0;
    auto* content = new QLabel(QStringLiteral("Body"));
    QList<QWidget*> buttons{dialogButton(*window.app, "Later", [&] { ++pressed; }, {.isOutline = true}),
                            dialogButton(*window.app, "Now", [&] { window.manager().dismissAll(); })};
    // The title goes through translation, so a key is passed and its English text is expected
    // below. The content widget is used as it is, which the pointer comparison confirms.
    msgBoxCommon(*window.app, window.manager(), "desk_tip", content, buttons);
    CustomAlertDialog* frame = window.top();
    QVERIFY(frame);
    auto* title = qobject_cast<QLabel*>(CustomAlertDialog::TestAccess::title(*frame));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Your desktop can be accessed with this ID and password."));
    QCOMPARE(title->font().pixelSize(), 21);
    QCOMPARE(CustomAlertDialog::TestAccess::content(*frame), content);
    QCOMPARE(buttonTexts(frame), (QStringList{"Later", "Now"}));
    QCOMPARE(window.manager().tags(), QStringList{"0"}); // the counter's tag
    QVERIFY(window.topHasFocus());
    // With no submit action Enter must neither close the box nor press one of its buttons, "Now"
    // included, whose action would dismiss everything.
    window.key(Qt::Key_Return); // no submit
    QCOMPARE(window.dialogs().size(), 1);
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(window.dialogs().isEmpty());
    QCOMPARE(pressed, 0);

    // Without an overlay nothing shows and the widgets go.
    uiengine::Engine engine;
    auto headlessOwned = makeWindowContext(engine, {}, standInCoreOptions());
    AppContext& headless = *headlessOwned;
    headless.setParent(nullptr);
    OverlayDialogManager manager(headless);
    // A QPointer turns null when its object is destroyed. It is checked right after the call, so
    // the widget must be deleted on the spot and not by a later event.
    QPointer<QLabel> dropped = new QLabel(QStringLiteral("x"));
    msgBoxCommon(headless, manager, "t", dropped, {});
    QVERIFY(!dropped);
  }

  void dialogButtons() {
    BoxWindow window;
    QVERIFY(window.start());
    int pressed = 0;
    // The button comes without a parent, so each one here is held by a unique_ptr.
    std::unique_ptr<QPushButton> filled(dialogButton(*window.app, "desk_tip", [&] { ++pressed; }));
    QCOMPARE(filled->text(), QStringLiteral("Your desktop can be accessed with this ID and password."));
    QCOMPARE(filled->property(MyTheme::kButtonKindProperty).toString(), QStringLiteral("filled"));
    QVERIFY(filled->isEnabled());
    filled->click();
    QCOMPARE(pressed, 1);
    std::unique_ptr<QPushButton> outlined(dialogButton(*window.app, "Cancel", [] {}, {.isOutline = true}));
    QCOMPARE(outlined->property(MyTheme::kButtonKindProperty).toString(), QStringLiteral("outlined"));
    // An empty callback is how a caller asks for a disabled button; a callback that does nothing,
    // as for "Cancel" above, leaves it enabled.
    std::unique_ptr<QPushButton> disabled(dialogButton(*window.app, "OK", {}));
    QVERIFY(!disabled->isEnabled());
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    ButtonStyle green;
    green.background = QColor(Qt::darkGreen);
    std::unique_ptr<QPushButton> withIcon(dialogButton(
        *window.app, "OK", [] {},
        {.icon = QIcon(pixmap), .style = TextStyle{.pixelSize = 17, .color = QColor(Qt::yellow), .bold = true},
         .buttonStyle = green}));
    QVERIFY(!withIcon->icon().isNull());
    QCOMPARE(withIcon->font().pixelSize(), 17);
    QVERIFY(withIcon->font().bold());
    // Colours reach the style sheet in the form #aarrggbb, so the expected names are made with
    // HexArgb; the shorter #rrggbb would not be found.
    QVERIFY(withIcon->styleSheet().contains(QColor(Qt::darkGreen).name(QColor::HexArgb)));
    QVERIFY(withIcon->styleSheet().contains(QColor(Qt::yellow).name(QColor::HexArgb)));
  }

  // --- The core's toasts ---------------------------------------------------------------------------

  void coreToasts_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("info") << "info" << "desk_tip" << int(ToastKind::plain)
                          << "Your desktop can be accessed with this ID and password.";
    QTest::newRow("error") << "custom-error" << "Failed" << int(ToastKind::error) << "Failed";
    // An empty text decides the kind, whatever the type says: the toast shows a progress ring in
    // place of words.
    QTest::newRow("empty text: loading") << "info" << "" << int(ToastKind::loading) << "";
  }
  void coreToasts() {
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, shown);
    BoxWindow window;
    QVERIFY(window.start());
    // Searches anew on each call, since toasts are deleted while the test waits and a kept list
    // would point to dead labels.
    const auto toasts = [&window] { return window.host.findChildren<QLabel*>(QStringLiteral("toast")); };
    showCoreToast(*window.app, type, text, std::chrono::milliseconds(400));
    QCOMPARE(toasts().size(), 1);
    QLabel* toast = toasts().first();
    QCOMPARE(toast->property("toastKind").toInt(), kind);
    QCOMPARE(toast->text(), shown);
    if (ToastKind(kind) == ToastKind::error)
      QVERIFY(toast->styleSheet().contains(QColor::fromRgba(theme_colors::red).name(QColor::HexArgb)));
    if (ToastKind(kind) == ToastKind::loading) QVERIFY(toast->findChild<QWidget*>(QStringLiteral("circularProgressIndicator")));
    // The toast was asked to last 400 ms, so 2000 leaves ample time for it to go but would catch
    // one that ignored its duration.
    QTRY_VERIFY_WITH_TIMEOUT(toasts().isEmpty(), 2000); // gone after its own duration
  }

  void aCoreToastReplacesTheOneShownAndAClickGoesThrough() {
    BoxWindow window;
    QVERIFY(window.start());
    const auto toasts = [&window] { return window.host.findChildren<QLabel*>(QStringLiteral("toast")); };
    // A toast from showToast() is not replaced by those of the core; it is put up first to show
    // that only the core's own earlier toast goes.
    showToast(*window.app, QStringLiteral("plain stays"), QPointF(0, -1));
    showCoreToast(*window.app, "info", "first", std::chrono::seconds(5));
    showCoreToast(*window.app, "info", "second", std::chrono::seconds(5));
    // Three toasts were asked for. The wait ends when "first" has gone and two are left.
    QTRY_COMPARE(toasts().size(), 2);
    QStringList texts;
    for (auto* t : toasts()) texts << t->text();
    QCOMPARE(texts, (QStringList{"plain stays", "second"}));
    // A button below the toast gets the click that closes the toast.
    QLabel* toast = toasts().last();
    auto* below = new QPushButton(QStringLiteral("below"), &window.host);
    below->setGeometry(toast->geometry());
    below->show();
    // The button was added later and so lies over the toast. Raising the toast puts it on top,
    // where it gets the click first.
    toast->raise();
    QSignalSpy clicked(below, &QPushButton::clicked);
    window.clickAt(toast->geometry().center());
    QTRY_COMPARE(toasts().size(), 1);
    // One click has to do both: close the toast and reach the button under it exactly once.
    QCOMPARE(clicked.size(), 1);
  }
};

// The include that follows brings in the generated meta-object code. UrlCatcher and TestMsgBox use
// Q_OBJECT inside a .cpp file, so it has to come after both classes, and its name has to follow
// that of the source file.
BRISEN_TEST_MAIN(TestMsgBox)
#include "test_msgbox.moc"
