/*
 * Runs a window of remote terminals shown as tabs: it opens them on launch, on calls from other
 * windows, on keys and from the tab menu, and ends their remote side when they close.
 * TerminalTabPageState holds the logic and TerminalTabPage the widgets; they meet in the app's
 * container. A tab key, the peer's id plus the terminal's number, ties tab, page, session and
 * model together. Calls from other windows wait until start() has emitted ready. The closing paths
 * are coroutines that check a QPointer to the state after waiting. Clipboard writes that need
 * consent go through a notice kept by the same state.
 */
#include "desktop/pages/terminal_tab_page.h"

#include "common/launch_arguments.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/dialog.h"
#include "widgets/dialog_registration.h"
#include "widgets/option_write.h"
#include "widgets/toast.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/remote_tab_page.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/pages/terminal_connection_manager.h"
#include "desktop/pages/terminal_page.h"
#include "widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "foundation/coroutine_with.h"
#include "foundation/json_text.h"
#include "foundation/owned_sleep.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/connect.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/tavrisol_terminal.h"
#include "models/terminal_model.h"
#include "plugins/casement/casement.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

using uiengine::MethodCall;
using uiengine::Value;

namespace {

using TerminalTabJson = nlohmann::ordered_json;

constexpr int kTerminalMenuItemHeight = 20;
constexpr int kTerminalMenuDividerHeight = 3;
constexpr QRgb kTerminalSelectedTabBorder = 0xFF0071FF;
constexpr int kTerminalNoticeIconSize = 24;
// Local option behind the clipboard notice: "Enable" stores "Y" and "Decline" stores "N".
const char* const kTerminalClipboardOption = "allow-terminal-clipboard-write";

// A tab key begins with the peer's id, so it goes through the same function as a bare id before it
// is logged.
QString terminalKeyText(const QString& key) { return loggablePeerId(key); }

// Counts down the remote closes of a close-all; its waiter finishes once all have ended.
struct TerminalCloseBatch {
  // Closes still running, plus one that closeAllTabs holds while it starts them.
  int remaining = 0;
  TerminalCallWaiter waiter;
  // Sets done before emitting, so code that looks at the flag after the signal, or that never
  // waited for it, sees the batch as ended.
  void oneDone() {
    if (--remaining > 0) return;
    waiter.done = true;
    emit waiter.finished();
  }
};

// Takes its arguments by value, so the coroutine owns the key and a share of the batch for as long
// as the close runs, even after closeAllTabs has stopped waiting.
QCoro::Task<void> runTerminalCleanupLogged(QCoro::Task<void> task, QString key, std::shared_ptr<TerminalCloseBatch> batch) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote()
        << QStringLiteral("[TerminalTabPage] Session cleanup failed for %1: %2").arg(terminalKeyText(key), QString::fromUtf8(e.what()));
  }
  // Reached after a failed close as well; without that, one failure would hold the batch until its
  // timeout.
  batch->oneDone();
}

// The clipboard notice's content: a copy icon, the tip and two text buttons.
class TerminalClipboardNoticeCard : public QFrame {
public:
  // asksPermission picks the pair of buttons: Decline and Enable when the user's answer is to be
  // stored, Dismiss and Copy to clipboard when the click concerns just this text. The card does
  // not act on clicks itself; showTerminalClipboardNotice connects them.
  TerminalClipboardNoticeCard(AppContext& app, bool asksPermission) {
    setObjectName(QStringLiteral("terminalClipboardNotice"));
    const ThemeData theme = MyTheme::of(app);
    setStyleSheet(QStringLiteral("QFrame#terminalClipboardNotice { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(theme.cardColor.name(QColor::HexArgb), MyTheme::color(app).border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("noticeIcon"));
    icon->setPixmap(tintedIcon(QIcon(QStringLiteral(":/assets/copy.svg")), theme.colorScheme.primary, kTerminalNoticeIconSize,
                               devicePixelRatioF()));
    row->addWidget(icon);
    auto* tip = new QLabel(translate(app, QStringLiteral("terminal-clipboard-write-tip")));
    tip->setObjectName(QStringLiteral("noticeText"));
    tip->setWordWrap(true);
    row->addWidget(tip, 1);
    negative = new QPushButton(translate(app, asksPermission ? QStringLiteral("Decline") : QStringLiteral("Dismiss")));
    negative->setObjectName(QStringLiteral("noticeNegative"));
    positive = new QPushButton(
        translate(app, asksPermission ? QStringLiteral("Enable") : QStringLiteral("Copy to clipboard")));
    positive->setObjectName(QStringLiteral("noticePositive"));
    for (QPushButton* button : {negative, positive}) {
      MyTheme::setButtonKind(*button, ButtonKind::text);
      button->setCursor(Qt::PointingHandCursor);
      button->setFocusPolicy(Qt::NoFocus); // the keys stay with the terminal
      row->addWidget(button);
    }
  }
  // Owned by the card as child widgets, because the row's layout gives them the card as parent.
  // They are public so that the state can connect and disable them.
  QPushButton* negative = nullptr;
  QPushButton* positive = nullptr;
};

} // namespace

// ---- TerminalTabPageState

TerminalTabPageState::TerminalTabPageState(AppContext& app)
    : m_app(app), m_frame(DesktopTabFrame::install(app, DesktopTabType::terminal)), m_controller(m_frame.sharedController()) {
  // The frame and its controller come first, since the callbacks below are set on them.
  DesktopTabController& tabs = controller();
  tabs.onSelected = [this](const QString& text) { onSelected(text); };
  tabs.onRemoved = [this](int, const QString& key) {
    closeTerminalClipboardNoticeForTab(key);
    onRemoveId();
  };
  // The guard is passed as a coroutine argument, not captured: captures live in the lambda object,
  // which may be gone when the coroutine resumes, while by-value arguments live in the coroutine's
  // own frame.
  tabs.onCloseWindow = coroutineWith([](auto self) -> QCoro::Task<void> {
    if (self) co_await self->closeWindowFromConnection();
  }, QPointer<TerminalTabPageState>(this));
  // The result says whether the window may close. A state that has already ended has nothing to
  // ask about, so it answers true.
  m_frame.onWindowCloseButton = coroutineWith([](auto self) -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->handleWindowCloseButton();
  }, QPointer<TerminalTabPageState>(this));
  // Claiming or releasing a notice's action changes its busy state, and the buttons follow from
  // here.
  connect(&m_clipboardNotice, &TerminalClipboardNoticeNotifier::busyChanged, this, [this] { refreshNoticeButtons(); });
  // A tab that goes lets its session go: at once after the change, not whenever the page's
  // deferred delete comes (the remote closes of a close-all take the session first).
  tabs.state().subscribe(this, [this](const DesktopTabState& state) { disposeGonePages(state); });
}

