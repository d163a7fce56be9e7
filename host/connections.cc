/*
 * Keeps the set of open connection sockets under one mutex, so a stop can shut every registered
 * socket and count those left.
 */
#include "host/connections.h"

#include <sys/socket.h>

void COpenConnections::Add(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.insert(fd);
}

void COpenConnections::Remove(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.erase(fd);
}

size_t COpenConnections::ShutAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Shutting leaves the socket in the set until Remove is called, so the count returned is zero
  // only once every connection has been removed.
  for (int fd : fds_) shutdown(fd, SHUT_RDWR);
  return fds_.size();
}
