// Steering a render as a script does, from the render's first moment:
// "ovtool render cancel PID" or "pause PID" sent 0, 10, 50 and 100 ms after
// the render process was started reaches it whatever it is doing then
// (starting, reading its project, making its file, encoding). The delays
// only spread the steers over the render's start; what is checked holds
// whenever a steer arrives. ovtool exits 1 only for what it cannot reach.
// And named objects go with their process: renders killed outright leave
// nothing in the name space once one more render has run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/export_settings.h"
#include "platform/os/shared_block.h"
#include "platform/os/thread.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using ovtest::ReadText;
using ovtest::U;

// A paused render costs next to nothing: a poll every 2 ms cost about 4 % of
// a processor (120 ms in 3 s); the frame source's threads still look at
// their pause every 100 ms.
constexpr int64_t kPausedCpuMs = 30;
constexpr int kPausedWindowMs = 3000;

class SteeringDriver : protected ovtest::RenderDriver {
 protected:
  // ovtool render VERB PID, with env before it (an assignment for the
  // shell, or nothing); its exit status, its stderr in tool_err_.
  int Tool(const std::string& verb, pid_t pid, const std::string& env = "") {
    const std::string err = dir_ + "/tool-stderr";
    const std::string command = env + " " + OVMIX_BIN_DIR + "ovtool render " + verb + " " + std::to_string(pid) + " 2>'" +
                                err + "'";
    const int raw = std::system(command.c_str());
    tool_err_ = ReadText(err);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // The render's command line for a project of "hours": a render that never
  // ends by itself within a test.
  std::vector<std::string> LongRender(const std::string& output, const engine::ExportSettings& settings) {
    if (hours_.empty()) hours_ = Project("hours");
    return {screens::RenderCommandLine(U(hours_), U(dir_ + "/" + output), settings, ov::String()).ToUtf8Lossy()};
  }

  // The processor time the process has used (utime + stime), in ms.
  static int64_t CpuMs(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    int64_t utime = 0, stime = 0;
    // From the state (field 3): utime is field 14, stime field 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
  }

  // Whether the render's main thread sleeps in its wait for the restart: a
  // wait on several events (futex_waitv) without a time-out. Its other
  // waits have one (the graph's wait for its end) or none at all.
  static bool AsleepUntilRestart(pid_t pid) {
    std::istringstream line(ReadText("/proc/" + std::to_string(pid) + "/syscall"));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    return words.size() > 4 && words[0] == std::to_string(SYS_futex_waitv) && words[4] == "0x0";
  }

  // Whether the process has ended (reaped; its status in *status).
  static bool Ended(pid_t pid, int* status) {
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
    *status = StatusOf(raw);
    return true;
  }

  // Waits until done() holds while the process runs; false when it ended
  // first (its status in *status).
  static bool WaitWhileRunning(pid_t pid, const std::function<bool()>& done, int* status) {
    while (!done()) {
      if (Ended(pid, status)) return false;
      ov::Sleep(1);
    }
    return true;
  }

  static int WaitForExit(pid_t pid) {
    int raw = 0;
    return ::waitpid(pid, &raw, 0) == pid ? StatusOf(raw) : -1;
  }

  // The bytes of every file the render of "out.*" has made.
  uintmax_t OutputBytes() const {
    uintmax_t bytes = 0;
    for (const std::string& name : ovtest::NamesIn(dir_, "out.")) {
      std::error_code error;
      const uintmax_t size = fs::file_size(dir_ + "/" + name, error);
      if (!error) bytes += size;
    }
    return bytes;
  }

  // Until the process has stopped itself (OVMIX_TEST_HOLD_CREATING).
  static bool WaitUntilHeld(pid_t pid, int* status) {
    return WaitWhileRunning(pid, [&] {
      const std::string text = ReadText("/proc/" + std::to_string(pid) + "/stat");
      const size_t name_end = text.rfind(')');
      return name_end != std::string::npos && text.compare(name_end, 4, ") T ") == 0;
    }, status);
  }

  // A render held while it makes its cancel event, its first named object.
  pid_t StartHeld(const std::string& output) {
    setenv("OVMIX_TEST_HOLD_CREATING", "Cancel Encoding", 1);
    const pid_t pid = Start(LongRender(output, ovtest::kWav));
    unsetenv("OVMIX_TEST_HOLD_CREATING");
    return pid;
  }

  std::string hours_, tool_err_;
};

struct Steer {
  const char* verb;  // "cancel" or "pause"
  const char* output;
  engine::ExportSettings settings;
  int delay_ms;  // after the render process was started
};

std::vector<Steer> Steers() {
  std::vector<Steer> all;
  for (const char* verb : {"cancel", "pause"}) {
    for (int delay : {0, 10, 50, 100}) all.push_back({verb, "out.wav", ovtest::kWav, delay});
    // The graph renders take their events in their own wait.
    for (int delay : {0, 100}) all.push_back({verb, "out.mp4", ovtest::kMp4, delay});
  }
  return all;
}

class RenderSteering : public ::testing::TestWithParam<Steer>, protected SteeringDriver {
 protected:
  void SetUp() override { SetUpDriver("st"); }
};

// A cancel ends the render with exit 4 and nothing written; a pause holds
// it, asleep, until the restart, after which it writes on.
TEST_P(RenderSteering, ReachesTheRenderFromItsStart) {
  const Steer& s = GetParam();
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const std::vector<std::string> line = LongRender(s.output, s.settings);
  const pid_t pid = Start(line);
  ASSERT_GT(pid, 0);
  if (s.delay_ms > 0) ov::Sleep(uint32_t(s.delay_ms));
  ASSERT_EQ(Tool(s.verb, pid), 0) << tool_err_;
  int status = -1;
  if (std::string(s.verb) == "pause") {
    ASSERT_TRUE(WaitWhileRunning(pid, [&] { return AsleepUntilRestart(pid); }, &status))
        << "ended with " << status << " unpaused: " << ReadText(dir_ + "/stderr");
    const int64_t cpu = CpuMs(pid);
    const uintmax_t bytes = OutputBytes();
    ov::Sleep(kPausedWindowMs);
    EXPECT_LT(CpuMs(pid) - cpu, kPausedCpuMs) << "processor time of a paused render";
    // The WAV job writes on its own thread, the one that waits: nothing
    // more comes. (A graph's encoders may still pass on a frame they hold.)
    if (std::string(s.output) == "out.wav") {
      EXPECT_EQ(OutputBytes(), bytes) << "written while paused";
    }
    EXPECT_TRUE(AsleepUntilRestart(pid));
    ASSERT_EQ(Tool("restart", pid), 0) << tool_err_;
    // Going on once restarted (out of its wait for the restart), then
    // cancelled.
    EXPECT_TRUE(WaitWhileRunning(pid, [&] { return !AsleepUntilRestart(pid); }, &status)) << status;
    EXPECT_EQ(Tool("cancel", pid), 0) << tool_err_;
  }
  if (status < 0) status = WaitForExit(pid);
  EXPECT_EQ(status, shell::kRenderExitCancelled) << ReadText(dir_ + "/stderr");
  EXPECT_EQ(ovtest::NamesIn(dir_, "out."), std::vector<std::string>{}) << "a cancelled render leaves nothing";
}

INSTANTIATE_TEST_SUITE_P(Delays, RenderSteering, ::testing::ValuesIn(Steers()),
                         [](const ::testing::TestParamInfo<Steer>& i) {
                           std::string output = i.param.output;
                           return std::string(i.param.verb) + "_" + output.substr(4) + "_" +
                                  std::to_string(i.param.delay_ms) + "ms";
                         });

class RenderSteeringRefused : public ::testing::Test, protected SteeringDriver {
 protected:
  void SetUp() override { SetUpDriver("sr"); }
};

// What ovtool cannot reach gets exit 1 and a line, after its wait for a
// render still starting: a render of another name space, and one held up
// past the wait while it makes its events. Neither is touched.
TEST_F(RenderSteeringRefused, OnlyARenderItCannotReach) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  const pid_t pid = Start(LongRender("out.wav", ovtest::kWav));
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(WaitWhileRunning(pid, [&] { return OutputBytes() > 0; }, &status)) << ReadText(dir_ + "/stderr");
  const std::string unreached = "render: render process " + std::to_string(pid) +
                                " cannot be reached: it made no steering events in this name space in 5 s\n";
  EXPECT_EQ(Tool("cancel", pid, "OVMIX_IPC_SCOPE=elsewhere"), 1);
  EXPECT_EQ(tool_err_, unreached);
  EXPECT_FALSE(Ended(pid, &status)) << "cancelled from another name space";
  EXPECT_EQ(Tool("cancel", pid), 0) << tool_err_;
  EXPECT_EQ(WaitForExit(pid), shell::kRenderExitCancelled);

