#pragma once
// The video-track sources: the video track of an MP4/3GP file (Mp4Reader)
// decoded by our H.263, MPEG-4 Part 2 or H.264 decoder through the feeding
// loops of video_frame_feeder.h, each picture converted to RGB565 in a new
// frame of ((width + 1) & ~1) x height pixels, rows bottom-up (IsBottomUp:
// the video mixer flips them).
//
// Times: a frame is reported at the time of its own sample; the first frame
// after a seek at the target. Seek goes back to the track's first sample and
// decodes forward, dropping the pictures whose sample time is before the
// target. A track cut by its edit list (Mp4Track lead_in, edit_end) shows
// the frames from the edit's media time (those before it are decoded, not
// shown) to the edit's end.
//
// Size: the first decoded picture's (after the stream's cropping), as
// players take it; a sample entry's size is only a hint, which writers get
// wrong. Open decodes that picture and refuses a clip whose pictures are
// larger than the mix takes (4096 on a side). A later picture of another
// size (a stream that changes size part-way) ends the clip there, and says
// so: the frames keep the clip's size.
//
// Upright: a phone stores a clip shot upright as pictures on their side
// with a rotation in its matrices (Mp4Reader::QuarterTurns). Each picture is
// turned upright (gRotateFrame) before its conversion, so the frames, the
// format's width and height and everything made from them (the mix, its
// caches, the browser's thumbnail) are upright: a quarter turn exchanges
// width and height.
//
// A decode failure ends the clip (ReadVideoFrame answers false). A picture
// the decoder found damaged (macroblocks it concealed) plays on; the first
// one is told, once a pass ("the file is damaged: the picture is damaged
// from 0.400 s"), as a clip that does not show what it holds. Problem()
// tells, in the user's words, that damage unless the clip stopped, else a
// track refused at Open for what the decoders lack (MPEG-4 with B-frames,
// quarter-pel motion, global motion compensation, MPEG quantisation or
// interlacing; H.264 Main or High; H.263 whose first picture header
// announces an option the decoder does not decode, by its annex), and a clip
// ended early by a B- or S-VOP in an MPEG-4 layer that did not announce one.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/decoder_source.h"
#include "media/mp4_reader.h"
#include "media/video_frame_feeder.h"

namespace media {

class VideoTrackSource : public DecoderSource {
 public:
  ~VideoTrackSource() override;

  bool Seek(uint32_t timeMs) override;
  bool Rewind() override { return Seek(0); }
  // Zeroes sampleRate, bitsPerSample, channels and frameDurationMs, sets
  // height and width; the other fields stay as the caller set them.
  bool GetFormat(MediaFormat* out) override;
  bool ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t* timeMs,
                      uint32_t single) override;
  bool Open(const ov::String& path, uint32_t scale) override;
  // The end of the samples read so far (their decode times plus their
  // durations, as presented, up to the edit's end): after the last frame,
  // the track's end.
  int64_t FrameEndTicks() override;
  // The track's end as its sample table and edit lay it out: where
  // FrameEndTicks stands after the last frame of a track that decodes to
  // its end.
  int64_t ClipEndTicks() override;
  ov::String Problem() const override { return problem_.IsEmpty() ? damage_ : problem_; }

  // Post-filter level of the H.263 and MPEG-4 decoders (0, off, unless set
  // before Open).
  void SetPostfilterLevel(uint32_t level) { postfilter_level_ = level; }
  // The next decoded picture itself, without conversion, seek or end mark
  // (but within the track's edit), for tools that write the decoder's
  // planes. After kFailed another call goes on with the next sample.
  FeedStatus NextPicture(FedPicture* out, int32_t* result);

  // The frames' size: upright, 0 before Open.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // The quarter turns clockwise each picture is given (0-3).
  int quarter_turns() const { return quarter_turns_; }

 protected:
  // Takes ownership of `reader` (may be null: Open then fails).
  explicit VideoTrackSource(std::unique_ptr<Mp4Reader> reader);
  // Finds the track, sets track_ and creates feeder_ over Provider(). False
  // when the track cannot be decoded.
  virtual bool OpenTrack() = 0;
  // Hands out the samples of track_ through cursor_; after a picture that
  // does not decode, only from the next key frame on.
  SampleProvider Provider();
  // Whether a coded sample starts a picture decoded without the ones before
  // it: 1 yes, 0 no, -1 when the source cannot tell (a picture that does
  // not decode then ends the clip).
  virtual int KeySample(const uint8_t* data, uint32_t bytes) const {
    (void)data;
    (void)bytes;
    return -1;
  }

