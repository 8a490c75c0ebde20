// Whole-file reads and durable replacement, for every file the programs read or save
// as a whole: resources (fonts, images, audio), the settings files, registry.ini.
//
//   ReadRegularFile     reads only a regular file. Anything else that may sit at a
//                       resource's path (a directory, a FIFO, a device) is refused
//                       without blocking, so it can neither hang nor abort the game.
//   ReplaceFileDurably  writes a temporary file, fsyncs it, renames it over the file
//                       and fsyncs the directory: after a crash or a power cut at any
//                       point the file holds the old content or the new, never a mix.
//
// Any thread may call these; they hold no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace plat {

enum class ReadStatus : uint8_t {
  kOk,
  kMissing,         // nothing at the path
  kCannotOpen,      // no permission, a loop of links, ...
  kNotRegularFile,  // a directory, FIFO, device or socket
  kCannotRead,      // an I/O error while reading, or the file shrank under us
};

struct FileRead {
  ReadStatus status = ReadStatus::kMissing;
  int error = 0;          // errno of the call that failed, 0 when none did
  uint64_t fileSize = 0;  // as the open file reported it
};

// Opens a regular file for reading, without waiting on a FIFO: the descriptor, which
// the caller closes, or -1 with `result` saying why (its fileSize the open file's).
int OpenRegularFile(const std::filesystem::path& path, FileRead* result);

// Reads the first `limit` bytes of a regular file (all of it when it is smaller) into
// `bytes`. Callers that need the whole file compare `fileSize` with their own bound.
FileRead ReadRegularFile(const std::filesystem::path& path, uint64_t limit, std::vector<uint8_t>* bytes);

// "cannot open <path>: Permission denied" and the like, for diagnostics.
std::string DescribeRead(const std::filesystem::path& path, const FileRead& result);

// Replaces `path` with `bytes` through `temp`, a fixed name beside it: a writer killed
// half-way leaves at most that one file, which the next save overwrites. On failure the
// temporary file is removed, the old file is untouched and *error says why.
bool ReplaceFileDurably(const std::filesystem::path& path, const std::filesystem::path& temp,
                        std::span<const uint8_t> bytes, std::string* error);

// CRC-32 (the polynomial of zip and Ethernet), by a table: for the small files that
// carry or are checked by one (a few hundred bytes a save).
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace plat