  const pid_t held = StartHeld("out.wav");
  ASSERT_GT(held, 0);
  ASSERT_TRUE(WaitUntilHeld(held, &status)) << status;
  EXPECT_EQ(Tool("pause", held), 1);
  EXPECT_EQ(tool_err_, "render: render process " + std::to_string(held) +
                           " cannot be reached: it made no steering events in this name space in 5 s\n");
  ::kill(held, SIGKILL);
  EXPECT_EQ(WaitForExit(held), 128 + SIGKILL);
}

// A steer that comes while the render is between its own steering events
// and the graph's (held as it makes the graph's "done" event) is obeyed
// once it goes on: the graph takes the events as it finds them, whatever
// the speed at which either process starts.
using RenderSteeringHeld = RenderSteeringRefused;
TEST_F(RenderSteeringHeld, ACancelSetBeforeTheGraphIsObeyed) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  setenv("OVMIX_TEST_HOLD_CREATING", "Frame Filter Encoding Done", 1);
  const pid_t pid = Start(LongRender("out.mp4", ovtest::kMp4));
  unsetenv("OVMIX_TEST_HOLD_CREATING");
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(WaitUntilHeld(pid, &status)) << "ended with " << status << ": " << ReadText(dir_ + "/stderr");
  EXPECT_EQ(Tool("cancel", pid), 0) << tool_err_;
  ::kill(pid, SIGCONT);
  EXPECT_EQ(WaitForExit(pid), shell::kRenderExitCancelled) << ReadText(dir_ + "/stderr");
  EXPECT_EQ(ovtest::NamesIn(dir_, "out."), std::vector<std::string>{}) << "a cancelled render leaves nothing";
}

