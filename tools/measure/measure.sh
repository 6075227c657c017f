#!/usr/bin/env bash
# Start-up time and memory of Tovira against a bare WebKitGTK window, seen from outside.
# For each program, five runs on a private X server and D-Bus session with a fresh home:
#   map    ms from exec until its window is mapped (xdotool),
#   paint  ms from exec until the window shows more than a blank page (screenshots),
#   pss    KiB of PSS over the process and all its children, 5 s after the paint
#          (/proc/<pid>/smaps_rollup).
# Prints the median of each.
# usage: measure.sh <tovira binary> <bare web view binary> [runs]
set -euo pipefail

tovira=$1 bare=$2 runs=${3:-5}

if [ -z "${TOVIRA_MEASURE_SESSION:-}" ]; then
    export TOVIRA_MEASURE_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

descendants() {
    local p
    for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        echo "$p"
        descendants "$p"
    done
}

pss_kib() {
    local total=0 p v
    for p in "$1" $(descendants "$1"); do
        v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
        total=$((total + ${v:-0}))
    done
    echo "$total"
}

# once <window title> <command...>: prints "map paint pss processes"
once() {
    local title=$1
    shift
    export HOME="$work/home.$RANDOM"
    mkdir -p "$HOME"
    local start id="" map paint pid
    start=$(now_ms)
    "$@" >/dev/null 2>&1 &
    pid=$!
    while [ -z "$id" ]; do
        id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
        [ $(($(now_ms) - start)) -gt 30000 ] && { echo "no window" >&2; kill $pid; return 1; }
    done
    map=$(($(now_ms) - start))
    while :; do
        import -window "$id" "$work/shot.png" 2>/dev/null || true
        [ "$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)" -gt 8 ] && break
        [ $(($(now_ms) - start)) -gt 30000 ] && { echo "no paint" >&2; kill $pid; return 1; }
    done
    paint=$(($(now_ms) - start))
    sleep 5
    echo "$map $paint $(pss_kib $pid) $((1 + $(descendants $pid | wc -l)))"
    cp "$work/shot.png" "$work/../measure-$title.png" 2>/dev/null || true
    kill $pid
    wait $pid 2>/dev/null || true
    sleep 0.5
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

report() {
    local name=$1 title=$2
    shift 2
    : >"$work/rows"
    for _ in $(seq "$runs"); do once "$title" "$@" >>"$work/rows"; done
    printf '%-28s map %5s ms  paint %5s ms  pss %7s KiB  processes %s\n' "$name" \
        "$(cut -d' ' -f1 "$work/rows" | median)" "$(cut -d' ' -f2 "$work/rows" | median)" \
        "$(cut -d' ' -f3 "$work/rows" | median)" "$(cut -d' ' -f4 "$work/rows" | median)"
}

report "tovira" Tovira "$tovira"
report "bare (WebKit defaults)" Bare "$bare"
report "bare (acceleration never)" Bare "$bare" --accel-never
