#pragma once
// The pages of a list on the API server, asked for with "current" (from 1) and "pageSize" 100: the
// count comes with a page's "total", and the client asks on while the pages so far hold fewer.

#include <nlohmann/json_fwd.hpp>

#include <QtGlobal>

inline constexpr int kApiListPageSize = 100;

// A page's "total": an integer, or a real holding a whole number. Throws std::invalid_argument for
// anything else (a real past the integers' range has no count to be).
qint64 apiListTotal(const nlohmann::ordered_json& value);

// Whether the list ends with `page`: its pages cover `total`, or the page brought no records. The
// second rule keeps a server that claims more than it sends from having the client ask without end.
bool apiListEndsAt(int page, qint64 total, const nlohmann::ordered_json& pageMap);
