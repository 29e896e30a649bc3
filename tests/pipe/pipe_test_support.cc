/*
 * Test helpers for the pipe tests: open a file partway through as a caller would, tell pipe kinds
 * apart by how they take an empty write, seal pattern plaintext into a container through cng_77x,
 * and build that plaintext.
 */
#include "tests/pipe/pipe_test_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "mirdcng/mirdcng.h"

namespace mirdcng::testing {

Stream OpenAsCaller(const std::string& path, std::size_t consumed) {
  Stream stream(std::fopen(path.c_str(), "rb"));
  if (stream && consumed > 0) {
    std::vector<std::uint8_t> skipped(consumed);
    // A short read fails the test but still returns the stream.
    EXPECT_EQ(std::fread(skipped.data(), 1, consumed, stream.get()), consumed);
  }
  return stream;
}

// True when a zero-byte write returns 0.
bool IsQueuePipe(zulpipe* pipe) { return zulwrite(pipe, nullptr, 0) == 0; }

std::string Seal(const TempDir& dir, const std::string& name, const Bytes& plaintext,
                 const std::string& tag) {
  const std::string source = dir.Path(name + ".plain.EBS");
  const std::string container = dir.Path(name);
  dir.Write(name + ".plain.EBS", plaintext);
  int err = -1;
  EXPECT_TRUE(cng_77x(source.c_str(), container.c_str(), tag.c_str(), err))
      << "cng_77x refused " << name << ", code " << err;
  return container;
}

Bytes Plaintext(std::size_t size, std::uint32_t seed) {
  Bytes bytes = PatternBytes(size, seed);
  if (!bytes.empty()) {
    // Overwrites the first pattern byte so that it never matches the container marker.
    bytes[0] = 'p';
  }
  return bytes;
}

}  // namespace mirdcng::testing
