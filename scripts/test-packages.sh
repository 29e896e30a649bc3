#!/usr/bin/env bash
# Makes the source package and the Debian packages as the README says, from a
# copy of the tree in a scratch folder (dpkg-buildpackage writes them beside
# the tree it builds), with the unit suites run in the build, as a user
# without privileges (nobody, when run as root), as Debian's build daemons
# build it (Rules-Requires-Root: no), and checks them:
# the build log shows no compiler warning and nothing to blhc; lintian,
# pedantic, informational and experimental, says nothing of the source or the
# binaries that is not overridden with its reason; each -dbgsym package holds
# the debug information of its stripped binary. Then, in a testbed of Debian
# 12 made for the run (mmdebstrap), never on this machine's own packages: the
# packages install with apt, serve the examples they ship, built with
# find_package (the host with the libraries alone, the project that seals
# its files with the command), and purge leaving the testbed's files as they
# were; and the
# autopkgtest (debian/tests) passes in a fresh one (the chroot runner). Needs
# root, or sudo; scripts/install-deps.sh installs the tools and build
# dependencies.
# MIRDCNG_TESTBED=FILE.tar takes a testbed tarball made before instead.
set -euo pipefail
cd "$(dirname "$0")/.."
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

work=$(mktemp -d)
trap '"${as_root[@]}" rm -rf "$work"' EXIT
# The build's folder, writable by the user who builds, and reachable by
# nobody (whom the suites, where run as root, work on files as).
chmod 755 "$work"
build="$work/build"
mkdir "$build" "$build/tmp"
builder=()
if [ "$(id -u)" -eq 0 ]; then
  builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
step() { printf '%s: %s\n' "$(date -u +%T)" "$*"; }
# quietly COMMAND...: runs it, showing its output only when it fails.
quietly() {
  "$@" > "$work/command.log" 2>&1 || { tail -50 "$work/command.log"; return 1; }
}

