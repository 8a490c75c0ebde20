// The texts that explain every error code the client keeps, by category: 0 network
// errors, 1 certification errors, 2 card server results, 3 ranking server results,
// 4 system errors of the game's own pipe connection.
//
// The texts are written here in UTF-8 and handed out in code page 932, the game's text
// encoding; they are converted once, on first use (thread-safe), and never change.
// Category 4 is the short English text of each system error code the pipe layer
// reports (platform/win/pipe/pipe.h), so a lost pipe reads as what happened to it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "netclient/client/brimo_client.h"
#include "platform/text.h"
#include "platform/win/pipe/pipe.h"

namespace {

struct CodeText {
  int32_t code;
  const char* text;  // UTF-8
};

constexpr const char* kSuccessText = "処理は正常に完了しました。";
constexpr const char* kUnknownCodeText = "不明なエラーコードです。";
constexpr const char* kHttpRangeText = "HTTP通信中にエラーが発生しました。";
constexpr const char* kNoSystemMessageText = "エラーに対応するメッセージが定義されていません。";
// The platform's HTTP transport numbers its errors in this range.
constexpr int32_t kHttpErrorFirst = 12001;
constexpr int32_t kHttpErrorLast = 12185;

constexpr CodeText kNetworkTexts[] = {
    {0x20000001, "メンテナンス時間中です。"},
    {0x20000002, "システムが初期化されていません。"},
    {0x20000003, "システムエラーが発生しました。"},
    {0x20000004, "メモリアロケートエラーが発生しました。"},
    {0x20000005, "タイムアウトが発生しました。"},
    {0x20000006, "送信データがありません。"},
    {0x20000007, "受信データがありません。"},
    {0x20000008, "送信エラーが発生しました。"},
    {0x20000009, "受信エラーが発生しました。"},
    {0x2000000A, "NICがリンクダウンしています。"},
    {0x2000000B, "データベースエラーです。"},
    {0x2000000C, "BRIMO認証されていません。"},
    {0x2000000D, "ランキングサーバURLが設定されていません。"},
    {0x2000000E, "パラメータエラーが発生しました。"},
    {0x2000000F, "リンクローカルモードのためコマンドを実行できません。"},
    {0x20000010, "DISCONNECT状態のためコマンドを実行できません。"},
    {0x20000011, "HTTPアクセスエラーが発生しました。"},
};

constexpr CodeText kCertificationTexts[] = {
    {0x21000001, "登録されていない店舗です。"},
    {0x21000002, "指定された筐体設置可能数を超えています。"},
    {0x21000003, "リモートアドレスが指定されていません。"},
    {0x21000004, "ゲームIDが指定されていません。"},
    {0x21000005, "ゲームIDに無効な文字が含まれていました。"},
    {0x21000006, "登録されていないゲームIDです。"},
    {0x21000007, "MACアドレスが指定されていません。"},
    {0x21000008, "MACアドレスに無効な文字が含まれていました。"},
    {0x21000009, "筐体設置可能数が0に設定されています。"},
    {0x2100000A, "乱数が指定されていません。"},
    {0x2100000B, "乱数に無効な文字が含まれていました。"},
    {0x2100000C, "MD5ハッシュが指定されていません。"},
    {0x2100000D, "MD5ハッシュに無効な文字が含まれていました。"},
    {0x2100000E, "サーバ側で計算したMD5ハッシュと異なっています。"},
    {0x2100000F, "チケットの生成に失敗しました。"},
    {0x21000010, "ニュース画像の情報取得に失敗しました。"},
    {0x21000011, "筐体のバージョン番号が違います。"},
    {0x21000014, "認証サーバから受信したパラメータが異常です。"},
};

constexpr CodeText kCardTexts[] = {
    {3, "登録されていないゲームIDです。"},
    {4, "ゲームIDに対してカードIDが合っていません。"},
    {5, "サーバ側のシステムにカードの設定がありません。"},
    {6, "カードデータのアップロードに失敗しました。"},
    {7, "パラメータが異常です。"},
    {8, "データベースエラーが発生しました。"},
    {9, "メンテナンス時間中です。"},
    {10, "残り度数管理が「自動減算」に設定されています。"},
    {20, "使用済みのカードです。"},
    {21, "期限切れのカードです。"},
    {22, "度数切れのカードです。"},
    {23, "未登録のカードです。"},
    {24, "このカードはサーバ側で「使用禁止」に設定されています。"},
    {25, "このカードは引継ぎ元のカードとしては使用できません。"},
    {26, "このカードは引継ぎ先のカードとしては使用できません。"},
    {27, "再発行予約がありません。"},
    {28, "カードの残り度数を引けません。"},
    {31, "カードサーバアクセスでネットワークエラーが発生しました。"},
    {32, "カードサーバからデータが返ってきませんでした。"},
    {40, "レスポンスコードまたはカード残り回数に数字以外の値が入っていました。"},
    {41, "レスポンスコードに値が入っていませんでした。"},
    {42, "カード残り回数または残り日数に値が入っていませんでした。"},
    {110, "該当する商品がありません。"},
    {111, "カード度数が足りません。"},
    {112, "その商品は売切れです。"},
    {113, "その商品を購入する権利がありません。"},
    {114, "その商品は購入済みです。"},
    {115, "BRIMOサーバに接続できませんでした。"},
    {9999, "カードサーバから受信したデータの解析に失敗しました。"},
};

constexpr CodeText kRankingTexts[] = {
    {41, "ランキングサーバアクセスでネットワークエラーが発生しました。"},
    {43, "ランキングサーバからデータが返ってきませんでした。"},
    {44, "レスポンスコードに数字以外の値が入っていました。"},
    {45, "レスポンスコードに値が入っていませんでした。"},
    {49, "メンテナンス時間中です。"},
    {9999, "ランキングサーバから受信したデータの解析に失敗しました。"},
};

// The system errors the pipe layer (platform/win/pipe) answers with.
namespace pipe = plat::pipe;
constexpr CodeText kSystemTexts[] = {
    {pipe::kErrorSuccess, "The operation completed successfully."},
    {pipe::kErrorFileNotFound, "The network service is not running (no pipe of that name)."},
    {pipe::kErrorAccessDenied, "Access to the pipe was denied."},
    {pipe::kErrorNotEnoughMemory, "Not enough memory."},
    {pipe::kErrorInvalidData, "The peer sent data that is not valid."},
    {pipe::kErrorGenFailure, "The system could not complete the operation."},
    {pipe::kErrorInvalidParameter, "A parameter is not valid."},
    {pipe::kErrorBrokenPipe, "The pipe has been ended."},
    {pipe::kErrorSemTimeout, "The wait timed out."},
    {pipe::kErrorInvalidName, "The pipe name is not valid."},
    {pipe::kErrorFilenameTooLong, "The pipe's path is too long."},
    {pipe::kErrorPipeBusy, "All pipe instances are busy."},
    {pipe::kErrorMoreData, "More data is available."},
    {pipe::kErrorOperationAborted, "The operation was aborted."},
};

// The code page 932 form of a UTF-8 text. The texts above are all in code page 932, so
// the conversion cannot fail; a build where it does keeps the UTF-8 rather than nothing.
std::string ToCp932(const char* utf8) {
  std::string out;
  if (!plat::Utf8ToCp932(utf8, out).ok()) out = utf8;
  return out;
}

struct Cp932Table {
  std::vector<std::pair<int32_t, std::string>> entries;

