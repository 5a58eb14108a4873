#pragma once
// The update's side of the core: a download URL is verified (https, or plain http to 127.0.0.1 only,
// at a host the build names), downloaded into the config folder by a downloader the app polls, and
// on "update-me" staged in the installation's "update/" folder once its SHA-256 equals the digest
// published beside it (the URL's path + ".sha256") and its bytes carry the Ed25519 signature published
// beside it too (path + ".sig", base64) of the key the build pins ("update-public-key"): the digest
// comes from the file's own host, the key does not. Without a key no update is staged. Nothing
// downloaded is ever run or unpacked.
// The network work runs on a thread of its own; the app's calls only read and change the table.

#include "http/core_network.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

class CoreUpdater {
public:
  // Posts a global event to the main window.
  using PostEvent = std::function<void(const nlohmann::ordered_json& event)>;
  // Where to stage an update, or none when the program is not installed.
  using StagingFolder = std::function<std::optional<QString>()>;

  CoreUpdater(QString downloadDir, PostEvent post, StagingFolder staging);
  ~CoreUpdater();
  CoreUpdater(const CoreUpdater&) = delete;
  CoreUpdater& operator=(const CoreUpdater&) = delete;

  // The URL when it may be downloaded from, else "error:" and the reason.
  static std::string verify(const std::string& url, const std::vector<std::string>& hosts);
  // The digest's and the signature's URLs: the path gets ".sha256" or ".sig", the query stays.
  static std::string digestUrl(const std::string& url);
  static std::string signatureUrl(const std::string& url);
  // "<hex digest>" or "<hex digest>  <file name>", as sha256sum writes it: the digest in lower-case hex.
  static std::optional<QByteArray> parseDigest(const QByteArray& body);
  // A detached Ed25519 signature in base64: its 64 bytes.
  static std::optional<QByteArray> parseSignature(const QByteArray& body);
  // An Ed25519 public key in base64 or hex: its 32 bytes; none for anything else.
  static std::optional<QByteArray> parsePublicKey(const std::string& text);

  // Starts a downloader; its id (or an "error") arrives as the event "download-new-version".
  void download(const std::string& url, const std::vector<std::string>& hosts);
  // The downloader's progress as a JSON object, or "error:Downloader not found".
  std::string data(const std::string& id) const;
  // Stops the downloader, deletes what it wrote and forgets it.
  void cancel(const std::string& id);
  // Forgets a downloader; a finished download stays for "update-me".
  void remove(const std::string& id);
  // Verifies the finished download of the URL against its digest and its signature by the public key
  // (base64 or hex) and stages it; a failure arrives as the event "update-me".
  void updateMe(const std::string& url, const std::vector<std::string>& hosts, const std::string& publicKey);

  // The proxy for later transfers, as parseProxy reads it; a proxy that cannot be used fails them.
  void setProxy(const std::string& address, const std::string& username, const std::string& password);

  // The file a finished download of the URL went to; none when there is none.
  std::optional<QString> downloadedFile(const std::string& url) const;

private:
  struct Downloader;
  bool cancelled(const Downloader& downloader) const;
  void finishDownload(const std::string& id, const QString& error);
  void fail(const char* event, const std::string& message);
  // A GET of a one-line file on the worker thread; none when it fails or is too long.
  void fetchSmall(QNetworkAccessManager& manager, const std::string& url,
                  std::function<void(std::optional<QByteArray>)> done);
  void stage(const std::string& url, const QString& file, const QByteArray& digestBody, const QByteArray& signatureBody,
             const QByteArray& publicKey);

  QString downloadDir_;
  PostEvent post_;
  StagingFolder staging_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Downloader>> downloaders_;
  std::map<std::string, QString> finished_; // URL to the file its download wrote
  uint64_t nextId_ = 1;
  CoreNetworkThread network_{QStringLiteral("core-updater")}; // last: its work ends before the tables go
};

} // namespace core
