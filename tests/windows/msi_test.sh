#!/usr/bin/env bash
# The Windows Installer package, under Wine in a fresh prefix of its own, used
# as docs/windows.md tells an administrator to: installed silently, the
# command run by its name from a new cmd through the system PATH, sealing and
# unsealing a file there, and removed; then an older version installed and
# replaced by this one (one product left, this build's files, one PATH
# entry), a downgrade refused, and removed by the product code. After each
# removal no file, PATH entry or registry key of the product is left.
#
#   msi_test.sh MSI OLDER_MSI BIN_DIR SOURCE_DIR MSIINFO WINE_RUN
#
# MSI is this build's package, OLDER_MSI the same made as an older version;
# BIN_DIR holds the build's mirdcng.exe and DLLs, SOURCE_DIR the documents;
# MSIINFO reads the packages' properties; WINE_RUN is cmake/wine-run.sh. It
# works in a folder "run" made afresh in the current folder.
set -uo pipefail
if [ $# -ne 6 ]; then
  echo "usage: $0 MSI OLDER_MSI BIN_DIR SOURCE_DIR MSIINFO WINE_RUN" >&2
  exit 2
fi
msi=$1
older_msi=$2
bin_dir=$3
source_dir=$4
msiinfo=$5
wine_run=$6

rm -rf run
mkdir run && cd run || exit 1
failures=0
checks=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# check WHAT COMMAND...: counts a check that COMMAND passes.
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}

# Programs run in the prefix "wineprefix" here (named relative to this folder,
# as wine-run.sh takes it). The folder has no mirdcng.exe, which cmd would
# find before any on the PATH; WINEPATH would add to the PATH.
unset WINEPATH
wine() { "$wine_run" --prefix wineprefix "$@"; }
if ! wine --start; then
  echo "FAIL: Wine could not make its prefix"
  exit 1
fi
# The prefix (some 700 MB) is kept after a failure, to be looked into.
trap 'wine --stop; [ "$failures" -ne 0 ] || rm -rf wineprefix' EXIT
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
drive_c=wineprefix/drive_c

# property MSI NAME: a property of the package, read from its Property table.
property() {
  "$msiinfo" export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}
