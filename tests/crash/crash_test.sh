#!/usr/bin/env bash
# What a power cut leaves behind on real file systems. For each road
# (roads.sh) and each file system (ext4 with data=ordered and with
# data=writeback, xfs, btrfs, each made on a small image) the road runs on a
# loop device, in direct-I/O mode, over the image as a FUSE server of this
# suite serves it (recorder.cc), which logs every write and every flush that
# reach it. Each state a crash could have left (crash_states.cc: every flush,
# and writes since the last one kept or lost at random from a fixed seed) is
# built on a copy of the image, mounted (its journal replayed) and checked:
# - each file a step works on holds its old bytes or its whole new result,
#   and once the step has returned 0, its new result;
# - no other file changed, and none is new but the command's temporaries,
#   which the next run over the folder names, and removes when asked.
# First the harness checks itself on the bare device: a write flushed before
# a mark is in every state after it, writes not flushed are lost and kept
# out of order in some states, and the whole log replays to the image as the
# server left it, byte for byte (so for every road too).
#
#   crash_test.sh MIRDCNG RECORDER CRASH_STATES HOST NO_SYNC
#
# Environment: CRASH_FS (default: ext4-ordered ext4-writeback xfs btrfs),
# CRASH_ROADS (default: every road), CRASH_SAMPLE (states checked for each road
# and file system, 0 for all; default 6), CRASH_CHOICES (random choices among
# the writes of each epoch; default 2), CRASH_SEED (default 1), CRASH_KEEP (a
# folder that receives the image and the log of each road with a failing
# state). Needs root, loop devices and FUSE; skipped (77) without them.
set -uo pipefail
tool=$(realpath "$1") recorder=$(realpath "$2") states=$(realpath "$3")
host=$(realpath "$4") no_sync=$(realpath "$5")
here=$(dirname "$(realpath "$0")")
sample=${CRASH_SAMPLE:-6} choices=${CRASH_CHOICES:-2} seed=${CRASH_SEED:-1}
tag=power-cut

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to attach loop devices and mount"
[ -c /dev/fuse ] || skip "no /dev/fuse"
losetup -f >/dev/null 2>&1 || skip "no free loop device"
# Its mounts are its own, made in a mount namespace of its own: a namespace
# that another process makes meanwhile would otherwise hold copies of them,
# which outlive their unmounting here, unwritten, and hold their devices.
if [ -z "${CRASH_NAMESPACE:-}" ]; then
  unshare --mount true 2>/dev/null || skip "cannot make a mount namespace"
  CRASH_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

# Everything this run mounts and attaches, undone on every way out, in the
# reverse order.
work=$(mktemp -d "${TMPDIR:-/tmp}/crash.XXXXXX") || exit 1
held=()
recording=""
cleanup() {
  while [ ${#held[@]} -gt 0 ]; do release; done
  if [ -n "$recording" ]; then wait "$recording"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# release undoes the last thing held. A loop device may let go of its file a
# moment after it is detached, so a mount that is still busy is detached from
# the tree at once and goes when it is let go (a FUSE server then ends).
release() {
  local last=${held[-1]}
  unset 'held[-1]'
  case $last in
    /dev/*) losetup -d "$last" ;;
    *) umount "$last" 2>/dev/null || umount -l "$last" ;;
  esac
}

# The images and their copies live in memory: a tmpfs of this run's own.
mount -t tmpfs -o size=2g,mode=0700 crash "$work" || skip "cannot mount a tmpfs"
held+=("$work")
mkdir -p "$work/fuse" "$work/mnt"

attach() {  # IMAGE [losetup options]: sets $device
  device=$(losetup -f --show "$@") || return 1
  held+=("$device")
}
start_recording() {  # IMAGE LOG
  coproc serving { exec "$recorder" "$1" "$2" "$work/fuse"; }
  recording=$serving_PID
  local ready=""
  read -r ready <&"${serving[0]}"
  [ "$ready" = ready ] || return 1
  held+=("$work/fuse")
}
stop_recording() {
  release
  wait "$recording"
  local ended=$?
  recording=""
  return $ended
}
mark() { echo "$1" >"$work/fuse/marks"; }
returned() { mark returned; }

source "$here/roads.sh"
source "$here/checks.sh"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

self_test
file_systems=(${CRASH_FS:-ext4-ordered ext4-writeback xfs btrfs})
chosen_roads=(${CRASH_ROADS:-${roads[*]}})
for fs in "${file_systems[@]}"; do
  if ! have_file_system "$fs"; then
    echo "skipped $fs: the kernel or its tools lack it"
    continue
  fi
  for road in "${chosen_roads[@]}" control; do
    record_road "$fs" "$road" && check_states "$fs" "$road"
  done
  if [ "$((${lost["control $fs"]:-0} + ${missing["control $fs"]:-0}))" -eq 0 ]; then
    fail "control on $fs: a run whose syncs do nothing lost nothing: the checks see nothing"
  fi
done
[ ${#keys[@]} -gt 0 ] || skip "none of the file systems can be made here"
print_table
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
