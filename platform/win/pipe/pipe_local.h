// What the message-mode and byte-mode pipe clients of this folder share (pipe.cpp,
// byte_pipe.cpp): the map from errno to the Windows codes of pipe.h, the connect to the
// socket of a pipe name, and the check of the peer's user. Nothing outside
// platform/win/pipe/ includes it.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat::pipe {

// The Windows system error code (pipe.h) standing for an errno value.
uint32_t ErrorFromErrno(int err);

// A non-blocking, close-on-exec stream socket connected to the server of the pipe name.
// While the server's backlog is full it tries again until the deadline (QueryCounter
// time). kErrorSuccess with *fd set; otherwise nothing is left open and the result is
// the name's error (PipeSocketPath), kErrorFileNotFound when nothing listens, or
// kErrorPipeBusy when the backlog stayed full.
uint32_t ConnectSocket(std::string_view pipeName, int64_t deadline, int* fd);

// Whether the peer of a connected socket runs as our user or as root.
bool PeerIsTrusted(int fd);

}  // namespace plat::pipe
