// Helpers of the web-API tests: golden replies from tests/netclient/webapi_replies (the
// seed corpus of the reply fuzzer too), and request texts read back as trees with
// pugixml on its own, so that the comparison does not lean on our serialisation.
#pragma once

#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "netclient/webapi_model.h"

namespace webapi_test {

inline std::string GoldenReply(const std::string& name) {
  std::ifstream in(std::string(WEBAPI_REPLIES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A shop context as the request manager fills it.
inline std::unique_ptr<ZOP::Info::CInfo> ShopInfo() {
  std::unique_ptr<ZOP::Info::CInfo> info = ZOP::Info::CInfo::Create();
  info->SetCardId("0123456789ABCDEF");
  info->SetTenpoId(1234);
  info->SetTenpoName("Arcade Kita");
  info->SetTenpoIpAddr("203.0.113.7");
  info->SetLocalIpAddr("192.168.0.10");
  info->SetMacAddr("00-11-22-33-44-55");
  info->SetGameId(302300);
  return info;
}
inline constexpr const char* kShopInfoTree =
    "info(card_id=\"0123456789ABCDEF\" tenpo_id=\"1234\" tenpo_name=\"Arcade Kita\" pref_name=\"\" "
    "tenpo_ip_addr=\"203.0.113.7\" local_ip_addr=\"192.168.0.10\" mac_addr=\"00-11-22-33-44-55\" "
    "game_id=\"302300\")";

// An element as name="text" (long texts as name=<N chars>), or name(children...).
inline void DumpElement(pugi::xml_node element, std::string& out) {
  out += element.name();
  bool hasElements = false;
  for (pugi::xml_node child : element.children()) hasElements |= child.type() == pugi::node_element;
  if (!hasElements) {
    const std::string text = element.text().get();
    out += text.size() > 64 ? "=<" + std::to_string(text.size()) + " chars>" : "=\"" + text + "\"";
    return;
  }
  out += "(";
  bool first = true;
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!first) out += " ";
    first = false;
    DumpElement(child, out);
  }
  out += ")";
}
// A request text as "<?xml version=1.0 encoding=UTF-8?> root(...)", or what went wrong.
inline std::string Tree(const std::optional<std::string>& text) {
  if (!text) return "(no text)";
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(text->data(), text->size(), pugi::parse_default | pugi::parse_declaration);
  if (!parsed) return std::string("(not XML: ") + parsed.description() + ")";
  std::string out;
  for (pugi::xml_node node : document.children()) {
    if (!out.empty()) out += " ";
    if (node.type() == pugi::node_declaration) {
      out += "<?xml version=" + std::string(node.attribute("version").value()) +
             " encoding=" + node.attribute("encoding").value() + "?>";
    } else if (node.type() == pugi::node_element) {
      DumpElement(node, out);
    } else {
      out += "(node of type " + std::to_string(node.type()) + ")";
    }
  }
  return out;
}

inline constexpr const char* kDeclaration = "<?xml version=1.0 encoding=UTF-8?> ";

}  // namespace webapi_test
