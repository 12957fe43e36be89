#include "platform/os/process_info.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ov {
namespace {

std::string ProcPath(uint32_t process_id, const char* leaf) {
  return "/proc/" + std::to_string(process_id) + "/" + leaf;
}

}  // namespace

uint64_t ProcessStartTime(uint32_t process_id) {
  if (process_id == 0) return 0;
  std::ifstream in(ProcPath(process_id, "stat"));
  std::string line;
  if (!std::getline(in, line)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks and brackets, so
  // the fields are counted from its last closing bracket. The start time is
  // the 22nd field, the 20th after the name.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  for (int i = 0; i < 19 && (rest >> field); ++i) {
  }
  uint64_t start = 0;
  if (!(rest >> start)) return 0;
  return start;
}

std::string ProcessProgramName(uint32_t process_id) {
  if (process_id == 0) return std::string();
  char target[PATH_MAX];
  const ssize_t n = ::readlink(ProcPath(process_id, "exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return std::string();
  std::string path(target, static_cast<size_t>(n));
  // A program replaced while it runs reads "PATH (deleted)".
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProcessArguments(uint32_t process_id, std::vector<std::string>* args) {
  args->clear();
  if (process_id == 0) return false;
  std::ifstream in(ProcPath(process_id, "cmdline"), std::ios::binary);
  if (!in) return false;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // NUL-separated, each argument ended by a NUL.
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args->push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return !args->empty();
}

}  // namespace ov
