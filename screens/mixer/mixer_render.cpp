// The mixer's side of a render: the output name and extension, the project
// saved as "temp.mix", the render process started with -p, -o and -e, its
// progress and result followed through the render queue on a thread of its
// own, cancelling, a render that goes on across a rotation, and sending the
// file with the messaging program.
//
// The screen's data is touched on the UI thread only: the project is saved
// and the process started there; the render thread only reads the queue,
// queues the percentage for its option and 336 (done) or 337 (failed).
//
// Each render has a render queue of its own, made before its process starts
// and named on that process's command line alone: what the popup shows and
// the result it takes are its own render's, whatever other renders run. A
// render counts as done only when its process sent a non-zero result before
// it ended; anything else is a failed render, and only what that process
// wrote goes (its partial file): an older file of the chosen name stays, as
// it does after a failed render from the command line. An output that is a
// file the mix reads is refused before anything starts.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/export_job.h"
#include "engine/mix_engine.h"
#include "engine/render_queue.h"
#include "platform/dshow/output_formats.h"
#include "platform/os/environment.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/folders.h"
#include "platform/os/native_path.h"
#include "platform/os/os_error.h"
#include "platform/os/pending_delete.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/thread.h"
#include "platform/ui/dialogs.h"
#include "screens/mixer/mixer.h"
#include "screens/project/mix_inputs.h"
#include "screens/project/render_project.h"
#include "ui/action_keywords.h"
#include "ui/ui_host.h"
#include "ui/option_slots.h"

namespace screens {
namespace {

constexpr uint32_t kIdleSleepMs = 5;
constexpr uint32_t kResumeDelayMs = 2000;
// How long quitting waits for a cancelled render to end, then for the end
// of one it ended outright.
constexpr uint32_t kQuitWaitMs = 5000;
constexpr uint32_t kQueueNameTries = 64;
constexpr char16_t kAacKey[] = u"Software\\Microsoft\\Shell\\Extensions\\EventSounds\\aac";
constexpr char kMessagingVariable[] = "OVMIX_MESSAGING";
constexpr char kDefaultMessaging[] = "xdg-email --attach";

// The render queue's reader lives outside the screens: it is opened before
// the render process starts and kept across a rotation, so that nothing the
// process writes is lost while no screen reads (the queue exists only while
// some process holds it open).
std::mutex g_readerMutex;
std::unique_ptr<engine::RenderQueue> g_reader;
// Render queues this process has named: with its id and start time, the
// name of each render's queue.
uint32_t g_renderCount = 0;
// The running render's cancel event, held from the moment its process
// starts until it has ended: a cancel given before the render opens its
// own events stays set for it to find (a named event lives only while some
// process holds it).
ov::Event g_cancel;

// The outcome of a render whose process has ended, kept until the next
// render starts: the result is queued for the screens, and a rotation that
// replaces them first drops it with their queue; the new screens' mixer
// then finds it here.
struct Outcome {
  uint32_t process;
  bool ok;
};
std::optional<Outcome> g_outcome;
// The result the running render sent, -1 until one is read: held here, not
// by the thread that reads the queue, so that a rotation that stops that
// thread between the result and the process's end loses nothing.
int g_result = -1;

void KeepOutcome(uint32_t process, bool ok) {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  g_outcome = Outcome{process, ok};
}

std::optional<bool> KeptOutcome(uint32_t process) {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  if (g_outcome && g_outcome->process == process) return g_outcome->ok;
  return std::nullopt;
}

// Makes the next render's own queue; its name, empty when it cannot be made
// (the render is then not started). A queue that exists already is never
// used: some other process made it and may still write to it (a render
// process whose mixer has gone), so the next name is taken.
ov::String OpenReader() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  g_outcome.reset();
  g_result = -1;
  g_reader = std::make_unique<engine::RenderQueue>();
  for (uint32_t tries = 0; tries < kQueueNameTries; ++tries) {
    const ov::String name = engine::RenderQueueName(++g_renderCount);
    if (g_reader->CreateNew(name)) return name;
    if (g_reader->error() != ov::kErrorAlreadyExists) break;
  }
  g_reader.reset();
  return ov::String();
}

}  // namespace

bool Mixer::RenderResultRead() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  return g_result >= 0;
}

ov::String Mixer::NextRenderQueueName() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  return engine::RenderQueueName(g_renderCount + 1);
}

namespace {

engine::RenderQueue* Reader() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  return g_reader.get();
}

