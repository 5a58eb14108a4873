/*
 * Builds the page that starts remote connections: the id panel, the peer tabs and, unless the core
 * is outgoing only, the online status. Typed text flows from the field into two controllers; an id
 * set from elsewhere flows from a controller back into the field, and m_fromField keeps the two
 * directions from feeding each other. Focus in the field starts the peer loader and opens the
 * proposals, which follow the text and the loader's merges. Connecting reads the id from
 * m_idController at that moment and runs as a detached task.
 */
#include "desktop/pages/connection_page.h"

#include "common/formatter/id_formatter.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/autocomplete.h"
#include "widgets/common_elements.h"
#include "widgets/hover_tooltip.h"
#include "widgets/layout_direction.h"
#include "widgets/peer_tab_page.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "context/state_global.h"
#include "desktop/widgets/online_status.h"
#include "widgets/popup_menu.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/connect.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcConnectionPage, "brisen.home.connection_page")

namespace {

constexpr int kMenuEntryPadding = 12;
constexpr double kMenuElevation = 8;
constexpr int kTipWaitMs = 300;
constexpr double kFieldLineHeight = 1.4;

QString terminalBetaLabel(AppContext& app) { return translate(app, QStringLiteral("Terminal")) + QStringLiteral(" (beta)"); }

} // namespace

