#pragma once
// Saving a session's screenshot as a PNG file.

#include <cstdint>
#include <string>

namespace tavrisol {

// Writes width x height RGBA pixels (packed rows) to `path`; answers the error text, "" on success.
std::string savePng(const std::string& path, int width, int height, const uint8_t* rgba);

} // namespace tavrisol
