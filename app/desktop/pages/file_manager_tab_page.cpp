/*
 * Fits file transfers into the shared tool-tab window: a launch becomes a FileManagerPage, and
 * closing goes through helpers that are handed sessionOfFileManagerPage to find a page's session.
 * Pages come back as plain QObjects, so each use casts first and does nothing for another type.
 */
#include "desktop/pages/file_manager_tab_page.h"

#include "common/launch_arguments.h"
#include "widgets/dialog.h"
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
  // Held weakly by the page's parameters, so a page does not keep the controller alive.
  p.tabController = frame().sharedController();
  p.clock = sessionClock;
  return new FileManagerPage(m_app, std::move(p));
}

FFI* FileManagerTabPageState::sessionOfPage(QObject* page) const {
  auto* filePage = qobject_cast<FileManagerPage*>(page);
  // Also null for a file page that has already let go of its session.
  return filePage ? filePage->ffi() : nullptr;
}

void FileManagerTabPageState::disposePage(QObject* page) {
  if (auto* filePage = qobject_cast<FileManagerPage*>(page)) filePage->dispose();
}

std::function<void()> FileManagerTabPageState::closeCallback(const QString& peerId) {
  // The callback may outlive this object, so it holds a guarded pointer and its own copy of the
  // id, and does nothing once the state is destroyed.
  return [self = QPointer<FileManagerTabPageState>(this), peerId] {
    if (self) startDetached(self->closeTab(peerId), lcFileManagerTabs(), "closing a tab");
  };
}

QCoro::Task<bool> FileManagerTabPageState::closeTab(QString peerId) {
  return closeTabAfterNote(m_app, this, controller(), std::move(peerId), sessionOfFileManagerPage);
}

QCoro::Task<bool> FileManagerTabPageState::handleWindowCloseButton() {
  return clearTabsIfAllowed(m_app, this, controller(), sessionOfFileManagerPage);
}

#include "moc_file_manager_tab_page.cpp"
