#pragma once
// Where the connection-manager window goes when its size changes: at the top-right corner of the
// visible part of its screen.

#include <QSize>

#include <qcoro/qcorotask.h>

class AppContext;

QCoro::Task<void> setWindowsCmWindowBounds(AppContext& app, QSize size);
