#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

namespace ovtest {
namespace {

// Each test process gets a name space of its own for the named events,
// mutexes and queues, so that tests run side by side by ctest never meet
// (a "CANCEL_DECOMPRESSION" set by one test would stop another's decoding).
// Child processes inherit it, so tests of objects shared between processes
// still meet; a scope set beforehand is kept.
const bool kOwnIpcScope = [] {
  if (!std::getenv("OVMIX_IPC_SCOPE")) setenv("OVMIX_IPC_SCOPE", ("test" + std::to_string(getpid())).c_str(), 1);
  return true;
}();

}  // namespace

std::string TestDataPath(const std::string& name) {
  return std::string(OVMIX_SOURCE_DIR) + "/tests/data/" + name;
}

std::string FixturePath(const std::string& name) {
  return std::string(OVMIX_FIXTURES_DIR) + "/" + name;
}

std::string WhyNotMade(const std::string& name) {
  std::ifstream list(FixturePath("not-made.list"));
  for (std::string line; std::getline(list, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(0, tab) == name) return line.substr(tab + 1);
  }
  return "";
}

std::string WhyMissing(const std::string& path) {
  const std::string why = WhyNotMade(std::filesystem::path(path).filename().string());
  if (why.empty()) return "fixture " + path + " is missing: run scripts/make-fixtures";
  return "fixture " + path + " cannot be made on this machine: " + why;
}

bool LeaveOutRow(const std::string& path) {
  if (std::ifstream(path)) return false;
  const std::string name = std::filesystem::path(path).filename().string();
  if (WhyNotMade(name).empty()) {
    ADD_FAILURE() << WhyMissing(path);
  } else {
    std::printf("note: the row of %s is left out: %s\n", name.c_str(), WhyMissing(path).c_str());
  }
  return true;
}

std::string SharedTestdataPath(const std::string& name) {
  return std::string(OVMIX_SHARED_TESTDATA) + "/" + name;
}

bool HaveSharedTestdata() { return std::filesystem::is_directory(OVMIX_SHARED_TESTDATA); }

std::string ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // One folder per build tree (its fixtures folder names it), so that two
  // checkouts testing side by side never share a test's files.
  static const std::string tree =
      "ovmix-tests-" + std::to_string(std::hash<std::string>{}(OVMIX_FIXTURES_DIR) % 1000000007u);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / tree;
  if (info) dir /= std::string(info->test_suite_name()) + "." + info->name();
  std::string name = dir.string();
  for (char& c : name) {
    if (c == '<' || c == '>' || c == ' ') c = '_';
  }
  // The same test run by two processes at once (two runs of the suite in
  // one tree) must not empty each other's folder: each process holds a lock
  // on the folder it uses ("NAME.lock" beside it, kept until it exits), and
  // one whose folder another holds takes the next free "NAME.2", "NAME.3"...
  static std::mutex mutex;
  static std::map<std::string, std::string> held;  // the test's name to its folder
  std::lock_guard<std::mutex> lock(mutex);
  auto it = held.find(name);
  for (int n = 1; it == held.end(); ++n) {
    const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    std::filesystem::create_directories(std::filesystem::path(candidate).parent_path());
    const int fd = ::open((candidate + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      it = held.emplace(name, candidate).first;  // no lock to be had: as before
    } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      it = held.emplace(name, candidate).first;  // the descriptor stays open: the lock lasts
    } else {
      ::close(fd);
    }
  }
  dir = it->second;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> NamesIn(const std::string& folder, const std::string& part) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ovtest
