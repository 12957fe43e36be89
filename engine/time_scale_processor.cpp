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
      segmentLength_(markSpacing_ * kMarksPerSegment),
      fade_(std::max<int32_t>(segmentLength_ / kFadeDivisor, 1)),
      search_(int32_t(std::max<uint32_t>(sampleRate / kSearchDivisor, 1))) {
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
  prevEnd_ = startPosition;
  tail_ = 0;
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

int64_t TimeScaleProcessor::InputReach(int64_t nominal) const {
  // An onset due within the next segment's output may lie up to the speed
  // times a segment past the read position; the segment placed on it runs
  // a segment on from there.
  const int64_t target = targetQ30_ >> 30;
  const int64_t ahead = (int64_t{segmentLength_} * std::max<int64_t>(speedQ30_, int64_t{1} << 30)) >> 30;
  return std::max({prevEnd_, nominal + search_, target + ahead}) + segmentLength_ + search_ + 1;
}

void TimeScaleProcessor::FindOnsets(int64_t from, int64_t to, std::vector<std::pair<int64_t, int64_t>>* onsets) const {
  onsets->clear();
  const int64_t b = markSpacing_;
  // Blocks on a fixed grid, so that a place is judged alike from every join;
  // each compared with the blocks two and three before it (a sound starting
  // inside the block before has half its rise there).
  const int64_t first = (std::max(from, inputStart_ + 3 * b) / b) * b;
  const int64_t last = std::min(to, inputEnd_ - b);
  auto energy = [&](int64_t at) {
    double e = 0;
    for (uint32_t c = 0; c < channels_; ++c) {
      const int16_t* p = input_[c].data() + (at - inputStart_);
      for (int64_t n = 0; n < b; ++n) e += double(p[n]) * p[n];
    }
    return e;
  };
  // A sound starts where a block holds four times the energy (6 dB) of those
  // before it and is heard at all (an average level of about -40 dB).
  constexpr double kRise = 4.0;
  const double floor = 300.0 * 300.0 * double(b) * channels_;
  double e3 = first - 3 * b >= inputStart_ ? energy(first - 3 * b) : 0;
  double e2 = first - 2 * b >= inputStart_ ? energy(first - 2 * b) : 0;
  double e1 = first - b >= inputStart_ ? energy(first - b) : 0;
  for (int64_t at = first; at + b <= last + b && at + b <= inputEnd_; at += b) {
    const double e = energy(at);
    if (e >= floor && e > kRise * std::max(e2, e3)) {
      const int64_t start = at - b, stop = at + b;
      if (!onsets->empty() && onsets->back().second >= start)
        onsets->back().second = stop;
      else
        onsets->emplace_back(start, stop);
    }
    e3 = e2;
    e2 = e1;
    e1 = e;
  }
}

int64_t TimeScaleProcessor::BestMatch(int64_t lo, int64_t hi, int64_t prefer) const {
  const int64_t fade = std::min<int64_t>(tail_, static_cast<int64_t>(output_[0].size()));
  lo = std::max(lo, inputStart_ + fade);
  hi = std::min(hi, inputEnd_ - segmentLength_);
  if (hi < lo) return std::clamp(prefer, std::min(lo, hi), std::max(lo, hi));
  prefer = std::clamp(prefer, lo, hi);
  if (fade <= 0) return prefer;
  const size_t have = output_[0].size();
  int64_t best = prefer;
  double bestScore = 0;
  bool scored = false;
  // From `prefer` outwards: another start must match strictly better.
  for (int64_t d = 0; d <= 2 * (hi - lo); ++d) {
    const int64_t p = prefer + (d % 2 ? (d + 1) / 2 : -(d / 2));
    if (p < lo || p > hi) continue;
    double dot = 0, energy = 0;
    for (uint32_t c = 0; c < channels_; ++c) {
      const int16_t* tail = output_[c].data() + have - size_t(fade);
      const int16_t* before = input_[c].data() + (p - fade - inputStart_);
      for (int64_t n = 0; n < fade; ++n) {
        dot += double(tail[n]) * before[n];
        energy += double(before[n]) * before[n];
      }
    }
    // Normalised by the candidate's own level: a louder stretch of input
    // is no better a match.
    const double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    if (!scored || score > bestScore) {
      best = p;
      bestScore = score;
      scored = true;
    }
  }
  return best;
}

int64_t TimeScaleProcessor::ChooseJoin(int64_t nominal, int32_t len) const {
  const int64_t nat = prevEnd_;  // where the output's last segment ended
  const int64_t target = targetQ30_ >> 30;
  const int64_t fade = tail_;
  std::vector<std::pair<int64_t, int64_t>> onsets;
  FindOnsets(std::min(nominal - search_, nat) - fade - 3 * markSpacing_, InputReach(nominal) - segmentLength_ - search_,
             &onsets);
  // The first onset not heard yet: the segment is placed so that it is heard
  // on its due sample, when that falls inside this segment's output.
  // One due later is left to the next segments: this one ends before it.
  int64_t pos = -1, hi = -1, before = -1;
  for (const auto& onset : onsets) {
    const int64_t x = onset.first;
    if (x < nat) continue;
    const double due = double(x - target) / Speed();  // output samples from here
    if (due >= double(len - 2 * markSpacing_)) {
      before = x - len;
      break;
    }
    pos = due > 0 ? x - std::llround(due) : x;
    hi = x;  // never past the onset: it would be skipped
    break;
  }
  if (pos < 0) {
    pos = nominal;
    hi = nominal + search_;
    if (before >= 0 && before < hi) {
      pos = std::min(pos, before);
      hi = std::min(hi, before);
    } else if (nat >= nominal - search_ && nat <= nominal + search_) {
      // The input just behind the output's end, when within reach, joins
      // it seamlessly.
      return nat;
    }
  }
  // Going on from the output's end repeats and skips nothing.
  if (pos == nat) return nat;
  // Input laid out again must hold no onset heard already: the segment
  // starts behind the last one (a fade's length behind it), or where the
  // output's last segment ended.
  int64_t lo = pos - search_;
  if (lo < nat) {
    int64_t clear = -1;
    for (const auto& onset : onsets) {
      if (onset.first < nat && onset.second > lo - fade) clear = std::max(clear, onset.second + fade);
    }
    if (clear >= 0) {
      // Behind it, with room to match the phase; from the output's end on
      // when that is as near.
      if (clear + 2 * search_ >= nat) return nat;
      lo = clear;
      pos = std::max(pos, clear);
      hi = std::max(hi, lo + 2 * search_);
    }
  }
  // Input skipped must hold no onset not heard yet: the segment starts on
  // the first one at the latest.
  for (const auto& onset : onsets) {
    if (onset.second <= nat - fade) continue;
    if (onset.first >= hi) break;
    if (onset.first < nat) return nat;
    hi = std::min(hi, onset.first);
    break;
  }
  hi = std::min(hi, std::max(pos, lo + 2 * search_));
  return BestMatch(std::min(lo, hi), hi, std::min(pos, hi));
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
  // A segment spans kMarksPerSegment marks, or up to the last one.
  const int last = std::min(i + kMarksPerSegment, marks_.Count() - 1);
  const int32_t rel = marks_.Position(i);
  const int32_t len = last > i ? marks_.Position(last) - rel : -1;
  if (len <= 0 || rel < 0) return -1;
  const int64_t nominal = epoch_ + rel;
  if (InputReach(nominal) > inputEnd_) return 0;
  // The first segment starts on the sound's first sample.
  const int64_t pos = std::clamp(prevLen_ == 0 ? nominal : ChooseJoin(nominal, len), inputStart_, inputEnd_ - len);
  int64_t k = prevLen_ == 0 ? 0 : tail_;
  k = std::min({k, pos - inputStart_, static_cast<int64_t>(output_[0].size())});
  for (uint32_t c = 0; c < channels_; ++c) {
    std::vector<int16_t>& out = output_[c];
    const int16_t* in = input_[c].data() + (pos - inputStart_);
    // Cross-fade the held-back tail of the output onto the input just before
    // this segment, so the join into the segment is continuous.
    if (k > 0) {
      const int32_t w = k < 2 ? 32768 : static_cast<int32_t>(32768 / (k - 1));
      int32_t acc = 0;
      int16_t* o = out.data() + out.size() - k;
      const int16_t* before = in - k;
      for (int64_t j = 0; j < k; ++j) {
        const int32_t a = std::min(acc, 32768);
        o[j] = static_cast<int16_t>(((32768 - a) * o[j] + a * before[j]) >> 15);
        acc += w;
      }
    }
    out.insert(out.end(), in, in + len);
  }
  prevLen_ = static_cast<uint32_t>(len);
  prevIndex_ = i;
  prevEnd_ = pos + len;
  tail_ = uint32_t(std::min<int32_t>(fade_, len));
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
      // The next segment starts within half a spacing of its target; ask for
      // input up to what its join may look at.
      int64_t need = InputReach(SegmentTarget() + markSpacing_ / 2) - inputEnd_;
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
