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
// being one window; a call's other choices (its IV, its pump, what a marked
// source gets) are the codecs' options (engine/codec_options.h), not the
// engine's.
//
// The three operations read and write files, and are defined beside the
// subsystem they serve: EncryptFile and DecryptFile in fileops/ (file
// conversion), DecryptToBuffer in pipe/ (the stream factory). Each runs the
// codecs over what the file layer reads (fileops/core.h).
//
// Thread-safety: an engine is used by one thread. Engines share no state, so
// calls on different threads need no locking, as long as they do not write the
// same files.
#ifndef MIRDCNG_ENGINE_CNG_MANAGER_H_
#define MIRDCNG_ENGINE_CNG_MANAGER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/container_format.h"
#include "platform/cng/cng.h"
#include "platform/cng/cng_handles.h"
#include "platform/memory/heap_block.h"
#include "platform/outcome.h"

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
  // read). Never writes `err`. A plaintext that memory cannot hold throws
  // std::bad_alloc, as the whole file's buffers would.
  [[nodiscard]] bool DecryptToBuffer(std::string name, HeapBlock& out, int& err);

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
  // and ivCopy of it, once per engine. Transform and RandomIv call it; a
  // codec that must meet the cipher's failures before it reads calls it
  // first.
  [[nodiscard]] Outcome AllocateIvs();

  // RandomIv fills the IV copy with fresh bytes from the system's generator
  // and gives them in `out`: a seal's IV, kept as it was before the chain
  // moves the IV buffer.
  [[nodiscard]] Outcome RandomIv(std::array<std::uint8_t, kIvLength>& out);

 private:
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
  std::string tag;
};

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_CNG_MANAGER_H_
