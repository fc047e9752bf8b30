#!/usr/bin/env bash
# Builds the programs, writes a sample BBS under build-demo/sample-bbs and
# records one caller there, as the BBS would start the recorder on a node.
# The demo's build (build-demo/) has no tests, so it needs no GoogleTest.
#
#   tools/demo.sh [NAME [LOGON [SPEED [LEVEL [EXEMPT]]]]]
#   tools/demo.sh --dropfile
#
# With --dropfile the next user calls through a DOOR.SYS written for them,
# as every BBS package of today starts a door: recorder --dropfile DOOR.SYS.
#
# Without a NAME the users of the sample BBS call in turn. A NAME that is one
# of them (blanks written as underscores, JOHN_SMITH) calls with that user's
# city; any other NAME takes the next user's city.
#
# The sample BBS stores its directories relative to itself, so the checkout
# may live anywhere, and the recorder runs with the sample BBS as its working
# directory, as a node's door runs in the node's directory.
set -euo pipefail

usage() {
    echo "usage: tools/demo.sh [NAME [LOGON [SPEED [LEVEL [EXEMPT]]]]]"
    echo "       tools/demo.sh --dropfile"
}

# An option is never taken for a caller's name: a --help would be recorded.
dropfile=""
case "${1:-}" in
--help | -h)
    usage
    exit 0
    ;;
--dropfile)
    dropfile=yes
    shift
    ;;
--*)
    echo "demo: unknown option $1" >&2
    usage >&2
    exit 1
    ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

say() {
    printf 'demo: %s\n' "$*"
}

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
build="$root/build-demo"
say "configuring the build in $build"
if ! cmake --preset demo >"$log" 2>&1; then
    cat "$log" >&2
    say "configuring failed (see above)" >&2
    exit 1
fi
say "building recorder, viewer and make_sample_bbs (the first time takes a minute)"
cmake --build --preset demo

bbs="$build/sample-bbs"
tool="$build/tools/make_sample_bbs"
turn_file="$bbs/.demo-turn"

# The sample users: record, name and city, one user a line.
mapfile -t users < <("$tool" --users)
user_count=${#users[@]}

previous=1 # so that JANE DOE (record 2) calls first, then the others in turn
if [ -f "$turn_file" ]; then
    previous="$(cat "$turn_file")"
fi
if ! [[ "$previous" =~ ^[0-9]+$ ]]; then
    previous=1
fi
record=$((previous % user_count + 1))
name=""
if [ $# -ge 1 ]; then
    name="$1"
    wanted="$(printf '%s' "$1" | tr '_[:lower:]' ' [:upper:]')"
    for user in "${users[@]}"; do
        IFS=$'\t' read -r number user_name _ <<<"$user"
        if [ "$user_name" = "$wanted" ]; then
            record="$number"
        fi
    done
fi
IFS=$'\t' read -r _ user_name user_city <<<"${users[record - 1]}"
if [ -z "$name" ]; then
    name="${user_name// /_}"
fi

say "writing the sample BBS in $bbs (caller: user record $record, $user_name of $user_city)"
"$tool" "$bbs" --relative --user-record "$record" >/dev/null
echo "$record" >"$turn_file"

arguments=("$name" "${2:-$(date +%H:%M)}" "${3:-33600}" "${4:-10}" "${5:-100}")
if [ -n "$dropfile" ]; then
    # The lines the recorder reads: 1 port, 2 rate, 10 name, 11 city, 15 level, 20 ANSI.
    printf '%s\r\n' COM1: 33600 8 1 33600 Y Y Y Y "$user_name" "$user_city" 555-0100 555-0101 \
        SECRET 10 1 01/01/99 3600 60 GR >"$bbs/DOOR.SYS"
    arguments=(--dropfile DOOR.SYS --exempt 100)
fi
say "starting the recorder in $bbs as the BBS would: recorder ${arguments[*]}"
cd "$bbs"
set +e
"$build/recorder/recorder" "${arguments[@]}"
status=$?
set -e
echo "recorder ended with exit status $status"
echo "The list is $bbs/LAST.DAT; show it again with:"
echo "  (cd '$bbs' && '$build/viewer/viewer')"
echo "Run tools/demo.sh again for the next caller."
exit "$status"
