#pragma once
// Logging category of the runner. Lines name what happened, never a password or an option value.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRunner)
