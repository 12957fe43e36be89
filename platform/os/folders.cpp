/*
 * Finds the program's own, data, temporary and documents folders from the environment and the
 * password database, and finds removable storage. StorageCardNames takes card paths from
 * OVMIX_CARDS or from mounted volumes under the user's media folders. EnumerateStorageCards adds
 * each card's sizes, and ChooseStorageCard picks one. TempFolder puts its Quelvarin folder on the
 * chosen card when one qualifies and otherwise under the system temporary path, and
 * CleanTempFolder empties that folder's files.
 */
#include "platform/os/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/os/environment.h"
#include "platform/os/file.h"
#include "platform/os/native_path.h"
#include "platform/os/os_error.h"

namespace ov {

namespace {

// Appends a slash only when the last character is not one: "a" gives "a/", "a/" stays as it is,
// and an empty folder gives "/".
String WithSlash(String folder) {
  if (folder.IsEmpty() || folder.At(folder.Length() - 1) != u'/') folder += u'/';
  return folder;
}

// The user's home folder or name from the password database; empty when it
// has no entry. getpwuid_r: the folders are asked from worker threads too
// (a decoder's temporary folder), and getpwuid's record is shared.
std::string PasswordField(bool home) {
  struct passwd record {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) != 0 || !found) return std::string();
  const char* field = home ? found->pw_dir : found->pw_name;
  return field ? std::string(field) : std::string();
}

// HOME wins when it is set and not empty; then comes the password database, and "/" when both give
// nothing.
std::string HomeFolder() {
  if (auto home = GetEnvironmentValue("HOME"); home && !home->empty()) return *home;
  const std::string folder = PasswordField(true);
  return folder.empty() ? "/" : folder;
}

std::string UserName() {
  if (auto user = GetEnvironmentValue("USER"); user && !user->empty()) return *user;
  return PasswordField(false);
}

// Mounted volumes directly under folder, in name order: sub-folders whose
// device differs from the folder's.
void AddMountedVolumes(const std::string& folder, std::vector<String>* names) {
  struct stat parent;
  if (::stat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return;
  std::vector<String> found;
  for (const FindData& entry : ListFolder(FromNativePath(folder), u"*")) {
    if (!(entry.attributes & kAttributeDirectory)) continue;
    String path = JoinPath(FromNativePath(folder), entry.name);
    std::string native;
    struct stat st;
    if (NativePath(path, &native) && ::stat(native.c_str(), &st) == 0 && st.st_dev != parent.st_dev) {
      found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  names->insert(names->end(), found.begin(), found.end());
}

std::vector<String> StorageCardNames() {
  std::vector<String> names;
  // A set OVMIX_CARDS replaces the volume scan even when it is empty, in which case there are no
  // cards. The value is split at each colon: "/mnt/a:/mnt/b" gives two names, and "a::b" keeps an
  // empty name between a and b. On the last piece colon is npos, so substr takes the rest.
  if (auto list = GetEnvironmentValue("OVMIX_CARDS")) {
    if (list->empty()) return names;
    size_t start = 0;
    for (;;) {
      size_t colon = list->find(':', start);
      names.push_back(FromNativePath(list->substr(start, colon - start)));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    return names;
  }
  std::string user = UserName();
  if (user.empty()) return names;
  // Entries under /media come before those under /run/media, and each group is sorted on its own.
  AddMountedVolumes("/media/" + user, &names);
  AddMountedVolumes("/run/media/" + user, &names);
  return names;
}

bool Skipped(const String& name) { return name.IsEmpty() || FileNameOf(name) == u"Bluetooth"; }

}  // namespace

String ExecutablePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  // readlink adds no NUL and truncates without saying so, so a result that fills the buffer is
  // taken as cut short and gives an empty path.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return String();
  return FromNativePath(std::string_view(buffer, static_cast<size_t>(n)));
}

String ApplicationFolder() {
  String folder = FolderOf(ExecutablePath());
  return folder.IsEmpty() ? String(u"./") : folder;
}

String DataFolder() {
  std::string base;
  auto xdg = GetEnvironmentValue("XDG_DATA_HOME");
  // The XDG rules ignore a relative value.
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') base = *xdg;
  else base = HomeFolder() + "/.local/share";
  String folder = JoinPath(FromNativePath(base), u"ovmix");
  // The last error is restored so that a failure to create the folder, which is otherwise ignored,
  // does not replace the caller's error.
  uint32_t saved = GetLastError();
  CreateFolderTree(folder);
  SetLastError(saved);
  return WithSlash(folder);
}

String TempPath() {
  auto tmp = GetEnvironmentValue("TMPDIR");
  return WithSlash(FromNativePath(tmp && !tmp->empty() ? *tmp : std::string("/tmp")));
}

String TempFolder() {
  String card;
  // An index of -1 asks ChooseStorageCard for the largest qualifying card.
  if (FindStorageCard(&card, -1)) return WithSlash(card) + u"Quelvarin/";
  return TempPath() + u"Quelvarin/";
}

String DocumentsFolder() {
  auto documents = GetEnvironmentValue("OVMIX_DOCUMENTS");
  String folder = FromNativePath(documents && !documents->empty() ? *documents : HomeFolder());
  while (folder.Length() > 1 && folder.At(folder.Length() - 1) == u'/') folder = folder.Left(folder.Length() - 1);
  return folder;
}

bool GetDiskFreeSpace(const String& path, uint64_t* free_to_caller, uint64_t* total_bytes, uint64_t* total_free) {
  std::string native;
  if (!ToNativePath(path, &native)) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  struct statvfs vfs;
  if (native.empty() || ::statvfs(native.c_str(), &vfs) != 0) {
    SetLastError(native.empty() || errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : ErrorFromErrno(errno));
    return false;
  }
  // f_frsize is the unit statvfs counts blocks in, and f_bsize is used when it is zero. With 1000
  // blocks available and a unit of 4096, free_to_caller is 4096000 bytes.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (free_to_caller) *free_to_caller = static_cast<uint64_t>(vfs.f_bavail) * unit;
  if (total_bytes) *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
  if (total_free) *total_free = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return true;
}

std::vector<StorageCard> EnumerateStorageCards() {
  std::vector<StorageCard> cards;
  for (const String& name : StorageCardNames()) {
    StorageCard card{name, 0, 0};
    // An empty name keeps both sizes at zero, and so does a failed query, because GetDiskFreeSpace
    // writes nothing when it fails.
    if (!name.IsEmpty()) GetDiskFreeSpace(name, &card.free_bytes, &card.total_bytes, nullptr);
    cards.push_back(card);
  }
  return cards;
}

int ChooseStorageCard(const std::vector<StorageCard>& cards, int index) {
  // An empty first name, such as from an OVMIX_CARDS value that starts with a colon, means no card
  // at all.
  if (cards.empty() || cards[0].name.IsEmpty()) return -1;
  // An explicit index is taken as it is when it is in range and not skipped, whatever the card's
  // size.
  if (index >= 0) {
    if (static_cast<size_t>(index) >= cards.size() || Skipped(cards[static_cast<size_t>(index)].name)) return -1;
    return index;
  }
  // A card must hold more than a token amount to be a temporary folder; among
  // the rest the largest wins, the later one on a tie.
  uint64_t best_capacity = 4096;
  int best = -1;
  for (size_t i = 0; i < cards.size(); ++i) {
    if (Skipped(cards[i].name)) continue;
    // With totals of 8, 16 and 16 GB, the >= comparison picks index 2.
    if (cards[i].total_bytes >= best_capacity) {
      best_capacity = cards[i].total_bytes;
      best = static_cast<int>(i);
    }
  }
  return best;
}

bool FindStorageCard(String* name, int index) {
  std::vector<StorageCard> cards = EnumerateStorageCards();
  int chosen = ChooseStorageCard(cards, index);
  if (chosen < 0) return false;
  *name = cards[static_cast<size_t>(chosen)].name;
  return true;
}

// Only files directly in the folder are deleted; sub-folders are left alone, and a failed delete
// is ignored.
void CleanTempFolder() {
  String folder = TempFolder();
  for (const FindData& entry : ListFolder(folder, u"*")) {
    if (entry.attributes & kAttributeDirectory) continue;
    DeleteFile(folder + entry.name);
  }
}

}  // namespace ov
