// CNGManager: the cipher engine behind every exported call.
//
// An engine serves exactly one call: the export builds it on its own stack
// with the caller's tag, runs one operation (EncryptFile, DecryptFile or
// DecryptToBuffer) and destroys it. Construction opens the "AES" provider and
// makes the key from kFixedKey; it never fails visibly: a handle it could not
// make stays null, and the operation then fails at the first cipher call that
// needs it.
//
// The engine owns its CNG handles and every process-heap block it allocates
// (key object, IV buffers) and releases them in its destructor. The file
// operations stream their file through the chunks of a pump
// (engine/chunk_pump.h, engine/stream_file.cc); the roads that must hold a
// file whole (a destination written in place, an IV derived from it whole, a container
// from a stream that cannot be measured, the pipe's DecryptToBuffer) hold it once, in a
// block they own, and transform it there (engine/held_file.h).
//
// Each operation is defined beside the subsystem it serves: EncryptFile and
// DecryptFile in fileops/ (file conversion), DecryptToBuffer in pipe/ (the
// stream factory). What they share, construction, destruction and the
// two-pass transform, is here in engine/.
//
// Thread-safety: an engine is used by one thread. Engines share no state, so
// calls on different threads need no locking, as long as they do not write the
// same files.
#ifndef MIRDCNG_ENGINE_CNG_MANAGER_H_
#define MIRDCNG_ENGINE_CNG_MANAGER_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "engine/chunk_pump.h"
#include "engine/cng_handles.h"
#include "engine/container_format.h"
#include "engine/heap_block.h"
#include "engine/held_file.h"
#include "engine/outcome.h"
#include "platform/cng/cng.h"

namespace mirdcng {

struct Target;  // fileops/destination.h
class StreamedSeal;
class StreamedUnseal;
struct CheckedTail;

class CNGManager {
 public:
  // Builds the engine for one call; `caller_tag` is the caller's tag, empty for none.
  explicit CNGManager(std::string caller_tag);
  virtual ~CNGManager();

  CNGManager(const CNGManager&) = delete;
  CNGManager& operator=(const CNGManager&) = delete;

  // EncryptFile encrypts the file `src` into the container `dst`, with the
  // engine's tag as the tag trailer. Returns false, without touching `dst`,
  // when the source cannot be read whole or is not a regular file, is already
  // a container, is empty with an empty tag, is too large (its container
  // would reach 2^31 bytes), or the tag is longer than 255 bytes, or a cipher
  // call fails; also false when `dst` cannot be written in full, which leaves
  // it as it was (fileops/destination.h). Never writes `err`.
  [[nodiscard]] bool EncryptFile(std::string src, std::string dst, int& err);

  // DecryptFile decrypts the container `src` into `dst` when its tag trailer
  // equals the engine's tag. Writes 5 into `err` only when the trailer does
  // not match; every other refusal leaves `err` alone. `dst` is opened only
  // after the trailer matched.
  [[nodiscard]] bool DecryptFile(std::string src, std::string dst, int& err);

  // DecryptToStream is DecryptFile with the open stream `out` for destination:
  // the plaintext is written to it, and flushed, only after the trailer
  // matched; a failed write is kDestinationUnwritable with the system's
  // error, and what was written stays written. `out` should be in binary
  // mode. A null `out` checks the container alone (it decrypts, and its
  // trailer matches) and writes its plaintext nowhere.
  [[nodiscard]] bool DecryptToStream(std::string src, std::FILE* out);

  // EncryptToStream is EncryptFile with the open stream `out` for
  // destination: the whole container is written to it, and flushed, once it
  // exists. A null `out` only seals it, in memory.
  [[nodiscard]] bool EncryptToStream(std::string src, std::FILE* out);

  // UseIv makes the seals of this engine take `iv` as their IV instead of a
  // fresh one from the system's generator (which the library's calls always
  // take): the IV the mirdcng command derives from what is sealed for
  // `encrypt --reproducible`, so that the same source and tag give the same
  // container. The library holds no derivation of its own.
  void UseIv(const std::array<std::uint8_t, kIvLength>& given) { givenIv_ = given; }

