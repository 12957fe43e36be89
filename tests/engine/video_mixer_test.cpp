// The video mixer driven by synthetic sources on a virtual clock: letterbox,
// crop, z-order, companions, hold, loop, pause and resume, effects by command.
#include "engine/video_mixer.h"

#include "engine/audio_mixer.h"
#include "engine/raw_frame_cache_format.h"
#include "media/wmv_dmo_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/imaging/image.h"
#include "tests/engine/ramp_wav.h"
#include "tests/support/md5.h"
#include "tests/support/test_paths.h"

namespace {

using engine::EngineCommand;

constexpr int32_t kW = 64, kH = 48;
constexpr uint32_t kFps = 10;

uint16_t Rgb(int r, int g, int b) { return uint16_t(r << 11 | g << 5 | b); }

// Frames of `w` x `h` every `duration` ms (-1: a still), `count` of them.
// Pixel (x, y) of frame k: red from x, green from y, blue from k; a white
// marker in the top-left corner shows orientation. Bottom-up sources store
// the same picture with its rows reversed.
struct Synthetic : media::DecoderSource {
  // How the frames' durations are told: in the format (a cache clip), by
  // the container's sample durations (a movie), or not at all (a movie
  // whose container gives none).
  enum class Kind { kCache, kMovie, kBareMovie };
  int32_t w, h;
  int32_t duration;
  uint32_t count;
  bool bottomUp;
  bool whiteKey = false;  // the format names white as its colour key
  Kind kind = Kind::kCache;
  // Frames of 1001/30000 s (29.97 fps) from the sample table, which start
  // between milliseconds, in place of `duration`.
  bool ntsc = false;
  // The read lets through a frame that starts at the end mark (the mark
  // ends the clip only past it).
  bool looseMark = false;
  uint32_t nextIndex = 0;
  int* reads;
  Synthetic(int32_t w_, int32_t h_, int32_t d, uint32_t n, bool up, int* r)
      : w(w_), h(h_), duration(d), count(n), bottomUp(up), reads(r) {}
  static uint16_t Pixel(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t k) {
    if (x < w / 4 && y < h / 4) return 0xFFFF;
    return Rgb(x * 31 / w, y * 63 / h, int(k * 3 % 32));
  }
  // Frame k's start in ticks of 100 ns.
  int64_t StartTicks(uint32_t k) const {
    return ntsc ? int64_t(k) * 1001 * 10000000 / 30000 : int64_t(k) * duration * 10000;
  }
  bool Seek(uint32_t t) override {
    nextIndex = ntsc ? uint32_t((uint64_t{t} * 30 + 1000) / 1001) : duration > 0 ? t / uint32_t(duration) : 0;
    return true;
  }
  bool Rewind() override { return Seek(0); }
  bool GetFormat(media::MediaFormat* f) override {
    *f = media::MediaFormat{};
    f->width = uint32_t(w);
    f->height = uint32_t(h);
    f->frameDurationMs = duration < 0 ? 0xFFFFFFFFu : kind == Kind::kCache ? uint32_t(duration) : 0;
    f->hasColourKey = whiteKey ? 1 : 0;
    f->colourKey = whiteKey ? 0x00FFFFFF : 0;
    return true;
  }
  bool ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t* timeMs, uint32_t) override {
    buffer->reset();
    ++*reads;
    const uint32_t k = nextIndex;
    if (k >= count) return false;
    const auto startMs = uint32_t(StartTicks(k) / 10000);
    if (duration > 0 && endMark != 0 && (looseMark ? startMs > endMark : startMs >= endMark)) return false;
    ++nextIndex;
    buffer->reset(new uint8_t[size_t(w) * size_t(h) * 2]);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = Pixel(x, y, w, h, k);
        const int32_t row = bottomUp ? h - 1 - y : y;
        (*buffer)[size_t(row * w + x) * 2] = uint8_t(v);
        (*buffer)[size_t(row * w + x) * 2 + 1] = uint8_t(v >> 8);
      }
    *bytes = uint32_t(w * h * 2);
    *timeMs = duration > 0 ? startMs : 0;
    return true;
  }
  // A movie's last sample lasts half the others (a clip cut between two
  // frames): its end is not where the frame period would put it. The
  // 29.97 fps movie's frames all last 1001/30000 s.
  int64_t FrameEndTicks() override {
    if (kind != Kind::kMovie || nextIndex == 0) return -1;
    if (ntsc) return StartTicks(nextIndex);
    const int64_t ms = int64_t(nextIndex) * duration - (nextIndex >= count ? duration / 2 : 0);
    return ms * 10000;
  }
  // A movie's sample table tells its end before the frames are read.
  int64_t ClipEndTicks() override {
    if (kind != Kind::kMovie) return -1;
    return ntsc ? StartTicks(count) : (int64_t(count) * duration - duration / 2) * 10000;
  }
  bool IsBottomUp() override { return bottomUp; }
  bool Open(const ov::String&, uint32_t) override { return true; }
};

// Paths name the synthetic clip: "WxH:duration:count[:up|:key|:movie|:bare|
// :ntsc|:loose]" (":key": the source keys out white itself; ":movie",
// ":bare": see Synthetic::Kind; ":ntsc", ":loose": movies, see
// Synthetic::ntsc and Synthetic::looseMark).
struct Fixture {
  engine::VideoMixer mixer;
  int reads = 0;
  explicit Fixture(uint32_t fps = kFps) : mixer(kW, kH, fps, 0) {
    mixer.SetSourceOpener([this](const ov::String& path, uint32_t) -> std::unique_ptr<media::DecoderSource> {
      int w = 0, h = 0, d = 0, n = 0;
      char up[8] = {};
      const std::string p = path.ToUtf8Lossy();
      if (std::sscanf(p.c_str(), "%dx%d:%d:%d:%7s", &w, &h, &d, &n, up) < 4) return nullptr;
      auto source = std::make_unique<Synthetic>(w, h, d, uint32_t(n), std::string(up) == "up", &reads);
      source->whiteKey = std::string(up) == "key";
      if (std::string(up) == "movie") source->kind = Synthetic::Kind::kMovie;
      if (std::string(up) == "bare") source->kind = Synthetic::Kind::kBareMovie;
      if (std::string(up) == "ntsc" || std::string(up) == "loose") source->kind = Synthetic::Kind::kMovie;
      source->ntsc = std::string(up) == "ntsc";
      source->looseMark = std::string(up) == "loose";
      return source;
    });
  }
  int Apply(uint32_t type, uint32_t channel, uint32_t t, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
            int32_t p4 = 0, const char* path = "", uint32_t flag = 0) {
    EngineCommand c;
    c.type = type;
    c.channel = channel + engine::kFirstVideoChannel;
    c.timeMs = t;
    c.param1 = p1;
    c.param2 = p2;
    c.param3 = p3;
    c.param4 = p4;
    c.path = ov::String::FromAscii(path);
    c.flag = flag;
    return mixer.ApplyAction(c, 0);
  }
  int Load(uint32_t ch, const char* clip, uint32_t crop = engine::kWholePicture, int32_t start = 0, int32_t end = 0) {
    return Apply(engine::CMD_LOAD, ch, 0, -1, start, end, int32_t(crop), clip);
  }
  uint16_t At(int32_t x, int32_t y) { return mixer.frame().Row(y)[x]; }
};

const std::map<std::string, std::string>& Goldens() {
  static const std::map<std::string, std::string> g = {
      {"crop", "12f4adf92ff9ec7badb69395681e9dbf"},
      {"fade_over_channel", "97350b0f84a4caad4571e8f648567e41"},
      {"letterbox", "74d0f3844fe6729a91f611f0347dfc7f"},
      {"pillarbox", "f75e3eac910cc6e9f9c341f4033dd245"},
      {"zorder", "6bd597a10f2fd4053d98e5fc580b5070"},
  };
  return g;
}

void CheckGolden(const std::string& name, const engine::Picture565& frame) {
  const std::string hash = ovtest::Md5Hex(frame.bits, size_t(frame.width) * size_t(frame.height) * 2);
  auto it = Goldens().find(name);
  const bool ok = it != Goldens().end() && it->second == hash;
  EXPECT_TRUE(ok) << name << " hash " << hash;
  if (!ok) {
    gfx::HBitmap b = gfx::CreateBitmap565(frame.width, frame.height);
    for (int32_t y = 0; y < frame.height; ++y)
      std::memcpy(b->bits() + y * b->stride(), frame.Row(y), size_t(frame.width) * 2);
    imaging::WritePng(ovtest::ScratchDir() + "/../" + name + ".actual.png", *b);
  }
}

TEST(VideoMixer, NothingPlayingShowsOneBlankFrame) {
  Fixture f;
  EXPECT_TRUE(f.mixer.ComposeFrame(0));
  EXPECT_FALSE(f.mixer.ComposeFrame(100));
  ASSERT_EQ(f.Load(0, "40x20:100:50"), 1);
  EXPECT_FALSE(f.mixer.ComposeFrame(200));  // loaded but not playing draws nothing
  f.Apply(engine::CMD_PLAY, 0, 200);
  EXPECT_TRUE(f.mixer.ComposeFrame(300));
}

