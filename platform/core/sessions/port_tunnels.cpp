/*
 * Relays TCP connections from loopback ports of this machine to loopback targets. PortTunnels
 * keeps one Tunnel per local port in a map under a mutex; a Tunnel owns a listener, a wake pipe
 * and a thread that polls them together with its relayed connections. Bytes pass through two small
 * buffers per Relay, and a side is read again when its buffer has been written out, so a slow
 * receiver slows its sender down. Destroying a Tunnel stops and joins its thread, which frees the
 * port.
 */
#include "sessions/port_tunnels.h"

#include "stores/core_domain_log.h"

#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

namespace tavrisol {

namespace {

// The most one read takes. As a buffer is filled only when empty, it is also the most a relay
// holds for one direction.
constexpr size_t kRelayChunk = 64 * 1024;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A socket listening on 127.0.0.1:port, or TunnelError.
int listenOnLoopback(int port) {
  if (port < 0 || port > 65535) throw TunnelError("no such port: " + std::to_string(port));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw TunnelError(systemError("socket"));
  // Reuse lets a port of a closed tunnel be taken again at once; it never shares a listening port.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // The text is made before the descriptor is closed, because closing may change errno.
    const std::string error = systemError(("127.0.0.1:" + std::to_string(port)).c_str());
    closeFd(fd);
    throw TunnelError(error);
  }
  return fd;
}

// The loopback addresses to try for a host, in order; none for any other host.
std::vector<std::string> loopbackTargets(const std::string& host) {
  std::string lower = host;
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "localhost") return {"127.0.0.1", "::1"};
  if (lower == "::1" || lower == "[::1]") return {"::1"};
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return {host};
  return {};
}

// A connected socket to the address and port, or -1.
int connectTo(const std::string& address, int port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  // A colon marks IPv6, and the one such address loopbackTargets gives is ::1.
  if (address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET6, "::1", &v6->sin6_addr) != 1) return -1;
    family = AF_INET6;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) return -1;
    length = sizeof *v4;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Loopback answers at once, so a blocking connect does not hold the relay up.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || !setNonBlocking(fd)) closeFd(fd);
  return fd;
}

// One relayed connection: bytes from the client go to the target and back, a half close passed on.
struct Relay {
  int client = -1;
  int target = -1;
  std::string toTarget; // read from the client, not yet written
  std::string toClient;
  bool clientDone = false; // the client sent its end
  bool targetDone = false;
  bool targetShut = false; // the client's end was passed on
  bool clientShut = false;
  bool broken = false;

  ~Relay() {
    closeFd(client);
    closeFd(target);
  }
  // Both ends having closed is not enough: bytes still buffered have to be delivered before the
  // relay may go.
  bool finished() const {
    return broken || (clientDone && targetDone && toTarget.empty() && toClient.empty());
  }
  // Asks for input only while the buffer towards the target is empty, and for writability only
  // while something waits to be written; an idle socket is nearly always writable and would keep
  // poll returning at once.
  short clientEvents() const {
    return short((!clientDone && toTarget.empty() ? POLLIN : 0) | (!toClient.empty() ? POLLOUT : 0));
  }
  short targetEvents() const {
    return short((!targetDone && toClient.empty() ? POLLIN : 0) | (!toTarget.empty() ? POLLOUT : 0));
  }
};

// Reads what the socket has into the buffer; false when the connection broke.
bool readInto(int fd, std::string& buffer, bool& done) {
  char chunk[kRelayChunk];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n > 0) buffer.append(chunk, size_t(n));
  else if (n == 0) done = true;
  else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  return true;
}

bool writeFrom(int fd, std::string& buffer) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could end
  // the whole process. A partial write leaves the rest in the buffer for the next round.
  const ssize_t n = ::send(fd, buffer.data(), buffer.size(), MSG_NOSIGNAL);
  if (n > 0) buffer.erase(0, size_t(n));
  else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  return true;
}

} // namespace

// One forwarded port with its thread. After construction the thread alone uses the listener and
// the relays; other threads reach it through stop_ and the wake pipe.
class PortTunnels::Tunnel {
public:
  Tunnel(int localPort, std::string host, int remotePort)
      : localPort_(localPort), host_(std::move(host)), remotePort_(remotePort), listener_(listenOnLoopback(localPort)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      const std::string error = systemError("pipe");
      // The destructor does not run when a constructor throws, so the listener has to be closed by
      // hand.
      closeFd(listener_);
      throw TunnelError(error);
    }
    // Started last, when the listener and the pipe are ready. A port that cannot be taken has
    // thrown by now, in the thread that opens the tunnel.
    thread_ = std::thread([this] { run(); });
  }

  ~Tunnel() {
    // Set before the byte is written, so that the woken thread sees it. The pipe is closed after
    // the join, because the thread polls it until then.
    stop_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    if (thread_.joinable()) thread_.join();
    closeFd(wake_[0]);
    closeFd(wake_[1]);
  }

