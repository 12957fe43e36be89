#include "platform/os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/os/file.h"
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

bool FileLock::Create(const HeldFolder& folder, const String& name) {
  Release();
  std::string native;
  if (!folder.IsOpen()) return Fail(kErrorInvalidHandle);
  if (!NativePath(name, &native)) return Fail(kErrorInvalidName);
  // A render deleting this file as abandoned between our open and our lock
  // leaves us a lock on a file without a name: made again.
  constexpr int kAttempts = 8;
  for (int i = 0; i < kAttempts; ++i) {
    // Made new, never through a link planted at the name, never over a FIFO
    // or anything else already there.
    const int fd =
        ::openat(folder.descriptor(), native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) return Fail(kErrorFileExists);
      // With O_CREAT only the folder itself can be missing.
      return Fail(errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno));
    }
    if (auto* hook = g_opened_hook.load(std::memory_order_acquire)) hook(JoinPath(folder.path(), name));
    if (!LockNow(fd)) {
      const uint32_t error = GetLastError();
      ::close(fd);
      // Held: by a render taking it for abandoned, which is about to delete
      // it; made again once the name is free.
      if (error == kErrorLockViolation) continue;
      return Fail(error);
    }
    fd_ = fd;
    if (IsNamed(folder, name)) return true;
    fd_ = -1;
    ::close(fd);
  }
  return Fail(kErrorLockViolation);
}

bool FileLock::IsNamed(const HeldFolder& folder, const String& name) const {
  std::string native;
  struct stat held, named;
  return fd_ >= 0 && folder.IsOpen() && NativePath(name, &native) && ::fstat(fd_, &held) == 0 &&
         ::fstatat(folder.descriptor(), native.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool FileLock::GetSize(uint64_t* size) const {
  struct stat st;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (::fstat(fd_, &st) != 0) return Fail(ErrorFromErrno(errno));
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileLock::TakeExisting(const String& path) {
  Release();
  std::string native;
  if (!NativePath(path, &native)) return Fail(kErrorInvalidName);
  // Only a regular file is opened: a FIFO, a device or a link at the name
  // is left as it is, unopened.
  struct stat named;
  if (::lstat(native.c_str(), &named) != 0) return Fail(ErrorFromErrno(errno));
  if (!S_ISREG(named.st_mode)) return Fail(kErrorBadFileType);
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

HeldFolder::~HeldFolder() { Close(); }

void HeldFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = String();
}

bool HeldFolder::Open(const String& folder) {
  Close();
  std::string native = ".";
  if (!folder.IsEmpty() && !NativePath(folder, &native)) return false;
  // A path descriptor: enough to make, rename and remove names in it, and
  // it takes a folder that may be searched but not read.
  const int fd = ::open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno));
  fd_ = fd;
  path_ = folder;
  return true;
}

bool HeldFolder::IsRegularFileOrNothing(const String& name) const {
  std::string native;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (!NativePath(name, &native)) return false;
  struct stat st;
  if (::fstatat(fd_, native.c_str(), &st, 0) == 0) return S_ISREG(st.st_mode) ? true : Fail(kErrorBadFileType);
  if (errno == ELOOP) return Fail(kErrorLinkLoop);
  return true;
}

bool HeldFolder::Replace(const String& from, const String& to) const {
  std::string a, b;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (!NativePath(from, &a) || !NativePath(to, &b)) return false;
  struct stat dst;
  if (::fstatat(fd_, b.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(dst.st_mode) || (S_ISREG(dst.st_mode) && !(dst.st_mode & S_IWUSR)))) {
    return Fail(kErrorAccessDenied);
  }
  if (::renameat(fd_, a.c_str(), fd_, b.c_str()) != 0) return Fail(ErrorFromErrno(errno));
  return true;
}

bool HeldFolder::Delete(const String& name) const {
  std::string native;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (!NativePath(name, &native)) return false;
  if (::unlinkat(fd_, native.c_str(), 0) != 0) return Fail(ErrorFromErrno(errno));
  return true;
}

}  // namespace ov
