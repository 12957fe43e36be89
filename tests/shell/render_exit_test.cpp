// The built program's render mode as a script runs it: each outcome gives
// its own exit status, the render queue still carries the result the
// mixer's popup reads, and the asked name holds a file only when the render
// ended whole. Signals, a cancel from the mixer's named event and a
// file-size limit come while the render runs: each is sent once the queue
// shows the render's first progress, whatever the machine's speed. An older
// file of the asked name survives every render that does not finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/export_job.h"
#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "media/wav_file.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/thread.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_render_queue.h"

namespace {

namespace fs = std::filesystem;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 22050 Hz 16-bit stereo sound and, for a graph, 176x144 at 10 frames a
// second.
const engine::ExportSettings kWav{96000, 22050, 16, 2, 0, engine::kCodecNone, engine::kAudioCodecWma, 128000, 10, 144, 176};
const engine::ExportSettings kMp4{96000, 22050, 16, 2, 0, engine::kVideoCodecMpeg4, engine::kAudioCodecAac, 128000, 10, 144, 176};
// What comes while the render runs, once it shows its first progress; or,
// for kCancelFirst, before the render process starts at all (it holds
// before its program begins until the test has set the cancel).
enum class During { kNothing, kCancel, kPauseThenSignal, kSignal, kKill, kCancelFirst };

struct Case {
  const char* name;
  const char* project;  // "short" (2 s of the clip), "long" (60 s), "hours", "missing" (its clip is gone)
  const char* output;
  engine::ExportSettings settings;
  During during;
  int signal;            // for kSignal and kPauseThenSignal
  uint64_t size_limit;   // the render process's file-size limit, 0 none
  int encoder_fails_at;  // the encoder objects fail from this input buffer (0 never)
  int status;            // the exit status
  int result;            // the result on the queue (-1 none)
  const char* stderr_line;  // what stderr says ("" nothing checked); <out> is the output path
  // Another line stderr may say instead, when two parts fail at once and
  // either may be first (null: none).
  const char* stderr_line_too = nullptr;
};

const Case kCases[] = {
    {"wav", "short", "out.wav", kWav, During::kNothing, 0, 0, 0, shell::kRenderExitDone, 1, ""},
    {"mp4", "short", "out.mp4", kMp4, During::kNothing, 0, 0, 0, shell::kRenderExitDone, 1, ""},
    {"missing_clip", "missing", "out.wav", kWav, During::kNothing, 0, 0, 0, shell::kRenderExitRefused, -1, ""},
    {"rate_refused", "short", "out.wav", {96000, 99999, 16, 2, 0, 255, 1, 128000, 10, 144, 176}, During::kNothing, 0,
     0, 0, shell::kRenderExitRefused, -1, "ovmix: a sample rate of 99999 Hz cannot be rendered (8000 to 48000)"},
    {"codecs_refused", "short", "out.mp4", {96000, 22050, 16, 2, 0, 4, 1, 128000, 10, 144, 176}, During::kNothing, 0,
     0, 0, shell::kRenderExitRefused, 0, "ovmix: no encoding graph takes video codec 4 with sound codec 1"},
    {"graph_not_built", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 150, 200}, During::kNothing, 0, 0,
     0, shell::kRenderExitFailed, 0, ""},
    {"size_limit", "short", "out.wav", kWav, During::kNothing, 0, 64 << 10, 0, shell::kRenderExitFailed, 0,
     "ovmix: writing <out> failed: the file-size limit is reached"},
    {"cancel", "long", "out.mp4", kMp4, During::kCancel, 0, 0, 0, shell::kRenderExitCancelled, 1, ""},
    {"sigterm_graph", "long", "out.mp4", kMp4, During::kSignal, SIGTERM, 0, 0, 128 + SIGTERM, 0,
     "ovmix: stopped by SIGTERM; <out> deleted"},
    {"sighup_paused", "long", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 144, 176}, During::kPauseThenSignal,
     SIGHUP, 0, 0, 128 + SIGHUP, 0, "ovmix: stopped by SIGHUP; <out> deleted"},
    {"sigint_wav", "hours", "out.wav", {96000, 8000, 16, 1, 0, 255, 1, 128000, 10, 144, 176}, During::kSignal, SIGINT,
     0, 0, 128 + SIGINT, 0, "ovmix: stopped by SIGINT; <out> deleted"},
    {"sigterm_wav", "hours", "out.wav", {96000, 8000, 16, 1, 0, 255, 1, 128000, 10, 144, 176}, During::kSignal, SIGTERM,
     0, 0, 128 + SIGTERM, 0, "ovmix: stopped by SIGTERM; <out> deleted"},
    {"sigkill", "long", "out.mp4", kMp4, During::kKill, 0, 0, 0, 128 + SIGKILL, -1, ""},
    {"encoder_fails_first", "short", "out.mp4", kMp4, During::kNothing, 0, 0, 1, shell::kRenderExitFailed, 0,
     "ovmix: encoding <out> failed: the MPEG-4 encoder refused input buffer 1 (0x80004005)",
     "ovmix: encoding <out> failed: the AAC encoder refused input buffer 1 (0x80004005)"},
    {"encoder_fails_later", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 144, 176}, During::kNothing, 0,
     0, 10, shell::kRenderExitFailed, 0, "ovmix: encoding <out> failed: the H.263 encoder refused input buffer 10 (0x80004005)",
     "ovmix: encoding <out> failed: the AMR-NB encoder refused input buffer 10 (0x80004005)"},
    {"cancel_first_graph", "short", "out.mp4", kMp4, During::kCancelFirst, 0, 0, 0, shell::kRenderExitCancelled, 1, ""},
    {"cancel_first_wav", "short", "out.wav", kWav, During::kCancelFirst, 0, 0, 0, shell::kRenderExitCancelled, 1, ""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderExit : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ = ovtest::ScratchDir();
    for (const char* sub : {"tmp", "xdg"}) fs::create_directories(dir_ + "/" + sub);
    setenv("OVMIX_IPC_SCOPE", ("rx" + std::to_string(ov::GetCurrentProcessId())).c_str(), 1);
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
    clip_ = ovtest::FixturePath("engine_22k_stereo.wav");
  }

  // A project through "ovtool project": the clip in channel 0 (or a path
  // that does not exist), and a record that plays it for ms.
  std::string Project(const std::string& kind) {
    uint32_t ms = kind == "long" ? 60000 : kind == "hours" ? 6 * 3600 * 1000 : 2000;
    const std::string script = dir_ + "/" + kind + ".script";
    std::ofstream(script) << "0 load 0 " << clip_ << "\n0 loop 0\n0 play 0\n" << ms << " stop 0\n";
    const std::string mix = dir_ + "/" + kind + ".mix";
    const std::string clip = kind == "missing" ? dir_ + "/gone.wav" : clip_;
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool project '" + mix + "' '0=" + clip + "' 'script=" +
                                script + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return mix;
  }

  // A copy of the program's folders whose codecdmo is the stand-in that
  // fails on demand: the program hard-linked (it finds its plug-ins beside
  // itself), everything else linked to the build's. The program's folder.
  std::string FailingEncoderApp() {
    const fs::path bin(OVMIX_BIN_DIR), app(dir_ + "/app");
    const fs::path lib = bin / ".." / "lib", stand_in = bin / ".." / "test-plugins" / "failing" / "codecdmo.so";
    fs::create_directories(app / "bin");
    fs::create_directories(app / "lib");
    for (const auto& entry : fs::directory_iterator(bin)) {
      const fs::path to = app / "bin" / entry.path().filename();
      if (entry.path().filename() == "ovmix") fs::create_hard_link(entry.path(), to);
      else fs::create_symlink(entry.path(), to);
    }
    for (const auto& entry : fs::directory_iterator(lib)) {
      if (entry.path().filename() != "codecdmo.so") fs::create_symlink(entry.path(), app / "lib" / entry.path().filename());
    }
    fs::create_symlink(stand_in, app / "lib" / "codecdmo.so");
    return (app / "bin").string() + "/";
  }

  // Starts the built program as the mixer does (the whole line one
  // argument), its stdout and stderr into files, under a file-size limit.
  // With `held`, the process waits before its program begins until
  // Release().
  pid_t Start(const std::vector<std::string>& args, uint64_t size_limit, const std::string& folder = OVMIX_BIN_DIR,
              bool held = false) {
    const std::string program = folder + "ovmix";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    int hold[2] = {-1, -1};
    if (held && ::pipe(hold) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (held) {
        ::close(hold[1]);
        char go = 0;
        if (::read(hold[0], &go, 1) != 1) ::_exit(127);
        ::close(hold[0]);
      }
      // A render left behind by a test that failed or timed out ends with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (size_limit != 0) {
        rlimit limit{static_cast<rlim_t>(size_limit), static_cast<rlim_t>(size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    if (held) {
      ::close(hold[0]);
      release_ = hold[1];
    }
    return pid;
  }
  // Lets a held process begin its program.
  void Release() {
    if (release_ < 0) return;
    const char go = 1;
    EXPECT_EQ(::write(release_, &go, 1), 1);
    ::close(release_);
    release_ = -1;
  }

  // The exit status as a shell gives it (128 + the signal for a process
  // ended by one).
  static int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

  std::string dir_, clip_;
  int release_ = -1;
};

TEST(RenderExitUsage, HelpOnStdoutWithZeroAndRefusalsWithTwo) {
  const std::string program = std::string(OVMIX_BIN_DIR) + "ovmix";
  const std::string dir = ovtest::ScratchDir();
  struct Usage {
    const char* args;
    int status;
    const char* stream;
  } cases[] = {{"--help", 0, "stdout"}, {"-h", 0, "stdout"}, {"-p\"x.mix\" -o\"y.wav\"", 2, "stderr"}};
  for (const Usage& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = program + " '" + c.args + "' >" + dir + "/stdout 2>" + dir + "/stderr";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    const std::string text = ReadText(dir + "/" + c.stream);
    EXPECT_EQ(text.rfind("usage: ovmix -p\"PROJECT.mix\"", 0), 0u) << text;
    // The statuses a script tells apart.
    for (const char* status : {"0 the file is written whole", "1 the render queue named with -q took no result",
                               "2 the command line, its settings or the project refused", "3 the render failed",
                               "4 cancelled from the mixer", "SIGTERM (143)", "SIGINT (130)", "SIGHUP (129)"}) {
      EXPECT_NE(text.find(status), std::string::npos) << status;
    }
  }
}

TEST_P(RenderExit, StatusResultAndFile) {
  const Case& c = GetParam();
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project(c.project);
  const std::string out = dir_ + "/" + c.output;
  // An older file of the name: replaced only by a whole render.
  const std::string older = "an older render";
  std::ofstream(out) << older;
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  ASSERT_TRUE(reader.IsOpen());
  std::string folder = OVMIX_BIN_DIR;
  if (c.encoder_fails_at != 0) {
    folder = FailingEncoderApp();
    setenv("OVMIX_TEST_ENCODER_FAILS_AT", std::to_string(c.encoder_fails_at).c_str(), 1);
  }
  const bool first = c.during == During::kCancelFirst;
  const pid_t pid =
      Start({screens::RenderCommandLine(U(project), U(out), c.settings, ovtest::TestRenderQueue()).ToUtf8Lossy()},
            c.size_limit, folder, first);
  ASSERT_GT(pid, 0);
  // The mixer's steering events for the render it started, held open as the
  // editing process holds them.
  ov::Event cancel, pause;
  ASSERT_TRUE(cancel.Create(true, false, engine::EncodingEventName(engine::kCancelEncodingEvent, uint32_t(pid))));
  ASSERT_TRUE(pause.Create(true, false, engine::EncodingEventName(engine::kPauseEncodingEvent, uint32_t(pid))));
  // Cancelled before its program has begun, so before it holds any event.
  if (first) {
    cancel.Set();
    Release();
  }
  int result = -1, raw = 0, progress = 0, last_percent = -1;
  // What the asked name held at a progress below 100 other than the older
  // file, with the progress.
  std::vector<std::pair<int, std::string>> seen;
  bool ended = false, sent = false;
  const ov::String partial = engine::PartialFilePath(U(out), static_cast<uint32_t>(pid));
  // The queue read as the mixer's render thread reads it, until the process
  // has ended and the queue is dry.
  for (;;) {
    const engine::RenderMessage m = reader.Receive(50);
    if (m.kind == engine::kRenderProgress) {
      ++progress;
      last_percent = m.value;
      // While the render runs the asked name holds only the older file, or
      // the new one once it is whole: the queue is read after the render
      // sent its message, and the render may have renamed its whole file
      // since. What the name holds is kept, to be held against the end.
      if (m.value < 100) {
        if (std::string text = ReadText(out); text != older) seen.emplace_back(int(m.value), std::move(text));
      }
      if (!sent && c.during != During::kNothing && !first) {
        sent = true;
        switch (c.during) {
          case During::kCancel: cancel.Set(); break;
          case During::kPauseThenSignal:
            pause.Set();
            ::kill(pid, c.signal);
            break;
          case During::kSignal: ::kill(pid, c.signal); break;
          case During::kKill: ::kill(pid, SIGKILL); break;
          case During::kNothing:
          case During::kCancelFirst: break;
        }
      }
    } else if (m.kind == engine::kRenderResult) {
      EXPECT_EQ(result, -1) << "a second result";
      result = m.value;
    } else if (ended) {
      break;
    }
    if (!ended && ::waitpid(pid, &raw, WNOHANG) == pid) ended = true;
  }
  EXPECT_EQ(StatusOf(raw), c.status) << ReadText(dir_ + "/stderr");
  EXPECT_EQ(result, c.result);
  if (c.during != During::kNothing && !first) {
    EXPECT_TRUE(sent) << "no progress came";
    // Sent at the first progress, it ends the render long before its
    // half (a long mix's first hundredth lasts a while).
    EXPECT_LT(last_percent, 50);
  }
  if (c.status == shell::kRenderExitDone) {
    EXPECT_GT(progress, 0);
    EXPECT_FALSE(ReadText(out) == older);
  } else {
    EXPECT_TRUE(ReadText(out) == older);
  }
  // Never a cut file under the asked name: anything but the older file was
  // the whole new one.
  const std::string final_text = ReadText(out);
  for (const auto& [percent, text] : seen) {
    EXPECT_TRUE(c.status == shell::kRenderExitDone && text == final_text) << "at " << percent << "%";
  }
  // Only a process killed outright leaves its partial file, under the
  // recognisable name.
  EXPECT_EQ(ov::FileExists(partial), c.during == During::kKill) << partial.ToUtf8Lossy();
  if (*c.stderr_line) {
    auto expected = [&](std::string line) {
      if (const size_t at = line.find("<out>"); at != std::string::npos) line.replace(at, 5, out);
      return line + "\n";
    };
    const std::string said = ReadText(dir_ + "/stderr");
    if (c.stderr_line_too && said == expected(c.stderr_line_too)) {
      SUCCEED();
    } else {
      EXPECT_EQ(said, expected(c.stderr_line));
    }
  }
  if (c.status != shell::kRenderExitDone) return;
  // Whole: the sound of 2 s in both channels; a movie ffprobe reads as 2 s.
  if (std::string(c.output) == "out.wav") {
    media::WavFile f(U(out), ov::kGenericRead, ov::CreateMode::kOpenExisting, {});
    ASSERT_EQ(f.status, 0u);
    EXPECT_EQ(f.dataSize, 2u * 22050 * 4);
    std::vector<uint8_t> all = ovtest::ReadFileBytes(out);
    ASSERT_GE(all.size(), f.dataOffset + f.dataSize);
    int64_t energy[2] = {0, 0};
    for (size_t i = 0; i + 3 < f.dataSize; i += 4) {
      for (int ch = 0; ch < 2; ++ch) {
        const uint8_t* s = &all[f.dataOffset + i + 2 * ch];
        energy[ch] += std::abs(int16_t(s[0] | s[1] << 8));
      }
    }
    EXPECT_GT(energy[0], 0);
    EXPECT_GT(energy[1], 0);
  } else if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
    const std::string probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "' >" + dir_ +
                              "/probe 2>&1";
    EXPECT_EQ(std::system(probe.c_str()), 0) << ReadText(dir_ + "/probe");
    EXPECT_NEAR(std::atof(ReadText(dir_ + "/probe").c_str()), 2.0, 0.15) << ReadText(dir_ + "/probe");
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RenderExit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
