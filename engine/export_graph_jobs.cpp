// The export jobs that encode through a filter graph: DmoExportJob (the
// codecdmo encoder objects into the MP4/3GP multiplexer) and AsfExportJob
// (the WMV encoder object and the ASF writer).
#include <algorithm>
#include <vector>

#include "engine/encoding_graph.h"
#include "engine/export_job.h"
#include "platform/com/class_table.h"
#include "platform/com/property_bag.h"
#include "platform/dshow/encoded_types.h"
#include "platform/dshow/encoder_ids.h"
#include "platform/dshow/interfaces.h"
#include "platform/os/file.h"
#include "platform/os/folders.h"
#include "platform/os/os_error.h"
#include "platform/os/thread.h"

namespace engine {
namespace {

using com::ComPtr;
using com::HRESULT;
using dshow::IBaseFilter;

constexpr uint32_t kSettleMs = 1000;
constexpr char16_t kAudioOutputPin[] = u"FrameFilter Audio Output";
constexpr char16_t kMuxAudioInputPin[] = u"Mux Audio Input Pin";

// Test hook: the folder the jobs take their plug-ins from.
ov::String& PluginFolderOverride() {
  static ov::String folder;
  return folder;
}

ov::String PluginFolder() {
  if (!PluginFolderOverride().IsEmpty()) return PluginFolderOverride();
  return FindPluginFolder(ov::ApplicationFolder());
}

class EventCompletion final : public GraphCompletion {
 public:
  explicit EventCompletion(dshow::IMediaEvent* events) : events_(events) {}
  int32_t Poll(int32_t timeout_ms) override {
    int32_t code = 0;
    if (events_->WaitForCompletion(timeout_ms, &code) != com::S_OK) return 0;
    return code;
  }

 private:
  dshow::IMediaEvent* events_;
};

HRESULT WriteProperty(com::IPropertyBag* bag, const char16_t* name, com::VARTYPE type, int64_t value) {
  com::VARIANT v;
  com::VariantInit(&v);
  v.vt = type;
  switch (type) {
    case com::VT_BOOL: v.boolVal = value ? com::VARIANT_TRUE : com::VARIANT_FALSE; break;
    case com::VT_I4: v.lVal = static_cast<int32_t>(value); break;
    case com::VT_INT: v.intVal = static_cast<int32_t>(value); break;
    case com::VT_UINT: v.uintVal = static_cast<uint32_t>(value); break;
    default: v.ulVal = static_cast<uint32_t>(value); break;
  }
  return bag->Write(name, &v);
}

// A wrapper filter holding the object clsid of category, null on failure.
ComPtr<IBaseFilter> MakeEncoder(const com::GUID& clsid, const com::GUID& category) {
  ComPtr<dshow::IDMOWrapperFilter> wrapper;
  HRESULT hr = com::CoCreateInstance(dshow::CLSID_DMOWrapperFilter, nullptr, com::CLSCTX_INPROC_SERVER,
                                     dshow::IID_IDMOWrapperFilter, wrapper.ReceiveVoid());
  if (com::Succeeded(hr)) hr = wrapper->Init(clsid, category);
  ComPtr<IBaseFilter> filter;
  if (com::Succeeded(hr)) hr = wrapper.As(dshow::IID_IBaseFilter, &filter);
  return com::Succeeded(hr) ? filter : nullptr;
}

ComPtr<com::IPropertyBag> BagOf(IBaseFilter* filter) {
  ComPtr<com::IPropertyBag> bag;
  if (filter) filter->QueryInterface(com::IID_IPropertyBag, bag.ReceiveVoid());
  return bag;
}

// Each pin of filter, with a reference.
std::vector<ComPtr<dshow::IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<ComPtr<dshow::IPin>> pins;
  ComPtr<dshow::IEnumPins> e;
  if (com::Failed(filter->EnumPins(e.Receive()))) return pins;
  dshow::IPin* pin = nullptr;
  uint32_t got = 0;
  while (e->Next(1, &pin, &got) == com::S_OK && got == 1) pins.push_back(ComPtr<dshow::IPin>::Adopt(pin));
  return pins;
}

ov::String PinName(dshow::IPin* pin) {
  dshow::PIN_INFO info{};
  if (com::Failed(pin->QueryPinInfo(&info))) return ov::String();
  if (info.pFilter) info.pFilter->Release();
  return ov::String(info.achName);
}

dshow::PinDirection DirectionOf(dshow::IPin* pin) {
  dshow::PinDirection d = dshow::PinDirection::kInput;
  pin->QueryDirection(&d);
  return d;
}

// The first pin of filter going `direction`, null for none.
ComPtr<dshow::IPin> FirstPin(IBaseFilter* filter, dshow::PinDirection direction) {
  for (auto& pin : PinsOf(filter)) {
    if (DirectionOf(pin.Get()) == direction) return pin;
  }
  return nullptr;
}

// The step of building or starting a graph that failed, and its code.
struct GraphStep {
  const char16_t* what = nullptr;  // "connecting the sound to the multiplexer"
  HRESULT hr = com::S_OK;
};

// Takes the next step unless an earlier one failed; a failure is kept with
// the step's name.
template <typename Step>
void TakeStep(GraphStep* step, const char16_t* what, Step&& run) {
  if (com::Failed(step->hr)) return;
  const HRESULT hr = run();
  if (com::Failed(hr)) *step = GraphStep{what, hr};
}

// The graph of one render: filter graph, control and events; stopped and
// released when it goes.
struct RenderGraph {
  ComPtr<dshow::IGraphBuilder> graph;
  ComPtr<dshow::IMediaControl> control;
  ComPtr<dshow::IMediaEvent> events;
  ComPtr<IBaseFilter> source;

