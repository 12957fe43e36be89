#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "media/asf_reader.h"
#include "media/decoder_source.h"
#include "media/wav_file.h"
#include "media/wma_dmo_source.h"
#include "media/wmv_dmo_source.h"
#include "tests/media/asf_builder.h"
#include "tests/media/media_test_util.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// WMA output is compared with ffmpeg's decoding: the same decoder, so any
// difference beyond the float-to-16-bit rounding is a fault.
constexpr int kMaxLsbDifference = 1;
// WMV pictures against ffmpeg's RGB565: our conversion (video range, no
// dither) beside swscale's dithered one.
constexpr double kMinWmvPsnr = 35.0;

std::vector<int16_t> Samples(const uint8_t* bytes, size_t n) {
  std::vector<int16_t> s(n / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

struct Block {
  uint32_t time;
  uint32_t bytes;
};

// Every block of a source: the PCM and each block's time and length.
Bytes ReadSound(media::DecoderSource& source, std::vector<Block>* blocks = nullptr) {
  Bytes pcm;
  uint32_t bytes = 0, time = 0;
  while (auto block = source.ReadAudio(4096, &bytes, &time)) {
    if (blocks) blocks->push_back({time, bytes});
    pcm.insert(pcm.end(), block.get(), block.get() + bytes);
  }
  return pcm;
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from = 0) {
  int worst = 0;
  for (size_t i = from; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

std::vector<int16_t> FfmpegPcm(const std::string& path) {
  const std::string raw = mediatest::RunCommand("ffmpeg -v error -i '" + path + "' -vn -f s16le -");
  return Samples(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

const char* const kSoundFixtures[] = {"media_wmav1.wma", "media_wmav2.wma", "media_wmv1.wmv", "media_wmv2.wmv"};

// A copy of an ASF file in `folder` whose header claims `seconds` more play
// duration than the file's own.
std::string WithPlayDurationLonger(const std::string& path, uint64_t seconds, const std::string& folder) {
  Bytes bytes = ovtest::ReadFileBytes(path);
  // The file properties object: its GUID, then (after its size, the file id,
  // the file size, the creation date and the packet count) the play duration
  // in 100 ns units, at 64.
  const uint8_t guid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(guid), std::end(guid));
  if (at == bytes.end() || bytes.end() - at < 72) return std::string();
  uint8_t* field = &*at + 64;
  uint64_t duration = 0;
  for (int i = 7; i >= 0; --i) duration = duration << 8 | field[i];
  duration += seconds * 10'000'000;
  for (int i = 0; i < 8; ++i) field[i] = uint8_t(duration >> (8 * i));
  const std::string out = folder + "/longer-" + std::to_string(seconds) + "-" + path.substr(path.rfind('/') + 1);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out;
}

// The sound is ffmpeg's decoding, every channel, then silence up to the
// file's end (play duration less preroll), where the decoder's sound falls
// short of it by up to a frame: looped, a pass lasts as long as the file. A
// header that claims seconds past the data is not believed: the sound ends
// with the data.
TEST(WmaDmoSource, AdecEqualsFfmpegThenSilenceToTheFileEnd) {
  struct Case {
    const char* name;
    uint64_t claimed_past;  // seconds the header's play duration is patched past the file's
  } cases[] = {{"media_wmav1.wma", 0}, {"media_wmav2.wma", 0}, {"media_wmv1.wmv", 0},
               {"media_wmv2.wmv", 0},  {"media_wmav2.wma", 5}, {"media_wmv2.wmv", 3}};
  const std::string scratch = ovtest::ScratchDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.claimed_past) + " s claimed past the data");
    std::string path = ovtest::FixturePath(c.name);
    if (ovtest::LeaveOutRow(path)) continue;
    if (c.claimed_past != 0) path = WithPlayDurationLonger(path, c.claimed_past, scratch);
    ASSERT_FALSE(path.empty()) << "no file properties object";
    const std::string out = scratch + "/" + path.substr(path.rfind('/') + 1) + ".wav";
    ASSERT_EQ(std::system(("'" OVMIX_BIN_DIR "ovtool' adec '" + path + "' '" + out + "' >/dev/null").c_str()), 0);
    const Bytes wav = ovtest::ReadFileBytes(out);
    ASSERT_GT(wav.size(), 44u);
    const uint32_t channels = wav[22] | wav[23] << 8;
    const uint64_t rate = wav[24] | wav[25] << 8 | wav[26] << 16;
    const auto ours = Samples(wav.data() + 44, wav.size() - 44);
    const auto theirs = FfmpegPcm(path);
    media::AsfReader reader(mediatest::U16(path));
    ASSERT_TRUE(reader.IsOpen());
    const uint64_t end = (reader.parser().playDuration() - uint64_t{reader.parser().prerollMs()} * 10000) * rate /
                         10000000;
    EXPECT_LE(MaxDifference(ours, theirs), kMaxLsbDifference);
    if (c.claimed_past != 0) {
      EXPECT_LE(ours.size(), theirs.size());
      continue;
    }
    EXPECT_EQ(ours.size(), end * channels);
    ASSERT_LT(theirs.size(), ours.size());
    EXPECT_TRUE(std::all_of(ours.begin() + std::ptrdiff_t(theirs.size()), ours.end(), [](int16_t v) { return v == 0; }));
  }
}

// A block's time is that of its first sample: the samples delivered before
// it; no block is empty.
TEST(WmaDmoSource, BlockTimesCountTheSamplesBefore) {
  for (const char* name : kSoundFixtures) {
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    auto source = media::OpenAudioSource(mediatest::U16(path));
    ASSERT_TRUE(source) << name;
    media::MediaFormat f;
    ASSERT_TRUE(source->GetFormat(&f));
    std::vector<Block> blocks;
    ReadSound(*source, &blocks);
    ASSERT_GT(blocks.size(), 10u);
    uint64_t before = 0;
    for (const Block& b : blocks) {
      EXPECT_GT(b.bytes, 0u);
      EXPECT_EQ(b.time, before * 1000 / f.sampleRate) << name;
      before += b.bytes / (2 * f.channels);
    }
  }
}

// A seek lands on the target: the first block starts at it, and after the
// decoder has settled its sound is the whole decode's from that time on
// (within a millisecond: ASF times are whole milliseconds).
TEST(WmaDmoSource, SeekLandsOnTheTarget) {
  const std::string path = ovtest::FixturePath("media_wmav2.wma");
  OV_SKIP_WITHOUT_FIXTURE(path);
  auto source = media::OpenAudioSource(mediatest::U16(path));
  ASSERT_TRUE(source);
  media::MediaFormat f;
  ASSERT_TRUE(source->GetFormat(&f));
  const Bytes whole = ReadSound(*source);
  const auto all = Samples(whole.data(), whole.size());
  const int64_t ms = f.sampleRate / 1000;
  for (uint32_t target : {700u, 30u, 0u, 1200u}) {
    ASSERT_TRUE(source->Seek(target)) << target;
    std::vector<Block> blocks;
    const Bytes pcm = ReadSound(*source, &blocks);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].time, target);
    const auto got = Samples(pcm.data(), pcm.size());
    const int64_t start = int64_t(target) * f.sampleRate / 1000;
    int best = INT32_MAX;
    int64_t bestShift = 0;
    for (int64_t shift = -ms; shift <= ms; ++shift) {
      if (start + shift < 0) continue;
      std::vector<int16_t> expected(all.begin() + (start + shift) * f.channels, all.end());
      // 100 ms for the decoder to settle after the seek.
      const int d = MaxDifference(got, expected, f.sampleRate / 10 * f.channels);
      if (d < best) {
        best = d;
        bestShift = shift;
      }
    }
    EXPECT_LE(best, kMaxLsbDifference) << target;
    // The sound ends with the file, reckoned from the first object's time
    // since the seek: whole milliseconds.
    EXPECT_NEAR(double(got.size()), double(all.size() - size_t(start + bestShift) * f.channels),
                double(ms * f.channels))
        << target;
  }
  EXPECT_FALSE(source->Seek(60000));
  EXPECT_TRUE(source->Rewind());
  EXPECT_EQ(ReadSound(*source), whole);
  // An end mark cuts the last block to end at it.
  source->endMark = 500;
  EXPECT_TRUE(source->Rewind());
  const Bytes cut = ReadSound(*source);
  EXPECT_EQ(cut.size(), size_t(500) * f.sampleRate / 1000 * 2 * f.channels);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
}

