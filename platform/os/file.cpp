/*
 * Emulates the platform's file API on POSIX calls, reporting each failure through SetLastError
 * with the platform's codes translated from errno. File wraps one descriptor and registers it in a
 * process-wide table keyed by (device, inode) under g_open_mutex: Open checks every entry for the
 * same file against the new access and share flags before opening, Close removes the entry, and a
 * move repoints it at the new object. DeleteFile, MoveFile and ReplaceFile consult the same table,
 * so sharing rules hold only among this process's own handles. FileFinder lists one folder with
 * readdir and a wildcard, and the path helpers build copies, moves and atomic writes out of these
 * pieces.
 */
#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/native_path.h"
#include "platform/os/os_error.h"

namespace ov {

namespace {

// Sharing is enforced among the files this process has open, as the
// platform enforces it among all handles. Key: (device, inode).
struct OpenEntry {
  // The File that owns the entry; Close and the move assignment find their own entry by comparing
  // this pointer.
  const File* file;
  // The access flags given at open, which every later opener's share flags must allow.
  uint32_t access;
  uint32_t share;
};

// Guards the table. Open holds it across the whole check, the open() and the registration, and
// Close and the move assignment take it to edit entries.
std::mutex g_open_mutex;
std::map<std::pair<uint64_t, uint64_t>, std::vector<OpenEntry>>& OpenFiles() {
  // Allocated once and never freed, so the table stays usable while other static objects are
  // destroyed and close their files.
  static auto* files = new std::map<std::pair<uint64_t, uint64_t>, std::vector<OpenEntry>>();
  return *files;
}

// Sets the last error and returns false, so that callers can fail with one statement.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

bool IsFolder(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing slashes are dropped first: "/a/b/" gives "/a", "/a" gives "/", and a bare name such as
// "a" gives ".".
std::string ParentOf(const std::string& native) {
  std::string p = native;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// The error for a path that is not there: 2 when its folder exists, else 3.
uint32_t MissingError(const std::string& native) {
  return IsFolder(ParentOf(native)) ? kErrorFileNotFound : kErrorPathNotFound;
}

// Error for a failed call on path with errno e.
uint32_t PathError(const std::string& native, int e) {
  if (e == ENOENT) return MissingError(native);
  if (e == ENOTDIR) return kErrorNotAFolder;
  return ErrorFromErrno(e);
}

// Only the owner's write bit counts, and a folder is never read-only.
bool IsReadOnly(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

// Counts 100-nanosecond ticks from 1601. For example, the Unix epoch (0 s, 0 ns) gives 11644473600
// * 10^7 = 116444736000000000, and a time before 1601 is clamped to 0.
FileTime ToFileTime(int64_t seconds, int64_t nanoseconds) {
  // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
  int64_t ticks = (seconds + 11644473600LL) * 10000000LL + nanoseconds / 100;
  return ticks < 0 ? 0 : static_cast<FileTime>(ticks);
}

// The status-change time stands in for creation unless statx reports a birth time. The dirfd, name
// and flags arguments let one helper serve a path (AT_FDCWD) or an open descriptor ("" with
// AT_EMPTY_PATH).
void TimesOf(int dirfd, const char* name, int flags, const struct stat& st, FileTime* creation, FileTime* last_write) {
  *last_write = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  *creation = ToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  struct statx sx;
  if (::statx(dirfd, name, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    *creation = ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  }
}

// Hidden comes from the last path component starting with a dot, so "/x/.cache" is hidden while
// "." and ".." are not. A result with no bits becomes kAttributeNormal.
uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttributeDirectory;
  if (IsReadOnly(st)) a |= kAttributeReadOnly;
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!base.empty() && base[0] == '.' && base != "." && base != "..") a |= kAttributeHidden;
  return a == 0 ? kAttributeNormal : a;
}

// True when a file of this (device, inode) is open here without kShareDelete.
bool OpenWithoutDeleteSharing(const struct stat& st) {
  std::lock_guard<std::mutex> lock(g_open_mutex);
  auto it = OpenFiles().find({st.st_dev, st.st_ino});
  if (it == OpenFiles().end()) return false;
  for (const OpenEntry& e : it->second) {
    if ((e.share & kShareDelete) == 0) return true;
  }
  return false;
}

}  // namespace

// An empty path fails as not found. A NUL inside the converted path fails as an invalid name,
// because the C calls would cut the path at it.
bool NativePath(const String& path, std::string* native) {
  if (path.IsEmpty()) return Fail(kErrorPathNotFound);
  if (!ToNativePath(path, native)) return Fail(kErrorInvalidName);
  if (native->find('\0') != std::string::npos) return Fail(kErrorInvalidName);
  return true;
}

// ---- File ----

File::~File() { Close(); }

// Reuses the move assignment, so the table entry is repointed in one place only.
File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    // Taken after Close, which locks the same mutex itself, and held while the entry is repointed,
    // so no thread sees an entry naming the moved-from object.
    std::lock_guard<std::mutex> lock(g_open_mutex);
    fd_ = other.fd_;
    access_ = other.access_;
    share_ = other.share_;
    device_ = other.device_;
    inode_ = other.inode_;
    own_position_ = other.own_position_;
    // Leaves the source with no descriptor, so its destructor's Close neither closes the
    // descriptor nor touches the entry.
    other.fd_ = -1;
    if (fd_ >= 0) {
      for (OpenEntry& e : OpenFiles()[{device_, inode_}]) {
        if (e.file == &other) e.file = this;
      }
    }
  }
  return *this;
}

void File::Close() {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    auto it = OpenFiles().find({device_, inode_});
    if (it != OpenFiles().end()) {
      auto& list = it->second;
      // Removes only this File's entry, so other Files on the same inode keep theirs. An emptied
      // list is erased so the map does not keep keys of closed files.
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].file == this) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      if (list.empty()) OpenFiles().erase(it);
    }
  }
  ::close(fd_);
  fd_ = -1;
  // A negative value means reads and writes use the descriptor's own offset.
  own_position_ = -1;
}

