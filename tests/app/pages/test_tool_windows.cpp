// The file-transfer and port-forward windows as the main window launches them, against the stand-in
// core's demo peers: the first tab from the launch, the calls that add tabs (an open peer is
// selected, or only logged), "onDestroy", the other calls' empty replies, what closing a tab or the
// window asks first, and whole transfers: a file sent, a folder received and files dropped from
// the desktop.

#include "desktop/pages/file_manager_page.h"
#include "desktop/pages/file_manager_tab_page.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/pages/port_forward_tab_page.h"
#include "common/options.h"
#include "widgets/hover_tooltip.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog.h"
#include "widgets/dialog_manager.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/file_model.h"

#include "common/theme.h"
#include "icon_ink.h"
#include "message_log.h"
#include "remote_window_fixture.h"
#include "test_main.h"
#include "tooltip_clock.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QLabel>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QUrl>

namespace {

// Opens real file-transfer (type 2) and port-forward (type 4) windows on demo peers and drives
// them by method calls, widget events and direct changes to their models. A test builds a
// RemoteWindow, waits until its tab page reports started and, where it needs the panes, waits for
// the first listing of both sides. Most effects arrive through the event loop, so checks on them
// retry, while a plain compare marks what must already hold when the call returns. Counters of
// core and window calls run on, so a test reads or clears them just before the step it measures.
const QString kToolPeer = QStringLiteral("100200300");
const QString kToolOther = QStringLiteral("100200301");

// The extra text is pasted in before the closing brace, so it must start with a comma, as in ",
// \"audit\": {...}". Nothing is escaped: the id and the extra must already be fit for JSON.
std::string toolPeer(const QString& id, const std::string& extra = std::string()) {
  return "{\"id\": \"" + id.toStdString() + "\", \"platform\": \"Linux\", \"version\": \"1.4.2\"" + extra + "}";
}

// As with toolPeer, the extra goes inside the object and must bring its own leading comma:
// ",\"isRDP\":false" gives ...,"forceRelay":false,"isRDP":false}. Both placeholders are filled by
// one arg() call, so a percent sign in the peer is not expanded again.
QString toolLaunchOf(const QString& peer, const QString& extra = QString()) {
  return QStringLiteral("{\"type\":2,\"id\":\"%1\",\"password\":null,\"forceRelay\":false%2}").arg(peer, extra);
}

// Missing parent folders are made first, so a path such as "folder/b.txt" works in an empty
// directory. A QVERIFY that fails here marks the test as failed but returns only from this helper,
// so the caller runs on. The bytes are flushed when the file object goes out of scope, before the
// caller continues.
void writeToolFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A file that can't be opened gives a marker instead of an empty array, so a retrying compare can
// poll for a file that has not arrived yet and an absent file differs from an empty one.
QByteArray readToolFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Looks in the side's current listing, not on the disk, so it turns true only once the pane has
// listed the folder with that file in it.
bool toolSideLists(FileController& side, const QString& name) {
  for (const EntryPtr& e : side.directory().entries)
    if (e->name == name) return true;
  return false;
}

// Gives the listing's own entry, which is what selectedItems() is fed with, or null when the name
// is not listed. After a new listing the entry should be looked up again.
EntryPtr toolEntryNamed(FileController& side, const QString& name) {
  for (const EntryPtr& e : side.directory().entries)
    if (e->name == name) return e;
  return nullptr;
}

// The dialog on top of a page that is its session's overlay.
CustomAlertDialog* toolPageDialog(QWidget* page) {
  // Of several visible overlays the last child wins, which for sibling widgets is the topmost.
  // Only direct children of the page count. A null page or no dialog gives null, so the result can
  // be polled both for a dialog appearing and for it going away.
  CustomAlertDialog* top = nullptr;
  if (!page) return top;
  for (auto* entry : page->findChildren<DialogOverlayEntry*>(QString(), Qt::FindDirectChildrenOnly))
    if (entry->isVisible())
      if (auto* frame = entry->findChild<CustomAlertDialog*>()) top = frame;
  return top;
}

} // namespace

// The core and the demo peers come from the base class and are shared by the tests, while each
// test builds its own window on the stack, which is torn down when the test returns.
class TestToolWindows : public RemotePageTestBase {
  Q_OBJECT

  FileManagerPage* filePage(RemoteWindow& w, const QString& peer) {
    // The cast gives null when the tab's page is of another kind, so callers check the result or
    // pass it to filesReady, which copes with null.
    return qobject_cast<FileManagerPage*>(w.toolTabs().page(peer));
  }
  // Both sides of the peer's file transfer have their first listing.
  bool filesReady(FileManagerPage* page) {
    // An empty directory path stands for "not listed yet". The page and its model are tested
    // before the controllers are touched, and the model is read afresh on each try because it may
    // not exist at first. With a null page the condition can't come true and the result is false.
    return waitUntil(
        [&] {
          return page && FileManagerPage::TestAccess::model(*page) && !FileManagerPage::TestAccess::model(*page)->remoteController().directory().path.isEmpty() &&
                 !FileManagerPage::TestAccess::model(*page)->localController().directory().path.isEmpty();
        },
        10000);
  }

private slots:
  void initTestCase() { startCore(); }
  // Runs before each test and each data row, so options and tabs are tried against the same two
  // peers. If it fails, Qt Test skips the test function itself.
  void init() { QVERIFY(resetWithPeers({toolPeer(kToolPeer), toolPeer(kToolOther)})); }

