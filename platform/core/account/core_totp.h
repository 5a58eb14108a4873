#pragma once
// Time-based one-time codes (RFC 6238: HMAC-SHA1, 30-second steps, 6 digits) over a base32 secret.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace core {

std::string base32Encode(const QByteArray& bytes);
std::optional<QByteArray> base32Decode(const std::string& text);

// The code of the step that holds unixSeconds.
std::string totpCode(const QByteArray& key, int64_t unixSeconds);
// True when code is the code of the current step or of the step next to it on either side.
bool totpVerify(const std::string& base32Secret, const std::string& code, int64_t unixSeconds);

} // namespace core
