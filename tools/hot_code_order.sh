#!/usr/bin/env bash
# Writes tools/hot_code.order: the functions that one recording and one
# viewer run execute, for the static link to put side by side at the start
# of the programs' code (see LASTCALLERS_HOT_CODE_ORDER in CMakeLists.txt).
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
cat "$work/entered" "$work/machine" | LC_ALL=C sort -u >"$work/names"

{
    echo "# The functions a recording and a viewer run execute, for the static link to"
    echo "# put first (lld's --symbol-ordering-file). Made by tools/hot_code_order.sh;"
    echo "# a name no longer in the programs is passed over, a new one is only not"
    echo "# placed among them."
    cat "$work/names"
} >"$order"
echo "$(grep -vc '^#' "$order") names in $order"
