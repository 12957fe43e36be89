#include "media/video_track_source.h"

#include <algorithm>

#include "codecs/videodec/common/yuv420_to_rgb565.h"
#include "codecs/videodec/h263/h263_decoder.h"
#include "codecs/videodec/mpeg4/mpeg4_decoder.h"
#include "imageproc/imageproc.h"
#include "media/byte_view.h"

namespace media {

namespace {

const char16_t kMpeg4BFrames[] = u"MPEG-4 with B-frames (Advanced Simple Profile) cannot be played";

// The words for an MPEG-4 layer refused for `tools` (videodec::Mpeg4Tool
// bits): B-frames first (in the words a layer of Advanced Simple Profile has
// always had), else the one tool it uses, else the profile (with the tools,
// when several).
ov::String Mpeg4ToolsProblem(uint32_t tools) {
  if (tools & videodec::kMpeg4ToolBVops) return kMpeg4BFrames;
  static constexpr struct {
    uint32_t bit;
    const char16_t* name;
  } kTools[] = {{videodec::kMpeg4ToolQuarterPel, u"quarter-pel motion"},
                {videodec::kMpeg4ToolGmc, u"global motion compensation"},
                {videodec::kMpeg4ToolMpegQuant, u"MPEG quantisation"},
                {videodec::kMpeg4ToolInterlaced, u"interlacing"}};
  ov::String named;
  int count = 0;
  for (const auto& t : kTools) {
    if (!(tools & t.bit)) continue;
    named += (count++ == 0 ? u"" : u", ") + ov::String(t.name);
  }
  if (count == 1) return u"MPEG-4 with " + named + u" cannot be played";
  if (count == 0) return u"MPEG-4 Advanced Simple Profile cannot be played";
  return u"MPEG-4 Advanced Simple Profile (" + named + u") cannot be played";
}

// The words for an H.264 track of `profile_idc` and the sequence's
// constraint flags (its third byte) that the decoder refused for its
// profile or tools.
ov::String H264ProfileProblem(uint32_t profile_idc, uint32_t constraint_flags) {
  // High 10, High 4:2:2 and High 4:4:4 with constraint_set3_flag are their
  // Intra profiles (A.2.8 - A.2.10).
  const bool intra = (constraint_flags & 0x10) != 0;
  static constexpr struct {
    uint32_t idc;
    const char16_t* name;
  } kIntraProfiles[] = {{110, u"High 10 Intra"}, {122, u"High 4:2:2 Intra"}, {244, u"High 4:4:4 Intra"}};
  for (const auto& p : kIntraProfiles) {
    if (intra && p.idc == profile_idc) {
      return ov::String(u"H.264 ") + p.name + u" Profile cannot be played (Baseline only)";
    }
  }
  // profile_idc values of ITU-T H.264 Annex A, G and H.
  static constexpr struct {
    uint32_t idc;
    const char16_t* name;
  } kProfiles[] = {{77, u"Main"},
                   {88, u"Extended"},
                   {100, u"High"},
                   {110, u"High 10"},
                   {122, u"High 4:2:2"},
                   {244, u"High 4:4:4 Predictive"},
                   {44, u"CAVLC 4:4:4 Intra"},
                   {118, u"Multiview High"},
                   {128, u"Stereo High"},
                   {83, u"Scalable Baseline"},
                   {86, u"Scalable High"}};
  for (const auto& p : kProfiles) {
    if (p.idc == profile_idc) return ov::String(u"H.264 ") + p.name + u" Profile cannot be played (Baseline only)";
  }
  return ov::String::Format(u"H.264 profile %u cannot be played (Baseline only)", profile_idc);
}

// Largest side of a picture the mix takes (its frames and caches have no
// more).
constexpr uint32_t kMaxPictureSide = 4096;

// The words for an MPEG-4 picture refused for its coding type (2 B, 3 S) in
// a layer that did not announce it.
ov::String RefusedPictureProblem(int32_t type) {
  return type == 2 ? ov::String(kMpeg4BFrames) : Mpeg4ToolsProblem(videodec::kMpeg4ToolGmc);
}

// The words for an H.263 picture refused for an option the decoder lacks.
ov::String H263OptionProblem(videodec::H263Option option) {
  return u"H.263 with " + ov::String::FromUtf8Lossy(videodec::H263OptionName(option)) + u" cannot be played";
}

}  // namespace

VideoTrackSource::VideoTrackSource(std::unique_ptr<Mp4Reader> reader) : reader_(std::move(reader)) {}

// The feeder (and its decoder) goes before the reader its provider reads.
VideoTrackSource::~VideoTrackSource() { feeder_.reset(); }

SampleProvider VideoTrackSource::Provider() {
  return [this](CodedSample* sample) {
    if (!cursor_ || cursor_->kind != TrackCursor::kMp4) return false;
    if (!reader_->ReadSample(cursor_.get(), &sample->data, &sample->bytes, &sample->timeMs)) {
      // Before the track's end, when the file cannot give the sample; kept
      // over the reads after it, which may find the table's end.
      if (!reader_->problem().IsEmpty()) read_problem_ = reader_->problem();
      return false;
    }
    if (!sample->data) sample->bytes = 0;
    // After a picture that does not decode, those that refer to it are not
    // decoded either: the next key frame is where the pictures go on. The
    // walk ends at the track's end.
    while (awaiting_key_ && KeySample(sample->data.get(), sample->bytes) != 1) {
      if (!reader_->ReadSample(cursor_.get(), &sample->data, &sample->bytes, &sample->timeMs)) {
        if (!reader_->problem().IsEmpty()) read_problem_ = reader_->problem();
        return false;
      }
      if (!sample->data) sample->bytes = 0;
    }
    awaiting_key_ = false;
    last_sample_ms_ = sample->timeMs;
    // Samples before the edit's media time are decoded for the pictures
    // that refer to them, never shown.
    const Mp4Track* t = reader_->track(track_);
    sample->beforeStart = t && static_cast<const Mp4Cursor&>(*cursor_).read_time < t->lead_in;
    return true;
  };
}

bool VideoTrackSource::Open(const ov::String& file, uint32_t) {
  own_path_ = file;
  problem_ = ov::String();
  damage_ = ov::String();
  clip_end_ = kEndNotWorkedOut;
  read_problem_ = ov::String();
  if (!reader_) return false;
  if (!OpenTrack() || !feeder_ || track_ < 0) {
    if (problem_.IsEmpty()) problem_ = reader_->problem();
    if (problem_.IsEmpty()) problem_ = u"the video track cannot be decoded";
    return false;
  }
  if (const Mp4Track* t = reader_->track(track_); t && t->edit_beyond_end) {
    problem_ = Mp4Reader::kEditBeyondTrack;
    return false;
  }
  cursor_ = reader_->OpenTrack(track_);
  time_ms_ = 0;
  seek_target_ms_ = kNoTarget;
  if (!cursor_) return false;
  // A clip none of whose pictures can be decoded is refused here, with why,
  // rather than shown as nothing: the first picture is decoded, then the
  // track starts again.
  FedPicture first;
  const FeedStatus status = feeder_->Next(&first);
  if (status != FeedStatus::kPicture) {
    // Without a stop time: nothing of the clip plays.
    const int32_t type = status == FeedStatus::kFailed ? feeder_->refused_picture_type() : 0;
    problem_ = type != 0                  ? RefusedPictureProblem(type)
               : !read_problem_.IsEmpty() ? read_problem_
                                          : ov::String(u"no picture of the clip can be decoded");
    return false;
  }
  if (!TakeSize(first)) return false;
  feeder_->DropSample();
  cursor_ = reader_->OpenTrack(track_);
  return cursor_ != nullptr;
}

bool VideoTrackSource::TakeSize(const FedPicture& first) {
  fed_width_ = first.visibleWidth;
  fed_height_ = first.visibleHeight;
  // H.263 and MPEG-4 pictures are handed out as whole macroblocks: their
  // headers tell how much of them is the picture.
  coded_width_ = header_width_ != 0 ? std::min(header_width_, fed_width_) : fed_width_;
  coded_height_ = header_height_ != 0 ? std::min(header_height_, fed_height_) : fed_height_;
  if (coded_width_ == 0 || coded_height_ == 0) {
    problem_ = u"no picture of the clip can be decoded";
    return false;
  }
  if (coded_width_ > kMaxPictureSide || coded_height_ > kMaxPictureSide) {
    problem_ = ov::String::Format(u"the picture is %ux%u: the mix takes pictures of at most %ux%u", coded_width_,
                                  coded_height_, kMaxPictureSide, kMaxPictureSide);
    return false;
  }
  quarter_turns_ = reader_->QuarterTurns(track_);
  const bool across = quarter_turns_ & 1;
  width_ = across ? coded_height_ : coded_width_;
  height_ = across ? coded_width_ : coded_height_;
  return true;
}

bool VideoTrackSource::UprightPlanes(const FedPicture& fed, videodec::YuvFrame* out) {
  const videodec::DecodedPicture& p = fed.picture;
  if (quarter_turns_ == 0) {
    *out = videodec::AsYuvFrame(p);
    return true;
  }
  // The turn takes whole 4:2:0 planes: the picture with an odd side rounded
  // up to even (the decoders' planes are whole macroblocks or cropped by
  // pairs, so the extra column or row is theirs), copied out of the
  // decoder's rows, then turned.
  const uint32_t w = (coded_width_ + 1) & ~1u, h = (coded_height_ + 1) & ~1u;
  if (p.width < w || p.height < h || !p.y || !p.u || !p.v) return false;
  const size_t luma = size_t(w) * h, chroma = luma / 4;
  unturned_.resize(luma + 2 * chroma);
  turned_.resize(luma + 2 * chroma);
  auto copy_plane = [](const uint8_t* from, uint32_t stride, uint8_t* to, uint32_t cols, uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) std::copy_n(from + size_t(r) * stride, cols, to + size_t(r) * cols);
  };
  uint8_t* in = unturned_.data();
  copy_plane(p.y, p.width, in, w, h);
  copy_plane(p.u, p.width / 2u, in + luma, w / 2, h / 2);
  copy_plane(p.v, p.width / 2u, in + luma + chroma, w / 2, h / 2);
  uint8_t* o = turned_.data();
  const ::YuvFrame from{in, in + luma, in + luma + chroma, uint16_t(w), uint16_t(h)};
  ::YuvFrame to{o, o + luma, o + luma + chroma, 0, 0};
  gRotateFrame(&from, &to, quarter_turns_);
  // Turned, the rounded-up column or row lands on the left (a clockwise
  // quarter: the bottom row), on top (anticlockwise: the right column) or
  // both (a half turn): the picture starts after it. Chroma keeps its
  // origin; an odd side is half a chroma sample off, as a 4:2:0 turn must be.
  const uint32_t out_w = (quarter_turns_ & 1) ? h : w;
  const uint32_t skip_x = quarter_turns_ == 1 ? h - coded_height_ : quarter_turns_ == 2 ? w - coded_width_ : 0;
  const uint32_t skip_y = quarter_turns_ == 3 ? w - coded_width_ : quarter_turns_ == 2 ? h - coded_height_ : 0;
  *out = videodec::YuvFrame{o + size_t(skip_y) * out_w + skip_x, o + luma, o + luma + chroma, uint16_t(out_w),
                            uint16_t(((quarter_turns_ & 1) ? w : h) - skip_y)};
  return true;
}

