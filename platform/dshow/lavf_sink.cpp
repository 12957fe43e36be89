/*
 * A file writer whose connected input pins each become one stream of a container written through
 * libavformat. Pause from the stopped state opens the file, builds the streams and writes the
 * header. Each pin's samples then pass through OnSample, and each pin's end passes through OnEnd,
 * both under write_lock_. Once every connected pin has ended, OnEnd writes the trailer, closes the
 * file and reports EC_COMPLETE. The first failure is kept in failure_, sets failed_ and raises
 * EC_ERRORABORT, and later samples are refused. Stop closes whatever is still open without a
 * trailer, and where both locks are held lock_ is always taken before write_lock_.
 */
#include "platform/dshow/lavf_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dshow/outside_filters.h"
#include "platform/os/native_path.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace dshow {

using com::S_OK;

namespace {
// One second in 100-nanosecond units, so the fallback period of a fifteenth of a second is 666666
// units.
constexpr int64_t kUnitsPerSecond = 10000000;  // REFERENCE_TIME
// The library gives the system's errors as AVERROR(errno): negated, and
// small; its own errors are tags far beyond them.
constexpr int kLargestErrno = 4095;

// The errno within a library error (0 when it is one of the library's own).
int ErrnoOf(int av_error) { return av_error < 0 && -av_error <= kLargestErrno ? -av_error : 0; }

// The library error of an encoder as a result: the two that say what was
// wrong, E_FAIL for the rest.
HRESULT EncodeResultOf(int av_error) {
  // The comparison is exact: AVERROR(ENOMEM) is the negated errno, so only that code becomes
  // E_OUTOFMEMORY.
  if (av_error == AVERROR(ENOMEM)) return com::E_OUTOFMEMORY;
  if (av_error == AVERROR(EINVAL)) return com::E_INVALIDARG;
  return com::E_FAIL;
}
// The library's write callback takes its data as const from version 61 on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteData = const uint8_t*;
#else
using WriteData = uint8_t*;
#endif
}  // namespace

// The file of one run and the library's output over it: every write goes
// to the descriptor at the output's own position, whatever the descriptor's
// offset (the owner's duplicate shares it).
struct LavfSinkFilter::Output {
  // The library fills this buffer and hands it to Write whenever it flushes, so the file sees
  // writes of up to 64 KiB.
  static constexpr int kBufferBytes = 64 * 1024;
  int fd = -1;
  // Where the next Write lands: set by Seek and advanced only after a whole Write succeeds.
  int64_t position = 0;
  int64_t end = 0;  // the furthest write's end: the bytes the file holds
  // Owns its buffer, which the library may replace, so the destructor frees io->buffer rather than
  // the first pointer.
  AVIOContext* io = nullptr;

  ~Output() {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    CloseFile();
  }
  // Closes the descriptor; the errno of a failed close, else 0.
  int CloseFile() {
    if (fd < 0) return 0;
    const int r = ::close(fd);
    fd = -1;
    // An interrupted close counts as success; any other failure returns its errno so Close can
    // report it as kClose.
    return r != 0 && errno != EINTR ? errno : 0;
  }
  // Loops over partial pwrite results and retries on EINTR. For example, 65536 bytes written as
  // 40000 then 25536 advance position once, by 65536. On an error it returns at once, and position
  // does not move.
  static int Write(void* opaque, WriteData data, int size) {
    auto* out = static_cast<Output*>(opaque);
    int done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(out->fd, data + done, static_cast<size_t>(size - done), out->position + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return AVERROR(errno);
      }
      done += static_cast<int>(n);
    }
    out->position += size;
    // end keeps the furthest byte, so rewriting the header does not shrink it: write 100 bytes at
    // 0, seek to 4, write 8, and end stays 100.
    out->end = std::max(out->end, out->position);
    return size;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<Output*>(opaque);
    // A size query answers the file's length without moving the position.
    if (whence & AVSEEK_SIZE) return out->end;
    int64_t to = offset;
    // AVSEEK_FORCE is only a hint and is masked off; any other whence is refused.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to += out->position; break;
      case SEEK_END: to += out->end; break;
      default: return AVERROR(EINVAL);
    }
    // A target past end is allowed; a later write there leaves a gap in the file.
    if (to < 0) return AVERROR(EINVAL);
    out->position = to;
    return to;
  }
};

