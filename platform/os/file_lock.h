#pragma once
// FileLock: an exclusive advisory lock on a file, held by this process for
// as long as the object lives. A file someone writes under a lock can be
// told from one its writer left behind (killed, or the machine stopped):
// nobody holds the lock of an abandoned file, whatever process ids and
// machines share the folder. The lock follows the file through a rename.
// It does not stop anyone from opening the file: other opens, also this
// process's own ov::File opens with their sharing rules, go on as before.
//
// Thread: one object is used by one thread at a time.

#include "platform/os/ov_string.h"

namespace ov {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates path when missing and locks it; false (with the last error)
  // when it cannot be made or another holds its lock (33). On success path
  // names the locked file.
  bool Create(const String& path);
  // Locks an existing file without waiting; false when it is missing (2)
  // or another holds its lock (33).
  bool TakeExisting(const String& path);
  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Test hook: called with the path between each open of FileLock::Create and
// its lock, where another process may delete or replace the file (null:
// none). Any thread, while no Create runs.
void SetFileLockOpenedHookForTesting(void (*hook)(const String& path));

// Deletes path when nobody holds its lock (a file its writer abandoned);
// true when it was deleted.
bool DeleteIfAbandoned(const String& path);

}  // namespace ov
