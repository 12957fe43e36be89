/*
 * Checks how the folder functions pick storage cards and build temporary, data, documents and
 * application paths from environment variables, with `EnvironmentGuard` changing those variables
 * per test and restoring them at scope exit. `ChooseStorageCard` is tested directly on fixed
 * lists, while the other tests point `OVMIX_CARDS`, `TMPDIR`, `XDG_DATA_HOME`, `HOME` and
 * `OVMIX_DOCUMENTS` at scratch directories and compare the resulting strings. One test creates
 * non-UTF-8 file names on disk and checks that listing, reading and creating keep their bytes.
 */
#include "platform/os/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/os/environment.h"
#include "platform/os/file.h"
#include "platform/os/native_path.h"
#include "tests/support/test_paths.h"

using namespace ov;

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvironmentGuard {
 public:
  // Restores every variable touched in this scope; a saved `nullopt` means it was absent before,
  // so it is unset again instead of set to an empty value.
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) SetEnvironmentValue(name, *value);
      else UnsetEnvironmentValue(name);
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    SetEnvironmentValue(name, value);
  }
  void Unset(const std::string& name) {
    Save(name);
    UnsetEnvironmentValue(name);
  }

 private:
  void Save(const std::string& name) {
    // Only the first change of a name records its value, so `Set("X","a")` then `Set("X","b")`
    // still restores the value from before the test, not "a".
    if (!saved_.count(name)) saved_[name] = GetEnvironmentValue(name);
  }
  // Maps each touched variable to its value before the first change, or `nullopt` when it did not
  // exist.
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(Folders, ChooseStorageCard) {
  const uint64_t kGiB = 1ull << 30;
  const std::vector<StorageCard> cards = {
      {u"/media/u/SD1", 2 * kGiB, 0},
      {u"/media/u/Bluetooth", 64 * kGiB, 0},
      {u"/media/u/SD2", 2 * kGiB, 0},
      {u"/media/u/tiny", 4095, 0},
      {u"/media/u/small", kGiB, 0},
  };
  EXPECT_EQ(ChooseStorageCard(cards, -1), 2);  // the later card wins a tie; Bluetooth never
  // With an explicit index the card at that position is returned when it qualifies, regardless of
  // larger cards elsewhere.
  EXPECT_EQ(ChooseStorageCard(cards, 0), 0);
  EXPECT_EQ(ChooseStorageCard(cards, 1), -1);  // Bluetooth keeps its position but is not taken
  EXPECT_EQ(ChooseStorageCard(cards, 2), 2);
  // An index past the end yields -1 rather than falling back to automatic choice.
  EXPECT_EQ(ChooseStorageCard(cards, 9), -1);
  EXPECT_EQ(ChooseStorageCard({}, -1), -1);
  // Capacity 4095 is refused and 4096 accepted, so the lower bound is inclusive at 4096 bytes.
  EXPECT_EQ(ChooseStorageCard({{u"/m/tiny", 4095, 0}}, -1), -1);
  EXPECT_EQ(ChooseStorageCard({{u"/m/exact", 4096, 0}}, -1), 0);
  EXPECT_EQ(ChooseStorageCard({{u"", 8 * kGiB, 0}, {u"/m/b", kGiB, 0}}, -1), -1);  // empty first name
  // An empty name later in the list does not stop an earlier card from being chosen, unlike an
  // empty first entry.
  EXPECT_EQ(ChooseStorageCard({{u"/m/a", kGiB, 0}, {u"", 8 * kGiB, 0}}, -1), 0);
}

TEST(Folders, TemporaryFolderFollowsTheCards) {
  EnvironmentGuard env;
  const std::string dir = ovtest::ScratchDir();
  const std::string card1 = dir + "/card1", card2 = dir + "/card2", bt = dir + "/Bluetooth";
  for (const std::string& d : {card1, card2, bt}) ASSERT_TRUE(CreateFolder(String::FromUtf8Lossy(d)));

  // Entries are colon-separated; the Bluetooth folder still counts in the enumeration (size 3)
  // though it is never chosen.
  env.Set("OVMIX_CARDS", card1 + ":" + bt + ":" + card2);
  std::vector<StorageCard> cards = EnumerateStorageCards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_GT(cards[0].total_bytes, 4096u);
  EXPECT_LE(cards[0].free_bytes, cards[0].total_bytes);
  String name;
  ASSERT_TRUE(FindStorageCard(&name, -1));
  EXPECT_EQ(name.ToUtf8Lossy(), card2);  // same volume, so equal capacity: the later wins
  ASSERT_TRUE(FindStorageCard(&name, 0));
  EXPECT_EQ(name.ToUtf8Lossy(), card1);
  EXPECT_FALSE(FindStorageCard(&name, 1));
  // The temporary folder is the chosen card plus "Quelvarin/", with a trailing slash.
  EXPECT_EQ(TempFolder().ToUtf8Lossy(), card2 + "/Quelvarin/");

  // An empty card list means no card, so `TempPath` falls back to `TMPDIR` with a slash appended.
  env.Set("OVMIX_CARDS", "");
  env.Set("TMPDIR", dir + "/tmp");
  EXPECT_FALSE(FindStorageCard(&name, -1));
  EXPECT_EQ(TempPath().ToUtf8Lossy(), dir + "/tmp/");
  EXPECT_EQ(TempFolder().ToUtf8Lossy(), dir + "/tmp/Quelvarin/");

  env.Set("OVMIX_CARDS", dir + "/not-mounted");
  EXPECT_FALSE(FindStorageCard(&name, -1));  // capacity unreadable: never chosen
}

