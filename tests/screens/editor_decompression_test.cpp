// The shared decoding-to-cache worker of the mixer and the editors: the
// popup, the result actions, the names handed back on the UI thread only,
// a cancel and destruction while it decodes.
#include "screens/editors/editor_decompression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/media_decompressor.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "tests/screens/screens_host.h"
#include "tests/support/test_paths.h"

namespace {

using screens::ChannelSelection;
using screens::EditorDecompression;

ov::String U(const std::string& s) { return ov::String::FromUtf8Lossy(s); }
std::u16string Str(const ov::String& s) { return std::u16string(s.View()); }
bool Exists(const std::string& path) { return ov::GetFileAttributes(U(path)) != ov::kInvalidAttributes; }

class EditorDecompressionTest : public ::testing::Test {
 protected:
  EditorDecompressionTest() : dir_(ovtest::ScratchDir()), host_(dir_) {
    const char* old = std::getenv("TMPDIR");
    old_tmp_ = old ? old : "";
    setenv("TMPDIR", dir_.c_str(), 1);
    host_.menu = &menu_;
    for (const char* name : {"DECOMPRESSION_PROGRESS", "DECOMPRESSION_FAILURE"}) {
      auto popup = std::make_unique<ui::Control>();
      popup->LoadAttribute(u"title", U(name));
      // Hidden until opened, as the skin's popup boxes are.
      popup->SetVisible(false);
      popups_.push_back(menu_.AddChild(std::move(popup)));
    }
    owned_channel_->LoadAttribute(u"title", u"channel_sel3");
  }
  ~EditorDecompressionTest() override {
    worker_.reset();
    EditorDecompression::SetWorkerProgressHook(nullptr);
    if (old_tmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_tmp_.c_str(), 1);
  }
  void Add(int32_t kind, const std::string& source, int32_t cut_start = 0) {
    channel_->AddClip(kind, screens::kFileTypeNone, U(source), ov::String(), ov::String(), screens::kWholePicture,
                      screens::kWholePicture, 500, 0, 0, cut_start, 0, screens::kWholePicture, 0, nullptr);
  }
  // The video editor's run: its one channel, at its table index 3, the
  // preview caches.
  void StartEditorRun() {
    screens::DecompressionJob job;
    job.channels = {channel_};
    job.preview = true;
    job.index_base = 3;
    worker_->Start(&host_, std::move(job));
  }
  // Waits for the worker's end: its result is the last thing it queues
  // (`results` of them since the last drain), then it stops running.
  void WaitUntilEnded(size_t results = 1) {
    host_.WaitForQueued(results);
    while (worker_->running()) std::this_thread::yield();
  }
  // Starts decoding a long sound and returns once its cache is being
  // written, with the worker held there until the cancel event is set, so
  // that a worker running ahead of a starved test thread cannot end first.
  // Only the first run is held.
  void StartLongRun() {
    const std::string song = dir_ + "/long.wav";
    ovtest::WriteLongWav(song, 120);
    Add(screens::kKindAudio, song, 100);
    auto held = std::make_shared<std::promise<void>>();
    std::future<void> is_held = held->get_future();
    EditorDecompression::SetWorkerProgressHook([this, held, once = false](int) mutable {
      if (once || !Exists(Cache("audio3.qvs"))) return;
      once = true;
      held->set_value();
      ov::Event cancel;
      cancel.Create(true, false, ov::String(engine::kCancelDecompressionEvent));
      cancel.Wait(ov::kInfinite);
    });
    StartEditorRun();
    is_held.wait();
    ASSERT_TRUE(worker_->running());
  }
  std::string Cache(const char* name) const { return dir_ + "/Quelvarin/" + name; }

