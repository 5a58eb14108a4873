/*
 * Compares the names in the operation table with the names that have been registered, and logs the
 * differences. tableDrift does the comparison afresh on each call, while checkTableOnce reports
 * its result a single time.
 */
#include "wire/table_drift.h"

#include "wire/handler_registry.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <mutex>

Q_LOGGING_CATEGORY(lcCoreWire, "brisen.core.wire")

namespace tavrisol {
namespace {

// The only place in the core besides the exports that expands the rows, and only to their names.
constexpr std::string_view kRowNames[] = {
#define BRIDGE_OP(kind, method, symbol, ...) #symbol,
#include "operations.def"
#undef BRIDGE_OP
};

// Puts the separator before every name but the first: "a" and "b" give "a, b", and no names give
// an empty text.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

} // namespace

std::span<const std::string_view> tableRowNames() { return kRowNames; }

TableDrift tableDrift() {
  const auto registered = registeredOperations();
  const auto isRow = [](const std::string& name) { return std::ranges::find(kRowNames, name) != std::end(kRowNames); };
  TableDrift drift;
  // One name can land in both lists, if it is no row and was also registered twice.
  for (const auto& [name, times] : registered) {
    if (!isRow(name)) drift.unknownHandlers.push_back(name);
    if (times > 1) drift.registeredTwice.push_back(name);
  }
  for (std::string_view row : kRowNames)
    if (!registered.contains(std::string(row))) drift.unhandledRows.emplace_back(row);
  return drift;
}

// Threads arriving during the first check wait for it to finish. Anything registered later is not
// logged, though tableDrift still sees it.
void checkTableOnce() {
  static std::once_flag checked;
  std::call_once(checked, [] {
    const TableDrift drift = tableDrift();
    if (!drift.unknownHandlers.empty())
      qCCritical(lcCoreWire, "handlers under names that are no operation: %s", joined(drift.unknownHandlers).c_str());
    if (!drift.unhandledRows.empty())
      qCCritical(lcCoreWire, "operations with neither a handler nor a declared default: %s",
                 joined(drift.unhandledRows).c_str());
    if (!drift.registeredTwice.empty())
      qCCritical(lcCoreWire, "operations registered more than once: %s", joined(drift.registeredTwice).c_str());
  });
}

} // namespace tavrisol
