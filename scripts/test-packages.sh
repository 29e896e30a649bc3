#!/usr/bin/env bash
# Makes the Debian packages as the README says, from a copy of the tree in a
# scratch folder (dpkg-buildpackage writes them beside the tree it builds),
# and checks them: lintian, pedantic and informational, says nothing that is
# not overridden with its reason; each -dbgsym package holds the debug
# information of its stripped binary; the packages install with apt, serve the
# example host built with find_package, and purge leaving no file of
# mirdcng behind; the autopkgtest (debian/tests) passes on this machine (the
# null runner). Every package the checks install is purged again, and the
# machine's package set is checked to be what it was. Needs root, or sudo;
# scripts/install-deps.sh installs the tools and build dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
# The packages on the machine, with their versions and states; those dpkg
# only remembers as not installed are left out.
package_set() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' |
    awk '$1 != "un" && $1 != "pn"' | sort -k2
}
package_set > "$work/packages.before"
# Purges what the checks installed, whatever failed: the packages built here
# and whatever the autopkgtest brought for its tests; nothing that was there.
restore() {
  local added
  added=$(package_set | awk '{print $2}' | sort |
            comm -13 <(awk '{print $2}' "$work/packages.before" | sort) -)
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086  # one word a package
    "${as_root[@]}" apt-get purge -y -qq $added > /dev/null
  fi
}
trap 'restore; rm -rf "$work"' EXIT

step() { printf '%s: %s\n' "$(date -u +%T)" "$*"; }
# quietly COMMAND...: runs it, showing its output only when it fails.
quietly() {
  "$@" > "$work/command.log" 2>&1 || { cat "$work/command.log"; return 1; }
}

step "copying the tree to $work/mirdcng"
mkdir "$work/mirdcng"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2> /dev/null | tar -xf - -C "$work/mirdcng"

step "dpkg-buildpackage -us -uc -b"
if ! (cd "$work/mirdcng" &&
      DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
        nice dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1); then
  tail -50 "$work/build.log"
  echo "dpkg-buildpackage failed" >&2
  exit 1
fi
changes=("$work"/mirdcng_*.changes)
mapfile -t debs < <(find "$work" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' | sort)
for package in libmirdcng1 libmirdutils1 libmirdcng-dev mirdcng; do
  for suffix in "" -dbgsym; do
    if [ "$package" = libmirdcng-dev ] && [ -n "$suffix" ]; then
      continue
    fi
    compgen -G "$work/${package}${suffix}_*.deb" > /dev/null ||
      { echo "no ${package}${suffix} package was made" >&2; exit 1; }
  done
done

step "lintian --pedantic --display-info"
# lintian leaves caches in the temporary folder: they go with the scratch one.
status=0
TMPDIR="$work" lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
  "${changes[0]}" > "$work/lintian.out" 2> "$work/lintian.err" || status=$?
grep -v "running with root privileges" "$work/lintian.err" >&2 || true
if [ "$status" -ne 0 ] || [ -s "$work/lintian.out" ]; then
  cat "$work/lintian.out"
  echo "lintian has lines not overridden with a reason (debian/*.lintian-overrides)," \
       "or failed (status $status)" >&2
  exit 1
fi

step "the debug information in the -dbgsym packages"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
check_debug() {  # PACKAGE FILE
  local unpacked="$work/unpacked/$1" build_id
  mkdir -p "$work/unpacked"
  dpkg-deb -x "$work/$1"_*.deb "$unpacked"
  dpkg-deb -x "$work/$1"-dbgsym_*.deb "$unpacked-dbgsym"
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

nothing_left() {
  if dpkg -S mirdcng 2> /dev/null; then
    echo "files of mirdcng are left after $1" >&2
    exit 1
  fi
}
step "apt-get install the packages, build the example host, purge them"
quietly "${as_root[@]}" apt-get install -y "${debs[@]}"
quietly cmake -S examples -B "$work/example" -G Ninja
quietly cmake --build "$work/example"
quietly ctest --test-dir "$work/example" --output-on-failure
quietly "${as_root[@]}" apt-get purge -y libmirdcng1 libmirdutils1 libmirdcng-dev mirdcng
nothing_left "the purge"

step "autopkgtest (null runner)"
"${as_root[@]}" autopkgtest --output-dir "$work/autopkgtest" "${debs[@]}" "$work/mirdcng/" \
  -- null > "$work/autopkgtest.log" 2>&1 || {
  tail -50 "$work/autopkgtest.log"
  echo "the autopkgtest failed" >&2
  exit 1
}
grep -E '^hosts +PASS' "$work/autopkgtest/summary" ||
  { cat "$work/autopkgtest/summary"; exit 1; }
restore
nothing_left "the autopkgtest"
if ! package_set | diff "$work/packages.before" - >&2; then
  echo "the machine's packages are not what they were" >&2
  exit 1
fi
step "the packages build, install, pass lintian and the autopkgtest, and purge cleanly"
