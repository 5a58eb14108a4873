/*
 * Settles on or off from the key first; the key decides how an empty value reads.
 */
#include "stores/core_option_rules.h"

namespace core {

bool optionOn(std::string_view key, std::string_view value) {
  if (key.starts_with("enable-")) return value != "N";
  if (key.starts_with("allow-") || key == "stop-service" || key == "direct-server" || key == "force-always-relay")
    return value == "Y";
  return value != "N";
}

} // namespace core
