#pragma once
// A body a server compressed because the request asked for it (Qt inflates only what it asked for
// itself), inflated with a bound: a few kilobytes of gzip can stand for gigabytes.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;

namespace http_body {

// More than any answer of the API server; a body past it is refused rather than held.
inline constexpr qsizetype kMaxInflated = qsizetype(64) << 20;

struct Readable {
  enum class Failure {
    none,
    tooLarge, // inflates past the limit
    damaged,  // said to be compressed, but does not inflate whole (cut off, not compressed after all)
  };
  QByteArray bytes; // empty unless failure is none
  Failure failure = Failure::none;

  explicit operator bool() const { return failure == Failure::none; }
};

// The body as its reader takes it: inflated when the Content-Encoding is gzip, x-gzip or deflate
// (zlib or gzip framing by its header, else raw deflate, which some servers send for "deflate"), as
// it came for any other encoding. Compressed bytes are never handed on as the body: a body that
// does not inflate whole is a failure. gzip members that follow one another are inflated one after
// the other, the limit over all of them. An empty body is an empty body (a 204, an answer to HEAD):
// a reply's body is read only once its transfer ended whole (transferBreak).
Readable readable(const QByteArray& body, const QByteArray& contentEncoding, qsizetype limit = kMaxInflated);

// Names "gzip, deflate" as the request's Accept-Encoding unless it names encodings itself. Without
// one, Qt asks for its own list and inflates the answer itself, keeping its Content-Encoding, and
// hands a body cut off or not compressed after all on as a success.
void askForCompression(QNetworkRequest& request);

// Why the transfer of a finished reply, whose body is still unread, broke after its status came:
// Qt's text for a close, a time-out or an abort, or "The connection closed before the whole answer
// came" for a body short of its Content-Length. What came is then a part, never the answer. Empty
// when it ended whole; a 4xx or 5xx answer, which Qt reports as an error of its own, ended whole. A
// chunked body that Qt took as ended by a close cannot be told from a whole one.
QString transferBreak(const QNetworkReply& reply);

// The body of a reply whose transfer ended whole, read as above. Its request went through
// askForCompression, so Qt left the body as it came.
Readable readable(QNetworkReply& reply, qsizetype limit = kMaxInflated);

// Why a body could not be read, for an error or a log line: "The answer is too large once inflated",
// "The answer's compressed body is damaged or cut off". Empty for none.
const char* failureText(Readable::Failure failure);

} // namespace http_body