QWidget* getConnectionPageTitle(AppContext& app, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("connectionPageTitle"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(translate(app, QStringLiteral("Control Remote Desktop")), row);
  title->setObjectName(QStringLiteral("connectionTitle"));
  QFont font = title->font();
  font.setPixelSize(MyTheme::of(app).text.titleLarge.pixelSize);
  font.setBold(true);
  title->setFont(font);
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // shrinks rather than widening the panel
  layout->addWidget(title, 1);
  auto* help = new QLabel(QStringLiteral("?"), row);
  help->setObjectName(QStringLiteral("idInputHelp"));
  help->setToolTip(translate(app, QStringLiteral("id_input_tip")));
  // With -1 Qt works out how long the tip stays from the length of its text.
  help->setToolTipDuration(-1);
  HoverTooltip::install(help, kTipWaitMs); // sooner than the style's wait
  layout->addWidget(help);
  return row;
}

ConnectionPage::ConnectionPage(AppContext& app, FFI& ffi, Options options, QWidget* parent)
    : QWidget(parent), m_app(app), m_session(&ffi), m_idController(std::make_shared<IDTextEditingController>()),
      m_entryController(std::make_shared<TextEditingController>()) {
  setObjectName(QStringLiteral("ConnectionPage"));
  m_peerLoader = new AllPeersLoader(app, m_session, {.clock = options.clock, .query = options.queryOnlines}, this);
  // The loader hands over its state change as a function, and loaderRebuilt has to run it for the
  // change to take effect.
  m_peerLoader->init([this](const std::function<void()>& change) { loaderRebuilt(change); });
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Creates m_field and m_more, so it has to come before the controller handlers below, which use
  // the field.
  column->addWidget(buildIdPanel(), 0, Qt::AlignLeft);
  column->addWidget(buildThemeDivider(app, Qt::Horizontal, this));
  m_peerTabs = new QWidget(this);
  m_peerTabs->setObjectName(QStringLiteral("peerTabsArea"));
  auto* tabsColumn = new QVBoxLayout(m_peerTabs);
  // The tabs keep their room from the divider on the side the home page's own pane lies.
  mirrorMarginsWithLayoutDirection(tabsColumn, m_peerTabs, QMargins(12, 12, 0, 0));
  try {
    tabsColumn->addWidget(new PeerTabPage(ffi, {.clock = options.clock}, m_peerTabs));
  } catch (const std::exception& e) {
    // A core that fails to give the tabs' options leaves the page without peer lists, not broken.
    qCDebug(lcConnectionPage) << "no peer tabs:" << e.what();
  }
  column->addWidget(m_peerTabs, 1);
  // Stays false when the core throws, so the online status is shown in that case.
  bool outgoingOnly = false;
  try {
    outgoingOnly = core(app).isOutgoingOnly();
  } catch (const std::exception& e) {
    qCDebug(lcConnectionPage) << "isOutgoingOnly failed:" << e.what();
  }
  if (!outgoingOnly) {
    column->addWidget(buildThemeDivider(app, Qt::Horizontal, this));
    column->addWidget(new OnlineStatusWidget(app, {}, options.clock, this));
  }

  // Every id this window dials shows in the fields, wherever the connection came from.
  app.stateGlobal().dialedId.subscribe(this, [this](const QString& shown) {
    m_idController->setText(shown);
    m_entryController->setText(shown);
  });
  connect(m_idController.get(), &TextEditingController::changed, this, [this] {
    // The flag stops a user's edit from being written back while it is still being handled. The
    // comparison skips a write that would change nothing, as when the other controller has already
    // brought the same text.
    if (!m_fromField && m_field->text() != m_idController->text()) updateTextAndPreserveSelection(*m_field, m_idController->text());
  });
  connect(m_entryController.get(), &TextEditingController::changed, this, [this] {
    if (!m_fromField && m_field->text() != m_entryController->text()) updateTextAndPreserveSelection(*m_field, m_entryController->text());
  });
  app.windowManager().addListener(this);

  // The last id dialed, once the page shows; a field the user has typed into meanwhile keeps its text.
  QTimer::singleShot(0, this, [this] {
    // Nothing is asked of the core when an id is already there, for example from a dial made right
    // after the page was built.
    if (!m_idController->text().isEmpty()) return;
    // The lambda takes the page and the context as parameters, not captures: parameters are kept
    // in the coroutine's frame, while captures would go with the temporary lambda at the first
    // suspension. The QPointer turns null if the page is destroyed during the wait, so it is
    // tested again afterwards.
    startDetached(
        [](QPointer<ConnectionPage> self, AppContext* app) -> QCoro::Task<void> {
          const QString last = co_await core(*app).mainGetLastRemoteId();
          // Asked while the field was empty: what the user typed or took meanwhile stays.
          if (self && self->m_idController->text().isEmpty() && last != self->m_idController->id())
            self->m_idController->setId(last);
        }(QPointer<ConnectionPage>(this), &m_app),
        lcConnectionPage(), "the last remote id");
  });
}

ConnectionPage::~ConnectionPage() {
  // The loader is a child object, so Qt deletes it only after this body has run and the page's
  // members are gone. It is cleared here, while the members its callback uses still exist.
  m_peerLoader->clear();
  // The popup lies on the window, which may outlive the page.
  delete m_optionsView.data();
  // Pairs with addListener in the constructor; without it the window manager would be left with a
  // pointer to a destroyed page.
  m_app.windowManager().removeListener(this);
}

QWidget* ConnectionPage::buildIdPanel() {
  AppContext& app = m_app;
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("idPanel"));
  panel->setStyleSheet(QStringLiteral("QFrame#idPanel { border: 1px solid %1; }").arg(MyTheme::color(app).border.name()));
  panel->setMinimumWidth(kPanelWidth);
  panel->setMaximumWidth(kPanelMaxWidth);
  panel->setFixedWidth(kPanelWidth);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->addWidget(getConnectionPageTitle(app, panel));

  m_field = new QLineEdit(panel);
  m_field->setObjectName(QStringLiteral("remoteIdField"));
  QFont font(QStringLiteral("WorkSans"));
  font.setPixelSize(kFieldFontSize);
  m_field->setFont(font);
  // The line height is cut to whole pixels before the 12 are added: a font of 22 pixels would give
  // 30.8, then 30, then 42.
  m_field->setMinimumHeight(int(kFieldFontSize * kFieldLineHeight) + 12);
  m_field->setPlaceholderText(translate(app, QStringLiteral("Enter Remote ID")));
  // Ids are not words: no prediction, no automatic capitals, and the input method is asked not to
  // store what is typed.
  m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
  IDTextInputFormatter::attach(*m_field);
  // The filter sees the field's focus and key events before the field does, which lets the
  // proposals take the arrow keys, Enter and Escape.
  m_field->installEventFilter(this);
  connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The field is the source here: the controllers follow it without writing it back mid-edit.
    m_fromField = true;
    // Both calls have to lie between the two flag changes, because the controllers' handlers
    // compare with the field and would otherwise write the formatted id over the text being typed.
    m_entryController->setText(text);
    m_idController->setText(formatID(text));
    m_fromField = false;
    // An Escape holds for the text it was pressed on; the next change lets the proposals show
    // again.
    m_optionsDismissed = false;
    updateOptions();
  });
  // Not reached when Enter takes a proposal, since the event filter has then consumed the key.
  connect(m_field, &QLineEdit::returnPressed, this, [this] { onConnect(); });
  layout->addWidget(m_field);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* connectButton = new QPushButton(translate(app, QStringLiteral("Connect")), panel);
  connectButton->setObjectName(QStringLiteral("connectButton"));
  MyTheme::setButtonKind(*connectButton, ButtonKind::filled);
  connect(connectButton, &QPushButton::clicked, this, [this] { onConnect(); });
  buttons->addWidget(connectButton);
  m_more = new QToolButton(panel);
  m_more->setObjectName(QStringLiteral("moreConnectButton"));
  m_more->setText(QStringLiteral("\u25BE"));
  m_more->setToolTip(translate(app, QStringLiteral("More")));
  m_more->installEventFilter(this);
  // The position comes from the mouse press that the event filter saw before this click. A click
  // made with the keyboard reuses the last one.
  connect(m_more, &QToolButton::clicked, this, [this] { showMoreMenu(m_menuPosition); });
  m_menuOpen.subscribe(m_more, [this](bool open) { m_more->setText(open ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE")); });
  buttons->addWidget(m_more);
  layout->addLayout(buttons);
  return panel;
}

// Returns true just for keys the proposals have used; everything else goes on to the watched
// widget as usual.
bool ConnectionPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field) {
    if (event->type() == QEvent::FocusIn) {
      // Set before the load starts, because loaderRebuilt and updateOptions do nothing for the
      // proposals while this is false.
      m_fieldFocused.set(true);
      m_field->setPlaceholderText(QString());
      // The merge the first load runs at once shows the proposals through the loader's rebuild.
      const int merges = m_peerLoader->mergeCount();
      // Peers are loaded on the first focus, not with the page, and not again while a load is
      // running or done.
      if (!m_peerLoader->loaded() && !m_peerLoader->loading()) m_peerLoader->getAllPeers();
      // If the count went from 0 to 1 during the call above, loaderRebuilt has already updated the
      // proposals; if it is unchanged, they are made here.
      if (m_peerLoader->mergeCount() == merges) updateOptions();
      // Put off to the next turn of the event loop: when a mouse press gave the focus, the press
      // itself is handled after this event and would set the cursor, undoing a selection made now.
      QTimer::singleShot(0, m_field, [field = m_field] { field->selectAll(); });
    } else if (event->type() == QEvent::FocusOut) {
      m_fieldFocused.set(false);
      m_field->setPlaceholderText(translate(m_app, QStringLiteral("Enter Remote ID")));
      if (m_optionsView) m_optionsView->dismiss();
    } else if (event->type() == QEvent::KeyPress) {
      if (optionsKey(static_cast<QKeyEvent*>(event)->key())) return true;
    }
  } else if (watched == m_more && event->type() == QEvent::MouseButtonPress) {
    // Kept in the page's coordinates, which is what showMoreMenu expects when it maps the point to
    // the window.
    m_menuPosition = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  }
  return QWidget::eventFilter(watched, event);
}

