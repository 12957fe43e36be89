// A mask animation (".qbt") as a file transition: it lasts its own time at
// any frame rate, live (from the cache the mixer screen decodes) and in a
// render (which decodes the cache itself); its cache holds one frame per
// coded frame, and a cache a render decoded goes when the render ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/recorded_engine.h"
#include "engine/action_processor.h"
#include "engine/export_job.h"
#include "engine/media_decompressor.h"
#include "engine/mix_engine.h"
#include "engine/raw_frame_cache_source.h"
#include "engine/raw_frame_cache_writer.h"
#include "engine/video_mixer.h"
#include "engine/video_source_factory.h"
#include "media/qbt_source.h"
#include "platform/os/environment.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/folders.h"
#include "platform/os/thread.h"
#include "tests/support/hostile_effects.h"
#include "tests/support/test_paths.h"
#include "tools/qbt_encoder.h"

namespace {

using ovtest::EngineWith;


using engine::EngineCommand;

// The live picture's size: the size a render decodes its masks at.
constexpr int32_t kW = 176, kH = 144;
constexpr uint16_t kRed = 0xF800;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

EngineCommand Cmd(uint32_t time, uint32_t type, uint32_t channel, const std::string& path = "") {
  EngineCommand c;
  c.timeMs = time;
  c.type = type;
  c.channel = channel;
  c.path = U(path);
  return c;
}

// A mask of the given frames, `durationMs` each.
std::string WriteMaskFrames(const std::string& dir, const std::string& name,
                            const std::vector<std::vector<uint16_t>>& frames, uint32_t durationMs) {
  const std::vector<uint8_t> file = ovtool::QbtEncodeFile(frames, kW, kH, durationMs);
  const std::string path = dir + "/" + name;
  ov::File f;
  uint32_t written = 0;
  EXPECT_TRUE(f.Open(U(path), ov::kGenericWrite, ov::kShareNone, ov::CreateMode::kCreateAlways));
  EXPECT_TRUE(f.Write(file.data(), uint32_t(file.size()), &written));
  return path;
}

std::string WriteLyingMp4(const std::string& dir) {
  const std::vector<uint8_t> mp4 = ovtest::Mp4Claiming50Days();
  EXPECT_FALSE(mp4.empty());
  return mp4.empty() ? std::string() : ovtest::WriteBytes(dir + "/lying.mp4", mp4);
}

// A mask of `frames` coded frames of `durationMs` each, its left half on.
std::string WriteMask(const std::string& dir, const std::string& name, int frames, uint32_t durationMs) {
  std::vector<uint16_t> half(size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) half[size_t(y) * kW + x] = x < kW / 2 ? 0xFFFF : 0x0000;
  const std::vector<uint8_t> one = ovtool::QbtEncodeFile({half}, kW, kH, durationMs);
  return ovtest::WriteBytes(dir + "/" + name, ovtest::RepeatQbtFrames(one, frames));
}

// A red still picture cache: the channel the transition brings in.
std::string WriteRedStill(const std::string& dir) {
  struct Solid : engine::CacheFrameComposer {
    std::vector<uint16_t> f = std::vector<uint16_t>(size_t(kW) * kH, kRed);
    int ComposeFrame(uint32_t) override { return 1; }
    uint16_t* Frame() override { return f.data(); }
    bool IsItemLoaded() override { return true; }
  };
  const std::string path = dir + "/red.raw";
  engine::RawFrameCacheWriter w(std::make_unique<Solid>(), U(path), kW, kH, 0, engine::kRawStillDuration, 0, 0, 0, 0,
                                0);
  EXPECT_GE(w.WriteFrame(), 0);
  EXPECT_TRUE(w.Close());
  return path;
}

// The effect caches in the program's temporary folder.
std::vector<ov::FindData> EffectCaches() { return ov::ListFolder(ov::TempFolder(), u"effect*.raw"); }

// A frame the transition is still drawing: its right half (the mask's off
// half) shows what lies below (black), its left half the red picture.
bool MaskShows(const uint16_t* frame) {
  const size_t mid = size_t(kH / 2) * kW;
  EXPECT_EQ(frame[mid + kW / 4], kRed);
  return frame[mid + 3 * kW / 4] == 0;
}

class FileEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    ov::SetEnvironmentValue("TMPDIR", dir_);
    ov::SetEnvironmentValue("OVMIX_IPC_SCOPE", "fe" + std::to_string(ov::GetCurrentProcessId()));
    ov::CreateFolderTree(ov::TempFolder());
    red_ = WriteRedStill(dir_);
    mask_ = WriteMask(dir_, "tenth.qbt", 10, 100);
  }
  void TearDown() override { ov::UnsetEnvironmentValue("TMPDIR"); }

  std::vector<EngineCommand> MaskOverRed(const std::string& mask, uint32_t endMs) const {
    return {Cmd(0, engine::CMD_LOAD, 16, red_), Cmd(0, engine::CMD_PLAY, 16),
            Cmd(0, engine::CMD_FILE_EFFECT, 16, mask), Cmd(endMs, engine::CMD_NOP, 0)};
  }
  // A picture render at `fps` (`codec` kCodecNone for a WAV render).
  static engine::ExportSettings Settings(uint32_t fps, uint32_t codec = engine::kVideoCodecMpeg4) {
    return engine::ExportSettings{96000, 22050, 16, 2, 0, codec, engine::kAudioCodecWma, 128000, fps, kH, kW};
  }

  std::string dir_, red_, mask_;
};

