// NAL units, parameter sets and slice headers (ITU-T H.264 7.3.1 to 7.3.3),
// picture boundaries (7.4.1.2.4), slice-group maps (8.2.2) and reference
// picture lists and marking (8.2.4, 8.2.5).
#include "codecs/videodec/h264/h264_core.h"

#include <algorithm>
#include <cstring>

#include "platform/cpu/cpu.h"

namespace videodec {
namespace h264 {
namespace {

// Decodes an H.264 stream limited to Baseline features, one NAL unit at a time: DecodeNal removes
// emulation-prevention bytes and passes parameter sets to ParseSps and ParsePps and slices to
// DecodeSlice. The first accepted SPS sizes the picture pool and per-macroblock arrays once, and
// later sequences must match that size and reference count. DecodeSlice parses a header, uses
// NewPicture against the previous slice's header to close the open picture (conceal, deblock, mark
// references, hand to the callback), then StartPicture fills frame_num gaps and picks a buffer.
// Before slice data is decoded, the slice-group map and reference list are rebuilt. Reference
// state lives in each Picture's short_ref, long_ref and frame_num_wrap, shared by FreeBuffer,
// SlidingWindow, the list builders and MarkReferences, while prev_ref_frame_num_ and
// marking_failed_ carry over from one picture to the next; CeilLog2 gives the bit widths of two
// PPS and slice-header fields.
inline int CeilLog2(int v) {
  int n = 0;
  while ((1 << n) < v) ++n;
  return n;
}

}  // namespace

// The DSP routines are chosen once, from the CPU feature flags read at construction.
Core::Core() { init_h264_dsp(dsp_, ov::GetCpuFlags()); }
Core::~Core() = default;

// Everything is parsed into a local Sps and stored only after all checks pass; range errors give
// kCoreBadStream and non-Baseline features give kCoreUnsupported, and in both cases nothing stored
// changes.
int Core::ParseSps(BitReader& br) {
  Sps s;
  s.profile_idc = int(br.Read(8));
  s.constraint_flags = int(br.Read(8));
  s.level_idc = int(br.Read(8));
  const uint32_t id = br.Ue();
  if (id >= kMaxSps) return kCoreBadStream;
  // Baseline, or a stream that declares it keeps to Baseline's constraints.
  const bool baseline = s.profile_idc == 66 || (s.constraint_flags & 0x80);
  if (!baseline) return kCoreUnsupported;
  // These profile_idc values carry extra SPS syntax (chroma format and more) that this parser does
  // not read, so they are refused even when the constraint flag is set.
  if (s.profile_idc == 100 || s.profile_idc == 110 || s.profile_idc == 122 || s.profile_idc == 244 ||
      s.profile_idc == 44 || s.profile_idc == 83 || s.profile_idc == 86 || s.profile_idc == 118 ||
      s.profile_idc == 128)
    return kCoreUnsupported;
  const uint32_t lfn = br.Ue();
  // log2_max_frame_num_minus4 runs from 0 to 12, so MaxFrameNum runs from 16 (lfn 0, 4 bits) to
  // 65536.
  if (lfn > 12) return kCoreBadStream;
  s.log2_max_frame_num = int(lfn) + 4;
  const uint32_t poc = br.Ue();
  if (poc > 2) return kCoreBadStream;
  s.poc_type = int(poc);
  if (poc == 0) {
    const uint32_t l = br.Ue();
    if (l > 12) return kCoreBadStream;
    s.log2_max_poc_lsb = int(l) + 4;
  } else if (poc == 1) {
    // For POC type 1 only delta_pic_order_always_zero is kept, since it decides which fields slice
    // headers carry; the offsets and the cycle are read and dropped.
    s.delta_pic_order_always_zero = br.Bit();
    br.Se();
    br.Se();
    const uint32_t n = br.Ue();
    if (n > 255) return kCoreBadStream;
    for (uint32_t i = 0; i < n; ++i) br.Se();
  }
  const uint32_t refs = br.Ue();
  if (refs > 16) return kCoreBadStream;
  s.num_ref_frames = int(refs);
  s.gaps_allowed = br.Bit();
  // The +1 is computed in uint32_t, so a read of 0xFFFFFFFF wraps to 0, which the zero test
  // catches.
  const uint32_t w = br.Ue() + 1, h = br.Ue() + 1;
  if (w == 0 || h == 0 || w > kMaxMbDim || h > kMaxMbDim) return kCoreBadStream;
  s.mb_width = int(w);
  s.mb_height = int(h);
  if (!br.Bit()) return kCoreUnsupported;  // frame_mbs_only_flag: fields are not Baseline
  br.Bit();                                // direct_8x8_inference_flag
  s.frame_cropping = br.Bit();
  if (s.frame_cropping) {
    const uint32_t l = br.Ue(), r = br.Ue(), t = br.Ue(), b = br.Ue();
    // With frames only and 4:2:0, a crop unit is two samples, so a width of w macroblocks spans 8
    // * w units; the two offsets must leave at least one unit, and the sums are taken in 64 bits
    // so they cannot overflow.
    if (uint64_t(l) + r >= uint64_t(w) * 8 || uint64_t(t) + b >= uint64_t(h) * 8) return kCoreBadStream;
    s.crop_left = int(l);
    s.crop_right = int(r);
    s.crop_top = int(t);
    s.crop_bottom = int(b);
  }
  // Of the VUI parameters only the sample range is kept; a malformed set is
  // refused.
  if (br.Bit() && ParseVui(br, s) != kCoreOk) return kCoreBadStream;
  if (br.Overrun()) return kCoreBadStream;
  if (active_sps_ >= 0 && Allocated()) {
    // Buffers are sized for the first sequence; another size cannot be decoded.
    if (s.mb_width != mb_width_ || s.mb_height != mb_height_) return kCoreSizeChanged;
    // The pool holds num_ref_frames + 1 pictures, so a different reference count would not fit the
    // buffers already allocated.
    if (s.num_ref_frames != alloc_sps_ref_frames_) return kCoreBadStream;
  } else if (max_mbs_ > 0 && s.mb_width * s.mb_height > max_mbs_) {
    return kCoreBadStream;
  }
  s.valid = true;
  sps_[id] = s;
  // Only the first SPS, or one after a failed allocation, allocates; on failure active_sps_
  // returns to -1 so the next SPS tries again.
  if (active_sps_ < 0 || !Allocated()) {
    active_sps_ = int(id);
    const int r = Allocate(s);
    if (r != kCoreOk) {
      active_sps_ = -1;
      return r;
    }
  }
  // A later SPS that passes the size checks becomes the active one.
  active_sps_ = int(id);
  return kCoreOk;
}

// Annex E.1.1: video_full_range_flag is kept, the rest read and dropped.
int Core::ParseVui(BitReader& br, Sps& s) {
  // aspect_ratio_idc 255 is Extended_SAR, followed by 16-bit sar_width and sar_height.
  if (br.Bit()) {  // aspect_ratio_info_present_flag
    const uint32_t idc = br.Read(8);
    if (idc == 255) {
      br.Read(16);
      br.Read(16);
    } else if (idc > 16) {  // Table E-1: 17..254 are reserved
      return kCoreBadStream;
    }
  }
  if (br.Bit()) br.Bit();  // overscan
  if (br.Bit()) {          // video_signal_type_present_flag
    br.Read(3);            // video_format
    s.full_range = br.Bit();
    // colour_description: three 8-bit fields.
    if (br.Bit()) br.Read(24);
  }
  if (br.Bit()) {  // chroma_loc_info_present_flag
    // If the first value is out of range, the second is not read; the set is refused either way.
    if (br.Ue() > 5 || br.Ue() > 5) return kCoreBadStream;
  }
  if (br.Bit()) {  // timing_info_present_flag
    // num_units_in_tick, time_scale and fixed_frame_rate_flag.
    br.Read(32);
    br.Read(32);
    br.Bit();
  }
  bool hrd = false;
  // Two passes, for the NAL and VCL HRD parameters: cpb_cnt_minus1, 4-bit bit-rate and 4-bit
  // CPB-size scales, three fields per CPB, then four 5-bit fields (20 bits).
  for (int k = 0; k < 2; ++k) {
    if (!br.Bit()) continue;
    hrd = true;
    const uint32_t cpb = br.Ue() + 1;
    if (cpb == 0 || cpb > 32) return kCoreBadStream;
    br.Read(8);
    for (uint32_t i = 0; i < cpb; ++i) {
      br.Ue();
      br.Ue();
      br.Bit();
    }
    br.Read(20);
  }
  // low_delay_hrd_flag is present once if either HRD set was present.
  if (hrd) br.Bit();  // low_delay_hrd_flag
  br.Bit();           // pic_struct_present_flag
  if (br.Bit()) {     // bitstream_restriction_flag
    br.Bit();
    // motion_vectors_over_pic_boundaries_flag, then six ue(v) fields.
    for (int i = 0; i < 6; ++i) br.Ue();
  }
  return br.Overrun() ? kCoreBadStream : kCoreOk;
}

// Pictures are 4:2:0: 256 luma bytes per macroblock plus two chroma planes of a quarter of that
// each, stored one after another. For example, 20x15 macroblocks give 76800 luma bytes, 115200 per
// picture and, with one reference, 230400 bytes for two pictures.
int Core::Allocate(const Sps& s) {
  mb_width_ = s.mb_width;
  mb_height_ = s.mb_height;
  mb_count_ = mb_width_ * mb_height_;
  alloc_sps_ref_frames_ = s.num_ref_frames;
  // At least one reference: intra-only streams may say 0 and still use one.
  num_ref_frames_ = std::max(1, s.num_ref_frames);
  const size_t luma = size_t(mb_count_) * 256;
  const size_t pic = luma * 3 / 2;
  const int count = num_ref_frames_ + 1;
  pool_.assign(pic * size_t(count), 0);
  pictures_.assign(size_t(count), Picture());
  for (int i = 0; i < count; ++i) {
    Picture& p = pictures_[size_t(i)];
    p.plane[0] = pool_.data() + pic * size_t(i);
    p.plane[1] = p.plane[0] + luma;
    p.plane[2] = p.plane[1] + luma / 4;
    p.index = i;
  }
  mbs_.assign(size_t(mb_count_), MbInfo());
  // Entry 0 describes macroblocks left with slice number 0, which means not decoded; slices are
  // numbered from 1, so there is one entry per possible slice and one more.
  slice_filter_.assign(size_t(mb_count_) + 1, SliceFilter());
  mb_to_slice_group_.assign(size_t(mb_count_), 0);
  edge_buf_.assign(24 * 24 * 2, 0);
  cur_ = nullptr;
  return kCoreOk;
}

// As in ParseSps, the local Pps is stored only when the whole set has been accepted.
int Core::ParsePps(BitReader& br) {
  Pps p;
  const uint32_t id = br.Ue();
  if (id >= kMaxPps) return kCoreBadStream;
  const uint32_t sid = br.Ue();
  if (sid >= kMaxSps) return kCoreBadStream;
  // A PPS may only name an SPS that has already been received.
  if (!sps_[sid].valid) return kCoreBadStream;
  p.sps_id = int(sid);
  // entropy_coding_mode_flag.
  if (br.Bit()) return kCoreUnsupported;  // CABAC
  p.pic_order_present = br.Bit();
  const uint32_t groups = br.Ue() + 1;
  // The +1 can wrap to 0 in uint32_t, which the zero test catches.
  if (groups == 0 || groups > 8) return kCoreBadStream;
  p.num_slice_groups = int(groups);
  if (groups > 1) {
    const uint32_t type = br.Ue();
    if (type > 6) return kCoreBadStream;
    p.slice_group_map_type = int(type);
    if (type == 0) {
      for (uint32_t i = 0; i < groups; ++i) {
        const uint32_t r = br.Ue();
        // run_length_minus1 is stored with 1 added, so each run covers at least one macroblock.
        if (r > 255 * 255) return kCoreBadStream;
        p.run_length[i] = int(r) + 1;
      }
    } else if (type == 2) {
      // Type 2 sends groups - 1 rectangles; the last group is the background.
      for (uint32_t i = 0; i + 1 < groups; ++i) {
        const uint32_t tl = br.Ue(), bradd = br.Ue();
        if (tl > bradd || bradd >= 255 * 255) return kCoreBadStream;
        p.top_left[i] = int(tl);
        p.bottom_right[i] = int(bradd);
      }
    } else if (type >= 3 && type <= 5) {
      p.change_direction = br.Bit();
      const uint32_t r = br.Ue();
      if (r >= 255 * 255) return kCoreBadStream;
      // Stored with 1 added, so change_rate is never zero, which the divisions in ParseSliceHeader
      // need.
      p.change_rate = int(r) + 1;
    } else if (type == 6) {
      const uint32_t n = br.Ue() + 1;
      if (n == 0 || n > 255 * 255) return kCoreBadStream;
      // Each slice_group_id takes Ceil(Log2(groups)) bits: 2 groups take 1 bit, 3 or 4 groups take
      // 2.
      const int bits = CeilLog2(int(groups));
      p.slice_group_id.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t g = br.Read(bits);
        // With 3 groups, 2 bits can read 3, which this check refuses.
        if (g >= groups) return kCoreBadStream;
        p.slice_group_id[i] = uint8_t(g);
      }
    }
  }
  const uint32_t l0 = br.Ue() + 1;
  const uint32_t l1 = br.Ue() + 1;
  // The list 1 count is only range-checked, since B slices are refused.
  if (l0 == 0 || l0 > 32 || l1 == 0 || l1 > 32) return kCoreBadStream;
  p.num_ref_idx_active = int(l0);
  // weighted_pred_flag and weighted_bipred_idc; if the flag is set, the 2 bits are not read, since
  // the set is refused anyway.
  if (br.Bit() || br.Read(2)) return kCoreUnsupported;  // weighted prediction
  const int32_t qp = br.Se();
  if (qp < -26 || qp > 25) return kCoreBadStream;
  // pic_init_qp_minus26 is in -26..25, so pic_init_qp is in 0..51.
  p.pic_init_qp = 26 + qp;
  const int32_t qs = br.Se();
  // pic_init_qs is checked but not kept; only SP and SI slices use it.
  if (qs < -26 || qs > 25) return kCoreBadStream;
  const int32_t cqo = br.Se();
  if (cqo < -12 || cqo > 12) return kCoreBadStream;
  p.chroma_qp_offset = cqo;
  p.deblocking_control = br.Bit();
  p.constrained_intra = br.Bit();
  p.redundant_pic_cnt_present = br.Bit();
  if (br.Overrun()) return kCoreBadStream;
  // The trailing fields are present only when more RBSP data follows.
  if (br.MoreRbspData() && br.Bit()) return kCoreUnsupported;  // transform_8x8_mode_flag
  p.valid = true;
  pps_[id] = std::move(p);
  return kCoreOk;
}

// The caller sets sh.nal_ref_idc and sh.idr first; several checks below depend on them.
int Core::ParseSliceHeader(BitReader& br, SliceHeader& sh) {
  const uint32_t first = br.Ue();
  const uint32_t type = br.Ue();
  if (type > 9) return kCoreBadStream;
  // Slice types 5 to 9 mean the same as 0 to 4, with all slices of the picture alike, so they fold
  // with % 5; only P (0) and I (2) are accepted.
  sh.slice_type = int(type % 5);
  if (sh.slice_type != 0 && sh.slice_type != 2) return kCoreUnsupported;
  if (sh.idr && sh.slice_type != 2) return kCoreBadStream;  // IDR pictures hold I slices only
  const uint32_t pps_id = br.Ue();
  if (pps_id >= kMaxPps) return kCoreBadStream;
  if (!pps_[pps_id].valid) return kCoreNoPps;
  const Pps& pps = pps_[pps_id];
  if (!sps_[pps.sps_id].valid) return kCoreNoSps;
  // A PPS may switch the active SPS only to one whose size and reference count match the
  // allocation.
  if (pps.sps_id != active_sps_) {
    // Another sequence: only one with the dimensions already allocated.
    const Sps& o = sps_[pps.sps_id];
    if (o.mb_width != mb_width_ || o.mb_height != mb_height_ || o.num_ref_frames != alloc_sps_ref_frames_)
      return kCoreBadStream;
    active_sps_ = pps.sps_id;
  }
  const Sps& sps = sps_[pps.sps_id];
  if (first >= uint32_t(mb_count_)) return kCoreBadStream;
  sh.first_mb = int(first);
  sh.pps_id = int(pps_id);
  // frame_num is log2_max_frame_num bits wide.
  sh.frame_num = int(br.Read(sps.log2_max_frame_num));
  if (sh.idr && sh.frame_num != 0) return kCoreBadStream;
  if (sh.idr) {
    const uint32_t id = br.Ue();
    if (id > 65535) return kCoreBadStream;
    sh.idr_pic_id = int(id);
  }
  if (sps.poc_type == 0) {
    sh.poc_lsb = int(br.Read(sps.log2_max_poc_lsb));
    if (pps.pic_order_present) sh.delta_poc_bottom = br.Se();
  } else if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
    sh.delta_poc[0] = br.Se();
    if (pps.pic_order_present) sh.delta_poc[1] = br.Se();
  }
  if (pps.redundant_pic_cnt_present) {
    const uint32_t r = br.Ue();
    if (r > 127) return kCoreBadStream;
    sh.redundant_pic_cnt = int(r);
  }
  // The PPS count is the default, which a P slice may override.
  sh.num_ref_idx_active = pps.num_ref_idx_active;
  if (sh.slice_type == 0) {
    if (br.Bit()) {
      const uint32_t n = br.Ue() + 1;
      if (n == 0 || n > 16) return kCoreBadStream;
      sh.num_ref_idx_active = int(n);
    }
    // A PPS may allow 32, but a frame P slice may use at most 16.
    if (sh.num_ref_idx_active > 16) return kCoreBadStream;
    if (br.Bit()) {
      // Entries are read until idc 3; at most 32 are kept, and the Overrun check ends the loop
      // once the data is exhausted.
      for (;;) {
        const uint32_t idc = br.Ue();
        if (idc == 3) break;
        if (idc > 2 || sh.num_ref_mods >= 32 || br.Overrun()) return kCoreBadStream;
        const uint32_t v = br.Ue();
        // value is abs_diff_pic_num_minus1 for idc 0 and 1, or long_term_pic_num for idc 2.
        if (v > 65535) return kCoreBadStream;
        sh.ref_mods[sh.num_ref_mods++] = RefModification{int(idc), int(v)};
      }
    }
  }
  // dec_ref_pic_marking is present only in reference pictures.
  if (sh.nal_ref_idc) {
    if (sh.idr) {
      sh.no_output_of_prior_pics = br.Bit();
      sh.long_term_reference = br.Bit();
    } else {
      sh.adaptive_marking = br.Bit();
      if (sh.adaptive_marking) {
        for (;;) {
          const uint32_t op = br.Ue();
          if (op == 0) break;
          if (op > 6 || sh.num_mmco >= 64 || br.Overrun()) return kCoreBadStream;
          // Operands: op 1 puts difference_of_pic_nums_minus1 in a, op 2 long_term_pic_num in a,
          // op 3 both a and a long_term_frame_idx in b, op 6 long_term_frame_idx in b, op 4
          // max_long_term_frame_idx_plus1 in b, and op 5 has none.
          Mmco m{int(op), 0, 0};
          if (op == 1 || op == 3) {
            const uint32_t v = br.Ue();
            if (v > 65535) return kCoreBadStream;
            m.a = int(v);
          }
          if (op == 2) {
            const uint32_t v = br.Ue();
            if (v > 65535) return kCoreBadStream;
            m.a = int(v);
          }
          if (op == 3 || op == 6 || op == 4) {
            const uint32_t v = br.Ue();
            if (v > 16) return kCoreBadStream;
            m.b = int(v);
          }
          sh.mmco[sh.num_mmco++] = m;
        }
      }
    }
  }
  const int32_t dqp = br.Se();
  if (dqp < -87 || dqp > 77) return kCoreBadStream;
  // Out-of-range sums clamp: pic_init_qp 26 with a dqp of 30 gives 51.
  sh.qp = std::clamp(pps.pic_init_qp + dqp, 0, 51);
  if (pps.deblocking_control) {
    const uint32_t d = br.Ue();
    if (d > 2) return kCoreBadStream;
    sh.disable_deblocking = int(d);
    // Mode 1 turns the filter off and sends no offsets.
    if (d != 1) {
      const int32_t a = br.Se(), b = br.Se();
      if (a < -6 || a > 6 || b < -6 || b > 6) return kCoreBadStream;
      // The offsets arrive divided by two and are stored doubled: 3 becomes 6.
      sh.alpha_offset = 2 * a;
      sh.beta_offset = 2 * b;
    }
  }
  if (pps.num_slice_groups > 1 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
    // Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) bits, the
    // quotient rounded up.
    const int quotient = (mb_count_ + pps.change_rate - 1) / pps.change_rate;
    // For example, 99 macroblocks with change_rate 2 give a quotient of 50 and CeilLog2(51) = 6
    // bits.
    const int bits = CeilLog2(quotient + 1);
    const uint32_t c = br.Read(bits);
    if (c > uint32_t(quotient)) return kCoreBadStream;
    sh.slice_group_change_cycle = int(c);
  }
  if (br.Overrun()) return kCoreBadStream;
  return kCoreOk;
}

