#pragma once
// ExportJob: one export of the recorded mix to a file, run by the render
// process. The job makes its own audio mixer (and video mixer when the file
// has a picture size and rate), walks the engine's recorded commands frame
// by frame (RenderNextFrame) and reports progress and its result through its
// RenderQueue writer (the queue the engine names with SetRenderQueueName;
// none when it names none). WavExportJob writes ".wav" itself; AsfExportJob
// (".wmv") and DmoExportJob (".3gp", ".aac", ".mp4", ".amr") encode through
// an encoding graph whose source pulls the frames through
// ExportFrameCallback.
//
// Frame step (RenderNextFrame): frame k starts at round(k x 1000 / fps) ms
// and carries the samples from round(k x rate / fps) to round((k + 1) x
// rate / fps), so a second holds exactly fps frames and rate samples, and
// the sound never drifts from the picture. The commands due within the frame
// are applied as copies (channels below 16 to the audio mixer, the others to
// the video mixer), each at its own sample (round(time x rate / 1000)), the
// sound between them is pulled piece by piece, the picture is composed at
// the frame's start. The stream ends when no command is left.
//
// Progress follows what has been written: the WAV job reports each frame
// once it is in the file, the graph jobs what the frame source has delivered
// to the encoders and the writer (WrittenClock); 100 comes only from
// MixEngine::Export once the file is complete.
// Only an unknown command code or a clip that cannot be opened fails the
// export; a command meeting an empty channel changes nothing, as it does
// live.
//
// Thread: RenderNextFrame runs on one thread at a time (an encoding graph's
// pin threads, one call at a time, or the WAV job's own loop); Cancel, Pause
// and Restart may come from another thread (the flags are atomics).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio_mixer.h"
#include "engine/engine_command.h"
#include "engine/export_settings.h"
#include "engine/render_queue.h"
#include "engine/video_mixer.h"
#include "platform/os/event.h"
#include "platform/os/file_lock.h"
#include "platform/os/ov_string.h"

namespace engine {

class MixEngine;

// The named events that steer a running render from the editing process,
// the one the frame step sets when it fails and the one the frame source
// sets when it has handed over the whole mix. Each render process has its
// own set, named with its process id (EncodingEventName): renders side by
// side never take, set or clear each other's, and the editing process
// steers the render it started by that render's id.
inline constexpr char16_t kCancelEncodingEvent[] = u"Cancel Encoding";
inline constexpr char16_t kPauseEncodingEvent[] = u"Pause Encoding";
inline constexpr char16_t kRestartEncodingEvent[] = u"Restart Encoding";
inline constexpr char16_t kEncodingFailedEvent[] = u"Frame Filter Encoding Failed";
inline constexpr char16_t kEncodingDoneEvent[] = u"Frame Filter Encoding Done";

// How an export ended (MixEngine::Export).
enum class ExportOutcome {
  kDone,       // the file is whole under its name; result 1 sent
  kRefused,    // no job for the name, or another export runs; nothing sent
  kFailed,     // no file; result 0 sent (when the queue takes it)
  kCancelled,  // cancelled by the editing process; no file; result 1 sent
  kStopped,    // a stop signal to this process ended it; no file; result 0 sent
};

// The name of the event `name` of the render process `process` (this
// process when 0).
ov::String EncodingEventName(const char16_t* name, uint32_t process = 0);

// Sets the named manual-reset event `name` of the render process `process`
// (this process when 0); created when no process holds it, it lives only
// while one does (the mixer holds its render's cancel event from the start).
void SetEncodingEvent(const char16_t* name, uint32_t process = 0);

// Sets the event `name` of the render process `process` only once that
// render has made it (RenderSteering): a render still starting is waited
// for, up to waitMs and no longer than the process lives. False (last error
// 2) when it was not reached: no event of that name in this name space.
bool SetEncodingEvent(const char16_t* name, uint32_t process, uint32_t waitMs);

// The render process's cancel, pause and restart events, made first, before
// the project is read and the partial file made, and held until the process
// ends: a cancel or pause sent while the render starts stays set until the
// job looks (the jobs open the same events and take them as they find them,
// never resetting a steer sent before they looked).
class RenderSteering {
 public:
  RenderSteering();
  // Why the events could not be made (0 when all three were).
  uint32_t error() const { return error_; }

