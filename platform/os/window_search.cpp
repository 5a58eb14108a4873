/*
 * Finds another process's top-level window over its local socket and asks it for one operation at
 * a time. FindWindow tries the matching sockets in name order and returns a handle holding the
 * socket path, class, title and process id the window greeted with. A handle keeps no connection
 * open: each request connects anew, reads the greeting again and only then sends its message. All
 * calls block the calling thread.
 */
#include "os/window_search.h"

#include "os/os_log.h"
#include "os/window_protocol.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace os {

namespace {

using window_protocol::Json;

// One connection to a window's endpoint.
class Connection {
public:
  enum class Open { Connected, Stale, Failed };

  ~Connection() {
    if (m_fd >= 0) ::close(m_fd);
  }

  // Call once per object, since the destructor closes only the last descriptor.
  Open connect(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address must keep a terminating NUL after the path: with the 108 bytes of Linux,
    // 107 fit and 108 are refused.
    if (size_t(bytes.size()) >= sizeof address.sun_path) return Open::Failed;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return Open::Failed;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      // Nobody listens: the window that made it is gone.
      return (errno == ECONNREFUSED || errno == ENOENT) ? Open::Stale : Open::Failed;
    }
    return Open::Connected;
  }

  bool send(const Json& message) {
    const QByteArray frame = window_protocol::EncodeFrame(message);
    qsizetype sent = 0;
    while (sent < frame.size()) {
      // MSG_NOSIGNAL turns a window that has hung up into an error return; without it SIGPIPE
      // could end this process.
      const ssize_t n = ::send(m_fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  // The buffer is tried before the socket, because an earlier read may already have brought the
  // next frame. A 5000-byte message needs at least two reads of 4096.
  std::optional<Json> receive() {
    for (;;) {
      try {
        if (auto message = window_protocol::TakeFrame(m_buffer)) return message;
      } catch (const std::exception& e) {
        qCDebug(lcOs) << "window search: bad answer:" << e.what();
        return std::nullopt;
      }
      pollfd p{m_fd, POLLIN, 0};
      // The timeout restarts with each wait, so it limits silence, not the whole message.
      const int ready = ::poll(&p, 1, window_protocol::kTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      m_buffer.append(chunk, qsizetype(n));
    }
  }

private:
  int m_fd = -1;
  QByteArray m_buffer;
};

QString textOf(const Json& message, const char* key) {
  const auto it = message.find(key);
  return (it != message.end() && it->is_string()) ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The window speaks first, so this must run before anything is sent. A missing process id gives 0
// and does not reject the window.
std::optional<WindowHandle> greet(Connection& connection, const QString& path) {
  const auto hello = connection.receive();
  if (!hello) return std::nullopt;
  WindowHandle window;
  window.endpoint = path;
  window.className = textOf(*hello, "class");
  window.title = textOf(*hello, "title");
  const auto pid = hello->find("pid");
  window.processId = (pid != hello->end() && pid->is_number_integer()) ? pid->get<int64_t>() : 0;
  return window;
}

// Connects, checks that the window is still the one the handle names, asks and awaits the reply.
bool request(const WindowHandle& window, Json message) {
  Connection connection;
  if (connection.connect(window.endpoint) != Connection::Open::Connected) return false;
  const auto current = greet(connection, window.endpoint);
  // The path may by now belong to a renamed or different window, which must not get the message.
  if (!current || current->className != window.className || current->title != window.title) return false;
  if (!connection.send(message)) return false;
  const auto reply = connection.receive();
  if (!reply) return false;
  const auto ok = reply->find("ok");
  // Only a boolean true counts; a reply of 1 is a failure.
  return ok != reply->end() && ok->is_boolean() && ok->get<bool>();
}

} // namespace

std::optional<WindowHandle> FindWindow(const QString& className, const QString& title) {
  const QString folder = window_protocol::EndpointFolder();
  // A window found where others can write might not be ours.
  if (folder.isEmpty() || !window_protocol::IsPrivateFolder(folder)) return std::nullopt;
  const QString prefix = window_protocol::EndpointPrefix(className, title) + QLatin1Char('.');
  // Qt lists sockets as system files, so without QDir::System none would be found.
  const QStringList entries = QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files,
                                                     QDir::Name);
  for (const QString& entry : entries) {
    const QString path = folder + QLatin1Char('/') + entry;
    Connection connection;
    switch (connection.connect(path)) {
    // Only a refused or vanished socket is deleted; after other failures the window may still be
    // alive.
    case Connection::Open::Stale: QFile::remove(path); continue;
    case Connection::Open::Failed: continue;
    case Connection::Open::Connected: break;
    }
    auto window = greet(connection, path);
    if (window && window->className == className && window->title == title) return window;
  }
  return std::nullopt;
}

int64_t GetWindowProcessId(const WindowHandle& window) { return window.processId; }

bool ShowWindowNormal(const WindowHandle& window) { return request(window, {{"op", window_protocol::kOpShowNormal}}); }

bool SetForegroundWindow(const WindowHandle& window) {
  return request(window, {{"op", window_protocol::kOpSetForeground}});
}

bool SendCopyData(const WindowHandle& window, const QByteArray& data) {
  // JSON text cannot carry arbitrary bytes, hence base64, which turns 3 bytes into 4 characters.
  // TakeFrame's limit of 1048576 bytes thus leaves room for just under 786432 bytes of data.
  return request(window, {{"op", window_protocol::kOpCopyData}, {"data", data.toBase64().toStdString()}});
}

} // namespace os
