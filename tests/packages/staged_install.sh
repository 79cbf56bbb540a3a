#!/usr/bin/env bash
# make install under PREFIX and DESTDIR, given in the environment and on
# make's command line: each case must put both programs, both man pages and
# the PyGlossary plugin where it says, and nothing anywhere else; and make
# pyglossary-plugin, which must put the plugin in PyGlossary's user plugin
# folder and nothing else.
#
#   staged_install.sh    (from anywhere; uses the Makefile at the top)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# case name, how make is run (in $work/NAME), where the files must be (below
# $work/NAME), what is installed (install or plugin)
cases=(
  "destdir-in-environment|DESTDIR=\$stage make -C \"\$root\" install|usr/local|install"
  "destdir-as-argument|make -C \"\$root\" install DESTDIR=\$stage|usr/local|install"
  "destdir-and-prefix|make -C \"\$root\" install DESTDIR=\$stage PREFIX=/opt/kivrat|opt/kivrat|install"
  "prefix-alone|make -C \"\$root\" install PREFIX=\$stage/usr|usr|install"
  "pyglossary-plugin|HOME=\$stage make -C \"\$root\" pyglossary-plugin|.pyglossary/plugins|plugin"
  "pyglossary-plugin-elsewhere|make -C \"\$root\" pyglossary-plugin PYGLOSSARY_PLUGINS=\$stage/p|p|plugin"
)
plugin=contrib/pyglossary/kivrat_pdb.py
expected_files() {
  if [ "$2" = plugin ]; then
    printf '%s\n' "$1/kivrat_pdb.py"
  else
    printf '%s\n' "$1/bin/kivrat" "$1/bin/kivrat-dump" \
      "$1/share/man/man1/kivrat-dump.1" "$1/share/man/man1/kivrat.1" \
      "$1/share/kivrat/pyglossary/kivrat_pdb.py"
  fi
}

for entry in "${cases[@]}"; do
  IFS='|' read -r name command place kind <<< "$entry"
  stage="$work/$name"
  mkdir -p "$stage"
  ok=1
  if ! eval "$command" > "$work/$name.log" 2>&1; then
    echo "FAILED: $name: make install failed:"; tail -n 20 "$work/$name.log"; ok=0
  else
    got=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
    want=$(expected_files "$place" "$kind" | sort)
    if [ "$got" != "$want" ]; then
      echo "FAILED: $name: installed"; echo "$got"; echo "instead of"; echo "$want"; ok=0
    elif [ "$kind" = plugin ]; then
      if ! cmp -s "$stage/$place/kivrat_pdb.py" "$root/$plugin"; then
        echo "FAILED: $name: kivrat_pdb.py differs from $plugin"; ok=0
      fi
    elif [ ! -x "$stage/$place/bin/kivrat" ] || [ ! -x "$stage/$place/bin/kivrat-dump" ]; then
      echo "FAILED: $name: a program is not executable"; ok=0
    elif ! cmp -s "$stage/$place/share/man/man1/kivrat.1" "$root/man/kivrat.1"; then
      echo "FAILED: $name: kivrat.1 differs from man/kivrat.1"; ok=0
    elif ! cmp -s "$stage/$place/share/kivrat/pyglossary/kivrat_pdb.py" "$root/$plugin"; then
      echo "FAILED: $name: the installed kivrat_pdb.py differs from $plugin"; ok=0
    fi
  fi
  if [ "$ok" = 1 ]; then echo "ok: $name"; passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
