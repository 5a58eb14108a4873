#include "desktop/pages/server_page.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/chat_page.h"
#include "widgets/common_elements.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/server_page_card.h"
#include "desktop/pages/server_page_file_log.h"
#include "desktop/pages/server_page_layout.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/chat_model.h"
#include "models/cm_click_time.h"
#include "models/cm_file_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/server_model.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <exception>
#include <functional>

Q_LOGGING_CATEGORY(lcCmPage, "brisen.cm.page")

namespace {

constexpr int kTitleBarHeight = 28;
constexpr int kTitleIconSize = 30;
constexpr int kCloseGlyphSize = 18;
constexpr int kMaxLabelWidth = 100;
constexpr int kBadgeGap = 4;
constexpr int kTabTooltipDelayMs = 1000;

// A tab's label and the client's unread badge. The strip lets pointer input through its tabs'
// contents, so the tooltip (after a second) is driven from the tab. It is the connection id: the
// label shows the name already, and the id tells two tabs of one client apart.
class CmTabLabel : public QWidget {
public:
  CmTabLabel(const QString& key, QWidget* icon, QWidget* label, Rx<int>* unread) : m_key(key) {
    setObjectName(QStringLiteral("cmTabLabel"));
    // Client tabs show no icon; the strip still paints into the one it made, so it is kept here.
    if (icon) {
      icon->setParent(this);
      icon->hide();
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBadgeGap);
    row->addWidget(label, 0, Qt::AlignVCenter);
    QWidget* badge = unreadMessageCountBuilder(unread, 16, 10, this);
    badge->setObjectName(QStringLiteral("unreadBadge"));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTabTooltipDelayMs);
    QObject::connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
      if (QWidget* tab = parentWidget(); tab && tab->underMouse())
        QToolTip::showText(tab->mapToGlobal(QPoint(0, tab->height())), m_key, tab);
    });
  }
  QString tooltip() const { return m_key; }

protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ParentChange) {
      if (m_tab) m_tab->removeEventFilter(this);
      m_tab = parentWidget();
      if (m_tab) m_tab->installEventFilter(this);
    }
    return QWidget::event(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_tab) return false;
    switch (event->type()) {
    case QEvent::Enter: m_tooltipTimer.start(); break;
    case QEvent::Leave:
      m_tooltipTimer.stop();
      QToolTip::hideText();
      break;
    case QEvent::ToolTip: return true; // the platform's own delay is not the one wanted
    default: break;
    }
    return false;
  }

private:
  QString m_key;
  QPointer<QWidget> m_tab;
  QTimer m_tooltipTimer;
};

// The selected client's chat, or its file log for a file-transfer client; nothing without one.
class CmSidePage : public QWidget {
public:
  enum class Kind { none, chat, fileLog };

