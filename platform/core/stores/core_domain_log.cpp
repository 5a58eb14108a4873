/*
 * Defines the logging category that the stores write to.
 */
#include "stores/core_domain_log.h"

Q_LOGGING_CATEGORY(lcCoreDomain, "brisen.core.domain")
