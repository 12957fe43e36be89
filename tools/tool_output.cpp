/*
 * Writes a command's output to a temporary file beside the file the path leads to, then gives it
 * that name only when whole. A caller runs Check, writes to temporary(), and calls CannotCreate or
 * WriteFailed on failure, or Publish at the end. The destructor deletes the temporary file unless
 * Publish succeeded.
 */
#include "tools/tool_output.h"

#include <cstdio>

#include "platform/os/file.h"
#include "platform/os/native_path.h"
#include "platform/os/os_error.h"

namespace ovtool {

// target_ is declared before temporary_, so the link is resolved before the temporary path beside
// it is made.
OutputFile::OutputFile(const char* command, const std::string& path)
    : command_(command),
      path_(path),
      target_(ov::LinkTarget(ov::FromNativePath(path))),
      temporary_(ov::TemporaryPathBeside(target_)) {}

OutputFile::~OutputFile() {
  if (!published_) ov::DeleteFile(temporary_);
}

void OutputFile::Say(const std::string& what, uint32_t error) {
  std::fprintf(stderr, "%s: %s: %s\n", command_.c_str(), what.c_str(), ov::ErrorText(error));
}

bool OutputFile::Check() {
  if (ov::IsRegularFileOrNothing(ov::FromNativePath(path_))) return true;
  Say(("cannot write " + path_), ov::GetLastError());
  return false;
}

void OutputFile::CannotCreate(uint32_t error) {
  ov::DeleteFile(temporary_);
  Say(("cannot write " + path_), error);
}

void OutputFile::WriteFailed(uint32_t error) {
  ov::DeleteFile(temporary_);
  Say(("writing " + path_ + " failed"), error);
}

bool OutputFile::Publish() {
  // A special file that took the name meanwhile is never replaced.
  if (ov::IsRegularFileOrNothing(ov::FromNativePath(path_)) && ov::ReplaceFile(temporary_, target_)) {
    published_ = true;
    return true;
  }
  // The error is read before DeleteFile, which could overwrite it.
  const uint32_t error = ov::GetLastError();
  ov::DeleteFile(temporary_);
  Say(("cannot name the finished file " + path_), error);
  return false;
}

}  // namespace ovtool
