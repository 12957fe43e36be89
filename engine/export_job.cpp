#include "engine/export_job.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mix_engine.h"
#include "engine/video_source_factory.h"
#include "engine/wave_stream.h"
#include "media/decoder_source.h"
#include "media/media_kinds.h"
#include "media/mp4_reader.h"
#include "media/wav_file.h"
#include "platform/os/environment.h"
#include "platform/os/event.h"
#include "platform/os/file.h"
#include "platform/os/file_lock.h"
#include "platform/os/os_error.h"
#include "platform/os/process_info.h"
#include "platform/os/stop_signals.h"
#include "platform/os/thread.h"

namespace engine {
namespace {

constexpr uint32_t kPauseSleepMs = 100;
// How often a steer looks again for the events of a render still starting.
constexpr uint32_t kSteeringRetryMs = 5;
// The picture mixer of a render without a picture.
constexpr int32_t kSoundOnlySide = 16;
constexpr uint32_t kSoundOnlyFps = 10;

// The codes the mixers know; any other code in a record fails the export.
bool IsKnownCode(uint32_t type) {
  if (IsSoundEffect(type)) return true;
  switch (type) {
    case CMD_NOP: case CMD_ACK: case CMD_LOAD: case CMD_LOAD_IMAGE: case CMD_STOP: case CMD_SET_ZORDER:
    case CMD_SET_LOOP: case CMD_PLAY: case CMD_PAUSE: case CMD_RESTART: case CMD_SET_HOLD: case CMD_SEEK:
    case CMD_SET_MARKS: case CMD_VOLUME: case CMD_MASTER_VOLUME:
    case CMD_SLIDE: case CMD_BLIND: case CMD_FADE: case CMD_SWEEP: case CMD_FILE_EFFECT: case CMD_COLOUR_FILTER:
    case CMD_PAN_ZOOM: case CMD_ZOOM: case CMD_SET_RATE:
      return true;
    default:
      return false;
  }
}

}  // namespace

ov::String EncodingEventName(const char16_t* name, uint32_t process) { return ov::ProcessObjectName(name, process); }

void SetEncodingEvent(const char16_t* name, uint32_t process) {
  ov::Event e;
  if (e.Create(true, false, EncodingEventName(name, process))) e.Set();
}

bool SetEncodingEvent(const char16_t* name, uint32_t process, uint32_t waitMs) {
  // Opened, never made: an event made here would go with its one handle,
  // and the signal with it, before a render still starting made its own.
  const ov::String full = EncodingEventName(name, process);
  const uint64_t started = ov::ProcessStartTime(process);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  ov::Event e;
  while (!e.Open(full)) {
    if (std::chrono::steady_clock::now() >= deadline || started == 0 || ov::ProcessStartTime(process) != started) {
      ov::SetLastError(ov::kErrorFileNotFound);
      return false;
    }
    ov::Sleep(kSteeringRetryMs);
  }
  return e.Set();
}

RenderSteering::RenderSteering() {
  // Made with their state kept: a steer sent before this process looked
  // (the mixer holds the cancel from the render's start) is obeyed.
  for (auto [e, name] : {std::pair{&cancel_, kCancelEncodingEvent}, std::pair{&pause_, kPauseEncodingEvent},
                         std::pair{&restart_, kRestartEncodingEvent}}) {
    if (!e->Create(true, false, EncodingEventName(name)) && error_ == 0) error_ = ov::GetLastError();
  }
}

namespace {

constexpr char16_t kPartialMarker[] = u".ovmix-partial-";

// Bytes of one UTF-16 unit in the native name. A surrogate pair's four
// bytes count three on its high unit and one on its low unit, so that a low
// unit standing alone, a byte of the name that is not UTF-8 (escaped by
// ov::FromNativePath), counts its one byte.
size_t Utf8Bytes(char16_t unit) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  if (unit >= 0xD800 && unit < 0xDC00) return 3;
  if (unit >= 0xDC00 && unit < 0xE000) return 1;
  return 3;
}

size_t Utf8Bytes(const ov::String& text) {
  size_t bytes = 0;
  for (char16_t unit : text.View()) bytes += Utf8Bytes(unit);
  return bytes;
}

bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

// The file the asked name leads to split into its folder (with its '/'),
// its stem and its extension (with its dot; empty when none).
struct TargetName {
  ov::String folder, stem, extension;
};

TargetName SplitTarget(const ov::String& outputPath) {
  const ov::String target = ov::LinkTarget(outputPath);
  TargetName t{ov::FolderOf(target), ov::FileNameOf(target), ov::String()};
  if (const int dot = t.stem.ReverseFind(u'.'); dot >= 0) {
    t.extension = t.stem.Mid(dot);
    t.stem = t.stem.Left(dot);
  }
  return t;
}

uint32_t NameLimitOf(const TargetName& t) {
  return ov::NameLengthLimit(t.folder.IsEmpty() ? ov::String(u".") : t.folder);
}

}  // namespace