// Works on a duplicate, so the caller keeps its descriptor. A duplicate shares the file offset
// with the original, so own_position_ starts at 0 and Read and Write use pread and pwrite, leaving
// the shared offset untouched.
bool File::OpenDuplicate(int descriptor, uint32_t access, uint32_t share) {
  Close();
  struct stat st;
  if (descriptor < 0 || ::fstat(descriptor, &st) != 0) return Fail(kErrorInvalidHandle);
  // Only regular files are taken; any other type fails with kErrorBadFileType.
  if (!S_ISREG(st.st_mode)) return Fail(kErrorBadFileType);
  std::lock_guard<std::mutex> lock(g_open_mutex);
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  fd_ = fd;
  access_ = access;
  share_ = share;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  own_position_ = 0;
  OpenFiles()[{device_, inode_}].push_back({this, access, share});
  SetLastError(kErrorSuccess);
  return true;
}

bool File::Open(const String& path, uint32_t access, uint32_t share, CreateMode mode) {
  Close();
  std::string native;
  if (!NativePath(path, &native)) return false;
  bool want_write = (access & kGenericWrite) != 0;
  bool want_read = (access & kGenericRead) != 0;
  // Truncating needs write access in the request, as on the platform.
  if (mode == CreateMode::kTruncateExisting && !want_write) return Fail(kErrorInvalidParameter);

  // The whole check-and-open runs under the table's lock so that two threads
  // opening the same file see each other's sharing.
  std::lock_guard<std::mutex> lock(g_open_mutex);
  struct stat st;
  bool exists = ::stat(native.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail(PathError(native, errno));
  // stat follows links, so a link to a folder is also refused with access denied.
  if (exists && S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
  switch (mode) {
    case CreateMode::kCreateNew:
      if (exists) return Fail(kErrorFileExists);
      break;
    case CreateMode::kOpenExisting:
    case CreateMode::kTruncateExisting:
      if (!exists) return Fail(MissingError(native));
      break;
    case CreateMode::kCreateAlways:
    case CreateMode::kOpenAlways:
      break;
    default:
      return Fail(kErrorInvalidParameter);
  }
  // A read-only file refuses any write access and any mode that empties it. For example,
  // kOpenAlways with read access alone still opens it.
  if (exists && IsReadOnly(st) &&
      (want_write || mode == CreateMode::kCreateAlways || mode == CreateMode::kTruncateExisting)) {
    return Fail(kErrorAccessDenied);
  }
  if (exists) {
    auto it = OpenFiles().find({st.st_dev, st.st_ino});
    if (it != OpenFiles().end()) {
      for (const OpenEntry& e : it->second) {
        // The check runs both ways: the new request must fit each holder's share flags, and each
        // holder's access must fit the new share flags. For example, a holder with share
        // kShareRead refuses a new writer, and a new opener with share kShareNone is refused while
        // anyone reads.
        bool refused = (want_read && !(e.share & kShareRead)) || (want_write && !(e.share & kShareWrite)) ||
                       ((e.access & kGenericRead) && !(share & kShareRead)) ||
                       ((e.access & kGenericWrite) && !(share & kShareWrite));
        if (refused) return Fail(kErrorSharingViolation);
      }
    }
  }

  int flags = O_CLOEXEC;
  if (want_read && want_write) flags |= O_RDWR;
  else if (want_write) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  switch (mode) {
    case CreateMode::kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case CreateMode::kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case CreateMode::kOpenAlways: flags |= O_CREAT; break;
    case CreateMode::kTruncateExisting: flags |= O_TRUNC; break;
    case CreateMode::kOpenExisting: break;
  }
  // O_TRUNC needs write access; a read-only create-always still empties the file.
  if ((flags & O_TRUNC) && !want_write) flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
  // An existing file is opened without blocking and must be a regular file:
  // open() of a FIFO without a writer (or reader) waits for its peer, and it
  // would wait here with the table's lock held, stopping every open and close
  // of the process. A device or socket would feed the readers endless or
  // unseekable data. Creating an output file is unchanged.
  bool existing_only = mode == CreateMode::kOpenExisting || mode == CreateMode::kTruncateExisting ||
                       (mode == CreateMode::kOpenAlways && exists);
  if (existing_only) flags |= O_NONBLOCK;
  // Files are created with mode 0666, which the process umask narrows.
  int fd = ::open(native.c_str(), flags, 0666);
  if (fd < 0) {
    // Another process can create the file between the stat above and this open, so O_EXCL reports
    // it here.
    if (errno == EEXIST) return Fail(kErrorFileExists);
    // A FIFO opened for writing without a reader.
    if (existing_only && errno == ENXIO) return Fail(kErrorBadFileType);
    return Fail(PathError(native, errno));
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    int e = errno;
    ::close(fd);
    return Fail(ErrorFromErrno(e));
  }
  // The non-blocking flag was only for the open itself. Once the file is known to be regular it is
  // cleared, so later reads behave normally.
  if (existing_only) {
    if (!S_ISREG(opened.st_mode)) {
      ::close(fd);
      return Fail(S_ISDIR(opened.st_mode) ? kErrorAccessDenied : kErrorBadFileType);
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      int e = errno;
      ::close(fd);
      return Fail(ErrorFromErrno(e));
    }
  }
  fd_ = fd;
  access_ = access;
  share_ = share;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  // Registered only after every check and call has succeeded, so a failed Open leaves no entry
  // behind.
  OpenFiles()[{device_, inode_}].push_back({this, access, share});
  // As on the platform, success on a file that already existed still sets kErrorAlreadyExists for
  // the create-always and open-always modes.
  bool reported_existing = exists && (mode == CreateMode::kCreateAlways || mode == CreateMode::kOpenAlways);
  SetLastError(reported_existing ? kErrorAlreadyExists : kErrorSuccess);
  return true;
}

// Loops until count bytes are read or end of file is reached, retrying on EINTR. Reaching the end
// early returns true with got below count; an error returns false with got holding the bytes read
// so far.
bool File::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (got) *got = 0;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (!(access_ & kGenericRead)) return Fail(kErrorAccessDenied);
  uint32_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = own_position_ < 0 ? ::read(fd_, p + done, count - done)
                                  : ::pread(fd_, p + done, count - done, static_cast<off_t>(own_position_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got) *got = done;
      return Fail(ErrorFromErrno(errno));
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (own_position_ >= 0) own_position_ += done;
  if (got) *got = done;
  return true;
}

// Loops until every byte is written, retrying on EINTR. On an error, own_position_ still advances
// by the bytes written, and written reports them.
bool File::Write(const void* data, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (!(access_ & kGenericWrite)) return Fail(kErrorAccessDenied);
  uint32_t done = 0;
  const auto* p = static_cast<const uint8_t*>(data);
  while (done < count) {
    ssize_t n = own_position_ < 0 ? ::write(fd_, p + done, count - done)
                                  : ::pwrite(fd_, p + done, count - done, static_cast<off_t>(own_position_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (own_position_ >= 0) own_position_ += done;
      if (written) *written = done;
      return Fail(ErrorFromErrno(errno));
    }
    done += static_cast<uint32_t>(n);
  }
  if (own_position_ >= 0) own_position_ += done;
  if (written) *written = done;
  return true;
}

// kBegin counts from 0, kCurrent from the private or descriptor position, and kEnd from the size
// fstat gives. Positions past the end are allowed. With a private position only the stored value
// changes and the descriptor is not moved.
bool File::Seek(int64_t offset, SeekFrom from, uint64_t* new_position) {
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  int64_t base = 0;
  if (from == SeekFrom::kCurrent) {
    base = own_position_ >= 0 ? own_position_ : ::lseek(fd_, 0, SEEK_CUR);
  } else if (from == SeekFrom::kEnd) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Fail(ErrorFromErrno(errno));
    base = st.st_size;
  }
  if (base < 0) return Fail(ErrorFromErrno(errno));
  // Refuses results below zero and sums that would overflow. For example, base 10 with offset -11
  // fails with kErrorNegativeSeek.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return Fail(kErrorNegativeSeek);
  if (own_position_ >= 0) {
    own_position_ = base + offset;
    if (new_position) *new_position = static_cast<uint64_t>(own_position_);
    return true;
  }
  off_t result = ::lseek(fd_, static_cast<off_t>(base + offset), SEEK_SET);
  if (result < 0) return Fail(ErrorFromErrno(errno));
  if (new_position) *new_position = static_cast<uint64_t>(result);
  return true;
}

uint64_t File::Position() const {
  if (fd_ < 0) return 0;
  if (own_position_ >= 0) return static_cast<uint64_t>(own_position_);
  off_t p = ::lseek(fd_, 0, SEEK_CUR);
  return p < 0 ? 0 : static_cast<uint64_t>(p);
}

// The size is zeroed first, so a caller that ignores the result sees 0 on failure.
bool File::GetSize(uint64_t* size) const {
  *size = 0;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Fail(ErrorFromErrno(errno));
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Cuts or extends the file to the current position.
bool File::SetEndOfFile() {
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (!(access_ & kGenericWrite)) return Fail(kErrorAccessDenied);
  off_t p = own_position_ >= 0 ? static_cast<off_t>(own_position_) : ::lseek(fd_, 0, SEEK_CUR);
  if (p < 0 || ::ftruncate(fd_, p) != 0) return Fail(ErrorFromErrno(errno));
  return true;
}

bool File::Flush() {
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  // EINVAL means the descriptor cannot be synced, and this counts as success.
  if (::fsync(fd_) != 0 && errno != EINVAL) return Fail(ErrorFromErrno(errno));
  return true;
}

bool File::GetTimes(FileTime* creation, FileTime* last_write) const {
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Fail(ErrorFromErrno(errno));
  FileTime c, w;
  TimesOf(fd_, "", AT_EMPTY_PATH, st, &c, &w);
  if (creation) *creation = c;
  if (last_write) *last_write = w;
  return true;
}

// ---- Enumeration ----

FileFinder::~FileFinder() { Close(); }

void FileFinder::Close() {
  if (dir_) ::closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

bool FileFinder::First(const String& path_pattern, FindData* found) {
  Close();
  int slash = path_pattern.ReverseFind(u'/');
  folder_ = slash < 0 ? String(u".") : (slash == 0 ? String(u"/") : path_pattern.Left(slash));
  pattern_ = path_pattern.Mid(slash + 1);
  std::string native;
  if (!NativePath(folder_, &native)) return false;
  DIR* dir = ::opendir(native.c_str());
  if (!dir) {
    int e = errno;
    return Fail(e == ENOENT || e == ENOTDIR ? kErrorPathNotFound : ErrorFromErrno(e));
  }
  dir_ = dir;
  // The first match comes from Next, so First and Next apply the same filters.
  if (Next(found)) return true;
  // Nothing matched: the platform reports a missing file here, not the end.
  if (GetLastError() == kErrorNoMoreFiles) SetLastError(kErrorFileNotFound);
  Close();
  return false;
}

bool FileFinder::Next(FindData* found) {
  if (!dir_) return Fail(kErrorNoMoreFiles);
  DIR* dir = static_cast<DIR*>(dir_);
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells the two apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) return Fail(errno ? ErrorFromErrno(errno) : kErrorNoMoreFiles);
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    String wide = FromNativePath(name);
    if (!WildcardMatch(pattern_.View(), wide.View())) continue;
    // One statx gives what the entry points at, birth time included (a
    // tree walk makes this call for every file). An entry removed since it
    // was listed is skipped.
    struct statx sx;
    // Flags 0 follow links, so the attributes describe the target. A dangling link fails this call
    // and is skipped like a removed entry.
    if (::statx(::dirfd(dir), entry->d_name, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) continue;
    struct stat st = {};
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    found->name = wide;
    found->attributes = AttributesOf(st, name);
    // The entry itself is a link: the folder's own type when it gives one,
    // else fstatat without following.
    bool link = entry->d_type == DT_LNK;
    struct stat own;
    if (entry->d_type == DT_UNKNOWN) {
      link = ::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    if (link) found->attributes |= kAttributeLink;
    found->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    found->last_write = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    found->creation = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                   : ToFileTime(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    return true;
  }
}

// Returns an empty list when the folder cannot be opened or nothing matches, and stops at the
// first failing Next.
std::vector<FindData> ListFolder(const String& folder, const String& pattern) {
  std::vector<FindData> result;
  FileFinder finder;
  FindData data;
  if (!finder.First(JoinPath(folder, pattern), &data)) return result;
  do {
    result.push_back(data);
  } while (finder.Next(&data));
  return result;
}

// ---- Paths ----

namespace {

// stat() of path; false (and the last error) when it fails.
bool StatPath(const String& path, std::string* native, struct stat* st) {
  if (!NativePath(path, native)) return false;
  if (::stat(native->c_str(), st) != 0) {
    SetLastError(PathError(*native, errno));
    return false;
  }
  return true;
}

}  // namespace

uint32_t GetFileAttributes(const String& path) {
  std::string native;
  struct stat st;
  if (!StatPath(path, &native, &st)) return kInvalidAttributes;
  // Hidden is judged from the native name's last component.
  return AttributesOf(st, native);
}

bool SetFileAttributes(const String& path, uint32_t attributes) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return Fail(PathError(native, errno));
  // Succeeds without change for a folder.
  if (S_ISDIR(st.st_mode)) return true;  // folders carry no read-only bit here
  mode_t mode = st.st_mode & 07777;
  // Read-only clears all three write bits, while clearing it restores only the owner's: 0644
  // becomes 0444 and then 0644 again.
  if (attributes & kAttributeReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else mode |= S_IWUSR;
  if (::chmod(native.c_str(), mode) != 0) return Fail(ErrorFromErrno(errno));
  return true;
}

bool GetFileInfo(const String& path, FindData* info) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return Fail(PathError(native, errno));
  // The name comes from the given path, even when stat followed a link elsewhere.
  info->name = FileNameOf(path);
  info->attributes = AttributesOf(st, native);
  info->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  TimesOf(AT_FDCWD, native.c_str(), 0, st, &info->creation, &info->last_write);
  return true;
}

bool DeleteFile(const String& path) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  struct stat st;
  // lstat makes a link itself the thing deleted. The read-only test is skipped for links, whose
  // own mode bits are not those of their target.
  if (::lstat(native.c_str(), &st) != 0) return Fail(PathError(native, errno));
  if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
  if (!S_ISLNK(st.st_mode) && IsReadOnly(st)) return Fail(kErrorAccessDenied);
  if (OpenWithoutDeleteSharing(st)) return Fail(kErrorSharingViolation);
  if (::unlink(native.c_str()) != 0) return Fail(PathError(native, errno));
  return true;
}

bool CopyFile(const String& from, const String& to, bool fail_if_exists) {
  File in;
  if (!in.Open(from, kGenericRead, kShareRead, CreateMode::kOpenExisting)) return false;
  // Read before copying, so the read-only bit is applied only after the data is in; a destination
  // made read-only first could not be written.
  uint32_t attributes = GetFileAttributes(from);
  File out;
  if (!out.Open(to, kGenericWrite, kShareNone, fail_if_exists ? CreateMode::kCreateNew : CreateMode::kCreateAlways)) {
    return false;
  }
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    uint32_t got = 0;
    if (!in.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got)) return false;
    if (got == 0) break;
    if (!out.Write(buffer.data(), got, nullptr)) return false;
  }
  out.Close();
  // Only the read-only bit is carried over; the others are left as created.
  if (attributes != kInvalidAttributes && (attributes & kAttributeReadOnly)) SetFileAttributes(to, attributes);
  SetLastError(kErrorSuccess);
  return true;
}

bool MoveFile(const String& from, const String& to) {
  std::string a, b;
  if (!NativePath(from, &a) || !NativePath(to, &b)) return false;
  struct stat st;
  if (::lstat(a.c_str(), &st) != 0) return Fail(PathError(a, errno));
  if (OpenWithoutDeleteSharing(st)) return Fail(kErrorSharingViolation);
  // RENAME_NOREPLACE refuses an existing destination in the same atomic step as the rename.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  int e = errno;
  if (e == EEXIST) return Fail(kErrorAlreadyExists);
  // Without that flag, the destination is checked and then renamed, which leaves a gap in which
  // another process can create it.
  if (e == EINVAL || e == ENOSYS) {
    // File systems without the no-replace rename: check, then rename.
    struct stat dst;
    if (::lstat(b.c_str(), &dst) == 0) return Fail(kErrorAlreadyExists);
    if (::rename(a.c_str(), b.c_str()) == 0) return true;
    e = errno;
  }
  // Only regular files are copied across volumes; folders and links fall through to the error.
  if (e == EXDEV && S_ISREG(st.st_mode)) {
    // Another volume: copy, then delete the source (as the platform does).
    if (!CopyFile(from, to, true)) return false;
    // The read-only bit is cleared first, because DeleteFile refuses read-only files. If the
    // delete fails, the copy stays at the destination.
    if (!SetFileAttributes(from, 0) || !DeleteFile(from)) return false;
    return true;
  }
  if (e == ENOENT) return Fail(MissingError(b));
  return Fail(ErrorFromErrno(e));
}

bool ReplaceFile(const String& from, const String& to) {
  std::string a, b;
  if (!NativePath(from, &a) || !NativePath(to, &b)) return false;
  struct stat dst;
  if (::stat(b.c_str(), &dst) == 0) {
    if (S_ISDIR(dst.st_mode) || IsReadOnly(dst)) return Fail(kErrorAccessDenied);
    if (OpenWithoutDeleteSharing(dst)) return Fail(kErrorSharingViolation);
  }
  // rename overwrites the destination. A missing source is reported against the source path; every
  // other error is reported against the destination.
  if (::rename(a.c_str(), b.c_str()) != 0) return Fail(PathError(errno == ENOENT ? a : b, errno));
  return true;
}

// Follows a chain of links and resolves each relative target against the link's own folder: "/d/l"
// pointing to "x" gives "/d/x". Returns path unchanged when it is not a link, when a link cannot
// be read, or after 40 hops.
String LinkTarget(const String& path) {
  std::string native;
  if (!NativePath(path, &native)) return path;
  // The kernel's own bound on the links it follows in one lookup.
  constexpr int kMaxLinks = 40;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return hops == 0 ? path : FromNativePath(native);
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(native.c_str(), target.data(), target.size());
    // A result that fills the whole buffer may be cut short, so it is treated like a failure.
    if (n <= 0 || size_t(n) >= target.size()) return path;
    target.resize(size_t(n));
    if (target[0] != '/') {
      const size_t slash = native.rfind('/');
      target = slash == std::string::npos ? target : native.substr(0, slash + 1) + target;
    }
    native = std::move(target);
  }
  return path;
}

