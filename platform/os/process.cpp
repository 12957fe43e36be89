/*
 * Starts child programs with posix_spawnp and keeps a record of each one by process id in a shared
 * map guarded by g_children_mutex. Every query goes through Poll, which reaps the child without
 * blocking and stores how it ended, so its exit code can be read again after the system has let go
 * of it. Terminate marks the record before sending SIGKILL, so the code it was given takes the
 * place of the signal's. Children handed to ReapInBackground are polled by one detached thread
 * until they end, and are then forgotten.
 */
#include "platform/os/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/event.h"
#include "platform/os/native_path.h"
#include "platform/os/os_error.h"
#include "platform/os/thread.h"

extern char** environ;

namespace ov {

namespace {

// Holds what Poll has learned of one child. Once terminated is set, terminate_code replaces
// whatever the system reports.
struct Child {
  bool ended = false;
  uint32_t exit_code = kErrorStillActive;
  bool terminated = false;
  uint32_t terminate_code = 0;
};

std::mutex g_children_mutex;
std::map<uint32_t, Child>& Children() {
  static auto* children = new std::map<uint32_t, Child>();
  return *children;
}

// Reaps the child when it has ended (lock held). False for unknown ids.
bool Poll(uint32_t pid, Child** out) {
  auto it = Children().find(pid);
  if (it == Children().end()) return false;
  Child& c = it->second;
  if (!c.ended) {
    int status = 0;
    // With WNOHANG this returns 0 while the child runs and its id once it has ended and been
    // reaped here. A reaped child cannot be waited for again, hence the stored result.
    pid_t r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == static_cast<pid_t>(pid)) {
      c.ended = true;
      // A Terminate call wins. Otherwise the exit status is used, or 128 plus the signal number,
      // so a child killed from outside by signal 11 reports 139.
      if (c.terminated) c.exit_code = c.terminate_code;
      else if (WIFEXITED(status)) c.exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
      else if (WIFSIGNALED(status)) c.exit_code = 128u + static_cast<uint32_t>(WTERMSIG(status));
      else c.exit_code = 0;
    } else if (r < 0 && errno == ECHILD) {
      // Reaped elsewhere: it has ended, its code is unknown.
      c.ended = true;
      c.exit_code = c.terminated ? c.terminate_code : 0;
    }
  }
  *out = &c;
  return true;
}

// Children handed to the reaper (ids), and whether the reaper thread runs: it
// runs while any of them has not ended. Both under g_children_mutex. The
// thread is detached: nothing waits for it, and one still polling when the
// program exits ends with it.
struct ReleasedChild {
  uint32_t pid;
  std::function<void()> on_ended;
};
std::vector<ReleasedChild>& Released() {
  static auto* released = new std::vector<ReleasedChild>();
  return *released;
}
bool g_reaper_running = false;

// Body of the detached reaper thread. Every 20 ms it polls the released ids and forgets those that
// have ended or are unknown, after which GetExitCodeOfProcess fails for them. It returns once none
// is left.
void ReapReleased() {
  for (;;) {
    // The ended children's callbacks run outside the lock: they may start
    // or ask about processes themselves.
    std::vector<std::function<void()>> ended;
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(g_children_mutex);
      std::vector<ReleasedChild>& released = Released();
      for (size_t i = 0; i < released.size();) {
        Child* c = nullptr;
        if (!Poll(released[i].pid, &c) || c->ended) {
          Children().erase(released[i].pid);  // nobody asks for its exit code
          if (released[i].on_ended) ended.push_back(std::move(released[i].on_ended));
          released.erase(released.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      // g_reaper_running is cleared under the same lock that ReapInBackground takes, so a child
      // released after this point starts a new thread instead of being missed.
      if (released.empty()) {
        g_reaper_running = false;
        done = true;
      }
    }
    for (auto& f : ended) f();
    if (done) return;
    Sleep(20);
  }
}

}  // namespace

// Walks the UTF-16 line once, building each argument in arg and converting it with ToNativePath as
// soon as it ends. One failed conversion makes the whole call return false.
bool SplitCommandLine(const String& command_line, std::vector<std::string>* args) {
  args->clear();
  std::u16string_view s = command_line.View();
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i >= s.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) {
      if (s[i] == u'\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == u'\\') {
          ++n;
          ++i;
        }
        // Backslashes count only before a quote: four followed by a quote give two backslashes and
        // toggle the group, and three followed by a quote give one backslash and a literal quote.
        if (i < s.size() && s[i] == u'"') {
          arg.append(n / 2, u'\\');
          if (n % 2) {
            arg.push_back(u'"');
            ++i;
          }
        } else {
          arg.append(n, u'\\');
        }
      } else if (s[i] == u'"') {
        // "" inside a quoted group is a literal quote.
        if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
          arg.push_back(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(s[i++]);
      }
    }
    std::string native;
    if (!ToNativePath(String(std::u16string_view(arg)), &native)) return false;
    args->push_back(std::move(native));
  }
  return true;
}

