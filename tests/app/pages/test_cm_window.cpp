// The connection manager's window, started as "--cm" against the stand-in core, whose clients come
// and go as the test plays them: tabs and badges, the side page by width, the selection, the close
// rules, the guard against the remote side, and a whole session from request to the window's end.
#include "widgets/chat_page.h"
#include "widgets/common_elements.h"
#include "desktop/pages/server_page.h"
#include "desktop/pages/server_page_control_panel.h"
#include "desktop/pages/server_page_file_log.h"
#include "desktop/widgets/tabbar_widget.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "bridge_fixture.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <uiengine/view.h>

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <climits>
#include <memory>

namespace {


struct CmWindow {
  CmWindow() : w(QStringList{QStringLiteral("--cm")}) {
    // The view fills its window, as the runner's does.
    auto* layout = new QVBoxLayout(&w.host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(w.host.findChild<uiengine::EngineView*>());
  }
  bool start() { return w.start(); }

  DesktopServerPage* page() const { return w.host.findChild<DesktopServerPage*>(); }
  ConnectionManager* cm() const {
    DesktopServerPage* p = page();
    return p ? DesktopServerPage::TestAccess::connectionManager(*p) : nullptr;
  }
  FFI& ffi() { return w.app->globalFFI(); }
  ServerModel& server() { return ffi().serverModel(); }
  std::vector<TabWidget*> tabs() const { return ConnectionManager::TestAccess::tabs(*cm())->tabList()->tabs(); }
  QStringList tabLabels() const {
    QStringList out;
    for (TabWidget* tab : tabs()) out << tab->findChild<QLabel*>(QStringLiteral("tabLabel"))->text();
    return out;
  }
  // The tab's unread count as its badge shows it; 0 while hidden.
  int badgeOf(int index) const {
    const auto all = tabs();
    if (index >= int(all.size())) return -1;
    QWidget* badge = all[size_t(index)]->findChild<QWidget*>(QStringLiteral("unreadBadge"));
    if (!badge) return -1;
    return badge->isVisibleTo(all[size_t(index)]) ? badge->toolTip().toInt() : 0;
  }
  // The selected client's page once the page view shows it (it follows the selection a little later).
  QWidget* shownPanel() {
    const DesktopTabState& state = server().tabController.state().value();
    if (state.selected < 0 || state.selected >= int(state.tabs.size())) return nullptr;
    auto* page = qobject_cast<QWidget*>(state.tabs[size_t(state.selected)].page.data());
    return page && page == DesktopTab::TestAccess::currentPage(*ConnectionManager::TestAccess::tabs(*cm())) ? page : nullptr;
  }
  template <class T> T* inShownPanel(const char* name) {
    QWidget* panel = shownPanel();
    if (!panel) return nullptr;
    for (T* found : panel->findChildren<T*>(QLatin1String(name)))
      if (found->isVisibleTo(panel)) return found;
    return nullptr;
  }

  DialogWindow w;
};

} // namespace

class TestCmWindow : public QObject {
  Q_OBJECT
  StandInCore core;
  std::unique_ptr<CmWindow> cm;

  Json cmLog() { return Json::parse(core.cmLog(), nullptr, false); }
  bool logged(const char* json) {
    const Json wanted = Json::parse(json);
    return waitUntil([&] {
      for (const Json& call : cmLog())
        if (call == wanted) return true;
      return false;
    });
  }
  bool play(const char* steps) { return core.cmPlay(steps); }
  std::vector<std::string> m_options; // set by the test: cleared after it
  // Starts the window with the local options set first (the page reads them as it is built).
  bool startWith(std::initializer_list<std::pair<const char*, const char*>> options = {}) {
    {
      BridgeWindow setter(core);
      for (const auto& [key, value] : options) {
        await(setter.bridge().mainSetLocalOption(QString::fromLatin1(key), QString::fromLatin1(value)));
        m_options.emplace_back(key);
      }
    }
    cm = std::make_unique<CmWindow>();
    return cm->start();
  }

private slots:
  void init() { core.reset(); }
  void cleanup() {
    cm.reset();
    if (!m_options.empty()) {
      BridgeWindow setter(core);
      for (const std::string& key : m_options) await(setter.bridge().mainSetLocalOption(QString::fromStdString(key), QString()));
      m_options.clear();
    }
    core.reset();
  }