bool VideoTrackSource::Seek(uint32_t timeMs) {
  if (!reader_ || !cursor_ || !feeder_) return false;
  seek_target_ms_ = timeMs;
  time_ms_ = timeMs;
  problem_ = ov::String();
  damage_ = ov::String();
  read_problem_ = ov::String();
  feeder_->DropSample();
  awaiting_key_ = false;
  damaged_stop_ = false;
  // From the track's first sample, a key frame: the sample at the edit's
  // media time may be a picture predicted from the ones before it.
  return reader_->Rewind(cursor_.get());
}

uint32_t VideoTrackSource::StartMs() const {
  const Mp4Track* t = reader_ ? reader_->track(track_) : nullptr;
  return t && t->timescale != 0 ? Mp4Reader::PresentationMs(*t, t->lead_in) : 0;
}

int64_t VideoTrackSource::FrameEndTicks() {
  const Mp4Track* t = reader_ ? reader_->track(track_) : nullptr;
  if (!t || t->timescale == 0 || !cursor_ || cursor_->kind != TrackCursor::kMp4) return -1;
  return PresentedTicks(*t, static_cast<const Mp4Cursor&>(*cursor_).decode_time);
}

int64_t VideoTrackSource::ClipEndTicks() {
  if (clip_end_ == kEndNotWorkedOut) clip_end_ = WorkOutClipEnd();
  return clip_end_;
}

