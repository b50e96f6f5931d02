#!/usr/bin/env bash
# check_against_packets.sh MFX_DUMP PLUGIN_DIR FIXTURE_DIR
# Every buffer the plug-ins hand out (time, size, MD5) equals ffprobe's
# packets for the tracks whose bytes the parsers pass on as stored.
set -euo pipefail
dump=$1 plugins=$2 dir=$3
extractors="$(dirname "$plugins")"
check() { # plugin file track stream
    local so=$1 file=$2 track=$3 stream=$4
    # Sizes and MD5s equal; times within what the AAC parser's whole
    # 100 ns frame durations let drift from ffprobe's exact ones.
    paste -d' ' <("$dump" "$extractors/$so" "$dir/$file" | awk -v t="$track" '$1=="buffer" && $2==t {print $3, $4, $6}') \
                <(awk -v s="$stream" '$1==s {print $2, $3, $5}' "$dir/$file.packets") |
        awk -v f="$file" '{ n++; d = $1 - $4; if (d < 0) d = -d
                            if (NF != 6 || $2 != $5 || $3 != $6 || d > 2 + 0.1 * n) { print "mismatch:", f, "buffer", n, $0; bad = 1 } }
                          END { if (n == 0) { print "no buffers:", f; bad = 1 }; exit bad }'
    echo "ok $file track $track"
}
check aac/libmorvaac.so mono8.aac 0 0
check aac/libmorvaac.so surround48.aac 0 0
check flac/libmorvflac.so stereo16.flac 0 0
check flac/libmorvflac.so mono24.flac 0 0
check mkv/libmorvmkv.so h264_aac.mkv 1 1
check mkv/libmorvmkv.so vp8_vorbis.webm 0 0
check mkv/libmorvmkv.so vp8_vorbis.webm 1 1
# every track ends at its end of stream
"$dump" "$extractors/mkv/libmorvmkv.so" "$dir/h264_aac.mkv" --seek 1000000 --mode 0 | grep -c '^end .* -1011$' | grep -qx 2
# an empty file, a directory and bad arguments are failures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: > "$tmp/empty.mkv"
for f in "$tmp/empty.mkv" "$tmp"; do
    if "$dump" "$extractors/mkv/libmorvmkv.so" "$f" > /dev/null 2>&1; then echo "exit 0 on $f"; exit 1; fi
done
for args in "--seek abc" "--seek 10 --mode 9" "--seek 10 --mode x"; do
    rc=0; "$dump" "$extractors/mkv/libmorvmkv.so" "$dir/h264_aac.mkv" $args > /dev/null 2>&1 || rc=$?
    [ "$rc" = 2 ] || { echo "exit $rc with $args"; exit 1; }
done
echo "ok refusals"
echo "mfx-dump: all checks passed"