private:
  void accept() {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return;
    // The host is checked per connection, so a tunnel to any other host opens and listens but
    // closes what connects to it.
    const std::vector<std::string> targets = loopbackTargets(host_);
    if (targets.empty()) {
      qCWarning(lcCoreDomain).noquote() << QStringLiteral("port forward %1: %2 is not this machine's loopback, the connection is closed")
                                               .arg(localPort_)
                                               .arg(QString::fromStdString(host_));
      closeFd(client);
      return;
    }
    int target = -1;
    for (const std::string& address : targets)
      if ((target = connectTo(address, remotePort_)) >= 0) break;
    if (target < 0) {
      qCWarning(lcCoreDomain).noquote()
          << QStringLiteral("port forward %1: nothing answers on %2:%3").arg(localPort_).arg(QString::fromStdString(host_)).arg(remotePort_);
      closeFd(client);
      return;
    }
    // Built in place in a list, whose elements stay put: a copied Relay would close the same
    // descriptors twice.
    auto& relay = relays_.emplace_back();
    relay.client = client;
    relay.target = target;
  }

  // Moves what it can in both directions for one round of poll. Reads come before writes, so bytes
  // that just arrived are usually passed on in the same round.
  static void serve(Relay& relay, short clientReady, short targetReady) {
    // Errors and hang-ups are met by the read or write they stop.
    const auto readable = [](short ready) { return (ready & (POLLIN | POLLHUP | POLLERR)) != 0; };
    // The conditions of clientEvents are checked again because poll reports hang-ups and errors
    // even when it was asked about writing alone.
    if (readable(clientReady) && !relay.clientDone && relay.toTarget.empty())
      relay.broken |= !readInto(relay.client, relay.toTarget, relay.clientDone);
    if (readable(targetReady) && !relay.targetDone && relay.toClient.empty())
      relay.broken |= !readInto(relay.target, relay.toClient, relay.targetDone);
    // Tried without asking whether the socket is writable: it does not block, and a full one
    // leaves the buffer as it is.
    if (!relay.toTarget.empty()) relay.broken |= !writeFrom(relay.target, relay.toTarget);
    if (!relay.toClient.empty()) relay.broken |= !writeFrom(relay.client, relay.toClient);
    // The end is passed on after the last buffered byte, since shutting down earlier would cut the
    // data off. The other direction keeps flowing.
    if (relay.clientDone && relay.toTarget.empty() && !relay.targetShut) {
      ::shutdown(relay.target, SHUT_WR);
      relay.targetShut = true;
    }
    if (relay.targetDone && relay.toClient.empty() && !relay.clientShut) {
      ::shutdown(relay.client, SHUT_WR);
      relay.clientShut = true;
    }
  }

  void run() {
    std::vector<pollfd> fds;
    while (!stop_) {
      fds.clear();
      // Slots 0 and 1 are fixed; relay i, counted from 0, has its client at 2 + 2i and its target
      // at 3 + 2i.
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listener_, POLLIN, 0});
      for (const Relay& relay : relays_) {
        // A side with nothing to wait for is left out, so that its hang-up does not wake the loop.
        const short c = relay.clientEvents();
        const short t = relay.targetEvents();
        // poll skips a descriptor of -1 and reports no events for it, so the slot stays and the
        // positions still match.
        fds.push_back({c ? relay.client : -1, c, 0});
        fds.push_back({t ? relay.target : -1, t, 0});
      }
      // Waits without a timeout, which is why stopping needs the wake pipe.
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (stop_) break;
      size_t at = 2;
      for (Relay& relay : relays_) {
        serve(relay, fds[at].revents, fds[at + 1].revents);
        at += 2;
      }
      relays_.remove_if([](const Relay& relay) { return relay.finished(); });
      // Comes after the relays are served, because a new relay has no slots in this round's fds.
      if (fds[1].revents & POLLIN) accept();
    }
    relays_.clear();
    // Closed by the thread itself, so the port is free once the destructor's join returns.
    closeFd(listener_);
  }

  const int localPort_;
  const std::string host_;
  const int remotePort_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::list<Relay> relays_; // the thread's own
  std::thread thread_;
};

PortTunnels::PortTunnels() = default;
PortTunnels::~PortTunnels() { closeAll(); }

// If the new tunnel cannot be made, the TunnelError reaches the caller and the port is left
// without a tunnel, as the old one is already gone.
void PortTunnels::open(int localPort, const std::string& remoteHost, int remotePort) {
  std::lock_guard lock(mutex_);
  // The port's old tunnel lets go of it first, so that the new one can take it.
  tunnels_.erase(localPort);
  auto tunnel = std::make_unique<Tunnel>(localPort, remoteHost, remotePort);
  tunnels_.emplace(localPort, std::move(tunnel));
}

void PortTunnels::close(int localPort) {
  // Declared outside the locked block, so that the tunnel's destructor, which waits for its
  // thread, runs after the mutex is released.
  std::unique_ptr<Tunnel> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = tunnels_.find(localPort);
    if (it == tunnels_.end()) return;
    gone = std::move(it->second);
    tunnels_.erase(it);
  }
}

void PortTunnels::closeAll() {
  std::map<int, std::unique_ptr<Tunnel>> gone;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole map in one step; the tunnels are then stopped one by one without the lock.
    gone.swap(tunnels_);
  }
}

bool PortTunnels::isOpen(int localPort) const {
  std::lock_guard lock(mutex_);
  return tunnels_.count(localPort) > 0;
}

// Tries the port by listening on it for a moment; a port already in use throws TunnelError.
void PortTunnels::checkFree(int localPort) {
  int fd = listenOnLoopback(localPort);
  closeFd(fd);
}

bool PortTunnels::isLoopbackHost(const std::string& host) { return !loopbackTargets(host).empty(); }

} // namespace tavrisol
