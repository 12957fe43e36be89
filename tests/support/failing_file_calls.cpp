#include "tests/support/failing_file_calls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace {

using ovtest::FailingFileCall;

std::atomic<bool> g_armed{false};
std::atomic<int> g_failures{0};
std::mutex g_lock;  // the two below
std::string g_suffix;
FailingFileCall g_call = FailingFileCall::kWrite;

// Whether `call` on fd is to fail: armed for it, and fd's file ends in the
// suffix.
bool Fails(int fd, FailingFileCall call) {
  if (!g_armed.load()) return false;
  char link[48];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n <= 0) return false;
  const std::string_view path(target, static_cast<size_t>(n));
  std::lock_guard<std::mutex> hold(g_lock);
  return g_armed.load() && call == g_call && path.size() >= g_suffix.size() &&
         path.substr(path.size() - g_suffix.size()) == g_suffix;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t bytes) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (Fails(fd, FailingFileCall::kWrite)) {
    ++g_failures;
    errno = EIO;
    return -1;
  }
  return next(fd, data, bytes);
}

// The writers that keep their own position write with pwrite.
extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t bytes, off_t at) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (Fails(fd, FailingFileCall::kWrite)) {
    ++g_failures;
    errno = EIO;
    return -1;
  }
  return next(fd, data, bytes, at);
}

extern "C" __attribute__((visibility("default"))) int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  if (Fails(fd, FailingFileCall::kClose)) {
    next(fd);
    ++g_failures;
    errno = EIO;
    return -1;
  }
  return next(fd);
}

namespace ovtest {

ScopedFailingFileCalls::ScopedFailingFileCalls(const std::string& path_suffix, FailingFileCall call) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_suffix = path_suffix;
  g_call = call;
  g_failures = 0;
  g_armed = true;
}

ScopedFailingFileCalls::~ScopedFailingFileCalls() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_armed = false;
}

int ScopedFailingFileCalls::failures() const { return g_failures.load(); }

}  // namespace ovtest
