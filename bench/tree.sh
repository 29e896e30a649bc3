#!/usr/bin/env bash
# Seals a tree in place, timed against other ways of doing the same job:
#
#   bench/tree.sh [--quick] [MIRDCNG]
#     2,000 files (sizes spread evenly on a log scale from 1 KiB to 4 MiB,
#     about 1 GiB in all, incompressible) on tmpfs, three ways:
#       tree   `mirdcng encrypt -i -r TREE`, with its defaults (one worker for
#              each processor, the default memory budget)
#       loop   a shell loop of single calls, `mirdcng encrypt FILE FILE`
#       xargs  the same single calls through `xargs -P $(nproc)`
#
#   bench/tree.sh --small [--quick] [--before OLD] [MIRDCNG]
#     2,000 files of 1-17 KiB on the disk (a folder under build/, or
#     BENCH_DISK), as an asset tree is: `mirdcng encrypt -i -r TREE` against
#     `cp` of the same files over a copy of them and one `sync` (the same job
#     of writing every file anew and freeing its old blocks), and, with
#     --before, against the command OLD (an earlier build) doing the same.
#
# Each round starts each way on a fresh copy of the tree, made and synced
# before the clock starts, in an order that turns from round to round; every
# figure is the median over the rounds with its interquartile range, and a
# ratio is the median of the rounds' own ratios, so that both sides of it met
# the same machine. The CPU model is printed beside the table.
#
# --quick: 200 files and 3 rounds, to try the harness. MIRDCNG: the command
# to measure (default: the bench preset's, built when missing). BENCH_DIR and
# BENCH_KEEP as for bench/run.sh; TREE_ROUNDS sets the rounds (default 3 for
# the large tree, about four minutes, most of it the single calls; 9 for
# --small).
# Nothing here is part of the tests; no timing fails anything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

files=2000 rounds=3 small=0 before=""
while [ $# -gt 0 ]; do
  case $1 in
    --small) small=1 rounds=9 ;;
    --quick) files=200 quick=1 ;;
    --before) before=$(realpath "$2"); shift ;;
    *) break ;;
  esac
  shift
done
if [ "${quick:-0}" = 1 ]; then rounds=3; fi
rounds=${TREE_ROUNDS:-$rounds}
mirdcng=${1:-$root/build/bench/tools/mirdcng}
if [ $# -eq 0 ] && [ ! -x "$mirdcng" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target mirdcng_tool >&2
fi

# Files live in memory (tmpfs) when there is room, as bench/run.sh's do;
# the small tree lives on the disk.
base=${BENCH_DIR:-/dev/shm}
if [ -z "${BENCH_DIR:-}" ] &&
  { [ ! -d "$base" ] || [ "$(awk '/MemAvailable/ {print $2}' /proc/meminfo)" -lt 6000000 ]; }; then
  base=${TMPDIR:-/tmp}
fi
if [ "$small" = 1 ]; then
  base=${BENCH_DISK:-$root/build/bench}
fi
mkdir -p "$base"
work=$(mktemp -d "$base/mirdcng-tree.XXXXXX")
if [ "${BENCH_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
fi

# The tree: 20 folders of equal share, sizes from a fixed seed. A first byte
# other than 0xDD keeps every file sealable.
echo "tree: making $files files in $work/master" >&2
awk -v n="$files" -v small="$small" 'BEGIN { srand(21); for (i = 0; i < n; i++)
  printf "%02d/f%04d %d\n", i % 20, i,
    small ? 1024 + int(rand() * 16 * 1024) : int(1024 * exp(rand() * log(4096))) }' |
  while read -r name size; do
    mkdir -p "$work/master/${name%/*}"
    { printf 'P'; head -c $((size - 1)) /dev/urandom; } >"$work/master/$name"
  done
bytes=$(du -sb "$work/master" | cut -f1)

seal_tree() { "$mirdcng" encrypt -i -r "$1"; }
seal_loop() {
  find "$1" -type f | while read -r file; do "$mirdcng" encrypt "$file" "$file"; done
}
seal_xargs() {
  find "$1" -type f -print0 | xargs -0 -P "$(nproc)" -I{} "$mirdcng" encrypt {} {}
}
seal_before() { "$before" encrypt -i -r "$1"; }
# cp over a copy of the same files: every file written anew in place.
seal_cpover() { cp -r "$work/master/." "$1" && sync; }
ways=(tree loop xargs)
if [ "$small" = 1 ]; then
  ways=(tree cpover)
  if [ -n "$before" ]; then ways+=(before); fi
fi

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
results=$work/times.tsv
: >"$results"
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < ${#ways[@]}; i++)); do
    way=${ways[(i + round) % ${#ways[@]}]}
    rm -rf "$work/copy"
    cp -a "$work/master" "$work/copy"
    sync
    start=$EPOCHREALTIME
    "seal_$way" "$work/copy"
    end=$EPOCHREALTIME
    # Every file sealed, each once: the run counts only when all verify.
    if [ "$way" != cpover ]; then "$mirdcng" verify -r "$work/copy"; fi
    echo "$round $way $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
      >>"$results"
    echo "tree: round $((round + 1))/$rounds, $way done" >&2
  done
done

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
where=$(df -T "$work" | awk 'NR==2 {print $2}')
python3 - "$results" "$files" "$bytes" "$rounds" "$load_at_start" "$cpu" "$(nproc)" \
  "$where" "$small" <<'EOF'
import statistics, sys
path, files, size, rounds, load, cpu, cpus, where, small = sys.argv[1:]
times = {}
for line in open(path):
    r, way, seconds = line.split()
    times.setdefault(way, {})[int(r)] = float(seconds)

def spread(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2]

print(f"\n{files} files, {int(size) / 2**20:.0f} MiB in all, on {where}, {rounds} rounds; "
      f"\"{cpu}\", {cpus} CPUs "
      f"(load at start {load}, now {open('/proc/loadavg').read().split()[0]})\n")
labels = (("tree", "`mirdcng encrypt -i -r`"), ("loop", "shell loop of single calls"),
          ("xargs", "`xargs -P` of single calls"), ("cpover", "`cp` over the same files + `sync`"),
          ("before", "the earlier build's `encrypt -i -r`"))
if small == "1":
    print("| way | seconds, median [IQR] | MiB/s | `encrypt -i -r` ÷ it, round by round: median [lowest–highest] |")
else:
    print("| way | seconds, median [IQR] | MiB/s | ÷ `encrypt -i -r`, round by round: median [lowest–highest] |")
print("|---|---|---|---|")
for way, label in labels:
    if way not in times:
        continue
    values = list(times[way].values())
    median, low, high = spread(values)
    rate = int(size) / 2**20 / median
    ratios = [(times["tree"][r] / times[way][r]) if small == "1" else
              (times[way][r] / times["tree"][r]) for r in times[way]]
    ratio = (f"{statistics.median(ratios):.2f} [{min(ratios):.2f}–{max(ratios):.2f}]"
             if way != "tree" else "1")
    print(f"| {label} | {median:.2f} [{low:.2f}–{high:.2f}] | {rate:.0f} | {ratio} |")
EOF
