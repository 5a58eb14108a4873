/*
 * Downloads an update on the network thread and stages it in the installation once its digest and
 * signature hold. A download lives as a record in a table under the mutex: the transfer's
 * callbacks write to it and polling reads it. Success enters the URL in a second table, where the
 * staging step looks, so a download has to finish before its update can be staged. Staging then
 * fetches the digest, then the signature, and checks a copy of the file before giving it its final
 * name. Refused URLs and staging failures go out as events, while a started download keeps its
 * error in its record.
 */
#include "install/core_updater.h"

#include "stores/core_domain_log.h"
#include "stores/core_json_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <filesystem>

#include <sodium.h>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// Qt counts this from the last bytes moved, so a slow but steady download is not cut off after 30
// seconds.
constexpr int kTransferTimeoutMs = 30000;
// A digest or signature file holds one line; anything much longer is not one.
constexpr qint64 kMaxDigestBody = 4096;

QNetworkRequest updaterRequest(const std::string& url) {
  QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  request.setTransferTimeout(kTransferTimeoutMs);
  // A redirect may not leave the host that was verified.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  return request;
}

// The downloaded file's name: the URL's last path segment with only plain characters.
QString downloadName(const std::string& url) {
  // path() leaves the query out and decodes percent signs, so ".../my%20app.exe?t=1" gives "my
  // app.exe", which the loop below turns into "my_app.exe".
  QString name = QFileInfo(QUrl(QString::fromStdString(url)).path()).fileName();
  for (QChar& c : name)
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-' && c != u'_') c = u'_';
  while (name.startsWith(u'.')) name.remove(0, 1);
  // A segment made only of dots is empty by now and gets the fallback name.
  return name.isEmpty() ? QStringLiteral("download") : name;
}

// True for empty text as well, so callers check the length themselves.
bool isHex(const QByteArray& text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The URL with a suffix on its path; the query stays.
std::string besideUrl(const std::string& url, const QString& suffix) {
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  parsed.setPath(parsed.path(QUrl::FullyEncoded) + suffix, QUrl::StrictMode);
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

// Whether the file's bytes carry the signature of the key's owner. Mapped rather than read: an
// update may be larger than the memory one would like to spend on it.
bool signedBy(const QString& path, const QByteArray& signature, const QByteArray& publicKey) {
  // libsodium reads fixed lengths through the bare pointers below, so both sizes must be right
  // before the call. sodium_init() returns 1 when it has already run; only a negative result is a
  // failure.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0)
    return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  static constexpr unsigned char kNothing = 0;
  // An empty file cannot be mapped, so it is checked as zero bytes at a valid address. The mapping
  // lasts as long as the QFile, which outlives the check.
  const uchar* bytes = size > 0 ? file.map(0, size) : &kNothing;
  if (!bytes) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), bytes,
                                     static_cast<unsigned long long>(size),
                                     reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// The caller treats these differently: a mismatch discards the download, while a failure keeps it
// so that staging can be tried again.
enum class CopyOutcome { copied, mismatch, failed };

// Copies the file while hashing the very bytes it copies, and keeps the copy only when their
// digest is the expected one: what is staged is what was checked, whatever the file became meanwhile.
CopyOutcome copyVerified(const QString& from, const QString& to, const QByteArray& expectedHex) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) return CopyOutcome::failed;
  // QSaveFile writes to a temporary file and takes the name only on commit, so each early return
  // below leaves `to` as it was.
  QSaveFile target(to);
  if (!target.open(QIODevice::WriteOnly)) return CopyOutcome::failed;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray chunk(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 read = source.read(chunk.data(), chunk.size());
    if (read < 0) return CopyOutcome::failed;
    if (read == 0) break;
    hash.addData(QByteArrayView(chunk.constData(), read));
    if (target.write(chunk.constData(), read) != read) return CopyOutcome::failed;
  }
  // toHex() writes lower case, so the expected digest must be lower case too; parseDigest() sees
  // to that.
  if (hash.result().toHex() != expectedHex) {
    target.cancelWriting();
    return CopyOutcome::mismatch;
  }
  return commitWhole(target) ? CopyOutcome::copied : CopyOutcome::failed;
}

} // namespace

// Shared between the table and the transfer's callbacks, so a record outlives its removal from the
// table while a transfer still uses it. The URL and file are fixed before the record is shared;
// the fields that change later, apart from the reply, are guarded by the updater's mutex.
struct CoreUpdater::Downloader {
  std::string url;
  QString file;
  // Empty until the server states a length or the download succeeds.
  std::optional<int64_t> total;
  int64_t downloaded = 0;
  // Set on success only; a failed download has an error and stays unfinished.
  bool finished = false;
  std::optional<std::string> error;
  bool cancelled = false;
  QPointer<QNetworkReply> reply; // worker thread only
};