step "copying the tree to $build/mirdcng"
mkdir "$build/mirdcng"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2> /dev/null | tar -xf - -C "$build/mirdcng"
if [ ${#builder[@]} -gt 0 ]; then
  chown -R nobody:nogroup "$build"
fi

step "dpkg-buildpackage -us -uc as $("${builder[@]}" id -un) (the source, the packages, the suites)"
# As a build daemon's: a home that does not exist, and a temporary folder
# of the build's own.
if ! (cd "$build/mirdcng" &&
      "${builder[@]}" env HOME=/nonexistent TMPDIR="$build/tmp" DH_VERBOSE=1 \
        DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        nice dpkg-buildpackage -us -uc > "$work/build.log" 2>&1); then
  tail -80 "$work/build.log"
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi
# ctest's summary: the suites ran, and passed (a failure fails the build).
grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$work/build.log" ||
  { echo "the suites did not run in the package build (nocheck?)" >&2; exit 1; }
changes=("$build"/mirdcng_*.changes)
mapfile -t debs < <(find "$build" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' | sort)
for package in libmirdcng1 libmirdutils1 libmirdcng-dev mirdcng; do
  for suffix in "" -dbgsym; do
    if [ "$package" = libmirdcng-dev ] && [ -n "$suffix" ]; then
      continue
    fi
    compgen -G "$build/${package}${suffix}_*.deb" > /dev/null ||
      { echo "no ${package}${suffix} package was made" >&2; exit 1; }
  done
done

step "the build log: no warning, nothing for blhc"
if grep -E '(^|[: ])warning:' "$work/build.log" >&2; then
  echo "the package build warns" >&2
  exit 1
fi
if ! blhc --all "$work/build.log" > "$work/blhc.out" 2>&1 || [ -s "$work/blhc.out" ]; then
  cat "$work/blhc.out" >&2
  echo "blhc finds flags missing from the build (above)" >&2
  exit 1
fi

step "lintian -EIL +pedantic on the source and the binaries"
# lintian leaves caches in the temporary folder: they go with the scratch one.
status=0
TMPDIR="$work" lintian -EIL +pedantic \
  --fail-on error,warning,info,pedantic,experimental \
  "${changes[0]}" > "$work/lintian.out" 2> "$work/lintian.err" || status=$?
grep -v "running with root privileges" "$work/lintian.err" >&2 || true
if [ "$status" -ne 0 ] || [ -s "$work/lintian.out" ]; then
  cat "$work/lintian.out"
  echo "lintian has lines not overridden with a reason (debian/*.lintian-overrides," \
       "debian/source/lintian-overrides), or failed (status $status)" >&2
  exit 1
fi

step "the debug information in the -dbgsym packages"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
check_debug() {  # PACKAGE FILE
  local unpacked="$work/unpacked/$1" build_id
  mkdir -p "$work/unpacked"
  dpkg-deb -x "$build/$1"_*.deb "$unpacked"
  dpkg-deb -x "$build/$1"-dbgsym_*.deb "$unpacked-dbgsym"
  if readelf -S -W "$unpacked/$2" | grep -qE ' \.(debug_info|comment) '; then
    echo "$1's $2 is not stripped" >&2
    return 1
  fi
  build_id=$(readelf -n "$unpacked/$2" | sed -n 's/^ *Build ID: //p')
  local debug="$unpacked-dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
  if ! readelf -S -W "$debug" 2> /dev/null | grep -q ' \.debug_info '; then
    echo "$1-dbgsym holds no debug information for $2 (build ID $build_id)" >&2
    return 1
  fi
}
check_debug libmirdcng1 "usr/lib/$multiarch/libmirdcng.so.1.0.0"
check_debug libmirdutils1 "usr/lib/$multiarch/libmirdutils.so.1.0.0"
check_debug mirdcng usr/bin/mirdcng

# The testbed: Debian 12 with what the example host and the autopkgtest
# need to build, dpkg-dev and apt-utils that autopkgtest asks of a testbed
# given a source tree and packages, and the libraries the packages depend on,
# so that neither check downloads anything. Its own dpkg database is the only
# one used.
testbed="${MIRDCNG_TESTBED:-$work/testbed.tar}"
if [ -z "${MIRDCNG_TESTBED:-}" ]; then
  step "mmdebstrap: a Debian 12 testbed"
  quietly "${as_root[@]}" mmdebstrap --variant=apt \
    --include=g++,cmake,ninja-build,pkg-config,libssl3,dpkg-dev,apt-utils bookworm "$testbed"
fi

# unpack FOLDER: the testbed, anew in FOLDER, with the devices mmdebstrap made.
unpack() {
  mkdir "$1"
  "${as_root[@]}" tar -xf "$testbed" -C "$1"
}
# in_namespaces FOLDER COMMAND...: runs COMMAND in mount and process namespaces
# of its own, with a /proc of their own in the testbed in FOLDER (both go
# when COMMAND ends), and without this machine's TMPDIR, which the testbed
# has not.
# shellcheck disable=SC2016  # the inner shell expands them
in_namespaces() {
  "${as_root[@]}" unshare --mount --pid --fork --kill-child sh -c '
    mount -t proc proc "$1/proc" && shift && exec env -u TMPDIR "$@"' sh "$@"
}

step "in the testbed: apt-get install the packages, build their examples, purge them"
root="$work/root"
unpack "$root"
"${as_root[@]}" mkdir "$root/tmp/debs"
"${as_root[@]}" cp "${debs[@]}" "$root/tmp/debs/"
# The libraries and their development package first, then the command.
libraries=()
command=()
for deb in "${debs[@]}"; do
  case "${deb##*/}" in
    mirdcng_*) command+=("/tmp/debs/${deb##*/}") ;;
    *) libraries+=("/tmp/debs/${deb##*/}") ;;
  esac
done
in_testbed() { in_namespaces "$root" chroot "$root" "$@"; }
# The testbed's files, but for the scratch folder and the package tools' state.
files() {
  in_testbed find / -xdev \( -path /tmp -o -path /var/lib/dpkg -o -path /var/lib/apt \
    -o -path /var/cache -o -path /var/log \) -prune -o -print | sort
}
files > "$work/files.before"
quietly in_testbed env DEBIAN_FRONTEND=noninteractive apt-get install -y "${libraries[@]}"
quietly in_testbed cmake -S /usr/share/doc/libmirdcng-dev/examples -B /tmp/example -G Ninja
quietly in_testbed cmake --build /tmp/example
quietly in_testbed ctest --test-dir /tmp/example --output-on-failure
quietly in_testbed env DEBIAN_FRONTEND=noninteractive apt-get install -y "${command[@]}"
quietly in_testbed cmake -S /usr/share/doc/mirdcng/examples/seal -B /tmp/seal -G Ninja
quietly in_testbed cmake --build /tmp/seal
quietly in_testbed mirdcng decrypt --tag-file /usr/share/doc/mirdcng/examples/seal/tag.txt \
  /tmp/seal/assets/intro.txt /tmp/intro.EBS
quietly in_testbed cmp /usr/share/doc/mirdcng/examples/seal/assets/intro.txt /tmp/intro.EBS
quietly in_testbed apt-get purge -y libmirdcng1 libmirdutils1 libmirdcng-dev mirdcng
if ! files | diff "$work/files.before" - >&2; then
  echo "the purge leaves the testbed's files other than they were (above)" >&2
  exit 1
fi

step "autopkgtest in a fresh testbed (chroot runner)"
unpack "$work/bed"
in_namespaces "$work/bed" autopkgtest --output-dir "$work/autopkgtest" "${debs[@]}" \
  "$build/mirdcng/" -- chroot "$work/bed" > "$work/autopkgtest.log" 2>&1 || {
  tail -50 "$work/autopkgtest.log"
  echo "the autopkgtest failed" >&2
  exit 1
}
grep -E '^hosts +PASS' "$work/autopkgtest/summary" ||
  { cat "$work/autopkgtest/summary"; exit 1; }
step "the packages build with their suites as $("${builder[@]}" id -un), pass lintian," \
     "blhc and the autopkgtest, and install and purge cleanly"
