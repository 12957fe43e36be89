#include "platform/os/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace ov {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> g_number{0};
std::atomic<int> g_write_end{-1};
std::atomic<Event*> g_event{nullptr};
struct sigaction g_previous[3];
// Which of kStopSignals the live object handles (not those found ignored).
bool g_handled[3] = {false, false, false};
std::atomic<bool> g_ignoring{false};

// Async-signal-safe: an atomic store and a write.
void OnStopSignal(int number) {
  const int saved = errno;
  int none = 0;
  g_number.compare_exchange_strong(none, number);
  const int fd = g_write_end.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (g_event.load() != nullptr) return;
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
  active_ = true;
  g_number.store(0);
  g_write_end.store(pipe_[1]);
  g_event.store(&stopped_);
  const int read_end = pipe_[0];
  Event* stopped = &stopped_;
  watcher_ = std::thread([read_end, stopped] {
    // A byte with a signal recorded is a stop; the destructor's byte comes
    // without one and ends the thread.
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(read_end, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 0) return;
      stopped->Set();
    }
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // One-shot: a second signal of a kind ends the process at once. Slow
  // system calls go on after the handler.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  g_ignoring.store(false);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    g_handled[i] = false;
    if (::sigaction(kStopSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    g_handled[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

StopSignals::~StopSignals() {
  if (!active_) return;
  if (!g_ignoring.load()) {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (g_handled[i]) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
  }
  g_write_end.store(-1);
  const char end = 0;
  [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &end, 1);
  watcher_.join();
  g_event.store(nullptr);
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

Event* StopSignalEvent() { return g_event.load(); }

void IgnoreStopSignals() {
  if (g_event.load() == nullptr) return;
  g_ignoring.store(true);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_handled[i]) ::signal(kStopSignals[i], SIG_IGN);
  }
}

int StopSignalNumber() { return g_number.load(); }

std::string StopSignalName(int number) {
  switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(number);
  }
}

}  // namespace ov
