// A host that makes one call of the library's file exports, for the crash
// tests to record: `x` seals SRC into DST (cng_77x), `z` unseals it (cng_77z).
//
//   crash_host x|z SRC DST TAG
#include <cstdio>
#include <cstring>

#include "mirdcng/mirdcng.h"

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "x") != 0 && std::strcmp(argv[1], "z") != 0)) {
    std::fprintf(stderr, "usage: %s x|z SRC DST TAG\n", argv[0]);
    return 2;
  }
  int code = 0;
  const bool sealing = argv[1][0] == 'x';
  const bool done = sealing ? cng_77x(argv[2], argv[3], argv[4], code)
                            : cng_77z(argv[2], argv[3], argv[4], code);
  if (!done) {
    std::fprintf(stderr, "%s %s: failed, result code %d\n", argv[1], argv[2], code);
    return 1;
  }
  return 0;
}
