// A ".qbt" animation in the mixer, as an overlay over a clip and as the clip
// of a channel: a looped one goes from its last frame straight to its first
// (a pass lasts its frame count x frame duration) and a held one stays on its
// last frame; no black frame covers the mix between passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_command.h"
#include "engine/picture565.h"
#include "engine/raw_frame_cache_writer.h"
#include "engine/video_mixer.h"
#include "tests/support/hostile_effects.h"
#include "tests/support/test_paths.h"
#include "tools/qbt_encoder.h"

namespace {

using engine::EngineCommand;

constexpr int32_t kW = 176, kH = 144;
constexpr uint32_t kFrames = 25, kFrameMs = 40;
constexpr uint16_t kRed = 0xF800, kWhite = 0xFFFF;
const uint16_t kMagenta = engine::ColourRefTo565(engine::kKeyColour);

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

EngineCommand Cmd(uint32_t type, const std::string& path = "") {
  EngineCommand c;
  c.type = type;
  c.channel = engine::kFirstVideoChannel;
  c.path = U(path);
  return c;
}

// Frame k of the animation: magenta (the overlay's key colour) with a white
// 6 x 8 block at x = 6k, so that each frame tells which it is.
std::vector<uint16_t> Expected(uint32_t k, uint16_t ground) {
  std::vector<uint16_t> f(size_t(kW) * kH, ground);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 6; ++x) f[size_t(y) * kW + 6 * k + x] = kWhite;
  return f;
}

class QbtClip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    std::vector<std::vector<uint16_t>> frames;
    for (uint32_t k = 0; k < kFrames; ++k) frames.push_back(Expected(k, kMagenta));
    qbt_ = ovtest::WriteBytes(dir_ + "/count.qbt", ovtool::QbtEncodeFile(frames, kW, kH, kFrameMs));
    // A red still picture cache: the clip under the overlay.
    struct Solid : engine::CacheFrameComposer {
      std::vector<uint16_t> f = std::vector<uint16_t>(size_t(kW) * kH, kRed);
      int ComposeFrame(uint32_t) override { return 1; }
      uint16_t* Frame() override { return f.data(); }
      bool IsItemLoaded() override { return true; }
    };
    red_ = dir_ + "/red.raw";
    engine::RawFrameCacheWriter w(std::make_unique<Solid>(), U(red_), kW, kH, 0, engine::kRawStillDuration, 0, 0, 0, 0,
                                  0);
    EXPECT_GE(w.WriteFrame(), 0);
    EXPECT_TRUE(w.Close());
  }
  std::string dir_, qbt_, red_;
};

// Every composed frame over 3 s at 10, 15 and 25 fps against the animation's
// frame due at its time: frame (t mod 1000 ms) / 40 looped, the last one
// held from 1 s on. The whole frame is compared, the picture under the
// overlay's clear pixels included.
TEST_F(QbtClip, LoopedOrHeldItKeepsItsTimeWithoutABlackFrame) {
  EngineCommand overlay = Cmd(engine::CMD_LOAD_IMAGE, qbt_);
  overlay.param1 = int32_t(engine::kKeyColour);
  const struct {
    const char* name;
    std::vector<EngineCommand> commands;
    bool held;
    uint16_t ground;  // what the animation's magenta pixels show
  } cases[] = {
      {"overlay looped over a clip", {Cmd(engine::CMD_LOAD, red_), overlay, Cmd(engine::CMD_PLAY)}, false, kRed},
      {"clip looped", {Cmd(engine::CMD_LOAD, qbt_), Cmd(engine::CMD_SET_LOOP), Cmd(engine::CMD_PLAY)}, false, kMagenta},
      {"clip held", {Cmd(engine::CMD_LOAD, qbt_), Cmd(engine::CMD_SET_HOLD), Cmd(engine::CMD_PLAY)}, true, kMagenta},
  };
  for (const auto& c : cases) {
    for (uint32_t fps : {10u, 15u, 25u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << fps << " fps");
      engine::VideoMixer mixer(kW, kH, fps, 0);
      for (const EngineCommand& command : c.commands) ASSERT_EQ(mixer.ApplyAction(command, 0), 1);
      for (uint32_t n = 0; n < 3 * fps; ++n) {
        const uint32_t t = n * 1000 / fps;
        const uint32_t due = c.held && t >= kFrames * kFrameMs ? kFrames - 1 : t % (kFrames * kFrameMs) / kFrameMs;
        mixer.ComposeFrame(t);
        const uint16_t* f = mixer.frame().bits;
        ASSERT_EQ(std::vector<uint16_t>(f, f + size_t(kW) * kH), Expected(due, c.ground))
            << "composed frame " << n << " at " << t << " ms, animation frame " << due << " due";
      }
    }
  }
}

}  // namespace
