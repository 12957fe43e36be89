#include "engine/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace engine {

namespace {
// Lead kept queued on every playing voice beyond the block being pulled.
constexpr uint32_t kLeadMs = 50;

// The source sample at the channel's start mark.
uint64_t StartMarkSample(const AudioChannel& c) {
  return uint64_t{c.source->startMark} * c.sourceFormat.samplesPerSec / 1000;
}

// The source read again from its start mark.
void RewindToStartMark(AudioChannel& c) {
  c.source->Rewind();
  if (c.source->startMark) c.source->Seek(c.source->startMark);
}

// 100 ns units in a second: pass ends are told in them.
constexpr int64_t kTicksPerSecond = 10000000;

// Forgets the passes begun at the picture's end: the sound starts afresh.
void ForgetPasses(AudioChannel& c) {
  c.wraps = 0;
  c.passCarry = kHalfSampleCarry;
}
}  // namespace

AudioMixer::AudioMixer(uint32_t bits, uint32_t rate, uint32_t channels)
    : rate_(rate), bits_(bits), channels_(channels) {
  if (rate <= kMaxRate) outBytesPerSecond_ = bits / 8 * rate * channels;
  softMixer_ = std::make_unique<SoftMixer>(bits, rate, channels);
}

AudioMixer::~AudioMixer() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& c : ch_) CloseLocked(c);
}

uint32_t AudioMixer::BytesForDuration(uint32_t ms) const {
  uint32_t bytes = outBytesPerSecond_ / 1000 * ms;
  return bits_ == 8 ? bytes * 2 : bytes;
}

bool AudioMixer::IsChannelLoaded(uint32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return channel < kChannels && ch_[channel].voice != 0;
}

bool AudioMixer::IsChannelPlaying(uint32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return channel < kChannels && ch_[channel].voice != 0 && ch_[channel].playing;
}

WaveFormatEx AudioMixer::NeededVoiceFormat(const AudioChannel& c) const {
  const WaveFormatEx& s = c.sourceFormat;
  // Tempo output, and chorus or reverb output, is 16-bit stereo.
  if (c.tempo || ((c.chorus || c.reverb) && (s.channels == 1 || s.bitsPerSample == 8)))
    return WaveFormatEx::Pcm(16, s.samplesPerSec, 2);
  return s;
}

bool AudioMixer::UpdateVoiceFormat(AudioChannel& c) {
  WaveFormatEx need = NeededVoiceFormat(c);
  if (c.voice && need.channels == c.voiceFormat.channels && need.bitsPerSample == c.voiceFormat.bitsPerSample)
    return true;
  uint32_t volume = c.voice ? softMixer_->GetVolume(c.voice) : softMixer_->GetVolume(0);
  const uintptr_t old = c.voice;
  c.voice = softMixer_->OpenVoice(need);
  if (!c.voice) {
    if (old) softMixer_->CloseVoice(old);
    return false;
  }
  softMixer_->SetVolume(c.voice, volume);
  c.voiceFormat = need;
  // A new voice plays at its format's rate: the channel's rate goes on.
  ApplyRate(c);
  // What the old voice still held goes on in the new one, from the sample
  // the old one reached: closed with it, an effect switched on or off
  // during play would skip the lead queued ahead (some 50 ms and more).
  if (old) {
    softMixer_->HandOver(old, c.voice);
    softMixer_->CloseVoice(old);
  }
  return true;
}

void AudioMixer::HoldVoices(AudioChannel& c, bool hold) {
  if (c.voice) softMixer_->PauseVoice(c.voice, hold);
  if (c.echo) softMixer_->PauseVoice(c.echo->voice(), hold);
}

void AudioMixer::ApplyRate(AudioChannel& c) {
  // The exact ratio, as a fraction of hertz: in whole hertz, 11,025 Hz at
  // 0.51 would play 5,622 Hz for 5,622.75, and the sound (and the picture
  // following its clock) would fall 8 ms a minute behind.
  uint64_t num = uint64_t{c.ratePerMille} * c.sourceFormat.samplesPerSec;
  uint64_t den = 1000;
  const uint64_t common = std::gcd(num, den);
  num /= common;
  den /= common;
  if (c.voice) softMixer_->SetSampleRate(c.voice, uint32_t(num), uint32_t(den));
  if (c.echo) c.echo->SetSampleRate(uint32_t(num), uint32_t(den));
}

