/*
 * Runs playback, recording, replay and export for a pair of mixers. An audio feed thread pulls 100
 * ms blocks from the audio mixer into a wave-out player and counts the frames it fed. A video
 * thread composes a frame at the player's clock once per frame period and copies it into a
 * presented buffer, which DrawFrame copies or stretches. PostAction stamps each action with the
 * play position, records it and applies it. The replay thread applies the recorded actions when
 * the clock reaches their times. Exports run one job at a time per process, through the single
 * g_runningJob slot.
 */
#include "engine/mix_engine.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/export_job.h"
#include "platform/dshow/output_formats.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/stop_signals.h"
#include "platform/os/thread.h"

namespace engine {
namespace {

// The export job running in this process, or null. RunExportJob claims it by compare-exchange and
// clears it at its end, and CancelEncoding reads it.
std::atomic<ExportJob*> g_runningJob{nullptr};

}  // namespace

// Timing falls back to SystemTiming when none is given, and every event starts unset.
MixEngine::MixEngine(std::unique_ptr<AudioMixer> audio, std::unique_ptr<VideoMixer> video,
                     std::unique_ptr<EngineTiming> timing)
    : audio_(std::move(audio)),
      video_(std::move(video)),
      timing_(timing ? std::move(timing) : std::make_unique<SystemTiming>()),
      audioGate_(false, false),
      videoGate_(false, false),
      audioReady_(false, false),
      videoReady_(false, false),
      replayWake_(false, false),
      replayPauseGate_(false, false),
      videoPauseGate_(false, false),
      replayWaiting_(false, false),
      replayEnded_(false, false) {
  if (video_) {
    video_->SetEngine(this);
    if (audio_) video_->SetAudioMixer(audio_.get());
    // One pixel per pixel of the mixer's frame; without a video mixer it stays empty, and
    // CopyPresented only fills.
    presented_.assign(size_t(video_->width()) * size_t(video_->height()), 0);
  }
}

MixEngine::~MixEngine() {
  // Replay goes first because ReplayMain starts and stops the playback threads itself; then the
  // playback threads stop, and only then are the mixers released.
  StopReplay();
  Stop();
  if (video_) video_->SetEngine(nullptr);
  // The video mixer drives the audio mixer's channels: it goes first.
  video_.reset();
  audio_.reset();
}

void MixEngine::QueueAppAction(uint32_t action, const ov::String& argument) {
  // Without an action queue, the action is dropped.
  if (actionQueue_) actionQueue_(action, argument);
}

bool MixEngine::WithDevice(const std::function<void(ov::WaveOutDevice&)>& fn) {
  // Holding playerMutex_ keeps the feed thread from closing and dropping the player while fn runs;
  // the result is false while no player or device exists.
  std::lock_guard<std::mutex> lock(playerMutex_);
  if (!player_ || !player_->device()) return false;
  fn(*player_->device());
  return true;
}

uint32_t MixEngine::GetPlayPosition() {
  // Gives 0 while neither thread runs, and also before the feed thread has installed its player.
  if (!audioRunning_.load(std::memory_order_acquire) && !videoRunning_.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(playerMutex_);
  return player_ ? player_->GetPosition() : 0;
}

int MixEngine::StartThreads() {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  // With either thread still joinable this returns 1 at once, so a repeated Play or replay leaves
  // the running threads alone.
  if (audioThread_.joinable() || videoThread_.joinable()) return 1;
  stop_.store(false, std::memory_order_release);
  audioGate_.Reset();
  videoGate_.Reset();
  audioRunning_.store(true, std::memory_order_release);
  videoRunning_.store(true, std::memory_order_release);
  presentedClock_.store(0, std::memory_order_release);
  audioThread_ = std::thread([this] { AudioFeedMain(); });
  videoThread_ = std::thread([this] { VideoPresentMain(); });
  // Each thread sets its ready event on its first round and then parks on its gate, so on return
  // both threads wait for the gates that Play or ReplayMain sets.
  audioReady_.Wait(ov::kInfinite);
  videoReady_.Wait(ov::kInfinite);
  return 1;
}

int MixEngine::Play() {
  StartThreads();
  audioGate_.Set();
  videoGate_.Set();
  playing_.store(true, std::memory_order_release);
  return 1;
}

void MixEngine::AudioFeedMain() {
  ov::SetCurrentThreadPriority(0);
  // When the mixer is absent the defaults are 16-bit, 11025 Hz, stereo, so a 100 ms block is
  // 11025/10 = 1102 × 2 × 16 / 8 = 4408 bytes.
  auto player = deviceFactory_ ? std::make_unique<WaveOutPlayer>(deviceFactory_()) : std::make_unique<WaveOutPlayer>();
  const uint32_t bits = audio_ ? audio_->bits() : 16;
  const uint32_t rate = audio_ ? audio_->rate() : 11025;
  const uint32_t channels = audio_ ? audio_->channels() : 2;
  uint32_t blockBytes = audio_ ? audio_->BytesForDuration(100) : rate / 10 * channels * bits / 8;
  // A floor of 4 bytes keeps the block and the silence buffer from ever being empty.
  blockBytes = std::max<uint32_t>(blockBytes, 4);
  player->Open(bits, rate, channels);
  {
    std::lock_guard<std::mutex> lock(playerMutex_);
    // The player is published under playerMutex_, so other threads see either null or an opened
    // player.
    player_ = std::move(player);
  }
  WaveOutPlayer* p = player_.get();  // only this thread drops it
  // 8-bit PCM is unsigned with its silence at 0x80, while 16-bit silence is 0.
  std::vector<uint8_t> block(blockBytes), silence(blockBytes, bits == 8 ? 0x80 : 0);
  // Whole sample frames of 25 ms of silence.
  const uint32_t frameBytes = std::max<uint32_t>(1, channels * bits / 8);
  // For example, a 4408-byte block with 4-byte frames gives 4408 / 4 = 1102, then 1102 / 4 = 275
  // frames, which is 1100 bytes.
  const uint32_t quarter = std::max<uint32_t>(frameBytes, blockBytes / 4 / frameBytes * frameBytes);
  fedFrames_.store(0, std::memory_order_release);
  fedRate_.store(rate, std::memory_order_release);
  bool first = true;
  while (!stop_.load(std::memory_order_acquire)) {
    // The first round only signals ready and waits on the gate; the continue re-reads stop_, so a
    // Stop while the thread is parked ends it without feeding anything.
    if (first) {
      first = false;
      audioReady_.Set();
      audioGate_.Wait(ov::kInfinite);
      continue;
    }
    uint32_t pulled = 0;
    if (audio_) {
      // A linked picture reads its sound's position and this count together.
      std::lock_guard<std::recursive_mutex> lock(audio_->mutex());
      audio_->Pull(block.data(), blockBytes, &pulled);
      // A device that ran dry played silence meanwhile (its clock counts it):
      // this block is played from where it stands.
      const uint64_t played = uint64_t(p->GetPosition()) * rate / 1000;
      // If the count says 1000 frames were fed but the device has played 1200 (silence after
      // running dry), counting resumes from 1200. Then it adds the frames pulled, or the quarter's
      // frames when silence goes out.
      const uint64_t fed = std::max(fedFrames_.load(std::memory_order_acquire), played);
      fedFrames_.store(fed + (pulled != 0 ? pulled : quarter) / frameBytes, std::memory_order_release);
    }
    // Silence is written when nothing was pulled, so the device and its clock keep running.
    if (pulled != 0) {
      p->Write(block.data(), pulled);
    } else {
      p->Write(silence.data(), quarter);
    }
  }
  {
    std::lock_guard<std::mutex> lock(playerMutex_);
    player_->Close();
    player_.reset();
  }
  // A zero rate makes UnplayedOutputMs answer 0 once the feed has ended.
  fedRate_.store(0, std::memory_order_release);
  audioRunning_.store(false, std::memory_order_release);
}

// Gives how far the feed runs ahead of clockMs, never below 0. For example, 22050 frames at 11025
// Hz is 2000 ms, and with a clock of 1800 the answer is 200.
int64_t MixEngine::UnplayedOutputMs(uint32_t clockMs) {
  const uint32_t rate = fedRate_.load(std::memory_order_acquire);
  if (rate == 0) return 0;
  const auto fedMs = int64_t(fedFrames_.load(std::memory_order_acquire) * 1000 / rate);
  return std::max<int64_t>(fedMs - int64_t(clockMs), 0);
}

void MixEngine::Present() {
  if (!video_) return;
  // The mixer's lock is taken before presentMutex_. The copy writes the frame's width × height
  // pixels into a buffer sized from the mixer's width and height at construction.
  std::lock_guard<std::recursive_mutex> videoLock(video_->mutex());
  std::lock_guard<std::mutex> lock(presentMutex_);
  const Picture565 f = video_->frame();
  std::copy(f.bits, f.bits + size_t(f.width) * size_t(f.height), presented_.begin());
}

// Each round reads the clock, waits while paused, composes at that clock and presents if the frame
// changed, records the clock, and sleeps out the rest of a frame period.
void MixEngine::VideoPresentMain() {
  bool first = true;
  while (!stop_.load(std::memory_order_acquire)) {
    const uint32_t start = timing_->Ticks();
    const uint32_t clock = GetPlayPosition();
    // The pause gate is also set by resume and stop, so paused_ is read again below before
    // composing.
    if (paused_.load(std::memory_order_acquire)) videoPauseGate_.Wait(ov::kInfinite);
    if (!paused_.load(std::memory_order_acquire) && video_ && video_->ComposeFrame(clock)) {
      // When the first frame composes, the thread reports ready only now, and Present runs after
      // the gate opens.
      if (first) {
        first = false;
        videoReady_.Set();
        videoGate_.Wait(ov::kInfinite);
      }
      Present();
      frameChanged_.store(true, std::memory_order_release);
    }
    // While paused, presentedClock_ keeps the last clock shown.
    if (!paused_.load(std::memory_order_acquire)) presentedClock_.store(clock, std::memory_order_release);
    if (first) {
      first = false;
      videoReady_.Set();
      videoGate_.Wait(ov::kInfinite);
    }
    // At 25 fps the period is 40 ms, so 15 ms of work leaves a 25 ms sleep. fps is at least 1, and
    // the period is 100 ms without a mixer.
    const uint32_t period = 1000 / (video_ ? std::max<uint32_t>(video_->fps(), 1) : 10);
    const uint32_t elapsed = timing_->Ticks() - start;
    // Stopping is checked before sleeping; Interrupt in StopPlaybackThreads cuts short a sleep
    // that has already begun.
    if (stop_.load(std::memory_order_acquire)) break;
    timing_->Sleep(elapsed >= period ? 0 : period - elapsed);
  }
  // On exit the mixer's frame is blanked and presented, so the last picture drawn is black.
  if (video_) {
    std::lock_guard<std::recursive_mutex> videoLock(video_->mutex());
    const Picture565 f = video_->frame();
    std::fill(f.bits, f.bits + size_t(f.width) * size_t(f.height), uint16_t(0));
  }
  Present();
  frameChanged_.store(true, std::memory_order_release);
  videoRunning_.store(false, std::memory_order_release);
}

// The steps run in order: open the gates so parked threads move, mute, resume a pause, set stop_,
// close the player to release a blocked Write, interrupt sleeps, release the pause wait, and join
// under threadsMutex_ so no start can race the joins.
void MixEngine::StopPlaybackThreads() {
  audioGate_.Set();
  videoGate_.Set();
  {
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (player_) player_->SetVolume(0);
  }
  // exchange clears the flag and reports whether it was set, so only one caller undoes a pause.
  if (paused_.exchange(false)) {
    replayPauseGate_.Set();
    videoPauseGate_.Set();
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (player_) player_->SetPaused(false);
  }
  stop_.store(true, std::memory_order_release);
  // A writer waiting for the device is released; sleepers look again.
  {
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (player_) player_->Close();
  }
  timing_->Interrupt();
  // Set again after stop_, so a video thread that went back to its pause wait is released whatever
  // paused_ now says.
  videoPauseGate_.Set();
  std::lock_guard<std::mutex> lock(threadsMutex_);
  if (audioThread_.joinable()) audioThread_.join();
  if (videoThread_.joinable()) videoThread_.join();
}

int MixEngine::Stop() {
  StopPlaybackThreads();
  return 1;
}

int MixEngine::Pause() {
  // A second Pause changes nothing.
  if (paused_.load(std::memory_order_acquire)) return 1;
  {
    std::lock_guard<std::mutex> lock(playerMutex_);
    if (player_) player_->SetPaused(true);
  }
  paused_.store(true, std::memory_order_release);
  // This wakes the replay wait so it sees paused_ and parks on replayPauseGate_; Interrupt cuts
  // short the video thread's sleep.
  replayWake_.Set();
  timing_->Interrupt();
  return 1;
}

int MixEngine::StartReplay() {
  // A paused engine only resumes: the player, both pause gates and the sleepers are released, and
  // no new replay starts.
  if (paused_.exchange(false)) {
    {
      std::lock_guard<std::mutex> lock(playerMutex_);
      if (player_) player_->SetPaused(false);
    }
    replayPauseGate_.Set();
    videoPauseGate_.Set();
    timing_->Interrupt();
    return 1;
  }
  if (replayRunning_.load(std::memory_order_acquire)) return 1;
  // A replay thread that has finished is still joinable; it must be joined before its std::thread
  // is reassigned.
  if (replayThread_.joinable()) replayThread_.join();  // a replay that ended by itself
  replayWaiting_.Reset();
  replayed_.store(0, std::memory_order_release);
  replayRunning_.store(true, std::memory_order_release);
  replayThread_ = std::thread([this] { ReplayMain(); });
  // Waits at most one second for ReplayMain to reach its first wait, or to end.
  replayWaiting_.Wait(1000);
  return 1;
}

void MixEngine::ApplyReplaying(const EngineCommand& command) {
  // Commands at or above kFirstVideoChannel go unchanged to the video mixer, and the rest go to
  // the audio mixer.
  if (command.channel >= kFirstVideoChannel) {
    if (video_) video_->ApplyAction(command, 1);
  } else if (audio_) {
    audio_->ApplyAction(command, 1);
  }
}

void MixEngine::ReplayMain() {
  ov::SetCurrentThreadPriority(1);
  ActionProcessor::Position position;
  // Stop, wake and both pause gates are reset before playback starts, so signals left from an
  // earlier replay do not end or unpause this one.
  replayStop_.store(false, std::memory_order_release);
  replayWake_.Reset();
  replayPauseGate_.Reset();
  videoPauseGate_.Reset();
  StartThreads();
  audioGate_.Set();
  videoGate_.Set();
  bool ended = false;
  while (!ended) {
    EngineCommand command;
    bool found = false;
    bool atEnd = false;
    {
      std::lock_guard<std::mutex> lock(actionsMutex_);
      const EngineCommand* next = actions_.GetNextAction(0, &position);
      if (next) {
        // The copy is taken under actionsMutex_ and applied after the lock is released, so
        // PostAction is not held up while the replay waits.
        command = *next;  // applied as a copy; the record stays as it is
        found = true;
      }
      // The recording counts as at its end when the position has left its start and its index is
      // at or past Count, or when there are no actions. Nothing found and not at the end means the
      // loop tries again.
      atEnd = !position.atStart && position.index >= actions_.Count();
      if (actions_.Count() == 0) atEnd = true;
    }
    if (!found) {
      if (atEnd) break;
      continue;
    }
    // For example, an action at 5000 ms with the clock at 4200 waits up to 800 ms on replayWake_;
    // a timeout without a pause means the time has come.
    int64_t wait = int64_t(command.timeMs) - int64_t(GetPlayPosition());
    while (wait > 0) {
      const uint32_t t1 = GetPlayPosition();
      replayWaiting_.Set();
      const bool woke = timing_->WaitEvent(replayWake_, uint32_t(wait));
      if (woke && replayStop_.load(std::memory_order_acquire)) {
        ended = true;
        break;
      }
      if (!paused_.load(std::memory_order_acquire)) {
        if (!woke) break;  // the time has come
        // A wake without stop or pause, such as a stray set, recomputes the remaining wait from
        // the clock.
        wait = int64_t(command.timeMs) - int64_t(GetPlayPosition());
        continue;
      }
      replayPauseGate_.Wait(ov::kInfinite);
      if (replayStop_.load(std::memory_order_acquire)) {
        ended = true;
        break;
      }
      // If the pause began at 4200 with 800 ms left and the clock stands at 4300 on resume, 100 ms
      // passed and 700 ms remain.
      const int64_t passed = int64_t(GetPlayPosition()) - int64_t(t1);
      if (passed >= wait) break;
      wait -= passed;
    }
    if (ended) break;
    ApplyReplaying(command);
    replayed_.fetch_add(1, std::memory_order_acq_rel);
    if (atEnd) break;
  }
  // Everything still loaded stops, unrecorded.
  for (uint32_t i = 0; i < 16; ++i) {
    EngineCommand stop;
    stop.type = CMD_STOP;
    if (audio_ && audio_->IsChannelLoaded(i)) {
      stop.channel = i;
      ApplyReplaying(stop);
    }
    if (video_ && video_->IsChannelLoaded(i)) {
      stop.channel = kFirstVideoChannel + i;
      ApplyReplaying(stop);
    }
  }
  // The playback threads stop before replayRunning_ clears, so StopReplay keeps signalling until
  // playback has really ended.
  StopPlaybackThreads();
  QueueAppAction(kActionReplayEnded, ov::String());
  replayRunning_.store(false, std::memory_order_release);
  // replayEnded_ ends StopReplay's one-second wait early.
  replayEnded_.Set();
  // A replay that ends before its first wait (an empty recording) releases
  // StartReplay too, which would otherwise hold the UI thread a whole second.
  replayWaiting_.Set();
}

int MixEngine::StopReplay() {
  // The reset keeps a set left by an earlier replay from ending the first wait at once.
  replayEnded_.Reset();
  // The signals repeat each second until the thread clears replayRunning_, so a set that came
  // before ReplayMain reset its events is sent again.
  while (replayRunning_.load(std::memory_order_acquire)) {
    if (paused_.exchange(false)) {
      {
        std::lock_guard<std::mutex> lock(playerMutex_);
        if (player_) player_->SetPaused(false);
      }
      replayPauseGate_.Set();
      videoPauseGate_.Set();
    }
    replayStop_.store(true, std::memory_order_release);
    replayWake_.Set();
    replayPauseGate_.Set();
    timing_->Interrupt();
    replayEnded_.Wait(1000);
  }
  if (replayThread_.joinable()) replayThread_.join();
  return 1;
}

int MixEngine::StopAllChannels() {
  // Unlike replay's end, these stops go through PostAction, so they are recorded at the current
  // play position, which is read before Stop ends the clock.
  for (uint32_t i = 0; i < 16; ++i) {
    EngineCommand stop;
    stop.type = CMD_STOP;
    if (audio_ && audio_->IsChannelLoaded(i)) {
      stop.channel = i;
      PostAction(stop);
    }
    if (video_ && video_->IsChannelLoaded(i)) {
      stop.channel = kFirstVideoChannel + i;
      PostAction(stop);
    }
  }
  Stop();
  playing_.store(false, std::memory_order_release);
  return 1;
}

void MixEngine::PostAction(const EngineCommand& command) { PostAction(std::make_unique<EngineCommand>(command)); }

void MixEngine::PostAction(std::unique_ptr<EngineCommand> recorded) {
  // A null command is ignored. The copy is applied outside actionsMutex_ because the record itself
  // has moved into actions_.
  if (!recorded) return;
  recorded->timeMs = GetPlayPosition();
  const EngineCommand applied = *recorded;
  {
    std::lock_guard<std::mutex> lock(actionsMutex_);
    actions_.Append(std::move(recorded));
  }
  ApplyReplaying(applied);
}

void MixEngine::DispatchCommand(const EngineCommand& command) { ApplyReplaying(command); }

void MixEngine::SetDisplayRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Writing the rectangle under presentMutex_ means each draw uses one consistent rectangle.
  std::lock_guard<std::mutex> lock(presentMutex_);
  displayX_ = x;
  displayY_ = y;
  displayW_ = width;
  displayH_ = height;
}

int MixEngine::DrawFrame(const Picture565& dst, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(presentMutex_);
  // Only DrawFrame clears the changed flag; RedrawFrame repaints without consuming it.
  frameChanged_.store(false, std::memory_order_release);
  return CopyPresented(dst, x, y);
}

int MixEngine::RedrawFrame(const Picture565& dst, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> lock(presentMutex_);
  return CopyPresented(dst, x, y);
}

// The caller holds presentMutex_. With no video thread running or no video mixer, the display
// rectangle is filled with 0; a 320×240 frame on a 640×480 display is stretched, and equal sizes
// are copied directly.
int MixEngine::CopyPresented(const Picture565& dst, int32_t x, int32_t y) {
  if (!videoRunning_.load(std::memory_order_acquire) || !video_) {
    FillRect565(dst, x, y, displayW_, displayH_, 0);
    return 1;
  }
  const Picture565 src{presented_.data(), video_->width(), video_->height(), video_->width()};
  if (displayW_ == src.width && displayH_ == src.height) {
    Copy565(dst, x, y, src);
  } else {
    Stretch565(dst, x, y, displayW_, displayH_, src, 0, 0, src.width, src.height);
  }
  return 1;
}

bool MixEngine::IsChannelLoaded(uint32_t channel) {
  // Numbers below kFirstVideoChannel are audio channels; the rest address video channel number
  // minus kFirstVideoChannel.
  if (channel < kFirstVideoChannel) return audio_ && audio_->IsChannelLoaded(channel);
  return video_ && video_->IsChannelLoaded(channel - kFirstVideoChannel);
}

bool MixEngine::IsChannelPlaying(uint32_t channel) {
  if (channel < kFirstVideoChannel) return audio_ && audio_->IsChannelPlaying(channel);
  return video_ && video_->IsChannelPlaying(channel - kFirstVideoChannel);
}

uint32_t MixEngine::TempoWord(int entry) {
  // Gives 0 for an entry outside 0 to kTempoEntries−1 or with no audio mixer; SetTempoWord ignores
  // such an entry.
  if (!audio_ || entry < 0 || size_t(entry) >= AudioMixer::kTempoEntries) return 0;
  return audio_->tempoWords[size_t(entry)];
}

void MixEngine::SetTempoWord(int entry, uint32_t bpm) {
  if (!audio_ || entry < 0 || size_t(entry) >= AudioMixer::kTempoEntries) return;
  audio_->tempoWords[size_t(entry)] = bpm;
}

uint32_t MixEngine::AverageTempo() { return audio_ ? audio_->averageTempo : 0; }

void MixEngine::SetBeatMatch(const void* table, uint32_t average) {
  if (!audio_) return;
  // The table pointer is stored as given.
  audio_->channelTable = table;
  audio_->averageTempo = average;
}

bool MixEngine::HasActions() {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  return actions_.Count() != 0;
}

// True when no recorded action addresses a video channel, which includes an empty recording.
bool MixEngine::IsAudioOnly() {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  ActionProcessor::Position position;
  while (const EngineCommand* c = actions_.GetNextAction(0, &position)) {
    if (c->channel >= kFirstVideoChannel) return false;
  }
  return true;
}

uint32_t MixEngine::GetMixDuration() {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  return actions_.GetDuration();
}

void MixEngine::ClearActions() {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  actions_.Clear();
}

void MixEngine::SaveActions(std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  actions_.Serialize(out);
}

bool MixEngine::LoadActions(std::span<const uint8_t> data, size_t* consumed) {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  // The list is cleared before parsing, so the old actions are gone even when the parse fails.
  actions_.Clear();
  return actions_.Parse(data, consumed);
}

void MixEngine::ReplaceActions(ActionProcessor actions) {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  actions_ = std::move(actions);
}

ExportSettings MixEngine::GetExportSettings(const OutputOptions& options, int renderTarget, bool keepVideo) {
  // Video is kept when asked for, or when the recording touches a video channel.
  return MakeExportSettings(options, renderTarget, keepVideo, keepVideo || !IsAudioOnly());
}

ExportJob* MixEngine::RunningExportJob() { return g_runningJob.load(std::memory_order_acquire); }

bool MixEngine::Export(const ov::String& outputPath, const ExportSettings& settings, ov::String* why,
                       ExportOutcome* outcome, std::vector<ov::String>* notes) {
  ov::String reason;
  ExportOutcome ended = ExportOutcome::kRefused;
  const bool ok = RunExport(outputPath, settings, &reason, &ended, notes);
  // A failure without a reason gets a generic message naming the path; a plain success leaves *why
  // untouched.
  if (!ok && why) *why = reason.IsEmpty() ? u"the export to " + outputPath + u" failed" : reason;
  // A cancel counts as a success for the mixer, but still says what became
  // of the file.
  if (ok && why && ended == ExportOutcome::kCancelled) *why = reason;
  if (outcome) *outcome = ended;
  return ok;
}

namespace {

// The names a render writes, as the refusal of another lists them:
// "\".wav\", \".wmv\", ... or \".amr\"".
ov::String OutputNames() {
  ov::String names;
  const size_t count = std::size(dshow::kOutputFormats);
  for (size_t i = 0; i < count; ++i) {
    // The last separator is " or " and the others are ", ", so three formats read "a", "b" or "c",
    // and a single one stands alone.
    if (i > 0) names += i + 1 == count ? u" or " : u", ";
    names += u"\"" + ov::String(dshow::kOutputFormats[i].extension) + u"\"";
  }
  return names;
}

}  // namespace

bool MixEngine::RunExport(const ov::String& outputPath, const ExportSettings& settings, ov::String* why,
                          ExportOutcome* outcome, std::vector<ov::String>* notes) {
  *outcome = ExportOutcome::kRefused;
  // This is only an early refusal; the compare-exchange in RunExportJob is what excludes a second
  // job.
  if (g_runningJob.load(std::memory_order_acquire)) {
    *why = u"another export runs in this process";
    return false;
  }
  std::unique_ptr<ExportJob> job = CreateExportJob(this, outputPath);
  if (!job) {
    *why = u"no export job writes " + outputPath + u": the name must end in " + OutputNames();
    return false;
  }
  return RunExportJob(std::move(job), settings, why, outcome, notes);
}

bool MixEngine::ExportWithJob(std::unique_ptr<ExportJob> job, const ExportSettings& settings, ov::String* why,
                              ExportOutcome* outcome) {
  ov::String reason;
  ExportOutcome ended = ExportOutcome::kRefused;
  const bool ok = RunExportJob(std::move(job), settings, &reason, &ended, nullptr);
  if (why) *why = reason;
  if (outcome) *outcome = ended;
  return ok;
}

bool MixEngine::RunExportJob(std::unique_ptr<ExportJob> job, const ExportSettings& settings, ov::String* why,
                             ExportOutcome* outcome, std::vector<ov::String>* notes) {
  *outcome = ExportOutcome::kRefused;
  const ov::String outputPath = job->outputPath();
  // Without the queue it was given the render could report neither progress
  // nor result: it fails before any file is made (below about 34 KiB of
  // file-size limit the queue's shared memory cannot be sized).
  if (job->queue().named() && !job->queue().IsOpen()) {
    *why = u"cannot render " + outputPath + u": the render queue cannot be made: " +
           ov::String::FromUtf8Lossy(ov::ErrorText(job->queue().error()));
    job->queue().SendResult(false);
    *outcome = ExportOutcome::kFailed;
    return false;
  }
  job->SetExportParams(settings);
  ExportJob* expected = nullptr;
  // Claiming after SetExportParams means CancelEncoding reaches only a configured job.
  if (!g_runningJob.compare_exchange_strong(expected, job.get())) {
    *why = u"another export runs in this process";
    return false;
  }
  // A stop signal that came before the render began leaves it unstarted.
  int result = ov::StopSignalNumber() != 0 ? 0 : job->Encode();
  *outcome = result == 0 ? ExportOutcome::kFailed : job->cancelled() ? ExportOutcome::kCancelled : ExportOutcome::kDone;
  // From here a stop signal could only cut short what follows the render's
  // end (the file taking its name, the result, the process's own end) and
  // report a failure for a file that is there: it is ignored. One that came
  // before is seen below.
  ov::IgnoreStopSignals();
  if (const int signal = ov::StopSignalNumber(); signal != 0) {
    // Stopped by this process's own signal: the job ended as cancelled (or
    // finished before it looked), and its file goes either way.
    job->DiscardPartial();
    *why = u"stopped by " + ov::String::FromUtf8Lossy(ov::StopSignalName(signal)) + u"; " + UnwrittenOutput(outputPath);
    *outcome = ExportOutcome::kStopped;
    result = 0;
  } else if (*outcome == ExportOutcome::kDone && !job->Publish(why)) {
    *outcome = ExportOutcome::kFailed;
    result = 0;
  } else if (*outcome == ExportOutcome::kCancelled) {
    *why = u"cancelled; " + UnwrittenOutput(outputPath);
  }
  // Whatever a job that did not finish left under its temporary name (its
  // locked partial file, made before the job knew it would fail) goes.
  if (*outcome != ExportOutcome::kDone) job->DiscardPartial();
  // The file is complete only now. A reader that cannot be told so would
  // count the render as failed: the file goes as a failed render's does.
  if (*outcome == ExportOutcome::kDone && !job->queue().SendProgress(100)) {
    job->DeletePublished();
    *why = job->QueueFailure();
    *outcome = ExportOutcome::kFailed;
    result = 0;
  }
  // A result that cannot be sent turns a success into a failure and removes the published file; a
  // failed send of a failure changes nothing.
  if (!job->queue().SendResult(result != 0) && result != 0) {
    if (*outcome == ExportOutcome::kDone) job->DeletePublished();
    *why = job->QueueFailure();
    *outcome = ExportOutcome::kFailed;
    result = 0;
  }
  // A render that reports to nobody need not wait for a reader.
  if (job->queue().named()) timing_->Sleep(exportResultDelayMs_);
  g_runningJob.store(nullptr, std::memory_order_release);
  // The job's own reason fills *why only when no step above set one.
  if (why->IsEmpty()) *why = job->failureReason();
  if (notes) *notes = job->notes();
  return result != 0;
}

void MixEngine::CancelEncoding(uint32_t process) {
  // An export in this process is cancelled directly; otherwise the named cancel event of the given
  // process is set.
  if (ExportJob* job = RunningExportJob()) {
    job->Cancel();
    return;
  }
  SetEncodingEvent(kCancelEncodingEvent, process);
}

void MixEngine::PauseEncoding(uint32_t process) { SetEncodingEvent(kPauseEncodingEvent, process); }

void MixEngine::RestartEncoding(uint32_t process) { SetEncodingEvent(kRestartEncodingEvent, process); }

std::vector<EngineCommand> MixEngine::Actions() {
  std::lock_guard<std::mutex> lock(actionsMutex_);
  std::vector<EngineCommand> out;
  // Each record is copied under the lock, so the caller gets a snapshot unaffected by later posts.
  for (size_t i = 0; i < actions_.Count(); ++i) out.push_back(actions_.At(i));
  return out;
}

}  // namespace engine
