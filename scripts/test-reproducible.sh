#!/usr/bin/env bash
# Builds the Debian packages twice, from copies of the tree in two folders of
# different path lengths, with the suites run in both and the same
# SOURCE_DATE_EPOCH (the changelog's date, as dpkg-buildpackage sets it), and
# fails unless every package of one build is byte for byte the same as its
# namesake of the other (cmp; diffoscope tells how they differ, where it is
# installed). Twice a package build: it runs on its own, not in scripts/test.sh.
# Needs what scripts/test-packages.sh needs to build (scripts/install-deps.sh).
# Where packages differ, both builds are kept for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run as root, the suites work on files as nobody, who must reach the build.
chmod 755 "$work"
step() { printf '%s: %s\n' "$(date -u +%T)" "$*"; }

SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -STimestamp)
export SOURCE_DATE_EPOCH
# One copy of the tree for both builds, whatever changes in it meanwhile.
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf "$work/tree.tar" 2> /dev/null
folders=(short "a-folder-whose-name-is-a-good-deal-longer/than-the-other")
for folder in "${folders[@]}"; do
  tree="$work/$folder/mirdcng"
  step "dpkg-buildpackage -us -uc -b in $tree"
  mkdir -p "$tree"
  tar -xf "$work/tree.tar" -C "$tree"
  if ! (cd "$tree" &&
        DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
          nice dpkg-buildpackage -us -uc -b > "$work/$folder/build.log" 2>&1); then
    tail -80 "$work/$folder/build.log"
    echo "dpkg-buildpackage failed in $tree" >&2
    exit 1
  fi
done

# dpkg-buildpackage writes the packages beside the tree, in the folder.
first="$work/${folders[0]}"
second="$work/${folders[1]}"
mapfile -t debs < <(cd "$first" && ls -- *.deb)
if [ "${#debs[@]}" -ne 7 ]; then
  echo "the first build made ${#debs[@]} packages, not 7: ${debs[*]}" >&2
  exit 1
fi
same=0
for deb in "${debs[@]}"; do
  if cmp -s "$first/$deb" "$second/$deb"; then
    same=$((same + 1))
  else
    echo "$deb differs between the two builds" >&2
    if command -v diffoscope > /dev/null; then
      diffoscope "$first/$deb" "$second/$deb" >&2 || true
    fi
  fi
done
echo "$same of ${#debs[@]} packages are identical across the two folders"
if [ "$same" -ne "${#debs[@]}" ]; then
  trap - EXIT
  echo "the builds are kept in $work" >&2
  exit 1
fi
