// The session view's key edge: Qt key events on RawKeyFocusScope, through the window's keyboard
// state and a session's key path, become the core's key messages; the scope keeps every key from
// the window's shortcuts, Tab focus moves and enclosing widgets, and releases held keys on focus out.

#include "desktop/widgets/raw_key_focus_scope.h"
#include "widgets/custom_alert_dialog.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "tests/app/models/key_input_fixture.h"
#include "test_main.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

// Drives a RawKeyFocusScope with made Qt events and compares what the session recorded. A Page
// wires the road: a QKeyEvent goes to the scope, through the keyboard state to the sink, on to the
// input handler, and ends in the session's list of key messages. Focus changes take a second road,
// through the scope's callback to the handler's enterOrLeave. A Page has to be shown and its scope
// focused before steps are sent, since gaining focus is itself part of what is recorded.
Q_DECLARE_METATYPE(std::vector<KeyMessage>)

namespace {

// The session's input model as the scope's sink.
class HandlerSink : public RawKeySink {
public:
  explicit HandlerSink(InputKeyHandler& handler) : m_handler(handler) {}
  void handleKeyEvent(const uiengine::KeyEvent& event) override { m_handler.handleKeyEvent(event); }

private:
  // Borrowed, so the handler must outlive the sink.
  InputKeyHandler& m_handler;
};

// Counts the keys that travel past the scope.
class Parent : public QWidget {
public:
  // Qt passes a key event that a widget leaves unaccepted on to its parent, so a count above 0
  // means that the scope let a key through.
  int keys = 0;

protected:
  void keyPressEvent(QKeyEvent*) override { ++keys; }
  void keyReleaseEvent(QKeyEvent*) override { ++keys; }
};

struct Page {
  // The order of these members matters: the sink binds to the path's handler, and the window,
  // declared later, is destroyed first, taking the scope with it while the keyboard and sink it
  // refers to still live.
  KeyPath path;
  HandlerSink sink{path.handler};
  Parent window;
  // Both widgets belong to the window once its layout has them; these are plain pointers for the
  // tests.
  RawKeyFocusScope* scope;
  QLineEdit* elsewhere;

  Page() {
    auto* layout = new QVBoxLayout(&window);
    scope = new RawKeyFocusScope(path.keyboard, sink, [this](bool focused) { path.handler.enterOrLeave(focused); },
                                 new QWidget);
    elsewhere = new QLineEdit;
    layout->addWidget(scope);
    layout->addWidget(elsewhere);
    window.resize(300, 200);
  }
  // Nothing here calls setFocus, so the second wait succeeds only if the scope takes the focus by
  // itself when its window shows.
  bool show() {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window) && QTest::qWaitFor([&] { return scope->hasFocus(); });
  }
  void send(QEvent::Type type, quint32 scan, const QString& text = {}, bool autoRepeat = false) {
    // Key code, modifiers, native virtual key and native modifiers say nothing, so the scan code
    // alone identifies the key: scan 38 has to come out as usage 4.
    QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, scan, 0, 0, text, autoRepeat);
    // Delivery is synchronous: the handlers have run when this returns, so the event can live on
    // the stack.
    QApplication::sendEvent(scope, &event);
  }
};

KeyMessage msg(const char* character, int usbHid, int lockModes, bool down) {
  return {QString::fromUtf8(character), usbHid, lockModes, down};
}

} // namespace

