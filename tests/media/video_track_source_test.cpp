// The video-track sources (H.263, MPEG-4 Part 2, H.264 tracks of MP4/3GP
// files) against ffmpeg's decoding of the same files: every frame, its time
// and all three colour fields; seeks, end marks, the mends (a first sample of
// 64 KB or more, a sample entry larger than the pictures), and through ovtool
// the source factory (vsrc) and the decode-to-cache job (project, cache).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "codecs/videodec/common/yuv420_to_rgb565.h"
#include "media/media_info.h"
#include "media/mp4_reader.h"
#include "media/video_track_source.h"
#include "tests/media/media_test_util.h"
#include "tests/media/mp4_builder.h"
#include "tests/support/refused_clips.h"
#include "tests/support/test_paths.h"
#include "tests/videodec/mpeg4_test_util.h"

namespace {

using mediatest::RunCommand;
using mediatest::U16;

struct Frame {
  std::vector<uint8_t> bytes;
  uint32_t time = 0;
};

std::unique_ptr<media::VideoTrackSource> OpenTrack(const ov::String& path) {
  auto source = media::MakeVideoTrackSource(std::make_unique<media::Mp4Reader>(path));
  if (!source) return nullptr;
  source->path = path;
  if (!source->Open(path, 1)) return nullptr;
  return source;
}

std::vector<Frame> ReadAll(media::DecoderSource* source, size_t limit = 1000) {
  std::vector<Frame> frames;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t bytes = 0, time = 0;
  while (frames.size() < limit && source->ReadVideoFrame(&buffer, &bytes, &time, 0)) {
    frames.push_back({std::vector<uint8_t>(buffer.get(), buffer.get() + bytes), time});
  }
  return frames;
}

// ffmpeg's pictures (planar 4:2:0) converted as the sources convert theirs
// (studio range, as these fixtures are): bottom-up RGB565 rows of
// ((w + 1) & ~1) pixels. The pictures go through `yuv`, by default a file of
// a new scratch folder (which empties the test's folder).
std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& file, uint32_t w, uint32_t h,
                                                  std::string yuv = "") {
  if (yuv.empty()) yuv = ovtest::ScratchDir() + "/ref.yuv";
  std::filesystem::remove(yuv);
  RunCommand("ffmpeg -v error -y -threads 1 -i '" + file + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'");
  const std::vector<uint8_t> all = ovtest::ReadFileBytes(yuv);
  // The planes are copied into ones of even sides: an odd side's chroma
  // covers it rounded up, the extra luma column or row is not converted.
  const uint32_t pw = (w + 1) & ~1u, ph = (h + 1) & ~1u;
  const size_t picture = size_t(w) * h + 2 * size_t(pw / 2) * (ph / 2);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; picture && at + picture <= all.size(); at += picture) {
    std::vector<uint8_t> planes(size_t(pw) * ph * 3 / 2);
    const uint8_t* from = all.data() + at;
    for (uint32_t r = 0; r < h; ++r) std::copy_n(from + size_t(r) * w, w, planes.data() + size_t(r) * pw);
    std::copy_n(from + size_t(w) * h, 2 * size_t(pw / 2) * (ph / 2), planes.data() + size_t(pw) * ph);
    const videodec::YuvFrame yuvFrame{planes.data(), planes.data() + size_t(pw) * ph,
                                      planes.data() + size_t(pw) * ph * 5 / 4, uint16_t(pw), uint16_t(ph)};
    std::vector<uint8_t> rgb(size_t((w + 1) & ~1u) * h * 2);
    videodec::ConvertStudioYUV420toRGB565TopDown(&yuvFrame, reinterpret_cast<uint16_t*>(rgb.data()), uint16_t(w),
                                                 uint16_t(h), 0);
    frames.push_back(std::move(rgb));
  }
  return frames;
}

std::vector<uint32_t> ProbeFrameTimesMs(const std::string& file) {
  std::vector<uint32_t> times;
  const std::string text = RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                                      file + "'");
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty()) times.push_back(uint32_t(std::lround(std::stod(line) * 1000)));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return times;
}

// Lowest PSNR over the red, green and blue fields of two RGB565 frames.
double WorstFieldPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;  // frames of another size are nothing alike
  double worst = 1e9;
  struct Field {
    int shift, bits;
  };
  for (const Field f : {Field{11, 5}, Field{5, 6}, Field{0, 5}}) {
    double sum = 0;
    const int max = (1 << f.bits) - 1;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
      const int va = ((a[i] | a[i + 1] << 8) >> f.shift) & max;
      const int vb = ((b[i] | b[i + 1] << 8) >> f.shift) & max;
      sum += double(va - vb) * (va - vb);
    }
    const double mse = sum / double(a.size() / 2);
    worst = std::min(worst, mse == 0 ? 100.0 : 10 * std::log10(double(max) * max / mse));
  }
  return worst;
}

// H.263 and MPEG-4 Part 2 leave the inverse transform's rounding to the
// decoder (ITU-T H.263 Annex A, ISO/IEC 14496-2 Annex A): ours and ffmpeg's
// drift apart a little over a group of pictures (45.6 dB at worst on these
// fixtures), above this.
constexpr double kMinFieldPsnrDb = 42.0;

struct TrackCase {
  const char* fixture;
  bool exact;  // H.264 is bit-exact; H.263 and MPEG-4 differ in the inverse transform
};

