#include "engine/tempo_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace engine {
namespace {

// A pass of a looped sound at a tempo ends on exactly its due number of
// stretched frames and on its own sound: a steady 300 Hz tone, stretched,
// never drops below 5 % of its level for more than 1 ms up to the pass's
// last frame, whatever the pass's length and however the stretch's last
// segment falls against it.
TEST(TempoStageTest, APassEndsOnItsOwnSoundWithoutAGap) {
  constexpr uint32_t kRate = 44100;
  constexpr double kLevel = 3277;
  const WaveFormatEx format = WaveFormatEx::Pcm(16, kRate, 1);
  for (float speed : {0.65f, 0.8f, 1.25f}) {
    TempoStage stage;
    ASSERT_TRUE(stage.Enable(format, speed));
    // Passes of 2.6 - 3.8 s in uneven steps, each laid out afresh.
    for (uint32_t pass = 0; pass < 24; ++pass) {
      const uint32_t length = 2 * kRate * 13 / 10 + pass * 2203;
      std::vector<uint8_t> out, block;
      for (uint32_t fed = 0; fed < length;) {
        const uint32_t want = std::max<uint32_t>(stage.NeededBytes() / 2, 1);
        const uint32_t n = std::min(want, length - fed);
        std::vector<uint8_t> bytes(2 * n);
        for (uint32_t i = 0; i < n; ++i) {
          const auto v = static_cast<uint16_t>(int16_t(std::lround(kLevel * std::sin(2 * M_PI * 300 * (fed + i) / kRate))));
          bytes[2 * i] = uint8_t(v & 0xFF);
          bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        block.clear();
        stage.Push(bytes.data(), 2 * n, &block);
        out.insert(out.end(), block.begin(), block.end());
        fed += n;
      }
      const uint64_t due = uint64_t(std::llround(length / stage.Speed()));
      const uint64_t have = out.size() / TempoStage::kFrameBytes;
      ASSERT_LE(have, due);
      block.clear();
      stage.Finish(due - have, &block);
      out.insert(out.end(), block.begin(), block.end());
      ASSERT_EQ(out.size(), due * TempoStage::kFrameBytes) << "speed " << speed << ", pass " << pass;
      // The last 50 ms, both sides of each stereo frame.
      uint32_t quiet = 0, longest = 0;
      for (size_t f = size_t(due) - kRate / 20; f < due; ++f) {
        const auto left = int16_t(out[4 * f] | out[4 * f + 1] << 8);
        const auto right = int16_t(out[4 * f + 2] | out[4 * f + 3] << 8);
        quiet = std::abs(left) < 0.05 * kLevel && std::abs(right) < 0.05 * kLevel ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
      }
      EXPECT_LE(longest, kRate / 1000) << "speed " << speed << ", pass of " << length << " samples: "
                                        << longest << " quiet frames before its end";
    }
  }
}

}  // namespace
}  // namespace engine
