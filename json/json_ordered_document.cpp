/*
 * Compiles the nlohmann::ordered_json document members that json_instances.h declares extern.
 */
#include "json/json_instances.h"

BRISEN_JSON_DOCUMENT(, nlohmann::ordered_json)
