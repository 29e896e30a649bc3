// The mirdcng command's calls with a stream at either end: standard input in
// place of a source file, and standard output in place of a destination
// file. Each is the file call it stands for, with its guarantees: every
// refusal comes before anything is written, a destination file receives its
// result whole or not at all, and a decryption writes nothing anywhere
// before the container's tail decrypted and its tag matched. A source that
// cannot be measured (a pipe) is read a chunk at a time by a seal; a
// decryption, a verification or a cat spools a container from it into an
// unnamed temporary (spool_file.h) and takes that as a file
// (held whole instead where no temporary can be made). Standard output
// receives the result as it comes: a failure part way leaves what was
// written, with the failure reported. Paths are taken as named. Built into
// the command, not the shared library: the library's own calls name files.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_CALLS_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_CALLS_H_

#include <cstdio>

#include "fileops/core.h"

namespace mirdcng {

// Every call takes its source as the engine does, open
// (platform::ReadableFile: a file, or standard input), read from where its
// reading stands to its end; the call's to close. Its identity, when known,
// lets a destination that is that very file have its bytes put back, should
// it have to be written in place and that fail (fileops/destination.h).

// Where a sealed container's IV comes from: fresh random bytes, or derived
// from the plaintext and tag (tools/library_calls/derived_iv.h), so that the
// same input seals to the same bytes.
enum class IvChoice { kRandom, kDerived };

// RunEncryptCall seals `from` with `tag` into `to`, as cng_77x does, its IV
// as `iv` says. Either streams; a derived IV reads the source twice, its
// hash first (DeriveStreamed), and a stream that cannot be read again is
// spooled first (held whole where no spool file can be had). It streams
// through `pump` (null: serially, on the caller's
// thread), the caller's, which outlives the call; so do the calls below.
[[nodiscard]] Outcome RunEncryptCall(platform::ReadableFile from, const Target& to,
                                     const char* tag, IvChoice iv = IvChoice::kRandom,
                                     Marked marked = Marked::kRefuse,
                                     ChunkPump* pump = nullptr);

// RunDecryptCall unseals `from` into `to` when `tag` is the one sealed, as
// cng_77z does.
[[nodiscard]] Outcome RunDecryptCall(platform::ReadableFile from, const Target& to,
                                     const char* tag, ChunkPump* pump = nullptr);

// RunCopyCall makes the file `to` hold the bytes of `from` as they are,
// replaced as the exports replace their destinations.
[[nodiscard]] Outcome RunCopyCall(platform::ReadableFile from, const Target& to);

// RunVerifyCall checks that `from` holds a whole container
// that decrypts and, with a `tag`, whose trailer is that tag; with a null
// `tag` its trailer is dropped unread, as the stream factory drops it.
[[nodiscard]] Outcome RunVerifyCall(platform::ReadableFile from, const char* tag,
                                    ChunkPump* pump = nullptr);

// RunShowStream writes to `out` what the framework would read of a file that
// held the bytes of `in`: a whole container's plaintext (its trailer dropped,
// as the stream factory drops it), anything else as it is, passed through as
// it comes from the first byte that shows it is no container. A whole
// container that does not decrypt writes nothing and is kMalformed (or the
// reason it was not read). `decrypted` says which it was.
[[nodiscard]] Outcome RunShowStream(platform::ReadableFile in, std::FILE* out,
                                    bool& decrypted, ChunkPump* pump = nullptr);

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_CALLS_H_
