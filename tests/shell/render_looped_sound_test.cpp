// The built program's render mode over a movie looped with its sound linked
// to its pictures, as the mixer records it: the sound plays in every pass
// whether the render has a picture or not. A render to WAV, AAC or AMR
// gives, pass after pass, the sound that a render of the same mix to a
// movie (MP4 with AAC, 3GP with AMR) carries, decoded by ffmpeg: the same
// encoder's sound sample for sample, the WAV within the AAC coding's error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/export_settings.h"
#include "screens/project/render_project.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"

namespace {

using ovtest::ReadText;
using ovtest::U;

// 8 kHz mono AMR-NB, alone and with H.263 in 3GP; 22050 Hz stereo AAC,
// alone and with MPEG-4 in MP4; the WAV of ovtest::kWav.
constexpr engine::ExportSettings kAac{96000, 22050, 16, 2, 0, engine::kCodecNone, engine::kAudioCodecAac,
                                      128000, 10, 144, 176};
constexpr engine::ExportSettings kAmr{12200, 8000, 16, 1, 0, engine::kCodecNone, engine::kAudioCodecAmr,
                                      128000, 10, 144, 176};
constexpr engine::ExportSettings k3gp{12200, 8000, 16, 1, 0, engine::kVideoCodecH263, engine::kAudioCodecAmr,
                                      128000, 10, 144, 176};

// The WAV against the MP4's AAC at 128 kbit/s: the AAC coding keeps the
// beeps at least this far above its error (measured about 28 dB); a pass
// of silence gives 0 dB.
constexpr double kMinWavSnrDb = 15;

struct Loop {
  const char* name;
  // Script lines after the loads, and the sound's load words after PATH.
  const char* marks;  // "" or " START END" on both loads
  int rate;           // per mille on both channels
  double pass_s;      // one pass of the clip at that rate
};

// engine_mpeg4_aac44_25.mp4: 3 s of pictures at 25 fps, a 200 ms beep at
// each whole second.
const Loop kLoops[] = {
    {"plain", "", 1000, 3.0},
    {"tempo", "", 1250, 2.4},
    {"end_mark", " 0 1500", 1000, 1.5},
};

class RenderLoopedSound : public ::testing::TestWithParam<Loop>, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rl"); }

