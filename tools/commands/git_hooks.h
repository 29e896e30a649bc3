// The scripts of mirdcng's guard, which "mirdcng git hook NAME" writes for
// git to run: the checking is "mirdcng git check"'s; the scripts only ask git
// for the blobs to check. They are bash, which git for Windows carries too.
#ifndef MIRDCNG_TOOLS_COMMANDS_GIT_HOOKS_H_
#define MIRDCNG_TOOLS_COMMANDS_GIT_HOOKS_H_

namespace mirdcng::tool::hooks {

// What every hook begins with: the check of the blobs of a list of names,
// and the names that a change of .gitattributes puts under the filter.
inline constexpr const char* kCommon = R"hook(#!/usr/bin/env bash
# mirdcng's guard (docs/git.md), written by "mirdcng git hook": it refuses
# what would store a file whose attributes say filter=mirdcng without
# sealing it. The blobs are read by git cat-file, and checked by mirdcng.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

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

# attribute_folders: reads changed names (each ended by NUL) and sets
# `folders` to the folders of the .gitattributes files among them, whose
# files may have changed attributes without changing themselves.
attribute_folders() {
  local name
  folders=()
  while IFS= read -r -d '' name; do
    case /$name in */.gitattributes) folders+=("${name%.gitattributes}.") ;; esac
  done
}

# turned NOW BEFORE: of the names on standard input (each ended by NUL),
# writes those whose filter is mirdcng by the attributes of the index NOW
# and is not by those of the index BEFORE.
turned() {
  local name now was
  cat >"$tmp/turning"
  GIT_INDEX_FILE=$1 git check-attr --cached -z --stdin filter <"$tmp/turning" >"$tmp/now"
  GIT_INDEX_FILE=$2 git check-attr --cached -z --stdin filter <"$tmp/turning" >"$tmp/was"
  while IFS= read -r -d '' name <&3 && IFS= read -r -d '' _ <&3 &&
    IFS= read -r -d '' now <&3 && IFS= read -r -d '' _ <&4 &&
    IFS= read -r -d '' _ <&4 && IFS= read -r -d '' was <&4; do
    if [ "$now" = mirdcng ] && [ "$was" != mirdcng ]; then printf '%s\0' "$name"; fi
  done 3<"$tmp/now" 4<"$tmp/was"
}
)hook";

// pre-commit, for a clone: the files that the commit adds or changes, or
// puts under the filter.
inline constexpr const char* kPreCommit = R"hook(

# pre-commit: the files the commit adds or changes, and those its
# .gitattributes put under the filter, by the attributes it stores.
git diff --cached --name-only -z --diff-filter=d --no-renames >"$tmp/names"
git diff --cached --name-only -z --no-renames -- '*.gitattributes' >"$tmp/changed"
attribute_folders <"$tmp/changed"
if [ ${#folders[@]} -gt 0 ] && git rev-parse -q --verify HEAD >/dev/null; then
  GIT_INDEX_FILE=$tmp/before git read-tree HEAD
  GIT_LITERAL_PATHSPECS=1 git ls-files -z -- "${folders[@]}" >"$tmp/under"
  turned "${GIT_INDEX_FILE:-$(git rev-parse --git-path index)}" "$tmp/before" \
    <"$tmp/under" >>"$tmp/names"
fi
sort -zu "$tmp/names" | git check-attr --cached -z --stdin filter >"$tmp/list"
if ! sealed : <"$tmp/list"; then
  echo "mirdcng: the commit is refused: those files are to be kept sealed" \
    "(filter=mirdcng). Stage them sealed, where the filter has the tag" \
    "(docs/git.md), or leave them out: git restore --staged FILE" >&2
  exit 1
fi
)hook";

// pre-receive, for the shared repository: every object a push makes
// reachable that the repository does not hold.
inline constexpr const char* kPreReceive = R"hook(

# pre-receive: what each pushed ref makes reachable that the repository does
# not hold, each file by the attributes of the commit or tree that holds it
# (read into an index of the hook's own). A tag is taken for what it points
# at; a blob alone has no attributes to go by, and must be sealed (or empty).
index=$tmp/index

# commit_files COMMIT: lists in $tmp/names the files COMMIT adds or changes,
# and those a change of its .gitattributes puts under the filter, and reads
# its tree into $index.
commit_files() {
  local parents parent
  GIT_INDEX_FILE=$index git read-tree "$1"
  git diff-tree -r -m --root --no-commit-id --name-only -z --diff-filter=d \
    --no-renames "$1" >"$tmp/names"
  git diff-tree -r -m --no-commit-id --name-only -z --no-renames "$1" \
    -- '*.gitattributes' >"$tmp/changed"
  attribute_folders <"$tmp/changed"
  if [ ${#folders[@]} -eq 0 ]; then return 0; fi
  parents=$(git rev-parse "$1^@")
  for parent in $parents; do
    GIT_INDEX_FILE=$tmp/before git read-tree "$parent"
    git ls-tree -r -z --name-only "$1" -- "${folders[@]}" >"$tmp/under"
    turned "$index" "$tmp/before" <"$tmp/under" >>"$tmp/names"
  done
}

# judge REF KIND OBJECT: has the files listed in $tmp/names checked, by the
# attributes of $index, their blobs read as OBJECT:NAME.
judge() {
  sort -zu "$tmp/names" | GIT_INDEX_FILE=$index git check-attr --cached -z \
    --stdin filter >"$tmp/list"
  if ! sealed "$3:" <"$tmp/list"; then
    echo "mirdcng: $1: $2 $3 stores those files unsealed" >&2
    refused=1
  fi
}

refused=0
while read -r _ new ref; do
  case $new in *[!0]*) ;; *) continue ;; esac  # a ref deleted
  object=$(git rev-parse "$new^{}")  # a tag peeled, to the end of a chain
  kind=$(git cat-file -t "$object")
  if [ "$kind" = commit ]; then
    commits=$(git rev-list "$object" --not --all)
    for commit in $commits; do
      commit_files "$commit"
      judge "$ref" commit "$commit"
    done
  elif [ "$kind" = tree ]; then
    GIT_INDEX_FILE=$index git read-tree "$object"
    git ls-tree -r -z --name-only "$object" >"$tmp/names"
    judge "$ref" tree "$object"
  elif ! printf '%s\0' "$object" | git cat-file --batch -z |
    mirdcng git check -- "$ref"; then
    echo "mirdcng: $ref: a blob that no tree names must be sealed (or" \
      "empty): no attributes say what it holds" >&2
    refused=1
  fi
done
if [ "$refused" -ne 0 ]; then
  echo "mirdcng: the push is refused: those files are to be kept sealed" \
    "(filter=mirdcng). Seal them and push again (docs/git.md)" >&2
fi
exit "$refused"
)hook";

}  // namespace mirdcng::tool::hooks

#endif  // MIRDCNG_TOOLS_COMMANDS_GIT_HOOKS_H_
