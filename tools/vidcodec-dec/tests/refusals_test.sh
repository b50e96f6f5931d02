#!/usr/bin/env bash
# refusals_test.sh VIDCODEC_DEC FIXTURE_DIR
# Every stream of the vidcodec_refusals fixture: vidcodec-dec exits 1 with
# "unsupported stream: <the feature>" on stderr and writes no picture.
set -uo pipefail
tool=$1
dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
while read -r codec file text; do
    for threads in 1 4; do
        [ "$codec" = h263 ] && [ "$threads" != 1 ] && continue
        "$tool" "$codec" "$dir/$file" "$tmp/out.framemd5" --threads "$threads" 2> "$tmp/err" < /dev/null
        status=$?
        msg=$(cat "$tmp/err")
        if [ $status -ne 1 ] || [[ "$msg" != *"vidcodec-dec: $codec: unsupported stream: $text"* ]] ||
            grep -qv '^#' "$tmp/out.framemd5" 2> /dev/null; then
            echo "$file (--threads $threads): status $status, \"$msg\"; want \"unsupported stream: $text\""
            rc=1
        else
            echo "$file: $msg"
        fi
    done
done < "$dir/list.txt"
exit $rc