// Compares the remembered pages with the tabs in the new state and drops those without a tab. An
// entry is erased in the same pass that schedules its dispose(), so a later state change does not
// schedule it again. Entries whose page is already deleted are dropped too.
void TerminalTabPageState::disposeGonePages(const DesktopTabState& state) {
  std::erase_if(m_pages, [&state](const QPointer<TerminalPage>& page) {
    if (!page) return true;
    const bool kept = std::any_of(state.tabs.begin(), state.tabs.end(), [&page](const TabInfo& tab) { return tab.page == page; });
    if (kept) return false;
    // Runs from the event loop, not inside the state notification. The page is also the timer's
    // context, so a page deleted before then cancels the call.
    QTimer::singleShot(0, page.data(), [page] {
      if (page) page->dispose();
    });
    return true;
  });
}

TerminalTabPageState::~TerminalTabPageState() {
  qApp->removeEventFilter(this);
  m_clipboardNotice.clear();
  // The member is emptied before the call because the notice's closed callback sets it to null
  // too, which would destroy the function while it is running.
  if (auto cancel = std::exchange(m_clipboardNoticeCancel, nullptr)) cancel();
  // The controller may outlive this state in the window's container.
  m_controller->onSelected = nullptr;
  // The lambdas for selecting and removing hold a bare this, so they must not stay behind on a
  // controller that lives longer.
  m_controller->onRemoved = nullptr;
  m_controller->onCloseWindow = nullptr;
}

// Registers one object under two types: as SessionWindowTabs for code that knows just the
// interface, and as TerminalTabPageState for of(). Both entries share ownership.
TerminalTabPageState& TerminalTabPageState::install(AppContext& app) {
  auto state = std::make_shared<TerminalTabPageState>(app);
  app.container().put(std::static_pointer_cast<SessionWindowTabs>(state));
  return app.container().put(state);
}

// Null until install() has run for this app context.
TerminalTabPageState* TerminalTabPageState::of(AppContext& app) {
  return app.container().tryFind<TerminalTabPageState>();
}

// Gives -1 while the window has no id; onSelected checks for that before it sets a title.
int TerminalTabPageState::windowId() const { return m_app.currentWindowId().value_or(-1); }

DesktopTabController& TerminalTabPageState::controller() const { return *m_controller; }

TerminalPage* TerminalTabPageState::page(const QString& key) const { return pageAs<TerminalPage>(key); }

// Null when no page has this key. The pointer is borrowed: the page holds the session through a
// shared pointer.
FFI* TerminalTabPageState::sessionOf(const QString& key) const {
  TerminalPage* p = page(key);
  return p ? p->ffi() : nullptr;
}

// ---- Keys and numbers

QString TerminalTabPageState::tabKeyOf(const QString& peerId, int terminalId) {
  // Peer "abc" with terminal 2 becomes "abc_2". peerOfTabKey and parseTabKey undo this.
  return peerId + QLatin1Char('_') + QString::number(terminalId);
}

// Splits at the last underscore, because a peer id may contain some itself: "my_pc_3" gives
// "my_pc". An underscore at position 0, as in "_3", would mean an empty peer id and gives nothing,
// as does a key without one.
std::optional<QString> TerminalTabPageState::peerOfTabKey(const QString& key) {
  const qsizetype at = key.lastIndexOf(QLatin1Char('_'));
  if (at < 1) return std::nullopt;
  return key.left(at);
}

// Turns "abc_12" into ("abc", 12). Gives nothing for a key without a peer or with a tail that is
// not a decimal int, such as "abc_x" or "abc_"; callers then skip the key.
std::optional<std::pair<QString, int>> TerminalTabPageState::parseTabKey(const QString& key) {
  const std::optional<QString> peer = peerOfTabKey(key);
  if (!peer) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Invalid tabKey format: %1").arg(terminalKeyText(key));
    return std::nullopt;
  }
  bool ok = false;
  const int id = key.mid(peer->size() + 1).toInt(&ok, 10);
  if (!ok) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Invalid terminalId in tabKey: %1").arg(terminalKeyText(key));
    return std::nullopt;
  }
  return std::make_pair(*peer, id);
}

// Counts open tabs of the peer in this window. closeTerminalSessionIfNeeded uses the number to
// recognise the peer's last terminal.
int TerminalTabPageState::peerTabCount(const QString& peerId) const {
  int count = 0;
  for (const TabInfo& tab : controller().state().value().tabs)
    if (const auto parsed = parseTabKey(tab.key); parsed && parsed->first == peerId) ++count;
  return count;
}

// Without a given number, hands out the next one and moves on. With the count at 3, a given 7 is
// returned and the count becomes 8, while a given 2 is returned and the count stays at 3. The
// largest int leaves the count alone, since adding one would overflow.
int TerminalTabPageState::takeTerminalId(std::optional<int> given) {
  if (!given) return m_nextTerminalId++;
  // A given number moves the count past it, so that a new tab never lands on an open one.
  if (*given >= m_nextTerminalId && *given < std::numeric_limits<int>::max()) m_nextTerminalId = *given + 1;
  return *given;
}

// ---- Tabs

