#include "engine/audio_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/soft_mixer_tables.h"
#include "tests/engine/ramp_wav.h"
#include "tests/support/test_paths.h"

namespace engine {
namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kFramesPerMs = kRate / 1000;

ov::String Fixture(const char* name) { return ov::String::FromUtf8Lossy(ovtest::FixturePath(name)); }

// Every sample of a clip as the audio source delivers it.
std::vector<int16_t> SourceSamples(const char* name) {
  auto source = media::OpenAudioSource(Fixture(name));
  std::vector<int16_t> out;
  if (!source) return out;
  uint32_t bytes = 0, t = 0;
  while (auto block = source->ReadAudio(8192, &bytes, &t)) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) out.push_back(static_cast<int16_t>(block[i] | block[i + 1] << 8));
  }
  return out;
}

// Pulls 100 ms blocks until nothing comes or `maxMs` has been produced.
std::vector<int16_t> PullAll(AudioMixer& m, uint32_t maxMs = 60000) {
  std::vector<int16_t> out;
  std::vector<uint8_t> block(m.BytesForDuration(100));
  for (uint32_t ms = 0; ms < maxMs; ms += 100) {
    uint32_t got = 0;
    m.Pull(block.data(), static_cast<uint32_t>(block.size()), &got);
    if (got == 0) break;
    for (uint32_t i = 0; i + 1 < got; i += 2) out.push_back(static_cast<int16_t>(block[i] | block[i + 1] << 8));
  }
  return out;
}

int Load(AudioMixer& m, uint32_t channel, const char* name, int32_t start = 0, int32_t end = 0, int32_t tempo = 0) {
  EngineCommand c = MakeCommand(CMD_LOAD, channel, -1, start, end, tempo);
  c.path = Fixture(name);
  return m.ApplyAction(c, 0);
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
}

class AudioMixerTest : public testing::Test {
 protected:
  void SetUp() override { OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("engine_22k_stereo.wav")); }
  AudioMixer mixer_{16, kRate, 2};
};

TEST_F(AudioMixerTest, StereoClipAloneIsReproducedExactly) {
  auto src = SourceSamples("engine_22k_stereo.wav");
  ASSERT_EQ(Load(mixer_, 0, "engine_22k_stereo.wav"), 1);
  EXPECT_TRUE(mixer_.IsChannelLoaded(0));
  EXPECT_FALSE(mixer_.IsChannelPlaying(0));
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  auto out = PullAll(mixer_);
  // The voice holds back its last source frame (it interpolates towards the next).
  ASSERT_GE(out.size() + 2, src.size());
  ASSERT_LE(out.size(), src.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], src[i]) << "sample " << i;
  // Ended without keepWhenDone: closed.
  EXPECT_FALSE(mixer_.IsChannelLoaded(0));
}

TEST_F(AudioMixerTest, VolumesScaleByTheGainTable) {
  auto src = SourceSamples("engine_22k_stereo.wav");
  Load(mixer_, 3, "engine_22k_stereo.wav");
  mixer_.ApplyAction(MakeCommand(CMD_VOLUME, 3, 40000), 1);
  mixer_.ApplyAction(MakeCommand(CMD_MASTER_VOLUME, 0, 50000), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 3), 1);
  auto out = PullAll(mixer_, 500);
  int64_t stream = kSoftMixerGain[63 - ((65535u * 40000u + 65535u) >> 26)];
  int64_t master = kSoftMixerGain[63 - (50000u >> 10)];
  ASSERT_GT(out.size(), 1000u);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], ((src[i] * stream) >> 16) * master >> 16) << i;
}

TEST_F(AudioMixerTest, MarksSeekLoopAndKeepWhenDone) {
  auto src = SourceSamples("engine_22k_stereo.wav");
  // Marks: 500 ms to 1000 ms, kept loaded when done.
  ASSERT_EQ(Load(mixer_, 1, "engine_22k_stereo.wav", 500, 1000), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 1, 1), 1);
  auto out = PullAll(mixer_);
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 500.0 * kFramesPerMs, 2 * kFramesPerMs);
  EXPECT_EQ(out[0], src[500 * kRate / 1000 * 2]);
  EXPECT_TRUE(mixer_.IsChannelLoaded(1));
  EXPECT_FALSE(mixer_.IsChannelPlaying(1));

  // Seek to 1500 ms of the whole clip.
  ASSERT_EQ(Load(mixer_, 1, "engine_22k_stereo.wav"), 1);
  mixer_.ApplyAction(MakeCommand(CMD_SEEK, 1, 1500), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 1), 1);
  out = PullAll(mixer_);
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 500.0 * kFramesPerMs, 2 * kFramesPerMs);
  EXPECT_EQ(out[0], src[1500 * kRate / 1000 * 2]);

  // New marks on a loaded channel: 1000 ms to 1500 ms, from the start mark.
  ASSERT_EQ(Load(mixer_, 1, "engine_22k_stereo.wav"), 1);
  mixer_.ApplyAction(MakeCommand(CMD_SET_MARKS, 1, 0, 1000, 1500), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 1), 1);
  out = PullAll(mixer_);
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 500.0 * kFramesPerMs, 2 * kFramesPerMs);
  EXPECT_EQ(out[0], src[1000 * kRate / 1000 * 2]);

  // Loop: still playing after three clip lengths, and the restart is the start.
  ASSERT_EQ(Load(mixer_, 1, "engine_22k_stereo.wav"), 1);
  mixer_.ApplyAction(MakeCommand(CMD_SET_LOOP, 1), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 1), 1);
  out = PullAll(mixer_, 6000);
  EXPECT_EQ(out.size(), 60u * mixer_.BytesForDuration(100) / 2);  // 60 full blocks of 100 ms
  EXPECT_TRUE(mixer_.IsChannelPlaying(1));
  EXPECT_GT(Rms(out, 2 * src.size() + 1000, 2 * src.size() + 5000), 1000.0);
}

