/*
 * Claim records the first source for each output key; a later claim on a taken key refuses both
 * files, and any claim after that refuses only itself.
 */
#include "tools/many/output_places.h"

#include "tools/io/messages.h"

namespace mirdcng::tool {

OutputPlaces::Refusal OutputPlaces::Claim(const WorkItem& item, const std::string& key,
                                          std::vector<WorkItem>& items) {
  const auto [first, fresh] = sources_.emplace(key, item.source);
  if (fresh) {
    return {};
  }
  if (first->second.empty()) {
    return {Quoted(item.source) + " is left out: it would be written to " +
                Quoted(item.output) + " as well",
            1};
  }
  std::erase_if(items,
                [&item](const WorkItem& taken) { return taken.output == item.output; });
  Refusal refused{Quoted(first->second) + " and " + Quoted(item.source) +
                      " are left out: both would be written to " + Quoted(item.output),
                  2};
  // Clearing marks this key as already refused, so a third claimant leaves out one file, not two.
  first->second.clear();
  return refused;
}

}  // namespace mirdcng::tool
