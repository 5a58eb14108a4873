#pragma once
// Logging category of the stand-in core's domain. Lines name what happened, never an option value.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCoreDomain)