void CloseReader() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  g_reader.reset();
  g_cancel.Close();
}

void HoldCancel(uint32_t process) {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  g_cancel.Close();
  g_cancel.Create(true, false, engine::EncodingEventName(engine::kCancelEncodingEvent, process));
}

bool ProcessRunning(uint32_t process) {
  uint32_t code = 0;
  return process != 0 && ov::GetExitCodeOfProcess(process, &code) && code == ov::kErrorStillActive;
}

void QueueResult(bool ok) {
  if (ui::UiHost* host = ui::Host()) {
    host->QueueAction(nullptr, ok ? ui::kActionRenderDone : ui::kActionRenderFailed, ov::String(), 1);
  }
}

// Takes one message: the percentage queued for its option, a result kept.
void TakeMessage(const engine::RenderMessage& m) {
  if (m.kind == engine::kRenderResult) {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    g_result = m.value;
  } else if (m.kind == engine::kRenderProgress) {
    // The option is set on the UI thread, which then refreshes what shows it.
    if (ui::UiHost* host = ui::Host()) {
      host->QueueAction(nullptr, ui::kActionSetAttribute,
                        ov::String::Format(u"RenderPercentage=%u", std::min<uint32_t>(m.value, 100)), 1);
    }
  }
}

// Everything left in the queue once the process has ended; true for a
// non-zero result among it (or one read before).
bool DrainForResult() {
  if (engine::RenderQueue* reader = Reader()) {
    for (engine::RenderMessage m = reader->Receive(0); m.kind != engine::kRenderNothing; m = reader->Receive(0)) {
      TakeMessage(m);
    }
  }
  std::lock_guard<std::mutex> lock(g_readerMutex);
  return g_result > 0;
}

ui::Element* CurrentPopup(const char16_t* name) {
  ui::UiHost* host = ui::Host();
  return host ? host->FindElementByName(nullptr, name, true) : nullptr;
}

// Opens the "Cannot render" popup with text as its reason.
void ShowCannotRender(const ov::String& text) {
  ui::UiHost* host = ui::Host();
  ui::Element* popup = CurrentPopup(u"RENDER_CHOICE");
  if (!host || !popup) return;
  if (ui::Element* reason = host->FindElementByName(nullptr, u"render_choice_text", true)) {
    reason->OnAction(ui::kActionSetText, text, 0);
  }
  host->OpenPopup(popup);
}

}  // namespace

engine::OutputOptions ToOutputOptions(const OutputSettings& s) {
  engine::OutputOptions o;
  o.type = static_cast<uint32_t>(s[kWizardMediaType]);
  o.size = static_cast<uint32_t>(s[kWizardMediaSize]);
  o.dimension = static_cast<uint32_t>(s[kWizardMediaDimension]);
  o.fps = static_cast<uint32_t>(s[kWizardMediaFps]);
  o.audioRate = static_cast<uint32_t>(s[kWizardMediaAudioRate]);
  o.bps = static_cast<uint32_t>(s[kWizardMediaBps]);
  o.length = static_cast<uint32_t>(s[kWizardMediaLength]);
  o.codec = static_cast<uint32_t>(s[kWizardMediaCodec]);
  return o;
}

ov::String Mixer::OutputExtension(bool for_device) const {
  if (!engine_) return ov::String();
  const engine::ExportSettings s = engine_->GetExportSettings(ToOutputOptions(settings_), render_target_, false);
  const dshow::OutputFormat* format = dshow::OutputFormatOfCodecs(s.videoCodec, s.audioCodec);
  if (!format) return ov::String();
  // A device that cannot play AAC sounds keeps WAV.
  if (s.videoCodec == engine::kCodecNone && dshow::SoundCodedBy(s.audioCodec, dshow::Encoder::kAac) && for_device &&
      !ov::RegistryKeyExists(ov::RegistryRoot::kLocalMachine, kAacKey)) {
    return dshow::FindOutputFormat(u".wav")->extension;
  }
  return format->extension;
}