// Compares the new slice with the previous slice's header, last_sh_, on the fields whose change
// starts a new primary picture.
bool Core::NewPicture(const SliceHeader& sh, int nal_type) const {
  (void)nal_type;
  const SliceHeader& p = last_sh_;
  if (sh.frame_num != p.frame_num || sh.pps_id != p.pps_id) return true;
  if ((sh.nal_ref_idc == 0) != (p.nal_ref_idc == 0)) return true;
  if (sh.idr != p.idr) return true;
  if (sh.idr && sh.idr_pic_id != p.idr_pic_id) return true;
  const Sps& sps = sps_[pps_[sh.pps_id].sps_id];
  if (sps.poc_type == 0 && (sh.poc_lsb != p.poc_lsb || sh.delta_poc_bottom != p.delta_poc_bottom)) return true;
  if (sps.poc_type == 1 && (sh.delta_poc[0] != p.delta_poc[0] || sh.delta_poc[1] != p.delta_poc[1])) return true;
  // Encoders that number every IDR picture alike (idr_pic_id 0, frame_num 0)
  // leave nothing above to tell their pictures apart: a primary slice that
  // starts again at macroblock 0 of a picture that has it begins another one.
  if (sh.redundant_pic_cnt == 0 && sh.first_mb == 0 && mbs_[0].slice != 0) return true;
  return false;
}

