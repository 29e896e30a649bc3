#!/usr/bin/env bash
# Every crash state of every road on every file system (tests/crash/), where
# CI checks a sample of them: with 4 random choices among the unflushed
# writes of each epoch, about 1,150 states in 12 minutes. Prints each road's
# line and the table that docs/reliability.md quotes. Needs root, loop
# devices and FUSE.
#
#   scripts/crash-sweep.sh [BUILD]
#
# BUILD: a build folder with the dev preset's targets (default build/dev,
# configured and built when no folder is given). CRASH_CHOICES, CRASH_SEED,
# CRASH_FS, CRASH_ROADS and CRASH_KEEP pass to the test
# (tests/crash/crash_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
if [ $# -eq 0 ]; then
  scripts/install-deps.sh
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target mirdcng_tool crash_recorder crash_states crash_host \
    crash_no_sync
fi
echo "crash sweep: $(git rev-parse --short HEAD 2>/dev/null || echo 'no git'), kernel" \
  "$(uname -r), \"$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)\""
CRASH_SAMPLE=0 CRASH_CHOICES=${CRASH_CHOICES:-4} exec bash tests/crash/crash_test.sh \
  "$build/tools/mirdcng" "$build/tests/crash/crash_recorder" \
  "$build/tests/crash/crash_states" "$build/tests/crash/crash_host" \
  "$build/tests/crash/libcrash_no_sync.so"
