#pragma once
// Logging category of the operating-system layer. Lines name what happened, never a password nor
// the text of a request another process sent (a deep link may carry one).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOs)
