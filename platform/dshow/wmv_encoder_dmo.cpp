// The WMV encoder object (see outside_filters.h): bottom-up RGB555 frames to
// WMV2 frames through libavcodec, one frame per buffer.
#include <algorithm>
#include <cstring>

#include "platform/com/property_bag.h"
#include "platform/dshow/media_object.h"
#include "platform/dshow/outside_filters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace dshow {
namespace {

using com::S_OK;

// REFERENCE_TIME counts 100 ns units, so 15 frames a second gives 10000000 / 15 = 666666 units a
// frame, the period used whenever the input carries no frame time.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int kMaxQuality = 100;
// The one property the bag answers; com::PropertyTable is handed the bounds 0 and kMaxQuality for
// it, and the parsed number lands in quality_.
constexpr com::PropertyDef kWmvProperties[] = {{u"_VBRQUALITY", com::VT_INT, 0, kMaxQuality}};

// Quality 100 is the finest quantiser (1), quality 0 the coarsest (31).
int QuantiserForQuality(int64_t quality) { return 1 + static_cast<int>((kMaxQuality - quality) * 30 / kMaxQuality); }

// A picture side the object codes (see kWmvSideStep).
bool SideTaken(int32_t side) {
  // The cast to unsigned comes after the positive test, so negative sides are refused rather than
  // wrapped. A positive height also means only bottom-up bitmaps pass.
  return side > 0 && uint32_t(side) % kWmvSideStep == 0 && uint32_t(side) <= kWmvMostSide;
}

// One RGB555 pixel's luma and chroma (BT.601, studio range).
inline void Rgb555(uint16_t p, int* r, int* g, int* b) {
  *r = ((p >> 10) & 31) * 255 / 31;
  *g = ((p >> 5) & 31) * 255 / 31;
  *b = (p & 31) * 255 / 31;
}
// Studio range: black (0,0,0) gives 128/256 + 16 = 16, white (255,255,255) gives (220*255 +
// 128)/256 + 16 = 219 + 16 = 235.
inline uint8_t Luma(int r, int g, int b) { return static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 128) / 256 + 16); }

