# Sourced by the scripts that run kivrat.exe under wine. wine_prefix FOLDER
# WINE makes a fresh wine prefix in FOLDER/prefix, a temporary folder of the
# caller's, and sets the environment for the runs that follow: no debug
# output, no download of Mono or Gecko, and no winemenubuilder, which would
# otherwise make menu and MIME folders in the user's own home
# (~/.local/share/applications, ~/.config/menus...), outside the prefix.
wine_prefix() {
  export WINEPREFIX="$1/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  "$2" wineboot --init > /dev/null 2>&1 || true
}
