// EncryptTo and DecryptTo: an opened source converted into a destination
// file or stream (fileops/destination.h): streamed where they can be, whole
// where they must be (a derived IV, a container whose size cannot be
// measured, a destination that must be written in place). The file
// operations EncryptFile and DecryptFile are these on a source and a
// destination named by paths; the mirdcng command calls them on its own.
#ifndef MIRDCNG_FILEOPS_CONVERSION_H_
#define MIRDCNG_FILEOPS_CONVERSION_H_

#include "engine/cng_manager.h"
#include "engine/outcome.h"
#include "fileops/destination.h"
#include "platform/files/share_open.h"

namespace mirdcng {

// A source that cannot be read again (a pipe) and meets a destination that
// must be written in place fails as kDestinationUnwritable, the destination
// as it was.
[[nodiscard]] Outcome EncryptTo(CNGManager& engine, platform::Opened source,
                                const Target& to);
[[nodiscard]] Outcome DecryptTo(CNGManager& engine, platform::Opened source,
                                CNGManager::Trailer trailer, const Target& to);

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_CONVERSION_H_
