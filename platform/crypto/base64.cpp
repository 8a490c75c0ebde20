// Base64 over libcrypto's block coder. The block coder wants whole, padded groups and
// is lenient about white space and padding, so the text is checked and normalised here
// first: the rules of what is valid live in one place, ours.
#include <openssl/evp.h>


#include "platform/crypto/crypto.h"

namespace plat {
namespace {

constexpr size_t kLargestEncodable = size_t{1} << 30;  // its text must fit the coder's int

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The text's alphabet characters, without line breaks, with its padding completed;
// `padding` is how many "=" the result ends with. Nothing for an invalid text.
std::optional<std::string> Normalise(std::string_view text, size_t* padding) {
  std::string out;
  out.reserve(text.size() + 3);
  size_t pads = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    if (pads > 0 || !InAlphabet(c)) return std::nullopt;  // data after padding, or a stranger
    out += c;
  }
  const size_t rest = out.size() % 4;
  if (rest == 1) return std::nullopt;  // six bits cannot make a byte
  const size_t needed = rest == 0 ? 0 : 4 - rest;
  if (pads != 0 && pads != needed) return std::nullopt;  // padding that does not close the group
  out.append(needed, '=');
  *padding = needed;
  return out;
}

}  // namespace

std::optional<std::string> Base64Encode(std::span<const uint8_t> data) {
  if (data.size() >= kLargestEncodable) return std::nullopt;
  std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(), static_cast<int>(data.size()));
  text.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return text;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  size_t padding = 0;
  const std::optional<std::string> normal = Normalise(text, &padding);
  if (!normal) return std::nullopt;
  std::vector<uint8_t> bytes(normal->size() / 4 * 3);
  if (bytes.empty()) return bytes;
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(normal->data()),
                                      static_cast<int>(normal->size()));
  if (decoded < 0 || static_cast<size_t>(decoded) != bytes.size()) return std::nullopt;
  bytes.resize(bytes.size() - padding);  // the block coder counts each "=" as a zero byte
  return bytes;
}

}  // namespace plat
