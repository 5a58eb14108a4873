#pragma once
// Which arguments of an operation carry a secret (a password, PIN, one-time code or token), read
// from the argument names of the operation table, so that whatever the core keeps of a call can
// keep a secret by its length only.

#include "wire/core_value.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrisol {

// Whether argument `index` (C order, fixed items included) of the operation `op` is a secret.
bool isSecretArgument(std::string_view op, size_t index);

// Whether a peer option is a secret ("rdp_password"): the value an operation sets it to is one.
bool isSecretPeerOption(std::string_view key);

// The arguments with every secret text replaced by its length in bytes; a missing one stays null.
std::vector<CoreValue> withSecretsAsLengths(std::string_view op, std::vector<CoreValue> args);

} // namespace tavrisol
