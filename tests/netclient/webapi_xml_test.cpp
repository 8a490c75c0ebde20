// The XML document the controllers build and read with.
#include "netclient/webapi_xml.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using ZOP::Xml::CXml;
using ZOP::Xml::Node;

// A failed load is only recorded and the document is returned all the same, so the calling test
// runs on and reports its own checks too.
std::unique_ptr<CXml> Loaded(const char16_t* text) {
  std::unique_ptr<CXml> xml = CXml::Create();
  EXPECT_EQ(xml->LoadXml(text), ZOP::Xml::kXmlOk);
  return xml;
}

// The names of the elements below `parent`, in document order.
std::string Names(const CXml& xml, const char* tag, Node parent) {
  // The result is the text of each matching element, not its tag, closed by ";". Elements holding
  // a and b give "a;b;", and no match gives "", so one comparison covers number, order and
  // content.
  std::string names;
  for (Node element : xml.GetElementsByTagName(tag, parent)) names += *xml.GetNodeText(element) + ";";
  return names;
}

TEST(WebApiXmlTest, DeclarationIsTheXmlProcessingInstruction) {
  auto xml = CXml::Create();
  EXPECT_EQ(xml->AddDeclaration("1.0", "UTF-8"), 1);
  EXPECT_EQ(xml->CreateRoot(), 1);
  // The text is compared by its beginning only. The quotes around version and encoding are single
  // ones, as the document writes them.
  const std::string text = *xml->GetXmlText();
  EXPECT_TRUE(text.starts_with("<?xml version='1.0' encoding='UTF-8'?>")) << text;
  // An XML document has one outermost element, so a second root is refused with 0, and so is any
  // other element appended directly to the document.
  EXPECT_EQ(xml->CreateRoot(), 0);  // one document element
  EXPECT_EQ(xml->AppendChild(xml->CreateElement("other"), xml->GetDocument()), 0);
}

TEST(WebApiXmlTest, AppendChildWithSomethingMissingChangesNothing) {
  auto xml = CXml::Create();
  xml->CreateRoot();
  int result = -2;
  const Node element = xml->CreateTextElement("e", "a", &result);
  EXPECT_EQ(result, ZOP::Xml::kXmlOk);
  // A missing child or parent gives 1, the same result as a successful append. The return value
  // can't tell the two apart, so the test looks at the tree instead.
  EXPECT_EQ(xml->AppendChild(Node(), xml->GetRoot()), 1);
  EXPECT_EQ(xml->AppendChild(element, Node()), 1);
  EXPECT_EQ(Names(*xml, "e", xml->GetRoot()), "");
  // The element is still usable after the append that had no parent, and it ends up in the tree
  // once.
  EXPECT_EQ(xml->AppendChild(element, xml->GetRoot()), 1);
  EXPECT_EQ(xml->AddTextElement("e", "b", xml->GetRoot()), 1);
  EXPECT_EQ(Names(*xml, "e", xml->GetRoot()), "a;b;");
}

TEST(WebApiXmlTest, ElementsStandingApartOutliveAClear) {
  auto xml = CXml::Create();
  // data is created but not yet placed anywhere. Clearing removes the tree under the document and
  // must leave this element and its child n alone, so that it can be hung under the next root.
  const Node data = xml->CreateElement("data");
  EXPECT_EQ(xml->AddTextElement("n", "1", data), 1);
  xml->CreateRoot();
  xml->ClearDocument();
  EXPECT_FALSE(xml->GetRoot());
  // A cleared document gives an empty text, not nullopt.
  EXPECT_EQ(xml->GetXmlText(), "");
  xml->CreateRoot();
  EXPECT_EQ(xml->AppendChild(data, xml->GetRoot()), 1);
  EXPECT_EQ(xml->GetNodeText(xml->SelectDocumentNode("/root/data/n")), "1");
}

TEST(WebApiXmlTest, LoadingReplacesTheContentOrLeavesNothing) {
  auto xml = CXml::Create();
  // A good document goes first, so the first bad text below has something to remove.
  EXPECT_EQ(xml->LoadXml(u"<root><a>1</a></root>"), ZOP::Xml::kXmlOk);
  EXPECT_TRUE(xml->GetRoot());
  // In turn: nothing at all, plain text, an unclosed root, an end tag that doesn't match, and two
  // outermost elements.
  for (const char16_t* text : {u"", u"not XML", u"<root><a>1</a>", u"<root></a>", u"<a/><b/>"}) {
    EXPECT_EQ(xml->LoadXml(text), ZOP::Xml::kXmlNotWellFormed);
    EXPECT_FALSE(xml->GetRoot());
    EXPECT_FALSE(xml->SelectDocumentNode("/root/a"));  // never part of a tree
    EXPECT_EQ(xml->GetXmlText(), "");
  }
  EXPECT_EQ(xml->LoadXml(nullptr), ZOP::Xml::kXmlNotWellFormed);
  // The same object loads again after all those failures. A declaration, a comment and line breaks
  // around the root are accepted.
  EXPECT_EQ(xml->LoadXml(u"<?xml version='1.0'?>\n<!-- c --><root><b/></root>\n"), ZOP::Xml::kXmlOk);
  EXPECT_TRUE(xml->SelectDocumentNode("/root/b"));
}