class VideoTrackSources : public testing::TestWithParam<TrackCase> {};

// Every frame of the track: count and times as ffprobe's, pixels as ffmpeg's
// (all three colour fields), frames of the track's size, bottom-up.
TEST_P(VideoTrackSources, DeliverEveryFrameAtItsTime) {
  const std::string file = ovtest::FixturePath(GetParam().fixture);
  OV_SKIP_WITHOUT_FIXTURE(file);
  auto source = OpenTrack(U16(file));
  ASSERT_TRUE(source);
  media::MediaFormat format;
  format.rendered = 7;  // left as the caller set it
  ASSERT_TRUE(source->GetFormat(&format));
  EXPECT_EQ(format.width, 176u);
  EXPECT_EQ(format.height, 144u);
  EXPECT_EQ(format.frameDurationMs, 0u);
  EXPECT_EQ(format.rendered, 7u);
  EXPECT_TRUE(source->IsBottomUp());

  // The end told before any frame is read is where the last frame ends.
  const int64_t told = source->ClipEndTicks();
  const std::vector<Frame> frames = ReadAll(source.get());
  EXPECT_GT(told, 0);
  EXPECT_EQ(told, source->FrameEndTicks());
  const std::vector<uint32_t> times = ProbeFrameTimesMs(file);
  const auto reference = ReferenceFrames(file, 176, 144);
  ASSERT_EQ(frames.size(), times.size());
  ASSERT_EQ(frames.size(), reference.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    ASSERT_EQ(frames[k].bytes.size(), 176u * 144 * 2) << k;
    EXPECT_NEAR(double(frames[k].time), double(times[k]), 1.0) << "frame " << k;
    if (GetParam().exact) {
      EXPECT_TRUE(frames[k].bytes == reference[k]) << "frame " << k;
    } else {
      EXPECT_GE(WorstFieldPsnr(frames[k].bytes, reference[k]), kMinFieldPsnrDb) << "frame " << k;
    }
  }

  // A seek lands on the first frame at or after the target, reported at the
  // target; H.263 cannot seek at random but gets there by decoding.
  EXPECT_EQ(source->CanSeek(), std::string(GetParam().fixture).find("h263") == std::string::npos);
  ASSERT_TRUE(source->Seek(450));
  const std::vector<Frame> after = ReadAll(source.get(), 2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].time, 450u);
  EXPECT_TRUE(after[0].bytes == frames[5].bytes);
  EXPECT_EQ(after[1].time, frames[6].time);
  EXPECT_TRUE(after[1].bytes == frames[6].bytes);

  // An end mark ends the clip before the first frame that starts at it or
  // after it: a mark on a frame's start (a clip cut in an editor) leaves
  // that frame out, one a millisecond later keeps it.
  for (const uint32_t mark : {500u, 501u}) {
    ASSERT_TRUE(source->Rewind());
    source->endMark = mark;
    const std::vector<Frame> marked = ReadAll(source.get());
    ASSERT_EQ(marked.size(), mark == 500 ? 5u : 6u) << "end mark " << mark;
    EXPECT_EQ(marked.back().time, mark == 500 ? frames[4].time : frames[5].time) << "end mark " << mark;
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, VideoTrackSources,
                         testing::Values(TrackCase{"media_h263_10fps.3gp", false},
                                         TrackCase{"media_mpeg4_10fps.3gp", false},
                                         TrackCase{"media_h264_10fps.3gp", true}),
                         [](const testing::TestParamInfo<TrackCase>& param) {
                           std::string name = param.param.fixture;
                           return name.substr(6, name.find('_', 6) - 6);
                         });

// Black, white, red and light-grey patches come out as those colours, all
// three fields: studio-range tracks (every track that does not say
// otherwise) through the studio-range conversion, the H.264 track whose VUI
// says full range through the full-range one. Converted the other way, black
// would be 16 and grey 188 or 214.
TEST(VideoTrackSource, PatchesKeepTheirColoursInEitherRange) {
  // Expected 8-bit red, green, blue of each quadrant and how far a field may
  // be off: RGB565 keeps 5 or 6 bits and the conversion dithers.
  struct Patch {
    int x, y, r, g, b;
  };
  const Patch kPatches[] = {{44, 36, 0, 0, 0}, {132, 36, 255, 255, 255}, {44, 108, 255, 0, 0}, {132, 108, 200, 200, 200}};
  constexpr int kTolerance = 10;
  for (const char* name : {"media_patches_h263.3gp", "media_patches_mpeg4.mp4", "media_patches_h264.mp4",
                           "media_patches_h264_full.mp4"}) {
    const std::string file = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(file)) continue;
    auto source = OpenTrack(U16(file));
    ASSERT_TRUE(source) << name;
    const std::vector<Frame> frames = ReadAll(source.get(), 3);
    ASSERT_EQ(frames.size(), 3u) << name;
    for (const Frame& f : frames) {
      for (const Patch& p : kPatches) {
        // Bottom-up rows of 176 pixels; a 2x2 block covers every dither offset.
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const size_t at = (size_t(143 - p.y - dy) * 176 + size_t(p.x + dx)) * 2;
            const int word = f.bytes[at] | f.bytes[at + 1] << 8;
            const int r = (word >> 11) * 255 / 31, g = ((word >> 5) & 63) * 255 / 63, b = (word & 31) * 255 / 31;
            EXPECT_NEAR(r, p.r, kTolerance) << name << " patch at " << p.x << "," << p.y;
            EXPECT_NEAR(g, p.g, kTolerance) << name << " patch at " << p.x << "," << p.y;
            EXPECT_NEAR(b, p.b, kTolerance) << name << " patch at " << p.x << "," << p.y;
          }
      }
    }
  }
}

