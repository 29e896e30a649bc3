#!/usr/bin/env bash
# Measures mirdcng against `openssl enc`, against the machine's own AES-CBC
# ceiling, against `cp -r` + `sync` for a tree on the disk and against plain
# fopen/fread for a host's load path, in one run, and prints one report
# (Markdown) with every goal met or missed.
#
#   bench/run.sh            the whole bench (about five minutes on a 2-core VM)
#   bench/run.sh --quick    small sizes and few runs: a smoke run of every row,
#                           whose figures mean nothing (about a minute)
#
# Method:
# - Every comparison of two commands is bench/pairs.py: both run once per
#   pair, the order turning from pair to pair (A B, B A, ...), so that both
#   sides meet the same moment of a machine whose speed drifts; a ratio is
#   the median of the pairs' own ratios, shown with the lowest and highest
#   pair; a time is the median with its interquartile range. Never the
#   quietest run. Each goal is met or missed against the median.
# - Peak memory is each run's maximum resident set (wait4), median and range
#   over the same runs, beside the peer's. Every command is started and
#   measured by a small launcher (bench/rusage.cc), so that none inherits the
#   peak memory of the Python process that runs the pairs.
# - Files are on tmpfs (the command and the pipe library's work, not the
#   disk's), but for the rows marked "on the disk", which are in a folder
#   under build/ on whatever disk holds the tree.
# - Pairs (full run; --quick runs 3 of everything, at 1, 4 and 16 MiB, with
#   4 and 16 MiB standing in for 256 MiB and 1 GiB, and 200 files for 2,000):
#     encrypt, decrypt, `cat` against `openssl enc [-d]` at 1 MiB (20 pairs),
#       256 MiB (11) and 1 GiB (5, when memory allows the files on tmpfs);
#       `cat` and `openssl enc -d` write into a pipe that pairs.py reads;
#     `encrypt --reproducible` against an ordinary encrypt at 256 MiB (11);
#     encrypt and decrypt of 256 MiB on the disk against `openssl enc` and a
#       `sync` of its output (4), mirdcng syncing its own destination;
#     2,000 files of 1-17 KiB sealed in place on the disk, `mirdcng encrypt -i
#       -r`, against `cp -r` of them and one `sync` (9), each run on a fresh
#       copy made and synced before the clock starts; and against `cp` of
#       them over a copy of the same files and one `sync` (9), the same job
#       of freeing every old file's blocks, done in place;
#     a host's load path (build/bench/bench/mirdcng_load_path): 2,000 sealed
#       4 KiB files through create_cng77_pipe, each read to its end, against
#       fopen/fread of the plain ones, one process per run (15); and the
#       floor such a call owes (the host's fopen and a second open and read
#       of the file by name, no cipher) against the same (15); and its bound
#       (the floor, the look before opening, the state asked again once
#       read, one CBC decryption straight from libcrypto) against the same
#       (15); and the load path against its bound itself (15).
# - Once: a file of 1.9 GiB (1,946 MiB; 16 MiB in --quick) encrypted and
#   decrypted under `ulimit -v` 512 MiB, and compared with what came back.
# - The AES-128-CBC ceiling is `openssl speed -evp aes-128-cbc` (and
#   `-decrypt`) at 1 MiB blocks, the same library the peer runs, taken three
#   times (at the start, in the middle and at the end), with what it means
#   for a 256 MiB file; beside it, the fresh-memory cost (dd of 2 x 256 MiB)
#   before and after each 256 MiB and 1 GiB row.
# - mirdcng_bench (Google Benchmark, through the exports): 4 KiB files, time
#   per byte, one thread against two, AES alone and a file copy.
# - The machine (CPU model from /proc/cpuinfo, kernel, OpenSSL) is printed
#   beside every table. No timing fails anything: nothing here is a test.
#
# Environment: BENCH_OUT   folder for the raw runs and report.md (default:
#                          build/bench/runs/<UTC date and time>; the report
#                          sets the latest earlier run of the same mode beside)
#              BENCH_DIR   folder for the files on tmpfs (default: a new
#                          folder in /dev/shm when it has room, else in TMPDIR)
#              BENCH_DISK  folder for the files on the disk (default: a new
#                          folder in build/bench/)
#              BENCH_KEEP  1 keeps both folders of files afterwards
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
fi

