// ZOP::Xml::CXml: the one XML document of a web-API controller, with the dozen
// operations the controllers build requests and read replies with. The document is
// pugixml's; nothing of it shows here. Main thread; a wrapper is never shared.
//
// Texts in and out are code page 932 (the document keeps Unicode); names and paths are
// ASCII. Nodes are borrowed handles into the wrapper: an element made by CreateElement
// or CreateTextElement stands apart until AppendChild places it; a node's handle lasts
// until the node is appended elsewhere (handing it over), or the document is cleared,
// loaded or created anew.
//
// Loading: a text that is not well-formed leaves the document empty, never part of a
// tree. Well-formed here is what pugixml checks (tags close in order, attributes are
// quoted, names are names) and: exactly one element at the top, with nothing beside it
// but white space, comments and processing instructions; no document type declaration
// (so no entities of its own); every "&" starting one of the five predefined entity
// references or a character reference to an XML character. Text content keeps its
// spaces and line breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pugi {
struct xml_node_struct;
class xml_node;
class xml_document;
}  // namespace pugi

namespace ZOP::Xml {

class CXml;

// A handle to a node of a CXml's document, or no node.
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node&) const = default;

 private:
  friend class CXml;
  explicit Node(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

// Results of the operations that report the document's own failure.
inline constexpr int kXmlOk = 0;
inline constexpr int kXmlNotWellFormed = 1;  // LoadXml: the text is not well-formed XML
inline constexpr int kXmlFailed = -1;        // no document, or it could not be made

class CXml {
 public:
  // A new wrapper with a new, empty document; none when memory is short.
  static std::unique_ptr<CXml> Create();
  CXml();
  virtual ~CXml();
  CXml(const CXml&) = delete;
  CXml& operator=(const CXml&) = delete;

  // Drops the document (and every handle into it) and makes a new, empty one: kXmlOk,
  // or kXmlFailed, after which there is no document and every operation fails.
  int CreateDocument();
  // Removes every node of the document (declaration and root of an earlier build);
  // elements standing apart stay. 1.
  int ClearDocument();
  // Appends the processing instruction "xml" with "version='<version>' encoding='<encoding>'".
  // 1 when appended, 0 otherwise.
  int AddDeclaration(const char* version, const char* encoding);
  // Appends the element "root" to the document and keeps it as the root. 1 or 0.
  int CreateRoot();
  Node GetDocument() const;
  Node GetRoot() const { return root_; }

  // A new element standing apart; no node without a document.
  Node CreateElement(const char* name);
  // A new element standing apart whose content is the text (empty for no text);
  // `result` gets kXmlOk, or kXmlFailed when no element was made.
  Node CreateTextElement(const char* name, const char* text, int* result = nullptr);
  // Appends `child` as the last child of `parent`; the child's old handle is handed
  // over and must not be used again. With either missing nothing happens and the
  // result is 1; otherwise 1 when appended, 0 when not (a parent that cannot hold
  // children, or a child that holds the parent).
  int AppendChild(Node child, Node parent);
  // CreateTextElement, then AppendChild to `parent`: AppendChild's result, or
  // kXmlFailed when the element could not be made.
  int AddTextElement(const char* name, const char* text, Node parent);

  // The whole document as a text; no text without a document.
  std::optional<std::string> GetXmlText() const;
  // Replaces the document's content by the parse of `text`: kXmlOk, after which the
  // root is the new document element; kXmlNotWellFormed (no text counts as such), after
  // which the document is empty and there is no root; kXmlFailed without a document.
  int LoadXml(const char16_t* text);
  // The same from UTF-8 (no text counts as not well-formed).
  int LoadXmlUtf8(std::optional<std::string> text);

  // The first node matching an XPath expression; no node for none or a bad expression.
  Node SelectDocumentNode(const char* path) const;
  // The same relative to `context`; a plain name selects the first child element of
  // that name. No node when the context is missing.
  Node SelectNode(Node context, const char* path) const;
  // All text below the node, in document order; no text for no node.
  std::optional<std::string> GetNodeText(Node node) const;
  // `use(text)` with GetNodeText's text of the node ("" for no node), valid during the
  // call; the commonest field, one text all ASCII, is passed as it lies in the document.
  template <typename Use>
  void UseNodeText(Node node, Use use) const {
    if (const char* one = OneText(node)) {
      use(InCp932(one));
      return;
    }
    const std::optional<std::string> text = GetNodeText(node);
    use(text ? text->c_str() : "");
  }
  // GetNodeText of SelectNode(parent, name).
  std::optional<std::string> GetChildText(const char* name, Node parent) const;
  // Every element below `parent` named `name`, in document order.
  std::vector<Node> GetElementsByTagName(const char* name, Node parent) const;
  // The value of the node's attribute; no text when the node or the attribute is
  // missing or the value is empty.
  std::optional<std::string> GetAttributeText(const char* name, Node node) const;
  // `visit(name, child)` for each child of `parent` that has a name (an element or a
  // processing instruction: what a plain-name selection looks at), in document order.
  template <typename Visit>
  void ForEachNamedChild(Node parent, Visit visit) const {
    for (Node child = FirstChild(parent); child; child = NextSibling(child)) {
      const char* name = NameOf(child);
      if (*name != '\0') visit(name, child);
    }
  }

 private:
  static pugi::xml_node Pugi(Node node);
  static Node FirstChild(Node node);
  static Node NextSibling(Node node);
  static const char* NameOf(Node node);         // "" for none
  static const char* OneText(Node node);        // a node's one text (UTF-8), "" for none; null for more
  const char* InCp932(const char* utf8) const;  // as it stands when ASCII, else in converted_
  void DropHandles();

  std::unique_ptr<pugi::xml_document> document_;
  // Where elements stand apart until appended: a document of its own, since a node
  // cannot leave the document that made it (appending one across copies it).
  std::unique_ptr<pugi::xml_document> apart_;
  Node declaration_;
  Node root_;
  std::string loaded_;  // the text the loaded document points into
  mutable std::string converted_;
};

}  // namespace ZOP::Xml
