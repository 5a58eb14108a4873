#include "common/folder_chooser.h"

#include "context/app_context.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

// The folder itself when it exists, else the nearest one above it; the home folder when none does.
QString existingFolderAt(const QString& path) {
  QFileInfo at(path);
  while (!at.filePath().isEmpty() && !at.isRoot() && !at.isDir()) {
    const QString parent = at.absolutePath();
    if (parent == at.absoluteFilePath()) break;
    at.setFile(parent);
  }
  return at.isDir() ? at.absoluteFilePath() : QDir::homePath();
}

} // namespace

QCoro::Task<std::optional<QString>> chooseFolder(AppContext& app, QString startFolder) {
  QWidget* parent = app.engine().view() ? app.engine().view()->window() : nullptr;
  const QString folder = QFileDialog::getExistingDirectory(parent, QString(), existingFolderAt(startFolder));
  if (folder.isEmpty()) co_return std::nullopt;
  co_return folder;
}