scripts/install-deps.sh openssl python3 >&2

cmake --preset bench >/dev/null
cmake --build --preset bench >&2
mirdcng="$root/build/bench/tools/mirdcng"
bench="$root/build/bench/bench/mirdcng_bench"
load_path="$root/build/bench/bench/mirdcng_load_path"
rusage="$root/build/bench/bench/mirdcng_rusage"

if [ "$quick" -eq 1 ]; then
  small_mib=1 goal_mib=4 large_mib=16 tree_files=200 load_files=200
  pairs_small=3 pairs_goal=3 pairs_large=3 pairs_disk=2 pairs_tree=3 pairs_load=3
  roundtrip_mib=16 speed_seconds=1 gb_sizes=1 gb_repetitions=1 mode=quick
else
  small_mib=1 goal_mib=256 large_mib=1024 tree_files=2000 load_files=2000
  pairs_small=20 pairs_goal=11 pairs_large=5 pairs_disk=4 pairs_tree=9 pairs_load=15
  roundtrip_mib=1946 speed_seconds=2 gb_sizes=1,16,256 gb_repetitions=3 mode=full
fi

# The 1 GiB row needs its file, the container, two outputs and the peer's
# ciphertext on tmpfs, about 7 GiB, with room left for the commands.
avail_kib=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
sizes_mib=("$small_mib" "$goal_mib")
if [ "$avail_kib" -gt $((large_mib * 10 * 1024)) ]; then
  sizes_mib+=("$large_mib")
else
  echo "bench: too little memory for the $large_mib MiB row; left out" >&2
fi

out="${BENCH_OUT:-$root/build/bench/runs/$(date -u +%Y-%m-%dT%H%M%SZ)}"
mkdir -p "$out"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
date_at_start=$(date -u +%Y-%m-%dT%H:%MZ)
started=$SECONDS

if [ -n "${BENCH_DIR:-}" ]; then
  work="$BENCH_DIR"
  mkdir -p "$work"
elif [ -d /dev/shm ] && [ "$avail_kib" -gt $((8 * 1024 * 1024)) ]; then
  work=$(mktemp -d /dev/shm/mirdcng-bench.XXXXXX)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/mirdcng-bench.XXXXXX")
fi
if [ -n "${BENCH_DISK:-}" ]; then
  disk="$BENCH_DISK"
  mkdir -p "$disk"
else
  disk=$(mktemp -d "$root/build/bench/disk.XXXXXX")
