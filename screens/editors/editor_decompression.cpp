/*
 * Runs one decode-to-cache job on a worker thread over copies of a screen's channels and reports
 * back to the UI thread through queued actions. Start resets the progress options, opens the
 * progress popup, fills the copies and starts the thread. Run drives a single MediaDecompressor
 * and records why it failed in members that the UI thread reads only after the join. Progress
 * passes through the locked Sink, which Tick drains into host options. OnAction ends the run on
 * the queued result, and Join hands the written cache names back to the source channels by index.
 */
#include "screens/editors/editor_decompression.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "engine/video_source_factory.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/ui/dialogs.h"
#include "screens/mixer/mixer.h"
#include "screens/project/channel_selection.h"
#include "ui/action_keywords.h"
#include "ui/drop_down_menu.h"
#include "ui/ui_host.h"
#include "ui/option_slots.h"

namespace screens {
namespace {

// Pause between two settings of the cancel event while Cancel waits for the worker to stop.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);
constexpr char16_t kProgressPopup[] = u"DECOMPRESSION_PROGRESS";
constexpr char16_t kFailurePopup[] = u"DECOMPRESSION_FAILURE";

// A function-local static, so every EditorDecompression shares one hook and it exists before its
// first use.
std::function<void(int)>& WorkerProgressHook() {
  static std::function<void(int)> hook;
  return hook;
}

ui::Element* Popup(ui::UiHost* host, const char16_t* name) {
  return host ? host->FindElementByName(nullptr, name, true) : nullptr;
}

}  // namespace

// Only the first text box of a DropDownMenu is changed; any other popup is left as it is.
void NameFailedClip(ui::Element* popup, const ov::String& file, const ov::String& why) {
  auto* box = dynamic_cast<ui::DropDownMenu*>(popup);
  if (!box) return;
  for (const auto& child : box->items()) {
    if (child->GetType() != ui::kTypeTextBox) continue;
    ov::String text = child->text();
    // Cutting at the first newline drops the clip named by an earlier failure, so repeated
    // failures do not pile up names. For example, "Cannot decode\nold.mp4: why." becomes "Cannot
    // decode" and then "Cannot decode\nnew.mp4".
    if (const int end = text.Find(u'\n'); end >= 0) text = text.Left(end);
    if (!file.IsEmpty()) {
      text += u"\n" + ov::FileNameOf(file);
      // A cause is added only after a file name, never on its own.
      if (!why.IsEmpty()) text += u": " + why + u".";
    }
    child->OnAction(ui::kActionSetText, text, 0);
    return;
  }
}

namespace {

// The popup's caption and the text of its first text box, as the screen
// shows them.
void TracePopup(ui::Element* popup) {
  auto* box = dynamic_cast<ui::DropDownMenu*>(popup);
  if (!box) return;
  for (const auto& child : box->items()) {
    if (child->GetType() != ui::kTypeTextBox) continue;
    wnd::TraceError(box->text(), child->text());
    return;
  }
}

}  // namespace

// Written by the worker, read by the UI thread's tick.
class EditorDecompression::Sink : public engine::DecodeProgress {
 public:
  // A new item restarts the percentage at 0 and shows its position, e.g. "3 / 7".
  void Item(int n, int total) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = ov::String::Format(u"%d / %d", n, total);
    percent_ = 0;
    dirty_ = true;
  }
  void Percent(int percent) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      percent_ = percent;
      dirty_ = true;
    }
    // The hook runs outside the lock, so a test hook that blocks the worker never holds the mutex
    // against the UI thread's Take.
    if (WorkerProgressHook()) WorkerProgressHook()(percent);
  }
  // The latest progress when it changed since the last call.
  bool Take(ov::String* text, int* percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unchanged progress returns false, so Tick skips the options update and the redraw it would
    // cause.
    if (!dirty_) return false;
    dirty_ = false;
    *text = text_;
    *percent = percent_;
    return true;
  }

 private:
  std::mutex mutex_;
  ov::String text_;
  int percent_ = 0;
  bool dirty_ = false;
};

void EditorDecompression::SetWorkerProgressHook(std::function<void(int percent)> hook) {
  WorkerProgressHook() = std::move(hook);
}

EditorDecompression::EditorDecompression() : sink_(std::make_unique<Sink>()) {}

EditorDecompression::~EditorDecompression() { Cancel(false); }

