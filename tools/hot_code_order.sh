#!/usr/bin/env bash
# Writes tools/hot_code.order: the functions that one recording and one
# viewer run execute, in the order they first run, for the static link to
# put side by side at the start of the programs' code (see
# LASTCALLERS_HOT_CODE_ORDER in CMakeLists.txt).
# A run then maps a few 64 KB windows of code around its page faults instead
# of one window in nearly every part of a 1 MB program.
#
# Usage: tools/hot_code_order.sh [release build directory]   (default build-rel;
# needs recorder, viewer and make_sample_bbs built there, valgrind and script)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build-rel}" && pwd)"
order="$top/tools/hot_code.order"
work="$(mktemp -d /tmp/lastcallers-order-XXXXXX)"
trap 'rm -rf "$work"' EXIT

"$build/tools/make_sample_bbs" "$work/bbs" >/dev/null
cd "$work/bbs"
# On a terminal, with a key typed ahead, as a BBS node runs them; the list
# full first, so that the recording rewrites a full list.
run() {
    printf 'x' | script -q -e -c "$*" /dev/null >/dev/null
}
for _ in 1 2 3 4 5 6 7 8 9 10; do
    run "$build/recorder/recorder" BENCH 12:34 33600 10 100
done
profile() {
    local out="$1"
    shift
    run valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/$out" "$@"
}
profile recorder.out "$build/recorder/recorder" BENCH 12:34 33600 10 100
profile viewer.out "$build/viewer/viewer"
# The same runs instruction by instruction (lackey), for the order in which
# they first enter each function: code that runs one after the other then
# lies side by side, where the processor's fetch runs ahead along it.
trace() {
    local out="$1"
    shift
    run valgrind --tool=lackey --trace-mem=yes --log-file="$work/$out" "$@"
}
trace recorder.trace "$build/recorder/recorder" BENCH 12:34 33600 10 100
trace viewer.trace "$build/viewer/viewer"
# A program's functions in the order its trace first enters them: the
# symbols and the instructions' addresses (as 16 hex digits, so that the
# text sorts as the numbers do) sorted together, each instruction taken as
# in the function whose symbol comes last before it.
first_entered() {
    {
        nm "$1" | awk '$2 ~ /^[tTwWi]$/ { print $1, 0, $3 }'
        awk '/^I / {
            split($2, at, ",")
            if (!(at[1] in seen)) {
                seen[at[1]] = 1
                print substr("0000000000000000", 1, 16 - length(at[1])) at[1], 1, NR
            }
        }' "$2"
    } | LC_ALL=C sort -k1,1 -k2,2n |
        awk '$2 == 0 { name = $3; next } name != "" { print $3, name }' |
        sort -n | awk '!seen[$2]++ { print $2 }'
}
first_entered "$build/recorder/recorder" "$work/recorder.trace" >"$work/executed"
first_entered "$build/viewer/viewer" "$work/viewer.trace" >>"$work/executed"

# Every function with a name that the runs entered (callgrind marks
# recursion levels with 'N).
sed -nE "s/^c?fn=\([0-9]+\) (.*)$/\1/p" "$work/recorder.out" "$work/viewer.out" |
    sed -E "s/'[0-9]+$//" | grep -vE '^(\(|0x)' >"$work/entered"
# What differs on the machine from under valgrind, whose processor has no
# AVX-512 and which gives the program no vDSO: the AVX-512 forms of the C
# library's string functions entered, which the start picks on such a
# processor, the resolvers that pick them at every start of a static
# program, the start itself (the names callgrind does not give) and the
# vDSO's set-up.
printf '%s\n' _start _init frame_dummy register_tm_clones __libc_start_main_impl \
    __libc_start_call_main _dl_new_object _dl_setup_hash _dl_add_to_namespace_list \
    _dl_lookup_symbol_x do_lookup_x check_match strcmp >>"$work/entered"
awk '/^__/ && sub(/_(avx|sse|evex|erms).*$/, "") { print }
     /^(mem|str|stp|wmem|wcs|rawmem)[a-z]*$/ { print "__" $0 }' "$work/entered" |
    sort -u >"$work/bases"
for program in recorder viewer; do
    nm "$build/$program/$program"
done | awk -v bases="$work/bases" '
    BEGIN { while ((getline base < bases) > 0) wanted[base] = 1 }
    $2 ~ /^[tTi]$/ && $3 ~ /_ifunc$/ { print $3 }
    $2 ~ /^[tT]$/ && $3 ~ /(_evex|_evex_movbe|_avx512_unaligned_erms)$/ {
        base = $3
        sub(/_(avx|sse|evex|erms).*$/, "", base)
        if (base in wanted) print $3
    }' >"$work/machine"
cat "$work/entered" "$work/machine" | LC_ALL=C sort -u >"$work/wanted"
# The functions in the order the runs first entered them, then the rest
# (those the trace names otherwise, the processor's own forms) by name.
awk 'NR == FNR { wanted[$0] = 1; next } ($0 in wanted) && !seen[$0]++' \
    "$work/wanted" "$work/executed" >"$work/names"
awk 'NR == FNR { placed[$0] = 1; next } !($0 in placed)' "$work/names" "$work/wanted" \
    >>"$work/names"

{
    echo "# The functions a recording and a viewer run execute, in the order they first"
    echo "# run, for the static link to put first (lld's --symbol-ordering-file)."
    echo "# Made by tools/hot_code_order.sh; a name no longer in the programs is"
    echo "# passed over, a new one is only not placed among them."
    cat "$work/names"
} >"$order"
echo "$(grep -vc '^#' "$order") names in $order"