// A 1 s mask (ten frames of 100 ms) covers the frames of its first second,
// 10, 15 or 25 of them, whatever rate the render composes at; the cache the
// render decoded goes once the transition has ended.
TEST_F(FileEffect, AMaskLastsItsOwnTimeInARender) {
  for (uint32_t fps : {10u, 15u, 25u}) {
    SCOPED_TRACE(testing::Message() << fps << " fps");
    auto e = EngineWith(MaskOverRed(mask_, 2000));
    ovtest::PulledDmoJob job(e.get(), U(dir_ + "/mask.mp4"));
    job.SetExportParams(Settings(fps));
    ASSERT_TRUE(job.Start());
    std::vector<uint8_t> frame(size_t(kW) * kH * 2);
    uint32_t shown = 0, composed = 0;
    bool ended = false;
    job.PullFrames(frame, [&] {
      if (composed++ == 0) {
        EXPECT_EQ(EffectCaches().size(), 1u);
      }
      const bool masked = MaskShows(reinterpret_cast<const uint16_t*>(frame.data()));
      EXPECT_FALSE(masked && ended) << "frame " << composed - 1;
      if (masked && ended) return false;
      if (masked) ++shown;
      else if (shown > 0) ended = true;
      return true;
    });
    EXPECT_EQ(shown, fps);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(EffectCaches().empty());
  }
}

// A mask of 160 frames of 66 ms rendered at 15 fps (66.7 ms a frame): the
// composed frames fall behind the mask's by a frame about every hundred, so
// the mask skips one there. Each composed frame, to the last one the mask
// covers, shows the mask frame its time calls for: the latest one whose
// time it has reached (frame k at k x 1000 / 15 ms; mask frame j at j x 66).
// Mask frame j is on in one column more than frame j - 1, so the red it
// lets through names it.
TEST_F(FileEffect, AMaskSkipsTheFramesTheRateOvertakes) {
  constexpr int32_t kFrames = 160;
  constexpr uint32_t kFrameMs = 66, kFps = 15;
  std::vector<std::vector<uint16_t>> frames(kFrames, std::vector<uint16_t>(size_t(kW) * kH, 0));
  for (int32_t j = 0; j < kFrames; ++j) {
    for (int32_t y = 0; y < kH; ++y) std::fill_n(frames[size_t(j)].begin() + y * kW, j + 1, 0xFFFF);
  }
  auto e = EngineWith(MaskOverRed(WriteMaskFrames(dir_, "steps.qbt", frames, kFrameMs), 12000));
  ovtest::PulledDmoJob job(e.get(), U(dir_ + "/steps.mp4"));
  job.SetExportParams(Settings(kFps));
  ASSERT_TRUE(job.Start());
  std::vector<uint8_t> frame(size_t(kW) * kH * 2);
  uint32_t k = 0;
  int32_t first_red = 0;  // frame 0 shows mask frame 0
  job.PullFrames(frame, [&] {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(frame.data()) + size_t(kH / 2) * kW;
    const int32_t red = int32_t(std::count(row, row + kW, kRed));
    if (red == kW) return false;  // the transition has ended
    if (k == 0) first_red = red;
    EXPECT_EQ(red - first_red, std::min<int64_t>(int64_t(k) * 1000 / (kFrameMs * kFps), kFrames - 1)) << k;
    ++k;
    return true;
  });
  // The last mask frame lasts its 66 ms: to 10560 ms, reached at frame 159.
  EXPECT_EQ(k, 159u);
}

