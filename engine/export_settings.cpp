/*
 * Turns the packed user option words into ExportSettings and estimates a file's bytes per second
 * from those settings. MakeExportSettings settles the codec ids first, because the sound codec's
 * encoder supplies the fixed sample rate, channel count and default bit rate used afterwards.
 * ExportByteRate adds up each present stream's rate through the same codec lookups.
 */
#include "engine/export_settings.h"

namespace engine {

ExportSettings MakeExportSettings(const OutputOptions& options, int renderTarget, bool keepVideo, bool hasVideo) {
  ExportSettings s;
  const bool mms = renderTarget == kRenderTargetMms;
  // With kCodecDefaults (0xFFFF) both bytes read 255, and the next two lines replace them with the
  // render target's codecs.
  s.videoCodec = options.codec & 0xFF;
  s.audioCodec = (options.codec >> 8) & 0xFF;
  if (s.videoCodec == kCodecDefault) s.videoCodec = mms ? kVideoCodecH263 : kVideoCodecMpeg4;
  if (s.audioCodec == kCodecDefault) s.audioCodec = mms ? kAudioCodecAmr : kAudioCodecAac;
  // An encoder that takes one sample rate or channel count gets it; an
  // unknown sound id is taken as one that takes any.
  const dshow::Codec* sound = SoundCodecOf(s);
  const dshow::EncoderObject* encoder = sound ? &dshow::EncoderOf(*sound) : nullptr;
  const uint32_t only_rate = encoder ? encoder->sample_rate : 0, only_channels = encoder ? encoder->channels : 0;

  // Bit 0 is the mono flag, so it is masked off the rate: an audioRate of 22051 gives 22050 Hz
  // and, unless the encoder fixes the channel count, one channel.
  s.sampleRate = options.audioRate & 0xFFFE;
  if (s.sampleRate == 0) s.sampleRate = only_rate != 0 ? only_rate : 22050;
  s.bitsPerSample = 16;
  s.channels = only_channels != 0 ? only_channels : (options.audioRate & 1) ? 1 : 2;

  s.fps = options.fps == 0 ? 10 : options.fps;
  // A dimension of 176 << 16 | 144 gives 176 x 144.
  s.width = options.dimension >> 16;
  s.height = options.dimension & 0xFFFF;
  if (s.width == 0) s.width = 176;
  if (s.height == 0) s.height = 144;

  const uint32_t video_kbps = options.bps & 0xFFFF;
  const uint32_t audio_kbps = options.bps >> 16;
  const dshow::Codec* video = VideoCodecOf(s);
  // For a quality-rated codec, videoBitrate holds a WMV quality, not bits a second.
  if (video && video->rate == dshow::RateRule::kQuality) s.videoBitrate = WmvQualityFor(video_kbps);
  else s.videoBitrate = video_kbps != 0 ? video_kbps * 1000 : video ? dshow::EncoderOf(*video).default_rate : 128000;
  if (audio_kbps == 0) s.audioBitrate = encoder ? encoder->default_rate : 96000;
  else s.audioBitrate = audio_kbps * 1000;

  // Type bits: 1 no sound, 2 no picture.
  if (options.type & 1) s.audioCodec = kCodecNone;
  if (options.type & 2) s.videoCodec = kCodecNone;
  if (!keepVideo && !hasVideo) s.videoCodec = kCodecNone;
  return s;
}

uint32_t WmvQualityFor(uint32_t kbps) {
  constexpr uint32_t kLeast = 40, kHighKbps = 384;
  if (kbps == 0 || kbps >= kHighKbps) return kWmvBestQuality;
  // Example: 64 kbit/s gives 40 + 60 * 64 / 384 = 50, in integer division.
  return kLeast + (kWmvBestQuality - kLeast) * kbps / kHighKbps;
}

const dshow::Codec* VideoCodecOf(const ExportSettings& s) {
  return dshow::FindCodec(dshow::StreamKind::kVideo, s.videoCodec);
}

const dshow::Codec* SoundCodecOf(const ExportSettings& s) {
  return dshow::FindCodec(dshow::StreamKind::kSound, s.audioCodec);
}

namespace {

// Bytes a second of one stream asked `bit_rate` (a sound of `channels`).
uint64_t StreamByteRate(const dshow::Codec* codec, uint32_t bit_rate, uint32_t channels, const ExportSettings& s) {
  // A size limit holds only when the rate the file will really have counts.
  if (!codec) return bit_rate / 8;
  switch (codec->rate) {
    // Example: 22050 Hz, 16 bits, 2 channels gives 88200 bytes a second.
    case dshow::RateRule::kPcm: return uint64_t(s.sampleRate) * s.bitsPerSample * s.channels / 8;
    case dshow::RateRule::kQuality: return dshow::kQualityByteRate;
    default: return dshow::GivenBitRate(codec->rate, bit_rate, channels) / 8;
  }
}

}  // namespace

uint32_t ExportByteRate(const ExportSettings& s) {
  uint64_t rate = 0;
  if (s.audioCodec != kCodecNone) rate += StreamByteRate(SoundCodecOf(s), s.audioBitrate, s.channels, s);
  if (s.videoCodec != kCodecNone) rate += StreamByteRate(VideoCodecOf(s), s.videoBitrate, 0, s);
  // The streams are summed in 64 bits and clamped to the largest uint32_t.
  return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

}  // namespace engine
