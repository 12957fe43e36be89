#include "media/video_track_source.h"

#include <algorithm>

#include "codecs/videodec/common/yuv420_to_rgb565.h"
#include "codecs/videodec/mpeg4/mpeg4_decoder.h"
#include "media/byte_view.h"

namespace media {

namespace {

const char16_t kMpeg4BFrames[] = u"MPEG-4 with B-frames (Advanced Simple Profile) cannot be played";

// The words for an H.264 track of `profile_idc` that the decoder refused for
// its profile or tools.
ov::String H264ProfileProblem(uint32_t profile_idc) {
  const char16_t* name = profile_idc == 77   ? u"Main"
                         : profile_idc == 88 ? u"Extended"
                         : profile_idc >= 100 ? u"High"
                                              : nullptr;
  if (!name) return u"H.264 beyond Baseline Profile cannot be played";
  return ov::String(u"H.264 ") + name + u" Profile cannot be played (Baseline only)";
}

}  // namespace

VideoTrackSource::VideoTrackSource(std::unique_ptr<Mp4Reader> reader) : reader_(std::move(reader)) {}

// The feeder (and its decoder) goes before the reader its provider reads.
VideoTrackSource::~VideoTrackSource() { feeder_.reset(); }

SampleProvider VideoTrackSource::Provider() {
  return [this](CodedSample* sample) {
    if (!cursor_ || cursor_->kind != TrackCursor::kMp4) return false;
    if (!reader_->ReadSample(cursor_.get(), &sample->data, &sample->bytes, &sample->timeMs)) return false;
    if (!sample->data) sample->bytes = 0;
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
  clip_end_ = kEndNotWorkedOut;
  if (!reader_ || !OpenTrack() || !feeder_ || track_ < 0) return false;
  cursor_ = reader_->OpenTrack(track_);
  time_ms_ = 0;
  seek_target_ms_ = kNoTarget;
  return cursor_ != nullptr;
}

bool VideoTrackSource::Seek(uint32_t timeMs) {
  if (!reader_ || !cursor_ || !feeder_) return false;
  seek_target_ms_ = timeMs;
  time_ms_ = timeMs;
  problem_ = ov::String();
  feeder_->DropSample();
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
  if (endMark != 0 && time_ms_ > endMark) return false;
  buffer->reset();
  if (bytes) *bytes = 0;
  for (;;) {
    FedPicture fed;
    const FeedStatus status = feeder_->Next(&fed);
    if (status == FeedStatus::kFailed) NoteRefusedPicture();
    if (status != FeedStatus::kPicture) return false;
    if (fed.beforeStart) continue;  // cut away by the track's edit
    if (seek_target_ms_ != kNoTarget && fed.sampleTimeMs < seek_target_ms_) continue;  // before the target
    const bool first_after_seek = seek_target_ms_ != kNoTarget;
    seek_target_ms_ = kNoTarget;
    // The conversion writes only the picture's own pixels: a picture smaller
    // than the frame would hand out what the heap held before.
    if (fed.visibleWidth < width_ || fed.visibleHeight < height_ || width_ == 0 || height_ == 0) return false;
    // Each frame at its own sample time; the first one after a seek at the
    // target, so that it shows from there, but not before the track's start
    // (a picture track delayed by an empty edit shows its first frame then).
    const uint32_t time = first_after_seek ? std::max(time_ms_, StartMs()) : std::max(fed.sampleTimeMs, time_ms_);
    if (endMark != 0 && time > endMark) return false;
    if (timeMs) *timeMs = time;
    time_ms_ = time;
    const size_t pixels = size_t((width_ + 1) & ~1u) * height_;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[pixels * 2]);
    if (!frame) return false;
    const videodec::YuvFrame yuv = videodec::AsYuvFrame(fed.picture);
    // Studio range unless the stream says full range (H.263 never does).
    (fed.fullRange ? videodec::ConvertYUV420toRGB565TopDown : videodec::ConvertStudioYUV420toRGB565TopDown)(
        &yuv, reinterpret_cast<uint16_t*>(frame.get()), uint16_t(width_), uint16_t(height_), 0);
    *buffer = std::move(frame);
    if (bytes) *bytes = uint32_t(pixels * 2);
    return true;
  }
}

void VideoTrackSource::NoteRefusedPicture() {
  const int32_t type = feeder_->refused_picture_type();
  if (type != 2 && type != 3) return;
  // A layer that announced neither: the clip ends at the first one.
  problem_ = ov::String::Format(u"%s: the clip stops at %u.%03u s", type == 2 ? kMpeg4BFrames
                                : u"MPEG-4 with global motion compensation (Advanced Simple Profile) cannot be played",
                                time_ms_ / 1000, time_ms_ % 1000);
}

bool H263DecoderSource::OpenTrack() {
  if (!reader_->GetVideoSize(&width_, &height_, &track_) || track_ < 0) return false;
  auto feeder = std::make_unique<H263FrameFeeder>(Provider());
  if (!feeder->Create(postfilter_level_)) return false;
  feeder_ = std::move(feeder);
  return true;
}

bool H264DecoderSource::OpenTrack() {
  int entry_track = -1;
  if (!reader_->GetVideoSize(&width_, &height_, &entry_track)) return false;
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
  auto feeder = std::make_unique<H264FrameFeeder>(Provider());
  const int32_t r =
      feeder->Create(config.get(), config_bytes, nal_length_size, 4, videodec::H264_FRAMING_LENGTH_PREFIXED);
  if (r != videodec::VDEC_OK) {
    // profile_idc: the byte after the first SPS's length and NAL header.
    if (r == videodec::VDEC_PROFILE_UNSUPPORTED) problem_ = H264ProfileProblem(config_bytes > 5 ? config[5] : 0);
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
    if (r == videodec::VDEC_PROFILE_UNSUPPORTED) problem_ = kMpeg4BFrames;
    return false;
  }
  uint16_t w = 0, h = 0;
  if (!videodec::Mpeg4ParseLayerSize(config.data(), uint32_t(config.size()), &w, &h)) return false;
  width_ = w;
  height_ = h;
  feeder_ = std::move(feeder);
  return true;
}

std::unique_ptr<VideoTrackSource> MakeVideoTrackSource(std::unique_ptr<Mp4Reader> reader) {
  if (!reader) return nullptr;
  if (reader->h263()) return std::make_unique<H263DecoderSource>(std::move(reader));
  if (reader->avc()) return std::make_unique<H264DecoderSource>(std::move(reader));
  if (reader->HasDecoderConfig(true)) return std::make_unique<Mpeg4DecoderSource>(std::move(reader));
  return nullptr;
}

}  // namespace media
