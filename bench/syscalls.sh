#!/usr/bin/env bash
# Counts the system calls each road of the command makes per file, by strace
# (every thread's): for a tree, the calls of a run over 201 files less those
# of a run over 1, over 200, so that the start of the process drops out; for
# one file, the whole run (`encrypt -i FILE`), its start included.
#
#   bench/syscalls.sh MIRDCNG [MIRDCNG...]
#
# Each MIRDCNG (a build of the command) gets a column, in the order given.
# Files of 1-17 KiB in two folders, in a fresh folder under build/ (on the
# disk; BENCH_DISK picks another). Nothing here is a test: the tree-in-place
# budget is tests/tools/syscall_budget.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/syscalls.sh MIRDCNG [MIRDCNG...]" >&2; exit 2; }
command -v strace >/dev/null || { echo "bench/syscalls.sh: strace is needed" >&2; exit 1; }
base=${BENCH_DISK:-$(pwd)/build}
mkdir -p "$base"
work=$(mktemp -d "$base/syscalls.XXXXXX")
trap 'rm -rf "$work"' EXIT
folders=(a b)

# tree COUNT [MIRDCNG]: COUNT files in t/a and t/b, sealed by MIRDCNG if given.
tree() {
  rm -rf "$work/t" "$work/o"
  mkdir -p "$work/t/a" "$work/t/b"
  for ((i = 1; i <= $1; i++)); do
    head -c $((1024 + i * 61 % 16000)) /dev/urandom | tr '\335' x >"$work/t/${folders[i % 2]}/f$i"
  done
  if [ $# -gt 1 ]; then "$2" encrypt -q -i -r -t count "$work/t"; fi
}
calls() {
  strace -f -c -o "$work/count" "$@" >/dev/null 2>&1
  awk '$NF == "total" {print $4}' "$work/count"
}
# road MIRDCNG NAME: the calls per file of the road NAME.
road() {
  local m=$1 sealed="" one many
  case $2 in decrypt-i | verify) sealed=$m ;; esac
  local -a args
  case $2 in
    encrypt-i) args=(encrypt -i -r -t count "$work/t") ;;
    decrypt-i) args=(decrypt -i -r -t count "$work/t") ;;
    encrypt-o) args=(encrypt -r -t count -o "$work/o" "$work/t") ;;
    verify) args=(verify -r -t count "$work/t") ;;
    one)
      tree 1
      calls "$m" encrypt -i -t count "$work/t/b/f1"
      return
      ;;
  esac
  tree 1 $sealed
  one=$(calls "$m" "${args[@]}")
  tree 201 $sealed
  many=$(calls "$m" "${args[@]}")
  echo $(((many - one) / 200))
}

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo "System calls per file; \"$cpu\", $(nproc) CPUs, $(df -T "$work" | awk 'NR==2 {print $2}'), $(uname -r)"
echo
printf '| road |'; for m in "$@"; do printf ' %s |' "$m"; done; echo
printf '|---|'; for _ in "$@"; do printf -- '---|'; done; echo
for name in "encrypt-i:tree sealed in place (\`encrypt -i -r\`)" \
  "decrypt-i:tree decrypted in place (\`decrypt -i -r\`)" \
  "encrypt-o:tree sealed into a folder (\`encrypt -r -o DIR\`)" \
  "verify:tree verified (\`verify -r\`)" \
  "one:one file sealed in place, the whole process (\`encrypt -i FILE\`)"; do
  printf '| %s |' "${name#*:}"
  for m in "$@"; do printf ' %s |' "$(road "$m" "${name%%:*}")"; done
  echo
done
