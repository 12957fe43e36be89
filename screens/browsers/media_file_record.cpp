/*
 * Classifies media files through the media kinds table and words the browser's texts for them. A
 * path is classified by its table row, and a file type number by the first row that lists it.
 * Broken records get a problem text and a row label of their own, and a refused clip is both
 * traced as an error and shown in a box.
 */
#include "screens/browsers/media_file_record.h"

#include "platform/ui/dialogs.h"

namespace screens {
namespace {

// The first row the media browser lists with this file type, or null.
const media::InputKind* ListedKindOf(int32_t file_type) {
  // Rows with no file type are extensions the browser does not list; returning early keeps such
  // rows from answering for the none number.
  if (file_type == kFileTypeNone) return nullptr;
  for (const media::InputKind* k = media::InputKindsBegin(); k != media::InputKindsEnd(); ++k) {
    if (k->file_type == file_type) return k;
  }
  return nullptr;
}

}  // namespace

int32_t FileTypeOfPath(const ov::String& path, int32_t* kind) {
  const media::InputKind* k = media::FindInputKind(path);
  // A row found by extension that carries no file type counts as unlisted, so both the kind and
  // the returned type fall back to empty and none.
  const bool listed = k && k->file_type != kFileTypeNone;
  *kind = listed ? k->kind : kKindEmpty;
  return listed ? k->file_type : kFileTypeNone;
}

int32_t KindOfFileType(int32_t file_type) {
  const media::InputKind* k = ListedKindOf(file_type);
  return k ? k->kind : kKindEmpty;
}

const char16_t* FileTypeName(int32_t file_type) {
  const media::InputKind* k = ListedKindOf(file_type);
  return k ? k->type_name : u"Unknown";
}

ov::String ProblemOf(const MediaFileRecord& record) {
  if (!record.broken) return ov::String();
  return record.problem.IsEmpty() ? ov::String(u"the file cannot be read") : record.problem;
}

void ShowRefusedClip(const ov::String& caption, const ov::String& path, const ov::String& problem) {
  const ov::String text = ov::FileNameOf(path) + u": " + problem;
  wnd::TraceError(caption, text);
  wnd::MessageBox(caption, text, wnd::kBoxOk, true);
}

ov::String RowTypeName(const MediaFileRecord& record) {
  return record.broken ? ov::String(u"cannot be played") : ov::String(FileTypeName(record.fileType));
}

}  // namespace screens