int64_t VideoTrackSource::WorkOutClipEnd() const {
  const Mp4Track* t = reader_ ? reader_->track(track_) : nullptr;
  if (!t || t->timescale == 0 || !cursor_ || cursor_->kind != TrackCursor::kMp4) return -1;
  return PresentedTicks(*t, Mp4Reader::TableEnd(*t));
}

int64_t VideoTrackSource::PresentedTicks(const Mp4Track& t, uint64_t media) {
  const uint64_t ticks = Mp4Reader::PresentationTime(t, std::min(media, t.edit_end), 10000000);
  return int64_t(std::min<uint64_t>(ticks, INT64_MAX));
}

FeedStatus VideoTrackSource::NextPicture(FedPicture* out, int32_t* result) {
  if (!cursor_ || !feeder_) return FeedStatus::kEnd;
  // The pictures the track's edit cuts away are not the clip's, here either.
  FeedStatus status = feeder_->Next(out);
  while (status == FeedStatus::kPicture && out->beforeStart) status = feeder_->Next(out);
  if (result) *result = feeder_->last_result();
  return status;
}

bool VideoTrackSource::GetFormat(MediaFormat* out) {
  if (!out) return false;
  out->sampleRate = 0;
  out->bitsPerSample = 0;
  out->channels = 0;
  out->frameDurationMs = 0;
  out->height = height_;
  out->width = width_;
  return true;
}

