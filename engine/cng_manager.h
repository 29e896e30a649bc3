// CNGManager: the cipher engine behind every exported call.
//
// An engine serves exactly one call: the export builds it on its own stack
// with the caller's tag, runs one operation (EncryptFile, DecryptFile or
// DecryptToBuffer) and destroys it. Construction opens the "AES" provider and
// makes the key from kFixedKey; it never fails visibly: a handle it could not
// make stays null, and the operation then fails at the first cipher call that
// needs it.
//
// The engine knows no files. It owns its CNG handles, the key object and the
// IV buffers (process-heap blocks, released in its destructor) and the tag,
// and runs the two-pass transform over bytes where they lie. The codecs
// (engine/seal_codec.h, engine/unseal_codec.h) make a container of a source,
// and a source of a container, through it, window by window, the whole file
// being one window.
//
// The three operations read and write files, and are defined beside the
// subsystem they serve: EncryptFile and DecryptFile in fileops/ (file
// conversion), DecryptToBuffer in pipe/ (the stream factory). Each runs the
// codecs over what the file layer reads (fileops/source_codec.h).
//
// Thread-safety: an engine is used by one thread. Engines share no state, so
// calls on different threads need no locking, as long as they do not write the
// same files.
#ifndef MIRDCNG_ENGINE_CNG_MANAGER_H_
#define MIRDCNG_ENGINE_CNG_MANAGER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/chunk_pump.h"
#include "engine/cng_handles.h"
#include "engine/container_format.h"
#include "engine/heap_block.h"
#include "engine/outcome.h"
#include "platform/cng/cng.h"

namespace mirdcng {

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

  // DecryptToBuffer decrypts the container `name` and hands `out` the block
  // it decrypted in, its content at the block's start and its size() the
  // plaintext without the tag trailer (which is dropped by its length alone).
  // Returns false, leaving `out` untouched, when the file is not a container
  // or does not decrypt, or `name` is not a regular file (it is then not
  // read). Never writes `err`.
  [[nodiscard]] bool DecryptToBuffer(std::string name, HeapBlock& out, int& err);

  // outcome says how the operation ended, and why (engine/outcome.h).
  const Outcome& outcome() const { return outcome_; }

  // What the mirdcng command sets before a seal or an unseal of its own; the
  // library's operations take the defaults.

  // UseIv makes the seals of this engine take `iv` as their IV instead of a
  // fresh one from the system's generator: the IV the command derives from
  // what is sealed for `encrypt --reproducible`, so that the same source and
  // tag give the same container. The library holds no derivation of its own.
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
  // `derive`, the caller's, which must outlive the operation: the source is
  // then sealed whole, S in one piece. For a source that the caller cannot
  // read twice to derive the IV first (a pipe with nowhere to spool it).
  void UseIvOfContent(const IvOfContent* derive) { ivOfContent_ = derive; }
  // DerivesIv says whether a seal takes its IV from the whole of S.
  bool DerivesIv() const { return ivOfContent_ != nullptr && !givenIv_; }

  // UsePump has streamed files run their chunks through `pump`, the
  // caller's, which must outlive the operation; null, the default and the
  // exports' case, runs them serially on the caller's thread.
  void UsePump(ChunkPump* pump) { pump_ = pump; }
  ChunkPump* pump() const { return pump_; }

  // UseChunkBytes sets the most each chunk of a streamed file reads:
  // kChunkBytes unless told. The container is the same at every size.
  // REQUIRES: a multiple of 16, from 16 up.
  void UseChunkBytes(std::size_t bytes) { chunkBytes_ = bytes; }
  std::size_t chunk_bytes() const { return chunkBytes_; }

  // What a seal does with a source (and tag) that begins with the marker:
  // refuses it as a container already (the library's calls, always, so that
  // sealing never stacks), or seals it as it is, for the command's
  // `encrypt --seal-marked`: a plain file that the format cannot tell from a
  // damaged container, which the framework would otherwise serve as it is.
  enum class Marked { kRefuse, kSeal };
  void UseMarked(Marked marked) { markedSource = marked; }
  Marked marked() const { return markedSource; }

  // What an unseal does with a container's tag trailer: compare it with the
  // engine's tag, or drop it by its length alone.
  enum class Trailer { kMatch, kDrop };

  // caller_tag is the tag the engine was built with.
  const std::string& caller_tag() const { return tag; }

  enum class Direction { kEncrypt, kDecrypt };

  // Transform is the two-pass transform over the `length` bytes at `data`,
  // in place, CBC from `from` (copied into the IV buffer first): a size
  // query, then the transform itself, whose output, no more than `room`
  // bytes, lands where its input was; `written` counts it. `padded`: PKCS#7
  // padding, for a whole text or a stream's last chunk; without it, whole
  // blocks only. A chain started again on the key without padding needs
  // RenewKey first.
  [[nodiscard]] Outcome Transform(Direction direction,
                                  std::span<const std::uint8_t, kIvLength> from,
                                  std::uint8_t* data, std::size_t length,
                                  std::size_t room, bool padded, std::size_t& written);

  // RenewKey makes the key again in its object, so that the next Transform
  // starts from the IV it is given: a provider that keeps the chain inside
  // the key (Wine's) goes on from where the key's last call ended when it is
  // brought the same IV bytes again without padding. kCipherFailed when
  // there is no key, or it cannot be made again.
  [[nodiscard]] Outcome RenewKey();

  // AllocateIvs queries the block length into blockLength and allocates iv
  // and ivCopy of it, once per engine. Transform and MakeIv call it; a codec
  // that must meet the cipher's failures before it reads calls it first.
  [[nodiscard]] Outcome AllocateIvs();

  // MakeIv gives a seal's IV, kept in the IV copy buffer: the one given
  // (UseIv), or one derived by IvOfContent from `hashed` (S in one piece),
  // or a fresh one from the system's generator.
  [[nodiscard]] Outcome MakeIv(std::span<const std::uint8_t> hashed,
                               std::array<std::uint8_t, kIvLength>& out);

 private:
  // Record records `outcome` as the operation's and returns whether it is done.
  bool Record(Outcome outcome) {
    outcome_ = outcome;
    return outcome.done();
  }

  // MakeKey makes the key from kFixedKey in the key object, in place of the
  // one it held; the key stays null when it cannot be made.
  void MakeKey();
  // QueryBlockLength asks the provider for "BlockLength": kCipherFailed
  // unless it answers the 16 bytes that the layout's IV field holds.
  Outcome QueryBlockLength(ULONG& length);
  // RunPasses is Transform's pair of cipher calls, the IV buffer filled.
  Outcome RunPasses(Direction direction, PUCHAR data, ULONG input_length,
                    std::size_t room, ULONG& output_length, ULONG flags);

  AlgorithmHandle algorithm;
  KeyHandle key;
  ULONG cipherLength = 0;
  ULONG plainLength = 0;
  ULONG resultLength = 0;
  ULONG keyObjectLength = 0;
  ULONG blockLength = 0;
  // The transform's input and output while it runs: one run of bytes,
  // transformed where it lies.
  PUCHAR cipherText = nullptr;
  PUCHAR plainText = nullptr;
  HeapBlock keyObject;
  HeapBlock iv;
  HeapBlock ivCopy;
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
