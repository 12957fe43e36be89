// Decoding to cache: which caches a mix needs, writing them whole, the
// progress, failures and a cancel in the middle of an item.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/media_decompressor.h"
#include "engine/picture565.h"
#include "engine/raw_frame_cache_format.h"
#include "engine/raw_frame_cache_source.h"
#include "engine/video_mixer.h"
#include "media/wav_source.h"
#include "platform/os/event.h"
#include "platform/gfx/bitmap.h"
#include "platform/imaging/image.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/hostile_effects.h"
#include "tests/support/test_paths.h"
#include "tools/qbt_encoder.h"

namespace {

using engine::MediaDecompressor;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }
bool Exists(const ov::String& path) { return ov::GetFileAttributes(path) != ov::kInvalidAttributes; }

struct TestClip {
  ov::String source, overlay;
  int32_t cutStart = 0, cutEnd = 0;
  ov::String picture, picture2, audio, overlayCache, text, textCache;
};

TestClip Clip(const ov::String& source, int32_t cut_start = 0, int32_t cut_end = 0) {
  TestClip c;
  c.source = source;
  c.cutStart = cut_start;
  c.cutEnd = cut_end;
  return c;
}

// One channel of a mix as the channel element answers: a cache is needed
// while its name is empty (sound only for a clip cut at its start).
class TestChannel : public engine::CacheChannel {
 public:
  TestChannel(int32_t kind, std::vector<TestClip> clips) : kind_(kind), clips_(std::move(clips)) {}
  int32_t GetKind() const override { return kind_; }
  int ClipCount() const override { return static_cast<int>(clips_.size()); }
  ov::String GetClipFile(int i) const override { return clips_[size_t(i)].source; }
  ov::String GetClipOverlayFile(int i) const override { return clips_[size_t(i)].overlay; }
  ov::String GetEffectFile() const override { return ov::String(); }
  ov::String GetClipTextDescriptor(int i) const override { return clips_[size_t(i)].text; }
  int32_t GetClipDisplayTime(int) const override { return 0; }
  int GetClipCutPoints(int i, int32_t* start, int32_t* end) const override {
    *start = clips_[size_t(i)].cutStart;
    *end = clips_[size_t(i)].cutEnd;
    return 1;
  }
  uint32_t GetClipCropRect(int) const override { return 0x00FF00FF; }
  bool ClipNeedsAudioCache(int i) const override {
    const TestClip& c = clips_[size_t(i)];
    return (kind_ == engine::kCacheKindAudio || kind_ == engine::kCacheKindVideo) && c.cutStart != 0 &&
           c.audio.IsEmpty();
  }
  bool ClipNeedsPictureCache(int i, bool second) const override {
    const TestClip& c = clips_[size_t(i)];
    return (kind_ == engine::kCacheKindImage || kind_ == engine::kCacheKindVideo) &&
           (second ? c.picture2 : c.picture).IsEmpty();
  }
  bool ClipNeedsOverlayCache(int i) const override {
    const TestClip& c = clips_[size_t(i)];
    return !c.overlay.IsEmpty() && c.overlayCache.IsEmpty();
  }
  bool NeedsEffectCache() const override { return false; }
  int SetClipCache(int i, const ov::String& name, int32_t kind) override {
    TestClip& c = clips_[size_t(i)];
    (kind == engine::kCacheKindAudio ? c.audio : kind == engine::kCacheKindText ? c.textCache : c.picture) = name;
    return 1;
  }
  int SetClipCache2(int i, const ov::String& name, int32_t) override {
    clips_[size_t(i)].picture2 = name;
    return 1;
  }
  int SetClipOverlayCache(int i, const ov::String& name, int32_t) override {
    clips_[size_t(i)].overlayCache = name;
    return 1;
  }
  int SetEffectCache(const ov::String&, int32_t) override { return 1; }
  TestClip& clip(int i) { return clips_[size_t(i)]; }

 private:
  int32_t kind_;
  std::vector<TestClip> clips_;
};

