#include "media/amr_decoder_source.h"

#include <algorithm>
#include <cstring>

#include "media/amr_reader.h"
#include "media/mp4_reader.h"

namespace media {

namespace {

constexpr uint32_t kBlockBytes = 320;  // 160 samples of 16 bits
constexpr uint32_t kFrameMs = 20;
constexpr uint32_t kRate = 8000;
constexpr uint32_t kSamples = ov::AmrNbDecoder::kSamplesPerFrame;

}  // namespace

AmrDecoderSource::AmrDecoderSource(std::unique_ptr<MediaReader> reader) : reader_(std::move(reader)) {}

AmrDecoderSource::~AmrDecoderSource() = default;

bool AmrDecoderSource::Open(const ov::String& p, uint32_t) {
  own_path_ = p;
  if (!reader_) return false;
  if (!decoder_.Init()) return false;
  if (reader_->kind == MediaReader::kMp4) {
    // A track without a sample would play as silence: refused, saying why.
    const ov::String empty = static_cast<Mp4Reader*>(reader_.get())->SoundTrackProblem(reader_->GetAudioTrack());
    if (!empty.IsEmpty()) {
      NoteProblem(empty);
      return false;
    }
  }
  // The reader's Open (already called by the opener) runs again before the
  // cursor is made, so that the cursor starts after the file header.
  if (reader_->Open()) time_ms_ = 0;
  follows_ = true;
  cursor_ = reader_->OpenTrack(reader_->GetAudioTrack());
  if (const Mp4Track* track = EditedTrack()) {
    silence_at_ = 0;
    silence_left_ = Mp4Reader::Rescale(track->delay, kRate, track->timescale);
  }
  return true;
}

const Mp4Track* AmrDecoderSource::EditedTrack() const {
  if (!reader_ || !cursor_ || reader_->kind != MediaReader::kMp4) return nullptr;
  const Mp4Track* track = static_cast<const Mp4Reader*>(reader_.get())->track(static_cast<const Mp4Cursor*>(cursor_.get())->track);
  return track && track->timescale != 0 ? track : nullptr;
}

bool AmrDecoderSource::GetFormat(MediaFormat* out) {
  out->sampleRate = 8000;
  out->bitsPerSample = 16;
  out->channels = 1;
  out->frameDurationMs = 0;
  out->height = 0;
  out->width = 0;
  return true;
}

bool AmrDecoderSource::Seek(uint32_t timeMs) {
  if (!reader_) return false;
  seek_target_ms_ = timeMs;
  ClearStop();
  // The current sample belongs to the old position.
  sample_.reset();
  sample_left_ = 0;
  follows_ = false;
  lost_ms_ = 0;
  if (const Mp4Track* track = EditedTrack()) {
    // The same start as the first pass: from the edit's media time, after
    // the silence of an empty edit. The frames of the target's sample
    // before the target are trimmed as in a file.
    const uint64_t delay = Mp4Reader::Rescale(track->delay, kRate, track->timescale);
    silence_at_ = Mp4Reader::Rescale(timeMs, kRate, 1000);
    silence_left_ = delay > silence_at_ ? delay - silence_at_ : 0;
  }
  // A fresh decoder state, primed by the frame the reader steps back to: a
  // loop's passes from the same mark decode alike, where the state the last
  // pass left would change each pass's first frames (and the stretcher of a
  // loop at a tempo then lays each pass out a little differently).
  decoder_.Exit();
  decoder_.Init();
  return reader_->Seek(cursor_.get(), timeMs);
}

bool AmrDecoderSource::Restart() {
  Seek(0);
  return true;
}

std::unique_ptr<uint8_t[]> AmrDecoderSource::ReadAudio(uint32_t, uint32_t* bytes, uint32_t* timeMs) {
  // Frames wholly outside the track's presentation give nothing: the next
  // one is read.
  for (;;) {
    bool skipped = false;
    std::unique_ptr<uint8_t[]> block = ReadFrame(bytes, timeMs, &skipped);
    if (!skipped) return block;
  }
}

std::unique_ptr<uint8_t[]> AmrDecoderSource::ReadFrame(uint32_t* bytes, uint32_t* timeMs, bool* skipped) {
  *bytes = 0;
  if (!reader_ || !cursor_ || !decoder_.IsOpen()) return nullptr;
  auto output = std::make_unique<uint8_t[]>(kBlockBytes);
  const Mp4Track* track = EditedTrack();
  if (track && silence_left_ > 0) {
    // The delay of an empty edit: silence before the track's first sample.
    const uint32_t samples = static_cast<uint32_t>(std::min<uint64_t>(silence_left_, kSamples));
    const uint32_t time = static_cast<uint32_t>(std::min<uint64_t>(silence_at_ * 1000 / kRate, UINT32_MAX));
    silence_left_ -= samples;
    silence_at_ += samples;
    if (endMark != 0 && time > endMark) return nullptr;
    std::memset(output.get(), 0, kBlockBytes);
    return Finish(std::move(output), samples * 2, time, silence_at_ - samples, bytes, timeMs);
  }
  if (sample_left_ == 0) {
    sample_.reset();
    uint32_t sample_time = 0;
    const auto* amr = reader_->kind == MediaReader::kAmr ? static_cast<const AmrReader*>(reader_.get()) : nullptr;
    const bool damagedBefore = amr && !amr->damage().IsEmpty();
    if (reader_->ReadSample(cursor_.get(), &sample_, &sample_bytes_, &sample_time)) {
      // Frames the reader stepped over as damaged moved its clock on: their
      // time is silence ahead of this frame, said once.
      lost_ms_ = follows_ && amr && sample_time > time_ms_ ? sample_time - time_ms_ : 0;
      if (amr && !damagedBefore && !amr->damage().IsEmpty()) NoteProblem(amr->damage());
      follows_ = true;
      time_ms_ = sample_time - lost_ms_;
      sample_left_ = sample_bytes_;
      if (track) frame_media_ = static_cast<const Mp4Cursor*>(cursor_.get())->read_time;
    } else if (reader_->kind == MediaReader::kMp4) {
      // A track whose file cannot give the sample (cut short, a sample
      // past the file) ends early and says why.
      const ov::String why = static_cast<const Mp4Reader&>(*reader_).problem();
      if (!why.IsEmpty()) NoteSoundStop(why, time_ms_);
    } else if (reader_->kind == MediaReader::kAmr && static_cast<const AmrReader&>(*reader_).cut_short()) {
      NoteSoundStop(u"the file is cut short", time_ms_);
    }
  }
  if (endMark != 0 && time_ms_ > endMark) {
    sample_.reset();
    sample_left_ = 0;
    return nullptr;
  }
  if (!sample_ || sample_left_ == 0) return nullptr;
  if (lost_ms_ > 0) {
    const uint32_t time = time_ms_;
    lost_ms_ -= std::min(lost_ms_, kFrameMs);
    time_ms_ += kFrameMs;
    std::memset(output.get(), 0, kBlockBytes);
    return Finish(std::move(output), kBlockBytes, time, uint64_t{time} * kRate / 1000, bytes, timeMs);
  }

  const uint8_t* frame = sample_.get() + (sample_bytes_ - sample_left_);
  uint32_t frame_type = (frame[0] >> 3) & 15;
  uint32_t frame_bytes = 1 + AmrPayloadBytes(frame_type, false);
  uint32_t used;
  int16_t pcm[ov::AmrNbDecoder::kSamplesPerFrame] = {};
  if (sample_left_ >= frame_bytes) {
    decoder_.Decode(frame, pcm);
    used = frame_bytes;
  } else {
    // A frame cut short: nothing is decoded (the block stays silent) and the
    // rest of the sample is dropped.
    used = sample_left_;
  }
  for (int i = 0; i < ov::AmrNbDecoder::kSamplesPerFrame; ++i) {
    uint16_t v = static_cast<uint16_t>(pcm[i]);
    output[2 * i] = static_cast<uint8_t>(v);
    output[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  sample_left_ -= used;
  if (sample_left_ == 0) sample_.reset();

  uint32_t out_bytes = kBlockBytes;
  uint32_t time = time_ms_;
  uint64_t at = uint64_t{time} * kRate / 1000;  // the block's first sample in the clip's time
  time_ms_ += kFrameMs;
  if (track) {
    // Only the part of the frame inside the track's presentation (from its
    // edit's media time to the edit's end) is sound of the clip.
    const uint64_t frame_start = frame_media_;
    frame_media_ += Mp4Reader::Rescale(kSamples, track->timescale, kRate);
    uint32_t drop = 0;
    const uint32_t keep = Mp4Reader::PresentedSamples(*track, track->lead_in, frame_start, kSamples, kRate, &drop);
    if (keep == 0) {
      *skipped = true;
      return nullptr;
    }
    std::memmove(output.get(), output.get() + size_t{drop} * 2, size_t{keep} * 2);
    out_bytes = keep * 2;
    const uint64_t media = frame_start + Mp4Reader::Rescale(drop, track->timescale, kRate);
    time = Mp4Reader::PresentationMs(*track, media);
    at = Mp4Reader::PresentationTime(*track, media, kRate);
  }
  // Up to the target's own sample: a frame of a movie starts between two
  // milliseconds. The frame the reader steps back to primes the decoder:
  // wholly before the target, it is no part of the clip from there.
  const uint64_t target = uint64_t{seek_target_ms_} * kRate / 1000;
  if (seek_target_ms_ > time && target > at) {
    const uint64_t skip = (target - at) * 2;
    if (skip >= out_bytes) {
      *skipped = true;
      return nullptr;
    }
    std::memmove(output.get(), output.get() + skip, out_bytes - skip);
    out_bytes -= static_cast<uint32_t>(skip);
    time = seek_target_ms_;
    at = target;
  }
  return Finish(std::move(output), out_bytes, time, at, bytes, timeMs);
}

std::unique_ptr<uint8_t[]> AmrDecoderSource::Finish(std::unique_ptr<uint8_t[]> output, uint32_t out_bytes,
                                                    uint32_t time, uint64_t at, uint32_t* bytes, uint32_t* timeMs) {
  // A pass ends at the mark's own sample, counted from the block's first.
  if (endMark != 0) {
    const uint64_t mark = uint64_t{endMark} * kRate / 1000;
    const uint64_t keep = mark > at ? (mark - at) * 2 : 0;
    if (keep < out_bytes) out_bytes = static_cast<uint32_t>(keep);
  }
  *bytes = out_bytes;
  *timeMs = time;
  return output;
}

}  // namespace media
