#!/usr/bin/env bash
# Seals the Bazel example (bazel/example, with 1,000 generated files more)
# with the dev build's command, installed into a temporary prefix, and checks
# that the seals are served from shared caches:
#   1. built again from a fresh output base with the same --disk_cache, every
#      seal is a cache hit, and the outputs are byte for byte the first's;
#   2. the same through --remote_cache, an HTTP cache served by an nginx of
#      the test's own on loopback;
#   3. a changed file reseals that file alone, a changed tag every file, and
#      the tag put back is served from the cache again;
#   4. the tag's bytes (and the files' plaintext) are in no file of either
#      cache, and on no seal's command line or environment.
# Everything it makes (output bases, caches, nginx) is below one temporary
# folder, removed at the end with the Bazel servers and nginx stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bazel-bootstrap nginx-light
# What the install below takes from the dev build (a no-op once its workflow
# has run).
cmake --preset dev >/dev/null
cmake --build --preset dev --target mirdcng_tool mirdcng_manual mirdcng mirdutils

work=$(mktemp -d "${TMPDIR:-/tmp}/mirdcng-bazel.XXXXXX")
bases=(cold-disk warm-disk cold-http warm-http)
nginx_pid=""
nginx_reader=""
finish() {
  local base
  for base in "${bases[@]}"; do  # a server that is not running stays so
    bazel_in "$base" shutdown >/dev/null 2>&1 || true
  done
  stop_nginx
  chmod -R u+w "$work" 2>/dev/null || true  # Bazel leaves its outputs read-only
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "test-bazel: $*" >&2
  exit 1
}

# bazel_in BASE ARGS...: Bazel in the example's copy, with the output base
# BASE of the test's own (its server stops at the end, or idle).
bazel_in() {
  local base=$1
  shift
  (cd "$work/src/example" &&
     MIRDCNG_PREFIX="$work/prefix" bazel --nohome_rc \
       --output_user_root="$work/root" --output_base="$work/$base" --max_idle_secs=600 "$@")
}

# build BASE FLAGS...: builds //:sealed from output base BASE and sets
# `hits` (seals a cache served), `executed` (seals run) and `seconds` from
# Bazel's count of the processes it ran or took from a cache.
build() {
  local base=$1 log="$work/$1.log" start line total internal
  shift
  start=$(date +%s.%N)
  bazel_in "$base" build --noshow_progress "$@" //:sealed >"$log" 2>&1 ||
    { cat "$log" >&2; fail "the build in $base failed"; }
  seconds=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }")
  line=$(grep -E '^INFO: [0-9]+ process(es)?:' "$log" | tail -1) ||
    { cat "$log" >&2; fail "no count of processes from $base"; }
  total=$(grep -oE '^INFO: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  internal=$(grep -oE '[0-9]+ internal' <<<"$line" | grep -oE '^[0-9]+' || echo 0)
  hits=$(grep -oE '[0-9]+ (remote|disk) cache hit' <<<"$line" | grep -oE '^[0-9]+' || echo 0)
  executed=$((total - internal - hits))
  echo "$base: ${line#INFO: } (${seconds}s)"
}

# sealed BASE: the folder of BASE's sealed files.
sealed() {
  echo "$(bazel_in "$1" info bazel-bin 2>/dev/null)/sealed"
}

# expect WHAT EXECUTED HITS
expect() {
  [ "$executed" -eq "$2" ] && [ "$hits" -eq "$3" ] ||
    fail "$1: $executed seals run and $hits cache hits, where $2 and $3 were expected"
}

# The server is started the way whose exit status says it is listening: it
# forks into the background once its socket is bound. Its processes keep the
# write end of a FIFO open, so the end of the reader is the end of them all.
start_nginx() {
  local dir="$work/nginx" try
  mkdir -p "$dir/cache" "$dir/temp"
  mkfifo "$dir/alive"
  for try in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    cat >"$dir/nginx.conf" <<EOF
user $(id -un);
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  client_max_body_size 0;
  server {
    listen 127.0.0.1:$port;
    root $dir/cache;
    location / {
      dav_methods PUT;
      create_full_put_path on;
    }
  }
}
EOF
    cat "$dir/alive" >/dev/null &
    nginx_reader=$!
    if nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" 3>"$dir/alive"; then
      nginx_pid=$(cat "$dir/nginx.pid")
      return
    fi
    wait "$nginx_reader" || true
    nginx_reader=""
    grep -q 'Address already in use' "$dir/error.log" || fail "nginx did not start"
  done
  fail "no free port for nginx in $try tries"
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
  if [ -n "$nginx_reader" ]; then
    wait "$nginx_reader" || true
    nginx_reader=""
  fi
}

