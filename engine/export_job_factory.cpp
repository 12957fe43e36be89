#include "engine/export_job.h"
#include "media/media_kinds.h"
#include "platform/dshow/output_formats.h"

// The factory of export jobs: the output file's extension picks the job from
// the table of output formats, so the jobs themselves (export_job.cpp,
// export_graph_jobs.cpp) need not know one another.

namespace engine {

namespace {

using dshow::OutputWriter;

// The writer of a render's file name, by its last four characters in any
// case; none for a name shorter than media::kMinMediaNameLength or another
// extension.
const dshow::OutputFormat* FormatOf(const ov::String& outputPath) {
  return outputPath.Length() < media::kMinMediaNameLength ? nullptr : dshow::FindOutputFormat(outputPath.View());
}

}  // namespace

std::unique_ptr<ExportJob> CreateExportJob(MixEngine* engine, const ov::String& outputPath) {
  const dshow::OutputFormat* format = FormatOf(outputPath);
  if (!format) return nullptr;
  switch (format->writer) {
    case OutputWriter::kAsf:
      return std::make_unique<AsfExportJob>(engine, outputPath);
    case OutputWriter::kMux:
      return std::make_unique<DmoExportJob>(engine, outputPath);
    case OutputWriter::kWav:
      return std::make_unique<WavExportJob>(engine, outputPath);
  }
  return nullptr;
}

bool ExportJobRenders(const ov::String& outputPath) {
  const dshow::OutputFormat* format = FormatOf(outputPath);
  if (!format) return false;
  switch (format->writer) {
    case OutputWriter::kAsf:
      return AsfExportJob::kRenders;
    case OutputWriter::kMux:
      return DmoExportJob::kRenders;
    case OutputWriter::kWav:
      return true;
  }
  return false;
}

ov::String ExportJobRefuses(const ov::String& outputPath, const ExportSettings& settings) {
  const dshow::OutputFormat* format = FormatOf(outputPath);
  if (!format) return ov::String();
  switch (format->writer) {
    case OutputWriter::kAsf:
      return AsfExportJob::SettingsRefused(settings);
    case OutputWriter::kMux:
      return DmoExportJob::SettingsRefused(settings);
    case OutputWriter::kWav:
      break;
  }
  return ov::String();
}

bool ExportJobRenders(const ov::String& outputPath, const ExportSettings& settings) {
  return ExportJobRenders(outputPath) && ExportJobRefuses(outputPath, settings).IsEmpty();
}

}  // namespace engine