namespace {

// The partial file's path, its stem cut to fit; `fits` when what is left
// keeps at least one character of the stem (when there is one) within both
// the folder's name limit and the whole path's limit.
struct PartialName {
  ov::String path;
  bool fits;
};

PartialName CutPartialName(const ov::String& outputPath, uint32_t process_id, uint32_t count) {
  TargetName t = SplitTarget(outputPath);
  const ov::String tail = kPartialMarker + ov::String::Format(u"%u", process_id) +
                          (count == 0 ? ov::String() : ov::String::Format(u"-%u", count)) + t.extension;
  // A name the file system takes gets a partial name it takes too: the stem
  // gives way, whole characters at a time, to the marker, the process id
  // and the extension, as far as the name limit and the room the folder
  // leaves in a path need. The cut follows from the output path, the
  // process id and the count alone, so that a clean-up finds the same name.
  const size_t folder = Utf8Bytes(t.folder), path_limit = ov::PathLengthLimit();
  const size_t limit = std::min<size_t>(NameLimitOf(t), path_limit > folder ? path_limit - folder : 0);
  const size_t fixed = Utf8Bytes(tail);
  size_t bytes = Utf8Bytes(t.stem);
  int keep = t.stem.Length();
  while (keep > 0 && bytes + fixed > limit) {
    --keep;
    bytes -= Utf8Bytes(t.stem[keep]);
    if (keep > 0 && IsLowSurrogate(t.stem[keep]) && IsHighSurrogate(t.stem[keep - 1])) {
      --keep;
      bytes -= Utf8Bytes(t.stem[keep]);
    }
  }
  return {t.folder + t.stem.Left(keep) + tail, bytes + fixed <= limit && (keep > 0 || t.stem.IsEmpty())};
}

}  // namespace

ov::String PartialFilePath(const ov::String& outputPath, uint32_t process_id, uint32_t count) {
  return CutPartialName(outputPath, process_id, count).path;
}

uint32_t PartialProcessId() {
  // Tests only: a number of up to ten digits.
  if (const std::optional<std::string> id = ov::GetEnvironmentValue("OVMIX_TEST_PARTIAL_ID")) {
    uint64_t value = 0;
    size_t i = 0;
    while (i < id->size() && (*id)[i] >= '0' && (*id)[i] <= '9' && value <= UINT32_MAX) {
      value = value * 10 + uint64_t((*id)[i++] - '0');
    }
    if (i > 0 && i == id->size() && value <= UINT32_MAX) return uint32_t(value);
  }
  return ov::GetCurrentProcessId();
}

ov::String OutputRefused(const ov::String& outputPath, uint32_t process_id) {
  const ov::String refused = u"cannot render to " + outputPath + u": ";
  const auto text = [](uint32_t error) { return ov::String::FromUtf8Lossy(ov::ErrorText(error)); };
  // The asked path and the one its links lead to are refused by the
  // system beyond its path limit, and their last names beyond the folder's
  // name limit: refused here, before the render, not when its file is named.
  const TargetName target = SplitTarget(outputPath);
  const size_t limit = ov::PathLengthLimit();
  if (Utf8Bytes(outputPath) > limit || Utf8Bytes(target.folder + target.stem + target.extension) > limit) {
    return refused + u"the path is too long";
  }
  if (Utf8Bytes(ov::FileNameOf(outputPath)) > ov::NameLengthLimit(ov::FolderOf(outputPath)) ||
      Utf8Bytes(target.stem + target.extension) > NameLimitOf(target)) {
    return refused + text(ov::kErrorFilenameTooLong);
  }
  if (!ov::IsRegularFileOrNothing(outputPath)) return refused + text(ov::GetLastError());
  // The longest name the partial file may take: the widest count.
  if (!CutPartialName(outputPath, process_id, kMostPartialCount).fits) {
    return refused + u"the path is too long for the render's partial file";
  }
  return ov::String();
}