// Makes the proposals for the current text and shows or hides the popup to match. It runs after
// each text change, on focus and after a merge, and without focus it leaves everything as it is.
void ConnectionPage::updateOptions() {
  if (!m_fieldFocused()) return;
  m_options = autocompleteOptions(*m_peerLoader, m_field->text());
  // Remembered so that loaderRebuilt can tell a new merge from a mere change of online flags.
  m_optionsMergeCount = m_peerLoader->mergeCount();
  // After Escape the list is still brought up to date, but the popup stays shut.
  if (m_options.empty() || m_optionsDismissed) {
    if (m_optionsView) m_optionsView->dismiss();
    return;
  }
  if (!m_optionsView)
    m_optionsView =
        new AutocompleteOptionsView(m_app, m_session, m_field, [self = QPointer<ConnectionPage>(this)](const PeerPtr& peer) {
          if (self) self->selectOption(peer);
        });
  // The second argument is false just while no peers are known and the load has not finished, so
  // the popup can tell an unfinished load from a finished one.
  m_optionsView->showOptions(m_options, !m_peerLoader->peers().empty() || m_peerLoader->loaded());
}

void ConnectionPage::loaderRebuilt(const std::function<void()>& change) {
  // Has to run first, as the merge count compared below may change in it. With 2 remembered, a
  // count of 3 afterwards makes new proposals, while a count still at 2 just refreshes the rows.
  change();
  if (!m_fieldFocused()) return;
  // A new merged list makes the proposals again; an online answer changed their flags in place.
  if (m_peerLoader->mergeCount() != m_optionsMergeCount) updateOptions();
  else if (m_optionsView) m_optionsView->refreshRows();
}

