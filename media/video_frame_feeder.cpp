/*
 * Runs the decode loops behind each feeder: `Next` pulls coded samples from the provider callback
 * into `sample_`, hands their bytes to the owned decoder, and fills a `FedPicture` once the
 * decoder finishes a picture. `offset_` counts the bytes of the held sample already consumed, and
 * `HoldsSample` is true while bytes remain. H.263 keeps the unconsumed tail of a sample for the
 * next call, while MPEG-4 and H.264 drop each sample after one picture. A `Create` that fails
 * leaves `decoder_` null, so `Next` then returns kEnd. A failure records `last_result_` and, for
 * H.263 and MPEG-4, what the decoder refused.
 */
#include "media/video_frame_feeder.h"

#include "codecs/videodec/h263/h263_decoder.h"
#include "codecs/videodec/mpeg4/mpeg4_decoder.h"

namespace media {

namespace {

// A picture of H.263 or MPEG-4, just finished by `decoder`: the coded size is
// all there is to show.
void HandOut(videodec::VideoDecoder* decoder, const videodec::DecodedPicture& pic, uint32_t timeMs, bool beforeStart,
             FedPicture* out) {
  // The visible size is the whole coded picture. `fullRange` starts false here, and the MPEG-4
  // feeder overwrites it afterwards.
  out->picture = pic;
  out->visibleWidth = pic.width;
  out->visibleHeight = pic.height;
  out->sampleTimeMs = timeMs;
  out->beforeStart = beforeStart;
  out->fullRange = false;
  if (decoder->GetDecoderParam(decoder, videodec::VDEC_PARAM_DAMAGED_PERCENT, &out->damagedPercent) !=
      videodec::VDEC_OK)
    out->damagedPercent = 0;
}

}  // namespace

VideoFrameFeeder::~VideoFrameFeeder() {
  // Null when `Create` failed, so nothing is destroyed then.
  if (decoder_) decoder_->DestroyDecoder(decoder_);
}

void VideoFrameFeeder::DropSample() {
  // Emptying `sample_` frees its buffer and sets its byte count to 0, so `HoldsSample` turns
  // false.
  sample_ = CodedSample{};
  offset_ = 0;
}

bool VideoFrameFeeder::ReadSample() {
  // Dropping first means a provider that returns false leaves no old sample held.
  DropSample();
  return next_(&sample_);
}

bool H263FrameFeeder::Create(uint32_t postfilterLevel) {
  if (videodec::gCreateH263VideoDecoder(&decoder_, nullptr, 0, 0, 0, 0) != videodec::VDEC_OK) {
    decoder_ = nullptr;
    return false;
  }
  decoder_->SetDecoderParam(decoder_, videodec::VDEC_PARAM_DECODE_VARIANT, 1);
  decoder_->SetDecoderParam(decoder_, videodec::VDEC_PARAM_POSTFILTER_LEVEL, postfilterLevel);
  return true;
}

FeedStatus H263FrameFeeder::Next(FedPicture* out) {
  if (!decoder_) return FeedStatus::kEnd;
  for (;;) {
    // The `continue` checks again, so empty samples are skipped until one with bytes arrives or
    // the provider ends.
    if (!HoldsSample()) {
      if (!ReadSample()) return FeedStatus::kEnd;
      continue;
    }
    int32_t r = videodec::VDEC_OK;
    // A hostile sample cannot keep the loop going: each call consumes bytes
    // or ends the frame.
    while (HoldsSample()) {
      // `length` goes in as the bytes offered and comes back as the bytes consumed.
      uint32_t length = sample_.bytes - offset_;
      r = decoder_->DecodeFrame(decoder_, sample_.data.get() + offset_, &length);
      offset_ += length;
      // The rest of the sample is discarded; the result is then handed to `Failed` below.
      if (r == videodec::VDEC_INPUT_EXHAUSTED) {
        offset_ = sample_.bytes;
        break;
      }
      // The decoder stopped in front of the next picture. The tail stays held, so a 1000-byte
      // sample stopped after 600 bytes resumes at offset 600 on the next call.
      if (r == videodec::VDEC_PICTURE_OPEN || r == videodec::VDEC_NEXT_PICTURE) break;
      // Forcing the offset to the end on zero consumption keeps the loop from repeating without
      // progress.
      if (r != videodec::VDEC_OK || length == 0) {
        if (length == 0) offset_ = sample_.bytes;
        break;
      }
    }
    if (r != videodec::VDEC_OK && r != videodec::VDEC_PICTURE_OPEN && r != videodec::VDEC_NEXT_PICTURE) {
      return Failed(r);
    }
    videodec::DecodedPicture* pic = nullptr;
    r = decoder_->GetDecoderParam(decoder_, videodec::VDEC_PARAM_FINISH_PICTURE, &pic);
    if (r == videodec::VDEC_OK && pic) {
      HandOut(decoder_, *pic, sample_.timeMs, sample_.beforeStart, out);
      return FeedStatus::kPicture;
    }
    // A picture that fails to finish is recorded as VDEC_ERR_STREAM, so `last_result_` is never
    // VDEC_OK after kFailed.
    return Failed(r != videodec::VDEC_OK ? r : videodec::VDEC_ERR_STREAM);
  }
}

// The held sample is kept, so the next call goes on with its remaining bytes.
FeedStatus H263FrameFeeder::Failed(int32_t r) {
  last_result_ = r;
  if (decoder_->GetDecoderParam(decoder_, videodec::VDEC_PARAM_REFUSED_OPTION, &refused_option_) != videodec::VDEC_OK)
    refused_option_ = 0;
  return FeedStatus::kFailed;
}

int32_t Mpeg4FrameFeeder::Create(const uint8_t* config, uint32_t bytes, uint32_t postfilterLevel) {
  // The decoder may keep a pointer into its configuration only during the call.
  std::vector<uint8_t> copy(config, config + bytes);
  uint32_t length = bytes;
  const int32_t r = videodec::gCreateMPEG4VideoDecoder(&decoder_, copy.data(), &length, 0);
  if (r != videodec::VDEC_OK) {
    decoder_ = nullptr;
    return r;
  }
  decoder_->SetDecoderParam(decoder_, videodec::VDEC_PARAM_POSTFILTER_LEVEL, postfilterLevel);
  return r;
}

FeedStatus Mpeg4FrameFeeder::Failed(int32_t r) {
  last_result_ = r;
  if (decoder_->GetDecoderParam(decoder_, videodec::VDEC_PARAM_REFUSED_PICTURE_TYPE, &refused_type_) !=
      videodec::VDEC_OK)
    refused_type_ = 0;
  // The next call starts at a fresh sample.
  DropSample();
  return FeedStatus::kFailed;
}

FeedStatus Mpeg4FrameFeeder::Next(FedPicture* out) {
  if (!decoder_) return FeedStatus::kEnd;
  // One sample per picture: what follows a picture's end in its sample is
  // not decoded. An empty sample holds no picture.
  do {
    if (!ReadSample()) return FeedStatus::kEnd;
  } while (sample_.bytes == 0);
  // The kFailed path at the end does not call `Failed`, so this reset keeps an older refused type
  // from being reported there.
  refused_type_ = 0;
  while (HoldsSample()) {
    uint32_t length = sample_.bytes - offset_;
    const int32_t r = decoder_->DecodeFrame(decoder_, sample_.data.get() + offset_, &length);
    offset_ += length;
    if (r == videodec::VDEC_ERR_STREAM) return Failed(r);
    // Zero consumption outside PICTURE_OPEN resets the decoder before reporting, so the next
    // sample starts from a clean decoder state.
    if (length == 0 && r != videodec::VDEC_PICTURE_OPEN) {
      decoder_->ResetDecoder(decoder_);
      return Failed(r);
    }
    if (r != videodec::VDEC_OK && r != videodec::VDEC_PICTURE_OPEN && r != videodec::VDEC_NEXT_PICTURE) return Failed(r);
    if (r == videodec::VDEC_PICTURE_OPEN || r == videodec::VDEC_NEXT_PICTURE) break;
  }
  // The time and `beforeStart` are saved because `DropSample` clears `sample_`.
  const uint32_t time = sample_.timeMs;
  const bool beforeStart = sample_.beforeStart;
  DropSample();
  videodec::DecodedPicture* pic = nullptr;
  const int32_t r = decoder_->GetDecoderParam(decoder_, videodec::VDEC_PARAM_FINISH_PICTURE, &pic);
  if (r == videodec::VDEC_OK && pic) {
    HandOut(decoder_, *pic, time, beforeStart, out);
    int32_t full = 0;
    out->fullRange = decoder_->GetDecoderParam(decoder_, videodec::VDEC_PARAM_FULL_RANGE, &full) == videodec::VDEC_OK &&
                     full != 0;
    return FeedStatus::kPicture;
  }
  last_result_ = r != videodec::VDEC_OK ? r : videodec::VDEC_ERR_STREAM;
  return FeedStatus::kFailed;
}

int32_t H264FrameFeeder::Create(const uint8_t* config, uint32_t bytes, uint32_t nalLengthSize,
                                uint32_t psLengthSize, uint32_t framingMode) {
  uint32_t length = bytes;
  // `info_` receives the cropping and display words used below for every picture.
  const int32_t r = videodec::gCreateH264VideoDecoder(&decoder_, config, &length, &info_, nalLengthSize,
                                                      psLengthSize, framingMode);
  if (r != videodec::VDEC_OK) decoder_ = nullptr;
  return r;
}

FeedStatus H264FrameFeeder::Next(FedPicture* out) {
  if (!decoder_) return FeedStatus::kEnd;
  for (;;) {
    if (!ReadSample()) return FeedStatus::kEnd;
    if (sample_.bytes == 0) continue;  // an empty sample holds no picture
    uint32_t n = sample_.bytes;
    // The whole sample is decoded in one call and dropped afterwards, so no tail is carried over.
    const int32_t r = decoder_->DecodeFrameOut(decoder_, sample_.data.get(), &n, nullptr);
    const uint32_t time = sample_.timeMs;
    const bool beforeStart = sample_.beforeStart;
    DropSample();
    if (r != videodec::VDEC_OK) {
      last_result_ = r;
      return FeedStatus::kFailed;
    }
    videodec::DecodedPicture* pic = nullptr;
    if (decoder_->GetDecoderParam(decoder_, videodec::VDEC_H264_PARAM_OUTPUT_PICTURE, &pic) != videodec::VDEC_OK ||
        !pic)
      continue;  // no picture finished yet: feed the next sample
    // The visible part starts at the crop origin; strides stay those of the
    // coded picture.
    const uint32_t left = uint32_t(info_.crop_left), top = uint32_t(info_.crop_top);
    out->picture = *pic;
    // The plane pointers are moved to the crop origin. For width 1920, crop_left 8 and crop_top 4,
    // luma moves 4*1920+8 = 7688 bytes and each chroma plane moves 2*960+4 = 1924.
    out->picture.y += top * pic->width + left;
    out->picture.u += (top / 2) * (pic->width / 2) + left / 2;
    out->picture.v += (top / 2) * (pic->width / 2) + left / 2;
    // A crop at or beyond the picture edge leaves 0 here rather than wrapping.
    const uint32_t room_w = pic->width > left ? pic->width - left : 0;
    const uint32_t room_h = pic->height > top ? pic->height - top : 0;
    // The display size applies only when it is positive and smaller than the room. For example,
    // coded height 1088 with display_height 1080 and crop_top 0 gives 1080.
    out->visibleWidth = info_.display_width > 0 && uint32_t(info_.display_width) < room_w
                            ? uint32_t(info_.display_width) : room_w;
    out->visibleHeight = info_.display_height > 0 && uint32_t(info_.display_height) < room_h
                             ? uint32_t(info_.display_height) : room_h;
    out->sampleTimeMs = time;
    out->beforeStart = beforeStart;
    int32_t full = 0;
    out->fullRange = decoder_->GetDecoderParam(decoder_, videodec::VDEC_H264_PARAM_FULL_RANGE, &full) ==
                         videodec::VDEC_OK && full != 0;
    if (decoder_->GetDecoderParam(decoder_, videodec::VDEC_PARAM_DAMAGED_PERCENT, &out->damagedPercent) !=
        videodec::VDEC_OK)
      out->damagedPercent = 0;
    return FeedStatus::kPicture;
  }
}

}  // namespace media
