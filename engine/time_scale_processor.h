#pragma once
// TimeScaleProcessor: changes the playing speed of 16-bit PCM without
// changing its pitch. The input is cut at the marks of a SegmentMarkList
// into segments of kMarksPerSegment mark spacings, taken from the input at a
// read position that advances by `speed` times the output length, and laid
// end to end. A segment is taken where its middle falls on the read
// position of its middle in the output, so a sound inside it is off its due
// time by at most half a segment's drift; a segment that holds the start of
// a sound (an onset: the level rising fourfold within a few milliseconds) is
// taken so that the onset is heard on its due sample.
//
// Each segment is joined to the output with a short cross-fade from the
// output's last kFadeDivisor-th of a segment onto the input just before the
// segment, moved by up to a few milliseconds to where the two match best, so
// that the fade joins two copies of a tone in phase. A join never repeats
// the start of a sound (a slower speed lays some input out twice: never
// across an onset already heard) nor skips one (a faster speed skips some
// input: never an onset not yet heard); where it would, the segment starts
// behind the onset, or goes on from where the last one ended. At speed 1.0
// the output is the input, sample for sample.
//
// The factor is a speed: 1.25 plays in 0.8 of the time, 0.896 in 1.116 of it.
//
// Planar: one plane per channel. Thread: the owner's (the audio mixer).

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/segment_mark_list.h"

namespace engine {

class TimeScaleProcessor {
 public:
  static constexpr uint32_t kDefaultBlock = 128;
  // A segment is kSegmentLength samples long at kSegmentRate Hz, about
  // 23 ms, and as many milliseconds long at any other rate: a segment is
  // laid out whole, again or skipped, so its length bounds how far the sound
  // moves from its due time, and a segment counted in samples would span
  // 128 ms of an 8 kHz sound and drop a short sound altogether. Marks lie
  // kMarksPerSegment to a segment; onsets are looked for in blocks of a
  // mark spacing (1.45 ms).
  static constexpr int32_t kSegmentLength = 1024;
  static constexpr uint32_t kSegmentRate = 44100;
  static constexpr int32_t kMarksPerSegment = 16;
  // The join's cross-fade: a quarter of a segment (5.8 ms). Long fades
  // between two places of the input lay a sound's start twice over each
  // other, half-faded.
  static constexpr int32_t kFadeDivisor = 4;
  // The join is moved by up to 1/kSearchDivisor of a second either way to
  // match in phase: half a period of 300 Hz, so any tone from 300 Hz up
  // finds its phase.
  static constexpr uint32_t kSearchDivisor = 600;
  static constexpr int kMarkCapacity = 8192;

  // `channels` planes (1 or 2) of a sound at `sampleRate` Hz.
  explicit TimeScaleProcessor(uint32_t channels, uint32_t sampleRate = kSegmentRate);
  // Samples between two marks at `sampleRate` Hz; a segment spans
  // kMarksPerSegment of them.
  static int32_t MarkSpacing(uint32_t sampleRate);

  // Starts again at input sample `startPosition` (marks kept).
  void Reset(int64_t startPosition = 0);
  // Empties the buffers and the marks.
  void Clear();
  // Fills the mark list with the regular marks again.
  void AddRegularMarks();
  SegmentMarkList& marks() { return marks_; }

  // Appends n frames of input (planes may be null when n is 0); when a block
  // can then be handed out, writes kBlock frames to `out` and returns the
  // block size; 0 when more input is needed; -1 when no segment can be cut
  // (fewer than two marks).
  int32_t Process(const int16_t* const* in, uint32_t n, int16_t* const* out);
  void SetBlock(uint32_t n) { block_ = n ? n : kDefaultBlock; }
  uint32_t Block() const { return block_; }
  // Input frames still needed before the next block can be handed out: 0
  // when one is ready, -1 when no segment can be cut.
  int32_t Available();
  // false for a factor <= 0 or above 8 (the factor is kept).
  bool SetFactor(float speed);
  // The speed the read position moves at, to 1/2^30.
  double Speed() const { return double(speedQ30_) / double(int64_t{1} << 30); }
  uint32_t OutputLength() const { return static_cast<uint32_t>(output_[0].size()); }
  // Input frames taken in so far.
  int64_t InputPosition() const { return inputEnd_; }

 private:
  // Cuts the next segment onto the output; 1 done, 0 input short, -1 no mark.
  int NextSegment();
  // The input position the next segment should start at: the read position
  // moved so that the segment's middle lies where the output's middle does.
  int64_t SegmentTarget() const;
  // The input end the next segment may look at (the join's search, the
  // onsets it may place, one segment behind).
  int64_t InputReach(int64_t nominal) const;
  // Where the next segment of `len` starts, around `nominal`.
  int64_t ChooseJoin(int64_t nominal, int32_t len) const;
  // Of the starts in [lo, hi], the one whose input before it matches the
  // output's held tail best; `prefer` (or the nearest to it) on a tie.
  int64_t BestMatch(int64_t lo, int64_t hi, int64_t prefer) const;
  // The onsets in input [from, to), each as the span [start, end) that holds
  // it, in order.
  void FindOnsets(int64_t from, int64_t to, std::vector<std::pair<int64_t, int64_t>>* onsets) const;
  bool BlockReady() const { return output_[0].size() >= static_cast<size_t>(block_) + tail_; }
  void DropConsumedInput();

  SegmentMarkList marks_;
  uint32_t channels_;
  int32_t markSpacing_;
  int32_t segmentLength_;
  uint32_t block_ = kDefaultBlock;
  uint32_t stepBounded_ = 32768;  // max(speed, 1.0) in Q15: input needed ahead
  int64_t speedQ30_ = int64_t{1} << 30;
  int64_t targetQ30_ = 0;         // read position in input samples, Q30
  int64_t inputStart_ = 0;        // absolute index of input_[c][0]
  int64_t inputEnd_ = 0;          // absolute index behind the last input sample
  int64_t epoch_ = 0;             // absolute position of mark position 0
  uint32_t prevLen_ = 0;
  int prevIndex_ = 0;
  int64_t prevEnd_ = 0;  // input position behind the last segment laid out
  uint32_t tail_ = 0;    // output samples held back for the next cross-fade
  int32_t fade_;
  int32_t search_;
  std::vector<int16_t> input_[2];
  std::vector<int16_t> output_[2];
};

}  // namespace engine