TEST(VideoMixer, LetterboxCropAndFlip) {
  Fixture f;
  // 40 x 20 fills the width with black bands above and below.
  ASSERT_EQ(f.Load(0, "40x20:100:50"), 1);
  f.Apply(engine::CMD_PLAY, 0, 0);
  f.mixer.ComposeFrame(0);
  EXPECT_EQ(f.At(10, 7), 0);
  EXPECT_EQ(f.At(10, 40), 0);
  // The whole-picture crop word keeps the whole picture: 40 x 20 is fitted.
  const engine::FittedRect wide = engine::FitInFrame(40, 20, kW, kH);
  EXPECT_GT(wide.y, 0);
  EXPECT_EQ(f.At(0, wide.y - 1), 0);
  EXPECT_EQ(f.At(0, wide.y), 0xFFFF);  // the marker lands at the top-left of the picture
  EXPECT_EQ(f.At(0, wide.y + wide.height), 0);
  CheckGolden("letterbox", f.mixer.frame());
  // 20 x 40 fills the height with bands left and right.
  Fixture g;
  ASSERT_EQ(g.Load(0, "20x40:100:50"), 1);
  g.Apply(engine::CMD_PLAY, 0, 0);
  g.mixer.ComposeFrame(0);
  const engine::FittedRect tall = engine::FitInFrame(20, 40, kW, kH);
  EXPECT_EQ(g.At(tall.x - 1, 0), 0);
  EXPECT_EQ(g.At(tall.x, 0), 0xFFFF);
  CheckGolden("pillarbox", g.mixer.frame());
  // The right half of the picture, top to bottom: no marker.
  Fixture c;
  ASSERT_EQ(c.Load(0, "40x20:100:50", 0x80FF00FF), 1);
  c.Apply(engine::CMD_PLAY, 0, 0);
  c.mixer.ComposeFrame(0);
  CheckGolden("crop", c.mixer.frame());
  // A clip of the frame's size is drawn pixel for pixel: none moved, the
  // last column and row kept.
  Fixture same;
  ASSERT_EQ(same.Load(0, "64x48:100:50"), 1);
  same.Apply(engine::CMD_PLAY, 0, 0);
  same.mixer.ComposeFrame(0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(same.At(x, y), Synthetic::Pixel(x, y, kW, kH, 0)) << x << "," << y;
  // A bottom-up source is drawn the right way up.
  Fixture u;
  ASSERT_EQ(u.Load(0, "40x20:100:50:up"), 1);
  u.Apply(engine::CMD_PLAY, 0, 0);
  u.mixer.ComposeFrame(0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(u.At(x, y), f.At(x, y)) << x << "," << y;
}

TEST(VideoMixer, ZOrderAndCompanions) {
  Fixture f;
  ASSERT_EQ(f.Load(0, "64x48:100:50"), 1);
  ASSERT_EQ(f.Load(1, "32x48:100:50"), 1);
  ASSERT_EQ(f.Load(8, "64x48:100:50"), 1);  // companion of 0: on top
  EXPECT_EQ(f.mixer.zOrder(), (std::vector<uint32_t>{0, 1, 8}));
  f.Apply(engine::CMD_STOP, 0, 0);  // stops its companion too
  EXPECT_FALSE(f.mixer.IsChannelLoaded(8));
  EXPECT_EQ(f.mixer.zOrder(), (std::vector<uint32_t>{1}));
  ASSERT_EQ(f.Load(8, "64x48:100:50"), 1);
  ASSERT_EQ(f.Load(0, "64x48:100:50"), 1);  // goes above its companion
  EXPECT_EQ(f.mixer.zOrder(), (std::vector<uint32_t>{1, 8, 0}));
  // Playing channel 1 on top; the channels below pause (0-8) when it starts.
  f.Apply(engine::CMD_PLAY, 0, 0);
  f.Apply(engine::CMD_PLAY, 8, 0);
  f.Apply(engine::CMD_PLAY, 1, 0, 1);
  EXPECT_EQ(f.mixer.zOrder(), (std::vector<uint32_t>{8, 0, 1}));
  EXPECT_FALSE(f.mixer.IsChannelPlaying(0));
  EXPECT_FALSE(f.mixer.IsChannelPlaying(8));
  f.Apply(engine::CMD_PLAY, 0, 0);  // back on, but under channel 1
  f.mixer.ComposeFrame(0);
  CheckGolden("zorder", f.mixer.frame());
  // Moving 1 into 9 keeps its place in the z-order.
  f.Apply(engine::CMD_SET_ZORDER, 1, 100, 25);
  EXPECT_EQ(f.mixer.zOrder(), (std::vector<uint32_t>{8, 0, 9}));
  EXPECT_TRUE(f.mixer.IsChannelLoaded(9));
  EXPECT_FALSE(f.mixer.IsChannelLoaded(1));
}

TEST(VideoMixer, PictureLayers) {
  Fixture f;
  EXPECT_EQ(f.Apply(engine::CMD_LOAD_IMAGE, 0, 0, 0, 0, 0, 0, "16x16:-1:1"), 0);  // channel not loaded
  ASSERT_EQ(f.Load(0, "64x48:100:50"), 1);
  f.Apply(engine::CMD_PLAY, 0, 0);
  f.mixer.ComposeFrame(0);
  const uint16_t plain = f.At(40, 20);
  // A 16 x 8 layer keyed on white: its marker lets the channel show through.
  ASSERT_EQ(f.Apply(engine::CMD_LOAD_IMAGE, 0, 0, 0x00FFFFFF, 0, 0, 0, "16x8:-1:1"), 1);
  f.mixer.ComposeFrame(100);
  EXPECT_NE(f.At(40, 20), plain);  // the layer covers the channel there
  EXPECT_EQ(f.At(40, 20), Synthetic::Pixel(40 * 16 / 64, (20 - 8) * 8 / 32, 16, 8, 0));
  EXPECT_EQ(f.At(2, 10), Synthetic::Pixel(2, 10, 64, 48, 1));  // marker keyed out: frame 1 of the channel
  // The layer's bands above and below it are keyed out too.
  EXPECT_EQ(f.At(40, 3), Synthetic::Pixel(40, 3, 64, 48, 1));
  EXPECT_EQ(f.At(40, 44), Synthetic::Pixel(40, 44, 64, 48, 1));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.Apply(engine::CMD_LOAD_IMAGE, 0, 0, 0, 0, 0, 0, "8x8:-1:1"), 1);
  EXPECT_EQ(f.Apply(engine::CMD_LOAD_IMAGE, 0, 0, 0, 0, 0, 0, "8x8:-1:1"), 0);  // a sixth is refused
  f.mixer.ComposeFrame(200);
}

// 0x00BBGGRR of an RGB565 colour, as ColourRefTo565 takes it back.
uint32_t ColourRef(uint16_t p) {
  return uint32_t((p >> 11) << 3) | uint32_t(((p >> 5) & 63) << 2) << 8 | uint32_t((p & 31) << 3) << 16;
}

TEST(VideoMixer, ALayersOwnColourKeyComesBeforeTheCommandsKey) {
  Fixture f;
  ASSERT_EQ(f.Load(0, "64x48:100:50"), 1);
  f.Apply(engine::CMD_PLAY, 0, 0);
  // The layer keys out white itself; the command names the colour of layer
  // pixel (12, 6), which must stay (the layer is fitted to 64 x 32 at y 8).
  const uint16_t named = Synthetic::Pixel(12, 6, 16, 8, 0);
  ASSERT_EQ(engine::ColourRefTo565(ColourRef(named)), named);
  ASSERT_EQ(f.Apply(engine::CMD_LOAD_IMAGE, 0, 0, int32_t(ColourRef(named)), 0, 0, 0, "16x8:-1:1:key"), 1);
  f.mixer.ComposeFrame(0);
  EXPECT_EQ(f.At(48, 32), named);
  EXPECT_EQ(f.At(2, 10), Synthetic::Pixel(2, 10, 64, 48, 0));  // the white marker is keyed out
}

// A moving clip under a layer goes on playing: where the layer keys out, each
// frame shows what the clip alone shows at that time; elsewhere the layer.
// The clip is cropped to its lower right quarter, away from its marker.
TEST(VideoMixer, AClipUnderALayerGoesOnPlaying) {
  const uint32_t quarter = 128u << 24 | 255u << 16 | 128u << 8 | 255u;
  Fixture plain, layered;
  for (Fixture* f : {&plain, &layered}) {
    ASSERT_EQ(f->Load(0, "64x48:100:50", quarter), 1);
    f->Apply(engine::CMD_PLAY, 0, 0);
  }
  // Frame-sized and keyed on white: its marker (16 x 12) lets the clip through.
  ASSERT_EQ(layered.Apply(engine::CMD_LOAD_IMAGE, 0, 0, 0, 0, 0, 0, "64x48:-1:1:key"), 1);
  const uint16_t first = [&] {
    plain.mixer.ComposeFrame(0);
    return plain.At(8, 6);
  }();
  int changed = 0;
  for (uint32_t t = 0; t <= 1250; t += 50) {
    SCOPED_TRACE(t);
    plain.mixer.ComposeFrame(t);
    layered.mixer.ComposeFrame(t);
    changed += plain.At(8, 6) != first;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const bool through = x < kW / 4 && y < kH / 4;
        const uint16_t want = through ? plain.At(x, y) : Synthetic::Pixel(x, y, kW, kH, 0);
        if (layered.At(x, y) != want) FAIL() << x << "," << y;
      }
  }
  EXPECT_GT(changed, 20);
}