TEST_F(AudioMixerTest, CommandsAndValuesRefused) {
  for (uint32_t code : {3u, 5u, 10u, 15u, 99u, 103u, 299u, 301u, 0x7FFFFFFFu})
    EXPECT_EQ(mixer_.ApplyAction(MakeCommand(code, 0), 1), 0) << code;
  // On an empty channel a volume or an effect changes nothing and is not
  // refused (a render fails on a refused command).
  for (uint32_t code : {CMD_VOLUME, CMD_ECHO, CMD_CHORUS, CMD_REVERB, CMD_SET_RATE})
    EXPECT_EQ(mixer_.ApplyAction(MakeCommand(code, 2, 100, 4, 76, 35), 1), 1) << code;
  EXPECT_FALSE(mixer_.IsChannelLoaded(2));
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_MASTER_VOLUME, 99, 1000), 1), 1);
  EXPECT_EQ(Load(mixer_, 16, "engine_22k_stereo.wav"), 0);
  EXPECT_EQ(mixer_.CloseChannel(16), 0);
  EXPECT_EQ(Load(mixer_, 0, "engine_22k_stereo.wav", 0, 0, -5), 0);      // negative tempo
  EXPECT_EQ(Load(mixer_, 0, "engine_22k_stereo.wav", 0, 0, 1000000), 0);  // absurd tempo
  EXPECT_EQ(Load(mixer_, 0, "missing.wav"), 0);
  ASSERT_EQ(Load(mixer_, 0, "engine_22k_stereo.wav"), 1);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_SET_RATE, 0, 0), 1), 0);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_SET_RATE, 0, -1000), 1), 0);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_CHORUS, 0, 0), 1), 0);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_CHORUS, 0, 100000), 1), 0);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_REVERB, 0, 0, 4, 76, 35), 1), 0);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_ECHO, 0, -1), 1), 0);
  // A channel that can play still plays after the refusals.
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  EXPECT_GT(PullAll(mixer_).size(), 80000u);
}

TEST_F(AudioMixerTest, RateHalvesTheSpeed) {
  ASSERT_EQ(Load(mixer_, 0, "engine_22k_mono.wav"), 1);
  EXPECT_EQ(mixer_.ApplyAction(MakeCommand(CMD_SET_RATE, 0, 500), 1), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  auto out = PullAll(mixer_);
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 2000.0 * kFramesPerMs, 10 * kFramesPerMs);
}

// What the output heard of a clip pulled in blocks of `frames` to its end.
struct PulledToEnd {
  uint64_t frames = 0;  // output frames produced in all
  int64_t dryAt = -1;   // output frame where a block came short with more to come; -1 none
  std::vector<int16_t> left;
};

PulledToEnd PullToEnd(AudioMixer& m, uint32_t frames) {
  PulledToEnd heard;
  std::vector<uint8_t> block(size_t(frames) * 4);
  int64_t shortAt = -1;
  for (;;) {
    uint32_t got = 0;
    m.Pull(block.data(), uint32_t(block.size()), &got);
    if (got == 0) break;
    // A block that came short before the end is a voice that ran dry.
    if (shortAt >= 0 && heard.dryAt < 0) heard.dryAt = shortAt;
    for (uint32_t i = 0; i + 3 < got; i += 4) heard.left.push_back(int16_t(block[i] | block[i + 1] << 8));
    heard.frames += got / 4;
    if (got < block.size()) shortAt = int64_t(heard.frames);
  }
  return heard;
}

// The slider's rates (0.5 to 1.5 in steps of 0.01) against the blocks the
// output pulls: a frame at 30, 25, 20, 15 and 10 fps, and the live feed's
// 100 ms. A voice playing faster than its source empties its queue faster
// than the output's time: filled too late, it runs dry inside a block. From
// a WAV and from an AAC clip (whose decoder hands out 1024-sample blocks),
// plain, with a chorus and with an echo added after the rate: every block is
// whole until the clip's end, and the clip (and its echo, delayed by the
// delay at the rate) lasts its length over the rate, so the rate holds
// through the effect's voices.
TEST_F(AudioMixerTest, NoVoiceRunsDryAtAnyRate) {
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("aac_stereo.m4a"));
  constexpr uint32_t kClipMs = 300, kEchoMs = 100, kLevel = 6000;
  // A steady level: the echo's voice and the channel's add up to a third
  // level, so a gap in either shows in the sum.
  const std::string wav = ovtest::ScratchDir() + "/rate-level.wav";
  ovtest::WritePcmWav(wav, std::vector<int32_t>(kClipMs * kFramesPerMs, kLevel), 1, kRate, 16);
  enum Effect { kPlain, kChorus, kEcho };
  for (const char* name : {"wav", "aac"}) {
    const ov::String path = std::string(name) == "wav" ? ov::String::FromUtf8Lossy(wav) : Fixture("aac_stereo.m4a");
    // The clip's length at rate 1, in output frames (a decoder's blocks may
    // run a little past the end mark).
    double clip = 0;
    {
      AudioMixer m(16, kRate, 2);
      ASSERT_EQ(m.LoadChannel(0, path, 0, kClipMs, 0.0f), 1);
      m.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
      clip = double(PullToEnd(m, 1000).frames);
      ASSERT_NEAR(clip, kClipMs * kFramesPerMs, 5.0 * kFramesPerMs);
    }
    for (const Effect effect : {kPlain, kChorus, kEcho}) {
      for (int32_t rate = 500; rate <= 1500; rate += 10) {
        for (const uint32_t fps : {30u, 25u, 20u, 15u, 10u}) {
          SCOPED_TRACE(testing::Message() << name << ", effect " << effect << ", rate " << rate << ", "
                                          << 1000.0 / fps << " ms blocks");
          AudioMixer m(16, kRate, 2);
          ASSERT_EQ(m.LoadChannel(0, path, 0, kClipMs, 0.0f), 1);
          ASSERT_EQ(m.ApplyAction(MakeCommand(CMD_SET_RATE, 0, rate), 1), 1);
          const EngineCommand fx = effect == kChorus ? MakeCommand(CMD_CHORUS, 0, 3) : MakeCommand(CMD_ECHO, 0, kEchoMs);
          if (effect != kPlain) {
            ASSERT_EQ(m.ApplyAction(fx, 1), 1);
          }
          m.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
          const PulledToEnd heard = PullToEnd(m, (kRate + fps / 2) / fps);
          ASSERT_EQ(heard.dryAt, -1) << "a block came short at output frame " << heard.dryAt;
          const double played = clip * 1000 / rate;
          const double echo = effect == kEcho ? kEchoMs * kFramesPerMs * 1000.0 / rate : 0.0;
          // The chorus renders in twentieths of a second and fills the last
          // step with a copy of the one before.
          ASSERT_NEAR(double(heard.frames), played + echo, effect == kChorus ? 60.0 * kFramesPerMs : 3.0);
          if (effect != kEcho || std::string(name) != "wav") continue;
          // The channel alone, then with its echo, then the echo alone, each
          // a steady level: a voice that ran dry breaks a level in two.
          std::vector<std::pair<int16_t, size_t>> levels;
          for (const int16_t v : heard.left) {
            if (!levels.empty() && levels.back().first == v)
              ++levels.back().second;
            else
              levels.emplace_back(v, 1);
          }
          // The joins interpolate over a frame or two.
          levels.erase(std::remove_if(levels.begin(), levels.end(), [](const auto& l) { return l.second <= 2; }),
                       levels.end());
          ASSERT_EQ(levels.size(), 3u);
          EXPECT_NEAR(double(levels[0].second), echo, 3.0);
          EXPECT_NEAR(double(levels[1].second), played - echo, 3.0);
          EXPECT_NEAR(double(levels[2].second), echo, 3.0);
          EXPECT_GT(levels[1].first, levels[0].first);
          EXPECT_LT(levels[2].first, levels[0].first);
        }
      }
    }
  }
}

