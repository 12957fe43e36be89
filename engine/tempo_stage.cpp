#include "engine/tempo_stage.h"

#include <algorithm>
#include <cstddef>

namespace engine {

bool TempoStage::Enable(const WaveFormatEx& sourceFormat, float speed) {
  if (sourceFormat.bitsPerSample != 16 || (sourceFormat.channels != 1 && sourceFormat.channels != 2)) return false;
  auto processor = std::make_unique<TimeScaleProcessor>(sourceFormat.channels, sourceFormat.samplesPerSec);
  if (!processor->SetFactor(speed)) return false;
  processor_ = std::move(processor);
  channels_ = sourceFormat.channels;
  sampleRate_ = sourceFormat.samplesPerSec;
  recent_.clear();
  for (auto& b : block_) b.assign(processor_->Block(), 0);
  return true;
}

void TempoStage::Reset() {
  if (processor_) processor_->Reset(0);
  recent_.clear();
}

void TempoStage::Finish(uint64_t frames, std::vector<uint8_t>* out) {
  if (!processor_) return;
  const size_t end = out->size() + size_t(frames) * kFrameBytes;
  // The stretch's last segment reaches past the input's end by up to half a
  // segment and the join's search: flushed with silence, a pass would end
  // on a gap of up to a few milliseconds wherever its segments fall so. Its
  // own last sound, played backward from the end and forward again, goes on
  // at its level and pitch, and no new sound starts in it.
  const std::vector<int16_t> recent = recent_;
  const size_t recentFrames = recent.size() / channels_;
  std::vector<uint8_t> pad;
  uint64_t padded = 0;
  while (out->size() < end) {
    // Each round cuts at least one more segment: what it asks for makes one.
    const uint32_t need = std::max<uint32_t>(NeededBytes(), 2 * channels_);
    pad.assign(need, 0);
    for (uint32_t i = 0; recentFrames != 0 && i < need / (2 * channels_); ++i, ++padded) {
      const uint64_t q = padded % (2 * recentFrames);
      const size_t frame = q < recentFrames ? recentFrames - 1 - size_t(q) : size_t(q - recentFrames);
      for (uint32_t c = 0; c < channels_; ++c) {
        const auto v = static_cast<uint16_t>(recent[frame * channels_ + c]);
        pad[(i * channels_ + c) * 2] = static_cast<uint8_t>(v & 0xFF);
        pad[(i * channels_ + c) * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
    Push(pad.data(), need, out);
  }
  out->resize(end);
  Reset();
}

uint32_t TempoStage::NeededBytes() {
  if (!processor_) return 0;
  int32_t a = processor_->Available();
  if (a < 0) {
    // The marks are gone: lay them out again and start afresh.
    processor_->AddRegularMarks();
    processor_->Reset(0);
    a = processor_->Available();
  }
  return a > 0 ? static_cast<uint32_t>(a) * 2 * channels_ : 0;
}

void TempoStage::Drain(std::vector<uint8_t>* out) {
  int16_t* outPlanes[2] = {block_[0].data(), block_[channels_ == 2 ? 1 : 0].data()};
  while (processor_->Process(nullptr, 0, outPlanes) > 0) {
    const int16_t* l = block_[0].data();
    const int16_t* r = block_[channels_ == 2 ? 1 : 0].data();
    for (uint32_t i = 0; i < processor_->Block(); ++i) {
      for (int16_t v : {l[i], r[i]}) {
        out->push_back(static_cast<uint8_t>(v & 0xFF));
        out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      }
    }
  }
}

void TempoStage::Push(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>* out) {
  if (!processor_) return;
  uint32_t frames = bytes / (2 * channels_);
  for (uint32_t c = 0; c < channels_; ++c) planes_[c].resize(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels_; ++c) {
      const uint8_t* p = data + (i * channels_ + c) * 2;
      planes_[c][i] = static_cast<int16_t>(p[0] | p[1] << 8);
    }
  }
  // The last 50 ms taken in, for the end of a pass (Finish).
  const size_t keep = size_t(std::max<uint32_t>(sampleRate_ / 20, 1)) * channels_;
  for (uint32_t i = 0; i < frames * channels_; ++i) {
    const uint8_t* p = data + i * 2;
    recent_.push_back(static_cast<int16_t>(p[0] | p[1] << 8));
  }
  if (recent_.size() > keep) recent_.erase(recent_.begin(), recent_.end() - std::ptrdiff_t(keep));
  const int16_t* in[2] = {planes_[0].data(), planes_[channels_ == 2 ? 1 : 0].data()};
  int16_t* outPlanes[2] = {block_[0].data(), block_[channels_ == 2 ? 1 : 0].data()};
  int32_t r = processor_->Process(in, frames, outPlanes);
  if (r > 0) {
    for (uint32_t i = 0; i < processor_->Block(); ++i) {
      for (int16_t v : {block_[0][i], block_[channels_ == 2 ? 1 : 0][i]}) {
        out->push_back(static_cast<uint8_t>(v & 0xFF));
        out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
      }
    }
  }
  Drain(out);
}

}  // namespace engine