// Hand-made ASF sound: a PCM stream passes through as stored; a codec the
// decoder objects do not know gives no source.
TEST(WmaDmoSource, PcmPassesThroughAndUnknownCodecsFail) {
  mediatest::AsfFileSpec spec;
  spec.playDuration = 10'000'000;
  for (uint16_t tag : {uint16_t(1), uint16_t(0x55)}) {
    spec.streams = {mediatest::StreamProperties(true, 1, mediatest::WaveFormat(tag, 1, 8000, 16000, 2, 16, 0, {}))};
    spec.packets.clear();
    for (uint32_t i = 0; i < 3; ++i) {
      mediatest::AsfPayloadSpec p;
      p.data = Bytes(160, uint8_t(i + 1));
      p.replicated = mediatest::Replicated(160, i * 10);
      mediatest::AsfPacketSpec packet;
      packet.payloads = {p};
      spec.packets.push_back(packet);
    }
    mediatest::TestPackage pak;
    auto source = media::OpenAudioSource(pak.Add(tag == 1 ? "pcm.wma" : "mp3.wma", mediatest::BuildAsf(spec)));
    if (tag != 1) {
      EXPECT_FALSE(source);
      continue;
    }
    ASSERT_TRUE(source);
    std::vector<Block> blocks;
    const Bytes pcm = ReadSound(*source, &blocks);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].time, 20u);  // 80 samples of 8 kHz per block
    EXPECT_EQ(pcm[0], 1);
    EXPECT_EQ(pcm[479], 3);
  }
}