void EditorDecompression::Start(ui::UiHost* host, DecompressionJob job) {
  if (!host) return;
  // A failure box still open (its screen shown again after a turn) waits
  // for its answer: a new run would open its progress over the box and,
  // failing again on the same clip, take away what the user has not read.
  if (ui::Element* failure = Popup(host, kFailurePopup); failure && failure->IsVisible()) return;
  // A previous run is ended and its cache names handed back before the copies are replaced below.
  Cancel();
  if (uint32_t* percent = host->NumericOption(ui::kOptionRenderPercentage)) *percent = 0;
  if (ov::String* progress = host->StringOption(ui::kTextOptionTrackProgress)) *progress = ov::String();
  host->DoAction(ui::kActionOptionsChanged, ov::String(), 1);
  if (ui::Element* popup = host->FindElementByName(nullptr, kProgressPopup, false)) host->OpenPopup(popup);
  targets_ = job.channels;
  copies_.clear();
  // One copy per target, with an empty copy for a null entry, so copies_[i] always pairs with
  // targets_[i] when Join hands the names back.
  for (const ChannelSelection* ch : targets_) {
    copies_.push_back(ch ? engine::CacheClipChannel::CopyOf(*ch) : engine::CacheClipChannel());
  }
  // The flag is set before the thread exists. Otherwise a Tick in between would see started() &&
  // !running() and block the UI thread in Join.
  running_.store(true, std::memory_order_release);
  // `this` is captured, so the object must outlive the thread; the destructor ensures this by
  // cancelling and joining.
  thread_ = std::thread([this, host, job = std::move(job)]() mutable {
    Run(host, std::move(job));
    // The flag is cleared only after Run has queued its result, so Tick's Join cannot run ahead of
    // the queued action.
    running_.store(false, std::memory_order_release);
  });
}

void EditorDecompression::Run(ui::UiHost* host, DecompressionJob job) {
  std::vector<engine::CacheChannel*> channels;
  // The pointers point into copies_, which must not change size while the worker runs.
  for (engine::CacheClipChannel& copy : copies_) channels.push_back(&copy);
  int ok = 0;
  ov::String failed;  // the clip that could not be decoded, which the failure popup names
  {
    engine::MediaDecompressor decompressor(job.video, channels, job.preview, sink_.get());
    decompressor.SetMode(job.mode);
    decompressor.SetIndexBase(job.index_base);
    ok = decompressor.DecompressAll();
    if (!ok) failed = decompressor.failedFile();
    // This member and the next are written only here and read by OnAction after the thread is
    // joined.
    failed_write_error_ = ok ? 0 : decompressor.failedWriteError();
    run_cancelled_ = !ok && decompressor.cancelled();
  }
  // Asked here, off the UI thread: the decoders open the clip again.
  failed_problem_ = ok || run_cancelled_ || failed_write_error_ ? ov::String() : engine::ClipProblem(failed);
  // The failed file goes along as the action's argument; it is empty on success.
  host->QueueAction(nullptr, ok ? ui::kActionDecompressDone : ui::kActionDecompressFailed, failed, 1);
}

void EditorDecompression::Cancel(bool hand_back) {
  if (!thread_.joinable()) return;
  ov::Event cancel;
  cancel.Create(true, false, ov::String(engine::kCancelDecompressionEvent));
  // The decompressor resets the event when it starts, so it is set again
  // until the worker has ended.
  while (running()) {
    cancel.Set();
    std::this_thread::sleep_for(kCancelPoll);
  }
  cancel.Close();
  // hand_back is false only from the destructor, where the target channels may already be
  // destroyed, so the names are not copied back.
  if (hand_back) {
    Join();
  } else {
    thread_.join();
    targets_.clear();
    copies_.clear();
  }
}

// Blocks until a running worker returns. Names are copied only for the indices present in both
// vectors.
void EditorDecompression::Join() {
  if (!thread_.joinable()) return;
  thread_.join();
  for (size_t i = 0; i < copies_.size() && i < targets_.size(); ++i) {
    if (targets_[i]) copies_[i].CopyNamesTo(targets_[i]);
  }
  targets_.clear();
  copies_.clear();
}

void EditorDecompression::Tick(ui::UiHost* host) {
  // The join happens before the host and progress checks, so an ended worker is joined even when
  // no progress is pending.
  if (started() && !running()) Join();
  ov::String text;
  int percent = 0;
  if (!host || !sink_->Take(&text, &percent)) return;
  if (ov::String* progress = host->StringOption(ui::kTextOptionTrackProgress)) *progress = text;
  if (uint32_t* p = host->NumericOption(ui::kOptionDecompressionPercentage)) *p = static_cast<uint32_t>(percent);
  host->DoAction(ui::kActionOptionsChanged, ov::String(), 1);
}

bool EditorDecompression::OnAction(ui::UiHost* host, int32_t code, const ov::String& argument) {
  switch (code) {
    case ui::kActionCancelDecompress:
    case ui::kActionDecompressDone:
    case ui::kActionDecompressFailed:
      // Cancel, done and failed share the teardown: keep-awake off, the worker ended, the progress
      // popup closed.
      if (host) host->SetKeepAwake(false);
      if (code == ui::kActionCancelDecompress) Cancel();
      else Join();
      if (ui::Element* p = Popup(host, kProgressPopup)) host->ClosePopup(p);
      // A cancelled run also arrives as a failure; run_cancelled_ keeps the failure popup closed.
      if (code == ui::kActionDecompressFailed && !run_cancelled_) {
        if (ui::Element* p = Popup(host, kFailurePopup)) {
          const uint32_t error = failed_write_error_;
          // A write error's system text takes precedence over the decode problem found in Run.
          NameFailedClip(p, argument, error ? ov::String::FromUtf8Lossy(ov::ErrorText(error)) : failed_problem_);
          TracePopup(p);
          host->OpenPopup(p);
        }
      }
      return true;
    case ui::kActionDecompressFailureOk:
      if (ui::Element* p = Popup(host, kFailurePopup)) host->ClosePopup(p);
      return true;
    default:
      return false;
  }
}

}  // namespace screens
