// The error texts: the fixed code page 932 text of each category's codes, the system
// errors' texts, and the byte-wise cut into a short buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "netclient/client/brimo_client.h"
#include "platform/text.h"
#include "platform/win/pipe/pipe.h"

namespace {

// The expected texts are written in UTF-8 and converted here, because the client hands out code
// page 932. EXPECT rather than ASSERT is needed because the function returns a value. A failed
// conversion marks the test failed, names the text, and still returns whatever was converted.
std::string Cp932(const char* utf8) {
  std::string out;
  EXPECT_TRUE(plat::Utf8ToCp932(utf8, out).ok()) << utf8;
  return out;
}

// Reads the text as a C string, so it ends at the first zero byte. The buffer starts uninitialised
// and the return value is ignored, so the result rests on CopyErrorText writing a terminated text
// for unknown codes and categories too.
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

// A sample chosen for the edges. 12001 and 12185 are the ends of the HTTP range, and 12000 and
// 12186 lie just outside it. The same number can differ by category: 9999 has one text in category
// 2 and another in 3. Categories 5 and -1 give the unknown text even for code 1, while category 4
// has a fallback wording of its own.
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
    // The trace prints the code in decimal, so a failure at 0x2000000A is reported as "0
    // 536870922".
    SCOPED_TRACE(std::to_string(row.category) + " " + std::to_string(row.code));
    EXPECT_EQ(Text(row.category, row.code), Cp932(row.utf8));
  }
}