ov::String UnwrittenOutput(const ov::String& outputPath) {
  if (ov::FileExists(outputPath)) return outputPath + u" not written; the older file is kept";
  return u"nothing written";
}

void RemoveAbandonedPartials(const ov::String& outputPath) {
  const TargetName t = SplitTarget(outputPath);
  const ov::String folder = t.folder.IsEmpty() ? ov::String(u".") : t.folder;
  for (const ov::FindData& entry : ov::ListFolder(folder, u"*" + ov::String(kPartialMarker) + u"*")) {
    if (entry.attributes & ov::kAttributeDirectory) continue;
    // The process id after the last marker, up to the extension.
    const std::u16string_view name = entry.name.View();
    const size_t at = name.rfind(kPartialMarker);
    if (at == std::u16string_view::npos) continue;
    uint64_t id = 0;
    size_t i = at + std::char_traits<char16_t>::length(kPartialMarker);
    const size_t digits = i;
    while (i < name.size() && name[i] >= u'0' && name[i] <= u'9' && id <= 0xFFFFFFFFu) {
      id = id * 10 + uint64_t(name[i++] - u'0');
    }
    if (i == digits || id > 0xFFFFFFFFu) continue;
    // The count a render took where its first name was in use.
    uint32_t count = 0;
    if (i + 1 < name.size() && name[i] == u'-' && name[i + 1] >= u'1' && name[i + 1] <= u'9') {
      for (++i; i < name.size() && name[i] >= u'0' && name[i] <= u'9' && count <= kMostPartialCount; ++i) {
        count = count * 10 + uint32_t(name[i] - u'0');
      }
      if (count > kMostPartialCount) continue;
    }
    // Only what a render of this very name writes: the same stem (as cut
    // for that id and count) and extension.
    if (ov::FileNameOf(PartialFilePath(outputPath, uint32_t(id), count)) != entry.name) continue;
    ov::DeleteIfAbandoned(t.folder + entry.name);
  }
}

ExportJob::ExportJob(MixEngine* engine, const ov::String& outputPath)
    : queue_(false, engine ? engine->renderQueueName() : ov::String()),
      engine_(engine),
      outputPath_(outputPath),
      targetPath_(ov::LinkTarget(outputPath)),
      filePath_(PartialFilePath(outputPath, PartialProcessId())),
      partialId_(PartialProcessId()) {}

bool ExportJob::Publish(ov::String* why) {
  const ov::String cannot = u"cannot name the finished file " + outputPath_ + u": ";
  const ov::String partial = ov::FileNameOf(filePath_);
  // What is named is the file the writer wrote, whole: the partial file
  // this job made, still under its name, holding what the writer wrote.
  uint64_t held = 0;
  if (!partialLock_.IsNamed(folder_, partial)) {
    *why = cannot + u"its partial file " + filePath_ + u" is gone or was replaced";
  } else if (!writtenKnown_ || !partialLock_.GetSize(&held) || held != writtenBytes_) {
    *why = cannot + ov::String::Format(u"the writer wrote %llu bytes, the file holds %llu",
                                       static_cast<unsigned long long>(writtenBytes_),
                                       static_cast<unsigned long long>(held));
  } else if (folder_.IsRegularFileOrNothing(ov::FileNameOf(targetPath_)) &&
             folder_.Replace(partial, ov::FileNameOf(targetPath_))) {
    // A special file that took the name while the render ran is never
    // replaced.
    partialLock_.Release();
    return true;
  } else {
    *why = cannot + ov::String::FromUtf8Lossy(ov::ErrorText(ov::GetLastError()));
  }
  DiscardPartial();
  return false;
}

void ExportJob::DiscardPartial() {
  if (!partialLock_.IsHeld()) return;
  // Relative to the held folder: the partial file goes wherever the folder
  // has moved; an entry that took its name meanwhile is not touched.
  const ov::String partial = ov::FileNameOf(filePath_);
  if (partialLock_.IsNamed(folder_, partial)) folder_.Delete(partial);
  partialLock_.Release();
}

void ExportJob::DeletePublished() { folder_.Delete(ov::FileNameOf(targetPath_)); }

ExportJob::~ExportJob() { DeleteMixers(); }

