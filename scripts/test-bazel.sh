#!/usr/bin/env bash
# Builds the command from source with Bazel and seals the Bazel example
# (bazel/example, with 1,000 generated files more and a folder the build
# makes) in two copies of this checkout at different paths, as fresh clones
# of it would be (its committed and new files), and checks:
#   1. a cold build compiles the command and serves every seal from one
#      persistent worker, and the sealed files open to their sources under
#      the tag (the generated folder's files too, the same bytes as the
#      same files sealed one by one);
#   2. the other clone, from a fresh output base and the same --disk_cache,
#      gets every action as a cache hit: every compile, the link, every seal;
#   3. a seal as a process of its own (--strategy=MirdcngSeal=sandboxed)
#      gives the worker's bytes, and a seal that fails fails its action with
#      the command's message, the worker serving the next build;
#   4. an installed command (--@mirdcng//bazel:command) seals the same bytes,
#      served from an HTTP cache (an nginx of the test's own on loopback) to a
#      fresh output base; a changed file reseals that file alone, a changed
#      tag every file, and the tag put back is served from the cache again;
#   5. the tag's bytes (and the files' plaintext) are in no file of either
#      cache, and in no seal's command line; every seal may run in a worker;
#   6. the rule's analysis tests (bazel/tests) pass;
#   7. `bazel build //...` in the repository, and `bazel build @mirdcng//...`
#      from the example, need nothing downloaded (Bazel's repository cache
#      stays empty throughout);
#   8. the repository rules take the host's own architecture: mirdcng_system
#      its OpenSSL (on this machine, and in a tree with a second
#      architecture's folders beside the host's), and mirdcng_command a
#      prefix laid out as Debian's /usr, whose lib64 holds the loader.
# Every Bazel run refuses a glob that matches nothing. Everything it makes
# (clones, output bases, caches, trees, nginx) is below one temporary folder,
# removed at the end with the Bazel servers and nginx stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bazel-bootstrap bazel-skylib nginx-light
# The installed command of section 4 is the dev build's (a no-op once its
# workflow has run).
cmake --preset dev >/dev/null
cmake --build --preset dev --target mirdcng_tool mirdcng_manual mirdcng mirdutils

work=$(mktemp -d "${TMPDIR:-/tmp}/mirdcng-bazel.XXXXXX")
one=$work/one/mirdcng
other=$work/elsewhere/second-clone/mirdcng
servers=()
nginx_pid=""
nginx_reader=""
finish() {
  local server
  for server in "${servers[@]}"; do  # a server that is not running stays so
    bazel_at "${server%:*}" "${server#*:}" shutdown >/dev/null 2>&1 || true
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

# The project's version is written twice, for CMake and for Bazel.
cmake_version=$(grep -oE 'project\(mirdcng VERSION [0-9.]+' CMakeLists.txt | grep -oE '[0-9.]+$')
grep -qx "MIRDCNG_VERSION = \"$cmake_version\"" bazel/cc.bzl ||
  fail "bazel/cc.bzl's MIRDCNG_VERSION is not CMakeLists.txt's $cmake_version"

# clone_into DIR: this checkout's files as a clone of it would have them,
# with those not committed yet (but not those git ignores).
clone_into() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$1"
}

# What every Bazel run of the test takes beside the workspace's .bazelrc.
printf '%s\n' "build --incompatible_disallow_empty_glob" >"$work/test.bazelrc"

# bazel_at FOLDER BASE ARGS...: Bazel in the workspace FOLDER, with the output
# base BASE of the test's own (its server stops at the end, or idle).
bazel_at() {
  local folder=$1 base=$2
  shift 2
  (cd "$folder" &&
     bazel --nohome_rc --bazelrc="$work/test.bazelrc" \
       --output_user_root="$work/root" --output_base="$work/$base" --max_idle_secs=900 "$@")
}

# bazel_in CLONE BASE ARGS...: Bazel in CLONE's example, with the test's
# install as the installed command.
bazel_in() {
  local clone=$1
  shift
  MIRDCNG_PREFIX="$work/prefix" bazel_at "$clone/bazel/example" "$@"
}