// Preference order: an unmarked picture that is neither the current one nor the last output (so
// the picture just handed out is not overwritten), then any unmarked one except the current, then
// a forced eviction; nullptr only when nothing can be taken.
Picture* Core::FreeBuffer() {
  for (Picture& p : pictures_)
    if (!p.short_ref && !p.long_ref && &p != cur_ && &p != last_output_) return &p;
  for (Picture& p : pictures_)
    if (!p.short_ref && !p.long_ref && &p != cur_) return &p;
  // A stream that keeps more references than it declared: drop the oldest
  // short-term one, else any long-term one.
  Picture* victim = nullptr;
  for (Picture& p : pictures_)
    if (p.short_ref && (!victim || p.frame_num_wrap < victim->frame_num_wrap)) victim = &p;
  if (!victim)
    for (Picture& p : pictures_)
      if (p.long_ref) {
        victim = &p;
        break;
      }
  if (victim) victim->short_ref = victim->long_ref = false;
  return victim;
}

int Core::SlidingWindow() {
  // 8.2.5.3: with num_ref_frames references stored, the short-term one of the
  // smallest FrameNumWrap makes room; a store of long-term frames only has
  // none to give.
  int n_short = 0, n_long = 0;
  Picture* oldest = nullptr;
  for (Picture& p : pictures_) {
    if (&p == cur_) continue;
    if (p.short_ref) {
      ++n_short;
      if (!oldest || p.frame_num_wrap < oldest->frame_num_wrap) oldest = &p;
    }
    if (p.long_ref) ++n_long;
  }
  // For example, with num_ref_frames_ 2, one short-term and one long-term reference fill the
  // window, so the short-term one is unmarked.
  if (n_short + n_long < num_ref_frames_) return kCoreOk;
  if (!oldest) return kCoreBadStream;
  oldest->short_ref = false;
  return kCoreOk;
}

