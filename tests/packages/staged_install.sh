#!/usr/bin/env bash
# make install under PREFIX and DESTDIR, given in the environment and on
# make's command line: each case must put both programs and both man pages
# where it says, and nothing anywhere else.
#
#   staged_install.sh    (from anywhere; uses the Makefile at the top)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# case name, how make is run (in $work/NAME), where the files must be (below
# $work/NAME)
cases=(
  "destdir-in-environment|DESTDIR=\$stage make -C \"\$root\" install|usr/local"
  "destdir-as-argument|make -C \"\$root\" install DESTDIR=\$stage|usr/local"
  "destdir-and-prefix|make -C \"\$root\" install DESTDIR=\$stage PREFIX=/opt/kivrat|opt/kivrat"
  "prefix-alone|make -C \"\$root\" install PREFIX=\$stage/usr|usr"
)
expected_files() {
  printf '%s\n' "$1/bin/kivrat" "$1/bin/kivrat-dump" \
    "$1/share/man/man1/kivrat-dump.1" "$1/share/man/man1/kivrat.1"
}

for entry in "${cases[@]}"; do
  IFS='|' read -r name command place <<< "$entry"
  stage="$work/$name"
  mkdir -p "$stage"
  ok=1
  if ! eval "$command" > "$work/$name.log" 2>&1; then
    echo "FAILED: $name: make install failed:"; tail -n 20 "$work/$name.log"; ok=0
  else
    got=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
    want=$(expected_files "$place" | sort)
    if [ "$got" != "$want" ]; then
      echo "FAILED: $name: installed"; echo "$got"; echo "instead of"; echo "$want"; ok=0
    elif [ ! -x "$stage/$place/bin/kivrat" ] || [ ! -x "$stage/$place/bin/kivrat-dump" ]; then
      echo "FAILED: $name: a program is not executable"; ok=0
    elif ! cmp -s "$stage/$place/share/man/man1/kivrat.1" "$root/man/kivrat.1"; then
      echo "FAILED: $name: kivrat.1 differs from man/kivrat.1"; ok=0
    fi
  fi
  if [ "$ok" = 1 ]; then echo "ok: $name"; passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
