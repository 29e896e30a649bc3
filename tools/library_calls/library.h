// The library as the mirdcng command calls it: every way the command
// takes through the library's internals, and nothing the exports need. The
// command includes this header (and the public ones) and no other of the
// library's; what it needs of the layers below is named here, re-exported or
// wrapped.
//
// Every entry returns the library's Outcome (platform/outcome.h): why a call
// failed, with the system's reason. Paths are taken literally, as a person
// at a shell names files; a host's naming rule is applied, on request, by
// ApplyNamingRule before a path comes here. Nothing here writes messages,
// touches the process's standard streams unasked, or installs anything
// process-wide.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_LIBRARY_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_LIBRARY_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "fileops/core.h"
#include "mirdutils/mirdutils.h"
#include "platform/command/file_identity.h"
#include "platform/command/folder.h"
#include "platform/command/replacement_steps.h"
#include "platform/command/standard_streams.h"
#include "platform/command/writers.h"
#include "tools/library_calls/commit_batch.h"
#include "tools/library_calls/stream_calls.h"

namespace mirdcng::lib {

// The core's names that the command uses itself (fileops/core.h); the
// system's files, folders and streams it names as the platform's
// (platform/files/, platform/command/).
using mirdcng::ApplyNamingRule;  // the .ebs rule a host's call applies to a path
using mirdcng::ByteBuffer;       // memory that is wiped as it goes
// How a streamed call moves its file a chunk at a time (engine/chunk_pump.h):
// the command brings a pump of its own, with threads, to every call that
// streams (the `pump` of the calls below; null: serially, on the caller's
// thread). The pump is the caller's and outlives the call.
using mirdcng::Chunk;
using mirdcng::ChunkPump;
using mirdcng::ChunkRoom;
using mirdcng::ChunkSteps;
using mirdcng::RunSteps;
// What a call does, and tells, where its destination cannot be replaced
// whole (fileops/destination.h).
using mirdcng::DestinationReport;
using mirdcng::InPlacePolicy;
// Source is where a call takes its bytes from; the call's to read and close.
class Source {
 public:
  // Named is the file `path`, opened by the call itself (a regular file
  // only, refused while another program holds it open for writing, and as
  // `writers` has it when that cannot be asked): a source that needs no
  // stream of the caller's.
  [[nodiscard]] static Source Named(std::string path,
                                    platform::WriterCheck* writers = nullptr);
  // Open is the file the caller opened (`file`, read from where its reading
  // stands to its end); `path` names it in what the call reports. Its
  // identity, when known, lets a destination that is this very file have
  // its bytes put back should an in-place write of it fail.
  [[nodiscard]] static Source Open(platform::ReadableFile file, std::string path);
  // At is the file `name` in the open `folder`, a link there refused
  // (ELOOP), never followed, and so is a file another program holds open
  // for writing. Opened at once: `file()` says how it went (its status()).
  [[nodiscard]] static Source At(const platform::Folder& folder, const std::string& name,
                                 platform::WriterCheck* writers = nullptr);
  // StandardInput is the process's standard input (platform::StandardInput),
  // refused as a Named file is when it is a file another program holds open
  // for writing; `file()`'s status() says why there is none.
  [[nodiscard]] static Source StandardInput(platform::WriterCheck* writers = nullptr);

  // What opening gave, for an Open, At or StandardInput source (a Named
  // one is opened only by the call that takes it: no file yet).
  const platform::ReadableFile& file() const { return file_; }
  bool named() const { return named_; }
  const std::string& path() const { return path_; }