// FrameNumWrap: short-term frame numbers above the current one are taken as from before the last
// wrap. With MaxFrameNum 16 and current 2, frame 15 becomes -1 and sorts older than frame 1.
// sps_cur_ must already be set.
void Core::UpdateFrameNumWrap(int frame_num) {
  const int max_frame_num = 1 << sps_cur_->log2_max_frame_num;
  for (Picture& p : pictures_)
    if (p.short_ref) p.frame_num_wrap = p.frame_num > frame_num ? p.frame_num - max_frame_num : p.frame_num;
}

int Core::HandleFrameNumGap(const SliceHeader& sh) {
  // 8.2.5.2: frames missing from the numbering enter the sliding window as
  // references that are never displayed. Only the last num_ref_frames of them
  // can stay in the window, so the earlier numbers are passed over.
  const int max_frame_num = 1 << sps_cur_->log2_max_frame_num;
  // Example: MaxFrameNum 16, previous reference 14, current 2: missing = (2 - 14 - 1 + 16) % 16 =
  // 3 (frames 15, 0 and 1), and fn starts at 15.
  int missing = (sh.frame_num - prev_ref_frame_num_ - 1 + max_frame_num) % max_frame_num;
  int fn = (prev_ref_frame_num_ + 1) % max_frame_num;
  if (missing > num_ref_frames_) {
    // With num_ref_frames_ 1 in that example, fn moves on to 1 and only that one frame is
    // inserted.
    fn = (fn + missing - num_ref_frames_) % max_frame_num;
    missing = num_ref_frames_;
  }
  // A sequence that allows gaps inserts "non-existing" frames: they hold a
  // place in the window and the list, and predicting from one is an error.
  // Without the flag the missing frames were lost in transmission: each gets
  // a copy of the latest reference, so that pictures predicting from a lost
  // frame are predicted from its nearest neighbour in time. Giving the lost
  // numbers to unmarked records while the store has room, and else to the
  // oldest reference's picture, decodes worse: on BA_MW_D_P_LOST against the
  // intact stream, 76.1 dB mean and 16.6 dB at worst, where the copies give
  // 77.0 and 21.0 dB (every picture decoded either way).
  const bool non_existing = sps_cur_->gaps_allowed;
  // The newest real short-term reference is the source for the copies.
  const Picture* latest = nullptr;
  for (Picture& p : pictures_)
    if (p.short_ref && !p.non_existing && (!latest || p.frame_num_wrap > latest->frame_num_wrap)) latest = &p;
  for (int i = 0; i < missing; ++i) {
    // Wraps are recomputed against each inserted number before the window slides, so the oldest is
    // judged as the standard orders it.
    UpdateFrameNumWrap(fn);
    if (SlidingWindow() != kCoreOk) return kCoreBadStream;
    Picture* p = FreeBuffer();
    if (!p) return kCoreBadStream;
    if (!non_existing && latest && latest != p)
      std::memcpy(p->plane[0], latest->plane[0], size_t(mb_count_) * 384);
    p->frame_num = fn;
    p->frame_num_wrap = fn;
    p->short_ref = true;
    p->long_ref = false;
    p->non_existing = non_existing;
    if (!non_existing) latest = p;
    // Advancing prev_ref_frame_num_ per frame keeps the gap arithmetic consistent if the loop
    // stops early.
    prev_ref_frame_num_ = fn;
    fn = (fn + 1) % max_frame_num;
  }
  return kCoreOk;
}