// The factory's parameter sets carry 4-byte lengths: a first sample of more
// than 64 KB opens, and its picture is the first frame (not consumed at Open).
TEST(VideoTrackSource, FirstSampleOf64KbOrMoreIsTheFirstFrame) {
  const std::string file = ovtest::FixturePath("media_h264_big_idr.mp4");
  OV_SKIP_WITHOUT_FIXTURE(file);
  media::Mp4Reader reader(U16(file));
  auto cursor = reader.OpenTrack(reader.avc_track());
  std::unique_ptr<uint8_t[]> sample;
  uint32_t bytes = 0, time = 0;
  ASSERT_TRUE(reader.ReadSample(cursor.get(), &sample, &bytes, &time));
  ASSERT_GE(bytes, 65536u);
  auto source = OpenTrack(U16(file));
  ASSERT_TRUE(source);
  const std::vector<Frame> frames = ReadAll(source.get());
  const auto reference = ReferenceFrames(file, 352, 288);
  ASSERT_EQ(frames.size(), reference.size());
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].time, 0u);
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_TRUE(frames[k].bytes == reference[k]) << "frame " << k;
}

// The sample entry's size written as `width` x `height` (the first visual
// sample entry: "s263", "avc1" or "mp4v" after the "stsd").
void SetEntrySize(std::vector<uint8_t>* bytes, uint32_t width, uint32_t height) {
  const std::string text(bytes->begin(), bytes->end());
  const size_t stsd = text.find("stsd");
  size_t type = std::string::npos;
  for (const char* name : {"s263", "avc1", "mp4v"}) type = std::min(type, text.find(name, stsd));
  ASSERT_NE(type, std::string::npos);
  // VisualSampleEntry: 6 reserved, data reference index, 16 bytes, then
  // width and height (big-endian).
  const size_t at = type + 4 + 6 + 2 + 16;
  const uint8_t size[4] = {uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height)};
  std::copy(std::begin(size), std::end(size), bytes->begin() + long(at));
}

// The size of a clip is its first picture's, whatever its sample entry
// says (larger, smaller, 0, beyond the mix's limit): every frame whole and
// as ffmpeg decodes the clip, none black. An H.264 clip cropped to 170x130
// whose entry says the coded 176x144 shows the cropped pictures.
TEST(VideoTrackSource, FramesHaveThePicturesSizeWhateverTheSampleEntrySays) {
  struct Case {
    const char* fixture;
    uint32_t width, height;  // the pictures'
    bool exact;
  };
  const Case clips[] = {{"media_h263_10fps.3gp", 176, 144, false},
                        {"media_h264_10fps.3gp", 176, 144, true},
                        {"engine_h264_170x130.mp4", 170, 130, true}};
  const std::vector<std::array<uint32_t, 2>> entries = {{352, 288}, {176, 160}, {4096, 144}, {88, 72},
                                                         {0, 144},   {5000, 144}, {176, 4097}};
  for (const Case& clip : clips) {
    const std::string file = ovtest::FixturePath(clip.fixture);
    if (ovtest::LeaveOutRow(file)) continue;
    const auto reference = ReferenceFrames(file, clip.width, clip.height);
    ASSERT_FALSE(reference.empty());
    // The cropped clip under the coded size.
    const std::vector<std::array<uint32_t, 2>> sizes =
        clip.width == 176 ? entries : std::vector<std::array<uint32_t, 2>>{{176, 144}};
    for (const auto& entry : sizes) {
      SCOPED_TRACE(std::string(clip.fixture) + " under an entry of " + std::to_string(entry[0]) + "x" +
                   std::to_string(entry[1]));
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(file);
      SetEntrySize(&bytes, entry[0], entry[1]);
      const std::string path = ovtest::ScratchDir() + "/entry.mp4";
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
      auto source = OpenTrack(U16(path));
      ASSERT_TRUE(source);
      media::MediaFormat format;
      ASSERT_TRUE(source->GetFormat(&format));
      EXPECT_EQ(format.width, clip.width);
      EXPECT_EQ(format.height, clip.height);
      const std::vector<Frame> frames = ReadAll(source.get());
      ASSERT_EQ(frames.size(), reference.size());
      for (size_t k = 0; k < frames.size(); ++k) {
        if (clip.exact) {
          EXPECT_TRUE(frames[k].bytes == reference[k]) << "frame " << k;
        } else {
          EXPECT_GE(WorstFieldPsnr(frames[k].bytes, reference[k]), kMinFieldPsnrDb) << "frame " << k;
        }
      }
      EXPECT_TRUE(source->Problem().IsEmpty());
    }
  }
}

