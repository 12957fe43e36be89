#pragma once
// AudioMixer: the sixteen sound channels of a mix. Each channel holds one
// clip (a media::DecoderSource from OpenAudioSource), a voice on the mixer's
// SoftMixer and at most one effect (echo, chorus or reverb), and may play at
// a changed tempo. Engine commands change the channels (ApplyAction); the
// audio feed thread, the WAV export and the audio cache writer pull mixed
// PCM (Pull).
//
// Thread: every public operation takes the mixer's mutex, so any thread may
// call them. Lock order: the video mixer takes its own mutex before this
// one (and may call ApplyAction under it); this mixer never takes the video
// mixer's. Decoding runs inside Pull, under the mutex.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/chorus_effect.h"
#include "engine/echo_effect.h"
#include "engine/engine_command.h"
#include "engine/reverb_effect.h"
#include "engine/soft_mixer.h"
#include "engine/tempo_stage.h"
#include "media/decoder_source.h"

namespace engine {

// The carry of a fresh pass: its end rounded to the nearest sample.
inline constexpr int64_t kHalfSampleCarry = 5000000;

// Per-channel state of the audio mixer.
struct AudioChannel {
  std::unique_ptr<media::DecoderSource> source;
  WaveFormatEx sourceFormat;
  uintptr_t voice = 0;        // 0: channel empty
  WaveFormatEx voiceFormat;   // what the voice was opened with
  uint32_t bytesPerSecond = 0;  // of the source
  // The rate the voice plays at, per mille of the source's own rate
  // (CMD_SET_RATE): kept across every reopen of the voice and given to the
  // echo voice, so that the channel plays at one speed whatever its effect.
  uint32_t ratePerMille = 1000;
  bool loop = false;
  bool keepWhenDone = false;
  bool playing = false;
  bool sourceEnded = false;  // the tempo input was padded after the end
  int64_t position = -1;     // ms of the last block read; -1 after load or seek
  int64_t readEnd = -1;      // ms just behind the last block read
  // The time (us) of the first block read since load or seek, and the
  // source bytes fed since: the sound's time to the sample, where block
  // times are whole milliseconds. A pass begun at `passEnd` counts on from
  // there, so the time stays continuous until the picture restarts too.
  int64_t fedFromUs = -1;
  uint64_t fedBytes = 0;
  // A looped picture's sound: the clip time (100 ns) at which the picture's
  // pass ends, -1 none. The sound is cut there, or padded with silence up to
  // it, and the next pass starts from the start mark in the same feed, on
  // the sample where the picture's pass begins.
  int64_t passEnd = -1;
  // The output time (us, of `mixedUs_`) at which the voice ran out of
  // sound, -1 while it holds sound for the block it is mixed into: what is
  // mixed after it is silence that the position no longer counts.
  int64_t endedAtUs = -1;
  uint64_t clipSample = 0;   // source sample of the next read
  uint32_t wraps = 0;        // passes begun at passEnd that the picture has not restarted yet
  int64_t passLengthUs = 0;  // of the last pass begun there
  // The fraction of a sample (in 1/10,000,000) the passes so far have left
  // over: a pass end rarely falls on a whole sample, and each pass ends on
  // the sample where the passes' exact lengths add up to, so that a clip
  // looped for minutes does not gain or lose a sample's fraction each pass.
  int64_t passCarry = kHalfSampleCarry;
  // A sound looped alone between its marks: the source samples fed since
  // its pass began at the start mark, -1 when it began elsewhere (a seek).
  // Each pass lasts the marks' exact time to the nearest sample, counted on
  // with `passCarry` from the loop's start, so that marks between two
  // samples leave no fraction of one behind each pass.
  int64_t loopSamples = -1;
  // A tempo channel: the stretched bytes queued on the voice since
  // `fedFromUs`; what of them has been heard, times the speed, is the clip
  // time heard since.
  uint64_t stretchedBytes = 0;
  std::unique_ptr<EchoEffect> echo;
  std::unique_ptr<ChorusEffect> chorus;
  std::unique_ptr<ReverbEffect> reverb;
  std::unique_ptr<TempoStage> tempo;
};

class AudioMixer {
 public:
  static constexpr uint32_t kChannels = kAudioChannels;
  static constexpr uint32_t kMaxRate = 48000;
  // Tempo factors above this (per mille 8000) are refused.
  static constexpr float kMaxTempo = 8.0f;
  // Beat matching: entries of the mixer screen's channel table.
  static constexpr size_t kTempoEntries = 16;