 private:
  friend struct SourceAccess;
  std::string path_;
  platform::ReadableFile file_;
  bool named_ = false;
  platform::WriterCheck* writers_ = nullptr;  // a Named file's
};

// What a file result takes of its source besides its bytes: nothing, as the
// exports take nothing (the destination's permissions, a fresh time); the
// source's permission bits and its access and modification times, as
// compressors keep them; or its permission bits alone, with the time of
// writing (for builds that compare an output's time with its inputs').
// The bits are narrowed, never widened, by an existing destination's, and
// both are on the temporary before it takes the destination's name (see
// platform/files/replacement.h, Keep). A source that is no regular file
// (standard input from a pipe) gives nothing to take.
enum class SourceMetadata { kNone, kModeAndTimes, kModeOnly };

// Sink is where a call puts its result. A file is replaced as the exports
// replace their destinations (mirdcng/mirdcng.h): whole or not at all.
class Sink {
 public:
  // Named is the file `path`.
  [[nodiscard]] static Sink Named(std::string path);
  // At is the file `name` in the open `folder` (which holds the temporary;
  // a link there is refused, never followed). `folder` must outlive the call.
  [[nodiscard]] static Sink At(const platform::Folder& folder, std::string name);
  // BegunBy is the file that `begin` begins the replacement of, called only
  // once there is a result to write, so that a refused call makes nothing
  // (the folders it lies in included, when `begin` makes them).
  [[nodiscard]] static Sink BegunBy(std::function<platform::Replacement()> begin);
  // Stream is the open `stream` (standard output, say): written and flushed
  // as the result comes (a decryption's once its tail was checked), not
  // closed.
  [[nodiscard]] static Sink Stream(std::FILE* stream);

  // Keeping is this sink, its file result taking `kept` of the source (a
  // stream takes nothing).
  [[nodiscard]] Sink Keeping(SourceMetadata kept) const;
  // InPlace is this sink, a file whose folder takes no new file written
  // over in place, synced, only as `policy` lets it (by default it is, as
  // the exports write theirs; one that cannot be renamed over always is);
  // the report it names tells what happened.
  [[nodiscard]] Sink InPlace(InPlacePolicy policy) const;
  // Observed is this sink, a Named or At file's replacement telling
  // `observer` (which outlives the call) of its temporary and its in-place
  // write; a BegunBy sink's replacement is begun, and observed, by its
  // `begin`.
  [[nodiscard]] Sink Observed(platform::ReplacementObserver* observer) const;
  // OverItsSource is this sink, a BegunBy one whose `begin` replaces the
  // source itself and never makes a new file (ReplacementSteps::BeginOver):
  // the result keeps the file's own access, and the source's is not asked.
  [[nodiscard]] Sink OverItsSource() const;

  std::FILE* stream() const { return stream_; }

