#!/usr/bin/env bash
# Conversions by the Windows build under wine, whose cmd.exe carries out the
# rename script, compared byte for byte with the same conversions by the
# Linux build: databases, console, exit status and the files left behind.
# The script that cmd.exe ran is kept by a stand-in COMSPEC and compared
# with the bytes it must have.
#
#   wine_e2e.sh LINUX_KIVRAT WINDOWS_KIVRAT_EXE
set -euo pipefail

linux=$(realpath "$1")
windows=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/wine_prefix.sh"
wine_prefix "$work" "$wine"

x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -o "$work/capture.exe" \
  "$here/capture_comspec.cpp"
capture='Z:'$(echo "$work/capture.exe" | tr / '\\')

passed=0
failed=0
fail() { echo "FAILED: $case: $*"; failed=$((failed + 1)); }

printf 'apple/A1/A2\r\nboy/B\r\ncat\r\n\xE0\xE1/\xE2\r\n' > "$work/words.txt"
# A word list of some 20 MB, counted on two threads and written by the
# output files' own threads.
awk 'BEGIN { for (i = 0; i < 400000; i++)
  printf "word%d/%s\r\n", i, substr("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 1, 10 + i % 40) }' \
  > "$work/large.txt"

# The rename script for a title and a direction, as it must stand on disk.
script_for() {
  printf '@Echo Off\r\nIf Exist "%s.pdb" Del "%s.pdb" \r\nIf Exist "%s_%s.pdb" Del "%s_%s.pdb" \r\nRen Qel.pdb  "%s.pdb" \r\nRen Qel_%s.pdb  "%s_%s.pdb" \r\n' \
    "$1" "$1" "$1" "$2" "$1" "$2" "$1" "$2" "$1" "$2"
}

# run_case NAME TYPE TITLE SETUP COMSPEC [CHECK]: SETUP makes the older
# files in the current folder; COMSPEC is "capture" or "none". WORDS names
# the word list, words.txt by default; MOVE_OVER, a script that the
# stand-in COMSPEC tries to put in place of Runme.bat; DELIMITER, the
# delimiter argument, / by default, which LINUX_DELIMITER replaces for the
# Linux build; OPTIONS, options before the arguments.
run_case() {
  case=$1
  local type=$2 title=$3 setup=$4 comspec=$5
  local lin="$work/$case/linux" win="$work/$case/windows"
  mkdir -p "$lin" "$win"
  for d in "$lin" "$win"; do
    cp "${WORDS:-$work/words.txt}" "$d/words.txt"
    (cd "$d" && eval "$setup")
  done
  local lin_status=0 win_status=0 delimiter=${DELIMITER:-/}
  # shellcheck disable=SC2086 # OPTIONS are words
  (cd "$lin" && "$linux" ${OPTIONS:-} words.txt Your "$type" "$title" "${LINUX_DELIMITER:-$delimiter}" \
     > "$work/$case/linux.out") || lin_status=$?
  # A batch file outside the folder sets COMSPEC and starts kivrat.exe, so
  # that the title reaches it with its blanks and nothing else.
  local value=$capture
  [ "$comspec" = none ] && value=
  printf '@set COMSPEC=%s\r\n@set KIVRAT_MOVE_OVER=%s\r\n@Z:%s %swords.txt Your %s "%s" %s\r\n' "$value" \
    "$(echo "${MOVE_OVER:-}" | tr / '\\')" \
    "$(echo "$windows" | tr / '\\')" "${OPTIONS:+$OPTIONS }" "$type" "$title" "$delimiter" > "$work/$case/run.bat"
  (cd "$win" && "$wine" cmd.exe /c "Z:$(echo "$work/$case/run.bat" | tr / '\\')" \
     > "$work/$case/windows.out" 2> "$work/$case/windows.err") || win_status=$?
  local errors_before=$failed

  if [ "$comspec" = capture ]; then
    if [ "$(cat "$win/comspec-args.txt" 2>/dev/null)" != " /c Runme.bat" ]; then
      fail "the command interpreter was started with '$(cat "$win/comspec-args.txt" 2>/dev/null)'"
    fi
    script_for "$title" "$type" > "$work/$case/expected.bat"
    cmp -s "$work/$case/expected.bat" "$win/Runme-copy.bat" || fail "Runme.bat differs"
    rm -f "$win/comspec-args.txt" "$win/Runme-copy.bat"
  fi
  # Without a command interpreter the Windows run must differ from the
  # Linux one, which carries out the script itself: only the checks count.
  if [ "$comspec" != none ]; then
    [ "$lin_status" = "$win_status" ] || fail "exit status $win_status, Linux $lin_status"
    cmp -s "$work/$case/linux.out" "$work/$case/windows.out" ||
      fail "console differs: $(od -c "$work/$case/windows.out" | head -5)"
    [ "$(cd "$lin" && ls)" = "$(cd "$win" && ls)" ] || fail "files differ: $(cd "$win" && ls | tr '\n' ' ')"
    for f in "$lin"/*; do
      cmp -s "$f" "$win/$(basename "$f")" || fail "$(basename "$f") differs"
    done
  elif [ "$win_status" != 1 ]; then
    fail "exit status $win_status, not 1"
  fi
  [ -n "${6:-}" ] && { eval "$6" || fail "check '$6' does not hold"; }
  if [ "$failed" = "$errors_before" ]; then
    echo "ok: $case"
    passed=$((passed + 1))
  fi
}

run_case usage-example EnTh MyDictionary ":" capture \
  '[ "$(cd "$win" && ls | tr "\n" " ")" = "MyDictionary.pdb MyDictionary_EnTh.pdb words.txt " ]'
run_case title-with-blanks ThEn "My Thai Words" ":" capture \
  '[ -f "$win/My Thai Words_ThEn.pdb" ]'
run_case older-outputs-replaced EnTh MyDictionary \
  "echo old > MyDictionary.pdb; echo old > MyDictionary_EnTh.pdb; echo other > MyDictionary_ThEn.pdb; echo old > Runme.bat" capture \
  '[ "$(cat "$win/MyDictionary_ThEn.pdb")" = other ] && [ "$(head -c 12 "$win/MyDictionary.pdb")" = MyDictionary ]'
# The data database must then be byte-identical to the Linux build's output.
run_case comspec-missing EnTh MyDictionary "echo old > MyDictionary.pdb" none \
  'cmp -s "$win/Qel_EnTh.pdb" "$work/usage-example/linux/MyDictionary_EnTh.pdb" && [ "$(cd "$win" && ls | tr "\n" " ")" = "MyDictionary.pdb Qel.pdb Qel_EnTh.pdb words.txt " ] && [ "$(cat "$win/MyDictionary.pdb")" = old ] && grep -q "Rename error: Qel.pdb and Qel_EnTh.pdb kept their work names" "$work/$case/windows.out"'

# Another user of the folder cannot put a script of their own in place of
# Runme.bat, nor change or delete it, while the command interpreter runs
# it: kivrat holds it open, shared for reading only.
printf '@Echo Off\r\nDel words.txt\r\nRen Qel.pdb taken.pdb\r\n' > "$work/other.bat"
MOVE_OVER="Z:$work/other.bat" run_case script-held-while-it-runs EnTh MyDictionary \
  "echo old > MyDictionary.pdb; echo old > MyDictionary_EnTh.pdb" capture \
  '[ "$(grep -c ": refused" "$work/$case/windows.err")" = 3 ] && ! grep -q ": done" "$work/$case/windows.err" && [ -f "$work/other.bat" ]'

# The delimiter \t, as cmd.exe passes it from the batch file, is a TAB: the
# databases are those of the Linux build given a TAB as it is.
printf 'apple\tA1\tA2\r\nboy\tB\r\nback\\slash\tC\r\n' > "$work/tabs.txt"
WORDS="$work/tabs.txt" DELIMITER='\t' LINUX_DELIMITER=$'\t' run_case backslash-t-is-a-tab EnTh Tabs ":" capture \
  'grep -qF "Tabs\" \\t" "$work/$case/run.bat" && LC_ALL=C grep -q "A1"$'"'"'\t'"'"'"A2" "$win/Tabs_EnTh.pdb"'

# Excel's "Unicode Text": UTF-16 with its byte order mark and TABs between
# the columns, converted with --encoding=utf-16 and \t.
printf '\xff\xfeb\0a\0n\0k\0\t\0\x18\x0e\x19\x0e\r\0\n\0c\0a\0t\0\t\0\x41\x0e\x21\x0e\x27\x0e\r\0\n\0' \
  > "$work/unicode-text.txt"
WORDS="$work/unicode-text.txt" OPTIONS=--encoding=utf-16 DELIMITER='\t' LINUX_DELIMITER=$'\t' \
  run_case unicode-text EnTh Sheet ":" capture \
  'grep -q "Total:  2 words" "$work/$case/windows.out" && LC_ALL=C grep -q $'"'"'\xb8\xb9'"'"' "$win/Sheet_EnTh.pdb"'

WORDS="$work/large.txt" run_case large-word-list ThEn Big ":" capture \
  'grep -q "Total:  400000 words" "$work/$case/windows.out" && [ "$(stat -c %s "$win/Big_ThEn.pdb")" -gt 16000000 ]'

# A title beyond ASCII, with older outputs of it present. The run.bat that
# starts kivrat.exe is read by cmd.exe in the OEM code page 437, where é is
# 0x82; kivrat.exe gets the title in wide characters, names its files
# through the wide calls, writes the names inside the databases in the ANSI
# code page 1252 (é is 0xE9) and Runme.bat in code page 437 again. The Linux
# build, given the title in the bytes of code page 1252, must write the same
# databases.
case=title-beyond-ascii
lin="$work/$case/linux" win="$work/$case/windows"
mkdir -p "$lin" "$win"
errors_before=$failed
cp "$work/words.txt" "$lin/" && cp "$work/words.txt" "$win/"
(cd "$win" && echo old > "Tést.pdb" && echo old > "Tést_EnTh.pdb")
lin_status=0 win_status=0
(cd "$lin" && "$linux" words.txt Your EnTh $'T\xe9st' / > "$work/$case/linux.out") || lin_status=$?
printf '@set COMSPEC=%s\r\n@Z:%s words.txt Your EnTh "T\x82st" /\r\n' "$capture" "$(echo "$windows" | tr / '\\')" \
  > "$work/$case/run.bat"
(cd "$win" && "$wine" cmd.exe /c "Z:$(echo "$work/$case/run.bat" | tr / '\\')" > "$work/$case/windows.out" \
   2> "$work/$case/windows.err") || win_status=$?
[ "$lin_status" = 0 ] && [ "$win_status" = 0 ] || fail "exit status $win_status, Linux $lin_status"
cmp -s "$work/$case/linux.out" "$work/$case/windows.out" || fail "console differs"
script_for $'T\x82st' EnTh > "$work/$case/expected.bat"
cmp -s "$work/$case/expected.bat" "$win/Runme-copy.bat" || fail "Runme.bat is not in code page 437"
rm -f "$win/comspec-args.txt" "$win/Runme-copy.bat"
cmp -s "$lin/"$'T\xe9st.pdb' "$win/Tést.pdb" || fail "the catalog differs from the Linux build's"
cmp -s "$lin/"$'T\xe9st_EnTh.pdb' "$win/Tést_EnTh.pdb" || fail "the data database differs from the Linux build's"
[ "$(cd "$win" && ls | tr '\n' ' ')" = "Tést.pdb Tést_EnTh.pdb words.txt " ] || fail "files left: $(cd "$win" && ls | tr '\n' ' ')"
if [ "$failed" = "$errors_before" ]; then echo "ok: $case"; passed=$((passed + 1)); fi

# A Thai title with --encoding=utf-8. cmd.exe reads Runme.bat in the OEM
# code page, 437 here, and wine's cmd.exe cannot be set to UTF-8 (chcp 65001
# is refused), so the title cannot be written in the script: kivrat.exe
# refuses before any file is touched. It is started by wine directly, which
# hands it the title in wide characters.
case=thai-title-refused
win="$work/$case/windows"
mkdir -p "$win"
errors_before=$failed
cp "$work/words.txt" "$win/"
win_status=0
(cd "$win" && COMSPEC="$capture" "$wine" "$windows" --encoding=utf-8 words.txt Your EnTh "พจนานุกรม" / \
   > "$work/$case/windows.out" 2> "$work/$case/windows.err") || win_status=$?
[ "$win_status" = 2 ] || fail "exit status $win_status, not 2"
grep -q "kivrat: the title cannot be written in code page 437, in which the command interpreter reads Runme.bat; chcp 65001 (UTF-8) before kivrat lets any title through" \
  "$work/$case/windows.err" || fail "no refusal: $(cat "$work/$case/windows.err")"
[ "$(cd "$win" && ls | tr '\n' ' ')" = "words.txt " ] || fail "files left: $(cd "$win" && ls | tr '\n' ' ')"
if [ "$failed" = "$errors_before" ]; then echo "ok: $case"; passed=$((passed + 1)); fi

# A read-only older data database, which cmd.exe could not delete: it would
# replace the catalog alone. kivrat.exe names it before the script runs and
# fails; both older outputs stay as they were, nothing of the run is left,
# and the command interpreter is not started.
case=read-only-older-output
win="$work/$case/windows"
mkdir -p "$win"
errors_before=$failed
cp "$work/words.txt" "$win/"
(cd "$win" && echo old > MyDictionary.pdb && echo old > MyDictionary_EnTh.pdb &&
   "$wine" cmd.exe /c attrib +r MyDictionary_EnTh.pdb > /dev/null 2>&1)
win_status=0
(cd "$win" && COMSPEC="$capture" "$wine" "$windows" words.txt Your EnTh MyDictionary / \
   > "$work/$case/windows.out" 2> "$work/$case/windows.err") || win_status=$?
[ "$win_status" = 1 ] || fail "exit status $win_status, not 1"
[ "$(tr -d '\r' < "$work/$case/windows.err")" = "kivrat: the older MyDictionary_EnTh.pdb cannot be replaced (read-only)" ] ||
  fail "no refusal: $(cat "$work/$case/windows.err")"
[ "$(cat "$win/MyDictionary.pdb") $(cat "$win/MyDictionary_EnTh.pdb")" = "old old" ] || fail "an older output changed"
[ "$(cd "$win" && ls | tr '\n' ' ')" = "MyDictionary.pdb MyDictionary_EnTh.pdb words.txt " ] ||
  fail "files left: $(cd "$win" && ls | tr '\n' ' ')"
if [ "$failed" = "$errors_before" ]; then echo "ok: $case"; passed=$((passed + 1)); fi

# The same Thai title on a Thai Windows, whose code pages are 874: wine
# takes them from a Thai locale, made here. The title names the files in
# Unicode, the script in code page 874 replaces the older outputs, and the
# databases are the Linux build's.
case=thai-title-on-thai-windows
lin="$work/$case/linux" win="$work/$case/windows"
mkdir -p "$lin" "$win" "$work/locale"
errors_before=$failed
if localedef -i th_TH -f UTF-8 "$work/locale/th_TH.UTF-8" 2>/dev/null; then
  title="พจนานุกรม"
  printf 'bank/ธนาคาร/ฝั่งแม่น้ำ\r\ncat/แมว\r\nเรียน/study\r\n' > "$work/words-utf8.txt"
  for d in "$lin" "$win"; do
    cp "$work/words-utf8.txt" "$d/words.txt" && (cd "$d" && echo old > "$title.pdb" && echo old > "${title}_EnTh.pdb")
  done
  lin_status=0 win_status=0
  (cd "$lin" && "$linux" --encoding=utf-8 words.txt Your EnTh "$title" / > "$work/$case/linux.out") || lin_status=$?
  (cd "$win" && LOCPATH="$work/locale" LANG=th_TH.UTF-8 LC_ALL=th_TH.UTF-8 \
     "$wine" "$windows" --encoding=utf-8 words.txt Your EnTh "$title" / > "$work/$case/windows.out" \
     2> "$work/$case/windows.err") || win_status=$?
  [ "$lin_status" = 0 ] && [ "$win_status" = 0 ] || fail "exit status $win_status, Linux $lin_status: $(cat "$work/$case/windows.err")"
  cmp -s "$work/$case/linux.out" "$work/$case/windows.out" || fail "console differs"
  for f in "$title.pdb" "${title}_EnTh.pdb"; do cmp -s "$lin/$f" "$win/$f" || fail "$f differs from the Linux build's"; done
  [ "$(cd "$win" && LC_ALL=C ls | tr '\n' ' ')" = "words.txt $title.pdb ${title}_EnTh.pdb " ] ||
    fail "files left: $(cd "$win" && ls | tr '\n' ' ')"
else
  echo "note: no Thai locale could be made; $case not run"
fi
if [ "$failed" = "$errors_before" ]; then echo "ok: $case"; passed=$((passed + 1)); fi

# Two conversions in one folder reached by two paths, its own and a link to
# it: the second waits for the first, which is held in its rename step
# until the second says it waits. Each wait gives up after a minute.
case=one-folder-two-paths
dir="$work/$case/folder"
mkdir -p "$dir" && ln -s folder "$work/$case/link"
errors_before=$failed
cp "$work/words.txt" "$dir/"
exe=$(echo "$windows" | tr / '\\')
printf '@set COMSPEC=%s\r\n@set KIVRAT_HOLD=Z:%s\r\n@Z:%s -q words.txt Your EnTh First /\r\n' \
  "$capture" "$(echo "$work/$case/go" | tr / '\\')" "$exe" > "$work/$case/first.bat"
printf '@set COMSPEC=%s\r\n@Z:%s -q words.txt Your ThEn Second /\r\n' "$capture" "$exe" > "$work/$case/second.bat"
bat() { echo "Z:$(echo "$work/$case/$1.bat" | tr / '\\')"; }
(cd "$dir" && "$wine" cmd.exe /c "$(bat first)" > "$work/$case/first.out" 2>&1; echo $? > "$work/$case/first.status") &
for i in $(seq 1200); do [ -f "$dir/held.txt" ] && break; sleep 0.05; done
(cd "$work/$case/link" && "$wine" cmd.exe /c "$(bat second)" > "$work/$case/second.out" \
   2> "$work/$case/second.err"; echo $? > "$work/$case/second.status") &
for i in $(seq 1200); do
  grep -q "kivrat: this folder is locked by another process; waiting until it is free" "$work/$case/second.err" 2>/dev/null && break
  sleep 0.05
done
touch "$work/$case/go"
wait
grep -q "kivrat: this folder is locked by another process; waiting until it is free" "$work/$case/second.err" ||
  fail "the second run did not wait: $(cat "$work/$case/second.err" "$work/$case/second.out" 2>/dev/null | head -3)"
[ "$(cat "$work/$case/first.status") $(cat "$work/$case/second.status")" = "0 0" ] ||
  fail "exit statuses $(cat "$work/$case/first.status") $(cat "$work/$case/second.status")"
for f in First.pdb First_EnTh.pdb Second.pdb Second_ThEn.pdb; do [ -f "$dir/$f" ] || fail "$f missing"; done
if [ "$failed" = "$errors_before" ]; then echo "ok: $case"; passed=$((passed + 1)); fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