fi
if [ "${BENCH_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work" "$disk"' EXIT
fi
echo "bench: $mode run; files in $work and on the disk in $disk; results in $out" >&2

key=000102030405060708090a0b0c0d0e0f
iv=0f0e0d0c0b0a09080706050403020100
openssl_enc=(openssl enc -aes-128-cbc -K "$key" -iv "$iv")

progress() { echo "bench: $* ($((SECONDS - started)) s in)" >&2; }

# AES-128-CBC alone at 1 MiB blocks, both ways, appended to aes_speed.tsv as
# bytes per second: one round of the ceiling.
aes_ceiling() {
  local direction flags
  for direction in encrypt decrypt; do
    flags=()
    if [ "$direction" = decrypt ]; then flags=(-decrypt); fi
    openssl speed "${flags[@]}" -evp aes-128-cbc -bytes 1048576 \
      -seconds "$speed_seconds" -mr 2>/dev/null |
      awk -F: -v d="$direction" '$1 == "+F" { print d "\t" $4 }' >>"$out/aes_speed.tsv"
  done
}

# Incompressible content whose first byte is not the container marker (0xDD),
# which mirdcng would refuse as already encrypted.
make_file() {  # PATH MIB
  { printf 'P'; head -c $(($2 * 1048576 - 1)) /dev/urandom; } >"$1"
}

# The plaintext, its container and openssl's ciphertext of it, in FOLDER.
make_files() {  # FOLDER MIB
  make_file "$1/plain_$2M.EBS" "$2"
  "$mirdcng" encrypt "$1/plain_$2M.EBS" "$1/sealed_$2M.EBS" >/dev/null
  "${openssl_enc[@]}" -in "$1/plain_$2M.EBS" -out "$1/sealed_$2M.ossl"
}

pairs() {  # JSON RUNS SINK NAME_A COMMAND_A NAME_B COMMAND_B [pairs.py options]
  local json=$1 runs=$2 sink=$3 name_a=$4 command_a=$5 name_b=$6 command_b=$7
  shift 7
  python3 bench/pairs.py --runs "$runs" --sink "$sink" --rusage "$rusage" "$@" \
    --export-json "$out/$json" -n "$name_a" "$command_a" -n "$name_b" "$command_b"
}

aes_ceiling

f="$work"
for mib in "${sizes_mib[@]}"; do
  make_files "$f" "$mib"
  extra=(--warmup 1)
  runs=$pairs_small
  if [ "$mib" -eq "$goal_mib" ]; then
    extra=(--warmup 1 --fresh-memory)
    runs=$pairs_goal
  elif [ "$mib" -eq "$large_mib" ]; then
    # The files were just written; a warm-up pair would add half a minute.
    extra=(--warmup 0 --fresh-memory)
    runs=$pairs_large
  fi
  progress "tmpfs, $mib MiB, $runs pairs each"
  pairs "encrypt_${mib}.json" "$runs" null \
    mirdcng "$mirdcng encrypt --force $f/plain_${mib}M.EBS $f/out_${mib}M.EBS" \
    openssl "${openssl_enc[*]} -in $f/plain_${mib}M.EBS -out $f/out_${mib}M.ossl" "${extra[@]}"
  pairs "decrypt_${mib}.json" "$runs" null \
    mirdcng "$mirdcng decrypt --force $f/sealed_${mib}M.EBS $f/back_${mib}M.EBS" \
    openssl "${openssl_enc[*]} -d -in $f/sealed_${mib}M.ossl -out $f/back_${mib}M.bin" \
    "${extra[@]}"
  cmp "$f/plain_${mib}M.EBS" "$f/back_${mib}M.EBS"
  cmp "$f/plain_${mib}M.EBS" "$f/back_${mib}M.bin"
  # Both write into a pipe that pairs.py reads, as a reader of cat's would.
  pairs "cat_${mib}.json" "$runs" pipe \
    mirdcng "$mirdcng cat $f/sealed_${mib}M.EBS" \
    openssl "${openssl_enc[*]} -d -in $f/sealed_${mib}M.ossl" "${extra[@]}"
  "$mirdcng" cat "$f/sealed_${mib}M.EBS" | cmp "$f/plain_${mib}M.EBS" -
  if [ "$mib" -eq "$goal_mib" ]; then
    pairs "reproducible_${mib}.json" "$runs" null \
      reproducible "$mirdcng encrypt --reproducible --force $f/plain_${mib}M.EBS $f/repro_${mib}M.EBS" \
      ordinary "$mirdcng encrypt --force $f/plain_${mib}M.EBS $f/out_${mib}M.EBS" "${extra[@]}"
    aes_ceiling
  fi
  rm -f "$f"/*_"${mib}"M.*
done

# On the disk the destination's sync is real work: mirdcng syncs its
# temporary and the folder, and the fair peer syncs what it wrote.
f="$disk"
mib=$goal_mib
make_files "$f" "$mib"
progress "disk, $mib MiB, $pairs_disk pairs each"
pairs "disk_encrypt_${mib}.json" "$pairs_disk" null \
  mirdcng "$mirdcng encrypt --force $f/plain_${mib}M.EBS $f/out_${mib}M.EBS" \
  openssl "${openssl_enc[*]} -in $f/plain_${mib}M.EBS -out $f/out_${mib}M.ossl && sync $f/out_${mib}M.ossl"
pairs "disk_decrypt_${mib}.json" "$pairs_disk" null \
  mirdcng "$mirdcng decrypt --force $f/sealed_${mib}M.EBS $f/back_${mib}M.EBS" \
  openssl "${openssl_enc[*]} -d -in $f/sealed_${mib}M.ossl -out $f/back_${mib}M.bin && sync $f/back_${mib}M.bin"
cmp "$f/plain_${mib}M.EBS" "$f/back_${mib}M.EBS"
cmp "$f/plain_${mib}M.EBS" "$f/back_${mib}M.bin"
rm -f "$f"/*_"${mib}"M.*

# The tree: 20 folders of equal share, sizes spread evenly from 1 to 17 KiB
# from a fixed seed, incompressible, each beginning with a byte other than
# 0xDD. Every run starts on a fresh copy of it, written to the disk (synced)
# before the clock starts, so that neither side pays for the other's writes;
# a run of mirdcng counts only when every file of it then verifies.
tree="$disk/tree"
python3 - "$tree/master" "$tree_files" <<'EOF'
import os, random, sys
folder, files = sys.argv[1], int(sys.argv[2])
random.seed(26)
for i in range(files):
    sub = os.path.join(folder, f"{i % 20:02d}")
    os.makedirs(sub, exist_ok=True)
    size = random.randint(1024, 17 * 1024)
    with open(os.path.join(sub, f"f{i:04d}.EBS"), "wb") as f:
        f.write(b"P" + os.urandom(size - 1))
EOF
progress "disk, a tree of $tree_files files, $pairs_tree pairs"
pairs "tree.json" "$pairs_tree" null \
  mirdcng "$mirdcng encrypt -q -i -r $tree/sealed" \
  "cp -r + sync" "cp -r $tree/master $tree/copied && sync" \
  --warmup 1 --check-first "$mirdcng verify -q -r $tree/sealed" \
  --prepare "sh -c 'rm -rf $tree/sealed $tree/copied && cp -a $tree/master $tree/sealed && sync'"
# The same job for a plain copy: every file of the tree written over, so that
# its old blocks are freed as a replacement frees them (cp truncates each file
# and writes it again; it is not crash-safe).
pairs "tree_over.json" "$pairs_tree" null \
  mirdcng "$mirdcng encrypt -q -i -r $tree/sealed" \
  "cp over + sync" "cp -r $tree/master/. $tree/copied && sync" \
  --warmup 1 --check-first "$mirdcng verify -q -r $tree/sealed" \
  --prepare "sh -c 'rm -rf $tree/sealed $tree/copied && cp -a $tree/master $tree/sealed && cp -a $tree/master $tree/copied && sync'"
du -sb "$tree/master" | cut -f1 >"$out/tree_bytes.txt"
rm -rf "$tree"

# A host's load path, on tmpfs: the files are made and sealed by the program
# itself, and every pipe is checked against its plain file once.
load="$work/load"
mkdir -p "$load"
"$load_path" make "$load" "$load_files"
"$load_path" check "$load" "$load_files"
progress "tmpfs, the load path over $load_files files, $pairs_load pairs"
pairs "load.json" "$pairs_load" null \
  create_cng77_pipe "$load_path pipe $load $load_files" \
  fopen "$load_path plain $load $load_files" --warmup 1
progress "tmpfs, the load path's floor over $load_files files, $pairs_load pairs"
pairs "load_floor.json" "$pairs_load" null \
  floor "$load_path floor $load $load_files" \
  fopen "$load_path plain $load $load_files" --warmup 1
progress "tmpfs, the load path's bound over $load_files files, $pairs_load pairs"
pairs "load_bound.json" "$pairs_load" null \
  bound "$load_path bound $load $load_files" \
  fopen "$load_path plain $load $load_files" --warmup 1
progress "tmpfs, the load path against its bound over $load_files files, $pairs_load pairs"
pairs "load_over_bound.json" "$pairs_load" null \
  create_cng77_pipe "$load_path pipe $load $load_files" \
  bound "$load_path bound $load $load_files" --warmup 1
rm -rf "$load"

# A file of 1.9 GiB, just under the 2 GiB limit, round trip under `ulimit -v`
# 512 MiB: each command's exit status and peak memory go to roundtrip.tsv,
# and whether what came back is the file. A failure is a result, not the end
# of the run.
roundtrip() {  # STEP COMMAND...
  local step=$1 code=0
  shift
  (ulimit -v $((512 * 1024)) && exec "$rusage" "$out/roundtrip.rusage" "$@") \
    2>"$out/roundtrip_$step.err" || code=$?
  printf '%s\t%s\t%s\n' "$step" "$code" \
    "$(if [ -s "$out/roundtrip.rusage" ]; then cut -d' ' -f4 "$out/roundtrip.rusage"; fi)" \
    >>"$out/roundtrip.tsv"
  rm -f "$out/roundtrip.rusage"
  return "$code"
}
if [ "$avail_kib" -gt $((roundtrip_mib * 4 * 1024)) ]; then
  progress "tmpfs, a $roundtrip_mib MiB round trip under ulimit -v 512 MiB"
  make_file "$work/whole.EBS" "$roundtrip_mib"
  printf 'mib\t%s\n' "$roundtrip_mib" >"$out/roundtrip.tsv"
  if roundtrip encrypt "$mirdcng" encrypt -q "$work/whole.EBS" "$work/whole_sealed.EBS" &&
    roundtrip decrypt "$mirdcng" decrypt -q "$work/whole_sealed.EBS" "$work/whole_back.EBS" &&
    cmp -s "$work/whole.EBS" "$work/whole_back.EBS"; then
    printf 'same\tyes\n' >>"$out/roundtrip.tsv"
  else
    printf 'same\tno\n' >>"$out/roundtrip.tsv"
  fi
  rm -f "$work"/whole*.EBS
fi

progress "in-process benchmarks (sizes $gb_sizes MiB)"
gb_dir="$work/gb"
mkdir -p "$gb_dir"
"$bench" --dir="$gb_dir" --sizes="$gb_sizes" \
  --benchmark_repetitions="$gb_repetitions" \
  --benchmark_out="$out/gbench.json" --benchmark_out_format=json >&2
rm -rf "$gb_dir"
aes_ceiling

{
  echo "mode=$mode"
  echo "sizes=${sizes_mib[*]}"
  echo "goal_mib=$goal_mib"
  echo "large_mib=$large_mib"
  echo "tree_files=$tree_files"
  echo "load_files=$load_files"
  echo "model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)"
  echo "cpus=$(nproc)"
  echo "memory=$(free -g | awk '/Mem:/ {print $2 " GiB"}')"
  echo "kernel=$(uname -r)"
  echo "openssl=$(openssl version)"
  echo "files=$(df -T "$work" | awk 'NR==2 {print $2}')"
  echo "disk=$(df -T "$disk" | awk 'NR==2 {print $2 " on " $1}')"
  echo "load_at_start=$load_at_start"
  echo "load=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "date=$date_at_start"
  echo "seconds=$((SECONDS - started))"
} >"$out/machine.txt"

python3 bench/report.py "$out" | tee "$out/report.md"
echo "bench: raw runs and report.md in $out" >&2