  void theFirstTabComesFromTheLaunch() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    QCOMPARE(w.toolTabs().keys(), QStringList{kToolPeer});
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(page);
    // The session is registered in the container under "ft_" plus the peer's id, here
    // "ft_100200300". theLastTabTakesTheWindowAndTheSession waits for the same tag to disappear.
    QVERIFY(w.app().container().isRegistered<FFI>(QStringLiteral("ft_") + kToolPeer));
    QVERIFY(filesReady(page));
    // The remote pane's badge asked the core once it was built and once the peer was known.
    QTRY_COMPARE(FileManagerView::TestAccess::shownPlatform(*FileManagerPage::TestAccess::remotePane(*page)), QStringLiteral("Linux"));
    QVERIFY(FileManagerView::TestAccess::platformQueries(*FileManagerPage::TestAccess::remotePane(*page)) <= 2);
  }

  void aCallForAnOpenPeerSelectsItsTab() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    // A peer without a tab gets a new one at the end, and that tab is selected: the index goes
    // from 0 to 1. The call itself replies null.
    QVERIFY(w.call(QStringLiteral("new_file_transfer"), toolLaunchOf(kToolOther)).isNull());
    QCOMPARE(w.toolTabs().keys(), (QStringList{kToolPeer, kToolOther}));
    QCOMPARE(w.toolTabs().controller().state().value().selected, 1);
    // Counted after the second tab was opened, so only the focusing caused by the repeated call
    // can raise it.
    const int focusesBefore = w.plugin.count(QStringLiteral("control:focus"));
    FileManagerPage* first = filePage(w, kToolPeer);
    w.call(QStringLiteral("new_file_transfer"), toolLaunchOf(kToolPeer));
    QCOMPARE(w.toolTabs().keys(), (QStringList{kToolPeer, kToolOther}));
    QCOMPARE(w.toolTabs().controller().state().value().selected, 0);
    QCOMPARE(filePage(w, kToolPeer), first); // the same page and session
    QTRY_VERIFY(w.plugin.count(QStringLiteral("control:focus")) > focusesBefore);
  }

  void aPortForwardCallForAnOpenPeerOnlyLogs() {
    // The launch of a port-forward window carries "isRDP" as well, which is why the window gets
    // the extra text here and in the other type 4 tests.
    RemoteWindow w(4, kToolPeer, QSize(900, 600), QStringLiteral(",\"isRDP\":false"));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    QVERIFY(qobject_cast<PortForwardPage*>(w.toolTabs().page(kToolPeer)));
    w.call(QStringLiteral("new_port_forward"), toolLaunchOf(kToolOther, QStringLiteral(",\"isRDP\":false")));
    QCOMPARE(w.toolTabs().controller().state().value().selected, 1);
    // Created just before the repeated call, so that the count of exactly one belongs to that
    // call.
    MessageLog log;
    w.call(QStringLiteral("new_port_forward"), toolLaunchOf(kToolPeer, QStringLiteral(",\"isRDP\":false")));
    QCOMPARE(log.count(QStringLiteral("port forward 100200300 exists")), 1);
    QCOMPARE(w.toolTabs().keys(), (QStringList{kToolPeer, kToolOther}));
    // The call named the peer at index 0, yet the selection stays on 1. The file-transfer window
    // in the test above does the opposite and moves to the open tab.
    QCOMPARE(w.toolTabs().controller().state().value().selected, 1);
    // A launch without "isRDP" is refused and adds nothing.
    QVERIFY_THROWS_EXCEPTION(std::exception, w.call(QStringLiteral("new_port_forward"), toolLaunchOf(QStringLiteral("100200302"))));
    // Still the two tabs from before: the refused launch threw without leaving a half-made tab
    // behind.
    QCOMPARE(w.toolTabs().controller().length(), 2);
  }

  void onDestroyEmptiesWithoutClosing() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    // Drops what the start of the window logged, so the zero counts below speak only of onDestroy.
    w.plugin.log.clear();
    QVERIFY(w.call(QStringLiteral("onDestroy")).isNull());
    QCOMPARE(w.toolTabs().controller().length(), 0);
    // A check that something did not happen proves little while work is pending, so the core is
    // drained before the hide and close counts are read.
    core.drain();
    QCOMPARE(w.plugin.count(QStringLiteral("control:hide")), 0);
    QCOMPARE(w.plugin.count(QStringLiteral("control:close")), 0);
  }

  void otherCallsReplyEmpty_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("argument");
    // Two window types by three methods make six rows, and each row opens a window of its own.
    for (int type : {2, 4}) {
      const QString kind = type == 2 ? QStringLiteral("file transfer ") : QStringLiteral("port forward ");
      // The columns are of type QString, but a plain literal can be streamed into them: Qt Test
      // stores it as a QString.
      QTest::newRow(qPrintable(kind + "active_session")) << type << "active_session" << kToolPeer;
      QTest::newRow(qPrintable(kind + "get_remote_list")) << type << "get_remote_list" << QString();
      QTest::newRow(qPrintable(kind + "unknown")) << type << "no_such_method" << QString();
    }
  }
  void otherCallsReplyEmpty() {
    QFETCH(int, type);
    QFETCH(QString, method);
    QFETCH(QString, argument);
    RemoteWindow w(type, kToolPeer, QSize(1000, 700), type == 4 ? QStringLiteral(",\"isRDP\":false") : QString());
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    QVERIFY(w.call(method, argument).isNull());
    // The tab from the launch is still the only one, so these calls neither add nor remove a tab.
    QCOMPARE(w.toolTabs().controller().length(), 1);
  }

  // One file-transfer tab whose peer is recorded by an audit server: cancelling the note keeps it.
  void closingAskForTheNoteFirst() {
    // Resets the peers a second time, after init(), so that this peer carries the audit entry. It
    // has to come before the window opens, as the session starts with the launch.
    QVERIFY(resetWithPeers({toolPeer(kToolPeer, ", \"audit\": {\"conn\": \"http://audit.test\", \"guid\": \"g-1\"}")}));
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    QVERIFY(filesReady(filePage(w, kToolPeer)));
    // Waited for, so that the option is stored before the first attempt to close reads it.
    await(mainSetLocalBoolOption(w.app(), QStringLiteral("allow-ask-for-note"), true));
    // The downcast holds because a window of type 2 has the file-transfer tab page. closeTab is
    // called through this type.
    auto& state = static_cast<FileManagerTabPageState&>(w.toolTabs());
    FileManagerPage* page = filePage(w, kToolPeer);
    // Not awaited: the answer depends on a dialog that this test has to find and dismiss itself,
    // so waiting here would stall. settle() hands back a record whose done and value are filled in
    // later.
    auto answer = settle(state.handleWindowCloseButton());
    QTRY_VERIFY(toolPageDialog(page));
    QTest::keyClick(toolPageDialog(page), Qt::Key_Escape); // cancels the closing
    QTRY_VERIFY(answer->done);
    // False means that the window must not close, and the tab count below shows that nothing was
    // taken away before the question was answered.
    QCOMPARE(*answer->value, false);
    QCOMPARE(w.toolTabs().controller().length(), 1);
    // The tab's own close control asks the same.
    QTRY_VERIFY(!toolPageDialog(page));
    // Started only after the first dialog is gone. Otherwise the next wait could find the old
    // dialog and the Escape would go to the wrong one.
    auto closed = settle(state.closeTab(kToolPeer));
    QTRY_VERIFY(toolPageDialog(page));
    QTest::keyClick(toolPageDialog(page), Qt::Key_Escape);
    QTRY_VERIFY(closed->done);
    QCOMPARE(*closed->value, false);
    QCOMPARE(w.toolTabs().controller().length(), 1);
  }

  // The close question answered No: the file list the user was in has the keys again.
  void keysGoBackToTheFileListAfterTheCloseQuestion() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    w.call(QStringLiteral("new_file_transfer"), toolLaunchOf(kToolOther));
    // With two tabs open and this option on, closing the window asks first.
    // severalTabsCloseAsTheOptionSays covers the same two tabs with the option off.
    await(mainSetLocalBoolOption(w.app(), QStringLiteral("enable-confirm-closing-tabs"), true));
    FileManagerPage* page = filePage(w, kToolOther);
    QVERIFY(filesReady(page));
    // Takes the first list found in the page. Which pane it belongs to doesn't matter, as the same
    // pointer is compared before and after the question.
    auto* list = page->findChild<QAbstractItemView*>(QStringLiteral("fileList"));
    QVERIFY(list);
    // Mouse events of an item view go to its viewport, while the focus goes to the view itself.
    // That is why the click and the focus check name different widgets.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    QVERIFY(w.window.askToClose());
    w.window.key(Qt::Key_Escape);
    // This question is a dialog of the window, found with window.top(), unlike the note dialog,
    // which lies over the page and is found with toolPageDialog.
    QVERIFY(waitUntil([&] { return w.window.top() == nullptr; }));
    QCOMPARE(w.toolTabs().controller().length(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
  }

  void severalTabsCloseAsTheOptionSays() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    w.call(QStringLiteral("new_file_transfer"), toolLaunchOf(kToolOther));
    await(mainSetLocalBoolOption(w.app(), QStringLiteral("enable-confirm-closing-tabs"), false));
    // With the option off the answer comes without any input: true, no dialog on the window and
    // both tabs gone.
    auto answer = settle(w.toolTabs().handleWindowCloseButton());
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, true);
    QVERIFY(!w.window.top());
    QCOMPARE(w.toolTabs().controller().length(), 0);
  }

  void aPortForwardWindowAlwaysCloses() {
    RemoteWindow w(4, kToolPeer, QSize(900, 600), QStringLiteral(",\"isRDP\":false"));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    w.call(QStringLiteral("new_port_forward"), toolLaunchOf(kToolOther, QStringLiteral(",\"isRDP\":false")));
    // Two tabs are open and no option is set here, and still the window closes without asking.
    auto answer = settle(w.toolTabs().handleWindowCloseButton());
    QTRY_VERIFY(answer->done);
    QCOMPARE(*answer->value, true);
    QVERIFY(!w.window.top());
    QCOMPARE(w.toolTabs().controller().length(), 0);
  }

  // A tab's icon is filled while selected and outlined otherwise, in both kinds of window.
  void tabIconsAreFilledOnlyWhenSelected_data() {
    QTest::addColumn<int>("windowType");
    QTest::addColumn<QString>("launchExtra");
    QTest::newRow("file transfer") << 2 << QString();
    QTest::newRow("port forward") << 4 << QStringLiteral(",\"isRDP\":false");
  }
  void tabIconsAreFilledOnlyWhenSelected() {
    QFETCH(int, windowType);
    QFETCH(QString, launchExtra);
    RemoteWindow w(windowType, kToolPeer, QSize(900, 600), launchExtra);
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    const TabInfo tab = w.toolTabs().controller().state().value().tabs.at(0);
    QVERIFY(tab.showsIcon());
    // Drawn the same way, the outline covers less than the filled shape.
    const auto coverage = [](const QIcon& icon) {
      // Pixels count when their alpha is above 128, about half opaque, so the faint edges left by
      // smoothing don't blur the difference between the two shapes.
      const QImage image = icon.pixmap(QSize(48, 48)).toImage();
      int covered = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 128;
      return covered;
    };
    const int filled = coverage(*tab.selectedIcon);
    const int outlined = coverage(*tab.unselectedIcon);
    // The filled icon must cover over a quarter more than the outline: with 400 outlined pixels it
    // needs more than 500. The test for zero keeps an empty icon from passing as a thin outline.
    QVERIFY2(outlined > 0 && filled > outlined * 5 / 4, qPrintable(QStringLiteral("%1 %2").arg(filled).arg(outlined)));
  }

  // The last tab closed through the controller closes (hides) the window; its session ends.
  void theLastTabTakesTheWindowAndTheSession() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 800));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    const QString tag = QStringLiteral("ft_") + kToolPeer;
    // Read before the tab is closed and only compared as "greater", so closes from earlier tests
    // don't matter.
    const int64_t closes = core.calls("session_close");
    w.plugin.log.clear();
    auto closed = settle(static_cast<FileManagerTabPageState&>(w.toolTabs()).closeTab(kToolPeer));
    QTRY_VERIFY(closed->done);
    QCOMPARE(*closed->value, true);
    // Waits for the session's object to leave the container before the close count is read, as the
    // count is compared without a retry.
    QTRY_VERIFY(!w.app().container().isRegistered<FFI>(tag));
    QVERIFY(core.calls("session_close") > closes);
    QTRY_VERIFY(w.plugin.count(QStringLiteral("control:hide")) > 0);
  }

  // The job list: the notice without jobs, a card per job by kind, Resume for a paused transfer,
  // and Delete taking the card at once and cancelling the job in the core.
  void jobCardsFollowTheirJobs() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 750));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    auto* notice = FileManagerPage::TestAccess::jobList(*page)->findChild<QLabel*>(QStringLiteral("noJobsText"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("No transfers in progress"));
    // The jobs are put straight into the controller instead of being started, so their kinds and
    // states are fixed and no transfer changes them during the test.
    JobController& jobs = *page->jobController();
    // With 40 of 100 finished, the card for a running job reads "40%". isRemote decides between
    // the two kinds of transfer: true shows as a download, false as an upload.
    const auto job = [](int id, JobType type, JobState state, bool remote, QString path) {
      auto j = std::make_shared<JobProgress>();
      j->id = id;
      j->type = type;
      j->state = state;
      j->isRemote = remote;
      j->path = std::move(path);
      j->totalSize = 100;
      j->finishedSize = 40;
      j->entryCount = 1;
      return j;
    };
    const QString longPath = QStringLiteral("/a/very/long/folder/name/that/does/not/fit/in/a/card/of/this/width/file.bin");
    // Setting the list replaces it whole, and the cards are expected in the same order as the
    // jobs: 901, 902, 903.
    jobs.jobs.set({job(901, JobType::transfer, JobState::paused, true, longPath),
                   job(902, JobType::transfer, JobState::inProgress, false, QStringLiteral("/up.bin")),
                   job(903, JobType::deleteFile, JobState::done, false, QStringLiteral("/gone.txt"))});
    QTRY_COMPARE(FileManagerPage::TestAccess::jobCards(*page).size(), size_t(3));
    std::vector<JobCard*> cards = FileManagerPage::TestAccess::jobCards(*page);
    QCOMPARE(JobCard::TestAccess::kind(*cards[0]), QStringLiteral("download"));
    QCOMPARE(JobCard::TestAccess::kind(*cards[1]), QStringLiteral("upload"));
    QCOMPARE(JobCard::TestAccess::kind(*cards[2]), QStringLiteral("delete"));
    QVERIFY(JobCard::TestAccess::showsResume(*cards[0]));
    QVERIFY(!JobCard::TestAccess::showsResume(*cards[1]));
    QVERIFY(JobCard::TestAccess::showsProgress(*cards[1]));
    QCOMPARE(JobCard::TestAccess::percentLine(*cards[1]), QStringLiteral("40%")); // no speed before the first report
    QVERIFY(!JobCard::TestAccess::showsProgress(*cards[0]));
    auto* shownPath = cards[0]->findChild<QLabel*>(QStringLiteral("jobPath"));
    QTRY_VERIFY(shownPath->text().startsWith(QStringLiteral("..."))); // once the card is laid out
    // The path is shortened at its front to fit the card. Once the three dots are cut off, the
    // rest must be a true ending of the full path, so the file name stays readable.
    QVERIFY(longPath.endsWith(shownPath->text().mid(3)));
    // Resting on the path or the status shows it whole, after half a second.
    for (const auto& [part, whole] : {std::pair{"jobPath", longPath}, {"jobStatus", JobCard::TestAccess::statusText(*cards[0])}}) {
      auto* label = cards[0]->findChild<QLabel*>(QString::fromLatin1(part));
      // Its own wait, not the style's.
      QVERIFY2(HoverTooltip::of(label) && HoverTooltip::TestAccess::delayMs(*HoverTooltip::of(label)) == 500, part);
      QWidget* top = label->window();
      // Moves the pointer to the corner first. That hides a tooltip left from the previous round
      // and makes the next move a fresh entry into the label.
      QTest::mouseMove(top->windowHandle(), QPoint(1, 1));
      QTRY_VERIFY(!QToolTip::isVisible());
      QElapsedTimer since;
      // The clock starts before the pointer moves, so the measured time covers the whole wait. The
      // check below allows 30 ms less than the 500 for timer inaccuracy.
      since.start();
      TooltipShownClock shown(since);
      QTest::mouseMove(top->windowHandle(), label->mapTo(top, QPoint(4, label->height() / 2)));
      QTRY_VERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), whole);
      QVERIFY2(shown.shownAfter && *shown.shownAfter >= 470, part);
    }
    QToolTip::hideText();

    const int64_t resumes = core.calls("session_resume_job");
    QTest::mouseClick(cards[0]->findChild<QWidget*>(QStringLiteral("resumeJob")), Qt::LeftButton);
    // The cards are fetched again here, not taken from the vector filled earlier, since a change
    // of the jobs may have replaced them.
    QTRY_VERIFY(!JobCard::TestAccess::showsResume(*(FileManagerPage::TestAccess::jobCards(*page)[0])));
    QTRY_COMPARE(core.calls("session_resume_job"), resumes + 1);

    const int64_t cancels = core.calls("session_cancel_job");
    // Card 1 belongs to job 902, the running upload. The job must be gone from the list as soon as
    // the click returns, while the card and the cancel call in the core may follow, which is why
    // only those are retried.
    QTest::mouseClick(FileManagerPage::TestAccess::jobCards(*page)[1]->findChild<QWidget*>(QStringLiteral("deleteJob")), Qt::LeftButton);
    QCOMPARE(jobs.jobs().size(), size_t(2));
    QVERIFY(!jobs.findJob(902));
    QTRY_COMPARE(FileManagerPage::TestAccess::jobCards(*page).size(), size_t(2));
    QTRY_COMPARE(core.calls("session_cancel_job"), cancels + 1);
    jobs.jobs.set({});
    // An empty list brings the notice back. The label is looked up anew because the one found at
    // the start may have been removed when the cards came.
    QTRY_VERIFY(FileManagerPage::TestAccess::jobList(*page)->findChild<QLabel*>(QStringLiteral("noJobsText")));
  }

  // A switch of the theme with the page built: its background and the icon of a card whose job
  // no longer reports take the new theme's colours.
  void thePageFollowsTheTheme() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 750));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    AppContext& app = w.app();
    const auto switchTo = [&app](Brightness brightness) {
      await(MyTheme::changeDarkMode(app, brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
    };
    // Starts from light so that both rounds of the loop are real changes: light to dark, then dark
    // to light.
    switchTo(Brightness::light);
    auto done = std::make_shared<JobProgress>();
    done->id = 905;
    done->type = JobType::transfer;
    done->state = JobState::done;
    done->isRemote = true;
    done->path = QStringLiteral("/done.bin");
    page->jobController()->jobs.set({done});
    QTRY_COMPARE(FileManagerPage::TestAccess::jobCards(*page).size(), size_t(1));
    // A guarded pointer, which turns null if the label is destroyed. The check inside the loop
    // thus proves that the icon was recoloured on the same label and not on a rebuilt card.
    QPointer<QLabel> kind = FileManagerPage::TestAccess::jobCards(*page)[0]->findChild<QLabel*>(QStringLiteral("jobKind"));
    QVERIFY(kind);
    for (Brightness next : {Brightness::dark, Brightness::light}) {
      switchTo(next);
      const ThemeData theme = MyTheme::theme(next);
      QCOMPARE(page->palette().color(QPalette::Window), theme.scaffoldBackground);
      QVERIFY(kind);
      // rgb() drops the alpha, so the ink is compared with the opaque form of the theme's colour.
      QCOMPARE(inkOf(kind->pixmap()), QColor(theme.tabBarLabelColor.rgb()));
    }
  }

  // Progress reports, as often as the core sends them, change a card's texts in place: the parts
  // stay the same widgets, so a tooltip waiting under the pointer still shows and a press on a
  // button lands; a pause shows Resume and drops the bar on the same card.
  void aCardFollowsItsProgressInPlace() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 750));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    JobController& jobs = *page->jobController();
    auto job = std::make_shared<JobProgress>();
    job->id = 911;
    job->type = JobType::transfer;
    job->state = JobState::inProgress;
    job->path = QStringLiteral("/a/folder/with/a/rather/long/name/up.bin");
    job->totalSize = 1000;
    job->entryCount = 1;
    jobs.jobs.set({job});
    QTRY_COMPARE(FileManagerPage::TestAccess::jobCards(*page).size(), size_t(1));
    JobCard* card = FileManagerPage::TestAccess::jobCards(*page).front();
    // isHidden() is used because it tells a part's own state, whatever its parents do. The guarded
    // pointers reveal parts that were deleted and made again.
    std::vector<std::pair<QPointer<QWidget>, bool>> parts; // and whether each was hidden
    for (QWidget* part : card->findChildren<QWidget*>()) parts.emplace_back(part, part->isHidden());
    QPointer<QLabel> path = card->findChild<QLabel*>(QStringLiteral("jobPath"));
    QVERIFY(path);

    // Changes the shared job in place and then notifies, since the controller holds the same
    // object. A speed of 2048 reads "2.00 KB/s", and 100 of 1000 reads "10%".
    const auto report = [&jobs, job](int64_t finished) {
      job->finishedSize = finished;
      job->speed = 2048;
      job->reported = true;
      jobs.notifyJobs();
    };
    report(100);
    QTRY_COMPARE(JobCard::TestAccess::percentLine(*card), QStringLiteral("10% 2.00 KB/s"));
    // Deletes now whatever was handed to deleteLater(). Without this a replaced part could still
    // be alive and its pointer would wrongly pass the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(FileManagerPage::TestAccess::jobCards(*page).front(), card);
    // Makes sure that the loop has something to check: with no parts found it would pass without
    // proving anything.
    QVERIFY(parts.size() >= 6);
    for (const auto& [part, hidden] : parts) {
      QVERIFY(part);
      QCOMPARE(part->isHidden(), hidden);
    }

    // The path's tooltip shows while reports keep coming.
    QWidget* top = path->window();
    QTest::mouseMove(top->windowHandle(), QPoint(1, 1));
    QTRY_VERIFY(!QToolTip::isVisible());
    // Each tick adds 10, from 100 up to at most 900, so the job stays unfinished however long the
    // tooltip takes.
    int64_t finished = 100;
    // Declared after the values its handler captures by reference, so it is destroyed before them
    // if a failing check leaves the test early.
    QTimer reports;
    reports.setInterval(100);
    QObject::connect(&reports, &QTimer::timeout, [&] { report(finished = std::min<int64_t>(finished + 10, 900)); });
    reports.start();
    QTest::mouseMove(top->windowHandle(), path->mapTo(top, QPoint(4, path->height() / 2)));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(path);
    QCOMPARE(QToolTip::text(), job->path);
    // At least one report arrived while the pointer was resting, so the tooltip did appear in
    // spite of updates.
    QVERIFY(finished > 100);
    reports.stop();
    QToolTip::hideText();

    job->state = JobState::paused;
    jobs.notifyJobs();
    QTRY_VERIFY(JobCard::TestAccess::showsResume(*card));
    QVERIFY(!JobCard::TestAccess::showsProgress(*card));
    QCOMPARE(FileManagerPage::TestAccess::jobCards(*page).front(), card);
    QVERIFY(path);
    job->state = JobState::inProgress;
    jobs.notifyJobs();
    QTRY_VERIFY(JobCard::TestAccess::showsProgress(*card));
    QVERIFY(!JobCard::TestAccess::showsResume(*card));

    // A report between the press and the release of Delete: the release lands on the pressed button.
    QPointer<QWidget> remove = card->findChild<QWidget*>(QStringLiteral("deleteJob"));
    QVERIFY(remove);
    // Press and release are sent separately with a report between them. A click counts only if
    // both reach the same living button, which a rebuilt card would prevent.
    QTest::mousePress(remove, Qt::LeftButton, {}, QPoint(14, 14));
    report(950);
    // Waits until the card shows the new report, 950 of 1000, so the update has surely happened
    // before the button is released.
    QTRY_COMPARE(JobCard::TestAccess::percentLine(*card), QStringLiteral("95% 2.00 KB/s"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(remove);
    QTest::mouseRelease(remove, Qt::LeftButton, {}, QPoint(14, 14));
    // Checked without a retry: the release itself removes the job, and only the card may go a
    // little later.
    QVERIFY(!jobs.findJob(911));
    QTRY_VERIFY(FileManagerPage::TestAccess::jobCards(*page).empty());
  }

  // The transfer button under the pointer: disabled without a selection, and a click per send.
  void theTransferButtonSendsEachSelection() {
    RemoteWindow w(2, kToolPeer, QSize(1300, 750));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    QTemporaryDir here;
    writeToolFile(here.filePath(QStringLiteral("a.txt")), "a");
    FileController& local = FileManagerPage::TestAccess::model(*page)->localController();
    QVERIFY(await(local.openDirectory(here.path())));
    QWidget* button = FileManagerView::TestAccess::transferButton(*FileManagerPage::TestAccess::localPane(*page));
    QVERIFY(!button->isEnabled());
    for (int i = 0; i < 2; ++i) {
      // Selected again in each round because a send clears the selection, as the last check in the
      // loop shows.
      local.selectedItems().add(toolEntryNamed(local, QStringLiteral("a.txt")));
      QVERIFY(button->isEnabled());
      const QPoint at = button->rect().center();
      // QTest delivers a click to the given widget even if another one covers it. Asking the
      // window which child lies at that point proves that a real pointer would hit the button too.
      QCOMPARE(w.window.host.childAt(button->mapTo(&w.window.host, at)), button);
      QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
      QTRY_COMPARE(FileManagerPage::TestAccess::jobCards(*page).size(), size_t(i + 1));
      QVERIFY(!button->isEnabled());
    }
  }

  // A file sent, a folder received, two files dropped: with the demo peer's folder as its disk.
  void filesTravelBothWays() {
    RemoteWindow w(2, kToolPeer, QSize(1400, 900));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    FileController& local = FileManagerPage::TestAccess::model(*page)->localController();
    FileController& remote = FileManagerPage::TestAccess::model(*page)->remoteController();
    const QString peerRoot = peers->peerFolder(kToolPeer.toStdString());
    // The peer's folder is emptied before use, so a file left by an earlier test can't make a
    // check pass.
    QDir(peerRoot).removeRecursively();
    QDir().mkpath(peerRoot);
    writeToolFile(peerRoot + QStringLiteral("/back/inner/deep.txt"), "deep");
    // Opened after the files were written, so the listing contains "back". The peer's "/" is its
    // folder on this disk, which lets the test read the results directly.
    QVERIFY(await(remote.openDirectory(QStringLiteral("/"))));
    QTemporaryDir here;
    writeToolFile(here.filePath(QStringLiteral("hello.txt")), "hello");
    QVERIFY(await(local.openDirectory(here.path())));

    // Send: the local selection goes into the remote pane's folder.
    FileManagerView* localPane = FileManagerPage::TestAccess::localPane(*page);
    QTRY_VERIFY(toolEntryNamed(local, QStringLiteral("hello.txt")));
    local.selectedItems().add(toolEntryNamed(local, QStringLiteral("hello.txt")));
    FileManagerView::TestAccess::pressTransfer(*localPane);
    // The selection is cleared by the press itself, not when the transfer ends.
    QVERIFY(local.selectedItems().items().empty());
    QTRY_COMPARE_WITH_TIMEOUT(readToolFile(peerRoot + QStringLiteral("/hello.txt")), QByteArray("hello"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!FileManagerPage::TestAccess::jobCards(*page).empty() &&
                                 JobCard::TestAccess::statusText(*FileManagerPage::TestAccess::jobCards(*page).front()).startsWith(QStringLiteral("Finished, 1/1 files")),
                             10000);
    QCOMPARE(JobCard::TestAccess::kind(*FileManagerPage::TestAccess::jobCards(*page).front()), QStringLiteral("upload"));
    QVERIFY(!JobCard::TestAccess::showsProgress(*(FileManagerPage::TestAccess::jobCards(*page).front())));
    // The test doesn't reopen the remote folder: the pane has to list the new file by itself once
    // the upload is through.
    QTRY_VERIFY_WITH_TIMEOUT(toolSideLists(remote, QStringLiteral("hello.txt")), 10000);

    // Receive a folder: it comes down whole.
    QTRY_VERIFY(toolEntryNamed(remote, QStringLiteral("back")));
    // The entry is looked up at the moment of use, because the remote pane has listed its folder
    // again since the upload.
    remote.selectedItems().add(toolEntryNamed(remote, QStringLiteral("back")));
    FileManagerView::TestAccess::pressTransfer(*FileManagerPage::TestAccess::remotePane(*page));
    QTRY_COMPARE_WITH_TIMEOUT(readToolFile(here.filePath(QStringLiteral("back/inner/deep.txt"))), QByteArray("deep"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(FileManagerPage::TestAccess::jobCards(*page).size() == 2 && JobCard::TestAccess::kind(*FileManagerPage::TestAccess::jobCards(*page)[1]) == QStringLiteral("download"),
                             10000);

    // Two files dropped on the remote pane: two uploads into the remote pane's folder.
    QTemporaryDir elsewhere;
    writeToolFile(elsewhere.filePath(QStringLiteral("one.txt")), "1");
    writeToolFile(elsewhere.filePath(QStringLiteral("two.txt")), "22");
    // The drop is taken by the pane's parent, so the events go there. The name check guards
    // against a change in the widget nesting.
    auto* drop = FileManagerPage::TestAccess::remotePane(*page)->parentWidget();
    QCOMPARE(drop->objectName(), QStringLiteral("dropArea"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("one.txt"))),
                  QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("two.txt")))});
    // The events are built by hand and sent directly, so no real drag by the platform is needed.
    // They only point to the mime data, which must therefore outlive both of them.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(drop, &dropped);
    QTRY_COMPARE_WITH_TIMEOUT(readToolFile(peerRoot + QStringLiteral("/one.txt")), QByteArray("1"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(readToolFile(peerRoot + QStringLiteral("/two.txt")), QByteArray("22"), 10000);
    // One upload, one folder received and two dropped files make four cards. New ones come last,
    // so indexes 2 and 3 are the dropped files in the order of their URLs.
    QTRY_COMPARE(FileManagerPage::TestAccess::jobCards(*page).size(), size_t(4));
    QCOMPARE(JobCard::TestAccess::kind(*FileManagerPage::TestAccess::jobCards(*page)[2]), QStringLiteral("upload"));
    QCOMPARE(JobCard::TestAccess::pathText(*(FileManagerPage::TestAccess::jobCards(*page)[3])), elsewhere.filePath(QStringLiteral("two.txt")));
  }

  // Drops: the local pane takes none; a missing file cancels the whole drop; a folder goes as one.
  void dropsOnThePanes() {
    RemoteWindow w(2, kToolPeer, QSize(1400, 900));
    QVERIFY(w.start());
    QTRY_VERIFY(ToolTabPageState::TestAccess::started(w.toolTabs()));
    FileManagerPage* page = filePage(w, kToolPeer);
    QVERIFY(filesReady(page));
    const QString peerRoot = peers->peerFolder(kToolPeer.toStdString());
    QDir(peerRoot).removeRecursively();
    QDir().mkpath(peerRoot);
    QVERIFY(await(FileManagerPage::TestAccess::model(*page)->remoteController().openDirectory(QStringLiteral("/"))));
    QTemporaryDir here;
    writeToolFile(here.filePath(QStringLiteral("a.txt")), "a");
    writeToolFile(here.filePath(QStringLiteral("folder/b.txt")), "b");
    // The flag tells which pane was hit, true for the local one, and the result is the number of
    // items sent, here none.
    QCOMPARE(page->handleDragDone({here.filePath(QStringLiteral("a.txt"))}, true), 0);
    // "a.txt" exists and could be sent alone, but "gone.txt" does not, so the result is 0 for
    // both. The empty card list below confirms that no job was started.
    QCOMPARE(page->handleDragDone({here.filePath(QStringLiteral("a.txt")), here.filePath(QStringLiteral("gone.txt"))}, false), 0);
    core.drain();
    QVERIFY(FileManagerPage::TestAccess::jobCards(*page).empty());
    // The same folder given twice counts once, so the result is 1. Its contents arrive under the
    // folder's own name.
    QCOMPARE(page->handleDragDone({here.filePath(QStringLiteral("folder")), here.filePath(QStringLiteral("folder"))}, false), 1);
    QTRY_COMPARE_WITH_TIMEOUT(readToolFile(peerRoot + QStringLiteral("/folder/b.txt")), QByteArray("b"), 10000);
  }
};

// The class has Q_OBJECT in a source file without a header, so the moc output has to be included
// here, after the full class definition.
BRISEN_TEST_MAIN(TestToolWindows)
#include "test_tool_windows.moc"