struct Progress : engine::DecodeProgress {
  void Item(int n, int total) override { items.push_back({n, total}); }
  void Percent(int p) override {
    percents.push_back(p);
    if (cancel_at_item != 0 && int(items.size()) >= cancel_at_item && p > 0) {
      ov::Event e;
      e.Create(true, false, ov::String(engine::kCancelDecompressionEvent));
      e.Set();
    }
  }
  std::vector<std::pair<int, int>> items;
  std::vector<int> percents;
  int cancel_at_item = 0;
};

// A ".raw" cache of `frames` 176 x 144 frames of 100 ms, frame k filled
// with the value k * 997 + 5.
void WriteRawClip(const std::string& path, int frames) {
  engine::RawFrameHeader h;
  h.width = 176;
  h.height = 144;
  h.frameDuration = 100;
  std::vector<uint8_t> bytes(engine::kRawHeaderBytes);
  h.Serialize(bytes.data());
  for (int k = 0; k < frames; ++k) {
    const uint16_t v = static_cast<uint16_t>(k * 997 + 5);
    for (uint32_t p = 0; p < h.RowPixels() * h.height; ++p) {
      bytes.push_back(uint8_t(v & 0xFF));
      bytes.push_back(uint8_t(v >> 8));
    }
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The frames of a ".raw" cache, each as its first pixel and whether every
// pixel of the frame equals it.
std::vector<std::pair<uint16_t, bool>> RawFrames(const ov::String& path) {
  std::vector<std::pair<uint16_t, bool>> out;
  engine::RawFrameCacheSource source;
  if (!source.Open(path, 1)) return out;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t bytes = 0, time = 0;
  while (source.ReadVideoFrame(&buffer, &bytes, &time, 0)) {
    std::vector<uint16_t> px(bytes / 2);
    std::memcpy(px.data(), buffer.get(), px.size() * 2);
    bool same = true;
    for (uint16_t v : px) same &= v == px[0];
    out.push_back({px.empty() ? uint16_t(0) : px[0], same});
  }
  return out;
}

class Decompressor : public ::testing::Test {
 protected:
  Decompressor() : dir_(ovtest::ScratchDir()) {}
  // A decompressor over `channels` writing into the scratch folder.
  std::unique_ptr<MediaDecompressor> Make(std::vector<engine::CacheChannel*>* channels, Progress* progress = nullptr) {
    auto d = std::make_unique<MediaDecompressor>(nullptr, *channels, false, progress);
    d->SetFolder(U(dir_ + "/"));
    return d;
  }
  std::string dir_;
};

TEST_F(Decompressor, NothingToDoWritesNothing) {
  // An uncut sound plays from its file; a picture whose cache exists.
  TestChannel sound(engine::kCacheKindAudio, {Clip(U(ovtest::FixturePath("engine_22k_stereo.wav")))});
  TestChannel photo(engine::kCacheKindImage, {Clip(U(ovtest::FixturePath("gfx_photo.jpg")))});
  photo.clip(0).picture = U(dir_ + "/already.raw");
  std::vector<engine::CacheChannel*> channels = {&sound, nullptr, &photo};
  auto d = Make(&channels);
  EXPECT_EQ(d->CountWork(), 0);
  EXPECT_EQ(d->DecompressAll(), 1);
  EXPECT_FALSE(Exists(U(dir_ + "/audio0.qvs")));
}

TEST_F(Decompressor, AWavCutAtItsStartCachesToItsEnd) {
  const ov::String source = U(ovtest::FixturePath("engine_22k_stereo.wav"));
  media::WavSource in;
  ASSERT_TRUE(in.Open(source, 0));
  const uint32_t length = in.GetDuration();  // 2000 ms
  TestChannel empty(engine::kCacheKindEmpty, {});
  TestChannel sound(engine::kCacheKindAudio, {Clip(source, 500, 0)});
  std::vector<engine::CacheChannel*> channels = {&empty, &sound};
  Progress progress;
  auto d = Make(&channels, &progress);
  d->SetIndexBase(3);
  EXPECT_EQ(d->CountWork(), 1);
  ASSERT_EQ(d->DecompressAll(), 1);
  const ov::String cache = U(dir_ + "/audio4.qvs");
  EXPECT_EQ(std::u16string(sound.clip(0).audio.View()), std::u16string(cache.View()));
  media::WavSource out;
  ASSERT_TRUE(out.Open(cache, 0));
  EXPECT_EQ(out.sampleRate, 11025u);
  EXPECT_NEAR(double(out.GetDuration()), double(length - 500), 10.0);
  EXPECT_EQ(progress.items, (std::vector<std::pair<int, int>>{{1, 1}}));
  ASSERT_FALSE(progress.percents.empty());
  for (size_t i = 1; i < progress.percents.size(); ++i) EXPECT_GE(progress.percents[i], progress.percents[i - 1]);
  EXPECT_EQ(progress.percents.back(), 100);
}

TEST_F(Decompressor, AnUncutRawClipCachesEveryFrame) {
  const std::string clip = dir_ + "/clip.raw";
  WriteRawClip(clip, 7);
  // Uncut: every frame. Cut between frame times (650 is not a whole number
  // of frame periods, so the writer's percentage passes 100 without landing
  // on it and the run still ends): every frame that starts before the cut,
  // the last one included. Each source frame is cached once, in order.
  struct Case {
    int32_t cutEnd;
    size_t frames;
  } cases[] = {{0, 7}, {650, 7}, {600, 6}, {550, 6}};
  for (const Case& c : cases) {
    TestChannel video(engine::kCacheKindVideo, {Clip(U(clip), 0, c.cutEnd)});
    std::vector<engine::CacheChannel*> channels = {&video};
    auto d = Make(&channels);
    ASSERT_EQ(d->DecompressAll(), 1) << c.cutEnd;
    std::vector<std::pair<uint16_t, bool>> want;
    for (size_t k = 0; k < c.frames; ++k) want.push_back({uint16_t(k * 997 + 5), true});
    EXPECT_EQ(RawFrames(video.clip(0).picture), want) << c.cutEnd;
  }
}

TEST_F(Decompressor, ABrokenClipFailsAndLeavesNoCache) {
  const std::string bad = dir_ + "/bad.jpg";
  std::ofstream(bad) << "not a picture";
  TestChannel photo(engine::kCacheKindImage, {Clip(U(ovtest::FixturePath("gfx_photo.jpg"))), Clip(U(bad))});
  std::vector<engine::CacheChannel*> channels = {&photo};
  auto d = Make(&channels);
  EXPECT_EQ(d->DecompressAll(), 0);
  EXPECT_FALSE(photo.clip(0).picture.IsEmpty());
  EXPECT_TRUE(photo.clip(1).picture.IsEmpty());
  EXPECT_FALSE(Exists(U(dir_ + "/image0-1-0.raw")));
  // Two pictures of one channel get their own names.
  EXPECT_EQ(std::u16string(photo.clip(0).picture.View()), std::u16string(U(dir_ + "/image0-0-0.raw").View()));
  // The failure names the clip at fault, also a sound of zero bytes cut at
  // its start.
  EXPECT_EQ(std::u16string(d->failedFile().View()), std::u16string(U(bad).View()));
  const std::string empty = dir_ + "/empty.wav";
  std::ofstream(empty).flush();
  TestChannel sound(engine::kCacheKindAudio, {Clip(U(empty), 10, 0)});
  std::vector<engine::CacheChannel*> one = {&sound};
  auto e = Make(&one);
  EXPECT_EQ(e->DecompressAll(), 0);
  EXPECT_EQ(std::u16string(e->failedFile().View()), std::u16string(U(empty).View()));
  // Neither is a cache that could not be written.
  EXPECT_EQ(d->failedWriteError(), 0u);
  EXPECT_EQ(e->failedWriteError(), 0u);
}

// A cache that cannot be written (the file-size limit standing in for a
// full disk) fails its clip with the write's error and leaves no part of
// it; the next run without the limit writes it and gives no error.
TEST_F(Decompressor, ACacheThatCannotBeWrittenGivesTheWriteErrorAndLeavesNothing) {
  struct Case {
    int32_t kind;
    const char* fixture;
    int32_t cut_start;
    const char* cache;
  } cases[] = {{engine::kCacheKindVideo, "media_h263_10fps.3gp", 0, "video0-0.raw"},
               {engine::kCacheKindAudio, "engine_22k_stereo.wav", 10, "audio0.qvs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ov::String source = U(ovtest::FixturePath(c.fixture));
    TestChannel ch(c.kind, {Clip(source, c.cut_start)});
    std::vector<engine::CacheChannel*> channels = {&ch};
    auto d = Make(&channels);
    int result = 0;
    {
      ovtest::ScopedFileSizeLimit limit(4096);
      ASSERT_TRUE(limit.ok());
      result = d->DecompressAll();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::u16string(d->failedFile().View()), std::u16string(source.View()));
    EXPECT_EQ(d->failedWriteError(), ov::kErrorFileTooLarge);
    EXPECT_FALSE(Exists(U(dir_ + "/" + c.cache)));
    EXPECT_EQ(d->CountWork(), 1);
    EXPECT_EQ(d->DecompressAll(), 1);
    EXPECT_EQ(d->failedWriteError(), 0u);
    EXPECT_TRUE(Exists(U(dir_ + "/" + c.cache)));
  }
}

TEST_F(Decompressor, ACancelStopsTheItemKeepsEarlierOnesAndTheNextRunStartsAfresh) {
  TestChannel photo(engine::kCacheKindImage, {Clip(U(ovtest::FixturePath("gfx_photo.jpg")))});
  TestChannel sound(engine::kCacheKindAudio, {Clip(U(ovtest::FixturePath("engine_22k_stereo.wav")), 10, 0)});
  std::vector<engine::CacheChannel*> channels = {&photo, &sound};
  Progress progress;
  progress.cancel_at_item = 2;  // the sound's progress
  auto d = Make(&channels, &progress);
  EXPECT_EQ(d->DecompressAll(), 0);
  EXPECT_TRUE(d->cancelled());
  EXPECT_TRUE(d->failedFile().IsEmpty());  // a cancel names no clip
  EXPECT_FALSE(photo.clip(0).picture.IsEmpty());
  EXPECT_TRUE(sound.clip(0).audio.IsEmpty());
  EXPECT_FALSE(Exists(U(dir_ + "/audio1.qvs")));
  d.reset();
  // The cancel was taken: the next run writes the sound whole.
  auto again = Make(&channels);
  EXPECT_EQ(again->CountWork(), 1);
  EXPECT_EQ(again->DecompressAll(), 1);
  EXPECT_FALSE(sound.clip(0).audio.IsEmpty());
}

// The frames a 176 x 144 mix at 10 frames/s composes at 0, 100, ... ms of
// a grey photo under `overlay`: replayed, the layer comes from `cache` as a
// take's replay loads it; live, from the overlay file itself.
std::vector<std::vector<uint16_t>> ComposedUnderOverlay(const ov::String& photo, const ov::String& overlay,
                                                        const ov::String& cache, bool replaying,
                                                        const std::vector<uint32_t>& times) {
  engine::VideoMixer mixer(176, 144, 10, 0);
  engine::EngineCommand c;
  c.type = engine::CMD_LOAD;
  c.channel = engine::kFirstVideoChannel;
  c.path = photo;
  c.param1 = -1;
  EXPECT_EQ(mixer.ApplyAction(c, replaying), 1);
  c.type = engine::CMD_LOAD_IMAGE;
  c.path = overlay;
  c.altPath = cache;
  c.param1 = static_cast<int32_t>(engine::kKeyColour);
  EXPECT_EQ(mixer.ApplyAction(c, replaying), 1);
  c.type = engine::CMD_PLAY;
  c.path = c.altPath = ov::String();
  c.param1 = 0;
  mixer.ApplyAction(c, replaying);
  std::vector<std::vector<uint16_t>> out;
  for (uint32_t t : times) {
    std::lock_guard<std::recursive_mutex> lock(mixer.mutex());
    mixer.ComposeFrame(t);
    std::vector<uint16_t>& f = out.emplace_back();
    for (int32_t y = 0; y < 144; ++y) f.insert(f.end(), mixer.frame().Row(y), mixer.frame().Row(y) + 176);
  }
  return out;
}

std::vector<std::vector<uint16_t>> ComposedUnderOverlay(const ov::String& photo, const ov::String& overlay,
                                                        const ov::String& cache, bool replaying, int frames) {
  std::vector<uint32_t> times;
  for (int k = 0; k < frames; ++k) times.push_back(static_cast<uint32_t>(k * 100));
  return ComposedUnderOverlay(photo, overlay, cache, replaying, times);
}

// The squared difference of one colour plane (0 red, 1 green, 2 blue, in
// the plane's own 5 or 6 bits) between two frames, summed.
int64_t PlaneDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int plane) {
  const int shift = plane == 0 ? 11 : plane == 1 ? 5 : 0, mask = plane == 1 ? 0x3F : 0x1F;
  int64_t sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int d = (a[i] >> shift & mask) - (b[i] >> shift & mask);
    sum += d * d;
  }
  return sum;
}

// An overlay video moves in a take's replay as it does live: its cache holds
// every frame over the video's length, and the replayed layer loops it in
// step with the file (three loops of a 1 s video here), in all three colour
// planes. A picture overlay stays one still frame.
TEST_F(Decompressor, AnOverlayVideoIsCachedMovingAndReplaysAsItPlaysLive) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  // On the key colour, a yellow square moving right and a cyan one moving
  // down, ten frames at 10 frames/s.
  const std::string overlay = dir_ + "/moving.mp4";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i color=c=0xFF00FF:s=176x144:r=10:d=1 -f lavfi -i color=c=0xFFFF00:s=24x24 "
      "-f lavfi -i color=c=0x00FFFF:s=16x16 -filter_complex "
      "\"[0][1]overlay=x='8+n*14':y=20:shortest=1[a];[a][2]overlay=x=120:y='4+n*12':shortest=1\" "
      "-c:v mpeg4 -q:v 1 -g 10 -an " + overlay;
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string photo = dir_ + "/grey.png";
  gfx::HBitmap grey = gfx::CreateBitmap565(176, 144);
  ASSERT_TRUE(grey);
  for (int32_t y = 0; y < 144; ++y)
    for (int32_t x = 0; x < 176; ++x) grey->bits()[y * grey->stride() + x] = 0x8410;
  ASSERT_TRUE(imaging::WritePng(photo, *grey));
  TestClip clip = Clip(U(photo));
  clip.overlay = U(overlay);
  TestClip still = Clip(U(photo));
  still.overlay = U(photo);
  TestChannel channel(engine::kCacheKindImage, {clip, still});
  std::vector<engine::CacheChannel*> channels = {&channel};
  auto d = Make(&channels);
  ASSERT_EQ(d->DecompressAll(), 1);
  ASSERT_FALSE(channel.clip(0).overlayCache.IsEmpty());
  EXPECT_EQ(RawFrames(channel.clip(0).overlayCache).size(), 10u);
  EXPECT_EQ(RawFrames(channel.clip(1).overlayCache).size(), 1u);

  constexpr int kFrames = 30;
  const auto live = ComposedUnderOverlay(U(photo), U(overlay), channel.clip(0).overlayCache, false, kFrames);
  const auto replayed = ComposedUnderOverlay(U(photo), U(overlay), channel.clip(0).overlayCache, true, kFrames);
  ASSERT_EQ(live.size(), size_t{kFrames});
  ASSERT_EQ(replayed.size(), size_t{kFrames});
  // Replayed frame k shows the overlay's frame k mod 10, as live frame k
  // does: in each plane it is nearer live frame k than any other frame of
  // the loop. (The cache's keyed edges differ from the live keying by a
  // pixel here and there, so the frames are alike, not equal.)
  for (int k = 0; k < kFrames; ++k) {
    for (int plane = 0; plane < 3; ++plane) {
      const int64_t own = PlaneDifference(replayed[size_t(k)], live[size_t(k)], plane);
      for (int j = 0; j < 10; ++j) {
        if (j == k % 10) continue;
        EXPECT_LT(2 * own, PlaneDifference(replayed[size_t(k)], live[size_t(j)], plane))
            << "frame " << k << " against the overlay's frame " << j << ", plane " << plane;
      }
    }
  }
}

