/*
 * Runs the studio's exports. start() makes a numbered directory under a root that mkdtemp creates
 * once, then starts a thread that calls run(). run() renders into that directory through
 * songtool's renderLoadedSong and lists the files made, each under a random id. Finished files
 * gather in files_, which file() searches under the same mutex that guards running_, and running_
 * lets only one export run at a time. The destructor sets stopping_, which the render polls as its
 * interrupt, then joins the thread and removes the whole root.
 */
#include "tools/studio/exporter.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/songtool/command_outputs.h"
#include "tools/songtool/render_song.h"
#include "tools/studio/access_guard.h"

namespace corv::studio {
namespace {

namespace fs = std::filesystem;

// The calling thread, and every thread it starts from now on, runs only when nothing else wants
// the processor.
void lowestPriority() {
  // SCHED_IDLE takes a zero priority; if the scheduler refuses it, the thread falls back to the
  // lowest nice value, 19.
  sched_param param{};
  if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) setpriority(PRIO_PROCESS, 0, 19);
}

std::string rowText(const RowRef& r) {
  return std::to_string(r.position) + "." + std::to_string(r.row);
}

std::string faultText(const DataFault& f, const songtool::CompiledSong& song) {
  // The track and module are named from the compiled song when it has a name at that index, and by
  // number otherwise, so module 5 of an unnamed track 2 reads "track 2, module 5".
  const std::string what = f.kind == DataFaultKind::BadMathOperation
                               ? "a Math operation outside 0..2"
                               : "an instrument format other than 2";
  std::string where =
      "track " + (static_cast<size_t>(f.track) < song.trackNames.size() ? song.trackNames[f.track]
                                                                        : std::to_string(f.track));
  if (f.module >= 0) {
    const bool named = static_cast<size_t>(f.track) < song.moduleNames.size() &&
                       static_cast<size_t>(f.module) < song.moduleNames[f.track].size();
    where += ", module " + (named ? song.moduleNames[f.track][f.module] : std::to_string(f.module));
  }
  return "the song meets " + what + " in " + where + "; `songtool render` stops there too";
}

}  // namespace

std::string exportBaseName(const std::string& songBase, const request::Export& r) {
  // Only characters that every file system and a Content-Disposition header take as they are.
  std::string base = songBase.empty() ? "song" : songBase;
  // Each byte outside the allowed set becomes '_', so "my song" gives "my_song", and each byte of
  // a multi-byte character gives its own '_'.
  for (char& c : base) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) c = '_';
  }
  if (!r.from && !r.to) return base;
  // A missing side shows as "0.0" or "end": from 1.0 alone gives "minimal_1.0-end", and to 2.15
  // alone gives "minimal_0.0-2.15".
  return base + "_" + (r.from ? rowText(*r.from) : "0.0") + "-" + (r.to ? rowText(*r.to) : "end");
}

Exporter::~Exporter() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

Result<std::string> Exporter::directory() {
  if (root_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "corv-studio-export-XXXXXX")
            .string();
    // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the directory it
    // made; every later export reuses that root.
    if (mkdtemp(pattern.data()) == nullptr) {
      return Status::io("cannot make a directory for exports (" + pattern + ")");
    }
    root_ = pattern;
  }
  return root_;
}

Result<int64_t> Exporter::start(ExportJob job, std::function<void(const ExportDone&)> done) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return Status::invalid("an export is running: wait for it to finish");
  auto root = directory();
  if (!root) return root.status();
  // The number is taken before the directory is made, so a failed directory still uses a number
  // up.
  const int64_t number = next_++;
  const std::string dir = (fs::path(*root) / std::to_string(number)).string();
  std::error_code ec;
  fs::create_directory(dir, ec);
  if (ec) return Status::io("cannot make " + dir + ": " + ec.message());
  // running_ was false, so the previous thread has finished run(); join waits at most for it to
  // return from its `done` call.
  if (thread_.joinable()) thread_.join();  // the last export's thread has finished its work
  running_ = true;
  thread_ = std::thread([this, job = std::move(job), number, dir, done = std::move(done)] {
    lowestPriority();
    ExportDone result = run(job, number, dir);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Every file the run listed becomes findable by file(), and running_ is cleared under the
      // same lock, so the next start() sees both changes together.
      files_.insert(files_.end(), result.files.begin(), result.files.end());
      running_ = false;
    }
    if (done) done(result);
  });
  return number;
}