double AudioMixer::ClipSpeed(uint32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (channel >= kChannels || !ch_[channel].voice) return 1.0;
  const AudioChannel& c = ch_[channel];
  const double tempo = c.tempo ? c.tempo->Speed() : 1.0;
  return c.ratePerMille / 1000.0 * tempo;
}

int64_t AudioMixer::PastEndMs(uint32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (channel >= kChannels || !ch_[channel].voice) return 0;
  const int64_t endedAt = ch_[channel].endedAtUs;
  return endedAt < 0 ? 0 : (mixedUs_ - endedAt) / 1000;
}

int AudioMixer::LoadChannel(uint32_t channel, const ov::String& path, uint32_t startMark, uint32_t endMark,
                            float tempo) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Load(channel, path, startMark, endMark, tempo);
}

int AudioMixer::Load(uint32_t channel, const ov::String& path, uint32_t startMark, uint32_t endMark, float tempo) {
  if (channel >= kChannels) return 0;
  if (!(tempo >= 0.0f) || tempo > kMaxTempo) return 0;
  AudioChannel& c = ch_[channel];
  if (c.voice || c.source) CloseLocked(c);
  std::unique_ptr<media::DecoderSource> source = media::OpenAudioSource(path);
  if (!source) return 0;
  media::MediaFormat f;
  if (!source->GetFormat(&f) || f.sampleRate == 0 || (f.channels != 1 && f.channels != 2) ||
      (f.bitsPerSample != 8 && f.bitsPerSample != 16))
    return 0;
  source->startMark = startMark;
  source->endMark = endMark;
  source->Seek(startMark);
  c.sourceFormat = WaveFormatEx::Pcm(f.bitsPerSample, f.sampleRate, f.channels);
  c.tempo.reset();
  if (f.bitsPerSample != 8 && tempo != 0.0f) {
    auto stage = std::make_unique<TempoStage>();
    if (!stage->Enable(c.sourceFormat, tempo)) return 0;
    c.tempo = std::move(stage);
  }
  c.voice = 0;
  c.ratePerMille = 1000;
  c.endedAtUs = -1;
  if (!UpdateVoiceFormat(c)) {
    c.tempo.reset();
    return 0;
  }
  softMixer_->SetVolume(c.voice, softMixer_->GetVolume(0));
  c.source = std::move(source);
  c.position = -1;
  c.bytesPerSecond = c.sourceFormat.avgBytesPerSec;
  c.loop = c.keepWhenDone = c.playing = c.sourceEnded = false;
  c.passEnd = -1;
  ForgetPasses(c);
  c.loopSamples = 0;
  return 1;
}

void AudioMixer::CloseLocked(AudioChannel& c) {
  // What the reads met before the close (damage stepped over in a sound
  // that plays on) is said as at the end of its reads.
  NoteStopReason(c);
  c.source.reset();
  if (c.voice && softMixer_->CloseVoice(c.voice) == MMSYSERR_NOERROR) {
    c.voice = 0;
    c.bytesPerSecond = 0;
  }
  c.echo.reset();
  c.chorus.reset();
  c.reverb.reset();
  c.tempo.reset();
  c.position = -1;
  c.ratePerMille = 1000;
  c.playing = c.loop = c.keepWhenDone = c.sourceEnded = false;
  c.passEnd = -1;
  c.endedAtUs = -1;
  ForgetPasses(c);
  c.loopSamples = -1;
}

int AudioMixer::CloseChannel(uint32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (channel >= kChannels) return 0;
  CloseLocked(ch_[channel]);
  return 1;
}