void ExportJob::Fail(const ov::String& why) {
  if (failureReason_.IsEmpty()) failureReason_ = why;
  Fail();
}

bool ExportJob::StopRequested() {
  if (ov::StopSignalNumber() == 0) return false;
  Cancel();
  return true;
}

void ExportJob::DeleteMixers() {
  if (video_) {
    for (ov::String& line : video_->TakeStopReasons()) notes_.push_back(std::move(line));
  }
  if (audio_) {
    for (ov::String& line : audio_->TakeStopReasons()) notes_.push_back(std::move(line));
  }
  // The video mixer drives the audio mixer's channels: it goes first.
  video_.reset();
  audio_.reset();
}

bool ExportJob::Prepare() {
  // An older file of the asked name stays until the new one is whole; one
  // that could not be replaced then refuses the render before it starts.
  const uint32_t attributes = ov::GetFileAttributes(outputPath_);
  if (attributes != ov::kInvalidAttributes && (attributes & (ov::kAttributeReadOnly | ov::kAttributeDirectory))) {
    Fail(u"cannot replace " + outputPath_ + u": " + ov::String::FromUtf8Lossy(ov::ErrorText(ov::kErrorAccessDenied)));
    return false;
  }
  // A name longer than its folder takes is refused before anything is
  // rendered, in the words a file system gives.
  const TargetName target = SplitTarget(outputPath_);
  if (Utf8Bytes(target.stem + target.extension) > NameLimitOf(target)) {
    Fail(u"cannot create " + outputPath_ + u": " + ov::String::FromUtf8Lossy(ov::ErrorText(ov::kErrorFilenameTooLong)));
    return false;
  }
  // What killed renders of this name left behind goes (one of this process
  // id too: a process id comes back); a partial file another live render
  // writes is locked and stays.
  RemoveAbandonedPartials(outputPath_);
  // The folder is held from here: the partial file is written, renamed and
  // deleted in it, even when it is renamed during the render.
  if (!folder_.Open(target.folder)) {
    Fail(u"cannot create " + outputPath_ + u": " + ov::String::FromUtf8Lossy(ov::ErrorText(ov::GetLastError())));
    return false;
  }
  // The partial file is made new, never through a link, and locked for the
  // whole render, so that no other render takes it for abandoned; the
  // writers write through its descriptor. Anything else at its name (a
  // link, a FIFO, a file another machine's render holds) is left alone:
  // the render takes the name with the next count.
  bool made = false;
  uint32_t error = ov::kErrorFileExists;
  for (uint32_t count = 0; !made && count <= kMostPartialCount; ++count) {
    filePath_ = PartialFilePath(outputPath_, partialId_, count);
    made = partialLock_.Create(folder_, ov::FileNameOf(filePath_));
    error = made ? 0 : ov::GetLastError();
    if (!made && error != ov::kErrorFileExists && error != ov::kErrorLockViolation) break;
  }
  if (!made) {
    Fail(u"cannot create " + outputPath_ + u": " + ov::String::FromUtf8Lossy(ov::ErrorText(error)));
    return false;
  }
  const ExportSettings& s = settings_;
  if (s.sampleRate == 0 || s.sampleRate > AudioMixer::kMaxRate || (s.bitsPerSample != 8 && s.bitsPerSample != 16)) {
    Fail(ov::String::Format(u"no sound of %u Hz, %u bits can be mixed", s.sampleRate, s.bitsPerSample));
    return false;
  }
  audio_ = std::make_unique<AudioMixer>(s.bitsPerSample, s.sampleRate, 2);
  if (s.width != 0 && s.height != 0 && s.fps != 0) {
    video_ = std::make_unique<VideoMixer>(int32_t(s.width), int32_t(s.height), s.fps, 0);
    videoFrameBytes_ = s.width * s.height * 2;
  } else {
    // No picture is asked, but a video clip's sound is started, paused,
    // looped and stopped through its picture channel: a small mixer, whose
    // frames are composed and thrown away, keeps that sound.
    video_ = std::make_unique<VideoMixer>(kSoundOnlySide, kSoundOnlySide, kSoundOnlyFps, 0);
    videoFrameBytes_ = 0;
  }
  video_->SetEngine(engine_);
  video_->SetAudioMixer(audio_.get());
  frame_ = 0;
  position_ = 0;
  lastPercent_ = -1;
  // The mixer renders stereo in the output's own sample width (an 8-bit mix
  // has one byte per sample). Without a picture rate a frame lasts 100 ms.
  sampleFrameBytes_ = s.bitsPerSample / 4;
  gridFps_ = s.fps == 0 ? 10 : s.fps;
  commands_ = engine_ ? engine_->Actions() : std::vector<EngineCommand>();
  // The walk starts at the earliest command (the first of equal times) and
  // goes on in list order, as the recorded list is replayed.
  next_ = 0;
  for (size_t i = 1; i < commands_.size(); ++i) {
    if (commands_[i].timeMs < commands_[next_].timeMs) next_ = i;
  }
  totalMs_ = engine_ ? engine_->GetMixDuration() : 0;
  video_->SetMixEnd(totalMs_);
  return true;
}

