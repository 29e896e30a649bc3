#!/usr/bin/env bash
# Files cross between the builds: what the Windows build's mirdcng writes, the
# Linux build's reads back, and the other way round, with and without tags,
# through decrypt (cng_77z) and through cat (create_cng77_pipe); and whole
# trees, sealed in place (-i -r) by one, verified and unsealed into a folder
# (-o) by the other, every path taken as named; names and tags beyond any
# legacy code page (accented, Japanese) in every form, a list of names
# (--files-from) included; paths beyond Windows' classic limit of 260
# characters (a file 410 characters deep, a tree twelve folders deep) in
# every form; the times and the read-only attribute a result
# takes of its source; streams (-), one end each; and a source that another
# Windows program holds open for writing, which the Windows build refuses.
#
#   interop_test.sh LINUX_MIRDCNG WINDOWS_MIRDCNG_EXE WRITER_EXE EMULATOR...
#
# The Windows programs run as EMULATOR... PROGRAM.exe ARGS.
set -uo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 LINUX_MIRDCNG WINDOWS_MIRDCNG_EXE WRITER_EXE EMULATOR..." >&2
  exit 2
fi
linux_tool=$1
windows_tool=$2
writer_tool=$3
shift 3
emulator=("$@")
if [ ! -x "$linux_tool" ]; then
  echo "FAIL: no Linux build of mirdcng at $linux_tool (build the dev preset first)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
checks=0

linux() { "$linux_tool" "$@"; }
windows() { "${emulator[@]}" "$windows_tool" "$@"; }

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run STATUS SIDE ARGS...: runs mirdcng on SIDE and checks its exit status.
run() {
  local want=$1 side=$2
  shift 2
  local output status
  output=$("$side" "$@" 2>&1)
  status=$?
  checks=$((checks + 1))
  if [ "$status" -ne "$want" ]; then
    fail "$side mirdcng $* -> status $status (want $want): $output"
    return 1
  fi
}

# cat_into OUTPUT SIDE FILE: SIDE's mirdcng cat writes FILE's content into OUTPUT.
cat_into() {
  local output=$1 side=$2 file=$3 status
  "$side" cat "$file" > "$output" 2> "$output.err"
  status=$?
  checks=$((checks + 1))
  if [ "$status" -ne 0 ]; then
    fail "$side mirdcng cat $file -> status $status: $(cat "$output.err")"
    return 1
  fi
}

# same EXPECTED ACTUAL WHAT: the two files hold the same bytes.
same() {
  checks=$((checks + 1))
  cmp -s "$1" "$2" || fail "$3: $2 differs from $1"
}

# Plaintexts: block edges, a tag alone, bytes that a text-mode stream on
# Windows would change (CR LF, a lone LF, ^Z), and a larger pseudo-random file.
: > empty.txt
printf 'x' > one.txt
printf '0123456789abcde' > fifteen.txt
printf '0123456789abcdef' > sixteen.txt
printf '0123456789abcdefg' > seventeen.txt
printf 'line\r\nline\nend\032 after ^Z\r\n' > newlines.txt
head -c 300000 /dev/zero |
  openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
    -iv 0f0e0d0c0b0a09080706050403020100 | head -c 300000 > random.bin
long_tag=$(printf 'T%.0s' $(seq 255))

cases=(
  # plaintext          tag
  "one.txt"            ""
  "fifteen.txt"        "t"
  "sixteen.txt"        ""
  "seventeen.txt"      "a tag with spaces"
  "newlines.txt"       "crlf"
  "random.bin"         "$long_tag"
  "empty.txt"          "tag alone"
)