  // The looped movie, linked, for three passes and a little more.
  std::string Project(const std::string& clip, const Loop& l) {
    const uint32_t end = uint32_t(std::lround(l.pass_s * 3000)) + 300;
    const std::string script = dir_ + "/loop.script";
    std::ofstream s(script);
    s << "0 load 0 " << clip << l.marks << "\n";
    s << "0 linked 16 " << clip << " 0" << l.marks << (*l.marks ? " 0x00FF00FF" : "") << "\n";
    if (l.rate != 1000) s << "0 rate 0 " << l.rate << "\n0 rate 16 " << l.rate << "\n";
    s << "0 loop 16\n0 play 16\n" << end << " stop 16\n";
    s.close();
    const std::string mix = dir_ + "/loop.mix";
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip +
                                "' 'script=" + script + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  // The sound of a file as ffmpeg decodes it: 16-bit samples, interleaved.
  std::vector<int16_t> Decoded(const std::string& path) {
    const std::string raw = path + ".raw";
    const std::string command = "ffmpeg -v error -y -i '" + path + "' -vn -f s16le -acodec pcm_s16le '" + raw + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = ovtest::ReadFileBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
  }
};

// The offset (in sample frames, within ±max) at which b best matches a, by
// the least sum of differences over a's first seconds.
int BestOffset(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channels, int max) {
  int best = 0;
  double least = -1;
  const size_t frames = std::min(a.size(), b.size()) / size_t(channels);
  for (int off = -max; off <= max; ++off) {
    double sum = 0;
    for (size_t i = size_t(max); i + size_t(max) < frames && i < size_t(max) + 40000; ++i) {
      for (int ch = 0; ch < channels; ++ch) sum += std::abs(a[i * channels + ch] - b[(i + off) * channels + ch]);
    }
    if (least < 0 || sum < least) {
      least = sum;
      best = off;
    }
  }
  return best;
}

// The beeps' energy over the first 300 ms of each pass, to the mix's end.
std::vector<double> PassEnergy(const std::vector<int16_t>& s, int rate, int channels, double pass_s) {
  std::vector<double> out;
  for (int pass = 0; pass < 3; ++pass) {
    const size_t from = size_t(pass * pass_s * rate), to = from + size_t(0.3 * rate);
    double e = 0;
    for (size_t i = from * channels; i < to * channels && i < s.size(); ++i) e += double(s[i]) * s[i];
    out.push_back(e);
  }
  return out;
}

TEST_P(RenderLoopedSound, EveryPassSoundsAsInAMovie) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg to decode the renders";
  const std::string clip = ovtest::FixturePath("engine_mpeg4_aac44_25.mp4");
  OV_SKIP_WITHOUT_FIXTURE(clip);
  const Loop& l = GetParam();
  const std::string project = Project(clip, l);
  struct Out {
    const char* file;
    engine::ExportSettings settings;
  };
  const Out outs[] = {{"out.wav", ovtest::kWav}, {"out.aac", kAac}, {"out.amr", kAmr},
                      {"out.mp4", ovtest::kMp4}, {"out.3gp", k3gp}};
  // All five at once, each with its own streams.
  std::vector<pid_t> pids;
  for (const Out& o : outs) {
    const std::string line = screens::RenderCommandLine(U(project), U(dir_ + "/" + o.file), o.settings).ToUtf8Lossy();
    pids.push_back(Start({line}, {.streams = o.file}));
  }
  for (size_t i = 0; i < pids.size(); ++i) {
    int raw = 0;
    ASSERT_EQ(::waitpid(pids[i], &raw, 0), pids[i]);
    EXPECT_EQ(StatusOf(raw), 0) << outs[i].file << ": " << ReadText(dir_ + "/" + outs[i].file + "stderr");
    EXPECT_EQ(ReadText(dir_ + "/" + outs[i].file + "stderr"), "") << outs[i].file;
  }
  const std::vector<int16_t> wav = Decoded(dir_ + "/out.wav"), aac = Decoded(dir_ + "/out.aac"),
                             amr = Decoded(dir_ + "/out.amr"), mp4 = Decoded(dir_ + "/out.mp4"),
                             gp3 = Decoded(dir_ + "/out.3gp");
  // Sound in every pass, in each render.
  const struct {
    const char* what;
    const std::vector<int16_t>& s;
    int rate, channels;
  } renders[] = {{"wav", wav, 22050, 2}, {"aac", aac, 22050, 2}, {"amr", amr, 8000, 1},
                 {"mp4", mp4, 22050, 2}, {"3gp", gp3, 8000, 1}};
  for (const auto& r : renders) {
    const std::vector<double> e = PassEnergy(r.s, r.rate, r.channels, l.pass_s);
    for (size_t pass = 0; pass < e.size(); ++pass) {
      EXPECT_GT(e[pass], 0.05 * e[0]) << r.what << " pass " << pass + 1;
      EXPECT_GT(e[pass], 0) << r.what << " pass " << pass + 1;
    }
  }
  // The same encoder's sound, sample for sample, where both decodings hold it
  // (the movie's edit list trims the encoder's priming, the bare stream
  // keeps it).
  const struct {
    const char* what;
    const std::vector<int16_t>& alone;
    const std::vector<int16_t>& movie;
    int rate, channels;
  } pairs[] = {{"aac", aac, mp4, 22050, 2}, {"amr", amr, gp3, 8000, 1}};
  for (const auto& p : pairs) {
    const int off = BestOffset(p.movie, p.alone, p.channels, 2048);
    const size_t frames = size_t(l.pass_s * 3 * p.rate) - 2048;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < frames * p.channels; ++i) {
      const long j = long(i) + long(off) * p.channels;
      if (j < 0 || size_t(j) >= p.alone.size() || i >= p.movie.size()) {
        ++differ;
        continue;
      }
      if (p.alone[size_t(j)] != p.movie[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << p.what << " from sample " << first / p.channels << " (offset " << off << ")";
  }
  // The WAV against the MP4's AAC, pass by pass.
  const int off = BestOffset(mp4, wav, 2, 2048);
  for (int pass = 0; pass < 3; ++pass) {
    double signal = 0, error = 0;
    const size_t from = size_t(pass * l.pass_s * 22050), to = size_t((pass + 1) * l.pass_s * 22050) - 2048;
    for (size_t i = from * 2; i < to * 2 && i < mp4.size(); ++i) {
      const long j = long(i) + long(off) * 2;
      const double w = j >= 0 && size_t(j) < wav.size() ? wav[size_t(j)] : 0;
      signal += w * w;
      error += (w - mp4[i]) * (w - mp4[i]);
    }
    const double snr = error == 0 ? 99 : 10 * std::log10(signal / error);
    EXPECT_GT(snr, kMinWavSnrDb) << "wav pass " << pass + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, RenderLoopedSound, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<Loop>& i) { return std::string(i.param.name); });

}  // namespace
