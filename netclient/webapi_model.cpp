// The web API's controller base: the request envelope and the loading of replies.
#include "netclient/webapi_model.h"

#include <string_view>

#include "netclient/webapi_convert.h"

namespace ZOP::Controller {

namespace {
constexpr char kDefaultCardId[] = "0000000000000000";
}  // namespace

CController::CController() : xml_(Xml::CXml::Create()) { CopyText(card_id_, kDefaultCardId); }

CController::~CController() = default;

void CController::Reset() {
  xml_ = Xml::CXml::Create();
  CopyText(card_id_, kDefaultCardId);
  info_ = nullptr;
}

// Until SetXml or Reset supplies a document again, the builders return empty nodes and ToText and
// SelectReply return no value.
void CController::Clear() { xml_.reset(); }

void CController::SetCardId(const char* text) { CopyText(card_id_, text); }
const char* CController::GetCardId() const { return card_id_; }
void CController::SetInfo(Info::CInfo* info) { info_ = info; }
Info::CInfo* CController::GetInfo() const { return info_; }
void CController::SetXml(std::unique_ptr<Xml::CXml> xml) { xml_ = std::move(xml); }
Xml::CXml* CController::GetXml() const { return xml_.get(); }

// Uses xml_ unchecked, so callers must first make sure there is a document, as BuildInfo does.
void CController::AddText(const char* name, const char* text, Xml::Node parent) {
  xml_->AddTextElement(name, text, parent);
}

std::optional<std::string> CController::ChildText(const char* name, Xml::Node parent) const {
  // No document reads like a missing child, so the Read methods leave their fields unchanged.
  return xml_ ? xml_->GetChildText(name, parent) : std::nullopt;
}

void CController::ReadInt(int32_t& field, const char* name, Xml::Node parent) const {
  // A text without digits stores 0, and "3000000000" stores 2147483647.
  if (const auto text = ChildText(name, parent)) field = TextToInt(text->c_str());
}
void CController::ReadUInt(uint32_t& field, const char* name, Xml::Node parent) const {
  if (const auto text = ChildText(name, parent)) field = TextToUInt(text->c_str());
}
void CController::ReadInt64(int64_t& field, const char* name, Xml::Node parent) const {
  if (const auto text = ChildText(name, parent)) field = TextToInt64(text->c_str());
}

Xml::Node CController::BuildInfo() {
  if (!xml_ || info_ == nullptr) return Xml::Node();
  const Xml::Node info = xml_->CreateElement("info");
  if (!info) return info;
  // The id comes from the context; the controller's own card_id_, set by SetCardId, is not sent
  // here.
  AddText("card_id", info_->GetCardId(), info);
  AddText("tenpo_id", IntToText(info_->GetTenpoId()), info);
  AddText("tenpo_name", info_->GetTenpoName(), info);
  AddText("pref_name", info_->GetPrefName(), info);
  AddText("tenpo_ip_addr", info_->GetTenpoIpAddr(), info);
  AddText("local_ip_addr", info_->GetLocalIpAddr(), info);
  AddText("mac_addr", info_->GetMacAddr(), info);
  AddText("game_id", IntToText(info_->GetGameId()), info);
  return info;
}

Xml::Node CController::BuildData() { return xml_ ? xml_->CreateElement("data") : Xml::Node(); }

std::optional<std::string> CController::ToText(Xml::Node data) {
  if (!xml_) return std::nullopt;
  // Requests and replies share this one document, so a reply loaded earlier is dropped here.
  // `data` was created from the same document before this call and is attached only below, so this
  // relies on ClearDocument leaving detached nodes usable.
  xml_->ClearDocument();
  xml_->AddDeclaration("1.0", "UTF-8");
  xml_->CreateRoot();
  const Xml::Node root = xml_->GetRoot();
  // Without a context BuildInfo gives an empty node, and the root then holds `data` alone.
  xml_->AppendChild(BuildInfo(), root);
  xml_->AppendChild(data, root);
  const std::optional<std::string> text = xml_->GetXmlText();
  // The document's text is in code page 932, while the declaration promises UTF-8. The conversion
  // also gives no text when the result and its terminator exceed kLongestConversion.
  return text ? Cp932ToUtf8(text->c_str()) : std::nullopt;
}

std::optional<Xml::Node> CController::SelectReply(const char* replyText, const char* path, bool* usable) {
  *usable = false;
  if (!xml_) return std::nullopt;
  // A byte order mark is no character of the text; in code page 932 it would be a "?"
  // before the document element, which no parse accepts.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (replyText != nullptr && std::string_view(replyText).starts_with(kByteOrderMark)) {
    replyText += kByteOrderMark.size();
  }
  // Models hold code page 932, so the document holds only what code page 932 can.
  const int loaded = xml_->LoadXmlUtf8(Utf8ThroughCp932(replyText));
  // Only a negative result ends here. Any other result besides kXmlOk still selects a node, but
  // leaves `usable` false.
  if (loaded < 0) return std::nullopt;
  const Xml::Node node = xml_->SelectDocumentNode(path);
  *usable = loaded == Xml::kXmlOk && node;
  // An empty node is still a value, unlike the nullopt above: BeginReply then creates the model,
  // and its fields keep their defaults.
  return node;
}

}  // namespace ZOP::Controller