// Skips argv[0], the program name; a null entry counts as an empty argument.
String CommandLineFromArguments(int argc, const char* const* argv) {
  String line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += u' ';
    line += FromNativePath(argv[i] ? argv[i] : "");
  }
  return line;
}

bool Process::Create(const String& application, const String& command_line, ArgumentStyle style) {
  pid_ = 0;
  // The arguments and the program go out byte for byte as the paths they
  // name came in; a text no native argument gives is refused, never changed.
  std::vector<std::string> args;
  std::string whole;
  const bool converted = style == ArgumentStyle::kSplit ? SplitCommandLine(command_line, &args)
                                                        : ToNativePath(command_line, &whole);
  if (!converted) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  // With kWhole an empty line adds no argument at all.
  if (style == ArgumentStyle::kWhole && !command_line.IsEmpty()) args.push_back(std::move(whole));
  std::string program;
  if (!application.IsEmpty()) {
    if (!ToNativePath(application, &program)) {
      SetLastError(kErrorInvalidName);
      return false;
    }
    // The application also becomes argv[0], ahead of the command line's arguments. With kWhole and
    // no application there is no program, and the call fails with kErrorInvalidParameter.
    args.insert(args.begin(), program);
  } else if (!args.empty() && style == ArgumentStyle::kSplit) {
    program = args[0];
  }
  if (program.empty()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The lock spans both the spawn and the record, so no other thread can look up the new id before
  // it is in Children().
  std::lock_guard<std::mutex> lock(g_children_mutex);
  pid_t pid = 0;
  int r = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) {
    SetLastError(r == ENOENT ? kErrorFileNotFound : r == ENOEXEC ? kErrorBadExeFormat : ErrorFromErrno(r));
    return false;
  }
  pid_ = static_cast<uint32_t>(pid);
  Children()[pid_] = Child{};
  SetLastError(kErrorSuccess);
  return true;
}

size_t TrackedChildCount() {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  return Children().size();
}

bool GetExitCodeOfProcess(uint32_t process_id, uint32_t* code) {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  Child* c;
  if (!Poll(process_id, &c)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  *code = c->ended ? c->exit_code : kErrorStillActive;
  return true;
}

bool Process::GetExitCode(uint32_t* code) const { return GetExitCodeOfProcess(pid_, code); }

bool Process::IsRunning() const {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  Child* c;
  if (!Poll(pid_, &c)) return false;
  return !c->ended;
}

// Polls with a pause that grows by 1 ms a round up to 10 ms, never sleeping past the deadline:
// with a 5 ms timeout and 3 ms elapsed, it sleeps 2 ms. kInfinite never times out.
uint32_t Process::Wait(uint32_t timeout_ms) const {
  const uint32_t start = GetTickCount();
  uint32_t pause = 1;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g_children_mutex);
      Child* c;
      if (!Poll(pid_, &c)) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
      }
      if (c->ended) return kWaitObject0;
    }
    uint32_t elapsed = TicksSince(start, GetTickCount());
    if (timeout_ms != kInfinite && elapsed >= timeout_ms) return kWaitTimeout;
    uint32_t left = timeout_ms == kInfinite ? pause : timeout_ms - elapsed;
    Sleep(left < pause ? left : pause);
    if (pause < 10) ++pause;
  }
}

bool Process::Terminate(uint32_t exit_code) { return TerminateProcess(pid_, exit_code); }

bool TerminateProcess(uint32_t process_id, uint32_t exit_code) {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  Child* c;
  if (!Poll(process_id, &c)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (c->ended) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  // Marked before the kill, so the next Poll reports exit_code rather than 128 plus SIGKILL.
  c->terminated = true;
  c->terminate_code = exit_code;
  ::kill(static_cast<pid_t>(process_id), SIGKILL);
  return true;
}

void Process::ReapInBackground(std::function<void()> on_ended) {
  // An object holding no child does nothing. Afterwards it holds none, so its other calls fail as
  // they do for an unknown id.
  if (pid_ == 0) return;
  std::lock_guard<std::mutex> lock(g_children_mutex);
  Released().push_back({pid_, std::move(on_ended)});
  pid_ = 0;
  if (g_reaper_running) return;
  g_reaper_running = true;
  std::thread(ReapReleased).detach();
}

// With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of the signal ending
// the process.
void FailWritesPastFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

uint64_t FileSizeLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace ov
