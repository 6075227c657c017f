#!/usr/bin/env bash
# One check of the real program, on its own X server and D-Bus session with a fresh home folder.
# usage: desktop.sh <check> <program> <close-window helper> <output folder>
set -euo pipefail

check=$1 program=$2 close_window=$3 out=$4

# A slower build (the sanitizers) stretches every wait and time bound by this whole factor.
factor=${TOVIRA_TEST_TIME_FACTOR:-1}
if [ "$factor" != 1 ]; then
    sleep() { command sleep "$(awk -v s="$1" -v f="$factor" 'BEGIN { print s * f }')"; }
    timeout() { local bound=$1; shift; command timeout "$((bound * factor))" "$@"; }
fi

if [ -z "${TOVIRA_DESKTOP_SESSION:-}" ]; then
    export TOVIRA_DESKTOP_SESSION=1
    exec dbus-run-session -- "$0" "$@"
fi
printf test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    local status=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    # The web view's processes may still write into the home folder as they end: try again,
    # and never let the clean-up decide the check.
    for _ in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && break; command sleep 0.3; done
    exit "$status"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
# The server names its display once it listens; on a busy machine, wait until it answers.
for _ in $(seq 100); do
    if [ -s "$work/display" ]; then
        export DISPLAY=":$(head -n1 "$work/display")"
        xdotool getdisplaygeometry >/dev/null 2>&1 && break
    fi
    sleep 0.1
done
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME"
data="$HOME/.local/share/com.tovira.app"

fail() {
    echo "FAIL ($check): $*" >&2
    [ -s "$work/stderr" ] && sed 's/^/  program: /' "$work/stderr" >&2
    exit 1
}

start() {
    "$program" >"$work/stdout" 2>"$work/stderr" &
    app=$!
    pids+=("$app")
}