// IMediaObjectImpl supplies the IMediaObject calls and forwards them to the Internal* hooks below.
// IPropertyBag is added beside it only to carry the quality setting.
class WmvEncoderDmo final : public IMediaObjectImpl<WmvEncoderDmo>, public com::IPropertyBag {
 public:
  // The property bag is answered here; every other interface goes to the single-interface helper
  // for IMediaObject.
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (object && iid == com::IID_IPropertyBag) {
      *object = static_cast<com::IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    return com::QuerySingleInterface<IMediaObject>(this, IID_IMediaObject, iid, object);
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  // The destructor is private, so the last Release is the only way the object is deleted.
  uint32_t Release() override {
    const uint32_t left = refs_.Decrement();
    if (left == 0) delete this;
    return left;
  }
  HRESULT Read(const char16_t* name, com::VARIANT* value, com::IErrorLog*) override {
    const com::PropertyDef* def = nullptr;
    const HRESULT hr = com::PropertyTable(kWmvProperties).CheckRead(name, value, &def);
    if (hr == S_OK) com::PropertyTable::FillRead(*def, quality_, value);
    return hr;
  }
  // A new quality reaches the coder only when it is next opened. OpenCoder reads quality_ once,
  // and the coder stays open until a new input type closes it.
  HRESULT Write(const char16_t* name, com::VARIANT* value) override {
    const com::PropertyDef* def = nullptr;
    int64_t number = 0;
    const HRESULT hr = com::PropertyTable(kWmvProperties).CheckWrite(name, value, &def, &number);
    if (hr == S_OK) quality_ = number;
    return hr;
  }

  // Each input buffer must hold exactly one whole frame.
  HRESULT InternalGetInputStreamInfo(uint32_t* flags) {
    *flags = DMO_INPUT_STREAMF_WHOLE_SAMPLES | DMO_INPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER;
    return S_OK;
  }
  HRESULT InternalGetOutputStreamInfo(uint32_t* flags) {
    *flags = DMO_OUTPUT_STREAMF_WHOLE_SAMPLES;
    return S_OK;
  }
  // No input types are offered; the caller must propose one, which InternalCheckInputType judges.
  HRESULT InternalGetInputType(uint32_t, DMO_MEDIA_TYPE*) { return DMO_E_NO_MORE_ITEMS; }
  // The output type needs the input type first, because the coder is opened here to obtain its
  // global header (extradata). That header is appended after the VIDEOINFOHEADER and counted in
  // biSize. A null type only probes position 0 without opening anything.
  HRESULT InternalGetOutputType(uint32_t position, DMO_MEDIA_TYPE* type) {
    if (!InputType()) return DMO_E_TYPE_NOT_SET;
    if (position > 0) return DMO_E_NO_MORE_ITEMS;
    if (!type) return S_OK;
    if (!OpenCoder()) return com::E_FAIL;
    const uint32_t extra = static_cast<uint32_t>(coder_->extradata_size);
    if (com::Failed(MoInitMediaType(type, kVideoInfoHeaderSize + extra))) return com::E_OUTOFMEMORY;
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_WMV2;
    type->formattype = FORMAT_VideoInfo;
    type->bFixedSizeSamples = false;
    type->bTemporalCompression = true;
    VideoInfoHeader v = input_;
    v.bmiHeader.biHeight = height_;
    v.bmiHeader.biBitCount = 24;
    v.bmiHeader.biCompression = kFourccWmv2;
    v.bmiHeader.biSizeImage = 0;
    v.bmiHeader.biSize = kBitmapInfoHeaderSize + extra;
    WriteVideoInfoHeader(v, type->pbFormat);
    if (extra > 0) std::memcpy(type->pbFormat + kVideoInfoHeaderSize, coder_->extradata, extra);
    return S_OK;
  }
  HRESULT InternalCheckInputType(const DMO_MEDIA_TYPE* type) {
    VideoInfoHeader v;
    if (!(type->majortype == MEDIATYPE_PrivateVideo) || !(type->subtype == MEDIASUBTYPE_RGB555) ||
        !VideoInfoOf(*type, &v) || v.bmiHeader.biBitCount != 16 || !SideTaken(v.bmiHeader.biWidth) ||
        !SideTaken(v.bmiHeader.biHeight)) {
      return DMO_E_TYPE_NOT_ACCEPTED;
    }
    // The check of a type to be set also takes its size for the coder.
    input_ = v;
    width_ = v.bmiHeader.biWidth;
    height_ = v.bmiHeader.biHeight;
    CloseCoder();
    return S_OK;
  }
  // Only the width is compared with the input; the height is not checked.
  HRESULT InternalCheckOutputType(const DMO_MEDIA_TYPE* type) {
    VideoInfoHeader v;
    if (!InputType()) return DMO_E_TYPE_NOT_SET;
    return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_WMV2 && VideoInfoOf(*type, &v) &&
                   v.bmiHeader.biWidth == width_
               ? S_OK
               : DMO_E_TYPE_NOT_ACCEPTED;
  }
  // Two bytes a pixel with no row padding: 176 x 144 gives 50688 bytes.
  HRESULT InternalGetInputSizeInfo(uint32_t* size, uint32_t* lookahead, uint32_t* alignment) {
    *size = static_cast<uint32_t>(width_ * height_ * 2);
    *lookahead = 0;
    *alignment = 1;
    return S_OK;
  }
  // Three bytes a pixel plus 4096 of slack: 176 x 144 gives 76032 + 4096 = 80128.
  HRESULT InternalGetOutputSizeInfo(uint32_t* size, uint32_t* alignment) {
    *size = static_cast<uint32_t>(width_ * height_ * 3 + 4096);
    *alignment = 1;
    return S_OK;
  }
  // Only the held input is dropped; frames_ keeps counting, so later pts values continue the
  // sequence.
  HRESULT InternalFlush() {
    Drop();
    return S_OK;
  }
  HRESULT InternalDiscontinuity() { return S_OK; }
  HRESULT InternalAllocateStreamingResources() { return OpenCoder() ? S_OK : com::E_FAIL; }
  HRESULT InternalFreeStreamingResources() { return S_OK; }
  // Only one frame is held at a time; S_FALSE tells the caller to call ProcessOutput before giving
  // more input.
  HRESULT InternalAcceptingInput() { return held_ ? com::S_FALSE : S_OK; }
  HRESULT InternalProcessInput(IMediaBuffer* buffer, uint32_t flags, REFERENCE_TIME time, REFERENCE_TIME) {
    uint32_t bytes = 0;
    buffer->GetBufferAndLength(nullptr, &bytes);
    // A buffer shorter than one frame is refused with S_FALSE and not held.
    if (bytes < static_cast<uint32_t>(width_ * height_ * 2)) return com::S_FALSE;
    held_ = buffer;
    held_->AddRef();
    // frames_ counts frames already coded, which is this frame's index, so an untimed third frame
    // (frames_ 2) is stamped 2 * 10000000 / 15 = 1333333.
    time_ = (flags & DMO_INPUT_DATA_BUFFERF_TIME) ? time : frames_ * kUnitsPerSecond / 15;
    return S_OK;
  }
  // The held buffer is converted and released before encoding, so a coder failure still frees the
  // input. Each frame sent is expected to give back one packet at once.
  HRESULT InternalProcessOutput(uint32_t, DMO_OUTPUT_DATA_BUFFER* out, uint32_t*) {
    if (!held_) return com::S_FALSE;
    if (!out->pBuffer) return com::E_POINTER;
    if (!OpenCoder()) return com::E_FAIL;
    uint8_t* src = nullptr;
    held_->GetBufferAndLength(&src, nullptr);
    ToYuv(src);
    Drop();
    // pts counts frames in the coder's time base, so each frame advances by exactly one period.
    frame_->pts = frames_++;
    frame_->quality = coder_->global_quality;
    // With AV_CODEC_FLAG_QSCALE the frame's quality field fixes its quantiser.
    if (avcodec_send_frame(coder_, frame_) < 0 || avcodec_receive_packet(coder_, packet_) < 0) return com::E_FAIL;
    uint8_t* dst = nullptr;
    uint32_t max = 0;
    out->pBuffer->GetBufferAndLength(&dst, nullptr);
    out->pBuffer->GetMaxLength(&max);
    // A packet larger than the output buffer's maximum length is discarded and E_FAIL returned.
    const bool fits = packet_->size >= 0 && static_cast<uint32_t>(packet_->size) <= max;
    if (fits) {
      std::memcpy(dst, packet_->data, static_cast<size_t>(packet_->size));
      out->pBuffer->SetLength(static_cast<uint32_t>(packet_->size));
      out->dwStatus = DMO_OUTPUT_DATA_BUFFERF_TIME | ((packet_->flags & AV_PKT_FLAG_KEY) ? DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT : 0u);
      out->rtTimestamp = time_;
    }
    av_packet_unref(packet_);
    return fits ? S_OK : com::E_FAIL;
  }

 private:
  ~WmvEncoderDmo() {
    Drop();
    CloseCoder();
  }
  void Drop() {
    if (held_) held_->Release();
    held_ = nullptr;
  }
  // Repeated calls are cheap once open. Opening needs width_ > 0, meaning an input type has been
  // accepted. Any failure frees whatever was allocated.
  bool OpenCoder() {
    if (coder_) return true;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (!codec || width_ <= 0) return false;
    coder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!coder_ || !frame_ || !packet_) return CloseCoder();
    coder_->width = width_;
    coder_->height = height_;
    coder_->pix_fmt = AV_PIX_FMT_YUV420P;
    const int64_t period = input_.AvgTimePerFrame > 0 ? input_.AvgTimePerFrame : kUnitsPerSecond / 15;
    // The time base is the frame period in milliseconds: 666666 / 10000 = 66, giving 66/1000 s.
    // The max with 1 keeps periods under 1 ms from producing a zero numerator.
    coder_->time_base = AVRational{static_cast<int>(std::max<int64_t>(1, period / 10000)), 1000};
    coder_->gop_size = 15;
    coder_->thread_count = 1;
    // GLOBAL_HEADER moves the stream header into extradata, which InternalGetOutputType copies
    // into the output format.
    coder_->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER;
    // Quality 100 gives quantiser 1 + 0 = 1, quality 50 gives 1 + 50*30/100 = 16, and quality 0
    // gives 31.
    coder_->global_quality = FF_QP2LAMBDA * QuantiserForQuality(quality_);
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width_;
    frame_->height = height_;
    QuietCodecLog();
    if (avcodec_open2(coder_, codec, nullptr) < 0 || av_frame_get_buffer(frame_, 0) < 0) return CloseCoder();
    return true;
  }
  // Returning false lets a failing OpenCoder close and fail in one statement; the free calls null
  // each pointer, so closing twice is harmless.
  bool CloseCoder() {
    avcodec_free_context(&coder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    return false;
  }
  // Bottom-up RGB555 rows to the frame's top-down planes.
  void ToYuv(const uint8_t* src) {
    if (av_frame_make_writable(frame_) < 0) return;
    const size_t row_bytes = static_cast<size_t>(width_) * 2;
    // Pixels are taken in 2x2 blocks for 4:2:0 chroma, so both sides must be even. Output row y
    // reads source row height-1-y because the source is stored bottom-up.
    for (int y = 0; y < height_; y += 2) {
      const uint8_t* rows[2] = {src + static_cast<size_t>(height_ - 1 - y) * row_bytes,
                                src + static_cast<size_t>(height_ - 2 - y) * row_bytes};
      for (int x = 0; x < width_; x += 2) {
        int sr = 0, sg = 0, sb = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const uint8_t* p = rows[dy] + 2 * (x + dx);
            int r = 0, g = 0, b = 0;
            // Each pixel is read as two little-endian bytes.
            Rgb555(static_cast<uint16_t>(p[0] | p[1] << 8), &r, &g, &b);
            frame_->data[0][(y + dy) * frame_->linesize[0] + x + dx] = Luma(r, g, b);
            sr += r;
            sg += g;
            sb += b;
          }
        }
        // The chroma sample is the average of the block's four pixels.
        sr /= 4;
        sg /= 4;
        sb /= 4;
        frame_->data[1][(y / 2) * frame_->linesize[1] + x / 2] =
            static_cast<uint8_t>((-38 * sr - 74 * sg + 112 * sb + 128) / 256 + 128);
        frame_->data[2][(y / 2) * frame_->linesize[2] + x / 2] =
            static_cast<uint8_t>((112 * sr - 94 * sg - 18 * sb + 128) / 256 + 128);
      }
    }
  }

  com::RefCount refs_;
  int64_t quality_ = kMaxQuality;
  VideoInfoHeader input_;
  int width_ = 0;
  int height_ = 0;
  // At most one input buffer is held, with a reference of its own, until ProcessOutput or Flush
  // releases it.
  IMediaBuffer* held_ = nullptr;
  REFERENCE_TIME time_ = 0;
  int64_t frames_ = 0;
  // coder_, frame_ and packet_ are allocated and freed together.
  AVCodecContext* coder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace

HRESULT CreateWmvEncoderDmo(const GUID& iid, void** object) { return com::CreateObjectAs<WmvEncoderDmo>(iid, object); }

}  // namespace dshow