CoreUpdater::CoreUpdater(QString downloadDir, PostEvent post, StagingFolder staging)
    : downloadDir_(std::move(downloadDir)), post_(std::move(post)), staging_(std::move(staging)) {}

CoreUpdater::~CoreUpdater() = default;

void CoreUpdater::setProxy(const std::string& address, const std::string& username, const std::string& password) {
  network_.setProxy(address, username, password);
}

// Success and refusal share one string, so callers test for the "error:" prefix and cut its six
// characters off to get the reason.
std::string CoreUpdater::verify(const std::string& url, const std::vector<std::string>& hosts) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return "error:The update URL is not valid";
  if (!parsed.userInfo().isEmpty()) return "error:The update URL may not carry credentials";
  const QString host = parsed.host().toLower();
  const QString scheme = parsed.scheme().toLower();
  // Plain HTTP only where nobody sits between: this machine's own loopback.
  if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && host == QLatin1String("127.0.0.1")))
    return "error:The update URL must use https";
  // The host must equal a listed one apart from case: a subdomain of a listed host does not match,
  // and an empty list refuses every URL. The loopback address has to be listed as well.
  bool known = false;
  for (const std::string& allowed : hosts)
    known = known || QString::fromStdString(allowed).compare(host, Qt::CaseInsensitive) == 0;
  if (!known) return "error:The update URL is not at an update host of this build";
  if (parsed.path().isEmpty() || parsed.path().endsWith(u'/')) return "error:The update URL names no file";
  return url;
}

std::string CoreUpdater::digestUrl(const std::string& url) { return besideUrl(url, QStringLiteral(".sha256")); }

std::string CoreUpdater::signatureUrl(const std::string& url) { return besideUrl(url, QStringLiteral(".sig")); }

std::optional<QByteArray> CoreUpdater::parseDigest(const QByteArray& body) {
  // simplified() turns line ends and the double space of sha256sum into single spaces, so the
  // digest is the first word. An empty body gives an empty word, which the length check refuses.
  const QList<QByteArray> words = body.simplified().split(' ');
  if (words.isEmpty()) return std::nullopt;
  const QByteArray hex = words.first().toLower();
  if (hex.size() != 64 || !isHex(hex)) return std::nullopt;
  return hex;
}

std::optional<QByteArray> CoreUpdater::parseSignature(const QByteArray& body) {
  // The trim matters because a trailing line end would count as a decoding error here.
  const auto decoded = QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != crypto_sign_BYTES) return std::nullopt;
  return *decoded;
}

std::optional<QByteArray> CoreUpdater::parsePublicKey(const std::string& text) {
  const QByteArray trimmed = QByteArray::fromStdString(text).trimmed();
  QByteArray key;
  // Hex has to be tried first: the 64 hex digits of a 32-byte key are also valid base64, but would
  // decode to 48 bytes and be refused.
  if (trimmed.size() == 2 * crypto_sign_PUBLICKEYBYTES && isHex(trimmed)) {
    key = QByteArray::fromHex(trimmed);
  } else {
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    key = *decoded;
  }
  if (key.size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  return key;
}

// Runs on the caller's thread for early refusals and on the network thread for later failures, so
// the event callback must work from both. Call it without holding the mutex, since the callback
// may call back into this class.
void CoreUpdater::fail(const char* event, const std::string& message) {
  qCInfo(lcCoreDomain).noquote() << event << "failed:" << QString::fromStdString(message);
  post_(json{{"name", event}, {"error", message}});
}

void CoreUpdater::download(const std::string& url, const std::vector<std::string>& hosts) {
  const std::string verified = verify(url, hosts);
  if (verified.starts_with("error:")) {
    fail("download-new-version", verified.substr(6));
    return;
  }
  auto downloader = std::make_shared<Downloader>();
  downloader->url = url;
  std::string id;
  {
    std::lock_guard lock(mutex_);
    id = std::to_string(nextId_++);
    // The id in front keeps two downloads of one URL apart, as in "1-app.exe" and "2-app.exe";
    // stage() cuts it off again.
    downloader->file = downloadDir_ + u'/' + QString::fromStdString(id) + u'-' + downloadName(url);
    downloaders_[id] = downloader;
  }
  // Sent after the record is in the table and the lock is released, so a receiver can poll this id
  // at once.
  post_(json{{"name", "download-new-version"}, {"id", id}});
  network_.run(
      [this, downloader, id](QNetworkAccessManager& manager) {
        // A cancel may arrive before this job starts; then no file is created.
        if (cancelled(*downloader)) return;
        QDir().mkpath(downloadDir_);
        auto* file = new QFile(downloader->file);
        if (!file->open(QIODevice::WriteOnly)) {
          delete file;
          finishDownload(id, QStringLiteral("Cannot write the download"));
          return;
        }
        QNetworkReply* reply = manager.get(updaterRequest(downloader->url));
        // The reply owns the file from here on, so its deleteLater() frees both, and the raw
        // pointer stays valid in the handlers tied to the reply.
        file->setParent(reply);
        downloader->reply = reply;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this, downloader](qint64, qint64 total) {
          std::lock_guard lock(mutex_);
          // Qt reports -1 while the length is unknown.
          if (total >= 0) downloader->total = total;
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, downloader, reply, file] {
          const QByteArray chunk = reply->readAll();
          // The write happens outside the lock, so polling does not wait for the disk.
          const bool written = file->write(chunk) == chunk.size();
          std::lock_guard lock(mutex_);
          if (written) downloader->downloaded += chunk.size();
          else if (!downloader->error) downloader->error = "Cannot write the download";
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, downloader, reply, file, id] {
          reply->deleteLater();
          // Takes the bytes that arrived since the last readyRead.
          const QByteArray rest = reply->readAll();
          bool written = file->write(rest) == rest.size();
          // flush() stands first so that it runs even after a failed write; a full disk may show
          // only here.
          written = file->flush() && written;
          file->close();
          // cancel() has already taken the record out of the table, so finishDownload() would
          // return without deleting the file.
          if (cancelled(*downloader)) {
            QFile::remove(downloader->file);
            return;
          }
          {
            std::lock_guard lock(mutex_);
            if (written) downloader->downloaded += rest.size();
          }
          // Zero means that no HTTP answer came, which leaves the network error to explain it. Any
          // other status than 200 fails, even another success code.
          const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
          // Qt's own error text names the URL, which may carry a token.
          if (status != 0 && status != 200) finishDownload(id, QStringLiteral("The server answered %1").arg(status));
          else if (reply->error() != QNetworkReply::NoError)
            finishDownload(id, QStringLiteral("The download failed (network error %1)").arg(int(reply->error())));
          else if (!written) finishDownload(id, QStringLiteral("Cannot write the download"));
          else finishDownload(id, QString());
        });
      },
      [this, id] { finishDownload(id, QStringLiteral("The proxy cannot be used")); });
}