# Prints the id of the visible window titled exactly "Tovira" (or $2), waiting up to $1 seconds.
visible_window() {
    local deadline=$((SECONDS + $1 * factor))
    while [ $SECONDS -lt $deadline ]; do
        local id
        id=$(xdotool search --onlyvisible --name "^${2:-Tovira}\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Waits until the words screen is painted: its navbar colour at the top of the window, and
# more than a handful of colours below it. Keeps the last screenshot.
navbar_colour="srgb(255,214,167)"
wait_rendered() {
    local id=$1 deadline=$((SECONDS + 30 * factor))
    while [ $SECONDS -lt $deadline ]; do
        import -window "$id" "$out/$check.png" 2>/dev/null || true
        local top colours
        top=$(convert "$out/$check.png" -format '%[pixel:p{400,10}]' info: 2>/dev/null || true)
        colours=$(convert "$out/$check.png" -format %k info: 2>/dev/null || echo 0)
        [ "$top" = "$navbar_colour" ] && [ "$colours" -gt 8 ] && return 0
        sleep 0.5
    done
    return 1
}

# Clicks at a point of the window, relative to its top-left corner.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

alive() { kill -0 "$app" 2>/dev/null; }

# Types $2 into the words screen's Meaning field of window $1, presses "Add Word", and prints
# the word book's rows of columns $3 once there are any (up to 5 s).
add_with_meaning() {
    click_at "$1" 400 193 # Meaning
    xdotool type --delay 20 "$2"
    # Keys reach the page asynchronously: let them land before pressing the button.
    sleep 1.5
    click_at "$1" 112 253 # Add Word
    local rows=""
    for _ in $(seq 25); do
        rows=$(sqlite3 "$data/tovira.db" "SELECT $3 FROM words" 2>/dev/null || true)
        [ -n "$rows" ] && break
        sleep 0.2
    done
    echo "$rows"
}

# Drags $2 from the stand-in drag source (a link and its text; only text when $5 is --text)
# over window $1 and drops it at $3,$4 of the window.
drag_and_drop() {
    local id=$1 address=$2 x=$3 y=$4 source_pid source=""
    "$(dirname "$close_window")/drag_source" ${5:+"$5"} "$address" 2>/dev/null &
    source_pid=$!
    pids+=("$source_pid")
    for _ in $(seq 50); do
        source=$(xdotool search --onlyvisible --name '^drag source$' 2>/dev/null | head -n1 || true)
        [ -n "$source" ] && break
        sleep 0.1
    done
    [ -n "$source" ] || fail "no drag source"
    sleep 0.5
    xdotool mousemove --window "$source" 100 100 mousedown 1
    for step in 10 30 60 100; do
        xdotool mousemove_relative -- -"$step" 10
        sleep 0.1
    done
    for dx in 200 100 0; do
        xdotool mousemove --window "$id" $((x + dx)) "$y"
        sleep 0.2
    done
    xdotool mouseup 1
    sleep 1
    kill "$source_pid" 2>/dev/null || true
    wait "$source_pid" 2>/dev/null || true
}

# Whether the screenshot $1 has dark (text) pixels in the box $2 (WxH+X+Y).
has_text() {
    [ "$(convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:minima<0.4]' info:)" = 1 ]
}

# Waits up to 10 s for the program to end, expecting exit status 0.
expect_exit_zero() {
    for _ in $(seq 50); do alive || break; sleep 0.2; done
    alive && fail "still running after 10 s"
    local status=0
    wait "$app" || status=$?
    [ "$status" = 0 ] || fail "exit status $status"
}

# The stand-in status-bar watcher and host; registrations go to $work/items.
status_bar=$(dirname "$0")/status_notifier.py
icons=$(cd "$(dirname "$0")/../../config/icons" && pwd)
start_watcher() {
    "$status_bar" watcher "$work/items" "$@" >"$work/watcher.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -qx ready "$work/watcher.out" && return 0; sleep 0.1; done
    fail "the stand-in watcher did not start: $(cat "$work/watcher.out")"
}
stop_watcher() { kill "${pids[-1]}"; }
# A host that registers with the running watcher; its pid in $host.
start_host() {
    "$status_bar" host "$work/items" >"$work/host.out" 2>&1 &
    host=$!
    pids+=("$host")
    for _ in $(seq 50); do grep -qx ready "$work/host.out" && return 0; sleep 0.1; done
    fail "the stand-in host did not start: $(cat "$work/host.out")"
}
# The XEmbed icon's changes so far, "shown" and "hidden", one a line. GTK docks a new window
# each time the icon is shown again, so a window that goes counts as hidden.
tray_states() {
    awk '/^(shown|hidden|gone) / { s = $1 == "shown" ? "shown" : "hidden"
                                   if (s != last) print s; last = s }
         BEGIN { last = "hidden" }' "$work/tray"
}

# The stand-in XEmbed tray (built next to the close-window helper) logs to $work/tray.
start_tray() {
    "$(dirname "$close_window")/fake_tray" >"$work/tray" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do grep -qx ready "$work/tray" && return 0; sleep 0.1; done
    fail "the stand-in tray did not start: $(cat "$work/tray")"
}
# Waits up to 10 s until the XEmbed icon is shown ($1 = shown) or not (anything else).
tray_icon() {
    for _ in $(seq 50); do
        local last
        last=$(grep -E '^(shown|hidden|gone) ' "$work/tray" | tail -n1 | cut -d' ' -f1)
        if [ "$1" = shown ]; then [ "$last" = shown ] && return 0
        else [ "$last" != shown ] && return 0; fi
        sleep 0.2
    done
    return 1
}

# The desktop's default browser for web and contact addresses: writes each address it is given
# to $opened, one a line.
opened="$work/opened"
fake_browser() {
    mkdir -p "$HOME/.local/share/applications" "$HOME/.config"
    printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$opened" >"$work/browser"
    chmod +x "$work/browser"
    cat >"$HOME/.local/share/applications/tovira-test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$work/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;
NoDisplay=true
EOF
    cat >"$HOME/.config/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=tovira-test-browser.desktop
x-scheme-handler/https=tovira-test-browser.desktop
x-scheme-handler/mailto=tovira-test-browser.desktop
x-scheme-handler/tel=tovira-test-browser.desktop
EOF
}

# The shell around a test page ($1, from pages/ beside this script) instead of the program:
# what page scripts do in a real web view, in a window titled "Shell host". Its "note" lines,
# and the other commands that reach it, go to $work/notes. With $2 = --probe the main window's
# document also sends "probe" with its address every 300 ms.
start_shell_host() {
    "$(dirname "$close_window")/shell_host" ${2:+"$2"} "$(dirname "$0")/pages" "$1" >"$work/notes" 2>"$work/stderr" &
    app=$!
    pids+=("$app")
}
# Waits up to 20 s for the page to note the line $1.
wait_note() {
    for _ in $(seq 100); do grep -qxF "$1" "$work/notes" && return 0; sleep 0.2; done
    fail "the page did not note '$1'; it noted: $(cat "$work/notes")"
}
# Waits up to 10 s for the stand-in browser to get the address $1.
wait_opened() {
    for _ in $(seq 50); do grep -qxF "$1" "$opened" 2>/dev/null && return 0; sleep 0.2; done
    fail "the browser did not get $1; it got: $(cat "$opened" 2>/dev/null)"
}

# Runs the program expecting start-up to fail with exactly the line $1.
expect_setup_failure() {
    local status=0
    timeout 20 "$program" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "exit status $status"
    grep -qxF "$1" "$work/stderr" || fail "exit status $status, stderr was: $(cat "$work/stderr")"
}

case $check in
window)
    start
    id=$(visible_window 60) || fail "no window"
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = 800x600 ] || fail "geometry $geometry"
    wait_rendered "$id" || fail "the page did not render"
    ;;
