/*
 * Checks Base64 coding and MD5 hashing against fixed tables of inputs and expected results.
 * Literals become byte vectors through Bytes, and digests come back as hex text through Hex, so
 * both kinds of result compare directly with the table. Each row names itself in a scoped trace
 * and shares no state with the next.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648, section 10.
TEST(Base64Test, StandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [data, text] : vectors) {
    SCOPED_TRACE(data);
    EXPECT_EQ(plat::Base64Encode(Bytes(data)), text);
    EXPECT_EQ(plat::Base64Decode(text), Bytes(data));
  }
  // The 24 bits regroup into the six-bit values 62, 63, 62, 63, the last two characters of the
  // alphabet, which the vectors above never reach.
  const uint8_t high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(plat::Base64Encode(high), "+/+/");
}

TEST(Base64Test, DecodingRules) {
  struct Case {
    const char* what;
    // A view carries its own length, so the last row can hold four characters with a NUL among
    // them; a plain C string would end at "Zm".
    std::string_view text;
    std::optional<std::vector<uint8_t>> bytes;
  };
  const Case cases[] = {
      {"padding left out", "Zm8", Bytes("fo")},
      {"padding left out of a one-byte group", "Zg", Bytes("f")},
      {"CR and LF anywhere", "Zm9v\r\nYmFy\n", Bytes("foobar")},
      {"line breaks only", "\r\n", Bytes("")},
      {"a space", "Zm9v YmFy", std::nullopt},
      {"a tab", "Zm9v\tYmFy", std::nullopt},
      {"a character of another alphabet", "Zm9v-_", std::nullopt},
      {"padding in the middle", "Zg==Zm8=", std::nullopt},
      {"padding that does not close the group", "Zm8==", std::nullopt},
      {"one padding sign short", "Zg=", std::nullopt},
      {"a last group of one character", "Zm9vY", std::nullopt},
      {"a NUL inside", std::string_view("Zm\0v", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing optionals keeps a refusal apart from an empty result: "\r\n" must give an empty
    // vector, not nullopt.
    EXPECT_EQ(plat::Base64Decode(c.text), c.bytes);
  }
}

}  // namespace

namespace {

std::string Hex(const plat::Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    // High nibble first, so 0xd4 becomes "d4".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// RFC 1321, appendix A.5; the hasher fed the same texts in pieces of 7 bytes.
TEST(Md5Test, Rfc1321Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    SCOPED_TRACE(text);
    const std::vector<uint8_t> bytes = Bytes(text);
    EXPECT_EQ(Hex(*plat::Md5(bytes)), digest);
    plat::Md5Hasher hasher;
    // The 80-byte text makes eleven pieces of 7 and one of 3, and the piece at offset 63 crosses
    // MD5's 64-byte block boundary. The empty text skips the loop, so Finish runs without an
    // Update.
    for (size_t at = 0; at < bytes.size(); at += 7) {
      ASSERT_TRUE(hasher.Update(std::span(bytes).subspan(at, std::min<size_t>(7, bytes.size() - at))));
    }
    EXPECT_EQ(Hex(*hasher.Finish()), digest);
    EXPECT_FALSE(hasher.Finish()) << "a hasher is spent once finished";
  }
}

}  // namespace
