#include "engine/time_scale_processor.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Input kept before the last segment used: the next cross-fade reads up to
// one segment before its start.
constexpr int64_t kKeepBefore = 4096;
}  // namespace

TimeScaleProcessor::TimeScaleProcessor(uint32_t channels, uint32_t sampleRate)
    : channels_(channels == 2 ? 2 : 1),
      markSpacing_(MarkSpacing(sampleRate)),
      segmentLength_(markSpacing_ * kMarksPerSegment) {
  marks_.Init(kMarkCapacity);
  AddRegularMarks();
}

int32_t TimeScaleProcessor::MarkSpacing(uint32_t sampleRate) {
  const int64_t length = (int64_t{sampleRate} * kSegmentLength + kSegmentRate / 2) / kSegmentRate;
  // A segment is at most half the input kept before a segment, which its
  // cross-fade reads.
  const int64_t spacing = (length + kMarksPerSegment / 2) / kMarksPerSegment;
  return int32_t(std::clamp<int64_t>(spacing, 1, kKeepBefore / 2 / kMarksPerSegment));
}

void TimeScaleProcessor::AddRegularMarks() {
  marks_.Clear();
  for (int i = 0; i < kMarkCapacity; ++i) marks_.Add(i * markSpacing_, 0, 0, 0, 0);
}

void TimeScaleProcessor::Reset(int64_t startPosition) {
  for (uint32_t c = 0; c < 2; ++c) {
    input_[c].clear();
    output_[c].clear();
  }
  inputStart_ = inputEnd_ = startPosition;
  epoch_ = startPosition;
  targetQ30_ = startPosition << 30;
  prevLen_ = 0;
  prevIndex_ = 0;
}

void TimeScaleProcessor::Clear() {
  Reset(0);
  marks_.Clear();
}

bool TimeScaleProcessor::SetFactor(float speed) {
  if (!(speed > 0.0f) || speed > 8.0f) return false;
  uint32_t q = static_cast<uint32_t>(std::floor(speed * 32768.0f));
  if (q == 0) return false;
  // The read position moves on in Q30 steps: at Q15 a speed such as 0.8 is
  // 1/32768 of itself off, which over an hour of sound puts it 55 ms away
  // from where the speed asked for has it.
  speedQ30_ = std::llround(double(speed) * double(int64_t{1} << 30));
  stepBounded_ = std::max<uint32_t>(q, 32768);
  return true;
}

int64_t TimeScaleProcessor::SegmentTarget() const {
  // Input sample x of a segment laid at output o plays at o + x; due there
  // is the read position (o + x) x speed. Taken from the read position less
  // half a segment's drift, the segment is early at its start and late at
  // its end by the same amount, instead of on time at its start and a
  // whole segment's drift off at its end. The first segment starts on the
  // sound's first sample, which a faster speed would otherwise skip.
  if (prevLen_ == 0) return targetQ30_ >> 30;
  const int64_t drift = int64_t{segmentLength_} * (speedQ30_ - (int64_t{1} << 30)) / 2;
  return (targetQ30_ + drift) >> 30;
}

int TimeScaleProcessor::BestJoin(int nearest, int64_t fade) const {
  const int64_t have = static_cast<int64_t>(output_[0].size());
  fade = std::min(fade, have);
  if (fade <= 0) return nearest;
  const int16_t* tail = output_[0].data() + have - fade;
  int best = nearest;
  double bestScore = 0;
  bool scored = false;
  // The nearest first: another mark must match strictly better.
  for (int d = 0; d <= 2 * kJoinSearch; ++d) {
    const int j = nearest + (d % 2 ? (d + 1) / 2 : -(d / 2));
    if (j < 0 || j + kMarksPerSegment >= marks_.Count()) continue;
    const int64_t pos = epoch_ + marks_.Position(j);
    if (pos - fade < inputStart_ || pos + marks_.Position(j + kMarksPerSegment) - marks_.Position(j) > inputEnd_)
      continue;
    const int16_t* before = input_[0].data() + (pos - fade - inputStart_);
    double dot = 0, energy = 0;
    for (int64_t n = 0; n < fade; ++n) {
      dot += double(tail[n]) * before[n];
      energy += double(before[n]) * before[n];
    }
    // Normalised by the candidate's own level: a louder stretch of input
    // is no better a match.
    const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    if (!scored || score > bestScore) {
      best = j;
      bestScore = score;
      scored = true;
    }
  }
  return best;
}

