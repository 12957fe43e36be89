/*
 * Turns frames from the owning frame filter's video queue into DirectShow video samples.
 * SetMediaType allocates a fixed ring of frame-sized buffers once. TakeSlot hands the slots out in
 * turn and marks each one busy, and ReleaseSlot frees a slot again and tells the owner. FillBuffer
 * pops a frame, keeping the following one queued. It converts 565 pixels to 555 in place when the
 * picture needs it, copies the rows upside down into the sample and stamps it with start and stop
 * times. An empty queue ends the stream.
 */
#include "filters/framesource/filter_interface_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/framesource/frame_filter.h"
#include "platform/dshow/media_type.h"
#include "platform/os/debug_output.h"

namespace framesource {

using dshow::AM_MEDIA_TYPE;

// Two bytes per pixel, counted in 64 bits. A size above 0x7FFFFFFF gives 0, and GetMediaType and
// SetMediaType refuse to run on 0. Example: 640 by 480 is 614,400 bytes.
uint32_t FrameBytes(const FrameFilterConfig& config) {
  const uint64_t bytes = static_cast<uint64_t>(config.width) * config.height * 2;
  return bytes <= 0x7FFFFFFFu ? static_cast<uint32_t>(bytes) : 0;
}

int64_t FramePeriod(const FrameFilterConfig& config) {
  // Cut, not rounded: 15 frames/s give 666666, which reads back as 15.00.
  return config.fps ? 10000000 / static_cast<int64_t>(config.fps) : 0;
}

// Frame k's time in ms, rounded to the nearest. For k = 1 at 15 fps, (2000 + 15) / 30 = 67.
int64_t FrameGridMs(uint64_t k, uint32_t fps) { return fps ? static_cast<int64_t>((2 * k * 1000 + fps) / (2 * fps)) : 0; }

// Example: 67 ms at 15 fps gives k = (1005 + 500) / 1000 = 1. The next grid time is (4000 + 15) /
// 30 = 133, so the stop is 1,330,000. The max with time_ms + 1 keeps the stop after the start.
int64_t FrameStop(uint32_t time_ms, uint32_t fps) {
  // With no rate the stop equals the start.
  if (fps == 0) return static_cast<int64_t>(time_ms) * 10000;
  // The frame whose grid time is nearest, then the grid time of the next.
  const uint64_t k = (uint64_t{time_ms} * fps + 500) / 1000;
  return std::max<int64_t>(FrameGridMs(k + 1, fps), int64_t{time_ms} + 1) * 10000;
}

void ConvertRgb565ToRgb555(unsigned char* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t old = pixels[2 * i] | (pixels[2 * i + 1] << 8);
    // Blue keeps bits 0 to 4. Red and the top five green bits move down one place, so green's
    // lowest bit is dropped and bit 15 ends up 0. Pixels are read little-endian.
    const uint32_t v = (old & 0x001Fu) | ((old & 0xFFC1u) >> 1);
    pixels[2 * i] = static_cast<unsigned char>(v);
    pixels[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
}

void CopyRowsFlipped(unsigned char* dst, const unsigned char* src, size_t row_bytes, size_t height) {
  // Output row r comes from source row height-1-r, which turns the frame upside down for the
  // bottom-up DIB.
  for (size_t r = 0; r < height; ++r) std::memcpy(dst + r * row_bytes, src + (height - 1 - r) * row_bytes, row_bytes);
}

CFilterInterfaceStream::CFilterInterfaceStream(HRESULT* hr, CFrameFilter* filter, const char16_t* pin_name)
    : CFramePin(hr, filter, pin_name),
      picture_(dshow::PictureFormatFor(config_.videoCodec)),
      frame_bytes_(FrameBytes(config_)) {
  SetEndFlag(false);
}

CFilterInterfaceStream::~CFilterInterfaceStream() {
  Inactive();
  ov::DebugOutput("CFilterInterfaceStream::~CFilterInterfaceStream\r\n");
  // Records only: their buffers are the ring's.
  while (FrameRecord* record = owner_->VideoQueue().Pop()) delete record;
  for (unsigned char*& buffer : ring_) {
    delete[] buffer;
    buffer = nullptr;
  }
  next_index_ = 0;
  // With the size at 0, TakeSlot hands out nothing.
  ring_size_.store(0, std::memory_order_release);
}

HRESULT CFilterInterfaceStream::GetMediaType(int position, AM_MEDIA_TYPE* type) {
  if (!type) return com::E_POINTER;
  if (position >= 1) return dshow::VFW_S_NO_MORE_ITEMS;
  if (position < 0) return com::E_INVALIDARG;
  if (frame_bytes_ == 0 || config_.fps == 0) return com::E_FAIL;
  type->majortype = dshow::PictureMajorType(picture_);
  type->subtype = dshow::PictureSubtype(picture_);
  type->bFixedSizeSamples = false;
  type->bTemporalCompression = false;
  type->lSampleSize = 0;
  type->formattype = dshow::FORMAT_VideoInfo;
  if (com::Failed(dshow::SetFormatBuffer(type, dshow::kVideoInfoHeaderSize))) return com::E_FAIL;
  dshow::VideoInfoHeader v;
  const auto w = static_cast<int32_t>(config_.width);
  const auto h = static_cast<int32_t>(config_.height);
  v.rcSource = {0, 0, w, h};
  v.rcTarget = {0, 0, w, h};
  v.dwBitRate = config_.videoBitrate;
  v.dwBitErrorRate = 0;
  v.AvgTimePerFrame = FramePeriod(config_);
  v.bmiHeader.biWidth = w;
  v.bmiHeader.biHeight = h;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 16;
  v.bmiHeader.biCompression = dshow::BI_RGB;
  // Each row is rounded up to a multiple of 4 bytes. At 640 wide that is (10240 + 31) >> 5 = 320
  // words, or 1280 bytes.
  v.bmiHeader.biSizeImage = static_cast<uint32_t>(((16u * config_.width + 31) >> 5) * 4u * config_.height);
  dshow::WriteVideoInfoHeader(v, type->pbFormat);
  return com::S_OK;
}

HRESULT CFilterInterfaceStream::CheckMediaType(const AM_MEDIA_TYPE* type) {
  if (!type) return com::E_POINTER;
  // With no format block, only the major type and subtype are compared.
  if (type->cbFormat != 0) {
    // A block too short for a VIDEOINFOHEADER cannot be read: refused.
    dshow::VideoInfoHeader v;
    if (!dshow::ReadVideoInfoHeader(type->pbFormat, type->cbFormat, &v)) return com::S_FALSE;
    if (v.bmiHeader.biCompression != dshow::BI_RGB) return com::S_FALSE;
  }
  return type->majortype == dshow::PictureMajorType(picture_) && type->subtype == dshow::PictureSubtype(picture_)
             ? com::S_OK
             : com::S_FALSE;
}

HRESULT CFilterInterfaceStream::DecideBufferSize(dshow::IMemAllocator* allocator,
                                                 dshow::ALLOCATOR_PROPERTIES* request) {
  return DecideSingleBuffer(allocator, request, frame_bytes_);
}

HRESULT CFilterInterfaceStream::SetMediaType(const AM_MEDIA_TYPE* type) {
  // The ring is allocated only on the first call. A later call keeps the buffers and only passes
  // the type on.
  if (RingSize() == 0) {
    if (frame_bytes_ == 0) return com::E_FAIL;
    for (unsigned char*& buffer : ring_) {
      buffer = new (std::nothrow) unsigned char[frame_bytes_];
      if (!buffer) {
        // A partial allocation is undone in full, so the ring is either all allocated or empty.
        for (unsigned char*& b : ring_) {
          delete[] b;
          b = nullptr;
        }
        return com::E_FAIL;
      }
    }
    next_index_ = 0;
    for (auto& b : busy_) b.store(false);
    // The size is stored last, so RingSize() is nonzero only once every buffer and busy flag is
    // set.
    ring_size_.store(kRingSize, std::memory_order_release);
  }
  if (!type) return com::E_POINTER;
  return CSourceStream::SetMediaType(type);
}

int CFilterInterfaceStream::TakeSlot(unsigned char** buffer) {
  const int size = RingSize();
  if (size == 0) return -1;
  const int slot = next_index_;
  // Slots are taken strictly in order. If the next slot is still busy, -1 is returned and no later
  // slot is tried.
  if (busy_[slot].load(std::memory_order_acquire)) return -1;
  busy_[slot].store(true, std::memory_order_release);
  // The index advances only when a slot is actually handed out.
  next_index_ = (slot + 1) % size;
  *buffer = ring_[slot];
  return slot;
}

// The slot is found by its buffer pointer. A pointer not in the ring is ignored and the owner is
// not notified.
void CFilterInterfaceStream::ReleaseSlot(const unsigned char* buffer) {
  for (int i = 0; i < kRingSize; ++i) {
    if (ring_[i] == buffer) {
      busy_[i].store(false, std::memory_order_release);
      owner_->NotifyQueueChange();
      return;
    }
  }
}

HRESULT CFilterInterfaceStream::FillBuffer(dshow::IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  MarkDelivered();
  const bool rgb555 = picture_ == dshow::PictureFormat::kRgb555;
  if (first_fill_) {
    SleepUnlessStopped(FirstFillDelay(rgb555));
    first_fill_ = false;
  }
  // The platform compacted its heap here; nothing to do on this one.
  CFrameQueue& queue = owner_->VideoQueue();
  // Keep the frame after the one filled, or learn that none follows. A call
  // that brings no frame while the mix goes on (the callback handed none)
  // is repeated: the stream ends only with the mix.
  bool more = true;
  while (more && queue.Count() == 0 && !StopRequested() && !owner_->Stopping()) {
    // GetFrame returning 0 means no more frames, which stops the loop even while the queue stays
    // empty.
    more = owner_->GetFrame(config_, true) != 0;
  }
  // One more frame is fetched so the following frame is already known.
  if (more && queue.Count() == 1) owner_->GetFrame(config_, true);
  if (queue.Count() == 0) {
    ov::DebugOutput("FillBuffer Video complete ! \n");
    sample->SetActualDataLength(0);
    EndStream();
    return com::S_FALSE;
  }
  FrameRecord* record = queue.Pop();
  unsigned char* frame = record->buffer;
  const uint32_t time = static_cast<uint32_t>(record->time);
  delete record;
  if (!frame) {
    EndStream();
    return com::S_FALSE;
  }
  unsigned char* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  // The slot is released on failure too, so the ring does not fill up with frames that were never
  // delivered.
  if (com::Failed(hr) || sample->GetSize() < static_cast<int32_t>(frame_bytes_)) {
    ReleaseSlot(frame);
    return com::E_FAIL;
  }
  sample->SetActualDataLength(static_cast<int32_t>(frame_bytes_));
  // The conversion happens in the ring buffer itself, before the copy.
  if (rgb555) ConvertRgb565ToRgb555(frame, frame_bytes_ / 2);
  CopyRowsFlipped(data, frame, static_cast<size_t>(config_.width) * 2, config_.height);
  ReleaseSlot(frame);
  // Milliseconds become 100 ns units.
  int64_t start = static_cast<int64_t>(time) * 10000;
  int64_t stop = FrameStop(time, config_.fps);
  sample->SetTime(&start, &stop);
  SetPendingStop(stop);
  // Every frame is delivered, the last one too; the next call ends the stream.
  return hr;
}


}  // namespace framesource
