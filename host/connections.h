#pragma once
// COpenConnections: the sockets of the connections libmicrohttpd holds open, so that a stop can end
// them before the daemon itself is stopped.
//
// libmicrohttpd 0.9.75 must not be stopped while one of its threads still works on a connection: an
// error answer of its own (a header block it cannot hold, a malformed line) that it queues after the
// stop has begun dereferences a reply that was never queued. The host therefore ends every
// connection first (ShutAll shuts each socket, and the connection's thread sees the end and closes
// it) and stops the daemon only once none is left.
//
// A socket is added when libmicrohttpd starts its connection and removed when it cleans the
// connection up, before it closes the socket, so a number shut here is always the connection's own.
//
// Thread-safety: every method may be called from any thread.

#include <cstddef>
#include <mutex>
#include <unordered_set>

class COpenConnections {
 public:
  void Add(int fd);
  void Remove(int fd);
  // ShutAll: shuts both directions of every open connection's socket. Returns how many were open.
  size_t ShutAll();

 private:
  std::mutex mutex_;
  std::unordered_set<int> fds_;
};
