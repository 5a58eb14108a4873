/*
 * Runs the tabs of a window that shows remote desktops or cameras. ConnectionTabPageState lives in
 * the window's container, turns the launch parameters into a first page and tab, and answers the
 * calls that arrive from other windows. The controller's tab list leads: pages that are no longer
 * in it are disposed, and once it is empty the window's close flow runs. ConnectionTabPage builds
 * the widgets on that state and reaches it from its callbacks through a weak pointer. Code that
 * goes on using the state after a wait first checks that it still exists.
 */
#include "desktop/pages/remote_tab_page.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "widgets/toast.h"
#include "common/launch_arguments.h"
#include "common/options.h"
#include "common/window_position.h"
#include "context/shared_state.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/dialog.h"
#include "widgets/dialog_manager.h"
#include "desktop/widgets/remote_menu_entry.h"
#include "widgets/toolbar_state.h"
#include "common/window_titles.h"
#include "desktop/pages/session_window_calls.h"
#include "desktop/pages/view_camera_page.h"
#include "widgets/popup_menu.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/canvas_coords.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "plugins/casement/casement.h"
#include "plugins/casement/sub_window_drag_to_resize_area.h"
#include "plugins/casement/window_controller.h"
#include "foundation/json_text.h"
#include "foundation/owned_sleep.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcRemoteTabs, "brisen.session.tabs")

namespace remote_tab_page_detail {

// The window's content inside a border of the theme's border colour, as wide as the window's
// border width says.
class SessionWindowBorderBox : public QWidget {
public:
  // The margins are set once here for the present width, and the subscription repeats the same
  // step for later widths.
  SessionWindowBorderBox(AppContext& app, QWidget* child) : m_app(app) {
    auto* box = new QVBoxLayout(this);
    box->addWidget(child);
    const auto follow = [this, box](const double& width) {
      // Margins are whole pixels, so the width is rounded up: a border of 1.5 gets a margin of 2
      // and the child never covers part of the line.
      const int w = int(std::ceil(width));
      box->setContentsMargins(w, w, w, w);
      update();
    };
    follow(app.stateGlobal().windowBorderWidth());
    app.stateGlobal().windowBorderWidth.subscribe(this, follow);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    const double width = m_app.stateGlobal().windowBorderWidth();
    if (width <= 0) return;
    QPainter p(this);
    p.setPen(QPen(MyTheme::color(m_app).border, width));
    // A pen paints half its width on either side of its path. Moving the path in by half the width
    // keeps the whole stroke inside the widget; at width 2 the path runs 1 pixel in.
    p.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
  }

private:
  AppContext& m_app;
};

} // namespace remote_tab_page_detail

// Wraps the content from the inside out: the border box, the platform's border workaround, then
// the area whose edges resize the window. In compatible UI mode the last layer is left out, and
// followResizeEdge has no effect there.
QWidget* sessionWindowFrame(AppContext& app, QWidget* content, bool followResizeEdge) {
  QWidget* bordered = workaroundWindowBorder(app, new remote_tab_page_detail::SessionWindowBorderBox(app, content));
  if (kUseCompatibleUiMode(app)) return bordered;
  StateGlobal& state = app.stateGlobal();
  auto* area = new SubWindowDragToResizeArea(
      state.windowId, bordered, state.resizeEdgeSize(), Qt::transparent, kDragToResizeAreaPadding, QMargins(),
      std::vector<SubWindowResizeEdge>(subWindowManagerEnableResizeEdges.begin(), subWindowManagerEnableResizeEdges.end()),
      app.engine());
  // The area was built with the edge size of this moment; following the state's value lets later
  // changes reach it too.
  if (followResizeEdge) area->followResizeEdgeSize(state.resizeEdgeSize);
  return area;
}

namespace remote_tab_page_detail {

using uiengine::MethodCall;
using uiengine::Value;

constexpr int kFingerprintLineLength = 40;
constexpr int kSecurityIconSize = 18;
constexpr int kTabMenuEntryHeight = 20;
constexpr int kTabMenuDividerHeight = 12;

QLabel* securityIcon(const QString& asset) {
  auto* label = new QLabel;
  label->setObjectName(QStringLiteral("connectionSecurity"));
  label->setFixedSize(kSecurityIconSize, kSecurityIconSize);
  label->setPixmap(QIcon(QStringLiteral(":/") + asset).pixmap(kSecurityIconSize, kSecurityIconSize));
  // The label itself keeps only the drawn pixels, so the path is stored beside them to tell which
  // picture is on show.
  label->setProperty("asset", asset);
  return label;
}

} // namespace remote_tab_page_detail

using namespace remote_tab_page_detail;

// Breaks the fingerprint into lines of kFingerprintLineLength characters. One of 64 characters
// gives a line of 40 and a line of 24; an empty one gives N/A.
QString fingerprintTooltipText(const QString& fingerprint) {
  if (fingerprint.isEmpty()) return QStringLiteral("N/A");
  // Every character stays: the line breaks after the 40th, it does not take its place.
  QStringList lines;
  // mid stops at the end of the text, so a short last piece needs no special case.
  for (qsizetype at = 0; at < fingerprint.size(); at += kFingerprintLineLength) lines << fingerprint.mid(at, kFingerprintLineLength);
  return lines.join(QLatin1Char('\n'));
}

// ---- ConnectionTabPageState

