// The MPEG-4 decoder object: factory, the six slots, set-up from the stream
// headers, and the finishing and handing out of pictures.
#include "codecs/videodec/mpeg4/mpeg4_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/videodec/common/post_filter.h"
#include "codecs/videodec/mpeg4/mpeg4_state.h"
#include "platform/cpu/cpu.h"

namespace videodec {
namespace {

#if defined(OVMIX_FUZZING)
// Fuzzing keeps each input quick: pictures up to 720 x 576.
constexpr uint32_t kMaxMacroblocks = 1620;
#else
constexpr uint32_t kMaxMacroblocks = kMpeg4MaxMacroblocks;
#endif

// The static cast holds only because the slot functions below are installed on objects made by
// gCreateMPEG4VideoDecoder, which creates an Mpeg4Decoder.
Mpeg4Decoder* Cast(VideoDecoder* decoder) { return static_cast<Mpeg4Decoder*>(decoder); }

// Index of the highest set bit, or -1 for 0: 5 (binary 101) gives 2, and 1 gives 0.
int HighestBit(uint32_t v) {
  int n = -1;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Reads the visual object sequence / visual object headers in front of a
// layer header, as the factory and the first decode call do. Returns 0,
// VDEC_BAD_STREAM_HEADER or VDEC_INPUT_EXHAUSTED.
int32_t ParseObjectHeaders(Mpeg4Decoder& d) {
  Mpeg4Bits& b = d.bits;
  // Fewer than 32 bits cannot hold a start code, so this is reported as input running out and the
  // caller can pass the data again with more.
  if (b.BitsLeft() < 32) return VDEC_INPUT_EXHAUSTED;
  // The position is kept so that an overrun can rewind, and the same headers are parsed again on a
  // later call.
  const uint64_t start = b.Pos();
  const uint32_t code = b.Show(32);
  if (code == 0x1B0) {
    if (Mpeg4ParseVosHeader(d) != 0 || Mpeg4ParseVoHeader(d) != 0) {
      // A parse that read 64 or more bits past the end counts as input cut short rather than a bad
      // header, and it rewinds to `start`.
      if (b.OverrunBits() >= 64) {
        b.Seek(start);
        return VDEC_INPUT_EXHAUSTED;
      }
      return VDEC_BAD_STREAM_HEADER;
    }
    // These are the profile and level that Mpeg4CheckStreamSize and Mpeg4AllocateBuffers later
    // compare or record.
    d.setup_profile = d.stream.profile_class;
    d.setup_level = d.stream.level;
  } else if (code >= 0x100 && code <= 0x11F) {
    b.Skip(32);
    d.stream.video_object_id = static_cast<uint8_t>(code & 0xFF);
  }
  // This catches an overrun on the other branches as well, including a plain layer start code that
  // was only peeked.
  if (b.OverrunBits() >= 64) {
    b.Seek(start);
    return VDEC_INPUT_EXHAUSTED;
  }
  return 0;
}

// The rows are copied one at a time because the destination stride is the cropped width, not the
// source stride.
void CopyPlane(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h) {
  for (int j = 0; j < h; ++j) std::memcpy(dst + j * dst_stride, src + j * src_stride, static_cast<size_t>(w));
}

// Copies `pic` into the caller's picture, cropped to the layer's even size
// when the layer is not a multiple of 16.
void CopyOut(Mpeg4Decoder& d, const DecodedPicture& pic, DecodedPicture* out) {
  out->time = d.cur_pic().time;
  const int w = pic.width, h = pic.height;
  // When both layer sizes are multiples of 16, the buffers are exactly the layer size and each
  // plane is copied whole. For example, 352x288 copies out as 352x288.
  if (!(d.layer.width & 15) && !(d.layer.height & 15)) {
    std::memcpy(out->y, pic.y, static_cast<size_t>(w) * static_cast<size_t>(h));
    std::memcpy(out->u, pic.u, static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2));
    std::memcpy(out->v, pic.v, static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2));
    out->width = pic.width;
    out->height = pic.height;
    return;
  }
  // The buffer sizes are rounded up to 16. For a 175x143 layer in 176x144 buffers, cw is 174 and
  // ch is 142, chroma is 87x71 read at stride 88, and the output planes are packed at the cropped
  // width.
  const int cw = std::min<int>(d.layer.width, w) & ~1, ch = std::min<int>(d.layer.height, h) & ~1;
  CopyPlane(out->y, cw, pic.y, w, cw, ch);
  CopyPlane(out->u, cw / 2, pic.u, w / 2, cw / 2, ch / 2);
  CopyPlane(out->v, cw / 2, pic.v, w / 2, cw / 2, ch / 2);
  out->width = static_cast<uint16_t>(cw);
  out->height = static_cast<uint16_t>(ch);
}

// A caller picture lacking any plane means no copy: DecodeFrameOut skips it, and
// VDEC_PARAM_COPY_PICTURE answers VDEC_ERR_ARGUMENT.
bool HasPlanes(const DecodedPicture* p) { return p && p->y && p->u && p->v; }

// The picture to hand out: `pic` itself when the post filter is off, else a
// filtered copy in the buffer that is not the reference (the filter is for
// display only and never touches a reference). `records` are the picture's
// own macroblock records.
const DecodedPicture& ForDisplay(Mpeg4Decoder& d, const DecodedPicture& pic, const Mpeg4MacroblockRecord* records) {
  // Level 0 hands out the picture itself, so no copy is made.
  if (d.postfilter_level == 0) return pic;
  DecodedPicture& spare = d.cur_pic();
  // When `pic` already lives in the spare buffer it is filtered in place. Otherwise its full
  // padded planes are copied first, each chroma plane a quarter of the luma size.
  if (&spare != &pic) {
    const size_t luma = static_cast<size_t>(pic.width) * pic.height;
    std::memcpy(spare.y, pic.y, luma);
    std::memcpy(spare.u, pic.u, luma / 4);
    std::memcpy(spare.v, pic.v, luma / 4);
  }
  // The filter gets the first record's quant field and the record size as the stride, so it can
  // step through each macroblock's quantiser.
  PostFilter(spare, &records[0].quant, sizeof(Mpeg4MacroblockRecord), static_cast<uint32_t>(d.postfilter_level),
             PostFilterCodec::kMpeg4);
  return spare;
}

// Finishes the picture being decoded: conceals what is damaged and makes it
// the reference. Returns the finished picture (the reference when nothing was
// decoded or the VOP was not coded).
const DecodedPicture& FinishPicture(Mpeg4Decoder& d, bool conceal) {
  // Only a pending, coded picture is concealed and swapped in as the reference. A not-coded VOP
  // leaves the old reference, which is then returned again.
  if (d.picture_pending && d.vop.coded) {
    if (conceal) Mpeg4ConcealPicture(d, d.layer.data_partitioned != 0);
    d.ref = 1 - d.ref;
    // kRefNone, as set by ResetDecoder, stays as it is. Otherwise the state records whether the
    // new reference is an I-picture (coding_type 0) or a P-picture.
    if (d.vop.reference_state != kRefNone) d.vop.reference_state = d.vop.coding_type == 0 ? kRefIsI : kRefIsP;
  }
  d.picture_pending = false;
  // With header_valid 0, a video packet header must carry HEC until the next VOP header is read,
  // or Mpeg4ParseVideoPacketHeader fails.
  d.vop.new_vop = 1;
  d.vop.header_valid = 0;
  return d.ref_pic();
}

// Entry shared by the decode slots: attach, set up when needed.
int32_t Enter(Mpeg4Decoder& d, const uint8_t* data, uint32_t length) {
  // This is cleared on every call, so VDEC_PARAM_REFUSED_PICTURE_TYPE reports only the latest
  // call.
  d.vop.refused_type = 0;
  d.bits.Attach(data, length);
  // Once buffers exist, set-up is skipped. A changed size is left to Mpeg4CheckStreamSize.
  if (d.has_buffers) return 0;
  int32_t status = ParseObjectHeaders(d);
  if (status != 0) return status;
  const uint64_t at = d.bits.Pos();
  if (const int layer = Mpeg4ParseVolHeader(d); layer != 0) {
    // A refusal of tools wins over any overrun, so a layer announcing B-VOPs is reported even in
    // truncated data.
    if (layer == kMpeg4LayerToolsRefused) return VDEC_PROFILE_UNSUPPORTED;
    if (d.bits.OverrunBits() >= 8) {
      d.bits.Seek(at);
      return VDEC_INPUT_EXHAUSTED;
    }
    return VDEC_BAD_STREAM_HEADER;
  }
  // A short header carries its size only in the picture header (source_format). It is parsed here
  // for the size, then the reader seeks back so the decode pass reads it again.
  if (d.layer.short_header) {
    const uint64_t psc = d.bits.Pos();
    if (Mpeg4ParseShortVideoHeader(d) != 0) {
      if (d.bits.Overrun()) return VDEC_INPUT_EXHAUSTED;
      return VDEC_BAD_STREAM_HEADER;
    }
    d.bits.Seek(psc);
  }
  if (d.bits.Overrun()) return VDEC_INPUT_EXHAUSTED;
  status = Mpeg4AllocateBuffers(d);
  if (status != 0) return status;
  // Attaching again restarts the reader at the first byte, so the decode pass reads the input from
  // its beginning and BytesConsumed counts from there.
  d.bits.Attach(data, length);
  return 0;
}

int32_t DecodeFrameOut(VideoDecoder* decoder, const uint8_t* data, uint32_t* length, DecodedPicture* picture) {
  if (!decoder || !data || !length) return VDEC_ERR_ARGUMENT;
  if (*length == 0) return VDEC_EMPTY_INPUT;
  Mpeg4Decoder& d = *Cast(decoder);
  int32_t status = Enter(d, data, *length);
  if (status != 0) return status;
  status = Mpeg4DecodeWholePicture(d);
  // On a stream error the picture is dropped unfinished and the reference stays as it was. The
  // length still tells how far the reader got.
  if (status == VDEC_ERR_STREAM) {
    d.vop.header_valid = 0;
    d.picture_pending = false;
    *length = d.bits.BytesConsumed();
    return status;
  }
  // Short-header pictures end on a byte boundary. An MPEG-4 VOP ends with stuffing, which
  // Mpeg4ReadNextStartCode consumes so that BytesConsumed includes it.
  if (d.layer.short_header) d.bits.AlignUp();
  else if (!d.bits.Aligned()) Mpeg4ReadNextStartCode(d);
  const DecodedPicture& done = FinishPicture(d, false);
  // Copying needs caller planes and an existing reference. FinishPicture has just made the
  // finished picture the reference, so ref_records are its records.
  if (HasPlanes(picture) && d.vop.reference_state != kRefNone) CopyOut(d, ForDisplay(d, done, d.ref_records()), picture);
  *length = status == VDEC_SIZE_CHANGED ? 0 : d.bits.BytesConsumed();
  return status;
}

int32_t DecodeFrameImpl(VideoDecoder* decoder, const uint8_t* data, uint32_t* length, bool resumable) {
  Mpeg4Decoder& d = *Cast(decoder);
  int32_t status = Enter(d, data, *length);
  if (status != 0) {
    // In resumable mode, running out during set-up consumes nothing, so the caller passes the same
    // unit again with more data.
    if (resumable && status == VDEC_INPUT_EXHAUSTED) *length = 0;
    return status;
  }
  status = Mpeg4DecodePacketMode(d, resumable);
  // A size change or a still-open picture consumes nothing, so the same input is offered again.
  if (status == VDEC_SIZE_CHANGED || status == VDEC_PICTURE_OPEN) *length = 0;
  else *length = d.bits.BytesConsumed();
  return status;
}

int32_t DecodeFrame(VideoDecoder* decoder, const uint8_t* data, uint32_t* length) {
  if (!decoder || !data || !length) return VDEC_ERR_ARGUMENT;
  if (*length == 0) return VDEC_EMPTY_INPUT;
  return DecodeFrameImpl(decoder, data, length, false);
}

int32_t DecodeFrameResumable(VideoDecoder* decoder, const uint8_t* data, uint32_t* length) {
  // Null data counts as empty input here, not as an argument error.
  if (!decoder || !data) return VDEC_EMPTY_INPUT;
  if (!length) return VDEC_ERR_ARGUMENT;
  if (*length == 0) return VDEC_EMPTY_INPUT;
  // Exactly the four bytes 00 00 01 B1, the visual object sequence end code, are consumed and
  // reported as the end of the sequence.
  if (*length == 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xB1) {
    *length = 4;
    return VDEC_END_OF_SEQUENCE;
  }
  return DecodeFrameImpl(decoder, data, length, true);
}

int32_t SetDecoderParam(VideoDecoder* decoder, uint32_t id, uint32_t value) {
  if (!decoder) return VDEC_ERR_ARGUMENT;
  Mpeg4Decoder& d = *Cast(decoder);
  switch (id) {
    case VDEC_PARAM_POSTFILTER_LEVEL:
      // The level is stored as given. 0 turns the display filter off in ForDisplay.
      d.postfilter_level = static_cast<int32_t>(value);
      return VDEC_OK;
    case VDEC_PARAM_DECODE_VARIANT:
      // Value 1 installs the resumable decode slot. Any other value installs the plain one.
      d.variant_flag = value == 1 ? 1 : 0;
      d.DecodeFrame = value == 1 ? DecodeFrameResumable : DecodeFrame;
      return VDEC_OK;
    case VDEC_PARAM_MPEG4_OPTION:
      // This can only set the option: no value of this call clears it.
      if (value == 1) d.option_flag = 1;
      return VDEC_OK;
    default:
      return VDEC_ERR_STREAM;
  }
}

int32_t GetDecoderParam(VideoDecoder* decoder, uint32_t id, void* result) {
  if (!decoder || !result) return VDEC_ERR_ARGUMENT;
  Mpeg4Decoder& d = *Cast(decoder);
  switch (id) {
    case VDEC_PARAM_POSTFILTER_LEVEL:
      *static_cast<int32_t*>(result) = d.postfilter_level;
      return VDEC_OK;
    case VDEC_PARAM_COPY_PICTURE: {
      auto* out = static_cast<DecodedPicture*>(result);
      if (!d.has_buffers) return VDEC_ERR_STREAM;
      if (!HasPlanes(out)) return VDEC_ERR_ARGUMENT;
      // This copies the reference (post-filtered when a level is set) at its full padded size,
      // without the cropping CopyOut does.
      const DecodedPicture& ref = ForDisplay(d, d.ref_pic(), d.ref_records());
      const size_t luma = static_cast<size_t>(ref.width) * ref.height;
      std::memcpy(out->y, ref.y, luma);
      std::memcpy(out->u, ref.u, luma / 4);
      std::memcpy(out->v, ref.v, luma / 4);
      out->width = ref.width;
      out->height = ref.height;
      return VDEC_OK;
    }
    case VDEC_PARAM_FINISH_PICTURE_COPY: {
      auto* out = static_cast<DecodedPicture*>(result);
      if (!d.has_buffers) return VDEC_ERR_STREAM;
      // With no reference yet there is nothing to finish. Only the flags are reset, so the next
      // decode starts a new VOP.
      if (d.vop.reference_state == kRefNone) {
        d.vop.new_vop = 1;
        d.vop.header_valid = 0;
        d.picture_pending = false;
        return VDEC_OK;
      }
      const DecodedPicture& done = FinishPicture(d, true);
      if (HasPlanes(out)) CopyOut(d, ForDisplay(d, done, d.ref_records()), out);
      return VDEC_OK;
    }
    case VDEC_PARAM_FRAME_ACTIVITY:
      *static_cast<int32_t*>(result) = d.has_buffers ? FrameActivity(d.ref_pic()) : 0;
      return VDEC_OK;
    case VDEC_PARAM_FINISH_PICTURE: {
      if (!d.has_buffers) return VDEC_ERR_STREAM;
      // The time is read before FinishPicture may swap the buffers. It is then written to both
      // buffers, so the picture handed out carries it whether it is the reference or the filtered
      // spare.
      const uint32_t time = d.cur_pic().time;
      FinishPicture(d, true);
      d.ref_pic().time = time;
      const DecodedPicture& shown = ForDisplay(d, d.ref_pic(), d.ref_records());
      d.cur_pic().time = time;
      *static_cast<const DecodedPicture**>(result) = &shown;
      return VDEC_OK;
    }
    case VDEC_PARAM_PICTURE_TYPE:
      *static_cast<int32_t*>(result) = d.vop.coding_type;
      return VDEC_OK;
    case VDEC_PARAM_FULL_RANGE:
      *static_cast<int32_t*>(result) = d.stream.video_range ? 1 : 0;
      return VDEC_OK;
    case VDEC_PARAM_REFUSED_PICTURE_TYPE:
      *static_cast<int32_t*>(result) = d.vop.refused_type;
      return VDEC_OK;
    case VDEC_PARAM_DAMAGED_PERCENT: {
      int32_t percent = 0;
      // The percentage is counted over the reference's records and uses integer division. For
      // example, 37 damaged of 396 gives 3700 / 396 = 9. Without buffers or a coded VOP it is 0.
      if (d.has_buffers && d.vop.coded && d.mb_count) {
        const Mpeg4MacroblockRecord* recs = d.ref_records();
        uint32_t damaged = 0;
        for (uint32_t i = 0; i < d.mb_count; ++i) {
          damaged += recs[i].status == kMbDamaged || recs[i].status == kMbDamagedDc;
        }
        percent = static_cast<int32_t>(damaged * 100 / d.mb_count);
      }
      *static_cast<int32_t*>(result) = percent;
      return VDEC_OK;
    }
    case VDEC_PARAM_DAMAGED_MAP: {
      auto* out = static_cast<uint8_t*>(result);
      if (!d.has_buffers) return VDEC_ERR_STREAM;
      if (!d.vop.coded) {
        // This fills one bit per macroblock, rounded up to whole bytes: 396 macroblocks fill 50
        // bytes.
        std::memset(out, 0xFF, (d.mb_count + 7) / 8);
        return VDEC_OK;
      }
      const Mpeg4MacroblockRecord* recs = d.ref_records();
      // The predicate is true for each macroblock whose status is neither damaged kind.
      WriteDamagedMap(d.mb_count, out, [recs](uint32_t i) {
        return recs[i].status != kMbDamaged && recs[i].status != kMbDamagedDc;
      });
      return VDEC_OK;
    }
    default:
      return VDEC_ERR_STREAM;
  }
}

int32_t ResetDecoder(VideoDecoder* decoder) {
  if (!decoder) return VDEC_ERR_ARGUMENT;
  Mpeg4Decoder& d = *Cast(decoder);
  // Buffers, sizes and the post filter level are kept. With no reference, DecodeFrameOut copies
  // nothing and VDEC_PARAM_FINISH_PICTURE_COPY only resets flags.
  d.vop.reference_state = kRefNone;
  d.vop.new_vop = 1;
  d.vop.header_valid = 0;
  d.vop.time_increment = 0;
  d.picture_pending = false;
  d.resume_stage = kResumeNone;
  return VDEC_OK;
}

int32_t DestroyDecoder(VideoDecoder* decoder) {
  if (!decoder) return VDEC_ERR_ARGUMENT;
  delete Cast(decoder);
  return VDEC_OK;
}

}  // namespace