// Takes the mutex, which is not recursive, so it must not be called with the lock held.
bool CoreUpdater::cancelled(const Downloader& downloader) const {
  std::lock_guard lock(mutex_);
  return downloader.cancelled;
}

// An empty error means that the transfer itself went well; a write error recorded earlier still
// makes the download fail.
void CoreUpdater::finishDownload(const std::string& id, const QString& error) {
  std::lock_guard lock(mutex_);
  const auto it = downloaders_.find(id);
  if (it == downloaders_.end()) return;
  Downloader& d = *it->second;
  d.reply = nullptr;
  if (!error.isEmpty() || d.error) {
    // The first error is kept, as it is nearer to the cause than a later one.
    if (!d.error) d.error = error.toStdString();
    QFile::remove(d.file);
    return;
  }
  // With 1000 bytes announced and 900 written the download fails here; without an announced length
  // there is nothing to compare.
  if (d.total && *d.total != d.downloaded) {
    d.error = "The download is incomplete";
    QFile::remove(d.file);
    return;
  }
  d.total = d.downloaded;
  d.finished = true;
  // A later download of the same URL replaces this entry, so updateMe() uses the one that finished
  // last.
  finished_[d.url] = d.file;
}

std::string CoreUpdater::data(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = downloaders_.find(id);
  if (it == downloaders_.end()) return "error:Downloader not found";
  const Downloader& d = *it->second;
  json out = json::object();
  // Left out while unknown, so a poller must not count on it.
  if (d.total) out["total_size"] = *d.total;
  out["downloaded_size"] = d.downloaded;
  out["finished"] = d.finished;
  if (d.error) out["error"] = *d.error;
  return out.dump();
}

void CoreUpdater::cancel(const std::string& id) {
  std::shared_ptr<Downloader> downloader;
  {
    std::lock_guard lock(mutex_);
    const auto it = downloaders_.find(id);
    if (it == downloaders_.end()) return;
    downloader = it->second;
    downloaders_.erase(it);
    // Set before the abort below is queued, because the abort runs the finished handler, which
    // looks at this flag.
    downloader->cancelled = true;
    // The file is compared too: cancelling download 1 must not drop the entry that download 2 of
    // the same URL has made since.
    if (const auto done = finished_.find(downloader->url); done != finished_.end() && done->second == downloader->file)
      finished_.erase(done);
  }
  // Queued because a reply may only be touched on its own thread. The QPointer is null once the
  // reply is gone.
  network_.run([downloader] {
    // A running transfer deletes its file when it ends; a finished one is deleted here.
    if (downloader->reply) downloader->reply->abort();
    else QFile::remove(downloader->file);
  });
}

void CoreUpdater::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  downloaders_.erase(id);
}

