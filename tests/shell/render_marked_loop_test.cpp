// The built program's render mode over clips looped between a start and an
// end mark, the end mark on a clip frame's start (a clip cut in an editor):
// pass n starts at n x (end - start) / tempo of the mix, to the millisecond,
// for as long as the mix lasts, with no silence the clip does not have. The
// clips, made by ffmpeg: a steady 300 Hz tone with a 1 kHz beep of 200 ms in
// its place at each whole second, and a movie of 4 s at 25 fps whose
// pictures are white over the beeps and black between (and the same at
// 29.97 fps, its frames 1001/30000 s long). Each 30 s render:
// every beep's onset, pass after pass, against its onset in the first pass
// (the drift); silences in the tone; and in a movie render every picture
// against the clip frame of its place in the pass. The clips with AMR-NB
// sound (ffmpeg makes none) are the program's own renders of the movie (a
// 3GP of H.263 and AMR-NB) and of the tone (an AMR file); the WMV (WMV2 and
// WMA2) is ffmpeg's.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/export_settings.h"
#include "screens/project/render_project.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"

namespace {

using ovtest::ReadText;
using ovtest::U;

constexpr uint32_t kMixMs = 30000;
constexpr int kRate = 22050;
// The movie render: MPEG-4 at 25 fps with AAC, 22050 Hz stereo.
constexpr engine::ExportSettings kMovie{96000, kRate, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac,
                                        256000, 25, 144, 176};
// The clips the program makes: a 3GP of H.263 at 25 fps with AMR-NB, and an
// AMR file (the graph takes the picture fields all the same).
constexpr engine::ExportSettings k3gp{12200, 8000, 16, 1, 0, engine::kVideoCodecH263, engine::kAudioCodecAmr,
                                      128000, 25, 144, 176};
constexpr engine::ExportSettings kAmr{12200, 8000, 16, 1, 0, engine::kCodecNone, engine::kAudioCodecAmr,
                                      0, 10, 144, 176};

struct Marked {
  const char* name;
  const char* clip;   // "movie.mp4", "movie30.mp4", "movie.3gp", "movie.wmv", "sound.m4a", "sound.aac",
                      // "sound.amr" or "sound.wav"
  bool linked;        // the movie's picture linked with its sound
  uint32_t start, end;
  int tempo;          // the sound's load tempo, per mille
  bool movie_render;  // rendered to MP4 (else to WAV)
};

const Marked kMarked[] = {
    {"movie_0_2600", "movie.mp4", true, 0, 2600, 1000, true},
    {"movie_1000_3600", "movie.mp4", true, 1000, 3600, 1000, false},
    {"movie_0_2600_tempo_800", "movie.mp4", true, 0, 2600, 800, false},
    // Linked at a load tempo, the picture following the stretched sound:
    // every picture on its place in the pass. The 29.97 fps movie's end
    // mark is frame 90's start, 3 ms into the beep at 3 s.
    {"movie_1000_3600_tempo_1250", "movie.mp4", true, 1000, 3600, 1250, true},
    {"movie30_0_3003_tempo_800", "movie30.mp4", true, 0, 3003, 800, true},
    {"m4a_0_2600", "sound.m4a", false, 0, 2600, 1000, false},
    {"adts_0_2600", "sound.aac", false, 0, 2600, 1000, false},
    {"wav_1000_3600", "sound.wav", false, 1000, 3600, 1000, false},
    // A pass at a tempo whose stretch's last segment reaches past the end
    // mark (2.5 s at 1.25): the pass ends on its own tone, not on silence.
    {"wav_1000_3500_tempo_1250", "sound.wav", false, 1000, 3500, 1250, false},
    // AMR-NB: the 3GP linked, its marks on a frame's start, and the AMR
    // file alone, its end mark inside a 20 ms AMR frame. (From 1 s on: the
    // coder's own quiet start lies before.)
    {"3gp_amr_1000_3600", "movie.3gp", true, 1000, 3600, 1000, true},
    {"amr_1000_3610", "sound.amr", false, 1000, 3610, 1000, false},
    // The WMV's passes through its sound (ffmpeg's ASF gives its first
    // picture twice, so its frames do not fall on 40 ms of the clip).
    {"wmv_1000_3600", "movie.wmv", true, 1000, 3600, 1000, false},
};

class RenderMarkedLoop : public ::testing::TestWithParam<Marked>, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("ml"); }

  // Makes the clip with ffmpeg, or with the program from ffmpeg's; false
  // when it cannot.
  bool MakeClip(const std::string& name) {
    if (name == "movie.3gp" || name == "sound.amr") {
      const bool movie = name == "movie.3gp";
      const std::string from = movie ? "movie.mp4" : "sound.wav";
      if (!MakeClip(from)) return false;
      const std::string clip = dir_ + "/" + from;
      const std::string script = movie ? "0 load 0 " + clip + "\n0 load 16 " + clip +
                                             "\n0 play 0\n0 play 16\n4000 stop 0\n4000 stop 16\n"
                                       : "0 load 0 " + clip + "\n0 play 0\n4000 stop 0\n";
      const std::string mix = WriteProject("source", script, clip);
      const pid_t pid = Start({screens::RenderCommandLine(U(mix), U(dir_ + "/" + name), movie ? k3gp : kAmr)
                                   .ToUtf8Lossy()});
      int raw = 0;
      return ::waitpid(pid, &raw, 0) == pid && StatusOf(raw) == 0;
    }
    const std::string tone =
        "if(lt(mod(t\\,1)\\,0.2)\\,0.5*sin(2*PI*1000*t)\\,0.1*sin(2*PI*300*t))";
    const std::string sound = "-f lavfi -i \"aevalsrc='" + tone + "|" + tone + "':s=44100:d=4\"";
    std::string args;
    if (name == "movie.mp4" || name == "movie30.mp4" || name == "movie.wmv") {
      args = std::string("-f lavfi -i color=c=black:s=176x144:r=") + (name == "movie30.mp4" ? "30000/1001" : "25") +
             ":d=4 " + sound +
             " -vf \"geq=lum='if(lt(mod(T,1),0.2),235,16)':cb=128:cr=128\"" +
             (name == "movie.wmv" ? " -c:v wmv2 -q:v 2 -c:a wmav2" : " -c:v mpeg4 -q:v 2 -g 25 -c:a aac") +
             " -b:a 128k -t 4";
    } else {
      args = sound + (name == "sound.wav" ? " -c:a pcm_s16le" : " -c:a aac -b:a 128k");
    }
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " '" + dir_ + "/" + name + "'";
    return std::system(command.c_str()) == 0;
  }

  // The project `name` whose recorded mix is `script`, with `clip` listed.
  std::string WriteProject(const std::string& name, const std::string& script, const std::string& clip) {
    const std::string record = dir_ + "/" + name + ".script", mix = dir_ + "/" + name + ".mix";
    std::ofstream(record) << script;
    const std::string command =
        std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip + "' 'script=" + record + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  std::string Project(const Marked& m) {
    const std::string clip = dir_ + "/" + m.clip;
    std::ostringstream s;
    s << "0 load 0 " << clip << " " << m.start << " " << m.end;
    if (m.tempo != 1000) s << " " << m.tempo;
    s << "\n";
    if (m.linked) {
      s << "0 linked 16 " << clip << " 0 " << m.start << " " << m.end << "\n0 loop 16\n0 play 16\n";
      s << kMixMs << " stop 16\n";
    } else {
      s << "0 loop 0\n0 play 0\n" << kMixMs << " stop 0\n";
    }
    return WriteProject("marked", s.str(), clip);
  }

  // What ffmpeg decodes of a file: the first channel's samples at kRate, or
  // the pictures' mean luma.
  std::vector<int16_t> Sound(const std::string& path) {
    const std::string raw = path + ".raw";
    const std::string command =
        "ffmpeg -nostdin -v error -y -i '" + path + "' -vn -ac 1 -f s16le -acodec pcm_s16le '" + raw + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = ovtest::ReadFileBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
  }
  std::vector<double> Luma(const std::string& path) {
    const std::string raw = path + ".gray";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:v -f rawvideo -pix_fmt gray '" + raw + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = ovtest::ReadFileBytes(raw);
    std::vector<double> out;
    for (size_t at = 0; at + 176 * 144 <= bytes.size(); at += 176 * 144) {
      double sum = 0;
      for (size_t i = at; i < at + 176 * 144; ++i) sum += bytes[i];
      out.push_back(sum / (176 * 144));
    }
    return out;
  }
};

