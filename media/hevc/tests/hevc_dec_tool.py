#!/usr/bin/python3
"""hevc_dec_tool.py HEVC_DEC FIXTURE_DIR WORK
hevc-dec --decoder sornet on every 8-bit 4:2:0 stream of the hevc fixture:
the --headers file has an "output_poc = N" line per picture, in ffmpeg's
output order and where the thumbnail decoder's has them, and --yuv holds
ffmpeg's raw decode (cropped to the conformance window) frame for frame,
as the framemd5 lines say. An unreadable input exits 1, and stdin reads as
the file does."""
import glob
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ['TEST_SRC_DIR'], 'media', 'thumbhevc', 'tests'))
sys.path.insert(0, os.path.join(os.environ['TEST_SRC_DIR'], 'tools', 'fixtures'))
from hevc_peer import ffmpeg_output_pocs  # noqa: E402


def pix_fmt(path):
    r = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=pix_fmt',
                        '-of', 'csv=p=0', path], capture_output=True, text=True)
    return r.stdout.strip()


def output_pocs(hdr):
    return [int(l.split(' = ')[1]) for l in open(hdr) if l.startswith('output_poc = ')]


def main():
    tool, fixtures, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    failed = checked = 0
    for s in sorted(glob.glob(os.path.join(fixtures, '*.hevc'))):
        if pix_fmt(s) != 'yuv420p':
            continue
        base = os.path.join(work, os.path.basename(s)[:-5])
        runs = {}
        for dec in ('sornet', 'thumb'):
            r = subprocess.run([tool, '--decoder', dec, '--headers', f'{base}.{dec}.hdr', '--yuv', f'{base}.{dec}.yuv',
                                s, f'{base}.{dec}.md5'], capture_output=True, text=True)
            runs[dec] = r.returncode
        if runs['sornet'] != 0:
            print(f'{s}: hevc-dec --decoder sornet failed')
            failed += 1
            continue
        want, _ = ffmpeg_output_pocs(s)
        pocs = output_pocs(base + '.sornet.hdr')
        if pocs != want:
            print(f'{s}: sornet output_poc {pocs}, ffmpeg {want}')
            failed += 1
        if runs['thumb'] == 0:
            thumb = [l for l in open(base + '.thumb.hdr') if l.startswith('output_poc')]
            if len(thumb) != len(pocs) or output_pocs(base + '.thumb.hdr') != pocs:
                print(f'{s}: sornet output_poc {pocs}, thumbnail decoder {output_pocs(base + ".thumb.hdr")}')
                failed += 1
        raw = subprocess.run(['ffmpeg', '-v', 'error', '-threads', '1', '-flags', 'unaligned', '-i', s, '-f', 'rawvideo',
                              '-pix_fmt', 'yuv420p', '-'], capture_output=True).stdout
        yuv = open(base + '.sornet.yuv', 'rb').read()
        if yuv != raw:
            print(f'{s}: --yuv has {len(yuv)} bytes, ffmpeg {len(raw)} (equal: {yuv == raw})')
            failed += 1
        frames = [l.split(',') for l in open(base + '.sornet.md5') if not l.startswith('#')]
        off = 0
        for f in frames:
            size, md5 = int(f[4]), f[5].strip()
            if hashlib.md5(yuv[off:off + size]).hexdigest() != md5:
                print(f'{s}: --yuv frame at {off} does not match its framemd5 line')
                failed += 1
                break
            off += size
        checked += 1
        print(f'{os.path.basename(s)}: {len(pocs)} pictures, output_poc in ffmpeg order, --yuv as ffmpeg')
    if checked < 5:
        print(f'only {checked} streams checked')
        return 1
    # Input that cannot be read is an error; stdin reads as the file does.
    first = sorted(glob.glob(os.path.join(fixtures, '*.hevc')))[0]
    for dec in ('sornet', 'thumb'):
        r = subprocess.run([tool, '--decoder', dec, '--null', work], capture_output=True, text=True)
        if r.returncode != 1:
            print(f'{dec}: a directory as input gave exit {r.returncode}, want 1')
            failed += 1
        md5 = []
        for src in (first, '-'):
            with open(first, 'rb') as f:
                r = subprocess.run([tool, '--decoder', dec, src, '-'], stdin=f, capture_output=True)
            md5.append((r.returncode, r.stdout))
        if md5[0] != md5[1] or md5[0][0] != 0:
            print(f'{dec}: stdin and file input differ')
            failed += 1
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