uint64_t ExportJob::FrameStartMs(uint64_t k, uint32_t fps) { return (2 * k * 1000 + fps) / (2 * uint64_t{fps}); }

uint64_t ExportJob::FrameStartSample(uint64_t k, uint32_t rate, uint32_t fps) {
  return (2 * k * rate + fps) / (2 * uint64_t{fps});
}

namespace {

// The sample at which a command of time ms takes effect.
uint64_t CommandSample(uint32_t ms, uint32_t rate) { return (2 * uint64_t{ms} * rate + 1000) / 2000; }

}  // namespace

void ExportJob::ReportWritten(uint64_t ms) {
  if (totalMs_ == 0) return;
  const int percent = int(std::min<uint64_t>(99, ms * 100 / totalMs_));
  if (percent <= lastPercent_) return;
  lastPercent_ = percent;
  if (!queue_.SendProgress(percent)) {
    // No reader learns how this render goes: it ends as a failed one, its
    // file deleted.
    Fail(QueueFailure());
    SetEncodingEvent(kEncodingFailedEvent);
    Cancel();
  }
}

ov::String ExportJob::QueueFailure() const {
  return u"the render of " + outputPath_ + u" cannot report to the render queue: " +
         ov::String::FromUtf8Lossy(ov::ErrorText(queue_.error()));
}

namespace {

// Why a sound channel refused the clip `c` loads when the clip's source
// opens (the mixer's own reasons): its tempo word, its sample rate or
// channel count.
ov::String SoundLoadRefusal(const EngineCommand& c) {
  if (c.param4 < 0 || c.param4 > int32_t(AudioMixer::kMaxTempo * 1000)) {
    return ov::String::Format(u"a tempo of %d", c.param4);
  }
  media::MediaFormat f;
  const std::unique_ptr<media::DecoderSource> source = media::OpenAudioSource(c.path);
  if (source && source->GetFormat(&f)) {
    if (f.sampleRate == 0 || f.sampleRate > WaveStream::kMaxSampleRate) {
      return ov::String::Format(u"a sample rate of %u Hz", f.sampleRate);
    }
    if (f.channels != 1 && f.channels != 2) return ov::String::Format(u"a sound of %u channels", f.channels);
  }
  // The stretcher refused the speed.
  return c.param4 != 0 ? ov::String::Format(u"a tempo of %d", c.param4) : ov::String();
}

// Why a picture channel refused the clip or overlay `commands[at]` loads
// when the clip's source gave no reason: a sound on a picture channel, an
// overlay on a channel without a clip (named from the record before it),
// a picture the mix cannot take, a channel beyond the mix's.
ov::String PictureLoadRefusal(VideoMixer* mixer, const std::vector<EngineCommand>& commands, size_t at) {
  const EngineCommand& c = commands[at];
  if (c.channel >= kFirstVideoChannel + kVideoChannels) return ov::String::Format(u"channel %u", c.channel);
  const uint32_t n = c.channel - kFirstVideoChannel;
  if (c.type == CMD_LOAD_IMAGE && !(mixer && mixer->IsChannelLoaded(n))) {
    for (size_t k = at; k-- > 0;) {
      const EngineCommand& before = commands[k];
      if (before.channel == c.channel && before.type == CMD_LOAD) {
        return ov::String::Format(u"an overlay on channel %u, whose clip %s is no longer there", c.channel,
                                  before.path);
      }
    }
    return ov::String::Format(u"an overlay on channel %u, which holds no clip", c.channel);
  }
  const media::InputKind* kind = media::FindInputKind(c.path);
  if (kind && kind->picture == media::PictureReader::kNone && kind->sound != media::SoundReader::kNone) {
    return u"a sound on a picture channel";
  }
  ov::String problem;
  const std::unique_ptr<media::DecoderSource> source = OpenVideoSource(c.path, nullptr, -1, 1, &problem);
  media::MediaFormat f;
  if (source && source->GetFormat(&f)) {
    if (f.width == 0 || f.height == 0 || f.width > 4096 || f.height > 4096) {
      return ov::String::Format(u"the picture is %ux%u: the mix takes pictures of at most 4096x4096", f.width,
                                f.height);
    }
    if (c.type == CMD_LOAD_IMAGE) {
      return ov::String::Format(u"more than %u overlays on channel %u", kMaxLayers, c.channel);
    }
  }
  if (!problem.IsEmpty()) return problem;
  return ov::FileExists(c.path) ? ov::String(u"the file cannot be read") : ov::String(u"no such file");
}

// The sound of a movie `commands[at]` loads, whose sound track holds no
// sample, while the record links the movie's pictures to that channel:
// the pictures play, and the render says the clip has no sound.
bool IsMovieWithoutSound(const std::vector<EngineCommand>& commands, size_t at, const ov::String& soundProblem) {
  if (soundProblem != media::Mp4Reader::kNoSoundSample) return false;
  const EngineCommand& c = commands[at];
  const bool linked = std::any_of(commands.begin() + long(at) + 1, commands.end(), [&](const EngineCommand& later) {
    return later.type == CMD_LOAD && later.channel >= kFirstVideoChannel && later.param1 == int32_t(c.channel) &&
           later.path == c.path;
  });
  return linked && VideoClipProblem(c.path).IsEmpty();
}

}  // namespace

