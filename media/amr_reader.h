#pragma once
// AmrReader: AMR storage-format files (RFC 4867 section 5). Times are in
// milliseconds, 20 per frame. Only single-channel AMR-NB ("#!AMR\n") opens.

#include <cstdint>
#include <memory>
#include <string>

#include "media/frame_reader.h"
#include "platform/os/ov_string.h"

namespace media {

// Payload bytes (after the one header byte) of an AMR frame of `frame_type`
// (0-15): the class A+B+C bits of 3GPP TS 26.101 (narrow-band) or TS 26.201
// (wide-band), rounded up to bytes; 0 for the types without speech data.
uint32_t AmrPayloadBytes(uint32_t frame_type, bool wide_band);

class AmrReader : public FrameReader {
 public:
  explicit AmrReader(const ov::String& path);
  ~AmrReader() override;

  // Reads the magic; true only for "#!AMR\n". The format fields are set for
  // every known magic.
  bool Open() override;
  // One storage-format frame (header byte and payload). A frame cut off by
  // the end of the file is discarded.
  bool ReadSample(TrackCursor* cursor, std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes,
                  uint32_t* time) override;
  // Frames × 20 ms.
  int64_t GetDuration(int track) override;

  bool NextFrame(FrameCursor* cursor) override;

  uint32_t channels() const { return channels_; }
  uint32_t samples_per_frame() const { return samples_per_frame_; }
  uint32_t sample_rate() const { return sample_rate_; }
  uint32_t header_size() const { return header_size_; }
  // Whether a read has met a frame cut off by the end of the file (a file
  // cut short).
  bool cut_short() const { return cut_short_; }
  // The first damage a read stepped over, in the user's words ("the file is
  // damaged: 60 ms skipped at 1.200 s"); empty when none.
  const ov::String& damage() const { return damage_; }

 private:
  // Size of the frame at the cursor (header byte included), or after damaged
  // bytes of the next whole one (the cursor moves to it, its time on by the
  // frames lost); 0 at the end of the file or when the frame does not lie
  // wholly inside it.
  uint32_t FrameBytes(FrameCursor* cursor, uint8_t* header_byte);
  // The size of the frame whose header is at `position`; 0 when the byte
  // there is no AMR-NB frame header.
  uint32_t HeaderAt(uint32_t position, uint8_t* header_byte);
  // `frames` headers chain from `position`, or fewer up to the file's end.
  bool ChainsAt(uint32_t position, uint32_t frames);
  // The first position after `position` where frames chain; 0 for none.
  uint32_t NextChainAfter(uint32_t position);
  // The frames `bytes` damaged bytes held: whole frames of the stream's
  // speech frame size, at most 10 s; 0 when they are no whole number of
  // them. `found` is the size of the frame found after them.
  uint32_t WholeFrames(uint32_t bytes, uint32_t found) const;

  uint32_t channels_ = 0;
  uint32_t samples_per_frame_ = 0;
  uint32_t sample_rate_ = 0;
  uint32_t header_size_ = 0;
  bool cut_short_ = false;
  ov::String damage_;  // see damage()
  uint32_t speech_bytes_ = 0;  // the size of the last speech frame met (0-7), 0 before one
};

}  // namespace media
