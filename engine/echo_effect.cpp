/*
 * Opens and feeds an echo voice. Open checks the delay, opens a voice on the mixer and derives the
 * frame size and bytes per millisecond from the format. Queue writes each block, first padding
 * with silence when the voice's queued time has fallen more than 25 ms short of the delay. Volume,
 * rate and queue queries reach the mixer only while a voice is open.
 */
#include "engine/echo_effect.h"

#include <memory>

namespace engine {

bool EchoEffect::Open(SoftMixer* mixer, const WaveFormatEx& format, uint32_t channelVolume, int32_t delayMs) {
  // Releases any voice from an earlier Open before reopening.
  Close();
  if (delayMs < 0 || delayMs > kMaxDelayMs) return false;
  voice_ = mixer->OpenVoice(format);
  if (!voice_) return false;
  mixer_ = mixer;
  delayMs_ = delayMs;
  bits_ = format.bitsPerSample;
  frameBytes_ = format.bitsPerSample / 8u * format.channels;
  // For 16-bit stereo at 44100 Hz: frameBytes_ is 2 * 2 = 4, and bytesPerMs_ is 4 * 44100 / 1000 =
  // 176.
  bytesPerMs_ = frameBytes_ * format.samplesPerSec / 1000;
  SetChannelVolume(channelVolume);
  return true;
}

void EchoEffect::Close() {
  if (voice_) mixer_->CloseVoice(voice_);
  voice_ = 0;
}

void EchoEffect::SetChannelVolume(uint32_t word) {
  // Scales by 3/4 in 64 bits so that a large word cannot overflow: 40000 becomes 30000.
  if (voice_) mixer_->SetVolume(voice_, static_cast<uint32_t>(uint64_t{word} * 3 / 4));
}

void EchoEffect::SetSampleRate(uint32_t rate, uint32_t divisor) {
  if (voice_) mixer_->SetSampleRate(voice_, rate, divisor);
}

uint32_t EchoEffect::QueuedMs() const { return voice_ ? mixer_->QueuedMs(voice_) : 0; }

void EchoEffect::Queue(const uint8_t* data, uint32_t bytes) {
  if (!voice_) return;
  uint32_t queued = QueuedMs();
  // Pad only when the lag has shrunk by more than 25 ms: small gaps are the
  // rounding of whole blocks, not a lost delay.
  if (delayMs_ > static_cast<int32_t>(queued) && static_cast<uint32_t>(delayMs_) - queued > 25) {
    uint32_t pad = (static_cast<uint32_t>(delayMs_) - queued) * bytesPerMs_;
    // Rounds down to whole frames: a 300 ms delay with 200 ms queued gives 100 * 176 = 17600
    // bytes, already a multiple of 4.
    pad -= pad % frameBytes_;
    if (pad) {
      mixer_->WriteVoice(voice_, SilenceBlock(pad, bits_), pad);
    }
  }
  mixer_->WriteVoice(voice_, data, bytes);
}

}  // namespace engine
