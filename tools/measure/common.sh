# shellcheck shell=bash
# Sourced by the measuring scripts, before they read their arguments: runs the script again
# inside a private D-Bus session with an unlocked keyring, starts a private X server, and sets
# $work (a scratch folder removed on exit) and DISPLAY. Also the helpers both scripts use.

if [ -z "${TOVIRA_MEASURE_SESSION:-}" ]; then
    export TOVIRA_MEASURE_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi
# The program reads its keyring at start: give it an unlocked one, as a desktop session does.
printf measure | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY

now_ms() { echo $(($(date +%s%N) / 1000000)); }

descendants() {
    local p
    for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        echo "$p"
        descendants "$p"
    done
}

# KiB of PSS over process $1 and all its children.
pss_kib() {
    local total=0 p v
    for p in "$1" $(descendants "$1"); do
        v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
        total=$((total + ${v:-0}))
    done
    echo "$total"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