ConnectionTabPageState::ConnectionTabPageState(AppContext& app, WindowType kind)
    : m_app(app), m_kind(kind),
      m_frame(DesktopTabFrame::install(app, kind == WindowType::ViewCamera ? DesktopTabType::viewCamera
                                                                           : DesktopTabType::remoteScreen)),
      m_controller(m_frame.sharedController()) {
  // The count has to be registered before updateRemoteCount looks it up.
  RemoteCountState::init(app.container());
  DesktopTabController& tabs = controller();
  // This callback and the next hold a plain pointer to this state, which is why the destructor
  // takes both off the controller again.
  tabs.onSelected = [this](const QString& key) { onSelected(key); };
  tabs.onRemoved = [this](int, const QString& key) { onRemoveId(key); };
  // A tab that goes takes its page's session with it.
  tabs.state().subscribe(this, [this](const DesktopTabState&) { disposeGonePages(); });
  // The lambda captures nothing and gets the state as an argument, because a coroutine keeps its
  // parameters but not the captures of a lambda object that has gone. When the state has ended the
  // answer is true, so the window may close.
  m_frame.onWindowCloseButton = coroutineWith([](auto self) -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->handleWindowCloseButton();
  }, QPointer<ConnectionTabPageState>(this));
}

ConnectionTabPageState::~ConnectionTabPageState() {
  // The controller may outlive this state in the window's container (the frame goes on its own).
  m_controller->onSelected = nullptr;
  m_controller->onRemoved = nullptr;
}

// Makes the state for this window's container. Any window type other than ViewCamera is treated as
// a remote desktop window.
ConnectionTabPageState& ConnectionTabPageState::install(AppContext& app) {
  const WindowType kind = app.currentWindowType() == WindowType::ViewCamera ? WindowType::ViewCamera
                                                                             : WindowType::RemoteDesktop;
  auto state = std::make_shared<ConnectionTabPageState>(app, kind);
  // The same object is registered under two types, so that code which knows only SessionWindowTabs
  // finds it as well.
  app.container().put(std::static_pointer_cast<SessionWindowTabs>(state));
  return app.container().put(state);
}

// Null when no state is installed in this window; ConnectionTabPage uses that to decide whether it
// has to install one.
ConnectionTabPageState* ConnectionTabPageState::of(AppContext& app) {
  if (!app.container().isRegistered<ConnectionTabPageState>()) return nullptr;
  return &app.container().find<ConnectionTabPageState>();
}

// Gives -1 for a window without an id; onSelected tests for that before it sets a title.
int ConnectionTabPageState::windowId() const { return m_app.currentWindowId().value_or(-1); }

DesktopTabController& ConnectionTabPageState::controller() const { return *m_controller; }

QString ConnectionTabPageState::logPrefix() const {
  return isCamera() ? QStringLiteral("[View Camera Page]") : QStringLiteral("[Remote Page]");
}

QString ConnectionTabPageState::openerMethod() const {
  return isCamera() ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
}

SessionPageBase* ConnectionTabPageState::page(const QString& key) const { return pageAs<SessionPageBase>(key); }

SessionPageBase* ConnectionTabPageState::selectedPage() const { return selectedPageAs<SessionPageBase>(); }

// Null has two causes: no page for the key, or a page that has already let go of its session.
// Callers have to expect both.
FFI* ConnectionTabPageState::sessionOf(const QString& key) const {
  SessionPageBase* p = page(key);
  return p ? p->ffi() : nullptr;
}

// Opens the tab the window was launched for, at most once. ready is emitted even when the launch
// arguments open no tab, because handleCall may be holding calls back until then.
void ConnectionTabPageState::start() {
  if (m_started) return;
  m_started = true;
  const nlohmann::ordered_json& params = m_app.plan().launchParams();
  std::optional<QRectF> screenRect;
  // A rectangle that cannot be read costs only the move to that screen; the tab is still opened
  // below.
  try {
    screenRect = parseParamScreenRect(params);
  } catch (const std::exception& e) {
    qCDebug(lcRemoteTabs).noquote() << "the launch's screen rectangle does not read:" << e.what();
  }
  // Only an integer counts: a display given as the text "1" is passed over and m_launchDisplay
  // keeps its value.
  if (const auto display = params.find("display"); display != params.end() && display->is_number_integer())
    m_launchDisplay = display->get<int>();
  if (screenRect)
    startDetached(tryMoveToScreenAndSetFullscreen(m_app, screenRect), lcRemoteTabs(), "moving to the screen");
  try {
    const SessionLaunch launch = readSessionLaunch(params, m_kind);
    m_launchPeerId = launch.id;
    // The connection type comes before the tab, because buildTabRow looks it up once while
    // building the row and follows it only if it is registered by then.
    ConnectionTypeState::init(m_app.container(), launch.id);
    addTab(launch);
    updateRemoteCount();
  } catch (const LaunchArgumentsError& e) {
    qCDebug(lcRemoteTabs).noquote() << "the launch arguments open no tab:" << e.what();
  }
  // Releases the calls that handleCall suspended while m_started was still false.
  emit ready();
}

// Carries the launch over into the parameters of a new page and gives it a toolbar state of its
// own. Only the camera page gets the connToken and only the remote page the switchUuid.
// Constructing the page starts its session, so this must not be called for a peer whose tab is to
// be kept.
std::unique_ptr<SessionPageBase> ConnectionTabPageState::makePage(const SessionLaunch& launch) {
  SessionPageParams p;
  p.id = launch.id;
  p.sessionId = launch.sessionId;
  p.tabWindowId = launch.tabWindowId;
  p.display = launch.display;
  p.displays = launch.displays;
  p.password = launch.password;
  p.loginMethod = launch.loginMethod;
  p.forceRelay = launch.forceRelay;
  p.isSharedPassword = launch.isSharedPassword;
  p.toolbarState = std::make_shared<ToolbarState>(m_app);
  p.tabController = m_controller;
  p.clock = sessionClock;
  if (isCamera()) {
    p.connToken = launch.connToken;
    return std::make_unique<ViewCameraPage>(m_app, std::move(p));
  }
  p.switchUuid = launch.switchUuid;
  return std::make_unique<RemotePage>(m_app, std::move(p));
}

