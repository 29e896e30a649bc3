/*
 * Opens a walked file, classifies it with the library and decides from that classification whether
 * encrypt or decrypt has nothing to do, or whether encrypt must refuse it. LookAt is the shared
 * entry point. DoneByAnother reruns LookAt on the item's name after another file took it and
 * passes the result to NoWorkFor. Marked and NoWorkFor only read a classification that LookAt
 * already produced.
 */
#include "tools/commands/looked_file.h"

namespace mirdcng::tool {

std::optional<Looked> LookAt(const WorkItem& item, lib::Depth depth, lib::ChunkPump& pump,
                             Outcome& outcome, platform::WriterCheck* writers,
                             FolderCache* folders) {
  Looked looked{OpenSource(item, writers, folders), {}};
  if (!looked.source) {
    outcome = looked.source.status();
    return std::nullopt;
  }
  looked.found = lib::Classify(looked.source, depth, &pump);
  // A whole layout that does not decrypt was read well: the outcome says why
  // it does not decrypt, which is what the file is, not a failure to look.
  const Cause cause = looked.found.outcome.cause;
  // A completed classification counts as read. So does a whole layout that failed for any cause
  // other than a source read failure, a changed source or running out of memory.
  const bool read =
      looked.found.outcome.done() ||
      (looked.found.kind == lib::Kind::kWhole && cause != Cause::kSourceReadFailed &&
       cause != Cause::kSourceChanged && cause != Cause::kOutOfMemory);
  if (!read) {
    outcome = looked.found.outcome;
    return std::nullopt;
  }
  return looked;
}

lib::Depth DepthFor(bool encrypting) {
  return encrypting ? lib::Depth::kDecryption : lib::Depth::kLayout;
}

bool Marked(const Job& job, bool encrypting, const lib::Classification& found) {
  return encrypting && !job.arguments().seal_marked &&
         (found.kind == lib::Kind::kCutShort || found.kind == lib::Kind::kWhole);
}

const char* NoWorkFor(const Job& job, bool encrypting, const lib::Classification& found) {
  switch (found.kind) {
    case lib::Kind::kNotContainer:
      if (!encrypting) {
        return "not encrypted";
      }
      // For encrypt, a non-container still needs work unless it is empty and there is no tag text.
      // An empty file with a tag is still sealed.
      return found.size == 0 && job.tag_text().empty() ? "empty with no tag to seal"
                                                       : nullptr;
    case lib::Kind::kDecrypts:
      return encrypting ? "already encrypted" : nullptr;
    default:  // marked, and (Marked) refused or vouched for
      return nullptr;
  }
}

const char* DoneByAnother(const Job& job, const WorkItem& item, lib::ChunkPump& pump,
                          bool encrypting) {
  Outcome again;
  // No writers or folders are passed, so the defaults are used. The outcome in `again` is dropped:
  // a file that cannot be looked at again gives null.
  const std::optional<Looked> now = LookAt(item, DepthFor(encrypting), pump, again);
  return now ? NoWorkFor(job, encrypting, now->found) : nullptr;
}

}  // namespace mirdcng::tool