std::optional<QString> CoreUpdater::downloadedFile(const std::string& url) const {
  std::lock_guard lock(mutex_);
  const auto it = finished_.find(url);
  if (it == finished_.end()) return std::nullopt;
  return it->second;
}

void CoreUpdater::updateMe(const std::string& url, const std::vector<std::string>& hosts, const std::string& publicKey) {
  const std::string verified = verify(url, hosts);
  if (verified.starts_with("error:")) {
    fail("update-me", verified.substr(6));
    return;
  }
  const auto file = downloadedFile(url);
  if (!file) {
    fail("update-me", "No finished download of this URL");
    return;
  }
  // Asked here to refuse before any network work, and again in stage(), since the answer may
  // change during the fetches.
  if (!staging_()) {
    fail("update-me", "The program is not installed");
    return;
  }
  // The digest comes from the host that served the file; only the signature ties it to its maker.
  const auto key = parsePublicKey(publicKey);
  if (!key) {
    fail("update-me", "This build has no key to check updates with");
    return;
  }
  const std::string digest = digestUrl(url);
  const std::string signature = signatureUrl(url);
  // The callbacks run after this call has returned, so they hold copies of its values. The
  // signature is requested only once the digest has arrived.
  network_.run(
      [this, url, digest, signature, key = *key, file = *file](QNetworkAccessManager& manager) {
        fetchSmall(manager, digest, [this, &manager, url, signature, key, file](std::optional<QByteArray> digestBody) {
          if (!digestBody) {
            fail("update-me", "The SHA-256 digest of the download could not be fetched");
            return;
          }
          fetchSmall(manager, signature, [this, url, key, file, digestBody](std::optional<QByteArray> signatureBody) {
            if (!signatureBody) {
              fail("update-me", "The signature of the download could not be fetched");
              return;
            }
            stage(url, file, *digestBody, *signatureBody, key);
          });
        });
      },
      [this] { fail("update-me", "The proxy cannot be used"); });
}

void CoreUpdater::fetchSmall(QNetworkAccessManager& manager, const std::string& url,
                             std::function<void(std::optional<QByteArray>)> done) {
  QNetworkReply* reply = manager.get(updaterRequest(url));
  // Aborting also emits finished, with an error set, so `done` gets its empty answer there and is
  // called in either case.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxDigestBody) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) done(std::nullopt);
    else done(reply->readAll());
  });
}

void CoreUpdater::stage(const std::string& url, const QString& file, const QByteArray& digestBody,
                        const QByteArray& signatureBody, const QByteArray& publicKey) {
  const auto expected = parseDigest(digestBody);
  if (!expected) {
    fail("update-me", "The published SHA-256 digest is malformed");
    return;
  }
  const auto signature = parseSignature(signatureBody);
  if (!signature) {
    fail("update-me", "The published signature is malformed");
    return;
  }
  // Used when the bytes themselves fail a check: the download is forgotten and deleted, so a new
  // one is needed. The other failures keep it for another try.
  const auto refuse = [&](const std::string& why) {
    {
      std::lock_guard lock(mutex_);
      finished_.erase(url);
    }
    QFile::remove(file);
    fail("update-me", why);
  };
  const auto folder = staging_();
  if (!folder) {
    fail("update-me", "The program is not installed");
    return;
  }
  const QString updateDir = *folder + QStringLiteral("/update");
  // The file keeps the name the URL gave it, without the downloader's id in front.
  const QString name = QFileInfo(file).fileName().section(u'-', 1);
  const QString target = updateDir + u'/' + name;
  // Both checks read the copy, so what is staged is what was checked; it takes its name only then.
  const QString partial = target + QStringLiteral(".part");
  const CopyOutcome outcome = QDir().mkpath(updateDir) ? copyVerified(file, partial, *expected) : CopyOutcome::failed;
  if (outcome == CopyOutcome::mismatch) {
    refuse("The download does not match its SHA-256 digest");
    return;
  }
  if (outcome == CopyOutcome::failed) {
    QFile::remove(partial);
    fail("update-me", "The update could not be staged");
    return;
  }
  // On a digest mismatch no partial file was committed, but here one exists and must go.
  if (!signedBy(partial, *signature, publicKey)) {
    QFile::remove(partial);
    refuse("The download is not signed with this build's update key");
    return;
  }
  std::error_code error;
  // Replaces an update of the same name staged earlier, which QFile::rename would refuse to do.
  // The error code keeps a failure from throwing.
  std::filesystem::rename(partial.toStdString(), target.toStdString(), error);
  if (error) {
    QFile::remove(partial);
    fail("update-me", "The update could not be staged");
    return;
  }
  // Success posts no event; it is only logged.
  qCInfo(lcCoreDomain).noquote() << "update staged at" << target;
}

} // namespace core