int32_t Mpeg4CheckStreamSize(Mpeg4Decoder& d) {
  // Before buffers exist there is nothing to compare with, so any size is accepted.
  if (!d.has_buffers) return 0;
  if (d.layer.width != d.setup_width || d.layer.height != d.setup_height) return VDEC_SIZE_CHANGED;
  // The profile class counts only outside the short header, whose set-up leaves setup_profile
  // untouched.
  if (!d.layer.short_header && d.stream.profile_class != d.setup_profile) return VDEC_SIZE_CHANGED;
  return 0;
}

int32_t Mpeg4AllocateBuffers(Mpeg4Decoder& d) {
  // The sizes are rounded up to whole macroblocks. A 175x143 layer gives 11 columns, 9 rows and 99
  // macroblocks, in buffers of 176x144.
  const uint32_t cols = (static_cast<uint32_t>(d.layer.width) + 15) / 16;
  const uint32_t rows = (static_cast<uint32_t>(d.layer.height) + 15) / 16;
  const uint32_t count = cols * rows;
  if (count == 0 || count > kMaxMacroblocks) return VDEC_BAD_STREAM_HEADER;
  const uint32_t w = cols * 16, h = rows * 16;
  const size_t luma = static_cast<size_t>(w) * h;
  for (int i = 0; i < 2; ++i) {
    // Each block holds Y plus half as much again for U and V, plus 8 bytes of slack for aligning
    // Y.
    d.plane_blocks[i].reset(new (std::nothrow) uint8_t[luma * 3 / 2 + 8]);
    d.records[i].reset(new (std::nothrow) Mpeg4MacroblockRecord[count]);
    // A failed allocation is reported as VDEC_ERR_ARGUMENT, and has_buffers stays false.
    if (!d.plane_blocks[i] || !d.records[i]) return VDEC_ERR_ARGUMENT;
    uint8_t* base = d.plane_blocks[i].get();
    // This offset of 0 to 7 reaches the next 8-byte boundary: a base address ending in 3 moves on
    // by 5.
    uint8_t* y = base + ((8 - (reinterpret_cast<uintptr_t>(base) & 7)) & 7);
    // Cleared once: a reference handed out before any picture, and the
    // concealment of the first picture, read these buffers.
    std::memset(y, 0, luma);
    std::memset(y + luma, 128, luma / 2);
    std::memset(d.records[i].get(), 0, sizeof(Mpeg4MacroblockRecord) * count);
    for (uint32_t k = 0; k < count; ++k) {
      // Every macroblock starts out damaged with quantiser 1. Until a picture is decoded, the
      // records report it all damaged.
      d.records[i][k].status = kMbDamaged;
      d.records[i][k].quant = 1;
    }
    // U follows Y, and V follows U at a quarter of the luma size. Width and height are the padded
    // sizes.
    d.pictures[i] = DecodedPicture{y, y + luma, y + luma + luma / 4, static_cast<uint16_t>(w),
                                   static_cast<uint16_t>(h), 0};
  }
  d.above_pred.reset(new (std::nothrow) int16_t[static_cast<size_t>(cols) * 28]());
  // Six entries per macroblock, one for each 8x8 block of a 4:2:0 macroblock.
  d.dc_diffs.reset(new (std::nothrow) int16_t[static_cast<size_t>(count) * 6]());
  if (!d.above_pred || !d.dc_diffs) return VDEC_ERR_ARGUMENT;
  d.mb_cols = cols;
  d.mb_rows = rows;
  d.mb_count = count;
  // This is the bit width that addresses macroblocks 0 to count-1: 99 macroblocks give 1 +
  // HighestBit(98) = 7, and 1 macroblock gives 1.
  d.vop.mb_number_bits = static_cast<uint16_t>(count == 1 ? 1 : 1 + HighestBit(count - 1));
  // Pictures up to 352 wide use one macroblock row per GOB. Wider pictures use 18 GOBs, so 704x576
  // (36 rows) gives 2 rows each, and 1408x1152 gives 4.
  if (w <= 352) {
    d.gob_rows = 1;
    d.gob_count = rows;
  } else {
    d.gob_count = 18;
    d.gob_rows = rows / 18 ? rows / 18 : 1;
  }
  d.setup_width = d.layer.width;
  d.setup_height = d.layer.height;
  if (!d.layer.short_header) {
    d.setup_profile = d.stream.profile_class;
    d.setup_level = d.stream.level;
  }
  d.has_buffers = true;
  return 0;
}

