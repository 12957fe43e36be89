#pragma once
// The process's file-size limit lowered for one test and put back when the
// object goes. A write past it fails (EFBIG) instead of raising SIGXFSZ
// through the program's own call at the start of every run
// (ov::FailWritesPastFileSizeLimit), not a signal setting of the test's.
// ctest runs each test in a process of its own, so no other test shares it.

#include <sys/resource.h>

#include <cstdint>

#include "platform/os/process.h"

namespace ovtest {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(uint64_t bytes) {
    ov::FailWritesPastFileSizeLimit();
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

}  // namespace ovtest