// Opens the picture that sh begins: fills any frame_num gap, takes a buffer and resets every
// macroblock record.
int Core::StartPicture(const SliceHeader& sh, bool* refuse_slice) {
  pps_cur_ = &pps_[sh.pps_id];
  sps_cur_ = &sps_[pps_cur_->sps_id];
  const int max_frame_num = 1 << sps_cur_->log2_max_frame_num;
  // A failed marking of the previous reference picture or a frame_num gap
  // that cannot be filled refuses this picture's first slice, which is then
  // concealed; not an IDR picture's, which starts the marking afresh and is
  // where a stream recovers.
  *refuse_slice = marking_failed_ && !sh.idr;
  marking_failed_ = false;
  if (sh.idr) {
    // An IDR picture clears every mark before a buffer is chosen, so the whole pool becomes free.
    for (Picture& p : pictures_) p.short_ref = p.long_ref = false;
  } else if (have_prev_ref_ && sh.frame_num != prev_ref_frame_num_ &&
             sh.frame_num != (prev_ref_frame_num_ + 1) % max_frame_num) {
    if (HandleFrameNumGap(sh) != kCoreOk) *refuse_slice = true;
  }
  // The buffer is taken after gap filling, so the inserted frames cannot take it from the new
  // picture.
  cur_ = FreeBuffer();
  if (!cur_) return kCoreBadStream;
  cur_->frame_num = sh.frame_num;
  cur_->short_ref = cur_->long_ref = cur_->non_existing = false;
  for (MbInfo& m : mbs_) {
    // Slice 0 marks a macroblock as not decoded; Conceal and the damaged count in FinishPicture
    // depend on this.
    m.slice = 0;
    m.kind = kMbNone;
    m.qp = m.qp_raw = uint8_t(sh.qp);
    std::memset(m.nnz, 0, sizeof(m.nnz));
    // Intra 4x4 mode 2 is DC prediction.
    for (int i = 0; i < 16; ++i) m.intra_mode[i] = 2;
    for (int i = 0; i < 4; ++i) m.ref_idx[i] = m.ref_pic[i] = -1;
    std::memset(m.mv, 0, sizeof(m.mv));
  }
  // Entry 0 gives undecoded, concealed macroblocks the first slice's filter settings.
  slice_filter_[0] = SliceFilter{int8_t(sh.disable_deblocking), int8_t(sh.alpha_offset),
                                 int8_t(sh.beta_offset), int8_t(pps_cur_->chroma_qp_offset)};
  first_sh_ = sh;
  slice_num_ = 0;
  // Kind 2 (I) until a P slice sets 0 in DecodeSlice.
  cur_kind_ = 2;
  cur_has_primary_ = false;
  cur_pps_id_ = sh.pps_id;
  chroma_qp_offset_ = pps_cur_->chroma_qp_offset;
  // -1 matches no change cycle, so the first slice always builds the map.
  map_cycle_ = -1;
  return kCoreOk;
}

// Example: short-term wraps 5, 3 and 4 give the order 5, 4, 3, followed by long-term indices from
// the lowest.
void Core::BuildRefList(const SliceHeader& sh) {
  // 8.2.4.2.1: short-term by descending PicNum, then long-term by ascending
  // LongTermPicNum.
  UpdateFrameNumWrap(sh.frame_num);
  Picture* shorts[kMaxRefs + 1];
  Picture* longs[kMaxRefs + 1];
  int ns = 0, nl = 0;
  for (Picture& p : pictures_) {
    if (&p == cur_) continue;
    if (p.short_ref && ns < kMaxRefs) shorts[ns++] = &p;
    else if (p.long_ref && nl < kMaxRefs) longs[nl++] = &p;
  }
  std::sort(shorts, shorts + ns, [](const Picture* a, const Picture* b) { return a->frame_num_wrap > b->frame_num_wrap; });
  std::sort(longs, longs + nl, [](const Picture* a, const Picture* b) { return a->long_term_idx < b->long_term_idx; });
  int n = 0;
  for (int i = 0; i < ns && n < sh.num_ref_idx_active; ++i) ref_list_[n++] = shorts[i];
  for (int i = 0; i < nl && n < sh.num_ref_idx_active; ++i) ref_list_[n++] = longs[i];
  // Unfilled entries stay null, so a reference index past the available pictures finds none;
  // ref_list_len_ is still the active count.
  for (int i = n; i < 33; ++i) ref_list_[i] = nullptr;
  ref_list_len_ = sh.num_ref_idx_active;
}

