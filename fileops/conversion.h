// EncryptTo and DecryptTo: an opened source converted into a destination
// file or stream (fileops/destination.h). Every refusal its first bytes (and
// for a container its tail) can tell comes before the destination is chosen;
// then the destination is chosen once: streamed into where it can be, made
// whole first where it must be written in place, or where the source must be
// held whole anyway (a derived IV, a container from a stream that cannot be
// measured). The file operations EncryptFile and DecryptFile are these on a
// source and a destination named by paths; the mirdcng command calls them on
// its own.
#ifndef MIRDCNG_FILEOPS_CONVERSION_H_
#define MIRDCNG_FILEOPS_CONVERSION_H_

#include "engine/cng_manager.h"
#include "engine/outcome.h"
#include "fileops/destination.h"
#include "platform/files/readable_file.h"

namespace mirdcng {

// A source that cannot be read at places (a pipe) and meets a destination
// that must be written in place fails as kDestinationUnwritable, the
// destination as it was: its bytes went by before the destination was chosen.
[[nodiscard]] Outcome EncryptTo(CNGManager& engine, platform::ReadableFile source,
                                const Target& to);
[[nodiscard]] Outcome DecryptTo(CNGManager& engine, platform::ReadableFile source,
                                CNGManager::Trailer trailer, const Target& to);

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_CONVERSION_H_