void ConnectionTabPageState::addTab(const SessionLaunch& launch) {
  TabInfo tab;
  tab.key = launch.id;
  tab.label = launch.id;
  tab.selectedIcon = tabIconFromAsset(QStringLiteral("assets/desktop.svg"));
  tab.unselectedIcon = tabIconFromAsset(QStringLiteral("assets/desktop_outlined.svg"));
  tab.closable = true;
  // The tab remembers the peer id and a weak pointer, so a click that comes after the state has
  // ended does nothing.
  tab.onClose = [self = QPointer<ConnectionTabPageState>(this), id = launch.id] {
    if (self) startDetached(self->closeTab(id), lcRemoteTabs(), "closing a tab");
  };
  // A peer that has its tab keeps it, its session and its parameters: the tab is only selected.
  if (!contains(launch.id)) {
    // Ownership leaves the unique_ptr here and goes to the frame. m_pages only watches the page,
    // and its entries turn null if the page is deleted elsewhere.
    SessionPageBase* page = makePage(launch).release();
    m_frame.keepPage(page); // the frame deletes it once its tab has gone
    m_pages.emplace_back(page);
    tab.page = page;
  }
  controller().add(std::move(tab));
}

// Brings three things in line with the newly selected tab: the core's current session, the
// window's title and the peer's unread count, which drops to 0. The first two run detached, so the
// selection does not wait for them.
void ConnectionTabPageState::onSelected(const QString& key) {
  SessionPageBase* p = page(key);
  // A tab can be selected while its page has no session any more, or while there is no bridge to
  // the core; the core is then not told.
  if (p && p->ffi() && m_app.platformFFI().hasBridge())
    startDetached(m_app.platformFFI().ffiBind().setCurSessionId(p->ffi()->sessionId), lcRemoteTabs(), "setCurSessionId");
  if (windowId() >= 0)
    startDetached(Casement::forEngine(m_app.engine()).controller(windowId()).setTitle(getWindowNameWithId(m_app, key)),
                  lcRemoteTabs(), "setting the window's title");
  // Not every peer needs to have an unread count registered, so this is asked before find.
  if (m_app.container().isRegistered<Rx<int>>(UnreadChatCountState::tag(key)))
    UnreadChatCountState::find(m_app.container(), key).set(0);
}

// Compares the watched pages with the tabs that are left and disposes those without one. It runs
// on each change of the tab state, so it also has to cope with changes that remove nothing.
void ConnectionTabPageState::disposeGonePages() {
  const DesktopTabState& state = controller().state().value();
  // The pages to go are collected first and disposed only after m_pages is settled. If a dispose
  // changed the tabs and so led back into this method, it would find no half-edited list. The weak
  // pointers cover a page that vanishes while an earlier one is disposed.
  std::vector<QPointer<SessionPageBase>> gone;
  std::erase_if(m_pages, [&](const QPointer<SessionPageBase>& p) {
    if (!p) return true;
    // Pages are matched by identity and not by peer id. If a peer's tab is replaced by one with a
    // new page, the old page still counts as gone.
    const bool kept = std::any_of(state.tabs.begin(), state.tabs.end(), [&](const TabInfo& t) { return t.page == p; });
    if (!kept) gone.push_back(p);
    return !kept;
  });
  for (const QPointer<SessionPageBase>& p : gone)
    if (p) p->dispose();
}

// Publishes the number of tabs for the window. It has to be called after the tab list has changed,
// since it reads the length at that moment.
int ConnectionTabPageState::updateRemoteCount() {
  const int count = controller().length();
  RemoteCountState::find(m_app.container()).set(count);
  return count;
}

void ConnectionTabPageState::onRemoveId(const QString& peerId) {
  // With no tab left the window closes itself. The loop is detached, so the clean-up below goes on
  // without waiting for it.
  if (controller().length() == 0) startDetached(loopCloseWindow(), lcRemoteTabs(), "closing the emptied window");
  ConnectionTypeState::remove(m_app.container(), peerId);
  // Only remote pages use relative mouse mode. Erasing the flag through update lets
  // RelativeMouseModeHint, which subscribes to the map, notice the change.
  if (!isCamera()) m_app.stateGlobal().relativeMouseModeState.update([&](std::map<QString, bool>& flags) { flags.erase(peerId); });
  updateRemoteCount();
}

// Asks the window to close again and again, at most kCloseWindowAttempts times with a pause in
// between. It stops early when the window reports that it is hidden, when a new tab has arrived or
// when the state has ended.
QCoro::Task<void> ConnectionTabPageState::loopCloseWindow() {
  QPointer<ConnectionTabPageState> self(this);
  const int id = windowId();
  WindowControllerMainImpl window = Casement::forEngine(m_app.engine()).controller(id);
  for (int attempt = 0; attempt < kCloseWindowAttempts; ++attempt) {
    // Tested anew on each round: a session opened during the pause must keep its window.
    if (!self || self->controller().length() > 0) co_return;
    bool hidden = false;
    try {
      // If the question fails, hidden stays false and the round goes on to request a close.
      hidden = co_await window.isHidden();
    } catch (const std::exception& e) {
      qCDebug(lcRemoteTabs).noquote() << "isHidden failed:" << e.what();
    }
    if (!self) co_return;
    if (hidden) co_return;
    ++self->m_closeRequests;
    // A session window's close hides it for reuse: the window's close flow, the one a close
    // request runs (its place saved, the window hidden, the main window told). The plugin's own
    // "close" would end the window for good.
    co_await self->m_frame.closeWindow();
    // The pause is tied to this state; a sleep that was not completed ends the loop.
    const bool waited = co_await sleepOwnedBy(self.data(), std::chrono::milliseconds(kCloseWindowIntervalMs));
    if (!waited) co_return;
  }
}

