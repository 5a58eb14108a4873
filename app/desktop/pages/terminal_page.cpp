#include "desktop/pages/terminal_page.h"

#include "common/options.h"
#include "widgets/terminal_mouse_interaction.h"
#include "context/app_context.h"
#include "desktop/pages/terminal_connection_manager.h"
#include "generated_bridge/detached_task.h"
#include "models/connect.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/session_ui.h"
#include "models/terminal_copy_shortcut.h"
#include "models/terminal_model.h"
#include "widgets/dialog_manager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kTerminalPadX = 5;
constexpr double kTerminalPadY = 2;

bool terminalPadFinite(double value) { return std::isfinite(value) && value > 0; }

} // namespace

QMarginsF TerminalPage::calculatePadding(double maxHeight, std::optional<double> cellHeight) {
  const QMarginsF fallback(kTerminalPadX, kTerminalPadY, kTerminalPadX, kTerminalPadY);
  if (!terminalPadFinite(maxHeight) || !cellHeight || !terminalPadFinite(*cellHeight)) return fallback;
  const double rows = std::floor(maxHeight / *cellHeight);
  if (rows <= 0) return fallback;
  const double rest = maxHeight - rows * *cellHeight;
  if (!std::isfinite(rest) || rest < 0) return fallback;
  return {kTerminalPadX, rest / 2, kTerminalPadX, rest / 2};
}

TerminalPage::TerminalPage(AppContext& app, TerminalPageParams params, QWidget* parent)
    : QWidget(parent), m_app(app), m_params(std::move(params)) {
  setObjectName(QStringLiteral("TerminalPage"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  if (m_params.tabController) {
    auto* subscription = new QObject(this);
    m_tabSubscription = subscription;
    m_params.tabController->state().subscribe(subscription, [this](const DesktopTabState& state) { onTabStateChanged(state); });
  }

  m_ffi = TerminalConnectionManager::of(app).getConnection(m_params.id, m_params.password, m_params.isSharedPassword,
                                                            m_params.forceRelay, m_params.connToken, m_params.loginMethod);
  m_model = std::make_shared<TerminalModel>(*m_ffi, m_params.terminalId);
  m_model->onTerminalClipboardWriteBlocked = m_params.onTerminalClipboardWriteBlocked;
  m_model->onTerminalClipboardWriteSucceeded = m_params.onTerminalClipboardWriteSucceeded;
  if (m_params.clipboardWriter) m_model->terminal().clipboardWriter = m_params.clipboardWriter;
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalPage] Terminal model created for terminal %1").arg(m_params.terminalId);
  m_model->onTerminalResized = [this](int cols, int rows, int cellWidth, int cellHeight) {
    onTerminalResized(cols, rows, cellWidth, cellHeight);
  };
  m_ffi->registerTerminalModel(m_params.terminalId, m_model);
  showSessionDialogsOverThisPage();
  // The page that made the session waits behind "Connecting..." from now, as the remote and
  // file-transfer pages do: the core's first prompt (a password) may come before the first frame,
  // and must lie above the box, which it takes away.
  if (TerminalConnectionManager::of(app).getTerminalCount(m_params.id) == 1) showConnectingBox();
  // The session's boxes ("Connecting...", a password) take the keys while they are up: the
  // terminal takes them back once it is open, and its "Connecting..." goes with it, whatever
  // took the session's boxes away before.
  connect(m_model.get(), &TerminalModel::changed, this, [this] {
    if (m_disposed || !m_model->isOpened()) return;
    dismissConnectingBox();
    requestFocusIfSelected();
  });
  m_model->onTerminalClosed = [self = QPointer<TerminalPage>(this)] {
    // The remote terminal has ended: its tab goes (it has nothing left to close remotely).
    if (!self || self->m_disposed || !self->m_params.tabController) return;
    self->m_params.tabController->closeBy(self->m_params.tabKey);
  };

  TerminalMouseInteraction::Options options;
  options.padding = calculatePadding(height(), m_cellHeight);
  options.backgroundOpacity = kBackgroundOpacity;
  options.shortcuts = platformTerminalShortcuts();
  options.keyHandler = terminalCopyHandler(m_model->terminal(), m_model->terminalController(), m_params.clipboardWriter);
  options.onSecondaryTapDown = [this](TerminalCellPos) { onSecondaryTapDown(); };
  options.clock = m_params.clock;
  m_layer = new TerminalMouseInteraction(m_model->terminal(), m_model->terminalController(), std::move(options), this);
  // Not focusable until the terminal has a size.
  m_layer->view()->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_layer);

  // After the first frame: the view has been laid out and the emulator knows its size.
  QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

TerminalPage::~TerminalPage() {
  dispose();
  // The view and its layer refer to the model's terminal: they go before the model does.
  delete m_layer;
  m_layer = nullptr;
}

TerminalView* TerminalPage::view() const { return m_layer ? m_layer->view() : nullptr; }

bool TerminalPage::focusAllowed() const { return view() && view()->focusPolicy() != Qt::NoFocus; }

void TerminalPage::afterFirstFrame() {
  if (m_disposed) return;
  if (m_params.tabController && m_params.tabController->onSelected) {
    const auto onSelected = m_params.tabController->onSelected; // a copy: it may replace itself
    onSelected(m_params.id);
  }
  if (m_disposed) return;
  TerminalConnectionManager& connections = TerminalConnectionManager::of(m_app);
  if (connections.hasConnection(m_params.id) && connections.getTerminalCount(m_params.id) > 1) {
    // The session is shared with an earlier tab and may be up already: this terminal opens now,
    // with the view's size.
    startDetached(m_model->openTerminal(), lcTerminal(), "[TerminalPage] opening the terminal");
    return;
  }
  // Otherwise the first terminal of a session opens when the session is ready
  // (TerminalModel::onReady), which also takes the box away.
}

void TerminalPage::showConnectingBox() {
  QPointer<AppContext> app(&m_app);
  try {
    m_connectingTag =
        showDialogLoading(*m_ffi, m_ffi->dialogManager(), translate(m_app, QStringLiteral("Connecting...")), [app] {
          if (app) closeConnection(*app);
        });
  } catch (const std::exception& e) {
    qCDebug(lcTerminal) << "[TerminalPage] no box to show:" << e.what();
  }
}

void TerminalPage::dismissConnectingBox() {
  const QString tag = std::exchange(m_connectingTag, QString());
  if (tag.isEmpty()) return;
  try {
    dismissDialogByTag(*m_ffi, m_ffi->dialogManager(), tag);
  } catch (const std::exception& e) {
    qCDebug(lcTerminal) << "[TerminalPage] no box to dismiss:" << e.what();
  }
}

namespace {

// The dialogs of a terminal session show over one of its pages, as a remote page's do, so that the
// window's tab strip and buttons stay in reach: over the page in view, else the first that lives.
class TerminalSessionOverlay : public OverlayKeyState {
public:
  using OverlayKeyState::OverlayKeyState;
  void add(QWidget* page) {
    std::erase_if(m_pages, [](const QPointer<QWidget>& p) { return !p; });
    m_pages.emplace_back(page);
  }
  QWidget* state() const override {
    QWidget* alive = nullptr;
    for (const QPointer<QWidget>& page : m_pages) {
      if (!page) continue;
      if (page->isVisible()) return page;
      if (!alive) alive = page;
    }
    return alive ? alive : OverlayKeyState::state();
  }

private:
  std::vector<QPointer<QWidget>> m_pages;
};

} // namespace

void TerminalPage::showSessionDialogsOverThisPage() {
  try {
    OverlayDialogManager& manager = m_ffi->dialogManager();
    auto* shared = dynamic_cast<TerminalSessionOverlay*>(&manager.overlayState());
    if (shared) {
      shared->add(this);
      return;
    }
    auto overlay = std::make_shared<TerminalSessionOverlay>(m_app);
    overlay->add(this);
    manager.setOverlayState(std::move(overlay));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal) << "[TerminalPage] the session's dialogs have no place:" << e.what();
  }
}

