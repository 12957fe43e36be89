#pragma once
// MediaFileRecord and FileType: one listed media file as the media browser
// holds it, and the look-ups that classify files by extension into a file
// type number (stored in the clips and the project file), a channel kind and
// the type name the browser shows, from the table of media kinds. MediaSelection is what a channel asks of
// the browser when the user assigns its selection.

#include <cstdint>

#include "media/media_kinds.h"
#include "platform/gfx/bitmap.h"
#include "platform/os/file.h"
#include "platform/os/ov_string.h"
#include "platform/os/system_time.h"

namespace screens {

// What a channel holds and the file type numbers: the table of media kinds
// (media/media_kinds.h) holds them, beside what each extension is.
using media::ChannelKind;
using enum media::ChannelKind;
using media::FileType;
using enum media::FileType;

// The file type of a path by its extension (any case), with its kind; 0
// and kind 0 for a file that is not listed.
int32_t FileTypeOfPath(const ov::String& path, int32_t* kind);
// The kind of a file type number; 0 for an unknown number.
int32_t KindOfFileType(int32_t file_type);
// "JPEG", "MPEG-4", ...; "Unknown" for any other number.
const char16_t* FileTypeName(int32_t file_type);

struct MediaFileRecord {
  ov::String folder;  // with its trailing separator
  ov::String name;    // with its extension
  int32_t broken = 0;  // 1: no thumbnail can be made
  gfx::HBitmap thumbnail;
  ov::SystemTime localTime{};
  ov::FileTime lastWrite = 0;
  int32_t kind = 0;
  int32_t fileType = 0;
  // localTime in seconds since 1970 (daylight saving left to the time zone);
  // 0 for a year below 1900. The catalogue's sorting and date filters use it.
  int64_t localSeconds = 0;
  ov::String problem{};  // why a broken record cannot be used, in the user's words

  ov::String Path() const { return folder + name; }
};

// The selection queries of the media browser.
class MediaSelection {
 public:
  virtual ~MediaSelection() = default;
  // The selected record's kind, 0 without a selection.
  virtual int32_t GetSelectedKind() = 0;
  virtual int32_t GetSelectedFileType() = 0;
  // Folder and name joined; "" without a selection.
  virtual ov::String GetSelectedPath() = 0;
  // 1 when a record is selected and not broken.
  virtual int IsSelectionUsable() = 0;
  // Why the selected record is broken, never empty for one; "" without a
  // selection or for a usable one.
  virtual ov::String GetSelectionProblem() = 0;
};

// Why `record` is broken ("" when it is not): the reason found when its
// thumbnail was made, else that the file cannot be read.
ov::String ProblemOf(const MediaFileRecord& record);

// The box of a clip that cannot be used: `caption` over "FILE: problem"
// (the file's name without its folder), an error, so on stderr as well.
void ShowRefusedClip(const ov::String& caption, const ov::String& path, const ov::String& problem);

// What the browser's row shows as the record's type: its type name, or
// "cannot be played" for a broken record.
ov::String RowTypeName(const MediaFileRecord& record);

// MediaSelection over one optional record (the browser's selected one).
class RecordSelection : public MediaSelection {
 public:
  void Select(const MediaFileRecord* record) { record_ = record; }
  int32_t GetSelectedKind() override { return record_ ? record_->kind : 0; }
  int32_t GetSelectedFileType() override { return record_ ? record_->fileType : 0; }
  ov::String GetSelectedPath() override { return record_ ? record_->Path() : ov::String(); }
  int IsSelectionUsable() override { return record_ && !record_->broken ? 1 : 0; }
  ov::String GetSelectionProblem() override { return record_ ? ProblemOf(*record_) : ov::String(); }

 private:
  const MediaFileRecord* record_ = nullptr;
};

}  // namespace screens