int Core::ModifyRefList(const SliceHeader& sh) {
  // 8.2.4.3
  const int max_frame_num = 1 << sps_cur_->log2_max_frame_num;
  const int curr = sh.frame_num;
  const int num = sh.num_ref_idx_active;
  int pred = curr;
  int idx = 0;
  for (int k = 0; k < sh.num_ref_mods && idx < num; ++k) {
    const RefModification& m = sh.ref_mods[k];
    Picture* pic = nullptr;
    bool is_long = false;
    int target = 0;
    if (m.idc < 2) {
      // abs_diff_pic_num: the standard allows up to MaxFrameNum; this decoder
      // reaches at most MaxFrameNum / 2 back and MaxFrameNum / 2 - 1 forward
      // of the predicted picture number and refuses the header beyond.
      const int abs_diff = m.value + 1;
      if (abs_diff > (m.idc == 0 ? max_frame_num / 2 : max_frame_num / 2 - 1)) return kCoreBadStream;
      // Example: MaxFrameNum 16, current 2, idc 0, value 3: abs_diff 4, no_wrap -2 becomes 14, and
      // 14 > 2 gives target -2, matching the FrameNumWrap of frame 14.
      int no_wrap = m.idc == 0 ? pred - abs_diff : pred + abs_diff;
      if (no_wrap < 0) no_wrap += max_frame_num;
      if (no_wrap >= max_frame_num) no_wrap -= max_frame_num;
      pred = no_wrap;
      target = no_wrap > curr ? no_wrap - max_frame_num : no_wrap;
      for (Picture& p : pictures_)
        if (&p != cur_ && p.short_ref && !p.non_existing && p.frame_num_wrap == target) pic = &p;
    } else {
      is_long = true;
      target = m.value;
      for (Picture& p : pictures_)
        if (&p != cur_ && p.long_ref && p.long_term_idx == target) pic = &p;
    }
    if (!pic) return kCoreBadStream;  // no such reference picture
    // Shifts entries idx..num - 1 right by one, using entry num as room, inserts the picture, then
    // compacts the tail, dropping later copies of the same picture.
    for (int c = num; c > idx; --c) ref_list_[c] = ref_list_[c - 1];
    ref_list_[idx++] = pic;
    int n = idx;
    for (int c = idx; c <= num; ++c) {
      Picture* q = ref_list_[c];
      const bool same = q && (is_long ? (q->long_ref && q->long_term_idx == target)
                                      : (q->short_ref && q->frame_num_wrap == target));
      if (!same) ref_list_[n++] = q;
    }
  }
  // Entry num held only the overflow of the shift.
  ref_list_[num] = nullptr;
  return kCoreOk;
}

int Core::MarkReferences() {
  // 8.2.5.1. An operation that names no picture, or a long-term index that
  // num_ref_frames cannot hold, fails the marking: the operations after it are
  // skipped, the picture is still stored when there is room, and the next
  // picture's first slice is refused (StartPicture).
  const SliceHeader& sh = first_sh_;
  bool mmco5 = false;
  int status = kCoreOk;
  auto count_refs = [&] {
    int n = 0;
    // Counts stored references other than the current picture.
    for (const Picture& p : pictures_) n += &p != cur_ && (p.short_ref || p.long_ref);
    return n;
  };
  if (sh.idr) {
    for (Picture& p : pictures_)
      if (&p != cur_) p.short_ref = p.long_ref = false;
    if (sh.long_term_reference) {
      cur_->long_ref = true;
      cur_->long_term_idx = 0;
      // -1 means no long-term index is allowed; 0 allows index 0 only.
      max_long_term_idx_ = 0;
    } else {
      cur_->short_ref = true;
      max_long_term_idx_ = -1;
    }
  } else if (sh.adaptive_marking) {
    UpdateFrameNumWrap(sh.frame_num);
    const int curr = sh.frame_num;
    auto short_term = [&](int pic_num) -> Picture* {
      for (Picture& p : pictures_)
        if (&p != cur_ && p.short_ref && p.frame_num_wrap == pic_num) return &p;
      return nullptr;
    };
    for (int i = 0; i < sh.num_mmco && status == kCoreOk; ++i) {
      const Mmco& m = sh.mmco[i];
      switch (m.op) {
        case 1: {
          // picNumX = CurrPicNum - (difference_of_pic_nums_minus1 + 1), matched against
          // FrameNumWrap.
          Picture* target = short_term(curr - (m.a + 1));
          if (!target) status = kCoreBadStream;
          else target->short_ref = false;
          break;
        }
        case 2: {
          Picture* target = nullptr;
          for (Picture& p : pictures_)
            if (&p != cur_ && p.long_ref && p.long_term_idx == m.a) target = &p;
          if (!target) status = kCoreBadStream;
          else target->long_ref = false;
          break;
        }
        case 3: {
          Picture* target = short_term(curr - (m.a + 1));
          if (!target || m.b >= num_ref_frames_) {
            status = kCoreBadStream;
            break;
          }
          // Any other picture holding that long-term index loses its mark.
          for (Picture& p : pictures_)
            if (&p != target && p.long_ref && p.long_term_idx == m.b) p.long_ref = false;
          target->short_ref = false;
          target->long_ref = true;
          target->long_term_idx = m.b;
          break;
        }
        case 4:
          // b is max_long_term_frame_idx_plus1; 0 makes the maximum -1, which unmarks every
          // long-term picture.
          if (m.b - 1 >= num_ref_frames_) {
            status = kCoreBadStream;
            break;
          }
          max_long_term_idx_ = m.b - 1;
          for (Picture& p : pictures_)
            if (p.long_ref && p.long_term_idx > max_long_term_idx_) p.long_ref = false;
          break;
        case 5:
          for (Picture& p : pictures_)
            if (&p != cur_) p.short_ref = p.long_ref = false;
          max_long_term_idx_ = -1;
          mmco5 = true;
          break;
        case 6:
          if (m.b >= num_ref_frames_) {
            status = kCoreBadStream;
            break;
          }
          for (Picture& p : pictures_)
            if (&p != cur_ && p.long_ref && p.long_term_idx == m.b) p.long_ref = false;
          // The room check follows the unmarking above, so reusing an index frees its slot first.
          if (count_refs() >= num_ref_frames_) {
            status = kCoreBadStream;  // no room for the current picture
            break;
          }
          cur_->long_ref = true;
          cur_->long_term_idx = m.b;
          break;
        default:
          break;
      }
    }
    // A picture that no operation made long-term is stored as short-term only if there is room.
    if (!cur_->long_ref) {
      if (count_refs() < num_ref_frames_) cur_->short_ref = true;
      else status = kCoreBadStream;  // more references than num_ref_frames
    }
  } else {
    UpdateFrameNumWrap(sh.frame_num);
    if (SlidingWindow() == kCoreOk) cur_->short_ref = true;
    else status = kCoreBadStream;  // only long-term frames, and no room
  }
  // After op 5 the picture counts as frame_num 0, so later gap and wrap calculations start from 0.
  if (mmco5) cur_->frame_num = 0;
  cur_->frame_num_wrap = cur_->frame_num;
  prev_ref_frame_num_ = cur_->frame_num;
  have_prev_ref_ = true;
  return status;
}

