# The roads the crash test records (sourced by crash_test.sh). Each road has
#   prepare_ROAD ROOT   makes ROOT/data on the file system before the
#                       recording, and says on standard output what each step
#                       may leave, one line a file: STEP KIND PATH SHA256 (of
#                       the plaintext the whole result holds), KIND being
#                       in-place or new, then -enc or -dec
#   run_ROAD ROOT       its steps on the recorded file system, each followed
#                       by `returned` (a mark in the log)
# Every file under ROOT/data that no line names must stay as it was. Trees
# are worked on with -j 2 and at most 96 open files, so that each worker
# commits them in batches of 4: several batches, each with its barrier.
# Uses $tool, $host, $no_sync, $tag and returned() of crash_test.sh.

roads=(tree-encrypt tree-decrypt output-tree file-in-place file-to-new
       exports-to-new exports-over-source)

sha() { sha256sum <"$1" | cut -d' ' -f1; }

# The tree: 18 files in three folders, from empty to 1.5 MiB (more than one
# chunk of the streamed seal), none beginning with the marker byte; and a
# folder beside it that no road touches.
make_tree() {  # ROOT
  local sizes=(0 1 700 2048 3000 4096 5000 8000 9000 12000 16384 20000 33000 65536
               70000 100000 150000 1572864)
  local i folder
  for i in "${!sizes[@]}"; do
    folder=$1/data/tree/$(printf 'abc' | cut -c$((i % 3 + 1)))
    mkdir -p "$folder"
    if [ "${sizes[i]}" -gt 0 ]; then
      { printf 'P'; head -c $((sizes[i] - 1)) /dev/urandom; } >"$folder/f$i.EBS"
    else
      : >"$folder/f$i.EBS"
    fi
  done
  mkdir -p "$1/data/other"
  head -c 5000 /dev/urandom >"$1/data/other/keep.EBS"
}

tree_files() { (cd "$1" && find data/tree -type f | sort); }

prepare_tree-encrypt() {
  make_tree "$1"
  local path
  for path in $(tree_files "$1"); do echo "0 in-place-enc $path $(sha "$1/$path")"; done
}
run_tree-encrypt() {
  (ulimit -n 96 && "$tool" encrypt -q -i -r -j 2 -t "$tag" "$1/data/tree") && returned
}

# The control: the same, with every sync of the command made to do nothing
# (no_sync.cc). A crash must be seen to cost it files, or the checks see
# nothing.
prepare_control() { prepare_tree-encrypt "$1"; }
run_control() { LD_PRELOAD=$no_sync run_tree-encrypt "$1"; }

prepare_tree-decrypt() {
  make_tree "$1"
  local path
  for path in $(tree_files "$1"); do echo "0 in-place-dec $path $(sha "$1/$path")"; done
  "$tool" encrypt -q -i -r -t "$tag" "$1/data/tree"
}
run_tree-decrypt() {
  (ulimit -n 96 && "$tool" decrypt -q -i -r -j 2 -t "$tag" "$1/data/tree") && returned
}

prepare_output-tree() {
  make_tree "$1"
  local path
  for path in $(tree_files "$1"); do
    echo "0 new-enc data/out/${path#data/tree/} $(sha "$1/$path")"
  done
}
run_output-tree() {
  (ulimit -n 96 && "$tool" encrypt -q -r -j 2 -t "$tag" "$1/data/tree" -o "$1/data/out") &&
    returned
}

# One file of 1.5 MiB to seal, one container to unseal, and one beside them
# that no step touches.
make_one() {  # ROOT
  mkdir -p "$1/data/one"
  { printf 'P'; head -c $((1536 * 1024 - 1)) /dev/urandom; } >"$1/data/one/big.EBS"
  { printf 'P'; head -c 40000 /dev/urandom; } >"$1/data/one/sealed.EBS"
  head -c 3000 /dev/urandom >"$1/data/one/keep.EBS"
}
# Both files' lines: KIND and the results' names, in the order of the steps.
one_targets() {  # ROOT ENC_KIND ENC_PATH DEC_KIND DEC_PATH
  echo "0 $2 $3 $(sha "$1/data/one/big.EBS")"
  echo "1 $4 $5 $(sha "$1/data/one/sealed.EBS")"
  "$tool" encrypt -q -i -t "$tag" "$1/data/one/sealed.EBS"
}

prepare_file-in-place() {
  make_one "$1"
  one_targets "$1" in-place-enc data/one/big.EBS in-place-dec data/one/sealed.EBS
}
run_file-in-place() {
  "$tool" encrypt -q -i -t "$tag" "$1/data/one/big.EBS" && returned &&
    "$tool" decrypt -q -i -t "$tag" "$1/data/one/sealed.EBS" && returned
}

prepare_file-to-new() {
  make_one "$1"
  one_targets "$1" new-enc data/one/big.sealed.EBS new-dec data/one/sealed.plain.EBS
}
run_file-to-new() {
  local one=$1/data/one
  "$tool" encrypt -q -t "$tag" "$one/big.EBS" "$one/big.sealed.EBS" && returned &&
    "$tool" decrypt -q -t "$tag" "$one/sealed.EBS" "$one/sealed.plain.EBS" && returned
}

prepare_exports-to-new() { prepare_file-to-new "$1"; }
run_exports-to-new() {
  local one=$1/data/one
  "$host" x "$one/big.EBS" "$one/big.sealed.EBS" "$tag" && returned &&
    "$host" z "$one/sealed.EBS" "$one/sealed.plain.EBS" "$tag" && returned
}

prepare_exports-over-source() { prepare_file-in-place "$1"; }
run_exports-over-source() {
  local one=$1/data/one
  "$host" x "$one/big.EBS" "$one/big.EBS" "$tag" && returned &&
    "$host" z "$one/sealed.EBS" "$one/sealed.EBS" "$tag" && returned
}