TEST(VideoMixer, StillPictureReadsOnce) {
  Fixture f;
  ASSERT_EQ(f.Load(2, "16x16:-1:1"), 1);
  f.Apply(engine::CMD_PLAY, 2, 0);
  for (uint32_t t = 0; t < 5000; t += 100) EXPECT_TRUE(f.mixer.ComposeFrame(t));
  EXPECT_EQ(f.reads, 1);
  EXPECT_TRUE(f.mixer.IsChannelPlaying(2));
}

TEST(VideoMixer, PauseResumeLoopAndEnd) {
  Fixture f;
  ASSERT_EQ(f.Load(0, "8x8:100:10"), 1);  // one second of frames
  f.Apply(engine::CMD_PLAY, 0, 1000);
  f.mixer.ComposeFrame(1350);
  EXPECT_EQ(f.mixer.GetChannelPosition(0), 300u);
  f.Apply(engine::CMD_PAUSE, 0, 1400);
  f.Apply(engine::CMD_PAUSE, 0, 1500);  // already paused: no change
  f.Apply(engine::CMD_PLAY, 0, 5000);
  f.Apply(engine::CMD_PLAY, 0, 6000);   // already playing: no change
  f.mixer.ComposeFrame(5250);           // 400 ms played, then 250 more
  EXPECT_EQ(f.mixer.GetChannelPosition(0), 600u);
  // The last frame (900 ms) shows for its duration, then the clip ends.
  f.mixer.ComposeFrame(5550);
  EXPECT_EQ(f.mixer.GetChannelPosition(0), 900u);
  f.mixer.ComposeFrame(5700);
  EXPECT_FALSE(f.mixer.IsChannelLoaded(0));

  // A looping clip starts again at its start mark, when its last frame
  // ends (700 ms), not at the compose that finds it ended: each pass lasts
  // the clip's 700 ms whatever the compose times.
  Fixture l;
  ASSERT_EQ(l.Load(0, "8x8:100:10", engine::kWholePicture, 300, 0), 1);
  l.Apply(engine::CMD_SET_LOOP, 0, 0);
  l.Apply(engine::CMD_PLAY, 0, 0);
  l.mixer.ComposeFrame(0);
  EXPECT_EQ(l.mixer.GetChannelPosition(0), 300u);
  l.mixer.ComposeFrame(650);
  EXPECT_EQ(l.mixer.GetChannelPosition(0), 900u);
  l.mixer.ComposeFrame(800);
  EXPECT_TRUE(l.mixer.IsChannelLoaded(0));
  EXPECT_EQ(l.mixer.GetChannelPosition(0), 400u);
  l.mixer.ComposeFrame(1050);
  EXPECT_EQ(l.mixer.GetChannelPosition(0), 600u);
  l.mixer.ComposeFrame(1450);  // the third pass from 1400 ms
  EXPECT_EQ(l.mixer.GetChannelPosition(0), 300u);
}

// A frame shows from its own time until the next frame's time, whether the
// compose lands on a frame's time or between two; the last frame before a
// cut that falls between frame times shows for its own duration, then the
// clip ends. The clip is a ".raw" cache read through the default opener.
TEST(VideoMixer, EachFrameShowsFromItsOwnTimeAndTheLastOneBeforeACut) {
  // Six solid frames of 40 ms, each a different colour in all three planes.
  constexpr uint32_t kCacheW = 8, kCacheH = 6;
  auto colour = [](int k) { return Rgb(3 + 5 * k, 60 - 9 * k, 1 + 6 * k); };
  engine::RawFrameHeader header;
  header.width = kCacheW;
  header.height = kCacheH;
  header.frameDuration = 40;
  std::vector<uint8_t> bytes(engine::kRawHeaderBytes);
  header.Serialize(bytes.data());
  for (int k = 0; k < 6; ++k)
    for (uint32_t i = 0; i < kCacheW * kCacheH; ++i) {
      bytes.push_back(uint8_t(colour(k)));
      bytes.push_back(uint8_t(colour(k) >> 8));
    }
  const std::string path = ovtest::ScratchDir() + "/frames.raw";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  struct Step {
    uint32_t t;
    int frame;  // -1: the clip has ended
  } steps[] = {
      {0, 0},   {25, 0}, {40, 1}, {70, 1}, {80, 2}, {119, 2},
      {120, 3},   // the last frame before the cut at 130
      {150, 3},   // past the cut: the last frame keeps its 40 ms
      {160, -1},  // then the clip ends
  };
  engine::VideoMixer mixer(int32_t(kCacheW), int32_t(kCacheH), 25, 0);
  EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, engine::kFirstVideoChannel, -1, 0, 130, 0);
  load.path = ov::String::FromUtf8Lossy(path);
  ASSERT_EQ(mixer.ApplyAction(load, 0), 1);
  mixer.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, engine::kFirstVideoChannel), 0);
  for (const Step& s : steps) {
    mixer.ComposeFrame(s.t);
    EXPECT_EQ(mixer.IsChannelLoaded(0), s.frame >= 0) << "at " << s.t;
    const uint16_t want = s.frame >= 0 ? colour(s.frame) : 0;
    std::lock_guard<std::recursive_mutex> lock(mixer.mutex());
    int wrong = 0;
    for (int32_t y = 0; y < int32_t(kCacheH); ++y)
      for (int32_t x = 0; x < int32_t(kCacheW); ++x) wrong += mixer.frame().Row(y)[x] != want;
    EXPECT_EQ(wrong, 0) << "at " << s.t << " want frame " << s.frame;
  }
}

TEST(VideoMixer, RateScalesTheClockAndAPauseKeepsThePosition) {
  // Each step is a command at a time (rate in per mille), or a compose at a
  // time and the position it shows (frames of 100 ms from a start mark of
  // 2000 ms).
  constexpr uint32_t kCompose = 0xFFFF;
  struct Step {
    uint32_t what, t;
    int32_t value;
    const char* why;
  };
  const Step steps[] = {
      {engine::CMD_SET_RATE, 0, 500, ""},
      {engine::CMD_PLAY, 0, 0, ""},
      {kCompose, 850, 2400, "half speed: 850 ms of clock is 425 ms of clip"},
      {engine::CMD_PAUSE, 850, 0, ""},
      {engine::CMD_PLAY, 1000, 0, ""},
      {kCompose, 1000, 2400, "played again: on from 2425"},
      {kCompose, 1400, 2600, ""},
      {engine::CMD_SET_RATE, 1400, 2000, ""},
      {kCompose, 1900, 3600, "double speed: 500 ms of clock is 1000 ms of clip"},
      {engine::CMD_PAUSE, 2000, 0, ""},
      {engine::CMD_PLAY, 5000, 0, ""},
      {kCompose, 5000, 3800, "a pause with no compose since at this rate"},
  };
  Fixture f;
  ASSERT_EQ(f.Load(0, "8x8:100:100", engine::kWholePicture, 2000, 0), 1);
  for (const Step& s : steps) {
    if (s.what != kCompose) {
      f.Apply(s.what, 0, s.t, s.value);
      continue;
    }
    f.mixer.ComposeFrame(s.t);
    EXPECT_EQ(f.mixer.GetChannelPosition(0), uint32_t(s.value)) << "at " << s.t << ": " << s.why;
  }
}

TEST(VideoMixer, TheDefaultOpenerSizesPicturesByTheLoadMode) {
  // A 256 x 192 picture with every fourth column white, on a 64 x 48 mix. A
  // replayed load (mode 4) keeps it whole, so the fit samples the white
  // columns; at scale 1 it is first reduced to 64 x 48 and the columns blur.
  const std::string path = ovtest::ScratchDir() + "/columns.png";
  gfx::HBitmap b = gfx::CreateBitmap565(256, 192);
  ASSERT_TRUE(b);
  for (int32_t y = 0; y < 192; ++y)
    for (int32_t x = 0; x < 256; ++x) b->bits()[y * b->stride() + x] = x % 4 == 0 ? 0xFFFF : 0;
  ASSERT_TRUE(imaging::WritePng(path, *b));
  for (const bool replaying : {true, false}) {
    engine::VideoMixer mixer(kW, kH, kFps, 0);
    EngineCommand load;
    load.type = engine::CMD_LOAD;
    load.channel = engine::kFirstVideoChannel;
    load.path = ov::String::FromUtf8Lossy(path);
    load.param1 = -1;
    load.param5 = replaying ? 0 : 1;  // 1: scale 1
    ASSERT_EQ(mixer.ApplyAction(load, replaying ? 1 : 0), 1);
    load.type = engine::CMD_PLAY;
    mixer.ApplyAction(load, 0);
    mixer.ComposeFrame(0);
    std::lock_guard<std::recursive_mutex> lock(mixer.mutex());
    int white = 0;
    for (int32_t x = 0; x < kW; ++x) white += mixer.frame().Row(kH / 2)[x] == 0xFFFF;
    EXPECT_EQ(white, replaying ? kW : 0) << replaying;
  }
}

