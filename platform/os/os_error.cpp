/*
 * Keeps a per-thread last-error code, translates POSIX errno values into the module's error codes,
 * and turns codes into short English texts. SetLastError and GetLastError act on a thread_local,
 * so a failure in one thread never shows through another thread's GetLastError. ErrorFromErrno
 * folds several errno values into one code, and ErrorText gives several codes the same text, so
 * neither mapping can be reversed exactly.
 */
#include "platform/os/os_error.h"

#include <cerrno>
#include <cstdio>

namespace ov {

namespace {
// Starts at zero on each thread.
thread_local uint32_t t_last_error = 0;
}  // namespace

uint32_t GetLastError() { return t_last_error; }
void SetLastError(uint32_t error) { t_last_error = error; }

// The mapping is many-to-one: EACCES, EPERM, EROFS and EISDIR all give kErrorAccessDenied, so the
// exact cause is lost. Any errno not listed gives kErrorGenFailure.
uint32_t ErrorFromErrno(int posix_errno) {
  switch (posix_errno) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorNotAFolder;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;  // no room for the file to grow
    case EFBIG: return kErrorFileTooLarge;  // past the process's file-size limit
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EILSEQ: return kErrorInvalidName;  // a name the file system cannot store
    case EINVAL: return kErrorInvalidParameter;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EXDEV: return kErrorNotSameDevice;
    case EBADF: return kErrorInvalidHandle;
    case ETIMEDOUT: return kErrorTimeout;
    case EPIPE: return kErrorBrokenPipe;
    case ENOTSUP: return kErrorNotSupported;  // also EOPNOTSUPP
    case ENOSYS: return kErrorInvalidFunction;
    case EIO: return kErrorIoDevice;
    case ELOOP: return kErrorLinkLoop;
    case ENXIO:
    case ENODEV: return kErrorDeviceMissing;
    case EOVERFLOW: return kErrorArithmeticOverflow;  // a size that does not fit the call's type
    case EFAULT: return kErrorInvalidAddress;
    case EINTR: return kErrorOperationAborted;
    case EAGAIN: return kErrorBusy;  // also EWOULDBLOCK
    case EMLINK: return kErrorTooManyLinks;
    case ESTALE: return kErrorStaleHandle;
    case ENOLCK: return kErrorNoMoreLocks;
    case EDEADLK: return kErrorPossibleDeadlock;
    case ESPIPE: return kErrorSeekOnDevice;
    case ENOTCONN: return kErrorNotConnected;  // a file system whose server is gone
    case ENOMEDIUM: return kErrorNotReady;
    case EUCLEAN: return kErrorFileCorrupt;  // the file system's structure is damaged
    default: return kErrorGenFailure;
  }
}

// Returns a fixed string for each listed code. kErrorFileExists and kErrorAlreadyExists share one
// text, as do the two memory codes.
const char* ErrorText(uint32_t error) {
  switch (error) {
    case kErrorSuccess: return "no error";
    case kErrorFileNotFound: return "no such file";
    case kErrorPathNotFound: return "the folder does not exist";
    case kErrorNotAFolder: return "a file stands where the folder should be";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied (a read-only place, or a folder)";
    case kErrorNotEnoughMemory:
    case kErrorOutOfMemory: return "not enough memory";
    case kErrorWriteFault: return "a write failed";
    case kErrorReadFault: return "a read failed";
    case kErrorSharingViolation: return "the file is in use";
    case kErrorLockViolation: return "another process holds the file's lock";
    case kErrorHandleEof: return "the file ends early";
    case kErrorFileExists:
    case kErrorAlreadyExists: return "it exists already";
    case kErrorDiskFull: return "the disk is full";
    case kErrorFileTooLarge: return "the file-size limit is reached";
    case kErrorInvalidName: return "the name is not valid";
    case kErrorFilenameTooLong: return "the name is too long";
    case kErrorFileCorrupt: return "the file is damaged";
    case kErrorBadFileType: return "not a regular file";
    case kErrorTimeout: return "the time-out elapsed";
    case kErrorIoDevice: return "an input/output error";
    case kErrorInvalidFunction: return "the system cannot do that here";
    case kErrorInvalidHandle: return "the file is not open";
    case kErrorInvalidData: return "the data is not valid";
    case kErrorNotSameDevice: return "not on the same device";
    case kErrorNotReady: return "no medium in the drive";
    case kErrorNoMoreLocks: return "no more file locks can be taken";
    case kErrorNotSupported: return "not supported there";
    case kErrorDeviceMissing: return "a special file without its device";
    case kErrorStaleHandle: return "the file changed on its network file system";
    case kErrorInvalidParameter: return "an invalid argument";
    case kErrorBrokenPipe: return "the reader is gone";
    case kErrorSeekOnDevice: return "a pipe or a device, which cannot seek";
    case kErrorBusy: return "busy for now";
    case kErrorDirNotEmpty: return "the folder is not empty";
    case kErrorPipeNotConnected: return "no reader is connected";
    case kErrorInvalidAddress: return "a bad memory address";
    case kErrorArithmeticOverflow: return "too large for the call";
    case kErrorOperationAborted: return "interrupted by a signal";
    case kErrorPossibleDeadlock: return "the lock would deadlock";
    case kErrorTooManyLinks: return "too many links";
    case kErrorLinkLoop: return "a link that loops";
    case kErrorNotConnected: return "the file system is not connected";
    default: break;
  }
  // Any other code is formatted into a per-thread buffer, which stays valid only until the same
  // thread formats another unlisted code. Its 24 bytes hold the longest result, "error
  // 4294967295", which is 16 characters plus the NUL.
  thread_local char text[24];
  std::snprintf(text, sizeof text, "error %u", static_cast<unsigned>(error));
  return text;
}

}  // namespace ov