bool VideoTrackSource::ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t* timeMs,
                                      uint32_t) {
  if (!cursor_ || !feeder_ || !buffer) return false;
  if (endMark != 0 && time_ms_ >= endMark) return false;
  buffer->reset();
  if (bytes) *bytes = 0;
  for (;;) {
    FedPicture fed;
    const FeedStatus status = feeder_->Next(&fed);
    if (status == FeedStatus::kFailed && feeder_->refused_picture_type() == 0 &&
        feeder_->refused_h263_option() == 0 && feeder_->last_result() != videodec::VDEC_SIZE_CHANGED &&
        KeySample(nullptr, 0) != -1) {
      // A picture that does not decode: the last good one stays shown until
      // the next key frame, said once from the damaged picture's time.
      if (damage_.IsEmpty()) {
        const uint32_t at = std::max(last_sample_ms_, time_ms_);
        damage_ = ov::String::Format(u"the file is damaged: the picture is damaged from %u.%03u s", at / 1000,
                                     at % 1000);
      }
      damaged_stop_ = true;
      awaiting_key_ = true;
      continue;
    }
    if (status != FeedStatus::kPicture) {
      NoteStop(status);
      return false;
    }
    damaged_stop_ = false;
    if (fed.beforeStart) continue;  // cut away by the track's edit
    if (seek_target_ms_ != kNoTarget && fed.sampleTimeMs < seek_target_ms_) continue;  // before the target
    const bool first_after_seek = seek_target_ms_ != kNoTarget;
    seek_target_ms_ = kNoTarget;
    // Frames keep the clip's size: a picture of another size ends the clip
    // (the conversion writes only a picture's own pixels, so a smaller one
    // would hand out what the heap held before).
    if (fed.visibleWidth != fed_width_ || fed.visibleHeight != fed_height_) {
      problem_ = StopProblem(ov::String::Format(u"%s to %ux%u", SizeChange(), fed.visibleWidth, fed.visibleHeight),
                             time_ms_);
      return false;
    }
    videodec::YuvFrame yuv;
    if (width_ == 0 || height_ == 0 || !UprightPlanes(fed, &yuv)) return false;
    // Each frame at its own sample time; the first one after a seek at the
    // target, so that it shows from there, but not before the track's start
    // (a picture track delayed by an empty edit shows its first frame then).
    const uint32_t time = first_after_seek ? std::max(time_ms_, StartMs()) : std::max(fed.sampleTimeMs, time_ms_);
    // A frame that starts at the end mark or after it belongs to no pass:
    // shown, it would run each pass a clip frame long.
    if (endMark != 0 && time >= endMark) return false;
    if (timeMs) *timeMs = time;
    time_ms_ = time;
    if (fed.damagedPercent > 0 && damage_.IsEmpty()) {
      damage_ = ov::String::Format(u"the file is damaged: the picture is damaged from %u.%03u s", time / 1000,
                                   time % 1000);
    }
    const size_t pixels = size_t((width_ + 1) & ~1u) * height_;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[pixels * 2]);
    if (!frame) return false;
    // Studio range unless the stream says full range (H.263 never does).
    (fed.fullRange ? videodec::ConvertYUV420toRGB565TopDown : videodec::ConvertStudioYUV420toRGB565TopDown)(
        &yuv, reinterpret_cast<uint16_t*>(frame.get()), uint16_t(width_), uint16_t(height_), 0);
    *buffer = std::move(frame);
    if (bytes) *bytes = uint32_t(pixels * 2);
    return true;
  }
}

