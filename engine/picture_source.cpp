#include "engine/picture_source.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/picture565.h"
#include "media/media_package.h"
#include "platform/gfx/dc.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/image.h"
#include "platform/os/file.h"
#include "platform/picture/picture.h"

namespace engine {

namespace {

// The width and height a picture file's header gives (JPEG's frame header,
// PNG's IHDR, GIF's logical screen, BMP's info header); false when it gives
// none.
bool HeaderSize(const uint8_t* d, size_t n, int64_t* w, int64_t* h) {
  auto be16 = [&](size_t at) { return int64_t(d[at]) << 8 | d[at + 1]; };
  auto le32 = [&](size_t at) { return int32_t(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
                                               uint32_t(d[at + 3]) << 24); };
  if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    // Markers after the start of image, each with its length, up to a
    // start of frame (C0-CF but C4, C8 and CC).
    for (size_t at = 2; at + 9 <= n && d[at] == 0xFF;) {
      const uint8_t m = d[at + 1];
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        *h = be16(at + 5);
        *w = be16(at + 7);
        return true;
      }
      at += 2 + size_t(be16(at + 2));
    }
    return false;
  }
  if (n >= 24 && d[0] == 0x89 && d[1] == 'P' && d[12] == 'I' && d[13] == 'H') {
    *w = be16(16) << 16 | be16(18);
    *h = be16(20) << 16 | be16(22);
    return true;
  }
  if (n >= 10 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F') {
    *w = int64_t(d[6]) | int64_t(d[7]) << 8;
    *h = int64_t(d[8]) | int64_t(d[9]) << 8;
    return true;
  }
  if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
    *w = le32(18);
    *h = std::abs(int64_t(le32(22)));
    return true;
  }
  return false;
}

// Why a picture the decoders refused cannot be shown, from its header and
// a whole decode: too large, cut short or damaged; empty for a file that is
// no picture this program reads.
ov::String PictureRefusal(const uint8_t* data, size_t size) {
  int64_t w = 0, h = 0;
  if (HeaderSize(data, size, &w, &h) && imaging::CheckDimensions(w, h) == imaging::Status::kTooLarge) {
    return ov::String::Format(u"the picture is %lldx%lld: pictures of at most %dx%d and %lld megapixels can be shown",
                              static_cast<long long>(w), static_cast<long long>(h), imaging::kMaxPictureSide,
                              imaging::kMaxPictureSide, static_cast<long long>(imaging::MaxDecodePixels() >> 20));
  }
  imaging::Status status = imaging::Status::kUnknownFormat;
  if (const std::unique_ptr<imaging::Image> image = imaging::Image::FromBuffer(data, size, &status)) {
    imaging::Picture whole;
    status = image->Decode(&whole);
  }
  switch (status) {
    case imaging::Status::kTruncated: return u"the file is cut short";
    case imaging::Status::kCorrupt: return u"the file is damaged";
    default: return ov::String();
  }
}

}  // namespace

PictureSource::PictureSource(int32_t frameWidth, int32_t frameHeight, uint32_t backgroundColour)
    : frameWidth_(std::clamp(frameWidth, 1, 4096)),
      frameHeight_(std::clamp(frameHeight, 1, 4096)),
      background_(backgroundColour) {}

PictureSource::~PictureSource() = default;

