#include "bounded_inflate.h"

#include <zlib.h>

namespace http_body {
namespace {

enum class Inflated { whole, broken, tooLarge };

Inflated inflateInto(const QByteArray& body, qsizetype limit, QByteArray& out) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return Inflated::broken; // gzip or zlib, by its header
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
  stream.avail_in = uInt(body.size());
  Inflated outcome = Inflated::broken;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
    if (produced > limit - out.size()) {
      outcome = Inflated::tooLarge;
      break;
    }
    out.append(chunk, produced);
    if (result == Z_STREAM_END) {
      outcome = Inflated::whole;
      break;
    }
    if (stream.avail_in == 0 && stream.avail_out != 0) break; // cut off
  }
  inflateEnd(&stream);
  return outcome;
}

} // namespace

std::optional<QByteArray> readable(const QByteArray& body, const QByteArray& contentEncoding, qsizetype limit) {
  const QByteArray encoding = contentEncoding.trimmed().toLower();
  if (encoding != "gzip" && encoding != "deflate" && encoding != "x-gzip") return body;
  QByteArray out;
  switch (inflateInto(body, limit, out)) {
  case Inflated::whole: return out;
  case Inflated::broken: return body;
  case Inflated::tooLarge: return std::nullopt;
  }
  return body;
}

} // namespace http_body
