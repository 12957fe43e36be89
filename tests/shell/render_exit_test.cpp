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

#include <algorithm>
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
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_render_queue.h"

namespace {

namespace fs = std::filesystem;
using ovtest::ReadText;
using ovtest::U;
using ovtest::kMp4;
using ovtest::kWav;

// The settings the mixer gives a WMV render (Codecs "WMV") for a Bit rate
// choice of its output screen.
engine::ExportSettings WmvFromMixer(uint32_t bps) {
  engine::OutputOptions o;
  o.codec = engine::kAudioCodecWma << 8 | engine::kVideoCodecWmv;
  o.bps = bps;
  return engine::MakeExportSettings(o, 0, true, true);
}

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
    // Ended once the job has made its partial file: that goes too.
    {"codec_not_installed", "short", "out.mp4", {96000, 22050, 16, 2, 0, 3, 2, 128000, 10, 144, 176},
     During::kNothing, 0, 0, 0, shell::kRenderExitFailed, 0, "ovmix: no encoder object for video codec 3 is installed"},
    {"graph_not_built", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 150, 200}, During::kNothing, 0, 0,
     0, shell::kRenderExitRefused, 0,
     "ovmix: a height of 150 cannot be encoded by the H.263 encoder (96 to 720, a multiple of 4)"},
    // What the encoder objects refuse at creation is refused before a graph
    // is built, naming the setting; the nearest setting they take renders.
    {"wmv_quality_refused", "short", "out.wmv", {96000, 22050, 16, 2, 0, 1, 1, 101, 10, 144, 176}, During::kNothing, 0, 0,
     0, shell::kRenderExitRefused, 0, "ovmix: a WMV quality of 101 cannot be encoded (0 to 100)"},
    {"wmv_mixer_default", "short", "out.wmv", WmvFromMixer(0), During::kNothing, 0, 0, 0, shell::kRenderExitDone, 1, ""},
    {"wmv_mixer_low", "short", "out.wmv", WmvFromMixer(12 << 16 | 64), During::kNothing, 0, 0, 0, shell::kRenderExitDone,
     1, ""},
    {"wmv_mixer_high", "short", "out.wmv", WmvFromMixer(128 << 16 | 384), During::kNothing, 0, 0, 0,
     shell::kRenderExitDone, 1, ""},
    {"wmv_odd_width_refused", "short", "out.wmv", {96000, 22050, 16, 2, 0, 1, 1, 100, 10, 144, 175}, During::kNothing,
     0, 0, 0, shell::kRenderExitRefused, 0,
     "ovmix: a width of 175 cannot be encoded by the WMV encoder (an even number of pixels)"},
    {"wmv_odd_height_refused", "short", "out.wmv", {96000, 22050, 16, 2, 0, 1, 1, 100, 10, 145, 176}, During::kNothing,
     0, 0, 0, shell::kRenderExitRefused, 0,
     "ovmix: a height of 145 cannot be encoded by the WMV encoder (an even number of pixels)"},
    {"wmv_even_size_taken", "short", "out.wmv", {96000, 22050, 16, 2, 0, 1, 1, 100, 10, 146, 178}, During::kNothing, 0,
     0, 0, shell::kRenderExitDone, 1, ""},
    {"mp4_size_refused", "short", "out.mp4", {96000, 22050, 16, 2, 0, 4, 2, 128000, 10, 145, 177}, During::kNothing, 0,
     0, 0, shell::kRenderExitRefused, 0,
     "ovmix: a width of 177 cannot be encoded by the MPEG-4 encoder (40 to 720, a multiple of 4)"},
    {"mp4_size_taken", "short", "out.mp4", {96000, 22050, 16, 2, 0, 4, 2, 128000, 10, 148, 180}, During::kNothing, 0, 0,
     0, shell::kRenderExitDone, 1, ""},
    {"mp4_level_refused", "short", "out.mp4", {96000, 22050, 16, 2, 0, 4, 2, 128000, 30, 484, 720}, During::kNothing, 0,
     0, 0, shell::kRenderExitRefused, 0,
     "ovmix: a picture of 720x484 at 30 a second and 128000 bit/s cannot be encoded by the MPEG-4 encoder (beyond its "
     "levels)"},
    {"mp4_level_taken", "short", "out.mp4", {96000, 22050, 16, 2, 0, 4, 2, 128000, 30, 480, 720}, During::kNothing, 0, 0,
     0, shell::kRenderExitDone, 1, ""},
    {"h263_size_refused", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 576, 724}, During::kNothing, 0,
     0, 0, shell::kRenderExitRefused, 0,
     "ovmix: a width of 724 cannot be encoded by the H.263 encoder (96 to 720, a multiple of 4)"},
    {"h263_level_refused", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 580, 640}, During::kNothing, 0,
     0, 0, shell::kRenderExitRefused, 0,
     "ovmix: a picture of 640x580 at 10 a second and 128000 bit/s cannot be encoded by the H.263 encoder (beyond its "
     "levels)"},
    {"h263_level_taken", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 576, 640}, During::kNothing, 0, 0,
     0, shell::kRenderExitDone, 1, ""},
    {"size_limit", "short", "out.wav", kWav, During::kNothing, 0, 64 << 10, 0, shell::kRenderExitFailed, 0,
     "ovmix: writing <out> failed: the file-size limit is reached"},
    {"cancel", "long", "out.mp4", kMp4, During::kCancel, 0, 0, 0, shell::kRenderExitCancelled, 1,
     "ovmix: cancelled; <out> not written; the older file is kept"},
    {"sigterm_graph", "long", "out.mp4", kMp4, During::kSignal, SIGTERM, 0, 0, 128 + SIGTERM, 0,
     "ovmix: stopped by SIGTERM; <out> not written; the older file is kept"},
    {"sighup_paused", "long", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 144, 176}, During::kPauseThenSignal,
     SIGHUP, 0, 0, 128 + SIGHUP, 0, "ovmix: stopped by SIGHUP; <out> not written; the older file is kept"},
    {"sigint_wav", "hours", "out.wav", {96000, 8000, 16, 1, 0, 255, 1, 128000, 10, 144, 176}, During::kSignal, SIGINT,
     0, 0, 128 + SIGINT, 0, "ovmix: stopped by SIGINT; <out> not written; the older file is kept"},
    {"sigterm_wav", "hours", "out.wav", {96000, 8000, 16, 1, 0, 255, 1, 128000, 10, 144, 176}, During::kSignal, SIGTERM,
     0, 0, 128 + SIGTERM, 0, "ovmix: stopped by SIGTERM; <out> not written; the older file is kept"},
    {"sigkill", "long", "out.mp4", kMp4, During::kKill, 0, 0, 0, 128 + SIGKILL, -1, ""},
    {"encoder_fails_first", "short", "out.mp4", kMp4, During::kNothing, 0, 0, 1, shell::kRenderExitFailed, 0,
     "ovmix: encoding <out> failed: the MPEG-4 encoder refused input buffer 1 (0x80004005)",
     "ovmix: encoding <out> failed: the AAC encoder refused input buffer 1 (0x80004005)"},
    {"encoder_fails_later", "short", "out.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 144, 176}, During::kNothing, 0,
     0, 10, shell::kRenderExitFailed, 0, "ovmix: encoding <out> failed: the H.263 encoder refused input buffer 10 (0x80004005)",
     "ovmix: encoding <out> failed: the AMR-NB encoder refused input buffer 10 (0x80004005)"},
    {"cancel_first_graph", "short", "out.mp4", kMp4, During::kCancelFirst, 0, 0, 0, shell::kRenderExitCancelled, 1,
     "ovmix: cancelled; <out> not written; the older file is kept"},
    {"cancel_first_wav", "short", "out.wav", kWav, During::kCancelFirst, 0, 0, 0, shell::kRenderExitCancelled, 1,
     "ovmix: cancelled; <out> not written; the older file is kept"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RenderExit : public ::testing::TestWithParam<Case>, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rx"); }

  // A copy of the program's folders whose codecdmo is the stand-in that
  // fails on demand: the program hard-linked (it finds its plug-ins beside
  // itself), everything else linked to the build's. The program's folder.
  std::string FailingEncoderApp() {
    const fs::path app = LinkedApp("codecdmo.so");
    const fs::path stand_in = fs::path(OVMIX_BIN_DIR) / ".." / "test-plugins" / "failing" / "codecdmo.so";
    fs::create_symlink(stand_in, app / "lib" / "codecdmo.so");
    return (app / "bin").string() + "/";
  }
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
                               "2 the command line, its settings or the project refused",
                               "one that is not a regular file (links are written through to a regular file only) or "
                               "whose links loop",
                               "3 the render failed",
                               "4 cancelled (by the mixer", "SIGTERM (143)", "SIGINT (130)", "SIGHUP (129)"}) {
      EXPECT_NE(text.find(status), std::string::npos) << status;
    }
  }
}

