#pragma once
// Stop signals: SIGTERM (kill), SIGINT (Ctrl-C) and SIGHUP (a closed
// terminal) asking a process that writes a file to stop. While a
// StopSignals object lives, the first such signal no longer ends the
// process: it sets the object's event, which the process's long waits
// watch, and is remembered (StopSignalNumber), so that the process can take
// back what it started and end on its own. The handlers are one-shot: a
// second stop signal ends the process as it would have without them.
// A stop signal that was ignored when the object was made (a job started
// under nohup ignores SIGHUP, a non-interactive shell's background job
// SIGINT) stays ignored: whoever started the process asked for that.
//
// The signal handler only writes a byte to a pipe; a thread owned by the
// object turns that byte into the event (an event cannot be set from a
// signal handler).
//
// Thread: construct and destroy on one thread; StopSignalEvent and
// StopSignalNumber from any thread.

#include <string>
#include <thread>

#include "platform/os/event.h"

namespace ov {

class StopSignals {
 public:
  // Installs the handlers and starts the thread. A second live object is
  // not made (IsActive() false for it).
  StopSignals();
  // Restores the handlers that were there before (unless
  // IgnoreStopSignals was called) and ends the thread.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool IsActive() const { return active_; }

 private:
  bool active_ = false;
  int pipe_[2] = {-1, -1};
  Event stopped_{true, false};
  std::thread watcher_;
};

// The manual-reset event set once a stop signal came; null while no
// StopSignals object lives.
Event* StopSignalEvent();
// The first stop signal's number; 0 when none came.
int StopSignalNumber();
// From now until the process ends, the stop signals the live StopSignals
// object handles are ignored, also once that object is gone: for the work
// left after a process has done what it was for (a file under its final
// name), which a stop can no longer take back and a default action would
// only cut short with a status that says it failed. A signal that came
// before stays recorded. Nothing while no StopSignals object lives.
void IgnoreStopSignals();
// "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
std::string StopSignalName(int number);

}  // namespace ov