void TerminalTabPageState::start() {
  // A second call does nothing, so the launch arguments open their terminal once.
  if (m_started) return;
  m_started = true;
  try {
    const SessionLaunch launch = readSessionLaunch(m_app.plan().launchParams(), WindowType::Terminal);
    addTab(launch.id, takeTerminalId(launch.terminalId), launch);
  } catch (const LaunchArgumentsError& e) {
    // Bad arguments leave the window without a tab but do not stop the start, so that a later
    // new_terminal call can still open one.
    qCWarning(lcTerminal).noquote() << "[TerminalTabPage] the launch arguments open no terminal:" << e.what();
  }
  // Emitted after a failed launch as well: handleCall may be waiting for it, and those calls would
  // otherwise hang.
  emit ready();
}

// Builds the tab's label and icons and, for a key that is not open yet, its page. The label uses
// the peer's alias when there is one: alias "Office" and terminal 2 give "Office #2". Without a
// bridge, with a failed read or with an empty alias, the peer's id stands in.
void TerminalTabPageState::addTab(const QString& peerId, int terminalId, const SessionLaunch& connection) {
  const QString key = tabKeyOf(peerId, terminalId);
  QString name;
  try {
    if (m_app.platformFFI().hasBridge())
      name = m_app.platformFFI().ffiBind().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << "[TerminalTabPage] no alias:" << e.what();
  }
  if (name.isEmpty()) name = peerId;
  TabInfo tab;
  tab.key = key;
  tab.label = name + QStringLiteral(" #") + QString::number(terminalId);
  tab.selectedIcon = tabIconFromAsset(QStringLiteral("assets/terminal.svg"));
  tab.unselectedIcon = tabIconFromAsset(QStringLiteral("assets/terminal_outlined.svg"));
  tab.closable = true;
  // The tab's close button goes through closeTab, not straight to the controller, so that the note
  // is asked for and the remote terminal is ended first.
  tab.onClose = [self = QPointer<TerminalTabPageState>(this), key] {
    if (self) startDetached(self->closeTab(key), lcTerminal(), "[TerminalTabPage] closing a tab");
  };
  // A page is made just for a new key. For an open one tab.page stays unset, and no second page
  // competes for the same terminal.
  if (!contains(key)) {
    const TerminalClipboardSource source{peerId, key, terminalId};
    QPointer<TerminalTabPageState> self(this);
    TerminalPageParams params;
    params.id = peerId;
    params.password = connection.password;
    params.isSharedPassword = connection.isSharedPassword;
    params.forceRelay = connection.forceRelay;
    params.connToken = connection.connToken;
    params.loginMethod = connection.loginMethod;
    params.tabController = m_controller;
    params.tabKey = key;
    params.terminalId = terminalId;
    // Without a way to ask, writes that need consent are refused by the terminal itself.
    if (canHandleTerminalClipboardWriteRequest())
      params.onTerminalClipboardWriteBlocked = [self, source](const QString& text) {
        if (self) self->handleTerminalClipboardWriteBlocked(source, text);
      };
    // A write that went through makes a pending notice from the same terminal pointless, so this
    // closes it.
    params.onTerminalClipboardWriteSucceeded = [self, source](const QString&) {
      if (self) self->handleTerminalClipboardWriteSucceeded(source);
    };
    // The same writer serves the page and the notice's positive button in
    // completeTerminalClipboardWriteFor.
    params.clipboardWriter = clipboardWriter;
    params.clock = sessionClock;
    auto* page = new TerminalPage(m_app, std::move(params));
    m_frame.keepPage(page); // the frame deletes it once its tab has gone
    // Remembered so that disposeGonePages can find the page after its tab has left the
    // controller's state.
    m_pages.emplace_back(page);
    tab.page = page;
  }
  controller().add(std::move(tab)); // an existing key is only selected
}

// Opens another terminal for a peer that already has a tab here. The peer's first tab is the seed:
// its password, token and relay choice are copied, so the user is not asked for them again.
// Returns false, and opens nothing, when there is no such tab.
bool TerminalTabPageState::addNewTerminal(const QString& peerId, std::optional<int> terminalId) {
  TerminalPage* seed = nullptr;
  for (const TabInfo& tab : controller().state().value().tabs) {
    if (peerOfTabKey(tab.key) != peerId) continue;
    seed = qobject_cast<TerminalPage*>(tab.page.data());
    break;
  }
  if (!seed) return false;
  SessionLaunch connection;
  const TerminalPageParams& p = seed->params();
  connection.id = peerId;
  connection.password = p.password;
  connection.isSharedPassword = p.isSharedPassword;
  connection.forceRelay = p.forceRelay;
  connection.connToken = p.connToken;
  connection.loginMethod = p.loginMethod;
  addTab(peerId, takeTerminalId(terminalId), connection);
  return true;
}

void TerminalTabPageState::addNewTerminalForCurrentPeer() {
  const DesktopTabState& state = controller().state().value();
  // Covers an empty window too, where no index is valid.
  if (state.selected < 0 || state.selected >= int(state.tabs.size())) return;
  if (const auto parsed = parseTabKey(state.tabs[size_t(state.selected)].key)) addNewTerminal(parsed->first);
}

void TerminalTabPageState::onSelected(const QString& text) {
  if (windowId() < 0) return;
  startDetached(Casement::forEngine(m_app.engine()).controller(windowId()).setTitle(getWindowNameWithId(m_app, text)),
                lcTerminal(), "[TerminalTabPage] setting the window's title");
}

// Runs after each removal but acts just when the last tab has gone.
void TerminalTabPageState::onRemoveId() {
  if (controller().length() > 0) return;
  // A session window's close hides it for reuse and tells the main window.
  startDetached(m_frame.closeWindow(), lcTerminal(), "[TerminalTabPage] closing the emptied window");
}

namespace {

// Given to the closing note as a function, so that the shared dialog code can find the session of
// a page without knowing its type.
std::optional<SessionDialogTarget> sessionOfTerminalPage(QObject* page) {
  auto* terminal = qobject_cast<TerminalPage*>(page);
  if (!terminal || !terminal->ffi()) return std::nullopt;
  return sessionDialogTarget(*terminal->ffi());
}

} // namespace

// True means that the close was called off and the tab must stay.
QCoro::Task<bool> TerminalTabPageState::closeCancelledByNote(QString key) {
  return desktopTryShowTabAuditDialogCloseCancelled(m_app, std::move(key), controller(), sessionOfTerminalPage);
}