bool ExportJob::ApplyDueCommands() {
  while (next_ < commands_.size() && CommandSample(commands_[next_].timeMs, settings_.sampleRate) <= position_) {
    const EngineCommand& c = commands_[next_++];
    int result = 1;
    if (c.channel >= kFirstVideoChannel) {
      if (video_) result = video_->ApplyAction(c, 0);
      // Without a picture asked, a picture that cannot be read takes nothing
      // from the render: only a video's sound is kept.
      if (videoFrameBytes_ == 0) result = 1;
    } else {
      result = audio_->ApplyAction(c, 0);
    }
    if (result == 0 && (!IsKnownCode(c.type) || c.type == CMD_LOAD || c.type == CMD_LOAD_IMAGE)) {
      if (IsKnownCode(c.type)) {
        // The reason the clip's source gave (a picture, a video or an
        // overlay on a picture channel, a sound on a sound channel), else
        // the mixer's own.
        const bool sound = c.channel < kFirstVideoChannel;
        ov::String problem = sound ? media::AudioClipProblem(c.path) : video_ ? video_->LoadProblem() : ov::String();
        if (sound && IsMovieWithoutSound(commands_, next_ - 1, problem)) {
          notes_.push_back(c.path + u": the clip has no sound");
          continue;
        }
        if (problem.IsEmpty()) {
          problem = sound ? SoundLoadRefusal(c) : PictureLoadRefusal(video_.get(), commands_, next_ - 1);
        }
        Fail(u"a clip of the mix cannot be read: " + c.path + (problem.IsEmpty() ? ov::String() : u": " + problem));
      }
      else Fail(ov::String::Format(u"the mix holds a command of unknown type %u", c.type));
      return false;
    }
  }
  return true;
}

int ExportJob::EndStream(uint8_t** videoBuffer, uint8_t** audioBuffer, uint32_t* audioBytes) {
  DeleteMixers();
  if (videoBuffer) *videoBuffer = nullptr;
  if (audioBuffer) *audioBuffer = nullptr;
  if (audioBytes) *audioBytes = 0;
  return 0;
}

