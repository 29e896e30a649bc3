// The check that ends every reading of a source: a result is made of one
// version of its source, or of none. Each reading asks it once the last byte it
// takes is read (and before anything it made is committed), so that a file
// someone wrote meanwhile fails as kSourceChanged instead of passing for
// bytes it never held. What a writer can still slip past is in
// platform/files/readable_file.h (FileState).
#ifndef MIRDCNG_FILEOPS_UNCHANGED_SOURCE_H_
#define MIRDCNG_FILEOPS_UNCHANGED_SOURCE_H_

#include <cstdint>

#include "platform/files/readable_file.h"
#include "platform/outcome.h"

namespace mirdcng {

// Unchanged is kDone when `source` is still in the state it was opened in
// and, where `expected` is known (not -1), `read` bytes of it were all its
// reading found; kSourceChanged otherwise.
[[nodiscard]] inline Outcome Unchanged(const platform::ReadableFile& source,
                                       std::uint64_t read = 0,
                                       std::int64_t expected = -1) {
  const bool whole = expected < 0 || read == static_cast<std::uint64_t>(expected);
  return whole && source.StillAsOpened() ? Outcome{} : Outcome{Cause::kSourceChanged, 0};
}

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_UNCHANGED_SOURCE_H_
