// Reads back the 16-bit stereo WAV that the audio layer's recording output writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

// The interleaved samples after the 44-byte header; empty when the file is shorter or
// its header does not count the bytes that follow it.
inline std::vector<int16_t> ReadWavRecording(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  uint32_t dataBytes = 0;
  if (bytes.size() < 44) return samples;
  std::memcpy(&dataBytes, &bytes[40], 4);
  if (dataBytes != bytes.size() - 44) return samples;
  samples.resize(dataBytes / 2);
  std::memcpy(samples.data(), &bytes[44], samples.size() * 2);
  return samples;
}

}  // namespace testsupport