int64_t AudioMixer::GetVoicePosition(uint32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (channel >= kChannels) return -1;
  AudioChannel& c = ch_[channel];
  if (!c.voice || c.position < 0) return c.position;
  if (c.bytesPerSecond == 0 || c.voiceFormat.avgBytesPerSec == 0) {
    return std::max<int64_t>(c.readEnd - softMixer_->QueuedMs(c.voice), 0);
  }
  if (c.tempo) {
    // The stretched sound heard so far, at the speed: what the tempo change
    // holds back and what the voice still holds are not heard yet.
    const int64_t heardBytes = int64_t(c.stretchedBytes) - int64_t(softMixer_->QueuedBytes(c.voice));
    const double speed = c.tempo->Speed();
    const double heardUs = double(heardBytes) * 1e6 / c.voiceFormat.avgBytesPerSec * speed;
    return std::max<int64_t>((c.fedFromUs + int64_t(heardUs) + 500) / 1000, 0);
  }
  // In microseconds from what was read and what the voice still holds, then
  // rounded: in whole milliseconds each term loses up to one, and a picture
  // following this time would show a frame due exactly now a frame late.
  const int64_t fedUs = c.fedFromUs + int64_t(c.fedBytes * 1000000 / c.bytesPerSecond);
  const int64_t queuedUs = int64_t(softMixer_->QueuedBytes(c.voice) * 1000000 / c.voiceFormat.avgBytesPerSec);
  return std::max<int64_t>((fedUs - queuedUs + 500) / 1000, 0);
}

void AudioMixer::Restart(AudioChannel& c, bool keepTempo) {
  if (!c.source) return;
  RewindToStartMark(c);
  c.position = -1;
  c.sourceEnded = false;
  ForgetPasses(c);
  c.loopSamples = 0;
  // A loop goes on into the clip's start without a break: the tempo
  // processor keeps what it holds and takes the start as more input.
  if (c.tempo && !keepTempo) c.tempo->Reset();
}

void AudioMixer::SetPassEnd(uint32_t channel, int64_t ticks) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (channel < kChannels) ch_[channel].passEnd = ticks > 0 ? ticks : -1;
}

uint64_t AudioMixer::LoopPassSamples(const AudioChannel& c, int64_t* carry) const {
  if (!c.loop || c.passEnd > 0 || c.loopSamples < 0 || !c.source) return 0;
  const uint32_t start = c.source->startMark, end = c.source->endMark;
  if (end <= start) return 0;
  // The marks' time in thousandths of a sample: whole samples and the
  // fraction, which the carry (in 1/10,000,000 of a sample) adds up pass
  // after pass and rounds to the nearest.
  const uint64_t thousandths = uint64_t{end - start} * c.sourceFormat.samplesPerSec;
  const int64_t fraction = int64_t(thousandths % 1000) * (kTicksPerSecond / 1000) + c.passCarry;
  const uint64_t samples = thousandths / 1000 + uint64_t(fraction / kTicksPerSecond);
  *carry = fraction % kTicksPerSecond;
  return samples;
}

uint64_t AudioMixer::PassEndSample(const AudioChannel& c) const {
  if (c.passEnd <= 0 || !c.source) return 0;
  const int64_t rate = c.sourceFormat.samplesPerSec;
  const uint64_t end = uint64_t((c.passEnd * rate + c.passCarry) / kTicksPerSecond);
  return end > StartMarkSample(c) ? end : 0;
}

void AudioMixer::BeginPass(AudioChannel& c) {
  // What this pass's end left of a sample goes to the next pass's end.
  const int64_t end = int64_t(PassEndSample(c));
  c.passCarry = c.passEnd * int64_t(c.sourceFormat.samplesPerSec) + c.passCarry - end * kTicksPerSecond;
  RewindToStartMark(c);
  c.clipSample = StartMarkSample(c);
  c.sourceEnded = false;
  // The fed time is not reset: it runs on past the end, as the picture's
  // clock does until the picture restarts its pass and says so.
  c.passLengthUs = c.passEnd / 10 - int64_t(c.source->startMark) * 1000;
  ++c.wraps;
}

void AudioMixer::RemoveInner(AudioChannel& c) {
  c.chorus.reset();
  c.reverb.reset();
  UpdateVoiceFormat(c);
}