// A stream whose pictures change size part-way (176x144, then 128x96, which
// the decoder refuses): the frames of the first size play, then the clip
// stops and says why and where; a seek starts it again with nothing said.
TEST(VideoTrackSource, PictureOfAnotherSizeEndsTheClipAndSaysSo) {
  const std::string file = ovtest::FixturePath("engine_h263_size_change.3gp");
  OV_SKIP_WITHOUT_FIXTURE(file);
  auto source = OpenTrack(U16(file));
  ASSERT_TRUE(source);
  const std::vector<Frame> frames = ReadAll(source.get());
  ASSERT_EQ(frames.size(), 25u);
  for (const Frame& f : frames) EXPECT_EQ(f.bytes.size(), 176u * 144 * 2);
  char at[32];
  std::snprintf(at, sizeof at, "%u.%03u s", frames.back().time / 1000, frames.back().time % 1000);
  EXPECT_EQ(source->Problem().ToUtf8Lossy(), std::string("a picture changes size from 176x144: the clip stops at ") + at);
  ASSERT_TRUE(source->Seek(0));
  EXPECT_TRUE(source->Problem().IsEmpty());
  EXPECT_EQ(ReadAll(source.get(), 3).size(), 3u);
}

// A cut file ends its clip after the frames it holds; nothing is read past it.
TEST(VideoTrackSource, CutFileEndsTheClip) {
  const std::string file = ovtest::FixturePath("media_trunc_h264_aac.mp4");
  OV_SKIP_WITHOUT_FIXTURE(file);
  if (auto source = OpenTrack(U16(file))) {
    const std::vector<Frame> frames = ReadAll(source.get());
    EXPECT_LT(frames.size(), 15u);
  }
}

std::string Ovtool() { return std::string(OVMIX_BIN_DIR) + "ovtool "; }

// `ovtool vsrc` reads through the video source factory: the first frame of a
// Baseline H.264 clip equals ffmpeg's first picture converted by
// `ovtool imgconv i420 rgb565bu`, bit for bit.
TEST(OvtoolVsrc, FirstH264FrameEqualsTheReferencePicture) {
  const std::string file = ovtest::FixturePath("media_h264_aac.mp4");
  OV_SKIP_WITHOUT_FIXTURE(file);
  const std::string dir = ovtest::ScratchDir();
  const auto pictures = ReferenceFrames(file, 176, 144);
  ASSERT_FALSE(pictures.empty());
  const std::vector<uint8_t>& reference = pictures[0];
  const std::string listing = RunCommand(Ovtool() + "vsrc '" + file + "' '" + dir + "/frames.rgb' 2>/dev/null");
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "176x144 bottom-up");
  EXPECT_NE(listing.find("frame 14 933 ms 50688 bytes"), std::string::npos) << listing;
  const std::vector<uint8_t> frames = ovtest::ReadFileBytes(dir + "/frames.rgb");
  ASSERT_EQ(reference.size(), 176u * 144 * 2);
  ASSERT_EQ(frames.size(), reference.size() * 15);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), frames.begin()));
  // Extensions of the MP4 family in any case; a file without a video track
  // has no video source.
  std::filesystem::copy_file(file, dir + "/clip.MOV");
  EXPECT_EQ(std::system((Ovtool() + "vsrc '" + dir + "/clip.MOV' '" + dir + "/o.rgb' >/dev/null 2>&1").c_str()), 0);
  EXPECT_NE(std::system((Ovtool() + "vsrc '" + ovtest::FixturePath("media_aac.m4a") + "' '" + dir +
                         "/o.rgb' >/dev/null 2>&1").c_str()),
            0);
  std::filesystem::copy_file(ovtest::FixturePath("media_aac.mov"), dir + "/sound.mov");
  EXPECT_NE(std::system((Ovtool() + "vsrc '" + dir + "/sound.mov' '" + dir + "/o.rgb' >/dev/null 2>&1").c_str()), 0);
}

