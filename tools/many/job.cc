/*
 * Job takes each file's ending under a mutex, either from Count, which first passes its bytes to
 * the progress line, or from CountSettled for a file a batch held, which the progress line already
 * counted. Report then complains of failures and of existing outputs it left, adds the -v summary,
 * and returns the highest status. Names the walk could not take count both as files given and as
 * failed.
 */
#include "tools/many/job.h"

#include <algorithm>
#include <map>

#include "tools/io/messages.h"

namespace mirdcng::tool {
namespace {

std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

void Job::Count(const Ending& ending, std::uint64_t bytes, std::uint64_t moved) {
  progress_.FileOver(bytes, moved);
  Tally(ending, bytes);
}

void Job::CountSettled(const Ending& ending, std::uint64_t bytes) {
  Tally(ending, bytes);  // the progress line counted it once it was written
}

// Tally adds the file to the summary's counts.
void Job::Tally(const Ending& ending, std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  status_ = std::max(status_, ending.status);
  // The checks go in this order, so a copied file counts only as copied, and a skipped one only as
  // skipped, whatever its status.
  if (ending.copied) {
    ++copied_;
  } else if (ending.skipped != nullptr) {
    // The count is keyed by the reason's text, so equal reasons from any step share one count, and
    // the map's order lists them alphabetically in the summary.
    ++skipped_[ending.skipped];
  } else if (ending.status != kExitOk) {
    ++failed_;
  } else {
    ++done_;
    bytes_done_ += bytes;
  }
}

std::string Job::Summary(const char* done, const Walk& walk,
                         const PoolReport& pool) const {
  // For example, done_ 3 with four items and one walk failure gives "encrypted 3 of 5 files (N
  // bytes)".
  std::string summary = std::string(done) + " " + std::to_string(done_) + " of " +
                        Counted(walk.items.size() + walk.failed, "file") + " (" +
                        std::to_string(bytes_done_) + " bytes)";
  if (copied_ > 0) {
    summary += "; copied " + std::to_string(copied_) + " that needed no work";
  }
  const char* separator = "; skipped ";
  for (const auto& [why, count] : skipped_) {
    summary += separator + std::to_string(count) + " " + why;
    separator = ", ";
  }
  if (failed_ + walk.failed > 0) {
    summary += "; " + std::to_string(failed_ + walk.failed) + " failed";
  }
  if (walk.passed_over > 0) {
    summary += "; passed over " + std::to_string(walk.passed_over) +
               " that are not regular files or are being written";
  }
  return summary + "; at most " + std::to_string(pool.most_at_once) +
         " at once, holding " + std::to_string(pool.most_held) + " bytes";
}

int Job::Report(const char* done, const Walk& walk, const PoolReport& pool) const {
  // The names the walk could not take count among the files given.
  const std::size_t files = walk.items.size() + walk.failed;
  const std::size_t failed = failed_ + walk.failed;
  // A lone file's failure gets no count line.
  if (failed > 0 && files > 1) {
    Complain(std::to_string(failed) + " of " + Counted(files, "file") + " failed");
  }
  if (const auto exists = skipped_.find(kOutputExists);
      exists != skipped_.end() && !arguments_.quiet) {
    Complain("left " + Counted(exists->second, "existing output") +
             (exists->second == 1 ? " as it was" : " as they were") +
             "; --force replaces them");
  }
  if (arguments_.verbose) {
    Complain(Summary(done, walk, pool));
  }
  // The walk's own status joins the files' highest.
  return std::max(status_, walk.status);
}

}  // namespace mirdcng::tool