namespace {

// What sound codec 1 is in a file of this extension: WMA in a ".wmv", PCM
// elsewhere.
const char16_t* WmaSoundName(const ov::String& ext) {
  const dshow::OutputFormat* format = dshow::FindOutputFormat(ext.View());
  return format ? format->wma_sound_name : u"PCM";
}

// What the settings ask for, named as the output screen names it:
// "MP4 with PCM sound".
ov::String DescribeOutput(const ov::String& ext, const engine::ExportSettings& s) {
  if (ext.IsEmpty()) return u"No kind of file";
  ov::String file = ext.Mid(1);
  file.MakeUpper();
  if (s.audioCodec == engine::kCodecNone) return file + u" without sound";
  const dshow::Codec* sound = engine::SoundCodecOf(s);
  if (!sound) return file + ov::String::Format(u" with sound codec %u", s.audioCodec);
  // Sound coded by the file's writer is named by the file's row.
  const bool by_writer = dshow::EncoderOf(*sound).clsid == nullptr;
  return file + u" with " + (by_writer ? WmaSoundName(ext) : sound->name) + u" sound";
}

}  // namespace

bool Mixer::CheckOutputChoice() {
  const ov::String ext = OutputExtension(render_target_ == 0);
  // The settings the render will get: a job may take the extension but not
  // the codecs chosen with it.
  const engine::ExportSettings s =
      engine_ ? engine_->GetExportSettings(ToOutputOptions(settings_), render_target_, false) : engine::ExportSettings();
  if (!ext.IsEmpty() && engine_ && engine::ExportJobRenders(u"Default" + ext, s)) return true;
  // A job that refuses these settings says which one and why; a kind of
  // file no job writes is named alone.
  const ov::String refused = ext.IsEmpty() ? ov::String() : engine::ExportJobRefuses(u"Default" + ext, s);
  ShowCannotRender(DescribeOutput(ext, s) +
                   (refused.IsEmpty() ? ov::String(u" cannot be rendered yet") : u" cannot be rendered: " + refused) +
                   u". Sound only in WAV: Output \"Sound\", Codecs \"WAV\".");
  return false;
}

bool Mixer::CheckOutputIsAFile(const ov::String& path) {
  // The render process refuses the same, but only after it has started.
  const ov::String refused = engine::OutputRefused(path, engine::kWidestProcessId);
  if (refused.IsEmpty()) return true;
  ShowCannotRender(refused + u". Choose another name.");
  return false;
}

bool Mixer::CheckOutputReplacesNoInput(const ov::String& path) {
  ui::UiHost* host = ui::Host();
  std::vector<MixInput> inputs;
  for (const MixChannelEntry& entry : table_) {
    if (entry.channel) AddChannelInputs(*entry.channel, &inputs);
  }
  if (engine_) {
    for (const engine::EngineCommand& command : engine_->Actions()) AddCommandInputs(command, &inputs);
  }
  // The project the user works on, and the copy the render reads.
  if (const ov::String* last = host ? host->StringOption(ui::kTextOptionLastProject) : nullptr) {
    inputs.push_back({*last, u"the mix's project"});
  }
  inputs.push_back({ov::TempFolder() + u"temp.mix", u"the project rendered"});
  const MixInput* replaced = InputReplacedBy(path, inputs);
  if (!replaced) return true;
  if (ui::Element* popup = CurrentPopup(u"RENDER_CHOICE"); popup && host) {
    if (ui::Element* text = host->FindElementByName(nullptr, u"render_choice_text", true)) {
      text->OnAction(ui::kActionSetText, ReplacedInputNames(path, *replaced) + u". Choose another name.", 0);
    }
    host->OpenPopup(popup);
  }
  return false;
}

ov::String Mixer::MakeOutputName(const ov::String& extension) {
  const ov::String folder = ov::TempPath();
  for (int n = 1;; ++n) {
    const ov::String name = ov::String::Format(u"%s%s%d%s", folder, u"Zentyr", n, extension);
    if (!ov::FileExists(name)) return name;
  }
}