 private:
  ov::Event cancel_, pause_, restart_;
  uint32_t error_ = 0;
};

class ExportJob {
 public:
  ExportJob(MixEngine* engine, const ov::String& outputPath);
  virtual ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  virtual void SetExportParams(const ExportSettings& settings) { settings_ = settings; }
  // Runs the whole export; 1 on success (a cancelled export counts as one).
  virtual int Encode() = 0;

  // One frame step. *videoBuffer: null for no picture, else a buffer of
  // width x height x 2 bytes that gets the composed RGB565 frame (a null
  // *videoBuffer fails the export). *audioBuffer gets a new block allocated
  // with ::operator new that the caller frees, *audioBytes its size, *timeMs
  // the frame's start. 1 for a frame, 0 at the end of the mix, on cancel or
  // on failure (the outputs cleared).
  int RenderNextFrame(uint8_t** videoBuffer, uint8_t** audioBuffer, uint32_t* audioBytes, uint32_t* timeMs);

  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  void SetPaused(bool paused) { paused_.store(paused, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  bool paused() const { return paused_.load(std::memory_order_acquire); }
  // Whether a stop signal came to this process (ov::StopSignals); the job
  // then counts as cancelled. The jobs look before each step that takes
  // time, so that a stop during start-up ends the render at once.
  bool StopRequested();
  // Why the export failed, for the render process's one line on stderr;
  // empty when it did not fail or no reason was recorded. Read once Encode
  // has returned.
  const ov::String& failureReason() const { return failureReason_; }
  // What the user should know of a render that went on: each clip that
  // stopped before its end, with why ("path: reason"), once. Read once Encode
  // has returned.
  const std::vector<ov::String>& notes() const { return notes_; }
  const ExportSettings& settings() const { return settings_; }
  // The name asked for. The job writes filePath(), a temporary name beside
  // it, and Publish() gives the finished file the asked name: a render cut
  // short (a failure, a cancel, a stop signal, the process killed) never
  // leaves a cut file under that name, and an older file of that name
  // survives it.
  const ov::String& outputPath() const { return outputPath_; }
  // The file the asked name leads to: the asked name, or where its
  // symbolic links end (the file a shell's '>' would write). The finished
  // file goes there and the link stays.
  const ov::String& targetPath() const { return targetPath_; }
  // The partial file's path as Prepare made it (PartialFilePath, with the
  // count it took); the folder's path as it was then.
  const ov::String& filePath() const { return filePath_; }
  // The descriptor of the partial file Prepare made (-1 before): every
  // writer of the render writes through it, never by a name.
  int partialDescriptor() const { return partialLock_.descriptor(); }
  // What the writer wrote into the partial file, in bytes: Publish names
  // the file only when it holds exactly that.
  void SetWrittenBytes(uint64_t bytes) {
    writtenBytes_ = bytes;
    writtenKnown_ = true;
  }
  // Renames the finished file to targetPath() in the folder Prepare held
  // (wherever that folder has moved meanwhile), replacing an older one; on
  // failure the file is deleted and false comes with the reason in *why.
  bool Publish(ov::String* why);
  // Deletes the partial file of a render that did not finish, when this job
  // made it (a render stopped before it began has none, and a partial file
  // of its name that another process holds is not its own).
  void DiscardPartial();
  // Deletes the file Publish named (a render whose end nobody could be
  // told of), in the folder it was named in.
  void DeletePublished();
  RenderQueue& queue() { return queue_; }
  // Why the render queue took no message (its error), for the reason line.
  ov::String QueueFailure() const;

  // Reads how far the output has been written, in ms of the mix (negative
  // when unknown).
  using WrittenClock = int (*)();
  void SetWrittenClock(WrittenClock clock) { writtenClock_ = clock; }
  // Sends the share of the mix written up to ms as progress: at most 99 (the
  // file is not complete yet) and never less than before. A queue that takes
  // no more fails the export.
  void ReportWritten(uint64_t ms);

  // The frame grid: the start of frame k in ms and in samples at rate.
  static uint64_t FrameStartMs(uint64_t k, uint32_t fps);
  static uint64_t FrameStartSample(uint64_t k, uint32_t rate, uint32_t fps);

 protected:
  // Makes the mixers and the frame arithmetic, removes the partial files
  // that killed renders of this name abandoned and creates this render's
  // own, locked until it is published or the job goes; false when the
  // output cannot be replaced, its name is too long, the partial file
  // cannot be made or the settings give no sound rate.
  bool Prepare();
  void DeleteMixers();
  // Frees the audio mixer before the output is closed, and the video mixer
  // with it, first: a video mixer going stops the sound of its linked clips,
  // which must find the audio mixer still there.
  void DeleteAudioMixer() { DeleteMixers(); }
  // The end of the frames rendered so far, in ms of the mix.
  uint64_t RenderedMs() const { return FrameStartMs(frame_, gridFps_); }
  void Fail() { failed_.store(true, std::memory_order_release); }
  // Fails with a reason; the first reason recorded is kept.
  void Fail(const ov::String& why);

 private:
  // Applies the commands due at the current time; false when one fails the
  // export.
  bool ApplyDueCommands();
  int EndStream(uint8_t** videoBuffer, uint8_t** audioBuffer, uint32_t* audioBytes);

  RenderQueue queue_;
  MixEngine* engine_;
  ov::String outputPath_;
  ov::String targetPath_;
  ov::String filePath_;
  uint32_t partialId_;        // the process id in the partial file's name
  ov::HeldFolder folder_;     // the folder of the partial and finished files
  ov::FileLock partialLock_;  // the partial file, made new and locked
  uint64_t writtenBytes_ = 0;
  bool writtenKnown_ = false;
  ExportSettings settings_;
  std::vector<ov::String> notes_;
  std::unique_ptr<AudioMixer> audio_;
  std::unique_ptr<VideoMixer> video_;
  std::vector<EngineCommand> commands_;
  size_t next_ = 0;  // the current command; commands_.size() when none is left
  uint64_t frame_ = 0;      // the next frame's index
  uint64_t position_ = 0;   // samples rendered so far
  uint32_t gridFps_ = 10;   // frames per second of the grid (10 without a picture rate)
  uint32_t totalMs_ = 0;
  uint32_t sampleFrameBytes_ = 4;  // one stereo sample frame of the mix
  uint32_t videoFrameBytes_ = 0;
  WrittenClock writtenClock_ = nullptr;
  int lastPercent_ = -1;
  std::atomic<bool> cancelled_{false}, failed_{false}, paused_{false};
  ov::String failureReason_;  // written by the thread that fails the export
};

// ".wav": the mix's sound written directly.
class WavExportJob : public ExportJob {
 public:
  using ExportJob::ExportJob;
  int Encode() override;
};

// ".wmv": the WMV encoder object and the ASF writer behind the frame source.
// ".3gp", ".aac", ".mp4", ".amr": the codecdmo encoder objects and the
// MP4/3GP multiplexer. Both load the frame source plug-in (and the DMO job
// registers codecdmo) from the plug-in folder, run the graph and wait for it
// (engine/encoding_graph.h); a render that fails or is cancelled leaves no
// file. Sound is rendered 16-bit; the DMO job renders AMR-NB at 8000 Hz
// mono and keeps the AAC bit rate within what its object accepts.
// Each graph job says why it cannot take a set of settings (empty when it
// can): codecs its graph has no encoder for, or no picture frames to pace
// the render by (the frame source hands sound over frame by frame, so 0
// frames per second or a picture side of 0 leaves it nothing to send).
class AsfExportJob : public ExportJob {
 public:
  using ExportJob::ExportJob;
  int Encode() override;
  static ov::String SettingsRefused(const ExportSettings& s);
  static constexpr bool kRenders = true;
};

class DmoExportJob : public ExportJob {
 public:
  using ExportJob::ExportJob;
  int Encode() override;
  static ov::String SettingsRefused(const ExportSettings& s);
  static constexpr bool kRenders = true;
};

// The temporary name a render of outputPath by process_id writes under:
// beside the file the name leads to (the end of its symbolic links), with
// its extension (the writer chooses its format by it), recognisable by
// ".ovmix-partial-" and the render process's id:
// "dir/movie.ovmix-partial-4242.mp4". Where something that is no partial
// file of an abandoned render already has that name (a link, a FIFO), the
// render leaves it alone and takes the name with a count after the id,
// 1 to kMostPartialCount: "dir/movie.ovmix-partial-4242-1.mp4". The stem is
// cut, whole characters at a time, as far as the folder's name limit and
// the whole path's limit need: every name the file system takes has a
// partial name it takes. The one name for the render that writes it and
// for whoever cleans up after a render that failed.
inline constexpr uint32_t kMostPartialCount = 99;
ov::String PartialFilePath(const ov::String& outputPath, uint32_t process_id, uint32_t count = 0);

// The process id a render of this process names its partial file with:
// this process's own, or for tests the number in OVMIX_TEST_PARTIAL_ID (a
// test plants entries at the name a render will take).
uint32_t PartialProcessId();

// A process id as wide as any: for a check made before the render's process
// exists.
inline constexpr uint32_t kWidestProcessId = UINT32_MAX;

// Why a render by process_id cannot write outputPath, one line naming it;
// empty when it can. Asked before anything is written, by the render
// process and by the mixer before it starts one: the path, and the path
// its links lead to, must be within the system's path limit ("cannot
// render to PATH: the path is too long") and its last name within the
// folder's name limit ("...: the name is too long"); the end of the
// output's links must be a regular file or nothing ("...: not a regular
// file" for a folder, a FIFO, a socket or a device; "...: a link that
// loops"), and the partial file's path, with the widest count, must keep a
// character of the stem within the path limit ("...: the path is too long
// for the render's partial file").
ov::String OutputRefused(const ov::String& outputPath, uint32_t process_id);

// What the asked name holds after a render that wrote nothing there, for
// the line that says how it ended: "<outputPath> not written; the older
// file is kept" when a file of that name is there, else "nothing written".
ov::String UnwrittenOutput(const ov::String& outputPath);

// Deletes the partial files of renders of outputPath (any process id) that
// nobody writes any more: those whose lock can be taken. A render killed
// outright (or stopped with its machine) leaves its partial file; the next
// render of the same name removes it.
void RemoveAbandonedPartials(const ov::String& outputPath);

// Test hook: the folder the graph jobs load their plug-ins from (empty: the
// folder found beside the program).
void SetPluginFolderForTesting(const ov::String& folder);

// The job for the output's extension (the last four characters, any case),
// or null for a path shorter than five characters or another extension.
std::unique_ptr<ExportJob> CreateExportJob(MixEngine* engine, const ov::String& outputPath);

// Whether the job for this output's extension exists and renders it: the
// one check of a choice of output settings, so that it follows the jobs.
bool ExportJobRenders(const ov::String& outputPath);
// The same for the settings the render will get: false also when that job
// refuses them (a ".mp4" of MPEG-4 pictures with WAV sound, say).
bool ExportJobRenders(const ov::String& outputPath, const ExportSettings& settings);
// Why the job for this output's extension refuses the settings, naming the
// setting and its value; empty when it takes them or when no job writes
// the name.
ov::String ExportJobRefuses(const ov::String& outputPath, const ExportSettings& settings);

// The frame callback handed to the encoding graph's source: the running
// job's RenderNextFrame, 0 when no job runs.
extern "C" int ExportFrameCallback(unsigned char** videoBuffer, unsigned char** audioBuffer, int* audioBytes,
                                   int* timeMs);

}  // namespace engine