struct FakeEngine : engine::VideoMixerEngineLink {
  engine::VideoMixer* mixer = nullptr;
  bool playing = true;
  std::vector<EngineCommand> posted;
  std::vector<std::pair<uint32_t, std::string>> actions;
  bool IsPlaying() override { return playing; }
  void PostAction(const EngineCommand& c) override {
    posted.push_back(c);
    if (c.channel >= engine::kFirstVideoChannel) mixer->ApplyAction(c, 1);
  }
  void DispatchCommand(const EngineCommand& c) override { posted.push_back(c); }
  void QueueAppAction(uint32_t a, const ov::String& arg) override { actions.emplace_back(a, arg.ToUtf8Lossy()); }
};

// The sound output of live play: what was mixed up to `mixedMs` and not yet
// played at the clock.
struct LiveOutput : FakeEngine {
  uint32_t mixedMs = 0;
  int64_t UnplayedOutputMs(uint32_t clockMs) override { return mixedMs > clockMs ? mixedMs - clockMs : 0; }
};

TEST(VideoMixer, HeldClipMovesIntoItsCompanion) {
  Fixture f;
  FakeEngine e;
  e.mixer = &f.mixer;
  f.mixer.SetEngine(&e);
  ASSERT_EQ(f.Load(3, "8x8:100:3"), 1);
  ASSERT_EQ(f.Load(11, "8x8:100:30"), 1);
  f.Apply(engine::CMD_SET_HOLD, 3, 0);
  f.Apply(engine::CMD_PLAY, 3, 0);
  f.mixer.ComposeFrame(0);
  f.mixer.ComposeFrame(400);
  ASSERT_EQ(e.posted.size(), 2u);
  EXPECT_EQ(e.posted[0].type, engine::CMD_STOP);
  EXPECT_EQ(e.posted[0].channel, 27u);
  EXPECT_EQ(e.posted[1].type, engine::CMD_SET_ZORDER);
  EXPECT_EQ(e.posted[1].channel, 19u);
  EXPECT_EQ(e.posted[1].param1, 27);
  ASSERT_EQ(e.actions.size(), 1u);
  EXPECT_EQ(e.actions[0].first, 227u);
  EXPECT_EQ(e.actions[0].second, "3");
  EXPECT_TRUE(f.mixer.IsChannelLoaded(11));
  EXPECT_FALSE(f.mixer.IsChannelLoaded(3));

  // While the engine does not play the last frame just stays; on a
  // companion channel too, which has no companion to move into.
  FakeEngine idle;
  idle.playing = false;
  Fixture g;
  idle.mixer = &g.mixer;
  g.mixer.SetEngine(&idle);
  ASSERT_EQ(g.Load(3, "8x8:100:3"), 1);
  ASSERT_EQ(g.Load(12, "8x8:100:4"), 1);
  for (uint32_t ch : {12u, 3u}) {  // 3 last: a play pauses the channels below
    g.Apply(engine::CMD_SET_HOLD, ch, 0);
    g.Apply(engine::CMD_PLAY, ch, 0);
  }
  for (uint32_t t = 0; t < 2000; t += 100) g.mixer.ComposeFrame(t);
  EXPECT_TRUE(g.mixer.IsChannelPlaying(3));
  EXPECT_EQ(g.mixer.GetChannelPosition(3), 200u);
  EXPECT_TRUE(g.mixer.IsChannelPlaying(12));
  EXPECT_EQ(g.mixer.GetChannelPosition(12), 300u);
  EXPECT_TRUE(idle.posted.empty());
  EXPECT_TRUE(idle.actions.empty());
}

TEST(VideoMixer, ALoopRestartsItsLinkedSound) {
  FakeEngine e;  // outlives the mixer, whose end stops the linked sound
  Fixture f;
  e.mixer = &f.mixer;
  f.mixer.SetEngine(&e);  // without an audio mixer, sound commands go to the engine
  ASSERT_EQ(f.Apply(engine::CMD_LOAD, 0, 0, 3, 300, 0, int32_t(engine::kWholePicture), "8x8:100:10"), 1);
  f.Apply(engine::CMD_SET_LOOP, 0, 0);
  f.Apply(engine::CMD_PLAY, 0, 0);
  f.mixer.ComposeFrame(0);
  auto restarts = [&] {
    int n = 0;
    for (const EngineCommand& c : e.posted) n += c.type == engine::CMD_RESTART && c.channel == 3;
    return n;
  };
  EXPECT_EQ(restarts(), 0);
  f.mixer.ComposeFrame(800);  // 100 ms past the 700 ms from the start mark to the end
  EXPECT_EQ(restarts(), 1);
  EXPECT_EQ(f.mixer.GetChannelPosition(0), 400u);
  // The sound skips those 100 ms too: the pass began at 700 ms.
  ASSERT_FALSE(e.posted.empty());
  EXPECT_EQ(e.posted.back().type, uint32_t(engine::CMD_RESTART));
  EXPECT_EQ(e.posted.back().param1, 100);
}

// A movie looped in a mix whose frame grid its length misses: pass n starts
// at n x L, so its first frame shows on the first mix frame at or after
// that, and every frame on the mix frames of its own time in the pass. In a
// 25 fps mix: seven frames of 100 ms whose last lasts its sample's
// duration, 50 ms (a movie, L = 650 ms: passes shown from 680, 1320, 1960
// ms), or the clip's frame period (a container that gives none, L = 700 ms:
// from 720, 1400, 2120 ms); and seven frames of 30 ms, the last 15 ms
// (L = 195 ms), whose last frame starts and ends between two mix frames.
// Linked, the picture follows its sound, and the sound of pass n starts on
// sample n x L of the mix's sound, though the picture notices the end only
// at the next mix frame, after the sound up to it has been mixed: a sound as
// long as the picture, a longer one (cut at the picture's end) and a
// shorter one (silence up to the end). Live, the sound is mixed ahead of the
// picture (three blocks, not yet played) and the picture follows what is
// heard: the same passes, for a clip that tells its end before its last
// frame is read (a movie's sample table, a plain cache); one that cannot
// tell ahead of the mixed sound restarts its sound with the picture. Ten
// frames cut by an end mark at 650 ms, inside the seventh frame, loop at
// the mark: the last frame ends there, and the end the sample table tells
// ahead (950 ms) is cut there too, so the sound's first pass ends there.
// An end mark on a frame's start (700 ms, the eighth frame's) ends the pass
// there, though the source hands out the frame at the mark: that frame
// belongs to no pass. Live, the sound played at the rates 500 and 1500 too
// (the tempo slider's, the picture's clip time running at the sound's
// speed): the picture shown is within one mix frame of the sound heard then.
TEST(VideoMixer, ALoopedMovieStartsEachPassAtTheClipsEnd) {
  constexpr uint32_t kMixFps = 25, kStepMs = 1000 / kMixFps, kPasses = 3;
  constexpr uint32_t kPerMs = 8;  // samples of the 8 kHz sound
  const struct {
    const char* clip;
    uint32_t frameMs, ms;  // a frame's duration, the clip's length
    uint32_t soundMs;      // the linked sound's length
    int32_t endMark;       // ms, 0 none
  } clips[] = {{"64x48:100:7:movie", 100, 650, 650, 0},
               {"64x48:100:7:bare", 100, 700, 900, 0},
               {"64x48:30:7:movie", 30, 195, 150, 0},
               {"64x48:100:10:bare", 100, 650, 900, 650},
               {"64x48:100:10:movie", 100, 650, 900, 650},
               {"64x48:100:10:loose", 100, 700, 900, 700}};
  for (const auto& c : clips) {
    // Clip frame k as the mixer draws it: the clip played once, in the
    // middle of the frame's time.
    std::vector<std::vector<uint16_t>> drawn;
    {
      Fixture once(kMixFps);
      ASSERT_EQ(once.Load(0, c.clip), 1);
      once.Apply(engine::CMD_PLAY, 0, 0);
      for (uint32_t k = 0; k < 7; ++k) {
        once.mixer.ComposeFrame(k * c.frameMs + c.frameMs / 4);
        const engine::Picture565 p = once.mixer.frame();
        drawn.emplace_back(p.bits, p.bits + size_t(kW) * kH);
        ASSERT_TRUE(k == 0 || drawn[k] != drawn[k - 1]);
      }
    }
    const std::string wav = ovtest::ScratchDir() + "/ramp.wav";
    ovtest::WriteRampWav(wav, c.soundMs * kPerMs);
    enum Mode { kSeparate, kLinked, kLive };
    const std::pair<Mode, int32_t> runs[] = {{kSeparate, 1000}, {kLinked, 1000}, {kLive, 1000}, {kLive, 500}, {kLive, 1500}};
    for (const auto& [mode, rate] : runs) {
      const bool linked = mode != kSeparate;
      if (mode == kLive && std::string(c.clip).find(":bare") != std::string::npos) continue;
      SCOPED_TRACE(testing::Message() << c.clip << (mode == kSeparate ? ", separate" : mode == kLinked ? ", linked" : ", live")
                                      << ", rate " << rate);
      LiveOutput output;
      engine::AudioMixer audio(16, 8000, 2);
      Fixture f(kMixFps);
      f.mixer.SetAudioMixer(&audio);
      if (mode == kLive) f.mixer.SetEngine(&output);
      if (linked) {
        ASSERT_EQ(audio.LoadChannel(3, ov::String::FromUtf8Lossy(wav), 0, 0, 0.0f), 1);
      }
      ASSERT_EQ(
          f.Apply(engine::CMD_LOAD, 0, 0, linked ? 3 : -1, 0, c.endMark, int32_t(engine::kWholePicture), c.clip), 1);
      f.Apply(engine::CMD_SET_LOOP, 0, 0);
      f.Apply(engine::CMD_PLAY, 0, 0);
      if (rate != 1000) {
        ASSERT_EQ(audio.ApplyAction(engine::MakeCommand(engine::CMD_SET_RATE, 3, rate), 0), 1);
        f.Apply(engine::CMD_SET_RATE, 0, 0, rate);
      }
      // As the export does: the frame's picture, then its sound; live, the
      // sound three blocks ahead.
      std::vector<int16_t> heard;
      std::vector<uint8_t> block(audio.BytesForDuration(kStepMs));
      const auto pull = [&] {
        uint32_t got = 0;
        audio.Pull(block.data(), uint32_t(block.size()), &got);
        output.mixedMs += kStepMs;
        for (uint32_t i = 0; i + 3 < block.size(); i += 4) {  // both channels
          heard.push_back(i + 3 < got ? int16_t(block[i] | block[i + 1] << 8) : 0);
          EXPECT_EQ(i + 3 < got ? int16_t(block[i + 2] | block[i + 3] << 8) : 0, heard.back());
        }
      };
      for (uint32_t t = 0; t < kPasses * c.ms * 1000 / uint32_t(rate); t += kStepMs) {
        while (mode == kLive && output.mixedMs < t + 3 * kStepMs) pull();
        f.mixer.ComposeFrame(t);
        const engine::Picture565 p = f.mixer.frame();
        if (rate != 1000) {
          // The clip time heard at t (the ramp's value, less one, is its
          // sample) and the clip frame shown: the frame's time lies within a
          // mix frame of clip time (the rate's share of 40 ms) of it, counted
          // round the pass's end. Silence past the sound's end tells nothing.
          const int16_t v = heard[size_t(t) * kPerMs];
          if (v <= 0) continue;
          const double clipMs = double(v - 1) / kPerMs;
          const auto shown = uint32_t(std::find_if(drawn.begin(), drawn.end(), [&](const std::vector<uint16_t>& d) {
                                        return std::equal(d.begin(), d.end(), p.bits);
                                      }) - drawn.begin());
          ASSERT_LT(shown, drawn.size()) << "the mix frame at " << t << " ms shows no clip frame";
          const double from = shown * double(c.frameMs), to = shown == 6 ? double(c.ms) : from + c.frameMs;
          const auto off = [&](double at) { return std::max({0.0, from - at, at - to}); };
          const double nearest = std::min({off(clipMs), off(clipMs - c.ms), off(clipMs + c.ms)});
          EXPECT_LE(nearest, double(kStepMs) * rate / 1000 + 0.5)
              << "the mix frame at " << t << " ms shows clip frame " << shown << " while " << clipMs
              << " ms of the clip are heard";
          continue;
        }
        const uint32_t k = std::min<uint32_t>(t % c.ms / c.frameMs, 6);
        // Every pixel, all three colour planes.
        ASSERT_TRUE(std::equal(drawn[k].begin(), drawn[k].end(), p.bits))
            << "the mix frame at " << t << " ms should show clip frame " << k << " of pass " << t / c.ms
            << ", shows " << (std::find_if(drawn.begin(), drawn.end(), [&](const std::vector<uint16_t>& d) {
                                return std::equal(d.begin(), d.end(), p.bits);
                              }) - drawn.begin());
        if (mode != kLive) pull();
      }
      if (!linked || rate != 1000) continue;
      // Every sample of every pass is the clip's sample of its place in the
      // pass (or silence past the sound's end): each pass starts on its own
      // sample, n x L, neither at the mix frame that noticed the end nor
      // after what was left of the sound.
      for (uint32_t n = 0; n < kPasses; ++n) {
        const uint32_t start = n * c.ms * kPerMs;  // the pass's start, in samples
        for (uint32_t s = start; s < start + c.ms * kPerMs && s < heard.size(); ++s) {
          const uint32_t in = s - start;
          ASSERT_EQ(heard[s], in < c.soundMs * kPerMs ? int16_t(in + 1) : 0) << "pass " << n << ", sample " << s;
        }
      }
    }
  }
}