for direction in "linux windows" "windows linux"; do
  read -r writer reader <<<"$direction"
  for ((i = 0; i < ${#cases[@]}; i += 2)); do
    plain=${cases[i]}
    tag=${cases[i + 1]}
    name="$writer-${plain%.*}"
    cp "$plain" "$name.EBS"
    run 0 "$writer" encrypt "$name.EBS" "$name.sealed.EBS" --tag "$tag" || continue
    run 0 "$reader" decrypt "$name.sealed.EBS" "$name.back.EBS" --tag "$tag" &&
      same "$plain" "$name.back.EBS" "$writer -> $reader decrypt, $plain"
    # The pipe needs no tag: the trailer is dropped by its length.
    cat_into "$name.cat" "$reader" "$name.sealed.EBS" &&
      same "$plain" "$name.cat" "$writer -> $reader cat, $plain"
  done
  # The tag check holds across the builds.
  run 5 "$reader" decrypt "$writer-fifteen.sealed.EBS" "$writer-wrong.EBS" --tag u
  run 5 "$reader" decrypt "$writer-seventeen.sealed.EBS" "$writer-wrong.EBS"
  [ ! -e "$writer-wrong.EBS" ] || fail "$reader created the destination of a refused decryption"
done

# Trees: a folder with a folder in it, sealed in place by one build, verified
# (without a tag, with the right one and with a wrong one) and unsealed into
# another folder by the other. Names stay as they are: no .ebs is appended.
for direction in "linux windows" "windows linux"; do
  read -r writer reader <<<"$direction"
  mkdir -p "tree-$writer/sub"
  cp one.txt fifteen.txt "tree-$writer/"
  cp newlines.txt random.bin "tree-$writer/sub/"
  run 0 "$writer" encrypt -i -r -t "tree tag" "tree-$writer" || continue
  run 0 "$writer" encrypt -i -r -t "tree tag" "tree-$writer"  # all skipped: sealed already
  run 0 "$reader" verify -r "tree-$writer"
  run 0 "$reader" verify -r -t "tree tag" "tree-$writer"
  run 5 "$reader" verify -r -t other "tree-$writer"
  run 1 "$reader" verify one.txt
  run 0 "$reader" decrypt -r -t "tree tag" "tree-$writer" -o "back-$writer" || continue
  for file in one.txt fifteen.txt sub/newlines.txt sub/random.bin; do
    same "${file#sub/}" "back-$writer/$file" "$writer -> $reader tree, $file"
  done
  checks=$((checks + 1))
  if [ -n "$(find "tree-$writer" "back-$writer" -name '*.ebs')" ]; then
    fail "$writer or $reader appended .ebs to a path"
  fi
done

# Names that no legacy code page holds whole, in UTF-8 on both sides: a single
# file (SRC, DST and a tag of such text), a tree sealed in place (-i -r) and
# one unsealed into a folder (-o) of such a name, by one build and read back
# by the other.
names=("café.txt" "データ.txt")
for direction in "linux windows" "windows linux"; do
  read -r writer reader <<<"$direction"
  top="名前-$writer"
  mkdir -p "$top/サブ"
  cp fifteen.txt "$top/${names[0]}"
  cp newlines.txt "$top/サブ/${names[1]}"
  run 0 "$writer" encrypt "$top/${names[0]}" "封-$writer.EBS" -t "clé 鍵" &&
    run 0 "$reader" decrypt "封-$writer.EBS" "戻-$writer.txt" -t "clé 鍵" &&
    same fifteen.txt "戻-$writer.txt" "$writer -> $reader single file of a Unicode name"
  run 0 "$writer" encrypt -i -r -t "clé 鍵" "$top" || continue
  run 0 "$reader" verify -r -t "clé 鍵" "$top"
  run 0 "$reader" decrypt -r -t "clé 鍵" "$top" -o "出力-$writer" || continue
  same fifteen.txt "出力-$writer/${names[0]}" "$writer -> $reader tree, ${names[0]}"
  same newlines.txt "出力-$writer/サブ/${names[1]}" "$writer -> $reader tree, サブ/${names[1]}"
  # The same names from a list (--files-from), UTF-8 text as either side
  # writes it, one a line.
  mkdir -p "一覧-$writer"
  cp one.txt "一覧-$writer/${names[0]}"
  cp fifteen.txt "一覧-$writer/${names[1]}"
  printf '%s\n' "一覧-$writer/${names[0]}" "一覧-$writer/${names[1]}" >"list-$writer.txt"
  run 0 "$writer" encrypt -i -T "list-$writer.txt" -t "clé 鍵" || continue
  run 0 "$reader" verify -t "clé 鍵" "一覧-$writer/${names[0]}" "一覧-$writer/${names[1]}"
  run 0 "$reader" decrypt --files-from "list-$writer.txt" -t "clé 鍵" -o "一覧戻-$writer" ||
    continue
  # A listed name keeps its folders below the output folder.
  same one.txt "一覧戻-$writer/一覧-$writer/${names[0]}" "$writer -> $reader listed ${names[0]}"
  same fifteen.txt "一覧戻-$writer/一覧-$writer/${names[1]}" \
    "$writer -> $reader listed ${names[1]}"
done
# A list as a Windows editor saves it (a byte-order mark first, CR LF line
# ends) names the same files to the Windows build.
printf '\357\273\277%s\r\n%s\r\n' "一覧-linux/${names[0]}" "一覧-linux/${names[1]}" >list-crlf.txt
run 0 windows verify -T list-crlf.txt -t "clé 鍵"

# Paths beyond Windows' classic limit (260 characters), as deep asset trees
# have them: twelve folders of 32 characters. A file 410 characters deep is
# sealed, verified and decrypted back by the Windows build, its path given
# relative with backslashes, absolute with a drive letter, and with slashes,
# "." and ".." (which the extended form \\?\ does not resolve itself); a
# refusal names it as given. A tree of such depth crosses between the builds:
# sealed into a folder (-o) by one, verified and unsealed in place (-i -r) by
# the other, and named in a list.
deep=deep
for i in $(seq -w 1 12); do deep="$deep/deep_asset_folder_name_number_$i"; done
mkdir -p "$deep" "$deep/../more"
cp random.bin "$deep/asset.bin"
cp newlines.txt "$deep/../more/asset.txt"
plain="$deep/asset.bin"  # 410 characters
back_slashed=${plain//\//\\}
run 0 windows encrypt -t deep "$back_slashed" "Z:${PWD//\//\\}\\${back_slashed%.bin}.EBS" &&
  run 0 windows verify -t deep "${plain%.bin}.EBS" &&
  run 0 windows decrypt -t deep "$deep/./../${deep##*/}/asset.EBS" \
    "${back_slashed%.bin}.back" &&
  same random.bin "${plain%.bin}.back" "windows round trip of a 410-character path" &&
  run 0 linux decrypt -t deep "${plain%.bin}.EBS" "${plain%.bin}.linux" &&
  same random.bin "${plain%.bin}.linux" "windows -> linux decrypt of a 410-character path"
output=$(windows verify -t other "${plain%.bin}.EBS" 2>&1)
status=$?
checks=$((checks + 1))
[[ $status -eq 5 && $output == *"'${plain%.bin}.EBS' was not sealed"* ]] ||
  fail "the refusal of a 410-character path exited $status and said: $output"
for direction in "linux windows" "windows linux"; do
  read -r writer reader <<<"$direction"
  run 0 "$writer" encrypt -r -t deep deep -o "sealed-$writer" || continue
  run 0 "$reader" verify -r -t deep "sealed-$writer"
  run 0 "$reader" decrypt -i -r -t deep "sealed-$writer" || continue
  for file in "${plain#deep/}" "${deep#deep/}/../more/asset.txt"; do
    same "deep/$file" "sealed-$writer/$file" "$writer -> $reader deep tree, ${file##*/}"
  done
  printf '%s\n' "$plain" "$deep/../more/asset.txt" >"deep-list-$writer.txt"
  run 0 "$writer" encrypt -T "deep-list-$writer.txt" -t listed -o "listed-$writer" &&
    run 0 "$reader" decrypt -r -t listed "listed-$writer" -o "listed-back-$writer" &&
    same random.bin "listed-back-$writer/$plain" "$writer -> $reader listed deep name"
done

# The Windows build keeps a result's times through its handle, and a
# read-only source gives a read-only result; --new-time stamps the time of
# writing instead.
cp one.txt stamped.txt
touch -d '2001-02-03 04:05:06' stamped.txt
chmod 444 stamped.txt
checks=$((checks + 1))
if run 0 windows encrypt -t kept stamped.txt stamped.EBS; then
  [ "$(stat -c %Y stamped.EBS)" = "$(stat -c %Y stamped.txt)" ] ||
    fail "windows encrypt gave stamped.EBS the time $(stat -c %y stamped.EBS)"
  [ $((0$(stat -c %a stamped.EBS) & 0222)) -eq 0 ] ||
    fail "windows encrypt of a read-only file gave a $(stat -c %a stamped.EBS) result"
  run 0 windows decrypt --new-time -t kept stamped.EBS fresh.txt &&
    { [ fresh.txt -nt stamped.EBS ] || fail "windows decrypt --new-time kept the old time"; }
fi

# Streams: one build seals standard input to standard output, the other
# unseals it the same way and shows it with cat -; bytes a text-mode stream
# would change pass unchanged.
for direction in "linux windows" "windows linux"; do
  read -r writer reader <<<"$direction"
  checks=$((checks + 1))
  "$writer" encrypt - - -t piped <newlines.txt >"piped-$writer.ebs" ||
    fail "$writer mirdcng encrypt - - failed"
  "$reader" decrypt - - -t piped <"piped-$writer.ebs" >"piped-$writer.back" &&
    same newlines.txt "piped-$writer.back" "$writer -> $reader decrypt - -"
  "$reader" cat - <"piped-$writer.ebs" >"piped-$writer.cat" &&
    same newlines.txt "piped-$writer.cat" "$writer -> $reader cat -"
done

# A source that another program holds open for writing (a program of the
# suite, under the same wineserver: share modes hold between Wine's
# processes) is refused before a byte is read, nothing written; once it lets
# go, the same commands work.
printf 'being written\n' >held.txt
coproc writer { "${emulator[@]}" "$writer_tool" held.txt; }
writer_pid=$writer_PID writer_in=${writer[1]}  # bash forgets them once it ends
if read -r ready <&"${writer[0]}" && [ "${ready%$'\r'}" = ready ]; then
  for form in "encrypt -t held held.txt held.EBS" "encrypt -t held -i held.txt" "cat held.txt"; do
    # shellcheck disable=SC2086 # the words of the form
    run 1 windows $form && [ ! -e held.EBS ] && [ "$(cat held.txt)" = "being written" ] ||
      fail "windows mirdcng $form read a file held for writing"
  done
  output=$(windows encrypt -t held held.txt held.EBS 2>&1)
  [[ $output == *"'held.txt' is open for writing by another program; nothing was written"* ]] ||
    fail "the refusal of a file held for writing said: $output"
else
  fail "the writer did not start"
fi
eval "exec $writer_in>&-"  # its standard input ends: it lets go
wait "$writer_pid"
run 0 windows encrypt -t held -i held.txt && run 0 linux decrypt -t held held.txt held.back &&
  [ "$(cat held.back)" = "being written" ] || fail "the file let go was not sealed in place"

if [ "$failures" -ne 0 ]; then
  echo "$failures of $checks interoperability checks failed"
  exit 1
fi
echo "all $checks interoperability checks passed"
