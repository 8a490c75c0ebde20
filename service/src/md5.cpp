// MD5 of buffers and files (see md5.h).
#include "service/src/md5.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <span>

#include "platform/crypto/crypto.h"

namespace {

// Adapts the crypto layer's MD5 to callers that expect 1 or 0 and a fixed array. Buffers are
// hashed in one call and files through one running hasher; both end in Keep, which turns a missing
// digest into 0 and leaves the output untouched. The text form is a buffer digest passed on to
// BytesToHex.
constexpr size_t kFileBlock = 1024 * 1024;

int Keep(const std::optional<plat::Md5Digest>& digest, uint8_t (&out)[kMd5Size]) {
  if (!digest) return 0;
  std::memcpy(out, digest->data(), kMd5Size);
  return 1;
}

}  // namespace

int Md5Buffer(const void* data, size_t length, uint8_t (&out)[kMd5Size]) {
  // Null with length 0 passes and is hashed as empty input.
  if (data == nullptr && length != 0) return 0;
  return Keep(plat::Md5(std::span(static_cast<const uint8_t*>(data), length)), out);
}

int Md5File(const std::filesystem::path& file, uint8_t (&out)[kMd5Size], const std::function<bool()>& stop) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  const std::unique_ptr<char[]> block(new char[kFileBlock]);
  plat::Md5Hasher hasher;
  for (;;) {
    if (stop && stop()) return 0;
    in.read(block.get(), kFileBlock);
    const std::streamsize got = in.gcount();
    // A short last read sets eofbit and failbit but not badbit, so reaching the end is no error.
    if (in.bad()) return 0;
    if (got > 0 && !hasher.Update(std::span(reinterpret_cast<const uint8_t*>(block.get()), static_cast<size_t>(got)))) {
      return 0;
    }
    // A file of exactly 1 MiB needs a second pass, which reads 0 bytes, skips Update and ends
    // here.
    if (static_cast<size_t>(got) < kFileBlock) break;  // the last block, or the end
  }
  return Keep(hasher.Finish(), out);
}

int MakeMd5Text(const void* data, size_t length, char (&out)[kMd5TextSize]) {
  uint8_t digest[kMd5Size];
  if (Md5Buffer(data, length, digest) == 0) return 0;
  return BytesToHex(digest, out);
}

int BytesToHex(const uint8_t (&bytes)[kMd5Size], char (&out)[kMd5TextSize]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < kMd5Size; ++i) {
    // 0xA5 becomes 'a', then '5'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * kMd5Size] = '\0';
  return 1;
}