// Closes the tab through the flow that can ask for an end-of-connection note, for which
// sessionOfSessionPage finds the page's session. The result tells whether the tab was closed; the
// tab menu stays open when it was not.
QCoro::Task<bool> ConnectionTabPageState::closeTab(QString peerId) {
  return closeTabAfterNote(m_app, this, controller(), std::move(peerId), sessionOfSessionPage);
}

// The same flow for the whole window. The result is what the frame's close button callback
// receives, so false keeps the window.
QCoro::Task<bool> ConnectionTabPageState::handleWindowCloseButton() {
  return clearTabsIfAllowed(m_app, this, controller(), sessionOfSessionPage);
}

// Opens a tab for another window's launch request. The tab is added before this returns, while the
// window is placed later from the event loop. Launch text that cannot be read throws to the
// caller.
Value ConnectionTabPageState::newSession(const QString& launchJson) {
  // Read (and refused) before anything is scheduled: a call that fails places no window.
  const SessionLaunch launch = readSessionLaunch(launchJson, m_kind);
  // Taken before addTab, so the placement learns how full the window was. For the first session of
  // an emptied window it is 0, although one tab exists by the time the timer fires.
  const int tabCountBefore = controller().length();
  QTimer::singleShot(0, this, [self = QPointer<ConnectionTabPageState>(this), launch, tabCountBefore] {
    if (self)
      startDetached(self->placeWindow(launch.id, tabCountBefore, launch.display, launch.screenRect), lcRemoteTabs(),
                    "placing the window for a new session");
  });
  ConnectionTypeState::init(m_app.container(), launch.id);
  addTab(launch);
  updateRemoteCount();
  return Value();
}

// Leaves full screen, gives the window its place for the new session and then raises it. The steps
// wait for each other, since a frame set while the window is still full screen would not be the
// one to keep.
QCoro::Task<void> ConnectionTabPageState::placeWindow(QString peerId, int tabCountBefore, std::optional<int> display,
                                                      std::optional<QRectF> screenRect) {
  // Each wait below can outlast the window, so this pointer is asked before members are touched
  // again.
  QPointer<ConnectionTabPageState> self(this);
  AppContext& app = m_app;
  const int id = windowId();
  if (app.stateGlobal().fullscreen()) {
    try {
      // A failure here is only logged: the state below is still changed and the window is still
      // placed.
      co_await Casement::forEngine(app.engine()).controller(id).setFullscreen(false);
    } catch (const std::exception& e) {
      qCDebug(lcRemoteTabs).noquote() << "leaving full screen failed:" << e.what();
    }
    if (!self) co_return;
    app.stateGlobal().setFullscreen(false, false);
  }
  co_await setNewConnectWindowFrame(app, id, std::move(peerId), tabCountBefore, m_kind, display, screenRect);
  if (!self) co_return;
  // The timer belongs to this state and is dropped with it. The callback itself needs only the app
  // and the id, so it captures no pointer to the state.
  QTimer::singleShot(kBringToFrontDelayMs, this, [context = QPointer<AppContext>(&app), id] {
    if (context) startDetached(windowOnTop(*context, id), lcRemoteTabs(), "bringing the window to the front");
  });
}

// Answers a JSON request such as {"id": "111", "close": true} with the peer's cached session data.
// With close set to true, the tab is removed as well. Every standard exception on the way is
// logged and turned into an empty value, so the calling window has to treat that as no session.
Value ConnectionTabPageState::cachedSessionData(const QString& argument) {
  try {
    const nlohmann::ordered_json request = json_text::parse(argument);
    const auto id = request.find("id");
    // The id must be text; a number is refused just like a missing id.
    if (id == request.end() || !id->is_string()) throw LaunchArgumentsError("get_cached_session_data needs {\"id\"}");
    const QString peerId = QString::fromStdString(id->get<std::string>());
    FFI* ffi = sessionOf(peerId);
    if (!ffi) throw std::runtime_error("no session of " + loggablePeerId(peerId).toStdString());
    // Read before the tab is closed, because closing it disposes the page and with it the session
    // object asked here.
    const QString data = ffi->cachedSessionData();
    // The calling window takes the whole session over: the tab goes, the core's session stays.
    const auto close = request.find("close");
    // The type is tested before the value, so "close" given as text leaves the tab open and does
    // not make get throw.
    if (close != request.end() && close->is_boolean() && close->get<bool>()) {
      // This entry has to be in place before closeBy. Removing the tab changes the tab state,
      // disposeGonePages then disposes the page, and without the entry the page would close the
      // core's session that the other window is about to use.
      sessionPageStore(m_app, isCamera() ? SessionPageKind::camera : SessionPageKind::remote)
          .closeSessionOnDispose[peerId] = false;
      controller().closeBy(peerId);
    }
    return Value(data);
  } catch (const std::exception& e) {
    qCDebug(lcRemoteTabs).noquote() << "Failed to get cached session data:" << e.what();
    return Value();
  }
}