  CmSidePage(AppContext& app, FFI& ffi, QWidget* parent) : QWidget(parent), m_app(app), m_ffi(&ffi) {
    setObjectName(QStringLiteral("cmSidePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&ffi.chatModel(), &ChatModel::changed, this, [this] { follow(); });
    connect(&ffi.serverModel(), &ServerModel::changed, this, [this] { follow(); });
    ffi.serverModel().tabController.state().subscribe(this, [this](const DesktopTabState&) { follow(); });
    follow();
  }

  Kind kindNow() const {
    if (!m_ffi) return Kind::none;
    ServerModel& server = m_ffi->serverModel();
    // The selected tab's client by its key: a dragged tab no longer sits at its client's index.
    const DesktopTabState& tabs = server.tabController.state().value();
    if (tabs.selected < 0 || tabs.selected >= int(tabs.tabs.size())) return Kind::none;
    const auto client = server.clientById(tabs.tabs[size_t(tabs.selected)].key.toLongLong());
    if (!client) return Kind::none;
    return client->type() == ClientType::file ? Kind::fileLog : Kind::chat;
  }

private:
  // The pages follow their models themselves: only a change of kind builds anew.
  void follow() {
    const Kind kind = kindNow();
    if (kind == m_kind && (m_content || kind == Kind::none)) return;
    m_kind = kind;
    delete m_content;
    m_content = nullptr;
    if (kind == Kind::chat)
      m_content = new ChatPage(m_app, &m_ffi->chatModel(), ChatPageType::desktopCM, &m_ffi->serverModel(), {}, this);
    else if (kind == Kind::fileLog) m_content = new FileTransferLogPage(m_app, m_ffi->cmFileModel(), this);
    if (m_content) layout()->addWidget(m_content);
  }

  AppContext& m_app;
  QPointer<FFI> m_ffi;
  Kind m_kind = Kind::none;
  QPointer<QWidget> m_content;
};

// The side page on the left, the client panel on the right, by the width there is.
class CmPageView : public QWidget {
public:
  CmPageView(QWidget* side, QWidget* panel, QWidget* parent) : QWidget(parent), m_side(side), m_panel(panel) {
    setObjectName(QStringLiteral("cmPageView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    side->setParent(this);
    panel->setParent(this);
    side->hide(); // until the width is known
  }
  QWidget* side() const { return m_sideShown ? m_side.data() : nullptr; }
  QWidget* panel() const { return m_panel; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const CmPageWidths widths = cmPageWidths(width());
    const int sideWidth = widths.sidePage.value_or(0);
    m_sideShown = widths.sidePage.has_value();
    m_side->setVisible(m_sideShown);
    m_side->setGeometry(0, 0, sideWidth, height());
    m_panel->setGeometry(sideWidth, 0, widths.clientPanel, height());
  }

private:
  QPointer<QWidget> m_side;
  QPointer<QWidget> m_panel;
  bool m_sideShown = false;
};

// The empty window's drag area: a press and a move start the window's drag.
class TitleDragArea : public QWidget {
public:
  TitleDragArea(AppContext& app, QWidget* parent) : QWidget(parent), m_app(&app) {
    setObjectName(QStringLiteral("titleDragArea"));
  }

protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) m_pressed = true;
  }
  void mouseMoveEvent(QMouseEvent*) override {
    if (!m_pressed || !m_app) return;
    m_pressed = false;
    startDetached(m_app->windowManager().startDragging(), lcCmPage(), "dragging the window");
  }
  void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }

private:
  QPointer<AppContext> m_app;
  bool m_pressed = false;
};

// The strip's close glyph without a hover colour: closes the empty window at once.
class CloseGlyphButton : public QWidget {
public:
  CloseGlyphButton(AppContext& app, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), m_app(app), m_onTap(std::move(onTap)) {
    setFixedSize(kTitleBarHeight, kTitleBarHeight);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPixmap glyph = tabbarIcon(QStringLiteral("assets/tabbar_close.svg"), MyTheme::tabbar(m_app).unSelectedIconColor,
                                     kCloseGlyphSize, devicePixelRatioF());
    p.drawPixmap((width() - kCloseGlyphSize) / 2, (height() - kCloseGlyphSize) / 2, glyph);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
  }

private:
  AppContext& m_app;
  std::function<void()> m_onTap;
};

std::shared_ptr<DesktopTabController> sharedTabController(ServerModel& server) {
  // The server model owns its controller; the window's container and frame only refer to it.
  return std::shared_ptr<DesktopTabController>(&server.tabController, [](DesktopTabController*) {});
}

// The window's tab frame over the server model's controller, made once. It hears no window event
// itself: the page turns a close into the end of every connection, not into the main window's flow.
DesktopTabFrame& installServerTabs(AppContext& app, FFI& ffi) {
  if (DesktopTabFrame* frame = DesktopTabFrame::of(app)) return *frame;
  auto controller = sharedTabController(ffi.serverModel());
  app.container().put(controller);
  DesktopTabFrame::Options options;
  options.listen = false;
  return app.container().put(std::make_shared<DesktopTabFrame>(app, controller, options));
}

} // namespace

// DesktopServerPage

DesktopServerPage::DesktopServerPage(AppContext& app, FFI& ffi, QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(&ffi) {
  setObjectName(QStringLiteral("DesktopServerPage"));
  // The core's connection, chat and file-log events go to the window's own session object.
  ffi.ffiModel().updateEventListener(ffi.sessionId, QString());
  DesktopTabFrame& frame = installServerTabs(app, ffi);
  m_frame = &frame;
  ServerModel& server = ffi.serverModel();
  server.tabController.onRemoved = [context = QPointer<AppContext>(&app), owner = QPointer<FFI>(&ffi)](int, const QString&) {
    if (!context || !owner || owner->serverModel().tabController.length() > 0) return;
    startDetached(context->windowManager().close(), lcCmPage(), "closing the window after its last tab");
  };
  const bool takesFocus = allowRemoteCMModification(app);
  server.buildClientPage = [context = QPointer<AppContext>(&app), owner = QPointer<FFI>(&ffi),
                            takesFocus](const std::shared_ptr<Client>& client) -> QWidget* {
    if (!context || !owner) return nullptr;
    return new ConnectionCardPage(*context, *owner, client, takesFocus);
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1); // the one-line border, painted below
  layout->setSpacing(0);
  m_manager = new ConnectionManager(app, ffi, frame);
  layout->addWidget(workaroundWindowBorder(app, m_manager));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

DesktopServerPage::~DesktopServerPage() {
  if (m_windowManager) m_windowManager->removeListener(this);
}

void DesktopServerPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_windowManager) return;
  m_windowManager = &m_app.windowManager();
  m_windowManager->addListener(this);
  // A close request must reach the page, which ends the connections before the window goes.
  startDetached(m_windowManager->setPreventClose(true), lcCmPage(), "keeping the window until its clients are closed");
}