// An overlay animation whose coded frames claim long durations caches one
// frame per coded frame, never one per composed frame over the claimed
// length: two 9 x 7 frames of an hour each (or of 2^32 - 1 ms, which makes
// its first frame a still) write at most two frames, and a picture one.
TEST_F(Decompressor, AnOverlayCachesItsCodedFramesNotItsClaimedLength) {
  const std::vector<uint16_t> blue(9 * 7, 0x001F), green(9 * 7, 0x07E0);
  const uint64_t frame_bytes = 176 * 144 * 2;
  const struct {
    const char* name;
    uint32_t duration_ms;
    size_t frames;
  } cases[] = {{"hours.qbt", 3600000, 2}, {"forever.qbt", 0xFFFFFFFFu, 1}, {"tenth.qbt", 100, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string overlay =
        ovtest::WriteBytes(dir_ + "/" + c.name, ovtool::QbtEncodeFile({blue, green}, 9, 7, c.duration_ms));
    TestClip clip = Clip(U(ovtest::FixturePath("gfx_photo.jpg")));
    clip.overlay = U(overlay);
    TestChannel channel(engine::kCacheKindImage, {clip});
    std::vector<engine::CacheChannel*> channels = {&channel};
    auto d = Make(&channels);
    {
      // A cache that grew by the claimed length would meet this limit long
      // before it filled the disk.
      ovtest::ScopedFileSizeLimit limit(engine::kRawHeaderBytes + 8 * frame_bytes);
      ASSERT_TRUE(limit.ok());
      ASSERT_EQ(d->DecompressAll(), 1);
    }
    const ov::String cache = channel.clip(0).overlayCache;
    ASSERT_FALSE(cache.IsEmpty());
    EXPECT_EQ(RawFrames(cache).size(), c.frames);
    ov::File f;
    uint64_t size = 0;
    ASSERT_TRUE(f.Open(cache, ov::kGenericRead, ov::kShareRead, ov::CreateMode::kOpenExisting));
    ASSERT_TRUE(f.GetSize(&size));
    EXPECT_EQ(size, engine::kRawHeaderBytes + c.frames * frame_bytes);
  }
}

// An overlay animation whose frames outlast the composed frame (four frames
// of 250 ms at 10 frames/s) caches its four frames, and the replayed layer
// shows each for its own 250 ms as the live one does, in all three planes,
// over three loops.
TEST_F(Decompressor, AnOverlayOfLongFramesReplaysEachForItsDuration) {
  std::vector<std::vector<uint16_t>> frames;
  for (uint16_t colour : {uint16_t(0x001F), uint16_t(0x07E0), uint16_t(0xF800), uint16_t(0xFFE0)}) {
    std::vector<uint16_t> f(176 * 144, 0xF81F);  // the key colour around a square
    for (int y = 40; y < 100; ++y)
      for (int x = 50; x < 120; ++x) f[size_t(y) * 176 + size_t(x)] = colour;
    frames.push_back(std::move(f));
  }
  const std::string overlay = ovtest::WriteBytes(dir_ + "/quarters.qbt", ovtool::QbtEncodeFile(frames, 176, 144, 250));
  const std::string photo = ovtest::FixturePath("gfx_photo.jpg");
  TestClip clip = Clip(U(photo));
  clip.overlay = U(overlay);
  TestChannel channel(engine::kCacheKindImage, {clip});
  std::vector<engine::CacheChannel*> channels = {&channel};
  auto d = Make(&channels);
  ASSERT_EQ(d->DecompressAll(), 1);
  const ov::String cache = channel.clip(0).overlayCache;
  ASSERT_EQ(RawFrames(cache).size(), 4u);
  constexpr int kFrames = 30;
  const auto live = ComposedUnderOverlay(U(photo), U(overlay), cache, false, kFrames);
  const auto replayed = ComposedUnderOverlay(U(photo), U(overlay), cache, true, kFrames);
  ASSERT_EQ(replayed.size(), size_t{kFrames});
  for (int k = 0; k < kFrames; ++k) {
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_EQ(PlaneDifference(replayed[size_t(k)], live[size_t(k)], plane), 0) << "frame " << k << ", plane " << plane;
    }
  }
}

