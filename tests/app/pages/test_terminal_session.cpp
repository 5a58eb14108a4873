// Terminal sessions shared by the tabs of a peer, and a terminal view on a demo peer's real shell:
// what is typed reaches the shell, its output is painted, the size follows the view and the end of
// the shell is shown with its exit code.

#include "widgets/terminal_view.h"
#include "desktop/pages/terminal_connection_manager.h"
#include "models/ffi.h"
#include "models/terminal_model.h"

#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <QImage>
#include <QTest>

namespace {

// A plain shell, so that what it prints does not depend on the user's start-up files.
const char* kShellPeer = R"({"id": "100200300", "terminal_command": "PS1='$ ' exec /bin/sh"})";

// Substring match over the whole screen text, so the shell's echo of a typed line counts as well
// as its output.
bool shows(TerminalModel& model, const QString& text) {
  return TerminalEmulator::TestAccess::screenText(model.terminal()).contains(text);
}

} // namespace

// Each test gets a reset core and a new fixture whose demo peer runs the plain shell, so session
// counts start from nothing.
class TestTerminalSession : public QObject {
  Q_OBJECT

  StandInCore core;
  // Built on the core above, hence declared after it: members are destroyed in reverse order.
  std::unique_ptr<SessionFixture> f;

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({kShellPeer}));
  }
  void cleanup() {
    // The fixture goes first, while the core it was built on is still in its running state.
    f.reset();
    core.reset();
  }

  void tabsOfAPeerShareOneSession() {
    TerminalConnectionManager& manager = TerminalConnectionManager::of(f->app());
    const QString peer = QStringLiteral("100200300");
    const QString tag = TerminalConnectionManager::tagOf(peer);
    std::vector<std::shared_ptr<FFI>> held;
    // Each call raises the count (1, 2, 3) but hands back the same object.
    for (int count = 1; count <= 3; ++count) {
      held.push_back(manager.getConnection(peer, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()));
      QCOMPARE(manager.getTerminalCount(peer), count);
      QCOMPARE(held.back(), held.front());
    }
    QVERIFY(f->app().container().isRegistered<FFI>(tag));
    manager.releaseConnection(peer);
    manager.releaseConnection(peer);
    QCOMPARE(manager.getTerminalCount(peer), 1);
    QVERIFY(manager.hasConnection(peer));
    // The third release takes the count from 1 to 0, which closes the session and unregisters its
    // tag.
    manager.releaseConnection(peer);
    QCOMPARE(manager.getTerminalCount(peer), 0);
    QVERIFY(!manager.hasConnection(peer));
    QVERIFY(!manager.getExistingConnection(peer));
    QVERIFY(!f->app().container().isRegistered<FFI>(tag));
    // Readable only because the pointers in held keep the object alive after the manager let it
    // go.
    QVERIFY(held.front()->closed);

    // A stored object that was closed meanwhile is replaced, its count starting again.
    auto first = manager.getConnection(peer, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString());
    manager.getConnection(peer, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString());
    // Sets the flag without a release, so the count stays at 2 although the connection no longer
    // counts as present.
    first->closed = true;
    QVERIFY(!manager.hasConnection(peer));
    QCOMPARE(manager.getTerminalCount(peer), 2);
    auto second = manager.getConnection(peer, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString());
    QVERIFY(second != first);
    QCOMPARE(manager.getTerminalCount(peer), 1);
    // One release is enough: the replacement started at 1, and the two holds on the closed object
    // were dropped with it.
    manager.releaseConnection(peer);
  }

  void viewRunsTheDemoPeersShell() {
    TerminalConnectionManager& manager = TerminalConnectionManager::of(f->app());
    const QString peer = QStringLiteral("100200300");
    std::shared_ptr<FFI> ffi = manager.getConnection(peer, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString());
    auto model = std::make_shared<TerminalModel>(*ffi, 1);
    ffi->registerTerminalModel(1, model);
    bool closed = false;
    model->onTerminalClosed = [&closed] { closed = true; };

    // Declared after the model, so the view is destroyed before the terminal it shows.
    TerminalView view(model->terminal(), model->terminalController());
    view.resize(640, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY_WITH_TIMEOUT(model->isOpened(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*model, QStringLiteral("$")), 10000); // the prompt

    // The echoed command holds 6*7 and not 42, so a row reading 42 can only be the shell's output.
    QTest::keyClicks(&view, QStringLiteral("echo $((6*7))"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(TerminalEmulator::TestAccess::screenText(model->terminal()).contains(QStringLiteral("\n42\n")), 10000);
    // 42 is painted: its row holds text-coloured pixels.
    const QImage image = view.grab().toImage();
    // The search has no bound of its own; it ends because the wait above has already seen 42 alone
    // on a row.
    int line = 0;
    while (TerminalEmulator::TestAccess::lineText(model->terminal(), line) != QLatin1String("42")) ++line;
    const int top = TerminalView::TestAccess::padding(view).top() + (line - (model->terminal().lineCount() - model->terminal().rows())) *
                                               TerminalEmulator::TestAccess::cellHeight(model->terminal());
    // Counts bright pixels, as light text on a dark ground gives; four cells' width leaves room
    // for the left padding beside the two digits.
    int lit = 0;
    for (int y = top; y < top + TerminalEmulator::TestAccess::cellHeight(model->terminal()); ++y)
      for (int x = 0; x < 4 * TerminalEmulator::TestAccess::cellWidth(model->terminal()); ++x)
        lit += qGray(image.pixel(x, y)) > 128 ? 1 : 0;
    QVERIFY(lit > 10);

    view.resize(500, 200);
    // Read straight after the resize, so the emulator must take its new size at once, without an
    // event loop turn.
    const int rows = model->terminal().rows();
    const int cols = model->terminal().cols();
    QTest::keyClicks(&view, QStringLiteral("stty size"));
    QTest::keyClick(&view, Qt::Key_Return);
    // stty prints rows before columns: 12 rows of 60 columns give a line "12 60".
    const QString size = QStringLiteral("\n%1 %2\n").arg(rows).arg(cols);
    // Only the check is repeated, not the command, so the new size has to reach the shell ahead of
    // the typed line.
    QTRY_VERIFY_WITH_TIMEOUT(TerminalEmulator::TestAccess::screenText(model->terminal()).contains(size), 10000);

    QTest::keyClicks(&view, QStringLiteral("exit 3"));
    QTest::keyClick(&view, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    // Checked without waiting: the closing message must be on the screen by the time the callback
    // has run.
    QVERIFY(shows(*model, QStringLiteral("Terminal closed with exit code: 3")));
    // The id is taken out of the session before the model is disposed, and the session is released
    // last.
    ffi->unregisterTerminalModel(1);
    model->dispose();
    manager.releaseConnection(peer);
  }
};

BRISEN_TEST_MAIN(TestTerminalSession)
#include "test_terminal_session.moc"
