/*
 * Defines the logging category under which the event loop reports failures.
 */
#include "models/event_loop.h"

Q_LOGGING_CATEGORY(lcEventLoop, "brisen.shell.event_loop")