// Returns true when the key is used up here, and false when the field should handle it. While the
// popup is absent or hidden, each key keeps its usual meaning.
bool ConnectionPage::optionsKey(int key) {
  if (!m_optionsView || !m_optionsView->isVisible()) return false;
  switch (key) {
  case Qt::Key_Down:
  case Qt::Key_Up:
    // The arrows are used up even when the popup shows no list to move in.
    if (m_optionsView->showsList()) m_optionsView->moveCurrent(key == Qt::Key_Down ? 1 : -1);
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Only a proposal chosen with the arrows is taken; otherwise Enter connects as ever.
    if (const PeerPtr peer = m_optionsView->showsList() ? m_optionsView->currentPeer() : nullptr) {
      selectOption(peer);
      return true;
    }
    return false;
  case Qt::Key_Escape:
    // Losing and regaining the focus does not clear this; a change of the text does.
    m_optionsDismissed = true;
    m_optionsView->dismiss();
    return true;
  default: return false;
  }
}

// Fills the field with the chosen peer's id without connecting; that takes another Enter or a
// click on Connect.
void ConnectionPage::selectOption(const PeerPtr& peer) {
  if (!peer) return;
  if (m_optionsView) m_optionsView->dismiss();
  // The keyboard goes first, so that the new text proposes nothing.
  m_field->clearFocus();
  // Repeats what the FocusOut branch does, so that it also holds when the field had no focus to
  // lose and no such event came.
  m_fieldFocused.set(false);
  m_field->setPlaceholderText(translate(m_app, QStringLiteral("Enter Remote ID")));
  // The id reaches the field through the controller's changed handler. The field's textChanged
  // then calls updateOptions, which returns at once because the focus flag is already false.
  m_idController->setId(peer->id);
}

// The leading :: is needed, since a plain connect would find QObject::connect inside this class.
// The id is read and trimmed now, so later edits of the field do not affect a connection under
// way.
void ConnectionPage::onConnect(ConnectKinds kinds) {
  startDetached(::connect(m_app, this, trimID(m_idController->text()),
                        {.isFileTransfer = kinds.isFileTransfer,
                         .isViewCamera = kinds.isViewCamera,
                         .isTerminal = kinds.isTerminal,
                         .isTcpTunneling = kinds.isTcpTunneling}),
                lcConnectionPage(), "connecting");
}

// Differs from onConnect just in the login method passed along; with no kind set it asks for
// approval of a plain connection.
void ConnectionPage::requestApproval(ConnectKinds kinds) {
  startDetached(::connect(m_app, this, trimID(m_idController->text()),
                        {.isFileTransfer = kinds.isFileTransfer,
                         .isViewCamera = kinds.isViewCamera,
                         .isTerminal = kinds.isTerminal,
                         .isTcpTunneling = kinds.isTcpTunneling,
                         .loginMethod = QStringLiteral("request-approval")}),
                lcConnectionPage(), "requesting approval");
}