// The decode-to-cache job (`ovtool cache`, 10 frames a second at 176 x 144)
// caches every frame of uncut 10 fps clips of each codec.
TEST(OvtoolCache, CachesEveryFrameOfAVideoTrack) {
  for (const char* name : {"media_h263_10fps.3gp", "media_mpeg4_10fps.3gp", "media_h264_10fps.3gp"}) {
    const std::string file = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(file)) continue;
    const std::string dir = ovtest::ScratchDir() + "/" + name;
    std::filesystem::create_directories(dir);
    ASSERT_EQ(std::system((Ovtool() + "project '" + dir + "/p.mix' '0=" + file + "' >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((Ovtool() + "cache '" + dir + "/p.mix' '" + dir + "' >/dev/null 2>&1").c_str()), 0);
    const size_t frames = ProbeFrameTimesMs(file).size();
    ASSERT_EQ(frames, 15u) << name;
    const auto cache = ovtest::ReadFileBytes(dir + "/video0-0.raw");
    ASSERT_GT(cache.size(), 32u) << name;
    EXPECT_EQ((cache.size() - 32) % (176 * 144 * 2), 0u) << name;
    EXPECT_EQ((cache.size() - 32) / (176 * 144 * 2), frames) << name;
  }
}

}  // namespace

namespace {

// A sample the decoder refuses (a NAL length running past the sample): the
// source ends the clip there, `ovtool vdec` reports the frame and goes on.
TEST(VideoTrackSource, DecodeFailureEndsTheClipWhereVdecSkips) {
  const std::string file = ovtest::FixturePath("media_h264_10fps.3gp");
  OV_SKIP_WITHOUT_FIXTURE(file);
  std::vector<uint8_t> bytes = ovtest::ReadFileBytes(file);
  {
    media::Mp4Reader reader(U16(file));
    media::Mp4Cursor cursor;
    cursor.track = reader.avc_track();
    uint64_t offset = 0, decodeTime = 0;
    uint32_t size = 0;
    for (int i = 0; i <= 5; ++i) ASSERT_TRUE(reader.StepSample(&cursor, &offset, &size, &decodeTime));
    ASSERT_LT(offset + 4, bytes.size());
    bytes[offset] = 0x7F;  // sample 5's first NAL length
  }
  const std::string dir = ovtest::ScratchDir();
  const std::string damaged = dir + "/damaged.3gp";
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  auto source = OpenTrack(U16(damaged));
  ASSERT_TRUE(source);
  EXPECT_EQ(ReadAll(source.get()).size(), 5u);
  const std::string log = RunCommand(Ovtool() + "vdec '" + damaged + "' '" + dir + "/o.yuv' 2>&1");
  EXPECT_NE(log.find("frame 5 failed"), std::string::npos) << log;
  EXPECT_NE(log.find("14 frames"), std::string::npos) << log;
}

// Tracks coded with what the decoders lack are refused at Open with the
// reason in the user's words (the flash-and-beep clips of common encoders);
// the same flash-and-beep clip as Simple Profile opens and says nothing.
TEST(VideoTrackSource, RefusesProfilesTheDecodersLackWithTheReason) {
  std::vector<ovtest::RefusedClip> cases(std::begin(ovtest::kRefusedClips), std::end(ovtest::kRefusedClips));
  cases.push_back({"engine_flash_beep_25.mp4", ""});  // opens
  // Pictures beyond the mix's limit on either side, by their visible size.
  cases.push_back({"engine_mpeg4_4352x128.mp4", "the picture is 4352x128: the mix takes pictures of at most 4096x4096"});
  cases.push_back({"engine_mpeg4_128x4352.mp4", "the picture is 128x4352: the mix takes pictures of at most 4096x4096"});
  cases.push_back({"engine_h264_4098x128.mp4", "the picture is 4098x128: the mix takes pictures of at most 4096x4096"});
  cases.push_back({"engine_h264_4096x128.mp4", ""});
  cases.push_back({"engine_h264_128x4096.mp4", ""});
  for (const ovtest::RefusedClip& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string file = ovtest::FixturePath(c.fixture);
    if (ovtest::LeaveOutRow(file)) continue;
    auto source = media::MakeVideoTrackSource(std::make_unique<media::Mp4Reader>(U16(file)));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Open(U16(file), 1), *c.problem == 0);
    EXPECT_EQ(source->Problem().ToUtf8Lossy(), c.problem);
  }
}

// B-VOPs in a layer that announced none (the MPEG-4 clip's layer rewritten
// as Simple Profile): the clip opens and ends at the first B-VOP, and says
// so with where it stopped; a seek clears what the read said.
TEST(VideoTrackSource, UnannouncedBVopEndsTheClipAndSaysWhy) {
  const std::string file = ovtest::FixturePath("engine_mpeg4_bframes.mp4");
  OV_SKIP_WITHOUT_FIXTURE(file);
  std::vector<uint8_t> bytes = ovtest::ReadFileBytes(file);
  ASSERT_GE(mpeg4test::AnnounceNoBVops(bytes), 1);
  const std::string patched = ovtest::ScratchDir() + "/unannounced.mp4";
  std::ofstream(patched, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  auto source = OpenTrack(U16(patched));
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->Problem().IsEmpty());
  const std::vector<Frame> frames = ReadAll(source.get());
  // ffmpeg's -bf 2 stores an I-VOP, a P-VOP, then the B-VOPs shown between
  // them: the clip ends within its first three samples.
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 3u);
  const uint32_t last = frames.back().time;
  EXPECT_EQ(source->Problem().ToUtf8Lossy(),
            "MPEG-4 with B-frames (Advanced Simple Profile) cannot be played: the clip stops at " +
                std::to_string(last / 1000) + "." + std::string(last % 1000 < 100 ? "0" : "") +
                std::string(last % 1000 < 10 ? "0" : "") + std::to_string(last % 1000) + " s");
  ASSERT_TRUE(source->Seek(0));
  EXPECT_TRUE(source->Problem().IsEmpty());
}

// A file cut short after its first second (its movie header in front): the
// frames stop where the file does and the clip says so with the time; a
// seek clears it, and the same clip whole says nothing.
TEST(VideoTrackSource, FileCutShortEndsTheClipAndSaysWhere) {
  const std::string cut = ovtest::FixturePath("engine_cut_short.mp4");
  OV_SKIP_WITHOUT_FIXTURE(cut);
  auto source = OpenTrack(U16(cut));
  ASSERT_TRUE(source);
  const std::vector<Frame> frames = ReadAll(source.get());
  ASSERT_FALSE(frames.empty());
  const uint32_t last = frames.back().time;
  EXPECT_GT(last, 500u);
  EXPECT_LT(last, 2000u);
  char at[32];
  std::snprintf(at, sizeof at, "%u.%03u s", last / 1000, last % 1000);
  EXPECT_EQ(source->Problem().ToUtf8Lossy(), std::string("the file is cut short: the clip stops at ") + at);
  ASSERT_TRUE(source->Seek(0));
  EXPECT_TRUE(source->Problem().IsEmpty());

  auto whole = OpenTrack(U16(ovtest::FixturePath("engine_mpeg4_aac44_25.mp4")));
  ASSERT_TRUE(whole);
  EXPECT_EQ(ReadAll(whole.get()).size(), 75u);
  EXPECT_TRUE(whole->Problem().IsEmpty());
}

}  // namespace

