// The encoding graphs' wait loop and settings: how each steering event, the
// graph's completion and the job's flags end the wait; the MPEG-4 level and
// the AMR-NB rate a job writes.
#include "engine/encoding_graph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "engine/export_job.h"
#include "platform/com/class_table.h"
#include "platform/dshow/encoder_ids.h"
#include "platform/os/environment.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"
#include "tests/support/test_paths.h"

namespace {

using engine::WaitOutcome;

// The graph's completion as a test sets it.
struct FakeGraph final : engine::GraphCompletion {
  std::atomic<int32_t> code{0};
  int32_t Poll(int32_t) override { return code.load(); }
};

// Sets this process's event `name`, as the render's own threads or the
// editing process do.
void SetEvent(const char16_t* name) {
  ov::Event e;
  ASSERT_TRUE(e.Create(true, false, engine::EncodingEventName(name)));
  e.Set();
}

// Runs one wait; a wait that has not ended within 5 s fails the test and is
// released (Restart, then the failure event).
WaitOutcome Bounded(engine::EncodingEvents& events, engine::ExportJob* job, engine::GraphCompletion* graph) {
  auto wait = std::async(std::launch::async, [&] { return events.Wait(job, graph, true, 20); });
  if (wait.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the wait did not end";
    SetEvent(engine::kRestartEncodingEvent);
    ov::Event failed;
    failed.Create(false, false, engine::EncodingEventName(engine::kEncodingFailedEvent));
    failed.Set();
  }
  return wait.get();
}

class WaitLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ov::SetEnvironmentValue("OVMIX_IPC_SCOPE", "wl" + std::to_string(ov::GetCurrentProcessId()));
    job_ = std::make_unique<engine::WavExportJob>(nullptr, ov::String::FromUtf8Lossy(ovtest::ScratchDir() + "/o.3gp"));
  }
  std::unique_ptr<engine::ExportJob> job_;
  FakeGraph graph_;
};

// Done asks the graph: EC_COMPLETE succeeds, anything else fails; the
// failure event fails; a cancel cancels and clears its event.
TEST_F(WaitLoop, DoneFailedAndCancel) {
  struct Case {
    const char16_t* event;
    int32_t graph_code;
    WaitOutcome want;
  } cases[] = {{engine::kEncodingDoneEvent, 1, WaitOutcome::kDone},
               {engine::kEncodingDoneEvent, 3, WaitOutcome::kFailed},
               {engine::kEncodingFailedEvent, 0, WaitOutcome::kFailed},
               {engine::kCancelEncodingEvent, 0, WaitOutcome::kCancelled}};
  for (const Case& c : cases) {
    engine::EncodingEvents events;
    graph_.code = c.graph_code;
    ov::Event e;
    // The two frame-filter events are auto-reset, the steering ones manual.
    const bool manual = c.event == engine::kCancelEncodingEvent;
    ASSERT_TRUE(e.Create(manual, false, engine::EncodingEventName(c.event)));
    e.Set();
    EXPECT_EQ(Bounded(events, job_.get(), &graph_), c.want);
  }
  EXPECT_TRUE(job_->cancelled());
  ov::Event cancel;
  ASSERT_TRUE(cancel.Create(true, false, engine::EncodingEventName(engine::kCancelEncodingEvent)));
  EXPECT_EQ(cancel.Wait(0), ov::kWaitTimeout);  // reset by the loop
}

// At each time-out: a graph that has completed ends the render as done
// (its done event taken by someone else), an aborted graph fails it, and so
// does the job's own failure.
TEST_F(WaitLoop, TimeOutsReadTheGraphAndTheJob) {
  for (const auto& [code, want] : {std::pair{1, WaitOutcome::kDone}, std::pair{3, WaitOutcome::kFailed}}) {
    engine::EncodingEvents events;
    graph_.code = code;  // EC_COMPLETE, EC_ERRORABORT
    EXPECT_EQ(Bounded(events, job_.get(), &graph_), want) << code;
  }
  graph_.code = 0;
  struct FailingJob : engine::WavExportJob {
    using WavExportJob::WavExportJob;
    void MakeFail() { Fail(); }
  } failing(nullptr, ov::String::FromUtf8Lossy(ovtest::ScratchDir() + "/f.3gp"));
  failing.MakeFail();
  engine::EncodingEvents events;
  EXPECT_EQ(Bounded(events, &failing, &graph_), WaitOutcome::kFailed);
}

// After the done event a graph that has not completed is asked one time-out
// at a time, never without bound: a cancel or the failure event still ends
// the wait, and a completion that comes later is seen.
TEST_F(WaitLoop, AfterDoneTheGraphIsAskedWithABound) {
  // Completes with `code` once released; a wait without bound blocks until then.
  struct SlowGraph final : engine::GraphCompletion {
    std::atomic<bool> released{false};
    std::atomic<int32_t> code{0};
    int32_t Poll(int32_t timeout_ms) override {
      if (timeout_ms < 0) {
        while (!released) ov::Sleep(1);
      }
      return released ? code.load() : 0;
    }
  };
  struct Case {
    const char16_t* then;  // set after done; null: the graph completes
    WaitOutcome want;
  } cases[] = {{engine::kCancelEncodingEvent, WaitOutcome::kCancelled},
               {engine::kEncodingFailedEvent, WaitOutcome::kFailed},
               {nullptr, WaitOutcome::kDone}};
  for (const Case& c : cases) {
    engine::EncodingEvents events;
    // A job of its own: the first case cancels its job, and a cancelled job
    // ends any later wait that reaches a time-out before the graph is
    // released as cancelled.
    engine::WavExportJob job(nullptr, ov::String::FromUtf8Lossy(ovtest::ScratchDir() + "/o.3gp"));
    SlowGraph graph;
    graph.code = 1;
    SetEvent(engine::kEncodingDoneEvent);
    auto wait = std::async(std::launch::async, [&] { return events.Wait(&job, &graph, true, 20); });
    if (c.then) {
      ov::Event e;
      ASSERT_TRUE(e.Create(c.then == engine::kCancelEncodingEvent, false, engine::EncodingEventName(c.then)));
      e.Set();
    } else {
      graph.released = true;
    }
    // (A wait that blocks in the graph fails through the test's time-out.)
    EXPECT_EQ(wait.get(), c.want);
  }
}

