// The web API's XML document over pugixml.
//
//   Document       create, clear, declaration, root
//   Building       elements standing apart, append, serialise
//   Loading        the parse with the checks pugixml leaves out
//   Reading        selection, texts, descendants, attributes
#include "netclient/webapi_xml.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string_view>

#include "netclient/webapi_convert.h"
#include "platform/text.h"

namespace ZOP::Xml {
namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A code page 932 argument as the document's UTF-8; ASCII, the common case, as it stands.
class Utf8Arg {
 public:
  explicit Utf8Arg(const char* text) : text_(text != nullptr ? text : "") {
    if (!IsAscii(text_)) {
      converted_ = plat::Cp932ToUtf8Lossy(text_);
      text_ = converted_.c_str();
    }
  }
  const char* c_str() const { return text_; }

 private:
  std::string converted_;
  const char* text_;
};

std::string ToCp932(std::string_view utf8) { return Utf8ToCp932Unbounded(utf8); }

// XML 1.0 cannot carry the control characters other than tab, line feed and carriage
// return, not even as character references (pugixml would write "&#1;", which the
// server and our own loader refuse), so a text sent back as the server gave it (a
// player name, say) leaves them out. No multi-byte character holds such a byte.
bool IsForbiddenControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x01 && u < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

std::string WithoutControls(const char* text) {
  std::string kept;
  for (const char* c = text; *c != '\0'; ++c) {
    if (!IsForbiddenControl(*c)) kept.push_back(*c);
  }
  return kept;
}

}  // namespace

// =================================================================================
// Document
// =================================================================================

// A handle is pugixml's node pointer, so handles and pugi::xml_node convert both ways
// without cost.
pugi::xml_node CXml::Pugi(Node node) { return pugi::xml_node(node.node_); }

std::unique_ptr<CXml> CXml::Create() { return std::unique_ptr<CXml>(new (std::nothrow) CXml); }

CXml::CXml() { CreateDocument(); }

CXml::~CXml() = default;

void CXml::DropHandles() {
  declaration_ = Node();
  root_ = Node();
}

int CXml::CreateDocument() {
  DropHandles();
  document_.reset();
  apart_.reset();
  std::unique_ptr<pugi::xml_document> document(new (std::nothrow) pugi::xml_document);
  std::unique_ptr<pugi::xml_document> apart(new (std::nothrow) pugi::xml_document);
  if (!document || !apart) return kXmlFailed;
  document_ = std::move(document);
  apart_ = std::move(apart);
  return kXmlOk;
}

int CXml::ClearDocument() {
  // Removing a node frees it, so handles to the old declaration and root go too.
  DropHandles();
  if (document_) {
    while (pugi::xml_node child = document_->first_child()) document_->remove_child(child);
  }
  return 1;
}

int CXml::AddDeclaration(const char* version, const char* encoding) {
  if (!document_) return 0;
  char data[1024];
  std::snprintf(data, sizeof data, "version='%s' encoding='%s'", version != nullptr ? version : "",
                encoding != nullptr ? encoding : "");
  pugi::xml_node pi = document_->append_child(pugi::node_pi);
  if (!pi || !pi.set_name("xml") || !pi.set_value(Utf8Arg(data).c_str())) return 0;
  declaration_ = Node(pi.internal_object());
  return 1;
}

int CXml::CreateRoot() {
  if (!document_ || document_->document_element()) return 0;  // one document element only
  pugi::xml_node root = document_->append_child("root");
  if (!root) return 0;
  root_ = Node(root.internal_object());
  return 1;
}

Node CXml::GetDocument() const { return document_ ? Node(document_->internal_object()) : Node(); }

// =================================================================================
// Building
// =================================================================================

Node CXml::CreateElement(const char* name) {
  if (!apart_) return Node();
  pugi::xml_node element = apart_->append_child(pugi::node_element);
  if (!element) return Node();
  if (!element.set_name(Utf8Arg(name).c_str())) {
    apart_->remove_child(element);
    return Node();
  }
  return Node(element.internal_object());
}

Node CXml::CreateTextElement(const char* name, const char* text, int* result) {
  Node element = CreateElement(name);
  bool ok = static_cast<bool>(element);
  // An empty text adds no text node: an empty element reads back the same.
  const std::string kept = text != nullptr ? WithoutControls(Utf8Arg(text).c_str()) : std::string();
  if (ok && !kept.empty()) ok = Pugi(element).append_child(pugi::node_pcdata).set_value(kept.c_str());
  if (result != nullptr) *result = ok ? kXmlOk : kXmlFailed;
  return ok ? element : Node();
}