bool PictureSource::Open(const ov::String& openPath, uint32_t scale) {
  pixels_.clear();
  width_ = height_ = rowPixels_ = 0;
  if (scale == 0) scale = 1;
  std::unique_ptr<gfx::DeviceContext> dc = gfx::CreateCompatibleDC(nullptr);
  if (!dc) return false;
  // The media package first, then the file system.
  std::unique_ptr<uint8_t[]> packed;
  uint32_t packedSize = 0;
  if (media::MediaPackage* package = media::GetMediaPackage()) packed = package->ReadEntry(openPath, &packedSize);
  uint16_t* bits = nullptr;
  int ok = 0;
  bool damaged = false;
  const bool fit = background_ != kNoBackground;
  if (fit) {
    ok = packed ? picture::DecodeImageBufferFit(packed.get(), packedSize, frameWidth_, frameHeight_, dc.get(), background_,
                                           &bits, 1, &damaged)
                : picture::DecodeImageFileFit(openPath, frameWidth_, frameHeight_, dc.get(), background_, &bits, 1,
                                              &damaged);
  } else {
    const int32_t mw = int32_t(std::min<int64_t>(int64_t(frameWidth_) * scale, 4096));
    const int32_t mh = int32_t(std::min<int64_t>(int64_t(frameHeight_) * scale, 4096));
    ok = packed ? picture::DecodeImageBufferThumbnail(packed.get(), packedSize, mw, mh, dc.get(), &bits, &damaged)
                : picture::DecodeImageFileThumbnail(openPath, mw, mh, dc.get(), &bits, &damaged);
  }
  const gfx::Bitmap* decoded = dc->surface();
  if (!ok || !decoded || decoded->width() <= 0 || decoded->height() <= 0) {
    // The imaging library's own limit on what it reads.
    constexpr uint64_t kMaxPictureFileBytes = uint64_t(256) << 20;
    std::vector<uint8_t> bytes;
    if (packed) {
      NoteProblem(PictureRefusal(packed.get(), packedSize));
    } else if (ov::ReadWholeFile(openPath, &bytes, kMaxPictureFileBytes)) {
      NoteProblem(PictureRefusal(bytes.data(), bytes.size()));
    } else if (!ov::FileExists(openPath)) {
      NoteProblem(u"no such file");
    }
    return false;
  }
  // Shown as far as it could be read, and said.
  if (damaged) NoteProblem(u"the file is damaged: parts of the picture cannot be read");
  const Picture565 src{const_cast<uint16_t*>(decoded->bits()), decoded->width(), decoded->height(), decoded->stride()};
  if (fit) {
    // The whole frame on the background colour, the picture fitted and
    // centred in it (black bars of that colour, proportions kept).
    width_ = uint32_t(frameWidth_);
    height_ = uint32_t(frameHeight_);
    rowPixels_ = (width_ + 1) & ~1u;
    pixels_.assign(size_t(rowPixels_) * height_, ColourRefTo565(background_));
    const Picture565 dst{pixels_.data(), frameWidth_, frameHeight_, int32_t(rowPixels_)};
    const FittedRect f = FitInFrame(src.width, src.height, frameWidth_, frameHeight_);
    Stretch565(dst, f.x, f.y, f.width, f.height, src, 0, 0, src.width, src.height);
  } else {
    width_ = uint32_t(src.width);
    height_ = uint32_t(src.height);
    rowPixels_ = (width_ + 1) & ~1u;
    pixels_.assign(size_t(rowPixels_) * height_, 0);
    const Picture565 dst{pixels_.data(), src.width, src.height, int32_t(rowPixels_)};
    Copy565(dst, 0, 0, src);
  }
  return true;
}

bool PictureSource::GetFormat(media::MediaFormat* out) {
  *out = media::MediaFormat{};
  if (pixels_.empty()) return true;
  out->frameDurationMs = endMark != 0 ? endMark : 0xFFFFFFFFu;
  if (background_ != kNoBackground) {
    out->hasColourKey = 1;
    out->colourKey = background_;
  }
  out->width = width_;
  out->height = height_;
  return true;
}

bool PictureSource::ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t* timeMs,
                                   uint32_t /*single*/) {
  *bytes = 0;
  buffer->reset();
  if (pixels_.empty()) return false;
  const size_t size = pixels_.size() * 2;
  std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    out[2 * i] = uint8_t(pixels_[i]);
    out[2 * i + 1] = uint8_t(pixels_[i] >> 8);
  }
  *buffer = std::move(out);
  *bytes = uint32_t(size);
  *timeMs = 0xFFFFFFFFu;
  return true;
}

}  // namespace engine
