#!/usr/bin/env bash
# How fast tovira_test_server answers a browser, against a caller that takes no compression.
# Starts the server on a book of one topic of 3,000 words ("w0001".."w3000", meanings
# "m0001".."m3000", as the browser journey has it), then times with curl, in turns:
#   get_words  POST /ipc for the whole topic sorted by word, the word book's first request,
#   script     GET of the main page's script from the embedded front end,
# each plain (no Accept-Encoding), with gzip only, and with Chromium's
# "Accept-Encoding: gzip, deflate, br, zstd" (curl decodes the answer, as a browser does).
# Prints the median ms and bytes of each, and each encoding's time over the plain one.
# usage: tools/measure/test_server.sh [tovira_test_server] [runs]
#        (default build/debug/tests/tovira_test_server, 7 runs)
set -euo pipefail

# A private D-Bus session with a test keyring, as the journeys have (the server restores sign-in).
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${TOVIRA_IN_SESSION:-}" != 1 ]; then exec "$root/scripts/session.sh" "$0" "$@"; fi

server=${1:-$root/build/debug/tests/tovira_test_server} runs=${2:-7}
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

"$server" --data-dir "$work/data" --api-base-url https://127.0.0.1:9/api/v1 >"$work/out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.1; done
url=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$url" ] || { echo "the server did not start" >&2; exit 1; }

sqlite3 "$work/data/tovira.db" <<'SQL'
INSERT INTO topics (topic, is_active) VALUES ('big', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO words (word, meaning, topic)
SELECT 'w' || substr('000' || i, -4), 'm' || substr('000' || i, -4), 'big' FROM n;
SQL
topic=$(sqlite3 "$work/data/tovira.db" "SELECT id FROM topics WHERE topic = 'big'")
words="{\"window\":\"main\",\"command\":\"get_words\",\"args\":{\"params\":{\"topicId\":$topic,\
\"sortField\":\"word\",\"sortDirection\":\"asc\",\"search\":null}}}"
script=$(curl -s "$url/" | grep -o 'src="[^"]*\.js"' | head -n1 | sed 's/^src="//; s/"$//')
[ -n "$script" ] || { echo "no script in the main page" >&2; exit 1; }

encodings=(plain gzip chromium)
# once <what> <encoding>: prints "ms bytes-on-the-wire"
once() {
    local headers=()
    case $2 in
        plain) headers=() ;;
        gzip) headers=(--compressed -H "Accept-Encoding: gzip") ;;
        chromium) headers=(--compressed -H "Accept-Encoding: gzip, deflate, br, zstd") ;;
    esac
    local request=("$url$script")
    [ "$1" = get_words ] && request=(-X POST -H "content-type: application/json" -d "$words" "$url/ipc")
    curl -sS -o "$work/body" "${headers[@]}" -w '%{time_total} %{size_download}\n' "${request[@]}" |
        awk '{ printf "%.1f %d\n", $1 * 1000, $2 }'
    # Every encoding must give the same text.
    if [ -f "$work/expected.$1" ]; then
        cmp -s "$work/body" "$work/expected.$1" || { echo "$1 with $2: a different body" >&2; exit 1; }
    else
        cp "$work/body" "$work/expected.$1"
    fi
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for what in get_words script; do once "$what" plain >/dev/null; done  # warm up
for _ in $(seq "$runs"); do
    for what in get_words script; do
        for e in "${encodings[@]}"; do once "$what" "$e" >>"$work/rows.$what.$e"; done
    done
done
for what in get_words script; do
    plain=$(cut -d' ' -f1 "$work/rows.$what.plain" | median)
    for e in "${encodings[@]}"; do
        ms=$(cut -d' ' -f1 "$work/rows.$what.$e" | median)
        bytes=$(cut -d' ' -f2 "$work/rows.$what.$e" | median)
        printf '%-9s  %-8s  %8s ms  %8s bytes  %6s x plain\n' "$what" "$e" "$ms" "$bytes" \
            "$(awk -v a="$ms" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
    done
done
