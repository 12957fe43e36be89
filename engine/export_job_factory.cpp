#include "engine/export_job.h"

// The factory of export jobs: the output file's extension picks the job, so
// the jobs themselves (export_job.cpp, export_graph_jobs.cpp) need not know
// one another.

namespace engine {

namespace {

enum class JobKind { kNone, kAsf, kDmo, kWav };

// By the last four characters, any case; none for a path shorter than five.
JobKind KindOf(const ov::String& outputPath) {
  if (outputPath.Length() < 5) return JobKind::kNone;
  const ov::String ext = outputPath.Right(4);
  if (ext.EqualsNoCase(u".wmv")) return JobKind::kAsf;
  for (const char16_t* e : {u".3gp", u".aac", u".mp4", u".amr"}) {
    if (ext.EqualsNoCase(e)) return JobKind::kDmo;
  }
  if (ext.EqualsNoCase(u".wav")) return JobKind::kWav;
  return JobKind::kNone;
}

}  // namespace

std::unique_ptr<ExportJob> CreateExportJob(MixEngine* engine, const ov::String& outputPath) {
  switch (KindOf(outputPath)) {
    case JobKind::kAsf:
      return std::make_unique<AsfExportJob>(engine, outputPath);
    case JobKind::kDmo:
      return std::make_unique<DmoExportJob>(engine, outputPath);
    case JobKind::kWav:
      return std::make_unique<WavExportJob>(engine, outputPath);
    case JobKind::kNone:
      break;
  }
  return nullptr;
}

bool ExportJobRenders(const ov::String& outputPath) {
  switch (KindOf(outputPath)) {
    case JobKind::kAsf:
      return AsfExportJob::kRenders;
    case JobKind::kDmo:
      return DmoExportJob::kRenders;
    case JobKind::kWav:
      return true;
    case JobKind::kNone:
      break;
  }
  return false;
}

bool ExportJobRenders(const ov::String& outputPath, const ExportSettings& settings) {
  if (!ExportJobRenders(outputPath)) return false;
  switch (KindOf(outputPath)) {
    case JobKind::kAsf:
      return AsfExportJob::SettingsRefused(settings).IsEmpty();
    case JobKind::kDmo:
      return DmoExportJob::SettingsRefused(settings).IsEmpty();
    default:
      return true;
  }
}

}  // namespace engine
