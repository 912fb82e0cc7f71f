/*
 * Looks up the embedded page files by request path and maps a path's extension to a Content-Type.
 */
#include "tools/studio/static_files.h"

namespace corv::studio {

const StaticFile* findStaticFile(std::string_view path) {
  // "/" is served as the page itself; other paths must match exactly.
  if (path == "/") path = "/index.html";
  for (const StaticFile& f : staticFiles()) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

std::string_view contentType(std::string_view path) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type TYPES[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  };
  // The first listed extension that ends the path wins. Anything unlisted, including a path with
  // no extension, is sent as application/octet-stream.
  for (const Type& t : TYPES) {
    if (path.size() >= t.extension.size() &&
        path.substr(path.size() - t.extension.size()) == t.extension) {
      return t.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace corv::studio