int ExportJob::RenderNextFrame(uint8_t** videoBuffer, uint8_t** audioBuffer, uint32_t* audioBytes, uint32_t* timeMs) {
  while (paused_.load(std::memory_order_acquire) && !cancelled()) ov::Sleep(kPauseSleepMs);
  if (!audio_ || cancelled()) return EndStream(videoBuffer, audioBuffer, audioBytes);
  const bool eightBit = settings_.bitsPerSample == 8;
  const uint32_t rate = settings_.sampleRate;
  const uint64_t frameStartMs = FrameStartMs(frame_, gridFps_);
  const uint64_t frameEndSample = FrameStartSample(frame_ + 1, rate, gridFps_);
  position_ = FrameStartSample(frame_, rate, gridFps_);
  const size_t capacity = size_t(frameEndSample - position_) * sampleFrameBytes_;
  auto* block = static_cast<uint8_t*>(::operator new(std::max<size_t>(capacity, 1), std::nothrow));
  if (!block) {
    Fail();
    return EndStream(videoBuffer, audioBuffer, audioBytes);
  }
  // The commands due at the frame's start, then its picture, then its sound:
  // the picture of a channel linked to a sound channel follows what of that
  // sound has been mixed, which must be the sound up to the frame's start
  // (pulled before, it would be the frame's end, and the picture a frame
  // early). A command due inside the frame is heard from its own sample and
  // seen from the next frame, as the frame samples the mix at its start.
  // A failed frame sets the failure event too, so that the wait loop ends at
  // once.
  const auto failFrame = [&] {
    SetEncodingEvent(kEncodingFailedEvent);
    Fail();
    ::operator delete(block);
    return EndStream(videoBuffer, audioBuffer, audioBytes);
  };
  if (next_ < commands_.size() && !ApplyDueCommands()) return failFrame();
  const bool encodesPicture = videoBuffer && settings_.videoCodec != kCodecNone;
  if (encodesPicture && !*videoBuffer) return failFrame();
  if (video_) {
    // The picture's timeline advances in every render, a picture to encode
    // or not: its clips' frames are read, their ends and loops met, and
    // their linked sounds told where a pass ends, loops and stops, as in a
    // render with a picture; only what is drawn goes nowhere. Without a
    // picture the mixer's frame is a few pixels, so the drawing costs
    // nothing, and a transition still ends (pausing what lies beneath it,
    // and its sound) when it would on screen.
    // A picture to encode is composed straight into the buffer handed for
    // it (the frame ring's slot, of the mixer's size), not copied there.
    if (encodesPicture) video_->ComposeFrameInto(uint32_t(frameStartMs), reinterpret_cast<uint16_t*>(*videoBuffer));
    else video_->ComposeFrame(uint32_t(frameStartMs));
  }
  uint32_t filled = 0;
  while (position_ < frameEndSample && next_ < commands_.size()) {
    if (!ApplyDueCommands()) return failFrame();
    // The sound up to the frame's end, cut at the next command's sample.
    uint64_t stepEnd = frameEndSample;
    if (next_ < commands_.size()) stepEnd = std::min(stepEnd, CommandSample(commands_[next_].timeMs, rate));
    if (stepEnd <= position_) continue;
    const uint32_t bytes = uint32_t(stepEnd - position_) * sampleFrameBytes_;
    uint32_t got = 0;
    audio_->Pull(block + filled, bytes, &got);
    if (got < bytes) std::memset(block + filled + got, eightBit ? 0x80 : 0, bytes - got);
    filled += bytes;
    position_ = stepEnd;
  }
  if (filled == 0) {
    filled = uint32_t(capacity);
    std::memset(block, eightBit ? 0x80 : 0, filled);
  }
  ++frame_;
  if (timeMs) *timeMs = uint32_t(frameStartMs);
  if (writtenClock_) {
    const int written = writtenClock_();
    if (written >= 0) ReportWritten(uint64_t(written));
  }
  if (next_ >= commands_.size()) {
    ::operator delete(block);
    return EndStream(videoBuffer, audioBuffer, audioBytes);
  }
  if (audioBuffer) *audioBuffer = block;
  else ::operator delete(block);
  if (audioBytes) *audioBytes = filled;
  return 1;
}

namespace {

// A paused render waits for its restart; a cancel or a stop signal ends the
// pause as well (the cancel stays set for the caller to take).
void WaitForRestart(ov::Event* pause, ov::Event* restart, ov::Event* cancel) {
  std::vector<ov::Event*> resume = {restart, cancel};
  if (ov::Event* stop = ov::StopSignalEvent()) resume.push_back(stop);
  ov::WaitForAny(resume, ov::kInfinite);
  pause->Reset();
  restart->Reset();
}

}  // namespace