int AudioMixer::ApplyAction(const EngineCommand& cmd, int replaying) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  switch (cmd.type) {
    case CMD_NOP:
    case CMD_ACK:
      return 1;
    case CMD_MASTER_VOLUME:
      softMixer_->SetVolume(0, static_cast<uint32_t>(cmd.param1));
      return 1;
    default:
      break;
  }
  if (cmd.channel >= kChannels) return 0;
  AudioChannel& c = ch_[cmd.channel];
  switch (cmd.type) {
    case CMD_LOAD: {
      // The tempo is a per-mille speed; its fraction is kept whichever file
      // is opened (the cache holds the clip at its own speed).
      if (cmd.param4 < 0) return 0;
      float tempo = static_cast<float>(cmd.param4) * 0.001f;
      if (replaying && !cmd.altPath.IsEmpty()) return Load(cmd.channel, cmd.altPath, 0, 0, tempo);
      return Load(cmd.channel, cmd.path, static_cast<uint32_t>(cmd.param2), static_cast<uint32_t>(cmd.param3),
                  tempo);
    }
    case CMD_STOP:
      CloseLocked(c);
      return 1;
    case CMD_SET_LOOP:
      c.loop = cmd.flag == 0;
      return 1;
    case CMD_PLAY:
      if (c.voice) {
        c.playing = true;
        if (cmd.param1 == 1) c.keepWhenDone = true;
        HoldVoices(c, false);
      }
      return 1;
    case CMD_PAUSE:
      // The voices hold what they have queued where they stand: played out
      // meanwhile, the sound would run on past the pause by its lead, and
      // resume that much ahead of where it paused.
      if (c.voice) {
        c.playing = false;
        HoldVoices(c, true);
      }
      return 1;
    case CMD_RESTART:
      if (c.source && c.wraps > 0) {
        // The sound began this pass on its own at the picture's end; the
        // picture follows now, and the time reported is the new pass's.
        if (--c.wraps == 0 && !c.tempo) {
          // Counted from the pass's start again: exact, where moving the
          // time back by a pass in microseconds would lose a little each
          // pass. (A tempo channel counts what it has stretched, which
          // runs on across the pass's start.)
          const uint64_t start = StartMarkSample(c);
          c.fedFromUs = int64_t(c.source->startMark) * 1000;
          c.fedBytes = (c.clipSample > start ? c.clipSample - start : 0) * c.sourceFormat.blockAlign;
        } else {
          c.fedFromUs -= c.passLengthUs;
        }
        c.playing = true;
        HoldVoices(c, false);
      } else if (c.source) {
        Restart(c, false);
        // A looped picture restarts its linked sound at a mix frame, which
        // may lie `param1` ms after the clip's end where the pass began:
        // the sound starts that far in, so that each pass keeps the
        // clip's length.
        if (cmd.param1 > 0) {
          c.source->Seek(c.source->startMark + uint32_t(cmd.param1));
          c.loopSamples = -1;
        }
        c.playing = true;
        HoldVoices(c, false);
      }
      return 1;
    case CMD_SEEK:
      if (c.source) {
        c.position = -1;
        c.sourceEnded = false;
        ForgetPasses(c);
        if (cmd.param1 >= 0) c.source->Seek(static_cast<uint32_t>(cmd.param1));
        // A pass begun elsewhere than at the start mark ends at the mark,
        // where the source ends it.
        c.loopSamples = cmd.param1 < 0 || uint32_t(cmd.param1) == c.source->startMark ? 0 : -1;
        if (c.tempo) c.tempo->Reset();
      }
      return 1;
    case CMD_SET_MARKS:
      if (c.source) {
        c.source->startMark = static_cast<uint32_t>(std::max(cmd.param2, 0));
        c.source->endMark = static_cast<uint32_t>(std::max(cmd.param3, 0));
        c.source->Seek(c.source->startMark);
        c.position = -1;
        c.sourceEnded = false;
        ForgetPasses(c);
        c.loopSamples = 0;
        if (c.tempo) c.tempo->Reset();
      }
      return 1;
    case CMD_VOLUME:
      if (c.voice) {
        softMixer_->SetVolume(c.voice, static_cast<uint32_t>(cmd.param1));
        if (c.echo) c.echo->SetChannelVolume(static_cast<uint32_t>(cmd.param1));
      }
      return 1;
    case CMD_ECHO:
      if (cmd.flag) {
        c.echo.reset();
        return 1;
      }
      // An effect on an empty channel changes nothing, as a volume does; it
      // is not refused, so a render that meets one goes on.
      if (!c.voice) return 1;
      RemoveInner(c);
      {
        auto echo = std::make_unique<EchoEffect>();
        if (!echo->Open(softMixer_.get(), c.voiceFormat, softMixer_->GetVolume(c.voice), cmd.param1)) return 0;
        c.echo = std::move(echo);
      }
      // The echo repeats the channel at the channel's rate.
      ApplyRate(c);
      return 1;
    case CMD_CHORUS:
      RemoveInner(c);
      if (cmd.flag || !c.voice) return 1;
      c.echo.reset();
      {
        auto chorus = std::make_unique<ChorusEffect>();
        if (!chorus->Build(c.sourceFormat, cmd.param1)) return 0;
        c.chorus = std::move(chorus);
      }
      return UpdateVoiceFormat(c) ? 1 : 0;
    case CMD_REVERB:
      RemoveInner(c);
      if (cmd.flag || !c.voice) return 1;
      c.echo.reset();
      {
        auto reverb = std::make_unique<ReverbEffect>();
        if (!reverb->Build(c.sourceFormat, cmd.param1, cmd.param2, cmd.param3, cmd.param4)) return 0;
        c.reverb = std::move(reverb);
      }
      return UpdateVoiceFormat(c) ? 1 : 0;
    case CMD_SET_RATE: {
      if (!c.voice) return 1;
      // A rate of 0 or below would leave a voice that never advances.
      if (cmd.param1 <= 0) return 0;
      const uint64_t milliHz = uint64_t{static_cast<uint32_t>(cmd.param1)} * c.sourceFormat.samplesPerSec;
      if (milliHz < 1000 || milliHz / 1000 > WaveStream::kMaxSampleRate) return 0;
      c.ratePerMille = static_cast<uint32_t>(cmd.param1);
      ApplyRate(c);
      return 1;
    }
    default:
      return 0;
  }
}