// Two frames of an MPEG-4 movie, `size` pixels, from `filter`: one shown
// for an hour, the next for a second.
std::string WriteHoursMovie(const std::string& path, const std::string& filter) {
  const std::string make = "ffmpeg -v error -y -f lavfi -i \"" + filter +
                           ",format=yuv420p\" -frames:v 2 -vf \"setpts=N*3600/TB\" -fps_mode passthrough "
                           "-c:v mpeg4 -q:v 2 -video_track_timescale 1000 " + path;
  return std::system(make.c_str()) == 0 ? path : std::string();
}

// A movie whose two samples claim an hour and a second caches its two coded
// frames, whichever cache it goes to (a clip's overlay, a video clip, the
// channel's effect): the frames and bytes each cache writes follow the
// file's coded frames, and each frame keeps its own duration.
TEST_F(Decompressor, AMovieWhoseFewSamplesClaimHoursCachesItsCodedFrames) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string movie = WriteHoursMovie(dir_ + "/hours.mp4", "color=c=blue:s=32x32:r=1");
  ASSERT_FALSE(movie.empty());
  ASSERT_EQ(engine::ClipDurationMs(U(movie)), 3601000u);
  const uint64_t frame_bytes = 176 * 144 * 2;
  TestClip overlaid = Clip(U(ovtest::FixturePath("gfx_photo.jpg")));
  overlaid.overlay = U(movie);
  TestChannel overlay_channel(engine::kCacheKindImage, {overlaid});
  TestChannel video_channel(engine::kCacheKindVideo, {Clip(U(movie))});
  engine::CacheClipChannel effect_channel(engine::kCacheKindImage, {});
  effect_channel.effectFile = U(movie);
  effect_channel.needsEffect = true;
  const struct {
    const char* kind;
    engine::CacheChannel* channel;
    std::function<ov::String()> cache;
  } cases[] = {
      {"overlay", &overlay_channel, [&] { return overlay_channel.clip(0).overlayCache; }},
      {"video", &video_channel, [&] { return video_channel.clip(0).picture; }},
      {"effect", &effect_channel, [&] { return effect_channel.effectCache; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<engine::CacheChannel*> channels = {c.channel};
    auto d = Make(&channels);
    {
      // An hour of composed frames would meet this limit after eight.
      ovtest::ScopedFileSizeLimit limit(engine::kRawHeaderBytes + 8 * frame_bytes);
      ASSERT_TRUE(limit.ok());
      ASSERT_EQ(d->DecompressAll(), 1);
    }
    const ov::String cache = c.cache();
    ASSERT_FALSE(cache.IsEmpty());
    uint64_t size = 0;
    ov::File f;
    ASSERT_TRUE(f.Open(cache, ov::kGenericRead, ov::kShareRead, ov::CreateMode::kOpenExisting));
    ASSERT_TRUE(f.GetSize(&size));
    EXPECT_EQ(size, engine::kRawHeaderBytes + 2 * frame_bytes + engine::RawTableBytes(2));
    engine::RawFrameCacheSource source;
    ASSERT_TRUE(source.Open(cache, 1));
    std::vector<uint32_t> times;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t bytes = 0, time = 0;
    while (times.size() < 10 && source.ReadVideoFrame(&buffer, &bytes, &time, 0)) times.push_back(time);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 3600000}));
    EXPECT_EQ(source.ClipEndTicks(), int64_t(3601000) * 10000);
    // Read as a file, the cache lasts as long as the movie.
    EXPECT_EQ(engine::ClipDurationMs(cache), 3601000u);
  }
}

