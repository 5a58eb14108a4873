/*
 * Turns bytes into base32 text and back, and derives six-digit codes from a key and a time. Both
 * base32 directions collect bits in a buffer and take them out from the top. totpVerify() decodes
 * the secret and compares the codes of three steps.
 */
#include "account/core_totp.h"

#include <QMessageAuthenticationCode>

namespace core {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}

std::string base32Encode(const QByteArray& bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    buffer = (buffer << 8) | static_cast<uint8_t>(c);
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Left-over bits are padded with zeros on the right: byte 0x66 gives 01100 and 110, which
  // becomes 11000, so "MY".
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

std::optional<QByteArray> base32Decode(const std::string& text) {
  QByteArray out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Searching 32 characters leaves out the array's closing zero, so a zero byte in the text is
    // refused.
    const char* at = std::char_traits<char>::find(kAlphabet, 32, c);
    if (!at) return std::nullopt;
    buffer = (buffer << 5) | static_cast<uint32_t>(at - kAlphabet);
    bits += 5;
    if (bits >= 8) {
      out.append(static_cast<char>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  // Fewer than 8 bits in total give no byte and count as invalid; spare bits after the last byte
  // are dropped.
  if (out.isEmpty()) return std::nullopt;
  return out;
}

std::string totpCode(const QByteArray& key, int64_t unixSeconds) {
  const uint64_t step = static_cast<uint64_t>(unixSeconds / 30);
  QByteArray counter(8, '\0');
  // Big-endian: the lowest byte goes last.
  for (int i = 0; i < 8; ++i) counter[7 - i] = static_cast<char>((step >> (8 * i)) & 0xff);
  const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
  // The offset is 0 to 15, so the four bytes read end at index 18 at most, within SHA-1's 20.
  const int offset = mac[mac.size() - 1] & 0x0f;
  const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(mac[offset + 1])) << 16) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(mac[offset + 2])) << 8) |
                          static_cast<uint32_t>(static_cast<uint8_t>(mac[offset + 3]));
  std::string code = std::to_string(binary % 1000000);
  // Restores leading zeros: 4207 becomes "004207".
  return std::string(6 - code.size(), '0') + code;
}

bool totpVerify(const std::string& base32Secret, const std::string& code, int64_t unixSeconds) {
  const auto key = base32Decode(base32Secret);
  if (!key || code.size() != 6) return false;
  // At second 59 this tries steps 1, 0 and 2.
  for (int64_t drift : {0, -30, 30})
    if (totpCode(*key, unixSeconds + drift) == code) return true;
  return false;
}

} // namespace core
