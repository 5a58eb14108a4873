#pragma once
// Picking a folder with the platform's chooser. Every caller goes through chooseFolder, so that a
// test (or a platform plugin later) can put its own chooser in the window's container.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppContext;

struct FolderChooser {
  // The chosen folder; none when the user cancelled. It opens at `startFolder` (or the nearest
  // folder above it that exists), never where the process happened to start.
  std::function<QCoro::Task<std::optional<QString>>(QString startFolder)> choose;
};

// The container's chooser when one is registered, else Qt's folder dialog over the window.
QCoro::Task<std::optional<QString>> chooseFolder(AppContext& app, QString startFolder);