class LavfSinkFilter::SinkInputPin final : public BaseInputPin {
 public:
  SinkInputPin(LavfSinkFilter* filter, int index, const char16_t* name)
      : BaseInputPin(filter, name), owner_(filter), index_(index) {}

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
    if (!type) return com::E_POINTER;
    return owner_->CheckPinType(index_, *type);
  }
  // Only an S_OK from the base class passes the sample on, so a sample it turned away is never
  // written.
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = BaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return owner_->OnSample(index_, sample);
  }
  HRESULT EndOfStream() override {
    // A repeated end of stream on the same pin returns before it can reach OnEnd a second time.
    if (AtEndOfStream()) return S_OK;
    BaseInputPin::EndOfStream();
    return owner_->OnEnd(index_);
  }

 private:
  // The filter owns this pin through pins_, so the pointer lives as long as the pin.
  LavfSinkFilter* owner_;
  // The pin's index into pins_ and stream_of_.
  int index_;
};

// One pin per name, its index equal to its position in the list. A stream_of_ entry of -1 means
// the pin has no stream in the open file.
LavfSinkFilter::LavfSinkFilter(const GUID& clsid, const std::vector<const char16_t*>& pin_names)
    : BaseFilter(u"File Writer", clsid) {
  for (size_t i = 0; i < pin_names.size(); ++i) {
    pins_.push_back(std::make_unique<SinkInputPin>(this, static_cast<int>(i), pin_names[i]));
  }
  stream_of_.assign(pins_.size(), -1);
}

// Closes any open file without a trailer and drops the owner's duplicated descriptor.
LavfSinkFilter::~LavfSinkFilter() {
  std::lock_guard<std::mutex> hold(write_lock_);
  Close(false);
  if (descriptor_ >= 0) ::close(descriptor_);
}

HRESULT LavfSinkFilter::QueryInterface(const GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == IID_IFileSinkFilter) {
    *object = static_cast<IFileSinkFilter*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IFileSinkDescriptor) {
    *object = static_cast<IFileSinkDescriptor*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IFilterFailure) {
    *object = static_cast<IFilterFailure*>(this);
    AddRef();
    return S_OK;
  }
  return BaseFilter::QueryInterface(iid, object);
}

// The media type is ignored. The name may change only while stopped, because the running file was
// chosen when the filter paused.
HRESULT LavfSinkFilter::SetFileName(const char16_t* file, const AM_MEDIA_TYPE*) {
  if (!file) return com::E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (State() != FilterState::kStopped) return VFW_E_NOT_STOPPED;
  file_ = file;
  return S_OK;
}

HRESULT LavfSinkFilter::SetFileDescriptor(int descriptor) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (State() != FilterState::kStopped) return VFW_E_NOT_STOPPED;
  // The copy is taken with close-on-exec, so the caller may close its own descriptor. If
  // duplication fails, the earlier copy is kept, and -1 simply drops it.
  const int copy = descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
  if (descriptor >= 0 && copy < 0) return com::E_INVALIDARG;
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = copy;
  return S_OK;
}

HRESULT LavfSinkFilter::GetWrittenBytes(uint64_t* bytes) {
  if (!bytes) return com::E_POINTER;
  std::lock_guard<std::mutex> hold(write_lock_);
  *bytes = output_ ? static_cast<uint64_t>(output_->end) : written_;
  return S_OK;
}

HRESULT LavfSinkFilter::GetCurFile(char16_t** file, AM_MEDIA_TYPE* type) {
  if (!file) return com::E_POINTER;
  *file = nullptr;
  if (type) MoInitMediaType(type, 0);
  if (file_.IsEmpty()) return com::E_FAIL;
  const size_t n = static_cast<size_t>(file_.Length()) + 1;
  *file = new char16_t[n];
  std::memcpy(*file, file_.c_str(), n * sizeof(char16_t));
  return S_OK;
}

