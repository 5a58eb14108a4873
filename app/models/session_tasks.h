#pragma once
// The session's logging category, and tasks that nobody awaits: a failure is logged with what the
// task was for (the event name of a handler, for one), and nothing else stops.

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

Q_DECLARE_LOGGING_CATEGORY(lcSession)

// Lets the (already started) task go on; a failure is logged as "<what> failed: <error>".
void startSessionTask(QCoro::Task<void>&& task, QString what);
