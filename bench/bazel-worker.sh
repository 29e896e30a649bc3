#!/usr/bin/env bash
# Times a reseal of 500 files of about 8 KiB by the Bazel rule (bazel/), the
# command built from source already, after a change of the tag, three ways:
#   batched    50 files an action (the rule's `batch = 50`), the actions
#              served by the command's persistent worker
#   worker     an action each (the rule's default), served by the worker
#   sandboxed  one sandboxed process for each seal
#              (--strategy=MirdcngSeal=sandboxed)
# both with --nosandbox_debug and one --disk_cache, which every seal misses
# (each build has a tag of its own), and beside them the command alone on the
# same files (`mirdcng encrypt --reproducible -r -o`, the same binary). Each
# round runs the three in an order that turns from round to round; every
# figure is the median over the rounds with the lowest and highest, and the
# ratios are the medians of the rounds' own batched ÷ sandboxed and worker ÷
# sandboxed. At the end, the batched seals, the worker's and the sandboxed
# ones of one tag are compared byte for byte.
#
#   bench/bazel-worker.sh [ROUNDS]     (default 5)
#
# Nothing here is part of the tests; no timing fails anything. Its Bazel
# server and everything it makes are below one temporary folder, removed at
# the end.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
scripts/install-deps.sh bazel-bootstrap bazel-skylib

work=$(mktemp -d "${TMPDIR:-/tmp}/mirdcng-bazel-worker.XXXXXX")
example=$work/src/bazel/example
finish() {
  bazel_here shutdown >/dev/null 2>&1 || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

bazel_here() {
  (cd "$example" && bazel --nohome_rc --output_user_root="$work/root" \
     --output_base="$work/base" --max_idle_secs=900 "$@")
}

# The checkout's files, as in scripts/test-bazel.sh, and an example of 500
# files of 100 lines (8,000 to 8,300 bytes) in 5 folders.
mkdir -p "$work/src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$work/src"
rm -rf "$example/assets"
for ((n = 0; n < 500; n++)); do
  mkdir -p "$example/files/$((n % 5))"
  awk -v n="$n" 'BEGIN { for (i = 0; i < 100; i++)
    printf "file %03d, line %02d: %s\n", n, i, substr("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz", 1, 56 + (n + i) % 4) }' \
    >"$example/files/$((n % 5))/file-$n.txt"
done
cat >"$example/BUILD.bazel" <<'EOF'
load("@mirdcng//bazel:seal.bzl", "mirdcng_seal")

mirdcng_seal(
    name = "sealed",
    srcs = glob(["files/**"]),
    tag = "tag.txt",
)

mirdcng_seal(
    name = "batched",
    srcs = glob(["files/**"]),
    tag = "tag.txt",
    batch = 50,
)
EOF

# seal WAY TAG: builds the target of WAY under TAG, and sets `seconds`.
seal() {
  local way=$1 target=//:sealed actions=500 runner=worker flags=(--disk_cache="$work/disk-cache")
  printf '%s\n' "$2" >"$example/tag.txt"
  [ "$way" = batched ] && target=//:batched actions=10
  [ "$way" = sandboxed ] && flags+=(--strategy=MirdcngSeal=sandboxed) runner=linux-sandbox
  start=$(date +%s.%N)
  bazel_here build --noshow_progress "${flags[@]}" "$target" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  seconds=$(awk "BEGIN { printf \"%.3f\", $(date +%s.%N) - $start }")
  grep -qE "[0-9]+ processes: .*\b$actions $runner" "$work/build.log" ||
    { cat "$work/build.log" >&2; echo "the $way build did not run $actions seals" >&2; exit 1; }
}

echo "building the command and sealing once"
seal worker warm-up
seal batched warm-up
mirdcng=$(find "$work/base/execroot" -path '*-exec-*/bin/external/mirdcng/tools/mirdcng' -type f | head -1)
[ -x "$mirdcng" ] || { echo "no command built" >&2; exit 1; }

alone() {  # TAG: the command alone on the same files; sets `seconds`
  local start
  printf '%s\n' "$1" >"$work/tag.txt"
  rm -rf "$work/alone"
  start=$(date +%s.%N)
  "$mirdcng" encrypt --reproducible --seal-marked --tag-file "$work/tag.txt" -q -r \
    -o "$work/alone" -- "$example/files"
  seconds=$(awk "BEGIN { printf \"%.3f\", $(date +%s.%N) - $start }")
}

ways=(batched worker sandboxed alone)
: >"$work/times"
for ((round = 0; round < rounds; round++)); do
  line="$round"
  for ((i = 0; i < 4; i++)); do
    way=${ways[$(((round + i) % 4))]}
    if [ "$way" = alone ]; then
      alone "$way-$round"
    else
      seal "$way" "$way-$round"
    fi
    line+=" $way=$seconds"
    echo "round $round: $way ${seconds}s"
  done
  echo "$line" >>"$work/times"
done

# The same tag every way: the sandboxed outputs, then the worker's (the
# outputs removed first) and the batched ones.
seal sandboxed same-bytes
cp -R "$example/bazel-bin/sealed" "$work/sandboxed"
chmod -R u+w "$example/bazel-bin/sealed/"
rm -rf "$example/bazel-bin/sealed/files"
# Without the disk cache, which holds the sandboxed seals of this tag now.
bazel_here build --noshow_progress //:sealed //:batched >"$work/build.log" 2>&1
grep -qE "510 worker" "$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
if diff -r "$work/sandboxed" "$example/bazel-bin/sealed" >/dev/null &&
  diff -r "$work/sandboxed" "$example/bazel-bin/batched" >/dev/null; then
  echo "the batched seals, the worker's 500 and the sandboxed ones are the same bytes"
else
  echo "the batched or the worker's seals differ from the sandboxed ones" >&2
  exit 1
fi

echo
grep -m1 'model name' /proc/cpuinfo
echo "$(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds"
awk '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) {
      t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function report(name, v, n,   lo, hi, i) {
    lo = hi = v[1]
    for (i = 2; i <= n; i++) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
    printf "%-34s %7.2f s [%.2f–%.2f]\n", name, median(v, n), lo, hi
  }
  {
    n++
    for (i = 2; i <= NF; i++) { split($i, kv, "="); t[kv[1]] = kv[2] }
    b[n] = t["batched"]; w[n] = t["worker"]; s[n] = t["sandboxed"]; a[n] = t["alone"]
    rb[n] = t["batched"] / t["sandboxed"]; rw[n] = t["worker"] / t["sandboxed"]
  }
  function ratio(name, v, n,   lo, hi, i) {
    lo = hi = v[1]
    for (i = 2; i <= n; i++) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
    printf "%-34s %7.3f   [%.3f–%.3f]\n", name, median(v, n), lo, hi
  }
  END {
    report("batched: 10 actions of 50, worker", b, n)
    report("worker, an action each", w, n)
    report("sandboxed, one process each", s, n)
    report("the command alone (-r -o)", a, n)
    ratio("batched ÷ sandboxed, by round", rb, n)
    ratio("worker ÷ sandboxed, by round", rw, n)
  }' "$work/times"
