#include "media/aac_decoder_source.h"

#include <algorithm>
#include <cstring>

#include "media/adts_reader.h"
#include "media/mp4_reader.h"

namespace media {

namespace {
constexpr uint32_t kSamplesPerBlock = 1024;
}  // namespace

AacDecoderSource::AacDecoderSource(std::unique_ptr<MediaReader> reader) : reader_(std::move(reader)) {}

AacDecoderSource::~AacDecoderSource() {
  reader_.reset();
  if (decoder_) heaac::gDestroyHeAacDecoder(decoder_);
}

bool AacDecoderSource::Open(const ov::String& p, uint32_t) {
  own_path_ = p;
  if (!reader_) return false;
  // Every negative result is a failure: creation answers -2.
  if (heaac::gCreateHeAacDecoder(&decoder_) < 0) {
    decoder_ = nullptr;
    return false;
  }
  cursor_ = reader_->OpenTrack(reader_->GetAudioTrack());
  info_ = heaac::AacStreamInfo{};
  int32_t result = -1;
  if (reader_->kind == MediaReader::kMp4) {
    // A track without a sample would play as silence: refused, saying why.
    const ov::String empty = static_cast<Mp4Reader*>(reader_.get())->SoundTrackProblem(reader_->GetAudioTrack());
    if (!empty.IsEmpty()) {
      NoteProblem(empty);
      return false;
    }
    uint32_t bytes = 0;
    std::unique_ptr<uint8_t[]> config = static_cast<Mp4Reader*>(reader_.get())->GetDecoderConfig(false, &bytes);
    if (!config) return false;
    int32_t length = static_cast<int32_t>(bytes);
    result = heaac::gGetAacStreamInfo(config.get(), &length, &info_, 0, nullptr, 0);
  } else if (reader_->kind == MediaReader::kAdts) {
    uint32_t bytes = 0;
    std::unique_ptr<uint8_t[]> frame = static_cast<AdtsReader*>(reader_.get())->GetDecoderConfig(&bytes);
    if (!frame) return false;
    int32_t length = static_cast<int32_t>(bytes);
    result = heaac::gGetAacStreamInfo(frame.get(), &length, &info_, 2, nullptr, 0);
  } else {
    return false;
  }
  if (result != 0) return false;
  if (heaac::gConfigureHeAacDecoder(decoder_, &info_) < 0) return false;
  time_ms_ = 0;
  if (reader_->kind == MediaReader::kMp4) {
    const Mp4Track* track = static_cast<Mp4Reader*>(reader_.get())->track(reader_->GetAudioTrack());
    if (track) {
      present_from_ = track->lead_in;
      silence_at_ = 0;
      silence_left_ = Mp4Reader::Rescale(track->delay, info_.outputSampleRate, track->timescale);
    }
  }
  return true;
}

bool AacDecoderSource::GetFormat(MediaFormat* out) {
  out->sampleRate = info_.outputSampleRate;
  out->bitsPerSample = 16;
  out->channels = info_.channels;
  out->frameDurationMs = 0;
  out->height = 0;
  out->width = 0;
  return true;
}

bool AacDecoderSource::Seek(uint32_t timeMs) {
  if (!reader_) return false;
  seek_target_ms_ = timeMs;
  ClearStop();
  // The rest of the current sample belongs to the old position.
  sample_.reset();
  blocks_left_ = 0;
  adts_next_ = kNoFrameYet;
  if (reader_->kind == MediaReader::kMp4) {
    // The decoder starts afresh one sample before the target's: a block's
    // first half is overlapped with the one before it, so without that
    // sample (or with the old position's) the start would be lost.
    if (decoder_) heaac::gConfigureHeAacDecoder(decoder_, &info_);
    auto* mp4 = static_cast<Mp4Reader*>(reader_.get());
    silence_left_ = 0;
    const Mp4Track* track = cursor_ ? mp4->track(static_cast<const Mp4Cursor*>(cursor_.get())->track) : nullptr;
    if (track) {
      present_from_ = mp4->MediaTimeAt(*track, timeMs);
      // A track delayed by an empty edit starts with that much silence.
      const uint64_t rate = info_.outputSampleRate;
      const uint64_t delay = Mp4Reader::Rescale(track->delay, rate, track->timescale);
      silence_at_ = Mp4Reader::Rescale(timeMs, rate, 1000);
      silence_left_ = delay > silence_at_ ? delay - silence_at_ : 0;
    }
    return mp4->SeekWithPreroll(cursor_.get(), timeMs, 1);
  }
  // The ADTS reader counts core samples (1024 per frame): with SBR the
  // output rate is twice the core rate, which times must not follow.
  const int64_t target = static_cast<int64_t>(timeMs) * info_.coreSampleRate / 1000;
  if (decoder_) heaac::gConfigureHeAacDecoder(decoder_, &info_);
  return reader_->Seek(cursor_.get(), static_cast<uint32_t>(target));
}

std::unique_ptr<uint8_t[]> AacDecoderSource::ReadAudio(uint32_t, uint32_t* bytes, uint32_t* timeMs) {
  // Blocks wholly before the lead-in give nothing: the next one is read.
  for (;;) {
    bool skipped = false;
    std::unique_ptr<uint8_t[]> block = ReadBlock(bytes, timeMs, &skipped);
    if (!skipped) return block;
  }
}

std::unique_ptr<uint8_t[]> AacDecoderSource::ReadBlock(uint32_t* bytes, uint32_t* timeMs, bool* skipped) {
  *bytes = 0;
  if (!reader_ || !cursor_ || !decoder_) return nullptr;
  const bool adts = reader_->kind == MediaReader::kAdts;
  const uint32_t outCapacity = info_.outputBytesPerFrame;
  auto output = std::make_unique<uint8_t[]>(outCapacity);
  const uint32_t bytesPerSample = info_.channels * 2;
  if (silence_left_ > 0 && bytesPerSample != 0 && outCapacity >= bytesPerSample && info_.outputSampleRate != 0) {
    // The delay of an empty edit: silence, block by block, before the
    // track's first sample.
    const uint32_t samples = static_cast<uint32_t>(std::min<uint64_t>(silence_left_, outCapacity / bytesPerSample));
    const uint32_t time = static_cast<uint32_t>(std::min<uint64_t>(silence_at_ * 1000 / info_.outputSampleRate, UINT32_MAX));
    silence_left_ -= samples;
    silence_at_ += samples;
    if (endMark != 0 && time > endMark) return nullptr;
    std::memset(output.get(), 0, size_t{samples} * bytesPerSample);
    return Finish(std::move(output), samples * bytesPerSample, time, silence_at_ - samples, bytes, timeMs);
  }
  if (blocks_left_ == 0) {
    sample_.reset();
    uint32_t sampleTime = 0;
    const auto* adtsReader = adts ? static_cast<const AdtsReader*>(reader_.get()) : nullptr;
    const bool damagedBefore = adtsReader && !adtsReader->damage().IsEmpty();
    if (!reader_->ReadSample(cursor_.get(), &sample_, &sample_bytes_, &sampleTime)) {
      sample_.reset();
      // A track whose file cannot give the sample ends early (an MP4 file
      // cut short or damaged, an ADTS file's last frame cut off); the first
      // stop is the one said (later reads find the same end).
      ov::String why;
      if (adtsReader) {
        if (adtsReader->cut_short()) why = u"the file is cut short";
      } else if (reader_->kind == MediaReader::kMp4) {
        why = static_cast<const Mp4Reader&>(*reader_).problem();
      }
      if (!why.IsEmpty()) NoteSoundStop(why, time_ms_);
    } else if (adtsReader && !damagedBefore && !adtsReader->damage().IsEmpty()) {
      // Damage stepped over: the sound plays on, and says what it lost.
      NoteProblem(adtsReader->damage());
    }
    sample_used_ = 0;
    sample_time_ = sampleTime;
    // An ADTS frame carries number_of_raw_data_blocks_in_frame + 1 blocks,
    // each decoded by its own call; an MP4 sample holds one.
    blocks_left_ = adts && sample_ && sample_bytes_ >= 7 ? (sample_[6] & 3u) + 1 : 1;
    // The ADTS reader counts 1024 samples per frame whatever the number of
    // blocks; frames of a stream carry the same number of blocks, so the
    // frame's true start is its count times the blocks per frame.
    if (adts) sample_time_ *= blocks_left_;
    if (adts && sample_) {
      // Frames the reader stepped over as damaged moved its clock on: their
      // time is silence ahead of this frame, so that the sound after keeps
      // its place.
      if (adts_next_ != kNoFrameYet && sample_time_ > adts_next_ && info_.coreSampleRate != 0) {
        LeaveSilence(Mp4Reader::Rescale(sample_time_ - adts_next_, info_.outputSampleRate, info_.coreSampleRate),
                     adts_next_);
      }
      adts_next_ = sample_time_ + uint64_t{kSamplesPerBlock} * blocks_left_;
      if (silence_left_ > 0) return ReadBlock(bytes, timeMs, skipped);
    }
  }
  time_ms_ = sample_time_;
  const uint64_t blockCore = sample_time_;  // an ADTS block's first sample at the core rate
  if (adts && info_.coreSampleRate != 0) {
    time_ms_ = static_cast<uint32_t>(uint64_t{sample_time_} * 1000 / info_.coreSampleRate);
  }
  if (endMark != 0 && time_ms_ > endMark) {
    sample_.reset();
    blocks_left_ = 0;
    return nullptr;
  }
  if (!sample_ || sample_bytes_ == 0 || sample_used_ >= sample_bytes_) {
    blocks_left_ = 0;
    return nullptr;
  }
  int32_t in = static_cast<int32_t>(sample_bytes_ - sample_used_);
  int32_t outBytes = static_cast<int32_t>(outCapacity);
  const int32_t result = heaac::gDecodeHeAacFrame(decoder_, sample_.get() + sample_used_, &in,
                                                  reinterpret_cast<int16_t*>(output.get()), &outBytes);
  if (result < 0 || in <= 0) {
    // A block that does not decode (-1 stream error, -2002 no room) is
    // silence of its length, said once, and the decoder starts afresh at the
    // next: the sound after keeps its time. The rest of an ADTS frame
    // cannot be told apart from it: its blocks are silence too.
    heaac::gConfigureHeAacDecoder(decoder_, &info_);
    const uint32_t blockSamples = bytesPerSample != 0 ? outCapacity / bytesPerSample : 0;
    NoteLost(blockSamples * uint64_t{blocks_left_}, time_ms_);
    std::memset(output.get(), 0, outCapacity);
    outBytes = static_cast<int32_t>(outCapacity);
    if (adts && blocks_left_ > 1) {
      silence_left_ = uint64_t{blockSamples} * (blocks_left_ - 1);
      silence_at_ = Mp4Reader::Rescale(sample_time_ + kSamplesPerBlock, info_.outputSampleRate,
                                       std::max<uint32_t>(info_.coreSampleRate, 1));
    }
    blocks_left_ = 1;
    in = 0;
  }
  sample_used_ += static_cast<uint32_t>(in);
  blocks_left_ -= 1;
  if (blocks_left_ > 0) sample_time_ += adts ? kSamplesPerBlock : 0;
  if (blocks_left_ == 0) sample_.reset();

  uint32_t outputBytes = static_cast<uint32_t>(outBytes);
  uint32_t time = time_ms_;
  uint64_t at = 0;  // the block's first sample in the clip's time, at the output rate
  if (!adts) {
    // Only the part of the block inside the track's presentation is sound
    // of the clip: not the encoder's priming before the edit's media time
    // (nor what lies before a seek's target), not its padding after the
    // edit's end.
    auto* mp4 = static_cast<Mp4Reader*>(reader_.get());
    const auto* cursor = static_cast<const Mp4Cursor*>(cursor_.get());
    const Mp4Track* track = mp4->track(cursor->track);
    if (track && track->timescale != 0 && bytesPerSample != 0) {
      uint32_t drop = 0;
      const uint32_t keep = Mp4Reader::PresentedSamples(*track, present_from_, cursor->read_time,
                                                        outputBytes / bytesPerSample, info_.outputSampleRate, &drop);
      if (keep == 0) {
        *skipped = true;
        return nullptr;
      }
      std::memmove(output.get(), output.get() + size_t{drop} * bytesPerSample, size_t{keep} * bytesPerSample);
      outputBytes = keep * bytesPerSample;
      const uint64_t media = cursor->read_time + Mp4Reader::Rescale(drop, track->timescale, info_.outputSampleRate);
      time = Mp4Reader::PresentationMs(*track, media);
      at = Mp4Reader::PresentationTime(*track, media, info_.outputSampleRate);
    }
  } else {
    if (info_.coreSampleRate != 0) at = Mp4Reader::Rescale(blockCore, info_.outputSampleRate, info_.coreSampleRate);
    // Up to the target's own sample, not from the block's millisecond: a
    // block starts between two, and each pass from a start mark would start
    // up to a millisecond late.
    const uint64_t target = Mp4Reader::Rescale(seek_target_ms_, info_.outputSampleRate, 1000);
    if (seek_target_ms_ > time && target > at && bytesPerSample != 0) {
      const uint64_t skip = (target - at) * bytesPerSample;
      // The frame the reader steps back to primes the decoder: its sound
      // lies before the target and is no part of the clip from there.
      if (skip >= outputBytes) {
        *skipped = true;
        return nullptr;
      }
      if (skip < outputBytes) {
        std::memmove(output.get(), output.get() + skip, outputBytes - skip);
        outputBytes -= static_cast<uint32_t>(skip);
        time = seek_target_ms_;
        at = target;
      }
    }
  }
  return Finish(std::move(output), outputBytes, time, at, bytes, timeMs);
}

void AacDecoderSource::LeaveSilence(uint64_t samples, uint64_t coreAt) {
  if (samples == 0 || info_.coreSampleRate == 0) return;
  silence_left_ = samples;
  silence_at_ = Mp4Reader::Rescale(coreAt, info_.outputSampleRate, info_.coreSampleRate);
}

void AacDecoderSource::NoteLost(uint64_t samples, uint32_t timeMs) {
  if (info_.outputSampleRate == 0) return;
  NoteProblem(ov::String::Format(u"the file is damaged: %u ms skipped at %u.%03u s",
                                 static_cast<uint32_t>(samples * 1000 / info_.outputSampleRate), timeMs / 1000,
                                 timeMs % 1000));
}

std::unique_ptr<uint8_t[]> AacDecoderSource::Finish(std::unique_ptr<uint8_t[]> output, uint32_t outputBytes,
                                                    uint32_t time, uint64_t at, uint32_t* bytes, uint32_t* timeMs) {
  // A pass ends at the mark's own sample, counted from the block's first
  // sample: kept from the block's millisecond (rounded down), every pass
  // would run on by that fraction of a millisecond, and a loop drift. A
  // sample that starts before the mark is the pass's, as a picture frame is.
  const uint32_t bytesPerSample = info_.channels * 2;
  if (endMark != 0 && bytesPerSample != 0) {
    const uint64_t mark = (uint64_t{endMark} * info_.outputSampleRate + 999) / 1000;
    const uint64_t keep = mark > at ? (mark - at) * bytesPerSample : 0;
    if (keep < outputBytes) outputBytes = static_cast<uint32_t>(keep);
  }
  *bytes = outputBytes;
  *timeMs = time;
  return output;
}

}  // namespace media