namespace {

// Parses the first video object layer header in `data`, or the first short
// video header when there is none, into `d`: the layer parser's result, or
// -1 when there is neither.
int ParseFirstLayer(Mpeg4Decoder& d, const uint8_t* data, uint32_t size) {
  d.bits.Attach(data, size);
  // Every byte offset with four bytes left is tried, for a layer start code (00 00 01 2x) or the
  // first 22 bits of a short video header.
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    const bool layer = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == 0x20;
    const bool short_header = data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0xFC) == 0x80;
    if (!layer && !short_header) continue;
    // Mpeg4ParseVolHeader takes either the layer header or, for the short-header pattern, its
    // default path.
    d.bits.Seek(static_cast<uint64_t>(i) * 8);
    return Mpeg4ParseVolHeader(d);
  }
  return -1;
}

}  // namespace

bool Mpeg4ParseLayerSize(const uint8_t* data, uint32_t size, uint16_t* width, uint16_t* height) {
  if (!data || !width || !height) return false;
  // The decoder is only a local object for parsing, and no buffers are allocated for it.
  Mpeg4Decoder d;
  if (ParseFirstLayer(d, data, size) != 0) return false;
  // A short-header layer has no size until its picture header's source_format is read.
  if (d.layer.short_header && Mpeg4ParseShortVideoHeader(d) != 0) return false;
  *width = d.layer.width;
  *height = d.layer.height;
  // A zero width or height counts as failure.
  return *width > 0 && *height > 0;
}

