// "Did you mean": the names of commands or options nearest to a mistyped
// one, by the edits that turn one into the other (a letter added, dropped,
// changed, or two side by side swapped), or by a beginning that only they
// share. The parser (CLI11) offers none of its own.
#ifndef MIRDCNG_TOOLS_PARSING_NEAREST_NAMES_H_
#define MIRDCNG_TOOLS_PARSING_NEAREST_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace mirdcng::tool {

// EditDistance is how many single edits turn `a` into `b`, a swap of two
// letters side by side counting as one.
std::size_t EditDistance(std::string_view a, std::string_view b);

// NearestNames are those of `names` that `word` most likely meant: those
// `word` begins, when it is long enough to tell; else those fewest edits
// away, within a third of its length; else those it shortens, its first
// letter kept ("vrfy"). None for a word of fewer than three letters past its
// dashes ("-9" means no "-v"). An option's "=VALUE" is left out of the
// comparison.
std::vector<std::string> NearestNames(std::string_view word,
                                      const std::vector<std::string>& names);

// DidYouMean is " (did you mean 'X'?)" for the NearestNames of `word`, or
// empty when there are none.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& names);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_PARSING_NEAREST_NAMES_H_
