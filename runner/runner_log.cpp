/*
 * Defines the logging category behind the runner's debug lines.
 */
#include "runner/runner_log.h"

Q_LOGGING_CATEGORY(lcRunner, "brisen.runner")
