#!/usr/bin/env bash
# A writer that is already writing a file when the command starts, as an
# editor or an exporter saves a large file: it opens a 16 MiB file on tmpfs
# for writing and rewrites it at the same length with one pwrite whose copy
# is slow (its buffer is a read-only mapping of a file on the disk whose
# pages were dropped from the cache, read at random), and the command starts
# 30 ms after the write began. Each run says how the command ended and which
# version its result holds; the last line counts the runs that exited 0 with
# bytes of neither version (torn). An attacker's harness, run by hand:
#
#   scripts/torn-writes.sh MIRDCNG ROAD [RUNS]
#
# ROAD: encrypt, reproducible, decrypt, cat, inplace or tree (-r -j4 -o).
# Needs a C compiler, a disk folder (DISK, default /var/tmp) and tmpfs
# (/dev/shm).
set -u
tool=$(realpath "$1") road=$2 runs=${3:-30}
disk=$(mktemp -d "${DISK:-/var/tmp}/torn.XXXXXX")
shm=$(mktemp -d /dev/shm/torn.XXXXXX)
trap 'rm -rf "$disk" "$shm"' EXIT
cat >"$disk/writer.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
/* writer TARGET SLOW: rewrites TARGET with SLOW's bytes in one pwrite whose
   buffer faults in page by page; says "begun" just before it. */
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int slow = open(argv[2], O_RDONLY);
  struct stat st;
  if (slow < 0 || fstat(slow, &st) != 0) return 1;
  fsync(slow);
  posix_fadvise(slow, 0, 0, POSIX_FADV_DONTNEED);
  void* map = mmap(NULL, st.st_size, PROT_READ, MAP_SHARED, slow, 0);
  if (map == MAP_FAILED) return 1;
  madvise(map, st.st_size, MADV_RANDOM);
  int fd = open(argv[1], O_WRONLY);
  if (fd < 0) return 1;
  printf("begun\n");
  fflush(stdout);
  ssize_t wrote = pwrite(fd, map, st.st_size, 0);
  close(fd);
  return wrote == st.st_size ? 0 : 1;
}
C
cc -O2 -o "$disk/writer" "$disk/writer.c" || exit 1
head -c $((16 << 20)) /dev/urandom >"$disk/old.plain"
head -c $((16 << 20)) /dev/urandom >"$disk/new.plain"
"$tool" encrypt -f -t k "$disk/old.plain" "$disk/old.ebs"
"$tool" encrypt -f -t k "$disk/new.plain" "$disk/new.ebs"  # the same length
version() {  # PLAIN: which plaintext it is
  if cmp -s "$1" "$disk/old.plain"; then echo old
  elif cmp -s "$1" "$disk/new.plain"; then echo new
  else echo TORN; fi
}
torn=0
for run in $(seq 1 "$runs"); do
  rm -rf "${shm:?}"/* && mkdir "$shm/tree"
  case $road in
    decrypt | cat) cp "$disk/old.ebs" "$shm/tree/f"; cp "$disk/new.ebs" "$disk/slow" ;;
    *) cp "$disk/old.plain" "$shm/tree/f"; cp "$disk/new.plain" "$disk/slow" ;;
  esac
  coproc writer { "$disk/writer" "$shm/tree/f" "$disk/slow"; }
  writer_pid=$writer_PID
  read -r _ <&"${writer[0]}"
  sleep 0.03
  case $road in
    encrypt) "$tool" encrypt -t k "$shm/tree/f" "$shm/out" 2>"$shm/err"; status=$?; out=$shm/out ;;
    reproducible) "$tool" encrypt --reproducible -t k "$shm/tree/f" "$shm/out" 2>"$shm/err"
      status=$?; out=$shm/out ;;
    decrypt) "$tool" decrypt -t k "$shm/tree/f" "$shm/plain" 2>"$shm/err"; status=$?; out=$shm/plain ;;
    cat) "$tool" cat "$shm/tree/f" >"$shm/plain" 2>"$shm/err"; status=$?; out=$shm/plain ;;
    inplace) "$tool" encrypt -t k -i "$shm/tree/f" 2>"$shm/err"; status=$?; out=$shm/tree/f ;;
    tree) "$tool" encrypt -t k -r -j4 "$shm/tree" -o "$shm/o" 2>"$shm/err"; status=$?
      out=$shm/o/f ;;
    *) echo "unknown road $road" >&2; exit 2 ;;
  esac
  wait "$writer_pid"
  if [ ! -s "$out" ]; then
    result=none
  elif [ "$road" = decrypt ] || [ "$road" = cat ]; then
    result=$(version "$out")
  elif "$tool" decrypt -t k "$out" "$shm/check" 2>/dev/null; then
    result=$(version "$shm/check")
  else
    result="not sealed, $(version "$out")"
  fi
  [ "$status" -eq 0 ] && [ "$result" = TORN ] && torn=$((torn + 1))
  echo "run $run: exit $status, result $result; $(head -c 100 "$shm/err" | tr '\n' ' ')"
done
echo "$road: $torn of $runs runs exited 0 with bytes of neither version"
