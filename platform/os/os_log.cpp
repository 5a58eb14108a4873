/*
 * Defines the logging category lcOs under the name brisen.os.
 */
#include "os/os_log.h"

Q_LOGGING_CATEGORY(lcOs, "brisen.os")