int TimeScaleProcessor::NextSegment() {
  const int64_t target = SegmentTarget();
  // Far into the marks: move the epoch on by whole mark spacings so the
  // regular grid keeps covering the input. Half the list is left ahead: a
  // segment at the highest speed moves on by far fewer marks.
  if (prevIndex_ > 8 && prevIndex_ >= marks_.Count() / 2) {
    epoch_ += marks_.Position(prevIndex_) - marks_.Position(4);
    prevIndex_ = 4;
  }
  int i = marks_.FindNearest(prevIndex_, target - epoch_);
  if (i < 0) return -1;
  if (marks_.Position(i) >= 0 && epoch_ + marks_.Position(i) + kJoinSearch * markSpacing_ + segmentLength_ > inputEnd_)
    return 0;
  i = BestJoin(i, prevLen_);
  // A segment spans kMarksPerSegment marks, or up to the last one.
  const int last = std::min(i + kMarksPerSegment, marks_.Count() - 1);
  int32_t rel = marks_.Position(i);
  int32_t len = last > i ? marks_.Position(last) - rel : -1;
  if (len <= 0 || rel < 0) return -1;
  int64_t pos = epoch_ + rel;
  if (pos + len > inputEnd_) return 0;
  int64_t k = prevLen_;
  if (pos - k < inputStart_) k = std::max<int64_t>(0, pos - inputStart_);
  if (k > static_cast<int64_t>(output_[0].size())) k = static_cast<int64_t>(output_[0].size());
  for (uint32_t c = 0; c < channels_; ++c) {
    std::vector<int16_t>& out = output_[c];
    const int16_t* in = input_[c].data() + (pos - inputStart_);
    // Cross-fade the held-back tail of the output onto the input just before
    // this segment, so the join into the segment is continuous.
    if (k > 0) {
      int32_t w = k < 2 ? 32768 : static_cast<int32_t>(32768 / (k - 1));
      int32_t acc = 0;
      int16_t* o = out.data() + out.size() - k;
      const int16_t* before = in - k;
      for (int64_t j = 0; j < k; ++j) {
        int32_t a = std::min(acc, 32768);
        o[j] = static_cast<int16_t>(((32768 - a) * o[j] + a * before[j]) >> 15);
        acc += w;
      }
    }
    out.insert(out.end(), in, in + len);
  }
  prevLen_ = static_cast<uint32_t>(len);
  prevIndex_ = i;
  targetQ30_ += static_cast<int64_t>(len) * speedQ30_;
  DropConsumedInput();
  return 1;
}

void TimeScaleProcessor::DropConsumedInput() {
  int64_t keepFrom = epoch_ + marks_.Position(prevIndex_) - kKeepBefore;
  int64_t drop = keepFrom - inputStart_;
  if (drop <= 0) return;
  drop = std::min<int64_t>(drop, inputEnd_ - inputStart_);
  for (uint32_t c = 0; c < channels_; ++c) input_[c].erase(input_[c].begin(), input_[c].begin() + drop);
  inputStart_ += drop;
}

int32_t TimeScaleProcessor::Available() {
  while (!BlockReady()) {
    int r = NextSegment();
    if (r < 0) return -1;
    if (r == 0) {
      // The next segment starts at most half a spacing and the join's search
      // past its target and is one segment long; ask for input up to there.
      int64_t need = SegmentTarget() + markSpacing_ / 2 + kJoinSearch * markSpacing_ + segmentLength_ + 1 - inputEnd_;
      int64_t ahead = static_cast<int64_t>(block_) * stepBounded_ >> 15;
      return static_cast<int32_t>(std::max<int64_t>({need, ahead, 1}));
    }
  }
  return 0;
}

int32_t TimeScaleProcessor::Process(const int16_t* const* in, uint32_t n, int16_t* const* out) {
  if (n && in) {
    for (uint32_t c = 0; c < channels_; ++c) input_[c].insert(input_[c].end(), in[c], in[c] + n);
    inputEnd_ += n;
  }
  int32_t a = Available();
  if (a != 0) return a < 0 ? -1 : 0;
  for (uint32_t c = 0; c < channels_; ++c) {
    std::copy(output_[c].begin(), output_[c].begin() + block_, out[c]);
    output_[c].erase(output_[c].begin(), output_[c].begin() + block_);
  }
  return static_cast<int32_t>(block_);
}

}  // namespace engine
