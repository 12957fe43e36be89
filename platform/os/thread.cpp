/*
 * Runs entry functions on POSIX threads and maps the 0–7 priority scale onto nice values, with a
 * process-wide hold read from the environment at every priority decision. A Thread owns a shared
 * State that the started thread also holds through a heap-allocated shared_ptr. The thread records
 * its kernel id and held priority there, runs the entry, then stores the exit code and wakes Join.
 * A priority asked before the thread runs is remembered in State and applied by the thread itself
 * as it starts; a later one is applied at once through the recorded id. Sleep and the tick count
 * use the monotonic clock, the tick count shifted by a test offset.
 */
#include "platform/os/thread.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

#include "platform/os/debug_output.h"
#include "platform/os/os_error.h"

namespace ov {

namespace {

// Clamps to 0..7 before the table look-up, so 9 gives 7 and nice 19, and -1 gives 0 and nice -10.
int NiceOf(int priority) {
  static const int kNice[8] = {-10, -5, -2, 0, 2, 5, 10, 19};
  if (priority < 0) priority = 0;
  if (priority > 7) priority = 7;
  return kNice[priority];
}

// The calling thread's own record for SetCurrentThreadPriority; GetCurrentThreadPriority re-holds
// it on read.
thread_local int t_priority = kThreadPriorityNormal;

// The highest priority (lowest number) a thread of the process may have,
// kept in the environment so that a plug-in's copy of this code holds its
// threads too; time critical (no hold) until SetProcessThreadPriority.
constexpr char kProcessPriorityVariable[] = "OVMIX_THREAD_PRIORITY";

int ProcessPriority() {
  const char* value = std::getenv(kProcessPriorityVariable);
  // Only a single digit 0 to 7 counts; an unset, empty, longer or other value gives 0, which
  // Held's max leaves without effect.
  if (!value || value[0] < '0' || value[0] > '7' || value[1] != 0) return kThreadPriorityTimeCritical;
  return value[0] - '0';
}

// The priority a thread asking for `priority` gets.
int Held(int priority) { return std::max(priority, ProcessPriority()); }

// Linux applies a PRIO_PROCESS call given a thread id to that one thread only.
bool ApplyPriority(pid_t tid, int priority) {
  // Best effort: a raise without privileges fails and is ignored.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(priority));
  return true;
}

// Lowers each thread of the process whose nice value is below that of
// `priority` (a lowering needs no privileges).
void LowerEveryThread(int priority) {
  // Each entry of /proc/self/task names one thread of the process by its id.
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return;
  while (const dirent* entry = ::readdir(tasks)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    // Skips . and .. and any name that is not wholly a positive number.
    if (tid <= 0 || *end != '\0') continue;
    // getpriority may return -1 as a real nice value, so errno is cleared first and read after to
    // tell a failure apart.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    // Only a nice value below the target is changed: a hold of 5 (nice 5) moves a thread at nice 0
    // to 5 and leaves one at nice 10 as it is.
    if (errno == 0 && nice < NiceOf(priority)) ApplyPriority(static_cast<pid_t>(tid), priority);
  }
  ::closedir(tasks);
}

// Milliseconds added to the monotonic clock by GetTickCount; zero until SetTickCountForTesting.
std::atomic<int64_t> g_tick_offset{0};

int64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// Shared by the owner and the started thread; the started thread writes tid, priority, exit_code,
// ended and entry only under mutex.
struct Thread::State {
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool started = false;
  bool ended = false;
  uint32_t exit_code = kErrorStillActive;
  int priority = kThreadPriorityNormal;
  pid_t tid = 0;
  pthread_t handle{};
  // True while no thread waits to be joined, so Join and the destructor return at once on a Thread
  // that never started.
  bool joined = true;
  std::function<uint32_t()> entry;
};

Thread::Thread() : state_(std::make_shared<State>()) {}

Thread::~Thread() { Join(kInfinite); }

static void* ThreadMain(void* arg) {
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  // The copy keeps State alive for this thread even after Start gives the owner a new one; the
  // heap holder only carries it through void*.
  std::shared_ptr<Thread::State> state = *holder;
  delete holder;
  int priority;
  pid_t tid;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Recorded under the lock so that SetPriority from another thread sees the id and applies to
    // this thread directly.
    state->tid = tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // Re-held here, so a hold set after SetPriority but before the start still applies.
    state->priority = priority = Held(state->priority);
  }
  SetCurrentThreadPriority(priority);
  // A held process tells what each of its threads runs at.
  if (ProcessPriority() != kThreadPriorityTimeCritical) {
    DebugOutput("thread %d starts at priority %d\n", static_cast<int>(tid), priority);
  }
  // Runs without the lock, so IsRunning, ExitCode and SetPriority stay usable meanwhile; a missing
  // entry ends with code 0.
  uint32_t code = state->entry ? state->entry() : 0;
  std::lock_guard<std::mutex> lock(state->mutex);
  state->exit_code = code;
  state->ended = true;
  // Dropping the entry releases whatever it captured on this thread, before Join returns.
  state->entry = nullptr;
  state->ended_cv.notify_all();
  return nullptr;
}

bool Thread::Start(std::function<uint32_t()> entry, size_t stack_bytes) {
  if (!state_->joined) {
    if (IsRunning()) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    // The ended thread is joined so its handle is released before a new one is made.
    Join(kInfinite);  // ended but not yet joined
  }
  int priority = state_->priority;
  // A fresh State, so a previous thread still holding the old one cannot touch the new record;
  // only the priority set earlier carries over.
  state_ = std::make_shared<State>();
  state_->priority = priority;
  state_->entry = std::move(entry);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  // For example 64 KiB becomes 1 MiB, while 8 MiB stays 8 MiB.
  if (stack_bytes) {
    // A reservation: never below what the C++ runtime and sanitizers need.
    size_t size = stack_bytes < (1u << 20) ? (1u << 20) : stack_bytes;
    ::pthread_attr_setstacksize(&attr, size);
  }
  auto* holder = new std::shared_ptr<State>(state_);
  int r = ::pthread_create(&state_->handle, &attr, ThreadMain, holder);
  ::pthread_attr_destroy(&attr);
  if (r != 0) {
    // The thread was never made, so the holder it would have deleted is deleted here.
    delete holder;
    state_->entry = nullptr;
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  state_->started = true;
  state_->joined = false;
  return true;
}

bool Thread::Join(uint32_t timeout_ms) {
  // Also true at once after an earlier successful Join, since joined stays set.
  if (state_->joined) return true;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (timeout_ms == kInfinite) {
      state_->ended_cv.wait(lock, [&] { return state_->ended; });
    } else if (!state_->ended_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return state_->ended; })) {
      // A time-out leaves joined false, so a later Join or the destructor waits again.
      return false;
    }
  }
  ::pthread_join(state_->handle, nullptr);
  // Set only after pthread_join, which has waited past the thread's last unlock and return.
  state_->joined = true;
  return true;
}