// The onsets of the beeps, in ms: the first sample over 0.3 of full scale
// (the beep's half amplitude is 0.25, the tone's whole 0.1) after 150 ms
// without one (at 1.25, a pass ending 300 ms of the clip after its last beep
// starts its first 240 ms after).
std::vector<double> Onsets(const std::vector<int16_t>& s) {
  std::vector<double> out;
  size_t last = 0;
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(int(s[i])) < 0.3 * 32767) continue;
    if (!any || i - last > size_t(kRate * 15 / 100)) out.push_back(double(i) * 1000 / kRate);
    any = true;
    last = i;
  }
  return out;
}

TEST_P(RenderMarkedLoop, EveryPassStartsOnItsOwnMillisecond) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg to make and decode clips";
  const Marked& m = GetParam();
  ASSERT_TRUE(MakeClip(m.clip));
  const std::string project = Project(m);
  const std::string out = dir_ + (m.movie_render ? "/out.mp4" : "/out.wav");
  const std::string line =
      screens::RenderCommandLine(U(project), U(out), m.movie_render ? kMovie : ovtest::kWav).ToUtf8Lossy();
  const pid_t pid = Start({line});
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_EQ(StatusOf(raw), 0) << ReadText(dir_ + "/stderr");

  const double pass = double(m.end - m.start) * 1000 / m.tempo;  // mix ms
  const std::vector<int16_t> sound = Sound(out);
  ASSERT_GE(sound.size(), size_t(kRate) * (kMixMs - 1000) / 1000);
  // Beep b of pass n at n x pass + b x 1000 / tempo (the marks lie on whole
  // seconds of the clip): each against the first pass's, which carries the
  // coding's own delay.
  const std::vector<double> onsets = Onsets(sound);
  // The whole beeps between the marks. An end mark inside a beep runs its
  // start on into the next pass's first beep: the two sound as one, and
  // from the second pass on that beep is not measured.
  const uint32_t beeps = (m.end - m.start - 200) / 1000 + 1;
  const bool tail = (m.end - m.start) % 1000 < 200;
  double first[3] = {0, 0, 0};
  size_t found = 0;
  double worst = 0;
  for (uint32_t n = 0; (n + 1) * pass < kMixMs - 500; ++n) {
    for (uint32_t b = n > 0 && tail ? 1 : 0; b < beeps; ++b) {
      const double due = n * pass + b * 1000.0 * 1000 / m.tempo;
      const auto near = std::find_if(onsets.begin(), onsets.end(), [&](double o) { return std::abs(o - due) < 50; });
      ASSERT_NE(near, onsets.end()) << "no beep near " << due << " ms (pass " << n << ", beep " << b << ")";
      if (n == 0) first[b] = *near - due;
      const double drift = *near - due - first[b];
      worst = std::max(worst, std::abs(drift));
      EXPECT_LE(std::abs(drift), 1.0) << "pass " << n << ", beep " << b << " at " << *near << " ms, due " << due;
      ++found;
    }
  }
  EXPECT_GE(found, size_t(kMixMs / pass - 1) * (beeps - (tail ? 1 : 0)));
  // No silence over 1 ms in the tone: a pass runs into the next without one.
  // An ADTS stream starts with its encoder's priming, the clip's own
  // silence, once each pass.
  const size_t allowed = std::string(m.clip) == "sound.aac" ? size_t(kRate) * 25 / 1000 : size_t(kRate) / 1000;
  const size_t from = std::string(m.clip) == "sound.aac" ? 0 : size_t(kRate) / 20;
  size_t run = 0;
  for (size_t i = from; i < size_t(kRate) * (kMixMs - 100) / 1000 && i < sound.size(); ++i) {
    run = std::abs(int(sound[i])) < 100 ? run + 1 : 0;
    ASSERT_LE(run, allowed) << "silence at " << double(i) * 1000 / kRate << " ms";
  }
  // Every picture of a movie render is the clip frame of its place in the
  // pass, white or black as the clip's own: mix frame j at j x 40 ms shows
  // the clip at (j x 40 less the pass's start) x tempo / 1000 from the
  // start mark. The picture follows its sound's position in whole
  // milliseconds: where that time falls between two, a clip frame that
  // starts within 1 ms of it may show on this mix frame or the next.
  if (m.movie_render) {
    const std::vector<double> luma = Luma(out), clip = Luma(dir_ + "/" + m.clip);
    const double clip_frame_ms = std::string(m.clip) == "movie30.mp4" ? 1001.0 / 30 : 40;
    const double speed = m.tempo / 1000.0;
    ASSERT_GE(luma.size(), size_t(kMixMs / 40) - 1);
    for (size_t j = 0; j < luma.size(); ++j) {
      const double in_pass = std::fmod(j * 40.0, pass);
      const double at = m.start + in_pass * speed;
      const double slack = std::abs(at - std::round(at)) > 1e-6 ? speed : 0.0;
      bool fits = false;
      for (double moved : {-slack, 0.0, slack}) {
        const auto clip_frame = size_t(std::max(0.0, at + moved) / clip_frame_ms + 1e-9);
        ASSERT_LT(clip_frame, clip.size());
        fits = fits || (luma[j] > 128) == (clip[clip_frame] > 128);
      }
      EXPECT_TRUE(fits) << "picture " << j << " at " << j * 40 << " ms, clip time " << at << " ms of pass "
                        << uint32_t(j * 40 / pass);
    }
  }
  RecordProperty("worst_drift_us", int(worst * 1000));
}

INSTANTIATE_TEST_SUITE_P(Clips, RenderMarkedLoop, ::testing::ValuesIn(kMarked),
                         [](const ::testing::TestParamInfo<Marked>& i) { return std::string(i.param.name); });

}  // namespace
