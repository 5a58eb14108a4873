/*
 * Compiles the nlohmann::json parsing templates that json_instances.h declares extern.
 */
#include "json/json_instances.h"

BRISEN_JSON_PARSING(, nlohmann::json)
