#!/usr/bin/env bash
# Builds the programs, writes a sample BBS under build/sample-bbs (once) and
# records one caller there, as the BBS would start the recorder on a node.
#
#   tools/demo.sh [NAME [LOGON [SPEED [LEVEL [EXEMPT]]]]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

cmake --preset default >/dev/null
cmake --build --preset default --target recorder viewer make_sample_bbs >/dev/null

bbs="$root/build/sample-bbs"
if [ ! -f "$bbs/CONFIG.SL2" ]; then
    build/tools/make_sample_bbs "$bbs" --user-record 2 >/dev/null
fi

cd "$bbs"
set +e
"$root/build/recorder/recorder" "${1:-JANE_DOE}" "${2:-$(date +%H:%M)}" "${3:-33600}" \
    "${4:-10}" "${5:-100}"
status=$?
set -e
echo "recorder ended with exit status $status"
echo "The list is $bbs/LAST.DAT; show it again with:"
echo "  (cd $bbs && $root/build/viewer/viewer)"
exit "$status"