struct Picture {
  uint32_t time;
  Bytes rgb;
};

std::vector<Picture> ReadPictures(media::DecoderSource& source) {
  std::vector<Picture> out;
  std::unique_ptr<uint8_t[]> frame;
  uint32_t bytes = 0, time = 0;
  while (source.ReadVideoFrame(&frame, &bytes, &time, 0)) out.push_back({time, Bytes(frame.get(), frame.get() + bytes)});
  return out;
}

// PSNR of one RGB565 field (shift, bits) over two whole buffers.
double FieldPsnr(const Bytes& a, const Bytes& b, int shift, int bits) {
  double sum = 0;
  const size_t n = std::min(a.size(), b.size()) / 2;
  const int max = (1 << bits) - 1;
  for (size_t i = 0; i < n; ++i) {
    const int pa = ((a[2 * i] | a[2 * i + 1] << 8) >> shift) & max;
    const int pb = ((b[2 * i] | b[2 * i + 1] << 8) >> shift) & max;
    const double d = double(pa - pb) * 255.0 / max;
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

TEST(WmvDmoSource, FramesAndPicturesMatchFfmpeg) {
  for (const char* name : {"media_wmv1.wmv", "media_wmv2.wmv"}) {
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    media::WmvDmoSource source;
    source.path = mediatest::U16(path);
    ASSERT_TRUE(source.Open(source.path, 1)) << name;
    media::MediaFormat f;
    ASSERT_TRUE(source.GetFormat(&f));
    EXPECT_EQ(f.width, 176u);
    EXPECT_EQ(f.height, 144u);
    EXPECT_TRUE(source.IsBottomUp());
    const auto pictures = ReadPictures(source);
    const auto packets = mediatest::ProbePackets(path, 0);
    ASSERT_EQ(pictures.size(), packets.size()) << name;
    const std::string raw = mediatest::RunCommand("ffmpeg -v error -i '" + path +
                                                  "' -an -vf vflip -pix_fmt rgb565le -f rawvideo -");
    const size_t frameBytes = size_t(f.width) * f.height * 2;
    ASSERT_EQ(raw.size(), frameBytes * pictures.size()) << name;
    Bytes ours, theirs(raw.begin(), raw.end());
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(int64_t(pictures[i].time), packets[i].dts) << name << " " << i;
      ASSERT_EQ(pictures[i].rgb.size(), frameBytes);
      ours.insert(ours.end(), pictures[i].rgb.begin(), pictures[i].rgb.end());
    }
    EXPECT_GE(FieldPsnr(ours, theirs, 11, 5), kMinWmvPsnr) << name << " red";
    EXPECT_GE(FieldPsnr(ours, theirs, 5, 6), kMinWmvPsnr) << name << " green";
    EXPECT_GE(FieldPsnr(ours, theirs, 0, 5), kMinWmvPsnr) << name << " blue";
  }
}

// A seek gives the frame one before the one shown at the target, decoded
// from the key frame before it (the same picture as a straight decode), and
// the frames after it in turn; an
// end mark ends the clip; Rewind starts again.
TEST(WmvDmoSource, SeekEndMarkAndRewind) {
  const std::string path = ovtest::FixturePath("media_wmv2.wmv");
  OV_SKIP_WITHOUT_FIXTURE(path);
  auto source = media::OpenAudioSource(mediatest::U16(path));  // the sound opens too
  ASSERT_TRUE(source);
  media::WmvDmoSource video;
  ASSERT_TRUE(video.Open(mediatest::U16(path), 1));
  const auto all = ReadPictures(video);
  ASSERT_EQ(all.size(), 20u);
  for (uint32_t target : {1250u, 560u, 1046u}) {
    ASSERT_TRUE(video.Seek(target)) << target;
    size_t k = 0;
    while (k + 1 < all.size() && all[k + 1].time <= target) ++k;
    ASSERT_GT(k, 0u);
    // The reads after the first go on frame by frame: the skip is spent.
    ASSERT_LT(k + 1, all.size());
    for (size_t i = k - 1; i <= k + 1; ++i) {
      std::unique_ptr<uint8_t[]> frame;
      uint32_t bytes = 0, time = 0;
      ASSERT_TRUE(video.ReadVideoFrame(&frame, &bytes, &time, 0)) << target << " " << i;
      EXPECT_EQ(time, all[i].time) << target << " " << i;
      EXPECT_EQ(Bytes(frame.get(), frame.get() + bytes), all[i].rgb) << target << " " << i;
    }
  }
  EXPECT_FALSE(video.Seek(5000));
  video.endMark = 500;
  ASSERT_TRUE(video.Rewind());
  const auto cut = ReadPictures(video);
  ASSERT_EQ(cut.size(), 5u);
  EXPECT_EQ(cut[4].rgb, all[4].rgb);
}

// A WMV clip's end is the file's play duration less its preroll (what
// ffprobe gives as the stream's duration), told before any frame is read;
// its frame times are whole milliseconds, and the last gap between two of
// them is no measure of the last frame's length. After the read that finds
// the end, the last frame ends there too; a clip cut by an end mark well
// before the file's end ends at no told time (the mark holds).
TEST(WmvDmoSource, TheClipsEndComesFromTheFileProperties) {
  for (const char* name : {"media_wmv1.wmv", "media_wmv2.wmv"}) {
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    const double seconds = std::stod(mediatest::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + path + "'"));
    media::WmvDmoSource video;
    ASSERT_TRUE(video.Open(mediatest::U16(path), 1)) << name;
    const int64_t end = video.ClipEndTicks();
    EXPECT_NEAR(double(end), seconds * 1e7, 10.0) << name;
    EXPECT_EQ(video.FrameEndTicks(), -1) << name;
    const auto all = ReadPictures(video);
    ASSERT_FALSE(all.empty());
    EXPECT_GT(end, int64_t(all.back().time) * 10000) << name;
    EXPECT_EQ(video.FrameEndTicks(), end) << name;
    video.endMark = 500;
    ASSERT_TRUE(video.Rewind());
    EXPECT_EQ(video.FrameEndTicks(), -1) << name;
    ReadPictures(video);
    EXPECT_EQ(video.FrameEndTicks(), -1) << name;
    EXPECT_EQ(video.ClipEndTicks(), end) << name;
  }
}

