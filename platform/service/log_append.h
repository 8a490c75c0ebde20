// Appending to the service's log files. Files are created with mode 0640 (owner
// read-write, group read), never world-readable or world-writable. Each call opens,
// appends with one write and closes, so a file moved away is simply started again.
// Any thread may call it; callers serialise writes that must not interleave.
#pragma once

#include <cstddef>
#include <filesystem>

namespace plat::service {

// 0 when every byte was appended; otherwise the errno value of the failed open or
// write (ENOSPC for a short write that the system did not explain).
int AppendToFile(const std::filesystem::path& path, const void* data, size_t size);

}  // namespace plat::service
