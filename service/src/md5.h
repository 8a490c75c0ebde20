// The service's MD5 functions: of a buffer, of a file, and as the 32 lower-case
// hexadecimal digits that the requests and logs carry. Used by the certification's
// signature, the transaction ids, the game's file hash and the event files. The digest
// itself is the crypto layer's (platform/crypto/md5.cpp).
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

inline constexpr size_t kMd5Size = 16;
inline constexpr size_t kMd5TextSize = 33;  // 32 digits and the terminator

// 1 with the digest in `out`, 0 on failure.
int Md5Buffer(const void* data, size_t length, uint8_t (&out)[kMd5Size]);
// The digest of a file read in blocks of 1 MiB; 0 when it cannot be opened or read, or
// when `stop` (asked before each block) turns true.
int Md5File(const std::filesystem::path& file, uint8_t (&out)[kMd5Size], const std::function<bool()>& stop = {});
// Md5Buffer written as 32 lower-case hexadecimal digits.
int MakeMd5Text(const void* data, size_t length, char (&out)[kMd5TextSize]);

// Two lower-case hexadecimal digits per byte, high nibble first, for 16 bytes, then
// the terminator. 1.
int BytesToHex(const uint8_t (&bytes)[kMd5Size], char (&out)[kMd5TextSize]);