# The command, installed as a farm's machines would have it.
cmake --install build/dev --prefix "$work/prefix" --component runtime >/dev/null
cmake --install build/dev --prefix "$work/prefix" --component command >/dev/null
mirdcng=$work/prefix/bin/mirdcng

# The example and 1,000 files more, in 10 folders, of 74 bytes to 3 KiB, and
# a tag of this run's own.
cp -R bazel "$work/src"
rm -f "$work/src/example/bazel-"*
generated=$work/src/example/assets/generated
for ((folder = 0; folder < 10; folder++)); do
  mkdir -p "$generated/$folder"
  for ((i = 0; i < 100; i++)); do
    n=$((folder * 100 + i))
    for ((line = 0; line <= n % 40; line++)); do
      echo "plaintext of asset $n, line $line: the quick brown fox jumps over the lazy dog"
    done >"$generated/$folder/asset-$n.txt"
  done
done
files=$(find "$work/src/example/assets" -type f | wc -l)
tag="tag-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$tag" >"$work/src/example/tag.txt"
echo "sealing $files files"

echo "== 1. a fresh output base, the same disk cache"
disk=$work/disk-cache
build cold-disk --disk_cache="$disk"
expect "the cold build" "$files" 0
cp -R "$(sealed cold-disk)" "$work/first"
bazel_in cold-disk shutdown
build warm-disk --disk_cache="$disk"
expect "the build from the disk cache" 0 "$files"
diff -r "$work/first" "$(sealed warm-disk)" >/dev/null ||
  fail "the outputs from the disk cache differ from the first build's"
cp -R "$work/first" "$work/opened"
chmod -R u+w "$work/opened"
"$mirdcng" decrypt -i -r -q --tag-file "$work/src/example/tag.txt" "$work/opened"
diff -r "$work/src/example/assets" "$work/opened/assets" >/dev/null ||
  fail "the sealed files do not open to their sources under the tag"
bazel_in warm-disk shutdown

echo "== 2. a fresh output base, the same HTTP cache"
start_nginx
remote=http://127.0.0.1:$port
build cold-http --remote_cache="$remote"
expect "the cold build" "$files" 0
bazel_in cold-http shutdown
build warm-http --remote_cache="$remote"
expect "the build from the HTTP cache" 0 "$files"
diff -r "$work/first" "$(sealed warm-http)" >/dev/null ||
  fail "the outputs from the HTTP cache differ from the first build's"

echo "== 3. what changed is sealed again, and only that"
changed=assets/generated/4/asset-417.txt
echo "a line more" >>"$work/src/example/$changed"
build warm-http --remote_cache="$remote"
expect "a changed file" 1 0
outputs=$(sealed warm-http)
differing=$({ diff -rq "$work/first" "$outputs" || true; } | wc -l)
! cmp -s "$work/first/$changed" "$outputs/$changed" || fail "$changed was not sealed again"
[ "$differing" -eq 1 ] || fail "a changed file changed $differing outputs"
printf '%s\n' "$tag-2" >"$work/src/example/tag.txt"
build warm-http --remote_cache="$remote"
expect "a changed tag" "$files" 0
unchanged=$(cd "$work/first" && find . -type f -exec cmp -s {} "$outputs/{}" \; -print | wc -l)
[ "$unchanged" -eq 0 ] || fail "a changed tag left $unchanged outputs as they were"
printf '%s\n' "$tag" >"$work/src/example/tag.txt"
build warm-http --remote_cache="$remote"
expect "the tag put back" 0 "$files"

echo "== 4. the tag and the plaintext stay out of the caches"
for cache in "$disk" "$work/nginx/cache"; do
  [ "$(find "$cache" -type f | wc -l)" -ge "$files" ] || fail "$cache holds less than the seals"
  if grep -rlF -e "$tag" -e "plaintext of asset" "$cache"; then
    fail "the files above in $cache hold the tag or a plaintext"
  fi
done
actions=$work/actions.txt
bazel_in warm-http aquery --output=text 'mnemonic(MirdcngSeal, //:sealed)' >"$actions" \
  2>"$work/aquery.log" || { cat "$work/aquery.log" >&2; fail "aquery failed"; }
[ "$(grep -c -- '--tag-file' "$actions")" -eq "$files" ] || fail "not every seal takes --tag-file"
if grep -F -e "$tag" "$actions"; then
  fail "a seal's command line or environment holds the tag"
fi
echo "the Bazel seals pass"