  void wholeSessionFromRequestToTheWindowsEnd() {
    QVERIFY(startWith());
    QVERIFY(ConnectionManager::TestAccess::emptyView(*cm->cm())->isVisibleTo(cm->cm())); // the window itself hides while empty
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300"}}])"));
    QTRY_COMPARE(cm->tabLabels(), QStringList{"Ana"});
    // The poll may find the core a client ahead of its events and read the list again, which builds
    // the pages anew: the request is looked at once that has settled.
    const int64_t polls = core.calls("cm_check_clients_length");
    QTRY_VERIFY(core.calls("cm_check_clients_length") > polls); // a poll step since, run to its end
    core.drain();
    QLabel* title = nullptr;
    QVERIFY(waitUntil([&] {
      for (QLabel* label : cm->shownPanel()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Ana quer acessar")) title = label;
      return title != nullptr;
    }));

    QPushButton* accept = nullptr;
    QVERIFY(waitUntil([&] { return (accept = cm->inShownPanel<QPushButton>("acceptButton")) != nullptr; }));
    QTest::mouseClick(accept, Qt::LeftButton);
    QVERIFY(logged(R"({"op":"cm_login_res","id":1,"res":true})"));
    QTRY_COMPARE(cm->inShownPanel<QLabel>("clientState") ? cm->inShownPanel<QLabel>("clientState")->text() : QString(),
                 QStringLiteral("Connected"));
    QTRY_VERIFY(cm->w.host.isMinimized());

    // A message from Ana opens the chat beside her card.
    QVERIFY(play(R"([{"chat": [1, "Olá"]}])"));
    QTRY_COMPARE(cm->w.host.width(), 700);
    ChatPage* chat = nullptr;
    QVERIFY(waitUntil([&] { return (chat = ConnectionManager::TestAccess::sidePage(*cm->cm()) ? ConnectionManager::TestAccess::sidePage(*cm->cm())->findChild<ChatPage*>() : nullptr); }));
    QTRY_VERIFY(ChatPage::TestAccess::rows(*chat)->rowCount() >= 2);
    QCOMPARE(
        ChatPage::TestAccess::rows(*chat)->index(ChatPage::TestAccess::rows(*chat)->rowCount() - 1).data().toString(),
        QStringLiteral("Olá"));
    ChatPage::TestAccess::input(*chat)->setFocus();
    QTest::keyClicks(ChatPage::TestAccess::input(*chat), QStringLiteral("tudo bem"));
    QTest::keyClick(ChatPage::TestAccess::input(*chat), Qt::Key_Return);
    QVERIFY(logged(R"({"op":"cm_send_chat","id":1,"text":"tudo bem"})"));

    // Bruno sends files; his log grows while Ana is shown, and his badge counts it.
    QVERIFY(play(R"([{"add": {"name": "Bruno", "peer_id": "200300400", "is_file_transfer": true, "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), (QStringList{"Ana", "Bruno"}));
    ConnectionManager::TestAccess::tabs(*cm->cm())->tapTab(0);
    QTRY_COMPARE(cm->ffi().chatModel().currentKey().connId, int64_t(1));
    QVERIFY(play(R"([{"file_log": {"create_dir": {"connId": 2, "id": 1, "path": "/home/bruno/fotos", "dir": true}}}])"));
    QTRY_COMPARE(cm->badgeOf(1), 1);
    ConnectionManager::TestAccess::tabs(*cm->cm())->tapTab(1);
    QTRY_COMPARE(cm->badgeOf(1), 0);
    FileTransferLogPage* log = nullptr;
    QVERIFY(waitUntil([&] {
      return (log = ConnectionManager::TestAccess::sidePage(*cm->cm()) ? ConnectionManager::TestAccess::sidePage(*cm->cm())->findChild<FileTransferLogPage*>() : nullptr);
    }));
    QTRY_COMPARE(FileTransferLogPage::TestAccess::model(*log).rowCount(), 1);
    QVERIFY(FileTransferLogPage::TestAccess::list(*log).isVisibleTo(log));

    QVERIFY(play(R"([{"remove": 1}, {"remove": 2}])"));
    QTRY_COMPARE(core.calls("session_close"), int64_t(1)); // the window's end closes its session
    QTRY_VERIFY(!cm->w.host.isVisible());
  }

