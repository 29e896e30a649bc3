// Whether -o DIR may take the results of the PATHs walked: not when it is
// one of their folders, or lies inside one, by name or by identity.
#ifndef MIRDCNG_TOOLS_MANY_OUTPUT_OVERLAP_H_
#define MIRDCNG_TOOLS_MANY_OUTPUT_OVERLAP_H_

#include <string>
#include <vector>

namespace mirdcng::tool {

// OutputOverlap says why -o `dir` may not take the results of `paths`: it is
// one of the folders given, whose files it would replace in place, or lies
// inside one, which would then be walked into what it is writing. Empty when
// it may. Links are followed, as a name given is.
std::string OutputOverlap(const std::string& dir, const std::vector<std::string>& paths);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_OUTPUT_OVERLAP_H_
