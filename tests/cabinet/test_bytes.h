// Hex helpers for the cabinet tests: "E0 01 02" <-> bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace cabtest {

// Each item between white space gives one byte, its low eight bits: "E001" without the space
// yields only 01, and a word that is not hex yields 00.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::istringstream in(hex);
  std::string item;
  while (in >> item) bytes.push_back(static_cast<uint8_t>(std::strtoul(item.c_str(), nullptr, 16)));
  return bytes;
}

inline std::string Hex(const uint8_t* data, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // Just fits a space, two digits and the terminating null.
    char item[4];
    std::snprintf(item, sizeof item, "%s%02X", i ? " " : "", data[i]);
    text += item;
  }
  return text;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
// Read as unsigned, since a negative char E0 would widen to FFFFFFE0 in the format.
inline std::string Hex(const std::string& bytes) {
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace cabtest
