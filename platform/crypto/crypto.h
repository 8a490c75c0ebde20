// Cryptographic helpers standing for CryptoAPI: Base64 for binary data carried in the
// web API's XML texts, and MD5 (RFC 1321) for the service's signatures, transaction
// ids and file hashes. Backed by OpenSSL's libcrypto; nothing of it shows here. Pure
// functions, any thread; an `Md5Hasher` belongs to the thread that uses it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Standard Base64 (RFC 4648 alphabet, "=" padding) on one line, without line breaks;
// std::nullopt for data of 1 GiB or more, whose text would not fit the coder's count.
std::optional<std::string> Base64Encode(std::span<const uint8_t> data);

// The bytes of a Base64 text. CR and LF are skipped wherever they stand; the final
// padding may be left out. Anything else outside the alphabet, a "=" before the end, or
// a last group of a single character makes the text invalid: std::nullopt. An empty
// text (or one of line breaks only) is valid and gives no bytes.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

using Md5Digest = std::array<uint8_t, 16>;

// The MD5 of the bytes; std::nullopt only when the library cannot run the digest.
std::optional<Md5Digest> Md5(std::span<const uint8_t> data);

// MD5 over data that arrives in pieces (a file read block by block).
class Md5Hasher {
 public:
  Md5Hasher();
  ~Md5Hasher();
  Md5Hasher(const Md5Hasher&) = delete;
  Md5Hasher& operator=(const Md5Hasher&) = delete;

  // False once the digest has failed (or was finished); later calls change nothing.
  bool Update(std::span<const uint8_t> data);
  // The digest of everything given; the hasher is spent afterwards.
  std::optional<Md5Digest> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plat