class RenderPriority : public RenderExit {};

// The nice value of each thread of process pid, by thread id.
std::vector<std::pair<int, int>> ThreadNiceValues(pid_t pid) {
  std::vector<std::pair<int, int>> out;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string stat = ReadText(task.path().string() + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // After the name: the state (field 3) and on to the nice value (19).
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int i = 3; i < 19 && fields >> field;) ++i;
    int nice = 0;
    if (fields >> nice) out.emplace_back(std::stoi(task.path().filename().string()), nice);
  }
  return out;
}

// Every thread of a render runs at the render's priority, the lowest: each
// thread the program starts records it (the line it writes as it starts)
// and the system gives it (the nice value of every thread of the process,
// read while the graph encodes), whatever priority the thread's own code
// asks for.
TEST_F(RenderPriority, EveryThreadRunsAtTheLowestPriority) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("long");
  const std::string out = dir_ + "/out.mp4";
  engine::RenderQueue reader(true, ovtest::TestRenderQueue());
  ASSERT_TRUE(reader.IsOpen());
  setenv("OVMIX_DEBUG_OUTPUT", "1", 1);
  const pid_t pid =
      Start({screens::RenderCommandLine(U(project), U(out), kMp4, ovtest::TestRenderQueue()).ToUtf8Lossy()});
  unsetenv("OVMIX_DEBUG_OUTPUT");
  ASSERT_GT(pid, 0);
  // The first progress: the graph runs, its threads have started.
  int raw = 0;
  bool ended = false;
  for (;;) {
    if (reader.Receive(50).kind == engine::kRenderProgress) break;
    if (::waitpid(pid, &raw, WNOHANG) == pid) {
      ended = true;
      break;
    }
  }
  ASSERT_FALSE(ended) << ReadText(dir_ + "/stderr");
  const std::vector<std::pair<int, int>> given = ThreadNiceValues(pid);
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  while (reader.Receive(50).kind != engine::kRenderNothing) {
  }
  // The main thread, the source's pin threads and the file readers at
  // least.
  EXPECT_GE(given.size(), 3u);
  for (const auto& [tid, nice] : given) EXPECT_EQ(nice, 19) << "thread " << tid;
  std::istringstream err(ReadText(dir_ + "/stderr"));
  std::string line;
  int recorded = 0;
  while (std::getline(err, line)) {
    int tid = 0, priority = -1;
    if (std::sscanf(line.c_str(), "thread %d starts at priority %d", &tid, &priority) != 2) continue;
    ++recorded;
    EXPECT_EQ(priority, ov::kThreadPriorityIdle) << line;
  }
  // The source's two pin threads at least.
  EXPECT_GE(recorded, 2) << ReadText(dir_ + "/stderr");
}