// Describes where the selected session's picture lies on this window. The answer is empty when no
// session is selected, when its displays are not known yet, or when the window's frame cannot be
// had.
QCoro::Task<Value> ConnectionTabPageState::remoteWindowCoords() {
  QPointer<ConnectionTabPageState> self(this);
  SessionPageBase* selected = selectedPage();
  // Held weakly, as the session may be closed while the frame is being fetched.
  QPointer<FFI> ffi(selected ? selected->ffi() : nullptr);
  if (!ffi || !ffi->ffiModel().displaysRect()) co_return Value();
  const int id = windowId();
  std::optional<QRectF> frame;
  try {
    frame = co_await Casement::forEngine(m_app.engine()).controller(id).getFrame();
  } catch (const std::exception&) {
    qCDebug(lcRemoteTabs).noquote() << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(id);
    co_return Value();
  }
  // State, session and frame are all tested after the wait, because a tab closed meanwhile leaves
  // nothing to describe.
  if (!self || !ffi || !frame) co_return Value();
  const std::optional<QString> answer = remoteWindowCoordsAnswer(*ffi, id, frame);
  co_return answer ? Value(*answer) : Value();
}

// Handles a call from another window by its method name. Plain queries return straight from their
// branch; the calls below them, which can change the tabs, fall through to the end, where the tab
// count is published once for all of them. Exceptions from a branch reach the caller.
QCoro::Task<Value> ConnectionTabPageState::handleCall(MethodCall call, int fromWindowId) {
  QPointer<ConnectionTabPageState> self(this);
  // Secrets of a launch ("password", "connToken") never reach the log: they show as "***".
  qCDebug(lcRemoteTabs).noquote() << QStringLiteral("%1 call %2 with args %3 from window %4")
                                         .arg(logPrefix(), call.method, loggableCallArgument(call.arguments))
                                         .arg(fromWindowId);
  // A call that comes before the window's core is up waits for the window's first tab.
  if (!m_started) co_await qCoro(this, &ConnectionTabPageState::ready);
  // If the window ended during the wait, the caller gets an error, which it can tell apart from an
  // empty answer.
  if (!self) throw std::runtime_error("the window has ended");
  // The reference stays good across the waits below, because call was passed by value and lives in
  // the coroutine's own frame.
  const QString& method = call.method;
  DesktopTabController& tabs = controller();
  if (method == QLatin1String("active_session")) {
    const bool found = tabs.jumpToByKey(textArgument(call));
    // The window is raised only if it holds the session; with false the caller can go on to ask
    // elsewhere.
    if (found) startDetached(windowOnTop(m_app, windowId()), lcRemoteTabs(), "bringing the window to the front");
    co_return Value(found);
  }
  if (method == QLatin1String("active_display_session")) {
    // The text carries both peer and display, and whether the tabs are camera tabs decides how the
    // display is matched.
    const auto [peer, display] = activeDisplaySessionRequest(textArgument(call));
    const bool found = tabs.jumpToByKeyAndDisplay(peer, display, isCamera());
    if (found) startDetached(windowOnTop(m_app, windowId()), lcRemoteTabs(), "bringing the window to the front");
    co_return Value(found);
  }
  // The keys are joined with commas, as in 111,222; no tabs give an empty text.
  if (method == QLatin1String("get_remote_list")) co_return Value(keys().join(QLatin1Char(',')));
  if (method == kFrameStepMethod) co_return restoredFrameStep(m_app);
  if (method == QLatin1String("get_session_id_list")) {
    // Each tab gives its key, a comma and the session id without braces, and tabs are separated by
    // semicolons. A tab whose page is not a session page keeps its entry with nothing after the
    // comma, so the list still names it.
    QStringList list;
    for (const TabInfo& tab : tabs.state().value().tabs) {
      const auto* p = qobject_cast<const SessionPageBase*>(tab.page.data());
      list << tab.key + QLatin1Char(',') + (p ? p->sessionId().toString(QUuid::WithoutBraces) : QString());
    }
    co_return Value(list.join(QLatin1Char(';')));
  }
  Value answer;
  if (method == openerMethod()) {
    answer = newSession(textArgument(call));
  } else if (method == QLatin1String("onDestroy")) {
    // Emptying the tab list is enough to end the sessions, since the subscription to the tab state
    // disposes the pages.
    tabs.clear();
  } else if (method == QLatin1String("rebuild")) {
    reloadCurrentWindow(m_app);
  } else if (method == QLatin1String("get_cached_session_data")) {
    answer = cachedSessionData(textArgument(call));
  } else if (method == QLatin1String("remote_window_coords")) {
    answer = co_await remoteWindowCoords();
    // This is the only branch of the chain that waits, so it alone has to make sure the state is
    // still there for updateRemoteCount.
    if (!self) co_return answer;
  } else if (method == QLatin1String("set_fullscreen")) {
    // Only the text "true" turns full screen on. Anything else turns it off, a boolean true
    // included.
    m_app.stateGlobal().setFullscreen(call.arguments.isString() && call.arguments.asString() == QLatin1String("true"));
  }
  // "disable_grab_keyboard" and anything unknown: nothing.
  updateRemoteCount();
  co_return answer;
}

// ---- The tab menu and the tab's row

Rx<QString>* ConnectionTabPageState::tabLabel(const QString& label) {
  // One getter per label is made on first use and kept in m_labels. The tab bar receives a plain
  // pointer into it, so entries must stay as long as tabs may use them.
  auto it = m_labels.find(label);
  if (it == m_labels.end()) it = m_labels.emplace(label, tablabelGetter(m_app, label)).first;
  return it->second.get();
}

// Puts the connection's description, a heading and the wrapped fingerprint together. The
// connection type has to be registered for the peer, because it is looked up without asking;
// buildTabRow makes sure of that before it calls this.
QString ConnectionTabPageState::tabTooltip(const QString& peerId) const {
  const ConnectionType& type = ConnectionTypeState::find(m_app.container(), peerId);
  // The fingerprint may not be registered yet; the empty text then shows as N/A.
  const QString fingerprint = m_app.container().isRegistered<Rx<QString>>(FingerprintState::tag(peerId))
                                  ? FingerprintState::find(m_app.container(), peerId).value()
                                  : QString();
  return getConnectionText(m_app, type.secure() == QLatin1String("secure"), type.direct().isEmpty(), type.streamType()) +
         QLatin1Char('\n') + translate(m_app, QStringLiteral("Fingerprint")) + QStringLiteral(":\n") +
         fingerprintTooltipText(fingerprint);
}

