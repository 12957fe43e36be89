#include "engine/raw_frame_cache_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/video_mixer.h"
#include "platform/os/os_error.h"

namespace engine {

namespace {

class MixerComposer final : public CacheFrameComposer {
 public:
  MixerComposer(uint32_t width, uint32_t height, uint32_t fps, uint32_t background)
      : mixer_(int32_t(width), int32_t(height), fps, background),
        rowPixels_((width + 1) & ~1u),
        frame_(size_t(rowPixels_) * height, ColourRefTo565(background)) {}

  bool Load(const ov::String& path, uint32_t start, uint32_t end, uint32_t crop) {
    startMs_ = start;
    if (mixer_.LoadClip(0, path, -1, start, end, crop, 1) != 1) return false;
    mixer_.ApplyAction(MakeCommand(CMD_PLAY, kFirstVideoChannel), 0);
    return true;
  }
  int ComposeFrame(uint32_t timeMs) override { return mixer_.ComposeFrame(timeMs) ? 1 : 0; }
  uint16_t* Frame() override {
    // The mixer's rows are the frame width; cache rows are padded to even.
    std::lock_guard<std::recursive_mutex> lock(mixer_.mutex());
    const Picture565 f = mixer_.frame();
    for (int32_t y = 0; y < f.height; ++y) std::copy_n(f.Row(y), f.width, frame_.data() + size_t(y) * rowPixels_);
    return frame_.data();
  }
  bool IsItemLoaded() override { return mixer_.IsChannelLoaded(0); }
  int64_t NextChangeMs() override {
    const int64_t due = mixer_.NextFrameDueTicks(0);
    if (due == kNeverTime) return INT64_MAX;
    if (due < 0) return -1;
    // The channel runs in media time, from the start mark on.
    return std::max<int64_t>((due + 9999) / 10000 - int64_t(startMs_), 0);
  }

 private:
  VideoMixer mixer_;
  uint32_t startMs_ = 0;
  uint32_t rowPixels_;
  std::vector<uint16_t> frame_;
};

}  // namespace

std::unique_ptr<CacheFrameComposer> MakeMixerComposer(const ov::String& sourcePath, uint32_t width, uint32_t height,
                                                      uint32_t framesPerSecond, uint32_t background, uint32_t startMs,
                                                      uint32_t endMs, uint32_t crop) {
  if (width == 0 || height == 0 || width > kRawMaxSide || height > kRawMaxSide) return nullptr;
  auto composer = std::make_unique<MixerComposer>(width, height, framesPerSecond == 0 ? 1 : framesPerSecond, background);
  if (!composer->Load(sourcePath, startMs, endMs, crop)) return nullptr;
  return composer;
}

RawFrameCacheWriter::RawFrameCacheWriter(const ov::String& sourcePath, const ov::String& outputPath, uint32_t width,
                                         uint32_t height, uint32_t framesPerSecond, uint32_t frameDurationMs,
                                         uint32_t startMs, uint32_t endMs, uint32_t hasColourKey, uint32_t colourKey,
                                         uint32_t isMask, uint32_t crop)
    : RawFrameCacheWriter(MakeMixerComposer(sourcePath, width, height, framesPerSecond, colourKey, startMs, endMs, crop),
                          outputPath, width, height, framesPerSecond, frameDurationMs, startMs, endMs, hasColourKey,
                          colourKey, isMask) {}

RawFrameCacheWriter::RawFrameCacheWriter(std::unique_ptr<CacheFrameComposer> composer, const ov::String& outputPath,
                                         uint32_t width, uint32_t height, uint32_t framesPerSecond,
                                         uint32_t frameDurationMs, uint32_t startMs, uint32_t endMs,
                                         uint32_t hasColourKey, uint32_t colourKey, uint32_t isMask) {
  if (frameDurationMs == 0 && framesPerSecond != 0) frameDurationMs = 1000 / framesPerSecond;
  if (!composer || frameDurationMs == 0 || width == 0 || height == 0 || width > kRawMaxSide ||
      height > kRawMaxSide) {
    return;
  }
  header_.width = width;
  header_.height = height;
  header_.frameDuration = frameDurationMs;
  header_.hasColourKey = hasColourKey;
  header_.colourKey = colourKey;
  header_.isMask = isMask ? 1 : 0;
  start_ = startMs;
  end_ = endMs;
  current_ = startMs;
  // A still writes its one frame and is then complete.
  duration_ = frameDurationMs == kRawStillDuration ? (end_ - start_ + 1) : int64_t(frameDurationMs);
  if (duration_ <= 0) duration_ = 1;
  if (!file_.Open(outputPath, ov::kGenericRead | ov::kGenericWrite, ov::kShareNone, ov::CreateMode::kCreateAlways)) {
    writeError_ = ov::GetLastError();
    return;
  }
  uint8_t raw[kRawHeaderBytes];
  header_.Serialize(raw);
  if (!Append(raw, kRawHeaderBytes)) {
    file_.Close();
    return;
  }
  composer_ = std::move(composer);
}

RawFrameCacheWriter::~RawFrameCacheWriter() { Close(); }

bool RawFrameCacheWriter::WriteOut(const void* data, uint32_t bytes) {
  uint32_t written = 0;
  if (file_.IsOpen() && file_.Write(data, bytes, &written) && written == bytes) return true;
  if (writeError_ == 0) {
    const uint32_t error = file_.IsOpen() ? ov::GetLastError() : ov::kErrorInvalidHandle;
    writeError_ = error != 0 ? error : ov::kErrorWriteFault;
  }
  return false;
}

bool RawFrameCacheWriter::Flush() {
  if (buffered_ == 0) return true;
  const bool ok = WriteOut(buffer_.get(), buffered_);
  buffered_ = 0;
  return ok;
}

bool RawFrameCacheWriter::Append(const void* data, uint32_t bytes) {
  if (!buffer_) buffer_.reset(new uint8_t[kWriteBufferBytes]);
  if (bytes > kWriteBufferBytes - buffered_) {
    if (!Flush()) return false;
    if (bytes > kWriteBufferBytes) return WriteOut(data, bytes);
  }
  std::memcpy(buffer_.get() + buffered_, data, bytes);
  buffered_ += bytes;
  return true;
}

int RawFrameCacheWriter::WriteFrame() {
  if (!composer_) return -1;
  bool failed = false;
  const int64_t itemTime = current_ - start_;
  const bool drawn = composer_->ComposeFrame(uint32_t(itemTime)) != 0;
  const bool loaded = composer_->IsItemLoaded();
  if (drawn && current_ <= end_ && loaded && file_.IsOpen()) {
    uint16_t* pixels = composer_->Frame();
    const uint32_t count = header_.RowPixels() * header_.height;
    if (header_.isMask) {
      ReduceToMask(pixels, count);
      if (!runs_) runs_.reset(new uint8_t[count]);
      const size_t n = EncodeMaskRuns(pixels, count, runs_.get());
      failed = !Append(runs_.get(), uint32_t(n));
    } else {
      // Stored little-endian, word by word, whatever the host order.
      uint8_t* bytes = reinterpret_cast<uint8_t*>(pixels);
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t v = pixels[i];
        bytes[2 * i] = uint8_t(v);
        bytes[2 * i + 1] = uint8_t(v >> 8);
      }
      failed = !Append(pixels, header_.FrameBytes());
    }
    if (lastFrameAt_ >= 0) durations_.push_back(uint32_t(itemTime - lastFrameAt_));
    lastFrameAt_ = itemTime;
    framesEnd_ = -1;
  } else if (lastFrameAt_ >= 0 && framesEnd_ < 0) {
    framesEnd_ = itemTime;
  }
  // The item has ended once its source gave its last frame: the cache ends
  // there, whatever end the file claims (a header that claims weeks would
  // have one frame composed per frame period up to that end, all for
  // nothing).
  const bool still = header_.frameDuration == kRawStillDuration;
  const bool done = current_ == end_ || !loaded || (still && file_.IsOpen());
  int64_t next = current_ + duration_;
  if (!done && !still && file_.IsOpen()) {
    // Steps before the item's next change would compose the same picture
    // again: the next step is the first at or after the change.
    const int64_t change = composer_->NextChangeMs();
    if (change > next - start_) next = std::max(next, start_ + StepAtOrAfter(change));
  }
  current_ = next;
  if (done && file_.IsOpen() && !Finish()) failed = true;
  if (failed) return -1;
  if (end_ - start_ <= 0 || !loaded) return 100;
  return int((current_ - start_) * 100 / (end_ - start_ + duration_));
}