int CXml::AppendChild(Node child, Node parent) {
  if (!child || !parent) return 1;
  pugi::xml_node from = Pugi(child);
  pugi::xml_node to = Pugi(parent);
  if (to.type() == pugi::node_document && from.type() == pugi::node_element &&
      to.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; })) {
    return 0;  // a document holds one element
  }
  // Within one document the node moves; across, it is copied and the source removed,
  // and with it any handle to it.
  if (from.root() == to.root()) return to.append_move(from) ? 1 : 0;
  if (!to.append_copy(from)) return 0;
  from.parent().remove_child(from);
  if (child == root_) root_ = Node();
  if (child == declaration_) declaration_ = Node();
  return 1;
}

int CXml::AddTextElement(const char* name, const char* text, Node parent) {
  int result = kXmlOk;
  Node element = CreateTextElement(name, text, &result);
  if (result != kXmlOk) return result;
  return AppendChild(element, parent);
}

namespace {
struct StringWriter final : pugi::xml_writer {
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};
}  // namespace

std::optional<std::string> CXml::GetXmlText() const {
  if (!document_) return std::nullopt;
  StringWriter writer;
  // Raw: indentation would add text nodes to the tree the peer reads. Our declaration
  // is our own processing instruction, so pugixml must not add its own.
  document_->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return ToCp932(writer.text);
}

// =================================================================================
// Loading
// =================================================================================

namespace {

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether the reference starting at text[0] == '&' is one XML knows without a DTD.
bool IsKnownReference(std::string_view text) {
  const size_t end = text.find(';');
  if (end == std::string_view::npos) return false;
  const std::string_view name = text.substr(1, end - 1);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") return true;
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (char c : digits) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    value = value * (hex ? 16 : 10) + digit;
  }
  return IsXmlChar(value);
}

// pugixml keeps a reference it does not know as text; XML without a DTD knows only
// the predefined ones. Comments, CDATA sections and processing instructions may hold
// a bare "&".
bool ReferencesAreKnown(std::string_view text) {
  static constexpr struct {
    std::string_view open, close;
  } kRaw[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  if (text.find('&') == std::string_view::npos) return true;  // most replies
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<' && text[i] != '&') {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest[0] == '&') {
      if (!IsKnownReference(rest)) return false;
      ++i;
      continue;
    }
    if (rest.size() < 2 || (rest[1] != '!' && rest[1] != '?')) {
      ++i;  // a tag: no raw section starts here
      continue;
    }
    size_t skip = 1;
    for (const auto& raw : kRaw) {
      if (rest.starts_with(raw.open)) {
        const size_t close = rest.find(raw.close, raw.open.size());
        if (close == std::string_view::npos) return true;  // unclosed: pugixml refuses it
        skip = close + raw.close.size();
        break;
      }
    }
    i += skip;
  }
  return true;
}

bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// pugixml, parsing a fragment, keeps what stands beside the document element, so it
// can be checked: one element, blank text, comments and processing instructions only.
bool HasOneDocumentElement(const pugi::xml_document& document) {
  int elements = 0;
  for (pugi::xml_node node : document.children()) {
    switch (node.type()) {
      case pugi::node_element: ++elements; break;
      case pugi::node_pcdata:
        if (!IsBlank(node.value())) return false;
        break;
      case pugi::node_comment:
      case pugi::node_pi:
      case pugi::node_declaration: break;
      default: return false;  // a document type declaration, CDATA at the top
    }
  }
  return elements == 1;
}

constexpr unsigned kLoadOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment |
                                  pugi::parse_doctype;

}  // namespace

int CXml::LoadXml(const char16_t* text) {
  return LoadXmlUtf8(text != nullptr ? std::optional(plat::Utf16ToUtf8Lossy(text)) : std::nullopt);
}

int CXml::LoadXmlUtf8(std::optional<std::string> text) {
  if (!document_) return kXmlFailed;
  DropHandles();
  document_->reset();
  if (!text) return kXmlNotWellFormed;
  // Parsed where it lies: the document points into the text, which it keeps.
  loaded_ = std::move(*text);
  if (!ReferencesAreKnown(loaded_)) return kXmlNotWellFormed;
  const pugi::xml_parse_result parsed =
      document_->load_buffer_inplace(loaded_.data(), loaded_.size(), kLoadOptions, pugi::encoding_utf8);
  if (!parsed || !HasOneDocumentElement(*document_)) {
    document_->reset();  // never part of a tree
    return kXmlNotWellFormed;
  }
  root_ = Node(document_->document_element().internal_object());
  return kXmlOk;
}

