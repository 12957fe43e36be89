#pragma once
// WmvDmoSource: the video stream of a ".wmv" file decoded by the platform's
// WMV decoder object into bottom-up RGB565 frames, one media object per
// frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/asf_reader.h"
#include "media/decoder_source.h"
#include "platform/com/unknown.h"
#include "platform/dshow/media_object.h"

namespace media {

class WmvDmoSource : public DecoderSource {
 public:
  WmvDmoSource() = default;
  ~WmvDmoSource() override;

  // A non-zero target: the reader seeks to the key frame before the index
  // entry for it, and the next read decodes up to the entry's frame. 0: Rewind.
  bool Seek(uint32_t timeMs) override;
  // Opens the file again from the start.
  bool Rewind() override;
  bool GetFormat(MediaFormat* out) override;
  // The next frame (bottom-up RGB565, `bytes` = width x height x 2); with
  // `single` non-zero exactly one media object is decoded, else the frames
  // left to skip after a seek as well. False at the end of the clip or of
  // the end mark, and when a frame cannot be decoded; a file cut short
  // leaves the stop in Problem().
  bool ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t* timeMs, uint32_t single) override;
  // False for a file without a video stream, a codec other than WMV 1-3, or
  // types the decoder object refuses.
  bool Open(const ov::String& path, uint32_t scale) override;
  // The clip's end from the file's properties: the play duration less the
  // preroll (ASF times are whole milliseconds, and the last gap between two
  // frame times is no measure of the last frame's length). -1 when the
  // file gives none.
  int64_t ClipEndTicks() override;
  // After the read that found the end, ClipEndTicks when it lies just
  // behind the last frame delivered (within two frame gaps, or 100 ms); -1
  // otherwise (an end mark before the file's end, properties that disagree
  // with the frames), and before the end.
  int64_t FrameEndTicks() override;

 private:
  bool OpenReader();
  // Decodes the next media object into `frame`; false at the end or on a
  // failure.
  bool DecodePacket(std::vector<uint8_t>* frame, uint32_t* timeMs);

  std::unique_ptr<AsfReader> reader_;
  ov::String own_path_;
  uint8_t stream_ = 0;
  dshow::BitmapInfoHeader header_;
  std::vector<uint8_t> extra_;
  com::ComPtr<dshow::IMediaObject> decoder_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t image_bytes_ = 0;
  uint32_t frames_to_skip_ = 0;
  // The reads since the last seek: the times of the last two frames
  // delivered (ms; -1 none) and whether a read found the end.
  int64_t last_time_ = -1;
  int64_t before_last_time_ = -1;
  bool ended_ = false;
  // The last frame decoded shows concealed damage; the decoder object
  // refused a frame.
  bool concealed_ = false;
  bool refused_ = false;
};

}  // namespace media
