/*
 * Reads the first video stream of an ASF file through AsfReader and decodes each of its media
 * objects with the WMV decoder object into 16-bit RGB565 frames. Open keeps the path, OpenReader
 * picks the stream and copies its bitmap header and codec bytes, and Open then gives the decoder a
 * WMV1–3 input type carrying those bytes, an RGB565 output type of the same size, and allocates
 * streaming resources. ReadVideoFrame calls DecodePacket once per frame, or for every frame left
 * to skip after Seek, and delivers only the last one. It keeps the last two frame times and
 * whether a read found the end, which FrameEndTicks reads. Seek and Rewind clear that state and
 * flush the decoder.
 */
#include "media/wmv_dmo_source.h"

#include <algorithm>
#include <cstring>

#include "platform/decoders/codec_dmo.h"
#include "platform/dshow/dshow_types.h"
#include "platform/dshow/media_buffer.h"

namespace media {

WmvDmoSource::~WmvDmoSource() {
  // The decoder object exists only if Open got as far as creating it.
  if (decoder_) decoder_->FreeStreamingResources();
}

bool WmvDmoSource::OpenReader() {
  // A new reader each time, so Rewind starts again from the file's first object.
  reader_ = std::make_unique<AsfReader>(own_path_);
  if (!reader_->IsOpen()) {
    if (!reader_->parser().problem().IsEmpty()) NoteProblem(reader_->parser().problem());
    return false;
  }
  const std::vector<uint16_t> streams = reader_->ListVideoStreams();
  if (streams.empty()) return false;
  // Each entry packs the stream number in its low byte and the stream's position above it: 0x0102
  // gives stream 2 at position 1.
  stream_ = uint8_t(streams[0] & 0xFF);
  const uint32_t position = streams[0] >> 8;
  if (!reader_->GetVideoInfo(position, &header_)) return false;
  extra_ = reader_->GetCodecData(position);
  return true;
}

bool WmvDmoSource::Open(const ov::String& p, uint32_t) {
  own_path_ = p;
  if (!OpenReader()) return false;
  const uint32_t codec = header_.biCompression;
  // The decoder object's input check accepts these same three codes.
  if (codec != com::FourccCode("WMV1") && codec != com::FourccCode("WMV2") && codec != com::FourccCode("WMV3")) {
    return false;
  }
  if (com::Failed(decoders::CreateCodecDMO(decoders::CodecLibrary::kWmv, decoder_.Receive()))) return false;
  // A top-down header (negative height) is refused, so width_, height_ and image_bytes_ below come
  // only from positive sizes.
  if (header_.biWidth <= 0 || header_.biHeight <= 0) return false;

  dshow::VideoInfoHeader in;
  in.rcSource = in.rcTarget = dshow::Rect{0, 0, header_.biWidth, header_.biHeight};
  in.bmiHeader = header_;
  dshow::MediaType input;
  // Room for the codec bytes right behind the video header; the decoder object takes everything
  // past that header as its extra data.
  dshow::SetFormatBuffer(input.get(), dshow::kVideoInfoHeaderSize + uint32_t(extra_.size()));
  input->majortype = dshow::MEDIATYPE_Video;
  input->subtype = com::FourccGuid(codec);
  input->formattype = dshow::FORMAT_VideoInfo;
  dshow::WriteVideoInfoHeader(in, input->pbFormat);
  if (!extra_.empty()) std::memcpy(input->pbFormat + dshow::kVideoInfoHeaderSize, extra_.data(), extra_.size());
  if (decoder_->SetInputType(0, input.get(), 0) != com::S_OK) return false;

  width_ = uint32_t(header_.biWidth);
  height_ = uint32_t(header_.biHeight);
  // Two bytes a pixel: 320 x 240 gives 320 * 16 * 240 / 8 = 153600 bytes.
  image_bytes_ = width_ * 16 * height_ / 8;
  dshow::VideoInfoHeader out;
  out.rcSource = out.rcTarget = in.rcSource;
  out.bmiHeader.biWidth = header_.biWidth;
  out.bmiHeader.biHeight = header_.biHeight;
  out.bmiHeader.biBitCount = 16;
  out.bmiHeader.biCompression = dshow::BI_BITFIELDS;
  out.bmiHeader.biSizeImage = image_bytes_;
  dshow::MediaType output;
  dshow::SetFormatBuffer(output.get(), dshow::kVideoInfoHeaderSize);
  output->majortype = dshow::MEDIATYPE_Video;
  output->subtype = dshow::MEDIASUBTYPE_RGB565;
  output->bFixedSizeSamples = true;
  output->lSampleSize = image_bytes_;
  output->formattype = dshow::FORMAT_VideoInfo;
  dshow::WriteVideoInfoHeader(out, output->pbFormat);
  // The decoder accepts the output only with the input's width, height and 16 bits.
  if (decoder_->SetOutputType(0, output.get(), 0) != com::S_OK) return false;
  return com::Succeeded(decoder_->AllocateStreamingResources());
}

bool WmvDmoSource::GetFormat(MediaFormat* out) {
  // image_bytes_ stays 0 until Open has set the input type.
  if (image_bytes_ == 0) return false;
  *out = MediaFormat{};
  out->height = height_;
  out->width = width_;
  return true;
}

bool WmvDmoSource::DecodePacket(std::vector<uint8_t>* frame, uint32_t* timeMs) {
  // Cleared on every packet so that ReadVideoFrame sees only this packet's outcome.
  refused_ = concealed_ = false;
  std::vector<uint8_t> object;
  uint32_t size = 0;
  // The end of the stream, or an object lost: the caller says which.
  if (!reader_ || !reader_->ReadMediaObject(&object, stream_, &size, timeMs)) return false;
  // The decoder takes the bitmap header (its image size the frame's length),
  // the codec bytes and the frame in one buffer.
  const uint32_t total = dshow::kBitmapInfoHeaderSize + uint32_t(extra_.size()) + uint32_t(object.size());
  // The buffer holds the bitmap header, then the codec bytes, then the media object, in that
  // order.
  auto input = com::ComPtr<dshow::IMediaBuffer>::Adopt(dshow::MediaBuffer::Create(total));
  if (!input) return false;
  uint8_t* in = nullptr;
  input->GetBufferAndLength(&in, nullptr);
  dshow::BitmapInfoHeader h = header_;
  // The decoder object reads the frame's length from biSizeImage.
  h.biSizeImage = uint32_t(object.size());
  dshow::WriteBitmapInfoHeader(h, in);
  if (!extra_.empty()) std::memcpy(in + dshow::kBitmapInfoHeaderSize, extra_.data(), extra_.size());
  std::memcpy(in + dshow::kBitmapInfoHeaderSize + extra_.size(), object.data(), object.size());
  input->SetLength(total);
  // Each object goes in as a sync point with times 0.
  if (com::Failed(decoder_->ProcessInput(0, input.Get(),
                                         dshow::DMO_INPUT_DATA_BUFFERF_SYNCPOINT | dshow::DMO_INPUT_DATA_BUFFERF_TIME,
                                         0, 0))) {
    // Lets ReadVideoFrame report a picture that cannot be decoded instead of an end.
    refused_ = true;
    return false;
  }
  auto output = com::ComPtr<dshow::IMediaBuffer>::Adopt(dshow::MediaBuffer::Create(image_bytes_));
  if (!output) return false;
  dshow::DMO_OUTPUT_DATA_BUFFER db{output.Get(), 0, 0, 0};
  uint32_t status = 0;
  // Its result is not checked here: a decoder that holds no picture leaves the buffer short, which
  // ReadVideoFrame catches by the frame's size.
  decoder_->ProcessOutput(0, 1, &db, &status);
  concealed_ = (db.dwStatus & dshow::DMO_OUTPUT_DATA_BUFFERF_CONCEALED) != 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (com::Failed(output->GetBufferAndLength(&data, &length))) return false;
  frame->assign(data, data + length);
  return true;
}

bool WmvDmoSource::ReadVideoFrame(std::unique_ptr<uint8_t[]>* buffer, uint32_t* bytes, uint32_t* timeMs,
                                  uint32_t single) {
  // Null outputs fail before any state changes.
  if (!buffer || !bytes || !timeMs) return false;
  *bytes = 0;
  buffer->reset();
  // After a seek whose entry is 2 frames before an exact target, frames_to_skip_ is 3, so 4
  // objects are decoded and only the fourth is delivered.
  const uint32_t packets = single ? 1 : frames_to_skip_ + 1;
  std::vector<uint8_t> frame;
  uint32_t time = 0;
  // Every false return below leaves ended_ true, which FrameEndTicks needs.
  ended_ = true;  // until a frame is delivered
  for (uint32_t i = 0; i < packets; ++i) {
    if (!DecodePacket(&frame, &time)) {
      // The pictures of a file cut short end where its objects do.
      const uint32_t at = last_time_ >= 0 ? uint32_t(last_time_) : 0;
      // A file cut short takes precedence over a refused picture; a plain end notes nothing.
      if (reader_ && reader_->parser().cutShort()) {
        NotePictureStop(u"the file is cut short", at);
      } else if (refused_) {
        NotePictureStop(u"a picture cannot be decoded", at);
      }
      return false;
    }
  }
  // A decoder that held its picture back gives nothing: the clip ends
  // rather than show an empty frame.
  if (frame.size() != image_bytes_) return false;
  // Frames at or past a non-zero end mark are not delivered, and ended_ stays true.
  if (endMark != 0 && time >= endMark) return false;
  ended_ = false;
  if (concealed_) {
    // A frame at 12345 ms reads "12.345 s".
    NoteProblem(ov::String::Format(u"the file is damaged: the picture is damaged from %u.%03u s", time / 1000,
                                   time % 1000));
  }
  // The two latest times give FrameEndTicks the last frame gap.
  before_last_time_ = last_time_;
  last_time_ = time;
  *buffer = std::make_unique<uint8_t[]>(frame.size());
  std::memcpy(buffer->get(), frame.data(), frame.size());
  *bytes = uint32_t(frame.size());
  *timeMs = time;
  // Only a delivered frame uses up the skip count; a failed read keeps it.
  frames_to_skip_ = 0;
  return true;
}

int64_t WmvDmoSource::ClipEndTicks() {
  if (!reader_) return -1;
  const AsfParser& p = reader_->parser();
  // The top bit of the play duration is masked off; preroll ms becomes 100-ns ticks: 50,000,000
  // ticks with 3000 ms preroll gives 20,000,000.
  const int64_t end = int64_t(p.playDuration() & 0x7FFFFFFFFFFFFFFF) - int64_t(p.prerollMs()) * 10000;
  return end > 0 ? end : -1;
}

int64_t WmvDmoSource::FrameEndTicks() {
  // Needs a read that found the end and at least one frame delivered.
  if (!ended_ || last_time_ < 0) return -1;
  const int64_t end = ClipEndTicks();
  const int64_t last = last_time_ * 10000;
  const int64_t gap = before_last_time_ >= 0 ? (last_time_ - before_last_time_) * 10000 : 0;
  // Frames at 4900 and 4933 ms give a gap of 330,000 ticks; 2 x gap is below 1,000,000, so an end
  // is kept only within 49,330,000 to 50,330,000 ticks.
  if (end <= last || end - last > std::max<int64_t>(2 * gap, 100 * 10000)) return -1;
  return end;
}

bool WmvDmoSource::Seek(uint32_t timeMs) {
  ClearStop();
  // The frame history is cleared even if the seek then fails.
  last_time_ = before_last_time_ = -1;
  ended_ = false;
  if (timeMs == 0) return Rewind();
  if (!reader_) return false;
  AsfReader::SeekEntry entry;
  if (!reader_->Seek(timeMs, stream_, &entry)) return false;
  // Flushing drops any picture the decoder still holds from before the seek.
  if (decoder_) decoder_->Flush();
  // The entry's own frame is also skipped when it falls exactly on the target.
  frames_to_skip_ = entry.deltaFrames + (entry.timeMs == timeMs ? 1 : 0);
  return true;
}

bool WmvDmoSource::Rewind() {
  ClearStop();
  frames_to_skip_ = 0;
  last_time_ = before_last_time_ = -1;
  ended_ = false;
  if (decoder_) decoder_->Flush();
  // Reopening the reader returns to the first media object of the stream.
  return OpenReader();
}

}  // namespace media
