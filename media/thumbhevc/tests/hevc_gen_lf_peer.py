#!/usr/bin/python3
"""Loop filters on generated streams: for every form, hevc-gen writes a
stream, ffmpeg (-threads 1) and libde265 decode it, and the thumbnail
decoder's planes must equal both. Forms on which the peers disagree name
the peer that follows H.265 there, and ours must equal that one; a 'both'
form whose peers disagree fails (the generator wrote something doubtful).

usage: hevc_gen_lf_peer.py HEVC-GEN HEVC-DEC WORKDIR"""
import os
import subprocess
import sys

F = '--deblock --sao --ctb 32 --size 320x192'
# (name, options, peer): peer 'both', 'de265', 'ffmpeg' or 'none' (decoded only)
FORMS = [
    ('deblock', '--deblock --ctb 32', 'both'),
    ('sao', '--sao --ctb 32', 'both'),
    ('both', F, 'both'),
    ('ctb64', '--deblock --sao --ctb 64 --size 256x128', 'both'),
    ('tiles', F + ' --tiles 3x2', 'both'),
    ('tiles_nofilter', F + ' --tiles 3x2 --no-filter-across-tiles', 'both'),
    ('tiles_explicit', F + ' --tiles 3x3 --tile-cols 2,5 --tile-rows 1,3', 'both'),
    ('tiles_explicit_nofilter', F + ' --tiles 3x3 --tile-cols 2,5 --tile-rows 1,3 --no-filter-across-tiles', 'both'),
    ('wpp', F + ' --wpp', 'both'),
    ('wpp_dependent', F + ' --wpp --unit-segments 2 --dependent', 'both'),
    ('dependent', F + ' --piece-segments 3 --dependent', 'both'),
    ('tiles_dependent', F + ' --tiles 2x2 --piece-segments 4 --dependent', 'both'),
    ('pcm', F + ' --pcm 5,4', 'both'),
    ('qp_delta', F + ' --qp-delta random', 'both'),
    # ffmpeg 5.1 deblocks slices differently (per-slice offsets, disabled
    # slices) and with CTBs of 16 and 8 runs SAO on samples it has not
    # deblocked yet; it filters PCM samples that pcm_loop_filter_disabled_flag
    # exempts; ffmpeg 5.1 has no CTBs of 8.
    ('slices_deblock', '--deblock --ctb 32 --size 320x192 --piece-segments 3', 'de265'),
    ('slices_tiles_deblock', '--deblock --ctb 32 --size 320x192 --tiles 2x2 --unit-segments 1', 'de265'),
    # Listed, not compared: slices that filter across their borders next to
    # slices that do not. SAO then may read a neighbour only as the later
    # slice's flag allows (the reference decoder's rule, ours); ffmpeg uses
    # the current CTB's flag both ways, libde265 differs again.
    ('slices_sao', '--sao --ctb 32 --size 320x192 --piece-segments 3', 'none'),
    ('wpp_slices_sao', '--sao --ctb 32 --size 320x192 --wpp --unit-segments 1', 'none'),
    ('ctb16', '--deblock --sao --ctb 16', 'de265'),
    ('ctb8', '--deblock --sao --ctb 8', 'de265'),
    ('pcm_nofilter', F + ' --pcm 5,4 --pcm-no-filter', 'de265'),
    ('pcm8_nofilter_tiles', F + ' --pcm 8,8 --pcm-no-filter --tiles 2x2', 'de265'),
]


def main():
    gen, dec, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    emu = os.environ.get('TOOL_EMULATOR', '').split()
    failed = 0
    for name, opts, peer in FORMS:
        for seed in (1, 2):
            base = os.path.join(work, f'{name}_{seed}')
            s = base + '.hevc'
            subprocess.run(emu + [gen] + opts.split() + ['--seed', str(seed), s], check=True)
            ff = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-threads', '1', '-i', s, '-f', 'rawvideo',
                                 '-'], capture_output=True).stdout
            subprocess.run(['libde265-dec265', '-q', '-o', base + '.de.yuv', s], capture_output=True)
            de = open(base + '.de.yuv', 'rb').read() if os.path.exists(base + '.de.yuv') else b''
            r = subprocess.run(emu + [dec, '--decoder', 'thumb', '--yuv', base + '.yuv', s, base + '.md5'],
                               capture_output=True, text=True)
            ours = open(base + '.yuv', 'rb').read() if os.path.exists(base + '.yuv') else b''
            for f in (s, base + '.de.yuv', base + '.yuv', base + '.md5'):
                if os.path.exists(f):
                    os.remove(f)
            if r.returncode != 0:
                print(f'{name} seed {seed}: hevc-dec failed: {r.stderr.strip()[:200]}')
                failed += 1
                continue
            if peer == 'none':
                continue
            if (not ff and peer != 'de265') or not de:
                print(f'{name} seed {seed}: a peer decoded nothing')
                failed += 1
                continue
            if peer == 'both' and ff != de:
                print(f'{name} seed {seed}: peers disagree')
                failed += 1
                continue
            want = de if peer == 'de265' else ff
            if ours != want:
                print(f'{name} seed {seed}: differs from {"libde265" if peer == "de265" else "ffmpeg"}')
                failed += 1
    print(f'{2 * len(FORMS) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
