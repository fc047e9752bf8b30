#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs every fuzz
# target for SECONDS seconds (default 20) on a copy of its seed corpus, the
# host-data target also on seeds packed from sample BBSes. Fails on any
# finding; the input that found it is kept in build-fuzz/findings/.
#
# Usage: tests/fuzz/run_fuzzers.sh [SECONDS [TARGET...]]
#        TARGET: command_line, text_file, host_data, drop_file, telnet_input (default: all)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_line text_file host_data drop_file telnet_input)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build-fuzz/findings
mkdir -p "$findings"

byte() { printf "\\$(printf %03o "$(($1 & 255))")"; }
word() { byte "$1"; byte "$(($1 >> 8))"; }
file_size() { if [ -f "$1" ]; then stat -c %s "$1"; else echo 0; fi; }
part() {
    word "$(file_size "$1")"
    if [ -f "$1" ]; then cat "$1"; fi
}

# One host-data input from a sample BBS written with the given options:
# config and nodes asked for, CONFIG.SL2 as it stands, NODES.SL2 and
# USER.SL2 there when the sample has them.
pack_sample() {
    local name=$1 bbs="$work/bbs-$1"
    shift
    build-fuzz/tools/make_sample_bbs "$bbs" "$@" >/dev/null
    local flags=$((0x0B))
    if [ -f "$bbs/DATA/NODES.SL2" ]; then flags=$((flags | 0x10)); fi
    if [ -f "$bbs/DATA/USER.SL2" ]; then flags=$((flags | 0x20)); fi
    {
        byte "$flags"
        part "$bbs/CONFIG.SL2"
        part "$bbs/DATA/NODES.SL2"
        if [ -f "$bbs/DATA/USER.SL2" ]; then cat "$bbs/DATA/USER.SL2"; fi
    } >"$work/corpus-host_data/sample-$name"
}

add_sample_seeds() {
    pack_sample default
    pack_sample one-node --nodes 1
    pack_sample many-nodes --nodes 12 --node 7 --node-records 3
    pack_sample long-city --user-record 6 --city-length 255
    pack_sample small-records --record-size 100 --data-offset 40 --user-record 3
    pack_sample empty-records --record-size 0
    pack_sample past-the-end --user-record 99
    pack_sample old-version --version 199
    pack_sample short-config --config-size 6857
    pack_sample no-user-file --no-user-file
}

passed=0
failed=0
for target in "${targets[@]}"; do
    corpus="$work/corpus-$target"
    mkdir -p "$corpus"
    cp tests/fuzz/corpus/"$target"/* "$corpus"/
    if [ "$target" = host_data ]; then add_sample_seeds; fi
    log="$work/$target.log"
    if build-fuzz/tests/fuzz/"$target"_fuzz -max_total_time="$seconds" -max_len=16384 \
        -timeout=20 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "$corpus" >"$log" 2>&1; then
        echo "fuzz $target: no finding ($(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log"))"
        passed=$((passed + 1))
    else
        cat "$log"
        echo "fuzz $target: FINDING, input kept in $findings/"
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