void VideoTrackSource::NoteStop(const FeedStatus status) {
  ov::String why;
  if (status == FeedStatus::kFailed) {
    const int32_t type = feeder_->refused_picture_type();
    const auto option = static_cast<videodec::H263Option>(feeder_->refused_h263_option());
    why = type != 0                                            ? RefusedPictureProblem(type)
          : option != videodec::H263Option::kNone              ? H263OptionProblem(option)
          : feeder_->last_result() == videodec::VDEC_SIZE_CHANGED ? SizeChange()
                                                               : ov::String(u"a picture cannot be decoded");
  } else {
    why = read_problem_;
    // A picture that did not decode and no key frame after it.
    if (why.IsEmpty() && damaged_stop_) why = u"a picture cannot be decoded";
  }
  if (why.IsEmpty()) return;  // the track's own end
  problem_ = StopProblem(why, time_ms_);
}

ov::String VideoTrackSource::SizeChange() const {
  return ov::String::Format(u"a picture changes size from %ux%u", coded_width_, coded_height_);
}

bool H263DecoderSource::OpenTrack() {
  uint32_t entry_width = 0, entry_height = 0;  // a hint only: the pictures tell
  if (!reader_->GetVideoSize(&entry_width, &entry_height, &track_) || track_ < 0) return false;
  // The first picture's header: a clip coded with an option the decoder
  // refuses would give no picture at all, so it is refused here, by name.
  if (std::unique_ptr<TrackCursor> first = reader_->OpenTrack(track_)) {
    std::unique_ptr<uint8_t[]> data;
    uint32_t bytes = 0, time = 0;
    if (reader_->ReadSample(first.get(), &data, &bytes, &time) && data) {
      const videodec::H263Option option = videodec::H263RefusedOption(data.get(), bytes);
      if (option != videodec::H263Option::kNone) {
        problem_ = H263OptionProblem(option);
        return false;
      }
      uint16_t w = 0, h = 0;
      if (videodec::H263PictureSize(data.get(), bytes, &w, &h)) {
        header_width_ = w;
        header_height_ = h;
      }
    }
  }
  auto feeder = std::make_unique<H263FrameFeeder>(Provider());
  if (!feeder->Create(postfilter_level_)) return false;
  feeder_ = std::move(feeder);
  return true;
}

