/*
 * Adapts the internal Core to the VideoDecoder function table. The factory parses the track's
 * parameter sets into a new Core and fills H264StreamInfo from its active sequence parameter set.
 * The table slots then split input into NAL units, by big-endian length prefixes or by Annex B
 * start codes, and pass each one to Core::DecodeNal. Core reports each finished picture through
 * OnPicture, which points the object's DecodedPicture at the picture's planes and sets
 * output_ready. Each decode call clears that flag first, so GetDecoderParam only sees a picture
 * finished by the latest call, and NalStatus folds each unit's core result into the status the
 * caller gets.
 */
#include "codecs/videodec/h264/h264_decoder.h"

#include <new>

#include "codecs/videodec/h264/h264_annexb.h"
#include "codecs/videodec/h264/h264_core.h"

namespace videodec {
namespace {

// output borrows plane pointers from the core's picture buffers, so it only stays meaningful while
// those buffers hold that picture.
struct H264Decoder : VideoDecoder {
  h264::Core core;
  DecodedPicture output{};
  bool output_ready = false;
  uint32_t nal_length_size = 4;
  uint32_t framing_mode = H264_FRAMING_LENGTH_PREFIXED;
};

H264Decoder* Cast(VideoDecoder* d) { return static_cast<H264Decoder*>(d); }

// Result of one NAL unit as the caller sees it: refused parameter sets (a
// sequence of another picture size apart) and unknown picture parameter
// sets are reported, slice damage is not.
int32_t NalStatus(int core_result, int nal_type) {
  // kCoreNoMemory also comes from DecodeNalSafely catching std::bad_alloc.
  if (core_result == h264::kCoreOk) return VDEC_OK;
  if (core_result == h264::kCoreNoMemory) return VDEC_ERR_ARGUMENT;
  if (core_result == h264::kCoreSizeChanged) return VDEC_SIZE_CHANGED;
  // Any other failure of a sequence (7) or picture (8) parameter set is a stream error. Failures
  // of other unit types, such as damaged slices, read as success unless a picture parameter set is
  // missing.
  if (nal_type == 7 || nal_type == 8) return VDEC_ERR_STREAM;
  if (core_result == h264::kCoreNoPps) return VDEC_H264_NO_PPS;
  return VDEC_OK;
}

// Turns std::bad_alloc from the core's allocations into kCoreNoMemory, so the exception does not
// propagate through the function-table slots.
int DecodeNalSafely(h264::Core& core, const uint8_t* nal, size_t size, bool stop_at_new_picture = false) {
  try {
    return core.DecodeNal(nal, size, stop_at_new_picture);
  } catch (const std::bad_alloc&) {
    return h264::kCoreNoMemory;
  }
}

void PublishPicture(H264Decoder* d) {
  const h264::Picture* p = d->core.last_picture();
  if (!p) return;
  d->output.y = p->plane[0];
  d->output.u = p->plane[1];
  d->output.v = p->plane[2];
  d->output.width = uint16_t(d->core.Width());
  d->output.height = uint16_t(d->core.Height());
  d->output.time = 0;
  d->output_ready = true;
}

// The picture and size arguments are ignored; the core's last finished picture and its coded size
// are published instead.
void OnPicture(void* user, const h264::Picture&, int, int) { PublishPicture(static_cast<H264Decoder*>(user)); }

// n is 1 to 4 in mode 1, checked by the factory, so the value fits in 32 bits. For example, bytes
// 00 00 01 2C give 300.
uint32_t ReadBigEndian(const uint8_t* p, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

int32_t DecodeFrameOut(VideoDecoder* decoder, const uint8_t* data, uint32_t* length, DecodedPicture*) {
  if (!decoder) return VDEC_ERR_H264_ARGUMENT;
  if (!data || !length || *length < 1) return VDEC_ERR_H264_ARGUMENT;
  H264Decoder* d = Cast(decoder);
  d->output_ready = false;
  const size_t size = *length;
  int32_t result = VDEC_OK;
  if (d->framing_mode == H264_FRAMING_LENGTH_PREFIXED) {
    size_t pos = 0;
    // A failing unit is recorded and decoding goes on. Only a broken length prefix ends the loop,
    // and the last non-OK status is the one returned.
    while (pos < size) {
      if (size - pos < d->nal_length_size) {
        result = VDEC_ERR_STREAM;
        break;
      }
      const uint32_t n = ReadBigEndian(data + pos, d->nal_length_size);
      pos += d->nal_length_size;
      // size - pos cannot underflow here, because the prefix check above kept pos at most size.
      if (n > size - pos) {
        result = VDEC_ERR_STREAM;
        break;
      }
      if (n > 0) {
        const int core_result = DecodeNalSafely(d->core, data + pos, n);
        const int32_t r = NalStatus(core_result, d->core.last_nal_type());
        if (r != VDEC_OK) result = r;
      }
      pos += n;
    }
  } else {
    size_t pos = 0, b = 0, e = 0;
    while (h264::NextAnnexBNal(data, size, pos, &b, &e)) {
      if (e > b) {
        const int core_result = DecodeNalSafely(d->core, data + b, e - b);
        const int32_t r = NalStatus(core_result, d->core.last_nal_type());
        if (r != VDEC_OK) result = r;
      }
      // Forces progress by at least one byte when the unit found does not end past pos.
      pos = e > pos ? e : pos + 1;
    }
  }
  // Runs after the loop even when framing failed midway, so the access unit's picture is finished
  // and published within this call.
  d->core.FinishPicture();
  return result;
}

int32_t DecodeFrame(VideoDecoder* decoder, const uint8_t* data, uint32_t* length) {
  if (!decoder || !data || !length) return VDEC_ERR_H264_ARGUMENT;
  H264Decoder* d = Cast(decoder);
  d->output_ready = false;
  const size_t size = *length;
  if (size == 0) {
    d->core.FinishPicture();
    return VDEC_OK;
  }
  // consumed is how far the caller's data advances. In Annex B it can go past end, so that it
  // takes in the bytes up to the next start code.
  size_t begin = 0, end = 0, consumed = 0;
  if (d->framing_mode == H264_FRAMING_LENGTH_PREFIXED) {
    if (size < d->nal_length_size) return VDEC_ERR_STREAM;
    const uint32_t n = ReadBigEndian(data, d->nal_length_size);
    if (n > size - d->nal_length_size) return VDEC_ERR_STREAM;
    begin = d->nal_length_size;
    end = begin + n;
    consumed = end;
  } else {
    if (!h264::NextAnnexBNal(data, size, 0, &begin, &end)) {
      *length = uint32_t(size);  // no start code: nothing to decode in it
      return VDEC_OK;
    }
    // The unit runs up to the next start code.
    size_t b2 = 0, e2 = 0;
    // With no later start code, the unit takes the rest of the buffer. With one, b2 - 3 steps back
    // over a three-byte prefix, and the loop then drops zero bytes before it, such as a four-byte
    // start code's leading zero.
    consumed = h264::NextAnnexBNal(data, size, end, &b2, &e2) ? b2 - 3 : size;
    while (consumed > end && data[consumed - 1] == 0) --consumed;
    if (consumed < end) consumed = end;
  }
  if (end == begin) {
    *length = uint32_t(consumed);
    return VDEC_OK;
  }
  // With stop_at_new_picture, the core finishes the open picture and leaves a slice of the next
  // picture undecoded.
  const int r = DecodeNalSafely(d->core, data + begin, end - begin, true);
  // The boundary slice was not decoded, so nothing is consumed. output_ready may already be set by
  // the picture finished during this call.
  if (r == h264::kCorePictureBoundary) {
    *length = 0;
    return VDEC_OK;
  }
  *length = uint32_t(consumed);
  return NalStatus(r, d->core.last_nal_type());
}

int32_t SetDecoderParam(VideoDecoder* decoder, uint32_t, uint32_t) {
  if (!decoder) return VDEC_ERR_H264_ARGUMENT;
  return VDEC_ERR_STREAM;
}

int32_t GetDecoderParam(VideoDecoder* decoder, uint32_t id, void* result) {
  if (!decoder || !result) return VDEC_ERR_H264_ARGUMENT;
  H264Decoder* d = Cast(decoder);
  switch (id) {
    case VDEC_H264_PARAM_OUTPUT_PICTURE: {
      DecodedPicture** out = static_cast<DecodedPicture**>(result);
      *out = nullptr;
      if (!d->output_ready) return VDEC_ERR_STREAM;
      *out = &d->output;
      return VDEC_OK;
    }
    case VDEC_H264_PARAM_PICTURE_KIND: {
      int32_t* out = static_cast<int32_t*>(result);
      if (d->core.last_picture_kind() == 0) *out = 1;
      else *out = d->core.last_picture_idr() ? 2 : 0;
      return VDEC_OK;
    }
    case VDEC_H264_PARAM_FULL_RANGE: {
      const h264::Sps* s = d->core.ActiveSps();
      *static_cast<int32_t*>(result) = s && s->full_range ? 1 : 0;
      return VDEC_OK;
    }
    // A 1920x1088 picture has 120 x 68 = 8160 macroblocks. One concealed macroblock gives (100 +
    // 8159) / 8160 = 1 percent, where truncation would give 0.
    case VDEC_PARAM_DAMAGED_PERCENT: {
      // Rounded up: one concealed macroblock of a large picture still counts.
      const int mbs = (d->core.Width() / 16) * (d->core.Height() / 16), damaged = d->core.damaged_in_last_picture();
      *static_cast<int32_t*>(result) = mbs > 0 && d->output_ready ? (damaged * 100 + mbs - 1) / mbs : 0;
      return VDEC_OK;
    }
    // Unknown ids still write a zero int32 through result.
    default:
      *static_cast<int32_t*>(result) = 0;
      return VDEC_ERR_STREAM;
  }
}

int32_t ResetDecoder(VideoDecoder* decoder) {
  if (!decoder) return VDEC_ERR_H264_ARGUMENT;
  H264Decoder* d = Cast(decoder);
  d->core.Reset();
  // Clearing the flag makes the output picture query fail until a later decode call finishes a
  // picture.
  d->output_ready = false;
  return VDEC_OK;
}

int32_t DestroyDecoder(VideoDecoder* decoder) {
  if (!decoder) return VDEC_ERR_H264_ARGUMENT;
  delete Cast(decoder);
  return VDEC_OK;
}

// The factory's result for a parameter set the core refused: a profile or
// tool beyond Baseline (Main, High) is told apart from a damaged set.
int32_t CreationStatus(int core_result) {
  if (core_result == h264::kCoreNoMemory) return VDEC_ERR_ARGUMENT;
  if (core_result == h264::kCoreUnsupported) return VDEC_PROFILE_UNSUPPORTED;
  return VDEC_ERR_STREAM;
}

// Stops at the first failing unit and returns its status. *consumed is written only on success.
int32_t ParseParameterSets(H264Decoder* d, const uint8_t* data, uint32_t size, uint32_t ps_length_size,
                           uint32_t* consumed) {
  if (d->framing_mode == H264_FRAMING_LENGTH_PREFIXED) {
    size_t pos = 0;
    while (pos < size) {
      if (size - pos < ps_length_size) return VDEC_ERR_STREAM;
      // Only the low 16 bits of a configuration length count.
      const uint32_t n = ReadBigEndian(data + pos, ps_length_size) & 0xFFFF;
      pos += ps_length_size;
      if (n > size - pos) return VDEC_ERR_STREAM;
      // An empty unit gets type 0; before any sequence parameter set, that is refused as a stream
      // error.
      const int type = n > 0 ? (data[pos] & 31) : 0;
      if (!d->core.HasSps()) {
        if (type == 9 || type == 12) {
          pos += n;
          // Reaching the end while still skipping means the buffer held no sequence parameter set.
          if (pos >= size) return VDEC_H264_NO_SPS;
          continue;
        }
        if (type != 7) return VDEC_ERR_STREAM;
      }
      if (n > 0) {
        const int r = DecodeNalSafely(d->core, data + pos, n);
        if (r != h264::kCoreOk) return CreationStatus(r);
      }
      pos += n;
    }
    *consumed = uint32_t(pos);
    // The loop exits only with pos equal to size, since each n was checked against size - pos, so
    // the whole buffer counts as consumed.
    return d->core.HasSps() ? VDEC_OK : VDEC_H264_NO_SPS;
  }
  // Annex B: a sequence parameter set first, then the parameter sets that
  // follow it, up to the first unit of another kind.
  size_t pos = 0, b = 0, e = 0;
  bool first = true;
  while (h264::NextAnnexBNal(data, size, pos, &b, &e)) {
    const int type = e > b ? (data[b] & 31) : 0;
    if (first && type != 7) return VDEC_H264_NO_SPS;
    // The first unit of another kind ends parsing without an error. pos then points at the end of
    // the last parameter set, so that unit is left to the caller.
    if (type != 7 && type != 8) break;
    const int r = DecodeNalSafely(d->core, data + b, e - b);
    if (r != h264::kCoreOk) return CreationStatus(r);
    first = false;
    pos = e;
  }
  if (first) return VDEC_H264_NO_SPS;
  *consumed = uint32_t(pos);
  return VDEC_OK;
}

}  // namespace

int32_t gCreateH264VideoDecoder(VideoDecoder** decoder, const uint8_t* data, uint32_t* length,
                                H264StreamInfo* info, uint32_t nal_length_size, uint32_t ps_length_size,
                                uint32_t framing_mode) {
  if (!decoder || !data || !length || !info || *length < 1) return VDEC_ERR_H264_ARGUMENT;
  // In mode 1, prefix sizes must be 1 to 4 bytes so ReadBigEndian fits a 32-bit value; Annex B
  // ignores them.
  if (framing_mode == H264_FRAMING_LENGTH_PREFIXED &&
      (nal_length_size == 0 || ps_length_size == 0 || nal_length_size > 4 || ps_length_size > 4))
    return VDEC_ERR_H264_ARGUMENT;
  *decoder = nullptr;
  H264Decoder* d = new (std::nothrow) H264Decoder;
  if (!d) {
    *length = 0;
    return VDEC_ERR_ARGUMENT;
  }
  d->DecodeFrameOut = DecodeFrameOut;
  d->DecodeFrame = DecodeFrame;
  d->SetDecoderParam = SetDecoderParam;
  d->GetDecoderParam = GetDecoderParam;
  d->ResetDecoder = ResetDecoder;
  d->DestroyDecoder = DestroyDecoder;
  d->nal_length_size = nal_length_size;
  // Any framing value other than 1 is taken as Annex B.
  d->framing_mode = framing_mode == H264_FRAMING_LENGTH_PREFIXED ? H264_FRAMING_LENGTH_PREFIXED : H264_FRAMING_ANNEX_B;
  // The callback gets the decoder object as user, which is how OnPicture reaches output.
  d->core.SetPictureCallback(OnPicture, d);
  uint32_t consumed = 0;
  const int32_t r = ParseParameterSets(d, data, *length, ps_length_size, &consumed);
  if (r != VDEC_OK) {
    delete d;
    *length = 0;
    return r;
  }
  // Crop fields are in two-sample units. For example, a 1920x1088 coded picture with crop_bottom 4
  // gives a display height of 1088 - 8 = 1080 and a crop_top of 0.
  const h264::Sps& s = *d->core.ActiveSps();
  const int w = s.mb_width * 16, h = s.mb_height * 16;
  info->coded_width = w;
  info->coded_height = h;
  info->display_width = s.frame_cropping ? w - 2 * (s.crop_left + s.crop_right) : w;
  info->display_height = s.frame_cropping ? h - 2 * (s.crop_top + s.crop_bottom) : h;
  info->crop_top = s.frame_cropping ? 2 * s.crop_top : 0;
  info->crop_left = s.frame_cropping ? 2 * s.crop_left : 0;
  info->frame_cropping = s.frame_cropping ? 1 : 0;
  info->reserved = 0;
  info->level_idc = s.level_idc;
  info->num_ref_frames = s.num_ref_frames;
  *length = consumed;
  *decoder = d;
  return VDEC_OK;
}

}  // namespace videodec
