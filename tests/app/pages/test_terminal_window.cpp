// The terminal window and its pages, in real windows against the stand-in core's demo peers whose
// terminals run a plain shell: the page's padding and focus, tab keys and numbering, restores of
// kept terminals, which close ends a remote terminal, the window's tab keys, the other windows'
// calls, the close button, and the clipboard-write notice from a remote printf to the clipboard.

#include "terminal_window_fixture.h"

#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/terminal_mouse_interaction.h"
#include "widgets/terminal_view.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/terminal_connection_manager.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/pages/terminal_tab_page.h"
#include "widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/tavrisol_impl.h"
#include "message_log.h"
#include "models/ffi.h"
#include "models/terminal_model.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <limits>

using uiengine::Value;

namespace {

const QString kTermPeer = QStringLiteral("100200300");
const QString kTermOther = QStringLiteral("100200400");
const char* kTermClipboardOption = "allow-terminal-clipboard-write";

QString terminalLaunchOf(const QString& peer, const QString& extra = QString()) {
  QString launch = QStringLiteral("{\"type\":5,\"id\":\"%1\",\"password\":null,\"forceRelay\":false,"
                                  "\"isSharedPassword\":null,\"connToken\":null")
                       .arg(peer);
  if (!extra.isEmpty()) launch += QLatin1Char(',') + extra;
  return launch + QLatin1Char('}');
}

QString tabKey(const QString& peer, int id) { return TerminalTabPageState::tabKeyOf(peer, id); }

QCoro::Task<bool> recordTermClipboardWrite(QStringList* written, QString text) {
  *written << text;
  co_return true;
}

// A write that waits until the test lets it go.
struct HeldClipboardWrite {
  QStringList written;
  bool released = false;
  QCoro::Task<bool> operator()(QString text) {
    while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    written << text;
    co_return true;
  }
};

// The texts of the labels shown while it lives, in order.
class ShownLabels : public QObject {
public:
  ShownLabels() { qApp->installEventFilter(this); }
  QStringList texts;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (const auto* label = qobject_cast<QLabel*>(watched)) texts << label->text();
    return false;
  }
};

// The dialog frames shown in the window, over it or over one of its pages.
QList<CustomAlertDialog*> shownDialogs(TerminalWindow& w) {
  QList<CustomAlertDialog*> out;
  for (auto* entry : w.window.host.findChildren<DialogOverlayEntry*>())
    if (entry->isVisible())
      if (auto* frame = entry->findChild<CustomAlertDialog*>()) out << frame;
  return out;
}

// The shown frame with a button of that text, if any.
CustomAlertDialog* shownDialogWith(TerminalWindow& w, const QString& button) {
  for (CustomAlertDialog* frame : shownDialogs(w))
    if (buttonNamed(frame, button)) return frame;
  return nullptr;
}

// The "Connecting..." box's Cancel button, while a user sees the box: its text and its Cancel
// are what lies on top of the window at their places.
QAbstractButton* connectingBox(TerminalWindow& w) {
  HostWindow& host = w.window.host;
  const auto onTop = [&host](QWidget* widget) {
    const QPoint centre = widget->mapTo(&host, widget->rect().center());
    QWidget* there = host.childAt(centre);
    return there && (there == widget || widget->isAncestorOf(there));
  };
  for (auto* entry : host.findChildren<DialogOverlayEntry*>()) {
    if (!entry->isVisible()) continue;
    for (auto* label : entry->findChildren<QLabel*>(QStringLiteral("loadingText"))) {
      if (label->text() != QStringLiteral("Connecting...") || !label->isVisible() || !onTop(label)) continue;
      for (auto* button : entry->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Cancel") && button->isVisible() && onTop(button)) return button;
    }
  }
  return nullptr;
}

// Whether a "Connecting..." box is up anywhere in the window, seen or not.
bool connectingBoxUp(TerminalWindow& w) {
  for (auto* entry : w.window.host.findChildren<DialogOverlayEntry*>()) {
    if (!entry->isVisible()) continue;
    for (auto* label : entry->findChildren<QLabel*>(QStringLiteral("loadingText")))
      if (label->text() == QStringLiteral("Connecting...")) return true;
  }
  return false;
}

} // namespace

class TestTerminalWindow : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<DemoPeers> peers;

  TavrisolImpl& bridge(TerminalWindow& w) { return w.app().platformFFI().ffiBind(); }
  void setLocal(TerminalWindow& w, const char* option, const QString& value) {
    await(bridge(w).mainSetLocalOption(QString::fromLatin1(option), value));
  }
  QString local(TerminalWindow& w, const char* option) { return bridge(w).mainGetLocalOption(QString::fromLatin1(option)); }
  // A started window whose first terminal shows the shell's prompt.
  bool startWithPrompt(TerminalWindow& w) {
    if (!w.start()) return false;
    return w.shows(tabKey(kTermPeer, 1), QStringLiteral("$"));
  }
  bool opened(TerminalWindow& w, const QString& tabKey) {
    return waitUntil([&] { return w.page(tabKey) && TerminalPage::TestAccess::model(*w.page(tabKey))->isOpened(); }, 10000);
  }
  bool restore(TerminalWindow& w, const QString& argument) {
    QSignalSpy finished(&w.tabs(), &TerminalTabPageState::restoreFinished);
    w.call(QStringLiteral("restore_terminal_sessions"), argument);
    return finished.count() > 0 || finished.wait(5000);
  }
  QString typeInto(TerminalWindow& w, const QString& tabKey, const QString& line) {
    TerminalView* view = w.page(tabKey)->view();
    QTest::keyClicks(view, line);
    QTest::keyClick(view, Qt::Key_Return);
    return line;
  }

