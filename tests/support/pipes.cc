/*
 * Drains a pipe by calling zulread repeatedly into one reused buffer; a read of zero or less ends
 * it, returning what came before.
 */
#include "tests/support/pipes.h"

#include <gtest/gtest.h>

namespace mirdcng::testing {

Bytes ReadToEnd(zulpipe* pipe, std::size_t step) {
  Bytes all;
  Bytes buffer(step);
  for (;;) {
    const long long got = zulread(pipe, buffer.data(), static_cast<long long>(step));
    EXPECT_GE(got, 0) << "a read failed";
    EXPECT_LE(got, static_cast<long long>(step));
    if (got <= 0) {
      return all;
    }
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
}

}  // namespace mirdcng::testing