// A WMV clip at 10 fps decoded to its cache file as the mixer screen does
// (ovtool cache, 10 fps, 176 x 144): every frame is cached, once. ffmpeg's
// file presents its frames from 46 ms on, so the first shows from 0 until
// the second is due at 200 ms, and the last lasts to 2.046 s: the cache
// shows it to 2.1 s. Its frames lasting unequal times, the cache is a timed
// one, its durations in a table of u32 after the frames, then their count.
TEST(WmvDmoSource, CacheHoldsEveryFrame) {
  const std::string path = ovtest::FixturePath("media_wmv1.wmv");
  OV_SKIP_WITHOUT_FIXTURE(path);
  const std::string dir = ovtest::ScratchDir();
  const std::string tool = "'" OVMIX_BIN_DIR "ovtool'";
  ASSERT_EQ(std::system((tool + " project '" + dir + "/p.mix' '0=" + path + "' >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + " cache '" + dir + "/p.mix' '" + dir + "' >/dev/null").c_str()), 0);
  const Bytes cache = ovtest::ReadFileBytes(dir + "/video0-0.raw");
  const size_t frameBytes = 176 * 144 * 2;
  ASSERT_GT(cache.size(), 36u);
  const auto u32 = [&](size_t at) {
    return uint32_t(cache[at]) | uint32_t(cache[at + 1]) << 8 | uint32_t(cache[at + 2]) << 16 |
           uint32_t(cache[at + 3]) << 24;
  };
  ASSERT_EQ(u32(16), 0xFFFFFFFEu);
  const size_t count = u32(cache.size() - 4);
  ASSERT_EQ(cache.size(), 32 + count * frameBytes + 4 * count + 4);
  EXPECT_EQ(count, mediatest::ProbePackets(path, 0).size());
  std::vector<uint32_t> durations;
  for (size_t i = 0; i < count; ++i) durations.push_back(u32(32 + count * frameBytes + 4 * i));
  ASSERT_FALSE(durations.empty());
  EXPECT_EQ(durations.front(), 200u);
  EXPECT_EQ(std::accumulate(durations.begin(), durations.end(), 0u), 2100u);
}

// A little-endian number of `n` bytes at `at`.
uint64_t ReadLe(const Bytes& bytes, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes.at(at + size_t(i));
  return v;
}

// Where an ASF file's data packets start, how many there are and their size:
// from the file properties object (the packet count at 56, the packet size
// at 92) and the data object, whose packets start 50 bytes in. False when
// either object is missing.
struct PacketLayout {
  size_t start;
  uint64_t count, size;
};
bool FindPackets(const Bytes& bytes, PacketLayout* layout) {
  const uint8_t properties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  const uint8_t data[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const auto file = std::search(bytes.begin(), bytes.end(), std::begin(properties), std::end(properties));
  const auto packets = std::search(bytes.begin(), bytes.end(), std::begin(data), std::end(data));
  if (bytes.end() - file < 96 || bytes.end() - packets < 50) return false;
  const size_t at = size_t(file - bytes.begin());
  *layout = {size_t(packets - bytes.begin()) + 50, ReadLe(bytes, at + 56, 8), ReadLe(bytes, at + 92, 4)};
  return true;
}

// Writes `bytes` as the copy of `path` in `folder`, its name after `prefix`.
std::string WriteCopy(const Bytes& bytes, const std::string& path, const std::string& folder, const char* prefix) {
  const std::string out = folder + "/" + prefix + path.substr(path.rfind('/') + 1);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out;
}

// A copy of an ASF file in `folder` whose middle data packet has its first
// 16 bytes spoiled: the reader cannot read it, and the objects it carried
// are lost.
std::string WithMiddlePacketSpoiled(const std::string& path, const std::string& folder) {
  Bytes bytes = ovtest::ReadFileBytes(path);
  PacketLayout packets;
  if (!FindPackets(bytes, &packets)) return std::string();
  const uint64_t at = packets.start + packets.count / 2 * packets.size;
  if (at + 16 > bytes.size()) return std::string();
  std::fill_n(bytes.begin() + std::ptrdiff_t(at), 16, 0xFF);
  return WriteCopy(bytes, path, folder, "spoiled-");
}

// Objects lost with a packet that cannot be read leave silence where their
// sound was, said once: the sound after them is the whole file's, sample
// for sample, at its own time, and the sound ends where the whole file's
// does.
TEST(WmaDmoSource, ALostPacketLeavesSilenceInItsPlace) {
  const std::string whole_path = ovtest::FixturePath("media_wmv2.wmv");
  OV_SKIP_WITHOUT_FIXTURE(whole_path);
  const std::string spoiled_path = WithMiddlePacketSpoiled(whole_path, ovtest::ScratchDir());
  ASSERT_FALSE(spoiled_path.empty());
  auto whole = media::OpenAudioSource(mediatest::U16(whole_path));
  auto spoiled = media::OpenAudioSource(mediatest::U16(spoiled_path));
  ASSERT_TRUE(whole && spoiled);
  media::MediaFormat f;
  ASSERT_TRUE(spoiled->GetFormat(&f));
  const Bytes a = ReadSound(*whole), b = ReadSound(*spoiled);
  EXPECT_EQ(b.size(), a.size());
  const std::string said = spoiled->Problem().ToUtf8Lossy();
  unsigned ms = 0, s = 0, frac = 0;
  ASSERT_EQ(std::sscanf(said.c_str(), "the file is damaged: %u ms skipped at %u.%u s", &ms, &s, &frac), 3) << said;
  EXPECT_GT(ms, 0u);
  // The time said is whole milliseconds: the silence starts within the next.
  const size_t channels = f.channels, from = (s * 1000 + frac + 1) * f.sampleRate / 1000 * channels,
               to = from + ms * f.sampleRate / 1000 * channels;
  const auto ours = Samples(b.data(), b.size()), theirs = Samples(a.data(), a.size());
  ASSERT_LT(to, ours.size());
  EXPECT_TRUE(std::all_of(ours.begin() + std::ptrdiff_t(from), ours.begin() + std::ptrdiff_t(to),
                          [](int16_t v) { return v == 0; }));
  // The first frame after the gap may lean on what was lost.
  EXPECT_EQ(MaxDifference(ours, theirs, to + 2048 * channels), 0);
  // Read again from the start: said the same.
  ASSERT_TRUE(spoiled->Rewind());
  EXPECT_EQ(ReadSound(*spoiled), b);
  EXPECT_EQ(spoiled->Problem().ToUtf8Lossy(), said);
}

// A copy of the file at `path` whose objects from the middle packet on are
// stamped `shift_ms` later, as damage to their times leaves them.
std::string WithTimesJumping(const std::string& path, uint32_t shift_ms, const std::string& folder) {
  Bytes bytes = ovtest::ReadFileBytes(path);
  PacketLayout packets;
  if (!FindPackets(bytes, &packets)) return std::string();
  // A field whose size is given by a 2-bit type: none, 1, 2 or 4 bytes.
  auto field = [&bytes](int type, size_t* at) {
    const int n = type == 3 ? 4 : type;
    const uint64_t v = n ? ReadLe(bytes, *at, n) : 0;
    *at += size_t(n);
    return v;
  };
  for (uint64_t p = packets.count / 2; p < packets.count; ++p) {
    size_t at = packets.start + size_t(p * packets.size);
    const uint8_t correction = bytes.at(at++);
    if (correction & 0x80) at += correction & 0x0F;
    const uint8_t lengths = bytes.at(at), properties_flags = bytes.at(at + 1);
    at += 2;
    field(lengths >> 5 & 3, &at);  // packet length
    field(lengths >> 1 & 3, &at);  // sequence
    field(lengths >> 3 & 3, &at);  // padding
    at += 6;                       // send time, duration
    const bool multiple = lengths & 1;
    int payloads = 1, length_type = 0;
    if (multiple) {
      payloads = bytes.at(at) & 0x3F;
      length_type = bytes.at(at) >> 6;
      ++at;
    }
    for (int k = 0; k < payloads; ++k) {
      ++at;  // stream number
      field(properties_flags >> 4 & 3, &at);
      field(properties_flags >> 2 & 3, &at);
      const uint64_t replicated = field(properties_flags & 3, &at);
      if (replicated >= 8) {
        const uint32_t time = uint32_t(ReadLe(bytes, at + 4, 4)) + shift_ms;
        for (int i = 0; i < 4; ++i) bytes.at(at + 4 + size_t(i)) = uint8_t(time >> (8 * i));
      }
      at += replicated;
      if (multiple) at += field(length_type, &at);
    }
  }
  return WriteCopy(bytes, path, folder, "jumping-");
}

// Object times that jump an hour on are not a lost packet: at most ten
// seconds of silence go in, and the damage is said.
TEST(WmaDmoSource, ObjectTimesThatJumpFarPutInTenSecondsOfSilenceAtMost) {
  const std::string whole_path = ovtest::FixturePath("media_wmv2.wmv");
  OV_SKIP_WITHOUT_FIXTURE(whole_path);
  const std::string jumping_path = WithTimesJumping(whole_path, 3'600'000, ovtest::ScratchDir());
  ASSERT_FALSE(jumping_path.empty());
  auto whole = media::OpenAudioSource(mediatest::U16(whole_path));
  auto jumping = media::OpenAudioSource(mediatest::U16(jumping_path));
  ASSERT_TRUE(whole && jumping);
  media::MediaFormat f;
  ASSERT_TRUE(jumping->GetFormat(&f));
  const size_t second = size_t(f.sampleRate) * f.channels * 2;
  const size_t longer = ReadSound(*jumping).size() - ReadSound(*whole).size();
  EXPECT_GT(longer, 9 * second);
  EXPECT_LE(longer, 10 * second);
  EXPECT_EQ(jumping->Problem().ToUtf8Lossy().rfind("the file is damaged: ", 0), 0u) << jumping->Problem().ToUtf8Lossy();
}

// Cut copies end their clips early and cleanly.
TEST(AsfSources, TruncatedFilesEndClips) {
  for (const char* name : {"media_trunc_wmv2.wmv", "media_trunc_wmav2.wma"}) {
    const std::string path = ovtest::FixturePath(name);
    if (ovtest::LeaveOutRow(path)) continue;
    auto sound = media::OpenAudioSource(mediatest::U16(path));
    ASSERT_TRUE(sound) << name;
    EXPECT_GT(ReadSound(*sound).size(), 0u) << name;
    // Past the cut: the seek stands on the last object there is, and the
    // clip ends.
    sound->Seek(1900);
    ReadSound(*sound);
  }
  media::WmvDmoSource video;
  ASSERT_TRUE(video.Open(mediatest::U16(ovtest::FixturePath("media_trunc_wmv2.wmv")), 1));
  const auto pictures = ReadPictures(video);
  EXPECT_GT(pictures.size(), 2u);
  EXPECT_LT(pictures.size(), 20u);
}

}  // namespace