 private:
  friend struct SinkAccess;
  SourceMetadata kept_ = SourceMetadata::kNone;
  InPlacePolicy in_place_;
  std::string path_;  // a Named file; for At, the name in `folder_`
  const platform::Folder* folder_ = nullptr;
  std::function<platform::Replacement()> begin_;
  platform::ReplacementObserver* observer_ = nullptr;
  std::FILE* stream_ = nullptr;
  bool over_source_ = false;
};

// Where a sealed container's IV comes from: fresh random bytes, or derived
// from the plaintext and tag, so that the same input seals to the same bytes.
using mirdcng::IvChoice;

// What a seal does with a source that begins with the marker: refuses it, as
// cng_77x does, or, on the caller's word that it is plain (a file the format
// cannot tell from a damaged container), seals it as it is.
enum class MarkedChoice { kRefuse, kSealAsItIs };

// Seal makes `to` hold the container of `from` with `tag` (null: empty), as
// cng_77x does. A source that begins with the marker is refused
// (kAlreadyEncrypted) unless `marked` says otherwise: sealing never stacks
// unasked. Nothing reaches a file `to` unless the whole container exists; a
// stream receives it as it is made.
[[nodiscard]] Outcome Seal(Source from, const Sink& to, const char* tag,
                           IvChoice iv = IvChoice::kRandom,
                           MarkedChoice marked = MarkedChoice::kRefuse,
                           ChunkPump* pump = nullptr);

// Unseal makes `to` hold the plaintext of the container `from` when `tag`
// (null: empty) is the one sealed in it, as cng_77z does; nothing reaches
// `to` otherwise (kTagMismatch, kNotEncrypted, kMalformed, ...).
[[nodiscard]] Outcome Unseal(Source from, const Sink& to, const char* tag,
                             ChunkPump* pump = nullptr);

// Verify reads `from` to its end and reports whether it is a container that
// decrypts and, with a `tag`, whose trailer is that tag (kTagMismatch when
// not); with a null `tag` the trailer is dropped unread, as the pipe drops
// it. Nothing is written anywhere.
[[nodiscard]] Outcome Verify(Source from, const char* tag, ChunkPump* pump = nullptr);

// Copy makes `to` hold the bytes of `from` as they are (a tree's files that
// are taken over unchanged), replaced as a sealed result would be.
[[nodiscard]] Outcome Copy(Source from, const Sink& to);

// Serve writes to `out` what the framework's pipe would serve of a file that
// held the bytes of `from`: a whole container's plaintext (its trailer
// dropped), anything else as it is, passed through as it comes. A whole
// container that does not decrypt writes nothing and returns why.
// `decrypted` says which it was.
[[nodiscard]] Outcome Serve(Source from, std::FILE* out, bool& decrypted,
                            ChunkPump* pump = nullptr);

// ServeAsPipe opens the caller's `file` (named `name`) as a host would,
// through create_cng77_pipe, against the pipe library the process loaded;
// the stream stays the caller's, to close once the pipe is. Null with `err`
// as create_cng77_pipe reports it (and null, `err` untouched, where memory
// cannot hold a plaintext).
[[nodiscard]] zulpipe* ServeAsPipe(std::FILE* file, const char* name, int& err);

// What a file is, by the one rule that sealing, unsealing, verifying and
// serving all follow.
enum class Kind {
  kNotContainer,  // empty, or its first byte is not the marker
  kCutShort,      // the marker, but no whole container: shorter than the
                  // header and one block, or a ciphertext that is not a
                  // multiple of 16 bytes
  kWhole,         // the whole layout; (with kDecryption) it does not decrypt
  kDecrypts,      // the whole layout, and it decrypts (with kDecryption only)
};

// How far Classify looks: the layout only, or through decryption.
enum class Depth { kLayout, kDecryption };

struct Classification {
  Kind kind = Kind::kNotContainer;
  // kDone, or why the file could not be read (the kind is then what the
  // bytes read so far say), or, for kWhole under kDecryption, why it does
  // not decrypt (kMalformed, kCipherFailed, kOutOfMemory).
  Outcome outcome;
  // The file's size, and its first bytes (up to the header's 18).
  std::uint64_t size = 0;
  std::array<std::uint8_t, kHeaderLength> head{};
  std::size_t head_length = 0;
};

// Classify says what the open `file` is, reading it from where its reading
// stands. Cost: kLayout reads at most 18 bytes and asks the size (a stream
// that cannot be measured, such as a pipe, is read to its end, a block at a
// time, nothing kept); kDecryption, for a whole layout only, reads the file
// once more, a chunk at a time (its tail first), and runs one AES-CBC pass
// over it, writing nothing. A file that can be read at places is read there,
// its reading left where it stood; any other is spent by the layout's look
// and is not decrypted (Serve and Verify read such a stream once and decide
// alone).
[[nodiscard]] Classification Classify(platform::ReadableFile& file, Depth depth,
                                      ChunkPump* pump = nullptr);

// NoTagRefusal is why the container `path`, unsealed with no tag and refused
// for its trailer (kTagMismatch, before any decryption), was refused: still
// kTagMismatch when it decrypts (it wants its tag), else why it does not
// (kMalformed: it is cut short or damaged, whatever tag it is given).
// `refused` itself when the file cannot be looked at again.
[[nodiscard]] Outcome NoTagRefusal(const Outcome& refused, const std::string& path,
                                   ChunkPump* pump = nullptr);

// KindOf is the layout rule alone: what a file of `size` bytes whose first
// bytes are `head` is, decryption aside.
[[nodiscard]] Kind KindOf(std::span<const std::uint8_t> head, std::uint64_t size);

}  // namespace mirdcng::lib

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_LIBRARY_H_