database)
    start
    visible_window 60 >/dev/null || fail "no window"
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
    id=$(visible_window 60) || fail "no window"
    "$close_window" "$id"
    sleep 1
    ! xdotool search --onlyvisible --name '^Tovira$' >/dev/null 2>&1 || fail "still visible"
    alive || fail "the process ended"
    ;;
second_launch)
    start
    id=$(visible_window 60) || fail "no window"
    "$close_window" "$id"
    sleep 1
    begin=$SECONDS
    timeout 10 "$program" >"$work/second.out" 2>&1 || fail "second launch exited with $?"
    [ $((SECONDS - begin)) -le $((5 * factor)) ] || fail "second launch took $((SECONDS - begin)) s"
    [ ! -s "$work/second.out" ] || fail "second launch printed: $(cat "$work/second.out")"
    again=$(visible_window 5) || fail "the first window was not shown again"
    [ "$again" = "$id" ] || fail "a different window appeared"
    alive || fail "the first instance ended"
    ;;
add_word)
    start
    id=$(visible_window 60) || fail "no window"
    wait_rendered "$id" || fail "the page did not render"
    # The fields of "Add a Word": Word, Meaning (Topic keeps "general"), then the button.
    click_at "$id" 165 193
    xdotool type --delay 20 "serendipity"
    sleep 1
    row=$(add_with_meaning "$id" "a happy accident" "word, meaning, topic")
    import -window "$id" "$out/$check.png" 2>/dev/null || true
    [ "$row" = "serendipity|a happy accident|general" ] || fail "words: '$row'"
    ;;
about)
    start
    id=$(visible_window 60) || fail "no window"
    wait_rendered "$id" || fail "the page did not render"
    about_window() { xdotool search --onlyvisible --name '^About Tovira$' 2>/dev/null || true; }
    for round in 1 2; do
        click_at "$id" 767 33 # the navbar's About button
        for _ in $(seq 25); do [ -n "$(about_window)" ] && break; sleep 0.2; done
        about=$(about_window)
        [ -n "$about" ] || fail "no About window (round $round)"
        geometry=$(xdotool getwindowgeometry "$about" | sed -n 's/.*Geometry: //p')
        [ "$geometry" = 360x260 ] || fail "About geometry $geometry"
        # The second press only brings the same window forward.
        click_at "$id" 767 33
        [ "$(about_window | wc -l)" = 1 ] || fail "more than one About window"
        # Opening About starts no second web process.
        webs=$(ps -o args= --ppid "$app" | grep -c WebKitWebProcess || true)
        [ "$webs" = 1 ] || fail "$webs web processes"
        sleep 1
        click_at "$about" 303 219 # its Close button
        for _ in $(seq 25); do [ -z "$(about_window)" ] && break; sleep 0.2; done
        [ -z "$(about_window)" ] || fail "About did not close (round $round)"
        alive || fail "the process ended"
    done
    ;;
status_item)
    start_tray
    start_watcher
    start
    visible_window 60 >/dev/null || fail "no window"
    "$status_bar" item "$work/items" "$app" "$icons" || fail "the status-bar item"
    "$status_bar" menu "$work/items" || fail "the status-bar menu"
    ! grep -q '^shown ' "$work/tray" || fail "an XEmbed icon was shown as well"
    ;;
xembed_fallback)
    # Without a watcher the XEmbed icon shows; a watcher takes over from it and hands back.
    start_tray
    start
    visible_window 60 >/dev/null || fail "no window"
    tray_icon shown || fail "no XEmbed icon: $(cat "$work/tray")"
    [ ! -e "$work/items" ] || fail "an item was registered without a watcher"
    start_watcher
    "$status_bar" item "$work/items" "$app" "$icons" || fail "the status-bar item"
    tray_icon hidden || fail "the XEmbed icon stayed beside the item"
    stop_watcher
    tray_icon shown || fail "no XEmbed icon after the watcher left"
    alive || fail "the process ended"
    ;;
