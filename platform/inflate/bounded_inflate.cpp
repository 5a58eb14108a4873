#include "bounded_inflate.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

namespace http_body {
namespace {

using Failure = Readable::Failure;

// windowBits: 15 + 32 reads gzip or zlib by its header, -15 raw deflate.
Failure inflateInto(const QByteArray& body, int windowBits, qsizetype limit, QByteArray& out) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return Failure::damaged;
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
  stream.avail_in = uInt(body.size());
  Failure outcome = Failure::damaged;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
    if (produced > limit - out.size()) {
      outcome = Failure::tooLarge;
      break;
    }
    out.append(chunk, produced);
    if (result == Z_STREAM_END) {
      if (stream.avail_in == 0) {
        outcome = Failure::none;
        break;
      }
      // What follows a gzip member is the next member (as files joined with cat make); raw
      // deflate has no members, so anything after its end is damage.
      if (windowBits < 0 || inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (stream.avail_in == 0 && stream.avail_out != 0) break; // cut off
  }
  inflateEnd(&stream);
  return outcome;
}

} // namespace

Readable readable(const QByteArray& body, const QByteArray& contentEncoding, qsizetype limit) {
  const QByteArray encoding = contentEncoding.trimmed().toLower();
  if (body.isEmpty() || (encoding != "gzip" && encoding != "deflate" && encoding != "x-gzip"))
    return {body, Failure::none};
  Readable out;
  out.failure = inflateInto(body, 15 + 32, limit, out.bytes);
  if (out.failure == Failure::damaged && encoding == "deflate") {
    out.bytes.clear();
    out.failure = inflateInto(body, -15, limit, out.bytes);
  }
  if (out.failure != Failure::none) out.bytes.clear();
  return out;
}

constexpr char kAcceptEncoding[] = "Accept-Encoding";

void askForCompression(QNetworkRequest& request) {
  if (request.rawHeader(kAcceptEncoding).isEmpty()) request.setRawHeader(kAcceptEncoding, "gzip, deflate");
}

QString transferBreak(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError error = reply.error();
  // The errors Qt names for an answer's 4xx or 5xx status: the content and server kinds, and the
  // two it takes from elsewhere (400 and 418, 407).
  const bool ofTheStatus = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
                           error == QNetworkReply::ProtocolInvalidOperationError ||
                           error == QNetworkReply::ProxyAuthenticationRequiredError;
  if (error != QNetworkReply::NoError && !(ofTheStatus && status >= 400)) return reply.errorString();
  // Qt may take a close that comes right after the last bytes it read for the body's end, whatever
  // the Content-Length said. Nothing is read before the reply finishes, and Qt inflates nothing
  // (askForCompression), so what is buffered is the body as it came.
  const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
  const bool bodiless = (status >= 100 && status < 200) || status == 204 || status == 304;
  if (length.isValid() && !bodiless && reply.bytesAvailable() < length.toLongLong())
    return QStringLiteral("The connection closed before the whole answer came");
  return {};
}

Readable readable(QNetworkReply& reply, qsizetype limit) {
  return readable(reply.readAll(), reply.rawHeader("Content-Encoding"), limit);
}

const char* failureText(Readable::Failure failure) {
  switch (failure) {
  case Failure::none: return "";
  case Failure::tooLarge: return "The answer is too large once inflated";
  case Failure::damaged: return "The answer's compressed body is damaged or cut off";
  }
  return "";
}

} // namespace http_body
