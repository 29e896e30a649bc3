// The library's core: a file sealed or unsealed, whole or streamed, over the
// codecs that turn bytes held in buffers (engine/seal_codec.h,
// engine/unseal_codec.h) and the file layer that reads them
// (platform/files/readable_file.h). The exports' three operations are made
// of these calls, and the mirdcng command calls the same, with options of
// its own (engine/codec_options.h): this header is all it includes of the
// library's layers.
//
// A `source` is what an open gave: a file, or the command's standard input,
// read from where its reading stands to its end. One that cannot be
// measured (a pipe) is read until it ends or passes the size limit. A source
// whose open failed is refused with why. Every reading ends with the check
// that the source is unchanged (Unchanged, fileops/unchanged_source.h): a
// result is made of one version of its source, or of none.
#ifndef MIRDCNG_FILEOPS_CORE_H_
#define MIRDCNG_FILEOPS_CORE_H_

#include "engine/byte_buffer.h"
#include "engine/chunk_pump.h"
#include "engine/cng_manager.h"
#include "engine/codec_options.h"
#include "engine/container_header.h"
#include "engine/seal_codec.h"
#include "engine/unseal_codec.h"
#include "fileops/call_frame.h"
#include "fileops/destination.h"
#include "fileops/naming_rule.h"
#include "fileops/unchanged_source.h"
#include "fileops/whole_file.h"
#include "platform/files/readable_file.h"
#include "platform/outcome.h"

namespace mirdcng {

// Into a destination (fileops/destination.h). Every refusal that the
// source's first bytes (and for a container its tail) can tell comes before
// the destination is chosen; then the destination is chosen once: streamed
// into where it can be, made whole first where it must be written in place,
// or where the source must be held whole anyway (a derived IV, a container
// from a stream that cannot be measured). A source that cannot be read at
// places (a pipe) and meets a destination that must be written in place
// fails as kDestinationUnwritable, the destination as it was: its bytes went
// by before the destination was chosen.
[[nodiscard]] Outcome EncryptTo(CNGManager& engine, const CodecOptions& options,
                                platform::ReadableFile source, const Target& to);
[[nodiscard]] Outcome DecryptTo(CNGManager& engine, const CodecOptions& options,
                                platform::ReadableFile source, const Target& to);

// Whole, in one block (fileops/whole_file.h).

// SealWhole reads `source` whole into `held`, closes it, and seals it there
// with the engine's tag as its trailer, into the whole container
// (held.Container()). Fails when the tag is longer than 255 bytes, or the
// source cannot be read whole, is a container already (unless
// Marked::kSeal), is empty with an empty tag or too large (its container
// would reach 2^31 bytes), or a cipher call fails, or memory runs out.
[[nodiscard]] Outcome SealWhole(CNGManager& engine, const CodecOptions& options,
                                platform::ReadableFile source, WholeFile& held);

// UnsealWhole reads the container `source` into `held`, its header apart and
// its ciphertext at the block's start, and decrypts it there; the source is
// closed once read. Once done, held.Content() is the plaintext without
// its trailer. Fails when the file cannot be read whole, is not a container
// (nothing of it is read past its first 18 bytes: held.header holds them,
// held.header_length says how many, and the rest is still to be read from
// held.source), is 2 GiB or more (not read at all), does not decrypt, has a
// trailer longer than its plaintext, or, with Trailer::kMatch, a trailer
// that is not the tag; or when memory runs out.
[[nodiscard]] Outcome UnsealWhole(CNGManager& engine, const CodecOptions& options,
                                  platform::ReadableFile source, WholeFile& held);

// Streamed, a chunk at a time through the options' pump, the result put into
// `sink`, with the same checks, in the same order, as the whole readings.
// `source` stays the caller's (so that it can be read again from where it
// stood, should the result have to be made whole after all).

// SealStreamed is SealWhole with its result put into `sink`: the header,
// then the ciphertext. Every refusal of the source (too large by its size, a
// container already, empty with an empty tag) comes before anything is put;
// a source that grows to the limit while read fails then (kTooLarge), with
// what was put before.
[[nodiscard]] Outcome SealStreamed(CNGManager& engine, const CodecOptions& options,
                                   platform::ReadableFile& source, ChunkSink& sink);

// A streamed unseal, for a source whose size was measured, in two halves, so
// that a caller may choose its destination in between: CheckUnsealable reads
// the header and decrypts the last blocks first, checking the padding and
// the trailer, refusing all a container can be refused for before anything
// is put; UnsealChecked then reads its ciphertext again from its start and
// puts its content into `sink`. A source that changed meanwhile (its length,
// its state, or the tail's blocks as the body reads them) is kSourceChanged.
[[nodiscard]] Outcome CheckUnsealable(platform::ReadableFile& source, UnsealCodec& codec);
[[nodiscard]] Outcome UnsealChecked(const CodecOptions& options,
                                    platform::ReadableFile& source, UnsealCodec& codec,
                                    ChunkSink& sink);

// Sealable refuses, before a byte is read, what no seal of `source` could
// take: a source that did not open, a tag too long, a size too large. A
// caller that reads the source first (to derive its IV) refuses what the
// seal would, in the same order.
[[nodiscard]] Outcome Sealable(CNGManager& engine, const platform::ReadableFile& source);

// SealRefusalOf is what a seal of `source` refuses by its first bytes
// (SealRefusal): asked of a file that can be read at places, without moving
// its reading, before its destination is chosen; kDone for a pipe, whose
// first bytes the seal itself refuses.
[[nodiscard]] Outcome SealRefusalOf(const CNGManager& engine, const CodecOptions& options,
                                    const platform::ReadableFile& source);

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_CORE_H_
