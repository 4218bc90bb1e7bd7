#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine on a virtual display of
# its own, of a given size, and stops that display afterwards.
#
#   wine-run-on-screen.sh WIDTHxHEIGHT WINE_RUN PROGRAM.exe [ARGS...]
#
# WINE_RUN is the build tree's wine-run.sh; the exit status is the program's.
#
# Wine learns the screen's size when its wineserver starts, and a prefix has
# one wineserver: the build tree's, kept alive by the test command, knows
# another screen. So these runs get a prefix of their own beside the build
# tree's (made on first use), and take turns with it.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 WIDTHxHEIGHT WINE_RUN PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
screen=$1
wine_run=$2
shift 2
source "$(dirname "$0")/virtual-display.sh"

KS_WINEPREFIX="$(cd "$(dirname "$wine_run")" && pwd)/wineprefix-own-screen"
export KS_WINEPREFIX
exec {turn}>"$KS_WINEPREFIX.turn"
if ! flock -w 600 "$turn"; then
    echo "wine-run-on-screen: $KS_WINEPREFIX is still in use after 600 s" >&2
    exit 1
fi

finish() {
    "$wine_run" --stop-server {turn}>&-
    virtual_display_stop
}
trap finish EXIT
virtual_display_start "$screen"
# A server left by a run that was killed would know another screen.
"$wine_run" --stop-server {turn}>&-
"$wine_run" --start-server {turn}>&-
status=0
"$wine_run" "$@" {turn}>&- || status=$?
exit "$status"
