/*
 * Loads a project for rendering. The byte overload reads and checks the whole project, then gives
 * the engine only its recorded actions. The path overload checks and reads the file before calling
 * it, and puts the path in front of any reason. Both can also collect the mix's input files for
 * the overwrite check. RenderCommandLine builds the render process's arguments.
 */
#include "screens/project/render_project.h"

#include <memory>
#include <vector>

#include "engine/mix_engine.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "screens/project/project_file.h"

namespace screens {

bool OpenMixForRender(engine::MixEngine* engine, std::span<const uint8_t> project, ov::String* why,
                      std::vector<MixInput>* inputs) {
  if (!engine) {
    if (why) *why = u"no engine";
    return false;
  }
  // The render needs only the engine record; the rest is read to check it
  // (a block whose clip is missing refuses the project, as in the mixer).
  auto read = std::make_unique<MixProject>();
  ProjectReadError error;
  // Cache names are not kept, since false is passed for keep_caches.
  if (!ReadProject(project, false, read.get(), &error)) {
    // A refused project leaves nothing to render.
    engine->ClearActions();
    if (why) *why = error.text;
    return false;
  }
  if (inputs) {
    // Inputs are collected before the move at the end, which takes the actions out of `read`.
    for (const ChannelSelection& channel : read->channels) AddChannelInputs(channel, inputs);
    for (size_t i = 0; i < read->actions.Count(); ++i) AddCommandInputs(read->actions.At(i), inputs);
  }
  engine->ReplaceActions(std::move(read->actions));
  return true;
}

bool OpenMixForRender(engine::MixEngine* engine, const ov::String& path, ov::String* why,
                      std::vector<MixInput>* inputs) {
  auto refuse = [&](const char* text) {
    if (why) *why = u"cannot open the project " + path + u": " + ov::String::FromUtf8Lossy(text);
    return false;
  };
  if (path.IsEmpty()) return refuse("no path");
  // A folder is tested first so it gets its own reason; the existence test then separates an entry
  // that is not a regular file from one that does not exist.
  if (ov::FolderExists(path)) return refuse("a folder, not a file");
  if (!ov::IsRegularFile(path)) return refuse(ov::FileExists(path) ? "not a regular file" : "no such file");
  std::vector<uint8_t> bytes;
  // Reads are capped at kMaxProjectBytes; a read that fails for lack of memory is reported as too
  // large.
  if (!ov::ReadWholeFile(path, &bytes, kMaxProjectBytes)) {
    return refuse(ov::GetLastError() == ov::kErrorNotEnoughMemory ? "too large for a project"
                                                                  : ov::ErrorText(ov::GetLastError()));
  }
  if (!OpenMixForRender(engine, bytes, why, inputs)) {
    // The path goes in front of the reader's reason, e.g. "/p/a.mix: the project is cut short".
    if (why) *why = path + u": " + *why;
    return false;
  }
  // The project file is added last and only after a good read, so an output naming the project
  // itself is also refused.
  if (inputs) inputs->push_back({path, u"the project rendered"});
  return true;
}

ov::String RenderCommandLine(const ov::String& project, const ov::String& output, const engine::ExportSettings& s,
                             const ov::String& queue) {
  // A queue becomes -q"name" plus a space before -p. The -e list holds eleven numbers, in order
  // from audio bitrate to height, then width.
  const ov::String named = queue.IsEmpty() ? ov::String() : u"-q\"" + queue + u"\" ";
  return named + ov::String::Format(u"-p\"%s\" -o\"%s\" -e\"%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\"", project, output,
                                    s.audioBitrate, s.sampleRate, s.bitsPerSample, s.channels, s.samplesPerFrame,
                                    s.videoCodec, s.audioCodec, s.videoBitrate, s.fps, s.height, s.width);
}

}  // namespace screens