// Live, the mixer screen decodes the mask at the mixer's rate and the mixer
// plays that cache (a ".raw" it does not own): the same second at each rate.
TEST_F(FileEffect, AMaskLastsItsOwnTimeLive) {
  for (uint32_t fps : {10u, 15u, 25u}) {
    SCOPED_TRACE(testing::Message() << fps << " fps");
    engine::VideoMixer mixer(kW, kH, fps, 0);
    engine::CacheClipChannel channel(engine::kCacheKindImage, {});
    channel.effectFile = U(mask_);
    channel.needsEffect = true;
    engine::CacheChannel* table[] = {&channel};
    engine::MediaDecompressor decompressor(&mixer, table, false);
    ASSERT_EQ(decompressor.DecompressEffect(0, &channel, 0), 1);
    const std::string cache = channel.effectCache.ToUtf8Lossy();
    const std::vector<EngineCommand> list = MaskOverRed(cache, 2000);
    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(mixer.ApplyAction(list[i], 0), 1);
    uint32_t shown = 0;
    for (uint32_t k = 0; k < 2 * fps; ++k) {
      mixer.ComposeFrame(k * 1000 / fps);
      if (MaskShows(mixer.frame().bits)) {
        ASSERT_EQ(shown, k) << "the mask came back at frame " << k;
        ++shown;
      }
    }
    EXPECT_EQ(shown, fps);
    // The screen's cache stays: it is the screen's to delete.
    EXPECT_TRUE(ov::FileExists(channel.effectCache));
    ov::DeleteFile(channel.effectCache);
  }
}

// A decoded mask holds the mask's own pixels, every one where it was: a mask
// of its first column, its last row and a diagonal line, decoded as the
// mixer screen and a render decode it, shows those pixels on and no others.
TEST_F(FileEffect, ADecodedMaskKeepsEveryPixelInPlace) {
  std::vector<uint16_t> lines(size_t(kW) * kH, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      if (x == 0 || y == kH - 1 || x == y) lines[size_t(y) * kW + x] = 0xFFFF;
  const std::string mask = WriteMaskFrames(dir_, "lines.qbt", {lines}, 100);
  engine::CacheClipChannel channel(engine::kCacheKindImage, {});
  channel.effectFile = U(mask);
  channel.needsEffect = true;
  engine::CacheChannel* table[] = {&channel};
  engine::MediaDecompressor decompressor(nullptr, table, false);
  decompressor.SetFrameRate(10);
  ASSERT_EQ(decompressor.DecompressEffect(0, &channel, 0), 1);
  engine::RawFrameCacheSource cache;
  ASSERT_TRUE(cache.Open(channel.effectCache, 1));
  std::unique_ptr<uint8_t[]> frame;
  uint32_t bytes = 0, timeMs = 0;
  ASSERT_TRUE(cache.ReadVideoFrame(&frame, &bytes, &timeMs, 0));
  ASSERT_EQ(bytes, uint32_t(kW * kH * 2));
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const size_t i = size_t(y) * kW + x;
      ASSERT_EQ(frame[2 * i] | frame[2 * i + 1] << 8, lines[i]) << x << "," << y;
    }
  ov::DeleteFile(channel.effectCache);
}