namespace {

// A menu text, translated.
auto remoteTabMenuText(AppContext* app, const QString& key) {
  // Translation happens when the menu asks for the widget, not when the entry is created.
  return [app, key](const MenuTextStyle& style) -> QWidget* { return new MenuText(translate(*app, key), style); };
}

// An entry that closes the menu first, when the menu sits in the strip's pop-up.
std::function<void()> closingMenuFirst(std::function<void()> closeMenu, std::function<void()> action) {
  // An empty closeMenu is allowed and means that there is no pop-up to close; the action runs
  // either way.
  return [closeMenu = std::move(closeMenu), action = std::move(action)] {
    if (closeMenu) closeMenu();
    action();
  };
}

// Asks window 0 to move the tab. The argument is made up in advance by tabMenuEntries, so the
// entry does not depend on the page still being there.
std::shared_ptr<MenuEntryBase> moveRemoteTabEntry(AppContext* app, QString argument, std::function<void()> closeMenu) {
  return std::make_shared<MenuEntryButton>(remoteTabMenuText(app, QStringLiteral("Move tab to new window")),
                                           [app = QPointer<AppContext>(app), argument, closeMenu] {
                                             // Checked right before the coroutine uses it: a QCoro
                                             // task begins running at once, so the pointer still
                                             // holds when the call is made.
                                             if (!app) return;
                                             startDetached(
                                                 [](QPointer<AppContext> app, QString argument,
                                                    std::function<void()> closeMenu) -> QCoro::Task<void> {
                                                   co_await Casement::forEngine(app->engine())
                                                       .invokeMethod(0, QStringLiteral("move_tab_to_new_window"),
                                                                     Value(argument));
                                                   // The menu goes only after the call has been
                                                   // answered; a call that throws skips this line.
                                                   if (closeMenu) closeMenu();
                                                 }(app, argument, closeMenu),
                                                 lcRemoteTabs(), "moving the tab to a new window");
                                           });
}

// Restart, lock and Ctrl+Alt+Del, as the peer and the session's permissions allow.
void addRemoteControlEntries(std::vector<std::shared_ptr<MenuEntryBase>>& entries, AppContext* app, FFI& ffi,
                              const QString& peerId, const std::function<void()>& closeMenu) {
  // Copied out now, because the entries may be clicked when the session object no longer exists.
  const QUuid sessionId = ffi.sessionId;
  FfiModel& model = ffi.ffiModel();
  const PeerInfo& pi = model.peerInfo();
  // A permission the peer has not mentioned counts as granted; only an explicit false takes an
  // entry away.
  const auto permission = [&model](const char* name) {
    const auto it = model.permissions().find(QString::fromLatin1(name));
    return it == model.permissions().end() || it->second;
  };
  const bool restartablePlatform = pi.platform == QLatin1String("Linux") || pi.platform == QLatin1String("Windows") ||
                                   pi.platform == QLatin1String("Mac OS");
  // Both conditions are needed: a peer on another platform gets no restart entry even with the
  // permission.
  if (permission("restart") && restartablePlatform) {
    const PeerNames names{pi.username, pi.hostname};
    MenuEntryOptions options;
    options.dismissOnClicked = true;
    options.dismissCallback = closeMenu;
    // The question names the device of this tab, not the one the window was opened for.
    entries.push_back(std::make_shared<MenuEntryButton>(
        remoteTabMenuText(app, QStringLiteral("Restart remote device")),
        closingMenuFirst(closeMenu, [app = QPointer<AppContext>(app), session = QPointer<FFI>(&ffi), names, peerId, sessionId] {
          // Besides the app, the session must still be alive, since the question is shown through
          // its dialog manager.
          if (!app || !session) return;
          startDetached(showRestartRemoteDevice(*app, names, peerId, sessionId, session->dialogManager()),
                        lcRemoteTabs(), "the restart question");
        }),
        std::nullopt, options));
  }
  // Both entries send key input, so a view-only session offers neither, whatever the permission
  // says.
  if (permission("keyboard") && !model.viewOnly) {
    entries.push_back(RemoteMenuEntry::insertLock(*app, sessionId, closeMenu));
    // Linux peers get this entry without further conditions; for other platforms the peer must
    // report sasEnabled.
    if (pi.platform == QLatin1String("Linux") || pi.sasEnabled)
      entries.push_back(RemoteMenuEntry::insertCtrlAltDel(*app, sessionId, closeMenu));
  }
}

std::shared_ptr<MenuEntryBase> copyFingerprintMenuEntry(AppContext* app, const QString& peerId, std::function<void()> closeMenu) {
  MenuEntryOptions options;
  options.dismissOnClicked = true;
  options.dismissCallback = closeMenu;
  return std::make_shared<MenuEntryButton>(
      remoteTabMenuText(app, QStringLiteral("Copy Fingerprint")), closingMenuFirst(closeMenu, [app = QPointer<AppContext>(app), peerId] {
        if (!app) return;
        // The fingerprint is looked up at the click and not when the menu is built, so one that
        // arrived in between is still copied. If none is registered, onCopyFingerprint receives an
        // empty text.
        const QString fingerprint = app->container().isRegistered<Rx<QString>>(FingerprintState::tag(peerId))
                                        ? FingerprintState::find(app->container(), peerId).value()
                                        : QString();
        onCopyFingerprint(*app, fingerprint);
      }),
      std::nullopt, options);
}

} // namespace