  std::unique_ptr<Mp4Reader> reader_;
  std::unique_ptr<VideoFrameFeeder> feeder_;
  int track_ = -1;
  uint32_t postfilter_level_ = 0;
  // The size the stream's own headers give its first picture (H.263: the
  // first picture header; MPEG-4: the video object layer), whose planes are
  // whole macroblocks; 0 where the feeder hands out the picture's size
  // (H.264, cropped by its sequence).
  uint32_t header_width_ = 0;
  uint32_t header_height_ = 0;
  ov::String problem_;  // see Problem()
  ov::String damage_;   // the first damaged picture handed out since Open or Seek

 private:
  // Time of the track's first frame: the delay of a leading empty edit.
  uint32_t StartMs() const;
  // The track's end from its sample table, or -1 (see ClipEndTicks).
  int64_t WorkOutClipEnd() const;
  // Clip time (100 ns) where media time `media` of `t` is shown, no later
  // than the edit's end.
  static int64_t PresentedTicks(const Mp4Track& t, uint64_t media);
  // When the pictures end (`status` kEnd or kFailed) before the track does:
  // sets problem_ to why, with the time the clip stops. A picture the
  // decoder cannot decode, or refused for its coding type, or a sample the
  // file cannot give; the track's own end sets nothing.
  void NoteStop(FeedStatus status);
  // Takes the clip's size from its first picture `first` and the turn from
  // the track's matrices. False (problem_ set) for a picture the mix cannot
  // take.
  bool TakeSize(const FedPicture& first);
  // "a picture changes size from WxH": why the clip stops at a picture of
  // another size.
  ov::String SizeChange() const;
  // `fed` as the planes the conversion reads: the decoder's own, or, for a
  // turned clip, turned upright into turned_. False when the decoder's
  // planes are too small for the picture.
  bool UprightPlanes(const FedPicture& fed, videodec::YuvFrame* out);

  uint32_t width_ = 0;  // the frames' size, upright
  uint32_t height_ = 0;
  uint32_t coded_width_ = 0;  // the pictures' size as decoded, before a turn
  uint32_t coded_height_ = 0;
  uint32_t fed_width_ = 0;  // the first picture's size as the feeder hands it out
  uint32_t fed_height_ = 0;
  int quarter_turns_ = 0;
  // The picture before and after its turn, tightly packed planes.
  std::vector<uint8_t> unturned_, turned_;

  ov::String own_path_;
  ov::String read_problem_;  // why the last sample read failed before the track's end
  std::unique_ptr<TrackCursor> cursor_;
  // ClipEndTicks' answer, worked out once an open: the table does not change
  // and the mixer asks at every frame until a pass has ended.
  static constexpr int64_t kEndNotWorkedOut = INT64_MIN;
  int64_t clip_end_ = kEndNotWorkedOut;
  uint32_t time_ms_ = 0;  // no frame is reported before it (0, or the seek target)
  // A picture did not decode: the samples up to the next key frame are
  // passed over, and the last good picture stays shown until it.
  bool awaiting_key_ = false;
  uint32_t last_sample_ms_ = 0;  // the time of the last sample handed to the feeder
  bool damaged_stop_ = false;    // the pictures end while awaiting_key_ was set
  static constexpr uint32_t kNoTarget = UINT32_MAX;
  uint32_t seek_target_ms_ = kNoTarget;
};

// H.263 ("s263", "h263"): the decoder takes its size from the first picture
// header. CanSeek is false (Seek still works by decoding from the start).
class H263DecoderSource final : public VideoTrackSource {
 public:
  explicit H263DecoderSource(std::unique_ptr<Mp4Reader> reader) : VideoTrackSource(std::move(reader)) {}
  bool CanSeek() override { return false; }

 private:
  bool OpenTrack() override;
};

// H.264 ("avc1"): the decoder is created from the track's first SPS and PPS
// with the "avcC"'s NAL length size.
class H264DecoderSource final : public VideoTrackSource {
 public:
  explicit H264DecoderSource(std::unique_ptr<Mp4Reader> reader) : VideoTrackSource(std::move(reader)) {}

 private:
  bool OpenTrack() override;
  int KeySample(const uint8_t* data, uint32_t bytes) const override;
  uint32_t nal_length_size_ = 0;
};

// MPEG-4 Part 2 ("mp4v"): the decoder is created from the track's
// decoder-specific configuration (its video object layer header).
class Mpeg4DecoderSource final : public VideoTrackSource {
 public:
  explicit Mpeg4DecoderSource(std::unique_ptr<Mp4Reader> reader) : VideoTrackSource(std::move(reader)) {}

 private:
  bool OpenTrack() override;
  int KeySample(const uint8_t* data, uint32_t bytes) const override;
};

// The source for the video track `reader` found: an H.263 track (a "d263"
// box), else an H.264 track ("avcC"), else a track whose first video entry
// carries an "esds" configuration (MPEG-4 Part 2). Null when there is none;
// the source is not opened yet.
std::unique_ptr<VideoTrackSource> MakeVideoTrackSource(std::unique_ptr<Mp4Reader> reader);

}  // namespace media
