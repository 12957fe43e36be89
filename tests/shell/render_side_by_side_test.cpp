// Graph renders side by side, as two mixer windows start them: each render
// process has its own frame source, whose callback mutex and end event are
// the process's own. A render paused by its mixer (inside its frame
// callback) holds up no other: a 3GP and then a WMV render each run to
// their end whole while an MP4 render beside them stays paused, which,
// restarted, ends whole too. No render signals the end under the name
// renders would share without their process ids.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "engine/export_job.h"
#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"
#include "screens/project/render_project.h"
#include "shell/render_mode.h"
#include "tests/shell/render_driver.h"
#include "tests/support/test_render_queue.h"

namespace {

using ovtest::U;

class RenderSideBySide : public ::testing::Test, protected ovtest::RenderDriver {
 protected:
  void SetUp() override { SetUpDriver("rs"); }
  void TearDown() override {
    // A render left paused by a failed check ends with the test.
    if (paused_ > 0) {
      ::kill(paused_, SIGKILL);
      ::waitpid(paused_, nullptr, 0);
    }
  }

  // The queue of the n-th render of this test (0 the first).
  static ov::String Queue(uint32_t n) {
    return n == 0 ? ovtest::TestRenderQueue() : engine::RenderQueueName(0x10000 + n);
  }

  // Starts render n of project to out, with its own queue, stdout and
  // stderr.
  pid_t StartRender(const std::string& project, const std::string& out, const engine::ExportSettings& settings,
                    uint32_t n) {
    return Start({screens::RenderCommandLine(U(project), U(out), settings, Queue(n)).ToUtf8Lossy()},
                 {.streams = std::to_string(n)});
  }

  static int Steer(const char* verb, pid_t pid) {
    const std::string command = std::string(OVMIX_BIN_DIR) + "ovtool render " + verb + " " + std::to_string(pid);
    return std::system(command.c_str());
  }

  pid_t paused_ = 0;
};

TEST_F(RenderSideBySide, APausedRenderHoldsUpNoOther) {
  const std::string medium_mix = Project("medium"), short_mix = Project("short");
  // The end event's name without a process id, held open so that a render
  // setting it would leave it set.
  ov::Event shared_end;
  ASSERT_TRUE(shared_end.Create(false, false, engine::kEncodingDoneEvent));

  engine::RenderQueue first_queue(true, Queue(0));
  ASSERT_TRUE(first_queue.IsOpen());
  const std::string first_out = dir_ + "/first.mp4";
  const pid_t first = StartRender(medium_mix, first_out, ovtest::kMp4, 0);
  ASSERT_GT(first, 0);
  paused_ = first;
  // Paused at its first progress, long before its end.
  int first_percent = -1;
  while (first_percent < 0) {
    const engine::RenderMessage m = first_queue.Receive(50);
    if (m.kind == engine::kRenderProgress) first_percent = m.value;
    ASSERT_NE(m.kind, engine::kRenderResult);
    ASSERT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << ovtest::ReadText(dir_ + "/0stderr");
  }
  ASSERT_EQ(Steer("pause", first), 0);

  const struct {
    const char* out;
    engine::ExportSettings settings;
  } kOthers[] = {{"other.3gp", {12200, 8000, 16, 1, 0, 2, 3, 128000, 10, 144, 176}},
                 {"other.wmv", {96000, 22050, 16, 2, 0, 1, 1, 100, 10, 144, 176}}};
  uint32_t n = 0;
  for (const auto& other : kOthers) {
    SCOPED_TRACE(other.out);
    engine::RenderQueue queue(true, Queue(++n));
    ASSERT_TRUE(queue.IsOpen());
    const std::string out = dir_ + "/" + other.out;
    const pid_t pid = StartRender(short_mix, out, other.settings, n);
    ASSERT_GT(pid, 0);
    // Its end comes while the first is paused; held up by the first, it
    // would never come (the test then fails at its time-out).
    int result = -1;
    EXPECT_EQ(WaitForEnd(pid, queue, &result), shell::kRenderExitDone)
        << ovtest::ReadText(dir_ + "/" + std::to_string(n) + "stderr");
    EXPECT_EQ(result, 1);
    EXPECT_NEAR(MovieSeconds(out), 2.0, 0.15) << ovtest::ReadText(dir_ + "/probe");
    ASSERT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the paused render ended";
  }

  // Restarted, the first ends whole.
  ASSERT_EQ(Steer("restart", first), 0);
  int result = -1;
  EXPECT_EQ(WaitForEnd(first, first_queue, &result), shell::kRenderExitDone) << ovtest::ReadText(dir_ + "/0stderr");
  paused_ = 0;
  EXPECT_EQ(result, 1);
  EXPECT_NEAR(MovieSeconds(first_out), 20.0, 0.15) << ovtest::ReadText(dir_ + "/probe");
  EXPECT_EQ(shared_end.Wait(0), ov::kWaitTimeout) << "a render set the end under the name every render shares";
}

}  // namespace