namespace {

using Bytes = std::vector<uint8_t>;
using Edits = std::vector<std::pair<uint32_t, int32_t>>;

// The samples of the H.263 fixture's track (15 of 1024 at 10240 a second,
// key frames 0 and 12) in a file of mp4_builder's under `edits` ({ms of the
// movie, media time}), its last sample `last_delta` long; with a "tkhd" of
// matrix `tkhd` (when set) and the movie's matrix `movie`.
Bytes H263TrackUnder(const std::string& fixture, const Edits& edits, uint32_t last_delta,
                     const std::optional<mediatest::Matrix>& tkhd = std::nullopt,
                     const mediatest::Matrix& movie = mediatest::kIdentity) {
  media::Mp4Reader reader(U16(fixture));
  std::unique_ptr<media::TrackCursor> cursor = reader.OpenTrack(reader.GetVideoTrack());
  Bytes data;
  std::vector<uint32_t> sizes;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t bytes = 0, time = 0;
  while (cursor && reader.ReadSample(cursor.get(), &buffer, &bytes, &time)) {
    data.insert(data.end(), buffer.get(), buffer.get() + bytes);
    sizes.push_back(bytes);
  }
  mediatest::TrackSpec t;
  t.handler = "vide";
  t.timescale = 10240;
  const uint32_t n = uint32_t(sizes.size());
  t.stts = {{n - 1, 1024}, {1, last_delta}};
  t.stsc = {{1, n, 1}};
  t.sizes = sizes;
  t.chunks = {24};
  t.entry_children = mediatest::Box("d263", Bytes(7, 0));
  t.edits = edits;
  t.duration = (n - 1) * 1024 + last_delta;
  t.tkhd = tkhd;
  return mediatest::Movie({t}, data, movie);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A clip cut without re-encoding: its edit starts between the two key frames
// (on frame 5, or halfway into it) and ends before the media or, rounded up
// to whole ms, past the table's end. The clip shows the uncut clip's frames
// from the edit's media time on (decoded from the key frame before, not
// shown), the first at 0, and ends at the edit's end or the table's: as told
// ahead (ClipEndTicks), as the last frame's end (FrameEndTicks) and as the
// media information's length. An empty edit first delays it all. Every pass
// (the first read after opening, then after each rewind) alike.
TEST(VideoTrackSource, CutClipShowsTheFramesItsEditKeeps) {
  const std::string fixture = ovtest::FixturePath("media_h263_10fps.3gp");
  OV_SKIP_WITHOUT_FIXTURE(fixture);
  auto whole = OpenTrack(U16(fixture));
  ASSERT_TRUE(whole);
  const std::vector<Frame> reference = ReadAll(whole.get());
  ASSERT_EQ(reference.size(), 15u);
  struct Case {
    const char* what;
    Edits edits;
    uint32_t last_delta;
    size_t first, count;  // the uncut clip's frames shown
    uint32_t delay_ms;
    int64_t end_ticks;
  } cases[] = {
      {"ending before the media", {{600, 5120}}, 1024, 5, 6, 0, 6000000},
      {"to the table's end", {{1000, 5120}}, 1024, 5, 10, 0, 10000000},
      // 10216 of 10240 after the media time: 997.66 ms, written as 998.
      {"rounded up past the table's end", {{998, 5120}}, 1000, 5, 10, 0, 9976562},
      {"starting inside frame 5", {{550, 5632}}, 1024, 6, 5, 0, 5500000},
      {"after an empty edit", {{300, -1}, {600, 5120}}, 1024, 5, 6, 300, 9000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ovtest::ScratchDir() + "/cut.3gp";
    WriteFile(path, H263TrackUnder(fixture, c.edits, c.last_delta));
    auto source = OpenTrack(U16(path));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->ClipEndTicks(), c.end_ticks);
    const int32_t media_time = c.edits.back().second;
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(pass);
      if (pass == 1) {
        ASSERT_TRUE(source->Seek(0));
      } else if (pass == 2) {
        ASSERT_TRUE(source->Rewind());
      }
      const std::vector<Frame> frames = ReadAll(source.get());
      ASSERT_EQ(frames.size(), c.count);
      for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_TRUE(frames[k].bytes == reference[c.first + k].bytes) << "frame " << k;
        const uint32_t own = c.delay_ms + uint32_t((int64_t(c.first + k) * 1024 - media_time) * 1000 / 10240);
        // After a seek the first frame shows from the target (the start).
        EXPECT_EQ(frames[k].time, k == 0 && pass > 0 ? c.delay_ms : own) << "frame " << k;
      }
      EXPECT_EQ(source->FrameEndTicks(), c.end_ticks);
    }
    media::MediaInfo info;
    info.ReadMediaInfo(U16(path), 0);
    EXPECT_EQ(info.durationMs, uint32_t(c.end_ticks / 10000));
  }
}