HRESULT LavfSinkFilter::GetFailure(FILTER_FAILURE* failure) {
  if (!failure) return com::E_POINTER;
  std::lock_guard<std::mutex> hold(write_lock_);
  *failure = failure_;
  // S_FALSE means no failure since the last Open, which is the only place failure_ is reset.
  return failure_.step == FailedStep::kNone ? com::S_FALSE : S_OK;
}

BasePin* LavfSinkFilter::GetPin(int n) {
  // Out-of-range indexes give null rather than failing.
  return n >= 0 && n < static_cast<int>(pins_.size()) ? pins_[static_cast<size_t>(n)].get() : nullptr;
}

// Callers must pass a valid pin index; there is no range check.
const AM_MEDIA_TYPE& LavfSinkFilter::PinType(int pin) const { return pins_[static_cast<size_t>(pin)]->ConnectionType(); }

bool LavfSinkFilter::PinConnected(int pin) const { return pins_[static_cast<size_t>(pin)]->IsConnected(); }

std::string LavfSinkFilter::Extension() const {
  std::string name;
  if (!ov::NativePath(file_, &name)) return "";
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of('/');
  // A dot before the last slash belongs to a directory, so "/tmp/a.b/clip" gives "" while
  // "/tmp/Clip.MP4" gives ".mp4" (ASCII letters lowered, dot kept).
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

void QuietCodecLog() {
  static std::once_flag quiet;
  // The first call sets the process-wide library log level to errors only.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

HRESULT LavfSinkFilter::Pause() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Only leaving the stopped state opens a file; a pause while running keeps the open one. A
  // failed Open leaves the filter stopped.
  if (State() == FilterState::kStopped) {
    QuietCodecLog();
    std::lock_guard<std::mutex> write(write_lock_);
    if (!Open()) return com::E_FAIL;
  }
  return BaseFilter::Pause();
}

HRESULT LavfSinkFilter::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The base stop runs first and only then is the file closed.
  const HRESULT hr = BaseFilter::Stop();
  std::lock_guard<std::mutex> write(write_lock_);
  // A file still open here was not ended by its inputs: closed as it stands.
  Close(false);
  return hr;
}

bool LavfSinkFilter::Open() {
  Close(false);
  failed_ = false;
  last_errno_ = 0;
  // Each run starts with a clean failure record and a zero byte count.
  failure_ = FILTER_FAILURE{FailedStep::kNone, 0, S_OK, 0};
  written_ = 0;
  bool any = false;
  for (size_t i = 0; i < pins_.size(); ++i) any = any || pins_[i]->IsConnected();
  const char* format = any ? FormatName() : nullptr;
  // Without a connected pin there is nothing to write, and no context is made.
  if (!format) return false;
  // The container by its name alone: the file's name is never the
  // library's to read.
  if (avformat_alloc_output_context2(&context_, nullptr, format, nullptr) < 0 || !context_) {
    context_ = nullptr;
    return false;
  }
  for (size_t i = 0; i < pins_.size(); ++i) {
    stream_of_[i] = -1;
    if (!pins_[i]->IsConnected()) continue;
    // A new stream must take the next index: with pins 0 and 2 connected, stream_of_ becomes {0,
    // -1, 1}.
    const int index = static_cast<int>(context_->nb_streams);
    if (!AddStream(static_cast<int>(i), context_) || static_cast<int>(context_->nb_streams) != index + 1) {
      Close(false);
      return false;
    }
    stream_of_[i] = index;
  }
  // The file's first bytes may go out with its header: a refused write
  // shows here, before any sample.
  if (int os_errno = 0; !OpenOutput(&os_errno)) {
    Note(FailedStep::kOpen, 0, com::E_FAIL, os_errno);
    Close(false);
    return false;
  }
  const int r = avformat_write_header(context_, nullptr);
  // A failure can show in the result or, once buffered, in the output's error; either becomes
  // kWrite with the errno it carries, or 0 for the library's own codes.
  if (const int error = r < 0 ? r : context_->pb->error; error < 0) {
    Note(FailedStep::kWrite, 0, com::E_FAIL, ErrnoOf(error));
    Close(false);
    return false;
  }
  return true;
}