# build CLONE BASE FLAGS...: builds //:sealed in CLONE from output base BASE
# and sets, from Bazel's count of the processes it ran or took from a cache,
# `hits` (served by a cache), `executed` (run), `workers` (run by a worker)
# and `seconds`.
build() {
  local clone=$1 base=$2 log="$work/$2.log" start line total internal
  shift 2
  servers+=("$clone/bazel/example:$base")
  start=$(date +%s.%N)
  last_log=$log
  bazel_in "$clone" "$base" build --noshow_progress "$@" //:sealed >"$log" 2>&1 ||
    { cat "$log" >&2; fail "the build in $base failed"; }
  seconds=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }")
  line=$(grep -E '^INFO: [0-9]+ process(es)?[:.]' "$log" | tail -1) ||
    { cat "$log" >&2; fail "no count of processes from $base"; }
  total=$(grep -oE '^INFO: [0-9]+' <<<"$line" | grep -oE '[0-9]+')
  internal=$(count internal "$line")
  hits=$(count '(remote|disk) cache hit' "$line")
  workers=$(count worker "$line")
  executed=$((total - internal - hits))
  echo "$base: ${line#INFO: } (${seconds}s)"
}

# count KIND LINE: the number before KIND in Bazel's count of processes.
count() {
  grep -oE "[0-9]+ $1" <<<"$2" | grep -oE '^[0-9]+' || echo 0
}

# sealed CLONE BASE: the folder of the sealed files.
sealed() {
  echo "$(bazel_in "$1" "$2" info bazel-bin 2>/dev/null)/sealed"
}

# expect WHAT EXECUTED HITS
expect() {
  [ "$executed" -eq "$2" ] && [ "$hits" -eq "$3" ] ||
    { grep -A2 '^WARNING' "$last_log" | sed -n 1,20p >&2
      fail "$1: $executed actions run and $hits cache hits, where $2 and $3 were expected"; }
}

