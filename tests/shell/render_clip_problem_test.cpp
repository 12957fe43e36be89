// The built program's render mode over clips it cannot play, or not to their
// end: each is said on stderr with the clip's path and why. A clip the
// decoders refuse (a coding option or tool they lack, a file cut short or
// damaged) fails the render, as a clip on a picture channel and as an
// overlay over a picture, with no file left; a clip that stops part-way
// renders with a line naming the time it stopped; a clip that plays to its
// end renders with nothing said.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "platform/os/thread.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_render_queue.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// MPEG-4 pictures at 176x144, 10 a second, with AAC sound.
const engine::ExportSettings kMp4{96000, 22050, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac,
                                  128000, 10, 144, 176};

enum class Use {
  kClip,     // played on a picture channel
  kOverlay,  // laid over a picture on a picture channel
  kSound,    // played on a sound channel
};

struct Case {
  const char* name;
  const char* clip;  // a fixture, or "@garbage" / "@cut" for a file the test writes
  Use use;
  int status;
  // What follows "ovmix: " and the clip's path on the one stderr line: for a
  // refusal the reason after "a clip of the mix cannot be read: PATH: "; for
  // a render that goes on the start of the line after "PATH: "; "" for
  // nothing on stderr.
  const char* said;
};

constexpr int kRefused = shell::kRenderExitFailed;
constexpr int kDone = shell::kRenderExitDone;

