// The registry substitute: DWORD and string values under key paths such as
// "SOFTWARE\VELDOR\Quorelink", kept in one INI file, <data root>/registry.ini.
//
//   [SOFTWARE\VELDOR\Quorelink]
//   CoinCredit=dword:00000001
//   NewsPath=sz:D:\news
//
// Key paths and value names compare without letter case. The game and the service
// share the file, so every read takes a shared lock and every write an exclusive
// lock on "registry.ini.lock", re-reads the file under it, and replaces it durably
// through "registry.ini.tmp" (write, fsync, rename, fsync the folder), so a power cut
// leaves the old file or the new one. Lines that cannot be parsed read as absent
// values, with a diagnostic. A file that exists but cannot be read (permissions, an
// I/O error, not a regular file) reads as empty and is never overwritten: writes fail
// with a diagnostic on stderr. String values are taken as they stand (a backslash is
// just a backslash) and cannot hold a line break.
// Any thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat::registry {

// The value, or nothing when it is absent or of the other type.
std::optional<uint32_t> QueryDword(std::string_view key, std::string_view name);
std::optional<std::string> QueryString(std::string_view key, std::string_view name);

// The value, or the caller's default when it is absent or of the other type.
uint32_t ReadDword(std::string_view key, std::string_view name, uint32_t defaultValue);
std::string ReadString(std::string_view key, std::string_view name, std::string_view defaultValue);

// True when the file was written (or already held the value). WriteString refuses a
// value with a line break.
bool WriteDword(std::string_view key, std::string_view name, uint32_t value);
bool WriteString(std::string_view key, std::string_view name, std::string_view value);
bool DeleteValue(std::string_view key, std::string_view name);

// The file in use (for tests and diagnostics).
std::filesystem::path FilePath();

}  // namespace plat::registry