// =================================================================================
// Reading
// =================================================================================

namespace {

bool IsPlainName(const char* path) {
  if (*path == '\0') return false;
  for (const char* c = path; *c != '\0'; ++c) {
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '_';
    const bool later = (*c >= '0' && *c <= '9') || *c == '-' || *c == '.';
    if (!letter && !(later && c != path)) return false;
  }
  return true;
}

// The next node after `node` in document order inside `top`'s subtree, or none.
pugi::xml_node NextInside(pugi::xml_node node, pugi::xml_node top) {
  if (pugi::xml_node child = node.first_child()) return child;
  while (node != top) {
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
    node = node.parent();
  }
  return pugi::xml_node();
}

pugi::xml_node SelectFirst(pugi::xml_node context, const char* path) {
  try {
    return context.select_node(path).node();
  } catch (const pugi::xpath_exception&) {
    return pugi::xml_node();  // not an expression: nothing matches it
  }
}

}  // namespace

Node CXml::SelectDocumentNode(const char* path) const {
  if (!document_ || path == nullptr) return Node();
  return Node(SelectFirst(*document_, Utf8Arg(path).c_str()).internal_object());
}

Node CXml::SelectNode(Node context, const char* path) const {
  if (!context || path == nullptr) return Node();
  // A plain name is the commonest path by far (every field of every record); the
  // first child element of that name is what the expression selects.
  if (IsPlainName(path)) return Node(Pugi(context).child(path).internal_object());
  return Node(SelectFirst(Pugi(context), Utf8Arg(path).c_str()).internal_object());
}

std::optional<std::string> CXml::GetNodeText(Node node) const {
  if (!node) return std::nullopt;
  const pugi::xml_node top = Pugi(node);
  if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata) return ToCp932(top.value());
  const pugi::xml_node only = top.first_child();
  if (only && only == top.last_child() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata)) {
    return ToCp932(only.value());  // the common field: one text, nothing to gather
  }
  std::string text;
  // Iterative: a reply may nest deeper than the stack would allow a recursion.
  for (pugi::xml_node n = NextInside(top, top); n; n = NextInside(n, top)) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
  }
  return ToCp932(text);
}

std::optional<std::string> CXml::GetChildText(const char* name, Node parent) const {
  return GetNodeText(SelectNode(parent, name));
}

std::vector<Node> CXml::GetElementsByTagName(const char* name, Node parent) const {
  std::vector<Node> found;
  if (!parent || name == nullptr) return found;
  // pugixml's own walk, in document order, which takes the nodes fastest.
  struct Walker final : pugi::xml_tree_walker {
    explicit Walker(const char* wanted, std::vector<Node>& into) : tag(wanted), found(into) {}
    bool for_each(pugi::xml_node& n) override {
      if (std::strcmp(tag, n.name()) == 0 && n.type() == pugi::node_element) found.push_back(Node(n.internal_object()));
      return true;
    }
    const char* tag;
    std::vector<Node>& found;
  };
  const Utf8Arg tag(name);
  Walker walker(tag.c_str(), found);
  Pugi(parent).traverse(walker);
  return found;
}

Node CXml::FirstChild(Node node) { return node ? Node(Pugi(node).first_child().internal_object()) : Node(); }
Node CXml::NextSibling(Node node) { return node ? Node(Pugi(node).next_sibling().internal_object()) : Node(); }
const char* CXml::NameOf(Node node) { return Pugi(node).name(); }

const char* CXml::OneText(Node node) {
  const pugi::xml_node top = Pugi(node);
  const pugi::xml_node only = top.first_child();
  if (!only) {
    const pugi::xml_node_type type = top.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_null ? nullptr : "";
  }
  const pugi::xml_node_type type = only.type();
  if (only.next_sibling() || (type != pugi::node_pcdata && type != pugi::node_cdata)) return nullptr;
  return only.value();
}

const char* CXml::InCp932(const char* utf8) const {
  for (const char* c = utf8; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) >= 0x80) {
      Utf8ToCp932Unbounded(utf8, converted_);
      return converted_.c_str();
    }
  }
  return utf8;  // ASCII reads the same in code page 932
}

std::optional<std::string> CXml::GetAttributeText(const char* name, Node node) const {
  if (!node || name == nullptr) return std::nullopt;
  const pugi::xml_attribute attribute = Pugi(node).attribute(Utf8Arg(name).c_str());
  if (!attribute || *attribute.value() == '\0') return std::nullopt;
  return ToCp932(attribute.value());
}

}  // namespace ZOP::Xml