void Mixer::OnRenderAction(int32_t code) {
  switch (code) {
    case ui::kActionRenderMms:
    case ui::kActionRenderEmail:
      send_by_mms_ = code == ui::kActionRenderMms;
      send_by_email_ = code == ui::kActionRenderEmail;
      render_target_ = code == ui::kActionRenderMms ? 1 : 2;
      SaveRenderedFile(MakeOutputName(OutputExtension(false)));
      break;
    case ui::kActionRenderDevice:
      send_by_mms_ = send_by_email_ = false;
      render_target_ = 0;
      SaveRenderedFile(ov::String());
      break;
    case ui::kActionCancelRender:
      send_by_mms_ = send_by_email_ = false;
      // The render this mixer started, by its process id: a render started
      // elsewhere (from the command line, say) goes on.
      if (engine_ && render_process_ != 0) engine_->CancelEncoding(static_cast<uint32_t>(render_process_));
      break;
    case ui::kActionRenderDone:
      EndRender();
      render_active_ = false;
      render_process_ = 0;
      if (send_by_mms_ || send_by_email_) EmailMix();
      break;
    case ui::kActionRenderFailed:
      EndRender();
      if (ui::Element* error = CurrentPopup(u"RENDER_ERROR")) {
        if (ui::UiHost* host = ui::Host()) host->OpenPopup(error);
      }
      // A render process that ends without a result of its own (killed
      // outright, say) may leave its partial file: it goes. The file of the
      // chosen name is never touched here: only a finished render replaces
      // it, so it is an older file or the render's own whole one.
      // Its lock went with it: it is an abandoned partial file of the name,
      // whatever name it took.
      if (!output_file_.IsEmpty() && render_process_ > 0) engine::RemoveAbandonedPartials(output_file_);
      render_active_ = false;
      render_process_ = 0;
      break;
    default:
      break;
  }
}

bool Mixer::MayQuit() {
  const auto process = static_cast<uint32_t>(render_process_);
  if (!render_active_ || !ProcessRunning(process)) return ConfirmLoss(u"Quit", u"Quit");
  // One question names all that would be lost.
  ov::String question = u"A movie is being made. Stop it and quit?";
  if (HasUnsavedTake()) {
    question = u"The take you recorded has not been saved.\n" + question;
  } else if (HasUnsavedMix()) {
    question = u"This mix has not been saved.\n" + question;
  }
  if (wnd::MessageBox(u"Quit", question, wnd::kBoxYesNoDefaultNo) != wnd::kAnswerYes) return false;
  // The render is cancelled as Cancel does, by its process id; one that
  // does not end within the time is ended outright. Either way it leaves
  // no partial file and no movie.
  OnRenderAction(ui::kActionCancelRender);
  for (uint32_t waited = 0; waited < kQuitWaitMs && ProcessRunning(process); waited += 50) ov::Sleep(50);
  if (ProcessRunning(process)) ov::TerminateProcess(process, 1);
  for (uint32_t waited = 0; waited < kQuitWaitMs && ProcessRunning(process); waited += 10) ov::Sleep(10);
  EndRender();
  if (!output_file_.IsEmpty()) ov::DeleteFile(engine::PartialFilePath(output_file_, process));
  render_active_ = false;
  render_process_ = 0;
  return true;
}

bool Mixer::SaveRenderedFile(const ov::String& given) {
  ui::UiHost* host = ui::Host();
  if (render_active_) return false;
  // Settings no job renders (a mix saved with them) are refused with the
  // popup before a file is asked for.
  if (!CheckOutputChoice()) return false;
  ov::String path = given;
  if (path.IsEmpty()) {
    ov::String folder = ov::DocumentsFolder();
    if (!folder.IsEmpty()) {
      folder = ov::JoinPath(folder, u"Zentyr");
      if (!ov::FolderExists(folder)) ov::CreateFolderTree(folder);
    }
    const ov::String ext = OutputExtension(true);
    const ov::String bare = ext.IsEmpty() ? ext : ext.Mid(1);
    wnd::SaveFileRequest request;
    request.folder = folder;
    request.default_name = u"Default";
    request.default_extension = bare;
    request.filter = ov::String::Format(u"%s (%s)|%s||", bare, ext, ext);
    request.overwrite_prompt = true;
    if (!wnd::GetSaveFileName(request, &path)) return false;
  }
  // Refused before anything is written or deleted.
  if (!CheckOutputReplacesNoInput(path) || !CheckOutputIsAFile(path)) return false;
  output_file_ = path;
  if (host) {
    if (uint32_t* percent = host->NumericOption(ui::kOptionRenderPercentage)) *percent = 0;
    host->DoAction(ui::kActionOptionsChanged, ov::String(), 1);
  }
  // Without the progress popup no render starts.
  ui::Element* progress = CurrentPopup(u"RENDER_PROGRESS");
  if (!progress || !engine_) return false;
  if (host) host->OpenPopup(progress);
  engine_->SetRenderRunning(true);
  render_active_ = true;
  StartRender();
  return true;
}

