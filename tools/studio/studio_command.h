// songtool studio: opens a song in the browser studio. Compiles the song file (a missing one starts
// from the new-song template), starts the server on 127.0.0.1 and prints the page's address (with
// its token) on one line of standard output; --open also hands it to the desktop's browser
// (xdg-open). Runs until Ctrl-C or SIGTERM, which save nothing: unsaved edits stay in the
// recovery file beside the song.
#pragma once

#include <ostream>
#include <string>

namespace corv::studio {

struct StudioOptions {
  int port = 0;         // 0: any free port
  bool open = false;    // run xdg-open on the address
  bool device = false;  // play on the local sound device instead of in the page
  int workers = 9;
};

// Exit status: 0 when stopped by Ctrl-C or SIGTERM, 1 when the song or the server cannot start.
int studioCommand(const std::string& songFile, const StudioOptions& options, std::ostream& out,
                  std::ostream& err);

}  // namespace corv::studio