void DesktopServerPage::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter p(this);
  p.setPen(MyTheme::color(m_app).border);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void DesktopServerPage::onWindowEvent(const QString& eventName) {
  // The frame keeps the window's focus and maximised state; the close is this page's.
  if (eventName != QLatin1String("close") && m_frame) m_frame->handleWindowEvent(eventName);
}

void DesktopServerPage::onWindowClose() { startDetached(closeForGood(), lcCmPage(), "closing the connection manager"); }

QCoro::Task<void> DesktopServerPage::closeForGood() {
  if (m_closing) co_return; // the close button asks twice
  m_closing = true;
  QPointer<DesktopServerPage> self(this);
  QPointer<AppContext> app(&m_app);
  QPointer<FFI> ffi = m_ffi;
  if (ffi) {
    // Both at once: the connections end while the session closes.
    QCoro::Task<void> connections = ffi->serverModel().closeAll();
    QCoro::Task<void> session = ffi->close();
    try {
      co_await connections;
    } catch (const std::exception& e) {
      qCWarning(lcCmPage).noquote() << "closing the connections failed:" << e.what();
    }
    try {
      co_await session;
    } catch (const std::exception& e) {
      qCWarning(lcCmPage).noquote() << "closing the session failed:" << e.what();
    }
  }
  // Whatever failed above, the window closes: left open it could never be closed again.
  if (!app) co_return;
  WindowManager& windows = app->windowManager();
  try {
    co_await windows.setPreventClose(false);
  } catch (const std::exception& e) {
    qCWarning(lcCmPage).noquote() << "letting the window close failed:" << e.what();
  }
  if (!app) co_return;
  try {
    co_await windows.close();
  } catch (const std::exception& e) {
    qCWarning(lcCmPage).noquote() << "closing the window failed:" << e.what();
    if (self) self->m_closing = false; // a later close may still get through
  }
}

// ConnectionManager

ConnectionManager::ConnectionManager(AppContext& app, FFI& ffi, DesktopTabFrame& frame, QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(&ffi), m_allowRemote(allowRemoteCMModification(app)) {
  setObjectName(QStringLiteral("ConnectionManager"));
  ServerModel& server = ffi.serverModel();
  server.tabController.onSelected = [self = QPointer<ConnectionManager>(this)](const QString& key) {
    if (self) self->onTabSelected(key);
  };
  ffi.chatModel().isConnManager = true;
  frame.onWindowCloseButton = coroutineWith([](auto self) -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->handleWindowCloseButton();
  }, QPointer<ConnectionManager>(this));

  m_stack = new QStackedLayout(this);
  m_empty = new QWidget(this);
  m_empty->setObjectName(QStringLiteral("cmEmpty"));
  auto* column = new QVBoxLayout(m_empty);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildTitleBar());
  auto* waiting = new QLabel(translate(app, QStringLiteral("Waiting")), m_empty);
  waiting->setObjectName(QStringLiteral("waitingText"));
  waiting->setAlignment(Qt::AlignCenter);
  column->addWidget(waiting, 1);
  m_stack->addWidget(m_empty);

  DesktopTabOptions options;
  options.showMaximize = false;
  options.maxLabelWidth = kMaxLabelWidth;
  options.tabBuilder = [this](const QString& key, QWidget* icon, QWidget* label, TabThemeConf) {
    return buildTab(key, icon, label);
  };
  options.pageViewBuilder = [this](QWidget* pages) { return buildPageView(pages); };
  m_tabs = new DesktopTab(app, frame, std::move(options), this);
  m_tabs->setObjectName(QStringLiteral("cmTabs"));
  m_stack->addWidget(m_tabs);

  connect(&server, &ServerModel::changed, this, &ConnectionManager::follow);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ConnectionManager::onAppStateChanged);
  // A pointer moving over a widget that does not track the mouse reaches only the application's
  // filters; the filter looks at this window's tab view alone and ends with this object.
  qApp->installEventFilter(this);
  follow();
}

ConnectionManager::~ConnectionManager() = default;

QWidget* ConnectionManager::clientPanel() const {
  auto* view = qobject_cast<QWidget*>(m_pageView.data());
  return view ? static_cast<CmPageView*>(view)->panel() : nullptr;
}

QWidget* ConnectionManager::sidePage() const {
  auto* view = qobject_cast<QWidget*>(m_pageView.data());
  return view ? static_cast<CmPageView*>(view)->side() : nullptr;
}

