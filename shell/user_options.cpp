/*
 * Holds the numeric and string slots in memory, turns them into a checksummed little-endian image
 * and reads that image back, falling back to defaults. A change sets a save deadline one second
 * ahead. SaveIfDue, called from the options timer, and SaveIfPending then write the file and flush
 * the registry, and they clear the deadline only when the write succeeds. Key names map to slots
 * through the ui option slot tables and are matched without regard to case. Loading checks the
 * format word, the checksum, the length and the string terminators in that order; a refusal
 * applies the defaults.
 */
#include "shell/user_options.h"

#include <algorithm>
#include <iterator>

#include "platform/os/file.h"
#include "platform/os/registry.h"
#include "platform/os/thread.h"
#include "ui/option_slots.h"

namespace shell {
namespace {

// The header is the format word and then the checksum word, 4 bytes each.
constexpr int kHeaderBytes = 8;
// 46 slots of 4 bytes each gives 184 bytes.
constexpr int kNumericBytes = UserOptions::kNumericCount * 4;

// The least significant byte comes first, so bytes 07 00 00 00 read as 7.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Each byte is XORed into the high byte of crc. Eight shifts follow, and 0x1021 is folded in
// whenever a set top bit is shifted out.
uint16_t Crc16CcittFalse(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(data[i]) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// Linear search: the first table entry with this slot wins, and no match gives an empty view.
std::u16string_view NumericOptionKey(int index) {
  for (const ui::OptionSlot& o : ui::kNumericOptionSlots) {
    if (o.slot == index) return o.key;
  }
  return {};
}

std::u16string_view StringOptionKey(int index) {
  for (const ui::OptionSlot& o : ui::kTextOptionSlots) {
    if (o.slot == index) return o.key;
  }
  return {};
}

UserOptions::UserOptions(ov::String file_path) : path_(std::move(file_path)) {}

uint32_t* UserOptions::GetOption(int index) {
  return (index >= 0 && index < kNumericCount) ? &numeric_[index] : nullptr;
}

ov::String* UserOptions::GetStringOption(int index) {
  return (index >= 0 && index < kStringCount) ? &strings_[index] : nullptr;
}

// Returns the slot of the first entry whose key matches without regard to case. It returns -1
// otherwise, and the getters turn that into null.
int UserOptions::FindNumericIndex(std::u16string_view key) const {
  for (const ui::OptionSlot& o : ui::kNumericOptionSlots) {
    if (ov::String(o.key).EqualsNoCase(key)) return o.slot;
  }
  return -1;
}

int UserOptions::FindStringIndex(std::u16string_view key) const {
  for (const ui::OptionSlot& o : ui::kTextOptionSlots) {
    if (ov::String(o.key).EqualsNoCase(key)) return o.slot;
  }
  return -1;
}

// An unknown key gives -1, which GetOption turns into null.
uint32_t* UserOptions::FindNumericByKey(std::u16string_view key) { return GetOption(FindNumericIndex(key)); }
ov::String* UserOptions::FindStringByKey(std::u16string_view key) { return GetStringOption(FindStringIndex(key)); }

void UserOptions::MarkChanged(bool is_string, int index) {
  // A sum that wraps to exactly 0 (tick 0xFFFFFC18 + 1000) becomes 1, because 0 is kept to mean
  // "nothing to save".
  deadline_ = ov::GetTickCount() + 1000;
  if (deadline_ == 0) deadline_ = 1;  // 0 means "nothing to save"
  if (listener_) listener_(is_string, index);
}

// A string key wins over a numeric key. An unchanged value returns false and neither sets a
// deadline nor tells the listener.
bool UserOptions::SetOptionByName(std::u16string_view key, const ov::String& text) {
  const int s = FindStringIndex(key);
  if (s >= 0) {
    if (strings_[s] == text) return false;
    strings_[s] = text;
    MarkChanged(true, s);
    return true;
  }
  const int n = FindNumericIndex(key);
  if (n < 0) return false;
  const uint32_t value = static_cast<uint32_t>(text.ToInt());
  if (numeric_[n] == value) return false;
  numeric_[n] = value;
  MarkChanged(false, n);
  return true;
}

// Unlike SetOptionByName, this marks a change even when the value is the same.
bool UserOptions::SetNumericOption(int index, uint32_t value) {
  if (index < 0 || index > kLastSettableSlot) return false;
  numeric_[index] = value;
  MarkChanged(false, index);
  return true;
}

void UserOptions::CopyValuesFrom(const UserOptions& other) {
  std::copy(std::begin(other.numeric_), std::end(other.numeric_), std::begin(numeric_));
  std::copy(std::begin(other.strings_), std::end(other.strings_), std::begin(strings_));
  // A pending save in other carries over; without one, this object's own deadline is kept.
  if (other.deadline_ != 0) deadline_ = other.deadline_;
}

void UserOptions::SaveOptionsLater(bool now) {
  if (now) {
    SaveOptions();
    return;
  }
  deadline_ = ov::GetTickCount() + 1000;
  if (deadline_ == 0) deadline_ = 1;
}

// With a deadline of 5000, tick 5000 gives a difference of 0 and waits, while tick 5001 writes.
void UserOptions::SaveIfDue() {
  // The deadline is compared as a signed difference so that it survives the
  // tick count's wrap after 49.7 days.
  if (deadline_ == 0 || static_cast<int32_t>(ov::GetTickCount() - deadline_) <= 0) return;
  SaveIfPending();
}

void UserOptions::SaveIfPending() {
  if (deadline_ == 0) return;
  const bool saved = SaveOptions();
  // Other settings of the program live in the registry; they reach the disk
  // with the options.
  ov::RegistryFlush(ov::RegistryRoot::kLocalMachine);
  ov::RegistryFlush(ov::RegistryRoot::kCurrentUser);
  // A write that failed (the folder not made yet or gone, the disk full)
  // keeps the changes waiting: the next check, or the owner going, tries
  // again, where forgetting them would lose them at the next start.
  if (saved) deadline_ = 0;
  else SaveOptionsLater(false);
}

// The image is the numeric words, then each string as UTF-16LE units plus a 0 unit, so "ab"
// becomes 61 00 62 00 00 00. The checksum covers only the image and sits in a 32-bit word whose
// high half is 0.
void UserOptions::SerializeTo(std::vector<uint8_t>* out) const {
  std::vector<uint8_t> image;
  image.reserve(kNumericBytes + 256);
  for (uint32_t v : numeric_) PutLe32(&image, v);
  for (const ov::String& s : strings_) {
    for (int i = 0; i < s.Length(); ++i) {
      image.push_back(static_cast<uint8_t>(s[i] & 0xFF));
      image.push_back(static_cast<uint8_t>(s[i] >> 8));
    }
    image.push_back(0);
    image.push_back(0);
  }
  out->clear();
  PutLe32(out, kFormatWord);
  PutLe32(out, Crc16CcittFalse(image.data(), image.size()));
  out->insert(out->end(), image.begin(), image.end());
}

bool UserOptions::SaveOptions() {
  // A read-only file has that attribute cleared before the write. When the attributes cannot be
  // read, the file is written as it stands.
  const uint32_t attributes = ov::GetFileAttributes(path_);
  if (attributes != ov::kInvalidAttributes && (attributes & ov::kAttributeReadOnly)) {
    ov::SetFileAttributes(path_, attributes & ~ov::kAttributeReadOnly);
  }
  std::vector<uint8_t> bytes;
  SerializeTo(&bytes);
  return ov::WriteFileAtomically(path_, bytes.data(), bytes.size());
}

// Only the numeric slots reset; the strings keep whatever they held.
void UserOptions::ApplyDefaults() {
  for (int i = 0; i < kNumericCount; ++i) numeric_[i] = 0;
  numeric_[kHelpOnSlot] = 1;
  SaveOptionsLater(false);
}

bool UserOptions::LoadFromBytes(const uint8_t* data, size_t size) {
  // A null pointer, a size under the header, or a wrong format word refuses the data before the
  // checksum is computed.
  bool ok = data && size >= 8 && size != 4 && ReadLe32(data) == kFormatWord;
  if (ok) {
    const uint32_t stored = ReadLe32(data + 4);
    ok = stored == Crc16CcittFalse(data + kHeaderBytes, size - kHeaderBytes);
  }
  // The checksum alone cannot prove the 46 numeric words are present.
  if (ok && size < static_cast<size_t>(kHeaderBytes + kNumericBytes)) ok = false;
  if (ok) {
    // The numeric words wait in a local array and are committed only if every string ends
    // properly. Strings go into strings_ as they are read.
    uint32_t numeric[kNumericCount];
    for (int i = 0; i < kNumericCount; ++i) numeric[i] = ReadLe32(data + kHeaderBytes + 4 * i);
    // Strings are read in order; a string cut off by the end of the data
    // refuses the file but those read before it are kept.
    size_t pos = kHeaderBytes + kNumericBytes;
    for (int s = 0; s < kStringCount && ok; ++s) {
      std::u16string text;
      bool terminated = false;
      // Each unit is built low byte first. An odd trailing byte is never read, so the string stays
      // unterminated.
      while (pos + 2 <= size) {
        const char16_t c = static_cast<char16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
        if (c == 0) {
          terminated = true;
          break;
        }
        text.push_back(c);
      }
      if (!terminated) {
        ok = false;
        break;
      }
      strings_[s] = ov::String(text);
    }
    if (ok) {
      for (int i = 0; i < kNumericCount; ++i) numeric_[i] = numeric[i];
    }
  }
  if (!ok) ApplyDefaults();
  // This runs after either outcome, so the loaded or default value never survives.
  strings_[kVersionSlot] = u"1.62";
  return ok;
}

bool UserOptions::LoadOptions() {
  std::vector<uint8_t> bytes;
  // A valid file is well below this; a larger one is refused unread.
  constexpr uint64_t kMaxOptionsFile = 1u << 20;
  // A missing, unreadable or oversized file takes the same refusal path as corrupt data, giving
  // the defaults and a save.
  if (!ov::ReadWholeFile(path_, &bytes, kMaxOptionsFile)) return LoadFromBytes(nullptr, 0);
  return LoadFromBytes(bytes.data(), bytes.size());
}

}  // namespace shell