uint32_t NameLengthLimit(const String& folder) {
  constexpr uint32_t kUsualLimit = 255;
  // The working folder when none is named.
  std::string native(1, '.');
  if (!folder.IsEmpty() && !NativePath(folder, &native)) return kUsualLimit;
  const long limit = ::pathconf(native.c_str(), _PC_NAME_MAX);
  // Falls back to 255 when pathconf gives no usable limit.
  return limit > 0 && limit < long(UINT32_MAX) ? uint32_t(limit) : kUsualLimit;
}

// PATH_MAX counts the terminating NUL.
uint32_t PathLengthLimit() { return PATH_MAX - 1; }

bool CreateFolder(const String& path) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  if (::mkdir(native.c_str(), 0777) == 0) return true;
  int e = errno;
  if (e == EEXIST) return Fail(kErrorAlreadyExists);
  if (e == ENOENT) return Fail(kErrorPathNotFound);
  if (e == ENOTDIR) return Fail(kErrorNotAFolder);
  return Fail(ErrorFromErrno(e));
}

bool CreateFolderTree(const String& path) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  // Creates each prefix that ends before a slash, then the whole path: "/a/b/c" tries "/a", then
  // "/a/b", then "/a/b/c". Starting each search one past the last slash skips a leading slash.
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = native.find('/', pos + 1);
    std::string part = native.substr(0, pos);
    if (part.empty() || IsFolder(part)) continue;
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return Fail(PathError(part, errno));
  }
  // EEXIST was ignored above, so this catches a file standing where a folder should be.
  if (!IsFolder(native)) return Fail(kErrorAlreadyExists);  // a file stands in the way
  return true;
}

