/*
 * Suggests command or option names for a mistyped word. NearestNames tries three kinds of match in
 * turn: names that the word begins, then the names fewest edits away within a third of the word's
 * letters, then names it abbreviates by dropping letters. DidYouMean turns that list into a
 * parenthesised phrase for a message, or an empty string when the list is empty.
 */
#include "tools/parsing/nearest_names.h"

#include <algorithm>

#include "tools/io/messages.h"

namespace mirdcng::tool {
namespace {

// Letters is `word` less its leading dashes.
std::string_view Letters(std::string_view word) {
  // For an all-dash word, find_first_not_of gives npos, which is cut to the word's size, so "--"
  // yields an empty view.
  return word.substr(std::min(word.find_first_not_of('-'), word.size()));
}

// Within keeps the names of `names` for which `near` holds.
template <typename Near>
std::vector<std::string> Within(const std::vector<std::string>& names, Near near) {
  std::vector<std::string> kept;
  std::copy_if(names.begin(), names.end(), std::back_inserter(kept), near);
  return kept;
}

// Shortened says whether `word` is `name` with letters dropped, its first
// kept: "vrfy" for "verify".
bool Shortened(std::string_view word, std::string_view name) {
  // The length test compares whole words, dashes included. For "vrfy" against "verify", each
  // letter is found after the one before it (v, then r, f, y), so the result is true.
  std::string_view letters = Letters(word);
  std::string_view rest = Letters(name);
  if (letters.empty() || rest.empty() || letters.front() != rest.front() ||
      word.size() >= name.size()) {
    return false;
  }
  for (const char letter : letters) {
    const std::size_t at = rest.find(letter);
    if (at == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(at + 1);
  }
  return true;
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back, one back, and this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    last[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows: this row becomes the one back, and the one back becomes two back. The old
    // two-back row is reused and fully rewritten on the next pass, and it is only read when i > 1,
    // when it holds row i-2.
    before.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}

std::vector<std::string> NearestNames(std::string_view word,
                                      const std::vector<std::string>& names) {
  word = word.substr(0, word.find('='));
  // Fewer than three letters is too little to guess from, so "-9" suggests nothing rather than
  // "-v".
  if (Letters(word).size() < 3) {
    return {};
  }
  // The word keeps its dashes, so "--verb" begins "--verbose" but not "-verbose". The strict
  // length test leaves out a name equal to the word.
  std::vector<std::string> begun = Within(names, [word](const std::string& name) {
    return name.size() > word.size() && name.starts_with(word);
  });
  if (!begun.empty()) {
    return begun;
  }
  // "--verbse" has 6 letters, so at most 2 edits are allowed. best starts one past that limit, so
  // when no name is within it, best stays above most.
  const std::size_t most = Letters(word).size() / 3;
  std::size_t best = most + 1;
  for (const std::string& name : names) {
    best = std::min(best, EditDistance(word, name));
  }
  // best is 0 only when the word is itself a name. In that case, as when nothing is near enough,
  // the code falls back to the names the word abbreviates.
  if (best == 0 || best > most) {
    return Within(names,
                  [word](const std::string& name) { return Shortened(word, name); });
  }
  return Within(names, [word, best](const std::string& name) {
    return EditDistance(word, name) == best;
  });
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& names) {
  const std::vector<std::string> nearest = NearestNames(word, names);
  std::string text;
  for (const std::string& name : nearest) {
    // The names are joined as " (did you mean X or Y?)", each one passed through Quoted.
    text += (text.empty() ? " (did you mean " : " or ") + Quoted(name);
  }
  return text.empty() ? "" : text + "?)";
}

}  // namespace mirdcng::tool
