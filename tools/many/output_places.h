// Where the files of a walk with -o DIR go, so that two files whose results
// would be one file are both left out before anything is written: which of
// them was meant cannot be told, and writing one would pass for done.
#ifndef MIRDCNG_TOOLS_MANY_OUTPUT_PLACES_H_
#define MIRDCNG_TOOLS_MANY_OUTPUT_PLACES_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tools/many/tree_walk.h"

namespace mirdcng::tool {

class OutputPlaces {
 public:
  // Refusal is what a claim refused: the message, and how many files it
  // left out.
  struct Refusal {
    std::string message;
    std::size_t files = 0;
  };

  // Claim gives `item` its output, known as `key`. When another file took
  // it first, `item` is left out, and so is that file, taken out of `items`
  // (once: any more that would go there are left out alone); the refusal is
  // returned. Nothing is refused otherwise.
  [[nodiscard]] Refusal Claim(const WorkItem& item, const std::string& key,
                              std::vector<WorkItem>& items);

 private:
  // Output's key -> its source; empty once its sources were left out.
  std::map<std::string, std::string> sources_;
};

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_OUTPUT_PLACES_H_