status_no_host)
    # A watcher with no host to draw the item leaves the XEmbed icon up until a host registers,
    # and the icon comes back when the host goes: told by the watcher's host signals, then by a
    # second watcher's property changes.
    start_tray
    start_watcher --no-host --announce=signals
    watcher=${pids[-1]}
    start
    visible_window 60 >/dev/null || fail "no window"
    round=0
    for announce in signals properties; do
        round=$((round + 1))
        if [ "$announce" = properties ]; then
            kill "$watcher"
            before=$(tray_states | wc -l)
            start_watcher --no-host --announce=properties
            watcher=${pids[-1]}
        fi
        # The item is registered with this watcher before anything is checked.
        for _ in $(seq 50); do
            [ "$(cat "$work/items" 2>/dev/null | wc -l)" -ge $round ] && break
            sleep 0.2
        done
        "$status_bar" item "$work/items" "$app" "$icons" || fail "the status-bar item ($announce)"
        [ "$(wc -l <"$work/items")" = $round ] || fail "registrations: $(cat "$work/items")"
        if [ "$announce" = properties ]; then
            # The icon, already shown, stays once the new watcher has said it has no host.
            for _ in $(seq 50); do grep -qx 'asked false' "$work/watcher.out" && break; sleep 0.2; done
            grep -qx 'asked false' "$work/watcher.out" || fail "the watcher was not asked for a host"
            sleep 1
            [ "$(tray_states | wc -l)" = "$before" ] || fail "the icon changed: $(tray_states)"
        fi
        tray_icon shown || fail "no XEmbed icon beside a watcher without host ($announce)"
        start_host
        tray_icon hidden || fail "the XEmbed icon stayed beside a hosted item ($announce)"
        kill "$host"
        tray_icon shown || fail "no XEmbed icon after the host left ($announce)"
    done
    # Each switch once, and nothing in between.
    [ "$(tray_states | tr '\n' ' ')" = "shown hidden shown hidden shown " ] ||
        fail "the icon went $(tray_states | tr '\n' ' '): $(cat "$work/tray")"
    alive || fail "the process ended"
    ;;
status_activate)
    start_watcher
    start
    id=$(visible_window 60) || fail "no window"
    "$close_window" "$id"
    sleep 1
    ! xdotool search --onlyvisible --name '^Tovira$' >/dev/null 2>&1 || fail "still visible"
    "$status_bar" activate "$work/items" || fail "Activate"
    again=$(visible_window 5) || fail "Activate did not show the window"
    [ "$again" = "$id" ] || fail "a different window appeared"
    ;;
status_quit)
    start_watcher
    start
    visible_window 60 >/dev/null || fail "no window"
    "$status_bar" click "$work/items" Quit || fail "the click on Quit"
    expect_exit_zero
    ;;
status_context_menu)
    # A host that does not draw the menu itself asks the item to open it at a point.
    start_watcher
    start
    id=$(visible_window 60) || fail "no window"
    "$close_window" "$id"
    sleep 1
    "$status_bar" context "$work/items" 100 100 || fail "ContextMenu"
    menu=""
    for _ in $(seq 25); do
        for w in $(xdotool search --onlyvisible --name '^tovira$' 2>/dev/null || true); do
            xdotool getwindowgeometry "$w" | grep -q 'Position: 100,100 ' && menu=$w
        done
        [ -n "$menu" ] && break
        sleep 0.2
    done
    [ -n "$menu" ] || fail "no menu at 100,100"
    # Names match without case, so the menu's own windows are told apart by id.
    ! xwininfo -id "$id" | grep -q IsViewable || fail "the window was shown"
    import -window root -crop 300x200+0+0 "$out/$check.png" 2>/dev/null || true
    # "Quit" is the last entry of the menu.
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 12)) click 1
    expect_exit_zero
    ;;
