// Key-value lists.
#include "netclient/webapi_csv.h"

#include <cstring>
#include <string_view>

namespace ZOP::CsvParam {

void CCsvParam::Clear() {
  key_.reset();
  value_.reset();
}

}  // namespace ZOP::CsvParam

namespace ZOP::CsvParams {

CsvParam::CCsvParam* CCsvParams::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  for (uint32_t i = 0; i < pairs_.GetCount(); ++i) {
    CsvParam::CCsvParam* pair = pairs_.Get(i);
    // A pair made from a piece without "=" returns null from GetKey, which strcmp must not be
    // given. With "a=1,a=2" the search for "a" stops at the first pair, so the value "2" is
    // reachable only by walking the list.
    if (pair->GetKey() != nullptr && std::strcmp(pair->GetKey(), key) == 0) return pair;
  }
  return nullptr;
}

const char* CCsvParams::GetValue(const char* key) const {
  const CsvParam::CCsvParam* pair = Find(key);
  return pair != nullptr ? pair->GetValue() : nullptr;
}

}  // namespace ZOP::CsvParams

namespace ZOP::Csv {

std::unique_ptr<CsvParams::CCsvParams> CCsv::Parse(const char* text) {
  std::unique_ptr<CsvParams::CCsvParams> list = CsvParams::CCsvParams::Create();
  if (!list) return nullptr;
  // A string_view cannot be built from a null pointer, so no text is parsed as one empty piece.
  const std::string_view all = text != nullptr ? text : "";
  size_t start = 0;
  while (true) {
    // "a=1,,b=2" gives the pieces "a=1", "" and "b=2" (starts 0, 4 and 5). A trailing comma leaves
    // start at the text's size, which yields one last empty piece.
    const size_t comma = all.find(',', start);
    const size_t end = comma == std::string_view::npos ? all.size() : comma;
    // Empty pieces take up places in the list too. Once it is full, the loop still runs to the end
    // of the text and Add deletes each further pair.
    if (std::unique_ptr<CsvParam::CCsvParam> pair = ParsePair(all.data() + start, end - start)) {
      list->Add(std::move(pair));
    }
    if (comma == std::string_view::npos) return list;
    start = comma + 1;
  }
}

std::unique_ptr<CsvParam::CCsvParam> CCsv::ParsePair(const char* piece, size_t length) {
  std::unique_ptr<CsvParam::CCsvParam> pair = CsvParam::CCsvParam::Create();
  if (!pair) return nullptr;
  const std::string_view text(piece, length);
  const size_t equals = text.find('=');
  // Key and value are set together or not at all: "a=b=c" splits at index 1 into "a" and "b=c".
  if (equals != std::string_view::npos) {
    pair->SetKey(std::string(text.substr(0, equals)));
    pair->SetValue(std::string(text.substr(equals + 1)));
  }
  return pair;
}

}  // namespace ZOP::Csv

std::unique_ptr<ZOP::GameServerInfo::CGameServerInfo> CreateGameServerInfo() {
  return ZOP::GameServerInfo::CGameServerInfo::Create();
}
