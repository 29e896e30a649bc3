// Committing the replacements of many files with one barrier, for the
// command's trees: each file's temporary is written whole and handed over
// instead of being committed at once; the batch then makes them all durable
// together (one syncfs of each file system they lie on), renames each over
// its destination with every check a single commit makes, and syncs each
// folder touched once. After a crash or a power loss each destination is
// still its old file or the whole new one: no rename is issued before the
// barrier has returned. Before the batch commits, a file's destination is its
// old file; a signal (the replacement observer) removes the temporaries it
// holds as any other.
//
// Each pending file holds three descriptors (its temporary, its destination
// and its folder): LimitFor bounds a batch so that all of them stay well under
// the process's limit. A batch is used by one thread at a time. On Windows a
// replacement commits itself (FlushFileBuffers) and no batch is ever handed a
// file.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_COMMIT_BATCH_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_COMMIT_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fileops/core.h"
#include "platform/command/replacement_steps.h"

namespace mirdcng {

class CommitBatch {
 public:
  // Settled is how one file held by the batch ended.
  struct Settled {
    const void* token = nullptr;  // as its Entry was given them
    const char* detail = nullptr;
    Outcome outcome;     // kDone: the destination is the new file,
                         // durable, and so is its name
    bool again = false;  // the rename was refused in a way that
                         // lets the file be written in place:
                         // nothing changed and its temporary is
                         // gone; it is the caller's to run alone
  };

  // Entry is one file's way into the batch, given to its replacement
  // (platform::ReplacementSteps::CommitThrough): it hands the finished
  // replacement over with `token` and `detail`, which the batch only gives
  // back, and says whether it did.
  class Entry final : public platform::ReplacementHolder {
   public:
    Entry(CommitBatch& batch, const void* token, const char* detail = nullptr)
        : batch_(batch), token_(token), detail_(detail) {}
    [[nodiscard]] bool Hold(platform::Replacement&& written) noexcept override;
    bool held() const { return held_; }

   private:
    CommitBatch& batch_;
    const void* token_;
    const char* detail_;
    bool held_ = false;
  };

  explicit CommitBatch(std::size_t limit) : limit_(limit != 0 ? limit : 1) {}

  // LimitFor is the size of a batch when `batches` of them may be pending at
  // once in this process: at most 1,024 files, and all batches' descriptors
  // within a quarter of the process's limit on open files. DescriptorsHeld
  // is how many descriptors those batches hold when full.
  [[nodiscard]] static std::size_t LimitFor(unsigned batches);
  [[nodiscard]] static std::size_t DescriptorsHeld(unsigned batches);

  bool full() const { return held_.size() >= limit_; }
  bool empty() const { return held_.empty(); }

  // Commit commits every file held, as the top of this header says, and
  // returns how each ended, in the order they were handed over, valid until
  // the batch is next used; the batch is empty afterwards. It allocates
  // nothing: the room it needs was taken when the first file was held.
  [[nodiscard]] const std::vector<Settled>& Commit() noexcept;

 private:
  struct Held {
    platform::Replacement replacement;
    const void* token;
    const char* detail;
  };

  // Commit's steps, each over every file held, in the order they were handed
  // over (none on Windows, where no file is ever held). MakeDurable is the
  // barrier: it makes each temporary durable and notes in durable_ the
  // failure, if any, that kept it from being so. RenameDurable renames each
  // durable temporary over its destination and notes in settled_ how each
  // file ended. SyncFolders carries the renames to the disk: one sync of
  // each file system they were made on, or, where that fails, of the folder
  // of each file renamed, once however many it took (each time, where its
  // identity cannot be learnt).
  void MakeDurable() noexcept;
  void RenameDurable() noexcept;
  void SyncFolders() noexcept;

  std::size_t limit_;
  std::vector<Held> held_;
  // Commit's room, one place per file.
  std::vector<Settled> settled_;
  std::vector<Outcome> durable_;
  std::vector<std::pair<std::uint64_t, Outcome>> volumes_;  // each file system, its sync
  std::vector<platform::FileIdentity> folders_;
};

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_COMMIT_BATCH_H_
