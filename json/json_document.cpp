/*
 * Explicitly instantiates the string-keyed map of nlohmann::json values with transparent
 * comparison.
 */
#include "json/json_instances.h"

BRISEN_JSON_DOCUMENT(, nlohmann::json)
template class std::map<std::string, nlohmann::json, std::less<>>;