// Closes one tab: asks for the note, ends the remote terminal where that is due, then removes the
// tab. The key stays in m_closingTabKeys throughout, so a second click while the note is open does
// nothing and closeAllTabs leaves this terminal to the close already under way.
QCoro::Task<void> TerminalTabPageState::closeTab(QString key) {
  if (m_closingTabKeys.contains(key)) co_return;
  m_closingTabKeys.insert(key);
  QPointer<TerminalTabPageState> self(this);
  try {
    std::optional<int> count;
    // Counted before the first wait, so tabs that come or go while the note is shown do not change
    // whether this was the peer's last terminal.
    if (const auto parsed = parseTabKey(key)) count = peerTabCount(parsed->first);
    const bool cancelled = co_await closeCancelledByNote(key);
    // The state may end during a wait. From here on members may be touched only after this check.
    if (!self) co_return;
    if (!cancelled) {
      try {
        co_await closeTerminalSessionIfNeeded(key, count);
      } catch (const std::exception& e) {
        // A failed remote close is logged and the tab is removed all the same; otherwise a broken
        // session would leave a tab that cannot be closed.
        qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Session cleanup failed for %1: %2")
                                             .arg(terminalKeyText(key), QString::fromUtf8(e.what()));
      }
      if (!self) co_return;
      // Comes after the remote close because removing the tab disposes its page, which unregisters
      // the very model that closeTerminalSessionIfNeeded looks up.
      controller().closeBy(key);
    }
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Error closing tab %1: %2")
                                         .arg(terminalKeyText(key), QString::fromUtf8(e.what()));
  }
  // Also reached after a cancelled note or an error, so that the tab can be closed on a later try.
  if (self) m_closingTabKeys.remove(key);
}

// Decides whether closing a tab also ends the remote terminal. Without terminal-persistent it
// does. With it, persistAll keeps the terminal; otherwise it is ended while the peer has other
// tabs and kept when it is the last. So with three tabs of a peer, closing them one by one ends
// two terminals and keeps the third.
QCoro::Task<void> TerminalTabPageState::closeTerminalSessionIfNeeded(QString key, std::optional<int> peerTabCount,
                                                                     bool persistAll) {
  // A single close that was still waiting for its note when the whole window began to close
  // follows the rule of the close-all and keeps persistent terminals.
  if (m_closingAllTabs) persistAll = true;
  const auto parsed = parseTabKey(key);
  if (!parsed) co_return;
  const auto& [peerId, terminalId] = *parsed;
  // A shared pointer, so that the session lives through the wait below even if the page releases
  // its share. No session means there is nothing to end.
  std::shared_ptr<FFI> ffi = TerminalConnectionManager::of(m_app).getExistingConnection(peerId);
  if (!ffi) co_return;
  // Stays false when the option cannot be read, so the terminal is then ended and not left running
  // on the peer.
  bool persistent = false;
  try {
    persistent = m_app.platformFFI().ffiBind().sessionGetToggleOptionSync(ffi->sessionId, QStringLiteral("terminal-persistent"));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << "[TerminalTabPage] terminal-persistent unknown:" << e.what();
  }
  if (persistent) {
    if (persistAll) co_return;
    // this-> is needed because the parameter hides the method of the same name.
    const int count = peerTabCount.value_or(this->peerTabCount(peerId));
    if (count <= 1) co_return;
  }
  const auto& models = ffi->terminalModels();
  const auto model = models.find(terminalId);
  if (model == models.end()) co_return;
  // Its own share of the model: the page may be disposed and the map entry removed while the close
  // is still waiting.
  std::shared_ptr<TerminalModel> keep = model->second;
  co_await keep->closeTerminal();
}

// Removes the tabs first, so the window empties at once, then ends the remote terminals side by
// side and waits for them up to kCloseAllTimeoutMs. Persistent terminals are left running, as each
// close is started with persistAll.
QCoro::Task<void> TerminalTabPageState::closeAllTabs() {
  QPointer<TerminalTabPageState> self(this);
  m_closingAllTabs = true;
  // Taken before clear(), after which the controller has no keys left to give.
  const QStringList keys = this->keys();
  m_clipboardNotice.clear();
  if (auto cancel = std::exchange(m_clipboardNoticeCancel, nullptr)) cancel();
  // disposeGonePages puts off the pages' dispose() to the event loop, so the loop below still
  // finds the sessions and models of the tabs removed here.
  controller().clear();
  auto batch = std::make_shared<TerminalCloseBatch>();
  batch->remaining = 1; // held while the closes start: one that ends at once does not end the batch
  for (const QString& key : keys) {
    // closeTab is already ending this terminal; a second close would be sent for the same one.
    if (m_closingTabKeys.contains(key)) continue;
    ++batch->remaining;
    startDetached(runTerminalCleanupLogged(closeTerminalSessionIfNeeded(key, std::nullopt, true), key, batch), lcTerminal(),
                  "[TerminalTabPage] session cleanup");
  }
  // Gives back the hold. With two tabs the count goes from 1 to 3, and it reaches 0 after both
  // closes and this call, in whatever order they come.
  batch->oneDone();
  // When the closes ended without waiting, the signal has already gone out, and waiting for it now
  // would last until the timeout.
  if (!batch->waiter.done)
    (void)co_await qCoro(&batch->waiter, &TerminalCallWaiter::finished, std::chrono::milliseconds(kCloseAllTimeoutMs));
  // Closes that take longer carry on detached; they share the batch, so counting down later is
  // still valid.
  if (!batch->waiter.done)
    qCDebug(lcTerminal) << "[TerminalTabPage] Session cleanup timed out for batch close";
}

