// ovtool render watch QUEUE [SECONDS] | cancel PID | pause PID | restart PID:
// the editing process's side of a render, for tests and by hand.
//   watch    opens the render queue QUEUE (the name given to the render with
//            -q"QUEUE") and prints each message, "progress N" or "result N",
//            until a result arrives (exit 0) or SECONDS (default 120) pass
//            without any message (exit 1). Each render has its own queue:
//            watch follows the render it names and no other (start watch
//            first, or the render's messages may be gone with its queue);
//   cancel PID, pause PID, restart PID
//            set the named events "Cancel Encoding", "Pause Encoding",
//            "Restart Encoding" of the render process PID, and so reach
//            that render alone (each render has its own events, made
//            before it reads its project and held until it ends; a steer
//            stays set until the render looks, so one sent as the render
//            starts is obeyed). The events are opened, never made: a render
//            still starting (even one not yet past its exec) is waited for
//            up to kReachMs. Exit 1 with a line
//            when PID is no render process (none of that id, or another
//            program), or a render that could not be reached (one of another
//            OVMIX_IPC_SCOPE, or one that had not made its events in time).
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/export_job.h"
#include "engine/render_queue.h"
#include "platform/os/process.h"
#include "platform/os/process_info.h"
#include "platform/os/thread.h"
#include "shell/render_mode.h"
#include "tools/tool_command.h"

namespace {

// How long a steer waits for a render still starting to make its events: a
// render runs at the lowest priority, and a loaded machine may take seconds
// to start it.
constexpr uint32_t kReachMs = 5000;
constexpr uint32_t kRetryMs = 5;

int Watch(const char* name, int seconds) {
  engine::RenderQueue queue(true, ov::String::FromUtf8Lossy(name));
  if (!queue.IsOpen()) {
    std::fprintf(stderr, "render: cannot open the render queue \"%s\"\n", name);
    return 1;
  }
  const int quiet_limit = seconds * 1000 / int(engine::RenderQueue::kReadTimeoutMs);
  int quiet = 0;
  while (quiet < quiet_limit) {
    const engine::RenderMessage m = queue.Receive();
    if (m.kind == engine::kRenderNothing) {
      ++quiet;
      continue;
    }
    quiet = 0;
    if (m.kind == engine::kRenderResult) {
      std::printf("result %d\n", m.value);
      std::fflush(stdout);
      return 0;
    }
    std::printf("%s %d\n", m.kind == engine::kRenderProgress ? "progress" : "kind", m.value);
    std::fflush(stdout);
  }
  std::fprintf(stderr, "render: no message for %d s\n", seconds);
  return 1;
}

// The process id in text, 0 when it is not a positive decimal number.
uint32_t ProcessIdOf(const char* text) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-' || id == 0 || id > 0x7FFFFFFFul) return 0;
  return uint32_t(id);
}

// Whether the process is the program in its render mode: its own program
// run with a render's command line.
bool IsRenderProcess(uint32_t process) {
  std::vector<std::string> args;
  if (ov::ProcessProgramName(process) != "ovmix" || !ov::ProcessArguments(process, &args)) return false;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  shell::RenderCommand command;
  return shell::ParseRenderCommandLine(ov::CommandLineFromArguments(int(argv.size()), argv.data()), &command);
}

int RunRender(int argc, char** argv) {
  const char* verb = argc >= 2 ? argv[1] : "";
  // Without a queue's name, watch gets the usage.
  if (std::strcmp(verb, "watch") == 0 && argc >= 3 && argv[2][0] != '\0') {
    return Watch(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 120);
  }
  const uint32_t process = argc == 3 ? ProcessIdOf(argv[2]) : 0;
  const bool steer = std::strcmp(verb, "cancel") == 0 || std::strcmp(verb, "pause") == 0 ||
                     std::strcmp(verb, "restart") == 0;
  if (process != 0 && steer && !IsRenderProcess(process)) {
    // A process started moments ago may not run the program yet: a shell's
    // "ovmix ... & ovtool render cancel $!" can meet it between its fork
    // and its exec. It is waited for while it is that young.
    bool render = false;
    for (int64_t age = ov::ProcessAgeMs(process); !render && age >= 0 && age <= int64_t{kReachMs};
         age = ov::ProcessAgeMs(process)) {
      ov::Sleep(kRetryMs);
      render = IsRenderProcess(process);
    }
    if (!render) {
      std::fprintf(stderr, "render: process %u is no render\n", process);
      return 1;
    }
  }
  const char16_t* event = std::strcmp(verb, "cancel") == 0  ? engine::kCancelEncodingEvent
                          : std::strcmp(verb, "pause") == 0 ? engine::kPauseEncodingEvent
                                                            : engine::kRestartEncodingEvent;
  if (process != 0 && steer) {
    if (!engine::SetEncodingEvent(event, process, kReachMs)) {
      std::fprintf(stderr, "render: render process %u cannot be reached: it made no steering events in this name space in %u s\n",
                   process, kReachMs / 1000);
      return 1;
    }
  } else {
    std::fprintf(stderr,
                 "usage: ovtool render watch QUEUE [SECONDS] | cancel PID | pause PID | restart PID\n"
                 "  watch follows the render started with -q\"QUEUE\" (start it first)\n"
                 "  cancel, pause and restart steer the render process PID alone\n");
    return 2;
  }
  return 0;
}

}  // namespace

OVTOOL_COMMAND(render,
               "render watch QUEUE [SECONDS]|cancel PID|pause PID|restart PID  follow the render given -q\"QUEUE\", or "
               "steer a render",
               RunRender);
