#!/usr/bin/python3
"""Reconstruction peer check over the all-intra fixtures: for every stream,
hevc-dec --decoder thumb --check-hash passes (each picture's MD5 SEI), its
framemd5 lines equal ffmpeg's (-threads 1, cropped), and its cropped planes
equal libde265's (dec265 -o)."""
import glob
import os
import subprocess
import sys


def frame_hashes(path):
    return [l.split(',')[-1].strip() for l in open(path) if l.strip() and not l.startswith('#')]


def main():
    tool, fixtures, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    emu = os.environ.get('TOOL_EMULATOR', '').split()
    streams = sorted(glob.glob(os.path.join(fixtures, '*.hevc')))
    if not streams:
        print('no fixtures in', fixtures)
        return 1
    failed = 0
    for s in streams:
        name = os.path.basename(s)[:-5]
        base = os.path.join(work, name)
        r = subprocess.run(emu + [tool, '--decoder', 'thumb', '--check-hash', '--yuv', base + '.yuv', s,
                                  base + '.md5'], capture_output=True, text=True)
        if r.returncode != 0:
            print(f'{name}: hevc-dec failed: {r.stderr.strip()[:300]}')
            failed += 1
            continue
        ff = subprocess.run(['ffmpeg', '-v', 'error', '-threads', '1', '-flags', 'unaligned', '-i', s,
                             '-f', 'framemd5', '-'], capture_output=True, text=True)
        theirs = [l.split(',')[-1].strip() for l in ff.stdout.splitlines() if l.strip() and not l.startswith('#')]
        ours = frame_hashes(base + '.md5')
        if not theirs or ours != theirs:
            print(f'{name}: framemd5 {ours} ffmpeg {theirs}')
            failed += 1
        de = subprocess.run(['libde265-dec265', '-q', '-o', base + '.de265.yuv', s], capture_output=True)
        if de.returncode != 0 or open(base + '.yuv', 'rb').read() != open(base + '.de265.yuv', 'rb').read():
            print(f'{name}: planes differ from libde265')
            failed += 1
        for f in (base + '.yuv', base + '.de265.yuv'):
            if os.path.exists(f):
                os.remove(f)
        print(f'{name}: {len(ours)} pictures')
    print(f'{len(streams) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
