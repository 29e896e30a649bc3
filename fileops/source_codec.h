// An opened source through the codecs (engine/seal_codec.h,
// engine/unseal_codec.h): read whole into one block and given to the codec
// as one window, or streamed, chunk by chunk, through the engine's pump into
// a sink. The conversions from a source to a destination (fileops/conversion.h)
// and the stream factory's DecryptToBuffer are made of these.
//
// `source` is what an open gave (platform/files/readable_file.h): a file, or
// the command's standard input, read from where its reading stands to its
// end. One that cannot be measured (a pipe) is read until it ends or passes
// the size limit. A source whose open failed is refused as kSourceNotRegular,
// kSourceHeldForWriting or kSourceReadFailed, with its error. Every reading
// ends with the check that the source is unchanged
// (fileops/unchanged_source.h).
#ifndef MIRDCNG_FILEOPS_SOURCE_CODEC_H_
#define MIRDCNG_FILEOPS_SOURCE_CODEC_H_

#include <array>
#include <cstdint>
#include <span>

#include "engine/chunk_pump.h"
#include "engine/cng_manager.h"
#include "engine/outcome.h"
#include "engine/unseal_codec.h"
#include "fileops/whole_file.h"
#include "platform/files/readable_file.h"

namespace mirdcng {

// SealWhole reads `source` whole into `held`, closes it, and seals it there
// with the engine's tag as its trailer, into the whole container
// (held.Container()). Fails when the tag is longer than 255 bytes, or the
// source cannot be read whole, is a container already (unless
// Marked::kSeal), is empty with an empty tag or too large (its container
// would reach 2^31 bytes), or a cipher call fails, or memory runs out.
[[nodiscard]] Outcome SealWhole(CNGManager& engine, platform::ReadableFile source,
                                WholeFile& held);

// UnsealWhole reads the container `source` into `held`, its header apart and
// its ciphertext at the block's start, and decrypts it there; the source is
// closed once read. Once done, held.Content() is the plaintext without
// its trailer. Fails when the file cannot be read whole, is not a container
// (nothing of it is read past its first 18 bytes: held.header holds them,
// held.header_length says how many, and the rest is still to be read from
// held.source), is 2 GiB or more (not read at all), does not decrypt, has a
// trailer longer than its plaintext, or, with Trailer::kMatch, a trailer
// that is not the tag; or when memory runs out.
[[nodiscard]] Outcome UnsealWhole(CNGManager& engine, platform::ReadableFile source,
                                  CNGManager::Trailer trailer, WholeFile& held);

// Restore undoes, in `held`'s block, the transform that SealWhole or
// UnsealWhole made there, and returns the bytes of the source as they are on
// the disk: a header (empty for a seal's source) and a body. It serves the
// fallback that writes a destination in place, should that destination be
// the source and its write fail (fileops/destination.h): the source's bytes
// exist nowhere else by then. Both are empty when a cipher call fails.
// `held` is no longer sealed or unsealed afterwards.
[[nodiscard]] std::array<std::span<const std::uint8_t>, 2> Restore(CNGManager& engine,
                                                                   WholeFile& held);

// Sealable refuses, before a byte is read, what no seal of `source` could
// take: a source that did not open, a tag too long, a size too large. A
// caller that reads the source first (to derive its IV) refuses what the
// seal would, in the same order.
[[nodiscard]] Outcome Sealable(CNGManager& engine, const platform::ReadableFile& source);

// The streamed readings put their result into `sink` a chunk at a time, with
// the same checks, in the same order, as the whole ones. `source` stays the
// caller's (so that it can be read again from where it stood, should the
// result have to be made whole after all).

// SealStreamed is SealWhole with its result put into `sink`: the header,
// then the ciphertext. Every refusal of the source (too large by its size, a
// container already, empty with an empty tag) comes before anything is put;
// a source that grows to the limit while read fails then (kTooLarge), with
// what was put before.
[[nodiscard]] Outcome SealStreamed(CNGManager& engine, platform::ReadableFile& source,
                                   ChunkSink& sink);

// UnsealStreamed is UnsealWhole for a source whose size was measured: its
// last blocks are decrypted first and its padding and trailer checked,
// before anything is put; then its ciphertext is read again from its start
// and its content put into `sink`. A source that changed meanwhile (its
// length, its state, or the tail's blocks as the body reads them) is
// kSourceChanged.
[[nodiscard]] Outcome UnsealStreamed(CNGManager& engine, platform::ReadableFile& source,
                                     CNGManager::Trailer trailer, ChunkSink& sink);

// UnsealStreamed's two halves, for a caller that chooses its destination in
// between: CheckUnsealable reads the header and checks the tail, refusing all
// a container can be refused for before anything is put; UnsealChecked then
// reads its ciphertext and puts its content into `sink`.
[[nodiscard]] Outcome CheckUnsealable(platform::ReadableFile& source, UnsealCodec& codec);
[[nodiscard]] Outcome UnsealChecked(CNGManager& engine, platform::ReadableFile& source,
                                    UnsealCodec& codec, ChunkSink& sink);

// SealRefusalOf is what a seal of `source` refuses by its first bytes
// (SealRefusal): asked of a file that can be read at places, without moving
// its reading, before its destination is chosen; kDone for a pipe, whose
// first bytes the seal itself refuses.
[[nodiscard]] Outcome SealRefusalOf(const CNGManager& engine,
                                    const platform::ReadableFile& source);

// SourceNotOpened is why these refuse a source whose open failed.
[[nodiscard]] inline Outcome SourceNotOpened(const platform::ReadableFile& source) {
  using Refusal = platform::ReadableFile::Refusal;
  switch (source.refusal()) {
    case Refusal::kHeldForWriting:
      return {Cause::kSourceHeldForWriting, 0};
    case Refusal::kWritersUnasked:
      return {Cause::kSourceWritersUnasked, source.error()};
    case Refusal::kNotRegular:
      return {Cause::kSourceNotRegular, 0};
    default:
      return {Cause::kSourceReadFailed, source.error()};
  }
}

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_SOURCE_CODEC_H_
