#include "platform/os/process_info.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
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

int64_t ProcessAgeMs(uint32_t process_id) {
  const uint64_t start = ProcessStartTime(process_id);
  if (start == 0) return -1;
  // The start time counts clock ticks of the boot-time clock.
  struct timespec now;
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const int64_t ticks = ::sysconf(_SC_CLK_TCK);
  const int64_t now_ms = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
  return std::max<int64_t>(0, now_ms - static_cast<int64_t>(start) * 1000 / ticks);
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