uint32_t Mpeg4RefusedTools(const uint8_t* data, uint32_t size) {
  if (!data) return 0;
  Mpeg4Decoder d;
  // The refused tool bits mean something only when the parser returns kMpeg4LayerToolsRefused.
  // Otherwise 0 is returned.
  return ParseFirstLayer(d, data, size) == kMpeg4LayerToolsRefused ? d.layer.refused_tools : 0;
}

int32_t gCreateMPEG4VideoDecoder(VideoDecoder** decoder, const uint8_t* config, uint32_t* config_length,
                                 uint32_t postfilter_level) {
  if (!decoder || !config_length) return VDEC_ERR_ARGUMENT;
  *decoder = nullptr;
  Mpeg4Decoder* d = new (std::nothrow) Mpeg4Decoder();
  if (!d) {
    *config_length = 0;
    return VDEC_ERR_ARGUMENT;
  }
  // The transform and motion routines are chosen once from the CPU's feature flags.
  init_idct_dsp(d->idct, ov::GetCpuFlags());
  init_mc_dsp(d->mc, ov::GetCpuFlags());
  d->DecodeFrameOut = DecodeFrameOut;
  d->DecodeFrame = DecodeFrame;
  d->SetDecoderParam = SetDecoderParam;
  d->GetDecoderParam = GetDecoderParam;
  d->ResetDecoder = ResetDecoder;
  d->DestroyDecoder = DestroyDecoder;
  if (config && *config_length) {
    d->bits.Attach(config, *config_length);
    // Fewer than 4 bytes cannot hold a start code and are reported as too short.
    int32_t status = *config_length < 4 ? VDEC_INPUT_EXHAUSTED : ParseObjectHeaders(*d);
    if (status == 0) {
      const uint64_t at = d->bits.Pos();
      const int layer = Mpeg4ParseVolHeader(*d);
      if (layer == kMpeg4LayerToolsRefused) {
        status = VDEC_PROFILE_UNSUPPORTED;
      } else if (layer != 0 || d->layer.short_header) {
        status = VDEC_BAD_STREAM_HEADER;
        if (d->bits.OverrunBits() >= 8 && !d->layer.short_header) {
          d->bits.Seek(at);
          status = VDEC_INPUT_EXHAUSTED;
        }
      } else if (d->bits.Overrun()) {
        status = VDEC_INPUT_EXHAUSTED;
      }
    }
    if (status == 0) status = Mpeg4AllocateBuffers(*d);
    if (status != 0) {
      delete d;
      *config_length = 0;
      return status;
    }
    *config_length = d->bits.BytesConsumed();
  } else {
    *config_length = 0;
  }
  // The initial level goes through the same setter as later changes, so it is stored as a signed
  // value.
  SetDecoderParam(d, VDEC_PARAM_POSTFILTER_LEVEL, postfilter_level);
  *decoder = d;
  return VDEC_OK;
}

}  // namespace videodec
