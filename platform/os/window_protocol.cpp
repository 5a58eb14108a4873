#include "os/window_protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QtEndian>

#include <stdexcept>

#include <unistd.h>

namespace os::window_protocol {

QString EndpointFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  return runtime + QStringLiteral("/brisendesk-windows");
}

bool IsPrivateFolder(const QString& folder) {
  const QFileInfo info(folder);
  // Only our own user may put a window here or read what we send to one.
  return info.isDir() && !info.isSymLink() && info.ownerId() == ::getuid() &&
         !(info.permissions() & (QFile::WriteGroup | QFile::WriteOther | QFile::ReadGroup | QFile::ReadOther));
}

QString EndpointPrefix(const QString& className, const QString& title) {
  // Socket paths are short: a hash stands for the class and title, which the greeting confirms.
  const QByteArray key = (className + QLatin1Char('\n') + title).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray EncodeFrame(const Json& message) {
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(quint32(text.size()), frame.data());
  frame.append(text.data(), qsizetype(text.size()));
  return frame;
}

std::optional<Json> TakeFrame(QByteArray& buffer) {
  if (buffer.size() < 4) return std::nullopt;
  const quint32 size = qFromBigEndian<quint32>(buffer.constData());
  if (size > quint32(kMaxFrameSize)) throw std::runtime_error("frame too large");
  if (buffer.size() < 4 + qsizetype(size)) return std::nullopt;
  const std::string text(buffer.constData() + 4, size);
  buffer.remove(0, 4 + qsizetype(size));
  Json message = Json::parse(text); // throws on bad JSON
  if (!message.is_object()) throw std::runtime_error("frame is not an object");
  return message;
}

} // namespace os::window_protocol