// An overlay movie whose frames outlast the composed frame replays each at
// its own time as the live layer shows it, in all three planes: frames of
// 500 ms over three loops of 3 s, and frames of an hour and a second at
// the times around the change and the loop.
TEST_F(Decompressor, AMovieOverlayOfLongFramesReplaysEachAtItsTime) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string halves = dir_ + "/halves.mp4";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i color=c=0xFF00FF:s=176x144:r=2:d=3 -f lavfi -i color=c=0x00FFFF:s=24x24 "
      "-filter_complex \"[0][1]overlay=x='8+n*20':y=40:shortest=1\" -c:v mpeg4 -q:v 1 -r 2 -an " + halves;
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Blue, then yellow.
  const std::string hours =
      WriteHoursMovie(dir_ + "/hours-two.mp4", "color=c=blue:s=32x32:r=1,drawbox=c=yellow:t=fill:enable=eq(n\\,1)");
  ASSERT_FALSE(hours.empty());
  std::vector<uint32_t> every_100ms;
  for (uint32_t t = 0; t < 9000; t += 100) every_100ms.push_back(t);
  const struct {
    std::string overlay;
    size_t frames;
    std::vector<uint32_t> times;
    size_t second;  // the first of `times` that shows the second frame
  } cases[] = {
      {halves, 6, every_100ms, 5},
      {hours, 2, {0, 100, 1800000, 3599900, 3600000, 3600900, 3601000, 3601100, 5000000, 7202000}, 4},
  };
  const std::string photo = ovtest::FixturePath("gfx_photo.jpg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlay);
    TestClip clip = Clip(U(photo));
    clip.overlay = U(c.overlay);
    TestChannel channel(engine::kCacheKindImage, {clip});
    std::vector<engine::CacheChannel*> channels = {&channel};
    auto d = Make(&channels);
    ASSERT_EQ(d->DecompressAll(), 1);
    const ov::String cache = channel.clip(0).overlayCache;
    ASSERT_EQ(RawFrames(cache).size(), c.frames);
    const auto live = ComposedUnderOverlay(U(photo), U(c.overlay), cache, false, c.times);
    const auto replayed = ComposedUnderOverlay(U(photo), U(c.overlay), cache, true, c.times);
    ASSERT_EQ(replayed.size(), c.times.size());
    ASSERT_NE(live[0], live[c.second]);
    // Replayed at each time, the picture is nearer the live one of that time
    // than any live picture that differs from it in that plane. (The cache's
    // keyed edges differ from the live keying by a pixel here and there.)
    for (size_t k = 0; k < c.times.size(); ++k) {
      for (int plane = 0; plane < 3; ++plane) {
        const int64_t own = PlaneDifference(replayed[k], live[k], plane);
        for (size_t j = 0; j < c.times.size(); ++j) {
          if (PlaneDifference(live[j], live[k], plane) == 0) continue;
          EXPECT_LT(2 * own, PlaneDifference(replayed[k], live[j], plane))
              << "at " << c.times[k] << " ms against the live picture at " << c.times[j] << " ms, plane " << plane;
        }
      }
    }
  }
}

