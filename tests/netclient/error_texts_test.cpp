// The error texts: the fixed code page 932 text of each category's codes, the system
// errors' texts, and the byte-wise cut into a short buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netclient/client/brimo_client.h"
#include "platform/text.h"

namespace {

std::string Cp932(const char* utf8) {
  std::string out;
  EXPECT_TRUE(plat::Utf8ToCp932(utf8, out).ok()) << utf8;
  return out;
}

std::string Text(int category, int32_t code) {
  char buffer[kBrimoErrorTextSize];
  BrimoClient::CopyErrorText(category, code, buffer, sizeof buffer);
  return buffer;
}

struct TextRow {
  int category;
  int32_t code;
  const char* utf8;
};

TEST(ErrorTextsTest, EachCodeHasItsText) {
  const char* unknown = "不明なエラーコードです。";
  const std::vector<TextRow> table = {
      {0, 1, "処理は正常に完了しました。"},
      {0, 0x2000000A, "NICがリンクダウンしています。"},
      {0, 0x20000011, "HTTPアクセスエラーが発生しました。"},
      {0, 12029, "HTTP通信中にエラーが発生しました。"},
      {0, 12001, "HTTP通信中にエラーが発生しました。"},
      {0, 12185, "HTTP通信中にエラーが発生しました。"},
      {0, 12000, unknown},
      {0, 12186, unknown},
      {0, 0x20000012, unknown},
      {1, 1, "処理は正常に完了しました。"},
      {1, 0x21000013, unknown},
      {1, 0x21000014, "認証サーバから受信したパラメータが異常です。"},
      {1, 0x21000001, "登録されていない店舗です。"},
      {2, 2, unknown},
      {2, 9999, "カードサーバから受信したデータの解析に失敗しました。"},
      {2, 10, "残り度数管理が「自動減算」に設定されています。"},
      {2, 24, "このカードはサーバ側で「使用禁止」に設定されています。"},
      {3, 42, unknown},
      {3, 49, "メンテナンス時間中です。"},
      {3, 9999, "ランキングサーバから受信したデータの解析に失敗しました。"},
      {5, 1, unknown},
      {-1, 1, unknown},
      {4, 12345, "エラーに対応するメッセージが定義されていません。"},
  };
  for (const TextRow& row : table) {
    SCOPED_TRACE(std::to_string(row.category) + " " + std::to_string(row.code));
    EXPECT_EQ(Text(row.category, row.code), Cp932(row.utf8));
  }
}

TEST(ErrorTextsTest, SystemErrorsOfThePipeHaveTheirOwnTexts) {
  EXPECT_EQ(Text(4, 2), "The network service is not running (no pipe of that name).");
  EXPECT_EQ(Text(4, 109), "The pipe has been ended.");
  EXPECT_EQ(Text(4, 231), "All pipe instances are busy.");
  char buffer[16] = "unchanged";
  EXPECT_EQ(BrimoClient::FormatErrorMessage(4, 109, nullptr, 0), nullptr);
  // Categories 0 to 3 hand out their text and leave the buffer alone.
  EXPECT_EQ(std::string(BrimoClient::FormatErrorMessage(0, 1, buffer, sizeof buffer)), Cp932("処理は正常に完了しました。"));
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(BrimoClient::FormatErrorMessage(4, 109, buffer, sizeof buffer), buffer);
  EXPECT_STREQ(buffer, "The pipe has be");
}

TEST(ErrorTextsTest, AnEightByteBufferTakesSevenBytesAndAZero) {
  for (const auto& [category, code] : std::vector<std::pair<int, int32_t>>{{0, 0x20000001}, {2, 20}, {4, 2}}) {
    SCOPED_TRACE(code);
    char full[kBrimoErrorTextSize];
    BrimoClient::CopyErrorText(category, code, full, sizeof full);
    char cut[8];
    std::memset(cut, 0x7f, sizeof cut);
    EXPECT_EQ(BrimoClient::CopyErrorText(category, code, cut, sizeof cut), 1);
    EXPECT_EQ(std::memcmp(cut, full, 7), 0);  // a double-byte character may be split
    EXPECT_EQ(cut[7], 0);
  }
}

}  // namespace
