#!/usr/bin/env bash
# The packages in dist/, tried as a user would.
# - The Debian package: lintian finds no error in it; dpkg -i installs it;
#   the installed kivrat and kivrat-dump are on the PATH with their man pages,
#   the README and the copyright file; kivrat --version names the version,
#   and the kernels in use as REFERENCE_KIVRAT names them; a
#   conversion in an empty folder gives the databases that REFERENCE_KIVRAT
#   gives, and so does one of the UTF-8 sample with --encoding=utf-8, and
#   kivrat-dump gives the word list back; the PyGlossary plugin is installed,
#   and where PyGlossary is, the installed plugin, copied into the user
#   plugin folder, makes the same databases of the sample as a tab file
#   through the installed kivrat, and reads them back through the installed
#   kivrat-dump; apt-get purge takes every installed file away again, and
#   dpkg's database keeps nothing of the package.
# - The Windows zip: one folder holding both programs, the README and the man
#   pages as plain text with CR LF line ends, the PyGlossary plugin and how to
#   install it on Windows; where wine is present, its kivrat.exe converts the
#   same word list into the same databases.
# - The web page's zip: one folder holding the page, its script and its
#   worker's script, those that make web put in build/web.
# Needs root, for dpkg; a kivrat package installed already is refused, and
# one installed here is purged again however the script ends.
#
#   try_packages.sh REFERENCE_KIVRAT    (a kivrat built from the same tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
reference=$(realpath "$1")
version=$(sed -n 's/^project(kivrat VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb="$root/dist/kivrat_${version}_$(dpkg --print-architecture).deb"
zip="$root/dist/kivrat-$version-windows.zip"
web_zip="$root/dist/kivrat-$version-web.zip"

work=$(mktemp -d)
installed_here=0
cleanup() {
  [ "$installed_here" = 1 ] && dpkg -P kivrat > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
# Runs each "name|shell condition" of a table; every condition that does not
# hold is a failure.
check_all() {
  local entry name condition
  for entry in "$@"; do
    name=${entry%%|*}
    condition=${entry#*|}
    if (eval "$condition") > "$work/check.log" 2>&1; then
      echo "ok: $name"; passed=$((passed + 1))
    else
      echo "FAILED: $name: $condition"; sed 's/^/  /' "$work/check.log" | head -n 20
      failed=$((failed + 1))
    fi
  done
}
installed() { [ "$(dpkg-query -W -f='${Status}' kivrat 2>/dev/null)" = "install ok installed" ]; }

if installed; then
  echo "kivrat is installed already: remove it first"; exit 1
fi

# What the build tree gives, to compare with.
mkdir -p "$work/reference"
cp "$root/examples/sample.txt" "$work/reference/"
(cd "$work/reference" && "$reference" sample.txt Your EnTh Sample / > /dev/null)

check_all \
  "the package exists|[ -f '$deb' ]" \
  "its version is the program's|[ \"\$(dpkg-deb -f '$deb' Version)\" = '$version' ]" \
  "lintian finds no error|lintian --fail-on error '$deb'"

dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; echo "FAILED: dpkg -i"; exit 1; }
installed_here=1
hash -r
mkdir -p "$work/user" "$work/user-utf8"
cp "$root/examples/sample.txt" "$work/user/"
cp "$root/examples/sample-utf8.txt" "$work/user-utf8/"

check_all \
  "kivrat on the PATH|[ \"\$(command -v kivrat)\" = /usr/bin/kivrat ]" \
  "kivrat-dump on the PATH|[ \"\$(command -v kivrat-dump)\" = /usr/bin/kivrat-dump ]" \
  "kivrat's man page|[ \"\$(man -w kivrat)\" = /usr/share/man/man1/kivrat.1.gz ]" \
  "kivrat-dump's man page|[ \"\$(man -w kivrat-dump)\" = /usr/share/man/man1/kivrat-dump.1.gz ]" \
  "the README|zcmp /usr/share/doc/kivrat/README.md.gz '$root/README.md'" \
  "the copyright file|grep -q '^Copyright: 2026 the kivrat project' /usr/share/doc/kivrat/copyright" \
  "kivrat --version|[ \"\$(kivrat --version | head -n 1)\" = 'kivrat $version' ] && [ \"\$(kivrat --version)\" = \"\$('$reference' --version)\" ]" \
  "a conversion ends with status 0|cd '$work/user' && kivrat sample.txt Your EnTh Sample / > console.txt" \
  "the data database is the build tree's|cmp '$work/user/Sample_EnTh.pdb' '$work/reference/Sample_EnTh.pdb'" \
  "the catalog database is the build tree's|cmp '$work/user/Sample.pdb' '$work/reference/Sample.pdb'" \
  "no work file is left|[ \"\$(cd '$work/user' && ls | tr '\n' ' ')\" = 'Sample.pdb Sample_EnTh.pdb console.txt sample.txt ' ]" \
  "the console ends with Finish...|[ \"\$(tail -n 1 '$work/user/console.txt')\" = Finish... ]" \
  "the UTF-8 sample with --encoding=utf-8 gives the same databases|cd '$work/user-utf8' && kivrat -q --encoding=utf-8 sample-utf8.txt Your EnTh Sample / && cmp Sample_EnTh.pdb '$work/reference/Sample_EnTh.pdb' && cmp Sample.pdb '$work/reference/Sample.pdb'" \
  "kivrat-dump finds both databases sound|cd '$work/user' && kivrat-dump Sample.pdb Sample_EnTh.pdb > /dev/null" \
  "kivrat-dump gives the word list back|cd '$work/user' && kivrat-dump --words --delimiter=/ Sample_EnTh.pdb | cmp - sample.txt" \
  "the PyGlossary plugin|cmp /usr/share/kivrat/pyglossary/kivrat_pdb.py '$root/contrib/pyglossary/kivrat_pdb.py'"

# The sample as a tab file (the headword, a TAB, the translations), through
# PyGlossary with the installed plugin where the user puts it.
if command -v pyglossary > /dev/null; then
  mkdir -p "$work/pyglossary/home/.pyglossary/plugins" "$work/pyglossary/out"
  cp /usr/share/kivrat/pyglossary/kivrat_pdb.py "$work/pyglossary/home/.pyglossary/plugins/"
  sed 's|/|\t|' "$root/examples/sample-utf8.txt" > "$work/pyglossary/words.txt"
  pyglossary_run() { (cd "$work/pyglossary" && HOME="$work/pyglossary/home" pyglossary "$@" --ui=cmd --no-progress-bar --no-color); }
  check_all \
    "PyGlossary converts the sample with the plugin|pyglossary_run words.txt out/Sample.pdb --read-format=Tabfile" \
    "into the build tree's databases|cmp '$work/pyglossary/out/Sample_EnTh.pdb' '$work/reference/Sample_EnTh.pdb' && cmp '$work/pyglossary/out/Sample.pdb' '$work/reference/Sample.pdb'" \
    "PyGlossary reads the data database back with the plugin|pyglossary_run out/Sample_EnTh.pdb back.txt --write-format=Tabfile" \
    "as the same entries|[ \"\$(grep -v '^##' '$work/pyglossary/back.txt')\" = \"\$(cat '$work/pyglossary/words.txt')\" ]"
else
  echo "skipped: no pyglossary, the installed plugin is not run"
fi

files=$(dpkg -L kivrat | while read -r f; do [ -d "$f" ] || echo "$f"; done)
apt-get purge -y kivrat > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; echo "FAILED: apt-get purge"; exit 1; }
installed_here=0
hash -r
check_all \
  "the package is removed|! dpkg-query -W -f='\${Status}' kivrat 2>/dev/null | grep -q 'ok installed'" \
  "dpkg's database keeps nothing of it|! dpkg-query -W kivrat > /dev/null 2>&1 && ! ls /var/lib/dpkg/info/kivrat.* > /dev/null 2>&1" \
  "kivrat is gone from the PATH|! command -v kivrat" \
  "kivrat-dump is gone from the PATH|! command -v kivrat-dump" \
  "every installed file is gone|for f in $(echo $files); do [ ! -e \"\$f\" ] || { echo \"\$f\"; exit 1; }; done"

# The Windows zip.
folder="kivrat-$version"
mkdir -p "$work/zip"
check_all \
  "the zip exists|[ -f '$zip' ]" \
  "the zip holds one folder of ten files|[ \"\$(unzip -Z1 '$zip' | LC_ALL=C sort | tr '\n' ' ')\" = '$folder/README.md $folder/docs/design.md $folder/docs/manual.md $folder/docs/terms.md $folder/kivrat-dump.exe $folder/kivrat-dump.txt $folder/kivrat.exe $folder/kivrat.txt $folder/kivrat_pdb.py $folder/kivrat_pdb.txt ' ]" \
  "the zip unpacks|cd '$work/zip' && unzip -q '$zip'" \
  "kivrat.exe is a Windows program|file '$work/zip/$folder/kivrat.exe' | grep -q 'PE32+ executable (console) x86-64'" \
  "kivrat-dump.exe is a Windows program|file '$work/zip/$folder/kivrat-dump.exe' | grep -q 'PE32+ executable (console) x86-64'" \
  "the README, with CR LF line ends|tr -d '\r' < '$work/zip/$folder/README.md' | cmp - '$root/README.md' && [ \"\$(grep -c \$'\r\$' '$work/zip/$folder/README.md')\" = \"\$(wc -l < '$root/README.md')\" ]" \
  "the manual, with CR LF line ends|tr -d '\r' < '$work/zip/$folder/docs/manual.md' | cmp - '$root/docs/manual.md'" \
  "kivrat's man page as plain text|grep -Eq '^ +kivrat +- +convert +a +bilingual' '$work/zip/$folder/kivrat.txt' && ! grep -q \$'\b' '$work/zip/$folder/kivrat.txt' && ! grep -q \$'\e' '$work/zip/$folder/kivrat.txt'" \
  "kivrat-dump's man page as plain text|grep -Eq '^ +kivrat-dump +- +[a-z]' '$work/zip/$folder/kivrat-dump.txt' && ! grep -q \$'\b' '$work/zip/$folder/kivrat-dump.txt' && ! grep -q \$'\e' '$work/zip/$folder/kivrat-dump.txt'" \
  "the man pages with CR LF line ends|for f in '$work/zip/$folder/kivrat.txt' '$work/zip/$folder/kivrat-dump.txt'; do [ \"\$(grep -c \$'\r\$' \"\$f\")\" = \"\$(wc -l < \"\$f\")\" ] || exit 1; done" \
  "the PyGlossary plugin as it is|cmp '$work/zip/$folder/kivrat_pdb.py' '$root/contrib/pyglossary/kivrat_pdb.py'" \
  "how to install it on Windows, with CR LF line ends|tr -d '\r' < '$work/zip/$folder/kivrat_pdb.txt' | cmp - '$root/contrib/pyglossary/kivrat_pdb.txt' && grep -qF '%APPDATA%\\PyGlossary\\plugins' '$work/zip/$folder/kivrat_pdb.txt'"

wine=$(command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true)
if [ -n "$wine" ]; then
  . "$root/tests/windows/wine_prefix.sh"
  wine_prefix "$work" "$wine"
  mkdir -p "$work/windows"
  cp "$root/examples/sample.txt" "$work/windows/"
  check_all \
    "the zip's kivrat.exe converts under wine|cd '$work/windows' && '$wine' '$work/zip/$folder/kivrat.exe' sample.txt Your EnTh Sample / > /dev/null" \
    "into the build tree's databases|cmp '$work/windows/Sample_EnTh.pdb' '$work/reference/Sample_EnTh.pdb' && cmp '$work/windows/Sample.pdb' '$work/reference/Sample.pdb'"
  "$(dirname "$(realpath "$wine")")/wineserver" -k > /dev/null 2>&1 || true
else
  echo "skipped: no wine, the zip's kivrat.exe is not run"
fi

# The web page's zip.
web_folder="kivrat-$version-web"
mkdir -p "$work/web-zip"
check_all \
  "the web page's zip exists|[ -f '$web_zip' ]" \
  "it holds one folder of the page's three files|[ \"\$(unzip -Z1 '$web_zip' | sort | tr '\n' ' ')\" = '$web_folder/ $web_folder/index.html $web_folder/kivrat-web.js $web_folder/page.js ' ]" \
  "it unpacks into the page of build/web|cd '$work/web-zip' && unzip -q '$web_zip' && diff -r '$work/web-zip/$web_folder' '$root/build/web'"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
