#!/usr/bin/env bash
# Checks the formatting first, so that it fails fast, then builds mirdcng and
# runs every test: the warnings-as-errors build, the structure's check
# (each layer on the ones below it, the command on a floor of its own, the
# shared library holding only what hosts reach), its command's seals by
# Bazel served from a disk and an HTTP cache, the same suites under
# AddressSanitizer and UBSan, the concurrency suite under ThreadSanitizer, the
# whole suite optimised by the other compiler with the large-file round trips,
# each fuzz harness for a bounded time, the Windows build's suites under
# Wine, and the Debian packages (the source and binary packages built with
# their suites, checked by blhc and lintian, installed, tested by their
# autopkgtest and purged in a testbed of their own). Whether the packages are
# the same from any build folder is scripts/test-reproducible.sh's to check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
cmake --workflow --preset dev
scripts/check-structure.py --build build/dev
scripts/test-bazel.sh
cmake --workflow --preset asan-ubsan
cmake --workflow --preset tsan
cmake --workflow --preset clang-release
cmake --workflow --preset fuzz
scripts/test-windows.sh
scripts/test-packages.sh