std::vector<std::shared_ptr<MenuEntryBase>> ConnectionTabPageState::tabMenuEntries(const QString& peerId,
                                                                                 std::function<void()> closeMenu) {
  // The order of the pushes is the order in the menu: toolbar, move, remote control, a divider,
  // fingerprint and close. A tab without a session gets an empty list.
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  SessionPageBase* p = page(peerId);
  FFI* ffi = p ? p->ffi() : nullptr;
  if (!ffi) return entries;
  const QUuid sessionId = ffi->sessionId;
  QPointer<ConnectionTabPageState> self(this);
  AppContext* app = &m_app;

  ToolbarState* toolbar = p->toolbarState();
  // The state now decides only the wording. The click toggles whatever state the toolbar has then.
  const bool hidden = toolbar && toolbar->hide();
  entries.push_back(std::make_shared<MenuEntryButton>(
      remoteTabMenuText(app, hidden ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar")),
      [self, peerId, sessionId, closeMenu] {
        if (!self) return;
        // The page is looked up again by peer id, since the one found while building the menu may
        // have been disposed.
        if (SessionPageBase* page = self->page(peerId); page && page->toolbarState())
          page->toolbarState()->switchHide(sessionId);
        if (closeMenu) closeMenu();
      }));
  // The move is offered only when another tab stays behind in this window.
  if (controller().length() > 1) {
    // Window id, peer id, session id and kind, separated by commas. For peer 111 in window 3 the
    // text begins with 3,111, and ends with RemoteDesktop or ViewCamera.
    const QString argument = QStringLiteral("%1,%2,%3,%4")
                                 .arg(windowId())
                                 .arg(peerId, sessionId.toString(QUuid::WithoutBraces),
                                      isCamera() ? QStringLiteral("ViewCamera") : QStringLiteral("RemoteDesktop"));
    // The list holds just the toolbar entry at this point, so position 1 is directly after it.
    entries.insert(entries.begin() + 1, moveRemoteTabEntry(app, argument, closeMenu));
  }
  if (!isCamera()) addRemoteControlEntries(entries, app, *ffi, peerId, closeMenu);
  entries.push_back(std::make_shared<MenuEntryDivider>());
  entries.push_back(copyFingerprintMenuEntry(app, peerId, closeMenu));
  entries.push_back(std::make_shared<MenuEntryButton>(remoteTabMenuText(app, QStringLiteral("Close")), [self, peerId, closeMenu] {
    if (!self) return;
    startDetached(
        [](QPointer<ConnectionTabPageState> self, QString peerId, std::function<void()> closeMenu) -> QCoro::Task<void> {
          // The user may decline in the closing flow; the menu then stays open together with the
          // tab.
          const bool closed = co_await self->closeTab(peerId);
          if (closed && closeMenu) closeMenu();
        }(self, peerId, closeMenu),
        lcRemoteTabs(), "closing a tab");
  }));
  return entries;
}

// Null stands for no menu. That is also the answer when the page has gone or has let go of its
// session.
QWidget* ConnectionTabPageState::buildTabMenu(const QString& peerId) {
  SessionPageBase* p = page(peerId);
  // The menu opens once the tab's peer has told who it is.
  if (!p || !p->ffi() || !p->ffi()->ffiModel().peerInfo().loaded()) return nullptr;
  return buildTabRightClickMenu(m_app, kTabMenuEntryHeight, kTabMenuDividerHeight,
                                [this, peerId](std::function<void()> closeMenu) { return tabMenuEntries(peerId, std::move(closeMenu)); });
}

// ---- RelativeMouseModeHint

RelativeMouseModeHint::RelativeMouseModeHint(AppContext& app, DesktopTabController& controller, QWidget* parent)
    : QWidget(parent), m_app(app), m_controller(controller) {
  setObjectName(QStringLiteral("relativeMouseModeHint"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 2, 8, 2);
  row->setSpacing(4);
  const QColor text(theme_colors::orange800);
  auto* icon = new QLabel;
  icon->setPixmap(tintedIcon(QIcon(QStringLiteral(":/assets/mouse.svg")), text, 14, devicePixelRatioF()));
  auto* label = new QLabel(translate(app, QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip")));
  label->setObjectName(QStringLiteral("hintText"));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, text);
  label->setPalette(palette);
  row->addWidget(icon);
  row->addWidget(label);
  // Two things decide whether the hint shows, the flags per peer and the selected tab, so both
  // lead to refresh.
  m_app.stateGlobal().relativeMouseModeState.subscribe(this, [this](const std::map<QString, bool>&) { refresh(); });
  m_controller.state().subscribe(this, [this](const DesktopTabState&) { refresh(); });
  refresh();
}

// Shows the hint only if the selected tab is a remote page whose peer has relative mouse mode on.
// A peer without an entry in the map counts as off.
void RelativeMouseModeHint::refresh() {
  const DesktopTabState& state = m_controller.state().value();
  bool shown = false;
  // The selected index is tested against both ends, because an empty tab list has no valid index.
  if (state.selected >= 0 && state.selected < int(state.tabs.size())) {
    // The cast gives null for camera pages and for a page already deleted, and the hint stays
    // hidden for them.
    if (auto* page = qobject_cast<RemotePage*>(state.tabs[size_t(state.selected)].page.data())) {
      const auto& flags = m_app.stateGlobal().relativeMouseModeState.value();
      const auto it = flags.find(page->peerId());
      shown = it != flags.end() && it->second;
    }
  }
  setVisible(shown);
  if (shown) update();
}

// ---- ConnectionTabPage

namespace remote_tab_page_detail {

// The orange pill behind the hint.
class HintPill : public RelativeMouseModeHint {
public:
  using RelativeMouseModeHint::RelativeMouseModeHint;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(theme_colors::withPercent(theme_colors::orange, 50)), 1));
    painter.setBrush(QColor(theme_colors::withPercent(theme_colors::orange, 20)));
    // Half a pixel inwards puts the line of width 1 on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends full half circles: a widget 24 high gives a box
    // of 23 and a radius of 11.5.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  }
};

// The row of a tab: icon, connection picture, label and unread badge while the connection is known,
// else icon and label. It follows the connection type.
QWidget* buildTabRow(AppContext& app, ConnectionTabPageState& state, const QString& key, QWidget* icon, QWidget* label) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("sessionTabRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(icon, 0, Qt::AlignVCenter);
  // The holder stays in the row for good, while the picture inside it is replaced by each refresh.
  // That keeps its place between icon and label.
  auto* security = new QWidget;
  auto* securityLayout = new QHBoxLayout(security);
  securityLayout->setContentsMargins(0, 0, 4, 0);
  layout->addWidget(security, 0, Qt::AlignVCenter);
  layout->addWidget(label, 0, Qt::AlignVCenter);
  // Points at the count in the container; null when the peer has none, and the row then gets no
  // badge.
  Rx<int>* unread = app.container().isRegistered<Rx<int>>(UnreadChatCountState::tag(key))
                        ? &UnreadChatCountState::find(app.container(), key)
                        : nullptr;
  // The badge shows or hides itself by the count; the holder follows the connection.
  QWidget* badge = nullptr;
  if (unread) {
    badge = new QWidget;
    auto* holder = new QHBoxLayout(badge);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(unreadMessageCountBuilder(unread));
    layout->addWidget(badge, 0, Qt::AlignVCenter);
  }
  // Without a connection type there is nothing to follow, so the row stays at icon and label and
  // subscribes to nothing.
  if (!app.container().isRegistered<ConnectionType>(ConnectionTypeState::tag(key))) {
    security->hide();
    if (badge) badge->hide();
    return row;
  }
  ConnectionType& type = ConnectionTypeState::find(app.container(), key);
  // The row can outlive the state, and the tooltip needs the state, so it is held weakly.
  QPointer<ConnectionTabPageState> owner(&state);
  const auto refresh = [security, securityLayout, badge, &type, owner, key] {
    // takeAt hands the item over without deleting it or its widget, so both are deleted here.
    // Without this each refresh would add one more picture.
    while (QLayoutItem* item = securityLayout->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    const bool valid = type.isValid();
    security->setVisible(valid);
    if (badge) badge->setVisible(valid);
    // With an unknown connection the holder stays empty and hidden, and the next change of the
    // type tries again.
    if (!valid || !owner) return;
    // The file name is put together from the two texts: secure with an empty direct gives
    // assets/secure.svg.
    QLabel* picture = securityIcon(QStringLiteral("assets/") + type.secure() + type.direct() + QStringLiteral(".svg"));
    picture->setToolTip(owner->tabTooltip(key));
    securityLayout->addWidget(picture);
  };
  refresh();
  // The new value is ignored, because refresh reads all the parts again itself; one adapter
  // therefore serves every subscription below.
  const auto follow = [refresh](const QString&) { refresh(); };
  type.secure.subscribe(row, follow);
  type.direct.subscribe(row, follow);
  type.streamType.subscribe(row, follow);
  // The fingerprint appears only in the tooltip, which is set when the picture is built, so a late
  // fingerprint needs a refresh of its own.
  if (app.container().isRegistered<Rx<QString>>(FingerprintState::tag(key)))
    FingerprintState::find(app.container(), key).subscribe(row, follow);
  return row;
}

} // namespace remote_tab_page_detail

ConnectionTabPage::ConnectionTabPage(AppContext& app, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ConnectionTabPage"));
  ConnectionTabPageState* state = ConnectionTabPageState::of(app);
  // A state that was installed earlier is reused, so its tabs and sessions carry over into the
  // newly built widgets.
  if (!state) state = &ConnectionTabPageState::install(app);
  QPointer<ConnectionTabPageState> owner(state);
  DesktopTabOptions options;
  auto* tail = new QWidget;
  auto* tailRow = new QHBoxLayout(tail);
  tailRow->setContentsMargins(0, 0, 0, 0);
  // The hint is left out in camera windows, since relative mouse mode belongs to remote pages.
  if (!state->isCamera()) tailRow->addWidget(new HintPill(app, state->controller()), 0, Qt::AlignVCenter);
  tailRow->addWidget(makeAddButton(app), 0, Qt::AlignVCenter);
  options.tail = tail;
  // The tab bar may still call these builders when the state has ended; they then answer null.
  options.labelGetter = [owner](const QString& label) -> Rx<QString>* { return owner ? owner->tabLabel(label) : nullptr; };
  options.tabMenuBuilder = [owner](const QString& key) -> QWidget* { return owner ? owner->buildTabMenu(key) : nullptr; };
  options.tabBuilder = [&app, owner](const QString& key, QWidget* icon, QWidget* label, TabThemeConf) -> QWidget* {
    // Without the state the row is reduced to icon and label. Both widgets still have to be put
    // into a layout, because the builder was handed them to place.
    if (!owner) {
      auto* row = new QWidget;
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(icon);
      layout->addWidget(label);
      return row;
    }
    return buildTabRow(app, *owner, key, icon, label);
  };
  // The widget works on the state's frame, so tabs added before or after this point appear in the
  // same tab bar.
  auto* tab = new DesktopTab(app, state->frame(), std::move(options));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sessionWindowFrame(app, tab));
  // Fills the page with the window's background colour, so places the content leaves uncovered are
  // painted as well.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

#include "moc_remote_tab_page.cpp"