  AudioMixer(uint32_t bits, uint32_t rate, uint32_t channels);
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // Applies one command to its channel (codes in engine_command.h): 1 when
  // applied, 0 for codes the audio side does not handle, bad channels or
  // refused values; CMD_LOAD gives the load's result. `replaying` 1 opens
  // `altPath` when it is not empty. The caller keeps the command.
  int ApplyAction(const EngineCommand& command, int replaying);
  // Mixes one block of `bytes` into `buffer`; `*outBytes` gets the bytes
  // produced (0 once nothing plays). Returns 1.
  int Pull(uint8_t* buffer, uint32_t bytes, uint32_t* outBytes);
  // Bytes of `ms` of output (doubled for 8-bit output: the mix is 16-bit).
  uint32_t BytesForDuration(uint32_t ms) const;
  bool IsChannelLoaded(uint32_t channel);
  bool IsChannelPlaying(uint32_t channel);
  // Opens `path` between the marks (ms; 0, 0 = whole clip) at speed `tempo`
  // (0 = unchanged; negative or above kMaxTempo refused). 1 on success.
  int LoadChannel(uint32_t channel, const ov::String& path, uint32_t startMark, uint32_t endMark, float tempo);
  int CloseChannel(uint32_t channel);
  // The clip time now being heard: the end of the last block read minus what
  // is still queued on the voice (the block's start would be a whole block
  // early, since that block is queued too), to the nearest millisecond; -1
  // when nothing was read since load or seek.
  int64_t GetVoicePosition(uint32_t channel);
  // Where the looped picture linked to `channel` ends its pass, in 100 ns of
  // clip time (-1: nowhere, the sound plays to its own end). The sound then
  // starts its next pass there by itself, and the picture's CMD_RESTART
  // only tells that the picture followed; reported positions run on past
  // the end until it does. At a changed tempo too: the end is in the clip's
  // own samples, before the stretch; the stretched pass ends on the sample
  // the passes' lengths / speed add up to, and the next is stretched afresh
  // from its first sample, so that every pass sounds alike.
  void SetPassEnd(uint32_t channel, int64_t ticks);
  // How fast the channel's clip time runs against the output's: its rate
  // times its tempo (1 for an empty channel). A linked picture counts its
  // clip time by it.
  double ClipSpeed(uint32_t channel);
  // The output time (ms) mixed after the channel's sound ran out: of the
  // output not yet played, this much is silence after the position, not
  // sound before it (0 for a sound that plays on).
  int64_t PastEndMs(uint32_t channel);

  uint32_t rate() const { return rate_; }
  uint32_t bits() const { return bits_; }
  uint32_t channels() const { return channels_; }
  uint32_t outBytesPerSecond() const { return outBytesPerSecond_; }
  // The mutex every operation takes (the video mixer takes it after its own).
  std::recursive_mutex& mutex() { return mutex_; }
  // The sounds that stopped before their end, or stepped over damage, since
  // the last call (the loaded ones asked now), each as "path: reason"
  // (DecoderSource::Problem), each once; for the render's messages.
  std::vector<ov::String> TakeStopReasons();
  // Test and tool access to the soft mixer (under the mutex).
  SoftMixer& softMixer() { return *softMixer_; }

  // Beat matching, written by the mixer screen on the UI thread before play:
  // its channel table, the tempo of each entry (beats per minute, 0 = none)
  // and their average. The screen computes the per-mille speed of each clip
  // from them and sends it with CMD_LOAD.
  const void* channelTable = nullptr;
  std::array<uint32_t, kTempoEntries> tempoWords{};
  uint32_t averageTempo = 0;

 private:
  void FillChannel(AudioChannel& c, uint32_t want);
  void QueueBlock(AudioChannel& c, const uint8_t* data, uint32_t bytes);
  void Restart(AudioChannel& c, bool keepTempo);
  // The samples the current pass of a sound looped alone between its marks
  // lasts; 0 when the channel is no such loop (or its pass began elsewhere
  // than at the start mark). *carry gets the fraction the next pass takes on.
  uint64_t LoopPassSamples(const AudioChannel& c, int64_t* carry) const;
  // The source sample at which the picture's pass ends, with the fraction
  // the passes before left over; 0 when none lies after the start mark.
  uint64_t PassEndSample(const AudioChannel& c) const;
  // Starts the next pass at the pass end: the source from its start mark,
  // the fed time running on.
  void BeginPass(AudioChannel& c);
  // Queues one block of source PCM through the channel's effect.
  void FeedBlock(AudioChannel& c, const uint8_t* data, uint32_t bytes);
  // Queues source PCM through the tempo change (into `stretched`) or the
  // effect; the bytes that reached the voice.
  uint32_t QueueSource(AudioChannel& c, const uint8_t* data, uint32_t bytes, std::vector<uint8_t>* stretched);
  // Queues stretched PCM on a tempo channel's voice; the source bytes it
  // stands for.
  uint32_t QueueStretched(AudioChannel& c, const std::vector<uint8_t>& stretched);
  // Closes a tempo channel's pass: its stretched sound is completed or cut
  // to the pass's due length and the tempo change starts afresh.
  uint32_t EndTempoPass(AudioChannel& c, std::vector<uint8_t>* stretched);
  void CloseLocked(AudioChannel& c);
  // Records, once, the line for what the source of `c` met (its Problem()).
  void NoteStopReason(const AudioChannel& c);
  void RemoveInner(AudioChannel& c);
  // Reopens the voice when the format it needs changed (effects, tempo).
  bool UpdateVoiceFormat(AudioChannel& c);
  // Holds the voice and the echo voice where they stand, or lets them play.
  void HoldVoices(AudioChannel& c, bool hold);
  // Sets the voice and the echo voice to the channel's rate.
  void ApplyRate(AudioChannel& c);
  WaveFormatEx NeededVoiceFormat(const AudioChannel& c) const;
  int Load(uint32_t channel, const ov::String& path, uint32_t startMark, uint32_t endMark, float tempo);

  std::recursive_mutex mutex_;
  std::array<AudioChannel, kChannels> ch_;
  std::vector<ov::String> stopReasons_;  // under mutex_
  uint32_t rate_;
  uint32_t bits_;
  uint32_t channels_;
  uint32_t outBytesPerSecond_ = 0;
  int64_t mixedUs_ = 0;  // output time pulled so far
  std::unique_ptr<SoftMixer> softMixer_;
  std::vector<uint8_t> effectOut_;
};

}  // namespace engine