class RenderObjects : public ::testing::Test, protected SteeringDriver {
 protected:
  void SetUp() override { SetUpDriver("ko"); }

  // The named objects of this test's name space in /dev/shm.
  static std::vector<std::string> ObjectsOfTheNameSpace() {
    const std::string prefix = ov::SharedBlock::NameSpacePrefix().substr(1);
    std::vector<std::string> names;
    for (const std::string& name : ovtest::NamesIn("/dev/shm")) {
      if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    return names;
  }
};

// Renders killed outright (SIGKILL), held while making their first named
// object, in the middle of encoding and paused, leave their objects behind;
// the next render removes them as it makes its first, and once it has ended
// the name space holds nothing.
TEST_F(RenderObjects, KilledRendersLeaveNothingOnceAnotherHasRun) {
  OV_SKIP_WITHOUT_FIXTURE(clip_);
  int status = -1;
  const pid_t held = StartHeld("out.wav");
  ASSERT_GT(held, 0);
  ASSERT_TRUE(WaitUntilHeld(held, &status)) << status;
  ::kill(held, SIGKILL);
  EXPECT_EQ(WaitForExit(held), 128 + SIGKILL);

  const pid_t encoding = Start(LongRender("out.wav", ovtest::kWav));
  ASSERT_TRUE(WaitWhileRunning(encoding, [&] { return OutputBytes() > 0; }, &status)) << ReadText(dir_ + "/stderr");
  ::kill(encoding, SIGKILL);
  EXPECT_EQ(WaitForExit(encoding), 128 + SIGKILL);

  const pid_t paused = Start(LongRender("out.mp4", ovtest::kMp4));
  EXPECT_EQ(Tool("pause", paused), 0) << tool_err_;
  ASSERT_TRUE(WaitWhileRunning(paused, [&] { return AsleepUntilRestart(paused); }, &status))
      << ReadText(dir_ + "/stderr");
  ::kill(paused, SIGKILL);
  EXPECT_EQ(WaitForExit(paused), 128 + SIGKILL);
  EXPECT_FALSE(ObjectsOfTheNameSpace().empty()) << "killed renders left nothing to find";

  const std::string short_mix = Project("short");
  const pid_t next = Start({screens::RenderCommandLine(U(short_mix), U(dir_ + "/next.wav"), ovtest::kWav, ov::String())
                                .ToUtf8Lossy()});
  EXPECT_EQ(WaitForExit(next), shell::kRenderExitDone) << ReadText(dir_ + "/stderr");
  EXPECT_EQ(ObjectsOfTheNameSpace(), std::vector<std::string>{});
}

}  // namespace