int WavExportJob::Encode() {
  if (!Prepare()) return 0;
  const ExportSettings& s = settings();
  media::WavFormat format;
  format.formatTag = 1;
  format.channels = uint16_t(s.channels);
  format.samplesPerSecond = s.sampleRate;
  format.averageBytesPerSecond = s.sampleRate * s.channels * s.bitsPerSample / 8;
  format.blockAlign = uint16_t(s.bitsPerSample / 8 * s.channels);
  format.bitsPerSample = uint16_t(s.bitsPerSample);
  // Written through the partial file's descriptor, never by its name.
  media::WavFile file;
  file.Create(partialDescriptor(), format);
  if (file.status != 0) {
    Fail(u"cannot create " + outputPath() + u": " + ov::String::FromUtf8Lossy(ov::ErrorText(file.status)));
    DeleteMixers();
    return 0;
  }
  // The editing process steers the render through its cancel, pause and
  // restart events, as it steers a graph render.
  ov::Event cancel, pause, restart;
  const bool steered = cancel.Create(true, false, EncodingEventName(kCancelEncodingEvent)) &&
                       pause.Create(true, false, EncodingEventName(kPauseEncodingEvent)) &&
                       restart.Create(true, false, EncodingEventName(kRestartEncodingEvent));
  if (!steered) {
    // A render that could not be cancelled is not started.
    Fail(u"cannot render " + outputPath() + u": its cancel event cannot be made: " +
         ov::String::FromUtf8Lossy(ov::ErrorText(ov::GetLastError())));
    file.Close();
    DiscardPartial();
    DeleteMixers();
    return 0;
  }
  // Taken as they are found: a cancel or a pause sent before this render
  // looked (the process made them first, RenderSteering) is obeyed at the
  // first frame.
  const bool mono = s.channels == 1;
  const uint32_t sampleBytes = s.bitsPerSample / 8;
  while (!cancelled()) {
    uint8_t* block = nullptr;
    uint32_t bytes = 0, time = 0;
    if (RenderNextFrame(nullptr, &block, &bytes, &time) == 0) break;
    // The block in hand is still written. A stop signal to this process
    // stops this render only.
    if (pause.Wait(0) == ov::kWaitObject0) WaitForRestart(&pause, &restart, &cancel);
    if (cancel.Wait(0) == ov::kWaitObject0) {
      // Taken: cleared, as the graph jobs clear it, for a render after this.
      cancel.Reset();
      Cancel();
    }
    StopRequested();
    if (mono) {
      // The left sample of each stereo frame; 16-bit samples with their
      // lowest bit cleared.
      const uint32_t frames = bytes / (2 * sampleBytes);
      for (uint32_t i = 0; i < frames; ++i) {
        if (sampleBytes == 2) {
          uint16_t v = 0;
          std::memcpy(&v, block + 4 * i, 2);
          v &= 0xFFFE;
          std::memcpy(block + 2 * i, &v, 2);
        } else {
          block[i] = block[2 * i];
        }
      }
      bytes = frames * sampleBytes;
    }
    uint32_t written = 0;
    if (!file.Append(block, bytes, &written) || written < bytes) {
      Cancel();
      Fail(u"writing " + outputPath() + u" failed: " + ov::String::FromUtf8Lossy(ov::ErrorText(file.status)));
    }
    ::operator delete(block);
    // The frame is in the file: it counts as written.
    if (!cancelled()) ReportWritten(RenderedMs());
  }
  DeleteAudioMixer();
  const uint64_t written = file.WrittenBytes();
  // The pad byte of an odd length is the last write: refused (a full disk,
  // the file-size limit), it fails the render as a refused block does.
  if (!file.Close() && !cancelled()) {
    Fail(u"writing " + outputPath() + u" failed: " + ov::String::FromUtf8Lossy(ov::ErrorText(file.status)));
  }
  if (cancelled() || failed()) DiscardPartial();
  else SetWrittenBytes(written);
  DeleteMixers();
  return failed() ? 0 : 1;
}

extern "C" int ExportFrameCallback(unsigned char** videoBuffer, unsigned char** audioBuffer, int* audioBytes,
                                   int* timeMs) {
  ExportJob* job = MixEngine::RunningExportJob();
  if (!job) return 0;
  uint32_t bytes = 0, time = 0;
  const int result = job->RenderNextFrame(videoBuffer, audioBuffer, &bytes, &time);
  if (audioBytes) *audioBytes = int(bytes);
  if (timeMs) *timeMs = int(time);
  return result;
}

}  // namespace engine