std::optional<ExportFile> Exporter::file(std::string_view id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const ExportFile& f : files_) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

ExportDone Exporter::run(const ExportJob& job, int64_t number, const std::string& dir) {
  ExportDone out;
  out.exportId = number;
  using request::ExportKind;
  const std::string base = exportBaseName(job.baseName, job.request);

  songtool::RenderRequest render;
  render.format = songtool::RenderFormat::Wav;
  render.workers = job.workers;
  // Only a request with a start or an end renders a section; a side that is absent leaves that
  // field of render.section untouched.
  if (job.request.from || job.request.to) {
    render.length = songtool::RenderLength::Section;
    if (job.request.from) {
      render.section.from = job.request.from->position;
      render.section.fromRow = job.request.from->row;
    }
    if (job.request.to) {
      render.section.to = job.request.to->position;
      render.section.toRow = job.request.to->row;
    }
  }
  const std::string wavPath = (fs::path(dir) / (base + ".wav")).string();
  const std::string pngPath = (fs::path(dir) / (base + ".png")).string();
  const std::string stemsDir = (fs::path(dir) / "stems").string();
  if (job.request.what == ExportKind::Stems) render.stemsDir = stemsDir;

  songtool::CommandOutputs outputs(job.title);
  io::OutputFile* renderFile = nullptr;
  io::OutputFile* pngFile = nullptr;
  // Stems are written only into stemsDir, so no main file is opened; a picture export opens the
  // PNG and leaves renderFile null.
  if (job.request.what != ExportKind::Stems) {
    const bool wav = job.request.what == ExportKind::Wav;
    const auto opened = outputs.open(wav ? wavPath : pngPath, wav ? "wav" : "picture");
    if (!opened) {
      out.status = opened.status();
      return out;
    }
    (wav ? renderFile : pngFile) = *opened;
  }

  songtool::LoadedInput in{job.song.bytes, job.song};
  std::mutex faultMutex;
  std::optional<std::string> fault;
  std::atomic<bool> faulted{false};
  songtool::RenderControl control;
  control.progressBar = false;
  // The render stops when the exporter is being destroyed, or right after the first data fault.
  control.interrupted = [&] { return stopping_.load() || faulted.load(); };
  control.onDataFault = [&](const DataFault& f) {
    const std::lock_guard<std::mutex> lock(faultMutex);
    // Only the first fault's text is kept; the mutex guards it in case faults arrive from more
    // than one thread.
    if (!fault) fault = faultText(f, job.song);
    faulted = true;
  };
  const songtool::RenderResult result =
      songtool::renderLoadedSong(in, job.title, render, outputs, renderFile, pngFile, control);
  switch (result.outcome) {
    case songtool::RenderOutcome::Done:
      break;
    case songtool::RenderOutcome::Interrupted:
      out.status = Status::invalid(fault ? *fault : "the export was stopped");
      return out;
    default:
      out.status = Status::invalid(result.message);
      return out;
  }

  std::vector<std::pair<std::string, std::string>> made;  // path, name offered
  if (job.request.what == ExportKind::Wav) made.emplace_back(wavPath, base + ".wav");
  if (job.request.what == ExportKind::Picture) made.emplace_back(pngPath, base + ".png");
  if (job.request.what == ExportKind::Stems) {
    std::vector<std::string> stems;
    for (const auto& entry : fs::directory_iterator(stemsDir)) stems.push_back(entry.path());
    // Sorted so the stems are offered in name order, not in directory order.
    std::sort(stems.begin(), stems.end());
    for (const std::string& p : stems) {
      made.emplace_back(p, base + "_" + fs::path(p).filename().string());
    }
  }
  for (const auto& [path, name] : made) {
    ExportFile f;
    Result<std::string> id = randomHex(16);
    if (!id) {
      out.status = id.status();
      return out;
    }
    f.id = std::move(*id);
    f.name = name;
    f.path = path;
    // Only the extension decides the content type, so the WAV and every stem are audio/wav.
    f.contentType = name.ends_with(".png") ? "image/png" : "audio/wav";
    std::error_code ec;
    f.bytes = fs::file_size(path, ec);
    out.files.push_back(std::move(f));
  }
  return out;
}

}  // namespace corv::studio
