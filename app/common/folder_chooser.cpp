#include "common/folder_chooser.h"

#include "context/app_context.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QFileDialog>
#include <QPointer>

QCoro::Task<std::optional<QString>> chooseFolder(AppContext& app) {
  if (const auto* chooser = app.container().tryFind<FolderChooser>(); chooser && chooser->choose)
    co_return co_await chooser->choose();
  QWidget* parent = app.engine().view() ? app.engine().view()->window() : nullptr;
  const QString folder = QFileDialog::getExistingDirectory(parent);
  if (folder.isEmpty()) co_return std::nullopt;
  co_return folder;
}