// The decode-to-cache job caches a cut clip from its edit's media time to
// its end: the frames of the uncut clip's cache from frame 5, six of them;
// `ovtool vdec` writes the same six pictures of the uncut clip's decode.
TEST(OvtoolCutClip, CacheAndVdecKeepTheFramesOfItsEdit) {
  const std::string fixture = ovtest::FixturePath("media_h263_10fps.3gp");
  OV_SKIP_WITHOUT_FIXTURE(fixture);
  const std::string dir = ovtest::ScratchDir();
  const std::string cut = dir + "/cut.3gp";
  WriteFile(cut, H263TrackUnder(fixture, {{600, 5120}}, 1024));
  std::vector<Bytes> caches;
  for (const std::string& clip : {fixture, cut}) {
    const std::string out = dir + (clip == cut ? "/cut" : "/whole");
    std::filesystem::create_directories(out);
    ASSERT_EQ(std::system((Ovtool() + "project '" + out + "/p.mix' '0=" + clip + "' >/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((Ovtool() + "cache '" + out + "/p.mix' '" + out + "' >/dev/null 2>&1").c_str()), 0);
    caches.push_back(ovtest::ReadFileBytes(out + "/video0-0.raw"));
  }
  constexpr size_t kHeader = 32, kFrame = 176 * 144 * 2;
  ASSERT_EQ(caches[0].size(), kHeader + 15 * kFrame);
  ASSERT_EQ(caches[1].size(), kHeader + 6 * kFrame);
  EXPECT_TRUE(std::equal(caches[1].begin() + kHeader, caches[1].end(), caches[0].begin() + kHeader + 5 * kFrame));

  constexpr size_t kPicture = 176 * 144 * 3 / 2;
  RunCommand(Ovtool() + "vdec '" + fixture + "' '" + dir + "/whole.yuv' 2>&1");
  const std::string log = RunCommand(Ovtool() + "vdec '" + cut + "' '" + dir + "/cut.yuv' 2>&1");
  EXPECT_NE(log.find("6 frames"), std::string::npos) << log;
  const Bytes whole = ovtest::ReadFileBytes(dir + "/whole.yuv"), part = ovtest::ReadFileBytes(dir + "/cut.yuv");
  ASSERT_EQ(whole.size(), 15 * kPicture);
  ASSERT_EQ(part.size(), 6 * kPicture);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 5 * kPicture));
}

// `ovtool vdec` takes the video track of every name the program opens with
// its MP4 reader, in any case, and writes the pictures of the ".3gp" name.
TEST(OvtoolVdec, DecodesEveryNameOfTheMp4Reader) {
  const std::string fixture = ovtest::FixturePath("media_h263_amr.3gp");
  OV_SKIP_WITHOUT_FIXTURE(fixture);
  const std::string dir = ovtest::ScratchDir();
  RunCommand(Ovtool() + "vdec '" + fixture + "' '" + dir + "/3gp.yuv' 2>&1");
  const Bytes want = ovtest::ReadFileBytes(dir + "/3gp.yuv");
  ASSERT_FALSE(want.empty());
  for (const char* name : {"a.3gpp", "b.3GPP", "c.3g2", "d.mov", "e.MP4"}) {
    WriteFile(dir + "/" + name, ovtest::ReadFileBytes(fixture));
    const std::string log = RunCommand(Ovtool() + "vdec '" + dir + "/" + name + "' '" + dir + "/o.yuv' 2>&1");
    EXPECT_EQ(ovtest::ReadFileBytes(dir + "/o.yuv"), want) << name << ": " << log;
    std::filesystem::remove(dir + "/o.yuv");
  }
  // A name the program reads with another reader stays refused.
  WriteFile(dir + "/f.m4a", ovtest::ReadFileBytes(fixture));
  EXPECT_NE(RunCommand(Ovtool() + "vdec '" + dir + "/f.m4a' '" + dir + "/o.yuv' 2>&1").find("unknown stream type"),
            std::string::npos);
}

// A clip shot upright on a phone: the H.263 fixture's pictures under a
// rotation in the track's matrix, the movie header's, both, or one that is
// no rotation. The source turns each picture by the product (track, then
// movie) and the format is the upright size; the frames are ffmpeg's for the
// same file (which turns them too), all three fields. A mirror, a scale and
// a track without "tkhd" leave the pictures as coded.
TEST(VideoTrackSource, TurnsPicturesAsTheMatricesSay) {
  using mediatest::Matrix;
  using mediatest::Turned;
  const std::string fixture = ovtest::FixturePath("media_h263_10fps.3gp");
  OV_SKIP_WITHOUT_FIXTURE(fixture);
  auto plain = OpenTrack(U16(fixture));
  ASSERT_TRUE(plain);
  const std::vector<Frame> coded = ReadAll(plain.get());
  ASSERT_EQ(coded.size(), 15u);
  constexpr uint32_t kOne = 0x10000, kMinusOne = 0xFFFF0000u, kW = 0x40000000;
  const Matrix mirror = {kMinusOne, 0, 0, 0, kOne, 0, 176u << 16, 0, kW};
  const Matrix scale = {2 * kOne, 0, 0, 0, 2 * kOne, 0, 0, 0, kW};
  const Matrix shear = {kOne, 0, 0, kOne, kOne, 0, 0, 0, kW};
  const Matrix diagonal = {0, kOne, 0, kOne, 0, 0, 0, 0, kW};  // a mirror across the diagonal
  struct Case {
    const char* what;
    std::optional<Matrix> tkhd;
    Matrix movie;
    int turns;
    bool as_ffmpeg;  // else as coded
  } cases[] = {
      {"no rotation", mediatest::kIdentity, mediatest::kIdentity, 0, true},
      {"a quarter clockwise", Turned(1, 176, 144), mediatest::kIdentity, 1, true},
      {"a half turn", Turned(2, 176, 144), mediatest::kIdentity, 2, true},
      {"a quarter anticlockwise", Turned(3, 176, 144), mediatest::kIdentity, 3, true},
      {"in the movie header only", mediatest::kIdentity, Turned(3, 176, 144), 3, true},
      {"a quarter in each", Turned(1, 176, 144), Turned(1, 176, 144), 2, true},
      {"turned back by the movie", Turned(1, 176, 144), Turned(3, 176, 144), 0, true},
      {"a mirror", mirror, mediatest::kIdentity, 0, false},
      {"a mirror turned", mirror, Turned(1, 176, 144), 0, false},
      // Two mirrors make a turn, whose way depends on which comes first.
      {"a mirror, then one across the diagonal", mirror, diagonal, 3, true},
      {"a scale", scale, mediatest::kIdentity, 0, false},
      {"a shear", shear, mediatest::kIdentity, 0, false},
      {"no tkhd", std::nullopt, Turned(1, 176, 144), 0, false},
  };
  const std::string dir = ovtest::ScratchDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/turned.3gp";
    WriteFile(path, H263TrackUnder(fixture, {}, 1024, c.tkhd, c.movie));
    auto source = OpenTrack(U16(path));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->quarter_turns(), c.turns);
    const uint32_t w = c.turns & 1 ? 144 : 176, h = c.turns & 1 ? 176 : 144;
    media::MediaFormat format;
    ASSERT_TRUE(source->GetFormat(&format));
    EXPECT_EQ(format.width, w);
    EXPECT_EQ(format.height, h);
    const std::vector<Frame> frames = ReadAll(source.get());
    ASSERT_EQ(frames.size(), coded.size());
    if (!c.as_ffmpeg) {
      for (size_t k = 0; k < frames.size(); ++k) EXPECT_TRUE(frames[k].bytes == coded[k].bytes) << "frame " << k;
      continue;
    }
    const auto reference = ReferenceFrames(path, w, h, path + ".yuv");
    ASSERT_EQ(reference.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_GE(WorstFieldPsnr(frames[k].bytes, reference[k]), kMinFieldPsnrDb) << "frame " << k;
    }
  }
}

