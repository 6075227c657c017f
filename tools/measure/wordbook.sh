#!/usr/bin/env bash
# How the word book screen copes with large word books, seen from outside.
# For each book (one topic of N random 8-letter words with 20-letter meanings, plus the marker
# words "aaaaaaaa", first in the list, and "zzzzzzzz"), runs of the program on a private X
# server and D-Bus session with a fresh home:
#   open    ms from the click on the topic card until the first row of the word book is painted
#           (its red delete icon shows, by screenshots),
#   pss     KiB of PSS over the process and all its children, 10 s after that paint,
#   search  ms from typing "z" into the search box until the filtered rows are painted (the first
#           row no longer shows "aaaaaaaa"); includes the search's 300 ms pause.
# Prints the median of each and the ratios that the targets bound (each run's figures go to
# standard error). PSS shares library pages among all processes that map them, so other WebKit
# programs running on the machine lower it: measure on a quiet machine.
# usage: wordbook.sh <tovira release binary> [runs] [sizes...]
set -euo pipefail

# shellcheck source=SCRIPTDIR/common.sh
source "$(dirname "$0")/common.sh"

program=$1 runs=${2:-3}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 1000 10000 100000)

unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME

# make_book <n> <file>: the program's schema, one topic "book" holding n words.
make_book() {
    local letters8="" letters20="" _
    for _ in $(seq 8); do letters8+="${letters8:+ || }char(97 + abs(random()) % 26)"; done
    for _ in $(seq 20); do letters20+="${letters20:+ || }char(97 + abs(random()) % 26)"; done
    sqlite3 "$2" <<SQL
CREATE TABLE words (
    id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT NOT NULL, meaning TEXT NOT NULL,
    topic TEXT DEFAULT 'general', times_shown INTEGER DEFAULT 0, last_shown DATETIME,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE topics (id INTEGER PRIMARY KEY AUTOINCREMENT, topic TEXT UNIQUE,
    is_active BOOLEAN DEFAULT 0);
CREATE TABLE settings (id INTEGER PRIMARY KEY, interval_minutes INTEGER DEFAULT 60,
    is_active BOOLEAN DEFAULT 0);
INSERT INTO settings (id, interval_minutes, is_active) VALUES (1, 60, 0);
INSERT INTO topics (topic, is_active) VALUES ('book', 0);
INSERT INTO words (word, meaning, topic) VALUES ('aaaaaaaa', 'first word of the book', 'book'),
    ('zzzzzzzz', 'last word of the book', 'book');
WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
INSERT INTO words (word, meaning, topic) SELECT $letters8, $letters20, 'book' FROM n;
SQL
}

# Places in the 800 x 600 window: the topic card's link on the words screen, the search box,
# and the first row of the word book (its word cell, and the whole row for the delete icon).
card_link="65 402" search_box="215 181"
first_word="-crop 170x40+60+272" first_row="-crop 760x40+20+272"
navbar="srgb(255,214,167)"

shot() { import -window "$1" "$work/shot.png" 2>/dev/null || true; }
# Whether the first row shows the red of a delete icon.
row_painted() {
    shot "$1"
    # shellcheck disable=SC2086 # the crop splits on purpose
    convert "$work/shot.png" $first_row -fuzz 10% -fill black +opaque "srgb(255,98,102)" \
        -format "%[fx:maxima.r > 0 ? 1 : 0]" info: 2>/dev/null
}
first_word_crop() {
    shot "$1"
    # shellcheck disable=SC2086
    convert "$work/shot.png" $first_word "$2" 2>/dev/null || true
}

# once <book>: prints "open pss search processes"
once() {
    export HOME="$work/home.$RANDOM"
    local data="$HOME/.local/share/com.tovira.app" id="" start pid open pss search
    mkdir -p "$data"
    cp "$1" "$data/tovira.db"
    "$program" >/dev/null 2>&1 &
    pid=$!
    start=$(now_ms)
    while [ -z "$id" ]; do
        id=$(xdotool search --onlyvisible --name '^Tovira$' 2>/dev/null | head -n1 || true)
        [ $(($(now_ms) - start)) -gt 30000 ] && { echo "no window" >&2; kill $pid; return 1; }
    done
    # The words screen with its one topic card.
    while :; do
        shot "$id"
        [ "$(convert "$work/shot.png" -format '%[pixel:p{400,10}]' info: 2>/dev/null)" = "$navbar" ] &&
            [ "$(convert "$work/shot.png" -crop 300x60+20+375 -format '%k' info:)" -gt 8 ] && break
        [ $(($(now_ms) - start)) -gt 30000 ] && { echo "no words screen" >&2; kill $pid; return 1; }
    done
    sleep 1
    # shellcheck disable=SC2086
    xdotool mousemove --window "$id" $card_link click 1
    start=$(now_ms)
    until [ "$(row_painted "$id")" = 1 ]; do
        [ $(($(now_ms) - start)) -gt 600000 ] && { echo "no rows" >&2; kill $pid; return 1; }
    done
    open=$(($(now_ms) - start))
    [ -n "${TOVIRA_MEASURE_SHOTS:-}" ] && cp "$work/shot.png" "$TOVIRA_MEASURE_SHOTS/open-$(basename "$1").png"
    sleep 10
    pss=$(pss_kib $pid)
    processes=$((1 + $(descendants $pid | wc -l)))
    # shellcheck disable=SC2086
    xdotool mousemove --window "$id" $search_box click 1
    sleep 0.5
    first_word_crop "$id" "$work/before.png"
    xdotool type --window "$id" z
    start=$(now_ms)
    while :; do
        first_word_crop "$id" "$work/now.png"
        [ "$(compare -metric AE "$work/before.png" "$work/now.png" null: 2>&1 || true)" != 0 ] &&
            [ "$(row_painted "$id")" = 1 ] && break
        [ $(($(now_ms) - start)) -gt 600000 ] && { echo "no search" >&2; kill $pid; return 1; }
    done
    search=$(($(now_ms) - start))
    [ -n "${TOVIRA_MEASURE_SHOTS:-}" ] && cp "$work/shot.png" "$TOVIRA_MEASURE_SHOTS/search-$(basename "$1").png"
    echo "$open $pss $search $processes"
    kill $pid
    wait $pid 2>/dev/null || true
    sleep 0.5
}

for n in "${sizes[@]}"; do make_book "$n" "$work/$n.db"; done
# The sizes run in turns, so that a busy machine weighs on all of them alike.
for _ in $(seq "$runs"); do
    for n in "${sizes[@]}"; do
        once "$work/$n.db" >>"$work/rows.$n"
        echo "  run: $n words: $(tail -n1 "$work/rows.$n")" >&2
    done
done
declare -A open pss search
for n in "${sizes[@]}"; do
    open[$n]=$(cut -d' ' -f1 "$work/rows.$n" | median)
    pss[$n]=$(cut -d' ' -f2 "$work/rows.$n" | median)
    search[$n]=$(cut -d' ' -f3 "$work/rows.$n" | median)
    printf '%7s words  open %6s ms  pss %8s KiB  search %6s ms\n' "$n" "${open[$n]}" "${pss[$n]}" "${search[$n]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib_above() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (a - b) / 1024 }'; }
if [ -n "${open[10]:-}" ]; then
    for n in 10000 100000; do
        [ -n "${open[$n]:-}" ] || continue
        limit=$([ "$n" = 10000 ] && echo "1.5" || echo "4")
        mb=$([ "$n" = 10000 ] && echo 40 || echo 150)
        echo "open $n / open 10: $(ratio "${open[$n]}" "${open[10]}") (target at most $limit)"
        echo "pss $n - pss 10: $(mib_above "${pss[$n]}" "${pss[10]}") MiB (target at most $mb MiB)"
    done
    [ -n "${search[10000]:-}" ] &&
        echo "search 10000 / search 10: $(ratio "${search[10000]}" "${search[10]}") (target at most 2)"
fi
