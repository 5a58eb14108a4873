#pragma once
// The operation table against the handlers: a handler under a name that is no row, or a row with
// neither a handler nor a declared default, would otherwise answer a default without a sound.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrisol {

// The debug names of the table's rows, in table order.
std::span<const std::string_view> tableRowNames();

struct TableDrift {
  std::vector<std::string> unknownHandlers; // registered names that are no row
  std::vector<std::string> unhandledRows;   // rows with neither a handler nor a declared default
  std::vector<std::string> registeredTwice; // the later registration replaced the earlier one
  bool empty() const { return unknownHandlers.empty() && unhandledRows.empty() && registeredTwice.empty(); }
};

// The drift between the table and the handlers registered now.
TableDrift tableDrift();
// Logs the drift as an error, once per process; called on the registry's first use.
void checkTableOnce();

} // namespace tavrisol