signup_middle_click)
    fake_browser
    start
    id=$(visible_window 60) || fail "no window"
    wait_rendered "$id" || fail "the page did not render"
    click_at "$id" 686 32 # the navbar's Settings link
    click_at "$id" 210 241 # "Log In" on the settings screen
    sleep 0.5
    xdotool mousemove --window "$id" 368 466 click 2 # "Sign Up."
    for _ in $(seq 50); do [ -s "$opened" ] && break; sleep 0.2; done
    grep -q '^https://.*/signup$' "$opened" 2>/dev/null || fail "the browser got: $(cat "$opened" 2>/dev/null)"
    [ "$(wc -l <"$opened")" = 1 ] || fail "opened more than once: $(cat "$opened")"
    sleep 1
    wait_rendered "$id" || fail "the window no longer shows the app"
    # Still the sign-in screen: the Email field is there, not the words screen's form.
    click_at "$id" 400 242
    xdotool type --delay 20 "still here"
    sleep 1
    import -window "$id" "$out/$check.png"
    alive || fail "the process ended"
    ;;
modified_click)
    fake_browser
    start
    id=$(visible_window 60) || fail "no window"
    wait_rendered "$id" || fail "the page did not render"
    click_at "$id" 165 193 # Word
    xdotool type --delay 20 "serendipity"
    sleep 1
    # Control-, Shift- and middle clicks on the link of the screen shown: the page stays.
    xdotool mousemove --window "$id" 582 32 keydown ctrl click 1 keyup ctrl
    sleep 0.5
    xdotool mousemove --window "$id" 582 32 keydown shift click 1 keyup shift
    sleep 0.5
    xdotool mousemove --window "$id" 582 32 click 2
    sleep 1
    row=$(add_with_meaning "$id" "a happy accident" "word, meaning")
    [ "$row" = "serendipity|a happy accident" ] || fail "words: '$row'"
    # A Control-click on another screen's link shows that screen in the page.
    xdotool mousemove --window "$id" 686 32 keydown ctrl click 1 keyup ctrl
    sleep 1
    import -window "$id" "$out/$check.png"
    active=$(convert "$out/$check.png" -format '%[pixel:p{700,20}]' info:)
    [ "$active" != "$navbar_colour" ] || fail "the Settings link is not active"
    [ ! -s "$opened" ] || fail "the browser got: $(cat "$opened")"
    alive || fail "the process ended"
    ;;
drops)
    start
    id=$(visible_window 60) || fail "no window"
    wait_rendered "$id" || fail "the page did not render"
    click_at "$id" 165 193 # Word
    xdotool type --delay 20 "serendipity"
    sleep 1
    # A link of our own pages, another site's page and a file, each dropped onto the page
    # outside any field: nothing loads.
    for address in tovira://localhost/settings https://example.com/ "file://$data"; do
        drag_and_drop "$id" "$address" 400 450
    done
    import -window "$id" "$out/$check.png"
    row=$(add_with_meaning "$id" "a happy accident" "word, meaning")
    [ "$row" = "serendipity|a happy accident" ] || fail "words: '$row'"
    alive || fail "the process ended"
    ;;
drop_into_field)
    start
    id=$(visible_window 60) || fail "no window"
    wait_rendered "$id" || fail "the page did not render"
    # A link dropped into Word gives its address, text dropped into Meaning gives the text.
    drag_and_drop "$id" https://example.com/found 165 193
    drag_and_drop "$id" "found by chance" 400 193 --text
    sleep 1
    import -window "$id" "$out/$check.png"
    click_at "$id" 112 253 # Add Word
    row=""
    for _ in $(seq 25); do
        row=$(sqlite3 "$data/tovira.db" "SELECT word, meaning FROM words" 2>/dev/null || true)
        [ -n "$row" ] && break
        sleep 0.2
    done
    [ "$row" = "https://example.com/found|found by chance" ] || fail "words: '$row'"
    alive || fail "the process ended"
    ;;
failed_load)
    # The page of a window's first load cannot load, and its error text is markup with a
    # script that calls a command: the window shows our notice with that text as text.
    start_shell_host broken --probe
    id=$(visible_window 60 "Shell host") || fail "no window"
    for _ in $(seq 50); do
        import -window "$id" "$out/$check.png" 2>/dev/null || true
        has_text "$out/$check.png" 150x20+200+35 && break
        sleep 0.2
    done
    # Our heading, and the error's markup as a long line of text below it.
    has_text "$out/$check.png" 150x20+200+35 || fail "no notice of ours"
    has_text "$out/$check.png" 300x50+350+105 || fail "the error text is not shown as text"
    # The shell asks the notice every 300 ms to call a command; none may reach the commands.
    sleep 2
    [ ! -s "$work/notes" ] || fail "commands ran: $(cat "$work/notes")"
    alive || fail "the process ended"
    ;;
