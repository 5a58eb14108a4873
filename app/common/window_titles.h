#pragma once
// The names a window shows for itself: the app's display name and the window title of each kind.

#include "consts.h"

#include <QString>

#include <optional>

class AppContext;

// The display form of the core's app name.
QString brisenNomeExibicao(const QString& name);

// The title of a window of `kind` for an app called `displayName`.
QString windowNameOf(const QString& displayName, std::optional<WindowType> kind);

// This window's title: its own kind unless `overrideType` names another.
QString getWindowName(AppContext& app, std::optional<WindowType> overrideType = std::nullopt);