TEST_F(AudioMixerTest, EchoRepeatsTheClipLaterAtThreeQuartersVolume) {
  auto src = SourceSamples("engine_22k_mono.wav");
  ASSERT_EQ(Load(mixer_, 0, "engine_22k_mono.wav"), 1);
  ASSERT_EQ(mixer_.ApplyAction(MakeCommand(CMD_ECHO, 0, 100), 1), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  auto out = PullAll(mixer_);
  const size_t delay = 100 * kFramesPerMs;
  const int64_t echoGain = kSoftMixerGain[63 - ((65535u * (65535u * 3 / 4) + 65535u) >> 26)];
  ASSERT_GT(out.size() / 2, src.size());
  for (size_t f = 0; f + 1 < src.size(); ++f) {
    int64_t expect = src[f];
    if (f >= delay) expect += (src[f - delay] * echoGain) >> 16;
    expect = std::clamp<int64_t>(expect, -32768, 32767);
    ASSERT_EQ(out[2 * f], expect) << f;
    ASSERT_EQ(out[2 * f + 1], expect) << f;
  }
  // The echo outlasts the clip by its delay.
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, static_cast<double>(src.size() + delay), 2 * kFramesPerMs);
  // Replacing, removing and closing leave no voice behind.
  ASSERT_EQ(Load(mixer_, 0, "engine_22k_mono.wav"), 1);
  ASSERT_EQ(mixer_.ApplyAction(MakeCommand(CMD_ECHO, 0, 100), 1), 1);
  ASSERT_EQ(mixer_.ApplyAction(MakeCommand(CMD_ECHO, 0, 300), 1), 1);
  EXPECT_EQ(mixer_.softMixer().StreamCount(), 2u);
  EngineCommand off = MakeCommand(CMD_ECHO, 0, 100);
  off.flag = 1;
  EXPECT_EQ(mixer_.ApplyAction(off, 1), 1);
  EXPECT_EQ(mixer_.softMixer().StreamCount(), 1u);
  ASSERT_EQ(mixer_.ApplyAction(MakeCommand(CMD_ECHO, 0, 100), 1), 1);
  mixer_.ApplyAction(MakeCommand(CMD_STOP, 0), 1);
  EXPECT_EQ(mixer_.softMixer().StreamCount(), 0u);
}

TEST_F(AudioMixerTest, ChorusAndReverbVoices) {
  auto src = SourceSamples("engine_22k_mono.wav");
  for (bool reverb : {false, true}) {
    AudioMixer m(16, kRate, 2);
    ASSERT_EQ(Load(m, 0, "engine_22k_mono.wav"), 1);
    EngineCommand fx = reverb ? MakeCommand(CMD_REVERB, 0, 100, 4, 76, 35) : MakeCommand(CMD_CHORUS, 0, 5, 15);
    ASSERT_EQ(m.ApplyAction(fx, 1), 1);
    m.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
    auto out = PullAll(m);
    // The effect keeps the clip's length and is neither silent nor the dry clip.
    EXPECT_NEAR(static_cast<double>(out.size()) / 2, static_cast<double>(src.size()), 60.0 * kFramesPerMs)
        << reverb;
    EXPECT_GT(Rms(out, 0, out.size()), 1000.0) << reverb;
    size_t differ = 0;
    for (size_t f = 200 * kFramesPerMs; f < src.size() && 2 * f < out.size(); ++f)
      differ += std::abs(out[2 * f] - src[f]) > 64;
    EXPECT_GT(differ, src.size() / 4) << reverb;
    if (reverb) {
      // Before the first delayed voice comes in, the dry clip (one frame late,
      // through the inner mixer's interpolation) is all there is.
      for (size_t f = 10; f < 90 * kFramesPerMs; ++f) ASSERT_NEAR(out[2 * f], src[f - 1], 1) << f;
    }
  }
}

struct TempoCase {
  const char* name;
  int32_t perMille;
  double lengthRatio;
  bool replaying;
};

class AudioMixerTempoTest : public AudioMixerTest, public testing::WithParamInterface<TempoCase> {};

TEST_P(AudioMixerTempoTest, LengthAndNoClicks) {
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("engine_22k_sweep.wav"));
  auto src = SourceSamples("engine_22k_sweep.wav");
  EngineCommand load = MakeCommand(CMD_LOAD, 0, -1, 0, 0, GetParam().perMille);
  if (GetParam().replaying)
    load.altPath = Fixture("engine_22k_sweep.wav");  // the cache path keeps the fraction too
  else
    load.path = Fixture("engine_22k_sweep.wav");
  ASSERT_EQ(mixer_.ApplyAction(load, GetParam().replaying ? 1 : 0), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  auto out = PullAll(mixer_);
  double ratio = static_cast<double>(out.size()) / static_cast<double>(src.size());
  EXPECT_NEAR(ratio, GetParam().lengthRatio, 0.02);
  int maxIn = 0, maxOut = 0;
  for (size_t i = 2; i < src.size(); ++i) maxIn = std::max(maxIn, std::abs(src[i] - src[i - 2]));
  for (size_t i = 2; i < out.size(); ++i) maxOut = std::max(maxOut, std::abs(out[i] - out[i - 2]));
  // A cross-fade between two segments of the sweep can at most add the
  // slopes of both; a click is a jump far beyond that.
  EXPECT_LT(maxOut, 2 * maxIn + 64) << "largest step " << maxOut << " against " << maxIn;
}

INSTANTIATE_TEST_SUITE_P(Speeds, AudioMixerTempoTest,
                         testing::Values(TempoCase{"Faster1250", 1250, 0.8, false},
                                         TempoCase{"Slower896", 896, 1.0 / 0.896, false},
                                         TempoCase{"Slower896FromCache", 896, 1.0 / 0.896, true},
                                         TempoCase{"Unchanged1000", 1000, 1.0, false}),
                         [](const testing::TestParamInfo<TempoCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(AudioMixerTest, VoicePositionIsWhatIsHeard) {
  ASSERT_EQ(Load(mixer_, 2, "engine_22k_stereo.wav"), 1);
  EXPECT_EQ(mixer_.GetVoicePosition(2), -1);  // nothing read yet
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 2), 1);
  PullAll(mixer_, 300);
  // Three blocks of 2200 frames were rendered: 299 ms of the clip heard,
  // while the reads have gone 50 ms and more ahead.
  EXPECT_NEAR(static_cast<double>(mixer_.GetVoicePosition(2)), 299.0, 3.0);
  EXPECT_EQ(mixer_.GetVoicePosition(16), -1);
}

