// The page's files, compiled into the program by the build (web/: bundled by esbuild, then turned
// into a generated C++ source by cmake/embed_files.cmake), so nothing is read from disk at run
// time. Immutable data: any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace corv::studio {

struct StaticFile {
  std::string_view path;  // as requested, from "/"; the page itself is "/index.html"
  const unsigned char* data;
  size_t size;
};

// Defined in the generated source.
std::span<const StaticFile> staticFiles();

// The file served for a request path ("/" is the page), or nullptr.
const StaticFile* findStaticFile(std::string_view path);
// The Content-Type of a file by its extension.
std::string_view contentType(std::string_view path);

}  // namespace corv::studio
