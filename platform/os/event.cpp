#include "platform/os/event.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/shared_block.h"

namespace ov {

namespace {

// One WaitForAny call, registered with the unnamed events it waits on:
// their Set changes its word and wakes it.
struct MultiWaiter {
  std::atomic<uint32_t> word{0};
};

// Where the system cannot sleep on several words at once, named events are
// looked at again after this long, doubling up to the longest: a short wait
// sees a signal soon, and a long one (a paused render) costs next to
// nothing.
constexpr int64_t kFirstPollNs = 2'000'000;
constexpr int64_t kLongestPollNs = 100'000'000;

struct SharedEventPayload {
  uint32_t manual;
  uint32_t signalled;
};

struct SharedEventInit {
  bool manual;
  bool initially_set;
};

void InitSharedEvent(void* payload, void* arg) {
  auto* p = static_cast<SharedEventPayload*>(payload);
  auto* init = static_cast<SharedEventInit*>(arg);
  // Without values (never from Create) the event starts auto-reset and unset.
  p->manual = init ? init->manual : 0;
  p->signalled = init ? init->initially_set : 0;
}

std::chrono::steady_clock::time_point SteadyDeadline(uint32_t timeout_ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
}

}  // namespace

struct Event::Impl {
  bool named = false;
  // Unnamed events.
  std::mutex mutex;
  std::condition_variable cv;
  bool manual = false;
  bool signalled = false;
  std::vector<MultiWaiter*> waiters;
  // Named events.
  SharedBlock block;

  SharedEventPayload* shared() const { return static_cast<SharedEventPayload*>(block.payload()); }

