#!/usr/bin/env bash
# The run command: installs what is missing, builds KorvelSievraV3 for Windows
# and starts it under Wine: on the desktop when there is one ($DISPLAY), else
# on a virtual display, with a screenshot saved once the window is up.
# Ctrl-C closes the window the way its close box does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset windows >/dev/null
cmake --build --preset windows --target KorvelSievra
wine_run=build/windows/wine-run.sh
program=build/windows/app/KorvelSievra.exe

interrupted=""
close_program() {
    interrupted=1
    # taskkill without /f asks the window to close, as its close box would.
    "$wine_run" taskkill /im KorvelSievra.exe >/dev/null 2>&1 || true
}

# The program runs in a session of its own, so a Ctrl-C reaches only this
# script, which then closes the window properly.
wait_for_program() {
    local status=0
    wait "$program_pid" || status=$?
    # A Ctrl-C interrupts the wait; the program is closing: wait for its own status.
    if [ -n "$interrupted" ]; then
        status=0
        wait "$program_pid" || status=$?
    fi
    echo "KorvelSievraV3 ended with exit code $status."
    return "$status"
}

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting KorvelSievraV3 on display $DISPLAY. Ctrl-C closes it."
    setsid "$wine_run" "$program" &
    program_pid=$!
    trap close_program INT
    wait_for_program
    exit
fi

source scripts/virtual-display.sh
trap '"$wine_run" --stop-server; virtual_display_stop' EXIT
virtual_display_start 1280x1024x24
echo "No display: starting KorvelSievraV3 on a virtual display ($DISPLAY, 1280x1024)."

setsid "$wine_run" "$program" &
program_pid=$!
trap close_program INT

# The window is shown a moment before it has drawn itself, and a picture taken
# then is one colour (black on a fresh display); on a new machine's first run
# that moment can be long. So the screenshot waits for a picture of more than
# one colour that the next picture repeats: one not caught halfway through
# drawing. The caret's blinking only delays that.
screenshot=build/KorvelSievraV3.png
candidate=$screenshot.candidate
screenshot_bound=120
colours_in() { pngtopnm "$1" 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l; }
previous=""
shown=""
drawn=""
started=$SECONDS
while ((SECONDS - started < screenshot_bound)); do
    kill -0 "$program_pid" 2>/dev/null || break
    if scripts/screenshot.sh "$candidate" KorvelSievraV3 2>/dev/null; then
        shown=1
        if (($(colours_in "$candidate") > 1)); then
            if [ -n "$previous" ] && cmp -s "$candidate" "$previous"; then
                drawn=1
                break
            fi
            mv "$candidate" "$screenshot.previous"
            previous=$screenshot.previous
        fi
    fi
    sleep 0.2
done
if [ -n "$drawn" ]; then
    mv "$candidate" "$screenshot"
    echo "The window is up; its screenshot is $screenshot."
elif ! kill -0 "$program_pid" 2>/dev/null; then
    echo "KorvelSievraV3 ended before its window was drawn; no screenshot."
elif [ -n "$previous" ]; then
    mv "$previous" "$screenshot"
    echo "The window is up, but did not hold still for two pictures within $screenshot_bound s; its last picture is $screenshot."
elif [ -n "$shown" ]; then
    mv "$candidate" "$screenshot"
    echo "The window is up, but had drawn nothing within $screenshot_bound s; $screenshot shows it undrawn."
else
    echo "The window did not show within $screenshot_bound s; no screenshot."
fi
rm -f "$candidate" "$screenshot.previous"
echo "Press Ctrl-C to close it."
wait_for_program