TEST(ClipDuration, FromTheSourceOfEachKind) {
  EXPECT_EQ(engine::ClipDurationMs(U(ovtest::FixturePath("engine_22k_stereo.wav"))), 2000u);
  const std::string raw = ovtest::ScratchDir() + "/d.raw";
  WriteRawClip(raw, 5);
  EXPECT_EQ(engine::ClipDurationMs(U(raw)), 500u);
  EXPECT_EQ(engine::ClipDurationMs(U("/nonexistent.wav")), 0u);
}

}  // namespace

namespace {

TEST(CacheClipChannel, NamesGoBackOnlyToTheClipsTheyWereMadeFrom) {
  TestChannel screen(engine::kCacheKindImage, {Clip(U("/a.jpg")), Clip(U("/b.jpg"))});
  engine::CacheClipChannel copy = engine::CacheClipChannel::CopyOf(screen);
  EXPECT_TRUE(copy.ClipNeedsPictureCache(1, false));
  copy.SetClipCache(0, U("/t/image0-0-0.raw"), engine::kCacheKindImage);
  copy.SetClipCache(1, U("/t/image0-1-0.raw"), engine::kCacheKindImage);
  EXPECT_FALSE(copy.ClipNeedsPictureCache(1, false));
  screen.clip(1).source = U("/other.jpg");  // changed while decoding
  EXPECT_EQ(copy.CopyNamesTo(&screen), 1);
  EXPECT_EQ(std::u16string(screen.clip(0).picture.View()), u"/t/image0-0-0.raw");
  EXPECT_TRUE(screen.clip(1).picture.IsEmpty());
}

}  // namespace