// A WMV file's first picture is stamped after its sound starts (46 ms in
// the fixture, as ffmpeg shows it too): in every pass of a loop it shows
// from its own time, not from the pass's start. Before it the channel shows
// what it showed: the background at the clip's first start, the last pass's
// last picture at each later pass's start. Checked at every millisecond of
// three passes, separate and linked (the picture then follows its sound's
// position), against the pictures the clip's own source decodes.
// A movie's frames start between milliseconds: frame 1 of a 30 fps clip at
// 33.333 ms. Shown from the millisecond the read gives (33), it would show
// while 33 ms of the clip have played, a frame early against a sound (a
// looped linked clip at a tempo starts a pass on frame 1 so).
TEST(VideoMixer, AMoviesFrameShowsFromItsOwnTimeBetweenMilliseconds) {
  const std::string path = ovtest::FixturePath("engine_h264_aac48_30.mp4");
  OV_SKIP_WITHOUT_FIXTURE(path);
  engine::VideoMixer mixer(176, 144, 30, 0);
  EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, engine::kFirstVideoChannel);
  load.path = ov::String::FromUtf8Lossy(path);
  ASSERT_EQ(mixer.ApplyAction(load, 0), 1);
  mixer.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, engine::kFirstVideoChannel), 0);
  const auto picture = [&](uint32_t ms) {
    mixer.ComposeFrame(ms);
    const engine::Picture565 p = mixer.frame();
    return std::vector<uint16_t>(p.bits, p.bits + 176 * 144);
  };
  const std::vector<uint16_t> first = picture(0);
  EXPECT_EQ(picture(33), first) << "frame 1 shown before 33.333 ms";
  EXPECT_NE(picture(34), first) << "frame 1 not shown at 34 ms";
}

TEST(VideoMixer, ALoopedWmvShowsItsFirstPictureFromItsOwnTime) {
  const std::string path = ovtest::FixturePath("media_wmv2.wmv");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const ov::String clip = ov::String::FromUtf8Lossy(path);
  media::WmvDmoSource source;
  ASSERT_TRUE(source.Open(clip, 1));
  media::MediaFormat format;
  ASSERT_TRUE(source.GetFormat(&format));
  const int32_t w = int32_t(format.width), h = int32_t(format.height);
  // The decoded pictures, bottom-up, turned the mix frame's way up.
  std::vector<std::vector<uint16_t>> pictures;
  std::vector<uint32_t> times;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t bytes = 0, time = 0;
  while (source.ReadVideoFrame(&buffer, &bytes, &time, 1)) {
    ASSERT_EQ(bytes, uint32_t(w * h * 2));
    std::vector<uint16_t> picture(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* b = buffer.get() + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 2;
        picture[size_t(y) * size_t(w) + size_t(x)] = uint16_t(b[0] | b[1] << 8);
      }
    pictures.push_back(std::move(picture));
    times.push_back(time);
  }
  ASSERT_GE(pictures.size(), 2u);
  ASSERT_GT(times[0], 1u);  // the fixture's first picture follows its sound's start
  ASSERT_NE(pictures[0], pictures.back());
  const uint32_t endMs = uint32_t(source.ClipEndTicks() / 10000);
  ASSERT_EQ(source.ClipEndTicks(), int64_t(endMs) * 10000);  // passes start on whole milliseconds
  constexpr uint32_t kBackground = 0x00336699;
  const std::vector<uint16_t> background(size_t(w) * size_t(h), engine::ColourRefTo565(kBackground));
  // What a player shows at `ms` of the mix: the last picture due in its
  // pass, else the last pass's last picture, else the background.
  const auto shown = [&](uint32_t ms) -> const std::vector<uint16_t>& {
    const uint32_t in = ms % endMs;
    if (in < times[0]) return ms < endMs ? background : pictures.back();
    size_t k = 0;
    while (k + 1 < times.size() && times[k + 1] <= in) ++k;
    return pictures[k];
  };
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "separate");
    engine::AudioMixer audio(16, 8000, 2);
    engine::VideoMixer mixer(w, h, 25, kBackground);
    mixer.SetAudioMixer(&audio);
    if (linked) {
      ASSERT_EQ(audio.LoadChannel(3, clip, 0, 0, 0.0f), 1);
    }
    EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, engine::kFirstVideoChannel, linked ? 3 : -1);
    load.path = clip;
    ASSERT_EQ(mixer.ApplyAction(load, 0), 1);
    mixer.ApplyAction(engine::MakeCommand(engine::CMD_SET_LOOP, engine::kFirstVideoChannel), 0);
    mixer.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, engine::kFirstVideoChannel), 0);
    // As the export does, a millisecond at a time: the picture, then its sound.
    std::vector<uint8_t> block(audio.BytesForDuration(1));
    for (uint32_t ms = 0; ms < 3 * endMs; ++ms) {
      mixer.ComposeFrame(ms);
      const engine::Picture565 p = mixer.frame();
      const std::vector<uint16_t>& want = shown(ms);
      // Every pixel, all three colour planes.
      ASSERT_TRUE(std::equal(want.begin(), want.end(), p.bits))
          << "at " << ms << " ms, pass " << ms / endMs << ": want "
          << (&want == &background ? std::string("the background")
                                   : "picture " + std::to_string(&want - pictures.data()));
      uint32_t got = 0;
      audio.Pull(block.data(), uint32_t(block.size()), &got);
    }
  }
}