void Mixer::StartRender() {
  ui::UiHost* host = ui::Host();
  const engine::ExportSettings s = engine_->GetExportSettings(ToOutputOptions(settings_), render_target_, false);
  const ov::String temp = ov::TempFolder();
  if (!ov::FolderExists(temp)) ov::CreateFolderTree(temp);
  const ov::String project = temp + u"temp.mix";
  const ov::String program = (host ? host->ApplicationFolder() : ov::String()) + u"ovmix";
  // The command line quotes each value: a quote inside one would end it
  // early.
  const bool quoted = program.Find(u'"') >= 0 || project.Find(u'"') >= 0 || output_file_.Find(u'"') >= 0;
  // A failed save would render an earlier "temp.mix".
  if (quoted || !SaveMix(project, SaveKind::kCopy)) {
    QueueResult(false);
    return;
  }
  const ov::String queue = OpenReader();
  if (queue.IsEmpty()) {
    QueueResult(false);
    return;
  }
  const ov::String line = RenderCommandLine(project, output_file_, s, queue);
  ov::Process process;
  if (!process.Create(program, line, ov::ArgumentStyle::kWhole)) {
    CloseReader();
    QueueResult(false);
    return;
  }
  HoldCancel(process.Id());
  render_process_ = static_cast<int32_t>(process.Id());
  render_stop_.store(false);
  render_thread_ = std::thread([this, id = process.Id()] { RenderLoop(id, false); });
}

void Mixer::RenderLoop(uint32_t process, bool resumed) {
  engine::MixEngine* engine = engine_;
  if (resumed) {
    // The paused render goes on once the new screen stands.
    for (uint32_t waited = 0; waited < kResumeDelayMs && !render_stop_.load(); waited += 50) ov::Sleep(50);
    if (engine) engine->RestartEncoding(process);
  }
  while (!render_stop_.load()) {
    if (!ProcessRunning(process)) {
      // Only what was sent before the end counts; the queue is read dry.
      const bool ok = DrainForResult();
      KeepOutcome(process, ok);
      QueueResult(ok);
      CloseReader();
      if (engine) engine->SetRenderRunning(false);
      return;
    }
    engine::RenderQueue* reader = Reader();
    const engine::RenderMessage m = reader ? reader->Receive() : engine::RenderMessage();
    TakeMessage(m);
    if (m.kind != engine::kRenderResult) ov::Sleep(kIdleSleepMs);
  }
  // Left while the render runs (a rotation, the screen goes): it waits.
  if (ProcessRunning(process) && engine) engine->PauseEncoding(process);
}

void Mixer::SuspendRender() {
  render_stop_.store(true);
  if (render_thread_.joinable()) render_thread_.join();
}

void Mixer::ResumeRender() {
  if (!render_active_ || render_thread_.joinable()) return;
  const uint32_t process = static_cast<uint32_t>(render_process_);
  if (ProcessRunning(process)) {
    // The new screens' engine keeps the preview and keep-awake in step with
    // the render as the old one did.
    if (engine_) engine_->SetRenderRunning(true);
    render_stop_.store(false);
    render_thread_ = std::thread([this, process] { RenderLoop(process, true); });
    return;
  }
  // Ended meanwhile: the result read before the rotation, or what the
  // process left in the queue.
  std::optional<bool> ok = KeptOutcome(process);
  if (!ok) {
    ok = DrainForResult();
    KeepOutcome(process, *ok);
  }
  QueueResult(*ok);
  CloseReader();
  if (engine_) engine_->SetRenderRunning(false);
}

void Mixer::EndRender() {
  if (render_thread_.joinable()) {
    render_stop_.store(true);
    render_thread_.join();
  }
  if (ui::Element* progress = CurrentPopup(u"RENDER_PROGRESS")) {
    if (ui::UiHost* host = ui::Host()) host->ClosePopup(progress);
  }
}

void Mixer::EmailMix() {
  // The messaging program gets the file as its last argument.
  const std::optional<std::string> configured = ov::GetEnvironmentValue(kMessagingVariable);
  const std::string command = configured && !configured->empty() ? *configured : kDefaultMessaging;
  // The file is kept for deletion before the program starts, so that its
  // end always finds it: it is deleted once the program has ended (or at the
  // next activation, or when this program ends, whichever comes first).
  ui::UiHost* host = ui::Host();
  const uint64_t ticket = host ? host->SetPendingDeleteFile(output_file_) : 0;
  ov::Process process;
  if (process.Create(ov::String(), ov::FromNativePath(command) + u" \"" + output_file_ + u"\"")) {
    // Nobody waits for it, and the UI thread must not.
    process.ReapInBackground([ticket] { ov::DeletePending(ticket); });
  }
}

}  // namespace screens