bool Thread::IsRunning() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // False before Start and after the entry has returned.
  return state_->started && !state_->ended;
}

uint32_t Thread::ExitCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->ended ? state_->exit_code : kErrorStillActive;
}

bool Thread::SetPriority(int priority) {
  if (priority < 0 || priority > 7) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Stored held: under a hold of 5, asking for 1 records 5.
  state_->priority = Held(priority);
  // Before the thread records its id the value is only remembered; ThreadMain applies it at start.
  if (state_->tid != 0 && !state_->ended) ApplyPriority(state_->tid, state_->priority);
  return true;
}

int Thread::GetPriority() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Re-held on read, since a hold set after the priority was recorded lowers the answer.
  return Held(state_->priority);
}

bool SetCurrentThreadPriority(int priority) {
  if (priority < 0 || priority > 7) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  t_priority = Held(priority);
  return ApplyPriority(static_cast<pid_t>(::syscall(SYS_gettid)), t_priority);
}

// The same re-hold on read for the calling thread's record.
int GetCurrentThreadPriority() { return Held(t_priority); }

bool SetProcessThreadPriority(int priority) {
  if (priority < 0 || priority > 7) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // One digit and its terminator, the only form ProcessPriority accepts.
  const char value[2] = {static_cast<char>('0' + priority), 0};
  if (::setenv(kProcessPriorityVariable, value, 1) != 0) return false;
  LowerEveryThread(priority);
  // Only the caller's record is updated here; the other records are held when read.
  t_priority = Held(t_priority);
  return true;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    ::sched_yield();
    return;
  }
  // For example 1500 ms is 1 s and 500000000 ns; on EINTR nanosleep writes the time left back into
  // ts, so the loop sleeps only the remainder.
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t GetTickCount() {
  // The sum is cut to its low 32 bits, so the count wraps modulo 2^32.
  return static_cast<uint32_t>(static_cast<uint64_t>(MonotonicMs() + g_tick_offset.load(std::memory_order_relaxed)));
}

void SetTickCountForTesting(uint32_t value) {
  // Example: value 4294967000 at a clock of 5000 ms stores 4294962000, so GetTickCount answers
  // 4294967000 now and wraps to 0 about 296 ms later.
  g_tick_offset.store(static_cast<int64_t>(value) - MonotonicMs(), std::memory_order_relaxed);
}

// The kernel's thread id from gettid, the same id the priority calls pass to setpriority.
uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }
uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace ov