// A mask whose ten frames last an hour each writes ten frames, not ten hours
// of frames, and a 3 s render of it leaves nothing behind, whether it
// succeeds, fails or is cancelled.
TEST_F(FileEffect, ALongMaskCachesItsCodedFramesAndTheRenderDeletesIt) {
  const std::string hours = WriteMask(dir_, "hours.qbt", 10, 3600000);
  const uint64_t frameBytes = uint64_t(kW) * kH * 2;
  {
    engine::CacheClipChannel channel(engine::kCacheKindImage, {});
    channel.effectFile = U(hours);
    channel.needsEffect = true;
    engine::CacheChannel* table[] = {&channel};
    engine::MediaDecompressor decompressor(nullptr, table, false);
    ASSERT_EQ(decompressor.DecompressEffect(0, &channel, 0), 1);
    uint64_t size = 0;
    ov::File f;
    ASSERT_TRUE(f.Open(channel.effectCache, ov::kGenericRead, ov::kShareRead, ov::CreateMode::kOpenExisting));
    ASSERT_TRUE(f.GetSize(&size));
    EXPECT_EQ(size, engine::kRawHeaderBytes + 10 * frameBytes);
    f.Close();
    ov::DeleteFile(channel.effectCache);
  }
  // Succeeded: the cache is at most the ten frames while the render runs.
  {
    auto e = EngineWith(MaskOverRed(hours, 3000));
    ovtest::PulledDmoJob job(e.get(), U(dir_ + "/hours.mp4"));
    job.SetExportParams(Settings(10));
    ASSERT_TRUE(job.Start());
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    uint32_t composed = 0;
    job.PullFrames(frame, [&] {
      ++composed;
      const std::vector<ov::FindData> caches = EffectCaches();
      EXPECT_EQ(caches.size(), 1u);
      if (caches.size() != 1) return false;
      EXPECT_LE(caches[0].size, engine::kRawHeaderBytes + 10 * frameBytes);
      EXPECT_TRUE(MaskShows(reinterpret_cast<const uint16_t*>(frame.data())));
      return true;
    });
    EXPECT_EQ(composed, 30u);
  }
  EXPECT_TRUE(EffectCaches().empty());
  // Failed: an unknown code at 1 s.
  {
    std::vector<EngineCommand> list = MaskOverRed(hours, 3000);
    list.insert(list.end() - 1, Cmd(1000, 77, 0));
    auto e = EngineWith(list);
    auto job = engine::CreateExportJob(e.get(), U(dir_ + "/failed.wav"));
    ASSERT_TRUE(job);
    job->SetExportParams(Settings(10, engine::kCodecNone));
    EXPECT_EQ(job->Encode(), 0);
  }
  EXPECT_TRUE(EffectCaches().empty());
  // Cancelled: the longest mix, ended by a cancel once it reports progress.
  {
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    auto e = EngineWith(MaskOverRed(hours, engine::ActionProcessor::kMaxMixMs));
    std::thread canceller([&] {
      while (reader.Receive(ov::kInfinite).kind != engine::kRenderProgress) {
      }
      EXPECT_EQ(EffectCaches().size(), 1u);
      engine::MixEngine editing(nullptr, nullptr);
      editing.CancelEncoding();
    });
    EXPECT_TRUE(e->Export(U(dir_ + "/cancelled.wav"), Settings(10, engine::kCodecNone)));
    canceller.join();
  }
  EXPECT_TRUE(EffectCaches().empty());
}