void AudioMixer::QueueBlock(AudioChannel& c, const uint8_t* data, uint32_t bytes) {
  softMixer_->WriteVoice(c.voice, data, bytes);
  if (c.echo) c.echo->Queue(data, bytes);
}

void AudioMixer::FeedBlock(AudioChannel& c, const uint8_t* data, uint32_t bytes) {
  if (c.chorus) {
    c.chorus->Feed(data, bytes, &effectOut_);
    QueueBlock(c, effectOut_.data(), static_cast<uint32_t>(effectOut_.size()));
  } else if (c.reverb) {
    c.reverb->Feed(data, bytes, &effectOut_);
    QueueBlock(c, effectOut_.data(), static_cast<uint32_t>(effectOut_.size()));
  } else {
    QueueBlock(c, data, bytes);
  }
}

void AudioMixer::NoteStopReason(const AudioChannel& c) {
  if (!c.source) return;
  const ov::String why = c.source->Problem();
  if (why.IsEmpty()) return;
  const ov::String line = c.source->path + u": " + why;
  if (std::find(stopReasons_.begin(), stopReasons_.end(), line) == stopReasons_.end()) stopReasons_.push_back(line);
}

std::vector<ov::String> AudioMixer::TakeStopReasons() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const AudioChannel& c : ch_) NoteStopReason(c);
  return std::exchange(stopReasons_, {});
}