bool LavfSinkFilter::OpenOutput(int* os_errno) {
  auto out = std::make_unique<Output>();
  if (descriptor_ >= 0) {
    // The owner's file, written from its start.
    out->fd = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    // A failed truncate gives up the copy, so the run fails as kOpen rather than writing over old
    // bytes.
    if (out->fd >= 0 && ::ftruncate(out->fd, 0) != 0) out->CloseFile();
  } else {
    std::string path;
    if (!ov::NativePath(file_, &path)) {
      *os_errno = EINVAL;
      return false;
    }
    // Mode 0666 is reduced by the process umask.
    out->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (out->fd < 0) {
    *os_errno = errno;
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(Output::kBufferBytes));
  if (buffer) out->io = avio_alloc_context(buffer, Output::kBufferBytes, 1, out.get(), nullptr, &Output::Write, &Output::Seek);
  if (!out->io) {
    av_free(buffer);
    *os_errno = ENOMEM;
    return false;
  }
  context_->pb = out->io;
  // With custom I/O, freeing the context leaves pb alone; Output frees it.
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Only a complete output is kept; on any earlier return, out's destructor closes the descriptor.
  output_ = std::move(out);
  return true;
}

// Returns true when nothing is open. The trailer is written only on request, and the output is
// flushed and checked both before and after. pb is cleared before the context is freed, and the
// byte count is saved before the file closes.
bool LavfSinkFilter::Close(bool write_trailer) {
  if (!context_) return true;
  bool ok = true;
  // The first error of the end is the one kept.
  auto check = [&](int r) {
    if (r >= 0) return;
    if (ok) last_errno_ = ErrnoOf(r);
    ok = false;
  };
  if (write_trailer && context_->pb) check(av_write_trailer(context_));
  if (context_->pb) {
    check(context_->pb->error);
    avio_flush(context_->pb);
    check(context_->pb->error);
  }
  context_->pb = nullptr;
  if (output_) {
    written_ = static_cast<uint64_t>(output_->end);
    if (const int e = output_->CloseFile(); e != 0) check(AVERROR(e));
    output_.reset();
  }
  CloseStreams();
  avformat_free_context(context_);
  context_ = nullptr;
  return ok;
}

void LavfSinkFilter::Note(FailedStep step, uint32_t buffer, HRESULT hr, int os_errno) {
  // Only the first failure of a run is recorded; later ones are consequences.
  if (failure_.step == FailedStep::kNone) failure_ = FILTER_FAILURE{step, buffer, hr, os_errno};
}

void LavfSinkFilter::NoteEncodeFailure(uint32_t frame, int av_error) {
  Note(FailedStep::kEncode, frame, EncodeResultOf(av_error), 0);
}

void LavfSinkFilter::FailWrite(FailedStep step) {
  // Each run raises at most one error-abort event.
  if (failed_) return;
  failed_ = true;
  Note(step, 0, com::E_FAIL, last_errno_);
  NotifyEvent(EC_ERRORABORT, com::E_FAIL, 0);
}

bool LavfSinkFilter::WritePacket(int stream, const uint8_t* data, int size, int64_t pts, int64_t duration,
                                 int time_base_den, int time_base_num, bool key) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  bool ok = av_new_packet(packet, size) >= 0;
  if (ok) {
    std::memcpy(packet->data, data, static_cast<size_t>(size));
    packet->stream_index = stream;
    const AVRational from{time_base_num, time_base_den};
    const AVRational to = context_->streams[stream]->time_base;
    // Times are rescaled into the stream's time base, and pts equals dts. For example, 20000000
    // units at 1/10000000 become 2000 at 1/1000.
    packet->pts = packet->dts = av_rescale_q(pts, from, to);
    packet->duration = av_rescale_q(duration, from, to);
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    const int r = av_interleaved_write_frame(context_, packet);
    // A write the file refused shows in the call's result or, buffered, in
    // the file's error.
    const int error = r < 0 ? r : context_->pb->error;
    ok = error >= 0;
    if (!ok) last_errno_ = ErrnoOf(error);
  }
  av_packet_free(&packet);
  return ok;
}

