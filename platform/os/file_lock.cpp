#include "platform/os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/os/native_path.h"
#include "platform/os/os_error.h"

namespace ov {
namespace {

std::atomic<void (*)(const String&)> g_opened_hook{nullptr};

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Locks fd without waiting; false with the last error set.
bool LockNow(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return Fail(errno == EWOULDBLOCK ? kErrorLockViolation : ErrorFromErrno(errno));
  }
  return true;
}

// Whether path still names the file open at fd: another process may have
// deleted (or replaced) an abandoned-looking file between the open and the
// lock.
bool StillNamed(int fd, const std::string& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the open file drops its lock.
  ::close(fd_);
  fd_ = -1;
}

bool FileLock::Create(const String& path) {
  Release();
  std::string native;
  if (!NativePath(path, &native)) return Fail(kErrorInvalidName);
  // A render deleting this file as abandoned between our open and our lock
  // leaves us a lock on a file without a name: open again.
  constexpr int kAttempts = 8;
  for (int i = 0; i < kAttempts; ++i) {
    const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // With O_CREAT only a folder of the path can be missing.
    if (fd < 0) return Fail(errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno));
    if (auto* hook = g_opened_hook.load(std::memory_order_acquire)) hook(path);
    if (!LockNow(fd)) {
      const uint32_t error = GetLastError();
      ::close(fd);
      // Held: by a render taking it for abandoned (it is about to go), or
      // by a writer elsewhere of the same name, which keeps it.
      if (error == kErrorLockViolation) continue;
      return Fail(error);
    }
    if (StillNamed(fd, native)) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
  }
  return Fail(kErrorLockViolation);
}

bool FileLock::TakeExisting(const String& path) {
  Release();
  std::string native;
  if (!NativePath(path, &native)) return Fail(kErrorInvalidName);
  // Read access is enough for a lock, and opens a read-only file too.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(kErrorBadFileType);
  }
  if (!LockNow(fd)) {
    const uint32_t error = GetLastError();
    ::close(fd);
    return Fail(error);
  }
  if (!StillNamed(fd, native)) {
    ::close(fd);
    return Fail(kErrorFileNotFound);
  }
  fd_ = fd;
  return true;
}

void SetFileLockOpenedHookForTesting(void (*hook)(const String& path)) {
  g_opened_hook.store(hook, std::memory_order_release);
}

bool DeleteIfAbandoned(const String& path) {
  FileLock lock;
  if (!lock.TakeExisting(path)) return false;
  std::string native;
  NativePath(path, &native);
  // Deleted while locked, so that its writer (had it just begun) sees the
  // name gone rather than its file.
  return ::unlink(native.c_str()) == 0;
}

}  // namespace ov