void AudioMixer::FillChannel(AudioChannel& c, uint32_t want) {
  bool restarted = false;
  std::vector<uint8_t> stretched;
  const uint32_t align = std::max<uint32_t>(c.sourceFormat.blockAlign, 1);
  while (want > 0 && c.source) {
    // A looped picture's sound ends its pass at the picture's end: cut
    // there, or padded with silence up to it, and the next pass follows
    // in the same feed, so that it starts on the pass's own sample whatever
    // mix frame the picture notices the end at.
    const uint64_t passEnd = PassEndSample(c);
    if (passEnd != 0 && c.position >= 0 && c.clipSample >= passEnd) {
      if (c.tempo) {
        const uint32_t done = EndTempoPass(c, &stretched);
        want = done >= want ? 0 : want - done;
      }
      BeginPass(c);
      continue;
    }
    // A sound looped alone ends its pass on the sample where the marks'
    // exact time runs out, counted from the loop's start: the source's own
    // cut falls on a whole sample, and each pass would keep its fraction.
    int64_t nextCarry = 0;
    const uint64_t loopLength = LoopPassSamples(c, &nextCarry);
    if (loopLength != 0 && uint64_t(c.loopSamples) >= loopLength) {
      if (c.tempo) {
        // The stretched pass ends where the samples fed since the loop's
        // start add up to at the speed, and the next is laid out afresh
        // from its own first sample: carried on through the jump to the
        // start mark, the stretcher would move each pass by up to a
        // segment. The fed counts run on, so no pass rounds on its own.
        const uint32_t done = EndTempoPass(c, &stretched);
        want = done >= want ? 0 : want - done;
        RewindToStartMark(c);
        c.clipSample = StartMarkSample(c);
        c.sourceEnded = false;
        c.loopSamples = 0;
      } else {
        Restart(c, true);
      }
      c.passCarry = nextCarry;
      continue;
    }
    uint32_t ask = want;
    if (c.tempo) {
      ask = c.tempo->NeededBytes();
      if (ask == 0) ask = 2 * c.sourceFormat.blockAlign;
      if (c.sourceEnded) break;
    }
    uint32_t bytes = 0, timeMs = 0;
    std::unique_ptr<uint8_t[]> block = c.source->ReadAudio(ask, &bytes, &timeMs);
    if (!block || bytes == 0) {
      // A sound cut short (a file cut short, a block its decoder rejects)
      // says why, once.
      NoteStopReason(c);
    }
    if ((!block || bytes == 0) && passEnd != 0 && c.position >= 0) {
      // The sound is shorter than the picture: silence to the pass's end
      // (no more than this fill asks for; the next fill goes on).
      const uint64_t pad = std::min<uint64_t>(passEnd - c.clipSample, (ask + align - 1) / align);
      std::vector<uint8_t> zeros(size_t(pad) * align, c.sourceFormat.bitsPerSample == 8 ? 0x80 : 0);
      c.clipSample += pad;
      c.fedBytes += zeros.size();
      if (c.sourceFormat.samplesPerSec) c.readEnd = int64_t(c.clipSample * 1000 / c.sourceFormat.samplesPerSec);
      const uint32_t done = QueueSource(c, zeros.data(), static_cast<uint32_t>(zeros.size()), &stretched);
      want = done >= want ? 0 : want - done;
      continue;
    }
    if (!block || bytes == 0) {
      if (c.loop && !restarted) {
        // One restart per fill: a clip that gives nothing even from its
        // start would otherwise spin here.
        Restart(c, true);
        restarted = true;
        continue;
      }
      if (c.tempo && !c.loop) {
        // Pad the processor's last wish with silence so the stretched tail
        // comes out, once.
        uint32_t pad = c.tempo->NeededBytes();
        if (pad) {
          std::vector<uint8_t> zeros(pad, 0);
          stretched.clear();
          c.tempo->Push(zeros.data(), pad, &stretched);
          if (!stretched.empty()) QueueBlock(c, stretched.data(), static_cast<uint32_t>(stretched.size()));
        }
        c.sourceEnded = true;
      }
      break;
    }
    restarted = false;
    if (c.position < 0) {
      c.fedFromUs = int64_t(timeMs) * 1000;
      c.fedBytes = 0;
      c.stretchedBytes = 0;
      c.clipSample = uint64_t{timeMs} * c.sourceFormat.samplesPerSec / 1000;
    }
    // The part past the pass's end belongs to no pass: the next one starts
    // from the start mark.
    if (passEnd != 0 && c.clipSample + bytes / align > passEnd) {
      bytes = static_cast<uint32_t>(passEnd > c.clipSample ? (passEnd - c.clipSample) * align : 0);
    } else if (loopLength != 0 && uint64_t(c.loopSamples) + bytes / align > loopLength) {
      bytes = static_cast<uint32_t>((loopLength - uint64_t(c.loopSamples)) * align);
    }
    c.position = timeMs;
    c.fedBytes += bytes;
    c.clipSample += bytes / align;
    if (c.loopSamples >= 0) c.loopSamples += bytes / align;
    // The block's time is rounded down to the millisecond; its length,
    // rounded up, puts the end of the clip's last block at or past the
    // clip's end, which a linked picture following the heard position must
    // reach to end (and loop) with its sound.
    c.readEnd = timeMs + (c.bytesPerSecond ? (uint64_t{bytes} * 1000 + c.bytesPerSecond - 1) / c.bytesPerSecond : 0);
    if (bytes == 0) continue;
    const uint32_t done = QueueSource(c, block.get(), bytes, &stretched);
    want = done >= want ? 0 : want - done;
  }
}

uint32_t AudioMixer::QueueSource(AudioChannel& c, const uint8_t* data, uint32_t bytes,
                                 std::vector<uint8_t>* stretched) {
  if (!c.tempo) {
    FeedBlock(c, data, bytes);
    return bytes;
  }
  stretched->clear();
  c.tempo->Push(data, bytes, stretched);
  return QueueStretched(c, *stretched);
}

