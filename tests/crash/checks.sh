# The file systems, the recording of a road and the checks of its crash states
# (sourced by crash_test.sh, whose attach, release, start_recording,
# stop_recording, mark, fail and $work, $states, $tool they use).

# Each setup: its image's size, how it is made, its type and mount options.
fs_type() { case $1 in ext4-*) echo ext4 ;; *) echo "$1" ;; esac; }
fs_options() {
  case $1 in
    ext4-ordered) echo data=ordered ;;
    ext4-writeback) echo data=writeback ;;
    *) echo defaults ;;
  esac
}
have_file_system() {
  local type
  type=$(fs_type "$1")
  grep -qw "$type" /proc/filesystems && command -v "mkfs.$type" >/dev/null
}
make_file_system() {  # SETUP IMAGE
  case $1 in
    ext4-*)
      truncate -s 64M "$2"
      mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$2"
      ;;
    xfs) truncate -s 300M "$2" && mkfs.xfs -q -f "$2" ;;  # its smallest
    btrfs) truncate -s 128M "$2" && mkfs.btrfs -q -f "$2" >/dev/null ;;
  esac
}
mount_image() {  # SETUP IMAGE [losetup options]: mounted on $work/mnt
  attach "$2" "${@:3}" || return 1
  if ! mount -t "$(fs_type "$1")" -o "$(fs_options "$1")" "$device" "$work/mnt"; then
    release
    return 1
  fi
  held+=("$work/mnt")
}
unmount_image() { release && release; }

# record_road SETUP ROAD: in $work/road, `base` (the image before the road),
# `image` (as the recording left it), `log`, `old.sums` (every file's hash
# before) and `targets` (prepare_ROAD's lines).
record_road() {
  local dir=$work/road
  rm -rf "$dir" && mkdir "$dir"
  make_file_system "$1" "$dir/image" || { fail "$1: mkfs failed"; return 1; }
  mount_image "$1" "$dir/image" || { fail "$1: cannot mount a new file system"; return 1; }
  "prepare_$2" "$work/mnt" >"$dir/targets" &&
    (cd "$work/mnt" && find data -type f -print0 | sort -z | xargs -0 sha256sum) \
      >"$dir/old.sums"
  local prepared=$?
  unmount_image
  [ "$prepared" -eq 0 ] || { fail "$2 on $1: the tree was not made"; return 1; }
  cp --sparse=always "$dir/image" "$dir/base"
  start_recording "$dir/image" "$dir/log" || { fail "cannot serve the image"; return 1; }
  mount_image "$1" "$work/fuse/disk" --direct-io=on || {
    fail "$2 on $1: cannot mount the recorded image"
    stop_recording
    return 1
  }
  mark begin
  "run_$2" "$work/mnt"
  local ran=$?
  unmount_image && stop_recording || fail "$2 on $1: the recording did not end cleanly"
  [ "$ran" -eq 0 ] || { fail "$2 on $1: the road failed ($ran)"; return 1; }
  # The log is the whole story: replayed onto the base, it is the image.
  "$states" make "$dir/base" "$dir/log" all 0 "$seed" "$dir/replayed" &&
    cmp -s "$dir/replayed" "$dir/image" ||
    { fail "$2 on $1: the log does not replay to the image"; return 1; }
  rm -f "$dir/replayed"
}

# The states of the recorded road, a sample of them (CRASH_SAMPLE): always
# the first at which every step had returned, which must hold every result.
pick_states() {  # STEPS
  local list=$work/road/states
  "$states" list "$work/road/log" "$choices" "$seed" >"$list" || return 1
  if [ "$sample" -eq 0 ] || [ "$(wc -l <"$list")" -le "$sample" ]; then
    cat "$list"
    return
  fi
  { awk -v steps="$1" '$3 == steps { print; exit }' "$list"
    shuf -n "$((sample - 1))" --random-source=<(yes "$seed") "$list"
  } | sort -n -k1,1 -k2,2 | uniq
}

declare -A checked lost missing left_over
check_states() {  # SETUP ROAD
  local key="$2 $1" steps line
  steps=$(($(cut -d' ' -f1 "$work/road/targets" | sort -n | tail -1) + 1))
  keys+=("$key")
  checked[$key]=0 lost[$key]=0 missing[$key]=0 left_over[$key]=0
  while read -r line; do
    check_state "$1" "$key" $line
  done < <(pick_states "$steps")
  [ "${checked[$key]}" -gt 0 ] || fail "$key: no crash state to check"
  if [ "$((lost[$key] + missing[$key]))" -gt 0 ] && [ -n "${CRASH_KEEP:-}" ]; then
    mkdir -p "$CRASH_KEEP/$2-$1"
    cp --sparse=always "$work/road/"{base,log,targets,old.sums} "$CRASH_KEEP/$2-$1/"
  fi
  echo "$key: ${checked[$key]} states, ${lost[$key]} files lost or half-written," \
    "${missing[$key]} results missing after a return, ${left_over[$key]} with temporaries"
}