class RenderHeldUp : public RenderExit {};

// A render runs at the lowest priority: on a loaded machine it can be held
// up for seconds while it makes its cancel event, the one the mixer opens
// for it as soon as it has started it. However long it is held there, the
// mixer's cancel reaches it, and the render ends cancelled with nothing
// written.
TEST_F(RenderHeldUp, TheMixersCancelReachesARenderHeldWhileMakingItsEvent) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::string project = Project("short");
  for (const auto& [output, settings] : {std::pair{"out.mp4", kMp4}, std::pair{"out.wav", kWav}}) {
    SCOPED_TRACE(output);
    const std::string out = dir_ + "/" + output;
    engine::RenderQueue reader(true, ovtest::TestRenderQueue());
    ASSERT_TRUE(reader.IsOpen());
    setenv("OVMIX_TEST_HOLD_CREATING", "Cancel Encoding", 1);
    const pid_t pid =
        Start({screens::RenderCommandLine(U(project), U(out), settings, ovtest::TestRenderQueue()).ToUtf8Lossy()});
    unsetenv("OVMIX_TEST_HOLD_CREATING");
    ASSERT_GT(pid, 0);
    // Until it has stopped itself with its event built but not yet named.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (;;) {
      const std::string text = ReadText(stat);
      const size_t name_end = text.rfind(')');
      if (name_end != std::string::npos && text.compare(name_end, 4, ") T ") == 0) break;
      int raw = 0;
      ASSERT_NE(::waitpid(pid, &raw, WNOHANG), pid) << "ended unheld: " << ReadText(dir_ + "/stderr");
      ov::Sleep(1);
    }
    // The mixer opens the render's cancel event and cancels it.
    ov::Event cancel;
    ASSERT_TRUE(cancel.Create(true, false, engine::EncodingEventName(engine::kCancelEncodingEvent, uint32_t(pid))));
    ASSERT_TRUE(cancel.Set());
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(WaitForEnd(pid, reader), shell::kRenderExitCancelled) << ReadText(dir_ + "/stderr");
    // Neither the file nor its partial.
    EXPECT_EQ(ovtest::NamesIn(dir_, "out."), std::vector<std::string>{}) << "a cancelled render leaves nothing";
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
  // Beside the asked name, what the folder holds before the render and the
  // render's stdout and stderr.
  std::vector<std::string> names = ovtest::NamesIn(dir_);
  for (const char* stream : {"stderr", "stdout"}) {
    if (!std::binary_search(names.begin(), names.end(), stream)) names.push_back(stream);
  }
  std::sort(names.begin(), names.end());
  const bool first = c.during == During::kCancelFirst;
  const pid_t pid =
      Start({screens::RenderCommandLine(U(project), U(out), c.settings, ovtest::TestRenderQueue()).ToUtf8Lossy()},
            {.size_limit = c.size_limit, .folder = folder, .held = first});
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
  // recognisable name; every other render leaves nothing beside the name.
  EXPECT_EQ(ov::FileExists(partial), c.during == During::kKill) << partial.ToUtf8Lossy();
  if (c.during != During::kKill) {
    EXPECT_EQ(ovtest::NamesIn(dir_), names);
  }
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
    EXPECT_DOUBLE_EQ(WavSeconds(out), 2.0);
  } else {
    EXPECT_NEAR(MovieSeconds(out), 2.0, 0.15) << ReadText(dir_ + "/probe");
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RenderExit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