uint32_t AudioMixer::EndTempoPass(AudioChannel& c, std::vector<uint8_t>* stretched) {
  // Every source sample fed since `fedFromUs` lasts 1 / speed once
  // stretched: the pass's stretched sound ends on the sample where they add
  // up to, to the nearest, and the next pass starts there from its own first
  // sample. Carried on through the pass's start, the tempo change would lay
  // the next pass out on segments cut where the passes before left them,
  // which shifts its sound by up to a segment against its due time.
  const uint64_t fed = c.fedBytes / std::max<uint32_t>(c.sourceFormat.blockAlign, 1);
  const auto due = uint64_t(std::llround(double(fed) / c.tempo->Speed()));
  const uint64_t have = c.stretchedBytes / TempoStage::kFrameBytes;
  stretched->clear();
  c.tempo->Finish(due > have ? due - have : 0, stretched);
  return QueueStretched(c, *stretched);
}

uint32_t AudioMixer::QueueStretched(AudioChannel& c, const std::vector<uint8_t>& stretched) {
  if (!stretched.empty()) QueueBlock(c, stretched.data(), static_cast<uint32_t>(stretched.size()));
  c.stretchedBytes += stretched.size();
  // A tempo channel counts what reached its voice, in the source's bytes
  // (the voice is stereo, a mono source's bytes are half as many): the
  // processor holds back input until it can cut whole segments.
  if (c.voiceFormat.avgBytesPerSec == 0) return 0;
  return static_cast<uint32_t>(uint64_t(stretched.size()) * c.bytesPerSecond / c.voiceFormat.avgBytesPerSec);
}

int AudioMixer::Pull(uint8_t* buffer, uint32_t bytes, uint32_t* outBytes) {
  if (outBytes) *outBytes = 0;
  if (outBytesPerSecond_ == 0 || !buffer) return 1;
  uint32_t ms = static_cast<uint32_t>(uint64_t{bytes} * 1000 / outBytesPerSecond_);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t need = ms + 1;
  const auto blockUs = int64_t(uint64_t{bytes} * 1000000 / outBytesPerSecond_);
  for (AudioChannel& c : ch_) {
    if (!c.voice || !c.playing) continue;
    const uint64_t perMs = c.bytesPerSecond / 1000;
    // What the voice holds lasts its queued time (in its own format's
    // milliseconds) divided by its rate: a voice at 1.25 plays 1.25 ms of
    // it each millisecond of output. Counted in source time, a voice faster
    // than 1 would be filled too late and run dry inside a block. The
    // count is rounded down, so the voice is filled unless it surely holds
    // the block and a millisecond more.
    const uint64_t queued = uint64_t{softMixer_->QueuedMs(c.voice)} * 1000 / c.ratePerMille;
    if (queued <= need && perMs) {
      // The block, the millisecond and the lead, in output time, are that
      // times the rate in the voice's own time.
      const uint64_t wantMs = ((need - queued + kLeadMs) * c.ratePerMille + 999) / 1000;
      FillChannel(c, static_cast<uint32_t>(std::min<uint64_t>(wantMs * perMs, UINT32_MAX)));
    }
    // The part of the block the voice's sound fills, in output time: the
    // rest is silence after the sound's end.
    const uint64_t heldBytes = softMixer_->QueuedBytes(c.voice);
    const uint32_t voiceBytesPerSec = c.voiceFormat.avgBytesPerSec;
    if (voiceBytesPerSec != 0) {
      const auto heldUs = int64_t(heldBytes * 1000000 / voiceBytesPerSec * 1000 / c.ratePerMille);
      if (heldUs >= blockUs) c.endedAtUs = -1;
      else if (c.endedAtUs < 0) c.endedAtUs = mixedUs_ + heldUs;
    }
    bool empty = heldBytes == 0 && (!c.echo || softMixer_->QueuedBytes(c.echo->voice()) == 0);
    if (empty) {
      if (c.keepWhenDone)
        c.playing = false;
      else
        CloseLocked(c);
    }
  }
  uint32_t produced = softMixer_->Render(buffer, bytes);
  mixedUs_ += blockUs;
  if (outBytes) *outBytes = produced;
  return 1;
}

}  // namespace engine