check_state() {  # SETUP KEY EPOCH CHOICE RETURNED KEPT WRITES
  local state=$work/state.img what="$2 state $3.$4 ($6 of $7 unflushed writes kept)"
  "$states" make "$work/road/base" "$work/road/log" "$3" "$4" "$seed" "$state" || {
    fail "$what: not made"
    return
  }
  if mount_image "$1" "$state"; then
    inspect "$work/mnt" "$5" "$what" "$2"
    unmount_image
  else
    fail "$what: does not mount"  # whatever the road did, a file system must
  fi
  checked[$2]=$((checked[$2] + 1))
  rm -f "$state"
}

# lose KEY lost|missing WHAT: a file lost, or a result missing after its step
# returned; a failure, but on the control road, which must have some.
lose() {
  if [ "$2" = lost ]; then lost[$1]=$((lost[$1] + 1)); else missing[$1]=$((missing[$1] + 1)); fi
  [[ $1 == control\ * ]] || fail "$3"
}

# inspect ROOT RETURNED WHAT KEY: the invariants of one mounted state.
inspect() {
  local root=$1 returned=$2 what=$3 key=$4 sum path step kind want name
  declare -A old now targets
  while read -r sum path; do old[$path]=$sum; done <"$work/road/old.sums"
  # Hashed into a file first: a reader still at work in the state would keep
  # it from being unmounted.
  (cd "$root" && find data -type f -print0 | xargs -0 -r sha256sum) >"$work/now.sums"
  while read -r sum path; do now[$path]=$sum; done <"$work/now.sums"
  local temporaries=()
  while read -r step kind path want; do
    targets[$path]=1
    local is_old=0 is_new=0
    if [ -z "${now[$path]+x}" ]; then
      [[ $kind == new-* ]] && is_old=1
    elif [ "${now[$path]}" = "${old[$path]:-}" ]; then
      is_old=1
    elif [[ $kind == *-dec ]]; then
      [ "${now[$path]}" = "$want" ] && is_new=1
    elif sum=$("$tool" decrypt -q -t "$tag" "$root/$path" - 2>/dev/null | sha256sum) &&
      [ "${sum%% *}" = "$want" ]; then
      is_new=1
    fi
    if [ "$is_old" -eq 0 ] && [ "$is_new" -eq 0 ]; then
      lose "$key" lost "$what: $path holds neither its old bytes nor its whole result"
    elif [ "$returned" -gt "$step" ] && [ "$is_new" -eq 0 ]; then
      lose "$key" missing "$what: $path is not its result, though its step returned 0"
    fi
  done <"$work/road/targets"
  for path in "${!now[@]}"; do
    name=${path##*/}
    if [ -n "${targets[$path]:-}" ]; then
      continue
    elif [[ $name =~ ^\.(.+)\.mirdcng-[0-9a-v]{16}\.tmp$ ]] &&
      [ -n "${targets[${path%/*}/${BASH_REMATCH[1]}]:-}" ]; then
      temporaries+=("$path")
    elif [ -z "${old[$path]:-}" ]; then
      fail "$what: $path is new, and no temporary of the command"
    elif [ "${now[$path]}" != "${old[$path]}" ]; then
      lose "$key" lost "$what: $path changed, though no step works on it"
    fi
  done
  for path in "${!old[@]}"; do
    if [ -z "${now[$path]+x}" ] && [ -z "${targets[$path]:-}" ]; then
      lose "$key" lost "$what: $path is gone, though no step works on it"
    fi
  done
  if [ "${#temporaries[@]}" -gt 0 ]; then
    left_over[$key]=$((left_over[$key] + 1))
    next_run "$root" "$what" "${temporaries[@]}"
  fi
}

# next_run ROOT WHAT TEMPORARY...: a run over the folder names them, and one
# with --remove-temporaries removes each of them and nothing else.
next_run() {
  local root=$1 what=$2 path
  shift 2
  "$tool" verify -r "$root/data" >/dev/null 2>"$work/said"
  grep -q "found $# temporar" "$work/said" ||
    fail "$what: the next run did not name the $# temporaries: $(tail -1 "$work/said")"
  "$tool" verify -r --remove-temporaries "$root/data" >/dev/null 2>"$work/said"
  for path in "$@"; do
    if [ -e "$root/$path" ] || ! grep -qF "removed '$root/$path'" "$work/said"; then
      fail "$what: $path was not removed by --remove-temporaries"
    fi
  done
  [ "$(grep -c '^mirdcng: removed ' "$work/said")" -eq $# ] ||
    fail "$what: --remove-temporaries removed more than the temporaries"
}

# self_test: the harness on the bare loop device. A block written and synced
# (dd conv=fsync: a flush) before a mark, and one written with O_DSYNC (a
# FUA write, which the loop device takes as a write and a flush) before
# another, are in every state after their marks; of three blocks written
# after them and never flushed, some state loses some, and some keeps a later
# one without an earlier one; and the log replays to the image.
self_test() {
  local dir=$work/self block line
  mkdir "$dir" && truncate -s 16M "$dir/image" && cp "$dir/image" "$dir/base"
  for block in 1 2 3 4 5; do head -c 4096 /dev/urandom >"$dir/$block"; done
  start_recording "$dir/image" "$dir/log" || skip "cannot serve an image through FUSE"
  attach "$work/fuse/disk" --direct-io=on || { fail "no loop device over FUSE"; return; }
  local queue=/sys/block/${device#/dev/}
  local said="loop direct I/O $(cat "$queue/loop/dio"), FUA $(cat "$queue/queue/fua")"
  mark begin
  dd if="$dir/1" of="$device" bs=4096 seek=1 oflag=direct conv=notrunc,fsync status=none
  mark returned
  dd if="$dir/2" of="$device" bs=4096 seek=2 oflag=direct,dsync conv=notrunc status=none
  mark returned
  for block in 3 4 5; do
    dd if="$dir/$block" of="$device" bs=4096 seek="$block" oflag=direct conv=notrunc status=none
  done
  release && stop_recording
  "$states" make "$dir/base" "$dir/log" all 0 "$seed" "$dir/replayed" &&
    cmp -s "$dir/replayed" "$dir/image" || fail "harness: the log does not replay to the image"
  local count=0 dropped=0 reordered=0 kept tail
  while read -r line; do
    set -- $line
    rm -f "$dir/state" && "$states" make "$dir/base" "$dir/log" "$1" "$2" "$seed" "$dir/state"
    kept=""
    for block in 1 2 3 4 5; do
      dd if="$dir/state" bs=4096 skip="$block" count=1 status=none | cmp -s - "$dir/$block" &&
        kept+=$block
    done
    [[ $3 -ge 1 && $kept != 1* ]] && fail "harness: state $1.$2 lost the synced write"
    [[ $3 -ge 2 && $kept != 12* ]] && fail "harness: state $1.$2 lost the O_DSYNC write"
    tail=${kept#12}
    if [ "$3" -eq 2 ] && [ "$2" -gt 0 ]; then
      [ "$tail" != 345 ] && dropped=$((dropped + 1))
      [[ -n $tail && 345 != "$tail"* ]] && reordered=$((reordered + 1))
    fi
    count=$((count + 1))
  done < <("$states" list "$dir/log" 8 "$seed")
  [ "$dropped" -gt 0 ] || fail "harness: no state lost a write that was not flushed"
  [ "$reordered" -gt 0 ] || fail "harness: no state kept a later write without an earlier one"
  echo "harness: $count states of the bare device ($said); $dropped lost writes not" \
    "flushed, $reordered kept them out of order"
  rm -rf "$dir"
}

keys=()
print_table() {
  local key total_checked=0 total_lost=0 total_missing=0
  echo
  echo "| road | file system | crash states checked | files lost or half-written | results missing after a return of 0 | states with temporaries (all named and removed) |"
  echo "|---|---|---|---|---|---|"
  for key in "${keys[@]}"; do
    echo "| ${key% *} | ${key#* } | ${checked[$key]} | ${lost[$key]} | ${missing[$key]} | ${left_over[$key]} |"
    [[ $key == control\ * ]] && continue
    total_checked=$((total_checked + checked[$key]))
    total_lost=$((total_lost + lost[$key]))
    total_missing=$((total_missing + missing[$key]))
  done
  echo "| every road but the control | | $total_checked | $total_lost | $total_missing | |"
  echo "(seed $seed, $choices random choices an epoch, sample ${sample/#0/all})"
}