class TestRawKeyFocusScope : public QObject {
  Q_OBJECT
private slots:
  // Steps: "p<scan>[:text]" press, "P<scan>[:text]" auto-repeat press, "r<scan>" release, "R<scan>"
  // auto-repeat release, "out" focus elsewhere, "in" focus back.
  void keyMessages_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("toolkitInput");
    QTest::addColumn<uint>("locks");
    QTest::addColumn<std::vector<KeyMessage>>("expected");
    QTest::addColumn<QStringList>("enterOrLeave");
    const QStringList focusOnly{QStringLiteral("enterOrLeave true")};
    // Three messages from four steps: the auto-repeat release R38 sends nothing, the repeated
    // press sends a second down, and the real release carries no character.
    QTest::newRow("A down, repeat, up") << QStringList{"p38:a", "R38", "P38:a", "r38"} << true << 0u
                                        << std::vector<KeyMessage>{msg("a", 4, 0, true), msg("a", 4, 0, true),
                                                                   msg("", 4, 0, false)}
                                        << QStringList{};
    QTest::newRow("Pause (consumer)") << QStringList{"p209", "r209"} << true << 0u
                                      << std::vector<KeyMessage>{msg("", 177, 0, true), msg("", 177, 0, false)}
                                      << QStringList{};
    // The lock value 10 (2 + 8) must arrive unchanged in the message. The key is still held when
    // the row ends.
    QTest::newRow("Caps and Scroll Lock on") << QStringList{"p38:a"} << true << 10u
                                             << std::vector<KeyMessage>{msg("a", 4, 10, true)} << QStringList{};
    QTest::newRow("Meta Left down, up") << QStringList{"p133", "r133"} << true << 0u << std::vector<KeyMessage>{}
                                        << QStringList{};
    // The up message comes from losing focus; the late r108 must not add a second one.
    QTest::newRow("Alt Right held, focus out")
        << QStringList{"p108", "out", "r108"} << true << 0u
        << std::vector<KeyMessage>{msg("", 230, 0, true), msg("", 230, 0, false)} << QStringList{};
    // The text \x01 is not passed on as a character: the press of scan 38 arrives as usage 4 with
    // an empty string, between the down and up of usage 224.
    QTest::newRow("control character") << QStringList{"p37", "p38:\x01", "r38", "r37"} << true << 0u
                                       << std::vector<KeyMessage>{msg("", 224, 0, true), msg("", 4, 0, true),
                                                                  msg("", 4, 0, false), msg("", 224, 0, false)}
                                       << QStringList{};
    QTest::newRow("no row") << QStringList{"p255", "r255"} << true << 0u << std::vector<KeyMessage>{}
                            << QStringList{};
    // Without toolkit input the same key steps send no messages, and the focus changes reach the
    // core as enterOrLeave calls instead.
    QTest::newRow("Input source 1") << QStringList{"p38:a", "r38", "out"} << false << 0u << std::vector<KeyMessage>{}
                                    << QStringList{"enterOrLeave true", "enterOrLeave false"};
  }
  void keyMessages() {
    QFETCH(QStringList, steps);
    QFETCH(bool, toolkitInput);
    QFETCH(uint, locks);
    QFETCH(std::vector<KeyMessage>, expected);
    QFETCH(QStringList, enterOrLeave);
    Page page;
    // Set before the page shows, because showing gives the scope focus and so already runs
    // enterOrLeave.
    page.path.session.toolkitInput = toolkitInput;
    page.path.keyboard.setLockSource([locks] { return std::optional<uiengine::LockModes>(locks); });
    QVERIFY(page.show());
    for (const QString& step : steps) {
      if (step == QLatin1String("out")) {
        page.elsewhere->setFocus();
        QTRY_VERIFY(!page.scope->hasFocus());
        continue;
      }
      if (step == QLatin1String("in")) {
        page.scope->setFocus();
        QTRY_VERIFY(page.scope->hasFocus());
        continue;
      }
      const QChar kind = step[0];
      // "p38:a" gives kind p, scan 38 and text "a"; "r38" has no second part and so an empty text.
      const QStringList parts = step.mid(1).split(QLatin1Char(':'));
      const quint32 scan = parts[0].toUInt();
      const QString text = parts.size() > 1 ? parts[1] : QString();
      const bool isPress = kind == QLatin1Char('p') || kind == QLatin1Char('P');
      const bool autoRepeat = kind == QLatin1Char('P') || kind == QLatin1Char('R');
      page.send(isPress ? QEvent::KeyPress : QEvent::KeyRelease, scan, text, autoRepeat);
    }
    QCOMPARE(page.path.session.keys, expected);
    QVERIFY(!page.path.handler.alt());
    // Keys may stay down only while the scope has focus, as in the row that ends with a press;
    // after "out" none may be left.
    QVERIFY(page.path.keyboard.heldPhysicalKeys().empty() || page.scope->hasFocus());
    // The call list holds other entries too, such as "pointer false", so only the focus calls are
    // picked out.
    QStringList coreFocus;
    for (const QString& call : page.path.session.calls)
      if (call.startsWith(QLatin1String("enterOrLeave"))) coreFocus << call;
    QCOMPARE(coreFocus, enterOrLeave);
    // Also covers the keys that send no message, such as scan 255: the scope must consume them all
    // the same.
    QCOMPARE(page.window.keys, 0);
  }

  void focusOutReleasesBeforeThePageHears() {
    Page page;
    QVERIFY(page.show());
    // Drops what gaining focus on show may have recorded, so that the later comparison sees only
    // the focus loss.
    page.path.session.calls.clear();
    page.send(QEvent::KeyPress, 108); // Alt Right
    page.send(QEvent::KeyPress, 38, QStringLiteral("a"));
    QVERIFY(page.path.handler.alt());
    page.elsewhere->setFocus();
    QTRY_VERIFY(!page.scope->hasFocus());
    // Alt Right, pressed first, is also released first, and the up of A has no character.
    const std::vector<KeyMessage> expected{msg("", 230, 0, true), msg("a", 4, 0, true), msg("", 230, 0, false),
                                           msg("", 4, 0, false)};
    QCOMPARE(page.path.session.keys, expected);
    QVERIFY(!page.path.handler.alt());
    // The page heard of the focus loss after the key-ups; nothing was left to replay.
    QCOMPARE(page.path.session.calls, QStringList{QStringLiteral("pointer false")});
    // Back with focus: the keys released meanwhile send nothing more.
    page.scope->setFocus();
    QTRY_VERIFY(page.scope->hasFocus());
    page.send(QEvent::KeyRelease, 108);
    page.send(QEvent::KeyRelease, 38);
    // The contents were compared above, so an unchanged size is enough to show that nothing was
    // added.
    QCOMPARE(page.path.session.keys.size(), expected.size());
  }

  // A page that shows under a dialog of its own window (a tab added to a window that is hidden, or
  // not the active one) leaves the keys to the dialog's field, which has its window's focus
  // though the application's may lie in another window; without a dialog it takes them.
  void aDialogOfItsWindowKeepsTheKeys_data() {
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("otherWindowActive");
    QTest::newRow("dialog, no window active") << true << false;
    QTest::newRow("dialog, another window active") << true << true;
    QTest::newRow("no dialog") << false << true;
  }
  void aDialogOfItsWindowKeepsTheKeys() {
    QFETCH(bool, dialog);
    QFETCH(bool, otherWindowActive);
    StandInCore core;
    DialogWindow app;
    QVERIFY(app.start());
    QLineEdit other;
    if (otherWindowActive) {
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
      other.setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), &other);
    } else {
      // With the host hidden, no widget of the application has focus when the page appears.
      app.host.hide();
      QTRY_VERIFY(!QApplication::focusWidget());
    }
    Page page;
    QLineEdit* field = nullptr;
    if (dialog) {
      auto* content = new QWidget;
      auto* column = new QVBoxLayout(content);
      field = new QLineEdit;
      column->addWidget(field);
      auto* frame = new CustomAlertDialog(*app.app, {.content = content});
      // The layout makes the dialog a child of the page's window, so field and scope compete for
      // the same window's focus.
      page.window.layout()->addWidget(frame);
      field->setFocus(); // the window is hidden: its focus, not yet the application's
      QCOMPARE(page.window.focusWidget(), field);
    }
    // Page::show() would not do here: it waits for the scope to get focus, which must not happen
    // under a dialog.
    page.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    // Checked before activation, on the window's own focus widget, which can differ from the
    // application's. The casts give both branches one type.
    QCOMPARE(page.window.focusWidget(), dialog ? static_cast<QWidget*>(field) : static_cast<QWidget*>(page.scope));
    // Activation hands the application's focus to the window's focus widget, so the choice made
    // while inactive must hold.
    page.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page.window));
    QTRY_COMPARE(QApplication::focusWidget(), dialog ? static_cast<QWidget*>(field) : static_cast<QWidget*>(page.scope));
  }

  void takesEveryKey() {
    Page page;
    QVERIFY(page.show());
    int shortcutFired = 0;
    QShortcut shortcut(QKeySequence(QStringLiteral("Ctrl+W")), &page.window);
    connect(&shortcut, &QShortcut::activated, this, [&] { ++shortcutFired; });
    // Qt asks with this event before it tries shortcuts; accepting it claims the key as ordinary
    // input.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    // Events start out accepted, so without this the check below would pass even if the scope did
    // nothing.
    override.ignore();
    QApplication::sendEvent(page.scope, &override);
    QVERIFY(override.isAccepted());
    QTest::keyClick(page.scope, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(shortcutFired, 0);
    // By default QWidget turns Tab and Shift+Tab into focus moves, which would land on the line
    // edit beside the scope.
    QTest::keyClick(page.scope, Qt::Key_Tab);
    QTest::keyClick(page.scope, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(page.scope->hasFocus());
    QCOMPARE(page.window.keys, 0);
    // An input method could swallow presses to compose text, and the scope needs the single keys.
    QVERIFY(!page.scope->testAttribute(Qt::WA_InputMethodEnabled));
    QCOMPARE(page.scope->inputMethodQuery(Qt::ImEnabled).toBool(), false);
  }
};

BRISEN_TEST_MAIN(TestRawKeyFocusScope)
#include "test_raw_key_focus_scope.moc"