bool H264DecoderSource::OpenTrack() {
  int entry_track = -1;
  uint32_t entry_width = 0, entry_height = 0;  // a hint only: the pictures tell
  if (!reader_->GetVideoSize(&entry_width, &entry_height, &entry_track)) return false;
  track_ = reader_->avc_track();
  const Mp4Track* t = reader_->track(track_);
  uint32_t nal_length_size = 0;
  if (t)
    for (const Mp4SampleEntry& e : t->entries)
      if (e.has_avc_config && !e.sps.empty() && !e.pps.empty()) {
        nal_length_size = e.nal_length_size;
        break;
      }
  // The first SPS and PPS, each behind a 4-byte length.
  uint32_t config_bytes = 0;
  const std::unique_ptr<uint8_t[]> config = reader_->GetAvcConfig(&config_bytes);
  if (!config || nal_length_size == 0) return false;
  nal_length_size_ = nal_length_size;
  auto feeder = std::make_unique<H264FrameFeeder>(Provider());
  const int32_t r =
      feeder->Create(config.get(), config_bytes, nal_length_size, 4, videodec::H264_FRAMING_LENGTH_PREFIXED);
  if (r != videodec::VDEC_OK) {
    if (r == videodec::VDEC_PROFILE_UNSUPPORTED) {
      // profile_idc and the constraint flags: the two bytes after the first
      // SPS's length and NAL header.
      problem_ = H264ProfileProblem(config_bytes > 5 ? config[5] : 0, config_bytes > 6 ? config[6] : 0);
    }
    return false;
  }
  feeder_ = std::move(feeder);
  return true;
}

bool Mpeg4DecoderSource::OpenTrack() {
  const Mp4SampleEntry* entry = nullptr;
  track_ = reader_->FindConfiguredTrack(FourCC("vide"), FourCC("mp4v"), &entry);
  if (track_ < 0 || !entry) return false;
  const std::vector<uint8_t>& config = entry->decoder_config;
  auto feeder = std::make_unique<Mpeg4FrameFeeder>(Provider());
  const int32_t r = feeder->Create(config.data(), uint32_t(config.size()), postfilter_level_);
  if (r != videodec::VDEC_OK) {
    if (r == videodec::VDEC_PROFILE_UNSUPPORTED) {
      problem_ = Mpeg4ToolsProblem(videodec::Mpeg4RefusedTools(config.data(), uint32_t(config.size())));
    }
    return false;
  }
  uint16_t w = 0, h = 0;
  if (!videodec::Mpeg4ParseLayerSize(config.data(), uint32_t(config.size()), &w, &h)) return false;
  header_width_ = w;
  header_height_ = h;
  feeder_ = std::move(feeder);
  return true;
}

int H264DecoderSource::KeySample(const uint8_t* data, uint32_t bytes) const {
  // ITU-T H.264 7.4.1.2: a sample holding an IDR slice (nal_unit_type 5)
  // decodes without the pictures before it.
  if (!data) return 0;
  uint64_t at = 0;
  while (nal_length_size_ != 0 && at + nal_length_size_ < bytes) {
    uint64_t length = 0;
    for (uint32_t i = 0; i < nal_length_size_; ++i) length = length << 8 | data[at + i];
    at += nal_length_size_;
    if (length == 0 || at + length > bytes) return 0;
    if ((data[at] & 0x1F) == 5) return 1;
    at += length;
  }
  return 0;
}

int Mpeg4DecoderSource::KeySample(const uint8_t* data, uint32_t bytes) const {
  // ISO/IEC 14496-2 6.2.5: a VOP start code (0x000001B6) and a
  // vop_coding_type of 0, an intra VOP.
  if (!data) return 0;
  for (uint32_t i = 0; i + 4 < bytes; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return data[i + 4] >> 6 == 0;
  }
  return 0;
}

std::unique_ptr<VideoTrackSource> MakeVideoTrackSource(std::unique_ptr<Mp4Reader> reader) {
  if (!reader) return nullptr;
  if (reader->h263()) return std::make_unique<H263DecoderSource>(std::move(reader));
  if (reader->avc()) return std::make_unique<H264DecoderSource>(std::move(reader));
  if (reader->HasDecoderConfig(true)) return std::make_unique<Mpeg4DecoderSource>(std::move(reader));
  return nullptr;
}

}  // namespace media
