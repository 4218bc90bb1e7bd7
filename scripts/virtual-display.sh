# Virtual X displays (Xvfb) for the window when there is no desktop. Sourced
# by the run and test commands, the Wine wrapper and the screenshot script,
# so that every display is started the same way: Xvfb picks a free display
# number itself (-displayfd), which no other starter can take from under it,
# and says when it takes connections.
#
#   virtual_display_start [WIDTHxHEIGHT[xDEPTH]]
#       Starts one (default 1280x1024x24), waits until it is ready and exports
#       DISPLAY; VIRTUAL_DISPLAY_PID is its server. Returns non-zero, with a
#       message, when it did not start. For scripts: the server is a child of
#       the calling shell.
#   virtual_display_stop
#       Stops the one virtual_display_start started in this shell.
#   virtual_display_shared
#       Exports DISPLAY of the one display shared by all runs that have none;
#       starts it when there is none yet or its server has died. It is never
#       stopped. Safe to call from several processes at once.
#   virtual_display_shared_current
#       Prints that shared display when its server runs; non-zero otherwise.

VIRTUAL_DISPLAY_SHARED_STATE="/tmp/korvel-virtual-display-$(id -u)"
VIRTUAL_DISPLAY_WAIT_SECONDS=60

# The name of process $1 while it runs. A server may be an orphan that no one
# reaps: a zombie has ended.
_virtual_display_process_name() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [[ $stat =~ ^[0-9]+\ \((.*)\)\ [^ZXx] ]] || return 1
    echo "${BASH_REMATCH[1]}"
}

_virtual_display_running() { [[ $(_virtual_display_process_name "$1") == Xvfb ]]; }

# A server may outlive the shell that starts it: it must hold none of that
# shell's files, or a lock, or a test runner's pipe, would stay open with it.
_virtual_display_close_files() {
    local fd
    for fd in /proc/"$BASHPID"/fd/*; do
        fd=${fd##*/}
        if [[ $fd =~ ^[0-9]+$ ]] && ((fd > 2)); then eval "exec $fd>&-"; fi
    done 2>/dev/null
}

virtual_display_start() {
    local screen=${1:-1280x1024x24}
    if [[ ! $screen =~ ^[0-9]+x[0-9]+(x[0-9]+)?$ ]]; then
        echo "virtual-display: '$screen' is not WIDTHxHEIGHT[xDEPTH]" >&2
        return 2
    fi
    [[ $screen == *x*x* ]] || screen+=x24
    if ! command -v Xvfb >/dev/null; then
        echo "virtual-display: Xvfb is missing (scripts/install-deps.sh installs it)" >&2
        return 1
    fi
    local work pid ready number="" tries
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-display.XXXXXX") || return 1
    mkfifo "$work/ready" || { rm -rf "$work"; return 1; }
    # In a session of its own: a Ctrl-C meant for the script must not end it.
    (
        _virtual_display_close_files
        exec setsid Xvfb -screen 0 "$screen" -nolisten tcp -displayfd 3 \
            3>"$work/ready" </dev/null >/dev/null 2>"$work/log"
    ) &
    pid=$!
    # Xvfb writes its display number once it takes connections. Opened both
    # ways, the pipe never blocks; a server that dies first ends the wait.
    exec {ready}<>"$work/ready"
    for ((tries = VIRTUAL_DISPLAY_WAIT_SECONDS * 5; tries > 0; tries--)); do
        read -r -t 0.2 -u "$ready" number && break
        number=""
        _virtual_display_process_name "$pid" >/dev/null || break
    done
    exec {ready}<&-
    # setsid runs Xvfb in place only when called from a script; checked here.
    if [[ ! $number =~ ^[0-9]+$ ]] || ! _virtual_display_running "$pid"; then
        if _virtual_display_process_name "$pid" >/dev/null; then
            echo "virtual-display: Xvfb ($screen) was not ready within $VIRTUAL_DISPLAY_WAIT_SECONDS s" >&2
        else
            echo "virtual-display: Xvfb ($screen) ended before it was ready" >&2
        fi
        tail -n 20 "$work/log" 2>/dev/null | sed 's/^/  Xvfb: /' >&2
        { kill "$pid" && wait "$pid"; } 2>/dev/null || true
        rm -rf "$work"
        return 1
    fi
    rm -rf "$work"
    VIRTUAL_DISPLAY_PID=$pid
    export DISPLAY=":$number"
}

virtual_display_stop() {
    local pid=${VIRTUAL_DISPLAY_PID:-}
    [ -n "$pid" ] || return 0
    unset VIRTUAL_DISPLAY_PID
    # Waited for, so the display number is free again once this returns.
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
}

virtual_display_shared_current() {
    local display pid
    read -r display pid 2>/dev/null <"$VIRTUAL_DISPLAY_SHARED_STATE" || return 1
    [[ $display =~ ^:[0-9]+$ ]] && _virtual_display_running "$pid" || return 1
    echo "$display"
}

virtual_display_shared() {
    local lock display status=0
    exec {lock}>"$VIRTUAL_DISPLAY_SHARED_STATE.lock" || return 1
    if ! flock -w 120 "$lock"; then
        echo "virtual-display: $VIRTUAL_DISPLAY_SHARED_STATE.lock stayed locked for 120 s" >&2
        exec {lock}>&-
        return 1
    fi
    if display=$(virtual_display_shared_current); then
        export DISPLAY=$display
    elif virtual_display_start; then
        echo "$DISPLAY $VIRTUAL_DISPLAY_PID" >"$VIRTUAL_DISPLAY_SHARED_STATE.new" &&
            mv "$VIRTUAL_DISPLAY_SHARED_STATE.new" "$VIRTUAL_DISPLAY_SHARED_STATE" || status=1
        # Shared: no one stops it.
        unset VIRTUAL_DISPLAY_PID
    else
        status=1
    fi
    flock -u "$lock"
    exec {lock}>&-
    return "$status"
}
