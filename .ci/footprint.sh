#!/usr/bin/env bash
# The trace that CI's run leaves outside its own tree: a listing of /usr,
# /etc, /var/lib and the home folder, taken before the suites and compared
# after them. Every test works in temporary folders of its own and the
# package trial purges what it installed, so any path that is new, gone or
# changed is a fault, and is named.
#
# What is listed, one line a path ("PATH<TAB>what"):
# - every path, with its type (f file, d folder, l symbolic link...): a
#   file or folder made or removed anywhere is a difference;
# - below /usr, /etc and the home folder, a file's size and time of last
#   change as well, and a link's target: a file written there is one too.
#   Below /var/lib only the type: dpkg and apt rewrite their own state
#   there (/var/lib/dpkg/status, its backup, triggers) when the package is
#   installed and purged, and come back to the same files.
# - a folder's size and time are left out everywhere: they change with a
#   file made and removed again inside it, which leaves no trace.
# The source tree is left out, wherever it lies (a CI checkout may sit in the
# home folder): the builds, dist/ and the scratch folders are made there; so
# is the listing's own file.
# Caches outside these four (/var/cache, where man-db keeps its index of the
# man pages that the package brings and takes away; /tmp) are not listed.
#
#   footprint.sh list FILE       writes the listing to FILE
#   footprint.sh compare FILE    lists again and compares with FILE: prints
#                                each path that differs and fails if any does
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# One tree, without the source tree and the listing's own file:
# `full` lists sizes, times and link targets, `types` the type only.
list_tree() {
  local tree=$1 detail=$2
  [ -d "$tree" ] || return 0
  if [ "$detail" = full ]; then
    find "$tree" \( -path "$root" -o -path "$keep" \) -prune -o -type d -printf '%p\td\n' \
      -o -type l -printf '%p\tl %l\n' -o -printf '%p\t%y %s %T@\n'
  else
    find "$tree" \( -path "$root" -o -path "$keep" \) -prune -o -printf '%p\t%y\n'
  fi
}

listing() {
  {
    list_tree /usr full
    list_tree /etc full
    list_tree /var/lib types
    if [ -n "${HOME:-}" ] && [ "$HOME" != / ]; then list_tree "$HOME" full; fi
  } | LC_ALL=C sort
}

keep=$(cd "$(dirname "${2:-.}")" && pwd)/$(basename "${2:-.}")
case "${1:-}:${2:-}" in
  list:?*)
    listing > "$2"
    echo "footprint: $(wc -l < "$2") paths listed below /usr, /etc, /var/lib and ${HOME:-(no home)}"
    ;;
  compare:?*)
    # Each path that differs: "PATH<TAB>new (what it is)", "changed (what it
    # was, now what it is)" or "gone (what it was)".
    differences=$(listing | LC_ALL=C awk -F '\t' -v before="$2" '
      BEGIN { while ((getline line < before) > 0) { n = index(line, "\t"); was[substr(line, 1, n - 1)] = substr(line, n + 1) } }
      !($1 in was) { print $1 "\tnew (" $2 ")"; next }
      was[$1] != $2 { print $1 "\tchanged (" was[$1] ", now " $2 ")" }
      { delete was[$1] }
      END { for (p in was) print p "\tgone (" was[p] ")" }' | LC_ALL=C sort)
    if [ -n "$differences" ]; then
      printf '%s\n' "$differences" | sed 's/\t/: /'
      echo "footprint: $(printf '%s\n' "$differences" | wc -l) paths differ from the listing taken before the suites"
      exit 1
    fi
    echo "footprint: no path differs from the listing taken before the suites"
    ;;
  *)
    echo "usage: $0 list FILE | compare FILE" >&2
    exit 2
    ;;
esac