TEST(WebApiXmlTest, ReadingTexts) {
  auto xml = Loaded(u"<root><card id='7' empty=''><a> x\n y </a><b>1<c>2</c>3</b><a>second</a></card></root>");
  const Node card = xml->SelectDocumentNode("/root/card");
  ASSERT_TRUE(card);
  EXPECT_EQ(xml->GetChildText("a", card), " x\n y ");  // the first, spaces and line breaks kept
  // The text of b is collected in document order through its child: 1, then 2 from c, then 3.
  EXPECT_EQ(xml->GetChildText("b", card), "123");      // all text below
  EXPECT_EQ(xml->GetChildText("missing", card), std::nullopt);
  EXPECT_EQ(xml->GetChildText("a", Node()), std::nullopt);
  EXPECT_EQ(xml->GetNodeText(xml->SelectNode(card, "a[2]")), "second");  // an expression
  // A malformed expression gives an empty node, just as an expression without a match does.
  EXPECT_FALSE(xml->SelectNode(card, "a[["));                            // not one
  EXPECT_FALSE(xml->SelectDocumentNode("/root/card/@id"));               // not an element
  EXPECT_EQ(xml->GetAttributeText("id", card), "7");
  // An empty attribute reads the same as an absent one, so a caller can't tell them apart.
  EXPECT_EQ(xml->GetAttributeText("empty", card), std::nullopt);
  EXPECT_EQ(xml->GetAttributeText("none", card), std::nullopt);
}

TEST(WebApiXmlTest, TextsAreCodePage932OutsideTheDocument) {
  auto xml = Loaded(u"<root><n>\u30B1\u2212\u00E9</n></root>");
  // U+30B1 becomes the bytes 83 50 and U+2212 becomes 81 7C. U+00E9 has no place in code page 932
  // and turns into "?".
  EXPECT_EQ(xml->GetChildText("n", xml->GetRoot()), "\x83\x50\x81\x7C?");
  auto built = CXml::Create();
  built->CreateRoot();
  built->AddTextElement("n", "\x83\x50", built->GetRoot());
  EXPECT_EQ(built->GetXmlText(), "<root><n>\x83\x50</n></root>");
}

// The control characters XML 1.0 cannot carry in any form are left out of a text
// built for a request; tab, line feed and carriage return stay; the document loads.
TEST(WebApiXmlTest, BuiltTextsLeaveOutTheControlsXmlCannotCarry) {
  // The first text is written as two literals because "\x01B" would be read as a single
  // hexadecimal escape. Where every character is dropped, the element stays, as an empty <n/>.
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"A\x01"
       "B",
       "<root><n>AB</n></root>"},
      {"\x08\x0B\x0C\x1F", "<root><n/></root>"},
      {"a\tb\nc\rd", "<root><n>a\tb\nc\rd</n></root>"},
      {"\x83\x50\x1B\x83\x50", "<root><n>\x83\x50\x83\x50</n></root>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    auto built = CXml::Create();
    built->CreateRoot();
    ASSERT_EQ(built->AddTextElement("n", c.text, built->GetRoot()), 1);
    const std::string text = *built->GetXmlText();
    EXPECT_EQ(text, c.written);
    auto loaded = CXml::Create();
    // GetXmlText gives code page 932 and LoadXml takes UTF-16, so the text is converted before it
    // is read back.
    EXPECT_EQ(loaded->LoadXml(plat::Cp932ToUtf16Lossy(text).c_str()), ZOP::Xml::kXmlOk);
  }
}

TEST(WebApiXmlTest, DescendantsInDocumentOrder) {
  auto xml = Loaded(u"<root><record n='1'><record n='2'/></record><x><record n='3'/></x><record n='4'/></root>");
  std::string order;
  for (Node record : xml->GetElementsByTagName("record", xml->GetRoot())) {
    order += *xml->GetAttributeText("n", record);
  }
  // An element comes before the ones inside it, and depth doesn't matter: 2 follows its parent 1,
  // and 3 is found inside x before 4.
  EXPECT_EQ(order, "1234");
  EXPECT_TRUE(xml->GetElementsByTagName("record", Node()).empty());
}

// A reply nested far deeper than any recursion could follow.
TEST(WebApiXmlTest, DeepNesting) {
  // The outermost element is an a here, and GetRoot has to return it whatever its name. With
  // 200000 levels, one stack frame per level could exhaust the stack while loading, collecting
  // text, searching or freeing the tree.
  std::u16string text;
  for (int i = 0; i < 200000; ++i) text += u"<a>";
  text += u"x<record/>";
  for (int i = 0; i < 200000; ++i) text += u"</a>";
  auto xml = Loaded(text.c_str());
  EXPECT_EQ(xml->GetNodeText(xml->GetRoot()), "x");
  EXPECT_EQ(xml->GetElementsByTagName("record", xml->GetRoot()).size(), 1u);
}

TEST(WebApiXmlTest, ANewDocumentStartsOver) {
  auto xml = Loaded(u"<root><a/></root>");
  // CreateDocument on a loaded document drops the old tree, and the new one starts without a root.
  EXPECT_EQ(xml->CreateDocument(), ZOP::Xml::kXmlOk);
  EXPECT_FALSE(xml->GetRoot());
  EXPECT_FALSE(xml->SelectDocumentNode("/root/a"));
  EXPECT_EQ(xml->GetXmlText(), "");
}

}  // namespace