// The window's own close button. A single tab gets the closing note, several get the confirmation
// if the user's settings ask for it. False keeps the window and its tabs; true comes after the
// tabs have been closed and leaves closing the window to the frame.
QCoro::Task<bool> TerminalTabPageState::handleWindowCloseButton() {
  QPointer<TerminalTabPageState> self(this);
  if (controller().length() == 1) {
    const bool cancelled = co_await closeCancelledByNote(keys().front());
    if (!self || cancelled) co_return false;
  }
  // Counted after the note: a tab opened while it was shown is not closed unasked.
  if (controller().length() > 1 && closingTabsAsksFirst(m_app)) {
    const bool confirmed = co_await closeConfirmDialog(m_app);
    if (!self || !confirmed) co_return false;
  }
  co_await closeAllTabs();
  co_return true;
}

// For a close that the controller asks for: no question is put, and unlike the close button this
// path has to close the window itself.
QCoro::Task<void> TerminalTabPageState::closeWindowFromConnection() {
  QPointer<TerminalTabPageState> self(this);
  co_await closeAllTabs();
  if (!self) co_return;
  co_await m_frame.closeWindow();
}

// Reopens a peer's terminals by number. For {"peer_id": "abc", "persistent_sessions": [3, 1, 3,
// 0]} with terminal 1 open, the 0 and the second 3 are dropped, 1 is skipped and "abc_3" is
// opened.
QCoro::Task<void> TerminalTabPageState::restoreSessions(QString argument) {
  QPointer<TerminalTabPageState> self(this);
  // Called on the early exits too, so whoever waits for restoreFinished also hears of a restore
  // that opened nothing.
  const auto finish = [self] {
    if (self) emit self->restoreFinished();
  };
  const TerminalTabJson request = json_text::parseOrDiscarded(argument);
  if (request.is_discarded() || !request.is_object()) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("Error parsing JSON arguments in _restoreSessions: %1")
                                         .arg(request.is_discarded() ? QStringLiteral("not JSON") : QStringLiteral("not a JSON object"));
    finish();
    co_return;
  }
  // Each id opens a tab: only ids a terminal can have count, and only so many.
  std::vector<int> ids;
  if (const auto list = request.find("persistent_sessions"); list != request.end() && list->is_array()) {
    for (const TerminalTabJson& item : *list) {
      if (!item.is_number_integer()) continue;
      // A number stored as unsigned can be larger than int64_t holds, so it is compared as
      // uint64_t first; read as signed it could turn into a small or negative one and pass.
      const bool fits = item.is_number_unsigned() ? item.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                                  : item.get<int64_t>() >= 1 && item.get<int64_t>() <= std::numeric_limits<int32_t>::max();
      // Zero passes the unsigned comparison above and is dropped here.
      if (!fits || item.get<int64_t>() < 1) continue;
      ids.push_back(int(item.get<int64_t>()));
    }
  }
  // Sorting puts equal ids side by side, which unique() needs to remove them, and makes the cut
  // below keep the lowest ids.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (int(ids.size()) > kMaxRestoredTerminals) ids.resize(kMaxRestoredTerminals);
  QString peer;
  if (const auto p = request.find("peer_id"); p != request.end() && p->is_string()) peer = QString::fromStdString(p->get<std::string>());
  // Without a peer in the request, the selected tab's peer is meant.
  if (peer.isEmpty()) {
    const DesktopTabState& state = controller().state().value();
    if (state.tabs.empty() || state.selected < 0 || state.selected >= int(state.tabs.size())) {
      qCDebug(lcTerminal) << "[TerminalTabPage] Skip restore: no selected tab";
      finish();
      co_return;
    }
    const auto parsed = parseTabKey(state.tabs[size_t(state.selected)].key);
    if (!parsed) {
      finish();
      co_return;
    }
    peer = parsed->first;
  }
  std::set<int> open;
  for (const TabInfo& tab : controller().state().value().tabs)
    if (const auto parsed = parseTabKey(tab.key); parsed && parsed->first == peer) open.insert(parsed->second);
  // addNewTerminal copies its connection from an open tab of the peer, so without one no id could
  // be opened.
  if (open.empty()) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Skip restore: no seed tab for peer %1").arg(loggablePeerId(peer));
    finish();
    co_return;
  }
  bool first = true;
  for (int id : ids) {
    // insert() reports false for a number that already has a tab. It is skipped before the pause,
    // so it costs no time.
    if (!open.insert(id).second) continue;
    if (!first) {
      // Pauses between terminals, not before the first: ids 2, 5 and 7 take two pauses. If the
      // wait is not completed, the restore stops here without touching the state.
      const bool waited = co_await sleepOwnedBy(self.data(), std::chrono::milliseconds(kRestoreIntervalMs));
      if (!waited) co_return;
    }
    first = false;
    addNewTerminal(peer, id);
  }
  finish();
}

// ---- Calls of the other windows

Value TerminalTabPageState::newTerminal(const QString& launchJson) {
  // Read (and refused) before anything else: a call that fails adds no tab.
  const SessionLaunch launch = readSessionLaunch(launchJson, WindowType::Terminal);
  // Reached just for arguments that could be read. Unlike start(), a bad launch is not caught
  // here, so the error goes to the caller.
  startDetached(windowOnTop(m_app, windowId()), lcTerminal(), "[TerminalTabPage] bringing the window to the front");
  addTab(launch.id, takeTerminalId(launch.terminalId), launch);
  return Value();
}

// Answers whether the selected tab belongs to this peer and, if so, brings the window to the
// front. A peer whose tab is open but not selected gets false, and the window stays where it is.
Value TerminalTabPageState::activeSession(const QString& peerId) {
  const DesktopTabState& state = controller().state().value();
  if (state.selected < 0 || state.selected >= int(state.tabs.size())) return Value(false);
  if (peerOfTabKey(state.tabs[size_t(state.selected)].key) != peerId) return Value(false);
  startDetached(windowOnTop(m_app, windowId()), lcTerminal(), "[TerminalTabPage] bringing the window to the front");
  return Value(true);
}

