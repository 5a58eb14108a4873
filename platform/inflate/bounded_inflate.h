#pragma once
// A body a server compressed because the request asked for it (Qt inflates only what it asked for
// itself), inflated with a bound: a few kilobytes of gzip can stand for gigabytes.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace http_body {

// More than any answer of the API server; a body past it is refused rather than held.
inline constexpr qsizetype kMaxInflated = qsizetype(64) << 20;

// The body as its reader takes it: inflated when the Content-Encoding is gzip, x-gzip or deflate
// (zlib or gzip framing, by its header), as it came for any other encoding or when it does not
// inflate (cut off, not compressed after all). None when it inflates past the limit.
std::optional<QByteArray> readable(const QByteArray& body, const QByteArray& contentEncoding,
                                   qsizetype limit = kMaxInflated);

} // namespace http_body