  // IvOfContent derives a seal's IV from S, the tag's length (one byte),
  // the source and the tag, in one piece; false when it cannot.
  class IvOfContent {
   public:
    virtual ~IvOfContent() = default;
    [[nodiscard]] virtual bool Derive(std::span<const std::uint8_t> hashed,
                                      std::span<std::uint8_t, kIvLength> out) const = 0;
  };
  // UseIvOfContent has a seal with no IV given (UseIv) take its IV from
  // `derive`, the caller's, which must outlive the operation: EncryptTo then
  // holds its source whole, S in one piece, instead of streaming it. For a
  // source that the caller cannot read twice to derive the IV first (a pipe
  // with nowhere to spool it). Null: a fresh IV.
  void UseIvOfContent(const IvOfContent* derive) { ivOfContent_ = derive; }

  // UsePump has the streamed pieces run their chunks through `pump`, the
  // caller's, which must outlive the operation; null, the default and the
  // exports' case, runs them serially on the caller's thread.
  void UsePump(ChunkPump* pump) { pump_ = pump; }

  // UseChunkBytes sets the most each chunk of a streamed piece reads:
  // kChunkBytes unless told, as the library's calls take it. The container
  // is the same at every size. REQUIRES: a multiple of 16, from 16 up.
  void UseChunkBytes(std::size_t bytes) { chunkBytes_ = bytes; }

  // What a seal does with a source (and tag) that begins with the marker:
  // refuses it as a container already (the library's calls, always, so that
  // sealing never stacks), or seals it as it is, for the command's
  // `encrypt --seal-marked`: a plain file that the format cannot tell from a
  // damaged container, which the framework would otherwise serve as it is.
  enum class Marked { kRefuse, kSeal };
  void UseMarked(Marked marked) { markedSource = marked; }

  // DecryptToBuffer decrypts the container `name` and hands `out` the block
  // it decrypted in, its content at the block's start and its size() the
  // plaintext without the tag trailer (which is dropped by its length alone).
  // Returns false, leaving `out` untouched, when the file is not a container
  // or does not decrypt, or `name` is not a regular file (it is then not
  // read). Never writes `err`.
  [[nodiscard]] bool DecryptToBuffer(std::string name, HeapBlock& out, int& err);

  // The pieces the operations are made of, each reading one file whole into
  // a HeldFile (engine/held_file.h) and transforming it there.

  // One entry per direction. `source` is what an open gave: of a file
  // (platform::OpenForReading) or of a stream the caller holds
  // (platform::StreamSource: the command's standard input), read from where
  // it stands to its end; it is the engine's from the call on. One that
  // cannot be measured (a pipe) is read until it ends or passes the size
  // limit. A source whose open failed is refused as kSourceNotRegular or
  // kSourceReadFailed, with its error. Its identity is noted in `held`.

  // Seal reads `source` whole into `held`, closes it, and encrypts it there
  // with the engine's tag as its trailer under a fresh IV, into the whole
  // container (held.Container()). Returns false, with the outcome recorded,
  // when the tag is longer than 255 bytes, or the source cannot be read
  // whole, is a container already (unless Marked::kSeal), is empty with an empty tag or
  // too large (its container would reach 2^31 bytes), or a cipher call fails, or memory
  // runs out.
  [[nodiscard]] bool Seal(platform::Opened source, HeldFile& held);

  // What Unseal does with a container's tag trailer: compare it with the
  // engine's tag (a container whose trailer is not empty is refused before
  // any cipher call when the tag is), or drop it by its length alone.
  enum class Trailer { kMatch, kDrop };

  // Unseal reads the container `source` into `held`, its header apart and
  // its ciphertext at the block's start, and decrypts it in place; the
  // source stays open in `held`. On success held.Content() is the plaintext
  // without its trailer. Returns false, with the outcome recorded, when the
  // file cannot be read whole, is not a container (nothing of it is read
  // past its first 18 bytes: held.header holds them, held.header_length says
  // how many, and the rest is still to be read from held.source), is 2 GiB
  // or more (not read at all), does not decrypt, has a trailer longer than
  // its plaintext, or, with Trailer::kMatch, a trailer that is not the tag;
  // or when memory runs out.
  [[nodiscard]] bool Unseal(platform::Opened source, Trailer trailer, HeldFile& held);

