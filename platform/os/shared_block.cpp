#include "platform/os/shared_block.h"

#include "platform/os/process_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/os/os_error.h"

namespace ov {

namespace {

constexpr uint32_t kMagic = 0x4F564D58;  // "OVMX"
constexpr int kMaxOpeners = 64;

struct Opener {
  int32_t pid;
  int32_t count;  // handles this process holds
  int32_t word;   // per-process extra (message-queue read handles)
  uint32_t start;  // the opener's start time (ProcessStartTicks); 0: not known
};

struct Header {
  uint32_t magic;
  uint32_t kind;
  uint64_t payload_size;
  std::atomic<uint32_t> ready;  // set by the creator once everything below is built
  uint32_t unlinked;            // set under the lock when the name is removed
  pthread_mutex_t mutex;
  // Wake-ups go through this futex word, not a process-shared condition
  // variable: a process killed while it waits on a condition variable can
  // leave its internal state so that the next broadcast blocks for good,
  // whereas a futex word holds no record of its waiters. Every broadcast
  // adds one; a waiter sleeps while the word still has the value it read
  // under the lock.
  std::atomic<uint32_t> wake_count;
  Opener openers[kMaxOpeners];
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is a plain 32-bit word");

constexpr size_t kPayloadOffset = (sizeof(Header) + 63) & ~size_t{63};

Header* HeaderOf(void* base) { return static_cast<Header*>(base); }


// Drops the records of processes that have ended; true when any is left.
bool PruneOpeners(Header* h) {
  bool any = false;
  for (Opener& o : h->openers) {
    if (o.pid == 0) continue;
    if (o.count <= 0 || !OpenerAlive(o.pid, o.start)) {
      o = Opener{};
      continue;
    }
    any = true;
  }
  return any;
}

void LockRobust(pthread_mutex_t* m) {
  if (::pthread_mutex_lock(m) == EOWNERDEAD) ::pthread_mutex_consistent(m);
}

// Wakes every process and thread waiting in WaitUntil.
void WakeAll(Header* h) {
  h->wake_count.fetch_add(1, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->wake_count), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Where the system keeps named shared memory (what shm_open opens).
constexpr char kSharedMemoryFolder[] = "/dev/shm";

// A creator of the object this variable names stops itself (SIGSTOP) once
// the block is built, before it takes the name: tests hold it there as a
// loaded machine may, and let it go on with SIGCONT. The variable names a
// whole object, or a whole name that processes make their own by a blank
// and their process number ("Cancel Encoding" holds "Cancel Encoding
// 4711"); a part of a name holds nothing, so that a short value left in an
// environment never freezes the program.
constexpr char kHoldVariable[] = "OVMIX_TEST_HOLD_CREATING";

void HoldIfAsked(const String& name) {
  const char* held = std::getenv(kHoldVariable);
  if (held && *held && HoldsObjectName(held, name)) ::raise(SIGSTOP);
}

// Records the calling process as an opener of the block (lock held); false
// when every record is taken.
bool AddOpener(Header* h) {
  const int32_t me = static_cast<int32_t>(::getpid());
  Opener* slot = nullptr;
  for (Opener& o : h->openers) {
    if (o.pid == me) slot = &o;
  }
  if (!slot) {
    for (Opener& o : h->openers) {
      if (o.pid == 0) {
        slot = &o;
        break;
      }
    }
  }
  if (!slot) return false;
  if (slot->pid != me) slot->start = ProcessStartTicks(me);
  slot->pid = me;
  slot->count += 1;
  return true;
}

// Makes a whole block, with the calling process as its one opener, in an
// unnamed file of the shared-memory folder: mapped, and its descriptor in
// *fd for Publish. Null (last error set) on failure.
void* BuildBlock(SharedBlock::Kind kind, size_t payload_size, size_t total, SharedBlock::InitFn init, void* arg,
                 int* fd) {
  *fd = ::open(kSharedMemoryFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (*fd < 0) {
    Fail(ErrorFromErrno(errno));
    return nullptr;
  }
  void* base = MAP_FAILED;
  if (::ftruncate(*fd, static_cast<off_t>(total)) == 0) {
    base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
  }
  if (base == MAP_FAILED) {
    Fail(ErrorFromErrno(errno));
    ::close(*fd);
    *fd = -1;
    return nullptr;
  }
  Header* h = HeaderOf(base);
  h->magic = kMagic;
  h->kind = static_cast<uint32_t>(kind);
  h->payload_size = payload_size;
  pthread_mutexattr_t ma;
  ::pthread_mutexattr_init(&ma);
  ::pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  ::pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  ::pthread_mutex_init(&h->mutex, &ma);
  ::pthread_mutexattr_destroy(&ma);
  h->wake_count.store(0, std::memory_order_relaxed);
  void* payload_at = static_cast<char*>(base) + kPayloadOffset;
  std::memset(payload_at, 0, payload_size);
  if (init) init(payload_at, arg);
  AddOpener(h);
  h->ready.store(1, std::memory_order_release);
  return base;
}

// Gives the unnamed file `fd` the system name `sys`, unless the name is
// taken (errno EEXIST): a link is made whole or not at all.
bool Publish(int fd, const std::string& sys) {
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  const std::string to = kSharedMemoryFolder + sys;
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The blocks this process holds open, for its exit. Never destroyed: the
// destructors of static objects that hold blocks run after the exit
// handler and still close theirs.
struct OpenList {
  std::mutex mutex;
  std::vector<SharedBlock*> blocks;
};

OpenList& Opened() {
  static OpenList* list = new OpenList;
  return *list;
}

// Maps the block a name leads to when it is a whole block of this user;
// null otherwise. *size gets the mapped size.
Header* MapExisting(const std::string& sys, size_t* size) {
  const int fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  void* base = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
      static_cast<size_t>(st.st_size) >= kPayloadOffset) {
    *size = static_cast<size_t>(st.st_size);
    base = ::mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (base == MAP_FAILED) return nullptr;
  Header* h = HeaderOf(base);
  if (h->magic != kMagic || h->ready.load(std::memory_order_acquire) != 1 ||
      h->payload_size + kPayloadOffset != *size) {
    ::munmap(base, *size);
    return nullptr;
  }
  return h;
}

}  // namespace

bool HoldsObjectName(const std::string& held, const String& name) {
  const std::string text = name.ToUtf8Lossy();
  if (held.empty() || text.compare(0, held.size(), held) != 0) return false;
  if (text.size() == held.size()) return true;
  // The process number of a per-process name.
  if (text[held.size()] != ' ' || text.size() == held.size() + 1) return false;
  for (size_t i = held.size() + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

uint32_t ProcessStartTicks(int32_t pid) {
  return pid > 0 ? static_cast<uint32_t>(ProcessStartTime(static_cast<uint32_t>(pid))) : 0;
}

bool OpenerAlive(int32_t pid, uint32_t start_ticks) {
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
  // A pid is reused once its process has ended: a record whose start time
  // differs from the living process's belongs to the one that ended.
  if (start_ticks == 0) return true;
  const uint32_t now = ProcessStartTicks(pid);
  return now == 0 || now == start_ticks;
}

int64_t MonotonicNanoseconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t DeadlineAfter(uint32_t timeout_ms) {
  if (timeout_ms == 0xFFFFFFFFu) return -1;
  return MonotonicNanoseconds() + static_cast<int64_t>(timeout_ms) * 1000000LL;
}

std::string SharedBlock::SystemName(const String& name, Kind) {
  // Object names are one name space, as on the platform; the kind is checked
  // when a block is opened. Readable part plus a hash of the whole name.
  std::string utf8 = name.ToUtf8Lossy();
  std::string readable;
  for (char c : utf8) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    readable.push_back(plain ? c : '_');
    if (readable.size() >= 64) break;
  }
  uint64_t hash = 1469598103934665603ULL;
  for (char16_t u : name.View()) {
    hash ^= u;
    hash *= 1099511628211ULL;
  }
  char suffix[40];
  std::snprintf(suffix, sizeof(suffix), "-%016llx", static_cast<unsigned long long>(hash));
  return NameSpacePrefix() + readable + suffix;
}

std::string SharedBlock::NameSpacePrefix() {
  // OVMIX_IPC_SCOPE (when set) gives a process tree a name space of its own,
  // so that tests running side by side do not share "Frame Filter Encoding
  // Done" and the like.
  std::string scope;
  if (const char* value = std::getenv("OVMIX_IPC_SCOPE")) {
    for (const char* c = value; *c && scope.size() < 24; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
      scope.push_back(plain ? *c : '_');
    }
    if (!scope.empty()) scope += "-";
  }
  return "/ovmix-" + std::to_string(::getuid()) + "-" + scope;
}

int SharedBlock::RemoveAbandoned() {
  // Without a scope the prefix is also that of every scope's names: a
  // block whose openers have all ended is nobody's, whatever its scope.
  const std::string prefix = NameSpacePrefix();
  DIR* dir = ::opendir(kSharedMemoryFolder);
  if (!dir) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string sys = std::string("/") + entry->d_name;
    if (sys.compare(0, prefix.size(), prefix) == 0) names.push_back(sys);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& sys : names) {
    size_t size = 0;
    Header* h = MapExisting(sys, &size);
    if (!h) continue;
    // Under the block's lock, as an opener that finds nobody removes it: a
    // block removed meanwhile is marked so and left alone, and one opened
    // meanwhile has a living opener.
    LockRobust(&h->mutex);
    if (!h->unlinked && !PruneOpeners(h)) {
      h->unlinked = 1;
      ::shm_unlink(sys.c_str());
      ++removed;
    }
    ::pthread_mutex_unlock(&h->mutex);
    ::munmap(h, size);
  }
  return removed;
}

SharedBlock::~SharedBlock() { Close(); }

bool SharedBlock::Open(const String& name, Kind kind, size_t payload_size, bool create, InitFn init, void* arg,
                       bool* existed) {
  Close();
  if (existed) *existed = false;
  if (name.IsEmpty() || name.Length() > 260) return Fail(kErrorInvalidName);
  // Once, at the process's first named object: what killed processes left
  // goes, and the records of this process go with it however it exits.
  static std::once_flag first;
  std::call_once(first, [] {
    RemoveAbandoned();
    std::atexit(ReleaseAll);
  });
  std::string sys = SystemName(name, kind);
  const size_t total = kPayloadOffset + payload_size;
  for (int attempt = 0; attempt < 200; ++attempt) {
    void* base = nullptr;
    int fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != ENOENT) return Fail(ErrorFromErrno(errno));
      if (!create) return Fail(kErrorFileNotFound);
      // Built whole out of sight, then published under the name: an opener
      // never meets a block half made, so none has to guess by time whether
      // its creator died.
      base = BuildBlock(kind, payload_size, total, init, arg, &fd);
      if (!base) return false;
      HoldIfAsked(name);
      const bool published = Publish(fd, sys);
      const int e = errno;
      ::close(fd);
      if (!published) {
        ::munmap(base, total);
        if (e == EEXIST) continue;  // another opener published first: open that one
        return Fail(ErrorFromErrno(e));
      }
      // Published with this process recorded as its opener, so that none
      // who opens it now takes it for one left behind.
      Adopt(base, total, sys);
      return true;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return Fail(ErrorFromErrno(e));
    }
    // Blocks are published whole: one short or not marked ready was left
    // by a creator that died while making it in place, as blocks were
    // once made. It is removed and the name made afresh.
    if (static_cast<size_t>(st.st_size) < sizeof(Header)) {
      ::close(fd);
      ::shm_unlink(sys.c_str());
      continue;
    }
    if (static_cast<size_t>(st.st_size) != total) {
      ::close(fd);
      return Fail(kErrorInvalidHandle);
    }
    base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) return Fail(ErrorFromErrno(errno));
    Header* h = HeaderOf(base);
    if (h->ready.load(std::memory_order_acquire) != 1) {
      ::munmap(base, total);
      ::shm_unlink(sys.c_str());
      continue;
    }
    if (h->magic != kMagic || h->kind != static_cast<uint32_t>(kind) || h->payload_size != payload_size) {
      ::munmap(base, total);
      return Fail(kErrorInvalidHandle);
    }
    void* payload_at = static_cast<char*>(base) + kPayloadOffset;
    LockRobust(&h->mutex);
    if (h->unlinked) {
      ::pthread_mutex_unlock(&h->mutex);
      ::munmap(base, total);
      continue;  // the last user removed it while we opened it
    }
    const bool alive = PruneOpeners(h);
    if (!alive) {
      if (!create) {
        // Nobody holds it any more: on the platform it would be gone.
        h->unlinked = 1;
        ::shm_unlink(sys.c_str());
        ::pthread_mutex_unlock(&h->mutex);
        ::munmap(base, total);
        return Fail(kErrorFileNotFound);
      }
      // Left behind by processes that ended: start afresh.
      std::memset(payload_at, 0, payload_size);
      if (init) init(payload_at, arg);
    }
    if (!AddOpener(h)) {
      ::pthread_mutex_unlock(&h->mutex);
      ::munmap(base, total);
      return Fail(kErrorTooManyOpenFiles);
    }
    ::pthread_mutex_unlock(&h->mutex);
    if (existed) *existed = alive;
    Adopt(base, total, sys);
    return true;
  }
  return Fail(kErrorGenFailure);
}

void SharedBlock::Adopt(void* base, size_t size, const std::string& system_name) {
  base_ = base;
  size_ = size;
  system_name_ = system_name;
  released_ = false;
  OpenList& list = Opened();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.blocks.push_back(this);
}

void SharedBlock::ReleaseRecord() {
  Header* h = HeaderOf(base_);
  LockRobust(&h->mutex);
  const int32_t me = static_cast<int32_t>(::getpid());
  for (Opener& o : h->openers) {
    if (o.pid == me && --o.count <= 0) o = Opener{};
  }
  if (!PruneOpeners(h)) {
    h->unlinked = 1;
    ::shm_unlink(system_name_.c_str());
  }
  WakeAll(h);
  ::pthread_mutex_unlock(&h->mutex);
  released_ = true;
}

void SharedBlock::ReleaseAll() {
  // The memory stays mapped: other threads may still use their objects
  // while the process ends.
  OpenList& list = Opened();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (SharedBlock* block : list.blocks) block->ReleaseRecord();
  list.blocks.clear();
}

void SharedBlock::Close() {
  if (!base_) return;
  {
    OpenList& list = Opened();
    std::lock_guard<std::mutex> lock(list.mutex);
    if (!released_) ReleaseRecord();
    std::erase(list.blocks, this);
  }
  ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  released_ = false;
}

void* SharedBlock::payload() const { return base_ ? static_cast<char*>(base_) + kPayloadOffset : nullptr; }

void SharedBlock::Lock() { LockRobust(&HeaderOf(base_)->mutex); }

void SharedBlock::Unlock() { ::pthread_mutex_unlock(&HeaderOf(base_)->mutex); }

bool SharedBlock::WaitUntil(int64_t deadline_ns) {
  Header* h = HeaderOf(base_);
  // Read under the lock: a broadcast made after it changes the word, so the
  // sleep below returns at once instead of missing it.
  const uint32_t seen = h->wake_count.load(std::memory_order_acquire);
  ::pthread_mutex_unlock(&h->mutex);
  bool in_time = true;
  if (deadline_ns >= 0 && MonotonicNanoseconds() >= deadline_ns) {
    in_time = false;
  } else {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000LL);
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline. Not
    // private: the word is shared between processes.
    const long r = ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&h->wake_count), FUTEX_WAIT_BITSET, seen,
                             deadline_ns < 0 ? nullptr : &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (r != 0 && errno == ETIMEDOUT) in_time = false;
  }
  LockRobust(&h->mutex);
  return in_time;
}

