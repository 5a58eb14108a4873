#pragma once
// Picking a folder with the platform's chooser.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppContext;

// The chosen folder; none when the user cancelled. Qt's folder dialog over the window opens at
// `startFolder` (or the nearest folder above it that exists), never where the process happened to start.
QCoro::Task<std::optional<QString>> chooseFolder(AppContext& app, QString startFolder);