// Fills mb_to_slice_group_ with one group per macroblock; DecodeSlice calls it again only when the
// change cycle differs.
void Core::BuildSliceGroupMap(const SliceHeader& sh) {
  // 8.2.2: map units are macroblocks (frame_mbs_only_flag is 1).
  const Pps& pps = *pps_cur_;
  uint8_t* map = mb_to_slice_group_.data();
  const int size = mb_count_, w = mb_width_, h = mb_height_;
  const int groups = pps.num_slice_groups;
  if (groups <= 1) {
    std::memset(map, 0, size_t(size));
    return;
  }
  // MapUnitsInSliceGroup0: with cycle 3 and rate 2, 6 macroblocks, capped at the picture size.
  const int units0 = std::min(sh.slice_group_change_cycle * pps.change_rate, size);
  const int dir = pps.change_direction ? 1 : 0;
  switch (pps.slice_group_map_type) {
    case 0: {
      int i = 0;
      // Runs repeat in group order until the picture is full; runs 2 and 3 give 0,0,1,1,1,0,0,...
      do {
        for (int g = 0; g < groups && i < size; i += pps.run_length[g++])
          for (int j = 0; j < pps.run_length[g] && i + j < size; ++j) map[i + j] = uint8_t(g);
      } while (i < size);
      break;
    }
    case 1:
      // Dispersed: with w 4 and 2 groups, row 0 is 0,1,0,1 and row 1 is 1,0,1,0.
      for (int i = 0; i < size; ++i) map[i] = uint8_t(((i % w) + (((i / w) * groups) / 2)) % groups);
      break;
    case 2:
      // Rectangles are painted from the highest group down, so the lowest group wins where
      // rectangles overlap.
      std::memset(map, groups - 1, size_t(size));
      for (int g = groups - 2; g >= 0; --g) {
        const int ytl = pps.top_left[g] / w, xtl = pps.top_left[g] % w;
        const int ybr = pps.bottom_right[g] / w, xbr = pps.bottom_right[g] % w;
        for (int y = ytl; y <= ybr && y < h; ++y)
          for (int x = xtl; x <= xbr; ++x) map[y * w + x] = uint8_t(g);
      }
      break;
    case 3: {
      // Box-out: everything starts in group 1, and a spiral from the centre, clockwise or
      // counter-clockwise by the change direction, moves units into group 0.
      std::memset(map, 1, size_t(size));
      int x = (w - dir) / 2, y = (h - dir) / 2;
      int left = x, top = y, right = x, bottom = y;
      int xdir = dir - 1, ydir = dir;
      int guard = 0;
      // Only newly taken units count toward units0; guard limits the steps once the spiral reaches
      // all edges.
      for (int k = 0; k < units0 && guard < 4 * size + 16; ++guard) {
        const bool vacant = map[y * w + x] == 1;
        if (vacant) map[y * w + x] = 0;
        if (xdir == -1 && x == left) {
          left = std::max(left - 1, 0);
          x = left;
          xdir = 0;
          ydir = 2 * dir - 1;
        } else if (xdir == 1 && x == right) {
          right = std::min(right + 1, w - 1);
          x = right;
          xdir = 0;
          ydir = 1 - 2 * dir;
        } else if (ydir == -1 && y == top) {
          top = std::max(top - 1, 0);
          y = top;
          xdir = 1 - 2 * dir;
          ydir = 0;
        } else if (ydir == 1 && y == bottom) {
          bottom = std::min(bottom + 1, h - 1);
          y = bottom;
          xdir = 2 * dir - 1;
          ydir = 0;
        } else {
          x += xdir;
          y += ydir;
        }
        if (vacant) ++k;
      }
      break;
    }
    case 4: {
      // Raster scan: the first upper units take the direction flag as their group. With 99 units,
      // units0 6 and direction 1, upper is 93, so the first 93 are group 1 and the last 6 group 0.
      const int upper = dir ? size - units0 : units0;
      for (int i = 0; i < size; ++i) map[i] = uint8_t(i < upper ? dir : 1 - dir);
      break;
    }
    case 5: {
      // Wipe: the same split, counted column by column.
      const int upper = dir ? size - units0 : units0;
      int k = 0;
      for (int j = 0; j < w; ++j)
        for (int i = 0; i < h; ++i) map[i * w + j] = uint8_t(k++ < upper ? dir : 1 - dir);
      break;
    }
    default:
      // Units beyond the explicit list take group 0.
      for (int i = 0; i < size; ++i)
        map[i] = i < int(pps.slice_group_id.size()) ? pps.slice_group_id[size_t(i)] : 0;
      break;
  }
}

// Gives the next macroblock in the same slice group in raster order, or mb_count_ when none
// remains.
int Core::NextMbAddr(int addr) const {
  if (pps_cur_->num_slice_groups <= 1) return addr + 1;
  const uint8_t g = mb_to_slice_group_[size_t(addr)];
  int n = addr + 1;
  while (n < mb_count_ && mb_to_slice_group_[size_t(n)] != g) ++n;
  return n;
}