// Answers calls from the other windows. The call is taken by value because it must survive the
// wait for ready. A method not named here gets an empty value, not an error.
QCoro::Task<Value> TerminalTabPageState::handleCall(MethodCall call, int fromWindowId) {
  QPointer<TerminalTabPageState> self(this);
  // Secrets of a launch ("password", "connToken") never reach the log: they show as "***".
  qCDebug(lcTerminal).noquote() << QStringLiteral("[Remote Terminal] call %1 with args %2 from window %3")
                                       .arg(call.method, loggableCallArgument(call.arguments))
                                       .arg(fromWindowId);
  if (!m_started) co_await qCoro(this, &TerminalTabPageState::ready);
  // Thrown so that the caller does not take an empty value for success.
  if (!self) throw std::runtime_error("the window has ended");
  const QString& method = call.method;
  if (method == QLatin1String("new_terminal")) co_return newTerminal(textArgument(call));
  if (method == QLatin1String("active_session")) co_return activeSession(textArgument(call));
  if (method == QLatin1String("restore_terminal_sessions")) {
    const QString argument = call.arguments.isString() ? call.arguments.asString() : QString();
    // Detached because of the pauses between terminals: the caller gets its answer without waiting
    // for the last one to open.
    startDetached(restoreSessions(argument), lcTerminal(), "[TerminalTabPage] restoring terminals");
    co_return Value();
  }
  if (method == QLatin1String("onDestroy")) {
    // Waited for, unlike the restore, so that the answer comes after the remote closes have ended
    // or timed out.
    co_await closeAllTabs();
    co_return Value();
  }
  if (method == QLatin1String("rebuild")) reloadCurrentWindow(m_app);
  co_return Value();
}

// ---- Keys

void TerminalTabPageState::attachBody(QWidget* body) {
  m_body = body;
  // Taken off first, so that passing null detaches the keys.
  qApp->removeEventFilter(this);
  if (body) qApp->installEventFilter(this);
}

// Sits on the application, so it sees the shortcuts before the focused terminal does; returning
// true keeps the key from it. Being application-wide, it must let through events for non-widgets
// and for other windows.
bool TerminalTabPageState::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !m_body || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != m_body->window()) return false;
  // A key event that nobody took passes up to the parents: it is seen once, where it began.
  auto* lastReceiver = qobject_cast<QWidget*>(m_lastKeyReceiver.data());
  // Qt passes an ignored key press to the parents as the same event object. The address alone
  // proves nothing, since a later event may reuse it, so the widget must also be an ancestor of
  // the last receiver. Without this, one key press could run a shortcut twice.
  if (event == m_lastKeyEvent && lastReceiver && widget != lastReceiver && widget->isAncestorOf(lastReceiver)) return false;
  m_lastKeyEvent = event;
  m_lastKeyReceiver = widget;
  return handleKeyEvent(static_cast<QKeyEvent*>(event));
}