bool LavfSinkFilter::SetVideoStream(int pin, AVStream* stream, int codec_id, REFERENCE_TIME* period) {
  const AM_MEDIA_TYPE& type = PinType(pin);
  VideoInfoHeader v;
  if (!VideoInfoOf(type, &v)) return false;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = static_cast<AVCodecID>(codec_id);
  par->width = v.bmiHeader.biWidth;
  // A negative height marks a top-down image; the stream takes its magnitude.
  par->height = v.bmiHeader.biHeight < 0 ? -v.bmiHeader.biHeight : v.bmiHeader.biHeight;
  par->bit_rate = v.dwBitRate;
  *period = v.AvgTimePerFrame > 0 ? v.AvgTimePerFrame : kUnitsPerSecond / 15;
  stream->time_base = AVRational{1, 1000};
  // For example, a period of 400000 units gives 25/1 frames per second.
  stream->avg_frame_rate = av_d2q(double(kUnitsPerSecond) / double(*period), 1000);
  // The bytes after the video-info header become codec extradata, zero-padded as the library
  // requires.
  const size_t extra = type.cbFormat > kVideoInfoHeaderSize ? type.cbFormat - kVideoInfoHeaderSize : 0;
  if (extra == 0) return true;
  par->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, type.pbFormat + kVideoInfoHeaderSize, extra);
  par->extradata_size = static_cast<int>(extra);
  return true;
}

bool LavfSinkFilter::WriteVideoSample(int pin, IMediaSample* sample, REFERENCE_TIME period, int64_t* next_frame) {
  uint8_t* data = nullptr;
  if (com::Failed(sample->GetPointer(&data)) || !data) return false;
  const int32_t length = sample->GetActualDataLength();
  // An empty sample writes nothing yet counts as success.
  if (length <= 0) return true;
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = sample->GetTime(&start, &stop) == S_OK;
  // An untimed sample is placed by count: with a period of 400000, frame 2 starts at 800000.
  if (!timed) start = *next_frame * period;
  // next_frame counts every non-empty sample, timed or not.
  const REFERENCE_TIME duration = timed && stop > start ? stop - start : period;
  ++*next_frame;
  return WritePacket(StreamOf(pin), data, length, start, duration, kUnitsPerSecond, 1, sample->IsSyncPoint() == S_OK);
}

HRESULT LavfSinkFilter::OnSample(int pin, IMediaSample* sample) {
  bool ok = false;
  {
    std::lock_guard<std::mutex> hold(write_lock_);
    // Samples are refused when no file is open or after a failure.
    if (!context_ || failed_) return com::E_FAIL;
    ok = WriteSample(pin, sample);
    if (!ok) FailWrite(FailedStep::kWrite);
  }
  return ok ? S_OK : com::E_FAIL;
}

HRESULT LavfSinkFilter::OnEnd(int pin) {
  bool complete = false;
  {
    std::lock_guard<std::mutex> hold(write_lock_);
    if (!context_) return failed_ ? com::E_FAIL : S_OK;
    if (!failed_ && !FlushPin(pin)) FailWrite(FailedStep::kWrite);
    // The file stays open until every connected pin has ended.
    for (auto& p : pins_) {
      if (p->IsConnected() && !p->AtEndOfStream()) return failed_ ? com::E_FAIL : S_OK;
    }
    // The trailer is skipped after a failure. FailWrite then returns at once, because failed_ is
    // already set.
    complete = Close(!failed_) && !failed_;
    if (!complete) FailWrite(FailedStep::kClose);
  }
  // The completion event is raised after write_lock_ is released.
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return complete ? S_OK : com::E_FAIL;
}

}  // namespace dshow