int Core::DecodeSlice(BitReader& br, int nal_ref_idc, bool idr, bool stop_at_new_picture) {
  if (!Allocated()) return kCoreNoSps;
  SliceHeader sh;
  sh.nal_ref_idc = nal_ref_idc;
  sh.idr = idr;
  const int r = ParseSliceHeader(br, sh);
  if (r != kCoreOk) return r;
  // Boundaries are tested only while a picture is open.
  if (cur_ && NewPicture(sh, idr ? 5 : 1)) {
    FinishPicture();
    // Returns before last_sh_ is updated or a new picture started, so the same NAL fed again opens
    // the next picture.
    if (stop_at_new_picture) return kCorePictureBoundary;
  }
  bool refuse_slice = false;
  if (!cur_) {
    if (StartPicture(sh, &refuse_slice) != kCoreOk) return kCoreBadStream;
  }
  last_sh_ = sh;
  // Redundant slices are dropped once a primary slice of the picture has been seen, and decoded
  // only until then.
  if (sh.redundant_pic_cnt > 0 && cur_has_primary_) return kCoreOk;
  if (sh.redundant_pic_cnt == 0) cur_has_primary_ = true;
  // Slice numbers are capped at mb_count_ by the size of slice_filter_.
  if (slice_num_ + 1 >= int(slice_filter_.size())) return kCoreBadStream;
  ++slice_num_;
  slice_filter_[size_t(slice_num_)] = SliceFilter{int8_t(sh.disable_deblocking), int8_t(sh.alpha_offset),
                                                  int8_t(sh.beta_offset), int8_t(pps_cur_->chroma_qp_offset)};
  if (sh.slice_type == 0) cur_kind_ = 0;
  // The map depends only on the PPS and the change cycle, so it is rebuilt only when the cycle
  // changes.
  if (pps_cur_->num_slice_groups > 1 && map_cycle_ != sh.slice_group_change_cycle) {
    BuildSliceGroupMap(sh);
    map_cycle_ = sh.slice_group_change_cycle;
  }
  if (sh.slice_type == 0) {
    BuildRefList(sh);
    // A failed modification skips the slice's data; its macroblocks keep slice 0 and are
    // concealed.
    if (sh.num_ref_mods > 0 && ModifyRefList(sh) != kCoreOk) return kCoreOk;
  } else {
    ref_list_len_ = 0;
  }
  // A refused slice still counts as parsed, and its header opened the picture.
  if (refuse_slice) return kCoreOk;
  DecodeSliceData(br, sh);  // damage is concealed when the picture is finished
  return kCoreOk;
}

// 7.4.1.1: drops emulation_prevention_three_byte from a NAL unit payload.
static size_t Unescape(const uint8_t* src, size_t n, uint8_t* dst) {
  size_t o = 0;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = src[i];
    // After two zeros a 0x03 byte is dropped and the count restarts: 00 00 03 01 becomes 00 00 01.
    // dst needs room for n bytes.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    dst[o++] = b;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return o;
}

int Core::DecodeNal(const uint8_t* nal, size_t size, bool stop_at_new_picture) {
  if (size < 1) return kCoreBadStream;
  const uint8_t h = nal[0];
  // forbidden_zero_bit.
  if (h & 0x80) return kCoreBadStream;
  const int ref_idc = (h >> 5) & 3;
  const int type = h & 31;
  nal_type_ = type;
  // The buffer only grows; the zeroed padding after the payload lets the reader read past its end.
  if (nal_buf_.size() < size + kBitReaderPadding) nal_buf_.resize(size + kBitReaderPadding);
  const size_t n = Unescape(nal + 1, size - 1, nal_buf_.data());
  std::memset(nal_buf_.data() + n, 0, kBitReaderPadding);
  BitReader br;
  br.Attach(nal_buf_.data(), n);
  switch (type) {
    case 1:
    case 5:
      // An IDR slice must have a non-zero nal_ref_idc.
      if (type == 5 && ref_idc == 0) return kCoreBadStream;
      return DecodeSlice(br, ref_idc, type == 5, stop_at_new_picture);
    case 7:
      if (ref_idc == 0) return kCoreBadStream;
      return ParseSps(br);
    case 8:
      if (ref_idc == 0) return kCoreBadStream;
      return ParsePps(br);
    case 11:  // end of stream
      FinishPicture();
      return kCoreOk;
    case 9:  // access unit delimiter: primary_pic_type 3 and 4 are SI and SP pictures
      if (ref_idc != 0) return kCoreBadStream;
      {
        const uint32_t primary_pic_type = br.Read(3);
        return primary_pic_type == 3 || primary_pic_type == 4 ? kCoreUnsupported : kCoreOk;
      }
    case 6:  // SEI: nothing here uses its messages
    case 10:
    case 12:
      return ref_idc != 0 ? kCoreBadStream : kCoreOk;
    default:
      // Types 0 and 2 to 4 give kCoreBadStream; other types are accepted and ignored.
      return type == 0 || (type >= 2 && type <= 4) ? kCoreBadStream : kCoreOk;
  }
}

void Core::FinishPicture() {
  if (!cur_) return;
  // Concealment runs before deblocking so concealed macroblocks are filtered too, and marking runs
  // after both, so the stored reference is the final picture.
  Conceal();
  Deblock();
  if (first_sh_.nal_ref_idc && MarkReferences() != kCoreOk) marking_failed_ = true;
  int damaged = 0;
  // Macroblocks still on slice 0 were never decoded.
  for (const MbInfo& m : mbs_) damaged += m.slice == 0;
  last_damaged_ = damaged;
  last_kind_ = cur_kind_;
  last_idr_ = first_sh_.idr;
  // FreeBuffer avoids last_output_ while it can, so the picture handed out is not reused at once.
  last_output_ = cur_;
  ever_decoded_ = true;
  Picture* done = cur_;
  // The picture is closed before the callback runs, so no picture is open during the callback.
  cur_ = nullptr;
  if (callback_) callback_(callback_user_, *done, Width(), Height());
}

void Core::Reset() {
  // The reference pictures keep their marks: a stream resumed after a seek
  // predicts from them (and is concealed) until its next IDR picture.
  cur_ = nullptr;
  // With no previous reference, the first picture after a reset skips the frame_num gap test.
  have_prev_ref_ = false;
  marking_failed_ = false;
  prev_ref_frame_num_ = 0;
  max_long_term_idx_ = -1;
  ever_decoded_ = false;
  last_output_ = nullptr;
  last_kind_ = 2;
  last_idr_ = true;
}

}  // namespace h264
}  // namespace videodec
