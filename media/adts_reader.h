#pragma once
// AdtsReader: raw ADTS AAC files (ISO/IEC 14496-3 1.A.2). Times count samples,
// 1024 per frame; GetDuration is in whole seconds, ScanDuration in ms.

#include <cstdint>
#include <memory>
#include <string>

#include "media/frame_reader.h"
#include "platform/os/ov_string.h"

namespace media {

// The fields of a 7-byte ADTS fixed and variable header that the reader uses.
struct AdtsHeader {
  uint32_t profile = 0;         // 2-bit profile field (1 LC, 3 LTP accepted)
  uint32_t sample_rate = 0;     // Hz
  uint32_t channel_config = 0;  // 0-7
  uint32_t frame_length = 0;    // whole frame, header included
};

// Parses 7 header bytes; false on a bad sync, profile, rate index or a frame
// length below the 7 header bytes.
bool ParseAdtsHeader(const uint8_t bytes[7], AdtsHeader* header);

// Frames after the first must match its profile, rate and channel
// configuration. A frame whose header is damaged (it fails the checks, or
// its length leads to no header while a whole frame starts inside it) is
// stepped over: the reads, the steps and the duration scan go on at the
// next frame whose header the one after it confirms (or that ends at the
// end of the file), as MPEG audio readers resynchronise. The time skipped
// is as many whole frames as the damaged bytes fill of the frames around
// them, at most 10 s; bytes that no whole number of them fills (other data
// put between two frames) cost no time and are said in bytes.
class AdtsReader : public FrameReader {
 public:
  explicit AdtsReader(const ov::String& path);
  ~AdtsReader() override;

  bool Open() override;
  // Reads the frame at the cursor (header and payload), or the next whole
  // one after damage. A frame cut off by the end of the file is discarded
  // and sets cut_short().
  bool ReadSample(TrackCursor* cursor, std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes,
                  uint32_t* time) override;
  // Whole seconds (integer division); -1 when the rate is unknown.
  int64_t GetDuration(int track) override;

  bool NextFrame(FrameCursor* cursor) override;
  // True once a read met a last frame whose header's length runs past the
  // end of the file (the file was cut short). A cut on a frame boundary
  // leaves whole frames only and cannot be told from a whole file.
  bool cut_short() const { return cut_short_; }
  // The first damage a read stepped over, in the user's words ("the file is
  // damaged: 23 ms skipped at 1.207 s"); empty when none.
  const ov::String& damage() const { return damage_; }
  // Total duration in milliseconds (64-bit arithmetic); 0 when unknown.
  uint32_t ScanDuration();
  // A new copy of the first frame (header and payload) and its length.
  std::unique_ptr<uint8_t[]> GetDecoderConfig(uint32_t* bytes) const;

  uint32_t sample_rate() const { return sample_rate_; }
  uint32_t channels() const { return channels_; }
  uint32_t profile() const { return profile_; }

 private:
  // Reads and checks the header at `position` against the first frame's.
  bool HeaderAt(uint32_t position, AdtsHeader* header);
  // A whole frame starts at `position`: a header with the full sync word
  // that matches, ending at the end of the file or where another matching
  // header starts.
  bool ConfirmedAt(uint32_t position);
  // Finds the frame to read at the cursor: the one there, or after damage
  // the next confirmed one (the cursor moves over the damaged bytes and the
  // time they held; *skipped gets that time in samples, or *stray the bytes
  // when they held no frame). False at the end of the file, on a last frame
  // cut short (*cut) and on damage with no frame after it.
  bool LocateFrame(FrameCursor* cursor, AdtsHeader* header, uint32_t* skipped, uint32_t* stray, bool* cut);
  // The frames `bytes` damaged bytes held, judged by the lengths of the
  // frame before them (`before`, 0 when not known) and of the frames from
  // `found` on; 0 when no whole number of such frames fills them.
  uint32_t LostFrames(uint32_t bytes, uint32_t before, uint32_t found);
  uint64_t ScanSamples();

  uint32_t sample_rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t profile_ = 0;
  std::unique_ptr<uint8_t[]> config_;
  uint32_t config_bytes_ = 0;
  AdtsHeader first_;        // the first frame's header, which later ones match
  bool cut_short_ = false;  // see cut_short()
  ov::String damage_;       // see damage()
};

}  // namespace media
