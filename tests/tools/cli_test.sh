#!/usr/bin/env bash
# The mirdcng command as a person uses it: silent success, -v, the paths the
# naming rule used, the precise cause of a failure, --force, decrypt to
# standard output, cat's refusal to print a container it cannot decrypt,
# output that cannot be written, the exit statuses; the mode and times a
# result keeps of its source; reproducible seals, their IV as docs/assets.md
# derives it and its git recipes; Bazel's argument files and persistent
# worker; its bash completion and its manual page.
#   cli_test.sh PATH/TO/mirdcng PATH/TO/COMPLETION PATH/TO/mirdcng.1
set -uo pipefail
tool=$(realpath "$1")
completion=$(realpath "$2")
manual=$(realpath "$3")
docs=$(realpath "$(dirname "$0")/../../docs")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir .run
failures=0
passed=0
# A sanitizer build cannot run out of resources cleanly: it cannot start under
# a limit on its address space, and with no file handle left its checks
# misfire (UBSan's vptr check needs one). ldd's output is taken whole: grep -q
# would quit early, and under pipefail ldd's SIGPIPE would read as "none".
sanitized=false
[[ $(ldd "$tool") == *libasan* || $(ldd "$tool") == *libubsan* ]] && sanitized=true
# The cases that need a second user run the command as nobody, when this runs
# as root and nobody can run it too: a build folder below /root is closed to
# other users, so that a root's clone there has no second user. (setpriv
# itself still execs with root's rights: a shell of nobody's is asked.)
second_user=false
[ "$(id -u)" -eq 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups \
  sh -c 'exec "$0" --version' "$tool" >/dev/null 2>&1 && second_user=true

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# check STATUS ERR OUT -- COMMAND...: runs COMMAND and checks its exit status,
# that its standard error matches the extended regex ERR (is empty for ""),
# and that its standard output holds exactly the bytes of the file OUT.
check() {
  local status=$1 pattern=$2 expected=$3
  shift 4
  "$@" >.run/out 2>.run/err
  local actual=$?
  if [ "$actual" -ne "$status" ] || ! cmp -s .run/out "$expected" ||
    { [ -z "$pattern" ] && [ -s .run/err ]; } ||
    { [ -n "$pattern" ] && ! grep -Eq -- "$pattern" .run/err; }; then
    fail "$* -> status $actual (want $status), stdout $(wc -c <.run/out) bytes, stderr:"
    sed 's/^/    /' .run/err
  else
    passed=$((passed + 1))
  fi
}

# expect STATUS ERR -- COMMAND...: as check, with nothing on standard output.
expect() {
  local status=$1 pattern=$2
  shift 3
  check "$status" "$pattern" /dev/null -- "$@"
}

# says STATUS OUT -- COMMAND...: standard output matches the regex OUT, and
# nothing is on standard error.
says() {
  local status=$1 pattern=$2
  shift 3
  "$@" >.run/out 2>.run/err
  local actual=$?
  if [ "$actual" -ne "$status" ] || [ -s .run/err ] || ! grep -Eq -- "$pattern" .run/out; then
    fail "$* -> status $actual (want $status), output: $(cat .run/out .run/err)"
  else
    passed=$((passed + 1))
  fi
}

# Some cases need the command held at one moment of its run: stop_at runs
# COMMAND in the background under strace, which stops it (SIGSTOP) on its
# way back from its WHEN-th CALL on FILE (counted for each thread; a
# sanitizer's own calls are on other files), and returns once it is stopped
# there, with its pid in $stopped; resume lets it go on (again
# each time another thread stops it so) and sets $status to its exit status. Nothing waits on a clock: strace tells of
# the stop through a FIFO. (LeakSanitizer cannot run under a tracer.)
traces=false
strace -f -qq -o /dev/null true 2>/dev/null && traces=true
stop_at() {
  local call=$1 when=$2 file=$3
  shift 3
  rm -f .run/stops && mkfifo .run/stops
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o .run/stops \
    -P "$file" -e trace="$call" -e signal=SIGSTOP -e inject="$call:signal=SIGSTOP:when=$when" \
    "$@" >.run/out 2>.run/err &
  tracer=$!
  exec 7<.run/stops
  stopped=
  while read -r pid line <&7; do
    [ "$line" = "--- stopped by SIGSTOP ---" ] && stopped=$pid && break
  done
}
resume() {
  # Another thread may meet its own WHEN-th CALL later: let it go on too.
  while [ -n "$stopped" ]; do
    kill -CONT "$stopped" 2>/dev/null  # gone already, when it ended meanwhile
    stopped=
    while read -r pid line <&7; do
      [ "$line" = "--- stopped by SIGSTOP ---" ] && stopped=$pid && break
    done
  done
  exec 7<&-
  wait "$tracer"
  status=$?
}

# Paths are taken as named; --host-names applies the library's naming rule, as
# a host's call does, and -v names the paths it used.
printf 'meeting notes\n' >notes.txt
expect 0 "" -- "$tool" encrypt notes.txt out --tag s3cret
expect 0 "^mirdcng: encrypted 'notes.txt' into 'plain'$" -- "$tool" -v encrypt notes.txt plain
expect 3 "^mirdcng: cannot open 'notes.txt.ebs' \(from 'notes.txt'\): No such file or directory$" -- \
  "$tool" encrypt --host-names notes.txt hosted
cp notes.txt notes.txt.ebs
expect 0 "^mirdcng: encrypted 'notes.txt.ebs' \(from 'notes.txt'\) into 'hosted.ebs' \(from 'hosted'\)$" -- \
  "$tool" -v encrypt --host-names notes.txt hosted
expect 1 "already encrypted: it begins with the byte 0xDD" -- "$tool" encrypt out x
expect 1 "not an encrypted file" -- "$tool" decrypt notes.txt x
expect 5 "the tag is wrong: 'out' was sealed with a tag; give it with --tag" -- \
  "$tool" decrypt out back
expect 5 "the tag is wrong for 'out'; nothing was written" -- "$tool" decrypt --tag nope out back
# A damaged container whose header asks for a tag is called damaged with or
# without one: whole but not decrypting, and cut short; one file and a tree.
mkdir damaged
{ printf '\335\006' && head -c 32 /dev/zero; } >damaged/padded.EBS
head -c 20 out >damaged/cut.EBS
for damaged in damaged/padded.EBS damaged/cut.EBS; do
  for tag in "" s3cret; do
    expect 1 "^mirdcng: did not decrypt '$damaged': it is damaged" -- \
      "$tool" decrypt --tag "$tag" "$damaged" back
  done
done
expect 1 "'damaged/cut.EBS'.*: it is damaged" -- "$tool" decrypt -r damaged -o damaged-out
[ ! -e back ] || fail "a refused decryption created its destination"
expect 0 "^mirdcng: decrypted 'out' into 'back'$" -- "$tool" decrypt -vts3cret out back
cmp -s back notes.txt || fail "the round trip changed the file"

# decrypt SRC -: the tag-checked plaintext is all that standard output gets
# (silent, and nothing for a wrong tag: pipe_commands_test).
check 0 "^mirdcng: decrypted 'out' to standard output$" notes.txt -- \
  "$tool" decrypt -v out - --tag=s3cret

# The tag may stay off the command line: in a file (one final line ending,
# LF or CR LF, dropped; - is standard input) or in MIRDCNG_TAG, which -t and
# --tag-file go before. A CR that is no line ending is the tag's own, and a
# mismatch names it.
printf 's3cret\n' >tag.txt
check 0 "" notes.txt -- "$tool" decrypt out - --tag-file <(printf 's3cret\r\n')
for cr in "s3cret\r" "s3cret\r\r\n"; do
  printf "$cr" >tag-cr.txt
  expect 5 "^mirdcng: the tag is wrong for 'out'; nothing was written \(the tag given ends in a carriage return" -- \
    "$tool" decrypt out - --tag-file tag-cr.txt
  expect 5 "^mirdcng: 'out' was not sealed with the tag given \(the tag given ends in a carriage return" -- \
    "$tool" verify out --tag-file tag-cr.txt
done
check 0 "" notes.txt -- sh -c 'printf s3cret | exec "$0" decrypt out - --tag-file -' "$tool"
check 0 "" notes.txt -- env MIRDCNG_TAG=s3cret "$tool" decrypt out -
check 0 "" notes.txt -- env MIRDCNG_TAG=wrong "$tool" decrypt out - --tag-file tag.txt
expect 5 "tag is wrong" -- env MIRDCNG_TAG=s3cret "$tool" decrypt out - -t wrong
expect 3 "^mirdcng: cannot read the tag file 'none': No such file or directory$" -- \
  "$tool" decrypt out - --tag-file none
# A tag file is taken whole or refused: a NUL byte would cut the tag short,
# and a FIFO that no process writes to, or a device, is refused at once,
# never waited on or read for ever; a pipe with a writer is read.
printf 's3\0cret' >tag-nul
expect 2 "^mirdcng: the tag file 'tag-nul' holds a NUL byte, which no tag can hold$" -- \
  "$tool" encrypt notes.txt by-nul.EBS --tag-file tag-nul
mkfifo tag-fifo
expect 3 "^mirdcng: cannot open 'tag-fifo': it is a FIFO that no process writes to$" -- \
  timeout 10 "$tool" encrypt notes.txt by-fifo.EBS --tag-file tag-fifo
expect 3 "^mirdcng: cannot open '/dev/zero': it is not a regular file or a pipe$" -- \
  timeout 10 "$tool" encrypt notes.txt by-zero.EBS --tag-file /dev/zero
[ -z "$(compgen -G 'by-*')" ] || fail "a refused tag file sealed $(compgen -G 'by-*')"
expect 0 "" -- timeout 10 "$tool" encrypt notes.txt by-pipe.EBS --tag-file <(printf 's3cret')
check 0 "" notes.txt -- "$tool" decrypt by-pipe.EBS - --tag-file <(printf 's3cret\n')

# An existing destination is replaced only with --force, unless it is the
# source itself, by whatever path or link.
printf 'keep me\n' >kept.EBS
cp kept.EBS other.EBS
expect 1 "^mirdcng: 'other.EBS' already exists; give --force to replace it$" -- \
  "$tool" encrypt notes.txt other.EBS
cmp -s other.EBS kept.EBS || fail "a refused encryption changed the existing destination"
expect 1 "already exists" -- "$tool" decrypt out other.EBS -t s3cret
expect 0 "" -- "$tool" encrypt -f notes.txt other.EBS
expect 0 "" -- "$tool" decrypt --force out other.EBS -t s3cret
cmp -s other.EBS notes.txt || fail "--force did not replace the destination"
# A file with other names (hard links) is replaced only with --force, alone
# or in a tree, since those names keep the old content.
mkdir linked && printf 'doc\n' >linked/doc && ln linked/doc linked/other-name
expect 1 "^mirdcng: 'linked/doc' has 2 links; --force replaces it, and the other names keep the old content$" -- \
  "$tool" encrypt -i linked/doc
expect 1 "^mirdcng: 'linked/other-name' has 2 links" -- "$tool" encrypt linked/doc linked/other-name
expect 1 "^mirdcng: 'linked/doc' has 2 links" -- "$tool" encrypt -i -r linked
[ "$(stat -c %h linked/doc)" = 2 ] && grep -qx doc linked/other-name || fail "a refused file with two links was split"
expect 0 "" -- "$tool" encrypt -i -f linked/doc
[ "$(stat -c %h linked/doc)" = 1 ] && grep -qx doc linked/other-name || fail "--force did not replace a linked file"
ln -s other.EBS link.EBS
expect 0 "" -- "$tool" encrypt other.EBS ./link.EBS
expect 0 "" -- "$tool" decrypt ./other.EBS other.EBS
cmp -s other.EBS notes.txt || fail "the in-place round trip changed the file"

# A result written into a file takes its source's permission bits and times,
# as compressors keep them, whatever the umask: SRC DST, -o and in place. An
# existing destination other than the source keeps only the bits both have;
# --new-time stamps the time of writing instead.
stamped() {
  local want=$1
  shift
  "$@" || fail "$* failed"
  [ "$(stat -c '%a %y %x' "$out")" = "$want" ] ||
    fail "$* gave $out $(stat -c '%a %y %x' "$out"), not $want"
}
printf 'private\n' >private.txt
chmod 600 private.txt
touch -d '2001-02-03 04:05:06.789' private.txt
out=private.EBS stamped "$(stat -c '%a %y %x' private.txt)" \
  sh -c 'umask 0; exec "$0" encrypt -t s3cret private.txt private.EBS' "$tool"
out=plain-out/private.EBS stamped "$(stat -c '%a %y %x' private.EBS)" \
  "$tool" decrypt -t s3cret private.EBS -o plain-out
out=private.txt stamped "$(stat -c '%a %y %x' private.txt)" \
  "$tool" encrypt -i -t s3cret private.txt
chmod 644 private.txt
out=opened.txt stamped "$(stat -c '%a %y %x' private.txt)" \
  sh -c 'umask 077; exec "$0" decrypt -t s3cret private.txt opened.txt' "$tool"
printf 'theirs\n' >shared.txt
chmod 604 shared.txt
chmod 640 private.EBS
out=shared.txt stamped "600 $(stat -c '%y %x' private.EBS)" \
  "$tool" decrypt -f -t s3cret private.EBS shared.txt
expect 0 "" -- "$tool" encrypt --new-time -i -t s3cret shared.txt
[ shared.txt -nt private.EBS ] && [ "$(stat -c %a shared.txt)" = 600 ] ||
  fail "encrypt --new-time -i gave shared.txt $(stat -c '%a %y' shared.txt)"

# A destination that is not a regular file is refused for what it is; none is
# made beside it.
mkdir folder
expect 1 "^mirdcng: cannot write 'folder': it is a folder; to write into a folder, give -o 'folder'$" -- \
  "$tool" encrypt -f notes.txt folder
expect 1 "^mirdcng: cannot write '/dev/null': it is a device$" -- \
  "$tool" decrypt -f out /dev/null -t s3cret
[ ! -e /dev/null.ebs ] || fail "decrypting into /dev/null made /dev/null.ebs"

# Precise causes, with the system's reason.
expect 1 "^mirdcng: cannot write 'nowhere/x.EBS': No such file or directory$" -- \
  "$tool" encrypt notes.txt nowhere/x.EBS
head -c 100000 /dev/zero >big.EBS
mkdir small
# A full device: a small tmpfs, in a mount namespace of the command's own.
full() { unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs small && exec "$@"' sh "$@"; }
if full true 2>/dev/null; then
  expect 1 "^mirdcng: cannot write 'small/big.EBS': No space left on device$" -- \
    full "$tool" encrypt big.EBS small/big.EBS
else
  echo "skipped: no mount namespace for a small tmpfs here"
fi

# A source that another program holds open for writing is refused before a
# byte of it is read, by every command and in trees, nothing written and no
# temporary left: it could be read half old, half new. The holder here opens
# it for writing, says so on its output, and lets go once told. Where the
# system cannot tell (another owner's file, for a process without CAP_LEASE;
# a layered file system), the check once the file is read stands alone, and
# the run says so once, with the count; --require-writer-check refuses such
# files instead.
mkdir held
printf 'being written\n' >held/doc
"$tool" encrypt -t s3cret held/doc held.EBS
coproc holder { exec 3>>held/doc 4>>held.EBS; echo ready; read -r _; }
holder_pid=$holder_PID holder_in=${holder[1]}  # bash forgets them once it ends
read -r _ <&"${holder[0]}"
refusal="^mirdcng: 'held/doc' is open for writing by another program; nothing was written$"
expect 1 "$refusal" -- "$tool" encrypt -t s3cret held/doc held-doc.EBS
expect 1 "$refusal" -- "$tool" encrypt -t s3cret -i held/doc
expect 1 "$refusal" -- "$tool" cat held/doc
expect 1 "$refusal" -- "$tool" verify held/doc
expect 1 "'held.EBS' is open for writing by another program" -- "$tool" decrypt -t s3cret held.EBS -
expect 1 "^mirdcng: standard input is open for writing by another program" -- \
  sh -c 'exec "$0" encrypt -t s3cret - held-in.EBS <held/doc' "$tool"
expect 1 "$refusal" -- "$tool" encrypt -t s3cret -r held -o held-out
[ ! -e held-doc.EBS ] && [ ! -e held-in.EBS ] && [ -z "$(ls -A held-out 2>/dev/null)" ] &&
  [ "$(ls -A held)" = doc ] && [ "$(cat held/doc)" = "being written" ] ||
  fail "a source held for writing was read: $(ls -A . held)"
unasked="^mirdcng: 1 file was read with the change check alone, since the system cannot tell whether another program was writing it \(1: another user's file: only its owner or a process with CAP_LEASE may ask\); --require-writer-check refuses such files$"
if $second_user; then
  chmod 755 . && chmod 755 held && mkdir unasked && chown 65534 unasked
  check 0 "$unasked" held/doc -- setpriv --reuid=65534 --regid=65534 --clear-groups "$tool" cat held/doc
  expect 1 "^mirdcng: whether another program writes 'held/doc' cannot be asked \(another user's file: .*\), and --require-writer-check refuses it; nothing was written$" -- \
    setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$tool" encrypt --require-writer-check -t s3cret held/doc unasked/doc.EBS
  [ -z "$(ls -A unasked)" ] || fail "a source whose writers were not asked was sealed"
else
  echo "skipped: not root, or no second user (a file whose writers cannot be asked)"
fi
echo done >&"$holder_in"
wait "$holder_pid"
expect 0 "" -- "$tool" encrypt -t s3cret held/doc held-doc.EBS
if unshare -m true 2>/dev/null; then
  mkdir -p layers/lower layers/upper layers/work layers/merged && cp held/doc layers/lower/
  # shellcheck disable=SC2016 # expanded by the inner shell
  expect 0 "^mirdcng: 1 file was read with the change check alone, .*\(1: a layered file system, whose lower layers' writers go unseen\)" -- \
    unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=$0/lower,upperdir=$0/upper,workdir=$0/work" "$0/merged" &&
      exec "$1" encrypt -t s3cret "$0/merged/doc" "$0/doc.EBS"' "$PWD/layers" "$tool"
else
  echo "skipped: no mount namespace here (a layered file system)"
fi

# cat: a container's plaintext, any other file as it is, and an error, never
# the container's bytes, when a whole container cannot be decrypted (no file
# handle is left for the library to read it by name; it is damaged).
check 0 "^mirdcng: wrote 'notes.txt' as it is: it is not a whole encrypted file$" notes.txt -- \
  "$tool" cat -v notes.txt
if ! $sanitized; then
  # A whole container streams through its own descriptor: no other is opened.
  says 0 "^meeting notes$" -- bash -c 'exec 3>&-; ulimit -n 4; exec "$0" cat out' "$tool"
fi
{ printf '\335' && head -c 33 /dev/zero; } >damaged.EBS  # whole, but its padding is wrong
expect 1 "^mirdcng: cannot decrypt 'damaged.EBS', .*: it is damaged" -- "$tool" cat damaged.EBS
head -c 35 out >short.EBS
check 0 "" short.EBS -- "$tool" cat short.EBS
# A FILE that is a pipe (standard input here) is served whole, every byte once.
seq 1 100000 >numbers
seq 1 100000 | "$tool" cat /dev/stdin | cmp -s - numbers || fail "cat /dev/stdin over a pipe lost bytes"
check 0 "" /dev/null -- sh -c ': | exec "$0" cat /dev/stdin' "$tool"
# - at either end: standard input read a chunk at a time, standard output
# written once a container's tail has been checked; cat - (or cat alone, as
# cat reads standard input) shows a whole container decrypted and any
# other bytes as they are; a DST that exists is still replaced only with
# --force.
"$tool" encrypt - - -t s3cret <notes.txt >piped.ebs || fail "encrypt - - failed"
check 0 "" notes.txt -- sh -c 'exec "$0" decrypt - - -t s3cret <piped.ebs' "$tool"
check 0 "" notes.txt -- sh -c 'exec "$0" cat - <piped.ebs' "$tool"
check 0 "" numbers -- sh -c 'exec "$0" cat <numbers' "$tool"
check 0 "" short.EBS -- sh -c 'exec "$0" cat - <short.EBS' "$tool"
expect 1 "cannot decrypt standard input.*nothing was written" -- \
  sh -c 'exec "$0" cat - <damaged.EBS' "$tool"
expect 5 "tag is wrong" -- sh -c 'exec "$0" decrypt - piped.back -t no <piped.ebs' "$tool"
expect 1 "already exists; give --force" -- sh -c 'exec "$0" encrypt - out <notes.txt' "$tool"
[ ! -e piped.back ] || fail "a refused decryption from standard input wrote its destination"
# Through a pipe, a container is spooled into an unnamed file in TMPDIR, which
# nothing can open and nothing outlives, and then read tail first.
mkdir spool
"$tool" encrypt - - -t s3cret <numbers >spooled.ebs || fail "encrypt - - failed"
check 0 "" numbers -- sh -c 'cat spooled.ebs | TMPDIR=spool exec "$0" decrypt - - -t s3cret' "$tool"
check 0 "" numbers -- sh -c 'cat spooled.ebs | TMPDIR=spool exec "$0" cat -' "$tool"
expect 5 "tag is wrong" -- sh -c 'cat spooled.ebs | TMPDIR=spool exec "$0" decrypt - - -t no' "$tool"
expect 0 "^mirdcng: standard input is whole and decrypts, with the tag given$" -- \
  sh -c 'cat spooled.ebs | TMPDIR=spool exec "$0" verify -v - -t s3cret' "$tool"
expect 5 "^mirdcng: standard input was not sealed with the tag given$" -- \
  sh -c 'cat spooled.ebs | TMPDIR=spool exec "$0" verify - -t no' "$tool"
expect 2 "verify - reads standard input" -- "$tool" verify - --tag-file -
[ -z "$(ls -A spool)" ] || fail "a spooled standard input left a file"
# A container is written to a terminal only with --force; a plaintext is text
# for a reader and passes. script(1) gives the command a terminal.
on_terminal() { script -qec "$(printf '%q ' "$@")" /dev/null >.run/tty 2>&1; }
if ! script -qec true /dev/null >/dev/null 2>&1; then
  echo "skipped: script(1) cannot give the command a terminal here"
else
  on_terminal "$tool" encrypt notes.txt -
  status=$?
  if [ "$status" -ne 1 ] || LC_ALL=C grep -q $'\xdd' .run/tty ||
    ! grep -q "will not write an encrypted file to a terminal; .*give --force" .run/tty; then
    fail "encrypt to a terminal -> status $status: $(LC_ALL=C tr -c '[:print:]\n' '?' <.run/tty)"
  fi
  on_terminal "$tool" encrypt -f notes.txt - &&
    [ "$(head -c 1 .run/tty | od -An -tx1)" = " dd" ] || fail "encrypt -f did not write to a terminal"
  on_terminal "$tool" decrypt out - -t s3cret && grep -q "meeting notes" .run/tty ||
    fail "decrypt did not write its plaintext to a terminal"
fi

# Names that are no regular file never hang a command: a FIFO without a writer
# and a device are refused, by the library or by the command's own opening; a
# FIFO with a writer is served whole, the byte cat looks at first included.
mkfifo fifo.EBS
ln -s /dev/zero zero.EBS
for command in "encrypt fifo.EBS x" "decrypt fifo.EBS x" "inspect fifo.EBS" "inspect zero.EBS"; do
  read -ra words <<<"$command"
  expect 3 "^mirdcng: cannot open '(fifo|zero).EBS': it is not a regular file$" -- \
    timeout 10 "$tool" "${words[@]}"
done
expect 3 "^mirdcng: cannot open 'fifo.EBS': it is a FIFO that no process writes to$" -- \
  timeout 10 "$tool" cat fifo.EBS
expect 3 "^mirdcng: cannot open 'fifo.EBS': it is a FIFO$" -- timeout 10 "$tool" verify fifo.EBS
expect 1 "^mirdcng: cannot write 'fifo.EBS': it is a FIFO$" -- timeout 10 "$tool" encrypt -f notes.txt fifo.EBS
expect 3 "^mirdcng: cannot open 'zero.EBS': it is not a regular file or a pipe$" -- \
  timeout 10 "$tool" cat zero.EBS
# Bytes already waiting in the FIFO, and more to come from its writer (this
# shell), which writes the rest and lets go once strace has seen the command
# open the FIFO (a line on .run/opened, read as it comes).
if $traces; then
  exec 4<>fifo.EBS
  head -c 1000 numbers >&4
  rm -f .run/opened && mkfifo .run/opened
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o .run/opened \
    -P fifo.EBS -e trace=open,openat "$tool" cat fifo.EBS 4>&- >.run/fifo 2>.run/err &
  reader=$!
  read -r _ <.run/opened
  tail -c +1001 numbers >&4
  exec 4>&-
  wait $reader || fail "cat of a FIFO holding bytes exited with $?: $(cat .run/err)"
  cmp -s numbers .run/fifo || fail "cat of a FIFO holding bytes lost some"
else
  echo "skipped: no strace here to tell when cat holds the FIFO open"
fi

# Memory exhaustion ends the command with a message, not an abort: a stream
# that cannot be read again nor spooled is held whole for a reproducible
# seal. A file streams, its tail checked first, in little memory.
printf '\335' >huge.EBS && truncate -s $((18 + 300 * 1024 * 1024)) huge.EBS
truncate -s $((300 * 1024 * 1024)) huge.bin
if ! $sanitized; then
  expect 1 "out of memory|memory ran out" -- bash -c 'ulimit -v 200000
    cat huge.bin | TMPDIR=/nonexistent exec "$0" encrypt --reproducible - huge.out' "$tool"
  expect 1 "cannot decrypt 'huge.EBS', .*: it is damaged" -- \
    bash -c 'ulimit -v 200000; exec "$0" cat huge.EBS' "$tool"
  head -c 300M /dev/zero | "$tool" encrypt - - |
    bash -c 'ulimit -v 200000; exec "$0" decrypt - -' "$tool" | cmp -s - <(head -c 300M /dev/zero) ||
    fail "decrypt - - of a 300 MiB pipe did not stream through its spool"
fi
rm -f huge.bin

# An interrupted command leaves no temporary behind, and ends as the signal
# would have ended it: each signal sent while the command is held at its
# fourth read of the source, which waits for a buffer that the first chunk's
# write into the temporary frees. (Job control, so that a background job may
# be interrupted at all.)
head -c $((128 * 1024 * 1024)) /dev/zero | tr '\0' 'i' >interrupted.EBS
for signal in INT TERM HUP; do
  $traces || { echo "skipped: no strace here to hold the command (SIG$signal)" && break; }
  set -m
  stop_at pread64 4 interrupted.EBS "$tool" encrypt -f interrupted.EBS sealed-by-then.EBS
  seen=$(compgen -G '.sealed-by-then.EBS.mirdcng-*.tmp' || true)
  kill -"$signal" "$stopped"
  resume
  set +m
  want=$((128 + $(kill -l "$signal")))
  [ -n "$seen" ] || fail "SIG$signal: the temporary never showed"
  [ "$status" -eq "$want" ] || fail "SIG$signal during encrypt: exit status $status, not $want"
  leftovers=$(compgen -G '.sealed-by-then*' || true)
  [ -z "$leftovers" ] || fail "SIG$signal during encrypt left $leftovers"
  rm -f sealed-by-then.EBS
done
# With many workers, once the signal is in no temporary is made, and every
# one that exists goes before the process ends; the files are each whole,
# old or new. Each round is interrupted as a worker begins to read a file
# that comes after others, whose temporaries exist: a later one each round.
mkdir many
for i in $(seq 300); do head -c 65536 interrupted.EBS >"many/f$i"; done
left=0
for round in $(seq 10); do
  $traces || { echo "skipped: no strace here to hold the command (-j 16)" && break; }
  set -m
  stop_at pread64 1 "many/f$((round * 20))" "$tool" encrypt -i -r -j 16 -t T many
  kill -INT "$stopped"
  resume
  set +m
  [ "$status" -eq 130 ] || fail "SIGINT at -j 16 gave exit status $status: $(cat .run/err)"
  found=$(compgen -G 'many/.f*' || true)
  [ -z "$found" ] || { left=$((left + $(wc -w <<<"$found"))) && rm -f $found; }
done
[ "$left" -eq 0 ] || fail "10 SIGINTs at -j 16 left $left temporaries"
"$tool" decrypt -i -r -t T many 2>/dev/null
for i in $(seq 300); do
  cmp -s "many/f$i" <(head -c 65536 interrupted.EBS) || { fail "many/f$i is damaged" && break; }
done

# Trees: encrypt and decrypt many files at once, in place (-i) and into a
# folder (-o), walking folders with -r. Links met in folders are not followed
# and FIFOs are passed over; a file already sealed (or, without a tag, empty)
# is skipped, so a second run changes nothing; a file that cannot be read
# fails alone, and the exit status is the highest of the files'. As root, the
# tree is worked on as nobody, to whom a file of mode 000 is unreadable.
as_user=()
if $second_user; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod o+x "$work"
fi
mkdir -p tree/sub/deeper
printf 'one\n' >tree/one.txt
seq 1 20000 >tree/sub/deeper/numbers
printf 'sealed before\n' >sealed-plain
"$tool" encrypt sealed-plain tree/sub/sealed.EBS
: >tree/empty
printf 'outside\n' >outside.txt
ln -s ../outside.txt tree/outside
ln -s sub tree/folder-link
mkfifo tree/sub/fifo
printf 'locked\n' >tree/sub/locked
chmod 000 tree/sub/locked
[ ${#as_user[@]} -gt 0 ] && chown -R 65534:65534 tree
unreadable=3 locked="^mirdcng: cannot open 'tree/sub/locked': Permission denied$"
if "${as_user[@]}" test -r tree/sub/locked; then
  echo "skipped: no user here to whom a file of mode 000 is unreadable"
  rm -f tree/sub/locked
  unreadable=0 locked=""
fi
plain=(one.txt sub/deeper/numbers empty)
cp -a tree tree-before
snapshot() { (cd "$1" && find . -type f -readable -print0 | sort -z | xargs -0 sha256sum); }
expect "$unreadable" "$locked" -- "${as_user[@]}" "$tool" encrypt -r -i -j 4 tree
for file in one.txt sub/deeper/numbers; do
  [ "$(head -c 1 "tree/$file" | od -An -tx1)" = " dd" ] || fail "encrypt -r -i left tree/$file plain"
done
cmp -s tree/sub/sealed.EBS tree-before/sub/sealed.EBS || fail "encrypt -r -i sealed a file twice"
cmp -s outside.txt tree-before/../outside.txt && [ -L tree/outside ] ||
  fail "encrypt -r -i followed a link out of the tree"
snapshot tree >sealed.sums
expect "$unreadable" "$locked" -- "${as_user[@]}" "$tool" encrypt -r -i -j 4 tree
snapshot tree | cmp -s - sealed.sums || fail "a second encrypt -r -i changed the tree"
expect "$unreadable" "$locked" -- "${as_user[@]}" "$tool" decrypt -r -i -j 4 tree
for file in "${plain[@]}"; do
  cmp -s "tree/$file" "tree-before/$file" || fail "the round trip in place changed tree/$file"
done
cmp -s tree/sub/sealed.EBS sealed-plain || fail "decrypt -r -i did not decrypt tree/sub/sealed.EBS"

# Into a folder, with a tag from a file: the folders' shape below the PATH,
# the empty file sealed with the tag, and what needs no work (a file sealed
# already) copied as it is, so that DIR holds the whole tree.
mkdir sealed && [ ${#as_user[@]} -gt 0 ] && chown 65534:65534 sealed
"$tool" encrypt -f --tag-file tag.txt sealed-plain tree/sub/sealed.EBS
expect "$unreadable" "$locked" -- "${as_user[@]}" "$tool" encrypt -r tree -o sealed -j 4 \
  --tag-file tag.txt
(cd sealed && find . -type f | sort) >listing
printf './%s\n' empty one.txt sub/deeper/numbers sub/sealed.EBS | cmp -s - listing ||
  fail "encrypt -r -o wrote $(tr '\n' ' ' <listing)"
cmp -s sealed/sub/sealed.EBS tree/sub/sealed.EBS || fail "encrypt -r -o did not copy a sealed file"
snapshot sealed >sealed.sums
expect "$unreadable" "left 4 existing outputs as they were; --force replaces them" -- \
  "${as_user[@]}" "$tool" encrypt -r tree -o sealed --tag-file tag.txt
snapshot sealed | cmp -s - sealed.sums || fail "a second encrypt -r -o changed its outputs"
# -q keeps that note off standard error; a failure is still said.
expect "$unreadable" "$locked" -- "${as_user[@]}" "$tool" encrypt -q -r tree -o sealed \
  --tag-file tag.txt
grep -q "existing output" .run/err && fail "encrypt -q said what it left as it was"
expect 0 "" -- "$tool" verify -r sealed --tag-file tag.txt
# A wrong tag makes no folder: folders are made only for a result.
expect 5 "the tag is wrong" -- "$tool" decrypt -r sealed/sub -o refused -t wrong
[ ! -e refused ] || fail "decrypt -o with a wrong tag made $(find refused | tr '\n' ' ')"
expect 0 "copied 'sealed/one.txt.kept' into 'back-tree/one.txt.kept' as it is: not encrypted" -- \
  bash -c 'printf "kept\n" >sealed/one.txt.kept && exec "$0" decrypt -v -r sealed -o back-tree -t s3cret' "$tool"
rm sealed/one.txt.kept
for file in "${plain[@]}"; do
  cmp -s "back-tree/$file" "tree-before/$file" || fail "the round trip through -o changed $file"
done
cmp -s back-tree/sub/sealed.EBS sealed-plain || fail "decrypt -r -o did not decrypt sub/sealed.EBS"

# DIR that is a folder given, or lies inside one, is refused before anything
# is written; two files with one output are both left out.
mkdir -p nest/a nest/b
printf 'a\n' >nest/a/same
printf 'b\n' >nest/b/same
cp -a nest nest.kept
expect 2 "^mirdcng: -o 'nest/' is the folder 'nest' given, whose files it would replace; give -i" -- \
  "$tool" encrypt -r nest -o nest/
expect 2 "^mirdcng: -o 'nest/a/../out' lies inside 'nest', which is walked; name a folder outside it$" -- \
  "$tool" encrypt -r nest/b nest -o nest/a/../out
# However DIR is named, and whether or not it exists yet.
for dir in o7 new/deeper ./o8; do
  expect 2 "^mirdcng: -o '$dir' lies inside '\.', which is walked" -- \
    sh -c 'cd nest && exec "$0" encrypt -t k -r . -o "$1"' "$tool" "$dir"
done
expect 2 "lies inside '\./', which is walked" -- \
  sh -c 'cd nest && exec "$0" decrypt -t k -r ./ -o plain' "$tool"
expect 2 "^mirdcng: -o 'new6' lies inside '\.', which is walked" -- \
  sh -c 'cd nest && echo a/same | exec "$0" encrypt -t k -T - -r . -o new6' "$tool"
# Nor through a second name for the folder, which only its identity tells.
if unshare -m true 2>/dev/null; then
  mkdir bound
  # shellcheck disable=SC2016 # expanded by the inner shell
  expect 2 "^mirdcng: -o 'bound/a/new' lies inside 'nest', which is walked" -- \
    unshare -m sh -c 'mount --bind nest bound && exec "$0" encrypt -t k -r nest -o bound/a/new' \
    "$tool"
else
  echo "skipped: no mount namespace here (a folder bound to a second name)"
fi
diff -r nest nest.kept >/dev/null || fail "a refused -o DIR changed the tree given"
# A DIR that cannot be made names why.
if [ ${#as_user[@]} -gt 0 ]; then
  mkdir -p msg && chmod 755 msg nest nest/a
  expect 1 "^mirdcng: cannot write 'msg/out/same': Permission denied$" -- \
    "${as_user[@]}" "$tool" encrypt -t k -r nest/a -o msg/out
fi
expect 1 "^mirdcng: 'nest/a/same' and 'nest/b/same' are left out: both would be written to 'flat/same'$" -- \
  "$tool" encrypt nest/a/same nest/b/same nest/a/../a/same -o flat
[ ! -e flat/same ] || fail "-o wrote one of two files with one output"

# Nothing swapped in while a tree is worked on leads outside it. A folder
# replaced by a link to another after the walk, while the first file (a large
# one, its temporary the cue) is written: its files fail, with -i and with -o,
# and the folder linked to is neither read nor written. A link planted below
# DIR is not followed, nor is a link to a missing folder named as DST (it
# fails as fopen does).
swapped_during() {
  rm -rf swap swap-outside swap-out
  mkdir -p swap/sub swap-outside
  head -c 100M /dev/zero >swap/0-large
  printf 'inside\n' >swap/sub/x
  printf 'outside\n' >swap-outside/x
  # Held still while the folder is swapped, at its fourth read of the large
  # file, once its first chunk went into the temporary.
  stop_at pread64 4 swap/0-large "$@"
  mv swap/sub swap/sub.real && ln -s ../swap-outside swap/sub
  resume
  grep -q "^mirdcng: cannot open 'swap/sub/x': " .run/err && [ "$status" -eq 3 ] ||
    fail "$* with swap/sub swapped for a link -> status $status: $(cat .run/err)"
  printf 'outside\n' | cmp -s - swap-outside/x && [ "$(ls -A swap-outside)" = x ] ||
    fail "$* wrote outside the tree when a folder was swapped for a link"
  printf 'inside\n' | cmp -s - swap/sub.real/x || fail "$* changed the folder swapped away"
}
if $traces; then
  swapped_during "$tool" encrypt -i -r -j 1 swap
  swapped_during "$tool" encrypt -r -j 1 swap -o swap-out
  [ ! -e swap-out/sub ] || fail "encrypt -o read a folder swapped for a link"
else
  echo "skipped: no strace here to hold the command while a folder is swapped"
fi
mkdir -p planted/sub planted-out planted-outside
printf 'in\n' >planted/sub/x
ln -s ../planted-outside planted-out/sub
expect 1 "^mirdcng: cannot write 'planted-out/sub/x': " -- "$tool" encrypt -r planted -o planted-out
[ -z "$(ls -A planted-outside)" ] || fail "encrypt -o followed a link below DIR"
ln -s missing/x dangling
expect 1 "^mirdcng: cannot write 'dangling': No such file or directory$" -- \
  "$tool" encrypt -f notes.txt dangling
[ -L dangling ] || fail "encrypt replaced a link to a missing folder by a file"

# -x: a file system mounted below a PATH is passed over (a tmpfs, in a mount
# namespace of the command's own), and walked without -x.
mkdir -p mounts/mnt
printf 'here\n' >mounts/here
on_tmpfs() {
  unshare -m sh -c 'mount -t tmpfs tmpfs mounts/mnt && printf "there\n" >mounts/mnt/f &&
    "$@" >&2; head -c 1 mounts/mnt/f' sh "$@"
}
if on_tmpfs true >/dev/null 2>&1; then
  check 0 "^mirdcng: passed over 'mounts/mnt': it is on another file system$" <(printf t) -- \
    on_tmpfs "$tool" encrypt -i -r -x -v mounts
  [ "$(head -c 1 mounts/here | od -An -tx1)" = " dd" ] || fail "encrypt -i -r -x left mounts/here"
  [ "$(on_tmpfs "$tool" encrypt -i -r mounts 2>/dev/null | od -An -tx1)" = " dd" ] ||
    fail "encrypt -i -r without -x did not walk into a mount"
else
  echo "skipped: no mount namespace for a tmpfs here (-x)"
fi
# A file that cannot be renamed over (a mount point: EBUSY) is handed back by
# its worker's batch untouched and written in place alone, synced, which -v
# says; the others of the batch are committed. (Here the file bind-mounted
# over mounted/m is sealed.)
mkdir mounted && printf 'one\n' >mounted/a && printf 'under\n' >mounted/m && printf 'bound\n' >bound
if unshare -m sh -c 'mount --bind bound mounted/m' 2>/dev/null; then
  expect 0 "^mirdcng: encrypted 'mounted/m', written over in place and synced: it cannot be renamed over$" -- \
    unshare -m sh -c 'mount --bind bound mounted/m && exec "$0" -v encrypt -i -r mounted' "$tool"
  check 0 "" <(printf 'bound\n') -- "$tool" decrypt bound -
  check 0 "" <(printf 'one\n') -- "$tool" decrypt mounted/a -
  [ "$(ls -A mounted | tr '\n' ' ')" = "a m " ] && grep -qx under mounted/m ||
    fail "a batch with a busy file left mounted as: $(ls -A mounted)"
else
  echo "skipped: no mount namespace here for a busy file (a batch's file run alone)"
fi

# Durability, in the order of the system calls: a file's new content is made
# durable before its temporary is renamed over it (a sync of the temporary, or
# a syncfs begun after its last write), and every folder renamed in is synced
# (by itself, or by a syncfs begun) after its renames and before the command
# exits 0; for one file, and for
# trees of two folders, whose files batches commit together. The same check
# fails the trace with its syncs left out.
if strace -f -o /dev/null true 2>/dev/null; then
  # Reads `strace -f -y` lines in their order; names each rename of a
  # temporary not durable when it began, and each folder not synced after its
  # last rename and before the exit.
  cat >.run/order.awk <<'EOF'
function base(path) { sub(/.*\//, "", path); return path }
function fdpath(call) { return match(call, /\(-?[0-9]+<[^>]*>/) ? substr(call, RSTART + 1, RLENGTH - 2) : "" }
function ended(call, result, at,   name, path, n) {
  name = call; sub(/\(.*/, "", name)
  path = fdpath(call); sub(/^[0-9]+</, "", path)
  if (result !~ /^= 0/ && name != "write" && name != "pwrite64") return
  if (name == "write" || name == "pwrite64") { written[base(path)] = at }
  else if (name == "fsync" || name == "fdatasync") { synced[base(path)] = at; dirsync[path] = at }
  else if (name == "syncfs") { last_syncfs_begun = began[call]; last_syncfs_ended = at; n = ++syncfs; fs_begun[n] = began[call]; fs_ended[n] = at }
}
function durable(tmp, at,   n) {
  if ((tmp in synced) && synced[tmp] > written[tmp] && synced[tmp] < at) return 1
  for (n = 1; n <= syncfs; n++) if (fs_begun[n] > written[tmp] && fs_ended[n] < at) return 1
  return 0
}
{
  at = NR; pid = $1; line = $0; sub(/^[0-9]+ +/, "", line)
  if (line ~ /^<\.\.\. [a-z0-9_]+ resumed>/) { sub(/^<\.\.\. [a-z0-9_]+ resumed>[^=]*/, "", line); ended(pending[pid], line, at); next }
  unfinished = sub(/ *<unfinished \.\.\.>$/, "", line)
  if (line ~ /^renameat2?\(/ && match(line, /"[^"]*\.mirdcng-[a-z0-9]+\.tmp"/)) {
    tmp = substr(line, RSTART + 1, RLENGTH - 2)
    dir = fdpath(line); sub(/^[0-9]+</, "", dir)
    renames++
    if (!durable(tmp, at)) { print "renamed before its data was durable: " dir "/" tmp; bad++ }
    renamed[dir] = at
  }
  if (line ~ /^exit_group\(/) { exited = at; status = line; sub(/^exit_group\(/, "", status); sub(/\).*/, "", status) }
  call = line; sub(/ = .*/, "", call); began[call] = at
  if (unfinished) { pending[pid] = call; next }
  result = line; sub(/^[^=]*/, "", result)
  ended(call, result, at)
}
function carried(dir,   n) {
  if ((dir in dirsync) && dirsync[dir] > renamed[dir] && dirsync[dir] < exited) return 1
  for (n = 1; n <= syncfs; n++) if (fs_begun[n] > renamed[dir] && fs_ended[n] < exited) return 1
  return 0
}
END {
  for (dir in renamed) if (!carried(dir)) { print "folder not synced after its renames: " dir; bad++ }
  if (renames == 0) { print "no rename of a temporary traced"; bad++ }
  if (status != "0") { print "exited with " status; bad++ }
  exit bad > 0
}
EOF
  mkdir -p durable/a durable/b
  for i in $(seq 40); do
    printf 'file %s\n' "$i" >"durable/a/f$i" && printf 'other %s\n' "$i" >"durable/b/g$i"
  done
  for run in "encrypt -f notes.txt durable/one.EBS" "encrypt -i -r -j 2 durable" \
    "decrypt -i -r -j 2 durable" "encrypt -r -j 2 durable -o durable-out"; do
    # shellcheck disable=SC2086 # the words of the run
    # (LeakSanitizer cannot run under a tracer: leaks are the other runs' to find.)
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -y -e signal=none -o .run/trace \
      -e trace=write,pwrite64,fsync,fdatasync,syncfs,renameat,renameat2,rename,exit_group \
      "$tool" $run 2>.run/err
    if awk -f .run/order.awk .run/trace >.run/order; then
      passed=$((passed + 1))
    else
      fail "mirdcng $run, traced: $(cat .run/order .run/err)"
    fi
  done
  grep -v sync .run/trace | awk -f .run/order.awk >/dev/null &&
    fail "the order check passed a trace with no sync in it"
else
  echo "skipped: no strace here, or it may not trace (the order of syncs and renames)"
fi

# Two identical runs at once on one tree: a file the other run sealed first
# is skipped, never failed, and every file is sealed once.
mkdir busy
for i in $(seq 1 300); do printf '%s\n' "$i" >"busy/f$i"; done
cp -a busy busy-before
"$tool" encrypt -i -r -j 2 busy 2>.run/err1 &
"$tool" encrypt -i -r -j 2 busy 2>.run/err2
second=$?
wait $!
[ $? -eq 0 ] && [ "$second" -eq 0 ] && [ ! -s .run/err1 ] && [ ! -s .run/err2 ] ||
  fail "two runs at once on one tree: $(cat .run/err1 .run/err2)"
expect 0 "" -- "$tool" decrypt -i -r busy
diff -r busy busy-before >/dev/null || fail "two runs at once sealed a file twice"

# Temporaries that a killed run left (no run holds them open: they may hold
# plaintext) are never passed over in silence: a tree run names how many and
# where, and ends with 1; --remove-temporaries removes them, saying so, and
# the run goes on. One that a run is writing now (held open here) is passed
# over as before. Only names the command could have made, and only the
# user's own, are removed: a look-alike out of its alphabet is a file like
# any other, and another user's temporary is left to them.
mkdir -p stale/sub
printf 'plain\n' >stale/a
left=stale/sub/.a.mirdcng-0123456789abcdef.tmp
writing=stale/.b.mirdcng-fedcba9876543210.tmp
printf 'left plaintext\n' >"$left"
coproc live { exec 3>>"$writing"; echo ready; read -r _; }
live_pid=$live_PID live_in=${live[1]}  # bash forgets them once it ends
read -r _ <&"${live[0]}"
expect 1 "^mirdcng: found 1 temporary left by an interrupted run in 'stale/sub' .*; give --remove-temporaries to remove them$" -- \
  "$tool" encrypt -t k -i -r stale
expect 1 "^mirdcng: found 1 temporary left" -- "$tool" verify -t k -r stale
expect 0 "^mirdcng: removed '$left': a temporary left by an interrupted run$" -- \
  "$tool" verify -t k -r --remove-temporaries stale
[ ! -e "$left" ] && [ -e "$writing" ] || fail "--remove-temporaries removed $(ls -A stale stale/sub)"
alike=stale/.x.mirdcng-zzzzzzzzzzzzzzzz.tmp
printf 'notes\n' >"$alike" && rm stale/a
expect 1 "^mirdcng: did not verify '$alike': it is not an encrypted file" -- \
  "$tool" verify -t k -r --remove-temporaries stale
if $second_user; then
  theirs=stale/sub/.c.mirdcng-0123456789abcdef.tmp
  printf 'theirs\n' >"$theirs" && chown 65534 "$theirs"
  expect 1 "^mirdcng: found 1 temporary left .* they were left: they are another user's" -- \
    "$tool" verify -t k -r --remove-temporaries stale/sub
  [ -e "$theirs" ] && [ -e "$alike" ] || fail "--remove-temporaries removed $(ls -A stale stale/sub)"
fi
eval "exec $live_in>&-"
wait "$live_pid"

# A closed standard error is opened first, on the null device: no file that
# a worker opens takes its number, and no message lands inside one.
mkdir closed
for i in $(seq 60); do printf 'file %s\n' "$i" >"closed/f$i"; done
"$tool" encrypt -i -t other closed/f{1..20}
"$tool" encrypt -i -r -t T closed
expect 5 "" -- sh -c 'exec "$@" 2>&-' sh "$tool" decrypt -i -r -j 2 -t T closed
expect 0 "" -- sh -c 'exec "$@" 2>&-' sh "$tool" -v encrypt -i -r -j 2 -t T closed
grep -rq mirdcng closed && fail "a message went into a file while standard error was closed"

# Where the folder takes no new file but the file may be written, it is
# refused, the option that asks for it named, and on --in-place-write written
# over in place and synced before the command exits 0. A write stopped part
# way (here the file-size limit, SIGXFSZ ignored) puts it back byte for byte;
# a signal waits until it is whole-new or put back, and never leaves it
# empty (sent with the command held after its write, its cut and its sync).
# As root, as nobody, in a folder of root's; otherwise in a folder of our own
# without write permission.
mkdir fixed
head -c $((32 << 20)) interrupted.EBS >fixed/big
chmod 666 fixed/big
chmod 555 fixed
cp fixed/big big-before
if [ "$(id -u)" -eq 0 ] && [ ${#as_user[@]} -eq 0 ]; then
  echo "skipped: no user here for whom a folder takes no new file"
else
  expect 1 "^mirdcng: cannot write 'fixed/big' whole: its folder takes no new file \(Permission denied\); --in-place-write writes over it in place" -- \
    "${as_user[@]}" "$tool" encrypt -i -t T fixed/big
  expect 1 "^mirdcng: cannot write 'fixed/big' whole: its folder takes no new file" -- \
    "${as_user[@]}" "$tool" decrypt -f -t s3cret out fixed/big
  cmp -s fixed/big big-before || fail "a refused in-place write changed fixed/big"
  expect 1 "^mirdcng: cannot write 'fixed/big': File too large$" -- "${as_user[@]}" \
    bash -c 'trap "" XFSZ; ulimit -f 1024; exec "$0" encrypt -i --in-place-write -t T fixed/big' "$tool"
  cmp -s fixed/big big-before || fail "a write stopped by the size limit left fixed/big changed"
  for call in write ftruncate fsync; do
    $traces || { echo "skipped: no strace here to hold the in-place write" && break; }
    set -m
    stop_at "$call" 1 fixed/big "${as_user[@]}" "$tool" encrypt -i --in-place-write -t T fixed/big
    kill -INT "$stopped"
    resume
    set +m
    # What is left after the write ends with it (a run that ends first, its
    # file whole, exits 0).
    [ "$status" -eq 130 ] || [ "$status" -eq 0 ] && [ -s fixed/big ] ||
      fail "SIGINT after the in-place $call: status $status, $(wc -c <fixed/big) bytes left"
    "${as_user[@]}" "$tool" decrypt -i --in-place-write -t T fixed/big &&
      cmp -s fixed/big big-before || fail "SIGINT after the in-place $call left other content"
    cp big-before fixed/big
  done
  # The last cut is followed by a sync, which comes before the exit.
  if $traces; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -y -o .run/synced \
      -e trace=ftruncate,fsync,fdatasync,exit_group "${as_user[@]}" "$tool" encrypt -v -i --in-place-write -t T fixed/big 2>.run/err
    awk '/^[0-9]+ +ftruncate\(.*fixed\/big>/ { cut = NR }
         /^[0-9]+ +f(data)?sync\(.*fixed\/big>/ && cut && NR > cut { synced = NR }
         /exit_group\(0\)/ { exited = NR }
         END { exit !(cut && synced && exited > synced) }' .run/synced &&
      grep -qx "mirdcng: encrypted 'fixed/big', written over in place and synced: its folder takes no new file" .run/err ||
      fail "the in-place write was not synced before the exit: $(cat .run/synced .run/err)"
  fi
fi
chmod 755 fixed

# A replaced file's extended attributes and ACL are carried to its result as
# its mode is (in place, and over a destination replaced with --force); one
# the system will not let the command set (a file capability, as nobody) is
# said, naming it. Where the test folder's file system keeps no user
# attributes, a folder beside the command is used.
attrs=$work/attrs
mkdir "$attrs" && : >"$attrs/probe"
if command -v setfattr >/dev/null && command -v setfacl >/dev/null &&
  ! setfattr -n user.probe -v 1 "$attrs/probe" 2>/dev/null; then
  attrs=$(mktemp -d "$(dirname "$tool")/attrs.XXXXXX")
  trap 'rm -rf "$work" "$attrs"' EXIT
  : >"$attrs/probe"
fi
if ! command -v setfattr >/dev/null || ! command -v setfacl >/dev/null; then
  echo "skipped: no setfattr or setfacl here (extended attributes; Debian's attr and acl)"
elif ! setfattr -n user.probe -v 1 "$attrs/probe" 2>/dev/null ||
  ! setfacl -m u:65534:r "$attrs/probe" 2>/dev/null; then
  echo "skipped: no file system here keeps user attributes and ACLs"
else
  printf 'labelled\n' >"$attrs/doc" && cp "$attrs/doc" "$attrs/over"
  for file in doc over; do
    setfattr -n user.note -v kept "$attrs/$file" && setfacl -m u:65534:r "$attrs/$file"
  done
  "$tool" encrypt -i -t T "$attrs/doc" && "$tool" decrypt -f -t T "$attrs/doc" "$attrs/over" ||
    fail "the files with attributes were not written"
  for file in doc over; do
    [ "$(getfattr --absolute-names --only-values -n user.note "$attrs/$file")" = kept ] &&
      getfacl -cpn "$attrs/$file" | grep -qx 'user:65534:r--' ||
      fail "$file lost its attributes: $(getfattr --absolute-names -d "$attrs/$file")"
  done
  if [ ${#as_user[@]} -gt 0 ]; then
    chmod o+x "$attrs" && mkdir "$attrs/theirs" && chown 65534:65534 "$attrs/theirs"
    cp "$attrs/doc" "$attrs/theirs/capable" && chown 65534:65534 "$attrs/theirs/capable"
    setfattr -n security.capability -v 0x0100000200040000000000000000000000000000 \
      "$attrs/theirs/capable"
    expect 0 "^mirdcng: '.*/capable' did not keep the extended attribute 'security.capability' of the file it replaced: Operation not permitted$" -- \
      "${as_user[@]}" "$tool" decrypt -i -t T "$attrs/theirs/capable"
  fi
  # A new file is never readable by more than its source: its ACL goes with
  # it (SRC DST and -o alike, whatever the umask), and where the file system
  # keeps none (ramfs), the group gets no more than the ACL's group entry,
  # which is said.
  mkdir "$attrs/private" && (umask 077 && printf 'private\n' >"$attrs/private/doc")
  setfacl -m u:65534:r "$attrs/private/doc" && "$tool" encrypt -i -t T "$attrs/private/doc"
  (umask 022 && "$tool" decrypt -t T "$attrs/private/doc" "$attrs/doc.plain" &&
    "$tool" decrypt -t T -r "$attrs/private" -o "$attrs/plain-out") ||
    fail "the files with an ACL were not decrypted"
  for plain in doc.plain plain-out/doc; do
    [ "$(getfacl -cpn "$attrs/$plain" | grep -E '^(user:65534|group::|mask::)' | tr '\n' ' ')" = \
      "user:65534:r-- group::--- mask::r-- " ] ||
      fail "$plain is readable by more than its source: $(getfacl -cpn "$attrs/$plain")"
  done
  # Nor does a folder's default ACL add a reader its source did not have.
  mkdir "$attrs/defaults" && setfacl -d -m u:65534:rx "$attrs/defaults"
  (umask 027 && mkdir "$attrs/bares" && printf 'plain\n' >"$attrs/bares/bare") &&
    "$tool" encrypt -t T "$attrs/bares/bare" "$attrs/defaults/bare" &&
    "$tool" encrypt -t T -r "$attrs/bares" -o "$attrs/defaults/out" ||
    fail "the files without an ACL were not written"
  for sealed in bare out/bare; do
    ! getfacl -cpn "$attrs/defaults/$sealed" | grep -q '^user:65534' ||
      fail "$sealed took its folder's default ACL: $(getfacl -cpn "$attrs/defaults/$sealed")"
  done
  # A result takes its source's group, and where it cannot (another user's
  # group), its group reads no more than others, which is said. Only root
  # may give the files groups of its choosing (a package build's user may not).
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: not root (a source of another group than its folder's)"
  else
    mkdir -m 2775 "$attrs/setgid" && chgrp 65534 "$attrs/setgid"
    printf 'grouped\n' >"$attrs/grouped" && chgrp 4242 "$attrs/grouped" &&
      chmod 640 "$attrs/grouped" &&
      (umask 022 && "$tool" encrypt -t T "$attrs/grouped" "$attrs/setgid/g") &&
      [ "$(stat -c '%g %a' "$attrs/setgid/g")" = "4242 640" ] ||
      fail "the result is not of its source's group and bits: $(stat -c '%g %a' "$attrs/setgid/g")"
  fi
  if [ ${#as_user[@]} -gt 0 ]; then
    setfacl -m u:65534:r "$attrs/grouped" && mkdir "$attrs/mine" && chown 65534 "$attrs/mine"
    expect 0 "^mirdcng: '.*/mine/g' did not take its source's group \(Operation not permitted\): its group may not read it, as others may not$" -- \
      "${as_user[@]}" "$tool" encrypt -t T "$attrs/grouped" "$attrs/mine/g"
    getfacl -cpn "$attrs/mine/g" | grep -qx 'group::---' ||
      fail "another group reads the result: $(getfacl -cpn "$attrs/mine/g")"
  fi
  if unshare -m true 2>/dev/null; then
    # Where no ACL is kept, no one the ACL denied reads the result through
    # its bits: a user shut out of a file that all others may read.
    mkdir "$attrs/ram"
    printf 'open\n' >"$attrs/open" && chmod 644 "$attrs/open" &&
      setfacl -m u:65534:- "$attrs/open"
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare -m sh -c 'mount -t ramfs ramfs "$0" && umask 022 &&
      "$1" decrypt -t T "$2" "$0/plain" 2>"$3" && "$1" encrypt -t T "$4" "$0/open" 2>>"$3" &&
      stat -c %a "$0/plain" "$0/open"' \
      "$attrs/ram" "$tool" "$attrs/private/doc" "$work/.run/ram-err" "$attrs/open" >.run/ram-mode
    [ "$(cat .run/ram-mode | tr '\n' ' ')" = "600 600 " ] &&
      grep -q "^mirdcng: '.*/plain' did not take its source's ACL (Operation not supported): it has no ACL and mode 0600 (rw-------)" \
        .run/ram-err && grep -q "^mirdcng: '.*/open' did not take its source's ACL" .run/ram-err ||
      fail "where no ACL is kept: modes $(cat .run/ram-mode), $(cat .run/ram-err)"
  else
    echo "skipped: no mount namespace here (a file system that keeps no ACL)"
  fi
fi

# Names are shown with control bytes escaped, as the shell's $'...' quoting
# writes them, in messages and in inspect's text; inspect --json holds the
# name exactly.
name=$'esc\e[31mred\nline'
printf 'x\n' >"$name"
"$tool" inspect "$name" >.run/out
grep -qxF "file:               \$'esc\\x1b[31mred\\nline'" .run/out ||
  fail "inspect showed the name as: $(head -1 .run/out | od -c | head -2)"
"$tool" inspect --json "$name" >.run/out
grep -qxF '{"file":"esc\u001b[31mred\nline","size":2,"encrypted":false}' .run/out ||
  fail "inspect --json gave $(cat .run/out)"
expect 3 "^mirdcng: cannot open \\\$'esc\\\\x1b\[31mred\\\\nline-not'" -- "$tool" cat "$name-not"

# verify: whole containers that decrypt (with a tag: sealed with it), and
# nothing written anywhere; each failure named, the highest status kept.
ls -A >listing
expect 0 "" -- "$tool" verify out hosted.ebs
expect 0 "" -- "$tool" verify out -t s3cret
expect 5 "^mirdcng: 'out' was not sealed with the tag given$" -- "$tool" verify out -t wrong
expect 5 "damaged.*|was not sealed|2 of 3 files failed" -- \
  "$tool" verify -t s3cret damaged.EBS out hosted.ebs
# A name that cannot be walked counts among the files given.
expect 5 "^mirdcng: 2 of 3 files failed$" -- "$tool" verify -t s3cret out hosted.ebs missing
expect 1 "^mirdcng: did not verify 'notes.txt': it is not an encrypted file" -- \
  "$tool" verify notes.txt
expect 3 "^mirdcng: 'tree' is a folder; give -r to work on the files in it$" -- "$tool" verify tree
ls -A | cmp -s - listing || fail "verify wrote a file"

# The memory budget: a worker takes a file only while all of them hold less
# than the budget, each file counting its size and the room its block has
# for header, padding and tag (289 bytes). How many ran at once under the
# budget is the scheduler's to say on a busy machine; never more.
mkdir budget
for i in 1 2 3 4 5 6; do head -c 100000 numbers >"budget/f$i"; done
expect 0 "encrypted 6 of 6 files \(600000 bytes\); at most 1 at once, holding 100289 bytes$" -- \
  "$tool" encrypt -v -i -r -j 4 --memory 150K budget
expect 0 "decrypted 6 of 6 files \(600204 bytes\); at most (1 at once, holding 100323|2 at once, holding 200646) bytes$" -- \
  "$tool" decrypt -v -i -r -j 4 --memory 250K budget

# The progress line, on request: files and bytes done, cleared at the end;
# on a terminal never as wide as it, so that it never wraps, cut between fields,
# keeping what moves: the files of many, the bytes of one. A terminal that
# reports no size (script's, until stty gives it one) is as wide as COLUMNS.
check 0 "^.mirdcng: [0-9]+/6 files, .* of 585.9 KiB" /dev/null -- \
  "$tool" encrypt -i -r --progress budget
if script -qec true /dev/null >/dev/null 2>&1; then
  script -qec "stty cols 24; $(printf '%q ' "$tool") decrypt -i -r --progress budget" /dev/null >.run/tty 2>&1
  tr '\r' '\n' <.run/tty | grep -q '^mirdcng: [0-9]/6 files' &&
    [ -z "$(tr '\r' '\n' <.run/tty | awk 'length > 23')" ] &&
    [ -z "$(tr '\r' '\n' <.run/tty | sed 's/ *$//' | grep -Ev '^(mirdcng: [0-6]/6 files)?$')" ] ||
    fail "the progress line on 24 columns: $(tr '\r' '\n' <.run/tty | od -c | head -5)"
  script -qec "stty cols 30; $(printf '%q ' "$tool") encrypt -i --progress budget/f1" /dev/null >.run/tty 2>&1
  tr '\r' '\n' <.run/tty | grep -q '^mirdcng: [0-9.]* [KMi]*B of 97.7 KiB' &&
    [ -z "$(tr '\r' '\n' <.run/tty | sed 's/ *$//' | grep -Ev '^(mirdcng: [0-9.]+ [KMi]*B of 97.7 KiB)?$')" ] ||
    fail "the progress line of one file on 30 columns: $(tr '\r' '\n' <.run/tty | od -c | head -5)"
  script -qec "stty cols 0 rows 0; COLUMNS=24 $(printf '%q ' "$tool") decrypt -i -r --progress budget" \
    /dev/null >.run/tty 2>&1
  tr '\r' '\n' <.run/tty | grep -q '^mirdcng: [0-9]/6 files' &&
    [ -z "$(tr '\r' '\n' <.run/tty | awk 'length > 23')" ] ||
    fail "the progress line on a terminal of no size, COLUMNS=24: $(tr '\r' '\n' <.run/tty | od -c | head -5)"
fi

# inspect --json, for scripts.
# Many files: cat writes each in turn; inspect describes each as it describes
# one (with -r, the files of folders too; a folder without it is told to give
# it), a blank line between, or writes one object per line.
mkdir -p listed/sub && cp out listed/a.EBS && cp notes.txt listed/b && cp short.EBS listed/sub/s
{ "$tool" inspect listed/a.EBS && echo && "$tool" inspect listed/b && echo &&
  "$tool" inspect listed/sub/s; } >.run/many
check 0 "" .run/many -- "$tool" inspect -r listed
"$tool" inspect -r --json listed notes.txt >.run/json && [ "$(wc -l <.run/json)" -eq 4 ] &&
  grep -qx '{"file":"listed/b","size":14,"encrypted":false}' .run/json || fail "inspect -r --json gave $(cat .run/json)"
check 3 "^mirdcng: 'listed' is a folder; give -r" <("$tool" inspect notes.txt) -- \
  "$tool" inspect listed notes.txt
expect 3 "^mirdcng: 'listed' is a folder; give -r" -- "$tool" inspect listed
# - is standard input, a file or a pipe, measured by its reading.
check 0 "" <("$tool" inspect --json out | sed 's/"file":"out"/"file":"-"/') -- \
  sh -c 'cat out | exec "$0" inspect --json -' "$tool"
# A plain file that begins with 0xDD is no sealed file to any command, and
# never passed over in silence: encrypt refuses it, naming both things it may
# be, alone, in a tree and under -o (the tree's other files sealed); verify
# finds it damaged, inspect says the framework serves it as it is, and cat
# writes it as it is. --seal-marked seals it as it is, and a sealed file
# still is not sealed again but by --seal-encrypted, for SRC DST alone; a
# whole layout that does not decrypt is told apart.
printf '\335 plain\n' >dd.txt
printf '\335%033d' 0 >ddwhole
mkdir -p marked && printf '\335 plain\n' >marked/dd && printf 'plain\n' >marked/p
cp dd.txt dd.kept
marked_dd="did not encrypt '[^']*dd[^']*': it begins with the byte 0xDD but is not a whole encrypted file: either an encrypted file cut short, or a plain file that the format cannot tell from one \(the framework serves it as it is\); give --seal-marked"
expect 1 "$marked_dd" -- "$tool" encrypt dd.txt dd.out
expect 1 "$marked_dd" -- "$tool" encrypt -i dd.txt
expect 1 "$marked_dd" -- "$tool" encrypt -r -o marked.out marked
expect 1 "does not decrypt: either a damaged encrypted file, or a plain file that the format cannot tell from one \(the framework refuses it\)" -- \
  "$tool" encrypt -q -i ddwhole
cmp -s dd.txt dd.kept && [ ! -e dd.out ] && [ ! -e marked.out/dd ] && [ -s marked.out/p ] ||
  fail "a refused 0xDD file was changed or written, or its neighbours were not"
expect 1 "^mirdcng: did not verify 'dd.txt': it is damaged" -- "$tool" verify dd.txt
says 0 '^framework: +serves it as it is$' -- "$tool" inspect dd.txt notes.txt
check 0 "" dd.txt -- "$tool" cat dd.txt
expect 0 "" -- "$tool" encrypt --seal-marked -r -i dd.txt ddwhole marked
check 0 "" dd.kept -- "$tool" cat dd.txt
printf '\335 plain\n' >.run/dd && check 0 "" .run/dd -- "$tool" cat marked/dd
printf '\335%033d' 0 >.run/ddwhole && check 0 "" .run/ddwhole -- "$tool" cat ddwhole
expect 0 "skipped 'dd.txt': already encrypted" -- "$tool" encrypt -v --seal-marked -i dd.txt
expect 1 "decrypts already; give --seal-encrypted \(SEAL_ENCRYPTED in mirdcng_seal\)" -- \
  "$tool" encrypt --seal-marked dd.txt dd.out
expect 0 "" -- "$tool" encrypt --seal-encrypted dd.txt dd.out
check 0 "" dd.txt -- "$tool" decrypt dd.out -
expect 2 "--seal-encrypted is for the form SRC DST" -- "$tool" encrypt -i --seal-encrypted dd.txt

# Choosing files as tar does: --exclude-vcs leaves a working copy's
# repository alone, --exclude leaves out a glob at any depth below the PATH
# (one with a slash, on the whole path walked too; -o makes the folders that
# hold nothing as cp -r does), and --files-from adds
# names, one a line or, with --null, any name at all, each keeping its path
# under -o (below the working folder or --relative-to, never outside it).
mkdir -p wc/.git/objects wc/.hg wc/src
printf 'ref\n' >wc/.git/HEAD && printf 'obj\n' >wc/.git/objects/ab && printf 'h\n' >wc/.hg/store
printf 'x.tmp\n' >wc/.gitignore && printf 'code\n' >wc/src/main.c && printf 't\n' >wc/src/x.tmp
cp -R wc wc.kept
expect 0 "" -- "$tool" encrypt -i -r --exclude-vcs --exclude='*.tmp' wc
diff -r wc/.git wc.kept/.git >/dev/null && diff -r wc/.hg wc.kept/.hg >/dev/null &&
  cmp -s wc/.gitignore wc.kept/.gitignore && cmp -s wc/src/x.tmp wc.kept/src/x.tmp ||
  fail "an excluded file was sealed"
expect 0 "" -- "$tool" verify wc/src/main.c
expect 1 "'wc/.git/HEAD'" -- "$tool" verify -r wc
expect 0 "" -- "$tool" verify -r --exclude-vcs --exclude x.tmp wc
mkdir -p wc/void/inner
expect 0 "" -- "$tool" decrypt -r -o wc.out --exclude wc/src/x.tmp wc
[ -e wc.out/src/main.c ] && [ ! -e wc.out/src/x.tmp ] && [ -d wc.out/void/inner ] ||
  fail "--exclude wc/src/x.tmp left it in, or -r -o left out an empty folder"
mkdir -p named
printf 'n\n' >"named/two
lines" && printf 's\n' >"named/ spaced" && printf 'o\n' >named/other && printf 'l\n' >named/listed
expect 0 "" -- sh -c 'printf "named/two\nlines\0named/ spaced\0" | "$0" encrypt -i --null -T -' "$tool"
expect 0 "" -- "$tool" verify "named/two
lines" "named/ spaced"
printf 'named/listed\n\n' >names.txt
expect 0 "" -- "$tool" encrypt -o named.out --files-from names.txt
expect 0 "" -- "$tool" verify named.out/named/listed
mkdir -p deep/a/x deep/b/x && printf 'a\n' >deep/a/x/n.txt && printf 'b\n' >deep/b/x/n.txt
expect 0 "" -- sh -c 'printf "deep/a/x/n.txt\0./deep/b/x/n.txt\0" | "$0" encrypt -T - --null -o kept' "$tool"
expect 0 "" -- "$tool" verify kept/deep/a/x/n.txt kept/deep/b/x/n.txt
expect 0 "" -- sh -c 'printf "a/x/n.txt\nb\n" | "$0" decrypt -r -T - --relative-to kept/deep -o kept.out' "$tool"
cmp -s deep/a/x/n.txt kept.out/a/x/n.txt && cmp -s deep/b/x/n.txt kept.out/b/x/n.txt ||
  fail "a list's names did not keep their paths below --relative-to"
expect 1 "'../n' is left out: it leads outside 'deep'" -- \
  sh -c 'echo ../n | "$0" encrypt -T - --relative-to deep -o kept' "$tool"
# A leading '/' is dropped, as tar drops it, and said once (not under -q); a
# name that leads outside through a link is refused, in every form.
expect 0 "^mirdcng: removing the leading '/' from the listed names: they are read below 'named.out'$" -- \
  sh -c 'printf "/named/listed\n//named/listed\n" | "$0" verify -T - --relative-to named.out' "$tool"
expect 0 "" -- sh -c 'echo /named/listed | "$0" verify -q -T - --relative-to named.out' "$tool"
# A listed name that is itself a link is the file listed, followed as a PATH
# given is: a build sandbox lists its inputs so.
ln -s / named/root
ln -s "$PWD/named/listed" deep/link
expect 1 "^mirdcng: 'named/root/x' is left out: it leads outside the working folder" -- \
  sh -c 'echo named/root/x | "$0" verify -T -' "$tool"
expect 1 "'root/x' is left out: it leads outside 'named'" -- \
  sh -c 'echo root/x | "$0" encrypt -T - --relative-to named -o linked' "$tool"
expect 0 "" -- sh -c 'echo link | "$0" encrypt -q -T - --relative-to deep -o linked' "$tool"
expect 0 "" -- "$tool" verify linked/link
rm named/root deep/link
[ ! -e named.out/other ] && cmp -s named/other <(printf 'o\n') || fail "a file not listed was sealed"
expect 2 "--null is for the names of --files-from" -- "$tool" encrypt -i --null named
expect 2 "--relative-to is for the names of --files-from" -- "$tool" verify --relative-to . named
expect 2 "^mirdcng: the list from standard input holds a NUL byte; give --null" -- \
  sh -c 'printf "named/listed\0named/other\0" | "$0" encrypt -T - -o named.nul' "$tool"
[ ! -e named.nul ] || fail "a list of NUL-ended names read as lines wrote $(ls named.nul)"
# The command's own outputs are never its inputs: its standard output and
# error, where they are files in the tree, are passed over with a word, and
# every later message still reaches them.
mkdir outputs && printf 'x\n' >outputs/doc
(cd outputs && "$tool" encrypt -t k -i -r . >out.txt 2>err.txt)
[ "$(cat outputs/out.txt)" = "" ] &&
  grep -qx "mirdcng: passed over './out.txt': it is the command's standard output; not read" \
    outputs/err.txt && "$tool" verify -t k outputs/doc ||
  fail "the command's own outputs were taken as inputs: $(cat outputs/err.txt)"
expect 1 "^mirdcng: passed over 'outputs/doc': it is the command's standard output; not read$" -- \
  sh -c 'exec "$0" encrypt -t k outputs/doc outputs/doc.y >>outputs/doc' "$tool"
[ ! -e outputs/doc.y ] || fail "SRC that is the command's standard output was sealed"
# A tag file among the files is the key, not a file to seal: passed over.
cp tag.txt named/tag.txt
expect 0 "^mirdcng: passed over 'named/tag.txt': it is the tag file; not read$" -- \
  "$tool" encrypt -v -r -o named.tagged --tag-file named/tag.txt named
cmp -s named/tag.txt tag.txt && [ ! -e named.tagged/tag.txt ] || fail "the tag file was sealed"
expect 2 "cannot both read standard input" -- "$tool" verify -T - --tag-file -
expect 2 "choose files for -i or -o DIR" -- "$tool" encrypt --exclude-vcs notes.txt n.out
expect 3 "cannot open 'no-list'" -- "$tool" verify -T no-list

# encrypt --reproducible: a pipe (spooled, or held where it cannot be) gives
# what the file gives (a spool that takes no more says so), and the IV of a file of many chunks is the one the
# recipe in docs/assets.md derives with openssl alone. Without the option, two seals
# differ.
cat numbers numbers numbers numbers >numbers.4
"$tool" encrypt --reproducible -t s3cret numbers.4 numbers.one || fail "a reproducible seal failed"
check 0 "" numbers.one -- sh -c 'cat numbers.4 | exec "$0" encrypt --reproducible -t s3cret - -' "$tool"
check 0 "" numbers.one -- sh -c \
  'cat numbers.4 | TMPDIR=/nonexistent exec "$0" encrypt --reproducible -t s3cret - -' "$tool"
expect 1 "cannot copy standard input into a temporary file to read it again: File too large" \
  -- bash -c 'trap "" XFSZ; ulimit -f 100; cat numbers.4 | exec "$0" encrypt --reproducible - -' \
  "$tool"
"$tool" encrypt --reproducible -t s3cret numbers.4 numbers.two && cmp -s numbers.one numbers.two &&
  "$tool" encrypt --force -t s3cret numbers.4 numbers.two && ! cmp -s numbers.one numbers.two ||
  fail "two reproducible seals differ, or one without the option is the same"
derived_iv() {  # FILE TAG: the IV as docs/assets.md derives it
  local key
  key=$(printf 'mirdcng repro-iv' |
    openssl enc -aes-128-ecb -nopad -K 3a915ec40f72b82de64719a38c55d06b | od -An -tx1 | tr -d ' \n')
  { printf "\\$(printf %03o "${#2}")"; cat "$1"; printf %s "$2"; } |
    openssl mac -cipher AES-128-GCM -macopt "hexkey:$key" \
      -macopt hexiv:6d697264636e672d676d6163 -binary GMAC |
    openssl enc -aes-128-ecb -nopad -K "$key" | od -An -tx1 | tr -d ' \n'
}
[ "$(od -An -tx1 -j2 -N16 numbers.one | tr -d ' \n')" = "$(derived_iv numbers.4 s3cret)" ] ||
  fail "the reproducible IV is not the one docs/assets.md derives"

# As Bazel runs it (bazel/seal.bzl): a command line in a file, one argument
# a line; and a persistent worker, which answers each request on standard
# input with the command's exit status and what it wrote, goes on after a
# request that fails, and reads no byte of the requests for a "-" of theirs
# (the null device). Its seals are the command line's, byte for byte.
printf 'encrypt\n--reproducible\n-t\ns3cret\n--\nnumbers.4\nnumbers.args\n' >seal.args
expect 0 "" -- "$tool" @seal.args
expect 2 "^mirdcng: cannot read the argument file 'none.args': No such file or directory$" -- \
  "$tool" @none.args
# varint N: N as protocol buffers write a length or a number.
varint() {
  local n=$1
  while [ "$n" -ge 128 ]; do
    printf "\\x$(printf %02x $(((n & 127) | 128)))"
    n=$((n >> 7))
  done
  printf "\\x$(printf %02x "$n")"
}
# delimited FILE WORDS...: appends to FILE a message of these fields, each
# a number and a value (a string's field when it holds more than digits),
# its length first.
delimited() {
  local into=$1 number value
  shift
  : >.run/message
  while [ $# -gt 0 ]; do
    number=$1 value=$2
    shift 2
    if [[ $value =~ ^[0-9]+$ ]]; then
      { varint $((number << 3)) && varint "$value"; } >>.run/message
    else
      { varint $((number << 3 | 2)) && varint ${#value} && printf %s "$value"; } >>.run/message
    fi
  done
  varint "$(wc -c <.run/message)" >>"$into"
  cat .run/message >>"$into"
}
printf 'level one\n' >level.one
"$tool" encrypt -t s3cret level.one level.sealed || fail "sealing level.one failed"
rm -f .run/requests .run/expected
delimited .run/requests 1 encrypt 1 --reproducible 1 -t 1 s3cret 1 -- 1 numbers.4 1 numbers.worker
delimited .run/expected
delimited .run/requests 1 encrypt 1 -- 1 missing.txt 1 x.out 3 9
delimited .run/expected 1 3 2 $'mirdcng: cannot open \'missing.txt\': No such file or directory\n' 3 9
delimited .run/requests 1 decrypt 1 -t 1 s3cret 1 level.sealed 1 -
delimited .run/expected 2 $'level one\n'
# More than a buffer of requests after the one that reads "-", which would
# read what the worker had not yet were standard input the requests' file.
delimited .run/requests 1 encrypt 1 --tag-file 1 - 1 level.one 1 untagged.out
delimited .run/expected
delimited .run/requests 1 decrypt 1 -t 1 "$(printf 'x%.0s' {1..5000})" 1 level.sealed 1 -
delimited .run/expected 1 2 2 $'mirdcng: the tag is longer than 255 bytes\n'
delimited .run/requests 1 cat 1 level.one
delimited .run/expected 2 $'level one\n'
check 0 "" .run/expected -- "$tool" --persistent_worker <.run/requests
cmp -s numbers.one numbers.args && cmp -s numbers.one numbers.worker ||
  fail "a seal from an argument file or a worker differs from the command line's"
check 0 "" level.one -- "$tool" decrypt untagged.out -
rm numbers.args numbers.worker seal.args level.* untagged.out
rm numbers.one numbers.two numbers.4

# git's filters alone: clean seals reproducibly and passes a container as it
# is; smudge unseals with the tag, and passes as they are (with a warning
# where the clone expects otherwise) a container with no tag or another, and
# a blob that is not sealed; a tag file that does not exist is no tag. The
# guard's check reads git cat-file's batch, naming each blob.
printf 'level data\n' >asset
check 0 "" asset -- sh -c '"$0" git clean -t T asset <asset | "$0" git smudge -t T asset' "$tool"
"$tool" git clean -t T asset <asset >asset.sealed && "$tool" encrypt --reproducible -t T asset asset.repro &&
  cmp -s asset.sealed asset.repro || fail "git clean does not seal as encrypt --reproducible does"
check 0 "" asset.sealed -- sh -c '"$0" git clean --tag-file no-such-tag asset <asset.sealed' "$tool"
check 0 "" asset.sealed -- sh -c '"$0" git clean -t T asset <asset.sealed' "$tool"
check 0 "^mirdcng: 'asset' is not sealed, and this clone has no tag to seal it with" asset -- \
  sh -c '"$0" git clean --tag-file no-such-tag asset <asset' "$tool"
check 0 "" asset.sealed -- sh -c '"$0" git smudge --tag-file no-such-tag asset <asset.sealed' "$tool"
# So is one that cannot be read, with a warning: here one of mode 000, to
# nobody (a folder, in the clone of "three" below).
if $second_user; then
  printf 'T\n' >tag.locked && chmod 000 tag.locked
  check 0 "^mirdcng: cannot read the tag file 'tag.locked': Permission denied; " asset -- \
    sh -c 'exec setpriv --reuid=65534 --regid=65534 --clear-groups "$0" git clean \
      --tag-file tag.locked asset <asset' "$tool"
else
  echo "skipped: not root, or no second user (a tag file of mode 000 that cannot be read)"
fi
check 0 "^mirdcng: 'asset' was sealed with another tag: checked out sealed$" asset.sealed -- \
  sh -c '"$0" git smudge -t other asset <asset.sealed' "$tool"
check 0 "^mirdcng: 'asset' is not sealed in the repository: checked out as it is$" asset -- \
  sh -c '"$0" git smudge -t T asset <asset' "$tool"
check 0 "" /dev/null -- sh -c '"$0" git smudge -t T asset </dev/null' "$tool"
{ printf '%s blob %s\n' 1111 "$(wc -c <asset)" && cat asset && echo &&
  printf '%s blob %s\n' 2222 "$(wc -c <asset.sealed)" && cat asset.sealed && echo &&
  printf ':gone missing\n'; } >batch
expect 3 "^mirdcng: 'plain' is not sealed \(blob 1111\)$" -- sh -c '"$0" git check plain sealed gone <batch' "$tool"
check 0 "" <(echo 1111) -- sh -c 'head -n3 batch | "$0" git check --ids' "$tool"
expect 1 "is not what git cat-file --batch writes" -- sh -c 'echo nonsense | "$0" git check' "$tool"
says 0 "^#!/usr/bin/env bash" -- "$tool" git hook pre-receive
expect 2 "git hook writes pre-commit or pre-receive" -- "$tool" git hook post-commit

# git, as docs/git.md has it, its commands run as written, by four people
# around a shared repository. One seals assets through the filter
# (containers stored; an unchanged file stays unchanged after a new clean,
# where a random IV would show it modified; a textconv driver shows a
# plaintext change); a second clones with the tag and ends with plaintext
# and a clean status; a third has the filter and the guard but no tag; a
# fourth has the guard alone. The guard refuses a plaintext in a commit; one
# pushed past it (--no-verify) takes no file out of any tree, and every
# clone still runs status and pull; it is sealed again, the shared
# repository's guard refuses the next (in a commit, under a .gitattributes
# changed, in a tree, a blob or a tag), and git filter-repo takes it out of
# the history.
recipe() {  # HEADING: the shell lines of docs/git.md's section HEADING
  awk -v head="## $1" '$0 == head {on = 1; next} /^## / {on = 0}
    on && /^```/ {code = !code; next} on && code' "$docs/git.md"
}
person() {  # NAME: a home of its own, and a folder to work in
  export HOME="$work/homes/$1"
  mkdir -p "$HOME/work" && cd "$HOME/work" && git config --global user.name "$1" &&
    git config --global user.email "$1@example.com" &&
    git config --global url."$work/shared.git".insteadOf https://git.example.com/game.git
}
stored_sealed() {  # BLOB: git holds it as a container
  [ "$(git cat-file blob "$1" | head -c1 | od -An -tx1)" = " dd" ]
}
if ! command -v git >/dev/null; then
  echo "skipped: the git recipes, for want of git"
else
  mkdir bin && ln -s "$tool" bin/mirdcng
  (
    export PATH="$work/bin:$PATH" GIT_CONFIG_NOSYSTEM=1 && unset MIRDCNG_TAG
    git init -q --bare -b main shared.git || exit 1
    person one && git clone -q https://git.example.com/game.git game 2>/dev/null && cd game &&
      mkdir -p assets/sub && printf 'first line\n' >assets/notes && printf 'deep\n' >assets/sub/deep &&
      bash -ec "$(recipe 'Keep the tag outside the repository')" &&
      bash -ec "$(recipe 'Set the filter')" && bash -ec "$(recipe 'Install the guard')" &&
      bash -ec "$(recipe 'Seal the assets')" && git push -q -u origin main || exit 1
    stored_sealed HEAD:assets/notes &&
      [ "$(git cat-file blob HEAD:assets/notes | mirdcng decrypt -t 'the team tag' - -)" = \
        "first line" ] || echo "FAIL: the filter does not store assets/notes as a container"
    touch -d '+1 minute' assets/notes && [ -z "$(git status --porcelain)" ] ||
      echo "FAIL: git status shows an unchanged file under the filter as modified"
    random='mirdcng encrypt --tag-file ~/.config/mirdcng/tag - -'
    touch -d '+2 minutes' assets/notes &&
      [ -n "$(git -c filter.mirdcng.clean="$random" status --porcelain)" ] ||
      echo "FAIL: git did not clean assets/notes again"
    rm assets/notes && git checkout -q assets/notes && [ "$(cat assets/notes)" = "first line" ] ||
      echo "FAIL: the smudge filter does not check out the plaintext"
    bash -ec "$(recipe 'Diffs of sealed files')" && printf 'first line\n' >notes &&
      mirdcng encrypt notes sealed.EBS && git add . && git commit -qm diff &&
      printf 'second line\n' >notes && mirdcng encrypt -f notes sealed.EBS && rm notes &&
      git diff sealed.EBS >"$work/.run/diff" && grep -qx -- '-first line' "$work/.run/diff" &&
      grep -qx -- '+second line' "$work/.run/diff" && git checkout -q sealed.EBS notes &&
      git push -q ||
      echo "FAIL: git diff does not show the plaintext change through mirdcng cat"
    # An empty tag file is no tag: nothing is sealed, and the guard refuses
    # the plaintext that git takes.
    cp ~/.config/mirdcng/tag tag.kept && : >~/.config/mirdcng/tag && echo new >assets/notes
    git add assets/notes 2>"$work/.run/git.err" && grep -q "no tag to seal it" "$work/.run/git.err" &&
      ! git commit -qm new 2>"$work/.run/git.err" &&
      grep -q "^mirdcng: 'assets/notes' is not sealed (blob" "$work/.run/git.err" &&
      grep -q "the commit is refused" "$work/.run/git.err" ||
      echo "FAIL: a plaintext staged with an empty tag file was committed"
    mv tag.kept ~/.config/mirdcng/tag && git restore --staged assets/notes && git checkout -q assets/notes
    # Two: a fresh clone with the tag, containers until checked out again.
    person two && bash -ec "$(recipe 'Keep the tag outside the repository')" &&
      bash -ec "$(recipe 'A fresh clone' | head -n1)" && cd game &&
      bash -ec "$(recipe 'Set the filter')" && bash -ec "$(recipe 'Install the guard')" &&
      [ -z "$(git status --porcelain)" ] && [ "$(head -c1 assets/notes | od -An -tx1)" = " dd" ] &&
      bash -ec "$(recipe 'A fresh clone' | tail -n+2)" >/dev/null &&
      [ "$(cat assets/notes assets/sub/deep)" = $'first line\ndeep' ] &&
      [ -z "$(git status --porcelain)" ] ||
      echo "FAIL: a fresh clone does not end with plaintext and a clean status"
    # Three: the filter and the guard, no tag (a tag file that cannot be
    # read, a folder): containers, a clean status, a diff, and no commit of
    # a plaintext.
    person three && mkdir -p ~/.config/mirdcng/tag &&
      bash -ec "$(recipe 'A fresh clone' | head -n1)" && cd game &&
      bash -ec "$(recipe 'Set the filter')" && bash -ec "$(recipe 'Install the guard')" &&
      touch assets/notes && git status --porcelain >"$work/.run/status" 2>"$work/.run/git.err" &&
      [ ! -s "$work/.run/status" ] && grep -q "tag file .*: Is a directory" "$work/.run/git.err" &&
      rm assets/notes && git checkout -q assets/notes 2>/dev/null && stored_sealed :assets/notes &&
      cmp -s assets/notes <(git cat-file blob :assets/notes) && git diff --quiet 2>/dev/null &&
      [ "$(mirdcng cat assets/notes)" = "first line" ] && echo changed >assets/notes &&
      git add assets/notes 2>/dev/null && ! git commit -qm changed 2>/dev/null &&
      git restore --staged assets/notes && git checkout -q assets/notes ||
      echo "FAIL: a clone with the filter and no tag cannot work, or commits a plaintext"
    # Four: the guard alone refuses a plaintext over a container; past it,
    # the plaintext reaches the shared repository.
    person four && bash -ec "$(recipe 'A fresh clone' | head -n1)" && cd game &&
      bash -ec "$(recipe 'Install the guard')" && [ -z "$(git status --porcelain)" ] &&
      echo edit >assets/notes && ! git commit -qam edit 2>"$work/.run/git.err" &&
      grep -q "the commit is refused" "$work/.run/git.err" ||
      echo "FAIL: the guard let a plaintext be committed"
    git commit -qam edit --no-verify && git push -q && ! stored_sealed HEAD:assets/notes || exit 1
    # Every clone pulls it and keeps the file: as it is, with a warning; a
    # clone with the tag shows it modified (it would seal it).
    for who in one two three; do
      person "$who" && cd game && git pull -q 2>"$work/.run/pull" &&
        grep -q "'assets/notes' is not sealed in the repository" "$work/.run/pull" &&
        [ "$(cat assets/notes)" = edit ] && git status --porcelain >"$work/.run/status" ||
        echo "FAIL: $who cannot pull a plaintext, or lost its file"
      want=" M assets/notes" && [ "$who" = three ] && want=
      [ "$(cat "$work/.run/status")" = "$want" ] || echo "FAIL: $who's status: $(cat "$work/.run/status")"
    done
    # Sealed again by one: every clone pulls the container.
    person one && cd game &&
      bash -ec "$(recipe 'Seal again what was pushed as plaintext' | head -n2)" &&
      stored_sealed HEAD:assets/notes || echo "FAIL: the plaintext was not sealed again"
    for who in two three four; do
      pull='git pull -q' && [ "$who" = two ] &&
        pull=$(recipe 'Seal again what was pushed as plaintext' | tail -n1)
      person "$who" && cd game && bash -ec "$pull" 2>/dev/null && [ -z "$(git status --porcelain)" ] &&
        if [ "$who" = two ]; then [ "$(cat assets/notes)" = edit ]; else
          [ "$(head -c1 assets/notes | od -An -tx1)" = " dd" ]; fi ||
        echo "FAIL: $who does not check out the file sealed again"
    done
    # The shared repository's guard refuses a plaintext pushed past the
    # clone's, and takes what is sealed.
    (cd "$work/shared.git" && bash -ec "$(recipe 'The guard on the shared repository')") || exit 1
    person four && cd game && echo again >assets/notes && git commit -qam again --no-verify &&
      ! git push -q 2>"$work/.run/git.err" && grep -q "the push is refused" "$work/.run/git.err" &&
      git reset -q --hard origin/main && echo more >README && git add README &&
      git commit -qm readme && git push -q ||
      echo "FAIL: the shared repository's guard took a plaintext, or refused a clean push"
    # Nor a plaintext put back under the filter by .gitattributes alone (the
    # clone's guard refuses it too), or in a tree, a blob or a tag of one.
    printf 'assets/plain -filter\n' >>.gitattributes && echo plain >assets/plain && git add . &&
      git commit -qm off && git checkout -q HEAD~ -- .gitattributes &&
      ! git commit -qm on 2>"$work/.run/git.err" &&
      grep -q "^mirdcng: 'assets/plain' is not sealed" "$work/.run/git.err" &&
      git commit -qm on --no-verify && ! git push -q 2>"$work/.run/git.err" &&
      grep -q "commit $(git rev-parse HEAD) stores those files unsealed" "$work/.run/git.err" ||
      echo "FAIL: a plaintext put under the filter by .gitattributes alone was taken"
    git tag -a -m tree tree-tag 'HEAD^{tree}' && git tag -a -m blob blob-tag HEAD:assets/plain
    for pushed in 'HEAD^{tree}' "$(git rev-parse HEAD:assets/plain)" tree-tag blob-tag; do
      ! git push -q origin "$pushed:refs/tags/pushed" 2>"$work/.run/git.err" &&
        grep -q "the push is refused" "$work/.run/git.err" ||
        echo "FAIL: a ref to $pushed brought a plaintext"
    done
    git push -q origin 'origin/main^{tree}:refs/tags/tree' \
      "$(git rev-parse origin/main:assets/notes):refs/tags/blob" &&
      git push -q origin :refs/tags/tree :refs/tags/blob && git reset -q --hard origin/main ||
      echo "FAIL: the shared repository's guard refused a sealed tree or blob"
    if git filter-repo --version >/dev/null 2>&1; then
      person one && bash -ec "$(recipe 'Take the plaintext out of the history')" >/dev/null 2>&1 &&
        [ "$(wc -l <plaintext-blobs)" -eq 1 ] && cd "$work/shared.git" &&
        git rev-list --objects --all -- assets |
        git cat-file --batch='%(objectname) %(objecttype) %(objectsize) %(rest)' |
          mirdcng git check || echo "FAIL: git filter-repo left a plaintext in the history"
    else
      echo "skipped: taking the plaintext out of the history, for want of git filter-repo"
    fi
  ) >.run/git 2>&1 || echo "FAIL: setting up the git repositories" >>.run/git
  grep FAIL .run/git && failures=$((failures + 1)) || passed=$((passed + 1))
  grep "^skipped" .run/git
fi

# Every output asked for must reach standard output.
for command in "cat out" "cat notes.txt" "inspect out" "inspect --json out" \
  "decrypt out - -t s3cret" "help" "help cat" "--help" "--version"; do
  read -ra words <<<"$command"
  expect 1 "cannot write to standard output: No space left on device" -- \
    sh -c 'exec "$@" >/dev/full' sh "$tool" "${words[@]}"
done

# The command line.
printf 'dash\n' >-odd.EBS
expect 0 "" -- "$tool" encrypt -- -odd.EBS sealed.EBS
expect 2 "tag is longer than 255 bytes" -- "$tool" encrypt notes.txt long --tag "$(printf '%256s' x)"
printf '%256s' x >long.tag
expect 2 "tag is longer than 255 bytes" -- "$tool" encrypt notes.txt long --tag-file long.tag
expect 2 "no tag was given, and --require-tag asks for one" -- \
  env -u MIRDCNG_TAG "$tool" encrypt --require-tag -t '' notes.txt long
[ ! -e long ] || fail "a refused encryption created its destination"
: >empty.EBS
expect 1 "empty and no tag" -- "$tool" encrypt empty.EBS e.EBS
expect 0 "^mirdcng: copied 'empty.EBS' as it is into 'e.EBS'$" -- \
  "$tool" encrypt -v --copy-empty empty.EBS e.EBS
[ -f e.EBS ] && [ ! -s e.EBS ] || fail "--copy-empty did not copy the empty file as it is"
# Wrong command lines are told in the command's words, with where to read more
# and the command or option a mistyped one may have meant (what each form
# refuses, tools_logic_test).
while IFS='|' read -r pattern line; do
  read -ra words <<<"$line"
  expect 2 "$pattern" -- "$tool" "${words[@]}"
done <<'EOF'
^mirdcng: encrypt has no option '--bogus'; see mirdcng encrypt --help$|encrypt a b --bogus
^mirdcng: option --tag needs a value; see mirdcng encrypt --help$|encrypt a b --tag
cat has no option '--tag'; see mirdcng cat --help|cat out --tag x
^mirdcng: unexpected argument 'extra' with --version; see mirdcng --help$|--version extra
unknown command 'frobnicate'|frobnicate
unknown command 'nope'|help nope
^mirdcng: unknown command 'encrpyt' \(did you mean 'encrypt'\?\); see mirdcng --help$|encrpyt a b
^mirdcng: encrypt has no option '--tag-fil' \(did you mean '--tag-file'\?\); see|encrypt --tag-fil t a b
^mirdcng: unknown option '--verison' \(did you mean '--version'\?\); see mirdcng --help$|--verison
^mirdcng: unknown command 'vrfy' \(did you mean 'verify'\?\)|vrfy out
^mirdcng: encrypt has no option '-tag' \(did you mean '--tag'\?\); see|encrypt -tag x a b
^mirdcng: git hook writes pre-commit or pre-receive \(did you mean 'pre-commit'\?\)|git hook pre-comit
EOF
expect 2 "^mirdcng: unexpected argument 'with space 300.ogg'; see mirdcng help --help$" -- \
  "$tool" help cat "with space 300.ogg"
# An option the command does not have, a compressor's -9 included, is refused
# before anything is done; a path that begins with a dash follows "--".
cp notes.txt level.txt
expect 2 "^mirdcng: encrypt has no option '-9'; see mirdcng encrypt --help$" -- \
  "$tool" encrypt -9 -i level.txt
cmp -s level.txt notes.txt || fail "encrypt -9 -i changed the file it was given"
expect 2 "Usage: mirdcng" -- "$tool"
says 0 "naming rule" -- "$tool" --help
says 0 "^mirdcng [0-9]+\.[0-9]+\.[0-9]+$" -- "$tool" --version
expect 0 "^mirdcng: 'out' is whole and decrypts$" -- "$tool" -q verify -v out  # the last wins
expect 0 "" -- "$tool" -v verify -q out
says 0 "Usage: mirdcng encrypt \[OPTIONS\] \{SRC\|-\} \{DST\|-\}" -- "$tool" encrypt --help
says 0 "Usage: mirdcng cat \[OPTIONS\] \[FILE" -- "$tool" help cat
says 0 "Usage: mirdcng help \[COMMAND\]" -- "$tool" help help
says 0 "^Usage: mirdcng \[OPTIONS\] COMMAND" -- "$tool" help

# The manual page documents every command and every option the help lists.
for name in "" encrypt decrypt verify cat inspect git; do
  for word in $("$tool" $name --help | grep -oE -- '--[a-z]+|^  [a-z]+ ' | sort -u); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$word")" "$manual" || fail "the manual page lacks $word"
  done
done
# The bash completion offers commands, each command's own options, and files.
completes() {
  local want=$1
  shift
  local got
  got=$(bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _mirdcng
                 echo "${COMPREPLY[*]}"' "$completion" "$@")
  [ "$got" = "$want" ] || fail "completing '$*' gave '$got', not '$want'"
}
completes "encrypt" mirdcng en
completes "encrypt" mirdcng -v en
completes "--force --files-from" mirdcng decrypt --f
completes "--reproducible" mirdcng encrypt --rep
completes "" mirdcng decrypt --rep
completes "--exclude --exclude-vcs" mirdcng verify --exclude
completes "" mirdcng encrypt --exclude = ""
completes "folder" mirdcng encrypt -i --files-from = fo
completes "--tag --tag-file" mirdcng verify --ta
completes "--require-writer-check --verbose --quiet --help" mirdcng cat --
completes "numbers" mirdcng inspect num
completes "numbers" mirdcng encrypt -v num
completes "" mirdcng encrypt --tag ""
completes "folder" mirdcng encrypt -i x -o fo
completes "smudge" mirdcng git sm
completes "pre-commit pre-receive" mirdcng git hook pre
completes "--tag --tag-file" mirdcng git clean --ta

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