// Every code of the four fixed tables with its text, and every code near them that is
// not in a table with the text for unknown codes: a code moved, dropped or added shows.
TEST(ErrorTextsTest, TheWholeTablesAndNothingBesideThem) {
  // These rows serve twice: as the expected texts, and as the codes the sweep below leaves out. A
  // code given a text in the client therefore needs a row here, or the sweep fails if it covers
  // that code. Gaps count as well: 0x21000012 and 0x21000013 have no row and must read as unknown.
  const std::vector<TextRow> table = {
      // network
      {0, 0x20000001, "メンテナンス時間中です。"},
      {0, 0x20000002, "システムが初期化されていません。"},
      {0, 0x20000003, "システムエラーが発生しました。"},
      {0, 0x20000004, "メモリアロケートエラーが発生しました。"},
      {0, 0x20000005, "タイムアウトが発生しました。"},
      {0, 0x20000006, "送信データがありません。"},
      {0, 0x20000007, "受信データがありません。"},
      {0, 0x20000008, "送信エラーが発生しました。"},
      {0, 0x20000009, "受信エラーが発生しました。"},
      {0, 0x2000000A, "NICがリンクダウンしています。"},
      {0, 0x2000000B, "データベースエラーです。"},
      {0, 0x2000000C, "BRIMO認証されていません。"},
      {0, 0x2000000D, "ランキングサーバURLが設定されていません。"},
      {0, 0x2000000E, "パラメータエラーが発生しました。"},
      {0, 0x2000000F, "リンクローカルモードのためコマンドを実行できません。"},
      {0, 0x20000010, "DISCONNECT状態のためコマンドを実行できません。"},
      {0, 0x20000011, "HTTPアクセスエラーが発生しました。"},
      // certification
      {1, 0x21000001, "登録されていない店舗です。"},
      {1, 0x21000002, "指定された筐体設置可能数を超えています。"},
      {1, 0x21000003, "リモートアドレスが指定されていません。"},
      {1, 0x21000004, "ゲームIDが指定されていません。"},
      {1, 0x21000005, "ゲームIDに無効な文字が含まれていました。"},
      {1, 0x21000006, "登録されていないゲームIDです。"},
      {1, 0x21000007, "MACアドレスが指定されていません。"},
      {1, 0x21000008, "MACアドレスに無効な文字が含まれていました。"},
      {1, 0x21000009, "筐体設置可能数が0に設定されています。"},
      {1, 0x2100000A, "乱数が指定されていません。"},
      {1, 0x2100000B, "乱数に無効な文字が含まれていました。"},
      {1, 0x2100000C, "MD5ハッシュが指定されていません。"},
      {1, 0x2100000D, "MD5ハッシュに無効な文字が含まれていました。"},
      {1, 0x2100000E, "サーバ側で計算したMD5ハッシュと異なっています。"},
      {1, 0x2100000F, "チケットの生成に失敗しました。"},
      {1, 0x21000010, "ニュース画像の情報取得に失敗しました。"},
      {1, 0x21000011, "筐体のバージョン番号が違います。"},
      {1, 0x21000014, "認証サーバから受信したパラメータが異常です。"},
      // card server
      {2, 3, "登録されていないゲームIDです。"},
      {2, 4, "ゲームIDに対してカードIDが合っていません。"},
      {2, 5, "サーバ側のシステムにカードの設定がありません。"},
      {2, 6, "カードデータのアップロードに失敗しました。"},
      {2, 7, "パラメータが異常です。"},
      {2, 8, "データベースエラーが発生しました。"},
      {2, 9, "メンテナンス時間中です。"},
      {2, 10, "残り度数管理が「自動減算」に設定されています。"},
      {2, 20, "使用済みのカードです。"},
      {2, 21, "期限切れのカードです。"},
      {2, 22, "度数切れのカードです。"},
      {2, 23, "未登録のカードです。"},
      {2, 24, "このカードはサーバ側で「使用禁止」に設定されています。"},
      {2, 25, "このカードは引継ぎ元のカードとしては使用できません。"},
      {2, 26, "このカードは引継ぎ先のカードとしては使用できません。"},
      {2, 27, "再発行予約がありません。"},
      {2, 28, "カードの残り度数を引けません。"},
      {2, 31, "カードサーバアクセスでネットワークエラーが発生しました。"},
      {2, 32, "カードサーバからデータが返ってきませんでした。"},
      {2, 40, "レスポンスコードまたはカード残り回数に数字以外の値が入っていました。"},
      {2, 41, "レスポンスコードに値が入っていませんでした。"},
      {2, 42, "カード残り回数または残り日数に値が入っていませんでした。"},
      {2, 110, "該当する商品がありません。"},
      {2, 111, "カード度数が足りません。"},
      {2, 112, "その商品は売切れです。"},
      {2, 113, "その商品を購入する権利がありません。"},
      {2, 114, "その商品は購入済みです。"},
      {2, 115, "BRIMOサーバに接続できませんでした。"},
      {2, 9999, "カードサーバから受信したデータの解析に失敗しました。"},
      // ranking server
      {3, 41, "ランキングサーバアクセスでネットワークエラーが発生しました。"},
      {3, 43, "ランキングサーバからデータが返ってきませんでした。"},
      {3, 44, "レスポンスコードに数字以外の値が入っていました。"},
      {3, 45, "レスポンスコードに値が入っていませんでした。"},
      {3, 49, "メンテナンス時間中です。"},
      {3, 9999, "ランキングサーバから受信したデータの解析に失敗しました。"},
  };
  for (const TextRow& row : table) {
    SCOPED_TRACE(std::to_string(row.category) + " " + std::to_string(row.code));
    EXPECT_EQ(Text(row.category, row.code), Cp932(row.utf8));
  }
  const auto listed = [&](int category, int32_t code) {
    // Code 1 has no row here and is passed over in each category; the test above checks it for
    // categories 0 and 1. The HTTP codes 12001 to 12185 share one text, so they are excluded as a
    // range instead of by 185 rows.
    return code == 1 || (category == 0 && code >= 12001 && code <= 12185) ||
           std::any_of(table.begin(), table.end(),
                       [&](const TextRow& row) { return row.category == category && row.code == code; });
  };
  const std::string unknown = Cp932("不明なエラーコードです。");
  struct Span {
    int category;
    int32_t first, last;
  };
  // Each span overshoots the codes it surrounds: the network rows end at 0x20000011 and the sweep
  // runs on to 0x20000020. Categories 2 and 3 need a second span around 9999, far from their other
  // codes. A code added outside these spans would go unnoticed.
  for (const Span& span : {Span{0, 0x20000000, 0x20000020}, Span{0, 11990, 12200}, Span{1, 0x21000000, 0x21000020},
                           Span{2, -1, 200}, Span{2, 9990, 10010}, Span{3, -1, 200}, Span{3, 9990, 10010}}) {
    for (int32_t code = span.first; code <= span.last; ++code) {
      // In category 3, for example, 41 and 43 are skipped as rows, while 42 between them is
      // checked for the unknown text.
      if (listed(span.category, code)) continue;
      EXPECT_EQ(Text(span.category, code), unknown) << span.category << " " << code;
    }
  }
}