bool RemoveFolder(const String& path) {
  std::string native;
  if (!NativePath(path, &native)) return false;
  if (::rmdir(native.c_str()) == 0) return true;
  int e = errno;
  // POSIX allows either errno for a folder that is not empty.
  if (e == ENOTEMPTY || e == EEXIST) return Fail(kErrorDirNotEmpty);
  return Fail(PathError(native, e));
}

// ---- Helpers ----

String JoinPath(const String& a, const String& b) {
  // An empty side yields the other. Otherwise slashes at the join collapse to one: "a/" and "/b"
  // give "a/b", and "/" and "x" give "/x".
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  String head = a;
  while (head.Length() > 1 && head.At(head.Length() - 1) == u'/') head = head.Left(head.Length() - 1);
  int skip = 0;
  while (skip < b.Length() && b.At(skip) == u'/') ++skip;
  if (head == u"/") return head + b.Mid(skip);
  return head + u"/" + b.Mid(skip);
}

// Keeps the trailing slash: "/a/b.txt" gives "/a/", and a path with no slash gives an empty
// string.
String FolderOf(const String& path) {
  int slash = path.ReverseFind(u'/');
  return slash < 0 ? String() : path.Left(slash + 1);
}

// Without a slash, ReverseFind's negative result makes Mid start at 0, so the whole path is
// returned.
String FileNameOf(const String& path) { return path.Mid(path.ReverseFind(u'/') + 1); }