void ConnectionManager::follow() {
  const bool any = m_ffi && !m_ffi->serverModel().clients.empty();
  m_stack->setCurrentWidget(any ? static_cast<QWidget*>(m_tabs) : m_empty);
}

void ConnectionManager::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_shownOnce || !m_ffi) return;
  m_shownOnce = true;
  startDetached(m_ffi->serverModel().updateClientState(), lcCmPage(), "reading the clients");
}

bool ConnectionManager::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !m_ffi || !m_tabs->isVisible() || (widget != m_tabs && !m_tabs->isAncestorOf(widget))) return false;
  ServerModel& server = m_ffi->serverModel();
  if (server.minimisePending()) {
    server.cancelMinimise();
    qCDebug(lcCmPage) << "CM hidden timer has been canceled";
  }
  return false;
}

void ConnectionManager::onAppStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive || m_allowRemote) return;
  startDetached(shouldBeBlocked(m_app, mainBlock, this), lcCmPage(), "checking the client panel's block");
  startDetached(shouldBeBlocked(m_app, sidePageBlock, this), lcCmPage(), "checking the side page's block");
}

void ConnectionManager::onTabSelected(const QString& key) {
  if (!m_ffi) return;
  bool ok = false;
  const int64_t id = key.toLongLong(&ok, 10);
  if (!ok) return;
  std::shared_ptr<Client> client = m_ffi->serverModel().clientById(id);
  if (!client) return;
  ChatModel& chat = m_ffi->chatModel();
  const MessageKey thread{client->peerId, client->id};
  chat.changeCurrentKey(thread);
  if (client->unreadChatMessageCount() > 0) {
    QTimer::singleShot(0, this, [this, client, thread] {
      if (!m_ffi) return;
      client->unreadChatMessageCount.set(0);
      startDetached(m_ffi->chatModel().showChatPage(thread), lcCmPage(), "showing the chat");
    });
  }
  startDetached(m_app.windowManager().setTitle(getWindowNameWithId(m_app, client->peerId)), lcCmPage(),
                "titling the window");
  m_ffi->cmFileModel().updateCurrentClientId(id);
}

QCoro::Task<bool> ConnectionManager::handleWindowCloseButton() {
  QPointer<ConnectionManager> self(this);
  if (!m_ffi || m_ffi->serverModel().tabController.length() < 2) {
    closeWindow();
    co_return true;
  }
  const bool confirm = closingTabsAsksFirst(m_app);
  bool answer = true;
  if (confirm) answer = co_await closeConfirmDialog(m_app);
  if (answer && self) self->closeWindow();
  co_return answer;
}

void ConnectionManager::closeWindow() {
  startDetached(m_app.windowManager().close(), lcCmPage(), "closing the window");
}

QWidget* ConnectionManager::buildTitleBar() {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("cmTitleBar"));
  bar->setFixedHeight(kTitleBarHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* icon = new QLabel(bar);
  icon->setObjectName(QStringLiteral("appIcon"));
  const QPixmap pixmap = loadIcon(kTitleIconSize);
  // The bar is lower than the icon: it is drawn as high as the bar.
  if (!pixmap.isNull())
    icon->setPixmap(pixmap.scaled(kTitleBarHeight, kTitleBarHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icon->setFixedSize(kTitleBarHeight, kTitleBarHeight);
  row->addWidget(icon);
  row->addWidget(new TitleDragArea(m_app, bar), 1);
  row->addSpacing(4);
  auto* close = new CloseGlyphButton(m_app, [this] { closeWindow(); }, bar);
  close->setObjectName(QStringLiteral("titleCloseButton"));
  row->addWidget(close);
  return bar;
}

QWidget* ConnectionManager::buildTab(const QString& key, QWidget* icon, QWidget* label) {
  Rx<int>* unread = nullptr;
  bool ok = false;
  const int64_t id = key.toLongLong(&ok, 10);
  if (ok && m_ffi)
    if (auto client = m_ffi->serverModel().clientById(id)) unread = &client->unreadChatMessageCount;
  // The badge watches the record's count: the record outlives the tab it was read for.
  return new CmTabLabel(key, icon, label, unread);
}

QWidget* ConnectionManager::buildPageView(QWidget* pages) {
  QWidget* side = new CmSidePage(m_app, *m_ffi, nullptr);
  QWidget* panel = pages;
  if (!m_allowRemote) {
    // The remote side moves the local pointer: what it clicks here must not act, and no key of its
    // own presses a button of the client panel.
    pages->setFocusPolicy(Qt::NoFocus);
    panel = buildRemoteBlock(m_app, mainBlock, pages, false);
    side = buildRemoteBlock(m_app, sidePageBlock, side, true);
  }
  auto* view = new CmPageView(side, panel, nullptr);
  m_pageView = view;
  return view;
}

#include "moc_server_page.cpp"