  // A language change builds the page anew; the clients' tabs and pages stay with the window.
  void aLanguageChangeKeepsTheClients() {
    QVERIFY(startWith());
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300"}}])"));
    QTRY_COMPARE(cm->tabLabels(), QStringList{"Ana"});
    QTRY_VERIFY(cm->shownPanel());
    QPointer<DesktopServerPage> before = cm->page();
    QVERIFY(core.post(core.lastPort("start_global_event_stream"), Json::array({0, R"({"name":"language"})"}).dump()));
    QTRY_VERIFY(!before);
    QVERIFY(cm->page());
    QCOMPARE(cm->tabLabels(), QStringList{"Ana"});
    QTRY_VERIFY(cm->shownPanel() && cm->shownPanel()->isVisible());
    QVERIFY(cm->page()->isAncestorOf(cm->shownPanel()));
  }

  void pageViewSharesTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("side"); // 0: none
    // The window's border takes one pixel on each side.
    QTest::newRow("with side page") << 702 << 300 << 400;
    QTest::newRow("a little short") << 692 << 290 << 400;
    QTest::newRow("wider") << 762 << 300 << 460;
    QTest::newRow("panel only") << 302 << 300 << 0;
  }
  void pageViewSharesTheWidth() {
    QFETCH(int, width);
    QFETCH(int, panel);
    QFETCH(int, side);
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), QStringList{"Ana"});
    await(cm->w.app->windowManager().setSize(QSize(width, 490))); // the window is not resizable by hand
    QTRY_COMPARE(ConnectionManager::TestAccess::clientPanel(*cm->cm())->width(), panel);
    QWidget* sidePage = ConnectionManager::TestAccess::sidePage(*cm->cm());
    QCOMPARE(sidePage ? sidePage->width() : 0, side);
    if (sidePage) QVERIFY(sidePage->findChild<ChatPage*>()); // a remote client's side page is its chat
  }

  void selectingATabMakesItsClientCurrent() {
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}},
                     {"add": {"name": "Bruno", "peer_id": "200300400", "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), (QStringList{"Ana", "Bruno"}));
    ConnectionManager::TestAccess::tabs(*cm->cm())->tapTab(1);
    QTRY_COMPARE(cm->ffi().chatModel().currentKey().peerId, QStringLiteral("200300400"));
    // Without unread messages the side page stays closed.
    core.drain();
    QCOMPARE(cm->w.host.width(), 300);

    // Ana wrote while the user typed to Bruno: her badge counts; selecting her clears it and opens
    // her chat.
    cm->server().clientById(1)->unreadChatMessageCount.set(2);
    QTRY_COMPARE(cm->badgeOf(0), 2);
    ConnectionManager::TestAccess::tabs(*cm->cm())->tapTab(0);
    QTRY_COMPARE(cm->badgeOf(0), 0);
    QTRY_COMPARE(cm->w.host.width(), 700);
    QTRY_VERIFY(ConnectionManager::TestAccess::sidePage(*cm->cm()) && ConnectionManager::TestAccess::sidePage(*cm->cm())->findChild<ChatPage*>());
    QCOMPARE(cm->ffi().chatModel().currentKey().connId, int64_t(1));
    QTRY_VERIFY(cm->w.host.windowTitle().contains(QStringLiteral("100200300")));

    // A key that is no number, or no client's, changes nothing.
    cm->cm()->onTabSelected(QStringLiteral("abc"));
    cm->cm()->onTabSelected(QStringLiteral("99"));
    QCOMPARE(cm->ffi().chatModel().currentKey().connId, int64_t(1));
  }

  // The close question in the 300 wide window shows its check box's whole text, wrapped where a
  // line would not fit, and the box inside the window.
  void closeQuestionShowsItsWholeText() {
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}},
                     {"add": {"name": "Bruno", "peer_id": "200300400", "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), (QStringList{"Ana", "Bruno"}));
    await(cm->w.app->windowManager().setSize(QSize(300, 490)));
    QTRY_COMPARE(cm->w.host.width(), 300);
    ConnectionManager::TestAccess::tabs(*cm->cm())->closeByButton();
    QTRY_VERIFY(cm->w.top());
    auto* box = cm->w.top()->findChild<QCheckBox*>(QStringLiteral("confirmClosingTabs"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Confirm before closing multiple tabs"));
    QTRY_VERIFY(box->isVisible() && box->width() > 0);
    // The whole box is in sight: in the dialog's body, which does not scroll to show it.
    auto* scroll = cm->w.top()->findChild<QAbstractScrollArea*>(QStringLiteral("dialogScroll"));
    QVERIFY(scroll);
    const QRect boxInView(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size());
    QVERIFY2(scroll->viewport()->rect().contains(boxInView),
             qPrintable(QStringLiteral("box at %1,%2 %3x%4 in a body of %5x%6")
                            .arg(boxInView.x()).arg(boxInView.y()).arg(boxInView.width()).arg(boxInView.height())
                            .arg(scroll->viewport()->width()).arg(scroll->viewport()->height())));
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(cm->w.host.rect().contains(QRect(box->mapTo(&cm->w.host, QPoint(0, 0)), box->size())));
    // And as high as its text needs at its width, which here takes two lines.
    QStyleOptionButton option;
    option.initFrom(box);
    const int textWidth = box->width() - box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) -
                          box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
    const QRect needed = box->fontMetrics().boundingRect(QRect(0, 0, textWidth, INT_MAX), Qt::TextWordWrap, box->text());
    QVERIFY2(box->height() >= needed.height(),
             qPrintable(QStringLiteral("%1 high for %2 of text").arg(box->height()).arg(needed.height())));
    QVERIFY(needed.height() > box->fontMetrics().height());
    buttonNamed(cm->w.top(), QStringLiteral("Cancel"))->click();
    QTRY_VERIFY(!cm->w.top());
  }

  void closeButtonRules_data() {
    QTest::addColumn<int>("clients");
    QTest::addColumn<QString>("confirm"); // "enable-confirm-closing-tabs"
    QTest::addColumn<bool>("asks");
    QTest::newRow("one tab never asks") << 1 << "" << false;
    QTest::newRow("three tabs, confirming off") << 3 << "N" << false;
    QTest::newRow("three tabs ask") << 3 << "" << true;
  }
  void closeButtonRules() {
    QFETCH(int, clients);
    QFETCH(QString, confirm);
    QFETCH(bool, asks);
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"},
                       {"enable-confirm-closing-tabs", confirm.toLatin1().constData()}}));
    for (int i = 0; i < clients; ++i)
      QVERIFY(play(R"([{"add": {"name": "c", "peer_id": "100200300", "authorized": true}}])"));
    QTRY_COMPARE(int(cm->tabs().size()), clients);
    ConnectionManager::TestAccess::tabs(*cm->cm())->closeByButton();
    if (asks) {
      QTRY_VERIFY(cm->w.top());
      QCOMPARE(core.calls("session_close"), int64_t(0));
      QAbstractButton* cancel = buttonNamed(cm->w.top(), QStringLiteral("Cancel"));
      QVERIFY(cancel);
      cancel->click();
      core.drain();
      QVERIFY(cm->w.host.isVisible()); // answered no: the window stays
      QCOMPARE(core.calls("session_close"), int64_t(0));
      ConnectionManager::TestAccess::tabs(*cm->cm())->closeByButton();
      QTRY_VERIFY(cm->w.top());
      buttonNamed(cm->w.top(), QStringLiteral("OK"))->click();
    }
    // Every client's connection ends before the window goes.
    QTRY_COMPARE(core.calls("session_close"), int64_t(1));
    QTRY_VERIFY(!cm->w.host.isVisible());
    int closed = 0;
    for (const Json& call : cmLog()) closed += call["op"] == "cm_close_connection" ? 1 : 0;
    QCOMPARE(closed, clients);
  }

  void closeOnADisconnectedClient() {
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}},
                     {"add": {"name": "Bruno", "peer_id": "200300400", "authorized": true}},
                     {"disconnect": 1}, {"disconnect": 2}])"));
    QTRY_COMPARE(cm->tabLabels(), (QStringList{"Ana", "Bruno"}));
    // Bruno's tab, chosen: which one ends up selected by itself depends on whether the window first
    // heard of him from his event or from a refresh of the list (which keeps the selection).
    ConnectionManager::TestAccess::tabs(*cm->cm())->tapTab(1);
    QPushButton* close = nullptr;
    QVERIFY(waitUntil([&] { return (close = cm->inShownPanel<QPushButton>("closeButton")) != nullptr; }));
    QTest::mouseClick(close, Qt::LeftButton);
    // With another client left, only the entry goes.
    QTRY_COMPARE(cm->tabLabels(), QStringList{"Ana"});
    core.drain();
    QVERIFY(cm->w.host.isVisible());
    QVERIFY(waitUntil([&] { return (close = cm->inShownPanel<QPushButton>("closeButton")) != nullptr; }));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!cm->w.host.isVisible());
    QTRY_COMPARE(core.calls("session_close"), int64_t(1));
  }

  void aFailedCloseStillClosesTheWindow() {
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), QStringList{"Ana"});
    core.scriptPosts("session_close", R"([[1, "E_CLOSE", "the session would not close", null]])");
    MessageLog log;
    await(cm->w.app->windowManager().close());
    QTRY_VERIFY(!cm->w.host.isVisible());
    // The refusal is logged when the core answers, which may come after the window is gone.
    QTRY_VERIFY(log.count(QStringLiteral("the session would not close")) >= 1);
    QVERIFY(logged(R"({"op":"cm_close_connection","id":1})"));
  }

  // A second over a tab shows its connection id: two tabs of one client, whose labels read the same
  // name, are told apart by it.
  void tabTooltipIsTheConnectionId() {
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}},
                     {"add": {"name": "Ana", "peer_id": "100200300", "is_file_transfer": true, "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), (QStringList{"Ana", "Ana"}));
    QStringList shown;
    for (TabWidget* tab : cm->tabs()) {
      QTest::mouseMove(tab, tab->rect().center());
      QTRY_VERIFY(QToolTip::isVisible() && QToolTip::text() == tab->key());
      shown << QToolTip::text();
      QTest::mouseMove(ConnectionManager::TestAccess::tabs(*cm->cm()), QPoint(100, 300)); // off the tabs
      QTRY_VERIFY(!QToolTip::isVisible());
    }
    QCOMPARE(shown, (QStringList{"1", "2"}));
  }

  void pointerOverTheTabsKeepsTheWindowUp() {
    QVERIFY(startWith({{"allow-remote-cm-modification", "Y"}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300", "authorized": true}}])"));
    QTRY_COMPARE(cm->tabLabels(), QStringList{"Ana"});
    QVERIFY(cm->server().minimisePending());
    MessageLog log;
    QTest::mouseMove(ConnectionManager::TestAccess::tabs(*cm->cm()), QPoint(150, 200));
    QTRY_VERIFY(!cm->server().minimisePending());
    QCOMPARE(log.count(QStringLiteral("CM hidden timer has been canceled")), 1);
    // A refresh of the list (the poll's, on a count that differs) lists the same authorised client:
    // it brings no minimise back.
    await(cm->server().updateClientState());
    QVERIFY(!cm->server().minimisePending());
    // Nothing minimises the window past the time the cancelled timer had: the window's own Qt
    // timers have no clock to drive by hand.
    QTest::qWait(ServerModel::kMinimiseMs + 200);
    QVERIFY(!cm->w.host.isMinimized());
  }

  void remoteClicksAreGuarded_data() {
    QTest::addColumn<QString>("allowRemote");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("remote changes allowed") << "Y" << false;
    QTest::newRow("remote changes not allowed") << "" << true;
  }
  void remoteClicksAreGuarded() {
    QFETCH(QString, allowRemote);
    QFETCH(bool, blocked);
    QVERIFY(startWith({{"allow-remote-cm-modification", allowRemote.toLatin1().constData()}}));
    QVERIFY(play(R"([{"add": {"name": "Ana", "peer_id": "100200300"}}])"));
    QPushButton* accept = nullptr;
    QVERIFY(waitUntil([&] { return (accept = cm->inShownPanel<QPushButton>("acceptButton")) != nullptr; }));
    QCOMPARE(qobject_cast<RemoteBlock*>(ConnectionManager::TestAccess::clientPanel(*cm->cm())) != nullptr, blocked);
    // With remote changes off, no key from the remote side reaches the panel's buttons.
    const auto buttons = ConnectionManager::TestAccess::clientPanel(*cm->cm())->findChildren<QPushButton*>();
    QVERIFY(!buttons.isEmpty());
    for (QPushButton* button : buttons) QCOMPARE(button->focusPolicy() == Qt::NoFocus, blocked);

    // Back at the front, both blocks are checked again (what they find is the remote block's own
    // business): the core is asked about the local mouse once for each.
    const int64_t checks = core.calls("main_check_mouse_time");
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    if (blocked) {
      QTRY_VERIFY(core.calls("main_check_mouse_time") >= checks + 2);
    } else {
      core.drain();
      QCOMPARE(core.calls("main_check_mouse_time"), checks);
    }
  }
};

BRISEN_TEST_MAIN(TestCmWindow)
#include "test_cm_window.moc"