bool FileExists(const String& path) {
  uint32_t a = GetFileAttributes(path);
  return a != kInvalidAttributes && !(a & kAttributeDirectory);
}

bool IsRegularFile(const String& path) {
  std::string native;
  struct stat st;
  return StatPath(path, &native, &st) && S_ISREG(st.st_mode);
}

bool IsRegularFileOrNothing(const String& path) {
  std::string native;
  struct stat st;
  // An existing path that is not a regular file fails with kErrorBadFileType.
  if (StatPath(path, &native, &st)) return S_ISREG(st.st_mode) ? true : Fail(kErrorBadFileType);
  // A missing file, or a path the write itself will refuse in its own words;
  // links that loop, and a path or a link's end the system takes for too
  // long, are refused here.
  return GetLastError() != kErrorLinkLoop && GetLastError() != kErrorFilenameTooLong;
}

bool SameFile(const String& a, const String& b) {
  std::string native;
  struct stat sa, sb;
  // native is only scratch space here and is simply overwritten by the second call.
  return StatPath(a, &native, &sa) && StatPath(b, &native, &sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool FolderExists(const String& path) {
  uint32_t a = GetFileAttributes(path);
  return a != kInvalidAttributes && (a & kAttributeDirectory);
}

// max_bytes bounds the allocation before anything is read. Reads go in 1 GiB chunks because Read
// takes a 32-bit count. A file that grows meanwhile is read only up to its first size.
bool ReadWholeFile(const String& path, std::vector<uint8_t>* bytes, uint64_t max_bytes) {
  bytes->clear();
  File file;
  if (!file.Open(path, kGenericRead, kShareRead, CreateMode::kOpenExisting)) return false;
  uint64_t size;
  if (!file.GetSize(&size)) return false;
  if (size > max_bytes) return Fail(kErrorNotEnoughMemory);
  bytes->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes->size()) {
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes->size() - done, 1u << 30));
    uint32_t got = 0;
    if (!file.Read(bytes->data() + done, chunk, &got)) return false;
    if (got == 0) break;  // the file shrank meanwhile
    done += got;
  }
  bytes->resize(done);
  SetLastError(kErrorSuccess);
  return true;
}

