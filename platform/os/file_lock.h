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

#include <cstdint>

#include "platform/os/ov_string.h"

namespace ov {

// HeldFolder: a folder held open while work goes on in it. Names in it are
// made, renamed and removed in that very folder, even when it (or a folder
// above it) is renamed or moved meanwhile; no name is looked up from the
// folder's path again.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Holds folder ("" the working folder); false with the last error.
  bool Open(const String& folder);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Whether a file written to name (through its links, as a shell's '>'
  // writes) lands on a regular file or on nothing yet; false with
  // kErrorBadFileType or kErrorLinkLoop otherwise.
  bool IsRegularFileOrNothing(const String& name) const;
  // Renames from over to, both in this folder, replacing to in one step; a
  // folder or a read-only file at to: 5.
  bool Replace(const String& from, const String& to) const;
  // Deletes the entry name (never what a link there leads to).
  bool Delete(const String& name) const;
  int descriptor() const { return fd_; }
  // The path it was opened by (the folder may have moved since).
  const String& path() const { return path_; }

 private:
  int fd_ = -1;
  String path_;
};

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates name in folder as a new file and locks it; false (with the last
  // error) when it cannot be made, when anything at all is at that name
  // already (80: a file, a link, which is never followed, a FIFO) or when
  // the new file lost its name to another process before it was locked
  // (33). On success name in folder names the locked file.
  bool Create(const HeldFolder& folder, const String& name);
  // Locks an existing regular file without waiting; false when it is
  // missing (2), no regular file (222: a link, a FIFO, which is never
  // opened) or another holds its lock (33).
  bool TakeExisting(const String& path);
  bool IsHeld() const { return fd_ >= 0; }
  // Whether name in folder (the entry itself, not a link's end) is the
  // locked file.
  bool IsNamed(const HeldFolder& folder, const String& name) const;
  // The locked file's size; false when none is held.
  bool GetSize(uint64_t* size) const;
  // The locked file's descriptor, for the writers that write the file
  // through it (-1 when none is held).
  int descriptor() const { return fd_; }
  void Release();

 private:
  int fd_ = -1;
};

// Test hook: called with the folder's path joined to the name between each
// open of FileLock::Create and its lock, where another process may delete
// or replace the file (null: none). Any thread, while no Create runs.
void SetFileLockOpenedHookForTesting(void (*hook)(const String& path));

// Deletes path when nobody holds its lock (a file its writer abandoned);
// true when it was deleted.
bool DeleteIfAbandoned(const String& path);

}  // namespace ov