TEST_F(AudioMixerTest, EightBitMonoSourceIsWidenedAndResampled) {
  auto src = SourceSamples("engine_11k_mono8.wav");  // bytes, two per int16 here
  auto raw = media::OpenAudioSource(Fixture("engine_11k_mono8.wav"));
  ASSERT_NE(raw, nullptr);
  uint32_t bytes = 0, t = 0;
  auto block = raw->ReadAudio(4096, &bytes, &t);
  ASSERT_TRUE(block);
  ASSERT_EQ(Load(mixer_, 0, "engine_11k_mono8.wav"), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  auto out = PullAll(mixer_);
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 22050.0, 2 * kFramesPerMs);
  // 11025 Hz on a 22050 Hz mix: every other frame is a source sample, the
  // ones between are midpoints; both sides carry the mono signal.
  for (uint32_t f = 0; f < 200; f += 2) {
    ASSERT_EQ(out[2 * f], (block[f / 2] - 128) * 256) << f;
    ASSERT_EQ(out[2 * f + 1], out[2 * f]);
  }
}

TEST_F(AudioMixerTest, LoopedTempoChannelHasNoClickAtTheJoin) {
  auto src = SourceSamples("engine_22k_stereo.wav");
  ASSERT_EQ(Load(mixer_, 0, "engine_22k_stereo.wav", 0, 0, 1250), 1);
  mixer_.ApplyAction(MakeCommand(CMD_SET_LOOP, 0), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  auto out = PullAll(mixer_, 4000);  // the 2 s clip, at 1.25, loops twice
  EXPECT_EQ(out.size(), 40u * mixer_.BytesForDuration(100) / 2);
  int maxIn = 0, maxOut = 0;
  for (size_t i = 2; i < src.size(); ++i) maxIn = std::max(maxIn, std::abs(src[i] - src[i - 2]));
  for (size_t i = 2; i < out.size(); ++i) maxOut = std::max(maxOut, std::abs(out[i] - out[i - 2]));
  EXPECT_LT(maxOut, 2 * maxIn + 64);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A clip played to its end is heard to its end: the last block of an MP4
// sound track (136 samples of the edit's 2000 ms, at 1996.9 ms) reaches
// 2000 ms, which a linked picture's last frame ends at, so the picture ends
// and loops with its sound rather than a frame later.
TEST_F(AudioMixerTest, VoicePositionReachesTheClipsEnd) {
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("aac_stereo.m4a"));
  ASSERT_EQ(Load(mixer_, 3, "aac_stereo.m4a"), 1);
  mixer_.ApplyAction(MakeCommand(CMD_PLAY, 3, 1), 1);
  PullAll(mixer_, 2500);
  EXPECT_EQ(mixer_.GetVoicePosition(3), 2000);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A looped picture's pass end rarely falls on a whole sample of its sound:
// pass n of the sound starts on sample n x L rounded (L the exact pass
// length in samples), where rounding L afresh each pass would gain or lose
// its fraction at every pass. The sound is cut at the pass end, or padded
// with silence up to it: for an 8-bit clip the silence value 128, where 0
// would put a click and a DC step at every pass end.
struct PassCase {
  const char* name;
  uint32_t bits;
  uint32_t soundSamples;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class AudioMixerPassTest : public testing::TestWithParam<PassCase> {};

TEST_P(AudioMixerPassTest, EachPassStartsOnItsOwnSample) {
  constexpr uint32_t kSoundRate = 8000, kPasses = 12;
  constexpr double kPassSamples = 1000.4;
  const PassCase& p = GetParam();
  const std::string wav = ovtest::ScratchDir() + "/pass-" + p.name + ".wav";
  ovtest::WriteRampWav(wav, p.soundSamples, kSoundRate, p.bits);
  AudioMixer mixer(16, kSoundRate, 2);
  ASSERT_EQ(mixer.LoadChannel(1, ov::String::FromUtf8Lossy(wav), 0, 0, 0.0f), 1);
  mixer.SetPassEnd(1, int64_t(kPassSamples * 10000000 / kSoundRate + 0.5));
  mixer.ApplyAction(MakeCommand(CMD_PLAY, 1), 1);
  std::vector<int16_t> heard;
  std::vector<uint8_t> block(mixer.BytesForDuration(40));
  while (heard.size() < size_t(kPasses * kPassSamples) + 1) {
    uint32_t got = 0;
    mixer.Pull(block.data(), uint32_t(block.size()), &got);
    ASSERT_EQ(got, block.size());
    for (uint32_t i = 0; i + 3 < got; i += 4) {  // both sides
      heard.push_back(int16_t(block[i] | block[i + 1] << 8));
      ASSERT_EQ(int16_t(block[i + 2] | block[i + 3] << 8), heard.back());
    }
  }
  for (uint32_t n = 0; n < kPasses; ++n) {
    const auto start = uint32_t(std::floor(n * kPassSamples + 0.5));
    const auto end = uint32_t(std::floor((n + 1) * kPassSamples + 0.5));
    for (uint32_t s = start; s < end; ++s) {
      const uint32_t in = s - start;
      ASSERT_EQ(heard[s], in < p.soundSamples ? ovtest::RampHeard(in, p.bits) : 0) << "pass " << n << ", sample " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sounds, AudioMixerPassTest,
                         testing::Values(PassCase{"Longer16", 16, 1500}, PassCase{"Shorter16", 16, 600},
                                         PassCase{"Longer8", 8, 1500}, PassCase{"Shorter8", 8, 600}),
                         [](const testing::TestParamInfo<PassCase>& i) { return std::string(i.param.name); });

// A sound looped alone between marks that fall between two of its samples
// (100 and 1116 ms at 11,025 Hz: samples 1102.5 and 12303.9, a pass of
// 11201.4 samples): pass n starts on sample n x 11201.4 rounded, counted
// from the loop's start, over 200 passes (3.4 minutes). Whole passes of the
// source's own cut would each lose the 0.4 sample, 7 ms after 200 passes.
TEST(AudioMixerLoop, MarksBetweenSamplesLeaveNoFractionBehindEachPass) {
  constexpr uint32_t kSoundRate = 11025, kPasses = 200, kStartMs = 100, kEndMs = 1116;
  constexpr double kPassSamples = (kEndMs - kStartMs) * (kSoundRate / 1000.0);
  const uint32_t first = kStartMs * kSoundRate / 1000;
  const std::string wav = ovtest::ScratchDir() + "/loop-between-samples.wav";
  ovtest::WriteRampWav(wav, 15000, kSoundRate, 16);
  AudioMixer mixer(16, kSoundRate, 2);
  ASSERT_EQ(mixer.LoadChannel(0, ov::String::FromUtf8Lossy(wav), kStartMs, kEndMs, 0.0f), 1);
  mixer.ApplyAction(MakeCommand(CMD_SET_LOOP, 0), 1);
  mixer.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
  std::vector<int16_t> heard;
  heard.reserve(size_t(kPasses * kPassSamples) + kSoundRate);
  std::vector<uint8_t> block(mixer.BytesForDuration(100));
  while (heard.size() < size_t(kPasses * kPassSamples) + 1) {
    uint32_t got = 0;
    mixer.Pull(block.data(), uint32_t(block.size()), &got);
    ASSERT_EQ(got, block.size());
    for (uint32_t i = 0; i + 3 < got; i += 4) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
  }
  for (uint32_t n = 0; n < kPasses; ++n) {
    const auto start = uint32_t(std::floor(n * kPassSamples + 0.5));
    const auto end = uint32_t(std::floor((n + 1) * kPassSamples + 0.5));
    for (uint32_t s = start; s < end; ++s) {
      ASSERT_EQ(heard[s], ovtest::RampHeard(first + s - start, 16)) << "pass " << n << ", sample " << s;
    }
  }
}

// Loads `wav` on `channel` at `perMille`, its passes ending at `passEnd`
// (100 ns of the clip), and plays it; false when the load fails.
bool PlayTempoPasses(AudioMixer& mixer, uint32_t channel, const std::string& wav, int32_t perMille, int64_t passEnd) {
  EngineCommand load = MakeCommand(CMD_LOAD, channel, -1, 0, 0, perMille);
  load.path = ov::String::FromUtf8Lossy(wav);
  if (mixer.ApplyAction(load, 0) != 1) return false;
  mixer.SetPassEnd(channel, passEnd);
  mixer.ApplyAction(MakeCommand(CMD_PLAY, channel), 1);
  return true;
}

// At a changed tempo the pass ends at the clip's end in the clip's own
// samples, as at tempo 1, and the stretched sound starts its next pass
// there by itself: pass n is heard from n x L / tempo on, without drift.
TEST(AudioMixerTempoPass, ATempoChannelEndsEachPassAtTheClipsEnd) {
  constexpr uint32_t kSoundRate = 22050, kPasses = 10;
  constexpr uint32_t kPassSamples = kSoundRate / 2;
  const std::string wav = ovtest::ScratchDir() + "/tempo-pass.wav";
  ovtest::WriteRampWav(wav, kSoundRate, kSoundRate, 16);
  for (const int32_t perMille : {1250, 800}) {
    SCOPED_TRACE(testing::Message() << "tempo " << perMille);
    AudioMixer mixer(16, kSoundRate, 2);
    ASSERT_TRUE(PlayTempoPasses(mixer, 2, wav, perMille, 5000000));  // 0.5 s of the 1 s ramp
    const double outPass = kPassSamples * 1000.0 / perMille;
    std::vector<int16_t> heard;
    std::vector<uint8_t> block(mixer.BytesForDuration(100));
    while (heard.size() < size_t((kPasses + 1) * outPass)) {
      uint32_t got = 0;
      mixer.Pull(block.data(), uint32_t(block.size()), &got);
      ASSERT_EQ(got, block.size());
      for (uint32_t i = 0; i + 3 < got; i += 4) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
    }
    // Each pass starts where the ramp falls back to its start: within a
    // segment of the tempo change (1024 samples, which it lays out whole
    // or skips) of n x L / tempo, its tail just before.
    constexpr double kSegment = 1200;
    for (uint32_t n = 1; n <= kPasses; ++n) {
      const auto at = size_t(n * outPass);
      const auto low = std::min_element(heard.begin() + ptrdiff_t(at - size_t(kSegment)),
                                        heard.begin() + ptrdiff_t(at + size_t(kSegment)));
      const auto high = std::max_element(heard.begin() + ptrdiff_t(at - size_t(2 * kSegment)),
                                         heard.begin() + ptrdiff_t(at - size_t(kSegment)));
      EXPECT_LT(*low, 2000) << "pass " << n << " does not start near sample " << at;
      EXPECT_GT(*high, int16_t(kPassSamples * 0.7)) << "pass " << n - 1 << " does not end near sample " << at;
    }
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The first sample of `s` (one side of interleaved stereo) in [from, to)
// above 30 % of the peak there; -1 when the window holds no beep.
int64_t Onset(const std::vector<int16_t>& s, uint32_t side, int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, int64_t(s.size() / 2));
  int peak = 0;
  for (int64_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(s[size_t(2 * i + side)])));
  if (peak < 1000) return -1;
  for (int64_t i = from; i < to; ++i) {
    if (std::abs(int(s[size_t(2 * i + side)])) * 10 > peak * 3) return i;
  }
  return -1;
}

// A looped linked clip at a changed tempo, as a phone's movie is mixed: a
// beep at each whole second of a 7.374 s clip, each side at its own level.
// Each pass lasts L / tempo, exactly: its first beep is heard on the pass's
// due sample, however the passes before fell on the tempo change's segments,
// and its later beeps within the tempo change's own reach (a segment is
// laid out whole, or again, or skipped), on both sides.
TEST(AudioMixerTempoPass, EveryPassHearsItsBeepsOnTime) {
  constexpr uint32_t kBeepRate = 44100, kPasses = 8;
  constexpr double kClipSeconds = 7.374;
  const auto clipSamples = uint32_t(kClipSeconds * kBeepRate);
  std::vector<int32_t> pcm(2 * size_t(clipSamples));
  for (uint32_t i = 0; i < clipSamples; ++i) {
    const double t = double(i) / kBeepRate;
    if (std::fmod(t, 1.0) >= 0.2 || t > kClipSeconds - 0.2) continue;
    const double v = std::sin(2 * M_PI * 1000 * t);
    pcm[2 * i] = int32_t(16000 * v) & 0xFFFF;
    pcm[2 * i + 1] = int32_t(9000 * v) & 0xFFFF;
  }
  const std::string wav = ovtest::ScratchDir() + "/tempo-beeps.wav";
  ovtest::WritePcmWav(wav, pcm, 2, kBeepRate, 16);
  const std::vector<int16_t> clip(pcm.begin(), pcm.end());
  for (const int32_t perMille : {800, 1250}) {
    SCOPED_TRACE(testing::Message() << "tempo " << perMille);
    AudioMixer mixer(16, kBeepRate, 2);
    ASSERT_TRUE(PlayTempoPasses(mixer, 0, wav, perMille, int64_t(kClipSeconds * 10000000)));
    const double stretch = 1000.0 / perMille;
    const double outPass = kClipSeconds * kBeepRate * stretch;
    std::vector<int16_t> heard;
    std::vector<uint8_t> block(mixer.BytesForDuration(100));
    while (heard.size() < 2 * size_t((kPasses + 0.5) * outPass)) {
      uint32_t got = 0;
      mixer.Pull(block.data(), uint32_t(block.size()), &got);
      ASSERT_EQ(got, block.size());
      for (uint32_t i = 0; i + 1 < got; i += 2) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
    }
    for (uint32_t n = 0; n < kPasses; ++n) {
      for (uint32_t k = 0; k + 0.2 < kClipSeconds - 0.2; ++k) {
        for (uint32_t side = 0; side < 2; ++side) {
          const int64_t in = Onset(clip, side, int64_t(k * kBeepRate) - 100, int64_t(k * kBeepRate) + 4000);
          const double due = (n * kClipSeconds * kBeepRate + double(in)) * stretch;
          const int64_t at = Onset(heard, side, int64_t(due - 0.09 * kBeepRate), int64_t(due + 0.25 * kBeepRate));
          ASSERT_GE(at, 0) << "pass " << n << ", beep " << k << ", side " << side;
          // The first beep on its sample (the pass starts on a whole source
          // sample, stretched to a whole sample again); the others within
          // 15 ms.
          EXPECT_NEAR(double(at), due, k == 0 ? 2.0 : 0.015 * kBeepRate)
              << "pass " << n << ", beep " << k << ", side " << side;
        }
      }
    }
  }
}

// The frequency of side `side` of `s` over frames [from, to), from its
// rising zero crossings; 0 with fewer than three.
double Pitch(const std::vector<int16_t>& s, uint32_t side, int64_t from, int64_t to, uint32_t rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i + 1 < std::min<int64_t>(to, int64_t(s.size() / 2)); ++i) {
    const int a = s[size_t(2 * i + side)], b = s[size_t(2 * i + 2 + side)];
    if (a < 0 && b >= 0) {
      last = double(i) + double(-a) / double(b - a);
      if (first < 0) first = last;
      ++crossings;
    }
  }
  return crossings < 3 ? 0.0 : (crossings - 1) * double(rate) / (last - first);
}

// Beeps of 60 ms at each whole second over a steady tone, the beeps at five
// times the tone's level.
std::vector<int32_t> BeepsOverATone(uint32_t rate, uint32_t seconds) {
  std::vector<int32_t> pcm(size_t(rate) * seconds);
  for (uint32_t i = 0; i < rate * seconds; ++i) {
    const double t = double(i) / rate;
    const double v = std::fmod(t, 1.0) < 0.06 ? 16000 * std::sin(2 * M_PI * 1000 * t)
                                               : 3200 * std::sin(2 * M_PI * 300 * t);
    pcm[i] = int32_t(v) & 0xFFFF;
  }
  return pcm;
}

// Plays `wav` to its end at `perMille` and returns what is heard (stereo).
std::vector<int16_t> Stretched(const std::string& wav, uint32_t rate, int32_t perMille) {
  AudioMixer mixer(16, rate, 2);
  std::vector<int16_t> heard;
  if (!PlayTempoPasses(mixer, 0, wav, perMille, -1)) return heard;
  std::vector<uint8_t> block(mixer.BytesForDuration(100));
  for (uint32_t got = 1; got != 0;) {
    mixer.Pull(block.data(), uint32_t(block.size()), &got);
    for (uint32_t i = 0; i + 1 < got; i += 2) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
  }
  return heard;
}

// Where beep k (at k s of the clip) is heard on the left of `heard`, stretched by
// 1000 / perMille: its onset, and whether the beep starts twice (a fragment,
// the tone, then the beep: its level falls back under a quarter of its peak
// and rises over 30 % again within 30 ms). -1 when missing.
struct HeardBeep {
  int64_t at = -1;
  bool twice = false;
};

HeardBeep HearBeep(const std::vector<int16_t>& heard, uint32_t rate, int32_t perMille, uint32_t k) {
  HeardBeep b;
  const auto left = [&heard](int64_t i) { return std::abs(int(heard[size_t(2 * i)])); };
  const auto frames = int64_t(heard.size() / 2);
  const double due = k * rate * 1000.0 / perMille;
  const auto from = int64_t(due - 0.05 * rate), to = std::min<int64_t>(int64_t(due + 0.05 * rate), frames);
  int peak = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) peak = std::max(peak, left(i));
  if (peak < 1000) return b;
  for (int64_t i = std::max<int64_t>(from, 0); i < to && b.at < 0; ++i)
    if (left(i) * 10 > peak * 3) b.at = i;
  if (b.at < 0) return b;
  // The level in 1 ms windows from the onset on.
  const int64_t w = rate / 1000;
  bool fell = false;
  for (int64_t s = b.at; s + w <= std::min<int64_t>(b.at + 31 * w, frames); s += w) {
    int level = 0;
    for (int64_t i = s; i < s + w; ++i) level = std::max(level, left(i));
    if (level * 4 < peak)
      fell = true;
    else if (fell && level * 10 > peak * 3)
      b.twice = true;
  }
  return b;
}

// The tempo change cuts its segments about 23 ms long at any sample rate,
// each from the mark nearest where its middle is due: at 8 kHz, segments of
// 1024 samples (128 ms) would skip a short beep altogether, and segments
// taken where their start is due would move a beep by up to a segment. Its
// joins are short cross-fades matched in phase, which never lay a beep's
// start out twice (a slow speed repeats input) nor skip it (a fast one skips
// input). Beeps of 60 ms at each whole second over a steady tone: each is
// heard once, within 15 ms of its time / tempo, at its own pitch, and the
// tone between them never drops out.
class AudioMixerTempoBeeps : public testing::TestWithParam<uint32_t> {};

TEST_P(AudioMixerTempoBeeps, ShortBeepsAtALowSampleRateKeepTheirTime) {
  constexpr uint32_t kSeconds = 6;
  const uint32_t rate = GetParam();
  const std::string wav = ovtest::ScratchDir() + "/tempo-short-beeps-" + std::to_string(rate) + ".wav";
  ovtest::WritePcmWav(wav, BeepsOverATone(rate, kSeconds), 1, rate, 16);
  for (const int32_t perMille : {500, 550, 600, 700, 800, 1250, 1500, 2000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz, tempo " << perMille);
    const std::vector<int16_t> heard = Stretched(wav, rate, perMille);
    ASSERT_FALSE(heard.empty());
    // The steady tone never drops below 5 % of its level for more than a
    // millisecond: a cross-fade joining two copies out of phase would
    // cancel it for a moment.
    int64_t quiet = 0, longest = 0;
    for (size_t i = size_t(0.05 * rate); i + size_t(0.05 * rate) < heard.size() / 2; ++i) {
      quiet = std::abs(int(heard[2 * i])) <= 3200 / 20 ? quiet + 1 : 0;
      longest = std::max(longest, quiet);
    }
    EXPECT_LE(longest, int64_t(rate / 1000)) << "the tone drops out";
    for (uint32_t k = 1; k < kSeconds; ++k) {
      const double due = k * rate * 1000.0 / perMille;
      const HeardBeep b = HearBeep(heard, rate, perMille, k);
      ASSERT_GE(b.at, 0) << "beep " << k << " missing";
      EXPECT_FALSE(b.twice) << "beep " << k << " starts twice";
      EXPECT_NEAR(double(b.at), due, 0.015 * rate) << "beep " << k;
      // Over the stretched beep's middle, clear of its cross-faded ends.
      // A cross-fade joins two copies of the beep whose phases differ, and
      // moves the phase by up to half a cycle over a segment (2 % of 1 kHz
      // over 23 ms, more over a short window); a resampled beep would be
      // off by the tempo itself.
      // (At 2.0 the beep lasts 30 ms: 6 ms of it from 10 ms in.)
      const double beep = std::max(0.06 * rate * 1000.0 / perMille - 0.025 * rate, 0.016 * rate);
      const double f = Pitch(heard, 0, b.at + int64_t(0.01 * rate), b.at + int64_t(beep), rate);
      EXPECT_NEAR(f, 1000.0, 50.0) << "beep " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioMixerTempoBeeps, testing::Values(8000u, 11025u, 16000u, 22050u, 44100u, 48000u),
                         [](const testing::TestParamInfo<uint32_t>& i) { return std::to_string(i.param) + "Hz"; });

// One unbroken minute of sound, stretched without a pass's reset: the marks
// run out every 12 s of a 22.05 kHz sound and are moved on under the
// stretch, which must keep its place in the input. Every beep within 15 ms
// of its time / tempo.
TEST(AudioMixerTempoPass, AnUnbrokenMinuteKeepsItsBeepsOnTime) {
  constexpr uint32_t kSoundRate = 22050, kSeconds = 60;
  const std::string wav = ovtest::ScratchDir() + "/tempo-minute.wav";
  ovtest::WritePcmWav(wav, BeepsOverATone(kSoundRate, kSeconds), 1, kSoundRate, 16);
  for (const int32_t perMille : {800, 1250, 2000}) {
    SCOPED_TRACE(testing::Message() << "tempo " << perMille);
    const std::vector<int16_t> heard = Stretched(wav, kSoundRate, perMille);
    for (uint32_t k = 1; k < kSeconds; ++k) {
      const HeardBeep b = HearBeep(heard, kSoundRate, perMille, k);
      ASSERT_GE(b.at, 0) << "beep " << k << " missing";
      EXPECT_NEAR(double(b.at), k * kSoundRate * 1000.0 / perMille, 0.015 * kSoundRate) << "beep " << k;
    }
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A 20 ms beep of 1 kHz every `periodMs` ms of a `clipMs` ms mono clip,
// 8- or 16-bit.
std::vector<int32_t> PeriodicBeeps(uint32_t rate, uint32_t bits, uint32_t clipMs, uint32_t periodMs) {
  std::vector<int32_t> pcm(size_t(rate) * clipMs / 1000);
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double ms = double(i) * 1000 / rate;
    const double v = std::fmod(ms, periodMs) < 20 ? 16000 * std::sin(2 * M_PI * ms) : 0.0;
    pcm[i] = bits == 8 ? int32_t(std::lround(v / 256)) + 128 : int32_t(v) & 0xFFFF;
  }
  return pcm;
}

// The first output frame in [from, to) whose left side exceeds `level`; -1 none.
int64_t FirstAbove(const std::vector<int16_t>& stereo, int64_t from, int64_t to, int level) {
  for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, int64_t(stereo.size() / 2)); ++i)
    if (std::abs(int(stereo[size_t(2 * i)])) > level) return i;
  return -1;
}

// The slider's rates play their exact ratio: 11,025 Hz at 0.51 is 5,622.75
// source samples a second, which whole hertz would play 133 ppm slow (23 ms
// behind after 3 minutes). A one-second clip with a beep at its start,
// looped for 3 minutes at rates 0.51, 0.77 and 1.33: beep n is heard within
// 1 ms of n x 1 s / rate.
TEST(AudioMixerRate, ALoopKeepsItsTimeAtTheSlidersRatesForMinutes) {
  constexpr uint32_t kOut = 22050, kMinutes = 3;
  for (const uint32_t rate : {11025u, 22050u}) {
    const std::string wav = ovtest::ScratchDir() + "/rate-loop-" + std::to_string(rate) + ".wav";
    ovtest::WritePcmWav(wav, PeriodicBeeps(rate, 16, 1000, 1000), 1, rate, 16);
    for (const int32_t perMille : {510, 770, 1330}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz at " << perMille);
      AudioMixer mixer(16, kOut, 2);
      ASSERT_EQ(mixer.LoadChannel(0, ov::String::FromUtf8Lossy(wav), 0, 0, 0.0f), 1);
      ASSERT_EQ(mixer.ApplyAction(MakeCommand(CMD_SET_RATE, 0, perMille), 1), 1);
      mixer.ApplyAction(MakeCommand(CMD_SET_LOOP, 0), 1);
      mixer.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
      std::vector<int16_t> heard;
      heard.reserve(size_t(kOut) * 60 * kMinutes * 2 + 8820);
      std::vector<uint8_t> block(mixer.BytesForDuration(100));
      for (uint32_t ms = 0; ms < kMinutes * 60000; ms += 100) {
        uint32_t got = 0;
        mixer.Pull(block.data(), uint32_t(block.size()), &got);
        ASSERT_EQ(got, block.size());
        for (uint32_t i = 0; i + 1 < got; i += 2) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
      }
      double worst = 0;
      for (uint32_t n = 1; n * 1000.0 / perMille * 1000 < kMinutes * 60000 - 1000; ++n) {
        const double due = n * 1000.0 / perMille * kOut;  // output frame
        const int64_t at = FirstAbove(heard, int64_t(due) - kOut / 100, int64_t(due) + kOut / 100, 4000);
        ASSERT_GE(at, 0) << "beep " << n << " missing";
        // The onset's first sample over the level lies a little into the
        // beep's first rising quarter cycle (0.04 ms at 1 kHz).
        worst = std::max(worst, std::abs(double(at) - due) * 1000 / kOut);
        ASSERT_NEAR(double(at), due, kOut / 1000.0) << "beep " << n;
      }
      RecordProperty("worst_ms_" + std::to_string(rate) + "_" + std::to_string(perMille), std::to_string(worst));
    }
  }
}

// A sound looped alone at a load tempo: each pass ends where its samples
// add up to at the speed and the next is stretched afresh from its start
// mark, so every pass sounds alike. Beeps every 500 ms, marks 500-2610 ms at
// 11,025 Hz (23,262.75 samples a pass), for 60 s at 0.8, 1 and 1.25: each
// beep's onset, pass after pass, within 1 ms of the first pass's (carried
// through the jump to the start mark, the stretcher moved passes by up to
// 9 ms).
TEST(AudioMixerLoop, ALoopAloneAtALoadTempoKeepsEveryPassInItsPlace) {
  constexpr uint32_t kSoundRate = 11025, kOut = 22050, kStartMs = 500, kEndMs = 2610, kMixMs = 60000;
  const std::string wav = ovtest::ScratchDir() + "/loop-tempo.wav";
  ovtest::WritePcmWav(wav, PeriodicBeeps(kSoundRate, 16, 3000, 500), 1, kSoundRate, 16);
  for (const float tempo : {0.8f, 1.0f, 1.25f}) {
    SCOPED_TRACE(testing::Message() << "tempo " << tempo);
    AudioMixer mixer(16, kOut, 2);
    ASSERT_EQ(mixer.LoadChannel(0, ov::String::FromUtf8Lossy(wav), kStartMs, kEndMs, tempo), 1);
    mixer.ApplyAction(MakeCommand(CMD_SET_LOOP, 0), 1);
    mixer.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
    std::vector<int16_t> heard;
    heard.reserve(size_t(kOut) * (kMixMs / 1000 + 1) * 2);
    std::vector<uint8_t> block(mixer.BytesForDuration(100));
    for (uint32_t ms = 0; ms < kMixMs; ms += 100) {
      uint32_t got = 0;
      mixer.Pull(block.data(), uint32_t(block.size()), &got);
      ASSERT_EQ(got, block.size());
      for (uint32_t i = 0; i + 1 < got; i += 2) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
    }
    const double pass = (kEndMs - kStartMs) / double(tempo);  // ms
    double first[5] = {};
    for (uint32_t n = 0; (n + 1) * pass < kMixMs - 100; ++n) {
      for (uint32_t k = 0; k * 500 + 20 < kEndMs - kStartMs; ++k) {
        const double due = (n * pass + k * 500 / tempo) * kOut / 1000;  // output frame
        const int64_t at = FirstAbove(heard, int64_t(due) - kOut / 50, int64_t(due) + kOut / 50, 4000);
        ASSERT_GE(at, 0) << "pass " << n << ", beep " << k << " missing";
        const double off = (double(at) - due) * 1000 / kOut;
        if (n == 0) first[k] = off;
        ASSERT_NEAR(off, first[k], 1.0) << "pass " << n << ", beep " << k;
      }
    }
  }
}

// Switching chorus or reverb on or off during play on a mono or an 8-bit
// sound reopens its voice in another format: what the old voice held queued
// goes on in the new one, from the sample it reached, so the sound skips
// nothing. Beeps every 160 ms (the effects' copies come 55, 100 and 200 ms
// later, clear of the next beep's time): each beep's first onset within
// 1 ms of its time, through two chorus and two reverb switches.
TEST(AudioMixerEffects, SwitchingAnEffectDuringPlaySkipsNothing) {
  constexpr uint32_t kSoundRate = 22050, kClipMs = 3200, kPeriodMs = 160, kStepMs = 40;
  for (const uint32_t bits : {16u, 8u}) {
    SCOPED_TRACE(testing::Message() << bits << "-bit");
    const std::string wav = ovtest::ScratchDir() + "/effect-switch-" + std::to_string(bits) + ".wav";
    ovtest::WritePcmWav(wav, PeriodicBeeps(kSoundRate, bits, kClipMs, kPeriodMs), 1, kSoundRate, bits);
    AudioMixer mixer(16, kSoundRate, 2);
    ASSERT_EQ(mixer.LoadChannel(0, ov::String::FromUtf8Lossy(wav), 0, 0, 0.0f), 1);
    mixer.ApplyAction(MakeCommand(CMD_PLAY, 0), 1);
    EngineCommand chorusOff = MakeCommand(CMD_CHORUS, 0, 2), reverbOff = MakeCommand(CMD_REVERB, 0, 100, 1, 50, 35);
    chorusOff.flag = reverbOff.flag = 1;
    // Switches between beeps, at mix frames.
    const std::vector<std::pair<uint32_t, EngineCommand>> switches = {
        {400, MakeCommand(CMD_CHORUS, 0, 2)}, {840, chorusOff},
        {1320, MakeCommand(CMD_REVERB, 0, 100, 1, 50, 35)}, {1760, reverbOff},
        {2200, MakeCommand(CMD_CHORUS, 0, 2)}, {2600, MakeCommand(CMD_REVERB, 0, 100, 1, 50, 35)}};
    std::vector<int16_t> heard;
    std::vector<uint8_t> block(mixer.BytesForDuration(kStepMs));
    size_t next = 0;
    for (uint32_t t = 0; t < kClipMs; t += kStepMs) {
      while (next < switches.size() && switches[next].first <= t) ASSERT_EQ(mixer.ApplyAction(switches[next++].second, 1), 1);
      uint32_t got = 0;
      mixer.Pull(block.data(), uint32_t(block.size()), &got);
      ASSERT_EQ(got, block.size());
      for (uint32_t i = 0; i + 1 < got; i += 2) heard.push_back(int16_t(block[i] | block[i + 1] << 8));
    }
    for (uint32_t ms = kPeriodMs; ms + kPeriodMs < kClipMs; ms += kPeriodMs) {
      const int64_t due = int64_t(ms) * kSoundRate / 1000;
      // The dry beep under the effect's voice volume is above a fifth of
      // its level; the copies of earlier beeps are all quieter here.
      const int64_t at = FirstAbove(heard, due - 8 * int64_t(kSoundRate) / 1000, due + 8 * int64_t(kSoundRate) / 1000, 3200);
      ASSERT_GE(at, 0) << "the beep at " << ms << " ms is missing";
      EXPECT_NEAR(double(at), double(due), kSoundRate / 1000.0) << "the beep at " << ms << " ms";
    }
  }
}

}  // namespace
}  // namespace engine
