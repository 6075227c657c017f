#!/usr/bin/env bash
# One check of the real program, on its own X server and D-Bus session with a fresh home folder.
# usage: desktop.sh <check> <program> <close-window helper> <output folder>
set -euo pipefail

check=$1 program=$2 close_window=$3 out=$4

if [ -z "${TOVIRA_DESKTOP_SESSION:-}" ]; then
    export TOVIRA_DESKTOP_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi
printf test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME"
data="$HOME/.local/share/com.tovira.app"

fail() { echo "FAIL ($check): $*" >&2; exit 1; }

start() {
    "$program" >"$work/stdout" 2>"$work/stderr" &
    app=$!
    pids+=("$app")
}

# Prints the id of the visible window titled exactly "Tovira", waiting up to $1 seconds.
visible_window() {
    local deadline=$((SECONDS + $1))
    while [ $SECONDS -lt $deadline ]; do
        local id
        id=$(xdotool search --onlyvisible --name '^Tovira$' 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Waits until the window shows more than a blank page; keeps the last screenshot.
wait_rendered() {
    local id=$1 deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        import -window "$id" "$out/$check.png" 2>/dev/null || true
        local colours
        colours=$(convert "$out/$check.png" -format %k info: 2>/dev/null || echo 0)
        [ "$colours" -gt 8 ] && return 0
        sleep 0.5
    done
    return 1
}

alive() { kill -0 "$app" 2>/dev/null; }

# Runs the program expecting start-up to fail with exactly the line $1.
expect_setup_failure() {
    local status=0
    timeout 20 "$program" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "exit status $status"
    grep -qxF "$1" "$work/stderr" || fail "stderr was: $(cat "$work/stderr")"
    if xdotool search --onlyvisible --name '^Tovira$' >/dev/null 2>&1; then
        fail "a window is still shown"
    fi
}

case $check in
window)
    start
    id=$(visible_window 20) || fail "no window"
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = 800x600 ] || fail "geometry $geometry"
    wait_rendered "$id" || fail "the page did not render"
    ;;
database)
    start
    visible_window 20 >/dev/null || fail "no window"
    # The window maps while start-up is still opening the store.
    for _ in $(seq 50); do
        [ "$(sqlite3 "$data/tovira.db" "SELECT count(*) FROM settings" 2>/dev/null)" = 1 ] && break
        sleep 0.2
    done
    tables=$(sqlite3 "$data/tovira.db" "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)")
    [ "$tables" = "settings topics words" ] || fail "tables: $tables"
    row=$(sqlite3 "$data/tovira.db" "SELECT id, interval_minutes, is_active FROM settings")
    [ "$row" = "1|60|0" ] || fail "settings: $row"
    ;;
close_hides)
    start
    id=$(visible_window 20) || fail "no window"
    "$close_window" "$id"
    sleep 1
    ! xdotool search --onlyvisible --name '^Tovira$' >/dev/null 2>&1 || fail "still visible"
    alive || fail "the process ended"
    ;;
second_launch)
    start
    id=$(visible_window 20) || fail "no window"
    "$close_window" "$id"
    sleep 1
    begin=$SECONDS
    timeout 10 "$program" >"$work/second.out" 2>&1 || fail "second launch exited with $?"
    [ $((SECONDS - begin)) -le 5 ] || fail "second launch took $((SECONDS - begin)) s"
    again=$(visible_window 5) || fail "the first window was not shown again"
    [ "$again" = "$id" ] || fail "a different window appeared"
    alive || fail "the first instance ended"
    ;;
data_dir_is_file)
    mkdir -p "$(dirname "$data")"
    echo occupied >"$data"
    expect_setup_failure "Failed to setup app: error encountered during setup hook: File exists"
    ;;
not_a_database)
    mkdir -p "$data"
    head -c 4096 /dev/urandom >"$data/tovira.db"
    expect_setup_failure "Failed to setup app: error encountered during setup hook: file is not a database"
    ;;
*)
    fail "unknown check"
    ;;
esac
echo "ok: $check"