// Effect files whose claimed length lies cost what the mix shows: a mask of
// 54,000 frames of 100 ms (1.5 hours) and an MPEG-4 clip of two frames whose
// header claims 49.7 days, each the transition of a 3 s render at 10 fps. The
// effect cache holds at most the 30 frames the mix can show plus one, and
// the transition shows over the mix's frames.
TEST_F(FileEffect, AHostileEffectCostsWhatTheMixShows) {
  const std::string lying = WriteLyingMp4(dir_);
  ASSERT_FALSE(lying.empty());
  ASSERT_GT(engine::ClipDurationMs(U(lying)), 4000000000u);
  const uint64_t frameBytes = uint64_t(kW) * kH * 2;
  const struct {
    const char* name;
    std::string path;
    uint32_t shown;  // mix frames whose picture the effect changes
  } cases[] = {
      {"54,000 frames of 100 ms", WriteMask(dir_, "long.qbt", 54000, 100), 30},
      {"clip claiming 49.7 days", lying, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = EngineWith(MaskOverRed(c.path, 3000));
    ovtest::PulledDmoJob job(e.get(), U(dir_ + "/hostile.mp4"));
    job.SetExportParams(Settings(10));
    ASSERT_TRUE(job.Start());
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    uint32_t composed = 0, changed = 0;
    job.PullFrames(frame, [&] {
      ++composed;
      const std::vector<ov::FindData> caches = EffectCaches();
      EXPECT_LE(caches.size(), 1u);
      if (!caches.empty()) {
        EXPECT_LE(caches[0].size, 31 * frameBytes);
      }
      const uint16_t* f = reinterpret_cast<const uint16_t*>(frame.data());
      changed += !std::all_of(f, f + size_t(kW) * kH, [](uint16_t p) { return p == kRed; });
      return !HasFailure();
    });
    EXPECT_EQ(composed, 30u);
    EXPECT_EQ(changed, c.shown);
    EXPECT_TRUE(EffectCaches().empty());
  }
}

// Live there is no mix end: the cache of an effect, an overlay or a clip
// whose header claims 49.7 days ends at the source's last frame. The clip's
// two frames stand at 0 and 8.192 s (the changed time scale moves the
// second), and the last lasts its sample's 8.192 s: at 10 fps the writer
// composes the 164 frames up to the last one's end and one more that finds
// the clip ended, not a frame per 100 ms of the claimed length.
TEST_F(FileEffect, ACacheEndsAtTheSourcesLastFrame) {
  const std::string lying = WriteLyingMp4(dir_);
  ASSERT_FALSE(lying.empty());
  struct Counting : engine::CacheFrameComposer {
    std::unique_ptr<engine::CacheFrameComposer> real;
    uint32_t composed = 0;
    int ComposeFrame(uint32_t ms) override { return ++composed, real->ComposeFrame(ms); }
    uint16_t* Frame() override { return real->Frame(); }
    bool IsItemLoaded() override { return real->IsItemLoaded(); }
  };
  const uint32_t end = engine::ClipDurationMs(U(lying)) - 1;
  auto counting = std::make_unique<Counting>();
  counting->real = engine::MakeMixerComposer(U(lying), kW, kH, 10, 0, 0, end, engine::kWholePicture);
  ASSERT_TRUE(counting->real);
  Counting* count = counting.get();
  const std::string cache = dir_ + "/lying.raw";
  engine::RawFrameCacheWriter writer(std::move(counting), U(cache), kW, kH, 10, 100, 0, end, 0, 0, 0);
  int p = 0;
  for (int steps = 0; steps < 1000 && p >= 0 && p < 100; ++steps) p = writer.WriteFrame();
  EXPECT_EQ(p, 100);
  EXPECT_LE(count->composed, 165u);
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(engine::ClipDurationMs(U(cache)), 16400u);
}

// An overlay whose header says 4096 x 4096 (a small picture's frames: none
// decodes at that size) is tried once, not once per composed frame, and the
// picture under it shows throughout.
TEST_F(FileEffect, AnOverlayThatCannotDecodeIsTriedOnce) {
  const std::vector<uint8_t> bytes = ovtest::QbtClaiming4096(ovtool::QbtEncodeFile(
      std::vector<std::vector<uint16_t>>(3, std::vector<uint16_t>(size_t(kW) * kH, 0x001F)), kW, kH, 40));
  const std::string overlay = ovtest::WriteBytes(dir_ + "/huge.qbt", bytes);
  // Each source adds its decodes to the count when it goes.
  struct Counted : media::QbtSource {
    uint32_t* total = nullptr;
    ~Counted() override { *total += decodes(); }
  };
  uint32_t decodes = 0, opened = 0;
  {
    engine::VideoMixer mixer(kW, kH, 25, 0);
    mixer.SetSourceOpener([&](const ov::String& path, uint32_t mode) -> std::unique_ptr<media::DecoderSource> {
      if (!path.EndsWithNoCase(u".qbt")) return engine::OpenVideoSource(path, &mixer, -1, mode);
      auto qbt = std::make_unique<Counted>();
      qbt->total = &decodes;
      if (!qbt->Open(path, mode)) return nullptr;
      ++opened;
      return qbt;
    });
    EngineCommand layer = Cmd(0, engine::CMD_LOAD_IMAGE, 16, overlay);
    layer.param1 = int32_t(engine::kKeyColour);
    for (const EngineCommand& c : {Cmd(0, engine::CMD_LOAD, 16, red_), Cmd(0, engine::CMD_PLAY, 16), layer}) {
      ASSERT_EQ(mixer.ApplyAction(c, 0), 1);
    }
    for (uint32_t k = 0; k < 75; ++k) {
      mixer.ComposeFrame(k * 40);
      const uint16_t* f = mixer.frame().bits;
      ASSERT_TRUE(std::all_of(f, f + size_t(kW) * kH, [](uint16_t p) { return p == kRed; })) << "frame " << k;
    }
  }
  EXPECT_EQ(opened, 1u);
  EXPECT_EQ(decodes, 1u);
}

}  // namespace