// Splits size_t lengths into 32-bit chunks for Write; a chunk written only in part fails with
// kErrorWriteFault.
static bool WriteAll(File& file, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
    uint32_t written = 0;
    if (!file.Write(p, chunk, &written)) return false;
    if (written != chunk) return Fail(kErrorWriteFault);
    p += chunk;
    size -= chunk;
  }
  return true;
}

bool WriteWholeFile(const String& path, const void* data, size_t size) {
  File file;
  // Writes in place with create-always, so a failure part way leaves a partial file.
  if (!file.Open(path, kGenericWrite, kShareNone, CreateMode::kCreateAlways)) return false;
  if (!WriteAll(file, data, size)) return false;
  SetLastError(kErrorSuccess);
  return true;
}

bool WriteFileAtomically(const String& path, const void* data, size_t size) {
  uint32_t attributes = GetFileAttributes(path);
  if (attributes != kInvalidAttributes && (attributes & (kAttributeReadOnly | kAttributeDirectory))) {
    return Fail(kErrorAccessDenied);
  }
  // The temporary file sits beside the target, so the rename stays on one file system and replaces
  // the target in one step.
  const String temp = TemporaryPathBeside(path);
  bool ok;
  {
    File file;
    // Flushed before the rename, so the data is on disk before the name switches to it.
    ok = file.Open(temp, kGenericWrite, kShareNone, CreateMode::kCreateNew) && WriteAll(file, data, size) &&
         file.Flush();
  }
  if (ok) ok = ReplaceFile(temp, path);
  if (!ok) {
    // Saved first, because DeleteFile sets its own last error.
    uint32_t error = GetLastError();
    DeleteFile(temp);
    return Fail(error);
  }
  SetLastError(kErrorSuccess);
  return true;
}

bool WriteFileThroughLinks(const String& path, const void* data, size_t size) {
  // Refuses an existing non-regular file, then writes at the link's final target, so a link keeps
  // pointing at the new contents instead of being replaced by a plain file.
  if (!IsRegularFileOrNothing(path)) return false;
  return WriteFileAtomically(LinkTarget(path), data, size);
}

String TemporaryPathBeside(const String& path) {
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the atomic counter separates calls within one, as in
  // "out.bin.~1234-0".
  return path + String::Format(u".~%d-%u", static_cast<int>(::getpid()), counter.fetch_add(1));
}

// Uses wall-clock time, the same base that file times use.
FileTime CurrentFileTime() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ToFileTime(now.tv_sec, now.tv_nsec);
}

}  // namespace ov
