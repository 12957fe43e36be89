/*
 * Checks and reads the input files of ovtool commands, reporting each refusal as one line on
 * stderr. InputFileProblem finds the reason by tests in a fixed order. CheckInputFile prints that
 * reason, and ReadInputFile runs the check before it reads, so the read never meets a FIFO or a
 * device.
 */
#include "tools/tool_input.h"

#include <cstdio>

#include "platform/os/file.h"
#include "platform/os/native_path.h"
#include "platform/os/os_error.h"
#include "platform/os/ov_string.h"

namespace ovtool {

std::string InputFileProblem(const std::string& path) {
  const ov::String p = ov::FromNativePath(path);
  // The folder test comes first, so a folder is reported with its own reason and never reaches the
  // open below.
  if (ov::FolderExists(p)) return "a folder, not a file";
  // The last error from FileExists tells a looping link apart from a name that leads nowhere.
  if (!ov::FileExists(p)) return ov::GetLastError() == ov::kErrorLinkLoop ? "a link that loops" : "no such file";
  // Asked before opening: opening a FIFO without a writer would block, and a
  // device such as /dev/zero never ends.
  if (!ov::IsRegularFile(p)) return "not a regular file (a FIFO, socket or device)";
  ov::File file;
  // The file is opened only to prove it can be read; no bytes are read here.
  if (!file.Open(p, ov::kGenericRead, ov::kShareRead, ov::CreateMode::kOpenExisting)) return "cannot be read";
  return {};
}

bool CheckInputFile(const char* command, const std::string& path) {
  const std::string problem = InputFileProblem(path);
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(), problem.c_str());
  return false;
}

bool ReadInputFile(const char* command, const std::string& path, std::vector<uint8_t>* bytes, uint64_t max_bytes) {
  if (!CheckInputFile(command, path)) return false;
  // The default max_bytes is 1 << 30; a larger file fails here.
  if (!ov::ReadWholeFile(ov::FromNativePath(path), bytes, max_bytes)) {
    std::fprintf(stderr, "%s: %s: cannot be read whole (larger than %llu bytes, or a read failed)\n", command,
                 path.c_str(), static_cast<unsigned long long>(max_bytes));
    return false;
  }
  return true;
}

}  // namespace ovtool
