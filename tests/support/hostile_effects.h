#pragma once
// Effect and overlay files whose headers lie, made from small honest ones:
// what a user may be sent, for the tests of what such a file costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace ovtest {

inline constexpr uint32_t kQbtHeader = 32;

// Writes `bytes` to `path` (replaced); the path.
inline std::string WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_TRUE(out.good()) << path;
  return path;
}

// The ".qbt" file `one` with its coded frames repeated `times` times: a long
// file made in a moment.
inline std::vector<uint8_t> RepeatQbtFrames(const std::vector<uint8_t>& one, int times) {
  std::vector<uint8_t> file(one.begin(), one.begin() + kQbtHeader);
  for (int i = 0; i < times; ++i) file.insert(file.end(), one.begin() + kQbtHeader, one.end());
  return file;
}

// The ".qbt" file `qbt` with a header that says 4096 x 4096: its frames,
// coded at their own size, do not decode at that one.
inline std::vector<uint8_t> QbtClaiming4096(std::vector<uint8_t> qbt) {
  for (const size_t at : {size_t{4}, size_t{8}}) {
    qbt[at] = 0;
    qbt[at + 1] = 0x10;
    qbt[at + 2] = qbt[at + 3] = 0;
  }
  return qbt;
}

// The MPEG-4 clip of the fuzz corpus (32 x 32, two frames) with the time
// scale and length of its track header changed to claim 2^32 - 1 ms, about
// 49.7 days; its second frame then stands at 8.192 s. Its edit list is
// turned into a "free" box: an edit would give the track its own, true
// length. Empty when the clip is not found.
inline std::vector<uint8_t> Mp4Claiming50Days() {
  std::vector<uint8_t> mp4 = ReadFileBytes(TestDataPath("../../fuzz/corpus/mp4/mpeg4.mp4"));
  const std::string edts = "edts";
  const auto edits = std::search(mp4.begin(), mp4.end(), edts.begin(), edts.end());
  if (edits != mp4.end()) std::copy_n("free", 4, edits);
  const std::string tag = "mdhd";
  const auto at = std::search(mp4.begin(), mp4.end(), tag.begin(), tag.end());
  if (at == mp4.end() || mp4.end() - at < 24 || at[4] != 0) return {};  // version 0: 32-bit fields
  const size_t scale = size_t(at - mp4.begin()) + 16;
  for (size_t i = 0; i < 4; ++i) {
    mp4[scale + i] = uint8_t(1000u >> (24 - 8 * i));
    mp4[scale + 4 + i] = 0xFF;
  }
  return mp4;
}

}  // namespace ovtest
