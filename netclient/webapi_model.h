// The web API's object model: the base classes of every model and controller, the
// shop context that every request carries, and what the kinds share (fixed-width text
// fields, owning lists of fixed capacity, the reply envelope).
//
// A request is one document: the processing instruction
// <?xml version='1.0' encoding='UTF-8'?>, then `root` holding `info` (when the
// controller has a context) and the request's `data`. A reply's record is the element
// named after its kind under `root`.
//
// Models hold texts in code page 932, in fields of fixed width whose last byte stays
// NUL: storing a longer text cuts it byte by byte. Everything returned (texts, models,
// lists) belongs to the caller; a controller borrows its context and the models it is
// given, and owns only its document. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "netclient/webapi_xml.h"

namespace ZOP {

// ---------------------------------------------------------------------------------
// Shared by the kinds
// ---------------------------------------------------------------------------------

// Clears a text field and copies at most its width less one bytes of `text`.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  for (size_t i = 0; text != nullptr && i + 1 < N && text[i] != '\0'; ++i) field[i] = text[i];
}
// The same for a text read from a reply; a missing text leaves the field as it is.
template <size_t N>
void StoreText(char (&field)[N], const std::optional<std::string>& text) {
  if (text) CopyText(field, text->c_str());
}

// What a reply parser gives. `model` is the kind's model or list, empty only when the
// controller has no document, the document failed or memory was short. `usable` tells
// a reply that says something from one that does not: it is false for a text that is
// not well-formed, for a reply without the kind's element, and for a binary block that
// is not valid Base64 or does not fit its model. An unusable reply still gives the
// kind's empty model, never one copied over a good one by mistake.
template <typename T>
struct ParsedReply {
  std::unique_ptr<T> model;
  bool usable = false;
};

// A list that owns at most N items, reached by index in the order they were added; an
// item added to a full list is deleted.
template <typename T, size_t N>
class OwningList {
 public:
  static constexpr size_t kCapacity = N;

  // A new, empty list; none when memory is short.
  static std::unique_ptr<OwningList> Create() { return std::unique_ptr<OwningList>(new (std::nothrow) OwningList); }
  virtual ~OwningList() = default;

