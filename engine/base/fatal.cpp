#include "engine/base/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace corv {

void fatalDataError(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit: other threads may still be rendering; no static destructors may run under them.
  std::_Exit(status);
}

}  // namespace corv
