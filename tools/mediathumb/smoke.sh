#!/usr/bin/env bash
# smoke.sh BUILD_DIR: makes a short tagged VP9/Opus WebM in the build tree
# and has mediathumb read it and write its thumbnail; any failure fails.
set -euo pipefail
build=$(cd "${1:?usage: smoke.sh BUILD_DIR}" && pwd)
tool="$build/tools/mediathumb/mediathumb"
[ -x "$tool" ] || { echo "smoke: $tool not built" >&2; exit 1; }
dir="$build/smoke"
mkdir -p "$dir"
webm="$dir/smoke.webm"
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 \
    -pix_fmt yuv420p -c:v libvpx-vp9 -b:v 300k -row-mt 0 -threads 1 -c:a libopus -b:a 48k \
    -metadata title="mediathumb smoke" -metadata artist="tools/setup" "$webm"
json=$("$tool" "$webm" --json --out "$dir/smoke.png" --size 160x120 --fit 4)
echo "$json"
python3 - "$json" <<'PY'
import json, sys
d = json.loads(sys.argv[1])
types = [s["codec_name"] for s in d["streams"]]
assert types == ["vp9", "opus"], types
assert d["format"]["tags"]["title"] == "mediathumb smoke", d["format"]
ex = d["mediathumb"]["extract"]
assert d["mediathumb"]["container_type"] == 2009 and ex["result"] == 0, d["mediathumb"]
assert (ex["decoded_width"], ex["decoded_height"]) == (320, 240), ex
PY
[ -s "$dir/smoke.png" ] || { echo "smoke: no thumbnail written" >&2; exit 1; }
echo "smoke: mediathumb read $webm and wrote $dir/smoke.png"