  // The graph with its frame source; a failure names its step.
  void Create(GraphStep* step) {
    TakeStep(step, u"making the filter graph", [&] {
      HRESULT hr = com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER,
                                         dshow::IID_IGraphBuilder, graph.ReceiveVoid());
      if (com::Succeeded(hr)) hr = graph.As(dshow::IID_IMediaControl, &control);
      if (com::Succeeded(hr)) hr = graph.As(dshow::IID_IMediaEvent, &events);
      return hr;
    });
    TakeStep(step, u"making the frame source", [&] {
      return com::CoCreateInstance(dshow::CLSID_FrameFilter, nullptr, com::CLSCTX_INPROC_SERVER,
                                   dshow::IID_IBaseFilter, source.ReceiveVoid());
    });
    TakeStep(step, u"adding the frame source", [&] { return graph->AddFilter(source.Get(), u"Source Filter"); });
  }
  ~RenderGraph() {
    if (control) control->Stop();
  }
};

// The wait, the pause before stopping and the clean-up both jobs end with.
// The output is deleted unless the render succeeded.
int FinishRender(ExportJob* job, RenderGraph* graph, WaitOutcome outcome) {
  if (outcome == WaitOutcome::kFailed) job->SetPaused(false);
  ov::Sleep(kSettleMs);
  const HRESULT stopped = graph->control->Stop();
  const bool ok = outcome == WaitOutcome::kDone || outcome == WaitOutcome::kCancelled;
  const bool failed = job->failed() || outcome == WaitOutcome::kFailed || outcome == WaitOutcome::kDiskFull;
  if (failed || outcome == WaitOutcome::kCancelled || com::Failed(stopped)) job->DiscardPartial();
  return ok && !failed && com::Succeeded(stopped) ? 1 : 0;
}