// True means the key was used and the terminal must not get it. A held key acts once, because
// repeats are turned away: holding the new-tab keys opens one terminal.
bool TerminalTabPageState::handleKeyEvent(QKeyEvent* event) {
  if (!event || event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  const int key = event->key();
  DesktopTabController& tabs = controller();
  const DesktopTabState& state = tabs.state().value();
  const int count = int(state.tabs.size());
  if (key == Qt::Key_T && ctrl && shift) {
    addNewTerminalForCurrentPeer();
    return true;
  }
  // With a single tab the condition fails and the key goes on to the terminal.
  if (key == Qt::Key_W && ctrl && shift && count > 1) {
    if (state.selected >= 0 && state.selected < count)
      startDetached(closeTab(state.tabs[size_t(state.selected)].key), lcTerminal(), "[TerminalTabPage] closing a tab");
    return true;
  }
  // At the first tab there is no step and no wrap to the last, but the key is still kept from the
  // terminal. The right arrow does the same at the last tab.
  if (key == Qt::Key_Left && alt) {
    if (state.selected > 0) tabs.jumpTo(state.selected - 1);
    return true;
  }
  if (key == Qt::Key_Right && alt) {
    if (state.selected < count - 1) tabs.jumpTo(state.selected + 1);
    return true;
  }
  if (ctrl && key >= Qt::Key_1 && key <= Qt::Key_9) {
    // The key 1 is index 0. With three tabs, Ctrl+3 jumps to index 2, while Ctrl+5 returns false
    // and reaches the terminal.
    const int index = key - Qt::Key_1;
    if (index >= count) return false;
    tabs.jumpTo(index);
    return true;
  }
  return false;
}

// ---- The tab menu

std::vector<std::shared_ptr<MenuEntryBase>> TerminalTabPageState::tabMenuEntries(const QString& key,
                                                                                 std::function<void()> closeMenu) {
  // Empty for a key that cannot be parsed.
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  const auto parsed = parseTabKey(key);
  if (!parsed) return entries;
  const QString peerId = parsed->first;
  AppContext* app = &m_app;
  QPointer<TerminalTabPageState> self(this);
  // Makes a builder, not a widget: the menu calls it with its own text style.
  const auto text = [app](const QString& phrase) {
    return [app, phrase](const MenuTextStyle& style) -> QWidget* { return new MenuText(translate(*app, phrase), style); };
  };
  entries.push_back(std::make_shared<MenuEntryButton>(text(QStringLiteral("New tab")), [self, peerId, closeMenu] {
    if (!self) return;
    self->addNewTerminal(peerId);
    // The menu sits in the window's pop-up: it goes with the others.
    self->dismissWindowPopups();
    if (closeMenu) closeMenu();
  }));
  entries.push_back(std::make_shared<MenuEntryDivider>());
  const QString tag = TerminalConnectionManager::tagOf(peerId);
  // Looked up at the moment of use, not when the menu is built, as the session may end while the
  // menu is open.
  const auto sessionId = [app, tag]() -> std::optional<QUuid> {
    if (FFI* ffi = app->container().tryFind<FFI>(tag)) return ffi->sessionId;
    return std::nullopt;
  };
  entries.push_back(std::make_shared<MenuEntrySwitch>(
      SwitchType::scheckbox, translate(m_app, QStringLiteral("Keep terminal sessions on disconnect")),
      coroutineWith([](auto app, auto sessionId) -> QCoro::Task<bool> {
        const std::optional<QUuid> id = sessionId();
        // Without a session the switch shows off, and the setter below does nothing.
        if (!app || !id) co_return false;
        co_return app->platformFFI().ffiBind().sessionGetToggleOptionSync(*id, QStringLiteral("terminal-persistent"));
      }, QPointer<AppContext>(app), sessionId),
      coroutineWith([](auto app, auto sessionId, bool) -> QCoro::Task<void> {
        const std::optional<QUuid> id = sessionId();
        if (!app || !id) co_return;
        // This call flips the stored option, so the wanted value that the switch hands over is not
        // used.
        co_await app->platformFFI().ffiBind().sessionToggleOption(*id, QStringLiteral("terminal-persistent"));
      }, QPointer<AppContext>(app), sessionId)));
  return entries;
}

QWidget* TerminalTabPageState::buildTabMenu(const QString& key) {
  if (!parseTabKey(key)) return nullptr;
  return buildTabRightClickMenu(m_app, kTerminalMenuItemHeight, kTerminalMenuDividerHeight,
                                [this, key](std::function<void()> closeMenu) { return tabMenuEntries(key, std::move(closeMenu)); });
}

// deleteLater, because this may run from a click inside that very pop-up, which must not be
// destroyed before its handler returns.
void TerminalTabPageState::dismissWindowPopups() {
  dismissAllToasts(m_app);
  if (m_body)
    if (AttachedPopup* popup = AttachedPopup::openIn(m_body->window())) popup->deleteLater();
}

// ---- The clipboard-write notice

bool TerminalTabPageState::canConfigureTerminalClipboardPermission() const {
  // Answers whether the user could change the permission at all. No bridge, disabled settings, a
  // fixed option or a failed read all give false, so in doubt nobody is offered a choice that
  // could not be stored.
  if (!m_app.platformFFI().hasBridge()) return false;
  try {
    TavrisolImpl& core = m_app.platformFFI().ffiBind();
    return !core.isDisableSettings() && !core.mainIsOptionFixed(QString::fromLatin1(kTerminalClipboardOption));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << "[TerminalTabPage] the clipboard permission's settings unknown:" << e.what();
    return false;
  }
}

bool TerminalTabPageState::canHandleTerminalClipboardWriteRequest() const {
  QString option;
  try {
    if (m_app.platformFFI().hasBridge())
      option = m_app.platformFFI().ffiBind().mainGetLocalOption(QString::fromLatin1(kTerminalClipboardOption));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << "[TerminalTabPage] the clipboard permission unknown:" << e.what();
  }
  // The leading :: picks the free function, which the method of the same name would otherwise
  // hide. It weighs whether the setting can be changed against its present value.
  return ::canHandleTerminalClipboardWriteRequest(canConfigureTerminalClipboardPermission(), option);
}

// Checked again when the user clicks, not just when the write was held back, because the settings,
// the session, the tab or the terminal may have changed while the notice was up.
bool TerminalTabPageState::canWriteTerminalClipboard(const TerminalClipboardSource& source) const {
  if (!canHandleTerminalClipboardWriteRequest()) return false;
  std::shared_ptr<FFI> ffi = TerminalConnectionManager::of(m_app).getExistingConnection(source.peerId);
  if (!ffi || ffi->closed) return false;
  const auto& permissions = ffi->ffiModel().permissions();
  // A permission the peer has not reported counts as granted; just an explicit false refuses the
  // write.
  if (const auto it = permissions.find(QStringLiteral("clipboard")); it != permissions.end() && !it->second) return false;
  if (!contains(source.tabKey)) return false;
  return ffi->terminalModels().count(source.terminalId) > 0;
}

void TerminalTabPageState::handleTerminalClipboardWriteBlocked(const TerminalClipboardSource& source, const QString& text) {
  QString option;
  try {
    option = m_app.platformFFI().ffiBind().mainGetLocalOption(QString::fromLatin1(kTerminalClipboardOption));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << "[TerminalTabPage] the clipboard permission unknown:" << e.what();
    // With the permission unknown the write is dropped and no notice appears.
    return;
  }
  const auto request = m_clipboardNotice.recordBlocked(
      [this](const TerminalClipboardSource& s) { return canWriteTerminalClipboard(s); }, option, source, text);
  // A request in return means a banner has to be put up for it; without one nothing new is shown.
  if (request) showTerminalClipboardNotice(*request);
}

void TerminalTabPageState::showTerminalClipboardNotice(const TerminalClipboardNotice::Request& request) {
  auto* card = new TerminalClipboardNoticeCard(m_app, request.asksPermission);
  QPointer<TerminalTabPageState> self(this);
  QObject::connect(card->positive, &QPushButton::clicked, this, [this] {
    startDetached(handleTerminalClipboardPositiveAction(), lcTerminal(), "[TerminalTabPage] the notice's positive button");
  });
  QObject::connect(card->negative, &QPushButton::clicked, this, [this] {
    startDetached(handleTerminalClipboardNegativeAction(), lcTerminal(), "[TerminalTabPage] the notice's negative button");
  });
  // Set before refreshNoticeButtons below, which finds the buttons through it.
  m_noticeBanner = card;
  m_clipboardNoticeCancel = showNotification(m_app, card, [self] {
    if (self) self->handleTerminalClipboardNoticeClosed();
  });
  refreshNoticeButtons();
}

QWidget* TerminalTabPageState::noticeBanner() const { return m_noticeBanner; }

QPushButton* TerminalTabPageState::noticeButton(bool positive) const {
  // qobject_cast would need Q_OBJECT, which the card does not declare, hence dynamic_cast. It
  // gives null while no notice is shown.
  auto* card = dynamic_cast<TerminalClipboardNoticeCard*>(m_noticeBanner.data());
  if (!card) return nullptr;
  return positive ? card->positive : card->negative;
}

// The buttons work just while the notice is up, has a request and no earlier click is still being
// carried out.
void TerminalTabPageState::refreshNoticeButtons() {
  const bool enabled = m_clipboardNotice.isShowing() && !m_clipboardNotice.isBusy() && m_clipboardNotice.current();
  for (QPushButton* button : {noticeButton(true), noticeButton(false)})
    if (button) button->setEnabled(enabled);
}

void TerminalTabPageState::handleTerminalClipboardWriteSucceeded(const TerminalClipboardSource& source) {
  // A success in another terminal leaves the notice alone: it still holds text that was not
  // written.
  if (m_clipboardNotice.currentForSource(source)) closeTerminalClipboardNotice();
}

// Writes the held text and, when permission was asked for, stores "Y" afterwards. Returns false on
// an error, which keeps the notice open for another try.
QCoro::Task<bool> TerminalTabPageState::completeTerminalClipboardWriteFor(TerminalClipboardNotice::Request request) {
  QPointer<TerminalTabPageState> self(this);
  // Stays empty for "Copy to clipboard", which writes this text and changes no setting.
  std::function<QCoro::Task<void>()> afterWrite;
  if (request.asksPermission) {
    afterWrite = coroutineWith([](auto app) -> QCoro::Task<void> {
      if (!app) co_return;
      // The text is on the clipboard already; a permission not remembered is said, and the notice stays
      // to ask again.
      co_await writeOrSayWhy(*app, app->platformFFI().ffiBind().mainSetLocalOption(QString::fromLatin1(kTerminalClipboardOption),
                                                                                  QStringLiteral("Y")));
    }, QPointer<AppContext>(&m_app));
  }
  try {
    co_return co_await completeTerminalClipboardWrite(
        [self, source = request.source] { return self && self->canWriteTerminalClipboard(source); }, request.text,
        std::move(afterWrite), clipboardWriter);
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Failed to complete terminal clipboard write: %1")
                                         .arg(callFailureReason(e));
    co_return false;
  }
}

QCoro::Task<void> TerminalTabPageState::handleTerminalClipboardPositiveAction() {
  QPointer<TerminalTabPageState> self(this);
  // Takes the request out as a copy to work on across the wait; without one there is nothing to
  // do.
  const auto request = m_clipboardNotice.claimCurrentAction();
  if (!request) co_return;
  const bool done = co_await completeTerminalClipboardWriteFor(*request);
  if (!self) co_return;
  // Released on failure too, or the buttons would stay disabled on a notice that remains open.
  m_clipboardNotice.releaseAction();
  if (done) closeTerminalClipboardNotice();
}

QCoro::Task<bool> TerminalTabPageState::declineTerminalClipboardWrite() {
  // A refusal not remembered is said, and the notice stays for the user to decline again.
  try {
    co_await writeOrSayWhy(m_app, m_app.platformFFI().ffiBind().mainSetLocalOption(QString::fromLatin1(kTerminalClipboardOption),
                                                                                   QStringLiteral("N")));
    // True just once "N" has been stored; the caller closes the notice on that alone.
    co_return true;
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalTabPage] Failed to save terminal clipboard permission: %1")
                                         .arg(callFailureReason(e));
  }
  co_return false;
}

