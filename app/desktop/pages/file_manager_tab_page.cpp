#include "desktop/pages/file_manager_tab_page.h"

#include "common/launch_arguments.h"
#include "common/widgets/dialog.h"
#include "context/app_context.h"
#include "context/launch_plan.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/tabbar_widget_menus.h"
#include "generated_bridge/detached_task.h"
#include "models/session_dialog_target.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcFileManagerTabs, "brisen.files.tabs")

FileManagerTabPageState::FileManagerTabPageState(AppContext& app)
    : ToolTabPageState(app, WindowType::FileTransfer, DesktopTabType::fileTransfer) {}

QWidget* FileManagerTabPageState::makePage(const SessionLaunch& launch) {
  FileManagerPageParams p;
  p.id = launch.id;
  p.password = launch.password;
  p.isSharedPassword = launch.isSharedPassword;
  p.loginMethod = launch.loginMethod;
  p.connToken = launch.connToken;
  p.forceRelay = launch.forceRelay;
  p.tabController = frame().sharedController();
  p.clock = sessionClock;
  return new FileManagerPage(m_app, std::move(p));
}

FFI* FileManagerTabPageState::sessionOfPage(QObject* page) const {
  auto* filePage = qobject_cast<FileManagerPage*>(page);
  return filePage ? filePage->ffi() : nullptr;
}

void FileManagerTabPageState::disposePage(QObject* page) {
  if (auto* filePage = qobject_cast<FileManagerPage*>(page)) filePage->dispose();
}

std::function<void()> FileManagerTabPageState::closeCallback(const QString& peerId) {
  return [self = QPointer<FileManagerTabPageState>(this), peerId] {
    if (self) startDetached(self->closeTab(peerId), lcFileManagerTabs(), "closing a tab");
  };
}

QCoro::Task<bool> FileManagerTabPageState::closeTab(QString peerId) {
  QPointer<FileManagerTabPageState> self(this);
  const bool cancelled =
      co_await desktopTryShowTabAuditDialogCloseCancelled(m_app, peerId, controller(), sessionOfFileManagerPage);
  if (!self || cancelled) co_return false;
  controller().closeBy(peerId);
  co_return true;
}

QCoro::Task<bool> FileManagerTabPageState::handleWindowCloseButton() {
  QPointer<FileManagerTabPageState> self(this);
  const int count = controller().length();
  if (count == 1) {
    const QString key = controller().state().value().tabs.front().key;
    const bool cancelled =
        co_await desktopTryShowTabAuditDialogCloseCancelled(m_app, key, controller(), sessionOfFileManagerPage);
    if (!self || cancelled) co_return false;
  }
  if (count <= 1) {
    controller().clear();
    co_return true;
  }
  const bool confirmOn = closingTabsAsksFirst(m_app);
  bool close = true;
  if (confirmOn) close = co_await closeConfirmDialog(m_app);
  if (!self) co_return false;
  if (close) controller().clear();
  co_return close;
}

#include "moc_file_manager_tab_page.cpp"