TEST(ErrorTextsTest, SystemErrorsOfThePipeHaveTheirOwnTexts) {
  EXPECT_EQ(Text(4, 2), "The network service is not running (no pipe of that name).");
  EXPECT_EQ(Text(4, 109), "The pipe has been ended.");
  EXPECT_EQ(Text(4, 231), "All pipe instances are busy.");
  // Sixteen bytes are too few for the 24 characters of the text for 109, and the initial content
  // shows whether a call wrote here.
  char buffer[16] = "unchanged";
  // A category 4 text is written into the caller's buffer, so without one the result is null.
  EXPECT_EQ(BrimoClient::FormatErrorMessage(4, 109, nullptr, 0), nullptr);
  // Categories 0 to 3 hand out their text and leave the buffer alone.
  EXPECT_EQ(std::string(BrimoClient::FormatErrorMessage(0, 1, buffer, sizeof buffer)),
            Cp932("処理は正常に完了しました。"));
  EXPECT_STREQ(buffer, "unchanged");
  // This compares addresses: the returned pointer must be the caller's buffer itself.
  EXPECT_EQ(BrimoClient::FormatErrorMessage(4, 109, buffer, sizeof buffer), buffer);
  // Fifteen bytes of the text and the terminator fill the sixteen.
  EXPECT_STREQ(buffer, "The pipe has be");
}

// Every system error the pipe layer answers with has a text of its own, a sentence as
// the operator reads it: a capital letter first, a full stop last.
TEST(ErrorTextsTest, EverySystemErrorOfThePipeHasASentenceOfItsOwn) {
  namespace pipe = plat::pipe;
  const uint32_t codes[] = {pipe::kErrorSuccess,          pipe::kErrorFileNotFound, pipe::kErrorAccessDenied,
                            pipe::kErrorNotEnoughMemory,  pipe::kErrorInvalidData,  pipe::kErrorInvalidParameter,
                            pipe::kErrorBrokenPipe,       pipe::kErrorSemTimeout,   pipe::kErrorInvalidName,
                            pipe::kErrorFilenameTooLong,  pipe::kErrorPipeBusy,     pipe::kErrorMoreData,
                            pipe::kErrorOperationAborted, pipe::kErrorGenFailure};
  char buffer[256];
  // Code 1 stands for a system error without its own text. Seeding the set with its wording makes
  // any listed code that falls back to it fail at the insert below. The string is a copy, since
  // the loop overwrites the buffer.
  const std::string unknown = BrimoClient::FormatErrorMessage(4, 1, buffer, sizeof buffer);
  std::set<std::string> seen = {unknown};
  for (const uint32_t code : codes) {
    SCOPED_TRACE(code);
    // ASSERT, because after a null or foreign pointer the buffer could still hold the previous
    // code's text.
    ASSERT_EQ(BrimoClient::FormatErrorMessage(4, static_cast<int32_t>(code), buffer, sizeof buffer), buffer);
    const std::string text = buffer;
    // Guards front() and back(), which are undefined on an empty string.
    ASSERT_GE(text.size(), 2u);
    // The cast matters because isupper is undefined for negative values, which bytes above 0x7f
    // become where char is signed.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
    EXPECT_EQ(text.back(), '.') << text;
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
}

TEST(ErrorTextsTest, AnEightByteBufferTakesSevenBytesAndAZero) {
  // Two fixed-table categories and one system error, so the cut is checked for both kinds of text.
  for (const auto& [category, code] : std::vector<std::pair<int, int32_t>>{{0, 0x20000001}, {2, 20}, {4, 2}}) {
    SCOPED_TRACE(code);
    char full[kBrimoErrorTextSize];
    BrimoClient::CopyErrorText(category, code, full, sizeof full);
    char cut[8];
    // A nonzero fill proves that the final zero was written by the call.
    std::memset(cut, 0x7f, sizeof cut);
    // A cut text still counts as success.
    EXPECT_EQ(BrimoClient::CopyErrorText(category, code, cut, sizeof cut), 1);
    // For {2, 20} the seven bytes are three whole characters and the first half of the fourth.
    EXPECT_EQ(std::memcmp(cut, full, 7), 0);  // a double-byte character may be split
    EXPECT_EQ(cut[7], 0);
  }
}

}  // namespace
