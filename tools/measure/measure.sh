#!/usr/bin/env bash
# Start-up time and memory of Tovira against a bare WebKitGTK window, seen from outside.
# For each program, five runs on a private X server and D-Bus session with a fresh home:
#   map    ms from exec until its window is mapped (xdotool),
#   paint  ms from exec until the page is painted: the colour its first screen shows at the
#          top of the window (Tovira's navbar, the bare page's background), by screenshots,
#   pss    KiB of PSS over the process and all its children, 5 s after the paint
#          (/proc/<pid>/smaps_rollup).
# Prints the median of each.
# usage: measure.sh <tovira binary> <bare web view binary> [runs]
set -euo pipefail

tovira=$1 bare=$2 runs=${3:-5}

# shellcheck source=SCRIPTDIR/common.sh
source "$(dirname "$0")/common.sh"

# once <window title> <painted colour> <command...>: prints "map paint pss processes"
once() {
    local title=$1 colour=$2
    shift 2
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
        [ "$(convert "$work/shot.png" -format '%[pixel:p{400,10}]' info: 2>/dev/null)" = "$colour" ] && break
        [ $(($(now_ms) - start)) -gt 30000 ] && { echo "no paint" >&2; kill $pid; return 1; }
    done
    paint=$(($(now_ms) - start))
    sleep 5
    echo "$map $paint $(pss_kib $pid) $((1 + $(descendants $pid | wc -l)))"
    kill $pid
    wait $pid 2>/dev/null || true
    sleep 0.5
}

# The variants run in turns, so that a busy machine weighs on all of them alike.
navbar="srgb(255,214,167)" bare_page="srgb(29,35,42)"
names=("tovira" "bare (WebKit defaults)" "bare (acceleration never)" "bare (never + doc viewer)")
commands=("Tovira|$navbar|$tovira" "Bare|$bare_page|$bare" "Bare|$bare_page|$bare --accel-never"
    "Bare|$bare_page|$bare --accel-never --doc-viewer")
for _ in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
        IFS='|' read -r title colour command <<<"${commands[$i]}"
        # shellcheck disable=SC2086 # the command's flags split on purpose
        once "$title" "$colour" $command >>"$work/rows.$i"
    done
done
for i in "${!names[@]}"; do
    rows="$work/rows.$i"
    printf '%-28s map %5s ms  paint %5s ms  pss %7s KiB  processes %s\n' "${names[$i]}" \
        "$(cut -d' ' -f1 "$rows" | median)" "$(cut -d' ' -f2 "$rows" | median)" \
        "$(cut -d' ' -f3 "$rows" | median)" "$(cut -d' ' -f4 "$rows" | median)"
done
