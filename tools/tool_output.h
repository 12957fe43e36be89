#pragma once
// Output files of ovtool commands, written as a render writes its file: a
// name that leads to no regular file (a FIFO, a device, a socket, a folder,
// links that loop) is refused before anything is written and left as it
// was; a symbolic link is written through; the bytes go to a temporary file
// beside the file the name leads to and take its name only once whole, so a
// command that fails (a full disk) leaves no cut file and an older file
// under the name stays. Every refusal is one line on stderr in the render's
// words: "COMMAND: cannot write PATH: reason", "COMMAND: writing PATH
// failed: reason", "COMMAND: cannot name the finished file PATH: reason".

#include <cstdint>
#include <string>

#include "platform/os/ov_string.h"

namespace ovtool {

class OutputFile {
 public:
  OutputFile(const char* command, const std::string& path);
  // The temporary file, when it was not given its name.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False (and the line) when the name leads to no regular file.
  bool Check();
  // Where the command writes: the temporary file, new.
  const ov::String& temporary() const { return temporary_; }
  // The line for a failed create (of the temporary file) or write, with the
  // platform's error number; the temporary file goes.
  void CannotCreate(uint32_t error);
  void WriteFailed(uint32_t error);
  // Gives the whole temporary file the asked name; false (and the line) when
  // that fails or the name has come to lead to a special file meanwhile.
  bool Publish();

 private:
  void Say(const std::string& what, uint32_t error);  // "COMMAND: WHAT: reason"
  std::string command_, path_;
  ov::String target_, temporary_;
  bool published_ = false;
};

}  // namespace ovtool
