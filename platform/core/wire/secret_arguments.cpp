#include "wire/secret_arguments.h"

#include "op_table_macros.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tavrisol {
namespace {

struct Item {
  std::string_view tag;
  std::string_view name;
  bool passed = false; // given by the caller; a row's constant is no secret
};

struct Row {
  std::string_view op;
  uint64_t mask = 0; // bit i: argument i (C order) is a secret
};

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The last word of a camelCase or snake_case name: "connToken" -> "Token", "main_set_unlock_pin" -> "pin".
constexpr std::string_view lastWord(std::string_view name) {
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '_')
      start = i + 1;
    else if (i > 0 && name[i] >= 'A' && name[i] <= 'Z')
      start = i;
  return name.substr(start);
}

constexpr bool namesASecret(std::string_view name) {
  const std::string_view word = lastWord(name);
  for (std::string_view secret : {"password", "pin", "code", "token", "secret"})
    if (std::ranges::equal(word, secret, [](char a, char b) { return lower(a) == b; })) return true;
  return false;
}

// A text the caller passes is a secret when its name ends in a secret word ("password",
// "osPassword", "pin", "code", "connToken"), or when it is the `value` of an operation that sets or
// inputs a secret ("session_input_os_password"), whose own name says what the value is. Flags
// such as "isSharedPassword" are not texts and stay as they are.
constexpr uint64_t secretMask(std::string_view symbol, std::initializer_list<Item> items) {
  const bool setsASecret = namesASecret(symbol) && (symbol.find("_set_") != std::string_view::npos ||
                                                    symbol.find("_input_") != std::string_view::npos);
  uint64_t mask = 0;
  size_t index = 0;
  for (const Item& item : items) {
    const bool text = item.tag == "String" || item.tag == "OptString";
    if (item.passed && text && (namesASecret(item.name) || (setsASecret && item.name == "value"))) {
      if (index >= 64) throw "a row has more items than the mask holds";
      mask |= uint64_t(1) << index;
    }
    ++index;
  }
  return mask;
}

#define SECRET_ITEM(item) SECRET_ITEM_##item
#define SECRET_ITEM_arg(Tag, name) , Item{#Tag, #name, true}
#define SECRET_ITEM_fixed(Tag, name, value) , Item{#Tag, #name, false}
#define BRIDGE_OP(kind, method, symbol, Result, ...)                                                                  \
  Row{#symbol, secretMask(#symbol, {BRIDGE_LIST(SECRET_ITEM, __VA_ARGS__)})},
constexpr Row kRows[] = {
#include "operations.def"
};
#undef BRIDGE_OP
#undef SECRET_ITEM_fixed
#undef SECRET_ITEM_arg
#undef SECRET_ITEM

// Only the few rows with a secret are kept for the lookups.
constexpr size_t kSecretRowCount = size_t(std::ranges::count_if(kRows, [](const Row& row) { return row.mask != 0; }));
constexpr auto kSecretRows = [] {
  std::array<Row, kSecretRowCount> rows{};
  size_t n = 0;
  for (const Row& row : kRows)
    if (row.mask != 0) rows[n++] = row;
  return rows;
}();

uint64_t secretMaskOf(std::string_view op) {
  for (const Row& row : kSecretRows)
    if (row.op == op) return row.mask;
  return 0;
}

} // namespace

bool isSecretArgument(std::string_view op, size_t index) { return index < 64 && (secretMaskOf(op) >> index & 1); }

bool isSecretPeerOption(std::string_view key) { return key == "rdp_password"; }

std::vector<CoreValue> withSecretsAsLengths(std::string_view op, std::vector<CoreValue> args) {
  uint64_t mask = secretMaskOf(op);
  // The table cannot tell: the key names what the value is.
  if (op == "main_set_peer_option" && args.size() > 2 && isSecretPeerOption(args[1].text()))
    mask |= uint64_t(1) << 2;
  for (size_t i = 0; mask != 0 && i < args.size() && i < 64; ++i)
    if ((mask >> i & 1) && !args[i].isNull()) args[i] = CoreValue(int64_t(args[i].text().size()));
  return args;
}

} // namespace tavrisol