TEST(Folders, CleanTempFolderDeletesFilesOnly) {
  EnvironmentGuard env;
  const std::string dir = ovtest::ScratchDir();
  env.Set("OVMIX_CARDS", "");
  env.Set("TMPDIR", dir);
  const String temp = TempFolder();
  ASSERT_TRUE(CreateFolder(temp));
  ASSERT_TRUE(CreateFolder(temp + u"keep"));
  ASSERT_TRUE(WriteWholeFile(temp + u"a.raw", "1", 1));
  ASSERT_TRUE(WriteWholeFile(temp + u"keep/b.raw", "2", 1));
  // Only files directly in the temporary folder go; the subfolder and the file inside it are
  // expected to survive.
  CleanTempFolder();
  EXPECT_FALSE(FileExists(temp + u"a.raw"));
  EXPECT_TRUE(FileExists(temp + u"keep/b.raw"));
  EXPECT_TRUE(FolderExists(temp + u"keep"));
}

// Folders and names that are no UTF-8 (a Latin-1 "é", the byte 0xE9) come
// from the environment and the listings byte for byte, and what is made or
// read by them is the file of those bytes, never one of the U+FFFD spelling.
TEST(Folders, NamesThatAreNoUtf8KeepTheirBytes) {
  namespace fs = std::filesystem;
  EnvironmentGuard env;
  const std::string dir = ovtest::ScratchDir(), docs = dir + "/doc\xE9s";
  fs::create_directories(docs);
  std::ofstream(docs + "/clip\xE9.wav") << "latin";
  std::ofstream(docs + "/clip\xEF\xBF\xBD.wav") << "shown";
  // The trailing slash is dropped by `DocumentsFolder` (compared without one below), while
  // `TempPath` adds one.
  env.Set("OVMIX_DOCUMENTS", docs + "/");
  env.Set("TMPDIR", docs);
  const String folder = DocumentsFolder();
  EXPECT_EQ(folder, FromNativePath(docs));
  EXPECT_EQ(TempPath(), folder + u"/");
  std::map<std::string, std::string> read;
  for (const FindData& f : ListFolder(folder, u"clip*")) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(JoinPath(folder, f.name), &bytes));
    std::string native;
    // Converting the listed name back to native bytes makes the map key, and so the comparison,
    // byte-exact.
    EXPECT_TRUE(ToNativePath(f.name, &native));
    read[native] = std::string(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(read, (std::map<std::string, std::string>{{"clip\xE9.wav", "latin"}, {"clip\xEF\xBF\xBD.wav", "shown"}}));
  EXPECT_TRUE(CreateFolderTree(folder + u"/Zentyr"));
  EXPECT_TRUE(fs::is_directory(docs + "/Zentyr"));
  // Creating under the folder must not have made a second folder under the replacement-character
  // spelling.
  EXPECT_FALSE(fs::exists(dir + "/doc\xEF\xBF\xBDs"));
  uint64_t total = 0;
  EXPECT_TRUE(GetDiskFreeSpace(folder, nullptr, &total, nullptr));
}

TEST(Folders, DataDocumentsAndApplicationFolders) {
  EnvironmentGuard env;
  const std::string dir = ovtest::ScratchDir();
  env.Set("XDG_DATA_HOME", dir + "/xdg");
  EXPECT_EQ(DataFolder().ToUtf8Lossy(), dir + "/xdg/ovmix/");
  // `DataFolder` is expected to create the folder it returns.
  EXPECT_TRUE(FolderExists(DataFolder()));
  env.Unset("XDG_DATA_HOME");
  env.Set("HOME", dir + "/home");
  EXPECT_EQ(DataFolder().ToUtf8Lossy(), dir + "/home/.local/share/ovmix/");
  // Without `OVMIX_DOCUMENTS` the documents folder is `HOME` itself, with no trailing slash.
  EXPECT_EQ(DocumentsFolder().ToUtf8Lossy(), dir + "/home");
  env.Set("OVMIX_DOCUMENTS", dir + "/docs/");
  EXPECT_EQ(DocumentsFolder().ToUtf8Lossy(), dir + "/docs");

  const String app = ApplicationFolder();
  ASSERT_FALSE(app.IsEmpty());
  EXPECT_EQ(app.At(app.Length() - 1), u'/');
  // `ApplicationFolder` ends with '/', so appending the test binary's name gives its full path.
  EXPECT_TRUE(FileExists(app + u"os_tests"));
  EXPECT_EQ(ExecutablePath(), app + u"os_tests");

  uint64_t total = 0;
  EXPECT_TRUE(GetDiskFreeSpace(String::FromUtf8Lossy(dir), nullptr, &total, nullptr));
  EXPECT_GT(total, 0u);
  // A path that does not exist makes `GetDiskFreeSpace` fail.
  EXPECT_FALSE(GetDiskFreeSpace(String::FromUtf8Lossy(dir + "/none"), nullptr, &total, nullptr));
}