  std::string dir_, old_tmp_;
  ovtest::ScreensHost host_;
  ui::Menu menu_;
  std::vector<ui::Element*> popups_;
  std::unique_ptr<ChannelSelection> owned_channel_ = std::make_unique<ChannelSelection>();
  ChannelSelection* channel_ = owned_channel_.get();
  std::unique_ptr<EditorDecompression> worker_ = std::make_unique<EditorDecompression>();
};

TEST_F(EditorDecompressionTest, NamesReachTheChannelOnlyOnTheUiThreadAfterTheWorkerEnded) {
  Add(screens::kKindVideo, ovtest::FixturePath("media_h263_amr.3gp"));
  ASSERT_TRUE(channel_->ClipNeedsPictureCache(0, true));
  host_.numeric[4] = 77;
  host_.strings[12] = u"old";
  StartEditorRun();
  // The progress is reset and the popup opened before the worker runs.
  EXPECT_EQ(host_.numeric[4], 0u);
  EXPECT_TRUE(host_.strings[12].IsEmpty());
  ASSERT_EQ(host_.opened.size(), 1u);
  EXPECT_EQ(host_.opened[0], popups_[0]);
  WaitUntilEnded();
  // The worker wrote its copies only: the channel still needs its caches.
  EXPECT_TRUE(channel_->GetClipCache2(0, screens::kKindVideo).IsEmpty());
  EXPECT_TRUE(channel_->ClipNeedsPictureCache(0, true));
  EXPECT_TRUE(Exists(Cache("video3-1.raw")));
  // A tick joins the ended worker, hands the names back and shows the progress.
  worker_->Tick(&host_);
  EXPECT_FALSE(worker_->started());
  EXPECT_EQ(Str(channel_->GetClipCache2(0, screens::kKindVideo)), Str(U(Cache("video3-1.raw"))));
  EXPECT_FALSE(channel_->ClipNeedsPictureCache(0, true));
  EXPECT_FALSE(host_.strings[12].IsEmpty());
  // The result action closes the popup.
  EXPECT_EQ(host_.Drain(nullptr), std::vector<int32_t>{ui::kActionDecompressDone});
  EXPECT_TRUE(worker_->OnAction(&host_, ui::kActionDecompressDone, ov::String()));
  ASSERT_FALSE(host_.closed.empty());
  EXPECT_EQ(host_.closed.back(), popups_[0]);
}

TEST_F(EditorDecompressionTest, AFailureQueues340AndItsPopupComesAndGoes) {
  const std::string bad = dir_ + "/bad.3gp";
  std::FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("no video", f);
  std::fclose(f);
  Add(screens::kKindVideo, bad);
  StartEditorRun();
  WaitUntilEnded();
  EXPECT_EQ(host_.Drain(nullptr), std::vector<int32_t>{ui::kActionDecompressFailed});
  EXPECT_TRUE(worker_->OnAction(&host_, ui::kActionDecompressFailed, U(bad)));
  EXPECT_EQ(host_.opened.back(), popups_[1]);
  EXPECT_TRUE(channel_->GetClipCache2(0, screens::kKindVideo).IsEmpty());
  EXPECT_TRUE(worker_->OnAction(&host_, ui::kActionDecompressFailureOk, ov::String()));
  EXPECT_EQ(host_.closed.back(), popups_[1]);
  EXPECT_FALSE(worker_->OnAction(&host_, ui::kActionDecompressFailureOk + 1, ov::String()));
  // While the box is shown (its screen entered again after a turn), a start
  // waits for its answer: no progress over it, no run to fail again.
  popups_[1]->SetVisible(true);
  host_.opened.clear();
  StartEditorRun();
  EXPECT_FALSE(worker_->started());
  EXPECT_TRUE(host_.opened.empty());
  popups_[1]->SetVisible(false);
  StartEditorRun();
  EXPECT_TRUE(worker_->started());
  WaitUntilEnded();
  EXPECT_EQ(host_.Drain(nullptr), std::vector<int32_t>{ui::kActionDecompressFailed});
}

TEST_F(EditorDecompressionTest, CancelWhileDecodingEndsTheWorkerAndKeepsNoHalfCache) {
  StartLongRun();
  EXPECT_TRUE(worker_->OnAction(&host_, ui::kActionCancelDecompress, ov::String()));
  EXPECT_FALSE(worker_->running());
  EXPECT_FALSE(worker_->started());
  EXPECT_EQ(host_.closed.back(), popups_[0]);
  EXPECT_EQ(host_.Drain(nullptr), std::vector<int32_t>{ui::kActionDecompressFailed});
  // The cancelled run's 340 reaches the screen after the cancel: it opens
  // no failure popup, since the user asked for the stop.
  host_.opened.clear();
  EXPECT_TRUE(worker_->OnAction(&host_, ui::kActionDecompressFailed, ov::String()));
  EXPECT_TRUE(std::find(host_.opened.begin(), host_.opened.end(), popups_[1]) == host_.opened.end());
  EXPECT_TRUE(channel_->GetClipCache(0, screens::kKindAudio).IsEmpty());
  EXPECT_FALSE(Exists(Cache("audio3.qvs")));
  // A new run after the cancel decodes the clip whole.
  StartEditorRun();
  WaitUntilEnded();
  worker_->Join();
  EXPECT_EQ(Str(channel_->GetClipCache(0, screens::kKindAudio)), Str(U(Cache("audio3.qvs"))));
}

TEST_F(EditorDecompressionTest, StartingAgainWhileDecodingCancelsTheRunningWorkerFirst) {
  StartLongRun();
  StartEditorRun();
  // The first run was cancelled (340), the second ran to its end.
  WaitUntilEnded(2);
  worker_->Join();
  EXPECT_EQ(host_.Drain(nullptr),
            (std::vector<int32_t>{ui::kActionDecompressFailed, ui::kActionDecompressDone}));
  EXPECT_FALSE(channel_->GetClipCache(0, screens::kKindAudio).IsEmpty());
}

TEST_F(EditorDecompressionTest, DestructionWhileDecodingJoinsTheWorkerAndTouchesNoChannel) {
  StartLongRun();
  // The channel goes first, as it may at a turn: the worker must not hand
  // it anything.
  owned_channel_.reset();
  channel_ = nullptr;
  worker_.reset();
  EXPECT_EQ(host_.Drain(nullptr), std::vector<int32_t>{ui::kActionDecompressFailed});
  EXPECT_FALSE(Exists(Cache("audio3.qvs")));
}

}  // namespace