// A WMV file saved from a live stream (the broadcast flag set, its play
// and send durations 0) cannot tell its end ahead of the reads, and its
// sound runs out before the picture learns its end. Looped, linked, at
// load tempo 0.8 and 1, each pass still starts at n x L / tempo: the
// clip's first picture shows on the same mix frames as in the same file
// that tells its end, every pixel compared.
TEST(VideoMixer, ALinkedWmvThatCannotTellItsEndStartsEachPassOnItsDueFrame) {
  const std::string path = ovtest::FixturePath("media_wmv2.wmv");
  OV_SKIP_WITHOUT_FIXTURE(path);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The file properties object: after its 24-byte header and the file's
  // id, size, date and packet count come the play and send durations, the
  // preroll and the flags (bit 0: broadcast).
  static const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const size_t props = bytes.find(std::string(reinterpret_cast<const char*>(kFileProperties), 16));
  ASSERT_NE(props, std::string::npos);
  std::fill_n(bytes.begin() + std::ptrdiff_t(props + 64), 16, '\0');
  bytes[props + 88] = char(bytes[props + 88] | 1);
  const std::string live = ovtest::ScratchDir() + "/live-broadcast.wmv";
  {
    std::ofstream out(live, std::ios::binary);
    out << bytes;
  }
  media::WmvDmoSource plain;
  ASSERT_TRUE(plain.Open(ov::String::FromUtf8Lossy(path), 1));
  const double endMs = double(plain.ClipEndTicks()) / 10000;
  ASSERT_GT(endMs, 0.0);
  media::WmvDmoSource patched;
  ASSERT_TRUE(patched.Open(ov::String::FromUtf8Lossy(live), 1));
  ASSERT_EQ(patched.ClipEndTicks(), -1);
  media::MediaFormat format;
  ASSERT_TRUE(plain.GetFormat(&format));
  const int32_t w = int32_t(format.width), h = int32_t(format.height);
  // The first picture is stamped after the sound's start.
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t size = 0, firstMs = 0;
  ASSERT_TRUE(plain.ReadVideoFrame(&buffer, &size, &firstMs, 1));
  ASSERT_GT(firstMs, 0u);
  constexpr uint32_t kMixFps = 25, kStepMs = 1000 / kMixFps, kPasses = 6;
  for (const int32_t perMille : {800, 1000}) {
    // The mix frames where each pass's first picture shows, the file that
    // tells its end first.
    std::vector<std::vector<uint32_t>> starts;
    for (const std::string& file : {path, live}) {
      SCOPED_TRACE(testing::Message() << "tempo " << perMille << ", " << file);
      engine::AudioMixer audio(16, 22050, 2);
      engine::VideoMixer mixer(w, h, kMixFps, 0);
      mixer.SetAudioMixer(&audio);
      EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, 3, -1, 0, 0, perMille);
      load.path = ov::String::FromUtf8Lossy(file);
      ASSERT_EQ(audio.ApplyAction(load, 0), 1);
      load = engine::MakeCommand(engine::CMD_LOAD, engine::kFirstVideoChannel, 3);
      load.path = ov::String::FromUtf8Lossy(file);
      ASSERT_EQ(mixer.ApplyAction(load, 0), 1);
      mixer.ApplyAction(engine::MakeCommand(engine::CMD_SET_LOOP, engine::kFirstVideoChannel), 0);
      mixer.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, engine::kFirstVideoChannel), 0);
      const double passMs = endMs * 1000 / perMille;
      std::vector<uint16_t> first;
      std::vector<uint32_t> at;
      bool wasFirst = false;
      std::vector<uint8_t> block(audio.BytesForDuration(kStepMs));
      for (uint32_t t = 0; t < (kPasses + 0.5) * passMs; t += kStepMs) {
        mixer.ComposeFrame(t);
        const engine::Picture565 p = mixer.frame();
        std::vector<uint16_t> shown(p.bits, p.bits + size_t(w) * size_t(h));
        if (first.empty() && std::any_of(shown.begin(), shown.end(), [](uint16_t v) { return v != 0; })) first = shown;
        const bool isFirst = !first.empty() && shown == first;
        if (isFirst && !wasFirst) at.push_back(t);
        wasFirst = isFirst;
        uint32_t got = 0;
        audio.Pull(block.data(), uint32_t(block.size()), &got);
      }
      ASSERT_EQ(at.size(), size_t(kPasses + 1));
      // Pass n's first picture where it is due, a mix frame or two late
      // (what the sound's lead holds back), never early.
      for (size_t n = 0; n < at.size(); ++n) {
        const double late = double(at[n]) - (double(n) * passMs + double(firstMs) * 1000 / perMille);
        EXPECT_GE(late, -1.0) << "pass " << n << " at " << at[n] << " ms";
        EXPECT_LT(late, 2.0 * kStepMs + 1.0) << "pass " << n << " at " << at[n] << " ms";
      }
      starts.push_back(at);
    }
    EXPECT_EQ(starts[1], starts[0]) << "tempo " << perMille;
  }
}

// A linked movie that does not loop tells its sound no pass end. Played
// once, its sound plays to the picture's end and stops with it; held on its
// last frame (no engine plays: a render), its sound plays on to its own end
// under the held frame. Neither starts again from the clip's start.
TEST(VideoMixer, AnUnloopedLinkedMovieNeverRestartsItsSound) {
  constexpr uint32_t kMixFps = 25, kStepMs = 1000 / kMixFps, kPerMs = 8, kSoundMs = 1300;
  const std::string wav = ovtest::ScratchDir() + "/unlooped.wav";
  ovtest::WriteRampWav(wav, kSoundMs * kPerMs);
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "played once");
    engine::AudioMixer audio(16, 8000, 2);
    Fixture f(kMixFps);
    f.mixer.SetAudioMixer(&audio);
    ASSERT_EQ(audio.LoadChannel(3, ov::String::FromUtf8Lossy(wav), 0, 0, 0.0f), 1);
    ASSERT_EQ(f.Apply(engine::CMD_LOAD, 0, 0, 3, 0, 0, int32_t(engine::kWholePicture), "64x48:100:7:movie"), 1);
    if (hold) f.Apply(engine::CMD_SET_HOLD, 0, 0);
    f.Apply(engine::CMD_PLAY, 0, 0);
    std::vector<int16_t> heard;
    std::vector<uint8_t> block(audio.BytesForDuration(kStepMs));
    for (uint32_t t = 0; t < kSoundMs + 200; t += kStepMs) {
      f.mixer.ComposeFrame(t);
      uint32_t got = 0;
      audio.Pull(block.data(), uint32_t(block.size()), &got);
      for (uint32_t i = 0; i + 3 < block.size(); i += 4) heard.push_back(i + 3 < got ? int16_t(block[i] | block[i + 1] << 8) : 0);
    }
    EXPECT_EQ(f.mixer.IsChannelLoaded(0), hold);
    // The sound from its start without a break, then silence.
    size_t s = 0;
    while (s < heard.size() && heard[s] == int16_t(s + 1)) ++s;
    // (The soft mixer keeps a voice's very last sample back for its
    // interpolation: a clip that ends with nothing after it loses it.)
    EXPECT_EQ(s, hold ? size_t(kSoundMs * kPerMs - 1) : size_t(680 * kPerMs)) << "then " << heard[s];
    for (; s < heard.size(); ++s) ASSERT_EQ(heard[s], 0) << "sample " << s;
  }
}

// A linked movie whose sound plays at another tempo: the sound ends each
// pass at the clip's end in its own samples and starts the next by itself,
// and the picture, which follows its sound, starts each pass with it: pass n
// shows its first frame at n x L / tempo (a mix frame or two late: what the
// tempo change holds back), the same each pass.
TEST(VideoMixer, ALinkedMovieAtAnotherTempoLoopsWithItsSound) {
  constexpr uint32_t kMixFps = 25, kStepMs = 1000 / kMixFps, kRate = 22050, kPasses = 15;
  const std::string wav = ovtest::ScratchDir() + "/tempo-linked.wav";
  ovtest::WriteRampWav(wav, kRate * 650 / 1000, kRate, 16);
  for (const int32_t perMille : {1250, 800}) {
    SCOPED_TRACE(testing::Message() << "tempo " << perMille);
    engine::AudioMixer audio(16, kRate, 2);
    Fixture f(kMixFps);
    f.mixer.SetAudioMixer(&audio);
    EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, 3, -1, 0, 0, perMille);
    load.path = ov::String::FromUtf8Lossy(wav);
    ASSERT_EQ(audio.ApplyAction(load, 0), 1);
    ASSERT_EQ(f.Apply(engine::CMD_LOAD, 0, 0, 3, 0, 0, int32_t(engine::kWholePicture), "64x48:100:7:movie"), 1);
    f.Apply(engine::CMD_SET_LOOP, 0, 0);
    f.Apply(engine::CMD_PLAY, 0, 0);
    const double passMs = 650.0 * 1000 / perMille;
    std::vector<uint8_t> block(audio.BytesForDuration(kStepMs));
    std::vector<double> late;  // each pass's first frame after n x L / tempo, ms
    uint32_t shown = 0;
    for (uint32_t t = 0; t < kPasses * passMs; t += kStepMs) {
      f.mixer.ComposeFrame(t);
      const uint32_t k = (f.At(kW - 1, kH - 1) & 31) / 3;  // the clip frame shown
      if (k == 0 && shown != 0 && t > 0) late.push_back(t - double(late.size() + 1) * passMs);
      shown = k;
      uint32_t got = 0;
      audio.Pull(block.data(), uint32_t(block.size()), &got);
    }
    ASSERT_GE(late.size(), size_t(kPasses - 2));
    for (size_t n = 0; n < late.size(); ++n) {
      EXPECT_GE(late[n], -1.0) << "pass " << n + 1;
      EXPECT_LE(late[n], 3.0 * kStepMs) << "pass " << n + 1;
      EXPECT_NEAR(late[n], late[0], kStepMs + 1.0) << "pass " << n + 1;
    }
  }
}

