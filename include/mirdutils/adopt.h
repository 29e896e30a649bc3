/* mirdutils_adopt_block: an extension of the pipe library's interface
 * (mirdutils/mirdutils.h) through which a caller hands a queue pipe a whole
 * block of content as it is, instead of a copy of its bytes, so that a large
 * content (a decrypted file, say) is held once, not twice.
 *
 * It takes `block`, whose first `size` bytes are the content, into the queue
 * pipe `pipe`: those bytes are read next, after what was written before, and
 * `release(block)` is called, once, when they have been read or the pipe is
 * closed, whichever comes first. The pipe knows nothing of how the block was
 * had: releasing it (wiping it first, where the content is secret) is the
 * caller's `release`, which must not throw and may run on any thread that
 * reads or closes the pipe. Returns `size` when the block is taken. Returns a
 * negative value, and takes nothing, when `pipe` is null, not a queue pipe or
 * failed, `block` or `release` is null, `size` is negative, or there is no
 * memory for the pipe's record of the block: the block is then still the
 * caller's, and the pipe as it was.
 *
 * Optional: a pipe library of the framework's own has only the interface's
 * functions. A caller looks this one up by its name, MIRDUTILS_ADOPT_NAME, in
 * the very module that provides the zulwrite it imports, never elsewhere, and
 * writes with zulwrite where it is missing. */
#ifndef MIRDUTILS_ADOPT_H_
#define MIRDUTILS_ADOPT_H_

#include "mirdutils/mirdutils.h"

/* The function's name, for the lookup, and its type. */
#define MIRDUTILS_ADOPT_NAME "mirdutils_adopt_block"
typedef void (*MirdutilsRelease)(void* block);
typedef long long (*ZulwriteAdopt)(zulpipe* pipe, void* block, long long size,
                                   MirdutilsRelease release);

#if defined(MIRDUTILS_COMPILE_LIBRARY)
extern "C" MIRDUTILS_EXPORT long long mirdutils_adopt_block(
    zulpipe* pipe, void* block, long long size, MirdutilsRelease release) noexcept;
#elif !defined(_WIN32)
/* Weak: where no module has it, its address is null instead of the caller
 * failing to load; where it is found, its module is checked before it is
 * used. (Windows looks it up in the pipe library's module instead.) */
extern "C" __attribute__((weak)) long long mirdutils_adopt_block(
    zulpipe* pipe, void* block, long long size, MirdutilsRelease release) noexcept;
#endif

#endif /* MIRDUTILS_ADOPT_H_ */
