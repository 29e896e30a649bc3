// The scripts of mirdcng's guard, which "mirdcng git hook NAME" writes for
// git to run: the checking is "mirdcng git check"'s; the scripts only ask git
// for the blobs to check. They are bash, which git for Windows carries too.
#ifndef MIRDCNG_TOOLS_COMMANDS_GIT_HOOKS_H_
#define MIRDCNG_TOOLS_COMMANDS_GIT_HOOKS_H_

namespace mirdcng::tool::hooks {

// What every hook begins with: the check of the blobs of a list of names.
inline constexpr const char* kCommon = R"hook(#!/usr/bin/env bash
# mirdcng's guard (docs/git.md), written by "mirdcng git hook": it refuses
# what would store a file whose attributes say filter=mirdcng without
# sealing it. The blobs are read by git cat-file, and checked by mirdcng.
set -euo pipefail

# sealed PREFIX: reads what git check-attr -z wrote (a name, "filter" and
# its value, each ended by NUL) and has mirdcng check the blobs of the names
# whose filter is mirdcng, which git cat-file reads as PREFIX then the name.
sealed() {
  local names=() name value
  while IFS= read -r -d '' name && IFS= read -r -d '' _ &&
    IFS= read -r -d '' value; do
    if [ "$value" = mirdcng ]; then names+=("$name"); fi
  done
  if [ ${#names[@]} -eq 0 ]; then return 0; fi
  for name in "${names[@]}"; do printf '%s%s\0' "$1" "$name"; done |
    git cat-file --batch -z | mirdcng git check -- "${names[@]}"
}
)hook";

// pre-commit, for a clone: the files that the commit adds or changes.
inline constexpr const char* kPreCommit = R"hook(

# pre-commit: the files the commit adds or changes, by the attributes it
# stores.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
git diff --cached --name-only -z --diff-filter=d --no-renames |
  git check-attr --cached -z --stdin filter >"$list"
if ! sealed : <"$list"; then
  echo "mirdcng: the commit is refused: those files are to be kept sealed" \
    "(filter=mirdcng). Stage them sealed, where the filter has the tag" \
    "(docs/git.md), or leave them out: git restore --staged FILE" >&2
  exit 1
fi
)hook";

// pre-receive, for the shared repository: every commit a push brings.
inline constexpr const char* kPreReceive = R"hook(

# pre-receive: each commit pushed that the repository does not hold, by the
# attributes that commit stores (read into an index of the hook's own).
index=$(mktemp)
list=$(mktemp)
trap 'rm -f "$index" "$list"' EXIT
refused=0
while read -r _ new ref; do
  case $new in *[!0]*) ;; *) continue ;; esac  # a ref deleted
  for commit in $(git rev-list "$new" --not --all); do
    GIT_INDEX_FILE=$index git read-tree "$commit"
    git diff-tree -r -m --root --no-commit-id --name-only -z --diff-filter=d \
      --no-renames "$commit" | GIT_INDEX_FILE=$index git check-attr --cached -z \
      --stdin filter >"$list"
    if ! sealed "$commit:" <"$list"; then
      echo "mirdcng: $ref: commit $commit stores those files unsealed" >&2
      refused=1
    fi
  done
done
if [ "$refused" -ne 0 ]; then
  echo "mirdcng: the push is refused: those files are to be kept sealed" \
    "(filter=mirdcng). Seal them and push again (docs/git.md)" >&2
fi
exit "$refused"
)hook";

}  // namespace mirdcng::tool::hooks

#endif  // MIRDCNG_TOOLS_COMMANDS_GIT_HOOKS_H_