// Either "Dismiss", which ends at once, or "Decline", which has to store the refusal before the
// notice may go.
QCoro::Task<void> TerminalTabPageState::handleTerminalClipboardNegativeAction() {
  QPointer<TerminalTabPageState> self(this);
  const auto request = m_clipboardNotice.claimCurrentAction();
  if (!request) co_return;
  if (!request->asksPermission) {
    // "Dismiss": nothing written, nothing stored.
    m_clipboardNotice.releaseAction();
    closeTerminalClipboardNotice();
    co_return;
  }
  const bool stored = co_await declineTerminalClipboardWrite();
  if (!self) co_return;
  m_clipboardNotice.releaseAction();
  if (stored) closeTerminalClipboardNotice();
}

// Starts the close and leaves the tidying to handleTerminalClipboardNoticeClosed, which the
// notification calls back. When beginClose() refuses, nothing is done.
void TerminalTabPageState::closeTerminalClipboardNotice() {
  if (!m_clipboardNotice.beginClose()) return;
  if (!m_clipboardNoticeCancel) {
    qCDebug(lcTerminal) << "[TerminalTabPage] Clipboard notice controller is missing";
    // No banner means no closed callback will come, so the state is cleared here directly.
    m_clipboardNotice.clear();
    return;
  }
  const auto cancel = m_clipboardNoticeCancel; // its closed callback clears the member
  cancel();
}

// Drops the cancel function and the banner along with the request, so that the next blocked write
// starts from nothing.
void TerminalTabPageState::handleTerminalClipboardNoticeClosed() {
  m_clipboardNoticeCancel = nullptr;
  m_noticeBanner = nullptr;
  m_clipboardNotice.clear();
}

// Called when a tab is removed. A notice about another tab's terminal stays, since its request can
// still be carried out.
void TerminalTabPageState::closeTerminalClipboardNoticeForTab(const QString& key) {
  const auto& current = m_clipboardNotice.current();
  if (current && current->source.tabKey == key) closeTerminalClipboardNotice();
}

// ---- TerminalTabPage

TerminalTabPage::TerminalTabPage(AppContext& app, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TerminalTabPage"));
  TerminalTabPageState* state = TerminalTabPageState::of(app);
  // Installed on first use. The state must exist before the tab bar below, which is built on its
  // frame.
  if (!state) state = &TerminalTabPageState::install(app);
  // The widgets' callbacks check this pointer, because the state is owned by the container and not
  // by this page.
  QPointer<TerminalTabPageState> owner(state);
  DesktopTabOptions options;
  auto* add = new ActionIcon(app, {.message = QStringLiteral("New tab"),
                                   .asset = QStringLiteral("assets/tabbar_add.svg"),
                                   .onTap = [owner] {
                                     if (owner) owner->addNewTerminalForCurrentPeer();
                                   }});
  add->setObjectName(QStringLiteral("addButton"));
  options.tail = add;
  options.selectedBorderColor = QColor::fromRgba(kTerminalSelectedTabBorder);
  options.tabMenuBuilder = [owner](const QString& key) -> QWidget* { return owner ? owner->buildTabMenu(key) : nullptr; };
  auto* tab = new DesktopTab(app, state->frame(), std::move(options));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sessionWindowFrame(app, tab));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  // From here on the shortcuts work for key presses in this page's window.
  state->attachBody(this);
}

#include "moc_terminal_tab_page.cpp"