# same WHAT DIR DIR: the two folders hold the same files, byte for byte.
same() {
  diff -r "$2" "$3" >"$work/differences" ||
    { head -20 "$work/differences" >&2; fail "$1: $2 and $3 differ"; }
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

# The two clones, each with the example's 1,000 files more, in 10 folders,
# of 74 bytes to 3 KiB, and a tag of this run's own.
clone_into "$one"
clone_into "$other"
tag="tag-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
for clone in "$one" "$other"; do
  generated=$clone/bazel/example/assets/generated
  for ((folder = 0; folder < 10; folder++)); do
    mkdir -p "$generated/$folder"
    for ((i = 0; i < 100; i++)); do
      n=$((folder * 100 + i))
      for ((line = 0; line <= n % 40; line++)); do
        echo "plaintext of asset $n, line $line: the quick brown fox jumps over the lazy dog"
      done >"$generated/$folder/asset-$n.txt"
    done
  done
  printf '%s\n' "$tag" >"$clone/bazel/example/tag.txt"
done
example=$other/bazel/example
files=$(find "$example/assets" -type f | wc -l)
seals=$((files + 1))  # and the generated folder
echo "sealing $files files and a generated folder"

echo "== 1. a cold build: the command from source, the seals by its worker"
disk=$work/disk-cache
build "$one" one-cold --disk_cache="$disk"
[ "$hits" -eq 0 ] && [ "$executed" -gt "$seals" ] ||
  fail "the cold build ran $executed actions and had $hits hits"
[ "$workers" -eq "$seals" ] || fail "the worker ran $workers seals of $seals"
actions=$executed
cp -R "$(sealed "$one" one-cold)" "$work/first"
bazel_in "$one" one-cold shutdown
cp -R "$work/first" "$work/opened"
chmod -R u+w "$work/opened"
mirdcng=build/dev/tools/mirdcng
"$mirdcng" decrypt -i -r -q --tag-file "$example/tag.txt" "$work/opened"
same "the sealed files under the tag" "$example/assets" "$work/opened/assets"
same "the generated folder under the tag" "$example/assets/levels" "$work/opened/levels"
same "the generated folder's seals" "$work/first/assets/levels" "$work/first/levels"

echo "== 2. the other clone, a fresh output base, the same disk cache"
build "$other" other-disk --disk_cache="$disk"
expect "the other clone" 0 "$actions"
same "the outputs from the disk cache" "$work/first" "$(sealed "$other" other-disk)"

echo "== 3. a process for each seal, and a seal that fails"
printf '%s\n' "$tag-2" >"$example/tag.txt"
build "$other" other-disk --strategy=MirdcngSeal=sandboxed
expect "a changed tag, sandboxed" "$seals" 0
[ "$workers" -eq 0 ] || fail "$workers seals ran in a worker under the sandboxed strategy"
cp -R "$(sealed "$other" other-disk)" "$work/sandboxed"
cp "$example/tag.txt" "$one/bazel/example/tag.txt"
build "$one" one-cold
[ "$workers" -eq "$seals" ] || fail "the worker ran $workers seals of $seals"
same "the worker's seals and a process's" "$work/sandboxed" "$(sealed "$one" one-cold)"
bazel_in "$one" one-cold shutdown
: >"$example/tag.txt"
: >"$example/assets/empty.txt"
bazel_in "$other" other-disk build --noshow_progress -k //:sealed >"$work/empty.log" 2>&1 ||
  { cat "$work/empty.log" >&2; fail "an empty file with no tag failed its action"; }
[ -f "$example/bazel-bin/sealed/assets/empty.txt" ] &&
  [ ! -s "$example/bazel-bin/sealed/assets/empty.txt" ] ||
  fail "an empty file with no tag was not copied as it is"
rm "$example/assets/empty.txt"
printf '%s\n' "$tag" >"$example/tag.txt"
build "$other" other-disk --disk_cache="$disk"
expect "the tag put back" 0 "$seals"
bazel_in "$other" other-disk shutdown

echo "== 4. an installed command, through an HTTP cache"
cmake --install build/dev --prefix "$work/prefix" --component runtime >/dev/null
cmake --install build/dev --prefix "$work/prefix" --component command >/dev/null
installed=--@mirdcng//bazel:command=@mirdcng_installed//:command
start_nginx
remote=http://127.0.0.1:$port
# The generated folder is made again in a fresh output base: one action more.
build "$other" cold-http "$installed" --remote_cache="$remote"
expect "the installed command's cold build" "$((seals + 1))" 0
same "the installed command's seals" "$work/first" "$(sealed "$other" cold-http)"
bazel_in "$other" cold-http shutdown
build "$other" warm-http "$installed" --remote_cache="$remote"
expect "the build from the HTTP cache" 0 "$((seals + 1))"
changed=assets/generated/4/asset-417.txt
echo "a line more" >>"$example/$changed"
build "$other" warm-http "$installed" --remote_cache="$remote"
expect "a changed file" 1 0
outputs=$(sealed "$other" warm-http)
differing=$({ diff -rq "$work/first" "$outputs" || true; } | wc -l)
! cmp -s "$work/first/$changed" "$outputs/$changed" || fail "$changed was not sealed again"
[ "$differing" -eq 1 ] || fail "a changed file changed $differing outputs"
printf '%s\n' "$tag-3" >"$example/tag.txt"
build "$other" warm-http "$installed" --remote_cache="$remote"
expect "a changed tag" "$seals" 0
unchanged=$(cd "$work/first" && find . -type f -exec cmp -s {} "$outputs/{}" \; -print | wc -l)
[ "$unchanged" -eq 0 ] || fail "a changed tag left $unchanged outputs as they were"
printf '%s\n' "$tag" >"$example/tag.txt"
build "$other" warm-http "$installed" --remote_cache="$remote"
expect "the tag put back" 0 "$seals"

echo "== 5. the tag and the plaintext stay out of the caches and command lines"
for cache in "$disk" "$work/nginx/cache"; do
  [ "$(find "$cache" -type f | wc -l)" -ge "$seals" ] || fail "$cache holds less than the seals"
  if grep -rlF -e "$tag" -e "plaintext of asset" "$cache"; then
    fail "the files above in $cache hold the tag or a plaintext"
  fi
done
lines=$(dirname "$outputs")/sealed.args
[ "$(grep -rlx -- '--tag-file' "$lines" | wc -l)" -eq "$seals" ] ||
  fail "not every seal takes --tag-file"
if grep -rF -e "$tag" "$lines"; then
  fail "a seal's command line holds the tag"
fi
bazel_in "$other" warm-http aquery --output=text "$installed" 'mnemonic(MirdcngSeal, //:sealed)' \
  >"$work/actions.txt" 2>"$work/aquery.log" || { cat "$work/aquery.log" >&2; fail "aquery failed"; }
for requirement in 'supports-workers: 1' 'requires-worker-protocol: proto'; do
  able=$(awk -v want="$requirement" '/^action /{n += found; found = 0}
    /ExecutionInfo:/ && index($0, want) {found = 1} END {print n + found}' "$work/actions.txt")
  [ "$able" -eq "$seals" ] || fail "$able seals of $seals have $requirement"
done
if grep -F -e "$tag" "$work/actions.txt"; then
  fail "a seal's command line or environment holds the tag"
fi

echo "== 6. the rule's analysis tests"
bazel_in "$other" warm-http test --noshow_progress @mirdcng//bazel/tests:all >"$work/tests.log" 2>&1 ||
  { cat "$work/tests.log" >&2; fail "the rule's analysis tests failed"; }

echo "== 7. every target, offline: in the repository, and from the example"
# The example analyses every target of mirdcng's (the compiles are those
# above); the repository builds them all.
bazel_in "$other" warm-http build --nobuild --noshow_progress @mirdcng//... >"$work/all.log" 2>&1 ||
  { cat "$work/all.log" >&2; fail "bazel build --nobuild @mirdcng//... failed in the example"; }
servers+=("$one:repository")
bazel_at "$one" repository build --noshow_progress //... >"$work/repository.log" 2>&1 ||
  { cat "$work/repository.log" >&2; fail "bazel build //... failed in the repository"; }
# Bazel keeps what it downloads in the output user root's repository cache,
# which the test began with empty.
downloaded=$(find "$work/root/cache/repos" -type f 2>/dev/null | wc -l)
[ "$downloaded" -eq 0 ] || fail "Bazel downloaded $downloaded files into $work/root/cache/repos"
for base in warm-http repository; do
  [ ! -e "$work/$base/external/remote_coverage_tools" ] || fail "$base fetched the coverage tools"
done

echo "== 8. the repository rules on this machine's folders and on a made-up tree"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# link_in BASE REPOSITORY FILE: where FILE of a repository rule's folder leads.
link_in() {
  readlink -f "$work/$1/external/$2/$3"
}
[ "$(link_in warm-http mirdcng_system include/openssl/configuration.h)" = \
  "$(readlink -f "/usr/include/$multiarch/openssl/configuration.h")" ] &&
  [ "$(link_in warm-http mirdcng_system lib/libcrypto.so)" = \
    "$(readlink -f "/usr/lib/$multiarch/libcrypto.so")" ] ||
  fail "mirdcng_system did not take $multiarch's OpenSSL on this machine"
# A tree laid out as Debian's /usr: a second architecture's OpenSSL beside
# the host's, and listed before it; the loader, a file, in lib64; and the
# command and its pipe library, for mirdcng_command with this prefix.
second=aarch64-linux-gnu
[ "$multiarch" != "$second" ] || second=x86_64-linux-gnu
usr=$work/trees/usr
mkdir -p "$usr/include/CLI" "$usr/include/nlohmann" "$usr/include/openssl" "$usr/lib64" "$usr/bin"
echo "/* the common headers */" >"$usr/include/openssl/evp.h"
for arch in "$multiarch" "$second"; do
  mkdir -p "$usr/include/$arch/openssl" "$usr/lib/$arch"
  echo "/* $arch */" >"$usr/include/$arch/openssl/configuration.h"
  echo "$arch" >"$usr/lib/$arch/libcrypto.so"
done
echo "the loader" >"$usr/lib64/ld-linux-x86-64.so.2"
ln -s "$work/prefix/bin/mirdcng" "$usr/bin/mirdcng"
ln -s "$work/prefix/lib/libmirdutils.so.1" "$usr/lib/$multiarch/libmirdutils.so.1"
rules=$work/rules
mkdir -p "$rules"
: >"$rules/BUILD.bazel"
cat >"$rules/WORKSPACE" <<EOF
local_repository(name = "mirdcng", path = "$other")
load("@mirdcng//bazel:deps.bzl", "mirdcng_dependencies", "mirdcng_system")
mirdcng_system(name = "host", include_dir = "$usr/include",
               library_dirs = ["$usr/lib", "$usr/lib64"])
mirdcng_system(name = "second", include_dir = "$usr/include",
               library_dirs = ["$usr/lib", "$usr/lib64"], multiarch = "$second")
mirdcng_dependencies()
load("@mirdcng//bazel:command.bzl", "mirdcng_command")
mirdcng_command(name = "debian_usr", prefix = "$usr")
EOF
servers+=("$rules:rules")
bazel_at "$rules" rules query 'labels(srcs, @debian_usr//:command)' \
  >"$work/command-files" 2>"$work/rules.log" &&
  bazel_at "$rules" rules query '@host//:openssl + @second//:openssl' >/dev/null 2>>"$work/rules.log" ||
  { cat "$work/rules.log" >&2; fail "the repository rules failed on the made-up tree"; }
for repository in host second; do
  arch=$multiarch
  [ "$repository" = host ] || arch=$second
  [ "$(link_in rules "$repository" include/openssl/configuration.h)" = \
    "$usr/include/$arch/openssl/configuration.h" ] &&
    [ "$(link_in rules "$repository" include/openssl/evp.h)" = "$usr/include/openssl/evp.h" ] &&
    [ "$(link_in rules "$repository" lib/libcrypto.so)" = "$usr/lib/$arch/libcrypto.so" ] ||
    fail "mirdcng_system $repository did not take $arch's OpenSSL alone"
done
printf '%s\n' "@debian_usr//:bin/mirdcng" "@debian_usr//:lib/$multiarch/libmirdutils.so.1" |
  diff - <(sort "$work/command-files") >&2 ||
  fail "mirdcng_command took other files than the command and its library from $usr (above)"
echo "the Bazel seals pass"
