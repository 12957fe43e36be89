#include "engine/encoding_graph.h"

#include <memory>
#include <mutex>
#include <vector>

#include "engine/export_job.h"
#include "platform/com/class_table.h"
#include "platform/dshow/encoder_ids.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/folders.h"
#include "platform/os/library.h"
#include "platform/os/os_error.h"
#include "platform/os/process.h"
#include "platform/os/stop_signals.h"
#include "platform/os/thread.h"

namespace engine {
namespace {

constexpr uint64_t kDiskFullBytes = 100;

// The framesource exports the jobs call (Initialize's type is the
// plug-in's own, from platform/dshow/export_settings.h).
using RegisterFunction = com::HRESULT (*)();

// The classes codecdmo provides.
constexpr com::GUID kCodecdmoClasses[] = {dshow::CLSID_CH263EncDmo, dshow::CLSID_CMpeg4EncDmo, dshow::CLSID_CAacEncDmo,
                                          dshow::CLSID_CAmrNbEncDmo};

// Simple Profile levels, lowest first: the largest picture (0 for levels 0
// and 0b, which take QCIF at most 15 pictures a second), macroblocks a second
// and bit rate.
struct LevelLimit {
  int32_t level;
  uint32_t macroblocks;
  uint32_t macroblock_rate;
  uint32_t bit_rate;
};
constexpr LevelLimit kMpeg4Levels[] = {{0, 0, 1485, 64000},     {1, 99, 1485, 64000},     {10, 0, 1485, 128000},
                                       {2, 396, 5940, 128000},  {3, 396, 11880, 384000},  {4, 1200, 36000, 4000000},
                                       {5, 1620, 40500, 8000000}};

// A plug-in loaded for the rest of the process (null when it does not load).
ov::Library* KeepLoaded(const ov::String& path) {
  // Never freed or unloaded: the process keeps its plug-ins.
  static std::mutex lock;
  static auto* kept = new std::vector<ov::Library*>;
  auto library = std::make_unique<ov::Library>();
  if (!library->Load(path)) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(library.release());
  return kept->back();
}

}  // namespace

ov::String FindPluginFolder(const ov::String& application_folder) {
  ov::String base = application_folder;
  if (!base.IsEmpty() && base[base.Length() - 1] != u'/') base += u'/';
  for (const ov::String& folder : {base + u"../lib/", base}) {
    ov::Library lib;
    if (lib.Load(folder + u"framesource.so")) return folder;  // freed again at once
  }
  return ov::String();
}

bool LoadFramesource(const ov::String& folder, const ExportSettings& settings, bool register_first,
                     int (**delivered)()) {
  if (folder.IsEmpty()) return false;
  ov::Library* library = KeepLoaded(folder + u"framesource.so");
  if (!library) return false;
  auto initialize = reinterpret_cast<FramesourceInitializeFunction>(library->Symbol("Initialize"));
  auto register_server = reinterpret_cast<RegisterFunction>(library->Symbol("DllRegisterServer"));
  bool ok = initialize && register_server;
  if (ok && register_first) ok = com::Succeeded(register_server());
  if (ok) ok = initialize(ExportFrameCallback, settings) != 0;
  if (ok && !register_first) ok = com::Succeeded(register_server());
  if (ok && delivered) *delivered = reinterpret_cast<int (*)()>(library->Symbol("GetDeliveredTime"));
  // The graph creates the frame filter by its class: from this file, the one
  // initialised here, also when a render of another build registers its own
  // framesource meanwhile (that copy would hold no settings, and a build of
  // another kind does not even load here).
  if (ok) com::UseInprocServer(dshow::CLSID_FrameFilter, folder + u"framesource.so");
  return ok;
}

bool RegisterCodecdmo(const ov::String& folder) {
  const ov::String path = folder + u"codecdmo.so";
  bool current = true;
  for (const com::GUID& clsid : kCodecdmoClasses) {
    ov::String registered;
    if (!com::FindInprocServer(clsid, &registered) || registered.Compare(path.View()) != 0) current = false;
  }
  if (!current) {
    ov::Library* library = KeepLoaded(path);
    if (!library) return false;
    auto register_server = reinterpret_cast<RegisterFunction>(library->Symbol("DllRegisterServer"));
    if (!register_server || com::Failed(register_server())) return false;
  }
  // The encoders come from this file, also when a render of another build
  // registers its own between here and their creation.
  for (const com::GUID& clsid : kCodecdmoClasses) com::UseInprocServer(clsid, path);
  return true;
}

namespace {

// The lowest Simple Profile level that holds the picture, its macroblock
// rate and the bit rate; null when none does.
const LevelLimit* Mpeg4LevelHolding(uint32_t width, uint32_t height, uint32_t fps, uint32_t bit_rate) {
  const uint64_t macroblocks = uint64_t{(width + 15) / 16} * ((height + 15) / 16);
  for (const LevelLimit& l : kMpeg4Levels) {
    const bool size_fits =
        l.macroblocks == 0 ? width <= 176 && height <= 144 && fps <= 15 : macroblocks <= l.macroblocks;
    if (size_fits && macroblocks * fps <= l.macroblock_rate && bit_rate <= l.bit_rate) return &l;
  }
  return nullptr;
}

// Whether the H.263 object takes a picture of width x height. It picks its
// level by the picture: the widths of the usual camera and screen sizes get
// a level that limits the size alone (96 and 144 wide up to 352 x 288, the
// others up to 720 x 576, both up to 50 pictures a second), every other
// width one of the levels for the standard formats, which hold only those
// formats (128 x 96, 176 x 144, 352 x 288; the larger ones exceed them).
// Within the rate and bit-rate ranges the object takes, the size alone
// decides.
bool H263SizeHasLevel(uint32_t width, uint32_t height) {
  if (width == 96 || width == 144) return height <= 288;
  for (uint32_t w : {120u, 160u, 240u, 288u, 320u, 640u}) {
    if (width == w) return height <= 576;
  }
  return (width == 128 && height == 96) || (width == 176 && height == 144) || (width == 352 && height == 288);
}

}  // namespace

int32_t Mpeg4LevelFor(uint32_t width, uint32_t height, uint32_t fps, uint32_t bit_rate) {
  const LevelLimit* l = Mpeg4LevelHolding(width, height, fps, bit_rate);
  return l ? l->level : 0;
}

ov::String VideoEncoderRefuses(const ExportSettings& s) {
  const dshow::Codec* codec = VideoCodecOf(s);
  if (!codec) return ov::String();
  const struct {
    const char16_t* name;
    uint32_t value;
  } sides[] = {{u"width", s.width}, {u"height", s.height}};
  if (codec->encoder == dshow::Encoder::kWmv) {
    if (s.videoBitrate > kWmvBestQuality) {
      return ov::String::Format(u"a WMV quality of %u cannot be encoded (0 to %u)", s.videoBitrate, kWmvBestQuality);
    }
    // The object's own rule; a side of 0 is the pacing check's.
    for (const auto& side : sides) {
      const bool odd = side.value % dshow::kWmvSideStep != 0, large = side.value > dshow::kWmvMostSide;
      if (!odd && !large) continue;
      return u"a " + ov::String(side.name) +
             ov::String::Format(u" of %u cannot be encoded by the WMV encoder", side.value) +
             (odd ? ov::String(u" (an even number of pixels)")
                  : ov::String::Format(u" (at most %u pixels)", dshow::kWmvMostSide));
    }
    return ov::String();
  }
  if (codec->encoder != dshow::Encoder::kH263 && codec->encoder != dshow::Encoder::kMpeg4) return ov::String();
  // The encoder objects take RGB565 pictures whose sides are multiples of
  // 4 up to 720, at most 30 pictures a second, and a bit rate from 24000 up
  // to their own largest.
  const bool h263 = codec->encoder == dshow::Encoder::kH263;
  const ov::String by = h263 ? u" cannot be encoded by the H.263 encoder" : u" cannot be encoded by the MPEG-4 encoder";
  const uint32_t least_side = h263 ? 96 : 40, most_bit_rate = h263 ? 2048000 : 6000000;
  constexpr uint32_t kMostSide = 720, kSideStep = 4, kMostFps = 30, kLeastBitRate = 24000;
  for (const auto& side : sides) {
    if (side.value < least_side || side.value > kMostSide || side.value % kSideStep != 0) {
      return u"a " + ov::String(side.name) + ov::String::Format(u" of %u", side.value) + by +
             ov::String::Format(u" (%u to %u, a multiple of %u)", least_side, kMostSide, kSideStep);
    }
  }
  if (s.fps > kMostFps) {
    return ov::String::Format(u"a frame rate of %u a second", s.fps) + by + ov::String::Format(u" (1 to %u)", kMostFps);
  }
  if (s.videoBitrate < kLeastBitRate || s.videoBitrate > most_bit_rate) {
    return ov::String::Format(u"a video bit rate of %u bit/s", s.videoBitrate) + by +
           ov::String::Format(u" (%u to %u)", kLeastBitRate, most_bit_rate);
  }
  if (h263 ? !H263SizeHasLevel(s.width, s.height) : !Mpeg4LevelHolding(s.width, s.height, s.fps, s.videoBitrate)) {
    return ov::String::Format(u"a picture of %ux%u at %u a second and %u bit/s", s.width, s.height, s.fps,
                              s.videoBitrate) +
           by + u" (beyond its levels)";
  }
  return ov::String();
}

bool DiskFull(const ov::String& path, uint32_t* error) {
  // A file at the process's size limit takes no more, as on a full disk,
  // but the reason is the limit.
  if (const uint64_t limit = ov::FileSizeLimit(); limit != UINT64_MAX) {
    ov::FindData info;
    if (ov::GetFileInfo(path, &info) && info.size >= limit) {
      if (error) *error = ov::kErrorFileTooLarge;
      return true;
    }
  }
  uint64_t free_bytes = 0, total = 0, total_free = 0;
  if (!ov::GetDiskFreeSpace(ov::FolderOf(path), &free_bytes, &total, &total_free)) return false;
  if (free_bytes >= kDiskFullBytes) return false;
  if (error) *error = ov::kErrorDiskFull;
  return true;
}

struct EncodingEvents::Impl {
  ov::Event done, failed, cancel, pause, restart;
  uint32_t error = 0;
};

EncodingEvents::EncodingEvents() : impl_(new Impl) {
  // This process's own events: resetting them clears no signal meant for
  // another render.
  auto make = [this](ov::Event& e, bool manual, const char16_t* name) {
    if (!e.Create(manual, false, EncodingEventName(name)) && impl_->error == 0) impl_->error = ov::GetLastError();
  };
  make(impl_->done, false, kEncodingDoneEvent);
  make(impl_->failed, false, kEncodingFailedEvent);
  make(impl_->cancel, true, kCancelEncodingEvent);
  make(impl_->pause, true, kPauseEncodingEvent);
  make(impl_->restart, true, kRestartEncodingEvent);
  // The steering keeps its state: the render process made its cancel,
  // pause and restart first (RenderSteering), and a steer sent before this
  // process gets here must still be obeyed. Done and failed are the job's
  // own signals.
  for (ov::Event* e : {&impl_->done, &impl_->failed}) e->Reset();
}

uint32_t EncodingEvents::error() const { return impl_->error; }

EncodingEvents::~EncodingEvents() { delete impl_; }

WaitOutcome EncodingEvents::Wait(ExportJob* job, GraphCompletion* graph, bool check_failed, uint32_t timeout_ms) {
  Impl& e = *impl_;
  auto cancel = [&] {
    job->Cancel();
    job->SetPaused(false);
    e.cancel.Reset();
    return WaitOutcome::kCancelled;
  };
  ov::Event* const stop = ov::StopSignalEvent();
  auto stopped = [&] {
    job->Cancel();
    job->SetPaused(false);
    return WaitOutcome::kCancelled;
  };
  // Set once the source has handed over everything: the graph then reports
  // how the writer ended, and the wait goes on, one time-out at a time, for
  // that report, still steered by the events, the disk and the job.
  bool source_done = false;
  for (;;) {
    if (source_done) {
      const int32_t code = graph->Poll(static_cast<int32_t>(timeout_ms));
      if (code == 1) return WaitOutcome::kDone;
      if (code != 0) return WaitOutcome::kFailed;
    }
    // A stop signal to this process (last, so that it is seen once the
    // others are) stops this render only, as a cancel does.
    std::vector<ov::Event*> watched = {&e.done, &e.failed, &e.cancel, &e.pause};
    if (stop) watched.push_back(stop);
    const uint32_t r = ov::WaitForAny(watched, source_done ? 0 : timeout_ms);
    if (r == ov::kWaitObject0 + 4) return stopped();
    if (r == ov::kWaitObject0) {
      source_done = true;
      continue;
    }
    if (r == ov::kWaitObject0 + 1) return WaitOutcome::kFailed;
    if (r == ov::kWaitObject0 + 2) return cancel();
    if (r == ov::kWaitObject0 + 3) {
      job->SetPaused(true);
      // A cancel (also the window's close) ends a pause as well as a restart.
      std::vector<ov::Event*> resume = {&e.restart, &e.cancel};
      if (stop) resume.push_back(stop);
      const uint32_t resumed = ov::WaitForAny(resume, ov::kInfinite);
      e.pause.Reset();
      e.restart.Reset();
      job->SetPaused(false);
      if (resumed == ov::kWaitObject0 + 1) return cancel();
      if (resumed == ov::kWaitObject0 + 2) return stopped();
      if (job->cancelled()) return WaitOutcome::kCancelled;
      if (check_failed && job->failed()) return WaitOutcome::kFailed;
      continue;
    }
    if (r != ov::kWaitTimeout) return WaitOutcome::kFailed;
    if (DiskFull(job->filePath())) return WaitOutcome::kDiskFull;
    // The graph's completion ends the wait whether or not the done event
    // was seen: the event only hastens it.
    const int32_t code = graph->Poll(0);
    if (code == 1) return WaitOutcome::kDone;
    if (code != 0) return WaitOutcome::kFailed;  // an abort
    if (job->cancelled()) return WaitOutcome::kCancelled;
    if (check_failed && job->failed()) return WaitOutcome::kFailed;
  }
}

}  // namespace engine
