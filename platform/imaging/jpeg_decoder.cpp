// JPEG through libjpeg-turbo. Errors inside the library come back through
// longjmp to the one frame that called it; that frame holds no object with a
// destructor, and the output buffer lives in the caller.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/imaging/decoders.h"

namespace imaging {

namespace {

// Progressive pictures can hold any number of scans, each a full pass of
// work; real encoders write about a dozen.
constexpr int kMaxScans = 256;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool hit_end;  // the data ran out and the library padded it
  bool warned;   // other damage the library stepped over (corrupt data)
  bool too_many_scans;
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level >= 0) return;  // trace messages
  if (err->pub.msg_code == JWRN_JPEG_EOF) {
    err->hit_end = true;
  } else {
    err->warned = true;
  }
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->too_many_scans = true;
    ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

// Where the first scan's coded data starts, after its SOS segment; 0 when
// the markers before it cannot be walked.
size_t ScanDataStart(const uint8_t* data, size_t size) {
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return 0;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    if (length < 2) return 0;
    at += 2 + length;
    if (marker == 0xDA) return at < size ? at : 0;
  }
  return 0;
}

// The bits of a scan's coded data, with the stuffed zero after each 0xFF
// dropped; a marker ends them. Up to 64 of them wait in a buffer, the next
// one at its top.
class ScanBits {
 public:
  ScanBits(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next 16 bits, zeros past the end.
  uint32_t Peek16() {
    Fill();
    return static_cast<uint32_t>(buffer_ >> 48);
  }

  // Drops `count` bits; false when fewer are left.
  bool Skip(int count) {
    if (count > count_) return false;
    buffer_ <<= count;
    count_ -= count;
    return true;
  }

  // Drops `count` bits (at most 16), the bits of a value; false when a
  // marker or the end of the file comes first.
  bool Take(int count) {
    Fill();
    return Skip(count);
  }

  // Steps over restart marker `n` (0-7), dropping the padding bits before
  // it; false when a whole byte or more is left before it, or the next
  // marker is not that one.
  bool Restart(int n) {
    if (count_ >= 8) return false;
    buffer_ = 0;
    count_ = 0;
    ended_ = false;
    while (at_ + 2 < size_ && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) ++at_;
    if (at_ + 1 >= size_ || data_[at_] != 0xFF || data_[at_ + 1] != 0xD0 + n) return false;
    at_ += 2;
    return true;
  }

 private:
  void Fill() {
    while (count_ <= 56 && !ended_) {
      if (at_ >= size_) {
        ended_ = true;
        break;
      }
      const uint8_t b = data_[at_];
      if (b == 0xFF) {
        if (at_ + 1 >= size_ || data_[at_ + 1] != 0) {  // a marker
          ended_ = true;
          break;
        }
        ++at_;
      }
      ++at_;
      buffer_ |= uint64_t{b} << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint64_t buffer_ = 0;
  int count_ = 0;
  bool ended_ = false;
};

// A Huffman table made ready for reading: codes of up to 8 bits looked up at
// once, longer ones by the largest code of each length.
class HuffmanCodes {
 public:
  explicit HuffmanCodes(const JHUFF_TBL& table) : values_(table.huffval) {
    int code = 0, index = 0;
    for (int length = 1; length <= 16; ++length) {
      const int count = std::min(static_cast<int>(table.bits[length]), 256 - index);
      offset_[length] = index - code;
      max_code_[length] = count ? code + count - 1 : -1;
      for (int k = 0; k < count; ++k, ++code, ++index) {
        if (length > 8) continue;
        const int first = code << (8 - length);
        for (int e = 0; e < 1 << (8 - length); ++e) {
          short_[first + e] = static_cast<uint16_t>(length << 8 | values_[index]);
        }
      }
      code <<= 1;
    }
  }

  // One symbol; false for a code the table does not hold, or data that ends
  // inside one.
  bool Take(ScanBits* bits, int* symbol) const {
    const uint32_t peek = bits->Peek16();
    if (const uint16_t entry = short_[peek >> 8]) {
      *symbol = entry & 0xFF;
      return bits->Skip(entry >> 8);
    }
    for (int length = 9; length <= 16; ++length) {
      const int code = static_cast<int>(peek >> (16 - length));
      if (code <= max_code_[length]) {
        *symbol = values_[code + offset_[length]];
        return bits->Skip(length);
      }
    }
    return false;
  }

 private:
  const UINT8* values_;
  uint16_t short_[256] = {};   // length << 8 | symbol; 0 for a longer code
  int max_code_[17] = {};
  int offset_[17] = {};        // a code's symbol index less the code
};

// One 8x8 block: false when a code is not in its table, the data ends, or
// the coefficients run past the block's 64.
bool TakeBlock(ScanBits* bits, const HuffmanCodes& dc, const HuffmanCodes& ac) {
  int symbol = 0;
  if (!dc.Take(bits, &symbol) || symbol > 16 || !bits->Take(symbol)) return false;
  for (int k = 1; k < 64;) {
    if (!ac.Take(bits, &symbol)) return false;
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      if (run != 15) break;  // the end of the block
      k += 16;               // sixteen zeros
      if (k > 64) return false;
      continue;
    }
    k += run;
    if (k > 63 || !bits->Take(size)) return false;
    ++k;
  }
  return true;
}

// Whether the coded data of a picture of one sequential Huffman scan reads
// whole: libjpeg steps over some damage without a warning (a run of
// coefficients past the end of a block is folded onto its last one), so the
// scan is walked again here, every code and every block's coefficients, as
// a strict decoder reads them. `cinfo` holds the scan as libjpeg read it.
// Kept out of line: its locals must not join the longjmp target's frame.
[[gnu::noinline]] bool ScanReadsWhole(const jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size) {
  const size_t start = ScanDataStart(data, size);
  if (start == 0) return true;  // not told here
  ScanBits bits(data + start, size - start);
  const long mcus = static_cast<long>(cinfo.MCUs_per_row) * static_cast<long>(cinfo.MCU_rows_in_scan);
  // Each block's tables, made ready once.
  std::vector<std::unique_ptr<HuffmanCodes>> tables;
  const HuffmanCodes* dc[D_MAX_BLOCKS_IN_MCU];
  const HuffmanCodes* ac[D_MAX_BLOCKS_IN_MCU];
  const int blocks = std::min(cinfo.blocks_in_MCU, D_MAX_BLOCKS_IN_MCU);
  for (int b = 0; b < blocks; ++b) {
    const jpeg_component_info* component = cinfo.cur_comp_info[cinfo.MCU_membership[b]];
    const JHUFF_TBL* dc_table = cinfo.dc_huff_tbl_ptrs[component->dc_tbl_no];
    const JHUFF_TBL* ac_table = cinfo.ac_huff_tbl_ptrs[component->ac_tbl_no];
    if (!dc_table || !ac_table) return true;  // not told here
    tables.push_back(std::make_unique<HuffmanCodes>(*dc_table));
    dc[b] = tables.back().get();
    tables.push_back(std::make_unique<HuffmanCodes>(*ac_table));
    ac[b] = tables.back().get();
  }
  int restarts = 0;
  for (long m = 0; m < mcus; ++m) {
    if (cinfo.restart_interval && m > 0 && m % cinfo.restart_interval == 0 && !bits.Restart(restarts++ & 7)) {
      return false;
    }
    for (int b = 0; b < blocks; ++b) {
      if (!TakeBlock(&bits, *dc[b], *ac[b])) return false;
    }
  }
  return true;
}

// Runs the whole decode. Only plain data lives in this frame (longjmp target).
Status Run(const uint8_t* data, size_t size, int scale_denom, ImageInfo* info, Picture* out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.hit_end = false;
  err.warned = false;
  err.too_many_scans = false;
  progress.progress_monitor = OnProgress;
  volatile Status status = Status::kCorrupt;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return err.too_many_scans ? Status::kCorrupt : (err.hit_end ? Status::kTruncated : status);
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = 512L << 20;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return Status::kCorrupt;
  }
  if (err.hit_end) {
    jpeg_destroy_decompress(&cinfo);
    return Status::kTruncated;
  }
  const Status dims = CheckDimensions(cinfo.image_width, cinfo.image_height);
  if (info) {
    info->width = static_cast<int32_t>(cinfo.image_width);
    info->height = static_cast<int32_t>(cinfo.image_height);
    info->format = Format::kJpeg;
  }
  if (dims != Status::kOk || !out) {
    jpeg_destroy_decompress(&cinfo);
    return dims;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale_denom);
  jpeg_calc_output_dimensions(&cinfo);
  status = Status::kOutOfMemory;
  try {
    out->width = static_cast<int32_t>(cinfo.output_width);
    out->height = static_cast<int32_t>(cinfo.output_height);
    out->rgba.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&cinfo);
    return Status::kOutOfMemory;
  }
  status = Status::kCorrupt;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4 || static_cast<int32_t>(cinfo.output_width) != out->width ||
      static_cast<int32_t>(cinfo.output_height) != out->height) {
    jpeg_destroy_decompress(&cinfo);
    return Status::kCorrupt;
  }
  const size_t stride = static_cast<size_t>(out->width) * 4;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->rgba.data() + stride * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  const bool complete = cinfo.output_scanline == cinfo.output_height;
  // The scan as libjpeg read it lives until jpeg_finish_decompress.
  const bool whole = !complete || err.warned || err.hit_end || cinfo.progressive_mode || cinfo.arith_code ||
                     cinfo.input_scan_number != 1 || ScanReadsWhole(cinfo, data, size);
  if (complete) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!complete) return Status::kCorrupt;
  if (err.hit_end) return Status::kTruncated;
  out->damaged = err.warned || !whole;
  if (cmyk) {
    // Inverted CMYK as Adobe writes it: each channel times K.
    uint8_t* p = out->rgba.data();
    for (size_t i = 0, n = out->rgba.size() / 4; i < n; ++i, p += 4) {
      const unsigned k = p[3];
      p[0] = static_cast<uint8_t>(p[0] * k / 255);
      p[1] = static_cast<uint8_t>(p[1] * k / 255);
      p[2] = static_cast<uint8_t>(p[2] * k / 255);
      p[3] = 255;
    }
  }
  return Status::kOk;
}

}  // namespace

Status JpegInfo(const uint8_t* data, size_t size, ImageInfo* info) {
  if (!data || size < 4) return Status::kTruncated;
  return Run(data, size, 1, info, nullptr);
}

Status DecodeJpeg(const uint8_t* data, size_t size, int scale_denom, Picture* out) {
  if (!data || size < 4 || !out) return Status::kInvalidArgument;
  if (scale_denom != 1 && scale_denom != 2 && scale_denom != 4 && scale_denom != 8) scale_denom = 1;
  return Run(data, size, scale_denom, nullptr, out);
}

}  // namespace imaging
