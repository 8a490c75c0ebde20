// Key-value lists: texts of key=value pairs separated by commas, as the game-server
// information text that the results store keeps from the last certification. Nothing is
// trimmed or unescaped: spaces belong to keys and values, a later "=" to the value, and
// keys compare byte for byte. Main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "netclient/webapi_model.h"

namespace ZOP::CsvParam {

// One pair; a piece without "=" gives a pair with neither key nor value.
class CCsvParam : public Object::CObject {
 public:
  // A new pair without key or value; none when memory is short.
  static std::unique_ptr<CCsvParam> Create() { return MakeNothrow<CCsvParam>(); }

  // Both forget the texts (the pair owns them, so they go).
  void Reset() override { Clear(); }
  void Clear() override;
  virtual void SetKey(std::optional<std::string> text) { key_ = std::move(text); }
  virtual void SetValue(std::optional<std::string> text) { value_ = std::move(text); }
  // None when there is none; "a=" has the value "" and "=x" the key "".
  virtual const char* GetKey() const { return key_ ? key_->c_str() : nullptr; }
  virtual const char* GetValue() const { return value_ ? value_->c_str() : nullptr; }

 private:
  std::optional<std::string> key_;
  std::optional<std::string> value_;
};

}  // namespace ZOP::CsvParam

namespace ZOP::CsvParams {

// At most ten pairs, which the list owns.
class CCsvParams : public Object::CObject {
 public:
  static constexpr uint32_t kCapacity = 10;

  // A new, empty list; none when memory is short.
  static std::unique_ptr<CCsvParams> Create() { return MakeNothrow<CCsvParams>(); }

  // Both delete every pair.
  void Reset() override { Clear(); }
  void Clear() override { pairs_.RemoveAll(); }
  // Keeps the pair unless ten are kept already, when it is deleted; true when kept.
  bool Add(std::unique_ptr<CsvParam::CCsvParam> pair) { return pairs_.Add(std::move(pair)); }
  uint32_t GetCount() const { return pairs_.GetCount(); }
  // The first pair whose key equals `key`; none for none (a pair without key never matches).
  CsvParam::CCsvParam* Find(const char* key) const;
  // The value of Find(key), owned by the list; none when no pair matches.
  const char* GetValue(const char* key) const;

 private:
  OwningList<CsvParam::CCsvParam, kCapacity> pairs_;
};

}  // namespace ZOP::CsvParams

namespace ZOP::Csv {

class CCsv : public Object::CObject {
 public:
  // The pairs of the text: k commas give k + 1 pieces, of which the first ten are
  // kept. An empty text (or none) gives one pair without key or value.
  virtual std::unique_ptr<CsvParams::CCsvParams> Parse(const char* text);
  // The pair of one piece of `length` bytes: key before its first "=", value after.
  std::unique_ptr<CsvParam::CCsvParam> ParsePair(const char* piece, size_t length);
};

}  // namespace ZOP::Csv

namespace ZOP::GameServerInfo {

// The parser of the game-server information text.
class CGameServerInfo : public Csv::CCsv {
 public:
  // A new parser; none when memory is short.
  static std::unique_ptr<CGameServerInfo> Create() { return MakeNothrow<CGameServerInfo>(); }
};

}  // namespace ZOP::GameServerInfo

std::unique_ptr<ZOP::GameServerInfo::CGameServerInfo> CreateGameServerInfo();
