#!/usr/bin/env bash
# Installs what building and testing mirdcng needs on a fresh Debian 12 machine,
# and nothing when it is all there already. Extra package names may be given
# as arguments (the Windows build asks for its cross compiler and Wine, the
# Bazel seals' test for Bazel and nginx).
set -euo pipefail

# git and git-filter-repo run the recipes of docs/git.md in the command's
# tests; fuse3, libfuse3-dev and the file systems' tools make and record the
# images of the crash-state tests (tests/crash/). The last line makes and
# checks the Debian packages
# (scripts/test-packages.sh, scripts/test-reproducible.sh): debhelper and the
# rest of debian/control's build dependencies are above; mmdebstrap makes the
# testbed they install in.
packages=(cmake ninja-build g++ clang libssl-dev openssl libgtest-dev
          libbenchmark-dev libclang-rt-14-dev libcli11-dev nlohmann-json3-dev pkg-config clang-format strace
          git git-filter-repo fuse3 libfuse3-dev e2fsprogs xfsprogs btrfs-progs
          dpkg-dev debhelper lintian blhc autopkgtest mmdebstrap acl attr "$@")
missing=()
for package in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != "install ok installed" ]]; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
# Another apt on the machine holds its locks for a while: the install waits
# for dpkg's, and the update, which takes the lists' lock without waiting, is
# tried again while that lock is what it lacks.
wait_for_locks=(-o DPkg::Lock::Timeout=600)
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for try in {1..60}; do
  if "${sudo_cmd[@]}" apt-get update -qq 2> "$errors"; then
    break
  elif [ "$try" -eq 60 ] || ! grep -q 'Could not get lock' "$errors"; then
    cat "$errors" >&2
    exit 1
  fi
  sleep 10
done
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_locks[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"