// A pause holds the job until Restart, then the wait goes on; a cancel
// during a pause ends it as a cancel.
TEST_F(WaitLoop, PauseWaitsForRestartOrCancel) {
  engine::EncodingEvents events;
  std::atomic<int> step{0};
  std::thread steer([&] {
    SetEvent(engine::kPauseEncodingEvent);
    while (!job_->paused()) ov::Sleep(5);
    ov::Sleep(100);
    step = 1;  // still paused after a while
    SetEvent(engine::kRestartEncodingEvent);
    while (job_->paused()) ov::Sleep(5);
    step = 2;
    SetEvent(engine::kPauseEncodingEvent);
    while (!job_->paused()) ov::Sleep(5);
    SetEvent(engine::kCancelEncodingEvent);
  });
  EXPECT_EQ(Bounded(events, job_.get(), &graph_), WaitOutcome::kCancelled);
  steer.join();
  EXPECT_EQ(step.load(), 2);
  EXPECT_TRUE(job_->cancelled());
  EXPECT_FALSE(job_->paused());
}

// The lowest level whose picture size, macroblock rate and bit rate hold the
// stream (10 is level 0b), or 0 (the object chooses) when none does.
TEST(EncodingSettings, Mpeg4LevelAndAmrRate) {
  struct Case {
    uint32_t w, h, fps, rate;
    int32_t level;
  } cases[] = {
      {176, 144, 15, 64000, 0},    {176, 144, 15, 64001, 10},   {176, 144, 10, 128000, 10},  {176, 144, 15, 128001, 3},
      {144, 176, 15, 64000, 1},    {176, 144, 25, 128000, 2},   {176, 144, 30, 384000, 3},   {128, 96, 30, 64000, 1},
      {320, 240, 15, 128000, 2},   {320, 240, 25, 128000, 3},   {320, 240, 15, 256000, 3},   {352, 288, 15, 128000, 2},
      {352, 288, 25, 384000, 3},   {352, 288, 30, 384000, 3},   {352, 288, 25, 384001, 4},   {640, 480, 30, 1000000, 4},
      {720, 576, 25, 4000000, 5},  {720, 576, 30, 1000000, 0},  {800, 600, 30, 1000000, 0},  {352, 288, 30, 9000000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::Mpeg4LevelFor(c.w, c.h, c.fps, c.rate), c.level) << c.w << "x" << c.h << "@" << c.fps << " " << c.rate;
  }
  const std::pair<uint32_t, int32_t> amr[] = {{0, 4750},     {5149, 4750},   {5150, 5150}, {6699, 5900},
                                              {7949, 7400},  {10199, 7950},  {12199, 10200}, {12200, 12200},
                                              {96000, 12200}};
  for (auto [rate, want] : amr) EXPECT_EQ(engine::AmrRateFor(rate), want) << rate;
}

}  // namespace

// A render of another build registers its own plug-ins (its own paths) at
// any moment: a render that registered its plug-ins keeps creating their
// classes (the encoders, the frame filter) from them, also when the class
// table names another file (or one that is gone) by the time it creates
// them. Before, a render beside one of another build took that build's frame
// filter, uninitialised, and its graph could not be built.
TEST(PluginRegistration, TheRenderCreatesItsClassesFromItsOwnPlugins) {
  const std::string dir = ovtest::ScratchDir();
  ov::SetEnvironmentValue("XDG_DATA_HOME", dir + "/data");
  const ov::String folder = ov::String::FromUtf8Lossy(OV_PLUGIN_DIR);
  ASSERT_TRUE(engine::RegisterCodecdmo(folder));
  const engine::ExportSettings settings{96000, 22050, 16, 2, 0, 4, 2, 128000, 10, 144, 176};
  ASSERT_TRUE(engine::LoadFramesource(folder, settings, true, nullptr));
  const struct {
    com::GUID clsid;
    const char* library;
  } kClasses[] = {{dshow::CLSID_CH263EncDmo, "codecdmo.so"},
                  {dshow::CLSID_CMpeg4EncDmo, "codecdmo.so"},
                  {dshow::CLSID_CAacEncDmo, "codecdmo.so"},
                  {dshow::CLSID_CAmrNbEncDmo, "codecdmo.so"},
                  {dshow::CLSID_FrameFilter, "framesource.so"}};
  for (const auto& [clsid, library] : kClasses) {
    SCOPED_TRACE(library);
    ASSERT_EQ(com::RegisterInprocServer(clsid, u"a class of another build",
                                        ov::String::FromUtf8Lossy(dir + "/gone/" + library), u"Both"),
              com::S_OK);
    com::ComPtr<com::IUnknown> object;
    EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown, object.ReceiveVoid()),
              com::S_OK);
  }
}
