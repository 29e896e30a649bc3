// What only the mirdcng command asks of the file layer: its standard input
// as a source, its standard output as a sink, its messages on standard error,
// a stream of a file to hand to the pipe library as a host would, and the
// unnamed spool into which it copies a pipe so that it can be read twice.
// Linked into the command alone. A write the system refuses is
// kDestinationUnwritable (platform/outcome.h), with its reason.
#ifndef MIRDCNG_PLATFORM_COMMAND_STANDARD_STREAMS_H_
#define MIRDCNG_PLATFORM_COMMAND_STANDARD_STREAMS_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>

#include "platform/files/readable_file.h"
#include "platform/files/writable_file.h"
#include "platform/outcome.h"

namespace mirdcng::platform {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// File is the one owner of an open stream; it closes it when it goes.
using File = std::unique_ptr<std::FILE, FileCloser>;

// The process's three standard streams, by their descriptors' numbers.
enum class StandardStream : int { kInput = 0, kOutput = 1, kError = 2 };

// StandardInput is the process's standard input as a source, over a handle of
// its own (closing it leaves standard input open): a regular file is read
// from where it stands, measured, and at places; anything else (a pipe, a
// terminal) in sequence. Refused (kSourceCannotOpen), with the system's
// reason, when there is none.
[[nodiscard]] ReadableFile StandardInput();

// OpenFifo opens the pipe or FIFO `path` (standard input as /dev/stdin, a
// shell's <(...)) for reading, its bytes read as they come, without waiting
// for a writer: one that no process writes to is refused (kSourceNoWriter),
// rather than read as empty, which would hide that no bytes came at all. A
// name that is no pipe or FIFO is refused as kSourceNotRegular, unopened:
// opening a device may act. Windows has none: everything is
// kSourceNotRegular.
[[nodiscard]] ReadableFile OpenFifo(const char* path);

// WriteStream writes all of `bytes` to the open stream `out` (standard
// output) and flushes it; what was written before a failure stays written.
[[nodiscard]] Outcome WriteStream(std::FILE* out, std::span<const std::uint8_t> bytes);

// WriteStandardOutput writes all of `bytes` to standard output through the C
// library's stream, which the library's calls write it through too, so that
// both keep their order; they may wait in its buffer until a flush. A
// failure also stays on the stream, for StandardOutputLost to tell at the
// end (a caller may leave it to that).
Outcome WriteStandardOutput(std::span<const std::uint8_t> bytes);
Outcome WriteStandardOutput(std::string_view text);

// FlushStandardOutput writes out what waits in standard output's buffer.
[[nodiscard]] Outcome FlushStandardOutput();

// StandardOutputLost flushes standard output and says whether anything
// written to it was lost, now or before: kDestinationUnwritable, its error
// the system's reason or 0 where it gave none (a loss the stream only
// marked); kDone when nothing was. StandardOutputFailing says whether a
// write failed already, nothing flushed.
[[nodiscard]] Outcome StandardOutputLost();
[[nodiscard]] bool StandardOutputFailing();

// SetStandardOutputBinary makes standard output pass bytes as they are
// (Windows' text mode would turn each line end into two bytes).
void SetStandardOutputBinary();

// WriteStandardError writes `text` to standard error's stream, which holds
// nothing back: one write for one message. A message that cannot be written
// has nowhere else to go, so nothing is returned.
void WriteStandardError(std::string_view text);

// WriteStandardErrorNow writes `text` to standard error's descriptor itself,
// past its stream, allocating and locking nothing: for where a signal, or a
// console's closing, is being handled.
void WriteStandardErrorNow(std::string_view text) noexcept;

// StreamOf makes the open `file` a stream for reading, as a host opens one
// (to hand to create_cng77_pipe), from where its reading stands; null, with
// the file closed, when none can be made.
[[nodiscard]] File StreamOf(ReadableFile file);

// OpenSpool opens a new, empty file for writing and then reading that no
// other process can open by a name: on Linux an unnamed file (O_TMPFILE;
// where the file system has none, one created with mode 0600 and unlinked at
// once) in $TMPDIR, else /tmp; on Windows one in the temporary folder, opened
// without sharing and deleted when it is closed. It is gone once closed, or
// once the process ends however it ends (but for a Windows crash before the
// delete-on-close handle goes). It is `spool`, or none, the call failing as
// kSpoolUnwritable with the system's reason, when none can be made.
[[nodiscard]] Outcome OpenSpool(WritableFile& spool);

// ReadSpool makes the spool `written` a source, read from its start.
[[nodiscard]] ReadableFile ReadSpool(WritableFile written);

// ReopenSpool is the spool `spool` once more, over a handle of its own, for a
// call that takes its source and closes it; each is read at its own places.
// Refused (kSourceCannotOpen), with the system's reason, when no handle can
// be had.
[[nodiscard]] ReadableFile ReopenSpool(const ReadableFile& spool);

namespace internal {

// CStreamOf is the C library's stream of `stream` (stdin, stdout, stderr).
std::FILE* CStreamOf(StandardStream stream);

}  // namespace internal

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_STANDARD_STREAMS_H_