void TerminalPage::onTerminalResized(int cols, int rows, int, int cellHeight) {
  m_cellHeight = double(cellHeight);
  if (view() && !focusAllowed() && cols > 0 && rows > 0) {
    view()->setFocusPolicy(Qt::StrongFocus);
    requestFocusIfSelected();
  }
  // The padding follows the new cell height once this layout is done.
  QTimer::singleShot(0, this, [this] {
    if (!m_disposed) applyPadding();
  });
}

void TerminalPage::applyPadding() {
  if (m_layer) m_layer->setPadding(calculatePadding(height(), m_cellHeight));
}

void TerminalPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!m_disposed) applyPadding();
}

void TerminalPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The page view shows a selected tab a little after the selection.
  requestFocusIfSelected();
}

bool TerminalPage::isSelectedTab(const DesktopTabState& state) const {
  return state.selected >= 0 && state.selected < int(state.tabs.size()) &&
         state.tabs[size_t(state.selected)].key == m_params.tabKey;
}

void TerminalPage::requestFocusIfSelected() {
  if (m_disposed || !focusAllowed()) return;
  QTimer::singleShot(0, this, [this] {
    if (m_disposed || !focusAllowed() || view()->hasFocus() || !m_params.tabController) return;
    if (!isSelectedTab(m_params.tabController->state().value())) return;
    // A session box over this page (a password) keeps the keys it holds: what the user types there
    // must not reach the terminal. The box's end asks again.
    const QWidget* focused = window() ? window()->focusWidget() : nullptr;
    if (focused && isAncestorOf(focused) && !m_layer->isAncestorOf(focused)) return;
    view()->setFocus(Qt::OtherFocusReason);
  });
}

void TerminalPage::onTabStateChanged(const DesktopTabState& state) {
  if (!m_disposed && isSelectedTab(state)) requestFocusIfSelected();
}

void TerminalPage::onSecondaryTapDown() {
  if (m_disposed) return;
  terminalSecondaryTap(m_model->terminal(), m_model->terminalController(), m_params.clipboardWriter, [] {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? QGuiApplication::clipboard()->text() : QString();
  });
}

void TerminalPage::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  delete m_tabSubscription.data();
  if (m_layer) m_layer->dispose();
  if (m_ffi) m_ffi->unregisterTerminalModel(m_params.terminalId);
  if (m_model) m_model->dispose();
  if (view()) view()->setFocusPolicy(Qt::NoFocus);
  TerminalConnectionManager::of(m_app).releaseConnection(m_params.id);
}

#include "moc_terminal_page.cpp"