failed_reload)
    # A page of ours goes to an address of ours that fails: the window keeps the page.
    start_shell_host stays.html --probe
    id=$(visible_window 60 "Shell host") || fail "no window"
    for _ in $(seq 50); do grep -q '^loaded ' "$work/notes" && break; sleep 0.2; done
    grep -q '^loaded ' "$work/notes" || fail "the page did not load"
    # The page leaves after 0.5 s; well after that its document still answers.
    sleep 3
    seen=$(wc -l <"$work/notes")
    sleep 1
    later=$(tail -n +$((seen + 1)) "$work/notes")
    [ -n "$later" ] || fail "the page is gone"
    ! grep -v '^probe {"address":"tovira://localhost/stays.html"}$' <<<"$later" ||
        fail "other documents sent: $later"
    # The fixture page is painted in the navbar's colour.
    import -window "$id" "$out/$check.png"
    [ "$(convert "$out/$check.png" -format '%[pixel:p{400,300}]' info:)" = "$navbar_colour" ] ||
        fail "the page is not shown"
    ;;
foreign_window)
    # A page asks for windows of other sites and of its own: only its own opens.
    start_shell_host opens.html
    visible_window 60 "Shell host" >/dev/null || fail "no window"
    for _ in $(seq 50); do [ "$(grep -c '^answer ' "$work/notes")" = 3 ] && break; sleep 0.2; done
    answers=$(grep '^answer ' "$work/notes" | sort)
    refusal="the window's address is not one of the app's pages"
    expected=$(printf '%s\n' \
        "answer {\"error\":\"$refusal: file:///etc/passwd\",\"url\":\"file:///etc/passwd\"}" \
        "answer {\"error\":\"$refusal: https://example.com/\",\"url\":\"https://example.com/\"}" \
        'answer {"reply":"null","url":"about.html"}')
    [ "$answers" = "$expected" ] || fail "answers: $answers"
    [ "$(xdotool search --onlyvisible --name '^opened$' 2>/dev/null | wc -l)" = 1 ] ||
        fail "windows opened: $(xdotool search --onlyvisible --name '^opened$' | wc -l)"
    ;;
scripted_links)
    # A script that clicks links or opens windows by itself sends nothing to the browser; the
    # user's click on a link, and window.open in the user's click, do.
    fake_browser
    start_shell_host links.html
    id=$(visible_window 60 "Shell host") || fail "no window"
    wait_note ready
    grep -qxF "scripted window.open returned null" "$work/notes" || fail "notes: $(cat "$work/notes")"
    click_at "$id" 200 40 # the link
    wait_opened https://example.com/user-click
    click_at "$id" 200 140 # the button that calls window.open
    wait_opened https://example.com/user-open
    wait_note "window.open returned null"
    # window.open of our own page shows it in the same page, as a new-window link does.
    click_at "$id" 200 240
    wait_note "popstate /elsewhere"
    sleep 1
    got=$(cat "$opened")
    [ "$got" = "$(printf '%s\n' https://example.com/user-click https://example.com/user-open)" ] ||
        fail "the browser got: $got"
    alive || fail "the host ended"
    ;;
page_after_reload)
    # A page's slow reply whose handler runs after a reload: its calls are dropped, and its
    # listener (the same id as the new page's first) is never registered against the new page.
    start_shell_host reload.html
    visible_window 60 "Shell host" >/dev/null || fail "no window"
    wait_note emitted
    sleep 1
    notes=$(cat "$work/notes")
    # The first page's reply did come after the second page was in place.
    [ "$(grep -xE 'second page|answered later 1000' "$work/notes" | head -n1)" = "second page" ] ||
        fail "the reply came before the reload: $notes"
    ! grep -q "of the first page" "$work/notes" || fail "the first page's calls ran: $notes"
    [ "$(grep -cx "handler of the second page" "$work/notes")" = 1 ] ||
        fail "the event did not reach the second page's handler once: $notes"
    alive || fail "the host ended"
    ;;
no_display)
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" = 101 ] || fail "exit status $status"
    grep -qx "failed to run the application: cannot open display: .*" "$work/stderr" ||
        fail "stderr was: $(cat "$work/stderr")"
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
# A sanitizer's report fails the check, also where the program is still running or was not
# asked to end.
! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error: ' "$work/stderr" 2>/dev/null ||
    fail "sanitizer report"
echo "ok: $check"