const Case kCases[] = {
    {"h263_annex_s", "engine_h263_aiv.3gp", Use::kClip, kRefused,
     "H.263 with alternative inter VLC (Annex S) cannot be played"},
    {"h263_annex_f_baseline", "engine_h263_obmc.3gp", Use::kClip, kRefused,
     "H.263 with advanced prediction (Annex F) cannot be played"},
    {"h263_annex_f_extended", "engine_h263p_obmc.3gp", Use::kClip, kRefused,
     "H.263 with advanced prediction (Annex F) cannot be played"},
    {"mpeg4_interlaced", "engine_mpeg4_interlaced.mp4", Use::kClip, kRefused,
     "MPEG-4 with interlacing cannot be played"},
    {"mpeg4_mpeg_quant", "engine_mpeg4_mpeg_quant.mp4", Use::kClip, kRefused,
     "MPEG-4 with MPEG quantisation cannot be played"},
    {"mpeg4_qpel", "engine_mpeg4_qpel.mp4", Use::kClip, kRefused,
     "MPEG-4 with quarter-pel motion cannot be played"},
    {"mpeg4_gmc", "engine_mpeg4_gmc.mp4", Use::kClip, kRefused,
     "MPEG-4 with global motion compensation cannot be played"},
    {"mpeg4_bframes", "engine_mpeg4_bframes.mp4", Use::kClip, kRefused,
     "MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
    {"h264_main", "engine_h264_main_bframes.mp4", Use::kClip, kRefused,
     "H.264 Main Profile cannot be played (Baseline only)"},
    {"h264_high", "engine_h264_high_bframes.mp4", Use::kClip, kRefused,
     "H.264 High Profile cannot be played (Baseline only)"},
    {"cut_before_movie_header", "media_trunc_h264_aac.mp4", Use::kClip, kRefused,
     "the file is cut short before its movie header (\"moov\" box)"},
    {"garbage", "@garbage", Use::kClip, kRefused, "no movie header (\"moov\" box) can be read"},
    {"cut_before_first_picture", "@cut", Use::kClip, kRefused, "the file is cut short"},
    {"h263_annex_s_overlay", "engine_h263_aiv.3gp", Use::kOverlay, kRefused,
     "H.263 with alternative inter VLC (Annex S) cannot be played"},
    {"h263_annex_f_overlay", "engine_h263_obmc.3gp", Use::kOverlay, kRefused,
     "H.263 with advanced prediction (Annex F) cannot be played"},
    {"mpeg4_interlaced_overlay", "engine_mpeg4_interlaced.mp4", Use::kOverlay, kRefused,
     "MPEG-4 with interlacing cannot be played"},
    {"mpeg4_mpeg_quant_overlay", "engine_mpeg4_mpeg_quant.mp4", Use::kOverlay, kRefused,
     "MPEG-4 with MPEG quantisation cannot be played"},
    {"mpeg4_qpel_overlay", "engine_mpeg4_qpel.mp4", Use::kOverlay, kRefused,
     "MPEG-4 with quarter-pel motion cannot be played"},
    {"mpeg4_gmc_overlay", "engine_mpeg4_gmc.mp4", Use::kOverlay, kRefused,
     "MPEG-4 with global motion compensation cannot be played"},
    {"mpeg4_bframes_overlay", "engine_mpeg4_bframes.mp4", Use::kOverlay, kRefused,
     "MPEG-4 with B-frames (Advanced Simple Profile) cannot be played"},
    {"h264_main_overlay", "engine_h264_main_bframes.mp4", Use::kOverlay, kRefused,
     "H.264 Main Profile cannot be played (Baseline only)"},
    {"h264_high_overlay", "engine_h264_high_bframes.mp4", Use::kOverlay, kRefused,
     "H.264 High Profile cannot be played (Baseline only)"},
    {"cut_before_movie_header_overlay", "media_trunc_h264_aac.mp4", Use::kOverlay, kRefused,
     "the file is cut short before its movie header (\"moov\" box)"},
    {"garbage_overlay", "@garbage", Use::kOverlay, kRefused, "no movie header (\"moov\" box) can be read"},
    {"garbage_sound", "@garbage", Use::kSound, kRefused, "no movie header (\"moov\" box) can be read"},
    // Played to their end: nothing said.
    {"whole", "engine_mpeg4_aac44_25.mp4", Use::kClip, kDone, ""},
    {"whole_overlay", "engine_mpeg4_aac44_25.mp4", Use::kOverlay, kDone, ""},
    {"whole_sound", "engine_mpeg4_aac44_25.mp4", Use::kSound, kDone, ""},
    // Cut short part-way: the picture and the sound say where they stopped.
    {"cut_part_way", "engine_cut_short.mp4", Use::kClip, kDone, "the file is cut short: the clip stops at "},
    {"cut_part_way_overlay", "engine_cut_short.mp4", Use::kOverlay, kDone,
     "the file is cut short: the clip stops at "},
    {"cut_part_way_sound", "engine_cut_short.mp4", Use::kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_amr_sound", "media_trunc_122.amr", Use::kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_3gp_amr_sound", "media_trunc_h263_amr.3gp", Use::kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_mp3_sound", "media_trunc_cbr.mp3", Use::kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_wma_sound", "media_trunc_wmav2.wma", Use::kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_wmv_sound", "media_trunc_wmv2.wmv", Use::kSound, kDone, "the file is cut short: the sound stops at "},
    {"cut_wmv", "media_trunc_wmv2.wmv", Use::kClip, kDone, "the file is cut short: the clip stops at "},
    // A later picture coded with an option the decoder lacks: the pictures
    // before it play, and the stop names the option.
    {"h263_annex_s_later", "engine_h263_later_aiv.3gp", Use::kClip, kDone,
     "H.263 with alternative inter VLC (Annex S) cannot be played: the clip stops at "},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderClipProblem : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    for (const char* sub : {"tmp", "xdg"}) fs::create_directories(dir_ + "/" + sub);
    setenv("OVMIX_IPC_SCOPE", ("rc" + std::to_string(ov::GetCurrentProcessId())).c_str(), 1);
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
  }

  // The clip the case names: a fixture, or a file written here.
  std::string Clip(const std::string& name) {
    if (name == "@garbage") {
      const std::string path = dir_ + "/garbage.mp4";
      std::ofstream(path) << std::string(4000, 'x');
      return path;
    }
    if (name == "@cut") {
      // The movie header in front and only the first bytes of the samples:
      // not one picture can be read.
      const std::string whole = ovtest::FixturePath("engine_cut_short.mp4");
      std::vector<uint8_t> bytes = ovtest::ReadFileBytes(whole);
      const std::string path = dir_ + "/cut.mp4";
      std::string text(bytes.begin(), bytes.end());
      const size_t mdat = text.find("mdat");
      if (mdat == std::string::npos) return whole;
      std::ofstream(path, std::ios::binary) << text.substr(0, mdat + 12);
      return path;
    }
    return ovtest::FixturePath(name);
  }

  // A project through "ovtool project" that plays `clip` for 2 s as `use`
  // says.
  std::string Project(const std::string& clip, Use use) {
    const std::string script = dir_ + "/mix.script";
    std::ofstream s(script);
    switch (use) {
      case Use::kClip: s << "0 load 16 " << clip << "\n0 play 16\n2000 stop 16\n"; break;
      case Use::kOverlay:
        s << "0 load 16 " << ovtest::FixturePath("gfx_photo.jpg") << "\n0 play 16\n0 overlay 16 " << clip
          << " -\n2000 stop 16\n";
        break;
      case Use::kSound: s << "0 load 0 " << clip << "\n0 play 0\n2000 stop 0\n"; break;
    }
    s.close();
    const std::string mix = dir_ + "/mix.mix";
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip +
                                "' 'script=" + script + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  // Runs the render as the mixer starts it, reading the render queue as the
  // mixer does until the process has ended and the queue is dry; its exit
  // status.
  int Render(const std::string& project, const std::string& out) {
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    EXPECT_TRUE(reader.IsOpen());
    const std::string program = std::string(OVMIX_BIN_DIR) + "ovmix";
    const std::string line =
        screens::RenderCommandLine(ov::String::FromUtf8Lossy(project), ov::String::FromUtf8Lossy(out), kMp4,
                                   ovtest::TestRenderQueue())
            .ToUtf8Lossy();
    const std::string err = dir_ + "/stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(e, 2);
      ::execl(program.c_str(), program.c_str(), line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int raw = 0;
    bool ended = false;
    for (;;) {
      const engine::RenderMessage m = reader.Receive(50);
      if (m.kind == engine::kRenderNothing && ended) break;
      if (!ended && ::waitpid(pid, &raw, WNOHANG) == pid) ended = true;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

  std::string dir_;
};

TEST_P(RenderClipProblem, SaysTheClipAndWhy) {
  const Case& c = GetParam();
  if (c.clip[0] != '@') OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath(c.clip));
  OV_SKIP_WITHOUT_FIXTURE(ovtest::FixturePath("engine_cut_short.mp4"));
  const std::string clip = Clip(c.clip);
  const std::string out = dir_ + "/out.mp4";
  const int status = Render(Project(clip, c.use), out);
  const std::string said = ReadText(dir_ + "/stderr");
  EXPECT_EQ(status, c.status) << said;
  EXPECT_EQ(fs::exists(out), c.status == kDone);
  if (c.status != kDone) {
    EXPECT_EQ(said, "ovmix: a clip of the mix cannot be read: " + clip + ": " + c.said + "\n");
  } else if (*c.said == '\0') {
    EXPECT_EQ(said, "");
  } else {
    // One line, with the time the clip stopped in seconds, before its end.
    const std::string start = "ovmix: " + clip + ": " + c.said;
    ASSERT_EQ(said.rfind(start, 0), 0u) << said;
    const double at = std::atof(said.c_str() + start.size());
    EXPECT_GT(at, 0.1) << said;
    EXPECT_LT(at, 2.0) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, RenderClipProblem, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