  // The streamed pieces (engine/stream_file.cc): each moves its file through
  // the chunks of the engine's pump (UsePump, engine/chunk_pump.h) into `sink`, a
  // chunk at a time, with the same checks, in the same order, as Seal and
  // Unseal. `source` stays the caller's (so that it can be read again from
  // where it stood, should the result have to be made whole after all).

  // SealStreamed is Seal with its result put into `sink`: the header, then
  // the ciphertext, under a fresh IV or the one given (UseIv). Every
  // refusal of the source (too large by its size, a container already, empty
  // with an empty tag) comes before anything is put; a source that grows to
  // the limit while read fails then (kTooLarge), with what was put before.
  [[nodiscard]] bool SealStreamed(platform::Opened& source, ChunkSink& sink);

  // Sealable refuses, before a byte is read, what no seal of `source` could
  // take, recording why: a source that did not open, a tag too long, a size
  // too large. A caller that reads the source first (to derive its IV)
  // refuses what the seal would, in the same order.
  [[nodiscard]] bool Sealable(const platform::Opened& source);

  // UnsealStreamed is Unseal for a source whose size was measured: its last
  // blocks are decrypted first (as many as a padding and a 255-byte trailer
  // can take: 18 blocks at most) and its padding and trailer checked, before
  // anything is put; then its ciphertext is read again from its start and its
  // content put into `sink`. A source that changed meanwhile (its length, its
  // state, or the tail's blocks as the body reads them) is kSourceChanged.
  [[nodiscard]] bool UnsealStreamed(platform::Opened& source, Trailer trailer,
                                    ChunkSink& sink);

  // EncryptTo and DecryptTo are the roads from an opened source to a
  // destination file or stream (fileops/destination.h): streamed where they
  // can be, whole where they must be (a derived IV, a container whose size
  // cannot be measured, a destination that must be written in place). A
  // source that cannot be read again (a pipe) and meets a destination that
  // must be written in place fails as kDestinationUnwritable, the
  // destination as it was.
  [[nodiscard]] bool EncryptTo(platform::Opened source, const Target& to);
  [[nodiscard]] bool DecryptTo(platform::Opened source, Trailer trailer,
                               const Target& to);

  // Restore undoes, in `held`'s block, the transform of the Seal or
  // Unseal that filled it, and returns the bytes of the source as they
  // are on the disk: a header (empty for an encryption's source) and a body.
  // It serves the fallback that writes a destination in place, should that
  // destination be the source and its write fail (fileops/destination.h):
  // the source's bytes exist nowhere else by then. Both are empty when a
  // cipher call fails. `held` is no longer sealed or unsealed afterwards.
  [[nodiscard]] std::array<std::span<const std::uint8_t>, 2> Restore(HeldFile& held);

  // outcome says how EncryptFile or DecryptFile ended, and why
  // (engine/outcome.h).
  const Outcome& outcome() const { return outcome_; }

 private:
  friend class StreamedSeal;
  friend class StreamedUnseal;

  enum class Direction { kEncrypt, kDecrypt };

  // Fail records `cause` (with the system's `error`) as the operation's
  // outcome and returns false; Record records `outcome` and returns whether
  // it is done. The steps below record their own failures.
  bool Fail(Cause cause, int error = 0) { return Record({cause, error}); }
  bool Record(Outcome outcome) {
    outcome_ = outcome;
    return outcome.done();
  }

  // QueryBlockLength asks the provider for "BlockLength"; false unless it
  // answers the 16 bytes that the layout's IV field holds.
  bool QueryBlockLength(ULONG& length);

