/*
 * Validates a page's record count and tells whether paging stops.
 */
#include "models/api_list_pages.h"

#include "foundation/json_text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

qint64 apiListTotal(const nlohmann::ordered_json& value) {
  const auto total = json_text::integerOf(value);
  if (!total) throw std::invalid_argument("\"total\" is not a count");
  return *total;
}

bool apiListEndsAt(int page, qint64 total, const nlohmann::ordered_json& pageMap) {
  // Widened first so the product cannot overflow int: at total 250, page 2 covers 200 and page 3
  // ends the list.
  if (qint64(page) * kApiListPageSize >= total) return true;
  const auto data = pageMap.find("data");
  return data == pageMap.end() || !data->is_array() || data->empty();
}