void SharedBlock::Broadcast() { WakeAll(HeaderOf(base_)); }

std::atomic<uint32_t>* SharedBlock::wake_word() const { return &HeaderOf(base_)->wake_count; }

int WaitForWords(std::span<const WaitWord> words, int64_t deadline_ns) {
  const bool timed = deadline_ns >= 0;
  struct timespec ts {};
  if (timed) {
    if (MonotonicNanoseconds() >= deadline_ns) return ETIMEDOUT;
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000LL);
  }
  long r = -1;
  if (words.size() == 1) {
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline.
    const WaitWord& w = words[0];
    r = ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(w.word), FUTEX_WAIT_BITSET | (w.shared ? 0 : FUTEX_PRIVATE_FLAG),
                  w.seen, timed ? &ts : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  } else {
#if defined(SYS_futex_waitv) && defined(FUTEX_WAITV_MAX)
    if (words.empty() || words.size() > FUTEX_WAITV_MAX) return EINVAL;
    struct futex_waitv list[FUTEX_WAITV_MAX] = {};
    for (size_t i = 0; i < words.size(); ++i) {
      list[i].val = words[i].seen;
      list[i].uaddr = reinterpret_cast<uintptr_t>(words[i].word);
      list[i].flags = FUTEX_32 | (words[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
    }
    r = ::syscall(SYS_futex_waitv, list, static_cast<unsigned>(words.size()), 0u, timed ? &ts : nullptr,
                  CLOCK_MONOTONIC);
#else
    return ENOSYS;
#endif
  }
  if (r >= 0) return 0;
  if (errno == ETIMEDOUT || errno == ENOSYS) return errno;
  return 0;  // EAGAIN (a word changed before the sleep) or EINTR: look again
}

void WakeWord(std::atomic<uint32_t>* word, bool shared) {
  word->fetch_add(1, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG), INT_MAX,
            nullptr, nullptr, 0);
}

void SharedBlock::AddToOpenerWord(int32_t delta) {
  Header* h = HeaderOf(base_);
  const int32_t me = static_cast<int32_t>(::getpid());
  for (Opener& o : h->openers) {
    if (o.pid == me) o.word += delta;
  }
}

int32_t SharedBlock::SumOfOpenerWords() {
  Header* h = HeaderOf(base_);
  PruneOpeners(h);
  int32_t sum = 0;
  for (const Opener& o : h->openers) sum += o.pid ? o.word : 0;
  return sum;
}

}  // namespace ov
