#pragma once
// SharedBlock: a named block of shared memory that several processes open,
// guarded by a process-shared robust mutex, with a futex word to wait on
// (which a process killed while waiting cannot wedge). The building block of
// named events, the named mutex and the message queue.
//
// Lifetime follows the platform's named objects: the block lives while some
// living process has it open. Each opener is recorded by process id and
// start time, so that a later process given a dead opener's pid is not taken
// for it; an opener that finds no living process recorded (all closed, or
// crashed) starts the payload afresh, and the last one to close removes the
// name. Since a process killed outright closes nothing, each process, at its
// first named object, removes every block of its name space whose recorded
// openers have all ended; and a process that ends through exit() (with
// blocks still open in objects never destroyed) gives up its records then.
// A creator builds the whole block out of sight and then gives it its name
// in one step: an opener finds either nothing or a whole block, however long
// its creator is held up, and two who create a name at once end up holding
// the same block.
// Names are per user; the environment variable OVMIX_IPC_SCOPE, when set,
// narrows them to the processes that share its value (tests running side by
// side). OVMIX_TEST_HOLD_CREATING, when set, stops (SIGSTOP) a process that
// creates an object whose name holds its text, between building the block
// and naming it.
//
// Thread: Lock/Unlock/Wait/Broadcast from any thread; Open and Close by the
// owning object only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/os/ov_string.h"

namespace ov {

// Whether OVMIX_TEST_HOLD_CREATING's value `held` names the object `name`:
// the whole name, or the whole name and a blank and a process number.
bool HoldsObjectName(const std::string& held, const String& name);

class SharedBlock {
 public:
  // What a block holds; opening a name with another kind fails with 6.
  enum class Kind : uint32_t { kEvent = 1, kMutex = 2, kQueue = 3 };
  // Fills a fresh payload (zeroed memory of payload_size bytes); runs under
  // the block's lock. arg is the caller's.
  using InitFn = void (*)(void* payload, void* arg);

  SharedBlock() = default;
  ~SharedBlock();
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Opens the block of this name, creating it when create is set. *existed
  // tells whether a living process had it open. Errors: name invalid 123,
  // missing (create unset) 2, another kind or size 6, system failure mapped
  // from errno. Sets the last error on failure.
  bool Open(const String& name, Kind kind, size_t payload_size, bool create, InitFn init, void* arg, bool* existed);
  void Close();
  bool IsOpen() const { return base_ != nullptr; }
  // The system name of the open block (empty when closed).
  const std::string& system_name() const { return system_name_; }

  void* payload() const;
  // The block's lock (robust: a lock left by a dead process is taken over).
  void Lock();
  void Unlock();
  // Waits on the block's condition (lock held) until woken or deadline_ns
  // (CLOCK_MONOTONIC nanoseconds, or -1 for none); false on time-out.
  bool WaitUntil(int64_t deadline_ns);
  void Broadcast();
  // Extra per-process word kept beside the opener record (message-queue
  // readers); adjusted under the lock.
  void AddToOpenerWord(int32_t delta);
  // Sum of the opener words of living processes (lock held).
  int32_t SumOfOpenerWords();

  // The futex word every Broadcast changes and wakes (WaitForWords, shared).
  std::atomic<uint32_t>* wake_word() const;

  // The system name used for an object name ("/ovmix-<uid>-<kind>-<hex>").
  static std::string SystemName(const String& name, Kind kind);
  // What every system name of this process's name space starts with
  // ("/ovmix-<uid>-", then the OVMIX_IPC_SCOPE part when set).
  static std::string NameSpacePrefix();
  // Removes each block of this name space whose recorded openers have all
  // ended (what a killed process leaves); the number removed. The first
  // Open of a process does this once.
  static int RemoveAbandoned();

 private:
  // Takes a mapped block as this object's and lists it for the exit.
  void Adopt(void* base, size_t size, const std::string& system_name);
  // Gives up this process's record without unmapping (Close, and the exit
  // of the process); the caller holds the open list's lock.
  void ReleaseRecord();
  // The exit handler: every block still open gives up its record.
  static void ReleaseAll();

  void* base_ = nullptr;
  size_t size_ = 0;
  std::string system_name_;
  bool released_ = false;  // the record is given up (at exit): Close only unmaps
};

// A futex word to wait on beside others: the value it held when its state
// was looked at, and whether it lives in memory shared between processes.
struct WaitWord {
  std::atomic<uint32_t>* word;
  uint32_t seen;
  bool shared;
};

// Sleeps until one of the words is woken or no longer holds its seen value,
// or until deadline_ns (CLOCK_MONOTONIC, -1 none). 0 when woken or changed
// (or interrupted), ETIMEDOUT, or ENOSYS when the system cannot wait on
// several words at once (futex_waitv needs Linux 5.16; one word always
// works).
int WaitForWords(std::span<const WaitWord> words, int64_t deadline_ns);
// Adds one to a word and wakes every waiter on it.
void WakeWord(std::atomic<uint32_t>* word, bool shared);

// When process `pid` started (clock ticks since boot, low 32 bits; 0 when
// it cannot be read). With the pid it names one process: pids are reused.
uint32_t ProcessStartTicks(int32_t pid);
// Whether the opener recorded as `pid` started at `start_ticks` still lives
// (0: the start is not known, the pid alone decides).
bool OpenerAlive(int32_t pid, uint32_t start_ticks);

// CLOCK_MONOTONIC now, in nanoseconds; and the deadline timeout_ms from now
// (-1 for the infinite time-out 0xFFFFFFFF).
int64_t MonotonicNanoseconds();
int64_t DeadlineAfter(uint32_t timeout_ms);

}  // namespace ov
