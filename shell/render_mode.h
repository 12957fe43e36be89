#pragma once
// The render mode: a second instance of the program started by the mixer
// with a command line of three options, each a letter pair directly
// followed by a double-quoted value:
//   -p"PROJECT.mix" -o"OUTPUT.ext" -e"AB,RATE,BITS,CH,SPF,VC,AC,VB,FPS,H,W"
// (the eleven export words in their fixed order), and -q"QUEUE" when the
// mixer follows the render: the render queue it made for this render alone.
// It makes no window and no screens: a screen manager owns the options and
// an engine without mixers, the project's recorded commands are loaded into
// it and the export job for the output's extension runs them. Progress and
// result reach the first instance only through the named queue; a render
// given none reports through its exit status alone.

#include "engine/export_settings.h"
#include "platform/os/ov_string.h"

namespace shell {

struct RenderCommand {
  ov::String project;
  ov::String output;
  engine::ExportSettings settings;
  ov::String queue;  // the render queue to report to; empty: none
};

// The render process's exit statuses. 0 only when the file is whole under
// its name; a stop by SIGTERM, SIGINT or SIGHUP ends with 128 + the
// signal's number (143, 130, 129), as the shell reports a process ended by
// it.
inline constexpr int kRenderExitDone = 0;
inline constexpr int kRenderExitResultLost = 1;  // the render queue named with -q took no result
inline constexpr int kRenderExitRefused = 2;     // command line, settings or project refused, or
                                                 // an output that is a file the mix reads, is not
                                                 // a regular file, or leaves no room for the partial
inline constexpr int kRenderExitFailed = 3;      // the render failed; no file
inline constexpr int kRenderExitCancelled = 4;   // cancelled through the render's cancel event; no file
inline constexpr int kRenderExitSignalBase = 128;

// The usage, printed for a command line without the three quoted options
// (on stderr, a refusal) and for "--help" or "-h" (on stdout); it lists the
// exit statuses.
extern const char16_t kRenderUsage[];

// True for a command line that asks for the usage: "--help" or "-h".
bool IsHelpRequest(const ov::String& line);

// Reads the three options (in any order; the first of each name counts;
// values may hold blanks) and -q when it stands outside every value. False when one is missing or unclosed, when -e
// does not hold exactly eleven numbers, or when the numbers are nothing a
// job can make: a sample rate outside 8000-48000, bits other than 8 or 16,
// channels other than 1 or 2, a picture side above 1024 or a rate above 60
// frames per second. `why` (when given) then gets one line: kRenderUsage
// for a missing option, else "ovmix: " and the reason.
bool ParseRenderCommandLine(const ov::String& line, RenderCommand* out, ov::String* why = nullptr);

// Runs the render and gives the process's exit status (kRenderExit*, or
// 128 + a stop signal's number). When the command line, the project or the
// export fails, or the render is cancelled or stopped, `why` (when given)
// gets the one line the process prints on stderr; when the export succeeds,
// a line for each clip that stopped before its end, and why (else it stays
// empty).
int RunCommandLineRender(const ov::String& line, ov::String* why = nullptr);

}  // namespace shell
