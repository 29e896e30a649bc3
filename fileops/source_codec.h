// What the core's readings share (fileops/core.h): the refusal of a source
// whose open failed, and the undoing of a whole transform for the fallback
// that puts a source back.
#ifndef MIRDCNG_FILEOPS_SOURCE_CODEC_H_
#define MIRDCNG_FILEOPS_SOURCE_CODEC_H_

#include <array>
#include <cstdint>
#include <span>

#include "engine/cng_manager.h"
#include "fileops/whole_file.h"
#include "platform/files/readable_file.h"
#include "platform/outcome.h"

namespace mirdcng {

// Restore undoes, in `held`'s block, the transform that SealWhole or
// UnsealWhole made there, and returns the bytes of the source as they are on
// the disk: a header (empty for a seal's source) and a body. It serves the
// fallback that writes a destination in place, should that destination be
// the source and its write fail (fileops/destination.h): the source's bytes
// exist nowhere else by then. Both are empty when a cipher call fails.
// `held` is no longer sealed or unsealed afterwards.
[[nodiscard]] std::array<std::span<const std::uint8_t>, 2> Restore(CNGManager& engine,
                                                                   WholeFile& held);

// SourceNotOpened is why the readings refuse a source whose open failed: its
// status(), but that an open the system refused (kSourceCannotOpen) is a read
// that failed (kSourceReadFailed, code 0), with the same reason. The exports'
// source check, before, is what reports a source that cannot be opened (code
// 3); one it found openable that then fails to open is a failed read.
[[nodiscard]] inline Outcome SourceNotOpened(const platform::ReadableFile& source) {
  const Outcome& why = source.status();
  return why.cause == Cause::kSourceCannotOpen
             ? Outcome{Cause::kSourceReadFailed, why.error}
             : why;
}

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_SOURCE_CODEC_H_