// COM for the encoding thread while a graph job builds and runs its graph.
struct ComApartment {
  ComApartment() { com::CoInitializeEx(nullptr, 0); }
  ~ComApartment() { com::CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

// A filter of the graph that can fail the render, with the names a failure
// of it is told by: the encoder object a wrapper holds ("the AAC encoder"),
// or a file writer ("the multiplexer") and, when it codes sound itself, its
// sound encoder.
struct GraphPart {
  IBaseFilter* filter;
  ov::String name;
  ov::String sound_encoder;
};

// The name of the encoder object of a codec (null: an unknown id).
ov::String EncoderName(const dshow::Codec* codec) {
  return codec ? dshow::EncoderOf(*codec).name : u"the outside video encoder";
}

// What the part says stopped its stream, as the render's reason about the
// file at `output`; empty when it noted nothing. A file refused for room
// (a full disk, the file-size limit) says so in the words the disk check
// uses.
ov::String PartFailure(const GraphPart& part, const ov::String& output) {
  ComPtr<dshow::IFilterFailure> report;
  dshow::FILTER_FAILURE f{};
  if (!part.filter || com::Failed(part.filter->QueryInterface(dshow::IID_IFilterFailure, report.ReceiveVoid())) ||
      report->GetFailure(&f) != com::S_OK) {
    return ov::String();
  }
  const ov::String encoding = u"encoding " + output + u" failed: ";
  const ov::String code = ov::String::Format(u" (0x%08X)", static_cast<uint32_t>(f.hr));
  switch (f.step) {
    case dshow::FailedStep::kNone: break;
    case dshow::FailedStep::kInput:
      return encoding + part.name + ov::String::Format(u" refused input buffer %u", f.buffer) + code;
    case dshow::FailedStep::kOutput:
      return encoding + part.name + ov::String::Format(u" failed on its output after input buffer %u", f.buffer) + code;
    case dshow::FailedStep::kEnd:
      return encoding + part.name + ov::String::Format(u" failed at the end of its input, after %u buffers", f.buffer) +
             code;
    case dshow::FailedStep::kEncode:
      return encoding + part.sound_encoder + ov::String::Format(u" refused sound frame %u", f.buffer) + code;
    case dshow::FailedStep::kOpen:
    case dshow::FailedStep::kWrite:
    case dshow::FailedStep::kClose: {
      const uint32_t error = f.os_errno != 0 ? ov::ErrorFromErrno(f.os_errno) : 0;
      const ov::String writing = u"writing " + output + u" failed: ";
      if (error == ov::kErrorDiskFull || error == ov::kErrorFileTooLarge) {
        return writing + ov::String::FromUtf8Lossy(ov::ErrorText(error));
      }
      ov::String text = writing + part.name +
                        (f.step == dshow::FailedStep::kOpen    ? u" could not create the file"
                         : f.step == dshow::FailedStep::kWrite ? u" could not write the file"
                                                               : u" could not end the file");
      if (error != 0) {
        text += u": " + ov::String::FromUtf8Lossy(ov::ErrorText(error)) + ov::String::Format(u" (errno %d)", f.os_errno);
      }
      return text;
    }
  }
  return ov::String();
}

// The failure of the first of parts that noted one.
ov::String FirstPartFailure(const std::vector<GraphPart>& parts, const ov::String& output) {
  for (const GraphPart& part : parts) {
    if (ov::String text = PartFailure(part, output); !text.IsEmpty()) return text;
  }
  return ov::String();
}

// The reason of a graph that failed at `step`: whether it was being built
// or started, the step and its code.
ov::String GraphFailed(const ov::String& output, bool starting, const GraphStep& step) {
  return u"the encoding graph for " + output + (starting ? u" cannot be started: " : u" cannot be built: ") +
         step.what + ov::String::Format(u" failed (0x%08X)", static_cast<uint32_t>(step.hr));
}

// Runs a graph built with `built`, waits for its end and finishes it: the
// tail both jobs share. Gives 1 on success; on failure 0 with the reason in
// `why` (the output is deleted): the first of `parts` that noted a failure
// names itself and its error.
int RunGraph(ExportJob* job, RenderGraph* g, EncodingEvents* events, GraphStep built,
             const std::vector<GraphPart>& parts, ov::String* why) {
  // Stopped while the graph was built: it never starts.
  if (com::Succeeded(built.hr) && job->StopRequested()) {
    job->DiscardPartial();
    return 0;
  }
  const bool started = com::Succeeded(built.hr);
  TakeStep(&built, u"starting it", [&] { return g->control->Run(); });
  if (com::Failed(built.hr)) {
    g->control->Stop();
    job->DiscardPartial();
    // A writer that could not begin its file says why; else the step that
    // failed and its code.
    *why = FirstPartFailure(parts, job->outputPath());
    if (why->IsEmpty()) *why = GraphFailed(job->outputPath(), started, built);
    return 0;
  }
  EventCompletion completion(g->events.Get());
  WaitOutcome outcome = events->Wait(job, &completion, true);
  // A writer that failed on a full disk or at the file-size limit says which.
  uint32_t full = ov::kErrorDiskFull;
  if ((outcome == WaitOutcome::kFailed || outcome == WaitOutcome::kDiskFull) && DiskFull(job->filePath(), &full)) {
    outcome = WaitOutcome::kDiskFull;
  }
  const int result = FinishRender(job, g, outcome);
  if (outcome == WaitOutcome::kDiskFull) {
    *why = u"writing " + job->outputPath() + u" failed: " + ov::String::FromUtf8Lossy(ov::ErrorText(full));
  } else if (result == 0) {
    // The graph has stopped: what each part noted stands still.
    *why = FirstPartFailure(parts, job->outputPath());
    if (why->IsEmpty()) *why = u"encoding " + job->outputPath() + u" failed";
  }
  return result;
}

// Has the file writer write through the job's partial file: the writer
// never opens a file by name.
HRESULT WriteThroughPartial(IBaseFilter* writer, const ExportJob& job) {
  ComPtr<dshow::IFileSinkDescriptor> sink;
  HRESULT hr = writer ? writer->QueryInterface(dshow::IID_IFileSinkDescriptor, sink.ReceiveVoid()) : com::E_POINTER;
  if (com::Succeeded(hr)) hr = sink->SetFileDescriptor(job.partialDescriptor());
  return hr;
}

// Tells the job what the writer of a finished graph wrote, for Publish.
void NoteWritten(IBaseFilter* writer, ExportJob* job) {
  ComPtr<dshow::IFileSinkDescriptor> sink;
  uint64_t bytes = 0;
  if (writer && com::Succeeded(writer->QueryInterface(dshow::IID_IFileSinkDescriptor, sink.ReceiveVoid())) &&
      com::Succeeded(sink->GetWrittenBytes(&bytes))) {
    job->SetWrittenBytes(bytes);
  }
}

ov::String CodecsRefused(const ExportSettings& s) {
  return ov::String::Format(u"no encoding graph takes video codec %u with sound codec %u", s.videoCodec, s.audioCodec);
}

// The frame source sends the sound with each picture frame: without a frame
// rate and a picture size it has nothing to send.
ov::String PacingRefused(const ExportSettings& s) {
  if (s.fps != 0 && s.width != 0 && s.height != 0) return ov::String();
  return ov::String::Format(u"the encoding graph sends its sound frame by frame: frames per second, height and width "
                            u"must not be 0 (they are %u, %u, %u)",
                            s.fps, s.height, s.width);
}

ov::String EventsRefused(const ov::String& path, uint32_t error) {
  return u"cannot render " + path + u": its steering events cannot be made: " +
         ov::String::FromUtf8Lossy(ov::ErrorText(error));
}

ov::String PluginPlace(const ov::String& folder) {
  return folder.IsEmpty() ? ov::String(u": framesource is neither in ../lib nor beside the program")
                          : u" from " + folder;
}

}  // namespace

void SetPluginFolderForTesting(const ov::String& folder) { PluginFolderOverride() = folder; }

ov::String DmoExportJob::SettingsRefused(const ExportSettings& s) {
  if (!dshow::WriterCodes(dshow::OutputWriter::kMux, s.audioCodec, SoundCodecOf(s)) ||
      !dshow::WriterCodes(dshow::OutputWriter::kMux, s.videoCodec, VideoCodecOf(s))) {
    return CodecsRefused(s);
  }
  if (ov::String refused = PacingRefused(s); !refused.IsEmpty()) return refused;
  return VideoEncoderRefuses(s);
}

ov::String AsfExportJob::SettingsRefused(const ExportSettings& s) {
  // A WMV picture takes any sound: the writer codes it as WMA.
  const dshow::Codec* video = VideoCodecOf(s);
  if (!dshow::WriterCodes(dshow::OutputWriter::kAsf, s.audioCodec, SoundCodecOf(s)) &&
      !(video && video->encoder == dshow::Encoder::kWmv)) {
    return CodecsRefused(s);
  }
  if (ov::String refused = PacingRefused(s); !refused.IsEmpty()) return refused;
  // Whatever its video id, a picture goes to the WMV encoder object.
  ExportSettings wmv = s;
  if (wmv.videoCodec != kCodecNone) wmv.videoCodec = kVideoCodecWmv;
  return VideoEncoderRefuses(wmv);
}

int DmoExportJob::Encode() {
  auto Refuse = [this](const ov::String& why) {
    Fail(why);
    DeleteMixers();
    return 0;
  };
  ExportSettings s = settings();
  if (const ov::String refused = SettingsRefused(s); !refused.IsEmpty()) return Refuse(refused);
  // Past the gate each stream has its codec's row.
  const dshow::Codec* sound = SoundCodecOf(s);
  const dshow::Codec* picture = VideoCodecOf(s);
  // The encoder objects take 16-bit sound, some only one sample rate and
  // channel count, each the bit rate its rate rule gives.
  s.bitsPerSample = 16;
  if (sound) {
    const dshow::EncoderObject& object = dshow::EncoderOf(*sound);
    if (object.sample_rate != 0) s.sampleRate = object.sample_rate;
    if (object.channels != 0) s.channels = object.channels;
    s.audioBitrate = dshow::GivenBitRate(sound->rate, s.audioBitrate, s.channels);
  }
  SetExportParams(s);
  if (!Prepare()) return 0;
  s.samplesPerFrame = sound ? dshow::EncoderOf(*sound).frame_samples : 0;
  SetExportParams(s);
  // A stop signal is looked for before each step that takes time (the
  // plug-ins, the graph, its start), not only once the graph runs.
  if (StopRequested()) return Refuse(ov::String());

  // The events first: the plug-in's own named mutex fails the same way, but
  // its loader cannot tell why.
  EncodingEvents events;
  if (events.error() != 0) return Refuse(EventsRefused(outputPath(), events.error()));
  const ov::String folder = PluginFolder();
  int (*delivered)() = nullptr;
  if (!LoadFramesource(folder, s, false, &delivered) || !RegisterCodecdmo(folder)) return Refuse(u"cannot load the encoding plug-ins" + PluginPlace(folder));
  if (StopRequested()) return Refuse(ov::String());
  SetWrittenClock(delivered);
  const ComApartment apartment;

  int result = 0;
  {
    RenderGraph g;
    GraphStep step;
    ComPtr<dshow::ICaptureGraphBuilder2> builder;
    TakeStep(&step, u"making the graph builder", [&] {
      return com::CoCreateInstance(dshow::CLSID_CaptureGraphBuilder2, nullptr, com::CLSCTX_INPROC_SERVER,
                                   dshow::IID_ICaptureGraphBuilder2, builder.ReceiveVoid());
    });
    g.Create(&step);
    TakeStep(&step, u"giving the graph to its builder", [&] { return builder->SetFiltergraph(g.graph.Get()); });
    if (com::Failed(step.hr)) return Refuse(GraphFailed(outputPath(), false, step));
    const bool discard = !picture || picture->encoder != dshow::Encoder::kWmv;

    ComPtr<IBaseFilter> video_encoder, audio_encoder;
    if (picture) {
      const dshow::Encoder object = picture->encoder;
      video_encoder = MakeEncoder(*dshow::EncoderOf(*picture).clsid, dshow::DMOCATEGORY_VIDEO_ENCODER);
      ComPtr<com::IPropertyBag> bag = BagOf(video_encoder.Get());
      if (!bag) return Refuse(ov::String::Format(u"no encoder object for video codec %u is installed", s.videoCodec));
      if (object == dshow::Encoder::kH263) {
        WriteProperty(bag.Get(), u"BitRate", com::VT_UI4, s.videoBitrate);
        WriteProperty(bag.Get(), u"EncodingComplexity", com::VT_INT, 2);
      } else if (object == dshow::Encoder::kOutsideVideo) {
        WriteProperty(bag.Get(), u"BitRate", com::VT_UINT, s.videoBitrate);
      } else {
        com::VARIANT level;
        com::VariantInit(&level);
        bag->Read(u"SetEncoderLevel", &level, nullptr);
        WriteProperty(bag.Get(), u"SetEncoderLevel", com::VT_INT, Mpeg4LevelFor(s.width, s.height, s.fps, s.videoBitrate));
        // The plain rate control: the ranged one keeps predicted pictures'
        // quantisers under a cap and overshoots the asked rate on detailed
        // pictures.
        WriteProperty(bag.Get(), u"SetRCMode", com::VT_BOOL, 0);
        WriteProperty(bag.Get(), u"BitRate", com::VT_UI4, s.videoBitrate);
        WriteProperty(bag.Get(), u"EncodingComplexity", com::VT_INT, 2);
      }
      WriteProperty(bag.Get(), u"VOPRate", com::VT_UI4, s.fps);
      WriteProperty(bag.Get(), u"SetBandwidthAdaptation", com::VT_BOOL, 0);
      WriteProperty(bag.Get(), u"VideoTelephony", com::VT_INT, 0);
      if (discard) WriteProperty(bag.Get(), u"SetDiscardBuffering", com::VT_BOOL, 1);
      TakeStep(&step, u"adding the video encoder object",
               [&] { return g.graph->AddFilter(video_encoder.Get(), u"Video Encoder"); });
    }
    if (sound) {
      audio_encoder = MakeEncoder(*dshow::EncoderOf(*sound).clsid, dshow::DMOCATEGORY_AUDIO_ENCODER);
      ComPtr<com::IPropertyBag> bag = BagOf(audio_encoder.Get());
      if (!bag) return Refuse(ov::String::Format(u"no encoder object for sound codec %u is installed", s.audioCodec));
      if (sound->encoder == dshow::Encoder::kAac) {
        com::VARIANT rate;
        com::VariantInit(&rate);
        bag->Read(u"BitRate", &rate, nullptr);
      }
      WriteProperty(bag.Get(), u"BitRate", com::VT_I4, s.audioBitrate);
      // AMR-NB: speech frames throughout: comfort-noise frames in the pauses
      // are beyond common players' decoders.
      if (sound->encoder == dshow::Encoder::kAmrNb) WriteProperty(bag.Get(), u"DTXMode", com::VT_INT, 0);
      if (discard) WriteProperty(bag.Get(), u"SetDiscardBuffering", com::VT_BOOL, 1);
      TakeStep(&step, u"adding the sound encoder object",
               [&] { return g.graph->AddFilter(audio_encoder.Get(), u"Audio Encoder"); });
    }
    ComPtr<IBaseFilter> mux;
    ComPtr<dshow::IFileSinkFilter> sink;
    TakeStep(&step, u"adding the multiplexer", [&] {
      return builder->SetOutputFileName(&dshow::MEDIASUBTYPE_Mp4Mux, filePath().c_str(), mux.Receive(),
                                        sink.Receive());
    });
    if (audio_encoder) {
      TakeStep(&step, u"connecting the sound through its encoder to the multiplexer", [&] {
        return builder->RenderStream(nullptr, &dshow::MEDIATYPE_Audio, g.source.Get(), audio_encoder.Get(), mux.Get());
      });
    }
    if (video_encoder) {
      TakeStep(&step, u"connecting the picture through its encoder to the multiplexer", [&] {
        return builder->RenderStream(nullptr, &dshow::MEDIATYPE_Video, g.source.Get(), video_encoder.Get(), mux.Get());
      });
    }
    TakeStep(&step, u"naming the multiplexer's file", [&] { return sink->SetFileName(filePath().c_str(), nullptr); });
    TakeStep(&step, u"giving the multiplexer its file", [&] { return WriteThroughPartial(mux.Get(), *this); });
    // The encoders before the writer: a writer fails only on what it was
    // given, an encoder's failure starves it without failing it.
    const std::vector<GraphPart> parts = {{video_encoder.Get(), EncoderName(picture), ov::String()},
                                          {audio_encoder.Get(), EncoderName(sound), ov::String()},
                                          {mux.Get(), u"the multiplexer", ov::String()}};
    ov::String why;
    result = RunGraph(this, &g, &events, step, parts, &why);
    if (result != 0) NoteWritten(mux.Get(), this);
    if (!why.IsEmpty()) Fail(why);
  }
  DeleteMixers();
  return result;
}

int AsfExportJob::Encode() {
  auto Refuse = [this](const ov::String& why) {
    Fail(why);
    DeleteMixers();
    return 0;
  };
  ExportSettings s = settings();
  if (const ov::String refused = SettingsRefused(s); !refused.IsEmpty()) return Refuse(refused);
  s.bitsPerSample = 16;
  SetExportParams(s);
  if (!Prepare()) return 0;
  if (StopRequested()) return Refuse(ov::String());
  EncodingEvents events;
  if (events.error() != 0) return Refuse(EventsRefused(outputPath(), events.error()));
  const ov::String folder = PluginFolder();
  int (*delivered)() = nullptr;
  if (!LoadFramesource(folder, s, true, &delivered)) return Refuse(u"cannot load the encoding plug-ins" + PluginPlace(folder));
  if (StopRequested()) return Refuse(ov::String());
  SetWrittenClock(delivered);
  const ComApartment apartment;

  int result = 0;
  {
    RenderGraph g;
    GraphStep step;
    g.Create(&step);
    if (com::Failed(step.hr)) return Refuse(GraphFailed(outputPath(), false, step));
    ComPtr<IBaseFilter> encoder;
    if (s.videoCodec != kCodecNone) {
      encoder = MakeEncoder(dshow::CLSID_WmvEncoderDmo, dshow::DMOCATEGORY_VIDEO_ENCODER);
      ComPtr<com::IPropertyBag> bag = BagOf(encoder.Get());
      if (!bag) return Refuse(u"no WMV encoder object is installed");
      TakeStep(&step, u"adding the WMV encoder object",
               [&] { return g.graph->AddFilter(encoder.Get(), u"WMV9 DMO Encoder"); });
      TakeStep(&step, u"setting the WMV encoder object's quality", [&] {
        com::VARIANT quality;
        com::VariantInit(&quality);
        HRESULT hr = bag->Read(u"_VBRQUALITY", &quality, nullptr);
        quality.intVal = static_cast<int32_t>(s.videoBitrate);
        if (com::Succeeded(hr)) hr = bag->Write(u"_VBRQUALITY", &quality);
        return hr;
      });
      // The source's first output pin feeds the encoder.
      TakeStep(&step, u"connecting the picture to the WMV encoder object", [&] {
        ComPtr<dshow::IPin> out = FirstPin(g.source.Get(), dshow::PinDirection::kOutput);
        ComPtr<dshow::IPin> in = FirstPin(encoder.Get(), dshow::PinDirection::kInput);
        return out && in ? g.graph->Connect(out.Get(), in.Get()) : dshow::VFW_E_NOT_FOUND;
      });
    }
    ComPtr<IBaseFilter> writer;
    ComPtr<dshow::IFileSinkFilter> sink;
    TakeStep(&step, u"making the ASF writer", [&] {
      HRESULT hr = com::CoCreateInstance(dshow::CLSID_AsfWriter, nullptr, com::CLSCTX_INPROC_SERVER,
                                         dshow::IID_IBaseFilter, writer.ReceiveVoid());
      if (com::Succeeded(hr)) hr = writer.As(dshow::IID_IFileSinkFilter, &sink);
      return hr;
    });
    TakeStep(&step, u"naming the ASF writer's file", [&] { return sink->SetFileName(filePath().c_str(), nullptr); });
    TakeStep(&step, u"giving the ASF writer its file", [&] { return WriteThroughPartial(writer.Get(), *this); });
    TakeStep(&step, u"adding the ASF writer", [&] { return g.graph->AddFilter(writer.Get(), u"Asfwriter"); });
    // The writer's pins: the sound pin takes the source's sound; the last
    // pin takes the encoder's frames.
    std::vector<ComPtr<dshow::IPin>> writer_pins;
    if (com::Succeeded(step.hr)) writer_pins = PinsOf(writer.Get());
    if (s.audioCodec != kCodecNone) {
      TakeStep(&step, u"connecting the sound to the ASF writer", [&] {
        for (auto& pin : writer_pins) {
          if (PinName(pin.Get()).Compare(kMuxAudioInputPin) != 0) continue;
          for (auto& source_pin : PinsOf(g.source.Get())) {
            if (PinName(source_pin.Get()).Compare(kAudioOutputPin) != 0) continue;
            if (const HRESULT hr = g.graph->Connect(source_pin.Get(), pin.Get()); com::Failed(hr)) return hr;
          }
        }
        return com::S_OK;
      });
    }
    if (encoder && !writer_pins.empty()) {
      TakeStep(&step, u"connecting the WMV encoder object to the ASF writer", [&] {
        ComPtr<dshow::IPin> out = FirstPin(encoder.Get(), dshow::PinDirection::kOutput);
        return out ? g.graph->Connect(out.Get(), writer_pins.back().Get()) : dshow::VFW_E_NOT_FOUND;
      });
    }
    const std::vector<GraphPart> parts = {
        {encoder.Get(), dshow::ObjectOf(dshow::Encoder::kWmv).name, ov::String()},
        {writer.Get(), u"the ASF writer", dshow::ObjectOf(dshow::Encoder::kWma).name}};
    ov::String why;
    result = RunGraph(this, &g, &events, step, parts, &why);
    if (result != 0) NoteWritten(writer.Get(), this);
    if (!why.IsEmpty()) Fail(why);
  }
  DeleteMixers();
  return result;
}

}  // namespace engine