int64_t RawFrameCacheWriter::StepAtOrAfter(int64_t itemMs) const {
  // Past the end only as far as the first step after it, where the last
  // frame of the item stops showing.
  const int64_t lastStep = std::max<int64_t>(end_ - start_, 0) / duration_;
  const int64_t step = std::min<int64_t>(itemMs / duration_ + (itemMs % duration_ != 0), lastStep + 1);
  return step * duration_;
}

bool RawFrameCacheWriter::Finish() {
  bool ok = Flush();
  if (ok && lastFrameAt_ >= 0 && header_.frameDuration != kRawStillDuration) {
    // The last frame shows up to the first step that appended nothing, and
    // no further than the first step after the end.
    const int64_t shownTo = std::min(framesEnd_ >= 0 ? framesEnd_ : current_ - start_, StepAtOrAfter(INT64_MAX));
    durations_.push_back(uint32_t(std::max<int64_t>(shownTo - lastFrameAt_, 1)));
    const bool even = std::all_of(durations_.begin(), durations_.end(), [&](uint32_t d) { return d == duration_; });
    if (!even) {
      // A timed cache: the table after the frames, and the header says so.
      const std::vector<uint8_t> table = SerializeFrameTable(durations_);
      header_.frameDuration = kRawTimedFrames;
      uint8_t raw[kRawHeaderBytes];
      header_.Serialize(raw);
      ok = WriteOut(table.data(), uint32_t(table.size())) && file_.Seek(0, ov::SeekFrom::kBegin) &&
           WriteOut(raw, kRawHeaderBytes);
    }
  }
  file_.Close();
  return ok;
}

bool RawFrameCacheWriter::Close() {
  bool ok = true;
  if (file_.IsOpen()) ok = Finish();
  composer_.reset();
  buffer_.reset();
  runs_.reset();
  buffered_ = 0;
  return ok;
}

}  // namespace engine
