#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648, section 10.
TEST(Base64Test, StandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [data, text] : vectors) {
    SCOPED_TRACE(data);
    EXPECT_EQ(plat::Base64Encode(Bytes(data)), text);
    EXPECT_EQ(plat::Base64Decode(text), Bytes(data));
  }
  const uint8_t high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(plat::Base64Encode(high), "+/+/");
}

TEST(Base64Test, DecodingRules) {
  struct Case {
    const char* what;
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
    EXPECT_EQ(plat::Base64Decode(c.text), c.bytes);
  }
}

}  // namespace
