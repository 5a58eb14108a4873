#pragma once
// The TCP tunnels of one port-forward session: a listener on 127.0.0.1:<local port> per tunnel, and
// each connection it accepts relayed to the tunnel's host and port. The demo peer is this machine,
// so only its loopback is served: a connection for any other host is closed (and logged), and no
// host name is ever looked up, so a tunnel never waits on a name server.
//
// Each tunnel has a thread of its own that accepts and relays all its connections with poll().
// Every method is safe from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tavrisol {

// Why a tunnel could not listen: the port is taken, or the system refused the socket.
class TunnelError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class PortTunnels {
public:
  PortTunnels();
  ~PortTunnels();
  PortTunnels(const PortTunnels&) = delete;
  PortTunnels& operator=(const PortTunnels&) = delete;

  // Listens on 127.0.0.1:localPort (a tunnel already on that port is replaced); throws TunnelError.
  void open(int localPort, const std::string& remoteHost, int remotePort);
  // Stops listening and drops the tunnel's connections; nothing when there is no such tunnel.
  void close(int localPort);
  void closeAll();
  bool isOpen(int localPort) const;

  // Throws TunnelError when 127.0.0.1:localPort cannot be listened on now.
  static void checkFree(int localPort);
  // "localhost" (any case), an IPv4 address of 127.0.0.0/8, or "::1" (also in brackets).
  static bool isLoopbackHost(const std::string& host);

private:
  class Tunnel;
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Tunnel>> tunnels_;
};

} // namespace tavrisol