  // Keeps the item unless the list is full; true when kept.
  bool Add(std::unique_ptr<T> item) {
    if (!item || items_.size() >= N) return false;
    items_.push_back(std::move(item));
    return true;
  }
  // The item at index, 0 to the count less one; none past the count.
  T* Get(uint32_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
  uint32_t GetCount() const { return static_cast<uint32_t>(items_.size()); }
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

// Creates a T with nothrow new: none when memory is short.
template <typename T, typename... Args>
std::unique_ptr<T> MakeNothrow(Args&&... args) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace ZOP

// ---------------------------------------------------------------------------------
// Objects and models
// ---------------------------------------------------------------------------------

namespace ZOP::Object {

class CObject {
 public:
  virtual ~CObject() = default;
  // Puts the object's own fields into their empty state.
  virtual void Reset() {}
  // Releases what the object owns.
  virtual void Clear() {}
};

}  // namespace ZOP::Object

namespace ZOP::Model {

class CModel : public Object::CObject {
 public:
  static constexpr size_t kCardIdSize = 17;  // 16 characters and the NUL

  // Clears the card id and copies at most 16 characters of the text.
  virtual void SetCardId(const char* text) { CopyText(model_card_id, text); }
  virtual const char* GetCardId() const { return model_card_id; }

  // The card id every model inherits; the kinds that keep one of their own leave it empty.
  char model_card_id[kCardIdSize] = {};
};

// Gives a model's own fields their empty values and leaves what it inherits from
// CModel: what every model's Reset does.
template <typename T>
void ResetOwnFields(T& model) {
  const CModel inherited = model;
  model = T();
  static_cast<CModel&>(model) = inherited;
}

}  // namespace ZOP::Model

namespace AppModel {
class CAppModel : public ZOP::Model::CModel {};
}  // namespace AppModel

namespace ZOP::Info {

// The shop and cabinet context of every request's `info` element.
class CInfo : public Model::CModel {
 public:
  // A new, reset context; none when memory is short.
  static std::unique_ptr<CInfo> Create() { return MakeNothrow<CInfo>(); }

  void Reset() override { ResetOwnFields(*this); }
  void SetCardId(const char* text) override { CopyText(card_id_, text); }
  const char* GetCardId() const override { return card_id_; }

  // Text setters clear the field and copy at most its width less one bytes.
  void SetTenpoId(int32_t value) { tenpo_id_ = value; }
  void SetTenpoName(const char* text) { CopyText(tenpo_name_, text); }
  void SetTenpoIpAddr(const char* text) { CopyText(tenpo_ip_addr_, text); }
  void SetLocalIpAddr(const char* text) { CopyText(local_ip_addr_, text); }
  void SetMacAddr(const char* text) { CopyText(mac_addr_, text); }
  void SetGameId(int32_t value) { game_id_ = value; }
  int32_t GetTenpoId() const { return tenpo_id_; }
  const char* GetTenpoName() const { return tenpo_name_; }
  const char* GetPrefName() const { return pref_name_; }  // nothing sets it: always empty
  const char* GetTenpoIpAddr() const { return tenpo_ip_addr_; }
  const char* GetLocalIpAddr() const { return local_ip_addr_; }
  const char* GetMacAddr() const { return mac_addr_; }
  int32_t GetGameId() const { return game_id_; }

 private:
  char card_id_[kCardIdSize] = {};
  int32_t tenpo_id_ = 0;
  char tenpo_name_[31] = {};
  char pref_name_[33] = {};
  char tenpo_ip_addr_[33] = {};
  char local_ip_addr_[33] = {};
  char mac_addr_[65] = {};
  int32_t game_id_ = 0;
};

}  // namespace ZOP::Info

// ---------------------------------------------------------------------------------
// Controllers
// ---------------------------------------------------------------------------------

namespace ZOP::Session {
class CSession;
}  // namespace ZOP::Session

namespace ZOP::Controller {

class CController : public Object::CObject {
 public:
  // Its own new document, a card id of sixteen "0", no context.
  CController();
  ~CController() override;
  CController(const CController&) = delete;
  CController& operator=(const CController&) = delete;

  // A new empty document, the default card id, no context.
  void Reset() override;
  // Deletes the document.
  void Clear() override;

  // Clears the card id and copies at most 16 characters.
  virtual void SetCardId(const char* text);
  virtual const char* GetCardId() const;
  // The context is borrowed; it must outlive the requests built with it.
  virtual void SetInfo(Info::CInfo* info);
  virtual Info::CInfo* GetInfo() const;
  // The session reply's card_id, mac_addr, session_id and expires.
  virtual ParsedReply<Session::CSession> ParseSession(const char* replyText);
  // Replaces the document (none: the controller has none, and builds and parses nothing).
  virtual void SetXml(std::unique_ptr<Xml::CXml> xml);
  virtual Xml::CXml* GetXml() const;
  // The `info` element of the context, standing apart; no node without a context or document.
  virtual Xml::Node BuildInfo();
  // An empty `data` element, standing apart.
  virtual Xml::Node BuildData();
  // The whole request around `data`, which it takes over, in UTF-8; no text without a document.
  virtual std::optional<std::string> ToText(Xml::Node data);

 protected:
  // Loads a reply as every parser does, UTF-8 to code page 932 (so a character the game
  // cannot show arrives as "?") and into the document, and selects the kind's element.
  // No value when there is no document or it failed: the parser then gives no model.
  // Otherwise the element (none when absent: every field reads as absent), and `usable`
  // says whether the text was well-formed and held it.
  std::optional<Xml::Node> SelectReply(const char* replyText, const char* path, bool* usable);
  // SelectReply, then a new model (or list) for the reply: the element to read it from,
  // or no value when there is no model, which makes the reply unusable.
  template <typename T>
  std::optional<Xml::Node> BeginReply(const char* replyText, const char* path, ParsedReply<T>* reply) {
    const std::optional<Xml::Node> node = SelectReply(replyText, path, &reply->usable);
    if (node) reply->model = T::Create();
    if (reply->model) return node;
    reply->usable = false;
    return std::nullopt;
  }
  // The session reply, with or without player_id.
  ParsedReply<Session::CSession> ParseSessionReply(const char* replyText, bool withPlayerId);
  // Adds a text child to `parent` per field of a request.
  void AddText(const char* name, const char* text, Xml::Node parent);
  void AddText(const char* name, const std::string& text, Xml::Node parent) { AddText(name, text.c_str(), parent); }
  // The text of the named child of `parent`; no text for no child.
  std::optional<std::string> ChildText(const char* name, Xml::Node parent) const;
  // Stores the named child's text or number in a field; a missing child leaves it.
  template <size_t N>
  void ReadText(char (&field)[N], const char* name, Xml::Node parent) const {
    StoreText(field, ChildText(name, parent));
  }
  void ReadInt(int32_t& field, const char* name, Xml::Node parent) const;
  void ReadUInt(uint32_t& field, const char* name, Xml::Node parent) const;
  void ReadInt64(int64_t& field, const char* name, Xml::Node parent) const;

  // One field of a record: the name of the child it is read from, and what the child's
  // text (code page 932) does to the model.
  template <typename Row>
  struct Field {
    const char* name;
    void (*store)(Row& row, const char* text);
  };
  // Reads the fields from the children of `record` as reading each by its name would
  // (from the first child of that name; a missing child leaves its field as it is), in
  // one pass over the children: a record's children are not searched once per field.
  // `fields` in the order replies give them, which finds each at the first try.
  template <typename Row, size_t N>
  void ReadFields(Row& row, Xml::Node record, const Field<Row> (&fields)[N]) const {
    if (!xml_) return;
    bool read[N] = {};
    size_t next = 0;
    xml_->ForEachNamedChild(record, [&](const char* name, Xml::Node child) {
      size_t i = next < N ? next : 0, tried = 0;
      for (; tried < N; ++tried, i = i + 1 < N ? i + 1 : 0) {
        if (std::strcmp(fields[i].name, name) == 0) break;
      }
      if (tried == N || read[i]) return;
      read[i] = true;
      next = i + 1;
      xml_->UseNodeText(child, [&](const char* text) { fields[i].store(row, text); });
    });
  }

 private:
  std::unique_ptr<Xml::CXml> xml_;
  char card_id_[Model::CModel::kCardIdSize] = {};
  Info::CInfo* info_ = nullptr;
};

}  // namespace ZOP::Controller

namespace AppController {

class CAppController : public ZOP::Controller::CController {
 public:
  // An application controller keeps its document until it is destroyed.
  void Reset() override {}
  void Clear() override {}

  // The `data` elements of the kind's get, insert, update and list requests; here empty.
  virtual ZOP::Xml::Node BuildSelectData() { return BuildData(); }
  virtual ZOP::Xml::Node BuildInsertData() { return BuildData(); }
  virtual ZOP::Xml::Node BuildUpdateData() { return BuildData(); }
  virtual ZOP::Xml::Node BuildQueryData() { return BuildData(); }

  // The get request.
  std::optional<std::string> SelectRequest() { return ToText(BuildSelectData()); }
  // A request whose `data` element is empty.
  std::optional<std::string> DataRequest() { return ToText(BuildData()); }
};

}  // namespace AppController
