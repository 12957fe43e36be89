// The built program's render mode over damaged copies of clips made from one
// beep WAV (a 100 ms beep every half second from 0.25 s): frames written
// over, other bytes put between two frames, a run of frames whose sync is
// lost, samples and a key frame spoiled. Each renders, says once what was
// skipped and when, and keeps its time: every beep after the damage sounds
// where it sounds in the render of the whole clip. A linked movie whose key
// frame is spoiled holds its last good picture up to the next key frame and
// shows from there the whole clip's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_render_queue.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ovtest::ReadText;
using ovtest::U;

// The damage written into a copy of the clip; false when the clip is not as
// the damage expects.
using Damage = bool (*)(Bytes* bytes);

struct Case {
  const char* name;
  const char* clip;
  Damage damage;
  bool movie;        // linked on a picture channel, rendered to MP4
  const char* said;  // the words of the line after the clip's path, up to the time
};

// The beeps of the whole clip's render from here on are looked for in the
// damaged one: every damage lies between 1.9 s and 2.8 s of the clip.
constexpr double kCheckedFromS = 3.0;
// A beep after the damage sounds within this of its time in the whole
// clip's render.
constexpr double kBeepToleranceS = 0.010;
// Pictures of two renders of the same clip through the same coder are
// alike (its rate control follows what came before: the mix is coded at
// 512 kbit/s, so that it leaves them above this); a picture of another time
// of the moving test picture is far below.
constexpr double kSamePsnrDb = 30.0;
// The spoiled key frame is the clip's third (2 s); the next is at 3 s.
constexpr uint32_t kSpoiledKeyFrame = 50;
constexpr double kSpoiledAtS = 2.0, kNextKeyS = 3.0;
constexpr uint32_t kRenderFps = 10;
// ovtest::kMp4 at 512 kbit/s.
constexpr engine::ExportSettings kMovie{96000, 22050, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac,
                                        512000, kRenderFps, 144, 176};

// Pseudo-random bytes from a fixed seed (the same damage every run).
void Scramble(Bytes* b, size_t at, size_t count, uint32_t seed = 1) {
  for (size_t i = at; i < at + count && i < b->size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    (*b)[i] = uint8_t(seed >> 24);
  }
}
Bytes RandomBytes(size_t count) {
  Bytes b(count);
  Scramble(&b, 0, count, 7);
  return b;
}

// Frame starts of an ADTS file, by each header's frame length.
std::vector<size_t> AdtsFrames(const Bytes& b) {
  std::vector<size_t> frames;
  for (size_t at = 0; at + 7 <= b.size() && b[at] == 0xFF;) {
    frames.push_back(at);
    const size_t n = size_t(b[at + 3] & 3) << 11 | size_t(b[at + 4]) << 3 | b[at + 5] >> 5;
    if (n < 7) break;
    at += n;
  }
  return frames;
}

// Frame starts of a constant-rate MPEG-1 Layer III file (each frame
// 144 x bit rate / rate bytes and its padding byte).
std::vector<size_t> Mp3Frames(const Bytes& b) {
  static constexpr uint32_t kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr uint32_t kRates[4] = {44100, 48000, 32000, 0};
  std::vector<size_t> frames;
  size_t at = 0;
  while (at + 1 < b.size() && !(b[at] == 0xFF && b[at + 1] == 0xFB)) ++at;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint32_t kbps = kKbps[b[at + 2] >> 4], rate = kRates[b[at + 2] >> 2 & 3];
    if (kbps == 0 || rate == 0) break;
    frames.push_back(at);
    at += 144000 * kbps / rate + (b[at + 2] >> 1 & 1);
  }
  return frames;
}

