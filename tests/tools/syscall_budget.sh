#!/usr/bin/env bash
# What a tree costs the system per file, counted by strace: in-place encrypt
# and decrypt of a tree may make at most 25 calls per file (the calls of a
# tree of 201 files less those of a tree of 1, over 200), so that a change
# that adds a look or an open per file shows here and not only in a bench.
# Skipped (77) without strace, where strace cannot trace, and under the
# sanitizers, whose own calls are not the command's.
#   syscall_budget.sh PATH/TO/mirdcng
set -uo pipefail
tool=$(realpath "$1")
budget=25
command -v strace >/dev/null || { echo "skipped: no strace"; exit 77; }
[[ $(ldd "$tool") == *lib[at]san* || $(ldd "$tool") == *libubsan* ]] &&
  { echo "skipped: a sanitized build"; exit 77; }
strace -f -c -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tree makes `count` files of a few KiB in two folders, none beginning with
# the marker.
tree() {
  rm -rf "$work/t"
  mkdir -p "$work/t/a" "$work/t/b"
  for ((i = 1; i <= $1; i++)); do
    head -c $((1024 + i * 61 % 16000)) /dev/urandom | tr '\335' x > "$work/t/${folders[i % 2]}/f$i"
  done
}
folders=(a b)
# Calls counts every system call of the command, its threads' too.
calls() {
  strace -f -c -o "$work/count" "$tool" "$@" "$work/t" >/dev/null 2>&1 ||
    { echo "the command failed: $*"; return 1; }
  awk '$NF == "total" {print $4}' "$work/count"
}
failures=0
for form in encrypt decrypt; do
  tree 1
  [[ $form == decrypt ]] && "$tool" encrypt -i -r -t budget "$work/t"
  one=$(calls "$form" -i -r -t budget) || exit 1
  tree 201
  [[ $form == decrypt ]] && "$tool" encrypt -i -r -t budget "$work/t"
  many=$(calls "$form" -i -r -t budget) || exit 1
  each=$(((many - one) / 200))
  if ((each > budget)); then
    echo "FAIL: $form -i of a tree makes $each system calls per file, over $budget"
    failures=$((failures + 1))
  else
    echo "ok: $form -i of a tree makes $each system calls per file (at most $budget)"
  fi
done
exit $((failures > 0))