  // RunPasses is the two-pass transform's pair of cipher calls, with `iv` of
  // `iv_length` already filled: a size query into `first_count`, then the
  // transform itself, in place: its output, of the size the query gave (no
  // more than `capacity`), lands where its input was. The byte count of the
  // second call goes into `second_count`. `flags` is BCRYPT_BLOCK_PADDING
  // for a whole text or a stream's last chunk, 0 for any chunk before it:
  // the IV buffer carries the chain from one call to the next.
  bool RunPasses(Direction direction, PUCHAR data, ULONG input_length,
                 std::size_t capacity, ULONG iv_length, ULONG& first_count,
                 ULONG& second_count, ULONG flags = BCRYPT_BLOCK_PADDING);

  // TakeSource notes the identity of the opened `source` in `held`; false,
  // with the outcome recorded, when it did not open.
  bool TakeSource(const platform::Opened& source, HeldFile& held);

  // Seal's steps: the opened source read whole with the tag after it (and
  // refused when it is a container or empty); its encryption in place.
  bool ReadPlaintext(platform::Opened source, HeldFile& held);
  bool EncryptHeld(HeldFile& held);
  // MakeIv fills `iv`: the IV given, or the one derived from the plaintext
  // and tag in place, or a fresh one.
  bool MakeIv();

  // Unseal's steps: the opened container read, its header apart; its
  // ciphertext decrypted in place; its trailer taken.
  bool ReadContainer(platform::Opened source, HeldFile& held);
  bool DecryptHeld(HeldFile& held);

  // The streamed pieces' steps, on the caller's thread: the IV made before
  // the first chunk, each chunk transformed where it lies; the container's
  // tail checked, and how much content it holds.
  bool StartStream(Direction direction, const std::uint8_t* file_iv);
  // AllocateIvs queries the block length into blockLength and allocates iv
  // and ivCopy of it, for a seal or a streamed unseal.
  bool AllocateIvs();
  bool EncryptChunk(Chunk& chunk, bool first);
  bool DecryptChunk(Chunk& chunk);
  // The tail's ciphertext, as it was checked, goes into `checked`, for the
  // body's reading to be held against.
  bool CheckTail(std::FILE* file, std::int64_t body, std::uint64_t cipher_length,
                 std::size_t trailer_length, Trailer trailer, std::uint64_t& content,
                 CheckedTail& checked);

  // The whole roads of EncryptTo and DecryptTo.
  bool EncryptWhole(platform::Opened source, const Target& to);
  bool DecryptWhole(platform::Opened source, Trailer trailer, const Target& to);

  AlgorithmHandle algorithm;
  KeyHandle key;
  ULONG cipherLength = 0;
  ULONG plainLength = 0;
  ULONG resultLength = 0;
  ULONG keyObjectLength = 0;
  ULONG blockLength = 0;
  // Views into the operation's HeldFile, where the transform runs in place.
  PUCHAR cipherText = nullptr;
  PUCHAR plainText = nullptr;
  HeapBlock keyObject;
  HeapBlock iv;
  HeapBlock ivCopy;
  // A streamed operation's chain: the IV of its next chunk.
  std::array<std::uint8_t, kIvLength> chain_{};
  // The IV the caller gave, for every seal; else derived by ivOfContent_.
  std::optional<std::array<std::uint8_t, kIvLength>> givenIv_;
  const IvOfContent* ivOfContent_ = nullptr;
  ChunkPump* pump_ = nullptr;
  std::size_t chunkBytes_ = kChunkBytes;
  std::string tag;
  Marked markedSource = Marked::kRefuse;
  // A failure until an operation records how it ended, so that no path can
  // pass for a success without saying so.
  Outcome outcome_{Cause::kCipherFailed, 0};
};

// SealRefusal is what a seal refuses by the first bytes of what it seals
// (the source, and the tag where the source ends there): a source, or an
// empty source's tag, that begins with the marker, unless `marked` lets it
// be sealed (an encrypted file is never encrypted twice, unless the caller
// vouches that it is plain); and nothing at all. kDone otherwise.
inline Outcome SealRefusal(std::span<const std::uint8_t> first,
                           CNGManager::Marked marked) {
  if (marked == CNGManager::Marked::kRefuse && LooksEncrypted(first)) {
    return {Cause::kAlreadyEncrypted, 0};
  }
  return first.empty() ? Outcome{Cause::kNothingToEncrypt, 0} : Outcome{};
}

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_CNG_MANAGER_H_