// Frame starts of an AMR-NB file and their types.
std::vector<std::pair<size_t, int>> AmrFrames(const Bytes& b) {
  static constexpr size_t kSize[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
  std::vector<std::pair<size_t, int>> frames;
  for (size_t at = 6; at < b.size();) {
    const int type = b[at] >> 3 & 15;
    if (kSize[type] == 0) break;
    frames.push_back({at, type});
    at += kSize[type];
  }
  return frames;
}

// The 1024 sample frames of ADTS frame n, at 44.1 kHz, start at its time:
// frame 86 is at 2.0 s.
bool AdtsOverwritten(Bytes* b) {
  const auto f = AdtsFrames(*b);
  if (f.size() < 200) return false;
  Scramble(b, f[86], f[89] - f[86]);
  return true;
}
bool AdtsInserted(Bytes* b) {
  const auto f = AdtsFrames(*b);
  if (f.size() < 200) return false;
  const Bytes extra = RandomBytes(1500);
  b->insert(b->begin() + long(f[86]), extra.begin(), extra.end());
  return true;
}
// MP3 frames of 1152: frame 77 is at 2.01 s.
bool Mp3Overwritten(Bytes* b) {
  const auto f = Mp3Frames(*b);
  if (f.size() < 200) return false;
  Scramble(b, f[77], f[80] - f[77]);
  return true;
}
bool Mp3LostSync(Bytes* b) {
  const auto f = Mp3Frames(*b);
  if (f.size() < 200) return false;
  for (size_t k = 77; k < 97; ++k) (*b)[f[k]] = (*b)[f[k] + 1] = 0;
  return true;
}
bool Mp3Inserted(Bytes* b) {
  const auto f = Mp3Frames(*b);
  if (f.size() < 200) return false;
  const Bytes extra = RandomBytes(1500);
  b->insert(b->begin() + long(f[77]), extra.begin(), extra.end());
  return true;
}
// 80 ms of speech frames (the beep at 2.25 s) written over.
bool AmrOverwritten(Bytes* b) {
  const auto f = AmrFrames(*b);
  if (f.size() < 250) return false;
  for (size_t k = 100; k + 5 < f.size(); ++k) {
    if (f[k].second == 7 && f[k + 1].second == 7 && f[k + 2].second == 7 && f[k + 3].second == 7 && f[k + 4].second == 7) {
      Scramble(b, f[k].first, f[k + 4].first - f[k].first);
      return true;
    }
  }
  return false;
}
bool AmrInserted(Bytes* b) {
  const auto f = AmrFrames(*b);
  if (f.size() < 250) return false;
  const Bytes extra = RandomBytes(1500);
  b->insert(b->begin() + long(f[110].first), extra.begin(), extra.end());
  return true;
}

size_t Find(const Bytes& b, const std::string& text, size_t from = 0) {
  if (from == std::string::npos) return from;
  return std::string(b.begin(), b.end()).find(text, from);
}
uint32_t U32At(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Three stretches of 200 bytes in the middle of the sound's data, each in
// another sample.
bool SamplesSpoiled(Bytes* b) {
  const size_t mdat = Find(*b, "mdat");
  if (mdat == std::string::npos || mdat < 4) return false;
  const size_t size = U32At(*b, mdat - 4);
  if (mdat - 4 + size > b->size() || size < 20000) return false;
  const size_t middle = mdat + size * 2 / 5;
  for (size_t k = 0; k < 3; ++k) Scramble(b, middle + k * 1200, 200, uint32_t(k + 3));
  return true;
}

// The picture track's key frame at 2 s replaced by as many random bytes
// (the first "stco" and "stsz" are the picture track's; one sample a chunk).
bool KeyFrameSpoiled(Bytes* b) {
  const size_t offsets = Find(*b, "stco"), sizes = Find(*b, "stsz");
  if (offsets == std::string::npos || sizes == std::string::npos) return false;
  if (U32At(*b, offsets + 8) != U32At(*b, sizes + 12) || U32At(*b, sizes + 8) != 0) return false;
  const size_t at = U32At(*b, offsets + 12 + 4 * kSpoiledKeyFrame);
  const size_t bytes = U32At(*b, sizes + 16 + 4 * kSpoiledKeyFrame);
  if (at + bytes > b->size()) return false;
  Scramble(b, at, bytes);
  return true;
}

const Case kCases[] = {
    {"adts_frames_overwritten", "engine_beeps.aac", AdtsOverwritten, false, "the file is damaged: 69 ms skipped at "},
    {"adts_bytes_inserted", "engine_beeps.aac", AdtsInserted, false, "the file is damaged: 1500 bytes skipped at "},
    {"mp3_frames_overwritten", "engine_beeps.mp3", Mp3Overwritten, false, "the file is damaged: 78 ms skipped at "},
    {"mp3_lost_sync", "engine_beeps.mp3", Mp3LostSync, false, "the file is damaged: 522 ms skipped at "},
    {"mp3_bytes_inserted", "engine_beeps.mp3", Mp3Inserted, false, "the file is damaged: 1500 bytes skipped at "},
    {"amr_frames_overwritten", "engine_beeps.amr", AmrOverwritten, false, "the file is damaged: 80 ms skipped at "},
    {"amr_bytes_inserted", "engine_beeps.amr", AmrInserted, false, "the file is damaged: 1500 bytes skipped at "},
    {"m4a_samples_spoiled", "engine_beeps.m4a", SamplesSpoiled, false, "the file is damaged: 23 ms skipped at "},
    {"mpeg4_key_frame", "engine_beeps_mpeg4.mp4", KeyFrameSpoiled, true,
     "the file is damaged: the picture is damaged from 2.000 s"},
    {"h264_key_frame", "engine_beeps_h264.mp4", KeyFrameSpoiled, true,
     "the file is damaged: the picture is damaged from 2.000 s"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderDamagedClip : public ::testing::TestWithParam<Case>, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rd"); }

  // The clip played from 0 to its end: alone on a sound channel, or a movie
  // with its sound linked to its pictures.
  std::string Project(const std::string& clip, bool movie, const std::string& name) {
    const std::string script = dir_ + "/" + name + ".script";
    std::ofstream s(script);
    if (movie) {
      s << "0 load 0 " << clip << "\n0 linked 16 " << clip << " 0\n0 play 16\n6200 stop 16\n";
    } else {
      s << "0 load 0 " << clip << "\n0 play 0\n6200 stop 0\n";
    }
    s.close();
    const std::string mix = dir_ + "/" + name + ".mix";
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip +
                                "' 'script=" + script + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  // Renders the project to `out` (WAV, or MP4 for a movie) as the mixer
  // starts a render; its exit status, and its stderr in *said.
  int Render(const std::string& project, const std::string& out, bool movie, std::string* said) {
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    EXPECT_TRUE(reader.IsOpen());
    const pid_t pid = Start({screens::RenderCommandLine(U(project), U(out), movie ? kMovie : ovtest::kWav,
                                                        ovtest::TestRenderQueue())
                                 .ToUtf8Lossy()});
    EXPECT_GT(pid, 0);
    const int status = pid > 0 ? WaitForEnd(pid, reader) : -1;
    *said = ReadText(dir_ + "/stderr");
    return status;
  }
};

// The sound of a file as ffmpeg decodes it: 22050 Hz, both channels summed.
std::vector<int32_t> Sound(const std::string& file) {
  const std::string raw = file + ".raw";
  const std::string command = "ffmpeg -v error -y -i '" + file + "' -vn -ar 22050 -ac 2 -f s16le '" + raw + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes bytes = ovtest::ReadFileBytes(raw);
  std::vector<int32_t> sum(bytes.size() / 4);
  for (size_t i = 0; i < sum.size(); ++i) {
    sum[i] = int16_t(bytes[4 * i] | bytes[4 * i + 1] << 8) + int16_t(bytes[4 * i + 2] | bytes[4 * i + 3] << 8);
  }
  return sum;
}

// The beeps' onsets (s): where a millisecond's mean level passes a quarter
// of the loudest after at least 150 ms below it, taken back to the start of
// the rise above an eighth of it.
std::vector<double> Onsets(const std::vector<int32_t>& s) {
  constexpr size_t kWindow = 22;  // 1 ms at 22050 Hz
  std::vector<double> level;
  for (size_t at = 0; at + kWindow <= s.size(); at += kWindow) {
    double sum = 0;
    for (size_t i = at; i < at + kWindow; ++i) sum += std::abs(s[i]);
    level.push_back(sum / kWindow);
  }
  const double loudest = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
  std::vector<double> onsets;
  size_t quiet = 150;
  for (size_t w = 0; w < level.size(); ++w) {
    if (level[w] <= loudest / 4) {
      ++quiet;
      continue;
    }
    if (quiet >= 150) {
      size_t rise = w;
      while (rise > 0 && level[rise - 1] > loudest / 8) --rise;
      onsets.push_back(double(rise * kWindow) / 22050);
    }
    quiet = 0;
  }
  return onsets;
}

TEST_P(RenderDamagedClip, KeepsItsTimeAndSaysWhatWasSkipped) {
  const Case& c = GetParam();
  const std::string whole = ovtest::FixturePath(c.clip);
  OV_SKIP_WITHOUT_FIXTURE(whole);
  Bytes bytes = ovtest::ReadFileBytes(whole);
  ASSERT_TRUE(c.damage(&bytes)) << "the fixture is not as the damage expects: " << c.clip;
  const std::string damaged = dir_ + "/damaged_" + c.clip;
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  const std::string ext = c.movie ? ".mp4" : ".wav";
  const std::string whole_out = dir_ + "/whole" + ext, damaged_out = dir_ + "/damaged" + ext;
  std::string said;
  ASSERT_EQ(Render(Project(whole, c.movie, "whole"), whole_out, c.movie, &said), shell::kRenderExitDone) << said;
  EXPECT_EQ(said, "");
  ASSERT_EQ(Render(Project(damaged, c.movie, "damaged"), damaged_out, c.movie, &said), shell::kRenderExitDone)
      << said;
  // One line: the clip, what was skipped and when.
  const std::string start = "ovmix: " + damaged + ": " + c.said;
  EXPECT_EQ(said.rfind(start, 0), 0u) << said << " (" << start << ")";
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  if (!c.movie) {
    const double at = std::atof(said.c_str() + std::min(start.size(), said.size()));
    EXPECT_GT(at, 1.8) << said;
    EXPECT_LT(at, 2.9) << said;
  }

  const std::vector<double> want = Onsets(Sound(whole_out)), got = Onsets(Sound(damaged_out));
  size_t checked = 0;
  for (const double a : want) {
    if (a < kCheckedFromS) continue;
    ++checked;
    const auto near = std::min_element(got.begin(), got.end(), [a](double x, double y) { return std::abs(x - a) < std::abs(y - a); });
    ASSERT_NE(near, got.end());
    EXPECT_NEAR(*near, a, kBeepToleranceS) << "the beep at " << a << " s";
  }
  EXPECT_GE(checked, 5u);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](double t) { return t >= kCheckedFromS - 0.1; }), long(checked));

  if (c.movie) {
    const std::vector<Bytes> a = ovtest::DecodedFrames(whole_out), b = ovtest::DecodedFrames(damaged_out);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), size_t(kNextKeyS * kRenderFps) + 10);
    // Up to the next key frame the last good picture stays shown: the
    // frames then are one picture.
    for (size_t k = size_t(kSpoiledAtS * kRenderFps) + 1; k < size_t(kNextKeyS * kRenderFps); ++k) {
      EXPECT_GE(ovtest::WorstPlanePsnr(b[k], b[k - 1]), kSamePsnrDb) << "held frame " << k;
    }
    // From it on the whole clip's pictures.
    for (size_t k = size_t(kNextKeyS * kRenderFps) + 1; k < a.size(); ++k) {
      EXPECT_GE(ovtest::WorstPlanePsnr(a[k], b[k]), kSamePsnrDb) << "frame " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, RenderDamagedClip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
