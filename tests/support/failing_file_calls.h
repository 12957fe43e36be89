#pragma once
// The system's write and close failing on demand for one file, as a device
// that fails the transfer does (EIO), for the tests of a render whose
// writer fails. An executable that links ov_test_failing_file_calls defines
// write and close itself and exports them, so that every library's calls
// (the container library's file output, loaded later, among them) come
// there first; they pass to the system's own unless a
// ScopedFailingFileCalls is armed and the call's file is its file. A close
// that fails still closes the descriptor.

#include <string>

namespace ovtest {

enum class FailingFileCall { kWrite, kClose };

class ScopedFailingFileCalls {
 public:
  // Every `call` on a descriptor whose file's path ends in path_suffix
  // fails while the object lives.
  ScopedFailingFileCalls(const std::string& path_suffix, FailingFileCall call);
  ~ScopedFailingFileCalls();
  ScopedFailingFileCalls(const ScopedFailingFileCalls&) = delete;
  ScopedFailingFileCalls& operator=(const ScopedFailingFileCalls&) = delete;

  // How many calls have failed so far.
  int failures() const;
};

}  // namespace ovtest