// Clips made upright as ffmpeg makes them (a "rotate" on a stream copy),
// of whole macroblocks, of sides that are not (174x142), odd (173x141) and
// cropped (170x130): the upright size, every frame as ffmpeg shows it, all three
// fields (H.264 bit for bit). `ovtool vsrc` reads the upright size too.
TEST(VideoTrackSource, PhoneClipsShowUprightAsFfmpegShowsThem) {
  struct Case {
    const char* fixture;
    uint32_t width, height;  // upright
    int turns;
    bool exact;
  } cases[] = {
      {"engine_upright_r90.mp4", 144, 176, 3, false},
      {"engine_upright_r270.mp4", 144, 176, 1, false},
      {"engine_mpeg4_174x142_r90.mp4", 142, 174, 3, false},
      {"engine_mpeg4_174x142_r180.mp4", 174, 142, 2, false},
      {"engine_h264_170x130_r270.mp4", 130, 170, 1, true},
      // Odd sides: the rounded-up column or row of the decoder's planes is
      // left out wherever the turn puts it.
      {"engine_mpeg4_173x141.mp4", 173, 141, 0, false},
      {"engine_mpeg4_173x141_r90.mp4", 141, 173, 3, false},
      {"engine_mpeg4_173x141_r180.mp4", 173, 141, 2, false},
      {"engine_mpeg4_173x141_r270.mp4", 141, 173, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string file = ovtest::FixturePath(c.fixture);
    if (ovtest::LeaveOutRow(file)) continue;
    auto source = OpenTrack(U16(file));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->quarter_turns(), c.turns);
    media::MediaFormat format;
    ASSERT_TRUE(source->GetFormat(&format));
    EXPECT_EQ(format.width, c.width);
    EXPECT_EQ(format.height, c.height);
    std::vector<Frame> frames = ReadAll(source.get());
    auto reference = ReferenceFrames(file, c.width, c.height);
    ASSERT_EQ(frames.size(), reference.size());
    ASSERT_FALSE(frames.empty());
    // Rows of an odd width end in a pixel that is not shown: the decoder's
    // padding here, nothing in ffmpeg's picture.
    auto clear_unshown = [&c](std::vector<uint8_t>* rows) {
      const size_t stride = size_t(c.width + 1) & ~size_t{1};
      for (size_t at = size_t(c.width) * 2; c.width % 2 != 0 && at + 1 < rows->size(); at += stride * 2) {
        (*rows)[at] = (*rows)[at + 1] = 0;
      }
    };
    for (size_t k = 0; k < frames.size(); ++k) {
      clear_unshown(&frames[k].bytes);
      clear_unshown(&reference[k]);
      if (c.exact) {
        EXPECT_TRUE(frames[k].bytes == reference[k]) << "frame " << k;
      } else {
        EXPECT_GE(WorstFieldPsnr(frames[k].bytes, reference[k]), kMinFieldPsnrDb) << "frame " << k;
      }
    }
    const std::string listing =
        RunCommand(Ovtool() + "vsrc '" + file + "' '" + ovtest::ScratchDir() + "/frames.rgb' 2>/dev/null");
    EXPECT_EQ(listing.substr(0, listing.find('\n')),
              std::to_string(c.width) + "x" + std::to_string(c.height) + " bottom-up");
  }
}

}  // namespace