# packed GUID: the form the installer's own registry keys take (each group of
# the first three reversed, each byte of the last two swapped), upper case.
packed() {
  local a b c d e i pairs swapped=
  IFS=- read -r a b c d e <<<"${1//[\{\}]/}"
  pairs=$d$e
  for ((i = 0; i < ${#pairs}; i += 2)); do
    swapped+=${pairs:i+1:1}${pairs:i:1}
  done
  printf '%s%s%s%s' "$(rev <<<"$a")" "$(rev <<<"$b")" "$(rev <<<"$c")" "$swapped"
}
# registry_value KEY NAME: the value's data, or nothing when it is not there.
registry_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
upgrade_codes='HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UpgradeCodes'

version=$(property "$msi" ProductVersion)
product=$(property "$msi" ProductCode)
upgrade=$(property "$msi" UpgradeCode)
older_version=$(property "$older_msi" ProductVersion)
older_product=$(property "$older_msi" ProductCode)
# Each version is a product of its own, under one upgrade code.
if [ -z "$version" ] || [ -z "$older_version" ] || [ -z "$product" ] || [ -z "$upgrade" ]; then
  echo "FAIL: no version, product code or upgrade code in $msi or $older_msi"
  exit 1
fi
check "the packages' versions: $older_version, then $version" \
  test "$older_version" != "$version"
check "the product code $product is the older version's too" test "$product" != "$older_product"
check "the older package's upgrade code is not $upgrade" \
  test "$(property "$older_msi" UpgradeCode)" = "$upgrade"
check "docs/windows.md does not remove version $version by its product code $product" \
  grep -q -F "msiexec /x $product /qn" "$source_dir/docs/windows.md"
check "the command's --version is not the package's $version" \
  test "$(wine "$bin_dir/mirdcng.exe" --version | tr -d '\r')" = "mirdcng $version"

# Every line of the exported registry (HKLM and HKCU) that names the install
# folder, either product's code or the upgrade code or a component's, in
# either form.
codes=("$product" "$older_product" "$upgrade")
mapfile -t -O 3 codes < <("$msiinfo" export "$msi" Component | tr -d '\r' |
  awk -F '\t' 'NR > 3 { print $2 }')
patterns=(-e 'Program Files\\mirdcng')
for code in "${codes[@]}"; do
  patterns+=(-e "${code//[\{\}]/}" -e "$(packed "$code")")
done
traces() {
  local hive
  for hive in HKLM HKCU; do
    rm -f "$hive.reg"
    if ! wine reg export "$hive" "$hive.reg" /y >/dev/null 2>&1; then
      echo "no export of $hive"
      continue
    fi
    iconv -f UTF-16 -t UTF-8 "$hive.reg" | tr -d '\r' | grep -F -i "${patterns[@]}"
  done
}
# The PATH's entries, one a line, but the empty ones: Wine 8's msi removes an
# entry it appended and leaves the ';' before it.
entries() { tr ';' '\n' <<<"$1" | sed '/^$/d'; }
# cmd_finds: what a new cmd finds by the name mirdcng.exe through the PATH
# (in brackets, as echo with nothing to say says that it is on).
cmd_finds() {
  # shellcheck disable=SC2016 # cmd's own expansion, not the shell's
  wine cmd /c 'for %i in (mirdcng.exe) do @echo [%~$PATH:i]' | tr -d '\r' | sed 's/^\[\(.*\)\]$/\1/'
}

# The files, the PATH and the registry before anything is installed.
find "$drive_c" | sort >files-before.txt
path_before=$(registry_value "$environment" PATH)
if [ -z "$path_before" ] || [ -n "$(traces)" ] || [ -n "$(cmd_finds)" ]; then
  echo "FAIL: the fresh prefix has no PATH, or has mirdcng already: $(traces | head -3)"
  exit 1
fi
# shellcheck disable=SC1003 # a folder, with the backslash the installer ends it with
bin_folder='C:\Program Files\mirdcng\bin\'
folder="$drive_c/Program Files/mirdcng"
# installed: what is wrong with the installed files, then their list.
installed() {
  local file
  for file in mirdcng.exe mirdcng.dll mirdutils.dll; do
    cmp -s "$bin_dir/$file" "$folder/bin/$file" || echo "bin/$file is not the build's"
  done
  for file in LICENSE NOTICE README.md; do
    cmp -s "$source_dir/$file" "$folder/$file" || echo "$file is not the source's"
  done
  (cd "$folder" && find . -type f | sort | tr '\n' ' ')
}
expected_files="./LICENSE ./NOTICE ./README.md ./bin/mirdcng.dll ./bin/mirdcng.exe ./bin/mirdutils.dll "
# listed PRODUCT VERSION: Apps & features lists mirdcng VERSION by PRODUCT.
listed() {
  check "Apps & features lists no mirdcng by $1" \
    test "$(registry_value "$uninstall\\$1" DisplayName)" = mirdcng
  check "Apps & features lists version $(registry_value "$uninstall\\$1" DisplayVersion)" \
    test "$(registry_value "$uninstall\\$1" DisplayVersion)" = "$2"
}
# removed_without_trace: the prefix's files, its PATH's entries and its
# registry are as they were before the install, and cmd finds no mirdcng.
removed_without_trace() {
  # Wine makes the installer's cache folder at the first install; Windows has it.
  find "$drive_c" | sort | grep -v -x "$drive_c/windows/Installer" >files-after.txt
  check "files left or removed: $(diff files-before.txt files-after.txt | grep '^[<>]' | head -5)" \
    cmp -s files-before.txt files-after.txt
  check "the system PATH after the removal: $(registry_value "$environment" PATH)" \
    test "$(entries "$(registry_value "$environment" PATH)")" = "$(entries "$path_before")"
  left=$(traces)
  check "registry entries left: $(head -5 <<<"$left")" test -z "$left"
  check "cmd still finds $(cmd_finds)" test -z "$(cmd_finds)"
}

# This version, installed silently on its own.
check "msiexec /i $msi failed" wine msiexec /i "$(windows_path "$msi")" /qn
listed "$product" "$version"
check "NoModify is not set for Apps & features" \
  test "$(registry_value "$uninstall\\$product" NoModify)" = 0x1
listing=$(installed)
check "the installed files: $listing" test "$listing" = "$expected_files"
# The command's folder is the PATH's last entry, after those it had.
check "the system PATH after the install: $(registry_value "$environment" PATH)" \
  test "$(registry_value "$environment" PATH)" = "$path_before;$bin_folder"
# A cmd started now takes the PATH from the registry, finds the command there
# by its name, and the command seals and unseals a file.
check "cmd finds mirdcng.exe at '$(cmd_finds)'" test "$(cmd_finds)" = "${bin_folder}mirdcng.exe"
check "mirdcng --version through the PATH" \
  test "$(wine cmd /c mirdcng --version | tr -d '\r')" = "mirdcng $version"
printf 'line one\r\nline two\n' >plain.txt
check "mirdcng encrypt through the PATH failed" \
  wine cmd /c mirdcng encrypt -t "a tag" plain.txt sealed.ebs
# The marker, the tag's length, and 18 + 32 bytes for 19 bytes and a tag of 5.
check "sealed.ebs is not plain.txt sealed with a tag of 5 bytes" \
  test "$(head -c 2 sealed.ebs | od -An -tx1 | tr -d ' ')-$(stat -c %s sealed.ebs)" = dd05-50
check "mirdcng decrypt through the PATH failed" \
  wine cmd /c mirdcng decrypt -t "a tag" sealed.ebs back.txt
check "back.txt is not plain.txt" cmp -s plain.txt back.txt
check "msiexec /x $msi failed" wine msiexec /x "$(windows_path "$msi")" /qn
removed_without_trace

# The older version, then this one over it: one product is left, with this
# build's files and one PATH entry.
check "msiexec /i $older_msi failed" wine msiexec /i "$(windows_path "$older_msi")" /qn
listed "$older_product" "$older_version"
check "msiexec /i $msi over $older_version failed" wine msiexec /i "$(windows_path "$msi")" /qn
listed "$product" "$version"
check "the older version is still listed in Apps & features" \
  test -z "$(registry_value "$uninstall\\$older_product" DisplayName)"
registered=$(wine reg query "$upgrade_codes\\$(packed "$upgrade")" 2>/dev/null | tr -d '\r' |
  sed -n 's/^    \([0-9A-F]\{32\}\)    .*/\1/p')
check "the products of the upgrade code are: ${registered:-none}" \
  test "$registered" = "$(packed "$product")"
listing=$(installed)
check "the files after the upgrade: $listing" test "$listing" = "$expected_files"
check "the system PATH after the upgrade: $(registry_value "$environment" PATH)" \
  test "$(entries "$(registry_value "$environment" PATH)")" = \
  "$(entries "$path_before;$bin_folder")"
# A downgrade is refused, and leaves this version as it was.
checks=$((checks + 1))
if wine msiexec /i "$(windows_path "$older_msi")" /qn; then
  fail "msiexec installed $older_version over $version"
fi
check "the refused downgrade listed $older_version in Apps & features" \
  test -z "$(registry_value "$uninstall\\$older_product" DisplayName)"
check "the refused downgrade changed the installed files" test "$(installed)" = "$listing"
# Removed by its product code, as Apps & features does.
check "msiexec /x $product failed" wine msiexec /x "$product" /qn
removed_without_trace

if [ "$failures" -ne 0 ]; then
  echo "$failures of $checks installer checks failed"
  exit 1
fi
echo "all $checks installer checks passed"