// A linked movie whose sound is stretched by a load tempo (the picture keeps
// its own rate, 1000, and learns the stretch from its sound) starts every
// pass on the clip frame due there: on a mix frame where the pass starts,
// the clip's first frame. A mix frame counted as clip time would start each
// later pass a mix frame into the clip, where half a mix frame of clip time
// has passed at tempo 0.5. Clips of 10 and 30 fps and a 29.97 fps movie
// (frames of 1001/30000 s from its sample table, which start between
// milliseconds) at tempo 0.5, 0.65 and 0.8 in mixes of 10, 15 and 25 fps
// (ten frames each: the index shows in the frame's blue); the movie over 16
// passes, each to start on its first frame wherever a clip frame outlasts a
// mix frame (none is skipped then), not on the last pass's last.
TEST(VideoMixer, ALinkedMovieAtALoadTempoStartsEachPassOnItsDueFrame) {
  constexpr uint32_t kRate = 22050;
  const std::string wav = ovtest::ScratchDir() + "/tempo-first-frame.wav";
  ovtest::WriteRampWav(wav, kRate, kRate, 16);
  for (const int32_t perMille : {500, 650, 800}) {
    for (const uint32_t fps : {10u, 15u, 25u}) {
      for (const char* clip : {"64x48:100:10", "64x48:33:10", "64x48:33:10:ntsc"}) {
        SCOPED_TRACE(testing::Message() << "tempo " << perMille << ", " << fps << " fps, clip " << clip);
        const bool ntsc = std::string(clip).find(":ntsc") != std::string::npos;
        const uint32_t kPasses = ntsc ? 16 : 6;
        const double frameMs = std::string(clip) == "64x48:100:10" ? 100 : ntsc ? 1001.0 / 30 : 33;
        const double passMs = frameMs * 10 * 1000 / perMille;
        const bool noneSkipped = frameMs * 1000 / perMille >= 1000.0 / fps;
        engine::AudioMixer audio(16, kRate, 2);
        Fixture f(fps);
        f.mixer.SetAudioMixer(&audio);
        EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, 3, -1, 0, 0, perMille);
        load.path = ov::String::FromUtf8Lossy(wav);
        ASSERT_EQ(audio.ApplyAction(load, 0), 1);
        ASSERT_EQ(f.Apply(engine::CMD_LOAD, 0, 0, 3, 0, 0, int32_t(engine::kWholePicture), clip), 1);
        f.Apply(engine::CMD_SET_LOOP, 0, 0);
        f.Apply(engine::CMD_PLAY, 0, 0);
        std::vector<uint8_t> block;
        uint32_t pass = 0, last = 0;
        // Mix frame j at j x 1000 / fps ms, as a render samples the mix:
        // the picture first, then the sound up to the next frame.
        for (uint32_t j = 0; pass < kPasses; ++j) {
          const auto t = uint32_t((2 * j * 1000 + fps) / (2 * fps));
          const auto next = uint32_t((2 * (j + 1) * 1000 + fps) / (2 * fps));
          f.mixer.ComposeFrame(t);
          const uint32_t shown = (f.At(kW - 1, kH - 1) & 31) / 3;
          if (shown < last) {
            // The picture's next pass, within a mix frame or two of its
            // start at pass x L / tempo (what the tempo change holds back):
            // no frame beyond the one due at t is shown, so a pass that
            // starts on a mix frame shows the clip's first.
            ++pass;
            const double clipMs = (t - pass * passMs) * perMille / 1000;
            EXPECT_LE(t - pass * passMs, 2.0 * 1000 / fps + 1) << "pass " << pass;
            EXPECT_LE(shown, uint32_t(std::max(0.0, clipMs) / frameMs)) << "pass " << pass << " at " << t << " ms";
            if (noneSkipped) {
              EXPECT_EQ(shown, 0u) << "pass " << pass << " at " << t << " ms";
            }
          }
          last = shown;
          block.resize(audio.BytesForDuration(next - t));
          uint32_t got = 0;
          audio.Pull(block.data(), uint32_t(block.size()), &got);
        }
      }
    }
  }
}

// The same through a real movie as a render plays it: an MP4 of ten frames
// at 29.97 fps, each lasting 1001/30000 s in its sample table (its frames
// start between milliseconds), read by the movie source, its own AAC sound
// loaded at the tempo and linked, into 25 and 30 fps mixes at tempo 0.65
// and 0.8 for 16 passes, each mix frame's sound cut at its own samples as
// the render cuts it: a clip frame outlasts a mix frame there, so the first
// mix frame of every pass shows the frame due, the clip's first, never the
// last pass's last.
TEST(VideoMixer, A2997FpsMovieAtALoadTempoStartsEachPassOnItsFirstFrame) {
  const std::string path = ovtest::FixturePath("engine_index_2997.mp4");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const ov::String clip = ov::String::FromUtf8Lossy(path);
  constexpr uint32_t kRate = 22050, kFrames = 10, kPasses = 16;
  constexpr double kFrameMs = 1001.0 / 30;
  // Clip frame k as the mixer draws it: the clip played once, in the middle
  // of the frame's time.
  std::vector<std::vector<uint16_t>> drawn;
  {
    engine::VideoMixer once(kW, kH, 30, 0);
    EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, engine::kFirstVideoChannel);
    load.path = clip;
    ASSERT_EQ(once.ApplyAction(load, 0), 1);
    once.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, engine::kFirstVideoChannel), 0);
    for (uint32_t k = 0; k < kFrames; ++k) {
      once.ComposeFrame(uint32_t(k * kFrameMs + kFrameMs / 2));
      const engine::Picture565 p = once.frame();
      drawn.emplace_back(p.bits, p.bits + size_t(kW) * kH);
      ASSERT_TRUE(k == 0 || drawn[k] != drawn[k - 1]) << "frame " << k;
    }
  }
  for (const int32_t perMille : {650, 800}) {
    for (const uint32_t fps : {25u, 30u}) {
      SCOPED_TRACE(testing::Message() << "tempo " << perMille << ", " << fps << " fps");
      const double passMs = kFrameMs * kFrames * 1000 / perMille;
      engine::AudioMixer audio(16, kRate, 2);
      engine::VideoMixer mixer(kW, kH, fps, 0);
      mixer.SetAudioMixer(&audio);
      EngineCommand sound = engine::MakeCommand(engine::CMD_LOAD, 3, -1, 0, 0, perMille);
      sound.path = clip;
      ASSERT_EQ(audio.ApplyAction(sound, 0), 1);
      EngineCommand picture = engine::MakeCommand(engine::CMD_LOAD, engine::kFirstVideoChannel, 3, 0, 0,
                                                  int32_t(engine::kWholePicture));
      picture.path = clip;
      ASSERT_EQ(mixer.ApplyAction(picture, 0), 1);
      mixer.ApplyAction(engine::MakeCommand(engine::CMD_SET_LOOP, engine::kFirstVideoChannel), 0);
      mixer.ApplyAction(engine::MakeCommand(engine::CMD_PLAY, engine::kFirstVideoChannel), 0);
      std::vector<uint8_t> block;
      uint32_t pass = 0;
      for (uint32_t j = 0; pass <= kPasses; ++j) {
        const auto t = uint32_t((2 * j * 1000 + fps) / (2 * fps));
        mixer.ComposeFrame(t);
        const engine::Picture565 p = mixer.frame();
        const auto shown = uint32_t(std::find_if(drawn.begin(), drawn.end(), [&](const std::vector<uint16_t>& d) {
                                      return std::equal(d.begin(), d.end(), p.bits);
                                    }) - drawn.begin());
        ASSERT_LT(shown, kFrames) << "the mix frame at " << t << " ms shows no clip frame";
        // The first mix frame at or after pass n's start, n x L / tempo,
        // shows the clip frame due there: the first, where the pass starts
        // less than a clip frame before it.
        if (t >= (pass + 1) * passMs) {
          ++pass;
          const auto due = uint32_t((t - pass * passMs) * perMille / 1000 / kFrameMs);
          EXPECT_EQ(shown, due) << "pass " << pass << " at " << t << " ms";
        }
        // The frame's own samples, as the render cuts them: whole
        // milliseconds of 22.05 kHz sound (88 bytes each, for 88.2) would
        // fall 2 samples a frame behind the clock.
        const uint64_t from = (2 * uint64_t{j} * kRate + fps) / (2 * fps), to = (2 * uint64_t{j + 1} * kRate + fps) / (2 * fps);
        block.resize(size_t(to - from) * 4);
        uint32_t got = 0;
        audio.Pull(block.data(), uint32_t(block.size()), &got);
      }
    }
  }
}