private slots:
  void initTestCase() { peers = std::make_unique<DemoPeers>(core); }
  void init() {
    core.reset();
    peers->reset();
    QVERIFY(peers->putPeer(terminalShellPeer(kTermPeer.toLatin1().constData())));
    QVERIFY(peers->putPeer(terminalShellPeer(kTermOther.toLatin1().constData())));
  }
  void cleanup() { peers->reset(); }

  void padding_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("cellHeight"); // NaN: none known
    QTest::addColumn<double>("top");
    const double none = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("481 of 16: 30 rows, 1 left over") << 481.0 << 16.0 << 0.5;
    QTest::newRow("480 of 16: none left over") << 480.0 << 16.0 << 0.0;
    QTest::newRow("10 of 16: no row") << 10.0 << 16.0 << 2.0;
    QTest::newRow("no cell height yet") << 481.0 << none << 2.0;
    QTest::newRow("an infinite height") << inf << 16.0 << 2.0;
    QTest::newRow("no height") << 0.0 << 16.0 << 2.0;
    QTest::newRow("a cell height of 0") << 481.0 << 0.0 << 2.0;
    QTest::newRow("an infinite cell height") << 481.0 << inf << 2.0;
  }
  void padding() {
    QFETCH(double, height);
    QFETCH(double, cellHeight);
    QFETCH(double, top);
    const std::optional<double> cell = std::isnan(cellHeight) ? std::nullopt : std::optional<double>(cellHeight);
    QCOMPARE(TerminalPage::calculatePadding(height, cell), QMarginsF(5, top, 5, top));
  }

  void tabKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("terminal");
    QTest::addColumn<QString>("logged");
    QTest::newRow("a peer with a _") << "a_b_3" << "a_b" << 3 << QString();
    QTest::newRow("a numeric peer") << "100200300_12" << "100200300" << 12 << QString();
    QTest::newRow("_ first") << "_3" << QString() << 0 << "Invalid tabKey format: _3";
    QTest::newRow("no _") << "abc" << QString() << 0 << "Invalid tabKey format: abc";
    QTest::newRow("no number") << "abc_x" << QString() << 0 << "Invalid terminalId in tabKey: abc_x";
  }
  void tabKeys() {
    QFETCH(QString, key);
    QFETCH(QString, peer);
    QFETCH(int, terminal);
    QFETCH(QString, logged);
    MessageLog log;
    const auto parsed = TerminalTabPageState::parseTabKey(key);
    QCOMPARE(parsed.has_value(), !peer.isEmpty());
    if (parsed) {
      QCOMPARE(parsed->first, peer);
      QCOMPARE(parsed->second, terminal);
      QCOMPARE(TerminalTabPageState::tabKeyOf(peer, terminal), key);
    }
    QCOMPARE(log.count(QStringLiteral("[TerminalTabPage] Invalid")), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty()) QCOMPARE(log.count(logged), 1);
  }

  // A new window: "Connecting..." until the session is ready, then the prompt; more tabs of the
  // peer share its one session and open at once.
  void firstTabsOfAPeer_data() {
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("label");
    QTest::newRow("no alias") << QString() << "100200500 #1";
    QTest::newRow("an alias") << "Lab box" << "Lab box #1";
  }
  void firstTabsOfAPeer() {
    QFETCH(QString, alias);
    QFETCH(QString, label);
    // A peer that takes its time to connect, so that the box is there to be seen.
    const QString kTermPeer = QStringLiteral("100200500");
    QVERIFY(peers->putPeer(terminalShellPeer("100200500", ", \"connect_delay_ms\": 1500")));
    if (!alias.isEmpty()) {
      BridgeWindow setup(core);
      await(setup.bridge().mainSetPeerOption(kTermPeer, QStringLiteral("alias"), alias));
    }
    // Every label shown is noted: on a loaded machine the window can take longer to start than the
    // peer takes to connect, and the box comes and goes before a poll would see it.
    ShownLabels shown;
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    QCOMPARE(w.keys(), QStringList{tabKey(kTermPeer, 1)});
    QCOMPARE(w.tabs().controller().state().value().tabs.front().label, label);
    // The box until the session is ready.
    QVERIFY(waitUntil([&] { return shown.texts.contains(QStringLiteral("Connecting...")); }));
    QVERIFY(w.shows(tabKey(kTermPeer, 1), QStringLiteral("$")));
    QVERIFY(waitUntil([&] { return shownDialogs(w).isEmpty(); }));
    // The box had the keys; the open terminal takes them back.
    QTRY_VERIFY(w.page(tabKey(kTermPeer, 1))->view()->hasFocus());
    // The add button: tab 2, on the same session, opened without a box.
    auto* add = w.window.host.findChild<QWidget*>(QStringLiteral("addButton"));
    QVERIFY(add);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermPeer, 2)}));
    QCOMPARE(w.tabs().controller().state().value().tabs.back().label, label.left(label.size() - 1) + QLatin1Char('2'));
    QVERIFY(opened(w, tabKey(kTermPeer, 2)));
    QVERIFY(shownDialogs(w).isEmpty());
    QCOMPARE(core.calls("session_add_sync"), 1);
    QCOMPARE(TerminalConnectionManager::of(w.app()).getTerminalCount(kTermPeer), 2);
    QCOMPARE(w.page(tabKey(kTermPeer, 1))->ffi(), w.page(tabKey(kTermPeer, 2))->ffi());
    // Each tab runs a shell of its own, typed into once it shows its prompt, as the first tab is.
    QVERIFY(w.shows(tabKey(kTermPeer, 2), QStringLiteral("$")));
    typeInto(w, tabKey(kTermPeer, 2), QStringLiteral("echo tab-$((1+1))"));
    QVERIFY2(w.shows(tabKey(kTermPeer, 2), QStringLiteral("\ntab-2")), qPrintable(w.screen(tabKey(kTermPeer, 2))));
    QVERIFY(!w.screen(tabKey(kTermPeer, 1)).contains(QStringLiteral("\ntab-2")));
  }

  void numbering_data() {
    QTest::addColumn<QStringList>("steps"); // "add", "restore:<id>", "new:<id>"
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("next");
    QTest::newRow("add") << QStringList{"add"} << QStringList{"1", "2"} << 3;
    QTest::newRow("a restore of 7, then add") << QStringList{"restore:7", "add"} << QStringList{"1", "7", "8"} << 9;
    QTest::newRow("a restore of 2 below the next number")
        << QStringList{"new:4", "restore:2", "add"} << QStringList{"1", "4", "2", "5"} << 6;
    QTest::newRow("new_terminal with its own number") << QStringList{"new:3", "add"} << QStringList{"1", "3", "4"} << 5;
  }
  void numbering() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, keys);
    QFETCH(int, next);
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    for (const QString& step : steps) {
      if (step == QLatin1String("add")) w.tabs().addNewTerminalForCurrentPeer();
      if (step.startsWith(QLatin1String("restore:")))
        QVERIFY(restore(w, QStringLiteral("{\"peer_id\":\"%1\",\"persistent_sessions\":[%2]}").arg(kTermPeer, step.mid(8))));
      if (step.startsWith(QLatin1String("new:"))) w.call(QStringLiteral("new_terminal"), terminalLaunchOf(kTermPeer, QStringLiteral("\"terminalId\":") + step.mid(4)));
    }
    QStringList expected;
    for (const QString& id : keys) expected << tabKey(kTermPeer, id.toInt());
    QCOMPARE(w.keys(), expected);
    QCOMPARE(TerminalTabPageState::TestAccess::nextTerminalId(w.tabs()), next);
  }

  void restoresBesideASeedTab() {
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    MessageLog log;
    // 3 once, 1 is open, a text is no id.
    QVERIFY(restore(w, QStringLiteral("{\"peer_id\":\"%1\",\"persistent_sessions\":[3,1,\"x\",3]}").arg(kTermPeer)));
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermPeer, 3)}));
    // No tab of that peer: nothing, and said why.
    QVERIFY(restore(w, QStringLiteral("{\"peer_id\":\"%1\",\"persistent_sessions\":[5]}").arg(kTermOther)));
    QCOMPARE(w.keys().size(), 2);
    QCOMPARE(log.count(QStringLiteral("[TerminalTabPage] Skip restore: no seed tab for peer %1").arg(kTermOther)), 1);
    // No peer named: the selected tab's; ids a terminal cannot have are skipped.
    QVERIFY(restore(w, QStringLiteral("{\"persistent_sessions\":[0,-4,2147483648,6]}")));
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermPeer, 3), tabKey(kTermPeer, 6)}));
    QVERIFY(restore(w, QStringLiteral("not json")));
    QCOMPARE(log.count(QStringLiteral("Error parsing JSON arguments in _restoreSessions")), 1);
    QCOMPARE(w.keys().size(), 3);
  }

  void restoresComeOneByOne() {
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(restore(w, QStringLiteral("{\"peer_id\":\"%1\",\"persistent_sessions\":[4,2,3]}").arg(kTermPeer)));
    QVERIFY(timer.elapsed() >= 2 * TerminalTabPageState::kRestoreIntervalMs);
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermPeer, 2), tabKey(kTermPeer, 3), tabKey(kTermPeer, 4)}));
  }

  // Which closes end the remote terminal, by the session's "terminal-persistent".
  void closesAndKeptTerminals_data() {
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<QString>("how"); // "one then last", "window"
    QTest::addColumn<int>("afterFirst");
    QTest::addColumn<int>("afterAll");
    QTest::newRow("kept: one of two ends, the last stays") << true << "one then last" << 1 << 1;
    QTest::newRow("kept: the window ends none") << true << "window" << 0 << 0;
    QTest::newRow("not kept: every close ends one") << false << "one then last" << 1 << 2;
    QTest::newRow("not kept: the window ends all") << false << "window" << 2 << 2;
  }
  void closesAndKeptTerminals() {
    QFETCH(bool, persistent);
    QFETCH(QString, how);
    QFETCH(int, afterFirst);
    QFETCH(int, afterAll);
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    setLocal(w, "enable-confirm-closing-tabs", QStringLiteral("N"));
    w.tabs().addNewTerminalForCurrentPeer();
    QVERIFY(opened(w, tabKey(kTermPeer, 2)));
    FFI* ffi = w.page(tabKey(kTermPeer, 1))->ffi();
    // The toggle is kept per peer: it may be on from an earlier test.
    if (bridge(w).sessionGetToggleOptionSync(ffi->sessionId, QStringLiteral("terminal-persistent")) != persistent)
      await(bridge(w).sessionToggleOption(ffi->sessionId, QStringLiteral("terminal-persistent")));
    QCOMPARE(bridge(w).sessionGetToggleOptionSync(ffi->sessionId, QStringLiteral("terminal-persistent")), persistent);
    if (how == QLatin1String("window")) {
      QVERIFY(await(TerminalTabPageState::TestAccess::handleWindowCloseButton(w.tabs())));
      QVERIFY(w.keys().isEmpty());
      QCOMPARE(core.calls("session_close_terminal"), afterFirst);
      return;
    }
    await(w.tabs().closeTab(tabKey(kTermPeer, 2)));
    QCOMPARE(w.keys(), QStringList{tabKey(kTermPeer, 1)});
    QCOMPARE(core.calls("session_close_terminal"), afterFirst);
    await(w.tabs().closeTab(tabKey(kTermPeer, 1)));
    QVERIFY(w.keys().isEmpty());
    QCOMPARE(core.calls("session_close_terminal"), afterAll);
    // The last page let go: the session is closed and forgotten; the emptied window hides.
    QVERIFY(waitUntil([&] { return !TerminalConnectionManager::of(w.app()).hasConnection(kTermPeer); }));
    QVERIFY(waitUntil([&] { return w.plugin.count(QStringLiteral("control:hide")) > 0; }));
  }

  // The window's tab keys, seen before the focused terminal.
  void tabKeysOfTheWindow_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<int>("tabsAfter");
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    const int alt = int(Qt::AltModifier);
    QTest::newRow("Ctrl+Shift+T adds") << 1 << 0 << int(Qt::Key_T) << ctrlShift << false << true << 1 << 2;
    QTest::newRow("Ctrl+Shift+T held: once") << 1 << 0 << int(Qt::Key_T) << ctrlShift << true << false << 0 << 1;
    QTest::newRow("Ctrl+Shift+W, one tab: passed on") << 1 << 0 << int(Qt::Key_W) << ctrlShift << false << false << 0 << 1;
    QTest::newRow("Ctrl+Shift+W, two tabs: closes") << 2 << 1 << int(Qt::Key_W) << ctrlShift << false << true << 0 << 1;
    QTest::newRow("Alt+Left on the first: taken, nothing") << 3 << 0 << int(Qt::Key_Left) << alt << false << true << 0 << 3;
    QTest::newRow("Alt+Left") << 3 << 2 << int(Qt::Key_Left) << alt << false << true << 1 << 3;
    QTest::newRow("Alt+Right on the last: taken, nothing") << 3 << 2 << int(Qt::Key_Right) << alt << false << true << 2 << 3;
    QTest::newRow("Alt+Right") << 3 << 0 << int(Qt::Key_Right) << alt << false << true << 1 << 3;
    QTest::newRow("Ctrl+2") << 3 << 0 << int(Qt::Key_2) << ctrl << false << true << 1 << 3;
    QTest::newRow("Ctrl+4 of three: passed on") << 3 << 0 << int(Qt::Key_4) << ctrl << false << false << 0 << 3;
    QTest::newRow("a letter") << 2 << 0 << int(Qt::Key_A) << 0 << false << false << 0 << 2;
  }
  void tabKeysOfTheWindow() {
    QFETCH(int, tabs);
    QFETCH(int, selected);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, repeat);
    QFETCH(bool, consumed);
    QFETCH(int, selectedAfter);
    QFETCH(int, tabsAfter);
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    for (int i = 1; i < tabs; ++i) w.tabs().addNewTerminalForCurrentPeer();
    w.tabs().controller().jumpTo(selected);
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
    QCOMPARE(w.tabs().handleKeyEvent(&event), consumed);
    QVERIFY(waitUntil([&] { return w.tabs().controller().length() == tabsAfter; }));
    QCOMPARE(w.tabs().controller().state().value().selected, selectedAfter);
  }

  // Through the focused terminal: the window takes its keys first; what it passes on reaches the shell.
  void theWindowSeesKeysBeforeTheTerminal() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    TerminalView* view = w.page(tabKey(kTermPeer, 1))->view();
    QTRY_VERIFY(view->hasFocus());
    w.window.key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.keys().size(), 2);
    QVERIFY(opened(w, tabKey(kTermPeer, 2)));
    QTRY_VERIFY(w.page(tabKey(kTermPeer, 2))->view()->hasFocus());
    w.window.key(Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(w.tabs().controller().state().value().selected, 0);
    QTRY_VERIFY(view->hasFocus());
    // Passed on: Ctrl+4 is a control character for the shell (FS), typed before a command.
    const int before = int(core.calls("session_send_terminal_input"));
    w.window.key(Qt::Key_4, Qt::ControlModifier);
    QVERIFY(waitUntil([&] { return core.calls("session_send_terminal_input") > before; }));
    QCOMPARE(w.keys().size(), 2);
  }

  void focusFollowsTheSelectedTab() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    TerminalPage* first = w.page(tabKey(kTermPeer, 1));
    QTRY_VERIFY(first->view()->hasFocus());
    w.tabs().addNewTerminalForCurrentPeer();
    TerminalPage* second = w.page(tabKey(kTermPeer, 2));
    // Selected, but not laid out yet: no size, no focus.
    QVERIFY(!second->focusAllowed());
    QVERIFY(!second->view()->hasFocus());
    QTRY_VERIFY(second->focusAllowed());
    QTRY_VERIFY(second->view()->hasFocus());
    // Back to the first: its focus comes after the frame, not at once.
    w.tabs().controller().jumpTo(0);
    QVERIFY(!first->view()->hasFocus());
    QTRY_VERIFY(first->view()->hasFocus());
    // A tab that is not selected never takes it, whatever happens to its terminal.
    QVERIFY(second->focusAllowed());
    second->resize(second->width(), second->height() - 40);
    core.drain(); // the resize's road through the core and the queued focus request have run
    QVERIFY(!second->view()->hasFocus());
    QVERIFY(first->view()->hasFocus());
  }

  void callsOfOtherWindows() {
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    MessageLog log;
    // Another peer's terminal: its tab is selected; the asked peer's tab is not.
    w.call(QStringLiteral("new_terminal"), terminalLaunchOf(kTermOther));
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermOther, 2)}));
    QCOMPARE(w.call(QStringLiteral("active_session"), kTermPeer).asBool(), false);
    QCOMPARE(w.call(QStringLiteral("active_session"), kTermOther).asBool(), true);
    QCOMPARE(w.call(QStringLiteral("active_session"), QStringLiteral("1002")).asBool(), false);
    QVERIFY(w.call(QStringLiteral("get_remote_list")).isNull());
    // A secret of a launch never reaches the log.
    w.call(QStringLiteral("new_terminal"),
           QStringLiteral("{\"type\":5,\"id\":\"%1\",\"password\":\"s3cret\",\"connToken\":\"t0ken\"}").arg(kTermOther));
    QCOMPARE(log.count(QStringLiteral("[Remote Terminal] call new_terminal with args")), 2);
    QCOMPARE(log.count(QStringLiteral("s3cret")), 0);
    QCOMPARE(log.count(QStringLiteral("t0ken")), 0);
    QCOMPARE(log.count(QStringLiteral("[Remote Terminal] call active_session with args")), 3);
  }

  // A terminal id goes to the core as 32 bits, and 0 is what an unreadable one reads as.
  void terminalIdsOfACall_data() {
    QTest::addColumn<QString>("terminalId");
    QTest::addColumn<bool>("added");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("2^31-1") << "2147483647" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-3") << "-3" << false;
    QTest::newRow("2^31") << "2147483648" << false;
    QTest::newRow("2^32+5") << "4294967301" << false;
    QTest::newRow("a text") << "\"7\"" << false;
    QTest::newRow("a real") << "1.5" << false;
  }
  void terminalIdsOfACall() {
    QFETCH(QString, terminalId);
    QFETCH(bool, added);
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    // Tab 1 is open: a call for id 1 only selects it.
    const QString launch = terminalLaunchOf(kTermOther, QStringLiteral("\"terminalId\":") + terminalId);
    bool failed = false;
    try {
      w.call(QStringLiteral("new_terminal"), launch);
    } catch (const std::exception&) {
      failed = true;
    }
    QCOMPARE(failed, !added);
    QCOMPARE(w.keys().size(), added ? 2 : 1);
    if (added) QCOMPARE(w.keys().back(), tabKey(kTermOther, int(terminalId.toLongLong())));
  }

  void aLaunchWithABadTerminalIdOpensNoTab() {
    TerminalWindow w(kTermPeer, QSize(900, 600), QStringLiteral("\"terminalId\":0"));
    QVERIFY(w.start());
    QVERIFY(w.keys().isEmpty());
    QCOMPARE(core.calls("session_add_sync"), 0);
  }

  void theCloseButtonAsksForTwoTabs() {
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    setLocal(w, "enable-confirm-closing-tabs", QString());
    w.tabs().addNewTerminalForCurrentPeer();
    bool answered = false;
    bool close = true;
    auto ask = [&]() -> QCoro::Task<void> {
      close = co_await TerminalTabPageState::TestAccess::handleWindowCloseButton(w.tabs());
      answered = true;
    };
    auto running = ask();
    QVERIFY(waitUntil([&] { return w.window.top() != nullptr; }));
    QAbstractButton* cancel = buttonNamed(w.window.top(), QStringLiteral("Cancel"));
    QVERIFY(cancel);
    cancel->click();
    QVERIFY(waitUntil([&] { return answered; }));
    QVERIFY(!close);
    QCOMPARE(w.keys().size(), 2);
  }

  // The close question answered No: the keys go back to the terminal that had them, so what the
  // user types next reaches the remote shell without a click first.
  void keysGoBackToTheTerminalAfterTheCloseQuestion_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("Cancel") << "Cancel";
  }
  void keysGoBackToTheTerminalAfterTheCloseQuestion() {
    QFETCH(QString, answer);
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    setLocal(w, "enable-confirm-closing-tabs", QString());
    w.tabs().addNewTerminalForCurrentPeer();
    const QString second = tabKey(kTermPeer, 2);
    QVERIFY(opened(w, second));
    QTRY_VERIFY(w.page(second)->view()->hasFocus());
    QVERIFY(w.window.askToClose());
    if (answer == QLatin1String("Esc")) {
      w.window.key(Qt::Key_Escape);
    } else {
      QAbstractButton* cancel = buttonNamed(w.window.top(), QStringLiteral("Cancel"));
      QVERIFY(cancel);
      w.window.clickOn(cancel);
    }
    QVERIFY(waitUntil([&] { return w.window.top() == nullptr; }));
    QCOMPARE(w.keys().size(), 2);
    QTRY_VERIFY(w.page(second)->view()->hasFocus());
    const QString typed = QStringLiteral("echo back-$((40+2))");
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(w.shows(second, QStringLiteral("back-42")));
  }

  // With one tab the close button shows the end-of-connection note first; the tabs are counted
  // after it, so a tab opened while the note is up asks for the confirmation, whose Cancel keeps
  // both.
  void aTabOpenedUnderTheNoteIsNotClosedUnasked() {
    QVERIFY(peers->putPeer(terminalShellPeer(kTermPeer.toLatin1().constData(),
                                             ", \"audit\": {\"conn\": \"http://audit.test\", \"guid\": \"g-1\"}")));
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    setLocal(w, "enable-confirm-closing-tabs", QString());
    await(mainSetLocalBoolOption(w.app(), QStringLiteral("allow-ask-for-note"), true));
    auto answer = settle(TerminalTabPageState::TestAccess::handleWindowCloseButton(w.tabs()));
    QVERIFY(waitUntil([&] { return shownDialogWith(w, QStringLiteral("OK")) != nullptr; }));
    QPointer<CustomAlertDialog> note = shownDialogWith(w, QStringLiteral("OK"));
    w.tabs().addNewTerminalForCurrentPeer();
    QCOMPARE(w.keys().size(), 2);
    buttonNamed(note, QStringLiteral("OK"))->click(); // an empty note: closes at once
    QVERIFY(waitUntil([&] { return answer->done || ((!note || !note->isVisible()) && w.window.top()); }));
    QVERIFY(!answer->done);
    QAbstractButton* cancel = buttonNamed(w.window.top(), QStringLiteral("Cancel"));
    QVERIFY(cancel);
    cancel->click();
    QVERIFY(waitUntil([&] { return answer->done; }));
    QCOMPARE(answer->value, std::optional<bool>(false));
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermPeer, 2)}));
  }

  // The first tab's "Connecting..." box is up from the page's start and goes when the session's
  // ready handling (which takes the session's boxes away and asks for the terminal) runs; a first
  // frame that comes after that shows no box again, before or after the terminal opened. The box
  // lies over the page: the tab strip's add button stays in reach under it.
  void theConnectingBoxGoesWhenTheTerminalOpens_data() {
    QTest::addColumn<QString>("order");
    QTest::newRow("box, ready, opened") << "box first";
    QTest::newRow("ready, late frame, opened") << "ready first";
    QTest::newRow("ready, opened, late frame") << "opened first";
  }
  void theConnectingBoxGoesWhenTheTerminalOpens() {
    QFETCH(QString, order);
    // A peer that does not connect within the test: its ready handling is the test's to run.
    const QString peer = QStringLiteral("100200600");
    QVERIFY(peers->putPeer(terminalShellPeer("100200600", ", \"connect_delay_ms\": 600000")));
    TerminalWindow w(peer);
    QVERIFY(w.start());
    const QString key = tabKey(peer, 1);
    QPointer<TerminalPage> page = w.page(key);
    QVERIFY(page);
    QVERIFY(waitUntil([&] { return connectingBox(w) != nullptr; }));
    QVERIFY(page->isAncestorOf(connectingBox(w)));
    TerminalModel* model = TerminalPage::TestAccess::model(*page);
    const auto isOpen = [&] { return page && TerminalPage::TestAccess::model(*page)->isOpened(); };
    if (order == QLatin1String("box first")) {
      model->onReady();
      QVERIFY(waitUntil(isOpen));
    } else if (order == QLatin1String("ready first")) {
      model->onReady();
      QVERIFY(!connectingBoxUp(w));
      TerminalPage::TestAccess::afterFirstFrame(*page); // a first frame that comes after it
      QVERIFY(!connectingBoxUp(w));
      QVERIFY(waitUntil(isOpen));
    } else {
      model->onReady();
      QVERIFY(waitUntil(isOpen));
      TerminalPage::TestAccess::afterFirstFrame(*page);
      QVERIFY(!connectingBoxUp(w));
    }
    QVERIFY(waitUntil([&] { return !connectingBoxUp(w); }));
    QVERIFY(w.shows(key, QStringLiteral("$")));
    QVERIFY(shownDialogs(w).isEmpty());
  }

  // A peer that asks for a password: the password box shows alone, over the page, and has the
  // keys; the password typed into it opens the terminal.
  void aPasswordPeerShowsThePasswordBoxAlone() {
    const QString peer = QStringLiteral("100200700");
    QVERIFY(peers->putPeer(terminalShellPeer("100200700", ", \"password\": \"demo\"")));
    TerminalWindow w(peer);
    QVERIFY(w.start());
    QVERIFY(waitUntil([&] { return shownDialogWith(w, QStringLiteral("OK")) != nullptr; }));
    core.drain(); // the page's first frame and whatever else the start owes have run
    CustomAlertDialog* prompt = shownDialogWith(w, QStringLiteral("OK"));
    QVERIFY(prompt);
    QCOMPARE(shownDialogs(w), QList<CustomAlertDialog*>{prompt});
    QVERIFY(!connectingBoxUp(w));
    const QString key = tabKey(peer, 1);
    QVERIFY(w.page(key)->isAncestorOf(prompt));
    auto* password = prompt->findChild<QLineEdit*>(QStringLiteral("password"));
    QVERIFY(password);
    QTRY_VERIFY(password->hasFocus());
    // The terminal's size may come after the box: asking for the keys then leaves them in the box.
    TerminalPage::TestAccess::requestFocusIfSelected(*w.page(key));
    bool askedAlready = false; // posted after the page's ask, so it runs after it
    QTimer::singleShot(0, [&askedAlready] { askedAlready = true; });
    QVERIFY(waitUntil([&] { return askedAlready; }));
    QVERIFY(password->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("demo"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(w.shows(key, QStringLiteral("$")));
    QVERIFY(waitUntil([&] { return shownDialogs(w).isEmpty(); }));
    QTRY_VERIFY(w.page(key)->view()->hasFocus());
  }

  // A terminal that connects slowly: the box is on top of the page's terminal, and Cancel, clicked
  // where the user sees it, closes the connection and with it the whole window.
  void cancelInTheConnectingBoxClosesTheWindow() {
    const QString peer = QStringLiteral("100200600");
    QVERIFY(peers->putPeer(terminalShellPeer("100200600", ", \"connect_delay_ms\": 600000")));
    TerminalWindow w(peer);
    QVERIFY(w.start());
    QVERIFY(waitUntil([&] { return connectingBox(w) != nullptr; }));
    core.drain(); // the page's first frame has come
    QAbstractButton* cancel = connectingBox(w);
    QVERIFY2(cancel, "the box lies under the terminal");
    w.window.clickOn(cancel);
    QVERIFY(waitUntil([&] { return w.keys().isEmpty(); }));
    QVERIFY(!connectingBoxUp(w));
    QVERIFY(waitUntil([&] { return !TerminalConnectionManager::of(w.app()).hasConnection(peer); }));
    QVERIFY(waitUntil([&] { return w.plugin.count(QStringLiteral("control:hide")) > 0; }));
  }

  // A session's box lies over its page, as in the remote window: the window's add button, under
  // the pointer, still adds a tab.
  void theTabStripIsInReachUnderTheConnectingBox() {
    const QString peer = QStringLiteral("100200600");
    QVERIFY(peers->putPeer(terminalShellPeer("100200600", ", \"connect_delay_ms\": 600000")));
    TerminalWindow w(peer);
    QVERIFY(w.start());
    QVERIFY(waitUntil([&] { return connectingBox(w) != nullptr; }));
    auto* add = w.window.host.findChild<QWidget*>(QStringLiteral("addButton"));
    QVERIFY(add);
    w.window.clickAt(add->mapTo(&w.window.host, add->rect().center()));
    QCOMPARE(w.keys(), (QStringList{tabKey(peer, 1), tabKey(peer, 2)}));
  }

  void theTabMenu() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    QVERIFY(!w.tabs().buildTabMenu(QStringLiteral("nokey")));
    FFI* ffi = w.page(tabKey(kTermPeer, 1))->ffi();
    if (bridge(w).sessionGetToggleOptionSync(ffi->sessionId, QStringLiteral("terminal-persistent")))
      await(bridge(w).sessionToggleOption(ffi->sessionId, QStringLiteral("terminal-persistent")));
    bool closed = false;
    const auto entries = w.tabs().tabMenuEntries(tabKey(kTermPeer, 1), [&closed] { closed = true; });
    QCOMPARE(entries.size(), size_t(3));
    auto add = std::dynamic_pointer_cast<MenuEntryButton>(entries[0]);
    QVERIFY(add && std::dynamic_pointer_cast<MenuEntryDivider>(entries[1]));
    auto keep = std::dynamic_pointer_cast<MenuEntrySwitch>(entries[2]);
    QVERIFY(keep);
    QCOMPARE(keep->text, QStringLiteral("Keep terminal sessions on disconnect"));
    // The switch shows and toggles the session's option.
    QVERIFY(waitUntil([&] { return !keep->curOption().value(); }));
    await(keep->setOption(true));
    QVERIFY(bridge(w).sessionGetToggleOptionSync(ffi->sessionId, QStringLiteral("terminal-persistent")));
    QVERIFY(keep->curOption().value());
    add->proc();
    QCOMPARE(w.keys(), (QStringList{tabKey(kTermPeer, 1), tabKey(kTermPeer, 2)}));
    QVERIFY(closed);
  }

  // --- The clipboard-write notice

  // A remote printf of OSC 52 with the option never set: the notice asks; Enable writes the text,
  // then allows later writes.
  void aRemoteWriteEndToEnd() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    setLocal(w, kTermClipboardOption, QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    typeInto(w, tabKey(kTermPeer, 1), QStringLiteral("printf '\\033]52;c;aGVsbG8=\\a'"));
    QVERIFY(waitUntil([&] { return TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) != nullptr; }));
    QCOMPARE(w.tabs().noticeButton(false)->text(), QStringLiteral("Decline"));
    QCOMPARE(w.tabs().noticeButton(true)->text(), QStringLiteral("Enable"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    w.tabs().noticeButton(true)->click();
    QVERIFY(waitUntil([&] { return TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr; }));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    QCOMPARE(local(w, kTermClipboardOption), QStringLiteral("Y"));
    QVERIFY(!TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isShowing());
    // Allowed now: the next write goes straight through.
    typeInto(w, tabKey(kTermPeer, 1), QStringLiteral("printf '\\033]52;c;YWdhaW4=\\a'"));
    QVERIFY(waitUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("again"); }));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr);
  }

  void noticeButtons_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("negativeText");
    QTest::addColumn<QString>("positiveText");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("optionAfter");
    QTest::newRow("refused: no notice") << "N" << true << false << QString() << QString() << QStringList{} << "N";
    QTest::newRow("not set: Decline") << "" << false << true << "Decline" << "Enable" << QStringList{} << "N";
    QTest::newRow("not set: Enable") << "" << true << true << "Decline" << "Enable" << QStringList{"hello"} << "Y";
    QTest::newRow("allowed, the clipboard failed: Copy")
        << "Y" << true << true << "Dismiss" << "Copy to clipboard" << QStringList{"hello"} << "Y";
    QTest::newRow("allowed, the clipboard failed: Dismiss")
        << "Y" << false << true << "Dismiss" << "Copy to clipboard" << QStringList{} << "Y";
  }
  void noticeButtons() {
    QFETCH(QString, option);
    QFETCH(bool, positive);
    QFETCH(bool, opens);
    QFETCH(QString, negativeText);
    QFETCH(QString, positiveText);
    QFETCH(QStringList, written);
    QFETCH(QString, optionAfter);
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    QStringList seen;
    w.tabs().clipboardWriter = [&seen](QString text) { return recordTermClipboardWrite(&seen, std::move(text)); };
    setLocal(w, kTermClipboardOption, option);
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("hello"));
    QCOMPARE(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) != nullptr, opens);
    if (!opens) return;
    QCOMPARE(w.tabs().noticeButton(false)->text(), negativeText);
    QCOMPARE(w.tabs().noticeButton(true)->text(), positiveText);
    QVERIFY(w.tabs().noticeButton(true)->isEnabled());
    w.tabs().noticeButton(positive)->click();
    QVERIFY(waitUntil([&] { return TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr; }));
    QCOMPARE(seen, written);
    QCOMPARE(local(w, kTermClipboardOption), optionAfter);
  }

  // A choice the store, or the bridge to it, refuses is said and logged, and the notice stays with
  // its buttons enabled again (Enable has put the text on the clipboard already); pressed again
  // once the store takes it, the choice is kept and the notice goes.
  void aRefusedChoiceKeepsTheNotice_data() {
    QTest::addColumn<bool>("positive");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("kept");
    const QByteArray refused(R"([[1, "INTERNAL", "the store is read-only", null]])");
    const QString readOnly = QStringLiteral("the store is read-only");
    const QString unsupported = QStringLiteral("Unsupported message, action=7 raw=[7]");
    const QString declineLog = QStringLiteral("[TerminalTabPage] Failed to save terminal clipboard permission: ");
    const QString enableLog = QStringLiteral("[TerminalTabPage] Failed to complete terminal clipboard write: ");
    QTest::newRow("Decline, refused") << false << refused << readOnly << QStringList{} << declineLog << "N";
    QTest::newRow("Decline, the bridge fails") << false << QByteArray("[[7]]") << unsupported << QStringList{} << declineLog << "N";
    QTest::newRow("Enable, refused") << true << refused << readOnly << QStringList{"hello"} << enableLog << "Y";
    QTest::newRow("Enable, the bridge fails")
        << true << QByteArray("[[7]]") << unsupported << QStringList{"hello"} << enableLog << "Y";
  }
  void aRefusedChoiceKeepsTheNotice() {
    QFETCH(bool, positive);
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    QFETCH(QStringList, written);
    QFETCH(QString, logged);
    QFETCH(QString, kept);
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    QStringList seen;
    w.tabs().clipboardWriter = [&seen](QString text) { return recordTermClipboardWrite(&seen, std::move(text)); };
    setLocal(w, kTermClipboardOption, QString());
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("hello"));
    QPointer<QWidget> banner = TerminalTabPageState::TestAccess::noticeBanner(w.tabs());
    QVERIFY(banner);
    QPushButton* button = w.tabs().noticeButton(positive);
    QCOMPARE(button->text(), positive ? QStringLiteral("Enable") : QStringLiteral("Decline"));
    const QPoint at = button->mapTo(&w.window.host, button->rect().center());
    QTRY_COMPARE(w.window.host.childAt(at), button);
    MessageLog log;
    core.scriptPosts("main_set_local_option", answer.toStdString());
    w.window.clickAt(at);
    QTRY_COMPARE(w.window.toastTexts(), QStringList{QStringLiteral("The change could not be saved: ") + reason});
    QVERIFY(waitUntil([&] { return !TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isBusy(); }));
    QVERIFY(banner);
    QCOMPARE(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()), banner.data());
    QVERIFY(TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isShowing());
    QVERIFY(w.tabs().noticeButton(true)->isEnabled());
    QVERIFY(w.tabs().noticeButton(false)->isEnabled());
    QCOMPARE(w.window.host.childAt(at), button);
    QCOMPARE(seen, written);
    QCOMPARE(local(w, kTermClipboardOption), QString());
    QCOMPARE(log.count(logged + reason), 1);
    w.window.clickAt(at);
    QVERIFY(waitUntil([&] { return TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr; }));
    QCOMPARE(local(w, kTermClipboardOption), kept);
  }

  void theOpenNoticeTakesTheNewestWrite() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    w.tabs().addNewTerminalForCurrentPeer();
    QVERIFY(opened(w, tabKey(kTermPeer, 2)));
    QStringList seen;
    w.tabs().clipboardWriter = [&seen](QString text) { return recordTermClipboardWrite(&seen, std::move(text)); };
    setLocal(w, kTermClipboardOption, QString());
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("first"));
    QWidget* banner = TerminalTabPageState::TestAccess::noticeBanner(w.tabs());
    QVERIFY(banner);
    // The second tab's write, with the option set meanwhile: the same notice, in the mode it opened with.
    setLocal(w, kTermClipboardOption, QStringLiteral("Y"));
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 2), 2}, QStringLiteral("second"));
    QCOMPARE(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()), banner);
    QCOMPARE(w.tabs().noticeButton(true)->text(), QStringLiteral("Enable"));
    setLocal(w, kTermClipboardOption, QString());
    // A write from the first tab succeeding directly does not close what the second asked for.
    w.tabs().handleTerminalClipboardWriteSucceeded({kTermPeer, tabKey(kTermPeer, 1), 1});
    QCOMPARE(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()), banner);
    w.tabs().noticeButton(true)->click();
    QVERIFY(waitUntil([&] { return TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr; }));
    QCOMPARE(seen, QStringList{QStringLiteral("second")});
  }

  void aWriteWhileAnActionRunsIsDropped() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    auto held = std::make_shared<HeldClipboardWrite>();
    w.tabs().clipboardWriter = [held](QString text) { return (*held)(std::move(text)); };
    setLocal(w, kTermClipboardOption, QString());
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("first"));
    w.tabs().noticeButton(true)->click();
    QVERIFY(TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isBusy());
    QVERIFY(!w.tabs().noticeButton(true)->isEnabled());
    QVERIFY(!w.tabs().noticeButton(false)->isEnabled());
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("dropped"));
    QCOMPARE(TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).current()->text, QStringLiteral("first"));
    held->released = true;
    QVERIFY(waitUntil([&] { return TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr; }));
    QCOMPARE(held->written, QStringList{QStringLiteral("first")});
  }

  void aWithdrawnClipboardWritesNothing() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    QStringList seen;
    w.tabs().clipboardWriter = [&seen](QString text) { return recordTermClipboardWrite(&seen, std::move(text)); };
    setLocal(w, kTermClipboardOption, QString());
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("hello"));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()));
    FFI* ffi = w.page(tabKey(kTermPeer, 1))->ffi();
    QVERIFY(peers->sendEvent(ffi->sessionId, "{\"name\": \"permission\", \"clipboard\": \"false\"}"));
    QVERIFY(waitUntil([&] { return !w.tabs().canWriteTerminalClipboard({kTermPeer, tabKey(kTermPeer, 1), 1}); }));
    w.tabs().noticeButton(true)->click();
    QVERIFY(waitUntil([&] { return !TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isBusy(); }));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()));
    QVERIFY(w.tabs().noticeButton(true)->isEnabled());
    QVERIFY(seen.isEmpty());
    QCOMPARE(local(w, kTermClipboardOption), QString());
  }

  void theNoticeGoesWithItsTab() {
    TerminalWindow w(kTermPeer);
    QVERIFY(startWithPrompt(w));
    w.tabs().addNewTerminalForCurrentPeer();
    QVERIFY(opened(w, tabKey(kTermPeer, 2)));
    setLocal(w, kTermClipboardOption, QString());
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 1), 1}, QStringLiteral("hello"));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()));
    await(w.tabs().closeTab(tabKey(kTermPeer, 2)));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()));
    // The same tab writing directly closes it too; here its tab goes.
    w.tabs().addNewTerminalForCurrentPeer();
    w.tabs().controller().closeBy(tabKey(kTermPeer, 1));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr);
    QVERIFY(!TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isShowing());
    // And a direct write of the tab the notice stands for.
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 3), 3}, QStringLiteral("again"));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()));
    w.tabs().handleTerminalClipboardWriteSucceeded({kTermPeer, tabKey(kTermPeer, 3), 3});
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr);
    // A general dismissal of the window's pop-ups takes it along.
    w.tabs().handleTerminalClipboardWriteBlocked({kTermPeer, tabKey(kTermPeer, 3), 3}, QStringLiteral("once more"));
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()));
    w.tabs().dismissWindowPopups();
    QVERIFY(TerminalTabPageState::TestAccess::noticeBanner(w.tabs()) == nullptr);
    QVERIFY(!TerminalTabPageState::TestAccess::clipboardNotice(w.tabs()).isShowing());
  }

  void noBlockedCallbackWithoutAWayToAsk_data() {
    QTest::addColumn<QString>("op");
    QTest::newRow("settings disabled") << "is_disable_settings";
    QTest::newRow("option fixed") << "main_is_option_fixed";
  }
  void noBlockedCallbackWithoutAWayToAsk() {
    QFETCH(QString, op);
    TerminalWindow w(kTermPeer);
    QVERIFY(w.start());
    setLocal(w, kTermClipboardOption, QString());
    QVERIFY(w.page(tabKey(kTermPeer, 1))->params().onTerminalClipboardWriteBlocked);
    core.scriptSync(op.toLatin1().constData(), "[true, true]");
    w.tabs().addNewTerminalForCurrentPeer();
    QVERIFY(!w.page(tabKey(kTermPeer, 2))->params().onTerminalClipboardWriteBlocked);
    QVERIFY(w.page(tabKey(kTermPeer, 2))->params().onTerminalClipboardWriteSucceeded);
  }
};

BRISEN_TEST_MAIN(TestTerminalWindow)
#include "test_terminal_window.moc"