  // Takes the event when it is set (clearing an auto-reset one).
  bool TryTake() {
    if (named) {
      block.Lock();
      bool set = shared()->signalled != 0;
      if (set && !shared()->manual) shared()->signalled = 0;
      block.Unlock();
      return set;
    }
    std::lock_guard<std::mutex> lock(mutex);
    bool set = signalled;
    if (set && !manual) signalled = false;
    return set;
  }
};

Event::Event() = default;

Event::Event(bool manual_reset, bool initially_set) { Create(manual_reset, initially_set); }

Event::~Event() { Close(); }

Event::Event(Event&& other) noexcept = default;

Event& Event::operator=(Event&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

bool Event::Create(bool manual_reset, bool initially_set, const String& name) {
  Close();
  auto impl = std::make_unique<Impl>();
  if (name.IsEmpty()) {
    impl->manual = manual_reset;
    impl->signalled = initially_set;
    impl_ = std::move(impl);
    SetLastError(kErrorSuccess);
    return true;
  }
  impl->named = true;
  SharedEventInit init{manual_reset, initially_set};
  bool existed = false;
  if (!impl->block.Open(name, SharedBlock::Kind::kEvent, sizeof(SharedEventPayload), true, InitSharedEvent, &init,
                        &existed)) {
    return false;
  }
  impl_ = std::move(impl);
  SetLastError(existed ? kErrorAlreadyExists : kErrorSuccess);
  return true;
}

bool Event::Open(const String& name) {
  Close();
  if (name.IsEmpty()) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  auto impl = std::make_unique<Impl>();
  impl->named = true;
  if (!impl->block.Open(name, SharedBlock::Kind::kEvent, sizeof(SharedEventPayload), false, InitSharedEvent, nullptr,
                        nullptr)) {
    return false;
  }
  impl_ = std::move(impl);
  SetLastError(kErrorSuccess);
  return true;
}

void Event::Close() { impl_.reset(); }

bool Event::Set() {
  if (!impl_) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (impl_->named) {
    impl_->block.Lock();
    impl_->shared()->signalled = 1;
    impl_->block.Broadcast();
    impl_->block.Unlock();
    return true;
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signalled = true;
  if (impl_->manual) impl_->cv.notify_all();
  else impl_->cv.notify_one();
  for (MultiWaiter* w : impl_->waiters) WakeWord(&w->word, false);
  return true;
}

bool Event::Reset() {
  if (!impl_) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (impl_->named) {
    impl_->block.Lock();
    impl_->shared()->signalled = 0;
    impl_->block.Unlock();
    return true;
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signalled = false;
  return true;
}

uint32_t Event::Wait(uint32_t timeout_ms) {
  if (!impl_) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  Impl& e = *impl_;
  if (e.named) {
    int64_t deadline = DeadlineAfter(timeout_ms);
    e.block.Lock();
    bool set = e.shared()->signalled != 0;
    while (!set && timeout_ms != 0) {
      bool in_time = e.block.WaitUntil(deadline);
      set = e.shared()->signalled != 0;
      if (!in_time) break;
    }
    if (set && !e.shared()->manual) e.shared()->signalled = 0;
    e.block.Unlock();
    return set ? kWaitObject0 : kWaitTimeout;
  }
  std::unique_lock<std::mutex> lock(e.mutex);
  auto ready = [&] { return e.signalled; };
  bool set;
  if (timeout_ms == kInfinite) {
    e.cv.wait(lock, ready);
    set = true;
  } else {
    set = e.cv.wait_until(lock, SteadyDeadline(timeout_ms), ready);
  }
  if (set && !e.manual) e.signalled = false;
  return set ? kWaitObject0 : kWaitTimeout;
}

uint32_t WaitForAny(std::span<Event* const> events, uint32_t timeout_ms) {
  if (events.empty() || events.size() > kMaximumWaitObjects) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  for (Event* e : events) {
    if (!e || !e->IsValid()) {
      SetLastError(kErrorInvalidParameter);
      return kWaitFailed;
    }
  }
  if (events.size() == 1) return events[0]->Wait(timeout_ms);

  MultiWaiter waiter;
  for (Event* e : events) {
    Event::Impl* impl = e->impl();
    if (impl->named) continue;
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->waiters.push_back(&waiter);
  }
  // One word per named event (its block's) and the waiter's own for the
  // unnamed ones. Each is read before the states are looked at: a Set made
  // after that changes its word, so the sleep returns at once.
  std::vector<WaitWord> words;
  words.push_back({&waiter.word, 0, false});
  for (Event* e : events) {
    if (e->impl()->named) words.push_back({e->impl()->block.wake_word(), 0, true});
  }
  const int64_t deadline = DeadlineAfter(timeout_ms);
  bool together = words.size() > 1;
  int64_t poll = kFirstPollNs;
  uint32_t result = kWaitTimeout;
  for (;;) {
    for (WaitWord& w : words) w.seen = w.word->load(std::memory_order_acquire);
    bool found = false;
    for (size_t i = 0; i < events.size() && !found; ++i) {
      if (events[i]->impl()->TryTake()) {
        result = kWaitObject0 + static_cast<uint32_t>(i);
        found = true;
      }
    }
    if (found) break;
    const int64_t now = MonotonicNanoseconds();
    if (deadline >= 0 && now >= deadline) break;
    if (together && WaitForWords(words, deadline) != ENOSYS) continue;
    together = false;
    // Only the waiter's word: named events, set from other processes,
    // are looked at again after each poll.
    int64_t until = deadline;
    if (words.size() > 1) {
      until = deadline >= 0 ? std::min(deadline, now + poll) : now + poll;
      poll = std::min(poll * 2, kLongestPollNs);
    }
    WaitForWords(std::span<const WaitWord>(words.data(), 1), until);
  }
  for (Event* e : events) {
    Event::Impl* impl = e->impl();
    if (impl->named) continue;
    std::lock_guard<std::mutex> lock(impl->mutex);
    auto& list = impl->waiters;
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
  return result;
}

uint32_t WaitForAny(std::initializer_list<Event*> events, uint32_t timeout_ms) {
  return WaitForAny(std::span<Event* const>(events.begin(), events.size()), timeout_ms);
}

String ProcessObjectName(const String& name, uint32_t process_id) {
  return String::Format(u"%s %u", name, process_id != 0 ? process_id : GetCurrentProcessId());
}

}  // namespace ov