TEST(VideoMixer, LinkedSoundChannelFollowsTheClip) {
  const std::string clip = ovtest::FixturePath("engine_22k_stereo.wav");
  OV_SKIP_WITHOUT_FIXTURE(clip);
  engine::AudioMixer audio(16, 22050, 2);
  Fixture f;
  f.mixer.SetAudioMixer(&audio);
  ASSERT_EQ(audio.LoadChannel(3, ov::String::FromUtf8Lossy(clip), 0, 0, 0.0f), 1);
  // Video channel 0 linked to sound channel 3, looping a one-second clip.
  ASSERT_EQ(f.Apply(engine::CMD_LOAD, 0, 0, 3, 0, 0, int32_t(engine::kWholePicture), "8x8:100:10"), 1);
  f.Apply(engine::CMD_SET_LOOP, 0, 0);
  EXPECT_FALSE(audio.IsChannelPlaying(3));
  f.Apply(engine::CMD_PLAY, 0, 0);
  EXPECT_TRUE(audio.IsChannelPlaying(3));  // the play reaches the sound channel
  f.Apply(engine::CMD_PAUSE, 0, 200);
  EXPECT_FALSE(audio.IsChannelPlaying(3));
  f.Apply(engine::CMD_PLAY, 0, 300);
  EXPECT_TRUE(audio.IsChannelPlaying(3));
  // While the sound reports no position the clock drives the picture.
  f.mixer.ComposeFrame(550);  // 200 ms before the pause, 250 after
  EXPECT_EQ(f.mixer.GetChannelPosition(0), 400u);
  f.Apply(engine::CMD_STOP, 0, 600);
  EXPECT_FALSE(audio.IsChannelLoaded(3));  // stopping the picture stops its sound
}

// A render composes into the encoder's buffer rather than copying the mixer's
// frame out: the same frames, each drawn whole over whatever the buffer held,
// through a loop, pan and zoom, a colour filter and a transition; the
// mixer's own frame is its own again after each call.
TEST(VideoMixer, ComposingIntoABufferDrawsTheFramesOfTheMixersOwn) {
  Fixture own, into;
  std::vector<uint16_t> buffer(size_t(kW) * kH);
  const auto compare = [&](uint32_t t) {
    std::fill(buffer.begin(), buffer.end(), uint16_t(0xA5A5));
    const bool changed = own.mixer.ComposeFrame(t);
    ASSERT_EQ(into.mixer.ComposeFrameInto(t, buffer.data()), changed) << t;
    const engine::Picture565 frame = own.mixer.frame();
    for (int32_t y = 0; y < kH; ++y)
      ASSERT_TRUE(std::equal(frame.Row(y), frame.Row(y) + kW, buffer.data() + size_t(y) * kW)) << t << " ms, row " << y;
    ASSERT_NE(into.mixer.frame().bits, buffer.data());
  };
  compare(0);  // nothing playing: the background alone
  for (Fixture* f : {&own, &into}) {
    ASSERT_EQ(f->Load(0, "32x48:100:6"), 1);
    ASSERT_EQ(f->Load(1, "40x30:100:100"), 1);
    f->Apply(engine::CMD_SET_LOOP, 0, 0);
    f->Apply(engine::CMD_PLAY, 0, 0);
    f->Apply(engine::CMD_COLOUR_FILTER, 0, 0, 1);
    f->Apply(engine::CMD_FADE, 1, 300, 400, 0);
    f->Apply(engine::CMD_PLAY, 1, 300);
    f->Apply(engine::CMD_PAN_ZOOM, 1, 800, 900, int32_t(0x00FF00FF), int32_t(0x4080A0C0));
  }
  for (uint32_t t = 0; t <= 1600; t += 40) compare(t);
}

TEST(VideoMixer, EffectsByCommand) {
  Fixture f;
  ASSERT_EQ(f.Load(0, "64x48:100:100"), 1);
  ASSERT_EQ(f.Load(1, "32x48:100:100"), 1);
  f.Apply(engine::CMD_PLAY, 0, 0);
  // A fade of 500 ms on channel 1: a second transition is ignored.
  f.Apply(engine::CMD_FADE, 1, 0, 500, 0);
  f.Apply(engine::CMD_SLIDE, 1, 0, 500, 1);
  f.Apply(engine::CMD_PLAY, 1, 0);
  EXPECT_TRUE(f.mixer.IsChannelPlaying(0));  // a transition keeps what is below until it ends
  f.mixer.ComposeFrame(0);
  f.mixer.ComposeFrame(300);
  CheckGolden("fade_over_channel", f.mixer.frame());
  for (uint32_t t = 400; t < 1200; t += 100) f.mixer.ComposeFrame(t);
  EXPECT_FALSE(f.mixer.IsChannelPlaying(0));  // paused beneath once the fade ended
  // Five overlays at most.
  for (int i = 0; i < 6; ++i) f.Apply(engine::CMD_COLOUR_FILTER, 1, 1200, 0);
  f.mixer.ComposeFrame(1300);
  EXPECT_EQ(f.At(40, 40) >> 11, (f.At(40, 40) & 31));  // grey: red equals blue
  EXPECT_TRUE(f.mixer.AreOverlaysFinished(0));
  EXPECT_EQ(f.Apply(205, 1, 0), 0);  // never applied
}

}  // namespace

// A linked movie whose sound ends before its picture (600 ms of sound, 20
// frames of 100 ms): the picture follows the sound while it plays, then its
// clip time runs on at the sound's speed, the tempo slider's rate or the
// load's tempo, from where the sound stopped. At a render's cadence (a mix
// frame of sound after each picture) and at live play's (blocks of 100 ms
// mixed up to 200 ms ahead of the clock, the silence after the sound's end
// among them), every mix frame shows the clip frame due at the mix time
// times the speed, within one mix frame of clip time, up to the clip's end.
TEST(VideoMixer, ALinkedMovieRunsOnAtItsSoundsSpeedAfterTheSoundEnds) {
  constexpr uint32_t kMixFps = 25, kStepMs = 1000 / kMixFps, kPerMs = 8, kSoundMs = 600, kClipMs = 1950;
  const std::string wav = ovtest::ScratchDir() + "/short-sound.wav";
  ovtest::WriteRampWav(wav, kSoundMs * kPerMs);
  const struct {
    int32_t rate, tempo;  // per mille
  } speeds[] = {{500, 1000}, {1000, 1000}, {1500, 1000}, {1000, 800}};
  for (const auto& sp : speeds) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(testing::Message() << "rate " << sp.rate << ", tempo " << sp.tempo << (live ? ", live" : ", render"));
      LiveOutput output;
      engine::AudioMixer audio(16, 8000, 2);
      Fixture f(kMixFps);
      f.mixer.SetAudioMixer(&audio);
      if (live) f.mixer.SetEngine(&output);
      EngineCommand load = engine::MakeCommand(engine::CMD_LOAD, 3, -1, 0, 0, sp.tempo == 1000 ? 0 : sp.tempo);
      load.path = ov::String::FromUtf8Lossy(wav);
      ASSERT_EQ(audio.ApplyAction(load, 0), 1);
      ASSERT_EQ(f.Apply(engine::CMD_LOAD, 0, 0, 3, 0, 0, int32_t(engine::kWholePicture), "64x48:100:20:movie"), 1);
      f.Apply(engine::CMD_PLAY, 0, 0);
      if (sp.rate != 1000) {
        ASSERT_EQ(audio.ApplyAction(engine::MakeCommand(engine::CMD_SET_RATE, 3, sp.rate), 0), 1);
        f.Apply(engine::CMD_SET_RATE, 0, 0, sp.rate);
      }
      const double speed = sp.rate / 1000.0 * sp.tempo / 1000.0;
      const uint32_t blockMs = live ? 100 : kStepMs;
      std::vector<uint8_t> block(audio.BytesForDuration(blockMs));
      const auto pull = [&] {
        uint32_t got = 0;
        audio.Pull(block.data(), uint32_t(block.size()), &got);
        output.mixedMs += blockMs;
      };
      // Up to the last frame's start: what follows is the clip's end.
      for (uint32_t t = 0; t * speed < kClipMs - 100; t += kStepMs) {
        while (live && output.mixedMs < t + 200) pull();
        f.mixer.ComposeFrame(t);
        const uint32_t shown = (f.At(kW - 1, kH - 1) & 31) * 11 % 32;  // blue is 3k mod 32
        const double clipMs = t * speed, from = shown * 100.0, off = std::max({0.0, from - clipMs, clipMs - from - 100});
        ASSERT_LE(off, kStepMs * speed + 0.5) << "the mix frame at " << t << " ms shows clip frame " << shown
                                              << " while " << clipMs << " ms of the clip are due";
        if (!live) pull();
      }
    }
  }
}
