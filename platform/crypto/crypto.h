// Cryptographic helpers standing for CryptoAPI: Base64 for binary data carried in the
// web API's XML texts. Backed by OpenSSL's libcrypto; nothing of it shows here. Pure
// functions, any thread.
#pragma once

#include <cstdint>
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

}  // namespace plat
