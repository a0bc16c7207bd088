#pragma once
// Plain sockets on the loopback, for the fakes that work below HTTP (proxies
// that stall or drop connections, servers that answer with scripted bytes):
// a listener, a connection and a whole send, written once.

#include <cstddef>

namespace test_support {

struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

// A listening socket on 127.0.0.1 (or [::1]) at `port`, 0 for a free one.
// Throws when it cannot listen.
LoopbackListener listen_on_loopback(int port = 0, bool ipv6 = false);

// The same, for a fake that closes its listener and listens on the port again
// while the connections it accepted stay open: each of its listeners, the
// first one too, lets the port be shared so.
LoopbackListener relisten_on_loopback(int port);

// A socket connected to 127.0.0.1:port, or -1.
int connect_to_loopback(int port);

// Sends every byte, or false once the peer is gone.
bool send_all(int fd, const char* data, std::size_t size);

}  // namespace test_support
