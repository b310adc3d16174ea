// Small Unix-socket helpers shared by the simulator backend and the device
// simulator's server (both ends of the simulator wire format).
#pragma once
#include <cstddef>
#include <stop_token>
#include <string>

namespace tq482::platform::usb::sim {

// Connects to the Unix socket at path; -1 on failure (errno kept).
int ConnectUnix(const std::string& path);
// Creates, binds and listens on path (a stale socket file is replaced);
// -1 on failure.
int ListenUnix(const std::string& path);

bool SendAll(int fd, const void* data, size_t len);

enum class RecvStatus { Ok, Closed, Timeout, Cancelled, Error };
// Receives exactly len bytes. timeoutMs < 0 waits without limit. Polls in
// short steps so a stop request ends the wait promptly.
RecvStatus RecvAll(int fd, void* data, size_t len, int timeoutMs, std::stop_token stop = {});

// True while the peer has not closed the connection.
bool PeerConnected(int fd);

}  // namespace tq482::platform::usb::sim
