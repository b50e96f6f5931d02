#!/usr/bin/python3
"""Peer checks of hevc-dec over every fixture stream: the parsed header
elements equal ffmpeg's trace_headers output, the pictures come out in
ffmpeg's output order (output_poc against the POCs ffmpeg's decoder
reports at debug level), and the framemd5 header lines are ffmpeg's
(which crops to the conformance window only with -flags unaligned)."""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ['TEST_SRC_DIR'], 'tools', 'fixtures'))
import hevc_trace_diff  # noqa: E402


def ffmpeg_output_pocs(path):
    """POCs of the pictures ffmpeg outputs, in order (the stream probe's
    own decode logs first, so the last framemd5-count entries are kept)."""
    r = subprocess.run(['ffmpeg', '-v', 'debug', '-threads', '1', '-flags', 'unaligned', '-i', path,
                        '-f', 'framemd5', '-'], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    frames = [l for l in lines if l and not l.startswith('#')]
    pocs = [int(x) for x in re.findall(r'Output frame with POC (-?\d+)', r.stderr)]
    header = [l for l in lines if l.startswith('#') and not l.startswith('#software')]
    return (pocs[len(pocs) - len(frames):] if frames else []), header


def main():
    tool, fixtures, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    streams = sorted(glob.glob(os.path.join(fixtures, '*.hevc')))
    if not streams:
        print('no fixtures in', fixtures)
        return 1
    failed = 0
    for s in streams:
        base = os.path.join(work, os.path.basename(s)[:-5])
        r = subprocess.run(os.environ.get('TOOL_EMULATOR', '').split() + [tool, '--decoder', 'thumb', '--headers', base + '.hdr', s, base + '.md5'],
                           capture_output=True, text=True)
        if r.returncode != 0:
            print(f'{s}: hevc-dec failed: {r.stderr.strip()}')
            failed += 1
            continue
        ours = hevc_trace_diff.our_elements(base + '.hdr')
        theirs = hevc_trace_diff.ffmpeg_elements(s)
        if ours != theirs:
            n = next((i for i, (a, b) in enumerate(zip(theirs, ours)) if a != b), min(len(ours), len(theirs)))
            print(f'{s}: header element {n}: ffmpeg {theirs[n:n + 3]} ours {ours[n:n + 3]}')
            failed += 1
        pocs = [int(l.split(' = ')[1]) for l in open(base + '.hdr') if l.startswith('output_poc = ')]
        want, header = ffmpeg_output_pocs(s)
        ours_header = [l.rstrip('\n') for l in open(base + '.md5') if l.startswith('#')]
        if ours_header != header:
            print(f'{s}: framemd5 header {ours_header} ffmpeg {header}')
            failed += 1
        if pocs != want:
            print(f'{s}: output order {pocs} ffmpeg {want}')
            failed += 1
        frames = [l for l in open(base + '.md5') if not l.startswith('#')]
        if len(frames) != len(want):
            print(f'{s}: {len(frames)} framemd5 lines, ffmpeg outputs {len(want)} pictures')
            failed += 1
        print(f'{os.path.basename(s)}: {len(theirs)} header elements, {len(pocs)} pictures in order')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