  template <size_t N>
  explicit Cp932Table(const CodeText (&table)[N]) {
    entries.reserve(N);
    for (const CodeText& e : table) entries.emplace_back(e.code, ToCp932(e.text));
  }
  const char* Find(int32_t code) const {
    for (const auto& [c, text] : entries) {
      if (c == code) return text.c_str();
    }
    return nullptr;
  }
};

struct Cp932Texts {
  Cp932Table network{kNetworkTexts};
  Cp932Table certification{kCertificationTexts};
  Cp932Table card{kCardTexts};
  Cp932Table ranking{kRankingTexts};
  std::string success = ToCp932(kSuccessText);
  std::string unknown = ToCp932(kUnknownCodeText);
  std::string httpRange = ToCp932(kHttpRangeText);
  std::string noSystemMessage = ToCp932(kNoSystemMessageText);
};

const Cp932Texts& Texts() {
  static const Cp932Texts texts;
  return texts;
}

const char* FixedText(int category, int32_t code) {
  const Cp932Texts& t = Texts();
  if (category < kBrimoErrorNetwork || category > kBrimoErrorRanking) return t.unknown.c_str();
  if (code == 1) return t.success.c_str();
  const char* text = nullptr;
  switch (category) {
    case kBrimoErrorNetwork:
      text = t.network.Find(code);
      if (text == nullptr && code >= kHttpErrorFirst && code <= kHttpErrorLast) text = t.httpRange.c_str();
      break;
    case kBrimoErrorCertification: text = t.certification.Find(code); break;
    case kBrimoErrorCard: text = t.card.Find(code); break;
    default: text = t.ranking.Find(code); break;
  }
  return text != nullptr ? text : t.unknown.c_str();
}

// At most size - 1 bytes of the text and a zero, cut byte by byte.
void CopyCut(const char* text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

const char* BrimoClient::FormatErrorMessage(int category, int32_t code, char* buffer, size_t size) {
  if (category != kBrimoErrorSystem) return FixedText(category, code);
  if (buffer == nullptr) return buffer;
  const char* text = Texts().noSystemMessage.c_str();
  for (const CodeText& e : kSystemTexts) {
    if (e.code == code) text = e.text;  // plain ASCII: the same in code page 932
  }
  CopyCut(text, buffer, size);
  return buffer;
}

int BrimoClient::CopyErrorText(int category, int32_t code, char* buffer, size_t size) {
  if (category == kBrimoErrorSystem) {
    FormatErrorMessage(category, code, buffer, size);
  } else {
    CopyCut(FixedText(category, code), buffer, size);
  }
  return 1;
}
