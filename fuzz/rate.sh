#!/usr/bin/env bash
# Measures each fuzz harness's rate, inputs a second, in two fuzz builds
# (cmake --preset fuzz) run in turn, A B A B, so that a busy machine weighs
# on both alike. Every run starts from the harness's seeds in this tree,
# with an empty folder for what it finds, for the same time; its rate is
# libFuzzer's stat::number_of_executed_units over that time. Prints a line
# a run, then per harness each build's median rate [lowest-highest run] and
# the ratio after/before, the median of the pairs' ratios [lowest-highest].
# A harness that one build lacks runs in the other alone; one that crashes
# shows units=0.
#
#   fuzz/rate.sh BEFORE_BUILD AFTER_BUILD [PAIRS] [SECONDS]
#   fuzz/rate.sh /tmp/main-fuzz/build/fuzz build/fuzz 3 60
#   HARNESSES="pipe_fuzzer" fuzz/rate.sh ...     some of them only
set -euo pipefail
before=$1 after=$2 pairs=${3:-3} seconds=${4:-60}
seeds=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
kept=$(mktemp -d /tmp/fuzz-rate-found.XXXXXX)
trap 'rm -rf "$scratch"; rmdir "$kept" 2>/dev/null || true' EXIT

# run BUILD_NAME BUILD HARNESS PAIR: one run, one line.
run() {
  local binary=$2/fuzz/$3
  [ -x "$binary" ] || return 0
  rm -rf "$scratch/found" && mkdir "$scratch/found"
  local status=0
  TMPDIR=/dev/shm nice "$binary" -max_total_time="$seconds" -max_len=4096 \
    -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$kept/" \
    "$scratch/found" "$seeds/$3_corpus" >"$scratch/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    # What it found, and its log, stay for whoever looks (units=0 below).
    cp "$scratch/log" "$kept/$1-$3-$4.log"
    echo "$1 $3 pair=$4: exit status $status; its log and what it found are in $kept" >&2
  fi
  local units cov
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/log")
  units=${units:-0}
  [ "$status" -eq 0 ] || units=0
  cov=$(grep -o 'DONE *cov: [0-9]*' "$scratch/log" | grep -o '[0-9]*$' || echo -)
  echo "$1 $3 pair=$4 units=$units rate=$((units / seconds)) cov=$cov" \
    "load=$(cut -d' ' -f1 /proc/loadavg)"
}

echo "#$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2), $(nproc) CPUs;" \
  "$pairs pairs of ${seconds} s; $(uptime)"
for pair in $(seq "$pairs"); do
  for harness in ${HARNESSES:-decrypt_fuzzer round_trip_fuzzer pipe_fuzzer call_frame_fuzzer}; do
    run before "$before" "$harness" "$pair"
    run after "$after" "$harness" "$pair"
  done
done | tee "$scratch/runs"

python3 - "$scratch/runs" <<'EOF'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    build, harness, pair = line.split()[:3]
    rate = int(re.search(r"rate=(\d+)", line).group(1))
    runs.setdefault(harness, {}).setdefault(build, {})[pair] = rate
for harness, builds in runs.items():
    cells = [f"{b} {statistics.median(r.values()):.0f}/s "
             f"[{min(r.values())}-{max(r.values())}]" for b, r in builds.items()]
    if len(builds) == 2:
        ratios = [builds["after"][p] / builds["before"][p] for p in builds["before"]]
        cells.append(f"after/before {statistics.median(ratios):.2f} "
                     f"[{min(ratios):.2f}-{max(ratios):.2f}]")
    print(f"{harness}: " + ", ".join(cells))
EOF
