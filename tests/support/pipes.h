// Owners for the streams and pipes the tests open, and reading a pipe whole.
#ifndef MIRDCNG_TESTS_SUPPORT_PIPES_H_
#define MIRDCNG_TESTS_SUPPORT_PIPES_H_

#include <cstddef>
#include <cstdio>
#include <memory>

#include "mirdutils/mirdutils.h"
#include "tests/support/temp_dir.h"

namespace mirdcng::testing {

struct StreamCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

struct PipeCloser {
  void operator()(zulpipe* pipe) const { zulclose(pipe); }
};
using Pipe = std::unique_ptr<zulpipe, PipeCloser>;

// ReadToEnd reads `pipe` until it ends, in reads of `step` bytes; a read that
// fails or returns more than it was asked for fails the test.
Bytes ReadToEnd(zulpipe* pipe, std::size_t step = std::size_t{64} << 10);

}  // namespace mirdcng::testing

#endif  // MIRDCNG_TESTS_SUPPORT_PIPES_H_
