#include "tools/studio/studio_command.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "player/sound_device.h"
#include "tools/songtool/diagnostics.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/access_guard.h"
#include "tools/studio/device_output.h"
#include "tools/studio/document.h"
#include "tools/studio/live_block_source.h"
#include "tools/studio/studio.h"
#include "tools/studio/studio_server.h"

extern char** environ;

namespace corv::studio {
namespace {

// Ctrl-C and SIGTERM, blocked in every thread (set before any starts) and taken by sigwait.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  int wait() {
    int sig = 0;
    while (sigwait(&set_, &sig) != 0) {
    }
    return sig;
  }
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t set_;
  sigset_t previous_;
};

// Runs xdg-open with the address as its one argument (no shell), its output on standard error so
// that standard output holds only the address; a thread reaps it. False when it cannot start.
bool openInBrowser(const std::string& address, const sigset_t& signalMask, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &signalMask);  // not the studio's blocked signals
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  const int status = posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    *error = std::strerror(status);
    return false;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

int studioCommand(const std::string& songFile, const StudioOptions& options, std::ostream& out,
                  std::ostream& err) {
  StopSignals signals;  // before any thread starts, so that every thread inherits the mask

  auto document = Document::open(songFile, [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  });
  if (!document) {
    err << "songtool: " << document.status().toString() << "\n";
    return EXIT_FAILURE;
  }
  Document& doc = **document;
  songtool::Diagnostics diag(songFile);
  for (const songtool::Diagnostic& d : doc.diagnostics()) {
    if (d.warning) {
      diag.warning(d.pos, d.message);
    } else {
      diag.error(d.pos, d.message);
    }
  }
  diag.print(err);
  if (!doc.compiles()) return EXIT_FAILURE;
  if (doc.newFile()) {
    err << "songtool studio: " << songFile
        << " does not exist yet: a new song from the template, written on the first save\n";
  }
  if (doc.pendingRecovery()) {
    err << "songtool studio: unsaved edits of an earlier session are in "
        << doc.file().recoveryPath() << ": the page offers them\n";
  }

  const songtool::CompiledSong& compiled = doc.song()->compiled();
  LiveOptions live;
  live.workerCount = options.workers;
  auto session = LiveSession::open(compiled.bytes,
                                   SongLabels{compiled.trackNames, compiled.moduleNames}, live);
  if (!session) {
    err << songFile << ": the loader rejects the stream: " << session.status().toString() << "\n";
    return EXIT_FAILURE;
  }
  // The meters measure each Block the source renders (what the page or the device plays).
  MeterThread meters;
  auto source = std::make_unique<LiveBlockSource>(**session, &meters);

  StudioParts parts{*source, **session, doc, options.device, {}, options.workers};
  parts.meters = &meters;
  Studio studio(parts);
  std::unique_ptr<DeviceOutput> device;
  if (options.device) {
    device = std::make_unique<DeviceOutput>(*source,
                                            [&studio](const Status& s) { studio.reportFault(s); });
    if (const Status started = device->start(createDefaultSoundDevice); !started.ok()) {
      err << "songtool: " << started.toString() << "\n";
      return EXIT_FAILURE;
    }
  }
  Result<std::string> token = makeAccessToken();
  if (!token) {
    err << "songtool: " << token.status().toString() << "\n";
    return EXIT_FAILURE;
  }
  StudioServer server(studio, *token);
  if (Status s = server.start(options.port); !s.ok()) {
    err << "songtool: " << s.toString() << "\n";
    return EXIT_FAILURE;
  }
  out << server.address() << std::endl;
  if (options.open) {
    std::string error;
    if (!openInBrowser(server.address(), signals.previous(), &error)) {
      err << "songtool: warning: cannot start xdg-open (" << error
          << "): open the address above in a browser\n";
    }
  }
  signals.wait();
  // Nothing is saved on its own: the song's file stays as it was, unsaved edits go to the
  // recovery file.
  studio.shutdown();
  err << "songtool studio: stopping"
      << (doc.dirty() && !doc.newFile()
              ? " (unsaved edits are kept in " + doc.file().recoveryPath() + ")"
              : "")
      << "\n";
  return EXIT_SUCCESS;
}

}  // namespace corv::studio