// Takes a point in the page's coordinates and returns while the menu is still open. What follows
// the closing is done in the detached task at the end.
void ConnectionPage::showMoreMenu(QPoint at) {
  AppContext& app = m_app;
  QPointer<ConnectionPage> self(this);
  const QMargins padding(kMenuEntryPadding, 0, kMenuEntryPadding, 0);
  // Gives a builder instead of a widget: the menu calls it with its own text style when it needs
  // the row. The text is captured by value because the builder is used after this function's
  // locals are gone.
  const auto label = [](QString text) {
    return [text](const MenuTextStyle& style) -> QWidget* { return new MenuText(text, style); };
  };
  // The action gets the page through a QPointer tested at the click, so an entry chosen after the
  // page was destroyed does nothing.
  const auto entry = [&](QString text, std::function<void(ConnectionPage&)> action) {
    MenuEntryOptions options;
    options.dismissOnClicked = true;
    return std::make_shared<MenuEntryButton>(label(std::move(text)), [self, action] {
      if (self) action(*self);
    }, padding, options);
  };
  const QString terminal = terminalBetaLabel(app);
  // The same four kinds as in the main menu, plus a plain Connect, which the main menu leaves to
  // the button beside it.
  std::vector<std::shared_ptr<MenuEntryBase>> approval{
      entry(translate(app, QStringLiteral("Connect")), [](ConnectionPage& p) { p.requestApproval(); }),
      entry(translate(app, QStringLiteral("Transfer file")), [](ConnectionPage& p) { p.requestApproval({.isFileTransfer = true}); }),
      entry(translate(app, QStringLiteral("View camera")), [](ConnectionPage& p) { p.requestApproval({.isViewCamera = true}); }),
      entry(terminal, [](ConnectionPage& p) { p.requestApproval({.isTerminal = true}); }),
      entry(translate(app, QStringLiteral("TCP tunneling")), [](ConnectionPage& p) { p.requestApproval({.isTcpTunneling = true}); }),
  };
  std::vector<std::shared_ptr<MenuEntryBase>> entries{
      entry(translate(app, QStringLiteral("Transfer file")), [](ConnectionPage& p) { p.onConnect({.isFileTransfer = true}); }),
      entry(translate(app, QStringLiteral("View camera")), [](ConnectionPage& p) { p.onConnect({.isViewCamera = true}); }),
      entry(terminal, [](ConnectionPage& p) { p.onConnect({.isTerminal = true}); }),
      entry(translate(app, QStringLiteral("TCP tunneling")), [](ConnectionPage& p) { p.onConnect({.isTcpTunneling = true}); }),
      std::make_shared<MenuEntryDivider>(),
      std::make_shared<MenuEntrySubMenu>(translate(app, QStringLiteral("Request approval")), std::move(approval), padding),
  };
  MenuConfig config;
  config.commonColor = QColor::fromRgba(theme_colors::accent);
  config.height = 20;
  config.dividerHeight = 3;
  std::vector<PopupMenuEntry*> items = buildMenuItems(app, entries, config);
  QWidget* top = window();
  // The menu is placed relative to the whole window. With the page at (200, 40) in it, a press at
  // (30, 10) gives (230, 50), passed on as a rectangle without size.
  const QPointF point = mapTo(top, at);
  // Set before the task starts, so the arrow on the button turns as the menu opens; the task sets
  // it back once the menu has closed.
  m_menuOpen.set(true);
  startDetached(
      [](QPointer<ConnectionPage> self, AppContext* app, std::vector<PopupMenuEntry*> items, RelativeRect position,
         std::vector<std::shared_ptr<MenuEntryBase>> keep) -> QCoro::Task<void> {
        // Waits until the menu has closed. Until then, keep holds the shared entries alive in the
        // coroutine's frame, as the vector in showMoreMenu is gone by that time.
        co_await showMenu(*app, std::move(items), position, kMenuElevation);
        keep.clear();
        if (self) self->m_menuOpen.set(false);
      }(self, &app, std::move(items), RelativeRect::fromRect(QRectF(point, point), QRectF(top->rect())), entries),
      lcConnectionPage(), "the more menu");
}

// Just notes the fact; the repaint follows when the window comes back, either restored or directly
// maximized.
void ConnectionPage::onWindowMinimize() { m_windowMinimized = true; }
void ConnectionPage::onWindowMaximize() { restoredFromMinimized(); }
void ConnectionPage::onWindowRestore() { restoredFromMinimized(); }

void ConnectionPage::restoredFromMinimized() {
  // A window shown again after it was minimized may have missed repaints.
  if (m_windowMinimized)
    if (QWidget* top = window()) {
      top->update();
      // Every descendant is asked as well as the window itself. update() merely schedules a paint,
      // so repeated requests are merged by Qt.
      for (QWidget* child : top->findChildren<QWidget*>()) child->update();
    }
  // Cleared so that a later maximize with no minimize before it repaints nothing.
  m_windowMinimized = false;
}

void ConnectionPage::onWindowEnterFullScreen() { m_app.stateGlobal().resizeEdgeSize.set(0); }

void ConnectionPage::onWindowLeaveFullScreen() {
  // Worked out from the maximized flag alone, without relying on the shared full-screen flag
  // having been reset by now: 0 when maximized, otherwise 5.
  m_app.stateGlobal().resizeEdgeSize.set(m_app.stateGlobal().isMaximized() ? 0 : 5);
}

// The catch covers a throw from reaching the core or making the call, before a task exists. An
// exception inside the running task is held by the task and does not arrive here.
void ConnectionPage::onWindowClose() {
  try {
    startDetached(core(m_app).mainOnMainWindowClose(), lcConnectionPage(), "mainOnMainWindowClose");
  } catch (const std::exception& e) {
    qCDebug(lcConnectionPage) << "mainOnMainWindowClose failed:" << e.what();
  }
}

#include "moc_connection_page.cpp"
